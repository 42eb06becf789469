# Install-time step: keeps the debug information of CORVANE_STRIP_FILE in <file>.debug beside it,
# strips the file and links it to that debug file (by name, so the pair can move together).
set(_debug_file "${CORVANE_STRIP_FILE}.debug")
execute_process(COMMAND "${CORVANE_OBJCOPY}" --only-keep-debug "${CORVANE_STRIP_FILE}" "${_debug_file}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CORVANE_STRIP}" --strip-unneeded "${CORVANE_STRIP_FILE}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CORVANE_OBJCOPY}" "--add-gnu-debuglink=${_debug_file}" "${CORVANE_STRIP_FILE}"
                COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_debug_file}")
message(STATUS "Stripped: ${CORVANE_STRIP_FILE} (debug information in ${_debug_file})")
