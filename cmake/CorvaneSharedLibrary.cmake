# corvane_shared_library(<name> SOURCES <files...> LIBS <targets...>)
# The library as a game ships it: one self-contained file whose only export is what the sources
# mark with CORVANE_EXPORT. Static archives linked into it stay hidden.
function(corvane_shared_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} corvane_warnings)
    # Turns CORVANE_EXPORT into an export rather than the import a game's own code gets.
    target_compile_definitions(${name} PRIVATE CORVANE_BUILDING_LIBRARY)
    if(WIN32)
        # A game loads CorvaneWrapper.dll, not libCorvaneWrapper.dll, and links CorvaneWrapper.lib;
        # the module definition beside it lets a Microsoft toolchain make its own import library.
        set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
        target_link_options(${name} PRIVATE "LINKER:--output-def,$<TARGET_LINKER_FILE_DIR:${name}>/${name}.def")
    else()
        target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL")
        # Clang leaves the sanitizer runtime to the executable, so a sanitized shared library
        # has undefined symbols by design.
        if(NOT (CORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
            target_link_options(${name} PRIVATE "LINKER:--no-undefined")
        endif()
    endif()
endfunction()
