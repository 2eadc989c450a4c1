# Thin wrapper over CMake. `make bench` runs the whole benchmark: packages,
# Release build, data sets, labelbench's batch over both lists and the report
# (scripts/main_job.sh; PROFILE=tiny|small|full, default small); `make data`
# makes the data sets alone. `make samples`
# labels the sample images with every labeller; `make test` builds and runs
# every test, then the reliability checks: the suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (test-asan, in $(ASAN_BUILD)),
# the parallel labellers' tests built with ThreadSanitizer (test-tsan, in
# $(TSAN_BUILD)), a short fuzz run (fuzz, FUZZ_SECONDS long: `make fuzz FUZZ_SECONDS=1200` for
# a long one) and valgrind memcheck of a labeller and the driver (memcheck).
# `make test-large` labels a 16384 x 16384 image with every labeller.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Handed to scripts/configure.sh as written, unexpanded by make: it splits the
# words as the shell does, so CMAKE_FLAGS='-DBASE_DIR="/some where/"' works.
override CMAKE_FLAGS := $(value CMAKE_FLAGS)
export CMAKE_FLAGS
PROFILE ?= small
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
# GCC's flow analysis under the sanitizers flags std::regex's internals as
# maybe uninitialized; the plain build keeps that warning.
SANITIZE_FLAGS = -O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
  -Wno-maybe-uninitialized

TSAN_FLAGS = -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer

.PHONY: all build bench data samples test test-asan test-tsan fuzz memcheck test-large clean

all: build

$(BUILD)/CMakeCache.txt:
	scripts/configure.sh $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The recipe's shell gives way to the job (exec): make passes a SIGTERM on
# to its child alone, and a shell between them would die of it and leave the
# job and its batch running.
bench:
	exec env BUILD=$(BUILD) JOBS=$(JOBS) PROFILE=$(PROFILE) scripts/main_job.sh

# The data sets alone, under the BASE_DIR the build was configured with.
data: build
	exec scripts/make_data.sh --profile $(PROFILE) --mkimages $(BUILD)/bin/mkimages --tobitmap $(BUILD)/bin/tobitmap \
	  "$$(sed -n 's/^BASE_DIR:[A-Z]*=//p' $(BUILD)/CMakeCache.txt)"

# The labellers alone: the samples need no test program. The driver names
# them from the program table.
samples: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target labelbench
	cmake --build $(BUILD) -j $(JOBS) --target $$($(BUILD)/bin/labelbench --programs)
	scripts/run_samples.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory -j1 test-asan test-tsan fuzz memcheck

$(ASAN_BUILD)/CMakeCache.txt:
	scripts/configure.sh $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCCL_PERF=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$(SANITIZE_FLAGS)"

# Left to the plain suite: the main job's end-to-end run (under the
# sanitizers its two thousand labeller runs pass its time limit, and every
# program it starts is tested here on its own), the data step's kill and
# lock drills (shell logic; mkimages and tobitmap are tested here on their
# own), the tree generator's rerun, and the million-image sweeps over 4x5
# and 5x4 interiors, whose code paths the smaller sweeps and the random
# images run here too; and the cross-check's sweep over every pair of 2x2
# label images, 65,536 reads of small files that take over a minute here
# (under two seconds in the plain suite), whose reader the other cross-check
# tests and the label-image fuzz target run under the sanitizers.
ASAN_SKIP = ^main_job_tiny$$|^make_data_interrupted$$|^tessal_gen[.]figures$$|EveryInterior4x5|EveryInterior5x4|PartitionsCompareAlikeExactly
test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(ASAN_SKIP)'

$(TSAN_BUILD)/CMakeCache.txt:
	scripts/configure.sh $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCCL_PERF=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$(TSAN_FLAGS)"

# Only the tests of the code that runs threads; the one-thread exhaustive
# seam sweeps are left to the plain suite and the sanitizers above.
TSAN_FILTER = -*EverySeam*
test-tsan: $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target strips_tests
	TSAN_OPTIONS=halt_on_error=1:exitcode=66 $(TSAN_BUILD)/bin/strips_tests --gtest_filter='$(TSAN_FILTER)'

fuzz:
	tests/fuzz/run_fuzz.sh $(FUZZ_SECONDS) $(JOBS)

memcheck: build
	tests/faults/memcheck.sh $(BUILD)

test-large: build
	$(BUILD)/bin/large_image_check

clean:
	rm -rf $(BUILD)
