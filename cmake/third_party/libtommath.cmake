# LibTomMath 1.2 from Debian's source package, compiled by our build as a static, hidden part of
# the library on every target.
include_guard(GLOBAL)
include(DebianSource)

corvane_debian_source(libtommath _tommath_dir)
# 1.2 is the layout this file knows (bn_*.c) and the first with the *_ubin byte-string calls.
if(NOT EXISTS "${_tommath_dir}/tommath.h" OR NOT EXISTS "${_tommath_dir}/bn_mp_from_ubin.c")
    message(FATAL_ERROR "${_tommath_dir} is not a LibTomMath 1.2 source tree")
endif()

file(GLOB _tommath_sources CONFIGURE_DEPENDS "${_tommath_dir}/bn_*.c")
add_library(corvane_tommath STATIC ${_tommath_sources})
# Its own build's optimisation, whatever ours; its code is not ours to warn about, and it must
# not add warnings to a -Werror build.
target_compile_options(corvane_tommath PRIVATE -O3 -funroll-loops -w)
# SYSTEM keeps its header's warnings out of the files of ours that include it.
target_include_directories(corvane_tommath SYSTEM PUBLIC "${_tommath_dir}")
set_target_properties(corvane_tommath PROPERTIES
    C_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
