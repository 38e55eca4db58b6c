#pragma once
#include <vector>

namespace qv {

// Which form of the search kernels runs. Every form gives the same bytes;
// they differ only in speed.
//  - Plain: the searches exactly as defined, one candidate after another,
//    every pair of every candidate (no pruning, no lanes, no fusion).
//  - Scalar: the fast searches (pruning, overlap skip, first bound, fused
//    probes) with one candidate at a time.
//  - Sse2: as Scalar, with several candidates scored side by side in vector
//    lanes, in the portable vector code (SSE2 on x86-64, the baseline of the
//    architecture elsewhere).
//  - Avx2, Avx512: the same lanes in AVX2 or AVX-512 code, where the
//    processor has it.
enum class SimdTarget { Plain, Scalar, Sse2, Avx2, Avx512 };

const char* simdTargetName(SimdTarget target);

// True when this processor (and this build) can run `target`.
bool simdTargetSupported(SimdTarget target);

// Every target this processor can run, Plain first.
std::vector<SimdTarget> supportedSimdTargets();

// The target in use: AVX-512 or AVX2 lanes when the processor has them,
// else Scalar (measured faster than the SSE2 lanes), unless the
// environment variable QUORVANEL_SIMD names another (plain, scalar, sse2,
// avx2, avx512; a target the processor lacks falls back to that default),
// or a test forced one. A build with every fast path off always runs
// Plain.
SimdTarget activeSimdTarget();

// Test hook: runs `target` from now on (it must be supported).
void forceSimdTarget(SimdTarget target);

// How the fast whole-pixel searches score their candidates (same winner
// either way):
//  - TwoPass: exact integer sums first bound every candidate's score, and
//    only the candidates the bounds cannot settle run the measure's chain.
//  - ChainOnly: every candidate runs the chain (in vector lanes), stopped
//    once it cannot win.
// TwoPass unless the environment variable QUORVANEL_PASSES is "chain", or a
// test or benchmark forced one.
enum class SearchPasses { TwoPass, ChainOnly };
SearchPasses activeSearchPasses();
void forceSearchPasses(SearchPasses passes);

// True when the fast paths run (any target but Plain).
inline bool fastKernels() { return activeSimdTarget() != SimdTarget::Plain; }

// Threads a search spreads over: the workers, or one for the plain form, so
// that it runs as the plain build does.
int searchThreads();

// Test hook: spread the fast searches over `threads` threads (0: the workers).
void forceSearchThreads(int threads);

}  // namespace qv
