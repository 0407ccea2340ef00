// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ParallelWork.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// Each thread that takes part keeps one worker number, no two threads share one, and every
// number is below the threads asked for: what per-thread buffers rely on. The helper limit
// bounds the threads whatever the call asks for.
TEST(ParallelWorkTest, ItemsGoOnceEachToWorkersBelowTheThreadsAsked) {
    const struct {
        unsigned limit;
        unsigned threads;
        std::size_t count;
    } cases[] = {{0, 4, 100}, {3, 0, 100}, {3, 1, 100}, {3, 2, 500}, {3, 8, 500}, {7, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.threads << " threads, "
                                        << c.count << " items");
        const HelperLimit limit(c.limit);
        std::vector<std::atomic<int>> seen(c.count);
        // A worker number is held by one thread at a time (its per-thread buffers are its own);
        // a pool thread that ends one share of the work may take another under a new number.
        std::vector<std::atomic<int>> inUse(64);
        std::atomic<bool> shared{false};
        std::atomic<unsigned> highest{0};
        ParallelWork::forEachItem(c.count, c.threads, [&](std::size_t item, unsigned worker) {
            seen[item].fetch_add(1);
            if (worker < inUse.size() && inUse[worker].fetch_add(1) != 0) {
                shared = true;
            }
            unsigned before = highest.load();
            while (worker > before && !highest.compare_exchange_weak(before, worker)) {
            }
            if (worker < inUse.size()) {
                inUse[worker].fetch_sub(1);
            }
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(seen[i].load(), 1) << i;
        }
        const unsigned most =
            std::min({std::max(c.threads, 1U), c.limit + 1, static_cast<unsigned>(c.count)});
        EXPECT_LT(highest.load(), most);
        EXPECT_FALSE(shared) << "two threads worked under one number at once";
    }
}

// Without helpers the item work stops at the first exception; with helpers it reaches the
// caller once no thread works on an item any more.
TEST(ParallelWorkTest, TheFirstExceptionOfItemWorkEndsIt) {
    for (const unsigned helpers : {0U, 3U}) {
        SCOPED_TRACE(helpers);
        const HelperLimit limit(helpers);
        std::atomic<int> started{0};
        std::atomic<int> inside{0};
        EXPECT_THROW(ParallelWork::forEachItem(1000, 4,
                                               [&](std::size_t item, unsigned) {
                                                   ++inside;
                                                   ++started;
                                                   if (item == 5) {
                                                       --inside;
                                                       throw std::runtime_error("item 5");
                                                   }
                                                   --inside;
                                               }),
                     std::runtime_error);
        EXPECT_EQ(inside.load(), 0);
        if (helpers == 0) {
            EXPECT_EQ(started.load(), 6);
        }
    }
}

// Item 0 may finish only after item 1 has: results arrive out of order, and the consumer still
// sees them in list order, with any number of helpers and any window.
TEST(ParallelWorkTest, InOrderHandsOverEveryResultInOrder) {
    for (const unsigned helpers : {0U, 1U, 4U}) {
        for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            SCOPED_TRACE(testing::Message() << helpers << " helpers, window " << window);
            const HelperLimit limit(helpers);
            // Item 0 waits for item 1 only where another thread can compute item 1 meanwhile.
            const bool outOfOrder = helpers > 0 && window > 1;
            std::mutex mutex;
            std::condition_variable changed;
            bool firstDone = false;
            const auto work = [&](std::size_t item) {
                std::unique_lock lock(mutex);
                if (item == 0 && outOfOrder) {
                    changed.wait(lock, [&] { return firstDone; });
                }
                if (item == 1) {
                    firstDone = true;
                    changed.notify_all();
                }
                return static_cast<int>(item) * 3;
            };
            std::vector<int> seen;
            const bool finished =
                ParallelWork::inOrder<int>(200, window, work, [&](std::size_t item, int& result) {
                    EXPECT_EQ(item, seen.size());
                    seen.push_back(result);
                    return true;
                });
            EXPECT_TRUE(finished);
            ASSERT_EQ(seen.size(), 200U);
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i], static_cast<int>(i) * 3);
            }
        }
    }
}

// Once the consumer says stop (or throws) no item starts any more, none is computed further
// ahead than the window, and none is still running when the call returns.
TEST(ParallelWorkTest, InOrderStopsWhenTheConsumerSaysSoAndNeverRunsFarAhead) {
    const HelperLimit limit(4);
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the consumer throws" : "the consumer says stop");
        std::atomic<std::size_t> started{0};
        std::atomic<int> inside{0};
        std::size_t consumed = 0;
        const auto work = [&](std::size_t item) {
            ++inside;
            ++started;
            --inside;
            return static_cast<int>(item);
        };
        const auto consume = [&](std::size_t, int&) {
            if (++consumed < 5) {
                return true;
            }
            if (throws) {
                throw std::runtime_error("consumer");
            }
            return false;
        };
        if (throws) {
            EXPECT_THROW(static_cast<void>(ParallelWork::inOrder<int>(10000, 8, work, consume)),
                         std::runtime_error);
        } else {
            EXPECT_FALSE(ParallelWork::inOrder<int>(10000, 8, work, consume));
        }
        EXPECT_EQ(consumed, 5U);
        EXPECT_EQ(inside.load(), 0);
        EXPECT_LE(started.load(), 5U + 8U);
    }
}

TEST(ParallelWorkTest, InOrderRaisesAnExceptionOfWorkInTheItemsTurn) {
    for (const unsigned helpers : {0U, 3U}) {
        SCOPED_TRACE(helpers);
        const HelperLimit limit(helpers);
        std::vector<std::size_t> seen;
        const auto failAtFive = [](std::size_t item) {
            if (item == 5) {
                throw std::runtime_error("unreadable");
            }
            return static_cast<int>(item);
        };
        EXPECT_THROW(static_cast<void>(ParallelWork::inOrder<int>(50, 4, failAtFive,
                                                                  [&](std::size_t item, int&) {
                                                                      seen.push_back(item);
                                                                      return true;
                                                                  })),
                     std::runtime_error);
        EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

// The duplicate commands' shape: ordered items that each split their own work again. Inner
// calls share the helpers of the outer one, and whoever calls always takes part, so nothing
// waits for a helper that is busy elsewhere.
TEST(ParallelWorkTest, CallsInsideItemsShareTheHelpers) {
    const HelperLimit limit(2);
    std::vector<long> sums;
    const bool finished = ParallelWork::inOrder<long>(
        300, 16,
        [](std::size_t item) {
            std::vector<long> parts(item % 40 + 1);
            ParallelWork::forEachItem(
                parts.size(), 3, [&](std::size_t i, unsigned) { parts[i] = static_cast<long>(i); });
            long sum = 0;
            for (const long part : parts) {
                sum += part;
            }
            return sum;
        },
        [&](std::size_t, long& sum) {
            sums.push_back(sum);
            return true;
        });
    EXPECT_TRUE(finished);
    ASSERT_EQ(sums.size(), 300U);
    for (std::size_t item = 0; item < sums.size(); ++item) {
        const auto n = static_cast<long>(item % 40);
        EXPECT_EQ(sums[item], n * (n + 1) / 2) << item;
    }
}

// What a copy of this code in a library does once the program hands it its ranges: every range
// goes to the program's function, an exception of a piece comes back to the caller, and the
// other forms then use no thread but the caller's.
TEST(ParallelWorkTest, ACopyHandedAnotherCopysRangesHandsOverEveryRange) {
    const HelperLimit limit(3);
    static std::atomic<int> handedOver;
    handedOver = 0;
    const DustraForEachRange programs = ParallelWork::sharedRanges();
    static DustraForEachRange forwardTo = nullptr;
    forwardTo = programs;
    ParallelWork::useSharedRanges(
        [](std::size_t count, std::size_t chunk, DustraRangePiece piece, void* context) {
            ++handedOver;
            forwardTo(count, chunk, piece, context);
        });
    std::vector<std::atomic<int>> seen(500);
    ParallelWork::forEachRange(seen.size(), 7, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            seen[i].fetch_add(1);
        }
    });
    EXPECT_THROW(ParallelWork::forEachRange(64, 1,
                                            [](std::size_t begin, std::size_t) {
                                                if (begin == 9) {
                                                    throw std::runtime_error("range 9");
                                                }
                                            }),
                 std::runtime_error);
    EXPECT_EQ(handedOver.load(), 2);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    ParallelWork::forEachItem(500, 4, [&](std::size_t, unsigned worker) {
        elsewhere = elsewhere || worker != 0 || std::this_thread::get_id() != caller;
    });
    EXPECT_TRUE(ParallelWork::inOrder<int>(
        100, 8,
        [&](std::size_t) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            return 0;
        },
        [](std::size_t, int&) { return true; }));
    EXPECT_FALSE(elsewhere) << "no thread of the copy's own";
    // A copy's own ranges handed back to it are its own pool again.
    ParallelWork::useSharedRanges(programs);
    ParallelWork::forEachRange(100, 1, [](std::size_t, std::size_t) {});
    EXPECT_EQ(handedOver.load(), 2);
    ParallelWork::useSharedRanges(nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].load(), 1) << i;
    }
}

// A child process has only the thread that forked, not the parent's helpers: it gets helpers of
// its own. Each item here waits until a second thread has taken one, which a child left with
// the parent's pool would never see.
TEST(ParallelWorkTest, AForkedChildGetsHelpersOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator is copied by fork with the locks its other threads held, so
    // a thread the child starts can wait on one of them for ever.
    GTEST_SKIP() << "a forked child cannot start threads under AddressSanitizer";
#endif
    const HelperLimit limit(2);
    ParallelWork::forEachRange(100, 1, [](std::size_t, std::size_t) {}); // the parent's helpers
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::thread::id> threads;
        ParallelWork::forEachItem(2, 2, [&](std::size_t, unsigned) {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            changed.wait(lock, [&] { return threads.size() == 2; });
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Run only by DefaultLimitFollowsTheCoresTheProcessMayRunOn, in a process of its own: exits
// with the default helper limit, which the process works out when it starts.
TEST(ParallelWorkTest, DISABLED_ExitsWithTheDefaultLimit) {
    ::_exit(static_cast<int>(ParallelWork::defaultHelperLimit()));
}

// The default limit of a process started on some cores only (taskset, a container's cpuset) is
// one less than those cores, not the machine's; DUSTRA_HELPERS, when a number, overrides it.
TEST(ParallelWorkTest, DefaultLimitFollowsTheCoresTheProcessMayRunOn) {
    struct Case {
        int cores;
        const char* helpers; // DUSTRA_HELPERS, or nullptr for none
        int limit;
    };
    const Case cases[] = {{1, nullptr, 0}, {2, nullptr, 1}, {1, "3", 3},
                          {2, "0", 0},     {2, "two", 1},   {1, "", 0}};
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    cpu_set_t machine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof machine, &machine), 0);
    if (CPU_COUNT(&machine) < 2) {
        GTEST_SKIP() << "needs two cores to run on";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cores << " cores, DUSTRA_HELPERS "
                                        << (c.helpers != nullptr ? c.helpers : "unset"));
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < c.cores; ++cpu) {
                if (CPU_ISSET(cpu, &machine)) {
                    CPU_SET(cpu, &allowed);
                    ++taken;
                }
            }
            if (c.helpers != nullptr) {
                ::setenv("DUSTRA_HELPERS", c.helpers, 1);
            } else {
                ::unsetenv("DUSTRA_HELPERS");
            }
            if (::sched_setaffinity(0, sizeof allowed, &allowed) == 0) {
                ::execl(self, self, "--gtest_also_run_disabled_tests",
                        "--gtest_filter=ParallelWorkTest.DISABLED_ExitsWithTheDefaultLimit",
                        static_cast<char*>(nullptr));
            }
            ::_exit(100);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.limit);
    }
}

} // namespace
