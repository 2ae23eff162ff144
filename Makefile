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
# `make test` builds its three trees side by side. Each may use JOBS compilers but starts
# none while the load is above JOBS, so together they keep about JOBS busy, and a tree that
# finishes early leaves its share to the others (its configure, link and front-end steps
# overlap their compiling). A tree built alone has no such limit.
NINJA_LOAD ?=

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
	bash bench/run-window-switch.sh

deps:
	bash scripts/install-deps.sh

build-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-trees:
	$(MAKE) --no-print-directory -j3 NINJA_LOAD="-- -l $(JOBS)" build-test build-tsan build-fuzz

# AddressSanitizer and UBSan: every tier, the window and the front end included.
build-test:
	cmake --preset test
	cmake --build --preset test -j $(JOBS) $(NINJA_LOAD)

# ThreadSanitizer: only the unit and integration binaries (the preset's targets).
build-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) $(NINJA_LOAD)

# `make test` fuzzes each target for FUZZ_TEST_SECONDS.
FUZZ_TEST_SECONDS ?= 15
build-fuzz:
	cmake --preset fuzz -DGALVORUE_FUZZ_SECONDS=$(FUZZ_TEST_SECONDS)
	cmake --build --preset fuzz -j $(JOBS) $(NINJA_LOAD)

clean:
	rm -rf build
