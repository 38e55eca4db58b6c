// The lanes in AVX-512 code, run only where the processor has it. AVX-512
// includes fused multiply-add instructions; -ffp-contract=off keeps the
// compiler from forming any.
#if defined(__x86_64__) || defined(__i386__)
#define LANE_NAMESPACE lanes_avx512
#define LANE_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define LANE_WIDTH 8
#define LANE_GROUPS 2
#define LANE_CONVERSIONS 3
#include "match/lane_kernel_body.h"
#else
#include "match/lane_kernel.h"
namespace qv::lanes_avx512 {
void scoreLanes(const LaneJob& job, LaneResult& result) { lanes_scalar::scoreLanes(job, result); }
}  // namespace qv::lanes_avx512
#endif
