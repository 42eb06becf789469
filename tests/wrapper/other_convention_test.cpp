// The built library, called by a game whose compiler defaults to another calling convention.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "other_convention_game.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace {

TEST(OtherConventionGame, CallsEveryOperationAndIsCalledBack) {
    std::string error;
    platform::Library* library = platform::library_open(CORVANE_WRAPPER_LIBRARY, &error);
    ASSERT_NE(library, nullptr) << error;
    auto get_wrapper =
        reinterpret_cast<GetICorvaneWrapperFn>(platform::library_symbol(library, "GetICorvaneWrapper"));
    ASSERT_NE(get_wrapper, nullptr);

    WrapperCell* cell = other_convention_start(get_wrapper);
    ASSERT_NE(cell, nullptr);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (other_convention_ready_calls() == 0 && std::chrono::steady_clock::now() < give_up) {
        platform::sleep_ms(10);
    }
    EXPECT_EQ(other_convention_ready_calls(), 1);
    EXPECT_EQ(other_convention_check_answers(cell), 0);
    other_convention_finish(cell);
    platform::library_close(library);
}

}  // namespace
