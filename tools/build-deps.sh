#!/usr/bin/env bash
# What building the station needs beyond the compiler and CMake: ncursesw, and for the
# sysop's web console libmicrohttpd, nlohmann-json and pkg-config (libcrypt comes with the
# C library's development files). With --install (make demo and make test, the set-up
# commands) they are installed from Debian's packages when missing and this runs as root;
# otherwise (make station, make check, make bench) it only says what is missing, never
# reaching the network, and the build stops at its check.
set -uo pipefail
install=0
[[ "${1:-}" == "--install" ]] && install=1

missing=()
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
pkg-config --exists ncursesw 2>/dev/null || missing+=(libncurses-dev)
pkg-config --exists libmicrohttpd 2>/dev/null || missing+=(libmicrohttpd-dev)
[[ -f /usr/include/nlohmann/json.hpp ]] || missing+=(nlohmann-json3-dev)
[[ -f /usr/include/crypt.h ]] || missing+=(libcrypt-dev)

if [[ $install -eq 1 ]]; then
    "$(dirname "$0")/install-missing.sh" "build dependencies" "${missing[@]}"
elif [[ ${#missing[@]} -gt 0 ]]; then
    echo "build dependencies: missing ${missing[*]} (make demo or make test installs them as root)" >&2
fi
exit 0
