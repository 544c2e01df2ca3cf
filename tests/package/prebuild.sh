#!/usr/bin/env bash
# make test builds the Debian package beside the test build, so the package test (which
# waits for it through ZORVIK_PACKAGE_PREBUILT) does not build it after everything else.
# Usage: prebuild.sh DIR: DIR/status holds the exit status once done, DIR/log the output,
# and the last line of the log the package's path.
set -uo pipefail
dir="$1"
mkdir -p "$dir"
[[ $(id -u) -eq 0 ]] || { echo "not root: the package test is skipped" >"$dir/log"; echo 77 >"$dir/status"; exit 0; }
"$(dirname "$0")/../../tools/build-deb.sh" "$dir/deb" >"$dir/log" 2>&1
echo $? >"$dir/status.new"
mv "$dir/status.new" "$dir/status"
