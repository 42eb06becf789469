// How the exit game (exit_game.cpp) and the tests that run it talk: its second argument names the
// way it ends, its exit code tells what happened.
#ifndef CORVANE_TESTS_SESSION_EXIT_GAME_PROTOCOL_H
#define CORVANE_TESTS_SESSION_EXIT_GAME_PROTOCOL_H

namespace exit_game {

inline constexpr char kLoadsPending[] = "loads-pending";
inline constexpr char kFromCallback[] = "from-callback";
inline constexpr char kWhileTracking[] = "while-tracking";
// Views, then StopSession, and main returns at once (after unloading the library, for the second).
inline constexpr char kStopThenReturn[] = "stop-then-return";
inline constexpr char kStopThenUnload[] = "stop-then-unload";
// A session that waits until the cache holds no impression file, stops, waits for the stop to be
// done and returns.
inline constexpr char kSendWaiting[] = "send-waiting";

// The exit codes of a game that called exit from its ready callback, with content or without.
inline constexpr int kExitedWithContent = 8;
inline constexpr int kExitedWithoutContent = 7;
// The game could not do what it was asked to.
inline constexpr int kFailed = 3;

}  // namespace exit_game

#endif
