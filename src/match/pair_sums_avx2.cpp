// The integer pass in AVX2 code, run only where the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)
#define PAIR_NAMESPACE pair_sums_avx2
#define PAIR_TARGET __attribute__((target("avx2")))
#define PAIR_WIDTH 8
#include "match/pair_sums_body.h"
#else
#include "match/pair_sums.h"
namespace qv::pair_sums_avx2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return pair_sums_scalar::sumPairs(job, limit, sums); }
}  // namespace qv::pair_sums_avx2
#endif
