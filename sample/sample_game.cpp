// A minimal game that shows advertisements through the Corvane client library. It starts the
// session, creates two cells, waits until each has been answered, reports how the cells are seen,
// has the impressions sent, frees the cells and stops. The library looks for its cache folder at
// ../Download/ from the working directory, which must hold a client script package (orvel.sdb).
//
// Built with CORVANE_SAMPLE_LOADS_LIBRARY, it loads the library itself, as a game that has only
// the header and the library does; otherwise it links the library (or its import library).
//
// Exit code 0 when every cell received content.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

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
std::condition_variable g_answered;

// Runs on the library's worker thread. The content buffer is the library's again as soon as this
// returns: a game uploads or copies it here and keeps no pointer to it.
void on_ready(int32_t*, void* context, WrapperCell*, const char* content_type, void* data,
              uint32_t size) {
    Cell& cell = *static_cast<Cell*>(context);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        cell.answered = true;
        cell.content_type = content_type != nullptr ? content_type : "";
        cell.size = data != nullptr ? size : 0;
    }
    g_answered.notify_all();
}

// Also on the worker thread, just before the content is loaded.
void on_selected(int32_t*, void* context, WrapperCell*) {
    std::printf("game: %s: content selected\n", static_cast<Cell*>(context)->name);
}

bool wait_until_answered(Cell* cells, int count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_answered.wait_for(lock, std::chrono::seconds(60), [&] {
        for (int i = 0; i < count; ++i) {
            if (!cells[i].answered) return false;
        }
        return true;
    });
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
    if (!wait_until_answered(cells, count)) std::printf("game: not every cell was answered\n");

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
    // A game reports each visible cell's view every frame; a track request takes the latest.
    for (const Cell& cell : cells) {
        wrapper->SetCellView(cell.handle, 1280, 720, cell.width, cell.height, 1);
        wrapper->TrackCell(cell.handle);
    }
    wrapper->SendImpressions(0);
    for (const Cell& cell : cells) wrapper->FreeCell(cell.handle);
    wrapper->StopSession();
    std::printf("game: %d of %d cells received content\n", with_content, count);
    return with_content == count ? 0 : 1;
}
