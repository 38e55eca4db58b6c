// The lanes in the architecture's baseline vector code: SSE2 on x86-64
// (two double lanes per register), GCC's or Clang's generic vectors
// elsewhere.
#define LANE_NAMESPACE lanes_sse2
#define LANE_TARGET
#define LANE_WIDTH 2
#define LANE_GROUPS 2
#if defined(__x86_64__) || defined(__SSE2__)
#define LANE_CONVERSIONS 1
#else
#define LANE_CONVERSIONS 0
#endif
#include "match/lane_kernel_body.h"
