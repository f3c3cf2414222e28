# Wrappers around the CMake presets. `make demo` decodes the chat sample, `make test` every test:
# gcc with warnings as errors (static and shared), then clang under the sanitizers. `make fuzz`
# runs every libFuzzer target for FUZZ_SECONDS each (0: until interrupted); `make bench` runs
# the benchmarks pinned to BENCH_CPU (medians of BENCH_REPETITIONS runs, interleaved, JSON in
# build/bench/results.json), prints the tables of BENCHMARKS.md and redraws
# bench/throughput.png. `make abi-check` compares the
# shared library's ABI with the committed baseline (abi/libmesk.abi); `make abi-update` records
# the current ABI as the baseline.
.PHONY: deps demo test test-debug test-shared test-sanitize fuzz bench abi-check abi-update clean

FUZZ_SECONDS ?= 30
BENCH_REPETITIONS ?= 9
# The benchmarks run pinned to one CPU (empty: not pinned), so that the rows of one run, and
# the before and after rows above all, share a core.
BENCH_CPU ?= 2
BENCH_PIN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU))
# The system's Python, where Debian's python3-matplotlib is installed.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)

# Installs the missing Debian packages first, so both work on a fresh machine.
deps:
	scripts/install-deps.sh

demo: deps
	cmake --preset release
	cmake --build --preset release
	./build/release/tools/mesk decode examples/chat.mesk

test: deps
	$(MAKE) test-debug test-shared test-sanitize

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	scripts/install-deps.sh python3-matplotlib
	cmake --preset bench
	cmake --build --preset bench
	$(BENCH_PIN) ./build/bench/bench/mesk_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
	    --benchmark_report_aggregates_only=true \
	    --benchmark_out=build/bench/results.json --benchmark_out_format=json
	$(PYTHON) bench/plot.py build/bench/results.json --chart bench/throughput.png

abi-check:
	abi/check.sh

abi-update:
	abi/check.sh --update

clean:
	rm -rf build
