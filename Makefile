# Quorvex: `make run` starts the app, `make test` runs every test. Both install what is missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
UI_DIR := apps/pos/ui
E2E_DIR := e2e

.PHONY: deps configure build run test test-native test-ui test-e2e bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)/qiv-pos

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)

test-native: build
	@cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j $(JOBS)

test-ui: build
	@cd $(UI_DIR) && npx vitest run

test-e2e: build
	@cd $(E2E_DIR) && node --test --test-concurrency=1 tests/

bench: build
	@bash scripts/run-bench.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)
