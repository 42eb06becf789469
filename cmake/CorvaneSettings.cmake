# Build settings of the client. Every default points at loopback: a development build talks to a
# local development server.
set(CORVANE_DEFAULT_SERVER "127.0.0.1" CACHE STRING
    "Default session server address (dotted IPv4, at most 15 characters)")

string(LENGTH "${CORVANE_DEFAULT_SERVER}" _corvane_server_length)
if(_corvane_server_length GREATER 15 OR NOT CORVANE_DEFAULT_SERVER MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "CORVANE_DEFAULT_SERVER must be a dotted IPv4 address of at most 15 characters")
endif()

# The host name that the chunked upload puts in its Host line, whatever address it connects to.
set(CORVANE_AD_SERVER_HOST "127.0.0.1" CACHE STRING
    "Ad-server host name of the upload's Host line (a host name or address, optionally with :port)")
if(NOT CORVANE_AD_SERVER_HOST MATCHES "^[A-Za-z0-9.:_-]+$")
    message(FATAL_ERROR "CORVANE_AD_SERVER_HOST must be a host name or address without blanks or line breaks")
endif()

# The RSA public key that opens server-signed blocks and the salt of the package checksum. Both
# must match the session server; the defaults are the development pair in keys/ (see its README).
get_filename_component(_corvane_keys_dir "${CMAKE_CURRENT_LIST_DIR}/../keys" ABSOLUTE)
function(_corvane_read_key_file file out_var)
    file(READ "${_corvane_keys_dir}/${file}" _value)
    string(STRIP "${_value}" _value)
    set(${out_var} "${_value}" PARENT_SCOPE)
endfunction()
_corvane_read_key_file(development-rsa-modulus.hex _corvane_dev_modulus)
_corvane_read_key_file(development-rsa-exponent.hex _corvane_dev_exponent)
_corvane_read_key_file(development-checksum-salt.hex _corvane_dev_salt)
set(CORVANE_RSA_MODULUS_HEX "${_corvane_dev_modulus}" CACHE STRING
    "RSA public modulus: 256 hexadecimal digits, most significant first (a full 1024-bit number)")
set(CORVANE_RSA_EXPONENT_HEX "${_corvane_dev_exponent}" CACHE STRING
    "RSA public exponent: 256 hexadecimal digits, zero-padded on the left")
set(CORVANE_CHECKSUM_SALT_HEX "${_corvane_dev_salt}" CACHE STRING
    "Salt text of the package checksum: 37 printable ASCII bytes as 74 hexadecimal digits")
set(CORVANE_DEV_PRIVATE_KEY "${_corvane_keys_dir}/development-rsa.pem" CACHE FILEPATH
    "Private half of the built-in key (PEM) for the tools and tests; empty when it is not at hand")

foreach(_setting_and_length CORVANE_RSA_MODULUS_HEX:256 CORVANE_RSA_EXPONENT_HEX:256 CORVANE_CHECKSUM_SALT_HEX:74)
    string(REPLACE ":" ";" _setting_and_length "${_setting_and_length}")
    list(GET _setting_and_length 0 _setting)
    list(GET _setting_and_length 1 _expected_length)
    string(LENGTH "${${_setting}}" _length)
    if(NOT _length EQUAL _expected_length)
        message(FATAL_ERROR "${_setting} must have exactly ${_expected_length} hexadecimal digits, not ${_length}")
    endif()
endforeach()
if(NOT CORVANE_RSA_MODULUS_HEX MATCHES "^[89a-fA-F][0-9a-fA-F]*$")
    message(FATAL_ERROR "CORVANE_RSA_MODULUS_HEX must be hexadecimal with its top bit set (a full 1024-bit modulus)")
endif()
if(NOT CORVANE_RSA_EXPONENT_HEX MATCHES "^[0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]*$")
    message(FATAL_ERROR "CORVANE_RSA_EXPONENT_HEX must be hexadecimal and not zero")
endif()
if(NOT CORVANE_CHECKSUM_SALT_HEX MATCHES "^([2-6][0-9a-fA-F]|7[0-9a-eA-E])*$")
    message(FATAL_ERROR "CORVANE_CHECKSUM_SALT_HEX must spell printable ASCII bytes in hexadecimal")
endif()

# Tests whose vectors were made under the development key need to know whether the build has it.
string(TOLOWER "${CORVANE_RSA_MODULUS_HEX}${CORVANE_RSA_EXPONENT_HEX}" _corvane_public_key)
if(_corvane_public_key STREQUAL "${_corvane_dev_modulus}${_corvane_dev_exponent}")
    set(CORVANE_RSA_IS_DEVELOPMENT_KEY 1)
else()
    set(CORVANE_RSA_IS_DEVELOPMENT_KEY 0)
endif()

# "0a1b" -> "0x0a, 0x1b": the body of a C array initialiser.
function(_corvane_hex_to_initialiser hex out_var)
    string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " _bytes "${hex}")
    string(REGEX REPLACE ", $" "" _bytes "${_bytes}")
    set(${out_var} "${_bytes}" PARENT_SCOPE)
endfunction()
_corvane_hex_to_initialiser("${CORVANE_RSA_MODULUS_HEX}" CORVANE_RSA_MODULUS_BYTES)
_corvane_hex_to_initialiser("${CORVANE_RSA_EXPONENT_HEX}" CORVANE_RSA_EXPONENT_BYTES)
_corvane_hex_to_initialiser("${CORVANE_CHECKSUM_SALT_HEX}" CORVANE_CHECKSUM_SALT_BYTES)

# Generated header with the settings, included by the code that needs them.
set(CORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${CORVANE_GENERATED_DIR}/corvane/build_settings.h" @ONLY)
# The release version, which the tools print and a game may check, comes from project() alone.
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in"
               "${CORVANE_GENERATED_DIR}/corvane/version.h" @ONLY)
add_library(corvane_settings INTERFACE)
target_include_directories(corvane_settings INTERFACE "${CORVANE_GENERATED_DIR}")
