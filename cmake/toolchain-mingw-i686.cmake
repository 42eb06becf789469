# Cross build for 32-bit Windows with MinGW-w64 (posix-threads variant: the win32 variant has no
# std::thread or std::mutex). Everything links -static so that the DLL and the programs import
# only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs and build-time tools run under Wine, in a 32-bit prefix kept in the build tree.
# The prefix is named on every call, so ctest and the build need nothing from the environment.
# Mono and Gecko are switched off: without them Wine never stops to offer an install.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(CORVANE_WINE wine)
    if(CORVANE_WINE)
        set(CORVANE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
            "Wine prefix in which the Windows test programs run")
        set(CMAKE_CROSSCOMPILING_EMULATOR
            env "WINEPREFIX=${CORVANE_WINE_PREFIX}" WINEARCH=win32 WINEDEBUG=-all
                "WINEDLLOVERRIDES=mscoree,mshtml=" "${CORVANE_WINE}")
    endif()
endif()
