# Checks that the library carries none of the calls that only the tests make: they are built
# into the tests' own support libraries. Reads the symbol tables of the static libraries the
# library is made of, so that the answer does not hang on the linker dropping unused code.
#
#   cmake -DFILES=<archive,archive...> -DOBJDUMP=<objdump of the target> -DNAMES=<name,name...>
#         -P check_test_only_calls.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required FILES OBJDUMP NAMES)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_test_only_calls: ${required} is not set")
    endif()
endforeach()

string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(file IN LISTS FILES)
    execute_process(COMMAND "${OBJDUMP}" -t "${file}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "check_test_only_calls: ${OBJDUMP} failed on ${file}: ${errors}")
    endif()
    # A file whose symbols did not reach the table would pass any list.
    if(NOT symbols MATCHES "\\.text")
        message(FATAL_ERROR "check_test_only_calls: ${file} shows no code")
    endif()
    foreach(name IN LISTS NAMES)
        if(symbols MATCHES "${name}")
            message(FATAL_ERROR "check_test_only_calls: ${file} carries ${name}, which only tests call")
        endif()
    endforeach()
endforeach()
