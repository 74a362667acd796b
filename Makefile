# The two commands of the README: `make run` and `make test`. Both install what
# is missing first (tools/install-deps), so they work on a fresh Debian 12 machine.
.PHONY: all deps build run test build-test test-host test-web test-e2e bench fuzz install clean

all: build

deps:
	tools/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/default/src/main/quorvel-velstane

build-test: deps
	cmake --preset test
	cmake --build --preset test

# Every runner runs and prints its own summary; the target fails if any failed.
test: build-test
	tools/run-tests

test-host: build-test
	ctest --preset test

test-web: deps
	node --test tests/web/

test-e2e: build-test
	tools/run-e2e

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	bench/run

# Fuzz targets under the sanitizers, 60 s each (FUZZ_SECONDS=...); not part of test.
fuzz:
	fuzz/run $(or $(FUZZ_SECONDS),60)

install: build
	cmake --install build/default

clean:
	rm -rf build
