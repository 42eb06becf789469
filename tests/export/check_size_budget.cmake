# Checks that the shipped library is no larger than its budget in bytes.
#
#   cmake -DLIBRARY=<file> -DBUDGET=<bytes> -P check_size_budget.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY BUDGET)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_size_budget: ${required} is not set")
    endif()
endforeach()
file(SIZE "${LIBRARY}" size)
if(size GREATER BUDGET)
    message(FATAL_ERROR "check_size_budget: ${LIBRARY} is ${size} bytes, over its budget of ${BUDGET}")
endif()
message(STATUS "check_size_budget: ${LIBRARY} is ${size} bytes (budget ${BUDGET})")
