# Installs the build into a scratch prefix and builds consumers against it as a user's project
# would: with pkg-config, then, after the other kind of library (static or shared) has been
# built from SOURCE_ROOT and installed into the same prefix, with find_package choosing each
# kind in turn. Every consumer is built in C and C++ and run, and so is a C program with an
# itoa of its own.
set(prefix ${WORK}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} failed (${rc}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# pkg-config: the static library needs --static for its private dependencies.
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig pkg-config)
if(SHARED)
    run(${pkg_config} --cflags --libs mesk)
else()
    run(${pkg_config} --static --cflags --libs mesk)
endif()
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${pkg_config} --modversion mesk)
string(STRIP "${output}" version)
if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "mesk.pc has version ${version}, the project ${VERSION}")
endif()
# A shared library in a private prefix is found at run time through the runtime path the
# README gives, with no LD_LIBRARY_PATH.
if(SHARED)
    run(${pkg_config} --variable=libdir mesk)
    string(STRIP "${output}" pc_libdir)
    list(APPEND flags -Wl,-rpath,${pc_libdir})
endif()
run(${C_COMPILER} -std=c99 -Wall -Werror ${SOURCE}/main.c ${flags} -o ${WORK}/pc_consumer)
run(${C_COMPILER} -std=c99 -Wall -Werror ${SOURCE}/own_itoa.c ${flags} -o ${WORK}/pc_own_itoa)
run(${CXX_COMPILER} -std=c++17 -Wall -Werror ${SOURCE}/main.cpp ${SOURCE}/reader_part.cpp ${flags}
    -o ${WORK}/pc_consumer_cxx)
foreach(program pc_consumer pc_own_itoa pc_consumer_cxx)
    run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/${program})
    # The pkg-config consumer links the kind that was installed.
    run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ldd ${WORK}/${program})
    string(FIND "${output}" "libmesk.so.${SOVERSION} => ${libdir}/" linked)
    string(FIND "${output}" "libmesk.so" any)
    if(SHARED AND linked EQUAL -1)
        message(FATAL_ERROR
            "${program} does not load libmesk.so.${SOVERSION} from ${libdir}:\n${output}")
    elseif(NOT SHARED AND NOT any EQUAL -1)
        message(FATAL_ERROR "${program} loads libmesk.so from a static prefix:\n${output}")
    endif()
endforeach()

# Asked for the kind that is not installed, find_package says so.
if(SHARED)
    set(other OFF)
else()
    set(other ON)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build-missing -G Ninja
        -DCMAKE_PREFIX_PATH=${prefix} -DMESK_SHARED_LIBS=${other}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "that kind of mesk library is not installed")
    message(FATAL_ERROR "MESK_SHARED_LIBS=${other} found a package that is not installed:\n${out}")
endif()

# The other kind, into the same prefix.
run(${CMAKE_COMMAND} -S ${SOURCE_ROOT} -B ${WORK}/other -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=${other} -DMESK_BUILD_TESTS=OFF -DMESK_BUILD_EXAMPLES=OFF
    -DMESK_BUILD_TOOLS=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK}/other)
run(${CMAKE_COMMAND} --install ${WORK}/other --prefix ${prefix})

foreach(shared ON OFF)
    if(shared)
        set(kind SHARED_LIBRARY)
    else()
        set(kind STATIC_LIBRARY)
    endif()
    set(build ${WORK}/build-${kind})
    run(${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
        -DMESK_SHARED_LIBS=${shared} -DEXPECT_KIND=${kind}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
    run(${CMAKE_COMMAND} --build ${build})
    foreach(program consumer consumer_cxx consumer_own_itoa)
        run(${build}/${program})
    endforeach()
endforeach()
