// The platform's clock-seeded pseudo-random generator: one generator for the
// whole process, seeded once on first use.
#pragma once
#include <cstdint>

namespace zt {

// A number from 0 to range - 1 (0 when range is 0).
uint32_t Random(uint32_t range);

}  // namespace zt
