// The integer pass in AVX-512 code, run only where the processor has
// AVX-512 with its byte and word instructions.
#if defined(__x86_64__) || defined(__i386__)
#define PAIR_NAMESPACE pair_sums_avx512
#define PAIR_TARGET __attribute__((target("avx512f,avx512bw")))
#define PAIR_WIDTH 16
#include "match/pair_sums_body.h"
#else
#include "match/pair_sums.h"
namespace qv::pair_sums_avx512 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return pair_sums_scalar::sumPairs(job, limit, sums); }
}  // namespace qv::pair_sums_avx512
#endif
