# Gives every symbol that the static library INPUT defines the prefix "before_" and writes the
# result to OUTPUT, so that it links beside the current library: the C functions, and the
# internal C++ functions that both would otherwise share by name.
execute_process(COMMAND ${NM} --defined-only --extern-only ${INPUT}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "nm failed on ${INPUT}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
    # "address type name"; archive member headers ("file.o:") have no type column. Inline
    # functions and constants are defined in several members, each listed once.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES names)
set(map "")
foreach(name IN LISTS names)
    string(APPEND map "${name} before_${name}\n")
endforeach()
file(WRITE ${OUTPUT}.symbols "${map}")
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${OUTPUT}.symbols ${INPUT} ${OUTPUT}
    RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${INPUT}")
endif()
