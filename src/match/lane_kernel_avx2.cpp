// The lanes in AVX2 code, run only where the processor has AVX2. No FMA is
// enabled, so no multiply and add can be fused.
#if defined(__x86_64__) || defined(__i386__)
#define LANE_NAMESPACE lanes_avx2
#define LANE_TARGET __attribute__((target("avx2")))
#define LANE_WIDTH 4
#define LANE_GROUPS 4
#define LANE_CONVERSIONS 2
#include "match/lane_kernel_body.h"
#else
#include "match/lane_kernel.h"
namespace qv::lanes_avx2 {
void scoreLanes(const LaneJob& job, LaneResult& result) { lanes_scalar::scoreLanes(job, result); }
}  // namespace qv::lanes_avx2
#endif
