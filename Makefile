# Wrappers around the CMake presets; each target first installs the Debian packages of its group
# (scripts/install-deps.sh). `make demo` builds the library and the tool and decodes the chat
# sample, `make test` runs every test: gcc with warnings as errors (static Debug, shared
# Release), then clang under the sanitizers. `make fuzz` runs every libFuzzer target for
# FUZZ_SECONDS each (0: until interrupted); `make bench` runs the benchmarks (medians of
# BENCH_REPETITIONS runs, JSON in build/bench/results.json), prints the table of BENCHMARKS.md
# and redraws bench/throughput.png. `make abi-check` compares the shared library's ABI with the
# committed baseline (abi/libmesk.abi); `make abi-update` records the current ABI as the baseline.
# `make bench-relay` measures the relay example over loopback sockets (bench/relay_bench.sh).
.PHONY: demo test test-debug test-shared test-sanitize fuzz bench bench-relay abi-check abi-update \
    clean

FUZZ_SECONDS ?= 30
BENCH_REPETITIONS ?= 9
# The system's Python, where Debian's python3-matplotlib is installed.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)

# Runs a command with its output in build/LOG.log, shown only when the command fails.
quietly = mkdir -p build && { { $(2); } >build/$(1).log 2>&1 || { cat build/$(1).log; \
    echo "make: failed, the output above is in build/$(1).log" >&2; exit 1; }; }

# The release preset builds the library and the tool only; CMake's and the compiler's output
# stay in the log unless something fails.
demo:
	@scripts/install-deps.sh tool
	@$(call quietly,demo,cmake --preset release && cmake --build --preset release)
	@./build/release/tools/mesk decode examples/chat.mesk

test:
	@scripts/install-deps.sh tool tests
	$(MAKE) test-debug test-shared test-sanitize

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

fuzz:
	@scripts/install-deps.sh fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	@scripts/install-deps.sh bench plot
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/bench/mesk_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
	    --benchmark_report_aggregates_only=true \
	    --benchmark_out=build/bench/results.json --benchmark_out_format=json
	$(PYTHON) bench/plot.py build/bench/results.json --chart bench/throughput.png

bench-relay:
	@scripts/install-deps.sh tool tests
	cmake --preset shared
	cmake --build --preset shared
	bench/relay_bench.sh build/shared

abi-check:
	@scripts/install-deps.sh abi
	abi/check.sh

abi-update:
	@scripts/install-deps.sh abi
	abi/check.sh --update

clean:
	rm -rf build
