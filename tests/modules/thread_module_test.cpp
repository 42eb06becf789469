// The thread module on a session's interpreter: script threads and their waits, timed event
// waits, critical sections shared by a script thread and the API calls of the worker (this test's
// thread), failing script threads, and a teardown while a script thread still runs.
#include "modules/thread_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "script/call_threads.h"
#include "script/chunk_loader.h"
#include "script/interpreter.h"
#include "script/protected_call.h"
#include "script/runtime_session.h"
#include "script/script_runtime.h"
#include "script/section_list.h"
#include "support/lua_chunks.h"
#include "support/polling.h"

namespace {

// The client script's globals that the cases share. Every script thread that waits for something
// also ends once release is set, so that a failing case cannot leave one behind.
constexpr char kScript[] = R"(
function orv_stop_session() return 0 end

-- Runs until release is set. The count has no jump and no host call in it, so no other thread
-- runs script code in the middle of it.
ended = 0
function hold()
  local pause = thread.create_event()
  while not release do pause:wait(1) end
  ended = ended + 1
end
function hold_count() return ended end

-- Holds section until release is set.
function hold_section()
  section:enter()
  holding = true
  local pause = thread.create_event()
  while not release do pause:wait(1) end
  section:leave()
end
function is_holding() return holding end

-- One increment under section. The wait in between lets the interpreter lock go, so that only the
-- section keeps increments of different threads from overlapping.
count = 0
function bump()
  section:enter()
  local seen = count
  pause:wait(0)
  count = seen + 1
  section:leave()
end
function bump_rounds() for i = 1, rounds do bump() end end

-- Each round recurses deeply and makes garbage inside the shared section, then loops outside it:
-- the deep stack a round leaves behind is what the collector of the thread that enters next may
-- shrink while this one still runs.
failures = 0
finished = 0
function nest(depth)
  if depth == 0 then return 0 end
  local garbage = { depth, tostring(depth) }
  local below = nest(depth - 1)
  return below + #garbage
end
function churn()
  for round = 1, rounds do
    section:enter()
    collectgarbage('step')
    local depth = 100 + round % 7 * 60
    if nest(depth) ~= 2 * depth then failures = failures + 1 end
    section:leave()
    local spare = {}
    for i = 1, 600 do spare[i % 50 + 1] = { i } end
  end
  section:enter()
  finished = finished + 1
  section:leave()
end
function churn_on_threads(count)
  local threads = {}
  for i = 1, count do threads[i] = thread.create_thread('churn') end
  for i = 1, count do threads[i]:wait(-1) end
  return finished, failures
end

-- Script threads share coroutines without a section: each resumes whichever it picks, with many
-- arguments, while another thread may be resuming it already; the coroutines recurse, yield deep
-- and collect. A resume that finds its coroutine running fails; nothing else may go wrong.
shared_failures = 0
shared_done = 0
local function deep(depth, ...)
  if depth == 0 then
    local args = select('#', ...)
    collectgarbage('step')
    coroutine.yield(args, string.rep('y', 64))
    return args
  end
  local t = { depth }
  return deep(depth - 1, ...) + #t - 1
end
function shared_body(...)
  local n = 0
  while true do
    n = n + 1
    local values = { unpack(shared_payload) }
    if deep(50 + n % 5 * 200, unpack(values)) ~= #values then shared_failures = shared_failures + 1 end
  end
end
function shared_resumer()
  for round = 1, rounds do
    local co = shared[round % #shared + 1]
    local ok, got = coroutine.resume(co, unpack(shared_payload))
    if got ~= (ok and #shared_payload or 'cannot resume running coroutine') then
      shared_failures = shared_failures + 1
    end
    if round % 16 == 0 then collectgarbage() end
  end
  shared_done = shared_done + 1
end
function shared_run(count, coroutines)
  shared_payload = {}
  for i = 1, 180 do shared_payload[i] = i end
  shared = {}
  for i = 1, coroutines do shared[i] = coroutine.create(shared_body) end
  local threads = {}
  for i = 1, count do threads[i] = thread.create_thread('shared_resumer') end
  for i = 1, count do threads[i]:wait(-1) end
  return shared_done, shared_failures
end

-- The end wait of a thread that runs until release is set, then the results of wait(...) on it
-- while it ran.
function wait_on_running(...)
  release = false
  local t = thread.create_thread('hold')
  local results = {t:wait(...)}
  release = true
  return t:wait(-1), unpack(results)
end

-- The results of wait(...) on a thread that ends by itself.
function wait_on_ending(...)
  release = true
  return thread.create_thread('hold'):wait(...)
end

-- Whether e:wait(...) gave no value and lasted at least least_ms, with a bound for a loaded machine.
function timed_wait(e, least_ms, ...)
  local started = os.system_time()
  local count = select('#', e:wait(...))
  local elapsed = os.system_time() - started
  return count == 0 and elapsed >= least_ms and elapsed < 60000
end

-- Outlives the teardown: waits until the host sets go, then keeps working on the interpreter.
function outlive_teardown()
  go:wait(-1)
  local pieces = {}
  for i = 1, 2000 do pieces[i] = string.rep('x', i % 97) .. i end
  collectgarbage()
  local ok, message = pcall(thread.create_thread, 'hold')
  debug.print(64, 'after the teardown: ' .. tostring(ok) .. ', ' .. message)
end
)";

bool eventually(const std::function<bool()>& done) {
    return test_support::poll_until(done, std::chrono::seconds(60));
}

// The lines logged after the first before ones.
std::vector<std::string> lines_since(size_t before) {
    // Works on one copy of the log, so both iterators belong to the same vector even if a script
    // thread logs meanwhile. before must be a count taken earlier from the same log: a larger
    // value than the current size would put the start past the end.
    const std::vector<std::string> lines = CountingHost::lines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end());
}

// Counts the sections of every interpreter on the shared list. Tests that go on to read
// section_list_head() assert this count first, which also rules out a null head.
int listed_sections() {
    int count = 0;
    for (const SectionRecord* record = section_list_head(); record != nullptr; record = record->next) {
        ++count;
    }
    return count;
}

// The interpreter pointer is only compared, not followed, so it may still be used as a key after
// the interpreter it stood for has closed.
int sections_of(const void* interpreter) {
    int count = 0;
    for (const SectionRecord* record = section_list_head(); record != nullptr; record = record->next) {
        count += record->interpreter == interpreter ? 1 : 0;
    }
    return count;
}

class ThreadModule : public testing::Test {
protected:
    ThreadModule() { EXPECT_EQ(runtime_.start(kScript), ORV_OK); }

    // No script thread may outlive its test: the interpreter closes only when the last one ends,
    // and then every block of it has come back.
    ~ThreadModule() override {
        // A test that tore its session down left internal null, and then no block at all may
        // remain. Otherwise the interpreter is closed here and the count has to fall back to
        // baseline_.
        long expected = 0;
        if (runtime_.session.internal != nullptr) {
            // Must come before the close, while scripts can still be called: it ends the threads
            // that loop on release, which would otherwise keep the interpreter open and let the
            // wait below run out.
            run("release = true");
            script_close(&runtime_.session);
            expected = baseline_;
        }
        EXPECT_TRUE(eventually([&] { return CountingHost::live_blocks() == expected; }));
    }

    // body runs as the function of an API call does: on its call thread, counted. Its results as
    // RuntimeSession::call gives them; body's first line is line 2 of the chunk "test".
    std::string run(const std::string& body) { return run_on(runtime_, body); }

    // Works in two steps: the compiled chunk is run once on the call thread, which only defines
    // the global test_case, then runtime.call runs that function. Each call replaces the previous
    // test_case. call_thread() is given the slot alone, so runtime has to be the session whose
    // interpreter the call threads belong to at that moment.
    static std::string run_on(RuntimeSession& runtime, const std::string& body) {
        lua_State* thread = call_thread(kSelectContentSlot);
        const std::vector<uint8_t> chunk =
            test_support::compile_lua("function test_case()\n" + body + "\nend\n", "=test");
        // The second call runs only if the chunk loaded. Either failure leaves one message on the
        // stack, while success leaves nothing, so the call thread's stack is level on both ways
        // out.
        if (load_chunk(thread, chunk.data(), chunk.size(), "=test") != 0 ||
            lua_pcall(thread, 0, 0, 0) != 0) {
            // Copied before the pop: once the value is off the stack, the collector may free the
            // text that lua_tostring points to.
            const std::string message = lua_tostring(thread, -1);
            lua_pop(thread, 1);
            return "definition failed: " + message;
        }
        return runtime.call("test_case", kSelectContentSlot);
    }

    // The handle inside the event object held by the global.
    platform::Event* event_handle(const char* global) {
        // Reads the global on the interpreter's main state and leaves its stack as it was. The
        // global must hold an event object, since the kind of a userdata is not checked here.
        lua_State* state = runtime_.state();
        lua_getglobal(state, global);
        // The userdata's block stores a pointer to the event, hence the double pointer. The global
        // keeps that block alive after the pop.
        auto* handle = static_cast<platform::Event**>(lua_touserdata(state, -1));
        lua_pop(state, 1);
        // lua_touserdata gives null for a global that is unset or no userdata, and the tests
        // assert on the null returned here before they use the handle.
        return handle != nullptr ? *handle : nullptr;
    }

    // Has to stay declared before baseline_. Members are initialised in this order, so baseline_
    // is taken once the session object exists but before the constructor's body starts the
    // interpreter.
    RuntimeSession runtime_;
    // What the session holds without an interpreter.
    const long baseline_ = CountingHost::live_blocks();
};

// One table row: body is run through run() and its text compared with expected. Several results
// are joined by commas, so a wait result of 0 followed by 'yes' reads "0,yes", and a script error
// starts with "error: ".
struct ScriptCase {
    const char* name;
    std::string body;
    const char* expected;
};

TEST_F(ThreadModule, AThreadRunsTheFunctionItsGlobalHeldAtCreationOnAThreadOfItsOwn) {
    const std::vector<ScriptCase> cases = {
        {"runs and ends",
         "function target() ran = 'yes' end\n"
         "return thread.create_thread('target'):wait(-1), ran",
         "0,yes"},
        {"looked up at creation",
         "function target() ran = 'first' end\n"
         "local t = thread.create_thread('target')\n"
         "function target() ran = 'second' end\n"
         "return t:wait(-1), ran",
         "0,first"},
        {"a number names it in its text form",
         "_G['42'] = function() ran = 'forty-two' end\n"
         "return thread.create_thread(42):wait(-1), ran",
         "0,forty-two"},
        {"its own interpreter thread",
         "function target() ran = coroutine.running() end\n"
         "local t = thread.create_thread('target')\n"
         "return t:wait(-1), type(ran), ran ~= coroutine.running()",
         "0,thread,true"},
        {"a name that is no text", "thread.create_thread({})",
         "error: test:2: bad argument #1 to 'create_thread' (string expected, got table)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.expected);
    }
    EXPECT_EQ(CountingHost::lines(), std::vector<std::string>{});
}

TEST_F(ThreadModule, AThreadWaitGivesTheWaitResultForItsTimeOut) {
    const std::vector<ScriptCase> cases = {
        {"no time while it runs", "return wait_on_running(0)", "0,258"},
        {"no time-out at all polls", "return wait_on_running()", "0,258"},
        {"a time-out that passes first", "return wait_on_running(10)", "0,258"},
        {"a text that reads as a number", "return wait_on_running('10')", "0,258"},
        {"a text that does not counts as 0", "return wait_on_running('soon')", "0,258"},
        {"a fraction truncates toward zero", "return wait_on_running(0.9)", "0,258"},
        {"a small negative fraction truncates to 0", "return wait_on_running(-0.5)", "0,258"},
        {"only the low 32 bits count", "return wait_on_running(2^32)", "0,258"},
        {"-1 waits until it ends", "return wait_on_ending(-1)", "0"},
        {"so does 2^32 - 1", "return wait_on_ending(2^32 - 1)", "0"},
        {"and a text of -1", "return wait_on_ending('-1')", "0"},
        {"and any value whose low 32 bits are all set", "return wait_on_ending(2^33 - 1)", "0"},
        {"once it has ended",
         "local t = thread.create_thread('no_such_function')\n"
         "t:wait(-1)\n"
         "return t:wait(0)",
         "0"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.expected);
    }
}

TEST_F(ThreadModule, AnEventWaitLastsItsTimeOutAndGivesNothing) {
    const std::vector<ScriptCase> cases = {
        {"a time-out", "return timed_wait(thread.create_event(), 80, 100)", "true"},
        {"a text time-out", "return timed_wait(thread.create_event(), 80, '100')", "true"},
        {"the low 32 bits of a time-out", "return timed_wait(thread.create_event(), 80, 2^32 + 100)",
         "true"},
        {"none", "return timed_wait(thread.create_event(), 0)", "true"},
        {"a deleted event waits no more",
         "local e = thread.create_event()\n"
         "e:delete()\n"
         "e:delete()\n"
         "return timed_wait(e, 0, -1)",
         "true"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.expected);
    }
}

// The same timed wait runs before the event is set and again after it is reset, which shows that a
// new event starts unset and that a reset makes waits last their time-out again.
TEST_F(ThreadModule, AnEventWaitEndsWhileItsHandleIsSet) {
    ASSERT_EQ(run("event = thread.create_event()"), "");
    platform::Event* handle = event_handle("event");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(run("return timed_wait(event, 80, 100)"), "true");

    // Set from the C++ side, through the handle taken out of the script's object. If the first
    // wait used up the signal, the second wait(-1) below would block for good.
    platform::event_set(handle);
    // Reset by hand: it stays set for every wait that follows.
    EXPECT_EQ(run("event:wait(-1) event:wait(-1) return 'woken twice'"), "woken twice");
    platform::event_reset(handle);
    EXPECT_EQ(run("return timed_wait(event, 80, 100)"), "true");
}

// Each method is fetched from an object of the right kind but called with a dot, so the first
// argument is whatever stands in the parentheses. The check has to tell sections, events and
// threads apart although Lua calls them all userdata: without it, a method would take another
// kind's contents for its own handle.
TEST_F(ThreadModule, MethodsRefuseAnObjectOfAnotherKind) {
    const std::vector<ScriptCase> cases = {
        {"enter", "thread.create_critical_section().enter(thread.create_event())",
         "error: test:2: bad argument #1 to 'enter' (CRITICAL_SECTION expected, got userdata)"},
        {"leave", "thread.create_critical_section().leave({})",
         "error: test:2: bad argument #1 to 'leave' (CRITICAL_SECTION expected, got table)"},
        {"section delete", "thread.create_critical_section().delete()",
         "error: test:2: bad argument #1 to 'delete' (CRITICAL_SECTION expected, got no value)"},
        {"event wait", "thread.create_event().wait(thread.create_critical_section())",
         "error: test:2: bad argument #1 to 'wait' (HEVENT expected, got userdata)"},
        {"event delete", "thread.create_event().delete(42)",
         "error: test:2: bad argument #1 to 'delete' (HEVENT expected, got number)"},
        {"thread wait", "thread.create_thread('no_such_function').wait(thread.create_event())",
         "error: test:2: bad argument #1 to 'wait' (HTHREAD expected, got userdata)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.expected);
    }
}

// A global that is nil or no function does not make create_thread fail. The new thread fails when
// it calls the value, and the failure shows up only in the log. The wait gives 0 all the same,
// because the thread has ended, so a script cannot learn of the error from it.
TEST_F(ThreadModule, AFailingThreadLogsItsErrorAndEnds) {
    const std::string kFailed = "vek_lua_threadfunc(): pcall() failed: ";
    const std::vector<ScriptCase> cases = {
        {"an error with its position", "function target() error('boom') end", "test:2: boom"},
        {"a global that is not set", "target = nil", "attempt to call a nil value"},
        {"a global that is no function", "target = 7", "attempt to call a number value"},
        {"a number as the error", "function target() error(42, 0) end", "42"},
        {"a table as the error", "function target() error({}) end", "(error object is a table value)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so that the comparison sees only this case's lines and demands
        // exactly one.
        const size_t before = CountingHost::lines().size();
        // The thread has logged by the time its end can be waited for.
        EXPECT_EQ(run(c.body + "\nreturn thread.create_thread('target'):wait(-1)"), "0");
        EXPECT_EQ(lines_since(before), std::vector<std::string>{kFailed + c.expected + "\n"});
    }

    const size_t before = CountingHost::lines().size();
    // With the level narrowed to ORV_LOG_NET, the same kind of failure has to end the thread just
    // as before but write nothing.
    runtime_.session.debug_level = ORV_LOG_NET;
    EXPECT_EQ(run("return thread.create_thread('no_such_function'):wait(-1)"), "0");
    EXPECT_EQ(lines_since(before), std::vector<std::string>{}) << "logged at the session level only";
}

TEST_F(ThreadModule, AScriptThreadAndTheWorkerCountExactlyUnderASharedSection) {
    constexpr int kRounds = 400;
    ASSERT_EQ(run(std::string("rounds = ")
                      .append(std::to_string(kRounds))
                      .append("\nsection = thread.create_critical_section()"
                              "\npause = thread.create_event()"
                              "\nbumper = thread.create_thread('bump_rounds')")),
              "");
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(runtime_.call("bump", kTrackCellSlot), "");
    }
    EXPECT_EQ(run("return bumper:wait(-1), count"), "0," + std::to_string(2 * kRounds));
    ASSERT_EQ(listed_sections(), 1);
    EXPECT_EQ(section_list_head()->entered, 0);
}

// A paused thread's stack may be moved by another thread's collector, so the interpreter lock may
// change hands only where the interpreter reloads its stack afterwards; a hand-over anywhere else
// writes into the freed stack.
TEST_F(ThreadModule, ThreadsRecursingAndCollectingUnderOneSectionKeepTheirStacksIntact) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    ASSERT_EQ(run(std::string("rounds = ")
                      .append(std::to_string(kRounds))
                      .append("\nsection = thread.create_critical_section()")),
              "");
    EXPECT_EQ(run("return churn_on_threads(" + std::to_string(kThreads) + ")"),
              std::to_string(kThreads) + ",0");
}

// coroutine.resume checks that the coroutine is suspended, makes room on its stack and moves the
// arguments there; as separate locked steps, a second thread's resume pushed onto, and could
// reallocate, the stack of a coroutine that the first thread was running (ASan: heap-buffer-
// overflow in lua_xmove). A resume claims the coroutine first, so the second one is refused.
TEST_F(ThreadModule, CoroutinesSharedByThreadsWithoutASectionKeepTheirStacksIntact) {
    ASSERT_EQ(run("rounds = 1500"), "");
    EXPECT_EQ(run("return shared_run(4, 2)"), "4,0");
}

// entered is a mark, 0 or 1, while depth() counts how often the owner is inside. Two enters give a
// mark of 1 and a depth of 2. The first leave clears the mark although the section is still owned
// at depth 1.
TEST_F(ThreadModule, EnteredTwiceByItsOwnerASectionDoesNotBlockAndOneLeaveClearsItsMark) {
    ASSERT_EQ(run("section = thread.create_critical_section() section:enter() section:enter()"), "");
    ASSERT_EQ(listed_sections(), 1);
    const SectionRecord* record = section_list_head();
    EXPECT_EQ(record->entered, 1);
    EXPECT_EQ(record->section->depth(), 2u);

    ASSERT_EQ(run("section:leave()"), "");
    EXPECT_EQ(record->entered, 0);
    EXPECT_EQ(record->section->depth(), 1u);
    EXPECT_TRUE(record->section->owned_by_current_thread());

    // One leave more than there were enters: the first brings the depth from 1 to 0, and the
    // second must change nothing and raise no error. An unsigned depth that was still lowered
    // would wrap around.
    ASSERT_EQ(run("section:leave() section:leave()"), "");
    EXPECT_EQ(record->entered, 0);
    EXPECT_EQ(record->section->depth(), 0u);
}

// Leaving is tied to the owning thread. The record's mark alone does not say who is inside, so
// both the script's leave and the runtime's clean-up have to check the owner before they touch the
// section.
TEST_F(ThreadModule, ASectionHeldByAScriptThreadIsNotLeftByTheWorker) {
    ASSERT_EQ(run("section = thread.create_critical_section()"
                  "\nholder = thread.create_thread('hold_section')"),
              "");
    // The holder starts on its own time, so its entry has to be waited for. holding is set after
    // section:enter(), and until then is_holding gives nil, which does not read as "true".
    ASSERT_TRUE(eventually([&] { return runtime_.call("is_holding", kTrackCellSlot) == "true"; }));

    // The worker leaves it in its script, then fails, and the runtime leaves what is marked.
    EXPECT_EQ(run("section:leave() error('fails while another thread holds it')"),
              "error: test:2: fails while another thread holds it");
    // Runs on the worker while the mark is set by the holder. Clearing the mark or lowering the
    // depth here would let others in while the holder is still inside.
    vek_lua_leave_critical_sections();
    const SectionRecord* record = section_list_head();
    EXPECT_EQ(record->entered, 1);
    EXPECT_EQ(record->section->depth(), 1u);
    EXPECT_FALSE(record->section->owned_by_current_thread());

    // The holder's end is awaited before the record is read again, so its own leave has already
    // cleared the mark and the depth.
    EXPECT_EQ(run("release = true return holder:wait(-1)"), "0");
    EXPECT_EQ(record->entered, 0);
    EXPECT_EQ(record->section->depth(), 0u);
}

// The script loses its last reference while inside the section, and the collector runs twice
// before the error. The record has to outlive the script's object, because the runtime still walks
// the list to leave what the failed call had entered. The error stands on the body's third line,
// hence test:4.
TEST_F(ThreadModule, ASectionTheScriptDropsStaysValidForTheRuntime) {
    EXPECT_EQ(run("local section = thread.create_critical_section() section:enter()"
                  "\nsection = nil collectgarbage() collectgarbage()"
                  "\nerror('fails inside the section')"),
              "error: test:4: fails inside the section");
    ASSERT_EQ(listed_sections(), 1);
    const SectionRecord* record = section_list_head();
    EXPECT_EQ(record->entered, 1);
    vek_lua_leave_critical_sections();
    EXPECT_EQ(record->entered, 0);
    EXPECT_EQ(record->section->depth(), 0u);
}

// Two sections are made so that one stays listed after the other is deleted. The clean-up after a
// failing call then has to walk a list from which a record was removed, and still reach the one
// that is left.
TEST_F(ThreadModule, ADeletedSectionLeavesTheListAndRefusesFurtherUse) {
    // Deleted while its deleter holds it, twice over: it is let go before it is destroyed.
    ASSERT_EQ(run("kept = thread.create_critical_section()"
                  "\ndeleted = thread.create_critical_section()"
                  "\ndeleted:enter() deleted:enter() deleted:delete()"),
              "");
    ASSERT_EQ(listed_sections(), 1);
    EXPECT_EQ(run("kept:enter() error('fails')"), "error: test:2: fails");
    vek_lua_leave_critical_sections();
    EXPECT_EQ(section_list_head()->entered, 0);

    // The script's object outlives the section, so each method has to notice the deletion and
    // raise an error. A second delete is refused as well, unlike the second delete of an event,
    // which passes quietly.
    for (const char* use : {"enter", "leave", "delete"}) {
        SCOPED_TRACE(use);
        EXPECT_EQ(run(std::string("deleted:") + use + "()"),
                  "error: test:2: the critical section has been deleted");
    }
}

// Lets a script set how many more allocations the host grants. The test passes -1 to lift the
// limit again, which must happen before the script goes on to work that needs memory.
int refuse_after(lua_State* L) {
    CountingHost::grants_left = static_cast<long>(lua_tonumber(L, 1));
    return 0;
}

TEST_F(ThreadModule, ASectionWhoseMemoryIsRefusedIsNeitherMadeNorListed) {
    lua_register(runtime_.state(), "refuse_after", refuse_after);
    const std::string made =
        run("local made = 0\n"
            "for grants = 0, 12 do\n"
            "  refuse_after(grants)\n"
            "  local ok = pcall(thread.create_critical_section)\n"
            "  refuse_after(-1)\n"
            "  if ok then made = made + 1 end\n"
            "end\n"
            "collectgarbage()\n"
            "return made");
    ASSERT_EQ(made.find("error"), std::string::npos) << made;
    EXPECT_GT(std::stoi(made), 0);
    EXPECT_LT(std::stoi(made), 13);
    EXPECT_EQ(listed_sections(), std::stoi(made));
}

// Collecting a thread object must neither stop nor wait for its thread. The ten threads still loop
// when their objects go, since release is set only on the last line: a collector that waited for
// them would hang there. The other object is dropped after its thread has ended.
TEST_F(ThreadModule, DroppedThreadObjectsAreCollectedWhetherTheirThreadsRunOrHaveEnded) {
    EXPECT_EQ(run("for i = 1, 10 do thread.create_thread('hold') end\n"
                  "collectgarbage() collectgarbage()\n"
                  "local finished = thread.create_thread('no_such_function')\n"
                  "finished:wait(-1) finished = nil collectgarbage()\n"
                  "release = true"),
              "");
    // With the objects gone there is nothing left to wait on, so the count kept by hold() is
    // polled. It reaches 10 only if each thread ran to its end after its object was collected.
    EXPECT_TRUE(eventually([&] { return runtime_.call("hold_count", kTrackCellSlot) == "10"; }));
}

// The surviving thread keeps the interpreter's memory in use after the session has let go of it.
// The order matters: start the thread, take the event's handle, tear down, check that blocks
// remain, and only then wake the thread.
TEST_F(ThreadModule, ATeardownWhileAScriptThreadRunsClosesTheInterpreterWhenTheThreadEnds) {
    ASSERT_EQ(run("go = thread.create_event()\nsurvivor = thread.create_thread('outlive_teardown')"), "");
    // Fetched while the session still has its interpreter, since after the teardown the global can
    // no longer be reached. The event stays usable because the waiting thread keeps the
    // interpreter open.
    platform::Event* go = event_handle("go");
    ASSERT_NE(go, nullptr);

    // Set before the call so that orv_stop_session is run as part of a stop. The result "torn
    // down" confirms that the interpreter was let go during this call.
    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    ASSERT_EQ(runtime_.call("orv_stop_session", kStopSessionSlot), "torn down");
    EXPECT_EQ(runtime_.session.internal, nullptr);
    EXPECT_GT(CountingHost::live_blocks(), 0) << "the running thread still holds the interpreter";

    platform::event_set(go);
    // The log is compared only after this wait: with no block left the thread has finished its
    // script, so its line has been written.
    EXPECT_TRUE(eventually([] { return CountingHost::live_blocks() == 0; }));
    EXPECT_EQ(CountingHost::lines(),
              std::vector<std::string>{"after the teardown: false, the session has no interpreter"});
}

}  // namespace

namespace {

// A stopped session's interpreter that a script thread keeps open closes when that thread ends,
// taking only its own sections with it, even when the next session has run threads meanwhile.
// Until then its thread reaches nothing of the next session's interpreter.
TEST_F(ThreadModule, ALateCloseOfAStoppedInterpreterLeavesTheNextSessionsSectionsAlone) {
    ASSERT_EQ(run("old_section = thread.create_critical_section()"
                  "\ngo = thread.create_event()\nsurvivor = thread.create_thread('outlive_teardown')"),
              "");
    platform::Event* go = event_handle("go");
    ASSERT_NE(go, nullptr);
    const void* stopped = interpreter_identity(runtime_.state());
    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    ASSERT_EQ(runtime_.call("orv_stop_session", kStopSessionSlot), "torn down");
    ASSERT_EQ(sections_of(stopped), 1) << "kept until the interpreter closes";

    RuntimeSession next;
    ASSERT_EQ(next.start(kScript), ORV_OK);
    ASSERT_EQ(run_on(next,
                     "section = thread.create_critical_section()"
                     "\nfunction quick() end\nreturn thread.create_thread('quick'):wait(-1)"),
              "0");
    const void* running = interpreter_identity(next.state());
    ASSERT_EQ(sections_of(running), 1);
    // The next session is idle now, so only the stopped interpreter's blocks come and go.
    const long blocks_before = CountingHost::live_blocks();

    // The game starts the next session on the same record, as games do: the surviving thread
    // still reaches no interpreter.
    runtime_.session.internal = next.session.internal;
    platform::event_set(go);
    EXPECT_TRUE(eventually([&] {
        return !CountingHost::lines().empty() && CountingHost::live_blocks() == blocks_before;
    })) << "the stopped interpreter closes when its last thread ends";
    runtime_.session.internal = nullptr;
    EXPECT_EQ(CountingHost::lines(),
              std::vector<std::string>{"after the teardown: false, the session has no interpreter"});
    EXPECT_EQ(sections_of(stopped), 0);
    ASSERT_EQ(sections_of(running), 1);
    EXPECT_EQ(run_on(next, "section:enter() section:leave() return 'entered'"), "entered");
}

// debug.run_bytes runs its chunk on the main state, whichever thread calls it: three threads at
// once take turns, so every run counts once and the main state's stack ends as it began.
TEST_F(ThreadModule, RunBytesFromSeveralThreadsAtOnceTakesTurnsOnTheMainState) {
    lua_State* main = runtime_.state();
    const int main_top = lua_gettop(main);
    EXPECT_EQ(run("runs = 0\n"
                  "local function define()\n"
                  "  function work()\n"
                  "    local pieces = {}\n"
                  "    for i = 1, 20 do pieces[i] = tostring(i) end\n"
                  "    runs = runs + #pieces / 20\n"
                  "  end\n"
                  "end\n"
                  "chunk = string.dump(define)\n"
                  "function hammer() for i = 1, 2000 do debug.run_bytes(chunk, 'work') end end\n"
                  "local a, b = thread.create_thread('hammer'), thread.create_thread('hammer')\n"
                  "hammer()\n"
                  "return a:wait(-1), b:wait(-1), runs"),
              "0,0,6000");
    EXPECT_EQ(lua_gettop(main), main_top);
}

}  // namespace
