# CORVANE_SANITIZE instruments every target of the build (ours and the libraries built from
# source alike, so that no report is lost in uninstrumented code), e.g. "address,undefined" or
# "thread". A finding must fail its test: nothing recovers and carries on.
set(CORVANE_SANITIZE "" CACHE STRING
    "Sanitizers for every target, comma-separated (address,undefined; thread); empty for none")

if(CORVANE_SANITIZE)
    if(WIN32)
        message(FATAL_ERROR "CORVANE_SANITIZE is for the native build only")
    endif()
    add_compile_options(-fsanitize=${CORVANE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${CORVANE_SANITIZE})
endif()
