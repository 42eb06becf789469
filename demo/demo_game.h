// The game's side of the demo: its cells, the two callbacks and what they received.
#ifndef CORVANE_DEMO_DEMO_GAME_H
#define CORVANE_DEMO_DEMO_GAME_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/wrapper.h"

class DemoGame;

struct DemoCell {
    std::string name;
    int32_t reference_width, reference_height, cell_width, cell_height;
    uint8_t facing;
    WrapperCell* handle = nullptr;
    DemoGame* game = nullptr;
};

class DemoGame {
public:
    explicit DemoGame(ICorvaneWrapper& wrapper) : wrapper_(wrapper) {}

    // Creates the cells; each cell's context is its DemoCell, which must outlive the session.
    void create_cells(std::vector<DemoCell>& cells);
    // True once every created cell has had its ready callback.
    bool wait_for_ready(std::chrono::seconds patience);
    void view_and_track(const std::vector<DemoCell>& cells);
    void free_cells(std::vector<DemoCell>& cells);
    void print_summary() const;
    bool every_cell_answered() const;

private:
    static void on_selected(int32_t* state, void* context, WrapperCell* cell);
    static void on_ready(int32_t* state, void* context, WrapperCell* cell, const char* content_type,
                         void* data, uint32_t size);
    void record_ready(const DemoCell& cell, const char* content_type, uint32_t size);

    ICorvaneWrapper& wrapper_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    size_t created_ = 0;
    size_t selected_ = 0;
    size_t ready_ = 0;
    size_t with_content_ = 0;
    uint64_t content_bytes_ = 0;
};

#endif
