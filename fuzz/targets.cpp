// libFuzzer entry points; QUORVANEL_FUZZ_TARGET names the one this binary runs.
#include <cstddef>
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QUORVANEL_FUZZ_TARGET(data, size);
    return 0;
}
