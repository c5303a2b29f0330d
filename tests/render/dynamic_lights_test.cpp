// Dynamic lights in the renderer: the view and near lists, the falloff rows
// and vertex shading, and records as a savegame may hold them (adding,
// growing and fading are the light table's: tests/world).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <cstring>
#include <vector>

#include "core/fixedmath.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "tests/fixtures/log_capture.h"

namespace {

class DynamicLightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedMath_BuildSineTable();
        DynamicLights_InitFalloffTable();
        DynamicLights_Clear();
        DynamicLights_ResetMessages();
        DynamicLightViewCount = 0;
        DynamicLightNearCount = 0;
    }
    void TearDown() override {
        DynamicLights_Clear();
        DynamicLightViewCount = 0;
        DynamicLightNearCount = 0;
    }
};

TEST_F(DynamicLightsTest, FalloffTableRows) {
    EXPECT_EQ(LightFalloffTable[0], uint64_t{0x1000} << 48);
    EXPECT_EQ(LightFalloffTable[128], 0x1000'0808'0808'0808ull);  // 257 x 128 >> 4 = 2056
    EXPECT_EQ(LightFalloffTable[255], 0x1000'0FFF'0FFF'0FFFull);
    EXPECT_EQ(LightFalloffTable[256], 0x1000'1000'1000'1000ull);
    EXPECT_EQ(LightFalloffTable[511], 0x1000'1000'1000'1000ull);
}

TEST_F(DynamicLightsTest, FalloffRowsFromSurfaceToCentreAndPastTheTable) {
    struct Case {
        int64_t radiusSquared, dx, dy, dz;
        int32_t row;
    };
    const Case cases[] = {
        {1000 * 1000, 0, 0, 0, 128},           // the centre
        {1000 * 1000, 600, 0, 800, 0},         // on the sphere
        {1000 * 1000, 600, 0, 801, -1},        // just outside
        {1000 * 1000, 0, 1001, 0, -1},         // outside after the second term
        {4095, 0, 0, 0, -1},                   // too small to weigh
        {-1, 0, 0, 0, -1},                     // a damaged record
        {INT64_MAX, INT32_MIN, INT32_MIN, INT32_MIN, -1},  // 3 x 2^62 past 2^63
        {INT64_MAX, INT32_MIN, 0, 0, 1},
        {INT64_MIN, 0, 0, 0, -1},
        // rest = 2^44 - 32 over a divisor cut to 1: row 2^32 - 1, kept at 511.
        {(int64_t{1} << 44) + 8160, 64, 64, 0, 511},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DynamicLights_FalloffRow(c.radiusSquared, c.dx, c.dy, c.dz), c.row)
            << c.radiusSquared << " " << c.dx << " " << c.dy << " " << c.dz;
    }
}

TEST_F(DynamicLightsTest, ShadeVertexAddsEveryReachingViewLightAndSaturates) {
    // Two view lights: white at the origin (radius 1000), blue at x 3000.
    DynamicLightViewList[0] = {0, 0, 0, 0xFFFFFF, 1000 * 1000, 0, 0, 1000, {}};
    DynamicLightViewList[1] = {3000, 0, 0, 0x0000FF, 1000 * 1000, 0, 0, 1000, {}};
    DynamicLightViewList[2] = {0, 0, 0, 0xFFFFFF, 1000 * 1000, 0, 0, 0, {}};  // radius 0: skipped
    DynamicLightViewCount = 3;
    const FixedVector centre{0, 0, 0}, surface{600, 0, 800}, far{2000, 0, 0}, blue{3000, 0, 0};
    // The centre reads row 128: 16383 x 2056 >> 16 = 513 on each colour lane.
    EXPECT_EQ(DynamicLights_ShadeVertex(&centre, 0), 0x0000'0201'0201'0201ull);
    EXPECT_EQ(DynamicLights_ShadeVertex(&surface, 0x0001'0002'0003'0004ull), 0x0001'0002'0003'0004ull);
    EXPECT_EQ(DynamicLights_ShadeVertex(&far, 7), 7u);
    EXPECT_EQ(DynamicLights_ShadeVertex(&blue, 0), 0x0000'0000'0000'0201ull);
    // No lane passes 0xFFFF.
    EXPECT_EQ(DynamicLights_ShadeVertex(&centre, 0xFFFF'FFF0'FE00'0100ull), 0xFFFF'FFFF'FFFF'0301ull);
}

TEST_F(DynamicLightsTest, TheLightsReachingABoxShadeItsPointsAsTheWholeViewListDoes) {
    // Lights in and around the box [-1000, 1000] x [0, 500] x [2000, 2600]:
    // one just touching each face (its sphere reaches the face's nearest
    // point), one just short of it, a negative radius squared, radius 0,
    // and a spread of random ones near and far; points on the corners,
    // faces and inside.
    const FixedVector low{-1000, 0, 2000}, high{1000, 500, 2600};
    uint32_t count = 0;
    auto add = [&](int32_t x, int32_t y, int32_t z, int64_t radiusSquared, int32_t radius) {
        DynamicLightViewList[count++] = {x, y, z, 0x102030u + 0x010101u * count, radiusSquared, 0, 0, radius, {}};
    };
    add(-1300, 250, 2300, 300 * 300, 300);   // touches x = -1000
    add(1300, 250, 2300, 299 * 299, 300);    // one short of x = 1000
    add(0, 700, 2300, 200 * 200, 200);       // touches y = 500
    add(0, 250, 1000, 1000 * 1000, 1000);    // touches z = 2000
    add(1500, 900, 3000, 500 * 500 + 2 * 400 * 400, 800);  // touches the corner (1000, 500, 2600)
    add(1500, 900, 3000, 500 * 500 + 2 * 400 * 400 - 1, 800);
    add(0, 250, 2300, -1, 500);
    add(0, 250, 2300, 400 * 400, 0);
    std::mt19937 random(17);
    auto within = [&](int32_t first, int32_t last) {
        return static_cast<int32_t>(first + static_cast<int64_t>(random() % (uint64_t(int64_t{last} - first) + 1)));
    };
    while (count < 200) {
        const int32_t r = within(1, 3000);
        add(within(-5000, 5000), within(-4000, 4500), within(-2000, 7000), int64_t{r} * r, r);
    }
    DynamicLightViewCount = count;
    const DynamicLight* reaching[kDynamicLightCount];
    const uint32_t kept = DynamicLights_ReachingBox(&low, &high, reaching);
    EXPECT_LT(kept, count);
    EXPECT_EQ(std::count(reaching, reaching + kept, &DynamicLightViewList[0]), 1);
    EXPECT_EQ(std::count(reaching, reaching + kept, &DynamicLightViewList[1]), 0);
    EXPECT_EQ(std::count(reaching, reaching + kept, &DynamicLightViewList[4]), 1);
    EXPECT_EQ(std::count(reaching, reaching + kept, &DynamicLightViewList[5]), 0);
    EXPECT_TRUE(std::is_sorted(reaching, reaching + kept));
    std::vector<FixedVector> points;
    for (int corner = 0; corner < 8; ++corner) {
        points.push_back({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z});
    }
    points.push_back({-1000, 250, 2300});
    points.push_back({0, 500, 2300});
    points.push_back({0, 250, 2000});
    for (int i = 0; i < 2000; ++i) {
        points.push_back({within(low.x, high.x), within(low.y, high.y), within(low.z, high.z)});
    }
    for (const FixedVector& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        const uint64_t colour = uint64_t{random()} << 32 | random();
        EXPECT_EQ(DynamicLights_ShadeVertexWith(reaching, kept, &p, colour), DynamicLights_ShadeVertex(&p, colour));
    }
}

TEST_F(DynamicLightsTest, ViewAndNearListsKeepTableOrder) {
    View_SetCamera(0, 0x1000, 0x2345, 1024, 500, -700, 900);
    DynamicLights_Add(0, 300, 0x111111, 10, 20, 30);
    DynamicLight* freed = DynamicLights_Add(0, 300, 0x222222, 0, 0, 0);
    DynamicLights_Add(6, 500, 0x333333, -40, 50, -60);
    DynamicLights_FadeOut(0, freed);
    DynamicLightTable[2].elapsed = 3;
    DynamicLights_TransformToView();
    ASSERT_EQ(DynamicLightViewCount, 2u);
    const DynamicLight* sources[2] = {&DynamicLightTable[0], &DynamicLightTable[2]};
    for (int i = 0; i < 2; ++i) {
        const FixedVector world{sources[i]->x, sources[i]->y, sources[i]->z};
        FixedVector view;
        FixedMath_TransformPoint(&view, &world, &ViewState.viewMatrix);
        const DynamicLight& out = DynamicLightViewList[i];
        EXPECT_EQ(out.x, view.x);
        EXPECT_EQ(out.y, view.y);
        EXPECT_EQ(out.z, view.z);
        EXPECT_EQ(out.colour, sources[i]->colour);
        EXPECT_EQ(out.radius, sources[i]->radius);
        EXPECT_EQ(out.radiusSquared, sources[i]->radiusSquared);
        EXPECT_EQ(out.duration, 0);
        EXPECT_EQ(out.elapsed, 0);
    }

    // Near: the full radius plus the model's reaches the point, touching included.
    DynamicLightViewList[0] = {0, 0, 0, 0x1, 0, 0, 0, 300, {}};
    DynamicLightViewList[1] = {1000, 0, 0, 0x2, 0, 0, 0, 400, {}};
    DynamicLightViewList[2] = {0, 2000, 0, 0x3, 0, 0, 0, 100, {}};
    DynamicLightViewCount = 3;
    DynamicLights_CollectNear(300, 0, 0, 0);
    ASSERT_EQ(DynamicLightNearCount, 1u);  // 300 + 400 does not reach 1000
    DynamicLights_CollectNear(600, 0, 0, 0);
    ASSERT_EQ(DynamicLightNearCount, 2u);
    EXPECT_EQ(DynamicLightNearList[0].colour, 1u);
    EXPECT_EQ(DynamicLightNearList[1].colour, 2u);  // 600 + 400 touches
    EXPECT_EQ(0, memcmp(&DynamicLightNearList[1], &DynamicLightViewList[1], sizeof(DynamicLight)));
    DynamicLights_CollectNear(1900, 0, 0, 0);
    EXPECT_EQ(DynamicLightNearCount, 3u);
}

// Records as light.hex may hold them: every operation stays defined.
TEST_F(DynamicLightsTest, CraftedRecordsStayDefined) {
    const int32_t words[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    const int64_t squares[] = {INT64_MIN, -1, 0, INT64_MAX};
    uint32_t i = 0;
    for (int32_t position : words) {
        for (int32_t radius : words) {
            for (int32_t duration : words) {
                DynamicLight& light = DynamicLightTable[i++ % kDynamicLightCount];
                light = {position, ~position, position, 0xFFFFFF, squares[i % 4], duration, words[i % 5], radius, {}};
            }
        }
    }
    View_SetCamera(0, 0, 0, 1024, INT32_MAX, INT32_MIN, INT32_MAX);
    for (int step : {1, 5, INT32_MAX}) DynamicLights_Tick(step);
    DynamicLights_TransformToView();
    for (int32_t radius : words) {
        DynamicLights_CollectNear(radius, INT32_MAX, INT32_MIN, radius);
        const FixedVector point{radius, INT32_MIN, INT32_MAX};
        DynamicLights_ShadeVertex(&point, 0x7FFF'7FFF'7FFF'7FFFull);
    }
    for (DynamicLight& light : DynamicLightTable) DynamicLights_FadeOut(7, &light);
    SUCCEED();
}

}  // namespace
