# The SDK a game team installs: the public headers, the library (stripped, its debug file beside
# it), the tools, the development client script package, the sample game's source, the guides,
# the licences of the built-in libraries, a CMake package and a pkg-config file. A Windows build
# packs the same tree into a ZIP archive with CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(DebianSource)

set(CORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Corvane")
set(CORVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/corvane")

# Games include "corvane/wrapper.h"; the records and the orv_* API stay inside the library, whose
# only export is GetICorvaneWrapper.
install(FILES "${PROJECT_SOURCE_DIR}/include/corvane/wrapper.h" "${CORVANE_GENERATED_DIR}/corvane/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/corvane")

set_target_properties(CorvaneWrapper PROPERTIES EXPORT_NAME Wrapper)
target_include_directories(CorvaneWrapper INTERFACE
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include;${CORVANE_GENERATED_DIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
add_library(Corvane::Wrapper ALIAS CorvaneWrapper)
install(TARGETS CorvaneWrapper EXPORT CorvaneTargets
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
if(WIN32)
    set(_corvane_library_dir "${CMAKE_INSTALL_BINDIR}")
    install(FILES "$<TARGET_LINKER_FILE_DIR:CorvaneWrapper>/CorvaneWrapper.def"
            DESTINATION "${CMAKE_INSTALL_LIBDIR}")
else()
    set(_corvane_library_dir "${CMAKE_INSTALL_LIBDIR}")
endif()
# Stripped as it ships; debuggers find the symbols through the link to the file beside it. A
# build that stripped the library already made that file; otherwise (sanitized builds) the
# installed copy is stripped here.
if(CORVANE_STRIP_SHIPPED)
    install(FILES "$<TARGET_FILE:CorvaneWrapper>.debug" DESTINATION "${_corvane_library_dir}")
else()
    if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
        message(FATAL_ERROR "Installing the library needs objcopy and strip for the target (CMAKE_OBJCOPY, CMAKE_STRIP)")
    endif()
    install(CODE "
        set(CORVANE_STRIP_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_corvane_library_dir}/$<TARGET_FILE_NAME:CorvaneWrapper>\")
        set(CORVANE_OBJCOPY \"${CMAKE_OBJCOPY}\")
        set(CORVANE_STRIP \"${CMAKE_STRIP}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/strip_with_debug_file.cmake\")
    ")
endif()

foreach(_tool corvane-pack corvane-luac corvane-server)
    if(TARGET ${_tool})
        install(TARGETS ${_tool} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    endif()
endforeach()

# The build places the development package beside the library; a cross build has none.
if(TARGET corvane_client_package)
    install(FILES "$<TARGET_FILE_DIR:CorvaneWrapper>/corvane-dev.sdb" DESTINATION "${CORVANE_INSTALL_DATADIR}")
endif()
install(FILES "${PROJECT_BINARY_DIR}/client/corvane_client.lua" DESTINATION "${CORVANE_INSTALL_DATADIR}/client")
# The development server and the package tool sign with the private half of the development key;
# only a build that trusts that key ships it, and never to Windows games.
if(NOT WIN32 AND CORVANE_RSA_IS_DEVELOPMENT_KEY AND EXISTS "${CORVANE_DEV_PRIVATE_KEY}")
    install(FILES "${CORVANE_DEV_PRIVATE_KEY}" DESTINATION "${CORVANE_INSTALL_DATADIR}/keys"
            RENAME development-rsa.pem PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/sample/CMakeLists.txt" "${PROJECT_SOURCE_DIR}/sample/sample_game.cpp"
        DESTINATION "${CORVANE_INSTALL_DATADIR}/sample")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
if(WIN32)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/README-windows.txt" DESTINATION . RENAME README.txt)
endif()

# The licence texts come from the fetched source trees as they are: the upstream file and, where
# the tree has its Debian part, the package's copyright file.
foreach(_package lua5.1 luasocket tinyxml libtommath)
    corvane_debian_source(${_package} _tree ALLOW_ORIG_ONLY)
    set(_found FALSE)
    foreach(_file COPYRIGHT LICENSE debian/copyright)
        if(EXISTS "${_tree}/${_file}")
            install(FILES "${_tree}/${_file}" DESTINATION "${CMAKE_INSTALL_DOCDIR}/licenses/${_package}")
            set(_found TRUE)
        endif()
    endforeach()
    if(NOT _found)
        message(FATAL_ERROR "The source tree of ${_package} (${_tree}) has no licence file")
    endif()
endforeach()

install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION "${CORVANE_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/CorvaneConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/CorvaneConfig.cmake" INSTALL_DESTINATION "${CORVANE_INSTALL_CMAKEDIR}")
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake"
    COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/CorvaneConfig.cmake" "${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake"
        DESTINATION "${CORVANE_INSTALL_CMAKEDIR}")

# The pkg-config file finds the tree relative to itself, so an unpacked archive works wherever it is.
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" CORVANE_PC_TO_PREFIX "${CORVANE_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in" "${PROJECT_BINARY_DIR}/corvane.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/corvane.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME corvane-sdk)
    set(CPACK_PACKAGE_VENDOR Corvane)
    set(CPACK_PACKAGE_FILE_NAME "corvane-sdk-${PROJECT_VERSION}-win32")
    include(CPack)
endif()
