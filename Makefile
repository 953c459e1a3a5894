# Thin front end: the real build is CMake. See README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# Sanitized tree: the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_DIR ?= build-asan
# Fuzz tree: clang with libFuzzer, the core library and the targets in fuzz/.
FUZZ_DIR ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz` (CI uses this default; pass FUZZ_TIME=600 for a long run).
FUZZ_TIME ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))

# Any report fails the test: UBSan stops at the first one (-fno-sanitize-recover), ASan and
# LSan exit non-zero. Leaks inside uninstrumented system libraries are listed in lsan.supp.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0

.PHONY: all deps configure build run test test-asan build-asan fuzz build-fuzz bench clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/app/varelix

# The suite in the normal tree, then in the sanitized tree; in CI (CI=true) also a short run
# of every fuzz target.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
ifeq ($(CI),true)
	$(MAKE) fuzz
endif

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARELIX_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Every target at once for FUZZ_TIME seconds, on a scratch copy of its committed seeds (the
# corpus in fuzz/corpus/ is not changed). A finding leaves its input in $(FUZZ_DIR)/findings/.
# An input may take 10 s (30 s for xls: FreeXL fills a dense grid of the sheet's stated size,
# which under the sanitizers takes seconds for a small file claiming the largest sheet).
fuzz: build-fuzz
	@rm -rf $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings; mkdir -p $(FUZZ_DIR)/findings; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  $(FUZZ_DIR)/fuzz/$$t $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t -max_total_time=$(FUZZ_TIME) \
	    -rss_limit_mb=2048 -timeout=$$(if [ $$t = fuzz_xls ]; then echo 30; else echo 10; fi) -print_final_stats=1 \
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
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
