// corvane-demo: a small game host. It loads the client library as a game does, shows a few cells
// of a level, tracks how they are seen, sends impressions, frees the cells and stops, printing
// every callback and a summary. The session runs the development client script, which the build
// places beside the demo; the demo answers the session handshake itself on the library's default
// server address when nothing else serves there, and the session runs offline when told to.
//
// usage: corvane-demo [path of the library] [--offline]
//        (default: the library next to this program)
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "corvane/build_settings.h"
#include "corvane/wrapper.h"
#include "demo_game.h"
#include "dev_package.h"
#include "handshake_endpoint.h"
#include "platform/library.h"
#include "run_folder.h"

namespace {

constexpr std::chrono::seconds kReadyPatience{30};
std::filesystem::path default_library_path(const char* program) {
    return std::filesystem::absolute(program).parent_path() / CORVANE_WRAPPER_FILE_NAME;
}

// The library's session defaults: the default server address on its default port.
constexpr uint16_t kSessionServerPort = CORVANE_DEFAULT_PORT;

// Content and impressions point back at the same endpoint; no package is published.
std::string handshake_answer() {
    const std::string port = std::to_string(kSessionServerPort);
    return "SessionID=demo-session&UserId=1&ContentAddress=127.0.0.1&ContentPort=" + port +
           "&ImpressionAddress=127.0.0.1&ImpressionPort=" + port + "&ScriptURL=none";
}

struct Options {
    std::filesystem::path library_path;
    bool offline = false;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--offline") {
            options.offline = true;
        } else {
            options.library_path = std::filesystem::absolute(argument);
        }
    }
    if (options.library_path.empty()) options.library_path = default_library_path(argv[0]);
    return options;
}

// Whoever holds the port (a development server) answers instead; with nobody there, the session
// finds no server and runs offline.
std::unique_ptr<HandshakeEndpoint> start_endpoint(bool offline) {
    if (offline) {
        print_line("demo: offline: no session server is started");
        return nullptr;
    }
    auto endpoint = HandshakeEndpoint::start(kSessionServerPort, handshake_answer());
    if (endpoint != nullptr) {
        print_line("demo: answering session handshakes on 127.0.0.1:" + std::to_string(kSessionServerPort));
    } else {
        print_line("demo: 127.0.0.1:" + std::to_string(kSessionServerPort) +
                   " is in use: the session talks to whatever serves there, or runs offline");
    }
    return endpoint;
}

std::vector<DemoCell> level_cells() {
    return {
        {"billboard", 1280, 720, 320, 180, 1},
        {"poster", 1280, 720, 64, 96, 1},
        {"banner", 1280, 720, 400, 50, 0},
    };
}

int run(const std::filesystem::path& library_path) {
    std::string error;
    platform::Library* library = platform::library_open(library_path.string().c_str(), &error);
    if (library == nullptr) {
        print_line("cannot load " + library_path.string() + ": " + error);
        return 1;
    }
    auto get_wrapper = reinterpret_cast<GetICorvaneWrapperFn>(
        platform::library_symbol(library, "GetICorvaneWrapper"));
    if (get_wrapper == nullptr) {
        print_line(library_path.string() + " has no GetICorvaneWrapper");
        platform::library_close(library);
        return 1;
    }
    ICorvaneWrapper& wrapper = *get_wrapper();
    print_line("game: loaded " + library_path.string());

    DemoGame game(wrapper);
    std::vector<DemoCell> cells = level_cells();
    wrapper.StartSession();
    print_line("game: session started");
    game.create_cells(cells);
    const bool answered = game.wait_for_ready(kReadyPatience);
    if (!answered) print_line("game: not every cell was answered in time");
    game.view_and_track(cells);
    wrapper.SendImpressions(0);
    print_line("game: impressions sent");
    game.free_cells(cells);
    wrapper.StopSession();
    print_line("game: session stopped");
    game.print_summary();
    platform::library_close(library);
    return answered && game.every_cell_answered() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = read_options(argc, argv);
        // Before the working directory changes, which a relative program path depends on.
        const std::filesystem::path program_dir = std::filesystem::absolute(argv[0]).parent_path();
        const std::filesystem::path folder =
            enter_run_folder(std::filesystem::temp_directory_path() / "corvane-demo-run");
        print_line("game: running in " + folder.string());
        if (install_dev_package(program_dir, folder.parent_path() / "Download")) {
            print_line("demo: development client script package installed in ../Download/");
        } else {
            print_line("demo: no development package beside the demo: the session cannot start");
        }
        const std::unique_ptr<HandshakeEndpoint> endpoint = start_endpoint(options.offline);
        const int result = run(options.library_path);
        if (endpoint != nullptr) {
            print_line("demo: " + std::to_string(endpoint->handshakes_answered()) + " handshake(s) answered");
        }
        return result;
    } catch (const std::exception& e) {
        print_line(std::string("corvane-demo: ") + e.what());
        return 1;
    }
}
