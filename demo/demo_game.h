// The game's side of the demo: its cells, the two callbacks and what they received, and the
// frames in which it reports every cell's view along the camera path.
#ifndef CORVANE_DEMO_DEMO_GAME_H
#define CORVANE_DEMO_DEMO_GAME_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camera_path.h"
#include "corvane/wrapper.h"

class DemoGame;

struct DemoCell {
    std::string name;
    WrapperCell* handle = nullptr;
    DemoGame* game = nullptr;
    // Set by the ready callback.
    bool ready = false;
    std::string content;  // the content's name, "" for none
    uint32_t bytes = 0;
};

class DemoGame {
public:
    DemoGame(ICorvaneWrapper& wrapper, const CameraPath& path);

    // Creates the level's cells; each cell's context is its DemoCell.
    void create_cells();
    // True once every created cell has had its ready callback.
    bool wait_for_ready(std::chrono::seconds patience);
    // Plays the camera path at the frame rate, reporting every cell's view each frame and sending
    // impressions every few seconds; progress is called about every second with the time.
    void play(const std::function<void(double)>& progress);
    void free_cells();

    // A copy of the cells as their callbacks left them.
    std::vector<DemoCell> cells() const;
    size_t ready_count() const;
    // How many cells are in view by the rule at t_s.
    size_t in_view_count(double t_s) const;

private:
    static void on_selected(int32_t* state, void* context, WrapperCell* cell);
    static void on_ready(int32_t* state, void* context, WrapperCell* cell, const char* content_type,
                         void* data, uint32_t size);

    ICorvaneWrapper& wrapper_;
    const CameraPath& path_;
    std::vector<DemoCell> cells_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
};

#endif
