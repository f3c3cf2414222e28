# mesk check and mesk encode on input that arrives slowly: on a terminal (through script) the
# progress line shows and is wiped; with standard error in a pipe nothing but the result is
# written.
#   -DMESK=tool -DSTREAM=file -DJSONL=file -DSCRIPT=script -DSH=sh
string(ASCII 27 escape)
set(slow "cat '${STREAM}'; sleep 1.5; cat '${STREAM}'")
execute_process(COMMAND ${SCRIPT} -qec "(${slow}) | '${MESK}' check" /dev/null
    OUTPUT_VARIABLE terminal RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "check on a terminal: status ${status}: ${terminal}")
endif()
if(NOT terminal MATCHES "\rmesk: <stdin>: [0-9.]+ MiB, [0-9]+ packets")
    message(FATAL_ERROR "no progress on the terminal: ${terminal}")
endif()
if(NOT terminal MATCHES "\r${escape}\\[K<stdin>: 20 packets, 2282 bytes")
    message(FATAL_ERROR "the progress line is not wiped before the result: ${terminal}")
endif()
execute_process(COMMAND ${SH} -c "(${slow}) | '${MESK}' check"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "<stdin>: 20 packets, 2282 bytes\n")
    message(FATAL_ERROR "in a pipe: status ${status}, stdout ${out}, stderr ${err}")
endif()

# encode writing to a file: the progress line counts the packets written so far, and is wiped
# when the run ends.
set(slow "cat '${JSONL}'; sleep 1.5; cat '${JSONL}'")
execute_process(COMMAND ${SCRIPT} -qec "(${slow}) | '${MESK}' encode -o /dev/null" /dev/null
    OUTPUT_VARIABLE terminal RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "encode on a terminal: status ${status}: ${terminal}")
endif()
if(NOT terminal MATCHES "\rmesk: <stdin>: [0-9.]+ MiB, 1[0-9] packets")
    message(FATAL_ERROR "encode shows no progress on the terminal: ${terminal}")
endif()
if(NOT terminal MATCHES "\r${escape}\\[K$")
    message(FATAL_ERROR "encode leaves its progress line: ${terminal}")
endif()
execute_process(COMMAND ${SH} -c "(${slow}) | '${MESK}' encode -o /dev/null"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "")
    message(FATAL_ERROR "encode in a pipe: status ${status}, stdout ${out}, stderr ${err}")
endif()
