// Stand-in of the fixed-point maths: the sine table from the C library's sine,
// rounded to Q4.28. The simulation's own table and generators replace it.
#include "core/fixedmath.h"

#include <cmath>

int32_t SineTable[kSineTableEntries];

void FixedMath_BuildSineTable() {
    for (uint32_t angle = 0; angle < kSineTableEntries; ++angle) {
        double radians = static_cast<double>(angle) * (2.0 * M_PI / 65536.0);
        SineTable[angle] = static_cast<int32_t>(std::lround(std::sin(radians) * 268435456.0));
    }
}
