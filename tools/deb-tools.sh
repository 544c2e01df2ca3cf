#!/usr/bin/env bash
# What building and checking the Debian package needs beyond the station's own build
# tools: installed from Debian's packages when missing and this runs as root.
set -uo pipefail
need=(dpkg-dev debhelper fakeroot lintian mmdebstrap cmake pkg-config libncurses-dev
      libmicrohttpd-dev nlohmann-json3-dev)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null 2>&1; then
    echo "deb tools: missing ${missing[*]} (install them from Debian's packages)" >&2
    exit 1
fi
echo "deb tools: installing ${missing[*]} from Debian's packages"
apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
