// The reveal shape: the line of sight and the radius marks against a slow
// reference of the shape, a ridge worked out by hand, edges and grids whose
// edge bits lie, and the area mask's star lengths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/arena.h"
#include "terrain/field_visibility.h"
#include "terrain/field_walk.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/field_support.h"
#include "tests/terrain/reveal_reference.h"

namespace {

bool ReferenceTaken(int64_t row, int64_t column, int64_t centreRow, int64_t centreColumn, uint32_t limit) {
    return RevealReference_Taken(row, column, centreRow, centreColumn, limit);
}

uint64_t Bytes8(const FieldCell* cell) {
    uint64_t value;
    memcpy(&value, cell->visibility, 8);
    return value;
}

FieldFileSpec Flat(uint32_t side, int32_t ground = 0) {
    FieldFileSpec spec;
    spec.width = side;
    spec.height = side;
    spec.ground = [ground](const FieldCellPlace&) { return ground; };
    return spec;
}

TEST(FieldRevealTest, ReciprocalTable) {
    const std::pair<uint32_t, uint32_t> cases[] = {{4, 4096}, {5, 3277}, {7, 2341}, {12, 1365}, {258, 64}, {259, 63}};
    for (const auto& [d, r] : cases) EXPECT_EQ(FieldRevealReciprocal[d], r) << d;
}

// On flat ground with the eye above it every taken cell is seen: the shape
// equals the reference, clipped to the inner cells, for a centre in the
// middle and one near a corner.
TEST(FieldRevealTest, FlatGroundRevealsExactlyTheShape) {
    const uint32_t side = 139;
    FieldImage image(Flat(side));
    const uint64_t bits = 0x0000C00000000800ull;  // players 1 and 5
    const int32_t radii[] = {0, 575, 2879, 2880, 5000, 0x24000, -1};
    const std::pair<uint32_t, uint32_t> centres[] = {{69, 69}, {6, 125}};
    for (const auto& [cr, cc] : centres) {
        for (int32_t radius : radii) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << " centre " << cr << "," << cc);
            for (uint32_t i = 0; i < side * side; ++i) memset(FieldGrid_Cells(image.grid())[i].visibility, 0, 8);
            const WorldPoint p = PointIn(cr, cc);
            FieldVisibility_Reveal(bits, radius, 100, p.y, p.x, image.grid());
            const uint32_t limit = FieldWalk_RadiusLimit(static_cast<uint32_t>(radius));
            uint32_t mismatches = 0, taken = 0;
            for (uint32_t r = 0; r < side; ++r) {
                for (uint32_t c = 0; c < side; ++c) {
                    const bool inner = r > 0 && c > 0 && r + 1 < side && c + 1 < side;
                    const bool expected = inner && ReferenceTaken(r, c, cr, cc, limit);
                    taken += expected ? 1 : 0;
                    if (Bytes8(image.cell(r, c)) != (expected ? bits : 0) && ++mismatches < 5) {
                        ADD_FAILURE() << "cell " << r << "," << c << " expected " << expected;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u);
            if (radius < 576 && radius >= 0) { EXPECT_EQ(taken, 7u); }  // the centre and its six neighbours
        }
    }
}

// The radius mark takes the same shape around the cell whose parallelogram
// holds the point, into one player's bit 0x02.
TEST(FieldRevealTest, RadiusMarkTakesTheShape) {
    const uint32_t side = 41;
    FieldImage image(Flat(side, 5000));  // far above any eye: the mark ignores heights
    for (int32_t radius : {0, 5000, -1}) {
        for (uint32_t i = 0; i < side * side; ++i) memset(FieldGrid_Cells(image.grid())[i].visibility, 0, 8);
        const WorldPoint p = PointIn(20, 18, 0.9, 0.9);  // integer parts, no rounding
        FieldVisibility_MarkPlayerRadius(radius, p.y, p.x, 3, image.grid());
        const uint32_t limit = FieldWalk_RadiusLimit(static_cast<uint32_t>(radius));
        for (uint32_t r = 0; r < side; ++r) {
            for (uint32_t c = 0; c < side; ++c) {
                const bool inner = r > 0 && c > 0 && r + 1 < side && c + 1 < side;
                const uint64_t expected = inner && ReferenceTaken(r, c, 20, 18, limit) ? uint64_t{0x02} << 24 : 0;
                ASSERT_EQ(Bytes8(image.cell(r, c)), expected) << radius << " at " << r << "," << c;
            }
        }
    }
}

// A ridge hides the cells behind it on its own ray, not those of the rays
// beside it, which start from the lower horizon of their spine cell.
TEST(FieldRevealTest, RidgeHidesItsOwnRayOnly) {
    struct Case {
        const char* name;
        uint32_t ridgeRow, ridgeColumn;
        std::vector<std::pair<uint32_t, uint32_t>> hidden, seen;
    };
    // Centre (15, 15); sector 0 runs right (A) and up-right (B): S0 (15,16),
    // A(0) along row 15, Q0 (14,17), B(0) up-right from it, S1 (14,18), A(1)
    // along row 14, Q1 (13,19), S2 (13,20), ...
    const Case cases[] = {
        {"ridge on branch A(0)", 15, 18, {{15, 19}, {15, 20}, {15, 23}}, {{15, 18}, {15, 17}, {14, 19}, {14, 22}, {16, 19}, {13, 19}}},
        {"ridge on spine cell S1", 14, 18,
         {{14, 19}, {14, 24}, {13, 19}, {13, 20}, {12, 21}, {12, 22}, {12, 24}},
         {{14, 18}, {15, 19}, {15, 24}, {14, 17}, {13, 18}, {12, 19}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldImage image(Flat(31));
        image.cell(c.ridgeRow, c.ridgeColumn)->ground = 1000;
        const WorldPoint p = PointIn(15, 15);
        FieldVisibility_Reveal(0x08, 20000, 100, p.y, p.x, image.grid());
        for (const auto& [r, col] : c.hidden) EXPECT_EQ(image.cell(r, col)->visibility[0], 0) << r << "," << col;
        for (const auto& [r, col] : c.seen) EXPECT_EQ(image.cell(r, col)->visibility[0], 0x08) << r << "," << col;
    }
}

// An edge centre reveals and marks nothing; grids without edge bits (or
// with scattered ones) are walked without leaving the block, whatever the
// radius, eye and heights.
TEST(FieldRevealTest, EdgesAndLyingEdgeBits) {
    FieldImage image(Flat(21));
    const Bytes before = image.bytes;
    for (const WorldPoint& p : {PointIn(0, 10), PointIn(10, 0), PointIn(20, 7), PointIn(40, 7), PointIn(7, 20)}) {
        FieldVisibility_Reveal(~0ull, -1, 100, p.y, p.x, image.grid());
        FieldVisibility_MarkPlayerRadius(-1, p.y, p.x, 2, image.grid());
    }
    EXPECT_EQ(image.bytes, before);
    FieldVisibility_Reveal(~0ull, -1, 100, 0, 0, nullptr);

    for (FieldEdges edges : {FieldEdges::None, FieldEdges::Scattered}) {
        FieldFileSpec spec = Flat(9);
        spec.edges = edges;
        spec.ground = [](const FieldCellPlace& place) { return place.row == 2 ? INT32_MAX : INT32_MIN + 7; };
        spec.water = [](const FieldCellPlace& place) { return place.column == 3 ? INT32_MAX : -5; };
        FieldImage lying(spec);
        for (uint32_t r : {0u, 4u, 8u}) {
            for (uint32_t col : {0u, 8u}) {
                const WorldPoint p = PointIn(r, col);
                for (int32_t eye : {INT32_MIN, 0, INT32_MAX}) FieldVisibility_Reveal(0x08, -1, eye, p.y, p.x, lying.grid());
                FieldVisibility_MarkPlayerRadius(INT32_MAX, p.y, p.x, 7, lying.grid());
            }
        }
        if (edges == FieldEdges::None) {
            EXPECT_EQ(lying.cell(0, 0)->visibility[7], 0x02);  // a corner centre is walked too
            EXPECT_EQ(lying.cell(8, 8)->visibility[7], 0x02);
        }
    }
}

// Player numbers outside 0..7 write nothing and are logged once.
TEST(FieldRevealTest, PlayersOutsideTheByteRangeWriteNothing) {
    LogCapture log;
    FieldImage image(Flat(9));
    const Bytes before = image.bytes;
    const WorldPoint p = PointIn(4, 4);
    FieldVisibility_MarkPlayerRadius(5000, p.y, p.x, 8, image.grid());
    FieldVisibility_MarkPlayerRadius(5000, p.y, p.x, 0xFFFFFFFF, image.grid());
    FieldVisibility_HideAll(40, image.grid());
    EXPECT_EQ(image.bytes, before);
    EXPECT_EQ(log.CountStartingWith("field visibility: radius mark for player"), 1u);
    EXPECT_EQ(log.CountStartingWith("field visibility: hide all for player"), 1u);
}

// The area mask's star: n - 1 cells in each direction, n from the radius
// (in 64 bits: a negative radius takes the largest star).
TEST(FieldRevealTest, AreaMaskStarLength) {
    FieldFileSpec spec;
    spec.width = 300;
    spec.height = 5;
    FieldImage image(spec);
    const WorldPoint centre = LatticePoint(2, 2);
    struct Case {
        int32_t radius;
        uint32_t n;
    };
    const Case cases[] = {{0, 2}, {2562, 2}, {2563, 3}, {585727, 255}, {585728, 256}, {-1, 256}, {INT32_MIN, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        for (uint32_t col = 0; col < 300; ++col) memset(image.cell(2, col)->visibility, 0, 8);
        image.cell(2, 2 + c.n - 1)->visibility[4] = 0x08;  // the last cell of the star to the right
        image.cell(2, 2 + c.n)->visibility[5] = 0x08;      // the first one beyond it
        EXPECT_EQ(FieldVisibility_AreaMask(c.radius, centre.y, centre.x, image.grid()), 0b10u << 8);
    }
    // The visibility bytes that count: explored only, explored with the view's
    // near bit (not simulation state), revealed, in sight.
    const std::pair<uint8_t, uint16_t> bytes[] = {{0x80, 0b01}, {0x82, 0b01}, {0x01, 0b10}, {0x08, 0b10}, {0x02, 0}, {0x04, 0}};
    for (const auto& [byte, mask] : bytes) {
        for (uint32_t col = 0; col < 300; ++col) memset(image.cell(2, col)->visibility, 0, 8);
        image.cell(2, 3)->visibility[6] = byte;
        EXPECT_EQ(FieldVisibility_AreaMask(0, centre.y, centre.x, image.grid()), mask << 12) << int{byte};
    }
    const WorldPoint edge = LatticePoint(2, 0);
    EXPECT_EQ(FieldVisibility_AreaMask(0, edge.y, edge.x, image.grid()), 0);
}

}  // namespace
