#include "platform/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

unsigned helpersForThisMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min(cores > 1 ? cores - 1 : 0U, 7U);
}

std::atomic<unsigned> helperLimitSetting{helpersForThisMachine()};

// One call's ranges, claimed one at a time by whoever is free.
struct Job {
    std::size_t count;
    std::size_t chunk;
    const std::function<void(std::size_t, std::size_t)>* piece;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0; // helpers inside runRanges()
    std::exception_ptr error;

    // Runs ranges until none is left; records the first exception.
    void runRanges() {
        for (;;) {
            const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) {
                return;
            }
            try {
                (*piece)(begin, std::min(begin + chunk, count));
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
            }
        }
    }
};

// Threads started on first use and kept for the program's life; they sleep while there is
// no job. Jobs of several callers are served in turn.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool; // never destroyed: helpers may outlive static objects
        return *pool;
    }

    // Offers job to up to helpers threads.
    void offer(const std::shared_ptr<Job>& job, unsigned helpers) {
        std::lock_guard lock(mutex_);
        while (threads_.size() < helpers) {
            threads_.emplace_back([this] { serve(); });
            threads_.back().detach();
        }
        for (unsigned i = 0; i < helpers; ++i) {
            queue_.push_back(job);
        }
        offers_.fetch_add(1, std::memory_order_release);
        // Helpers still watching for offers take it without a wake-up.
        if (sleeping_ > 0) {
            wake_.notify_all();
        }
    }

    // Withdraws offers of job no helper has taken yet.
    void withdraw(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mutex_);
        std::erase(queue_, job);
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
                ++job->running;
            }
            lock.unlock();
            job->runRanges();
            {
                const std::lock_guard jobLock(job->mutex);
                --job->running;
            }
            job->finished.notify_all();
            job.reset();
            lock.lock();
        }
    }

    // A listing offers work every few dozen microseconds, far less than a sleeping thread takes
    // to wake: a helper that just finished watches for the next offer a little while before it
    // sleeps.
    void awaitOffer() const {
        constexpr auto kWatch = std::chrono::microseconds(100);
        const unsigned seen = offers_.load(std::memory_order_acquire);
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (offers_.load(std::memory_order_acquire) == seen) {
            if (std::chrono::steady_clock::now() >= until) {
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
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
};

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
    const std::size_t ranges = (count + chunk - 1) / chunk;
    const auto helpers =
        static_cast<unsigned>(std::min<std::size_t>(helperLimit(), ranges > 0 ? ranges - 1 : 0));
    if (helpers == 0) {
        for (std::size_t begin = 0; begin < count; begin += chunk) {
            piece(begin, std::min(begin + chunk, count));
        }
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->chunk = chunk;
    job->piece = &piece;
    Pool& pool = Pool::instance();
    pool.offer(job, helpers);
    job->runRanges();
    // Every range is claimed now: helpers that have not started on the job need not.
    pool.withdraw(job);
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->running == 0; });
    if (job->error) {
        std::rethrow_exception(job->error);
    }
}

} // namespace platform
