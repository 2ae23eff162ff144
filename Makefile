# The two commands: `make run` and `make test`. Each does its own set-up on a fresh machine.
.PHONY: run test bench fuzz deps build-release build-trees build-test build-tsan build-fuzz frontend clean

JOBS ?= $(shell nproc)
export JOBS

# ccache, when the machine has it, keeps a rebuild of an unchanged file cheap (CMake reads
# these only when it first configures a build folder).
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
endif
# `make test` builds its three trees side by side, each with two thirds of JOBS: the
# cores stay busy through one tree's configure, link and front-end steps, and the
# compilers' memory stays near that of one build with twice the jobs.
TREE_JOBS ?= $(shell echo $$(( ($(JOBS) * 2 + 2) / 3 )))

run: deps build-release
	./build/release/galvorue

test: deps build-trees
	bash scripts/run-tests.sh

# A longer fuzzing session: every target for FUZZ_SECONDS (default 600) each, in parallel.
FUZZ_SECONDS ?= 600
fuzz: deps build-fuzz
	cmake --preset fuzz -DGALVORUE_FUZZ_SECONDS=$(FUZZ_SECONDS)
	ctest --preset fuzz -j $(JOBS)

# Benchmarks (Release build; not part of `make test`).
bench: deps
	bash bench/run-encode-encrypt.sh
	bash bench/run-record-pipeline.sh
	bash bench/run-live-recording.sh
	bash bench/run-uploads.sh

deps:
	bash scripts/install-deps.sh

build-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-trees:
	$(MAKE) --no-print-directory -j3 JOBS=$(TREE_JOBS) build-test build-tsan build-fuzz

# AddressSanitizer and UBSan: every tier, the window and the front end included.
build-test:
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

# ThreadSanitizer: only the unit and integration binaries.
build-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

# `make test` fuzzes each target for FUZZ_TEST_SECONDS.
FUZZ_TEST_SECONDS ?= 15
build-fuzz:
	cmake --preset fuzz -DGALVORUE_FUZZ_SECONDS=$(FUZZ_TEST_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
