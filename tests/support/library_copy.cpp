#include "support/library_copy.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/polling.h"
#include "support/wrapper_library.h"

namespace test_support {
namespace {

struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CellOutcome> outcomes;
};
Deliveries g_deliveries;

void on_ready(int32_t*, void*, WrapperCell*, const char* content_type, void* data, uint32_t size) {
    {
        std::lock_guard lock(g_deliveries.mutex);
        g_deliveries.outcomes.push_back(
            {content_type != nullptr ? content_type : "",
             data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string()});
    }
    g_deliveries.changed.notify_all();
}

}  // namespace

LibraryCopy::LibraryCopy(const std::filesystem::path& folder, const std::filesystem::path& built_library)
    : folder_(folder), library_(folder / built_library.filename()) {
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(built_library, library_, std::filesystem::copy_options::overwrite_existing);
}

void LibraryCopy::write_settings(const std::string& text) const {
    std::ofstream(folder_ / "corvane.ini", std::ios::binary) << text;
}

std::vector<CellOutcome> play_cells(const std::filesystem::path& library, int cells, std::string* error,
                                    int sessions, const std::function<void()>& between_sessions) {
    const std::string path = library.string();
    const WrapperLibrary loaded = load_wrapper_library(path.c_str());
    if (loaded.get_wrapper == nullptr) {
        *error = "the library cannot be loaded: " + loaded.error;
        return {};
    }
    {
        std::lock_guard lock(g_deliveries.mutex);
        g_deliveries.outcomes.clear();
    }
    ICorvaneWrapper& wrapper = *loaded.get_wrapper();
    std::vector<CellOutcome> outcomes;
    for (int session = 1; session <= sessions && error->empty(); ++session) {
        wrapper.StartSession();
        std::vector<WrapperCell*> created;
        for (int i = 0; i < cells; ++i)
            created.push_back(wrapper.CreateCell(nullptr, on_ready, 0, nullptr));
        {
            std::unique_lock lock(g_deliveries.mutex);
            // Generous: a loaded machine, or a transfer that runs to its deadline.
            if (!g_deliveries.changed.wait_for(lock, std::chrono::seconds(180), [&] {
                    return g_deliveries.outcomes.size() >= static_cast<std::size_t>(cells * session);
                })) {
                *error = "not every cell got its ready callback";
            }
            outcomes = g_deliveries.outcomes;
        }
        for (WrapperCell* cell : created) wrapper.FreeCell(cell);
        wrapper.StopSession();
        if (session < sessions && between_sessions) between_sessions();
    }
    platform::library_close(loaded.library);
    // The worker holds the library until its stop is done: its last lines are in the log then.
    poll_until([&] { return !platform::library_loaded(path.c_str()); }, std::chrono::seconds(60));
    return outcomes;
}

std::vector<std::string> lines_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace test_support
