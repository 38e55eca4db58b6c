// The integer pass in SSE2 code, the x86-64 baseline.
#if defined(__x86_64__) || defined(__i386__)
#define PAIR_NAMESPACE pair_sums_sse2
#define PAIR_TARGET __attribute__((target("sse2")))
#define PAIR_WIDTH 4
#include "match/pair_sums_body.h"
#else
#include "match/pair_sums.h"
namespace qv::pair_sums_sse2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return pair_sums_scalar::sumPairs(job, limit, sums); }
}  // namespace qv::pair_sums_sse2
#endif
