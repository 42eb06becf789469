# Checks that the shipped library reaches none of the C++ runtime's streams and locales: they
# would more than double the size of the DLL, which links the runtime statically, for nothing
# the library uses; nor its demangler, which only the runtime's own terminate handler calls.
# Reads the symbols of the debug file beside a stripped library (defined ones on Windows,
# references into the shared runtime on Linux).
#
#   cmake -DLIBRARY=<file> -DNM=<nm of the target> -P check_no_stream_runtime.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY NM)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_no_stream_runtime: ${required} is not set")
    endif()
endforeach()

set(symbol_file "${LIBRARY}")
if(EXISTS "${LIBRARY}.debug")
    set(symbol_file "${LIBRARY}.debug")
endif()
execute_process(COMMAND "${NM}" -C "${symbol_file}"
                RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_no_stream_runtime: ${NM} failed on ${symbol_file}: ${errors}")
endif()

set(stream_runtime
    "std::(__cxx11::)?basic_(i|o|io|string|istring|ostring|f|if|of)stream"
    "std::basic_(stream|file|string)buf"
    "std::ios_base"
    "std::locale"
    "std::(__cxx11::)?(ctype|codecvt|num_get|num_put|numpunct|moneypunct|money_get|money_put|time_get|time_put|messages|collate)<"
    "__cxa_demangle")
list(JOIN stream_runtime "|" pattern)
string(REGEX MATCHALL "[^\n]*(${pattern})[^\n]*" found "${symbols}")
if(found)
    list(LENGTH found count)
    list(SUBLIST found 0 5 first)
    list(JOIN first "\n  " shown)
    message(FATAL_ERROR "check_no_stream_runtime: ${symbol_file} has ${count} symbols of the "
                        "stream, locale or demangler runtime, for example:\n  ${shown}")
endif()
message(STATUS "check_no_stream_runtime: ${symbol_file} reaches no stream, locale or demangler of the C++ runtime")
