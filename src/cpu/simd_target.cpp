/*
 * Chooses which form of the search kernels runs and how many threads a search uses. The processor
 * is probed per target, and the `QUORVANEL_SIMD` variable is read once and cached. Test hooks are
 * kept in atomics that `activeSimdTarget` checks before the cached choice, so forcing a target
 * works even after the first query. `searchThreads` depends on that choice: the Plain form runs on
 * one thread. A `QUORVANEL_PLAIN_KERNELS` build reports Plain alone.
 */
#include "cpu/simd_target.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cpu/parallel_for.h"

namespace qv {
namespace {

// On Windows and on non-x86 builds, Avx2 and Avx512 report absent and every other form present. On
// x86, the compiler's CPU builtins answer.
bool processorHas(SimdTarget target) {
#if defined(_WIN32)
    // GCC does not align the Windows stack to 32 or 64 bytes, and the AVX
    // code keeps vectors there: the Windows program runs the forms without
    // AVX (same bytes, fewer lanes).
    return target != SimdTarget::Avx2 && target != SimdTarget::Avx512;
#elif defined(__x86_64__) || defined(__i386__)
    switch (target) {
        case SimdTarget::Avx2:
            return __builtin_cpu_supports("avx2");
        case SimdTarget::Avx512:
            // All four subsets F, DQ, BW and VL are required; a processor lacking any one of them
            // gets Avx2 or Scalar instead.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
        default:
            // Plain, Scalar and Sse2 count as present on any x86 processor.
            return true;
    }
#else
    return target != SimdTarget::Avx2 && target != SimdTarget::Avx512;
#endif
}

// Without AVX2 the one-candidate form is the faster one: two double lanes
// per register do not pay for the lanes' extra work (measured on this
// project's benchmarks), so the SSE2 lanes run only when asked for.
SimdTarget fastestSupported() {
    // Widest first: a processor with AVX2 but no AVX512F gives Avx2, and one with neither gives
    // Scalar. Sse2 is never the default.
    for (const SimdTarget t : {SimdTarget::Avx512, SimdTarget::Avx2})
        if (processorHas(t)) return t;
    return SimdTarget::Scalar;
}

// Unused in a `QUORVANEL_PLAIN_KERNELS` build, where `activeSimdTarget` returns Plain without
// reading the environment.
[[maybe_unused]] SimdTarget fromEnvironment() {
    const char* wanted = std::getenv("QUORVANEL_SIMD");
    if (wanted != nullptr)
        for (const SimdTarget t :
             {SimdTarget::Plain, SimdTarget::Scalar, SimdTarget::Sse2, SimdTarget::Avx2, SimdTarget::Avx512})
            if (std::strcmp(wanted, simdTargetName(t)) == 0) return processorHas(t) ? t : fastestSupported();
    return fastestSupported();
}

// Marks "not forced"; it can never equal a cast enumerator, since those start at 0.
constexpr int kUnset = -1;
std::atomic<int> forced{kUnset};
// 0 or any negative count means the worker count.
std::atomic<int> forcedThreads{0};

}  // namespace

const char* simdTargetName(SimdTarget target) {
    switch (target) {
        case SimdTarget::Plain:
            return "plain";
        case SimdTarget::Scalar:
            return "scalar";
        case SimdTarget::Sse2:
            return "sse2";
        case SimdTarget::Avx2:
            return "avx2";
        case SimdTarget::Avx512:
            return "avx512";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

bool simdTargetSupported(SimdTarget target) {
#ifdef QUORVANEL_PLAIN_KERNELS
    return target == SimdTarget::Plain;
#else
    return processorHas(target);
#endif
}

std::vector<SimdTarget> supportedSimdTargets() {
    std::vector<SimdTarget> targets;
    for (const SimdTarget t :
         {SimdTarget::Plain, SimdTarget::Scalar, SimdTarget::Sse2, SimdTarget::Avx2, SimdTarget::Avx512})
        if (simdTargetSupported(t)) targets.push_back(t);
    return targets;
}

SimdTarget activeSimdTarget() {
#ifdef QUORVANEL_PLAIN_KERNELS
    return SimdTarget::Plain;
#else
    // Relaxed loads suffice because the atomic publishes one int and no other data with it.
    const int f = forced.load(std::memory_order_relaxed);
    if (f != kUnset) return static_cast<SimdTarget>(f);
    // Initialised once, thread-safely, on first use; later changes to the environment variable are
    // not seen.
    static const SimdTarget chosen = fromEnvironment();
    return chosen;
#endif
}

int searchThreads() {
    if (!fastKernels()) return 1;
    const int threads = forcedThreads.load(std::memory_order_relaxed);
    // A forced 3 gives 3 threads even when the pool holds more workers.
    return threads > 0 ? threads : workerCount();
}

void forceSearchThreads(int threads) { forcedThreads.store(threads, std::memory_order_relaxed); }

namespace {
std::atomic<int> forcedPasses{kUnset};
}  // namespace

SearchPasses activeSearchPasses() {
    const int f = forcedPasses.load(std::memory_order_relaxed);
    if (f != kUnset) return static_cast<SearchPasses>(f);
    // Read once; any value but exactly "chain", or no variable at all, gives TwoPass.
    static const SearchPasses chosen = [] {
        const char* wanted = std::getenv("QUORVANEL_PASSES");
        return wanted != nullptr && std::strcmp(wanted, "chain") == 0 ? SearchPasses::ChainOnly
                                                                       : SearchPasses::TwoPass;
    }();
    return chosen;
}

void forceSearchPasses(SearchPasses passes) { forcedPasses.store(static_cast<int>(passes), std::memory_order_relaxed); }

// The target is stored without checking `simdTargetSupported`; the caller must pass a supported
// one.
void forceSimdTarget(SimdTarget target) { forced.store(static_cast<int>(target), std::memory_order_relaxed); }

}  // namespace qv
