/*
 * Runs numbered items through runInOrder, with one callable computing each item's result and a
 * second consuming it, and checks what the consumer sees. The consumer must get results in item
 * order, can end the run by returning false, and gets nothing from a throwing item onwards.
 */
#include "commands/OrderedWork.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace commands {
namespace {

// Later items finish first when earlier ones take longer; the consumer still sees list order.
int slowFirst(std::size_t item) {
    // Items 0, 7, 14 and so on sleep at least 500 microseconds and the rest do not, so with
    // several helpers items 1 to 6 can be ready before item 0.
    std::this_thread::sleep_for(std::chrono::microseconds(item % 7 == 0 ? 500 : 0));
    return static_cast<int>(item) * 3;
}

TEST(OrderedWork, HandsOverEveryResultInOrderWithAnyNumberOfHelpers) {
    for (const unsigned helpers : {0U, 1U, 4U}) {
        for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            std::vector<int> seen;
            const bool finished = runInOrder<int>(200, helpers, window, slowFirst,
                                                  [&](std::size_t item, int& result) {
                                                      // The size is the count handed over so far, so a
                                                      // skipped, repeated or early item breaks the
                                                      // equality.
                                                      EXPECT_EQ(item, seen.size());
                                                      seen.push_back(result);
                                                      return true;
                                                  });
            EXPECT_TRUE(finished);
            // The loop below runs only over what arrived, so a short result would pass it
            // unnoticed.
            ASSERT_EQ(seen.size(), 200U) << helpers << " helpers, window " << window;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i], static_cast<int>(i) * 3);
            }
        }
    }
}

TEST(OrderedWork, StopsWhenTheConsumerSaysSoAndNeverRunsFarAhead) {
    // Atomic because several helpers may raise it at once.
    std::atomic<std::size_t> started{0};
    std::size_t consumed = 0;
    const bool finished = runInOrder<int>(
        10000, 4, 8,
        [&](std::size_t item) {
            ++started;
            return static_cast<int>(item);
        },
        [&](std::size_t, int&) { return ++consumed < 5; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(consumed, 5U);
    // The window bounds how far helpers got: the consumed items, the window, and one item per
    // helper claimed just as the consumer stopped.
    EXPECT_LE(started.load(), 5U + 8U + 4U);
}

TEST(OrderedWork, AnExceptionReachesTheCallerInTheItemsTurn) {
    std::vector<std::size_t> seen;
    const auto failAtFive = [](std::size_t item) {
        if (item == 5) {
            throw std::runtime_error("unreadable");
        }
        return static_cast<int>(item);
    };
    EXPECT_THROW(runInOrder<int>(50, 3, 4, failAtFive,
                                 [&](std::size_t item, int&) {
                                     seen.push_back(item);
                                     return true;
                                 }),
                 std::runtime_error);
    // Helpers may compute item 6 before the failure surfaces, but it must not be handed over.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

} // namespace
} // namespace commands
