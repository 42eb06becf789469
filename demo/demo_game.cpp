#include "demo_game.h"

#include <string>

#include "console.h"

void DemoGame::create_cells(std::vector<DemoCell>& cells) {
    for (DemoCell& cell : cells) {
        cell.game = this;
        cell.handle = wrapper_.CreateCell(on_selected, on_ready, 0, &cell);
        print_line("game: created cell " + cell.name);
        std::lock_guard lock(mutex_);
        if (cell.handle != nullptr) ++created_;
    }
}

bool DemoGame::wait_for_ready(std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, patience, [this] { return ready_ == created_; });
}

void DemoGame::view_and_track(const std::vector<DemoCell>& cells) {
    for (const DemoCell& cell : cells) {
        wrapper_.SetCellView(cell.handle, cell.reference_width, cell.reference_height,
                             cell.cell_width, cell.cell_height, cell.facing);
        wrapper_.TrackCell(cell.handle);
        print_line("game: tracked cell " + cell.name + " (" + std::to_string(cell.cell_width) + "x" +
                   std::to_string(cell.cell_height) + " of " + std::to_string(cell.reference_width) +
                   "x" + std::to_string(cell.reference_height) +
                   (cell.facing != 0 ? ", facing" : ", turned away") + ")");
    }
}

void DemoGame::free_cells(std::vector<DemoCell>& cells) {
    for (DemoCell& cell : cells) {
        wrapper_.FreeCell(cell.handle);
        cell.handle = nullptr;
        print_line("game: freed cell " + cell.name);
    }
}

void DemoGame::on_selected(int32_t*, void* context, WrapperCell*) {
    auto* cell = static_cast<DemoCell*>(context);
    {
        std::lock_guard lock(cell->game->mutex_);
        ++cell->game->selected_;
    }
    print_line("callback: content selected for " + cell->name);
}

void DemoGame::on_ready(int32_t*, void* context, WrapperCell*, const char* content_type, void*,
                        uint32_t size) {
    auto* cell = static_cast<DemoCell*>(context);
    // The buffer is released when this returns: a real game would copy or decode it here.
    cell->game->record_ready(*cell, content_type, size);
}

void DemoGame::record_ready(const DemoCell& cell, const char* content_type, uint32_t size) {
    if (content_type != nullptr) {
        print_line("callback: ready " + cell.name + ": " + content_type + ", " +
                   std::to_string(size) + " bytes");
    } else {
        print_line("callback: ready " + cell.name + ": no content");
    }
    {
        std::lock_guard lock(mutex_);
        ++ready_;
        if (content_type != nullptr) {
            ++with_content_;
            content_bytes_ += size;
        }
    }
    answered_.notify_all();
}

bool DemoGame::every_cell_answered() const {
    std::lock_guard lock(mutex_);
    return created_ > 0 && ready_ == created_;
}

void DemoGame::print_summary() const {
    std::lock_guard lock(mutex_);
    print_line("summary: " + std::to_string(created_) + " cells, " + std::to_string(selected_) +
               " selected, " + std::to_string(ready_) + " ready (" + std::to_string(with_content_) +
               " with content, " + std::to_string(content_bytes_) + " bytes; " +
               std::to_string(ready_ - with_content_) + " without)");
}
