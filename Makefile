# Thin wrapper over CMake. `make bench` runs the whole benchmark: packages,
# Release build, data sets, labelbench's batch over both lists and the report
# (tools/main_job.sh; PROFILE=tiny|small|full, default small). `make samples`
# labels the sample images with every labeller; `make test` builds and runs
# every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PROFILE ?= small

.PHONY: all build bench samples test clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

bench:
	BUILD=$(BUILD) JOBS=$(JOBS) PROFILE=$(PROFILE) CMAKE_FLAGS="$(CMAKE_FLAGS)" tools/main_job.sh

samples: build
	tools/run_samples.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
