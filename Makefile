# The two commands of the README: `make run` and `make test`. Both install what
# is missing first (tools/install-deps), so they work on a fresh Debian 12 machine:
# `make run` and `make install` what building and running need, the test
# targets that and the test tools on top.
.PHONY: all deps deps-run build run test build-test test-host test-web test-e2e test-asan bench fuzz install \
  uninstall clean

all: build

deps-run:
	tools/install-deps run

deps:
	tools/install-deps test

# The application as it is installed: a Release build with the usual hardening
# (the default preset).
build: deps-run
	cmake --preset default
	cmake --build --preset default

run: build
	./build/default/src/main/quorvel-velstane

build-test: deps
	cmake --preset test
	cmake --build --preset test

# Every runner runs and prints its own summary; the target fails if any failed.
# The installed build is made first: a host test checks its install.
test: build-test build
	tools/run-tests

test-host: build-test
	ctest --preset test

test-web: deps
	node --test tests/web/

test-e2e: build-test
	tools/run-e2e

# The host and end-to-end tests again on the sanitizer build (asan preset).
test-asan: build-test
	tests/sanitizers/run

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	bench/run

# Fuzz targets under the sanitizers, 60 s each (FUZZ_SECONDS=...); not part of test.
fuzz:
	fuzz/run $(or $(FUZZ_SECONDS),60)

# The stripped program and its module, the launcher entry, the metainfo and the
# icons under $(prefix), below $(DESTDIR) when that is set. `make uninstall`
# takes away exactly what the last install put in place.
prefix ?= /usr/local
install: build
	packaging/install build/default "$(prefix)"

uninstall:
	packaging/uninstall build/default

clean:
	rm -rf build
