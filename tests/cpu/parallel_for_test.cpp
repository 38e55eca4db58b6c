/*
 * Checks that parallelFor calls its body exactly once for each index whatever the thread count,
 * never for a count of zero, and passes an exception thrown in any worker back to the caller.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "cpu/parallel_for.h"

namespace qv {
namespace {

TEST(ParallelFor, EveryIndexOnceForAnyNumberOfThreads) {
    for (const int threads : {1, 2, 3, 8}) {
        std::vector<int> calls(37, 0);
        parallelFor(37, threads, [&](int i) { ++calls[static_cast<std::size_t>(i)]; });
        EXPECT_EQ(calls, std::vector<int>(37, 1)) << threads;
    }
    parallelFor(0, 4, [](int) { FAIL(); });
}

TEST(ParallelFor, AFailureInAThreadReachesTheCaller) {
    for (const int threads : {1, 2, 4})
        EXPECT_THROW(parallelFor(8, threads, [](int i) {
                         if (i == 5) throw std::bad_alloc();
                     }),
                     std::bad_alloc)
            << threads;
}

}  // namespace
}  // namespace qv
