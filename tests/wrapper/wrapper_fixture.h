// A wrapper that runs against the fake session API, driven through the game's view of the
// interface, with cells that record their callbacks.
#ifndef CORVANE_TESTS_WRAPPER_WRAPPER_FIXTURE_H
#define CORVANE_TESTS_WRAPPER_WRAPPER_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "call_log.h"
#include "fake_session_api.h"
#include "game_side_interface.h"
#include "wrapper/corvane_wrapper.h"

class WrapperFixture : public ::testing::Test {
protected:
    WrapperFixture();
    ~WrapperFixture() override;

    GameSideInterface& game() { return as_game_side(wrapper_.get()); }

    // A cell whose callbacks are logged; its context is the address of its label.
    WrapperCell* create_cell(const std::string& label);
    // A cell whose load has been served completely.
    WrapperCell* loaded_cell(const std::string& label);
    // Until the cell's ready callback has run and its content has been released.
    void wait_until_loaded(const WrapperCell* cell);
    // A cell whose load holds the worker until release_worker().
    WrapperCell* occupy_worker(const std::string& label);
    void release_worker() { fake_.release_blocked_load(); }
    // FreeCell for a cell of create_cell(); the fixture frees the others at the end.
    void free_cell(WrapperCell* cell);
    // FreeCell from another thread for the cell whose load holds the worker: it must not return
    // before release_worker(), and must return after it, logging "mark freed" as it does.
    void free_waiting_for_the_held_load(WrapperCell* cell);
    void start_session();
    // StartSession, StopSession and SendImpressions, named "start", "stop" and "send".
    void queue_session_requests(const std::vector<std::string>& requests);
    // Waits until the log after `line` is `served`, and checks it.
    void expect_served_after(const std::string& line, const std::vector<std::string>& served);
    void mark(const std::string& what);
    // Destroys the wrapper as unloading the library does.
    void destroy_wrapper() { wrapper_.reset(); }

    // The log as lines such as "select A", "ready A bik", "ready B null", "refresh_cache 30".
    std::vector<std::string> history() const { return describe(log_.calls()); }
    std::vector<std::string> describe(const std::vector<Call>& calls) const;
    // The lines after the first one equal to `line`.
    std::vector<std::string> history_after(const std::string& line) const {
        return lines_after(history(), line);
    }
    static std::vector<std::string> lines_after(const std::vector<std::string>& lines,
                                                const std::string& line);
    const void* context_of(const std::string& label) const;

    CallLog log_;
    FakeSessionApi fake_{log_};
    std::unique_ptr<CorvaneWrapper> wrapper_;

private:
    struct Label {
        WrapperCell* cell;
        std::string name;
        size_t first_call;  // log size before the cell was created
        std::atomic<bool> freed{false};
    };
    std::string describe(const Call& call, size_t index) const;

    std::deque<Label> labels_;
};

#endif
