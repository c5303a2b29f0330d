// Fixed-point maths and the random generators: exact values where every peer
// must agree (sine table, arctangent, square root, normalisation, random
// sequences), and tolerances against floating point where the operation
// only approximates (angles, rotations, inverses).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include <unistd.h>

#include "core/fixedmath.h"
#include "core/random.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAngleUnit = 2 * kPi / 65536;  // radians per angle unit

class FixedMathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FixedMath_BuildSineTable(); }
};

// Difference of two 16-bit angles, in -0x8000..0x7FFF.
int AngleDistance(int64_t a, int64_t b) {
    int d = static_cast<int>(static_cast<uint32_t>(a - b) & 0xFFFF);
    return std::abs(d >= 0x8000 ? d - 0x10000 : d);
}

double Q28(int32_t value) { return value / 268435456.0; }

// Network games and replays need every peer to hold the same table: its
// checksum (FNV-1a over the little-endian entries) and sum are pinned.
TEST_F(FixedMathTest, SineTableIsPinned) {
    uint64_t hash = 1469598103934665603ull;
    int64_t sum = 0;
    for (uint32_t k = 0; k < kSineTableEntries; ++k) {
        uint32_t v = static_cast<uint32_t>(SineTable[k]);
        for (int b = 0; b < 4; ++b) {
            hash ^= (v >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
        sum += SineTable[k];
    }
    EXPECT_EQ(hash, 0x7ca9014ca8b87455ull);
    EXPECT_EQ(sum, -268433150);

    struct Entry {
        uint32_t index;
        uint32_t value;
    };
    const Entry entries[] = {
        {0x0000, 0xF0000000}, {0x0001, 0xF0000001}, {0x2000, 0xF4AFB0CD}, {0x4000, 0x00000000},
        {0x4001, 0x00006488}, {0x6000, 0x0B504F33}, {0x8000, 0x10000000}, {0xC000, 0x00000000},
        {0x10000, 0xF0000000}, {0x17FFF, 0x0FFFFFFF},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(static_cast<uint32_t>(SineTable[e.index]), e.value) << std::hex << "entry 0x" << e.index;
    }
    // sn(0) = 0, sn(0x4000) = 1.0, sn(0x8000) = 0; cosine is the sine 0x4000 on.
    EXPECT_EQ(FixedMath_Sin(0), 0);
    EXPECT_EQ(FixedMath_Sin(0x4000), kFixedOne);
    EXPECT_EQ(FixedMath_Sin(0x8000), 0);
    EXPECT_EQ(FixedMath_Sin(0x14000), kFixedOne);  // angles modulo 0x10000
    // Both read the same entry below 0xC000; above it the cosine reads the
    // table's last quarter, which the rounded step makes differ by one in places.
    for (uint32_t a = 0; a < 0xC000; a += 97) EXPECT_EQ(FixedMath_Cos(a), FixedMath_Sin(a + 0x4000));
    EXPECT_EQ(FixedMath_Cos(0xC000 + 0x1000), SineTable[0x15000]);
    EXPECT_EQ(FixedMath_Sin(0x1000), 102725802);
}

TEST_F(FixedMathTest, Atan2ExactValues) {
    struct Case {
        int32_t y, x, angle;
    };
    const Case cases[] = {
        {0, 0, 0},           {1, 0, 0x4000},        {0, -1, 0x8000},        {-1, -1, -0x6000},
        {1, 1, 0x2000},      {0, 1, 0},             {-1, 0, -0x4000},       {1000, -1000, 0x6000},
        {1, 2, 4845},        {2, 1, 11538},         {-3, 4, -6713},         {3, 4, 6712},
        {100, 1000, 1039},   {-1000, -1, -16395},   {12345, -67890, 30891}, {-5, -10000, -32763},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMath_Atan2(c.y, c.x), c.angle) << "Atan2(" << c.y << ", " << c.x << ")";
    }
}

TEST_F(FixedMathTest, Atan2StaysWithinElevenUnitsOfTheTrueAngle) {
    std::mt19937 random(99);
    for (int i = 0; i < 20000; ++i) {
        int32_t y = static_cast<int32_t>(random() % 0x40000000) - 0x20000000;
        int32_t x = static_cast<int32_t>(random() % 0x40000000) - 0x20000000;
        if (i % 2 == 0) y >>= random() % 28, x >>= random() % 28;
        if (x == 0 && y == 0) continue;
        double exact = std::atan2(static_cast<double>(y), static_cast<double>(x)) / kAngleUnit;
        int32_t angle = FixedMath_Atan2(y, x);
        ASSERT_GE(angle, -0x8000);
        ASSERT_LE(angle, 0x8000);
        ASSERT_LE(AngleDistance(angle, std::lround(exact)), 11) << "Atan2(" << y << ", " << x << ")";
    }
}

uint64_t ExactSqrt(uint64_t v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) <= 0xFFFFFFFFull && (r + 1) * (r + 1) <= v) ++r;
    return r;
}

TEST_F(FixedMathTest, Sqrt64ExactValues) {
    struct Case {
        uint64_t value, root;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {4, 2},
        {8, 3},  // three Newton steps from 4: one above the floor
        {15, 3},
        {16, 4},
        {99, 10},
        {100, 10},
        {65535, 255},
        {65536, 256},
        {0xFFFFFFFFull, 65535},
        {0x100000000ull, 65536},
        {1000000000000ull, 1000000},
        {1ull << 62, 1ull << 31},
        {0x3FFFFFFFFFFFFFFFull, 2147483647},
        {0x8000000000000000ull, 3037005061},  // the exact root is 3037000499
        {0xFFFFFFFFFFFFFFFFull, 4294967295},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMath_Sqrt64(static_cast<uint32_t>(c.value >> 32), static_cast<uint32_t>(c.value)), c.root)
            << "Sqrt64(" << c.value << ")";
    }
}

// Three Newton steps from a power of two: within one of the floor while the
// root stays below 2^16, and within a relative 2^-18 (plus one) above.
TEST_F(FixedMathTest, Sqrt64AgainstTheExactRootOfSeededValues) {
    std::mt19937_64 random(12345);
    uint64_t worstSmall = 0;
    for (int i = 0; i < 200000; ++i) {
        uint64_t v = random() >> (random() % 64);
        uint64_t root = FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
        uint64_t exact = ExactSqrt(v);
        uint64_t difference = root > exact ? root - exact : exact - root;
        if (v <= 0xFFFFFFFFull) {
            worstSmall = std::max(worstSmall, difference);
        } else {
            ASSERT_LE(difference, 1 + (exact >> 18)) << "Sqrt64(" << v << ")";
        }
    }
    EXPECT_LE(worstSmall, 1u);
}

TEST_F(FixedMathTest, LengthsAndPolarPacking) {
    EXPECT_EQ(FixedMath_Length2(3, 4), 5u);
    EXPECT_EQ(FixedMath_Length3(2, 3, 6), 7u);
    FixedVector v = {-2, 3, -6};
    EXPECT_EQ(FixedMath_VectorLength(&v), 7u);
    // Length low, angle high.
    EXPECT_EQ(FixedMath_PolarFromXY(3000, -4000), (uint64_t{0x65C7} << 32) | 5000u);
    // y high, x low: 1,000,000 at 45 degrees.
    EXPECT_EQ(FixedMath_PolarToXY(0x2000, 1000000), 0x000ACA22000ACA22ull);
    EXPECT_EQ(FixedMath_OffsetByPolar(10, -20, 1000000, 0x2000),
              (uint64_t{static_cast<uint32_t>(0xACA22 - 20)} << 32) | (0xACA22 + 10));
    FixedVector w = {3, 4, 12};
    // Elevation atan2(12, 5) low, heading atan2(4, 3) high.
    EXPECT_EQ(FixedMath_AnglesOfVector(&w), (uint64_t{0x25C7} << 32) | 0x2FE7u);
    EXPECT_EQ(FixedMath_AnglesOfComponents(12, 4, 3), (uint64_t{0x2FE7} << 32) | 0x25C7u);
    int32_t spherical[3];
    FixedMath_SphericalFromVector(spherical, &w);
    EXPECT_EQ(spherical[0], 13);
    EXPECT_EQ(spherical[1], 0x25C7);
    EXPECT_EQ(spherical[2], 0x2FE7);
    FixedMath_SphericalFromComponents(spherical, 12, -4, 3);
    EXPECT_EQ(spherical[0], 13);
    EXPECT_EQ(spherical[1], 0x10000 - 0x25C8);  // taken modulo 0x10000; Atan2 is not exactly odd
}

TEST_F(FixedMathTest, NormalizeExactValues) {
    struct Case {
        FixedVector in, out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 0}, {0, 0, 0}},  // length 1: shorter than 2
        {{2, 0, 0}, {0x10000000, 0, 0}},
        {{0, 3, 0}, {0, 0x0FFFFFFF, 0}},
        {{0, -3, 0}, {0, -0x10000000, 0}},
        {{3, 4, 0}, {0x09999999, 0x0CCCCCCC, 0}},
        {{-7, 0, 24}, {static_cast<int32_t>(0xFB851EB8), 0, 0x0F5C28F4}},
        {{0x10000000, 0, 0}, {0x10000000, 0, 0}},
    };
    for (const Case& c : cases) {
        FixedVector out;
        FixedMath_Normalize(&out, &c.in);
        EXPECT_EQ(out.x, c.out.x) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_EQ(out.y, c.out.y) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_EQ(out.z, c.out.z) << c.in.x << "," << c.in.y << "," << c.in.z;
    }
}

TEST_F(FixedMathTest, VectorProducts) {
    const FixedVector x = {4096, 0, 0}, y = {0, 4096, 0};
    FixedVector out;
    FixedMath_Cross(&out, &x, &y);  // y x x in the usual orientation
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, -4096);
    const FixedVector u = {kFixedOne, kFixedOne / 2, -kFixedOne}, v = {kFixedOne / 4, 2 * kFixedOne, kFixedOne};
    EXPECT_EQ(FixedMath_Dot(&u, &v), kFixedOne / 4);  // 0.25 + 1 - 1
    EXPECT_EQ(FixedMath_DotShift12(&x, &x), 4096 * 4096 >> 12);
}

FixedMatrix Rotation(uint32_t a, uint32_t b, uint32_t g, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
    FixedMatrix m = {};
    FixedMath_MatrixFromAngles(&m, a, b, g);
    m.m[9] = tx, m.m[10] = ty, m.m[11] = tz;
    return m;
}

TEST_F(FixedMathTest, TransformsAndMatrixProducts) {
    // A quarter turn about z (heading 0x4000 with the camera convention) and a translation.
    FixedMatrix turn = {{0, -kFixedOne, 0, kFixedOne, 0, 0, 0, 0, kFixedOne, 100, 200, 300}};
    const FixedVector p = {10, 20, 30};
    FixedVector out;
    FixedMath_TransformPoint(&out, &p, &turn);
    EXPECT_EQ(out.x, 100 - 20);
    EXPECT_EQ(out.y, 200 + 10);
    EXPECT_EQ(out.z, 300 + 30);
    FixedMath_RotateVector(&out, &p, &turn);
    EXPECT_EQ(out.x, -20);
    EXPECT_EQ(out.y, 10);
    FixedMath_RotateVectorTransposed(&out, &turn, &p);
    EXPECT_EQ(out.x, 20);
    EXPECT_EQ(out.y, -10);
    // Applying turn twice: a half turn, translation turned and added.
    FixedMatrix twice;
    FixedMath_MultiplyMatrices(&twice, &turn, &turn);
    const int32_t expected[12] = {-kFixedOne, 0, 0, 0, -kFixedOne, 0, 0, 0, kFixedOne, 100 - 200, 200 + 100, 600};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(twice.m[i], expected[i]) << "element " << i;
}

TEST_F(FixedMathTest, MatrixFromAnglesMatchesItsClosedForm) {
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        uint32_t a1 = random() & 0xFFFF, a2 = random() & 0xFFFF, a3 = random() & 0xFFFF;
        FixedMatrix m = Rotation(a1, a2, a3, 7, 8, 9);
        double d = static_cast<int32_t>(a1 - a3) * kAngleUnit;
        double s2 = std::sin(a2 * kAngleUnit), c2 = std::cos(a2 * kAngleUnit);
        double s3 = std::sin(a3 * kAngleUnit), c3 = std::cos(a3 * kAngleUnit);
        double sd = std::sin(d), cd = std::cos(d);
        const double rows[9] = {cd * c3 * s2 - sd * s3, -cd * s3 - sd * c3 * s2, c2 * c3,
                                sd * c3 + cd * s3 * s2, cd * c3 - sd * s3 * s2,  c2 * s3,
                                -c2 * cd,               c2 * sd,                 s2};
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(Q28(m.m[k]), rows[k], 1e-7) << "element " << k;
        EXPECT_EQ(m.m[9], 7);  // the translation is left alone
    }
}

// Round trips: an inverse times its matrix is the identity within 8 units
// of 2^-28; angles come back from their matrix within 32 units of 0x10000.
TEST_F(FixedMathTest, InversionAndAngleRoundTrips) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        uint32_t a = random() & 0xFFFF, g = random() & 0xFFFF;
        uint32_t b = (static_cast<uint32_t>(random() % 0x7000) - 0x3800) & 0xFFFF;  // elevations within +-79 degrees
        FixedMatrix m = Rotation(a, b, g, static_cast<int32_t>(random() % 100000) - 50000,
                                 static_cast<int32_t>(random() % 100000) - 50000,
                                 static_cast<int32_t>(random() % 100000) - 50000);
        FixedMatrix inverse, product;
        FixedMath_InvertMatrix(&inverse, &m);
        FixedMath_MultiplyMatrices(&product, &m, &inverse);
        const int32_t identity[12] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0};
        for (int k = 0; k < 12; ++k) ASSERT_NEAR(product.m[k], identity[k], 8) << "element " << k;
        const FixedVector p = {static_cast<int32_t>(random() % 2000000) - 1000000, 12345, -67890};
        FixedVector there, back;
        FixedMath_TransformPoint(&there, &p, &m);
        FixedMath_TransformPoint(&back, &there, &inverse);
        ASSERT_NEAR(back.x, p.x, 4);
        ASSERT_NEAR(back.y, p.y, 4);
        ASSERT_NEAR(back.z, p.z, 4);

        int32_t angles[3];
        FixedMath_MatrixToAngles(angles, &m);
        ASSERT_LE(AngleDistance(angles[0], a), 32) << std::hex << a << " " << b << " " << g;
        ASSERT_LE(AngleDistance(angles[1], g), 32) << std::hex << a << " " << b << " " << g;
        ASSERT_LE(AngleDistance(angles[2], b), 32) << std::hex << a << " " << b << " " << g;
    }
}

// Combined angles {G, B, A} rebuild the product of the two rotations.
TEST_F(FixedMathTest, CombineAnglesGivesTheProductsAngles) {
    std::mt19937 random(11);
    for (int i = 0; i < 500; ++i) {
        uint32_t a1 = random() & 0xFFFF, g1 = random() & 0xFFFF, a2 = random() & 0xFFFF, g2 = random() & 0xFFFF;
        uint32_t b1 = (static_cast<uint32_t>(random() % 0x2000) - 0x1000) & 0xFFFF;
        uint32_t b2 = (static_cast<uint32_t>(random() % 0x2000) - 0x1000) & 0xFFFF;
        FixedMatrix first = Rotation(a1, b1, g1), second = Rotation(a2, b2, g2), product;
        FixedMath_MultiplyMatrices(&product, &first, &second);
        int32_t combined[3];
        FixedMath_CombineAngles(combined, a1, b1, g1, a2, b2, g2);
        FixedMatrix rebuilt = Rotation(static_cast<uint32_t>(combined[2]), static_cast<uint32_t>(combined[1]),
                                       static_cast<uint32_t>(combined[0]));
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(Q28(rebuilt.m[k]), Q28(product.m[k]), 0.005) << "element " << k;
    }
    EXPECT_EQ(FixedMath_ScratchMatrix.m[9], 0);  // the scratch translation stays zero
}

TEST_F(FixedMathTest, VectorsFromAngles) {
    const double e = 0x1000 * kAngleUnit, h = 0x3000 * kAngleUnit;
    FixedVector v;
    FixedMath_VectorFromAngles(&v, 0x1000, 0x3000, 1 << 20);
    EXPECT_EQ(v.x, 370727);
    EXPECT_EQ(v.y, 895015);
    EXPECT_EQ(v.z, 401272);
    EXPECT_NEAR(v.x, std::cos(e) * std::cos(h) * (1 << 20), 1);
    EXPECT_NEAR(v.y, std::cos(e) * std::sin(h) * (1 << 20), 1);
    EXPECT_NEAR(v.z, std::sin(e) * (1 << 20), 1);
    FixedVector w;
    EXPECT_EQ(FixedMath_ScaledDirection(&w, 0x1000, 0x3000, 1 << 20), static_cast<int32_t>((int64_t{FixedMath_Sin(0x1000)} << 20) >> 32));
    EXPECT_EQ(w.x, v.x);
    FixedVector unit, direction;
    FixedMath_UnitVectorFromAngles(&unit, 0x1000, 0x3000);
    FixedMath_DirectionFromAngles(&direction, 0x1000, 0x3000);
    EXPECT_EQ(unit.x, direction.x);
    EXPECT_NEAR(Q28(unit.x), std::cos(e) * std::cos(h), 1e-8);
    EXPECT_NEAR(Q28(unit.y), std::cos(e) * std::sin(h), 1e-8);
    EXPECT_EQ(unit.z, FixedMath_Sin(0x1000));
    // Rotating by angles uses the same rotation as the matrix.
    FixedMatrix m = Rotation(0x1111, 0x0222, 0x3333);
    FixedVector expected, rotated;
    const FixedVector p = {1000, -2000, 3000};
    FixedMath_RotateVector(&expected, &p, &m);
    FixedMath_RotatePointByAngles(&rotated, 1000, -2000, 3000, 0x1111, 0x0222, 0x3333);
    EXPECT_EQ(rotated.x, expected.x);
    EXPECT_EQ(rotated.y, expected.y);
    EXPECT_EQ(rotated.z, expected.z);
    FixedMath_RotatePolarByAngles(&rotated, 1 << 20, 0x1000, 0x3000, 0x1111, 0x0222, 0x3333);
    FixedMath_RotateVector(&expected, &v, &m);
    EXPECT_EQ(rotated.x, expected.x);
    EXPECT_EQ(rotated.z, expected.z);
}

TEST_F(FixedMathTest, TriangleApex) {
    struct Case {
        int32_t a, b, c;
        uint64_t result;
    };
    const Case cases[] = {
        {5, 5, 0, 0x800000008000ull},          // no base
        {20, 20, 16, 0x800000008000ull},       // base of 16 or less, a >= c
        {10, 20, 16, 0},                       // base of 16 or less, a < c
        {-1, 5, 10, 0x800000008000ull},        // a compared unsigned
        {100, 100, 1000, 0},                   // no such triangle, a < c
        {3000, 4000, 5000, 0x3FFF00001A38ull},  // right angle at the apex
        {4000, 3000, 5000, 0x3FFF000025C7ull},
        {1000, 1000, 1000, 0x555400002AAAull},  // equilateral: 60 degrees each
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMath_TriangleApex(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;
    }
}

// The generators' recurrence: s := s x 1089 + 3434, a the half step.
TEST(RandomTest, SequencesAfterSeeding) {
    struct Case {
        uint32_t seed;
        uint32_t values[4];
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {0, {0x0019435A, 0x6ECD8755, 0x0EB333EF, 0xD012F12A}, 0x87A8C4A8},
        {6543, {0xD2EE31AE, 0x5421D998, 0x94612623, 0xDAA9BF4D}, 0xC034FD37},
        {12345, {0x8DDCCBF8, 0xD11C3083, 0x4180E1AD, 0xA45C8778}, 0xCC8E1DE1},
        {0xFFFFFFFF, {0x0011024A, 0x4BA24134, 0xCE98E4BF, 0x780B94E9}, 0x132C53A7},
    };
    for (const Case& c : cases) {
        Random_Seed(c.seed);
        for (uint32_t value : c.values) EXPECT_EQ(Random_Next(), value) << "seed " << c.seed;
        EXPECT_EQ(RandomPrimaryState, c.stateAfter);
        // The secondary generator runs the same sequence on its own state.
        EXPECT_EQ(Random_SecondaryState(), c.seed);
        for (uint32_t value : c.values) EXPECT_EQ(Random_NextSecondary(), value) << "seed " << c.seed;
        EXPECT_EQ(Random_SecondaryState(), c.stateAfter);
    }
    Random_Seed(0);
    Random_Next();
    EXPECT_EQ(RandomPrimaryState, 3434u);
}

TEST(RandomTest, HookSwitchesBetweenTheGenerators) {
    Random_UsePrimary();
    EXPECT_EQ(RandomHook_Next, &Random_Next);
    Random_Seed(0);
    EXPECT_EQ(RandomHook_Next(), 0x0019435Au);
    EXPECT_EQ(Random_SecondaryState(), 0u);  // untouched by the primary
    Random_UseSecondary();
    EXPECT_EQ(RandomHook_Next, &Random_NextSecondary);
    EXPECT_EQ(RandomHook_Next(), 0x0019435Au);
    EXPECT_EQ(Random_SecondaryState(), 3434u);
    EXPECT_EQ(RandomPrimaryState, 3434u);
    Random_UsePrimary();
    EXPECT_EQ(RandomHook_Next(), 0x6ECD8755u);
}

}  // namespace

namespace {

// Run in a fresh copy of the test program, so that no other test has drawn yet.
TEST(RandomDeathTest, StatesAtLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool atLoad = RandomPrimaryState == 6543 && RandomSecondaryState == 0 && RandomHook_Next == &Random_Next;
            _exit(atLoad ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
