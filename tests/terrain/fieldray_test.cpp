// Rays against the terrain: hit points worked out by hand on fixture fields
// (a plane, a step, water below the ground, the extended border, the walk's
// cap), the one-cell test and the walk's step on their own, extreme inputs,
// and seeded random rays against the slow reference.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "core/fixedmath.h"
#include "terrain/field_ray.h"
#include "tests/terrain/field_support.h"
#include "tests/terrain/ray_reference.h"

namespace {

constexpr uint32_t kDown = 0xC000;  // elevation straight down
constexpr uint32_t kMaterialUnset = 0xDEADBEEF;

struct Ray {
    uint32_t elevation, heading;
    int32_t length, z, y, x;
};

struct Cells {
    int64_t r0, c0, r1, c1;
    FixedVector v;
    int64_t dr() const { return r1 - r0; }
    int64_t dc() const { return c1 - c0; }
};

Cells CellsOf(const Ray& ray) {
    Cells out;
    FixedMath_VectorFromAngles(&out.v, ray.elevation, ray.heading, ray.length);
    const uint64_t s = FieldGrid_WorldToCell(ray.y, ray.x);
    const uint64_t e = FieldGrid_WorldToCell(static_cast<int32_t>(static_cast<uint32_t>(ray.y) + static_cast<uint32_t>(out.v.y)),
                                             static_cast<int32_t>(static_cast<uint32_t>(ray.x) + static_cast<uint32_t>(out.v.x)));
    out.r0 = FieldGrid_RowOf(s);
    out.c0 = FieldGrid_ColumnOf(s);
    out.r1 = FieldGrid_RowOf(e);
    out.c1 = FieldGrid_ColumnOf(e);
    return out;
}

// World distance of offsets in 20.12 rows and columns and world height.
double WorldDistance(double row, double column, double dz) {
    const double dy = row * -1999 / 4096, dx = (2 * column + row) * 2305 / 8192;
    return std::sqrt(dz * dz + dy * dy + dx * dx);
}
// The distance at parameter t of the ray.
double DistanceAt(const Cells& c, double t) { return WorldDistance(t * c.dr(), t * c.dc(), t * c.v.z); }

// A ray starting at fractions (rowF, columnF) of the lattice (negative and
// past the grid allowed).
Ray RayAt(double rowF, double columnF, int32_t z, uint32_t elevation, uint32_t heading, int32_t length) {
    return {elevation, heading, length, z, static_cast<int32_t>(std::lround(-1999 * rowF)),
            static_cast<int32_t>(std::lround(2305 * columnF + 1152 * rowF))};
}

struct Result {
    bool hit;
    int32_t distance;
    uint32_t material;
};
Result Ground(const Ray& r, const FieldGridHeader* grid) {
    Result out{false, 0, kMaterialUnset};
    out.hit = FieldGrid_RayHitGround(r.elevation, r.heading, r.length, r.z, r.y, r.x, grid, &out.distance, &out.material);
    return out;
}
Result Surface(const Ray& r, const FieldGridHeader* grid) {
    Result out{false, 0, kMaterialUnset};
    out.hit = FieldGrid_RayHitSurface(r.elevation, r.heading, r.length, r.z, r.y, r.x, grid, &out.distance);
    return out;
}
Result Clamped(const Ray& r, const FieldGridHeader* grid) {
    Result out{false, 0, kMaterialUnset};
    out.hit = FieldGrid_RayHitGroundClamped(r.elevation, r.heading, r.length, r.z, r.y, r.x, grid, &out.distance);
    return out;
}

uint32_t MaterialOf(const FieldCellPlace& p) { return (p.row * 16 + p.column) & 0xFF; }

class FieldRay : public ::testing::Test {
protected:
    void SetUp() override { FixedMath_BuildSineTable(); }
};

// A plane exact in cell coordinates: 1000 + 64 per column + 32 per row.
FieldFileSpec TiltedSpec() {
    FieldFileSpec spec;
    spec.width = 12;
    spec.height = 12;
    spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>(1000 + 64 * p.column + 32 * p.row); };
    spec.flags = MaterialOf;
    return spec;
}
double TiltedHeight(double row, double column) { return 1000 + (64 * column + 32 * row) / 4096; }

TEST_F(FieldRay, VerticalRayHitsItsStartCell) {
    FieldImage image(TiltedSpec());
    const Ray ray = RayAt(5.4, 6.3, 5000, kDown, 0, 8000);
    const Cells c = CellsOf(ray);
    ASSERT_EQ(c.v.x, 0);
    ASSERT_EQ(c.v.y, 0);
    ASSERT_EQ(c.r0 >> 12, 5);
    ASSERT_EQ(c.c0 >> 12, 6);
    const double expected = 5000 - TiltedHeight(c.r0, c.c0);
    for (const Result& r : {Ground(ray, image.grid()), Surface(ray, image.grid()), Clamped(ray, image.grid())}) {
        EXPECT_TRUE(r.hit);
        EXPECT_NEAR(r.distance, expected, 1);
    }
    EXPECT_EQ(Ground(ray, image.grid()).material, 5u * 16 + 6);
    // A vertical segment's step ends the walk at once.
    int64_t cell = 5 * 12 + 6, row = 5 * 4096, column = 6 * 4096;
    EXPECT_TRUE(FieldGrid_RayNextCell(static_cast<int32_t>(c.r0), static_cast<int32_t>(c.c0),
                                      static_cast<int32_t>(c.r0), static_cast<int32_t>(c.c0), 12, &cell, &row, &column));
    EXPECT_EQ(cell, 5 * 12 + 6);
}

TEST_F(FieldRay, ObliqueRayMeetsTheTiltedPlane) {
    FieldImage image(TiltedSpec());
    const Ray ray = RayAt(5.5, 2.5, 3000, 0x10000 - 0x800, 0, 20000);
    const Cells c = CellsOf(ray);
    ASSERT_EQ(c.dr(), 0);
    // z0 + t vz = plane(r0, c0 + t dc)
    const double t = (3000 - TiltedHeight(c.r0, c.c0)) / (64.0 * c.dc() / 4096 - c.v.z);
    ASSERT_GT(t, 0);
    ASSERT_LT(t, 1);
    const int64_t hitColumn = static_cast<int64_t>(std::floor((c.c0 + t * c.dc()) / 4096));
    const Result r = Ground(ray, image.grid());
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, DistanceAt(c, t), 3);
    EXPECT_EQ(r.material, static_cast<uint32_t>(5 * 16 + hitColumn));
}

TEST_F(FieldRay, LevelRayMeetsTheStepHalfWayUp) {
    FieldFileSpec spec;
    spec.width = 12;
    spec.height = 12;
    spec.ground = [](const FieldCellPlace& p) { return p.column >= 6 ? 3000 : 0; };
    spec.flags = MaterialOf;
    FieldImage image(spec);
    // At z 1500 the ramp of cell (4, 5), 3000 u / 4096 in both triangles, is
    // met at u = 2048.
    const Ray ray = RayAt(4.5, 1.5, 1500, 0, 0, 20000);
    const Cells c = CellsOf(ray);
    ASSERT_EQ(c.dr(), 0);
    ASSERT_EQ(c.r0 >> 12, 4);
    const Result r = Ground(ray, image.grid());
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, WorldDistance(0, 5 * 4096 + 2048 - c.c0, 0), 2);
    EXPECT_EQ(r.material, 4u * 16 + 5);
    // Level with the plateau's top the ray is at or above every corner of
    // every cell: rejected without an exact test, which would find the ray
    // lying in the plateau's plane.
    const Ray level = RayAt(4.5, 1.5, 3000, 0, 0, 20000);
    for (const Result& m : {Ground(level, image.grid()), Surface(level, image.grid()), Clamped(level, image.grid())}) {
        EXPECT_FALSE(m.hit);
        EXPECT_EQ(m.distance, kFieldRayMiss);
        EXPECT_EQ(m.material, kMaterialUnset);
    }
}

// The clamped variant over the border extended to the right: the walk tests
// 1,023 cells, so a hit in the 1,023rd is found and one in the 1,024th not.
TEST_F(FieldRay, ClampedWalkStopsAfter1023Cells) {
    FieldFileSpec spec;
    spec.width = 8;
    spec.height = 8;
    FieldImage image(spec);
    for (const auto& [target, found] : {std::pair{1022.5, true}, std::pair{1023.5, false}}) {
        SCOPED_TRACE(target);
        Ray ray = RayAt(3.5, 0.5, 0, 0x10000 - 0x40, 0, 1100 * 2305);
        const Cells c = CellsOf(ray);
        ASSERT_EQ(c.dr(), 0);
        ASSERT_EQ(c.c0 >> 12, 0);
        // The start height that meets the ground (0) at the target column.
        ray.z = static_cast<int32_t>(std::lround(-(target * 4096 - c.c0) / c.dc() * c.v.z));
        const double t = static_cast<double>(ray.z) / -c.v.z;
        ASSERT_EQ(static_cast<int64_t>(std::floor((c.c0 + t * c.dc()) / 4096)), static_cast<int64_t>(target));
        const Result r = Clamped(ray, image.grid());
        EXPECT_EQ(r.hit, found);
        if (found) {
            EXPECT_NEAR(r.distance, DistanceAt(c, t), 3);
        } else {
            EXPECT_EQ(r.distance, kFieldRayMiss);
        }
        // The ground variant passes over every cell outside the grid.
        EXPECT_FALSE(Ground(ray, image.grid()).hit);
    }
}

// From left of the grid down onto the extended border: each row outside
// keeps the border column's height, so the surface there rises with the row
// (2400 + 100 v / 4096 in row 4) and not along the ray.
TEST_F(FieldRay, ClampedRayFromOutsideMeetsTheExtendedBorder) {
    for (const bool sloped : {false, true}) {
        SCOPED_TRACE(sloped);
        FieldFileSpec spec;
        spec.width = 10;
        spec.height = 10;
        if (sloped) {
            spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>(2000 + 100 * p.row); };
        } else {
            spec.ground = [](const FieldCellPlace&) { return 2000; };
        }
        FieldImage image(spec);
        const Ray ray = RayAt(4.5, -6.5, 4000, 0x10000 - 0x800, 0, 11751);
        const Cells c = CellsOf(ray);
        ASSERT_EQ(c.dr(), 0);
        ASSERT_LT(c.c1, 0);  // the segment ends before the grid
        const double ground = sloped ? 2000 + 100.0 * c.r0 / 4096 : 2000;
        const double t = (4000 - ground) / -c.v.z;
        ASSERT_LT(c.c0 + t * c.dc(), 0);
        const Result r = Clamped(ray, image.grid());
        EXPECT_TRUE(r.hit);
        EXPECT_NEAR(r.distance, DistanceAt(c, t), 3);
        EXPECT_FALSE(Ground(ray, image.grid()).hit);
        EXPECT_FALSE(Surface(ray, image.grid()).hit);
    }
}

TEST_F(FieldRay, SurfaceTakesTheRawWaterDelta) {
    struct Case {
        int32_t water;
        int32_t ground, surface;  // expected distances from z 2000 over ground 1000
    };
    const Case cases[] = {{-500, 1000, 1500}, {300, 1000, 700}, {0, 1000, 1000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.water);
        FieldFileSpec spec;
        spec.width = 8;
        spec.height = 8;
        spec.ground = [](const FieldCellPlace&) { return 1000; };
        spec.water = [&](const FieldCellPlace&) { return k.water; };
        FieldImage image(spec);
        const Ray ray = RayAt(3.3, 3.6, 2000, kDown, 0, 3000);
        EXPECT_EQ(Ground(ray, image.grid()).distance, k.ground);
        EXPECT_EQ(Surface(ray, image.grid()).distance, k.surface);
        EXPECT_EQ(Clamped(ray, image.grid()).distance, k.ground);
    }
}

// A level ray in the plane of a flat triangle enters it at its edge: the hit
// lies there, not at the start.
TEST_F(FieldRay, RayInATrianglesPlaneHitsWhereItEntersIt) {
    FieldFileSpec spec;
    spec.width = 10;
    spec.height = 10;
    // Flat at 1000 but for one raised point, so that cell (4, 0) has a corner
    // above the ray and gets its exact test.
    spec.ground = [](const FieldCellPlace& p) { return p.row == 5 && p.column == 1 ? 1500 : 1000; };
    spec.flags = MaterialOf;
    FieldImage image(spec);
    const Ray ray = RayAt(4.5, -2.5, 1000, 0, 0, 5 * 2305);
    const Cells c = CellsOf(ray);
    ASSERT_EQ(c.dr(), 0);
    const Result r = Ground(ray, image.grid());
    EXPECT_TRUE(r.hit);
    EXPECT_NEAR(r.distance, WorldDistance(0, -c.c0, 0), 2);
    EXPECT_EQ(r.material, 4u * 16 + 0);
}

TEST_F(FieldRay, NoGridAndMissesLeaveTheMaterial) {
    const Ray ray = RayAt(3.5, 3.5, 5000, kDown, 0, 8000);
    for (const Result& r : {Ground(ray, nullptr), Surface(ray, nullptr), Clamped(ray, nullptr)}) {
        EXPECT_FALSE(r.hit);
        EXPECT_EQ(r.distance, kFieldRayMiss);
        EXPECT_EQ(r.material, kMaterialUnset);
    }
    // Too short to reach the ground: a miss that keeps the material.
    FieldImage image(TiltedSpec());
    const Result shortRay = Ground(RayAt(3.5, 3.5, 5000, kDown, 0, 1000), image.grid());
    EXPECT_FALSE(shortRay.hit);
    EXPECT_EQ(shortRay.distance, kFieldRayMiss);
    EXPECT_EQ(shortRay.material, kMaterialUnset);
    // The material argument may be absent.
    int32_t distance = 0;
    const Ray down = RayAt(3.5, 3.5, 5000, kDown, 0, 8000);
    EXPECT_TRUE(FieldGrid_RayHitGround(down.elevation, down.heading, down.length, down.z, down.y, down.x, image.grid(),
                                       &distance, nullptr));
}

// The one-cell test on its own: the quick reject, the plane cases and a ray
// through a ridge.
TEST_F(FieldRay, OneCellCases) {
    struct Case {
        const char* what;
        int32_t dz;
        int64_t dRow, dColumn;
        int32_t z, hD, hC, hB, hA, rowOffset, columnOffset;
        bool hit;
        double distance;
    };
    // Through the ridge B-C (A and D low): the segment meets (B, D, C) at
    // u + v = 6144 (t = 856 / 6000) before it leaves under (A, B, C).
    const double ridgeT = 856.0 / 6000;
    const Case cases[] = {
        {"at the highest corner: rejected", 0, 0, 4096, 1000, 0, 0, 0, 1000, 0, 0, false, 0},
        {"one unit below it: exact test", 0, 0, 4096, 1000, 0, 0, 0, 1001, 0, 0, true, 2},
        {"in the plane, starting inside", 0, 0, 3000, 1000, 1500, 1000, 1000, 1000, 1000, 500, true, 0},
        {"in the plane, entering at u = 0", 0, 0, 4000, 1000, 1500, 1000, 1000, 1000, 1000, -2000, true,
         WorldDistance(0, 2000, 0)},
        {"in (A, B, C)'s plane but beside it, under (B, D, C)", 0, -1000, 3000, 1000, 5000, 1000, 1000, 1000, 4000,
         3000, false, 0},
        {"through the ridge", 0, -3000, -3000, 2000, 0, 4000, 4000, 0, 3500, 3500, true,
         WorldDistance(ridgeT * -3000, ridgeT * -3000, 0)},
        {"ends above the ground", -500, 0, 0, 2000, 0, 0, 0, 0, 100, 100, false, 0},
        {"ends on the ground: rejected", -2000, 0, 0, 2000, 0, 0, 0, 0, 100, 100, false, 0},
        {"ends one unit below it", -2001, 0, 0, 2000, 0, 0, 0, 0, 100, 100, true, 2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int32_t distance = 0;
        EXPECT_EQ(FieldGrid_RayHitCell(k.dz, k.dRow, k.dColumn, k.z, k.hD, k.hC, k.hB, k.hA, k.rowOffset,
                                       k.columnOffset, &distance),
                  k.hit);
        if (k.hit) {
            EXPECT_NEAR(distance, k.distance, 1.5);
        } else {
            EXPECT_EQ(distance, kFieldRayMiss);
        }
    }
}

TEST_F(FieldRay, NextCellSteps) {
    struct Case {
        const char* what;
        int32_t endRow, endColumn, startRow, startColumn;
        int64_t cellRow, cellColumn;
        bool over;
        int64_t row, column, cellChange;
    };
    const int64_t stride = 10;
    const Case cases[] = {
        {"end in the cell", 3000, 3000, 2048, 2048, 0, 0, true, 0, 0, 0},
        {"end on the far corner", 4096, 4096, 2048, 2048, 0, 0, true, 0, 0, 0},
        {"right", 2048, 20000, 2048, 2048, 0, 0, false, 0, 4096, 1},
        {"left", 2100, -9000, 2048, 2048, 0, 0, false, 0, -4096, -1},
        {"down through the lower boundary", 10000, 3000, 2048, 2048, 0, 0, false, 4096, 0, stride},
        {"up through the upper boundary", -5000, 2500, 2048, 2048, 0, 0, false, -4096, 0, -stride},
        {"down past the lower right corner: right", 10000, 30000, 2048, 2048, 0, 0, false, 0, 4096, 1},
        {"straight up along a column line", 0, 4096, 10000, 4096, 8192, 4096, false, 4096, 4096, -stride},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int64_t cell = 100, row = k.cellRow, column = k.cellColumn;
        EXPECT_EQ(FieldGrid_RayNextCell(k.endRow, k.endColumn, k.startRow, k.startColumn, stride, &cell, &row, &column),
                  k.over);
        EXPECT_EQ(row, k.row);
        EXPECT_EQ(column, k.column);
        EXPECT_EQ(cell, 100 + k.cellChange);
    }
}

// Extreme inputs stay defined (the sanitizers watch) and deterministic.
TEST_F(FieldRay, ExtremeInputs) {
    int32_t distance = 0;
    // Straight down by 2^31 from the top: the ground at 0 is met at the end
    // of the range; the distance stays below the miss value.
    EXPECT_TRUE(FieldGrid_RayHitCell(INT32_MIN, 0, 0, INT32_MAX, 0, 0, 0, 0, 100, 100, &distance));
    EXPECT_EQ(distance, 0x7FFFFFFE);
    const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -4096, -1, 0, 1, 4096, INT32_MAX - 1, INT32_MAX};
    const int64_t deltas[] = {-(int64_t{1} << 40) + 1, -(int64_t{1} << 33), -1, 0, 1, int64_t{1} << 33,
                              (int64_t{1} << 40) - 1};
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        auto pick = [&] { return values[rng() % std::size(values)]; };
        auto delta = [&] { return deltas[rng() % std::size(deltas)]; };
        const int32_t a[] = {pick(), pick(), pick(), pick(), pick(), pick(), pick(), pick()};
        const int64_t dr = delta(), dc = delta();
        int32_t first = 0, second = 0;
        const bool h1 = FieldGrid_RayHitCell(a[0], dr, dc, a[1], a[2], a[3], a[4], a[5], a[6], a[7], &first);
        const bool h2 = FieldGrid_RayHitCell(a[0], dr, dc, a[1], a[2], a[3], a[4], a[5], a[6], a[7], &second);
        ASSERT_EQ(h1, h2);
        ASSERT_EQ(first, second);
        ASSERT_EQ(h1, first != kFieldRayMiss);
    }
    FieldFileSpec spec;
    spec.width = 6;
    spec.height = 5;
    spec.ground = [](const FieldCellPlace& p) { return (p.row + p.column) % 2 == 0 ? INT32_MIN : INT32_MAX; };
    spec.water = [](const FieldCellPlace& p) { return p.column % 2 == 0 ? INT32_MAX : INT32_MIN; };
    FieldImage image(spec);
    for (int i = 0; i < 3000; ++i) {
        auto pick = [&] { return values[rng() % std::size(values)]; };
        const Ray ray{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), pick(), pick(), pick(), pick()};
        Ground(ray, image.grid());
        Surface(ray, image.grid());
        Clamped(ray, image.grid());
    }
}

// Seeded random rays on a 16 x 16 field (material = cell number, so the hit
// cell shows) against the reference: the same hit or miss, the same cell or
// one with an equally early crossing, distances within a few units.
TEST_F(FieldRay, RandomRaysMatchTheReference) {
    std::mt19937 rng(31);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / 4294967296.0); };
    for (int field = 0; field < 6; ++field) {
        FieldFileSpec spec;
        spec.width = 16;
        spec.height = 16;
        std::vector<int32_t> ground(256), water(256);
        // Odd fields stand 1,000 times taller, beyond the 64-bit plane test.
        const int32_t scale = field % 2 == 0 ? 1 : 1000;
        for (int32_t& g : ground) {
            g = scale * (rng() % 3 == 0 ? static_cast<int32_t>(rng() % 5) * 1000 - 2000
                                        : static_cast<int32_t>(rng() % 6001) - 3000);
        }
        for (int32_t& w : water) w = rng() % 2 == 0 ? scale * (static_cast<int32_t>(rng() % 2001) - 1000) : -1;
        spec.ground = [&](const FieldCellPlace& p) { return ground[p.row * 16 + p.column]; };
        spec.water = [&](const FieldCellPlace& p) { return water[p.row * 16 + p.column]; };
        spec.flags = MaterialOf;
        FieldImage image(spec);
        for (int n = 0; n < 1500; ++n) {
            Ray ray = RayAt(uniform(-4, 20), uniform(-4, 20), static_cast<int32_t>(uniform(-4000, 6000)) * scale,
                            rng() & 0xFFFF, rng() & 0xFFFF, static_cast<int32_t>(rng() % 60000));
            switch (rng() % 8) {
                case 0: ray.elevation = kDown; break;
                case 1:
                    ray.elevation = 0;
                    ray.z = scale * (static_cast<int32_t>(rng() % 5) * 1000 - 2000);  // level with plateaus
                    break;
                case 2: ray.heading = (rng() % 4) * 0x4000; break;
                case 3: ray.length = static_cast<int32_t>(rng() % 8); break;
                default: break;
            }
            using ray_reference::Kind;
            for (Kind kind : {Kind::Ground, Kind::Surface, Kind::Clamped}) {
                SCOPED_TRACE(testing::Message() << "field " << field << " ray " << n << " kind "
                                                << static_cast<int>(kind));
                const Result got = kind == Kind::Ground    ? Ground(ray, image.grid())
                                   : kind == Kind::Surface ? Surface(ray, image.grid())
                                                           : Clamped(ray, image.grid());
                const ray_reference::Hit want = ray_reference::Ray(kind, ray.elevation, ray.heading, ray.length, ray.z,
                                                                   ray.y, ray.x, image.grid());
                const std::string what = testing::PrintToString(std::vector<int64_t>{
                    ray.elevation, ray.heading, ray.length, ray.z, ray.y, ray.x});
                ASSERT_EQ(got.hit, want.hit) << what;
                if (!got.hit) continue;
                ASSERT_NEAR(got.distance, want.distance, 3) << what;
                if (kind != Kind::Ground) continue;
                bool sameCell = false;
                for (const auto& [r, c] : want.cells) sameCell |= got.material == static_cast<uint32_t>((r * 16 + c) & 0xFF);
                EXPECT_TRUE(sameCell) << "material " << got.material;
            }
        }
    }
}

}  // namespace
