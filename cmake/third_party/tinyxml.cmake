# TinyXML 2.6.2 from Debian's source package (Debian's patches applied by the fetch), compiled by
# our build as a static, hidden part of the library on every target.
include_guard(GLOBAL)
include(DebianSource)

corvane_debian_source(tinyxml _tinyxml_dir)
if(NOT EXISTS "${_tinyxml_dir}/tinyxml.h" OR NOT EXISTS "${_tinyxml_dir}/tinyxmlparser.cpp")
    message(FATAL_ERROR "${_tinyxml_dir} is not a TinyXML source tree")
endif()

# Our patches, applied to a copy of the whole tree (its sources include their headers by their own
# folder, so a copied header must sit beside copied sources):
# - Debian's header forces the STL interface on; ours leaves it off, since the xml module reads
#   documents through the `const char*` interface only and the STL one pulls iostreams and
#   locales into the library (more than half of the DLL);
# - the parser reads no element nested deeper than TIXML_MAX_ELEMENT_DEPTH (it recurses on the C
#   stack once per level), and a parse that runs out of memory frees the nodes it had not linked
#   into the document yet.
corvane_patched_copy("${_tinyxml_dir}" tinyxml _tinyxml_patched
    FILES tinyxml.h tinystr.h tinystr.cpp tinyxml.cpp tinyxmlerror.cpp tinyxmlparser.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/patches/tinyxml-no-forced-stl.patch"
            "${CMAKE_CURRENT_LIST_DIR}/patches/tinyxml-depth-limit-and-no-leak.patch")

add_library(corvane_tinyxml STATIC
    "${_tinyxml_patched}/tinystr.cpp"
    "${_tinyxml_patched}/tinyxml.cpp"
    "${_tinyxml_patched}/tinyxmlerror.cpp"
    "${_tinyxml_patched}/tinyxmlparser.cpp"
)
# The deepest nesting the xml module's conversion holds on the interpreter's stack; xml_module.cpp
# checks that the two agree.
target_compile_definitions(corvane_tinyxml PUBLIC TIXML_MAX_ELEMENT_DEPTH=2041)
# Its own build's optimisation, whatever ours; its code is not ours to warn about, and it must
# not add warnings to a -Werror build.
target_compile_options(corvane_tinyxml PRIVATE -O2 -w)
# SYSTEM keeps its header's warnings out of the files of ours that include it.
target_include_directories(corvane_tinyxml SYSTEM PUBLIC "${_tinyxml_patched}")
set_target_properties(corvane_tinyxml PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
