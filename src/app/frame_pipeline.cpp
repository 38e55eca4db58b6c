#include "app/frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cpu/parallel_for.h"

namespace qv {
namespace {

// Sets the calling thread's search limit and puts the old one back.
class SearchLimit {
public:
    explicit SearchLimit(int limit) : saved_(searchThreadLimit()) { searchThreadLimit() = limit; }
    ~SearchLimit() { searchThreadLimit() = saved_; }
    SearchLimit(const SearchLimit&) = delete;
    SearchLimit& operator=(const SearchLimit&) = delete;

private:
    int saved_;
};

// The hand-over between the workers and the committer. Worker `slot` takes
// jobs slot, slot + inFlight, ...; it starts job j once job j - inFlight is
// committed, and says when j is done.
class JobOrder {
public:
    explicit JobOrder(int inFlight) : done_(static_cast<std::size_t>(inFlight), -1) {}

    // False when the run stopped before job `job` could start.
    bool waitToStart(int job, int inFlight) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || committed_ > job - inFlight; });
        return !stopped_;
    }
    // Waits until job `job` is committed or the run stopped; true when the
    // job was committed (a stop commits nothing more).
    bool waitCommitted(int job) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || committed_ > job; });
        return committed_ > job;
    }
    void markDone(int job, int slot) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_[static_cast<std::size_t>(slot)] = job;
        }
        changed_.notify_all();
    }
    void waitDone(int job, int slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[static_cast<std::size_t>(slot)] == job; });
    }
    void markCommitted(int job) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            committed_ = job + 1;
        }
        changed_.notify_all();
    }
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> done_;  // per slot, the last job whose work is done
    int committed_ = 0;      // jobs committed so far
    bool stopped_ = false;
};

}  // namespace

void runInJobOrder(int count, int inFlight, int searchThreads, const std::function<void(int, int)>& work,
                   const std::function<void(int, int)>& commit) {
    runInJobOrder(count, inFlight, searchThreads, work, commit, nullptr);
}

void runInJobOrder(int count, int inFlight, int searchThreads, const std::function<void(int, int)>& work,
                   const std::function<void(int, int)>& commit, const std::function<void(int, int)>& afterCommit,
                   const std::function<void(int)>& released) {
    inFlight = std::max(1, std::min(inFlight, count));
    if (inFlight == 1) {
        const SearchLimit limit(searchThreads);
        for (int job = 0; job < count; ++job) {
            work(job, 0);
            commit(job, 0);
            if (released) released(job);
            if (afterCommit) afterCommit(job, 0);
        }
        return;
    }

    JobOrder order(inFlight);
    // An exception that leaves a job's work anyway reaches the caller when
    // that job's turn to be committed comes.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(inFlight));
    std::vector<std::exception_ptr> afterFailures(static_cast<std::size_t>(inFlight));
    std::vector<std::thread> workers;
    // Whatever leaves this function, the workers are told to stop and joined
    // first: no job runs on after the run that owns its buffers, and every
    // committed job's afterCommit has returned.
    struct Joiner {
        JobOrder& order;
        std::vector<std::thread>& workers;
        void join() {
            order.stop();
            for (std::thread& worker : workers)
                if (worker.joinable()) worker.join();
        }
        ~Joiner() { join(); }
    } joiner{order, workers};

    workers.reserve(static_cast<std::size_t>(inFlight));
    for (int slot = 0; slot < inFlight; ++slot) {
        workers.emplace_back([&, slot] {
            const SearchLimit limit(searchThreads);
            // The slot's previous job, once committed, is finished here,
            // before its buffers go to the next job.
            const auto finish = [&](int job) {
                if (job < 0 || !order.waitCommitted(job) || !afterCommit) return;
                try {
                    afterCommit(job, slot);
                } catch (...) {
                    if (!afterFailures[static_cast<std::size_t>(slot)])
                        afterFailures[static_cast<std::size_t>(slot)] = std::current_exception();
                }
            };
            int job = slot;
            for (; job < count; job += inFlight) {
                finish(job - inFlight);
                if (!order.waitToStart(job, inFlight)) return;
                try {
                    work(job, slot);
                } catch (...) {
                    failures[static_cast<std::size_t>(slot)] = std::current_exception();
                }
                order.markDone(job, slot);
            }
            finish(job - inFlight);
        });
    }
    for (int job = 0; job < count; ++job) {
        const int slot = job % inFlight;
        order.waitDone(job, slot);
        if (failures[static_cast<std::size_t>(slot)]) std::rethrow_exception(failures[static_cast<std::size_t>(slot)]);
        commit(job, slot);
        order.markCommitted(job);
        if (released) released(job);
    }
    joiner.join();
    for (const std::exception_ptr& failure : afterFailures)
        if (failure) std::rethrow_exception(failure);
}

int runThreadCount() {
#ifdef QUORVANEL_PLAIN_KERNELS
    return 1;
#endif
    if (const char* text = std::getenv("QUORVANEL_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 64) return static_cast<int>(value);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
}

}  // namespace qv
