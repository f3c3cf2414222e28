# Wrappers around the CMake presets; each target first installs the Debian packages of its group
# (scripts/install-deps.sh). `make demo` builds the library and the tool and decodes the chat
# sample, `make test` runs every test: gcc with warnings as errors (static Debug, shared
# Release), then clang under the sanitizers, then the Python binding's (`make test-python`,
# against a fresh install of python/; `make test-wheel`, a wheel built offline, installed into
# a fresh virtual environment and used there; `make typecheck-python`, mypy --strict on the
# package's stubs and the examples). `make fuzz` runs every libFuzzer target for FUZZ_SECONDS
# each (0: until interrupted); `make bench` runs the benchmarks pinned to BENCH_CPU (medians of
# BENCH_REPETITIONS interleaved runs, JSON in build/bench/results.json), prints the tables of
# BENCHMARKS.md and redraws bench/throughput.png. `make bench-python` installs the Python
# binding as `make test-python` does and measures it pinned to BENCH_CPU, against httptools,
# against a reader in plain Python and the C++ layer alone, and beside a second thread.
# `make bench-relay` measures the relay example over loopback sockets (bench/relay_bench.sh),
# then as a cluster of two nodes over one Redis, same-node against cross-node
# (bench/relay_cluster_bench.sh). `make abi-check` compares the shared library's
# ABI with the committed baseline (abi/libmesk.abi); `make abi-update` records the current ABI as
# the baseline.
.PHONY: demo test test-debug test-shared test-sanitize test-python test-wheel typecheck-python \
    fuzz bench bench-python bench-relay abi-check abi-update clean

FUZZ_SECONDS ?= 30
BENCH_REPETITIONS ?= 9
# The commit whose relay `make bench-relay` measures beside the current one (empty: none).
RELAY_BEFORE ?= cc1489c
# The benchmarks run pinned to one CPU (empty: not pinned), so that the rows of one run, and
# the before and after rows above all, share a core.
BENCH_CPU ?= 2
BENCH_PIN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU))
# The Python GIL benchmark runs two threads: on BENCH_CPU and the CPU after it.
comma := ,
BENCH_PIN_TWO = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU)$(comma)$(shell expr $(BENCH_CPU) + 1))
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
	@scripts/install-deps.sh tool tests python
	$(MAKE) test-debug test-shared test-sanitize test-python test-wheel typecheck-python

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

# The Python binding installed from the source tree into a fresh virtual environment of the
# system's Python, without any download, and its tests run against that installation.
PYTHON_VENV := build/python-venv
test-python:
	@scripts/install-deps.sh python
	rm -rf $(PYTHON_VENV)
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	$(PYTHON_VENV)/bin/python -m pip install --quiet --no-build-isolation --no-index ./python
	cd $(PYTHON_VENV) && bin/python -m pytest -q $(CURDIR)/python/tests

# A wheel built from the source tree without any download, installed into a fresh virtual
# environment of the system's Python, imported there (not from the source tree) and used to
# read examples/chat.mesk.
WHEEL_DIR := build/python-wheel
WHEEL_VENV := build/python-wheel-venv
test-wheel:
	@scripts/install-deps.sh python
	rm -rf $(WHEEL_DIR) $(WHEEL_VENV)
	$(PYTHON) -m pip wheel --quiet --no-build-isolation --no-index --no-deps -w $(WHEEL_DIR) ./python
	$(PYTHON) -m venv --system-site-packages $(WHEEL_VENV)
	$(WHEEL_VENV)/bin/python -m pip install --quiet --no-index --no-deps $(WHEEL_DIR)/mesk-*.whl
	cd $(WHEEL_VENV) && bin/python -c 'import mesk, pathlib, sys; \
	    assert pathlib.Path(mesk.__file__).is_relative_to(pathlib.Path(sys.prefix).resolve()), mesk.__file__; \
	    assert (pathlib.Path(mesk.__file__).parent / "py.typed").exists()'
	cd $(WHEEL_VENV) && bin/python $(CURDIR)/python/examples/read_file.py \
	    $(CURDIR)/examples/chat.mesk | grep '~alice  _message  hello, everyone'

# mypy --strict on the package as users' type checkers see it (its stubs and Python files)
# and on the examples.
typecheck-python:
	@scripts/install-deps.sh python
	cd python && $(PYTHON) -m mypy --strict mesk examples

fuzz:
	@scripts/install-deps.sh fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	@scripts/install-deps.sh bench plot
	cmake --preset bench
	cmake --build --preset bench
	$(BENCH_PIN) ./build/bench/bench/mesk_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
	    --benchmark_report_aggregates_only=true \
	    --benchmark_out=build/bench/results.json --benchmark_out_format=json
	$(PYTHON) bench/plot.py build/bench/results.json --chart bench/throughput.png

# The binding installed into a virtual environment of its own (as test-python installs it),
# and the C++ layer's reader on the same stream built beside it.
PYTHON_BENCH_VENV := build/python-bench-venv
bench-python:
	@scripts/install-deps.sh python-bench
	rm -rf $(PYTHON_BENCH_VENV)
	$(PYTHON) -m venv --system-site-packages $(PYTHON_BENCH_VENV)
	$(PYTHON_BENCH_VENV)/bin/python -m pip install --quiet --no-build-isolation --no-index ./python
	cmake --preset python-bench
	cmake --build --preset python-bench --target mesk_python_layer_bench
	cd $(PYTHON_BENCH_VENV) && $(BENCH_PIN) bin/python $(CURDIR)/python/bench/peer_bench.py
	cd $(PYTHON_BENCH_VENV) && $(BENCH_PIN) bin/python $(CURDIR)/python/bench/bench.py \
	    --layer-bench $(CURDIR)/build/python-bench/python/mesk_python_layer_bench
	cd $(PYTHON_BENCH_VENV) && $(BENCH_PIN_TWO) bin/python $(CURDIR)/python/bench/gil_bench.py

bench-relay:
	@scripts/install-deps.sh tool tests
	cmake --preset shared
	cmake --build --preset shared
	BEFORE=$(RELAY_BEFORE) bench/relay_bench.sh build/shared
	bench/relay_cluster_bench.sh build/shared

abi-check:
	@scripts/install-deps.sh abi
	abi/check.sh

abi-update:
	@scripts/install-deps.sh abi
	abi/check.sh --update

clean:
	rm -rf build
