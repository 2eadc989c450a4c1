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
# `make lint` runs shellcheck and clang-tidy; `make format` applies
# .clang-format, and `make format-check` says what it would change.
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

.PHONY: all build bench data samples test test-asan test-tsan fuzz memcheck test-large lint format format-check clean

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

# Left to the plain suite: the tests labelled slow (the main job's end-to-end
# run, the tree generator's rerun, the million-image and pair sweeps) or
# no_sanitizers (the data step's kill and lock drills), each for the reason
# given beside it under tests/.
ASAN_SKIP_LABELS = ^(slow|no_sanitizers)$$
test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE '$(ASAN_SKIP_LABELS)'

$(TSAN_BUILD)/CMakeCache.txt:
	scripts/configure.sh $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCCL_PERF=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$(TSAN_FLAGS)"

# Only the tests of the code that runs threads, labelled threads: the cases of
# strips_tests but the one-thread exhaustive seam sweeps, which are left to
# the plain suite and the sanitizers above.
test-tsan: $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target strips_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --output-on-failure -j $(JOBS) -L '^threads$$'

fuzz:
	tests/fuzz/run_fuzz.sh $(FUZZ_SECONDS) $(JOBS)

memcheck: build
	tests/faults/memcheck.sh $(BUILD)

test-large: build
	$(BUILD)/bin/large_image_check

# shellcheck over the shell scripts and clang-tidy over the product code
# (.shellcheckrc, .clang-tidy); fails on any finding. clang-tidy reads the
# build's compile_commands.json and its generated headers.
lint: build
	scripts/lint.sh $(BUILD) $(JOBS)

# clang-format with .clang-format over the C and C++ sources: format rewrites
# them, format-check lists what it would change and fails if anything.
format:
	scripts/format.sh

format-check:
	scripts/format.sh --check

clean:
	rm -rf $(BUILD)
