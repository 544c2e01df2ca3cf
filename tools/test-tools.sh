#!/usr/bin/env bash
# What `make test` needs beyond the compiler: clang-format for the format check, Dire Wolf
# and socat for the test on the air, the telnet clients that call the text-mode ports
# (Debian's inetutils-telnet, and telnet-ssl, the one netkit telnet Debian still has), clang with libFuzzer for the fuzz
# targets, headless Chromium with its driver, Debian's selenium and a Japanese font for the
# web console's browser test. Installed from Debian's packages when missing and this runs
# as root; otherwise it says what is missing (the Dire Wolf test and the missing clients'
# tests are then skipped, and the fuzzing says it cannot build).
set -uo pipefail

missing=()
command -v direwolf >/dev/null 2>&1 || missing+=(direwolf)
command -v socat >/dev/null 2>&1 || missing+=(socat)
command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
command -v inetutils-telnet >/dev/null 2>&1 || missing+=(inetutils-telnet)
command -v telnet-ssl >/dev/null 2>&1 || missing+=(telnet-ssl)
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v chromedriver >/dev/null 2>&1 || missing+=(chromium-driver)
/usr/bin/python3 -c 'import selenium' >/dev/null 2>&1 || missing+=(python3-selenium)
fc-list 2>/dev/null | grep -qi 'VL Gothic' || missing+=(fonts-vlgothic)

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
fuzzer_builds() {
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
        >/dev/null 2>&1
}
fuzzer_builds || command -v clang++ >/dev/null 2>&1 || missing+=(clang)

# The package test's tools (debhelper, lintian, mmdebstrap) have their own list.
"$(dirname "$0")/deb-tools.sh" || true

"$(dirname "$0")/install-missing.sh" "test tools" "${missing[@]}"
# libFuzzer's runtime comes in the package of clang's own major version, known once clang
# is there.
if ! fuzzer_builds && command -v clang++ >/dev/null 2>&1; then
    "$(dirname "$0")/install-missing.sh" "test tools" \
        "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
exit 0
