// The client script under failures of its own: an error inside the guarded work leaves the section
// for the other threads, and a sender thread whose rounds fail, or whose stop's commit fails, still
// ends at the stop.
#include <gtest/gtest.h>

#include <string>

#include "client/client_script_host.h"

namespace {

// Each function is called by name through host.call, which hands its results back as one string
// joined by commas. The errors are raised with level 0, so Lua puts no source position before the
// text and the tests can compare it exactly.
constexpr char kDriver[] = R"lua(
function probe_section()
  guard.section:enter()
  probe_entered = true
  guard.section:leave()
end

-- Whether another thread gets the section after a failure inside it, and the failure's text.
function section_after_failure()
  guard.section = thread.create_critical_section()
  local ok, message = pcall(guard.run, function() error("broken work", 0) end)
  probe_entered = false
  local probe = thread.create_thread("probe_section")
  local ended = probe:wait(10000)
  return tostring(ok), message, ended, tostring(probe_entered)
end

-- The thread's wait result at the stop (0: it has ended) while every round of it fails.
function stop_with_failing_rounds()
  guard.section = thread.create_critical_section()
  sender.round = function() error("round failed", 0) end
  sender.start()
  local running = sender.thread
  sender.finish()
  return running:wait(0)
end

-- The sender's wait result after a stop whose commit fails (0: it has ended), and whether the
-- host was told that the stop is done.
function stop_whose_commit_fails()
  guard.section = thread.create_critical_section()
  sender.start()
  local running = sender.thread
  impressions.commit = function() error("commit failed", 0) end
  local told = false
  orv_notifyprogress = function() told = true end
  orv_stop_session()
  return running:wait(0), tostring(told)
end
)lua";

TEST(ScriptFailures, AFailureInsideTheGuardLeavesTheSectionForOtherThreads) {
    client_test::ClientScriptHost host(kDriver);
    // In order: the guarded work failed, its message came through unchanged, the probe thread
    // ended within its 10000 ms, and it had been inside the section. A section still held would
    // keep the probe waiting in enter, leaving the last value false.
    EXPECT_EQ(host.call("section_after_failure"), "false,broken work,0,true");
}

TEST(ScriptFailures, ASenderWhoseRoundsFailStillEndsAtTheStop) {
    client_test::ClientScriptHost host(kDriver);
    // wait(0) grants no extra time, so 0 means the thread had already ended when sender.finish
    // returned.
    EXPECT_EQ(host.call("stop_with_failing_rounds"), "0");
    bool logged = false;
    for (const std::string& line : CountingHost::lines()) {
        logged = logged || line.find("sender: round failed") != std::string::npos;
    }
    // Shows that a round really ran and failed; without it, a thread that ended before any round
    // would pass too.
    EXPECT_TRUE(logged);
}

TEST(ScriptFailures, AStopWhoseCommitFailsStillEndsTheSenderAndSaysItIsDone) {
    client_test::ClientScriptHost host(kDriver);
    EXPECT_EQ(host.call("stop_whose_commit_fails"), "0,true");
}

}  // namespace
