// corvane-demo: a small game host. It loads the client library as a game does, shows a few cells
// of a level, tracks how they are seen, sends impressions, frees the cells and stops, printing
// every callback and a summary.
//
// usage: corvane-demo [path of the library]   (default: the library next to this program)
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "corvane/wrapper.h"
#include "demo_game.h"
#include "platform/library.h"
#include "run_folder.h"

namespace {

constexpr std::chrono::seconds kReadyPatience{30};

std::filesystem::path default_library_path(const char* program) {
    return std::filesystem::absolute(program).parent_path() / CORVANE_WRAPPER_FILE_NAME;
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
        const std::filesystem::path library_path =
            argc > 1 ? std::filesystem::absolute(argv[1]) : default_library_path(argv[0]);
        const std::filesystem::path folder =
            enter_run_folder(std::filesystem::temp_directory_path() / "corvane-demo-run");
        print_line("game: running in " + folder.string());
        return run(library_path);
    } catch (const std::exception& e) {
        print_line(std::string("corvane-demo: ") + e.what());
        return 1;
    }
}
