# The two commands a newcomer needs: `make run` and `make test`. Each installs what it needs.
JOBS ?= $(shell nproc)

.PHONY: deps build build-asan test test-asan run bench format clean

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

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench
