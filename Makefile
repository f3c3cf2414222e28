# Wrappers around the CMake presets. `make demo` runs the example, `make test` every test:
# gcc with warnings as errors (static and shared), then clang under the sanitizers.
.PHONY: demo test test-debug test-shared test-sanitize clean

demo:
	cmake --preset release
	cmake --build --preset release
	./build/release/examples/mesk_packet_demo

test: test-debug test-shared test-sanitize

test-debug test-shared test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

clean:
	rm -rf build
