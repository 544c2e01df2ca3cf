#!/usr/bin/env bash
# Installs Debian packages the project's steps found missing, when this runs as root with
# apt-get; otherwise says what is missing. Fails (1) when they are not there afterwards.
# Usage: install-missing.sh WHAT PACKAGE... (WHAT names the step in its messages)
set -uo pipefail
what="$1"
shift
[[ $# -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null 2>&1; then
    echo "$what: missing $* (install them from Debian's packages)" >&2
    exit 1
fi
echo "$what: installing $* from Debian's packages"
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null; }; then
    echo "$what: could not install $*" >&2
    exit 1
fi
