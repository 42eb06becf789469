// corvane-demo: a game host. It loads the client library as a game does and plays a level of a
// dozen cells along a camera path at 60 frames per second, reporting every cell's view each frame
// and sending impressions as it goes. With a development ad server on a loopback port it relays
// the library's session handshake there, and at the end compares the viewable impressions the
// server stored for each cell with the ones the viewability rule makes of the camera path, and
// draws the run's views as a picture, DIR/views.svg.
//
// usage: corvane-demo [LIBRARY] (--server-port PORT | --offline) [--seconds S] [--run-folder DIR]
//        LIBRARY defaults to the library next to this program, S to 10, DIR to a folder in the
//        temporary directory; the game runs in DIR/game with its cache in DIR/Download.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "camera_path.h"
#include "console.h"
#include "corvane/build_settings.h"
#include "corvane/wrapper.h"
#include "demo_game.h"
#include "dev_package.h"
#include "platform/library.h"
#include "run_figures.h"
#include "run_folder.h"
#include "server_status.h"
#include "session_relay.h"
#include "views_picture.h"
#include "waiting_impressions.h"

namespace {

constexpr std::chrono::seconds kReadyPatience{60};
// The stop's last uploads run on after the library has let the game go.
constexpr std::chrono::seconds kUploadPatience{20};
constexpr std::chrono::milliseconds kUploadPoll{200};
constexpr double kDefaultSeconds = 10;
// The library's session defaults: its application on the default server address and port.
constexpr int32_t kApplication = 317;
constexpr uint16_t kSessionServerPort = CORVANE_DEFAULT_PORT;

struct Options {
    std::filesystem::path library_path;
    uint16_t server_port = 0;
    bool offline = false;
    double seconds = kDefaultSeconds;
    std::filesystem::path run_folder = std::filesystem::temp_directory_path() / "corvane-demo-run";
};

[[noreturn]] void usage_error(const std::string& problem) {
    print_line("corvane-demo: " + problem);
    print_line(
        "usage: corvane-demo [LIBRARY] (--server-port PORT | --offline) [--seconds S] [--run-folder DIR]");
    std::exit(2);
}

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--offline") {
            options.offline = true;
        } else if (argument == "--server-port" && has_value) {
            const int port = std::atoi(argv[++i]);
            if (port <= 0 || port > 65535) usage_error("--server-port takes a port number");
            options.server_port = static_cast<uint16_t>(port);
        } else if (argument == "--seconds" && has_value) {
            options.seconds = std::atof(argv[++i]);
            if (options.seconds < 1 || options.seconds > 600) usage_error("--seconds takes 1 to 600");
        } else if (argument == "--run-folder" && has_value) {
            options.run_folder = std::filesystem::absolute(argv[++i]);
        } else if (argument.rfind("--", 0) == 0) {
            usage_error("unknown option " + argument);
        } else {
            options.library_path = std::filesystem::absolute(argument);
        }
    }
    if (options.offline == (options.server_port != 0)) usage_error("give --server-port PORT or --offline");
    if (options.library_path.empty()) {
        options.library_path = std::filesystem::absolute(argv[0]).parent_path() / CORVANE_WRAPPER_FILE_NAME;
    }
    return options;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Waits until the server has stored as many records as this run makes, or the patience ends.
std::optional<ServerFigures> figures_after_uploads(uint16_t port, int records, const RunFigures& run) {
    const auto give_up = std::chrono::steady_clock::now() + kUploadPatience;
    std::optional<ServerFigures> figures;
    do {
        figures = read_server_figures(port, kApplication);
        if (figures && run.before && figures->impressions.total - run.before->impressions.total >= records)
            break;
        std::this_thread::sleep_for(kUploadPoll);
    } while (std::chrono::steady_clock::now() < give_up);
    return figures;
}

// The records waiting in the cache once the stop has committed the expected ones, or the patience
// ended.
int waiting_records(const std::filesystem::path& cache_dir, int expected) {
    const auto give_up = std::chrono::steady_clock::now() + kUploadPatience;
    int waiting = 0;
    do {
        waiting = total_of(waiting_impressions(cache_dir), &ImpressionFigures::total);
        if (waiting >= expected) break;
        std::this_thread::sleep_for(kUploadPoll);
    } while (std::chrono::steady_clock::now() < give_up);
    return waiting;
}

// Prints a line per cell and the totals. Online, true when every cell has content and the server
// stored the viewable impressions that the camera path makes.
bool summarise(const DemoGame& game, const std::vector<CellOutcome>& outcomes, const Options& options,
               const RunFigures& run) {
    print_line("summary: cell          content             viewable expected  stored (all views)");
    bool agree = true;
    int expected_total = 0, stored_total = 0;
    for (const CellOutcome& cell : outcomes) {
        expected_total += cell.expected.viewable;
        const int earlier = cell.earlier.viewable;
        std::string line = "summary: " + padded(std::to_string(cell.id) + " " + cell.name, 14) +
                           padded(cell.content.empty() ? "none" : cell.content, 20) +
                           padded(std::to_string(cell.expected.viewable) +
                                      (earlier > 0 ? " (" + std::to_string(earlier) + " earlier)" : ""),
                                  18);
        if (!cell.stored) {
            line += "offline";
        } else {
            stored_total += cell.stored->viewable;
            line += std::to_string(cell.stored->viewable) + " (" + std::to_string(cell.stored->total) + ")";
            if (cell.stored->viewable != cell.expected.viewable) {
                line += "  <- differs";
                agree = false;
            }
        }
        if (cell.content.empty() && !options.offline) agree = false;
        print_line(line);
    }
    std::string totals = "summary: " + std::to_string(game.ready_count()) + " of " +
                         std::to_string(outcomes.size()) +
                         " cells answered; viewable impressions expected " + std::to_string(expected_total);
    if (!options.offline) {
        totals += ", stored by the server " + std::to_string(stored_total);
        if (!run.after || !run.before) {
            totals += " (the server's figures could not be read)";
            agree = false;
        }
    }
    print_line(totals);
    if (run.after && run.before) {
        // Records the server would not store, which the viewable count leaves out: say so.
        const int refused = run.after->refused_records - run.before->refused_records;
        const int rejected = run.after->rejected_uploads - run.before->rejected_uploads;
        if (refused > 0)
            print_line("summary: the server refused " + std::to_string(refused) +
                       " records (unknown application, session or campaign)");
        if (rejected > 0)
            print_line("summary: the server rejected " + std::to_string(rejected) +
                       " impression files (malformed or forged)");
        const int dropped = run.after->dropped_records - run.before->dropped_records;
        if (dropped > 0)
            print_line("summary: the game dropped " + std::to_string(dropped) +
                       " records (too many impression files waited in its cache)");
    }
    // Without the server there is nothing to compare: the run holds when every cell was answered.
    if (options.offline) return game.ready_count() == outcomes.size();
    return agree;
}

// Beside the game's folder, where the player finds it after the run.
void write_picture(const CameraPath& path, const std::vector<CellOutcome>& outcomes,
                   const std::filesystem::path& run_folder) {
    const std::filesystem::path file = run_folder / "views.svg";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << views_picture(path, outcomes);
    out.close();
    print_line(out ? "demo: picture " + file.string()
                   : "demo: the picture could not be written to " + file.string());
}

int play(const Options& options) {
    std::string error;
    platform::Library* library = platform::library_open(options.library_path.string().c_str(), &error);
    if (library == nullptr) {
        print_line("cannot load " + options.library_path.string() + ": " + error);
        return 1;
    }
    auto get_wrapper =
        reinterpret_cast<GetICorvaneWrapperFn>(platform::library_symbol(library, "GetICorvaneWrapper"));
    if (get_wrapper == nullptr) {
        print_line(options.library_path.string() + " has no GetICorvaneWrapper");
        platform::library_close(library);
        return 1;
    }
    ICorvaneWrapper& wrapper = *get_wrapper();
    print_line("game: loaded " + options.library_path.string());

    RunFigures run;
    run.carried = waiting_impressions(options.run_folder / "Download");
    if (const int carried = total_of(run.carried, &ImpressionFigures::total); carried > 0) {
        print_line("demo: " + std::to_string(carried) +
                   " impression records of an earlier session wait in the cache" +
                   (options.offline ? "" : ": this session sends them"));
    }
    std::unique_ptr<SessionRelay> relay;
    if (!options.offline) {
        relay = SessionRelay::start(kSessionServerPort, options.server_port);
        if (relay == nullptr) {
            print_line(
                "demo: 127.0.0.1:" + std::to_string(kSessionServerPort) +
                " (the library's session server) is in use by another program: stop it and run again");
            platform::library_close(library);
            return 1;
        }
        run.before = read_server_figures(options.server_port, kApplication);
        print_line(
            "demo: the library's session requests on 127.0.0.1:" + std::to_string(kSessionServerPort) +
            " go to the ad server on 127.0.0.1:" + std::to_string(options.server_port));
    }

    const CameraPath path(options.seconds);
    DemoGame game(wrapper, path);
    wrapper.StartSession();
    game.create_cells();
    print_line("game: session started, " + std::to_string(path.cells().size()) + " cells created");
    if (!game.wait_for_ready(kReadyPatience)) print_line("game: not every cell was answered in time");
    print_line("game: playing the camera path for " + std::to_string(static_cast<int>(path.seconds())) +
               " s at " + std::to_string(kFramesPerSecond) + " frames per second");
    game.play([&](double t) {
        int expected = 0;
        const std::vector<DemoCell> cells = game.cells();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!cells[i].content.empty()) expected += path.expected_viewable(i, t);
        }
        std::string line = "progress: " + std::to_string(static_cast<int>(t)) +
                           " s: " + std::to_string(game.ready_count()) + " cells ready, " +
                           std::to_string(game.in_view_count(t)) + " in view, viewable impressions " +
                           std::to_string(expected);
        if (!options.offline) {
            const std::optional<ServerFigures> now = read_server_figures(options.server_port, kApplication);
            if (now && run.before) {
                line += " (stored so far: " +
                        std::to_string(now->impressions.viewable - run.before->impressions.viewable) + ")";
            }
        }
        print_line(line);
    });
    game.free_cells();
    // Every view of the path ended before its end, so the session has committed them all and
    // sends them while it runs. The demo gives it that time before it quits: quitting aborts the
    // upload in flight (its file waits for the next session), and the comparison is of this one.
    if (!options.offline) {
        run.after =
            figures_after_uploads(options.server_port, expected_records(game.cells(), path, run), run);
    }
    wrapper.StopSession();
    print_line("game: session stopped");
    platform::library_close(library);

    if (options.offline) {
        const std::vector<CellOutcome> outcomes = cell_outcomes(game.cells(), path, run, true);
        const bool answered = summarise(game, outcomes, options, run);
        const int waiting =
            waiting_records(options.run_folder / "Download", expected_records(game.cells(), path, run));
        print_line("demo: offline: " + std::to_string(waiting) +
                   " impression records wait in the cache for the next session with the server");
        write_picture(path, outcomes, options.run_folder);
        return answered ? 0 : 1;
    }
    // Read again after the stop: an upload the stop made must not have counted anything twice.
    if (std::optional<ServerFigures> final_figures =
            read_server_figures(options.server_port, kApplication)) {
        run.after = std::move(final_figures);
    }
    const std::vector<CellOutcome> outcomes = cell_outcomes(game.cells(), path, run, false);
    const bool agree = summarise(game, outcomes, options, run);
    write_picture(path, outcomes, options.run_folder);
    print_line(agree ? "demo: the server and the demo agree" : "demo: the server and the demo DISAGREE");
    return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = read_options(argc, argv);
        // Before the working directory changes, which a relative program path depends on.
        const std::filesystem::path program_dir = std::filesystem::absolute(argv[0]).parent_path();
        const std::filesystem::path folder = enter_run_folder(options.run_folder);
        print_line("game: running in " + folder.string() + " (cache ../Download)");
        if (!install_dev_package(program_dir, folder.parent_path() / "Download")) {
            print_line("demo: no client script package beside the demo: the session cannot start");
        }
        return play(options);
    } catch (const std::exception& e) {
        print_line(std::string("corvane-demo: ") + e.what());
        return 1;
    }
}
