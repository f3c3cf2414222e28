# Wrappers around the CMake presets. `make demo` decodes the chat sample, `make test` every test:
# gcc with warnings as errors (static and shared), then clang under the sanitizers. `make fuzz`
# runs every libFuzzer target for FUZZ_SECONDS each (0: until interrupted); `make bench` runs
# the benchmarks (medians of BENCH_REPETITIONS runs, JSON in build/bench/results.json), prints
# the table of BENCHMARKS.md and redraws bench/throughput.png. `make abi-check` compares the
# shared library's ABI with the committed baseline (abi/libmesk.abi); `make abi-update` records
# the current ABI as the baseline.
.PHONY: deps demo test test-debug test-shared test-sanitize test-python fuzz bench abi-check \
    abi-update clean

FUZZ_SECONDS ?= 30
BENCH_REPETITIONS ?= 9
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
	$(MAKE) test-debug test-shared test-sanitize test-python

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

# The Python binding installed from the source tree into a fresh virtual environment of the
# system's Python, without any download, and its tests run against that installation.
PYTHON_VENV := build/python-venv
test-python:
	rm -rf $(PYTHON_VENV)
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	$(PYTHON_VENV)/bin/python -m pip install --quiet --no-build-isolation --no-index ./python
	cd $(PYTHON_VENV) && bin/python -m pytest -q $(CURDIR)/python/tests

fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	scripts/install-deps.sh python3-matplotlib
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/bench/mesk_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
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
