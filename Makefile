# Convenience front end for the CMake build.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all build test run bench clean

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

clean:
	rm -rf $(BUILD) dravik
