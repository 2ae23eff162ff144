# The two commands: `make run` and `make test`. Each does its own set-up on a fresh machine.
.PHONY: run test bench fuzz deps build-release build-test build-fuzz frontend clean

JOBS ?= $(shell nproc)

run: deps build-release
	./build/release/galvorue

test: deps build-test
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

build-test: build-fuzz
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

# `make test` fuzzes each target for FUZZ_TEST_SECONDS.
FUZZ_TEST_SECONDS ?= 15
build-fuzz:
	cmake --preset fuzz -DGALVORUE_FUZZ_SECONDS=$(FUZZ_TEST_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
