#include "platform/ParallelWork.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::ParallelWork;

// Restores the helper limit a test changed.
class HelperLimit {
public:
    explicit HelperLimit(unsigned helpers) : saved_(ParallelWork::helperLimit()) {
        ParallelWork::setHelperLimit(helpers);
    }
    ~HelperLimit() { ParallelWork::setHelperLimit(saved_); }
    HelperLimit(const HelperLimit&) = delete;
    HelperLimit& operator=(const HelperLimit&) = delete;

private:
    unsigned saved_;
};

// How often each item was handed to a piece, for every count and chunk of the table and with
// and without helpers.
TEST(ParallelWorkTest, EveryItemIsHandedOutExactlyOnce) {
    const struct {
        std::size_t count;
        std::size_t chunk;
    } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 8}, {1000, 32}, {1000, 1}, {5, 0}};
    for (const unsigned helpers : {0U, 3U, 7U}) {
        const HelperLimit limit(helpers);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << helpers << " helpers, " << c.count << " items by " << c.chunk);
            std::vector<std::atomic<int>> seen(c.count);
            std::atomic<bool> rangeTooLong{false};
            ParallelWork::forEachRange(c.count, c.chunk, [&](std::size_t begin, std::size_t end) {
                rangeTooLong = rangeTooLong || end - begin > std::max<std::size_t>(c.chunk, 1);
                for (std::size_t i = begin; i < end; ++i) {
                    seen[i].fetch_add(1);
                }
            });
            EXPECT_FALSE(rangeTooLong);
            for (std::size_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(seen[i].load(), 1) << i;
            }
        }
    }
}

TEST(ParallelWorkTest, WithoutHelpersRangesRunInOrderOnTheCallersThread) {
    const HelperLimit limit(0);
    std::vector<std::size_t> begins;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    ParallelWork::forEachRange(10, 3, [&](std::size_t begin, std::size_t) {
        begins.push_back(begin);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(begins, (std::vector<std::size_t>{0, 3, 6, 9}));
    EXPECT_FALSE(elsewhere);
}

// An exception of one range reaches the caller only when the other ranges are done: nothing
// still runs on what the caller is about to free.
TEST(ParallelWorkTest, AnExceptionIsRaisedAgainAfterEveryRangeIsDone) {
    const HelperLimit limit(4);
    std::atomic<int> done{0};
    EXPECT_THROW(ParallelWork::forEachRange(64, 1,
                                            [&](std::size_t begin, std::size_t) {
                                                if (begin == 5) {
                                                    throw std::runtime_error("range 5");
                                                }
                                                done.fetch_add(1);
                                            }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 63);
}

// Several callers at once, as several listings of one program are, each get all their items.
TEST(ParallelWorkTest, CallersOnSeveralThreadsShareTheHelpers) {
    const HelperLimit limit(3);
    constexpr int kCallers = 4;
    std::vector<std::atomic<long>> sums(kCallers);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 50; ++round) {
                ParallelWork::forEachRange(200, 7, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) {
                        sums[c].fetch_add(static_cast<long>(i));
                    }
                });
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (int c = 0; c < kCallers; ++c) {
        EXPECT_EQ(sums[c].load(), 50L * (199L * 200L / 2));
    }
}

} // namespace
