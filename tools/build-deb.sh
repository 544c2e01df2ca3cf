#!/usr/bin/env bash
# make deb: the Debian package of the station for this machine's architecture, built with
# the Debian tools (debhelper) from a copy of the tracked sources, so the tree stays clean.
# Usage: tools/build-deb.sh [OUTPUT_DIR] (default build-deb); prints the .deb's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build-deb}")"
version="$(dpkg-parsechangelog -S Version 2>/dev/null || sed -n '1s/.*(\(.*\)).*/\1/p' debian/changelog)"

./tools/deb-tools.sh

src="$out/zorvik-$version"
rm -rf "$src"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # The working tree's tracked files as they are now, uncommitted edits included.
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
        [[ -e "$f" ]] && printf '%s\0' "$f"
    done | xargs -0 cp --parents -t "$src"
else
    tar --exclude='./build*' --exclude=./demo-station -cf - . | tar -xf - -C "$src"
fi
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
    tail -40 "$out/build.log" >&2
    echo "make deb: the package did not build (whole log: $out/build.log)" >&2
    exit 1
}
arch="$(dpkg --print-architecture)"
echo "$out/zorvik_${version}_${arch}.deb"
