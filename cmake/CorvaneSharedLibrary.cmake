# corvane_shared_library(<name> [SHIPPED] SOURCES <files...> LIBS <targets...>)
# The library as a game ships it: one self-contained file whose only export is what the sources
# mark with CORVANE_EXPORT. Static archives linked into it stay hidden. A SHIPPED library is
# stripped, with its symbols and debug information kept beside it in <file>.debug, which
# debuggers find through the link the stripped file carries. Sanitized builds keep them in place
# for the sanitizers' reports.
function(corvane_shared_library name)
    cmake_parse_arguments(ARG "SHIPPED" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} corvane_warnings)
    # Turns CORVANE_EXPORT into an export rather than the import a game's own code gets.
    target_compile_definitions(${name} PRIVATE CORVANE_BUILDING_LIBRARY)
    target_link_options(${name} PRIVATE "LINKER:--gc-sections")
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
    if(ARG_SHIPPED AND CORVANE_STRIP_SHIPPED)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${name}>"
                    "$<TARGET_FILE:${name}>.debug"
            COMMAND "${CMAKE_OBJCOPY}" --strip-all
                    "--add-gnu-debuglink=$<TARGET_FILE:${name}>.debug" "$<TARGET_FILE:${name}>"
            VERBATIM)
    endif()
endfunction()

if(CORVANE_SANITIZE OR NOT CMAKE_OBJCOPY)
    set(CORVANE_STRIP_SHIPPED OFF)
else()
    set(CORVANE_STRIP_SHIPPED ON)
endif()
# The debug file beside a shipped library must hold its debug information in every build type;
# -g leaves the generated code as it is.
if(CORVANE_STRIP_SHIPPED)
    add_compile_options("$<$<CONFIG:Release,MinSizeRel>:-g>")
endif()
