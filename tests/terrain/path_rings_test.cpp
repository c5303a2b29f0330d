// Ring marking by rows against the column walks alone: seeded sequences of
// marks, unmarks and planned-move runs (also replayed from memory) on grids
// with border, scattered and no outside cells, every word compared after
// every operation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "terrain/path_grid.h"
#include "tests/terrain/path_support.h"

namespace {

PathTestWorld testWorld;

class PathRingsRowsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureArena(); }
    void TearDown() override {
        PathRings_SetFastMarking(true);
        PathGrid_Release();
    }
    void Build(PathField& field) {
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field.grid(), &error));
        testWorld.Reset(field.grid());
        PathGrid_RefreshRegions(&testWorld.world);
    }
    static std::vector<PathCell> Snapshot() {
        const size_t count = static_cast<size_t>(ActivePathGrid.width) * ActivePathGrid.height;
        return std::vector<PathCell>(ActivePathGrid.cells, ActivePathGrid.cells + count);
    }
    static void Restore(const std::vector<PathCell>& cells) {
        memcpy(ActivePathGrid.cells, cells.data(), cells.size() * sizeof(PathCell));
    }
    // Runs `operation` with the row form and with the walks alone from the
    // same grid; false (with the first differing cell) when they differ. The
    // walks' result stays on the grid.
    template <typename Operation>
    static ::testing::AssertionResult SameBothWays(Operation operation) {
        const std::vector<PathCell> before = Snapshot();
        PathRings_SetFastMarking(true);
        operation();
        const std::vector<PathCell> fast = Snapshot();
        Restore(before);
        PathRings_SetFastMarking(false);
        operation();
        PathRings_SetFastMarking(true);
        const std::vector<PathCell> walked = Snapshot();
        for (size_t i = 0; i < walked.size(); ++i) {
            if (fast[i].word != walked[i].word || fast[i].cost != walked[i].cost) {
                return ::testing::AssertionFailure()
                       << "cell " << i / ActivePathGrid.width << "," << i % ActivePathGrid.width << ": rows 0x"
                       << std::hex << fast[i].word << ", walks 0x" << walked[i].word;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// The points a planned move stamps: piece ends, halving pieces until both
// extents are at most 576.
std::vector<PathPoint> MovePoints(PathPoint from, PathPoint to) {
    std::vector<PathPoint> points;
    struct Piece {
        int64_t y0, x0, y1, x1;
    };
    std::vector<Piece> pieces{{from.y, from.x, to.y, to.x}};
    while (!pieces.empty() && points.size() < 2000) {
        const Piece p = pieces.back();
        pieces.pop_back();
        const int64_t dy = p.y1 - p.y0, dx = p.x1 - p.x0;
        if ((dy < 0 ? -dy : dy) <= 576 && (dx < 0 ? -dx : dx) <= 576) {
            points.push_back({static_cast<int32_t>(p.y1), static_cast<int32_t>(p.x1)});
            continue;
        }
        const int64_t my = (p.y0 + p.y1) >> 1, mx = (p.x0 + p.x1) >> 1;
        pieces.push_back({my, mx, p.y1, p.x1});
        pieces.push_back({p.y0, p.x0, my, mx});
    }
    return points;
}

TEST_F(PathRingsRowsTest, SeededMarksUnmarksAndRunsEqualTheWalks) {
    struct Case {
        const char* name;
        uint32_t width, height;
        FieldEdges edges;
        bool strayOutside;  // outside bits poked into the middle as well
    };
    const Case cases[] = {
        {"small, border", 8, 8, FieldEdges::Border, false},
        {"middle, border", 24, 20, FieldEdges::Border, false},
        {"large, border, stray outside cells", 40, 36, FieldEdges::Border, true},
        {"no outside cells", 20, 20, FieldEdges::None, false},
        {"scattered outside cells", 18, 22, FieldEdges::Scattered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathField field(c.width, c.height, c.edges);
        Build(field);
        std::mt19937 random(c.width * 1000 + c.height);
        const int32_t rows = ActivePathGrid.height, columns = ActivePathGrid.width;
        // Words of all kinds already on the grid (the outside bit left alone
        // unless the case pokes it on purpose).
        for (int32_t i = 0; i < rows * columns; ++i) {
            PathCell& cell = ActivePathGrid.cells[i];
            cell.word |= random() & 0x7FFFFFFEu & (random() & 1 ? kPathStaticRings : kPathArmyRings);
            cell.cost = random();
        }
        if (c.strayOutside) {
            for (int i = 0; i < 6; ++i) PathGrid_Cell(8 + random() % (rows - 16), 8 + random() % (columns - 16))->word |= kPathOutside;
        }
        auto anyPoint = [&]() -> PathPoint {
            const int32_t r = static_cast<int32_t>(random() % (rows + 8)) - 4;
            const int32_t col = static_cast<int32_t>(random() % (columns + 8)) - 4;
            const PathPoint p = CentreOf(r, col);
            return {p.y + static_cast<int32_t>(random() % 1001) - 500, p.x + static_cast<int32_t>(random() % 1201) - 600};
        };
        auto anyRadius = [&]() -> int32_t {
            switch (random() % 8) {
                case 0: return 0;
                case 1: return 300;
                case 2: return static_cast<int32_t>(random() % 12000);
                case 3: return 30000 + static_cast<int32_t>(random() % 8000);  // near the row form's limit
                case 4: return 35401;                                          // widest square just over it
                case 5: return -static_cast<int32_t>(random() % 5000);         // sums that may wrap
                case 6: return static_cast<int32_t>(random());                 // squares that wrap
                default: return 450;
            }
        };
        for (int step = 0; step < 300; ++step) {
            const int32_t radius = anyRadius();
            const PathPoint p = anyPoint();
            const uint32_t kind = random() % 6;
            SCOPED_TRACE(::testing::Message() << "step " << step << " kind " << kind << " radius " << radius);
            if (kind == 0) {
                ASSERT_TRUE(SameBothWays([&] { PathRings_MarkStaticAt(radius, p.y, p.x); }));
            } else if (kind == 1) {
                ASSERT_TRUE(SameBothWays([&] { PathRings_MarkArmyAt(radius, p.y, p.x); }));
            } else if (kind == 2) {
                ASSERT_TRUE(SameBothWays([&] { PathRings_UnmarkStaticAt(radius, p.y, p.x); }));
            } else if (kind == 3) {
                ASSERT_TRUE(SameBothWays([&] { PathRings_UnmarkArmyAt(radius, p.y, p.x); }));
            } else {
                // A planned move (kind 4) or points anywhere in any order,
                // repeated ones included (kind 5).
                std::vector<PathPoint> points;
                if (kind == 4) {
                    points = MovePoints(anyPoint(), p);
                } else {
                    for (uint32_t i = random() % 12; i > 0; --i) points.push_back(random() % 4 == 0 && !points.empty() ? points.back() : anyPoint());
                }
                std::vector<int32_t> ys, xs;
                for (const PathPoint& q : points) {
                    ys.push_back(q.y);
                    xs.push_back(q.x);
                }
                const uint32_t count = static_cast<uint32_t>(points.size());
                ASSERT_TRUE(SameBothWays([&] { PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count); }));
                // Remembered: the same run on the same grid again writes the same.
                {
                    const std::vector<PathCell> start = Snapshot();
                    PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count);
                    const std::vector<PathCell> once = Snapshot();
                    Restore(start);
                    PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count);
                    ASSERT_EQ(memcmp(once.data(), ActivePathGrid.cells, once.size() * sizeof(PathCell)), 0);
                    Restore(start);
                }
                // The run equals its points marked one by one by the walks.
                const std::vector<PathCell> before = Snapshot();
                PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count);
                const std::vector<PathCell> run = Snapshot();
                Restore(before);
                PathRings_SetFastMarking(false);
                for (uint32_t i = 0; i < count; ++i) PathRings_MarkStaticAt(radius, ys[i], xs[i]);
                PathRings_SetFastMarking(true);
                ASSERT_EQ(memcmp(run.data(), ActivePathGrid.cells, run.size() * sizeof(PathCell)), 0);
                // Rings clamped at the last one tested: rings 0..lastRing as
                // the full run draws them, the wider ones a part of theirs,
                // every other bit as it draws it; rows and walks agree, and
                // neither run is replayed for the other.
                if (step % 4 != 0) continue;  // every fourth run: the test stays short
                const uint32_t lastRing = static_cast<uint32_t>(step / 4) % 7;
                Restore(before);
                ASSERT_TRUE(SameBothWays([&] { PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count, lastRing); }));
                const std::vector<PathCell> clamped = Snapshot();
                const uint32_t wider = kPathStaticRings & ~(((2u << lastRing) - 1) << 8);
                for (size_t i = 0; i < run.size(); ++i) {
                    ASSERT_EQ(clamped[i].word & ~wider, run[i].word & ~wider) << i << " ring " << lastRing;
                    // (Nested rings only: a negative or huge radius wraps the squares.)
                    if (radius >= 0 && radius <= 60000) {
                        ASSERT_EQ(clamped[i].word & wider & ~run[i].word, 0u) << i << " ring " << lastRing;
                    }
                }
                for (uint32_t ring : {lastRing, 7u}) {
                    Restore(before);
                    PathRings_MarkStaticRun(radius, ys.data(), xs.data(), count, ring);
                    const std::vector<PathCell>& expected = ring == 7 ? run : clamped;
                    ASSERT_EQ(memcmp(expected.data(), ActivePathGrid.cells, run.size() * sizeof(PathCell)), 0) << ring;
                }
            }
        }
        PathGrid_Release();
    }
}

TEST_F(PathRingsRowsTest, UndoPutsBackEveryWordTheMarkingChanged) {
    PathField field(24, 24);
    Build(field);
    std::mt19937 random(5);
    for (int32_t i = 0; i < ActivePathGrid.width * ActivePathGrid.height; ++i) {
        ActivePathGrid.cells[i].word |= random() & (kPathStaticRings | kPathArmyRings);
    }
    const std::vector<PathCell> before = Snapshot();
    for (bool fast : {true, false}) {
        PathRings_SetFastMarking(fast);
        PathGrid_BeginMarkUndo();
        for (int step = 0; step < 40; ++step) {
            const PathPoint p = CentreOf(static_cast<int32_t>(random() % 96), static_cast<int32_t>(random() % 96));
            const int32_t radius = static_cast<int32_t>(random() % 3000);
            PathRings_MarkStaticAt(radius, p.y, p.x);
            PathRings_UnmarkArmyAt(radius, p.y, p.x);
            PathRings_MarkArmyAt(radius, p.y + 700, p.x);
            PathRings_UnmarkStaticAt(radius, p.y, p.x + 900);
            const std::vector<PathPoint> move = MovePoints(p, CentreOf(48, 48));
            std::vector<int32_t> ys, xs;
            for (const PathPoint& q : move) {
                ys.push_back(q.y);
                xs.push_back(q.x);
            }
            PathRings_MarkStaticRun(radius, ys.data(), xs.data(), static_cast<uint32_t>(move.size()));
            PathRings_MarkStaticRun(radius, ys.data(), xs.data(), static_cast<uint32_t>(move.size()));  // replayed
        }
        PathGrid_UndoMarks();
        ASSERT_EQ(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0) << fast;
        // Marking after the undo is not noted any more.
        PathRings_MarkStaticAt(500, CentreOf(48, 48).y, CentreOf(48, 48).x);
        PathGrid_UndoMarks();
        EXPECT_NE(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0);
        Restore(before);
    }
    // Army rings skipped until the undo: army marks and unmarks write
    // nothing, static ones still do; after the undo both count again, and a
    // skip asked for outside an undo does nothing.
    const PathPoint p = CentreOf(48, 48);
    PathGrid_BeginMarkUndo();
    PathGrid_SkipArmyRingsUntilUndo();
    PathRings_MarkArmyAt(300, p.y, p.x);
    PathRings_UnmarkArmyAt(300, p.y + 2000, p.x);
    EXPECT_EQ(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0);
    PathRings_MarkStaticAt(300, p.y, p.x);
    EXPECT_NE(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0);
    PathGrid_UndoMarks();
    ASSERT_EQ(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0);
    PathGrid_SkipArmyRingsUntilUndo();
    PathRings_MarkArmyAt(300, p.y, p.x);
    EXPECT_NE(memcmp(before.data(), ActivePathGrid.cells, before.size() * sizeof(PathCell)), 0);
}

}  // namespace
