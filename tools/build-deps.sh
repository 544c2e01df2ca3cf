#!/usr/bin/env bash
# What building the station needs beyond the compiler and CMake: ncursesw, and for the
# sysop's web console libmicrohttpd, nlohmann-json and pkg-config (libcrypt comes with the
# C library's development files). Installed from Debian's packages when missing and this
# runs as root; otherwise it says what is missing and the build stops at its check.
set -uo pipefail

missing=()
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
pkg-config --exists ncursesw 2>/dev/null || missing+=(libncurses-dev)
pkg-config --exists libmicrohttpd 2>/dev/null || missing+=(libmicrohttpd-dev)
[[ -f /usr/include/nlohmann/json.hpp ]] || missing+=(nlohmann-json3-dev)
[[ -f /usr/include/crypt.h ]] || missing+=(libcrypt-dev)

[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null 2>&1; then
    echo "build dependencies: missing ${missing[*]} (install them from Debian's packages)"
    exit 0
fi
echo "build dependencies: installing ${missing[*]} from Debian's packages"
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "build dependencies: could not install ${missing[*]}"
fi
exit 0
