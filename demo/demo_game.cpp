#include "demo_game.h"

#include <cstring>
#include <thread>

#include "console.h"

namespace {

constexpr std::chrono::seconds kSendEvery{2};
constexpr std::chrono::seconds kProgressEvery{1};

// The demo's contents begin with "BIK", a separator and their own name up to a line end.
std::string content_name(const char* data, uint32_t size) {
    constexpr size_t kNameStart = 4;
    const std::string bytes(data, size);
    const size_t end = bytes.find('\n', kNameStart);
    if (bytes.compare(0, 3, "BIK") != 0 || end == std::string::npos) return std::to_string(size) + " bytes";
    return bytes.substr(kNameStart, end - kNameStart);
}

}  // namespace

DemoGame::DemoGame(ICorvaneWrapper& wrapper, const CameraPath& path) : wrapper_(wrapper), path_(path) {
    for (const LevelCell& level_cell : path.cells()) {
        DemoCell cell;
        cell.name = level_cell.name;
        cells_.push_back(cell);
    }
}

void DemoGame::create_cells() {
    for (DemoCell& cell : cells_) {
        cell.game = this;
        // The library numbers cells in the order they are created: this order is the cell id.
        cell.handle = wrapper_.CreateCell(on_selected, on_ready, 0, &cell);
    }
}

bool DemoGame::wait_for_ready(std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, patience, [this] {
        for (const DemoCell& cell : cells_) {
            if (!cell.ready) return false;
        }
        return true;
    });
}

void DemoGame::play(const std::function<void(double)>& progress) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto frame_time =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kFramesPerSecond;
    Clock::time_point next_send = start + kSendEvery, next_progress = start;
    for (Clock::time_point frame = start;; frame += frame_time) {
        std::this_thread::sleep_until(frame);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t > path_.seconds()) break;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const CellView view = path_.view_at(i, t);
            wrapper_.SetCellView(cells_[i].handle, kScreenWidth, kScreenHeight, view.width, view.height,
                                 view.facing ? 1 : 0);
            wrapper_.TrackCell(cells_[i].handle);
        }
        const Clock::time_point now = Clock::now();
        if (now >= next_send) {
            wrapper_.SendImpressions(0);
            next_send += kSendEvery;
        }
        if (now >= next_progress) {
            progress(t);
            next_progress += kProgressEvery;
        }
    }
    wrapper_.SendImpressions(0);
}

void DemoGame::free_cells() {
    for (DemoCell& cell : cells_) {
        wrapper_.FreeCell(cell.handle);
        cell.handle = nullptr;
    }
}

std::vector<DemoCell> DemoGame::cells() const {
    std::lock_guard lock(mutex_);
    return cells_;
}

size_t DemoGame::ready_count() const {
    std::lock_guard lock(mutex_);
    size_t ready = 0;
    for (const DemoCell& cell : cells_) ready += cell.ready ? 1 : 0;
    return ready;
}

size_t DemoGame::in_view_count(double t_s) const {
    size_t count = 0;
    for (size_t i = 0; i < cells_.size(); ++i) count += path_.in_view_at(i, t_s) ? 1 : 0;
    return count;
}

void DemoGame::on_selected(int32_t*, void*, WrapperCell*) {}

void DemoGame::on_ready(int32_t*, void* context, WrapperCell*, const char* content_type, void* data,
                        uint32_t size) {
    auto* cell = static_cast<DemoCell*>(context);
    DemoGame& game = *cell->game;
    {
        std::lock_guard lock(game.mutex_);
        cell->ready = true;
        // The buffer is released when this returns: a real game would copy or decode it here.
        if (content_type != nullptr && std::strcmp(content_type, "bik") == 0 && data != nullptr) {
            cell->content = content_name(static_cast<const char*>(data), size);
            cell->bytes = size;
        }
        // Under the lock, so that the line comes before the game goes on with every cell ready.
        print_line("callback: ready " + cell->name + ": " +
                   (cell->content.empty() ? std::string("no content")
                                          : cell->content + ", " + std::to_string(size) + " bytes"));
    }
    game.answered_.notify_all();
}
