#!/usr/bin/env bash
# What building and checking the Debian package needs beyond the station's own build
# tools: installed from Debian's packages when missing and this runs as root.
set -uo pipefail
need=(dpkg-dev debhelper fakeroot lintian mmdebstrap cmake ninja-build pkg-config libncurses-dev
      libmicrohttpd-dev nlohmann-json3-dev)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
exec "$(dirname "$0")/install-missing.sh" "deb tools" "${missing[@]}"
