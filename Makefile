# The two set-up commands: `make demo` and `make test`; `make install` puts the station
# under PREFIX (default /usr/local; DESTDIR is honoured).
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
DEMO_DIR = demo-station
# A new fuzz build directory is made for Ninja where it is installed: it schedules the
# converted sources' compiles better than make (one made for make stays so).
FUZZ_GENERATOR = $(if $(wildcard $(FUZZ_BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),Ninja))
FUZZ_ENV = $(if $(FUZZ_GENERATOR),CMAKE_GENERATOR=$(FUZZ_GENERATOR)) FUZZ_BUILD=$(abspath $(FUZZ_BUILD))

.PHONY: all demo test check fuzz bench station install uninstall deb clean format format-check

all: station

# The set-up commands install what the build needs (as root); the others only check.
demo test: DEPS_INSTALL = --install
station:
	./tools/build-deps.sh $(DEPS_INSTALL)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target zorvik zorvik-term

# The sample station in ./demo-station on three simulated TNCs taking callers on
# 127.0.0.1:7301 to 7303 in UTF-8 text mode, with the sysop's web console on
# 127.0.0.1:8073; the station says how to call in and the web console's one-time password
# (unless one is set with --web-password) before its console takes the screen.
demo: station
	@test -f $(DEMO_DIR)/zorvik.def || ./$(BUILD)/zorvik --console log --init $(DEMO_DIR)
	./$(BUILD)/zorvik --demo --web 127.0.0.1:8073 || test $$? -eq 1  # 1: the sysop stopped it

install: station
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what make install put down (its manifest lists every file, the sample station's
# too), then the directories it left empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -f < $(BUILD)/install_manifest.txt
	rm -rf $(DESTDIR)$(PREFIX)/share/zorvik/sample-station
	-rmdir $(DESTDIR)$(PREFIX)/share/zorvik 2>/dev/null
	rm -f $(BUILD)/install_manifest.txt

# The Debian package for this machine (debhelper, from a copy of the sources) in build-deb/.
deb:
	./tools/build-deb.sh build-deb

# The tests and the fuzz targets at once. Installs what the tests need beyond the compiler
# (tools/test-tools.sh), then checks the format and builds and runs the fuzz targets for
# their bounded time (FUZZ_SECONDS each, default 60; FUZZ_SECONDS=0 leaves them out) and
# the Debian package for its test beside the sanitized build and every test
# (tests/run.sh); the format check's and the fuzzers' reports follow the tests'. The
# build and the tests yield to the fuzzers (nice), which would otherwise get a share of the
# machine too small for their time to find much; the tests do not wait on the processor.
# With fewer cores than fuzz targets the fuzzers run in turns once the tests have ended
# (tests-ended), as the tests alone keep a few cores busy.
test:
	./tools/build-deps.sh --install
	./tools/test-tools.sh
	@mkdir -p $(FUZZ_BUILD) $(TEST_BUILD)
	@rm -rf $(TEST_BUILD)/package-prebuilt $(TEST_BUILD)/tests-ended
	@$(MAKE) --no-print-directory format-check >$(TEST_BUILD)/format.log 2>&1 & format=$$!; \
	FUZZ_AFTER=$(abspath $(TEST_BUILD))/tests-ended $(FUZZ_ENV) ./fuzz/run.sh \
	    >$(FUZZ_BUILD)/run.log 2>&1 & fuzz=$$!; \
	nice -n 5 ./tests/package/prebuild.sh $(abspath $(TEST_BUILD))/package-prebuilt & \
	ZORVIK_PACKAGE_PREBUILT=$(abspath $(TEST_BUILD))/package-prebuilt \
	    nice -n 5 ./tests/run.sh $(TEST_BUILD) $(JOBS); tests=$$?; \
	touch $(TEST_BUILD)/tests-ended; \
	wait $$format; formatted=$$?; wait $$fuzz; fuzzed=$$?; \
	cat $(TEST_BUILD)/format.log $(FUZZ_BUILD)/run.log; \
	test $$formatted -eq 0 || echo "make test: the format check FAILED (make format mends it)"; \
	test $$tests -eq 0 && test $$fuzzed -eq 0 && test $$formatted -eq 0

# The inner loop: the sanitized build and every test, without the tools' installation, the
# format check and the fuzzing that make test adds.
check:
	./tools/build-deps.sh
	./tests/run.sh $(TEST_BUILD) $(JOBS)

# Every tracked source in the repository's .clang-format (make format rewrites them).
format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.hpp')

# The fuzz targets, built with clang (libFuzzer, ASan, UBSan); see fuzz/run.sh.
fuzz:
	$(FUZZ_ENV) ./fuzz/run.sh

# The station's figures (standby CPU, answer latency, start-up, look-ups over large files,
# memory over 1,000 sessions, a post with flushing on and off, the KISS link layer against
# Dire Wolf's at 1200 baud, the system calls of a log-in) from an optimised build
# without sanitizers.
bench:
	./tools/build-deps.sh
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_SANITIZE=OFF >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zorvik_bench
	./$(BENCH_BUILD)/zorvik_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
