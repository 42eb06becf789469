# Warnings on everywhere in our own code; errors in CI (CORVANE_WERROR).
option(CORVANE_WERROR "Treat warnings as errors" OFF)

add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE -Wall -Wextra -Wshadow
                       $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(CORVANE_WERROR)
    target_compile_options(corvane_warnings INTERFACE -Werror)
endif()
