#pragma once
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// Threads the searches may use: the machine's cores, at most 8. Every
// parallel loop below gives the same bytes whatever this number is.
inline int workerCount() {
#ifdef QUORVANEL_PLAIN_KERNELS
    return 1;
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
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
