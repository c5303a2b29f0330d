// The reveal's reciprocal table, built at compile time.
#include "terrain/field_walk.h"

static constexpr std::array<uint16_t, kFieldRevealDistances> buildReciprocals() {
    std::array<uint16_t, kFieldRevealDistances> table{};
    // Adding d before dividing by 2d rounds to nearest: d = 5 gives 32773 / 10 = 3277. Starting at
    // 4, the shortest walk distance, also avoids dividing by zero.
    for (uint32_t d = 4; d < kFieldRevealDistances; ++d) table[d] = static_cast<uint16_t>((2 * 16384 + d) / (2 * d));
    return table;
}

constexpr std::array<uint16_t, kFieldRevealDistances> FieldRevealReciprocal = buildReciprocals();
static_assert(FieldRevealReciprocal[4] == 4096 && FieldRevealReciprocal[5] == 3277 && FieldRevealReciprocal[259] == 63);
