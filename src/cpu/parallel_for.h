#pragma once
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// The most threads a search started on this thread may use; 0 for no limit.
// A frame pipeline that registers several frames at once gives each of its
// workers a share of the cores, so that the searches' own threads do not
// oversubscribe the machine.
inline int& searchThreadLimit() {
    static thread_local int limit = 0;
    return limit;
}

// Threads the searches may use: the machine's cores, at most 8, within the
// calling thread's limit. Every parallel loop below gives the same bytes
// whatever this number is.
inline int workerCount() {
#ifdef QUORVANEL_PLAIN_KERNELS
    return 1;
#endif
    // Read once: the C library asks the system each time (a file read on
    // Linux), and the searches ask for every scan.
    static const unsigned cores = std::thread::hardware_concurrency();
    const int count = static_cast<int>(std::clamp(cores, 1u, 8u));
    const int limit = searchThreadLimit();
    return limit > 0 ? std::min(count, limit) : count;
}

// Calls work(i) for every i in [0, count), spread over up to `threads`
// threads (i = t, t + threads, ...), and returns when all are done. The
// calls must not depend on each other. An exception thrown by a call (a
// failed allocation, say) reaches the caller once every thread has stopped.
template <typename Work>
void parallelFor(int count, int threads, Work work) {
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) work(i);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    auto share = [&](int first) {
        try {
            for (int i = first; i < count; i += threads) work(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(share, t);
    share(0);
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qv
