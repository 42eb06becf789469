#include "wrapper_fixture.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "wrapper/wrapper_cell.h"

namespace {

// What every callback of the game receives.
Call callback_call(std::string name, int32_t* state, void* context, WrapperCell* cell) {
    return {.name = std::move(name), .cell = cell, .context = context, .state = state};
}

void record_selected(int32_t* state, void* context, WrapperCell* cell) {
    FakeSessionApi::active().log().add(callback_call("selected", state, context, cell));
}

void record_ready(int32_t* state, void* context, WrapperCell* cell, const char* content_type, void* data,
                  uint32_t size) {
    Call call = callback_call("ready", state, context, cell);
    call.has_content = content_type != nullptr;
    call.content_type = content_type;
    call.data = data;
    call.content_size = size;
    FakeSessionApi::active().log().add(std::move(call));
}

}  // namespace

WrapperFixture::WrapperFixture() : wrapper_(std::make_unique<CorvaneWrapper>(FakeSessionApi::table())) {}

WrapperFixture::~WrapperFixture() {
    // A worker held in a load would keep the wrapper's destructor waiting.
    release_worker();
    // The game owns its cells until their free is served (or released with the wrapper).
    if (wrapper_ != nullptr) {
        for (const Label& entry : labels_) {
            if (entry.cell != nullptr && !entry.freed) game().Free(entry.cell);
        }
    }
    destroy_wrapper();
}

void WrapperFixture::free_cell(WrapperCell* cell) {
    auto entry = std::find_if(labels_.rbegin(), labels_.rend(),
                              [cell](const Label& e) { return e.cell == cell && !e.freed; });
    if (entry != labels_.rend()) entry->freed = true;
    game().Free(cell);
}

void WrapperFixture::free_waiting_for_the_held_load(WrapperCell* cell) {
    auto freed = std::async(std::launch::async, [&] {
        free_cell(cell);
        mark("freed");
    });
    // Three of its polls: long enough to see a free that does not wait.
    EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    release_worker();
    ASSERT_EQ(freed.wait_for(CallLog::kPatience), std::future_status::ready);
}

WrapperCell* WrapperFixture::create_cell(const std::string& label) {
    Label& entry = labels_.emplace_back(nullptr, label, log_.calls().size());
    entry.cell = game().Create(record_selected, record_ready, 0, &entry.name);
    return entry.cell;
}

WrapperCell* WrapperFixture::loaded_cell(const std::string& label) {
    WrapperCell* cell = create_cell(label);
    wait_until_loaded(cell);
    return cell;
}

WrapperCell* WrapperFixture::occupy_worker(const std::string& label) {
    fake_.block_next_load();
    WrapperCell* cell = create_cell(label);
    EXPECT_TRUE(fake_.wait_until_blocked()) << "the worker never reached the load of " << label;
    return cell;
}

void WrapperFixture::start_session() {
    const size_t starts = log_.count("start");
    const size_t refreshes = log_.count("refresh_cache");
    game().Start();
    EXPECT_TRUE(log_.wait_for_count("start", starts + 1)) << "the start was never served";
    if (fake_.start_result == 0) {
        EXPECT_TRUE(log_.wait_for_count("refresh_cache", refreshes + 1));
    }
}

void WrapperFixture::queue_session_requests(const std::vector<std::string>& requests) {
    for (const std::string& request : requests) {
        if (request == "start") game().Start();
        if (request == "stop") game().Stop();
        if (request == "send") game().Send(0);
    }
}

void WrapperFixture::expect_served_after(const std::string& line, const std::vector<std::string>& served) {
    log_.wait_until(
        [&](const std::vector<Call>& calls) { return lines_after(describe(calls), line) == served; });
    EXPECT_EQ(history_after(line), served);
}

void WrapperFixture::wait_until_loaded(const WrapperCell* cell) {
    // Only calls after the cell's creation count: an earlier cell may have had the same address.
    size_t first_call = 0;
    for (const Label& entry : labels_) {
        if (entry.cell == cell) first_call = entry.first_call;
    }
    // Content is released after the callback: only then is the load served completely.
    EXPECT_TRUE(log_.wait_until([&](const std::vector<Call>& calls) {
        auto from = calls.begin() + static_cast<std::ptrdiff_t>(std::min(first_call, calls.size()));
        auto ready = std::find_if(from, calls.end(),
                                  [cell](const Call& c) { return c.name == "ready" && c.cell == cell; });
        if (ready == calls.end()) return false;
        return !ready->has_content || std::any_of(ready, calls.end(), [cell](const Call& c) {
            return c.name == "free_content" && c.cell == cell;
        });
    })) << "the load was not served";
}

void WrapperFixture::mark(const std::string& what) {
    Call call;
    call.name = "mark " + what;
    log_.add(std::move(call));
}

std::vector<std::string> WrapperFixture::describe(const std::vector<Call>& calls) const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < calls.size(); ++i) lines.push_back(describe(calls[i], i));
    return lines;
}

std::vector<std::string> WrapperFixture::lines_after(const std::vector<std::string>& lines,
                                                     const std::string& line) {
    auto first = std::find(lines.begin(), lines.end(), line);
    if (first == lines.end()) return {"<no " + line + ">"};
    return {first + 1, lines.end()};
}

const void* WrapperFixture::context_of(const std::string& label) const {
    for (const Label& entry : labels_) {
        if (entry.name == label) return &entry.name;
    }
    return nullptr;
}

std::string WrapperFixture::describe(const Call& call, size_t index) const {
    std::string line = call.name;
    if (call.cell != nullptr) {
        // A freed cell's address may come back for a later one: the call belongs to the newest
        // cell created before it.
        auto entry = std::find_if(labels_.rbegin(), labels_.rend(), [&](const Label& e) {
            return e.cell == call.cell && e.first_call <= index;
        });
        line.append(" ").append(entry == labels_.rend() ? std::string("?") : entry->name);
    }
    // Appended piece by piece: the cross compiler's optimizer misreads a prefix inserted into a
    // temporary string as an overlapping copy.
    if (call.name == "refresh_cache") line.append(" ").append(std::to_string(call.number));
    if (call.name == "ready") line.append(" ").append(call.has_content ? call.content_type : "null");
    return line;
}
