# Convenience front end for the CMake build.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 180

.PHONY: all build test run bench clean test-asan test-tsan fuzz fuzz-smoke

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	./dravik $(ARGS)

bench: build
	bash bench/run

# The whole suite, end-to-end tests included, built with a sanitizer into its
# own folder. CTEST_ARGS passes further arguments to ctest (e.g. -E NAME).
# test-tsan then runs each test program whole as well, all its tests in one
# process (not narrowed by CTEST_ARGS), so that a test whose threads outlive
# it is caught; WHOLE_PROGRAMS=0 leaves that out.
WHOLE_PROGRAMS ?= 1

test-asan:
	JOBS=$(JOBS) bash tests/run-sanitized address,undefined build-asan $(CTEST_ARGS)

test-tsan:
	JOBS=$(JOBS) WHOLE_PROGRAMS=$(WHOLE_PROGRAMS) bash tests/run-sanitized thread build-tsan $(CTEST_ARGS)

# libFuzzer targets (clang), each run FUZZ_SECONDS from fuzz/corpus/<name>/;
# new inputs go to build-fuzz/, never into the repository.
fuzz:
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run $(FUZZ_TARGETS)

fuzz-smoke:
	JOBS=$(JOBS) FUZZ_SECONDS=20 bash fuzz/run $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) dravik build-asan build-tsan build-fuzz
