// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ParallelWork.h"

#include "platform/TestPoint.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The cores this process may run on: its affinity mask (taskset, a container's cpuset), which
// may be far fewer than the machine has; the machine's count when the mask cannot be read.
unsigned usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
    }
    return std::max(std::thread::hardware_concurrency(), 1U);
}

// DUSTRA_HELPERS, a number of helpers to use instead of the machine's (for measuring a run with
// one thread or with all); nothing when unset or not a number.
std::optional<unsigned> helpersFromEnvironment() {
    const char* text = std::getenv("DUSTRA_HELPERS");
    if (text == nullptr || *text < '0' || *text > '9') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0') {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::min(value, 64UL));
}

unsigned helpersForThisMachine() {
    static const unsigned helpers = [] {
        if (const auto chosen = helpersFromEnvironment()) {
            return *chosen;
        }
        const unsigned cores = usableCores();
        return std::min(cores - 1, 7U);
    }();
    return helpers;
}

std::atomic<unsigned> helperLimitSetting{helpersForThisMachine()};
// Another copy's forEachRange that this copy's ranges go to (see useSharedRanges), or nullptr.
std::atomic<DustraForEachRange> sharedRangesSetting{nullptr};

// Work offered to the pool. A helper that takes an offer calls help(), which returns once the
// work has nothing left for it. The work's owner withdraws the offers no helper has taken and
// waits until no helper is inside help() before the work and what it refers to go.
class Job {
public:
    virtual ~Job() = default;
    // On a helper thread; never throws.
    virtual void help() = 0;

    // Waits until no helper works on the job; once its offers are withdrawn, none will.
    void awaitHelpers(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return running == 0; });
    }

    std::mutex mutex;
    std::condition_variable changed; // a helper left, or an item is done
    unsigned offered = 0;            // offers in the pool's queue not taken yet
    unsigned running = 0;            // helpers inside help()
};

using RangeWork = std::function<void(std::size_t begin, std::size_t end, unsigned worker)>;

// One call's ranges, claimed one at a time by whoever is free.
class RangeJob final : public Job {
public:
    RangeJob(std::size_t count, std::size_t chunk, bool stopAtFirstError, const RangeWork& work)
        : count_(count), chunk_(chunk), stopAtFirstError_(stopAtFirstError), work_(work) {}

    void help() override { runRanges(nextWorker_.fetch_add(1, std::memory_order_relaxed)); }

    // Runs ranges until none is left, or with stopAtFirstError until one failed; records the
    // first exception.
    void runRanges(unsigned worker) {
        for (;;) {
            if (stopAtFirstError_ && failed_.load(std::memory_order_relaxed)) {
                return;
            }
            const std::size_t begin = next_.fetch_add(chunk_, std::memory_order_relaxed);
            if (begin >= count_) {
                return;
            }
            try {
                work_(begin, std::min(begin + chunk_, count_), worker);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
                failed_.store(true, std::memory_order_relaxed);
            }
        }
    }

    std::exception_ptr error; // under mutex

private:
    const std::size_t count_;
    const std::size_t chunk_;
    const bool stopAtFirstError_;
    const RangeWork& work_;
    std::atomic<std::size_t> next_{0};
    std::atomic<unsigned> nextWorker_{1}; // the caller is worker 0
    std::atomic<bool> failed_{false};
};

// One inOrder call: items claimed in their order, each computed by whoever claimed it, and
// handed to the caller in their order. Item i's state lives in slot i % window, free again once
// the caller has consumed it. Every member but the constants is under mutex.
class OrderedJob final : public Job {
public:
    OrderedJob(std::size_t count, std::size_t window,
               const std::function<void(std::size_t)>& compute)
        : count_(count), window_(window), compute_(compute), done_(window, 0), errors_(window) {}

    void help() override {
        std::unique_lock lock(mutex);
        while (claimable() > 0) {
            computeNext(lock);
        }
    }

    // Items that may be started now: not started yet, and within the window.
    std::size_t claimable() const {
        const std::size_t end = std::min(count_, nextToConsume_ + window_);
        return stopping_ || nextToClaim_ >= end ? 0 : end - nextToClaim_;
    }

    // Claims the next item and computes it with the lock released.
    void computeNext(std::unique_lock<std::mutex>& lock) {
        const std::size_t item = nextToClaim_++;
        lock.unlock();
        std::exception_ptr error;
        try {
            compute_(item);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors_[item % window_] = std::move(error);
        done_[item % window_] = 1;
        changed.notify_all();
    }

    // Waits until item is computed, computing items that may be started meanwhile; returns the
    // item's exception, if any.
    std::exception_ptr awaitItem(std::size_t item, std::unique_lock<std::mutex>& lock) {
        while (done_[item % window_] == 0) {
            if (claimable() > 0) {
                computeNext(lock);
            } else {
                changed.wait(lock);
            }
        }
        return std::move(errors_[item % window_]);
    }

    // The caller is done with item: its slot is free for item + window.
    void consumed(std::size_t item) {
        done_[item % window_] = 0;
        ++nextToConsume_;
    }

    void stop() { stopping_ = true; }

private:
    const std::size_t count_;
    const std::size_t window_;
    const std::function<void(std::size_t)>& compute_;
    std::size_t nextToClaim_ = 0;
    std::size_t nextToConsume_ = 0;
    bool stopping_ = false;
    std::vector<char> done_;
    std::vector<std::exception_ptr> errors_;
};

class Pool;
std::atomic<Pool*> currentPool{nullptr};

// A child process has only the thread that forked: the pool's threads are not there, and its
// locks may have been held by one of them. The child starts a pool of its own when it needs
// one; the parent's stays unused.
void forgetPoolInChild() { currentPool.store(nullptr, std::memory_order_relaxed); }

// Threads started on first use and kept for the program's life; they sleep while there is no
// job. Jobs of several callers are served in turn.
class Pool {
public:
    static Pool& instance() {
        static const bool watchingForks = pthread_atfork(nullptr, nullptr, forgetPoolInChild) == 0;
        static_cast<void>(watchingForks);
        Pool* pool = currentPool.load(std::memory_order_acquire);
        if (pool != nullptr) {
            return *pool;
        }
        auto* fresh = new Pool; // never destroyed: helpers may outlive static objects
        if (currentPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            return *fresh;
        }
        delete fresh;
        return *pool;
    }

    // Offers job to up to helpers threads, starting threads up to that number. When the system
    // refuses a thread or memory, fewer serve: the caller does what no helper takes.
    void offer(const std::shared_ptr<Job>& job, unsigned helpers) {
        testPoint("parallel:offered");
        const std::lock_guard lock(mutex_);
        while (threads_ < helpers) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++threads_;
        }
        unsigned queued = 0;
        try {
            for (; queued < helpers; ++queued) {
                queue_.push_back(job);
            }
        } catch (const std::bad_alloc&) {
        }
        {
            // Counted before any helper can take one: they wait for mutex_.
            const std::lock_guard jobLock(job->mutex);
            job->offered += queued;
        }
        offers_.fetch_add(1, std::memory_order_release);
        // Helpers still watching for offers take it without a wake-up.
        if (sleeping_ > 0) {
            wake_.notify_all();
        }
    }

    // Withdraws offers of job no helper has taken yet.
    void withdraw(const std::shared_ptr<Job>& job) {
        const std::lock_guard lock(mutex_);
        const auto withdrawn = static_cast<unsigned>(std::erase(queue_, job));
        const std::lock_guard jobLock(job->mutex);
        job->offered -= withdrawn;
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                lock.unlock();
                awaitOffer();
                lock.lock();
            }
            ++sleeping_;
            wake_.wait(lock, [this] { return !queue_.empty(); });
            --sleeping_;
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            {
                const std::lock_guard jobLock(job->mutex);
                --job->offered;
                ++job->running;
            }
            lock.unlock();
            job->help();
            {
                const std::lock_guard jobLock(job->mutex);
                --job->running;
            }
            job->changed.notify_all();
            job.reset();
            lock.lock();
        }
    }

    // A listing offers work every few dozen microseconds, far less than a sleeping thread takes
    // to wake: a helper that just finished watches for the next offer a little while before it
    // sleeps. The watch is paced by a count of looks, not by the clock, whose reading would cost
    // more than a look.
    void awaitOffer() const {
        constexpr unsigned kLooks = 256; // a few microseconds of pause instructions
        const unsigned seen = offers_.load(std::memory_order_acquire);
        for (unsigned look = 0; look < kLooks; ++look) {
            if (offers_.load(std::memory_order_acquire) != seen) {
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<unsigned> offers_{0};
    unsigned sleeping_ = 0; // helpers waiting on wake_
    unsigned threads_ = 0;  // helpers started
    std::deque<std::shared_ptr<Job>> queue_;
};

bool sharingRanges() { return sharedRangesSetting.load(std::memory_order_acquire) != nullptr; }

// Helpers worth offering work of this many pieces: the caller takes one itself.
unsigned helpersFor(std::size_t pieces, unsigned most) {
    return static_cast<unsigned>(std::min<std::size_t>(most, pieces > 0 ? pieces - 1 : 0));
}

// Runs work's ranges on the caller (worker 0) and on up to helpers pool threads.
void runRanges(std::size_t count, std::size_t chunk, unsigned helpers, bool stopAtFirstError,
               const RangeWork& work) {
    if (helpers == 0) {
        for (std::size_t begin = 0; begin < count; begin += chunk) {
            work(begin, std::min(begin + chunk, count), 0);
        }
        return;
    }
    auto job = std::make_shared<RangeJob>(count, chunk, stopAtFirstError, work);
    Pool& pool = Pool::instance();
    pool.offer(job, helpers);
    job->runRanges(0);
    // Every range is claimed now: helpers that have not started on the job need not.
    pool.withdraw(job);
    std::unique_lock lock(job->mutex);
    job->awaitHelpers(lock);
    if (job->error) {
        std::rethrow_exception(job->error);
    }
}

unsigned rangeHelpers(std::size_t count, std::size_t chunk) {
    return helpersFor((count + chunk - 1) / chunk, ParallelWork::helperLimit());
}

// What this copy hands another one as its sharedRanges: the other copy's pieces run on this
// copy's pool, within this copy's limit.
void rangesForAnotherCopy(std::size_t count, std::size_t chunk, DustraRangePiece piece,
                          void* context) noexcept {
    chunk = std::max<std::size_t>(chunk, 1);
    runRanges(count, chunk, rangeHelpers(count, chunk), false,
              [&](std::size_t begin, std::size_t end, unsigned) { piece(context, begin, end); });
}

// One forEachRange call handed to another copy: its piece, and the first exception it raised,
// which must not cross into the other copy.
struct SharedCall {
    const std::function<void(std::size_t, std::size_t)>& piece;
    std::mutex mutex;
    std::exception_ptr error;
};

void sharedPiece(void* context, std::size_t begin, std::size_t end) {
    auto& call = *static_cast<SharedCall*>(context);
    try {
        call.piece(begin, end);
    } catch (...) {
        const std::lock_guard lock(call.mutex);
        if (!call.error) {
            call.error = std::current_exception();
        }
    }
}

} // namespace

void ParallelWork::setHelperLimit(unsigned helpers) {
    helperLimitSetting.store(std::min(helpers, 64U), std::memory_order_relaxed);
}

unsigned ParallelWork::helperLimit() { return helperLimitSetting.load(std::memory_order_relaxed); }

unsigned ParallelWork::defaultHelperLimit() { return helpersForThisMachine(); }

void ParallelWork::forEachRange(
    std::size_t count, std::size_t chunk,
    const std::function<void(std::size_t begin, std::size_t end)>& piece) {
    chunk = std::max<std::size_t>(chunk, 1);
    if (const DustraForEachRange shared = sharedRangesSetting.load(std::memory_order_acquire)) {
        SharedCall call{piece, {}, {}};
        shared(count, chunk, &sharedPiece, &call);
        if (call.error) {
            std::rethrow_exception(call.error);
        }
        return;
    }
    runRanges(count, chunk, rangeHelpers(count, chunk), false,
              [&](std::size_t begin, std::size_t end, unsigned) { piece(begin, end); });
}

void ParallelWork::forEachItem(std::size_t count, unsigned threads,
                               const std::function<void(std::size_t item, unsigned worker)>& work) {
    const unsigned most =
        sharingRanges() ? 0 : std::min(helperLimit(), threads > 0 ? threads - 1 : 0);
    runRanges(count, 1, helpersFor(count, most), true,
              [&](std::size_t item, std::size_t, unsigned worker) { work(item, worker); });
}

bool ParallelWork::runInOrder(std::size_t count, std::size_t window,
                              const std::function<void(std::size_t item)>& compute,
                              const std::function<bool(std::size_t item)>& consume) {
    const unsigned helpers = helpersFor(count, sharingRanges() ? 0 : helperLimit());
    if (helpers == 0) {
        for (std::size_t item = 0; item < count; ++item) {
            compute(item);
            if (!consume(item)) {
                return false;
            }
        }
        return true;
    }
    const auto job = std::make_shared<OrderedJob>(count, window, compute);
    Pool& pool = Pool::instance();
    // However the caller leaves, no item starts any more, and the results and functions the
    // items use stay until no helper works on one.
    struct Ending {
        Pool& pool;
        const std::shared_ptr<OrderedJob>& job;
        ~Ending() {
            {
                const std::lock_guard lock(job->mutex);
                job->stop();
            }
            pool.withdraw(job);
            std::unique_lock lock(job->mutex);
            job->awaitHelpers(lock);
        }
    } ending{pool, job};
    pool.offer(job, helpers);
    for (std::size_t item = 0; item < count; ++item) {
        std::exception_ptr error;
        {
            std::unique_lock lock(job->mutex);
            error = job->awaitItem(item, lock);
        }
        if (error) {
            std::rethrow_exception(error);
        }
        if (!consume(item)) {
            return false;
        }
        unsigned missing = 0;
        {
            const std::lock_guard lock(job->mutex);
            job->consumed(item);
            // Helpers leave when the window holds nothing to start; as it moves on, they are
            // called back.
            const unsigned serving = std::min(helpers, job->running + job->offered);
            missing =
                static_cast<unsigned>(std::min<std::size_t>(helpers - serving, job->claimable()));
        }
        if (missing > 0) {
            pool.offer(job, missing);
        }
    }
    return true;
}

DustraForEachRange ParallelWork::sharedRanges() { return &rangesForAnotherCopy; }

void ParallelWork::useSharedRanges(DustraForEachRange ranges) {
    // This copy's own ranges handed back to it would only add a call.
    sharedRangesSetting.store(ranges == &rangesForAnotherCopy ? nullptr : ranges,
                              std::memory_order_release);
}

} // namespace platform
