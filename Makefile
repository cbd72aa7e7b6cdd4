# The two commands a newcomer needs: `make run` and `make test`. Each installs what it needs.
JOBS ?= $(shell nproc)
# Seconds of fuzzing per target for `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: deps build build-asan test test-asan run bench fuzz format clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j $(JOBS)

test: build
	@bash scripts/run-tests build

test-asan: build-asan
	@bash scripts/run-tests build-asan

run: build
	@./build/wrenlock

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run
	@cd ui && { test -d node_modules || npm ci --silent; } && echo "== ui logic" && npm run --silent bench

# Every fuzz target (fuzz/), built with clang and libFuzzer, run FUZZ_SECONDS each from its corpus.
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz --target fuzz_targets -j $(JOBS)
	@bash fuzz/run $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench build-fuzz
