// The reference client script on a session's interpreter, with a test driver of the case's own
// appended to it: the driver shares the script's locals, so a case reaches the script's tables
// (the viewability clock, the content cache, the impression files) without a server.
#ifndef CORVANE_TESTS_CLIENT_CLIENT_SCRIPT_HOST_H
#define CORVANE_TESTS_CLIENT_CLIENT_SCRIPT_HOST_H

#include <string>
#include <string_view>

#include "script/runtime_session.h"

namespace client_test {

// The joined source of the reference client script, as the build packs it.
std::string client_script_source();

class ClientScriptHost {
public:
    // Runs the script with driver appended; the driver defines the globals that cases call.
    explicit ClientScriptHost(std::string_view driver);

    // Sets the global text "input", then calls the global; its results joined by ",".
    std::string call(const char* global, std::string_view input = {});

    RuntimeSession runtime;
};

}  // namespace client_test

#endif
