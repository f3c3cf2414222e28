# Run by the content_size_deprecated test: compiles SOURCE with CXX_COMPILER against INCLUDES
# ("|"-separated), warnings as errors, once as it is (it must build) and once with
# MESK_READ_OLD_NAME defined (it must fail with a deprecation of content_size).
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND "-I")
set(compile ${CXX_COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
    ${includes} ${SOURCE})

execute_process(COMMAND ${compile} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the headers alone raise a warning:\n${out}")
endif()

execute_process(COMMAND ${compile} -DMESK_READ_OLD_NAME RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(rc EQUAL 0)
    message(FATAL_ERROR "reading content_size raised no deprecation warning")
endif()
if(NOT out MATCHES "content_size[^ ]* is deprecated")
    message(FATAL_ERROR "reading content_size failed otherwise than deprecated:\n${out}")
endif()
