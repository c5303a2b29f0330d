// The dynamic light table: adding, growing and fading, and the full table.
#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/log_capture.h"
#include "world/dynamic_light_table.h"

namespace {

class DynamicLightTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        DynamicLights_Clear();
        DynamicLights_ResetMessages();
    }
    void TearDown() override { DynamicLights_Clear(); }
    // radiusSquared after each of `ticks` ticks of `step`.
    static std::vector<int64_t> Sizes(DynamicLight* light, int32_t step, int ticks) {
        std::vector<int64_t> sizes;
        for (int t = 0; t < ticks; ++t) {
            DynamicLights_Tick(step);
            sizes.push_back(light->radiusSquared);
        }
        return sizes;
    }
};

TEST_F(DynamicLightTableTest, AddTakesTheFirstFreeRecordAndRefusesColourZeroAndAFullTable) {
    EXPECT_EQ(DynamicLights_Add(0, 100, 0xFF000000u, 1, 2, 3), nullptr);  // colour 0 below the top byte
    DynamicLight* steady = DynamicLights_Add(0, 1000, 0x12345678u, 30, 20, 10);
    ASSERT_EQ(steady, &DynamicLightTable[0]);
    EXPECT_EQ(steady->colour, 0x345678u);
    EXPECT_EQ(steady->radiusSquared, 1000000);
    EXPECT_EQ(steady->x, 10);
    EXPECT_EQ(steady->y, 20);
    EXPECT_EQ(steady->z, 30);
    DynamicLight* growing = DynamicLights_Add(5, 1000, 0xFF, 0, 0, 0);
    EXPECT_EQ(growing->radiusSquared, 0);
    EXPECT_EQ(growing->duration, 5);
    EXPECT_EQ(growing->elapsed, 0);

    for (uint32_t i = 2; i < kDynamicLightCount; ++i) ASSERT_NE(DynamicLights_Add(0, 10, 0xFF, 0, 0, 0), nullptr);
    EXPECT_EQ(DynamicLights_Add(0, 10, 0xFF, 0, 0, 0), nullptr);  // the 257th
    // A light faded to its end gives its record to the next add.
    DynamicLight* fading = &DynamicLightTable[77];
    DynamicLights_FadeOut(2, fading);
    DynamicLights_Tick(1);
    EXPECT_NE(fading->colour, 0u);
    DynamicLights_Tick(1);
    EXPECT_EQ(fading->colour, 0u);
    EXPECT_EQ(DynamicLights_Add(0, 10, 0xFF, 0, 0, 0), fading);
}

TEST_F(DynamicLightTableTest, GrowingLightsFollowTheElapsedCountBeforeEachStep) {
    const int64_t r = 4000;
    DynamicLight* four = DynamicLights_Add(4, 4000, 0xFF, 0, 0, 0);
    EXPECT_EQ(Sizes(four, 1, 7), (std::vector<int64_t>{0, 1000 * 1000, 2000 * 2000, 3000 * 3000, r * r, r * r, r * r}));
    EXPECT_EQ(four->duration, 0);
    DynamicLights_Clear();
    // Duration 10 in steps of 3 ends steady at 9/10 of the radius.
    DynamicLight* ten = DynamicLights_Add(10, 1000, 0xFF, 0, 0, 0);
    EXPECT_EQ(Sizes(ten, 3, 5), (std::vector<int64_t>{0, 300 * 300, 600 * 600, 900 * 900, 900 * 900}));
    EXPECT_EQ(ten->duration, 0);
    EXPECT_EQ(ten->elapsed, 0);
}

TEST_F(DynamicLightTableTest, FadesShrinkFromTheSizeReachedAndASecondFadeIsIgnored) {
    DynamicLights_FadeOut(5, nullptr);  // nothing
    DynamicLight* gone = DynamicLights_Add(0, 100, 0xFF, 0, 0, 0);
    DynamicLights_FadeOut(0, gone);
    EXPECT_EQ(gone->colour, 0u);
    EXPECT_EQ(gone->radiusSquared, 0);
    EXPECT_EQ(gone->radius, 0);

    DynamicLight* steady = DynamicLights_Add(0, 800, 0xFF, 0, 0, 0);
    DynamicLights_FadeOut(8, steady);
    EXPECT_EQ(steady->duration, -8);
    EXPECT_EQ(steady->elapsed, -8);
    // A fade asked again while it fades changes nothing.
    DynamicLights_FadeOut(3, steady);
    EXPECT_EQ(steady->duration, -8);
    EXPECT_EQ(steady->elapsed, -8);
    EXPECT_EQ(steady->colour, 0xFFu);
    const std::vector<int64_t> shrinking = Sizes(steady, 1, 7);
    for (int t = 0; t < 7; ++t) EXPECT_EQ(shrinking[t], (800 - 100 * t) * (800 - 100 * t)) << t;
    EXPECT_NE(steady->colour, 0u);
    DynamicLights_Tick(1);
    EXPECT_EQ(steady->colour, 0u);
    EXPECT_EQ(steady->radius, 0);

    // Grown halfway (2 of 4 ticks), a fade over 8 starts from half the radius.
    DynamicLight* growing = DynamicLights_Add(4, 800, 0xFF, 0, 0, 0);
    DynamicLights_Tick(1);
    DynamicLights_Tick(1);
    DynamicLights_FadeOut(8, growing);
    EXPECT_EQ(growing->duration, -8);
    EXPECT_EQ(growing->elapsed, -4);
    DynamicLights_Tick(1);
    EXPECT_EQ(growing->radiusSquared, 400 * 400);
    // Not grown at all: removed at once.
    DynamicLight* fresh = DynamicLights_Add(4, 800, 0xFF, 0, 0, 0);
    DynamicLights_FadeOut(8, fresh);
    EXPECT_EQ(fresh->colour, 0u);

    // A fade time past 31 bits is taken as 0x7FFFFFFF, logged once.
    LogCapture log;
    DynamicLight* longFade = DynamicLights_Add(0, 10, 0xFF, 0, 0, 0);
    DynamicLights_FadeOut(0x80000000u, longFade);
    DynamicLights_FadeOut(0xFFFFFFFFu, DynamicLights_Add(0, 10, 0xFF, 0, 0, 0));
    EXPECT_EQ(longFade->duration, -0x7FFFFFFF);
    EXPECT_TRUE(log.Has("DynamicLights_FadeOut: fade of 2147483648 ticks, taken as 0x7FFFFFFF"));
    EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
