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

"$(dirname "$0")/install-missing.sh" "build dependencies" "${missing[@]}"
exit 0
