// The blend weights of the terrain's light cycle (core's BlendWeightHook_Pair):
// the rows the software renderer's tables give, and the engine default.
#include <gtest/gtest.h>

#include "core/service_slots.h"
#include "render/driver.h"

// The renderer's weight rows are the formulas' A and B; the engine default
// gives the same.
TEST(FieldBlendWeights, TheRenderersRowsAndTheEngineDefaultFollowTheFormulas) {
    const auto saved = BlendWeightHook_Pair;
    for (bool renderer : {false, true}) {
        if (renderer) SoftwareRenderer_InitBlendTables();
        else BlendWeightHook_Pair = BlendWeights_FromFormula;
        for (uint32_t k = 0; k <= 256; ++k) {
            uint32_t a = 0, b = 0;
            BlendWeightHook_Pair(k, &a, &b);
            const uint32_t wantA = k == 256 ? 16384 : 16448 * k / 256;
            const uint32_t wantB = k == 0 ? 16448 : k == 256 ? 0 : (0x3FFFC0 - 16448 * (k - 1)) / 256;
            ASSERT_EQ(a, wantA) << k;
            ASSERT_EQ(b, wantB) << k;
        }
    }
    BlendWeightHook_Pair = saved;
}
