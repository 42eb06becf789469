// The reference client script on a session's interpreter, with a test driver of the case's own
// appended to it: the driver sees each part's table as a local of the part's name, so a case
// reaches the script's tables (the viewability clock, the content cache, the impression files)
// without a server.
#ifndef CORVANE_TESTS_CLIENT_CLIENT_SCRIPT_HOST_H
#define CORVANE_TESTS_CLIENT_CLIENT_SCRIPT_HOST_H

#include <memory>
#include <string>
#include <string_view>

#include "script/runtime_session.h"

namespace client_test {

// The parts of the reference client script joined into one source, each registered as a module.
std::string client_script_source();

class ClientScriptHost {
public:
    // Runs the script with driver appended; the driver defines the globals that cases call.
    explicit ClientScriptHost(std::string_view driver);

    // Sets the global text "input", then calls the global; its results joined by ",".
    std::string call(const char* global, std::string_view input = {});

    RuntimeSession runtime;
};

// One host for all the cases of a test suite, started by the first of them: starting the script
// is the slow part of a case.
template <typename Base>
class SharedHostTest : public Base {
public:
    static void TearDownTestSuite() { host_.reset(); }

protected:
    static ClientScriptHost& host(std::string_view driver) {
        if (host_ == nullptr) host_ = std::make_unique<ClientScriptHost>(driver);
        return *host_;
    }

private:
    static inline std::unique_ptr<ClientScriptHost> host_;
};

}  // namespace client_test

#endif
