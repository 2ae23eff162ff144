# The two commands: `make run` and `make test`. Each does its own set-up on a fresh machine.
.PHONY: run test bench deps build-release build-test frontend clean

JOBS ?= $(shell nproc)

run: deps build-release
	./build/release/galvorue

test: deps build-test
	bash scripts/run-tests.sh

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

build-test:
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

clean:
	rm -rf build
