# Decides whether the Python binding is built by default: where the system's Python 3 (the
# interpreter /usr/bin/python3 unless Python3_EXECUTABLE names another) with its headers and
# pybind11 are found, in builds that are neither sanitized, benchmarks nor libFuzzer targets.
# Sets mesk_python_default; python/CMakeLists.txt insists on both when the binding is asked for.
set(mesk_python_default OFF)
if(MESK_BUILD_PYTHON OR (PROJECT_IS_TOP_LEVEL AND NOT MESK_SANITIZE AND NOT MESK_BUILD_FUZZ
                         AND NOT MESK_BUILD_BENCH))
    if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python3_EXECUTABLE /usr/bin/python3)
    endif()
    find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
    find_package(pybind11 CONFIG QUIET)
    if(Python3_FOUND AND pybind11_FOUND)
        set(mesk_python_default ON)
    endif()
endif()
