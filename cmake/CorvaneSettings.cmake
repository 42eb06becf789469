# Build settings of the client. Every default points at loopback: a development build talks to a
# local development server.
set(CORVANE_DEFAULT_SERVER "127.0.0.1" CACHE STRING
    "Default session server address (dotted IPv4, at most 15 characters)")

string(LENGTH "${CORVANE_DEFAULT_SERVER}" _corvane_server_length)
if(_corvane_server_length GREATER 15 OR NOT CORVANE_DEFAULT_SERVER MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "CORVANE_DEFAULT_SERVER must be a dotted IPv4 address of at most 15 characters")
endif()

# Generated header with the settings, included by the code that needs them.
set(CORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${CORVANE_GENERATED_DIR}/corvane/build_settings.h" @ONLY)
add_library(corvane_settings INTERFACE)
target_include_directories(corvane_settings INTERFACE "${CORVANE_GENERATED_DIR}")
