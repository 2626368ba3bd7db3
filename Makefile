# Quorvex: `make run` starts the app, `make test` runs every test. Both install what is missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
UI_DIR := apps/pos/ui
E2E_DIR := e2e

.PHONY: deps configure build run test test-native test-ui test-e2e bench clean schema schema-snapshot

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
	@cd $(E2E_DIR) && node --test --test-concurrency=2 tests/

bench: build
	@bash scripts/run-bench.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

# The sync-trigger migrations and migrations/meta/declared-schema.json, from the page's typed schema.
schema: deps
	@cd $(UI_DIR) && node data/schema/generate.mjs

# migrations/meta/schema-snapshot.json, from a fresh database migrated with the embedded set.
schema-snapshot: configure
	@cmake --build $(BUILD_DIR) --target qiv_store_db_tests
	@QIV_WRITE_SCHEMA_SNAPSHOT=1 $(BUILD_DIR)/libs/store_db/qiv_store_db_tests --gtest_filter=SchemaFresh.MatchesTheSnapshot
