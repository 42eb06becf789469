// A minimal game that shows advertisements through the Corvane client library. It starts the
// session, creates two cells and plays frames: every frame it reports the view of each cell whose
// content has arrived. Once every cell has been shown for a few seconds, the game moves on, has
// the impressions sent, plays on elsewhere for a while, frees the cells and stops. The session
// asks the ad server at the library's default address (a development server, see
// docs/operations-guide.md) for its client script and content; its cache folder is ../Download/
// from the working directory, which must exist.
//
// Built with CORVANE_SAMPLE_LOADS_LIBRARY, it loads the library itself, as a game that has only
// the header and the library does; otherwise it links the library (or its import library).
//
// Exit code 0 when every cell received content.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "corvane/version.h"
#include "corvane/wrapper.h"

#if defined(CORVANE_SAMPLE_LOADS_LIBRARY)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

namespace {

#if defined(CORVANE_SAMPLE_LOADS_LIBRARY)
// The library stays loaded for the rest of the process, as a game's usually does.
ICorvaneWrapper* obtain_wrapper() {
#if defined(_WIN32)
    HMODULE library = LoadLibraryW(L"CorvaneWrapper.dll");
    void* symbol = library != nullptr
                       ? reinterpret_cast<void*>(GetProcAddress(library, "GetICorvaneWrapper"))
                       : nullptr;
#else
    void* library = dlopen("libCorvaneWrapper.so", RTLD_NOW);
    void* symbol = library != nullptr ? dlsym(library, "GetICorvaneWrapper") : nullptr;
#endif
    if (symbol == nullptr) return nullptr;
    return reinterpret_cast<GetICorvaneWrapperFn>(symbol)();
}
#else
ICorvaneWrapper* obtain_wrapper() { return GetICorvaneWrapper(); }
#endif

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFrame{16};
// Generous: a session that finds no server waits out its handshake before it answers the cells.
constexpr std::chrono::seconds kAnswerBound{120};
constexpr std::chrono::seconds kShowTime{3};
// Longer than the development client script takes to finish the views that tracking has left
// and upload them: a stop that comes sooner takes the send's place, and one served while the
// process exits aborts its uploads, which then wait in the cache for the next session.
constexpr std::chrono::seconds kSendTime{3};

struct Cell {
    const char* name;
    int32_t width;
    int32_t height;
    WrapperCell* handle;
    // Filled in on the library's worker thread, read by the game's thread under g_mutex.
    bool answered;
    std::string content_type;
    uint32_t size;
};

std::mutex g_mutex;

// Runs on the library's worker thread. The content buffer is the library's again as soon as this
// returns: a game uploads or copies it here and keeps no pointer to it.
void on_ready(int32_t*, void* context, WrapperCell*, const char* content_type, void* data, uint32_t size) {
    Cell& cell = *static_cast<Cell*>(context);
    std::lock_guard<std::mutex> lock(g_mutex);
    cell.answered = true;
    cell.content_type = content_type != nullptr ? content_type : "";
    cell.size = data != nullptr ? size : 0;
}

// Also on the worker thread, just before the content is loaded.
void on_selected(int32_t*, void* context, WrapperCell*) {
    std::printf("game: %s: content selected\n", static_cast<Cell*>(context)->name);
}

// One frame: the view of every cell showing content is reported and tracked. True when every
// cell has been answered.
bool play_frame(ICorvaneWrapper* wrapper, Cell* cells, int count) {
    bool all_answered = true;
    for (int i = 0; i < count; ++i) {
        bool showing = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            all_answered = all_answered && cells[i].answered;
            showing = cells[i].size > 0;
        }
        if (!showing) continue;
        wrapper->SetCellView(cells[i].handle, 1280, 720, cells[i].width, cells[i].height, 1);
        wrapper->TrackCell(cells[i].handle);
    }
    return all_answered;
}

}  // namespace

int main() {
    std::printf("game: Corvane client SDK %s\n", CORVANE_VERSION);
    ICorvaneWrapper* wrapper = obtain_wrapper();
    if (wrapper == nullptr) {
        std::printf("game: the client library cannot be loaded\n");
        return 1;
    }

    Cell cells[] = {{"billboard", 320, 180, nullptr, false, "", 0},
                    {"poster", 64, 96, nullptr, false, "", 0}};
    const int count = static_cast<int>(sizeof cells / sizeof cells[0]);

    wrapper->StartSession();
    for (Cell& cell : cells) {
        cell.handle = wrapper->CreateCell(on_selected, on_ready, 0, &cell);
    }
    const Clock::time_point started = Clock::now();
    Clock::time_point answered_at{};
    bool answered = false;
    for (;;) {
        std::this_thread::sleep_for(kFrame);
        const Clock::time_point now = Clock::now();
        const bool all_answered = play_frame(wrapper, cells, count);
        if (all_answered && !answered) {
            answered = true;
            answered_at = now;
        }
        if (answered && now - answered_at >= kShowTime) break;
        if (!answered && now - started >= kAnswerBound) {
            std::printf("game: not every cell was answered\n");
            break;
        }
    }
    wrapper->SendImpressions(0);
    std::this_thread::sleep_for(kSendTime);

    int with_content = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Cell& cell : cells) {
            if (cell.size == 0) {
                std::printf("game: %s: no content\n", cell.name);
                continue;
            }
            ++with_content;
            std::printf("game: %s: content %s, %u bytes\n", cell.name, cell.content_type.c_str(),
                        static_cast<unsigned>(cell.size));
        }
    }
    for (const Cell& cell : cells) wrapper->FreeCell(cell.handle);
    wrapper->StopSession();
    std::printf("game: %d of %d cells received content\n", with_content, count);
    return with_content == count ? 0 : 1;
}
