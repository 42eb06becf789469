// The built library, called by a game whose compiler defaults to another calling convention.
#include <gtest/gtest.h>

#include <chrono>

#include "other_convention_game.h"
#include "platform/library.h"
#include "support/polling.h"
#include "support/wrapper_library.h"

namespace {

TEST(OtherConventionGame, CallsEveryOperationAndIsCalledBack) {
    const test_support::WrapperLibrary loaded = test_support::load_wrapper_library(CORVANE_WRAPPER_LIBRARY);
    ASSERT_NE(loaded.library, nullptr) << loaded.error;
    ASSERT_NE(loaded.get_wrapper, nullptr);

    WrapperCell* cell = other_convention_start(loaded.get_wrapper);
    ASSERT_NE(cell, nullptr);
    test_support::poll_until([] { return other_convention_ready_calls() != 0; }, std::chrono::seconds(30));
    EXPECT_EQ(other_convention_ready_calls(), 1);
    EXPECT_EQ(other_convention_check_answers(cell), 0);
    other_convention_finish(cell);
    platform::library_close(loaded.library);
}

}  // namespace
