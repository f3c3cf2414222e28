# Wrappers around the CMake presets. `make demo` decodes the chat sample, `make test` every test:
# gcc with warnings as errors (static and shared), then clang under the sanitizers. `make fuzz`
# runs every libFuzzer target for FUZZ_SECONDS each (0: until interrupted); `make bench` runs
# the benchmarks. `make abi-check` compares the shared library's ABI with the committed
# baseline (abi/libmesk.abi); `make abi-update` records the current ABI as the baseline.
.PHONY: demo test test-debug test-shared test-sanitize fuzz bench abi-check abi-update clean

FUZZ_SECONDS ?= 30

demo:
	cmake --preset release
	cmake --build --preset release
	./build/release/tools/mesk decode examples/chat.mesk

test: test-debug test-shared test-sanitize

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/bench/mesk_bench

abi-check:
	abi/check.sh

abi-update:
	abi/check.sh --update

clean:
	rm -rf build
