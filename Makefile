# Thin front end: the real build is CMake. See README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# Sanitized tree: the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_DIR ?= build-asan
# Fuzz tree: clang with libFuzzer, the core library and the targets in fuzz/.
FUZZ_DIR ?= build-fuzz
# Thread tree: the core library and its tests under ThreadSanitizer.
TSAN_DIR ?= build-tsan
# Seconds each fuzz target runs in `make fuzz` (CI uses this default; pass FUZZ_TIME=600 for a long run).
FUZZ_TIME ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))

# The test trees need line numbers in reports, not full debug information (which costs a
# fifth of the build); the sanitized trees build at -O1, as the sanitizers advise. CI builds
# the normal tree with line tables too.
LINE_TABLES = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(1) -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(1) -g1 -DNDEBUG"
NORMAL_FLAGS := $(if $(filter true,$(CI)),$(call LINE_TABLES,-O2))
SANITIZED_FLAGS := $(call LINE_TABLES,-O1)

# Any report fails the test: UBSan stops at the first one (-fno-sanitize-recover), ASan and
# LSan exit non-zero. Leaks inside uninstrumented system libraries are listed in lsan.supp.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
# A data race or a lock-order inversion fails the test (ThreadSanitizer exits non-zero).
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The application alone needs none of the test tools: a new tree is configured without the
# tests and benchmarks; a tree that has them keeps them (`run` builds only the two programs).
APP_CONFIG := $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DVARELIX_BUILD_TESTS=OFF)

.PHONY: all deps deps-test configure build build-app run test test-asan build-asan test-tsan build-tsan \
  fuzz build-fuzz bench clean

all: build

# The packages of the application; deps-test adds GoogleTest, Google Benchmark and clang.
deps:
	bash scripts/install-deps.sh

deps-test:
	bash scripts/install-deps.sh --test

configure: deps-test
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_BUILD_TESTS=ON $(NORMAL_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-app: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(APP_CONFIG)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target varelix varelix-cli

run: build-app
	$(BUILD_DIR)/src/app/varelix

# The suite in the normal tree, then in the sanitized tree, then the core tests in the thread
# tree; in CI (CI=true) also a short run of every fuzz target.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-tsan
ifeq ($(CI),true)
	$(MAKE) fuzz
endif

build-asan: deps-test
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_SANITIZE=ON $(SANITIZED_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

build-tsan: deps-test
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_TSAN=ON $(SANITIZED_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN_DIR) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS)

build-fuzz: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_FUZZ=ON $(call LINE_TABLES,-O2)
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Every target at once for FUZZ_TIME seconds, on a scratch copy of its committed seeds (the
# corpus in fuzz/corpus/ is not changed). A finding leaves its input in $(FUZZ_DIR)/findings/.
# An input may take 10 s (30 s for xls: FreeXL fills a dense grid of the sheet's stated size,
# which under the sanitizers takes seconds for a small file claiming the largest sheet; and
# FreeXL's own over-reads on a broken file end its isolated child with a sanitizer report,
# whose symbolising takes seconds on a busy machine). Only an input slower than that counts.
fuzz: build-fuzz
	@rm -rf $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings; mkdir -p $(FUZZ_DIR)/findings; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  limit=$$(if [ $$t = fuzz_xls ]; then echo 30; else echo 10; fi); \
	  $(FUZZ_DIR)/fuzz/$$t $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t -max_total_time=$(FUZZ_TIME) \
	    -rss_limit_mb=2048 -timeout=$$limit -report_slow_units=$$limit -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$t- > $(FUZZ_DIR)/$$t.log 2>&1 & \
	done; \
	failed=0; passed=0; \
	wait; \
	for t in $(FUZZ_TARGETS); do \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_DIR)/$$t.log); \
	  if ls $(FUZZ_DIR)/findings/$$t-* >/dev/null 2>&1 || [ -z "$$runs" ]; then \
	    failed=$$((failed+1)); echo "fuzz $$t: FAILED (log $(FUZZ_DIR)/$$t.log)"; \
	    grep -E 'ERROR|SUMMARY|property violated' $(FUZZ_DIR)/$$t.log | head -5; \
	  else passed=$$((passed+1)); echo "fuzz $$t: $$runs runs in $(FUZZ_TIME) s, no finding"; fi; \
	done; \
	echo "fuzz: $$passed passed, $$failed failed"; \
	[ $$failed -eq 0 ]

bench: build
	for b in $(BUILD_DIR)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
