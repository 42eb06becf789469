# Every wrong usage of corvane-luac gets one line that names it, and exit 2; --help among the
# options answers with the help.
#
#   cmake -DTOOL=<command, an emulator first where there is one> -DWORK_DIR=<dir> -P check_luac_usage.cmake
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/ok.lua" "return 1\n")
# arguments (separated by '|') -> the line's words
set(_cases
    "|no input file given"
    "-x|unknown option -x"
    "--frob|ok.lua|unknown option --frob"
    "-o|-o needs a file name"
    "-s|-o|-o needs a file name"
    "--|no input file given"
    "-v|-s|no input file given")
set(_failures 0)
foreach(_case IN LISTS _cases)
    string(REPLACE "|" ";" _words "${_case}")
    list(POP_BACK _words _expected)
    execute_process(COMMAND ${TOOL} ${_words} WORKING_DIRECTORY "${WORK_DIR}"
                    RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
    string(REGEX MATCHALL "\n" _lines "${_errors}")
    list(LENGTH _lines _line_count)
    string(FIND "${_errors}" "corvane-luac: ${_expected} (see corvane-luac --help)" _found)
    if(NOT _status EQUAL 2 OR _found EQUAL -1 OR NOT _line_count EQUAL 1)
        message(SEND_ERROR "check_luac_usage: '${_words}': exit ${_status}, want 2 and one line with '${_expected}':\n${_errors}")
        math(EXPR _failures "${_failures} + 1")
    endif()
endforeach()
execute_process(COMMAND ${TOOL} -s --help ok.lua WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
if(NOT _status EQUAL 0 OR NOT _output MATCHES "^usage: corvane-luac")
    message(SEND_ERROR "check_luac_usage: -s --help ok.lua: exit ${_status}:\n${_output}${_errors}")
endif()
execute_process(COMMAND ${TOOL} -o ok.out ok.lua WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR NOT EXISTS "${WORK_DIR}/ok.out")
    message(SEND_ERROR "check_luac_usage: a right usage is refused (exit ${_status})")
endif()
