// The terrain editor's commands on a field with edit planes: the brushes'
// edge cases, undo and redo through the planes, smoothing bounds, paint and
// marked cells on a non-square field, the water, marker and resource
// commands, the refusals; and both material fills against a slow
// breadth-first reference over the six neighbours on seeded fields.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "terrain/field_shading.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/field_support.h"
#include "world/selection.h"
#include "world/terrain_editor.h"
#include "world/world_object.h"

namespace {

// Drives the terrain edit commands against small generated fields and compares cells, planes and
// log lines with values computed in the test. An EditorField puts a field and player 1's selection
// block behind the globals the commands look up, so a command needs just the player number and
// three argument words. The first test runs a table of cases, each on a new field: heights are
// noted, the case's run issues commands, its check compares, and a common tail tests two rules
// across the whole field. The remaining tests cover marked cells, refusals, plane ownership,
// wrapping arithmetic and the fills. Two globals are shared by all fields, so one EditorField may
// live at a time.
constexpr uint32_t kPlayer = 1;

// Commands take rows and columns as fixed point with 12 fraction bits, so cell 5 is passed as 5 <<
// 12 = 0x5000.
int32_t Cell12(uint32_t index) { return static_cast<int32_t>(index << 12); }
// Packs a brush word with the signed step in the high half and the signed radius step in the low
// half. C(-2, 0) gives 0xFFFE0000. The mask keeps a negative radius step from spreading its sign
// bits into the step.
uint32_t C(int32_t step, int32_t radiusStep) {
    return static_cast<uint32_t>(step) << 16 | (static_cast<uint32_t>(radiusStep) & 0xFFFF);
}

// Builds a field whose neighbouring cells differ, so a brush or smoothing leaves a visible trace.
// Grounds run from 2000 to 3000 in steps of 100, with row 5 sunk by 700. Cell (5, 4) has (35 + 52)
// % 11 = 10, hence 2000 + 1000 - 700 = 2300.
FieldFileSpec EditorSpec(uint32_t width, uint32_t height) {
    FieldFileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.ground = [](const FieldCellPlace& p) {
        return 2000 + static_cast<int32_t>((p.row * 7 + p.column * 13) % 11) * 100 - (p.row == 5 ? 700 : 0);
    };
    spec.water = [](const FieldCellPlace& p) { return -200 + static_cast<int32_t>(p.column % 3) * 300; };
    // The low byte is the material, 0 to 2 here. Row 3 also carries bits above it, so a material
    // edit that overwrote the whole word would show.
    spec.flags = [](const FieldCellPlace& p) { return (p.row + p.column) % 3 | (p.row == 3 ? 0x300u : 0u); };
    return spec;
}

// These two stay at namespace scope because the world hook is a lambda without captures, and
// because a test reads the block's plane references after its EditorField is gone.
WorldContext runningWorld;
PlayerSelectionBlock editorBlock;

// A field in an arena block as the running world's grid, player 1's block
// with both planes.
class EditorField {
public:
    // Order matters here. The block is zeroed first because allocation keeps planes a block
    // already refers to, so stale references would survive. It is then entered in the table before
    // the planes are allocated, since allocation serves the blocks found there.
    explicit EditorField(const FieldFileSpec& spec) {
        const Bytes bytes = FieldFile_Build(spec);
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block_), 0u);
        memcpy(block_, bytes.data(), bytes.size());
        memset(&runningWorld, 0, sizeof runningWorld);
        runningWorld.fieldGrid = Ptr32_FromPointer(block_);
        TerrainHook_RunningWorld = [] { return &runningWorld; };
        memset(&editorBlock, 0, sizeof editorBlock);
        // Leaves player 1 as the sole player with a block, which the refusal test relies on when
        // it sends commands for player 7.
        for (void*& entry : PlayerSelectionBlockTable) entry = nullptr;
        PlayerSelectionBlockTable[kPlayer] = &editorBlock;
        EXPECT_EQ(TerrainEditor_AllocatePlanes(grid()), 0u);
        // Messages are written once until reset, so without this a line logged by an earlier field
        // would be missing from a later LogCapture.
        TerrainEditor_ResetMessageFlags();
    }
    // Gives the planes back while the block still refers to them, then removes the hook before
    // freeing the field, so that no command can reach the grid through the hook after its memory
    // is returned.
    ~EditorField() {
        TerrainEditor_FreePlanes(&editorBlock, 1);
        PlayerSelectionBlockTable[kPlayer] = nullptr;
        TerrainHook_RunningWorld = nullptr;
        ArenaHooks.Free(block_);
    }
    FieldGridHeader* grid() const { return static_cast<FieldGridHeader*>(block_); }
    uint32_t count() const { return grid()->width * grid()->height; }
    FieldCell& cell(uint32_t row, uint32_t column) const { return *FieldGrid_Cell(grid(), row, column); }
    FieldCell& at(uint32_t i) const { return FieldGrid_Cells(grid())[i]; }
    // Holds one signed entry per cell in row-major order, like the cells. After a height edit an
    // entry is new ground minus old.
    int32_t* heightPlane() const { return Ptr32_ToPointer<int32_t>(editorBlock.heightPlane); }
    // Here the sign is the other way round from the height plane: after a material edit an entry
    // is old material minus new.
    int32_t* materialPlane() const { return Ptr32_ToPointer<int32_t>(editorBlock.materialPlane); }
    std::vector<int32_t> grounds() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < count(); ++i) out.push_back(at(i).ground);
        return out;
    }
    std::vector<uint32_t> flags() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count(); ++i) out.push_back(at(i).flags);
        return out;
    }
    // Copies the raw cell records, so a comparison also covers normals and fields the other
    // accessors leave out.
    std::vector<uint8_t> cellBytes() const {
        const auto* b = reinterpret_cast<const uint8_t*>(FieldGrid_Cells(grid()));
        return std::vector<uint8_t>(b, b + size_t{count()} * sizeof(FieldCell));
    }
    // Takes (row, column) pairs but stores the column first, the order the selection block uses.
    // Pairs are appended after those already marked, and their order matters to smoothing.
    void Mark(std::initializer_list<std::pair<uint32_t, uint32_t>> cells) {
        for (auto [row, column] : cells) {
            editorBlock.markedCells[editorBlock.markedCount][0] = Cell12(column);
            editorBlock.markedCells[editorBlock.markedCount][1] = Cell12(row);
            ++editorBlock.markedCount;
        }
    }

private:
    void* block_ = nullptr;
};

class TerrainEditorTest : public ::testing::Test {
protected:
    // The arena is shared by the tests and created once. It must exist before an EditorField
    // allocates from it.
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FixedMath_BuildSineTable();
    }
};

// One row of the table. The run callback edits the field and may assert midway; the check callback
// receives the grounds noted before run, and some checks issue further commands for undo and redo.
struct EditorCase {
    const char* what;
    bool groundEdit;  // ground + water delta must stay for every cell
    std::function<void(EditorField&)> run;
    std::function<void(EditorField&, const std::vector<int32_t>& groundsBefore)> check;
};

TEST_F(TerrainEditorTest, EdgeCasesOnAnElevenByElevenField) {
    const uint32_t p = kPlayer;
    // A second image built from the same spec that the commands never touch, so checks can look up
    // a cell's first flags and water.
    FieldImage fresh(EditorSpec(11, 11));  // the field as written
    // Carries the result of the lone flatten from one case's run to its check. Both lambdas
    // capture it by reference.
    std::vector<int32_t> alone;
    auto freshCell = [&](uint32_t i) -> const FieldCell& { return FieldGrid_Cells(fresh.grid())[i]; };
    // Compares every cell, so a brush that spills onto a neighbour fails as surely as one with the
    // wrong amount at the centre.
    auto changedOnly = [](EditorField& f, const std::vector<int32_t>& before, uint32_t index, int64_t delta) {
        for (uint32_t i = 0; i < f.count(); ++i) {
            EXPECT_EQ(f.at(i).ground, i == index ? before[i] + delta : before[i]) << "cell " << i;
        }
    };
    const EditorCase cases[] = {
        {"flatten, radius step 0: only the centre, to exactly T", true,
         [&](EditorField&) { TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(4), C(3, 0)); },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             // One step is 64 height units and a positive step lowers the ground: 3 x 64 = 192, so
             // the centre goes from 2300 to 2108.
             changedOnly(f, before, 5 * 11 + 4, -192);
             EXPECT_EQ(f.heightPlane()[5 * 11 + 4], -192);
         }},
        {"shift, radius step 0: only the centre, by exactly D", true,
         [&](EditorField&) { TerrainEditCommand_ShiftHeight(p, Cell12(6), Cell12(3), C(-2, 0)); },
         [&](EditorField& f, const std::vector<int32_t>& before) { changedOnly(f, before, 6 * 11 + 3, 128); }},
        {"flatten, a negative radius step is its magnitude", true,
         [&](EditorField&) { TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(5), C(2, -40)); },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             // The centre falls by 2 x 64 = 128, from 1400 to 1272. Its right neighbour stood at
             // 1600 and must move too, which shows that -40 gave the brush a real radius and was
             // not taken as 0.
             EXPECT_EQ(f.cell(5, 5).ground, before[5 * 11 + 5] - 128);
             EXPECT_NE(f.cell(5, 6).ground, before[5 * 11 + 6]);
         }},
        {"two flattens without a clear: only the second stands", true,
         [&](EditorField& f) {
             // The second flatten alone, then undone; the stroke ends.
             TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(5), C(-3, 25));
             alone = f.grounds();
             // Applying the plane undoes the flatten but leaves a redo in the plane. The clear
             // drops that, so the next flatten starts a new stroke.
             TerrainEditCommand_ApplyHeightPlane(p, 0, 0, 0);
             TerrainEditCommand_ClearHeightPlane(p, 0, 0, 0);
             TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(5), C(8, 60));
             // Makes sure the wide flatten really left another shape. The last flatten must then
             // take it back, including cells beyond its own smaller radius, before laying down its
             // own.
             EXPECT_NE(f.grounds(), alone);
             TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(5), C(-3, 25));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             EXPECT_EQ(f.grounds(), alone);
             EXPECT_NE(alone, before);
         }},
        {"overlapping shifts at marked cells never beyond 64 x |step|", true,
         [&](EditorField& f) {
             // The named cell (5, 5) is one of the marked four, so all four are brushed and their
             // circles overlap.
             f.Mark({{4, 4}, {5, 5}, {5, 4}, {6, 5}});
             TerrainEditCommand_ShiftHeight(p, Cell12(5), Cell12(5), C(-4, 70));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             int partial = 0;
             for (uint32_t i = 0; i < f.count(); ++i) {
                 // Subtracts in 64 bits. The limit is 4 x 64 = 256: where several circles meet,
                 // their shares must not add up beyond one full step.
                 const int64_t moved = int64_t{f.at(i).ground} - before[i];
                 EXPECT_GE(moved, 0) << i;
                 EXPECT_LE(moved, 256) << i;
                 EXPECT_EQ(moved, f.heightPlane()[i]) << i;
                 partial += moved > 0 && moved < 256 ? 1 : 0;
             }
             for (uint32_t i : {4u * 11 + 4, 5u * 11 + 5, 5u * 11 + 4, 6u * 11 + 5}) {
                 EXPECT_EQ(f.at(i).ground, before[i] + 256) << i;
             }
             // Cells moved by part of a step prove that the brush has a falloff. Without them the
             // limits above would hold even if just the four centres had moved.
             EXPECT_GT(partial, 4);
         }},
        {"a named cell that is not marked is brushed alone", true,
         [&](EditorField& f) {
             // Naming a cell outside the marked list leaves that list out of the edit: (2, 2) and
             // (8, 8) stay, and (5, 5) falls by 64.
             f.Mark({{2, 2}, {8, 8}});
             TerrainEditCommand_ShiftHeight(p, Cell12(5), Cell12(5), C(1, 0));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) { changedOnly(f, before, 5 * 11 + 5, -64); }},
        {"a centre at column = width brushes nothing", true,
         [&](EditorField&) {
             // Column 11 is one past the last. Without a range check on the column, index 5 x 11 +
             // 11 = 66 would land on cell (6, 0).
             TerrainEditCommand_ShiftHeight(p, Cell12(5), Cell12(11), C(5, 40));
             TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(11), C(5, 40));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             EXPECT_EQ(f.grounds(), before);
             for (uint32_t i = 0; i < f.count(); ++i) EXPECT_EQ(f.heightPlane()[i], 0) << i;
         }},
        {"applying the height plane undoes, twice is the identity", true,
         [&](EditorField& f) {
             TerrainEditCommand_ClearHeightPlane(p, 0, 0, 0);
             TerrainEditCommand_FlattenHeight(p, Cell12(5), Cell12(5), C(-6, 50));
             // Taken after the flatten, so the two applies below are an undo and a redo that must
             // arrive back at this state.
             const std::vector<uint8_t> stroke = f.cellBytes();
             const std::vector<int32_t> plane(f.heightPlane(), f.heightPlane() + f.count());
             TerrainEditCommand_ApplyHeightPlane(p, 0, 0, 0);
             TerrainEditCommand_ApplyHeightPlane(p, 0, 0, 0);
             // Ground, water and flags as they were. (Normals beside two
             // changed neighbours may keep the other's former height: the
             // relight skips a left or right neighbour whose plane value is
             // not 0, on every peer alike.)
             const std::vector<uint8_t> now = f.cellBytes();
             // The cell record is 128 bytes long, and bytes 72 to 83 are the three 4-byte values
             // compared here. The normals lie outside that range.
             for (size_t k = 0; k < now.size(); ++k) {
                 if (k % 128 >= 72 && k % 128 < 84) { EXPECT_EQ(now[k], stroke[k]) << "cell " << k / 128; }
             }
             EXPECT_EQ(std::vector<int32_t>(f.heightPlane(), f.heightPlane() + f.count()), plane);
             // A third apply undoes the stroke again, so the check can compare with the grounds
             // from before it.
             TerrainEditCommand_ApplyHeightPlane(p, 0, 0, 0);
         },
         [&](EditorField& f, const std::vector<int32_t>& before) { EXPECT_EQ(f.grounds(), before); }},
        {"smoothing: rows and columns 1 stay, row and column size - 2 are smoothed", true,
         [&](EditorField&) {
             // Smoothing is bracketed by a capture and a diff. The capture puts the current
             // grounds in the plane and the diff turns them into new minus old, so it has to come
             // last.
             TerrainEditCommand_CaptureHeight(p, 0, 0, 0);
             // Of these five cells two qualify: row 9 and column 9 are size - 2 on an 11-cell
             // side. Row 1, column 1 and the edge row 10 must be left alone.
             for (auto [r, c] : {std::pair{1u, 5u}, {5u, 1u}, {9u, 4u}, {4u, 9u}, {10u, 5u}}) {
                 TerrainEditCommand_SmoothCell(p, 0, Cell12(r), Cell12(c));
             }
             TerrainEditCommand_DiffHeight(p, 0, 0, 0);
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             // The mean runs over the six neighbours of the skewed grid; upper left and lower
             // right are not among them. For (4, 9) the sum is 2600 + 2800 + 2000 + 2400 + 2000 +
             // 2200 = 14000, and 14000 / 6 gives 2333 with the fraction dropped.
             auto mean = [&](uint32_t r, uint32_t c) {
                 const uint32_t i = r * 11 + c;
                 const int64_t sum = int64_t{before[i - 11]} + before[i - 10] + before[i - 1] + before[i + 1] +
                                     before[i + 10] + before[i + 11];
                 return static_cast<int32_t>(sum / 6);
             };
             for (uint32_t i = 0; i < f.count(); ++i) {
                 const bool smoothed = i == 9 * 11 + 4 || i == 4 * 11 + 9;
                 const int32_t expected = smoothed ? mean(i / 11, i % 11) : before[i];
                 EXPECT_EQ(f.at(i).ground, expected) << i;
                 EXPECT_EQ(f.heightPlane()[i], expected - before[i]) << i;
             }
         }},
        {"smoothing marked cells: a later cell sees the earlier's new height", true,
         [&](EditorField& f) {
             f.Mark({{5, 5}, {5, 6}});
             TerrainEditCommand_CaptureHeight(p, 0, 0, 0);
             TerrainEditCommand_SmoothCell(p, 0, Cell12(5), Cell12(6));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             std::vector<int32_t> g = before;
             // Works in place and in marking order. (5, 5) goes from 1400 to 14500 / 6 = 2416. (5,
             // 6) then counts that 2416 as its left neighbour and becomes 15616 / 6 = 2602; with
             // the old 1400 it would have become 2433.
             for (uint32_t i : {5u * 11 + 5, 5u * 11 + 6}) {
                 g[i] = static_cast<int32_t>((int64_t{g[i - 11]} + g[i - 10] + g[i - 1] + g[i + 1] + g[i + 10] + g[i + 11]) / 6);
             }
             EXPECT_EQ(f.grounds(), g);
         }},
        {"a flood fill on its own material changes nothing and clears the plane", false,
         [&](EditorField& f) {
             // Fills the plane with the present materials, many of them not 0, so that the zeros
             // expected afterwards must come from the fill itself.
             TerrainEditCommand_CaptureMaterial(p, 0, 0, 0);
             const std::vector<uint32_t> flags = f.flags();
             f.grid()->runtimeFlags = 0;
             // The material of (4, 4) is 2, so the argument is 0x102. The bit above the low byte
             // must be ignored, or the fill would take this for a new material.
             TerrainEditCommand_FloodFillMaterial(p, 0x100 | (f.cell(4, 4).flags & 0xFF), Cell12(4), Cell12(4));
             EXPECT_EQ(f.flags(), flags);
             // The flags word was zeroed just before, so it shows that a fill without effect does
             // not mark the grid as changed.
             EXPECT_EQ(f.grid()->runtimeFlags, 0u);
         },
         [&](EditorField& f, const std::vector<int32_t>&) {
             for (uint32_t i = 0; i < f.count(); ++i) EXPECT_EQ(f.materialPlane()[i], 0) << i;
         }},
        {"a boundary fill without the material anywhere covers every cell, edges too", false,
         [&](EditorField&) { TerrainEditCommand_BoundaryFillMaterial(p, 7, Cell12(5), Cell12(5)); },
         [&](EditorField& f, const std::vector<int32_t>&) {
             // Materials run from 0 to 2, so no cell holding 7 stops the fill. A cell that held 2
             // now has 2 - 7 = -5 in the plane, and the undo adds it back: 7 - 5 = 2.
             for (uint32_t i = 0; i < f.count(); ++i) {
                 EXPECT_EQ(f.at(i).flags, (freshCell(i).flags & ~0xFFu) | 7) << i;
                 EXPECT_EQ(f.materialPlane()[i], static_cast<int32_t>(freshCell(i).flags & 0xFF) - 7) << i;
             }
             // Undo and redo through the plane.
             TerrainEditCommand_ApplyMaterialPlane(p, 0, 0, 0);
             for (uint32_t i = 0; i < f.count(); ++i) EXPECT_EQ(f.at(i).flags, freshCell(i).flags) << i;
             TerrainEditCommand_ApplyMaterialPlane(p, 0, 0, 0);
             EXPECT_EQ(f.at(0).flags & 0xFF, 7u);
         }},
        {"applying the material plane after a change keeps bits 8-31", false,
         [&](EditorField& f) {
             TerrainEditCommand_CaptureMaterial(p, 0, 0, 0);
             // The low byte of 0x1C8 is 200 and the cell held 0, so the diff leaves 0 - 200 = -200
             // in the plane.
             TerrainEditCommand_PaintMaterial(p, 0x1C8, Cell12(3), Cell12(3));  // 200 over 0
             TerrainEditCommand_DiffMaterial(p, 0, 0, 0);
             // Later: the material became 100 and the cell gained a marker and a resource.
             f.cell(3, 3).flags = (f.cell(3, 3).flags & ~0xFFu) | 100 | kFieldCellWaterBarrier | kFieldCellResource0;
         },
         [&](EditorField& f, const std::vector<int32_t>&) {
             EXPECT_EQ(f.materialPlane()[3 * 11 + 3], -200);
             const uint32_t high = f.cell(3, 3).flags & ~0xFFu;
             TerrainEditCommand_ApplyMaterialPlane(p, 0, 0, 0);
             // The plane value is added to whatever material the cell holds now, modulo 256: 100 -
             // 200 = -100, stored as 156. The sign in the plane then flips so that the next apply
             // reverses this one.
             EXPECT_EQ(f.cell(3, 3).flags, high | ((100 - 200) & 0xFF));
             EXPECT_EQ(f.materialPlane()[3 * 11 + 3], 200);
         }},
        {"water step: the water delta only, normals of the cell and inner neighbours", false,
         [&](EditorField& f) {
             // Plants a marker value in each surface normal. A cell that no longer holds it has
             // been relit.
             for (uint32_t i = 0; i < f.count(); ++i) f.at(i).surfaceNormal = 0xDEAD;
             TerrainEditCommand_AdjustCellWater(p, Cell12(1), Cell12(5), C(-3, 0));
             TerrainEditCommand_AdjustCellWater(p, Cell12(0), Cell12(2), C(5, 0));
             // Row 11 lies outside the field, so this call must leave every cell alone.
             TerrainEditCommand_AdjustCellWater(p, Cell12(11), Cell12(2), C(5, 0));
         },
         [&](EditorField& f, const std::vector<int32_t>& before) {
             EXPECT_EQ(f.grounds(), before);
             EXPECT_EQ(f.cell(1, 5).water, freshCell(1 * 11 + 5).water + 192);
             EXPECT_EQ(f.cell(0, 2).water, freshCell(2).water - 320);
             // Cell (1, 5) and its neighbours off the edge; the two upper neighbours lie on edge
             // row 0 and are skipped. The step at edge cell (0, 2) changes its water but relights
             // nothing, not even (1, 1) and (1, 2).
             const std::vector<uint32_t> relit = {1 * 11 + 4, 1 * 11 + 5, 1 * 11 + 6, 2 * 11 + 4, 2 * 11 + 5};
             for (uint32_t i = 0; i < f.count(); ++i) {
                 const bool expected = std::find(relit.begin(), relit.end(), i) != relit.end();
                 EXPECT_EQ(f.at(i).surfaceNormal != 0xDEAD, expected) << i;
             }
         }},
        {"markers and resource bits: copied, set and cleared; index 2 logs once", false,
         [&](EditorField& f) {
             LogCapture log;
             TerrainEditCommand_SetMarkerFlag1(p, 0xFFFFFFFF, Cell12(0), Cell12(0));
             TerrainEditCommand_SetMarkerFlag2(p, 0x40000000, Cell12(2), Cell12(3));
             // Three calls on one cell: bits 1 and 0 are set, then bit 0 is cleared again, which
             // leaves kFieldCellResource1 standing.
             TerrainEditCommand_SetResourceFlag(p, 1, Cell12(4), Cell12(4));
             TerrainEditCommand_SetResourceFlag(p, 0, Cell12(4), Cell12(4));
             TerrainEditCommand_SetResourceFlag(p, static_cast<uint32_t>(-32), Cell12(4), Cell12(4));  // clears 0x800
             f.grid()->runtimeFlags = 0;
             TerrainEditCommand_SetResourceFlag(p, 2, Cell12(6), Cell12(6));
             TerrainEditCommand_SetResourceFlag(p, 2, Cell12(6), Cell12(6));
             EXPECT_EQ(f.grid()->runtimeFlags, 0u);
             // Row 11 is outside, so no cell gains the marker, yet the command still marks the
             // grid as changed. The refused resource index above does not.
             TerrainEditCommand_SetMarkerFlag1(p, 0xFFFFFFFF, Cell12(11), Cell12(0));
             EXPECT_EQ(f.grid()->runtimeFlags, kFieldGridChanged);
             EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                        "terrain editor: resource flag bit index 2 outside 0..1, ignored"});
         },
         [&](EditorField& f, const std::vector<int32_t>&) {
             for (uint32_t i = 0; i < f.count(); ++i) {
                 uint32_t expected = freshCell(i).flags;
                 if (i == 0) expected |= kFieldCellWaterBarrier;
                 if (i == 2 * 11 + 3) expected |= kFieldCellSourceStop;
                 if (i == 4 * 11 + 4) expected |= kFieldCellResource1;
                 EXPECT_EQ(f.at(i).flags, expected) << i;
             }
         }},
    };
    // Each case gets a new field, so planes, marks and message flags from one case cannot reach
    // the next.
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditorField f(EditorSpec(11, 11));
        const std::vector<int32_t> before = f.grounds();
        std::vector<int64_t> surfaces;
        std::vector<uint32_t> edgeNormals;
        for (uint32_t i = 0; i < f.count(); ++i) {
            // Adds as unsigned so that the sum wraps instead of overflowing a signed value. A
            // ground edit must take from the water delta what it adds to the ground, which keeps
            // this sum.
            surfaces.push_back(static_cast<int32_t>(static_cast<uint32_t>(f.at(i).ground) + static_cast<uint32_t>(f.at(i).water)));
            edgeNormals.push_back(TerrainEdit_IsEdgeCell(f.grid(), i) ? f.at(i).groundNormal : 0);
        }
        c.run(f);
        c.check(f, before);
        for (uint32_t i = 0; i < f.count(); ++i) {
            if (c.groundEdit) {
                EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(f.at(i).ground) + static_cast<uint32_t>(f.at(i).water)),
                          surfaces[i])
                    << "cell " << i;
            }
            // Holds for every case in the table: no command may rewrite the ground normal of an
            // edge cell.
            if (TerrainEdit_IsEdgeCell(f.grid(), i)) {
                EXPECT_EQ(f.at(i).groundNormal, edgeNormals[i]) << "edge " << i;
            }
        }
    }
}

// Marked pairs are (column, row): on a field 13 wide and 7 high, naming a
// marked cell paints every marked cell, and a swapped pair names none.
TEST_F(TerrainEditorTest, MarkedCellsOnANonSquareField) {
    EditorField f(EditorSpec(13, 7));
    f.Mark({{2, 9}, {5, 3}});
    TerrainEditCommand_PaintMaterial(kPlayer, 20, Cell12(2), Cell12(9));
    EXPECT_EQ(f.cell(2, 9).flags & 0xFF, 20u);
    EXPECT_EQ(f.cell(5, 3).flags & 0xFF, 20u);
    EXPECT_NE(f.cell(3, 5).flags & 0xFF, 20u);
    // (row 3, column 5) is no marked pair: painted alone.
    TerrainEditCommand_PaintMaterial(kPlayer, 21, Cell12(3), Cell12(5));
    EXPECT_EQ(f.cell(3, 5).flags & 0xFF, 21u);
    EXPECT_EQ(f.cell(5, 3).flags & 0xFF, 20u);
    // A shift at the marked pair moves both centres.
    const std::vector<int32_t> before = f.grounds();
    TerrainEditCommand_ShiftHeight(kPlayer, Cell12(5), Cell12(3), C(-1, 0));
    for (uint32_t i = 0; i < f.count(); ++i) {
        const bool centre = i == 2 * 13 + 9 || i == 5 * 13 + 3;
        EXPECT_EQ(f.at(i).ground, before[i] + (centre ? 64 : 0)) << i;
    }
}

// Without a block, without a plane, or without a grid: nothing changes and
// each message is written once.
TEST_F(TerrainEditorTest, CommandsWithoutABlockOrAPlaneChangeNothingAndLogOnce) {
    EditorField f(EditorSpec(11, 11));
    const std::vector<uint8_t> cells = f.cellBytes();
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        // Players 7 and 300 are both refused, but these three commands share one message, so the
        // first call uses it up and player 300 never appears in the log.
        TerrainEditCommand_ShiftHeight(7, Cell12(5), Cell12(5), C(3, 20));
        TerrainEditCommand_PaintMaterial(300, 3, Cell12(5), Cell12(5));
        TerrainEditCommand_FloodFillMaterial(7, 3, Cell12(5), Cell12(5));
    }
    // The references are set aside and put back below; otherwise the destructor would find no
    // planes to free.
    const uint32_t height = editorBlock.heightPlane, material = editorBlock.materialPlane;
    editorBlock.heightPlane = editorBlock.materialPlane = 0;
    for (int i = 0; i < 2; ++i) {
        TerrainEditCommand_FlattenHeight(kPlayer, Cell12(5), Cell12(5), C(3, 20));
        TerrainEditCommand_ApplyHeightPlane(kPlayer, 0, 0, 0);
        TerrainEditCommand_BoundaryFillMaterial(kPlayer, 3, Cell12(5), Cell12(5));
        TerrainEditCommand_CaptureMaterial(kPlayer, 0, 0, 0);
    }
    editorBlock.heightPlane = height;
    editorBlock.materialPlane = material;
    TerrainHook_RunningWorld = nullptr;
    TerrainEditCommand_SetMarkerFlag1(kPlayer, 0xFFFFFFFF, Cell12(5), Cell12(5));
    TerrainEditCommand_ShiftHeight(kPlayer, Cell12(5), Cell12(5), C(3, 20));
    EXPECT_EQ(f.cellBytes(), cells);
    // Sixteen commands, four lines: one for each reason to refuse, in the order in which the
    // reasons first came up.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "terrain editor: command for player 7 without a selection block, ignored",
                               "terrain editor: player 1 has no terrain height plane, height edit ignored",
                               "terrain editor: player 1 has no material edit plane, material edit ignored",
                               "terrain editor: command without a running field grid, ignored",
                           }));
}

// The planes: one pair per block of the table, zeroed, sized for the grid;
// the free clears the references; a plane sized for another grid is none.
TEST_F(TerrainEditorTest, PlanesAreTakenPerBlockAndGivenBack) {
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    {
        EditorField f(EditorSpec(11, 11));
        ASSERT_NE(f.heightPlane(), nullptr);
        ASSERT_NE(f.materialPlane(), nullptr);
        EXPECT_NE(editorBlock.heightPlane, editorBlock.materialPlane);
        for (uint32_t i = 0; i < f.count(); ++i) EXPECT_EQ(f.heightPlane()[i] | f.materialPlane()[i], 0);
        EXPECT_EQ(TerrainEditor_SelectionHeightPlane(kPlayer), f.heightPlane());
        EXPECT_EQ(TerrainEditor_SelectionMaterialPlane(kPlayer), f.materialPlane());
        // A player number beyond the table yields no plane instead of reading past the last entry.
        EXPECT_EQ(TerrainEditor_SelectionHeightPlane(256), nullptr);
        // A second allocation keeps the planes a block has.
        const uint32_t height = editorBlock.heightPlane;
        EXPECT_EQ(TerrainEditor_AllocatePlanes(f.grid()), 0u);
        EXPECT_EQ(editorBlock.heightPlane, height);
        // Another grid's size: no plane.
        void* other = nullptr;
        // A header without cells is enough, because the lookup compares sizes. 12 x 11 needs 132
        // entries and the planes hold 121, so handing one out would let an edit run past its end.
        ASSERT_EQ(ArenaHooks.Alloc(sizeof(FieldGridHeader), &other), 0u);
        memset(other, 0, sizeof(FieldGridHeader));
        static_cast<FieldGridHeader*>(other)->width = 12;
        static_cast<FieldGridHeader*>(other)->height = 11;
        runningWorld.fieldGrid = Ptr32_FromPointer(other);
        LogCapture log;
        EXPECT_EQ(TerrainEditor_SelectionHeightPlane(kPlayer), nullptr);
        EXPECT_EQ(log.Lines().size(), 1u);
        runningWorld.fieldGrid = Ptr32_FromPointer(f.grid());
        ArenaHooks.Free(other);
    }
    EXPECT_EQ(editorBlock.heightPlane, 0u);
    EXPECT_EQ(editorBlock.materialPlane, 0u);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

// Heights and water near both ends of 32 bits and every command with extreme
// arguments: values wrap in 32 bits (no overflow for the sanitizer to see),
// and every ground edit keeps each cell's ground plus water delta.
TEST_F(TerrainEditorTest, ExtremeHeightsAndArgumentsWrap) {
    FieldFileSpec spec = EditorSpec(11, 11);
    spec.ground = [](const FieldCellPlace& p) { return (p.row + p.column) % 2 == 0 ? INT32_MAX - 50 : INT32_MIN + 70; };
    spec.water = [](const FieldCellPlace& p) { return p.column % 2 == 0 ? INT32_MIN + 9 : INT32_MAX - 3; };
    EditorField f(spec);
    f.Mark({{5, 5}, {0, 0}, {10, 10}});
    auto surfaces = [&] {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < f.count(); ++i) out.push_back(static_cast<uint32_t>(f.at(i).ground) + static_cast<uint32_t>(f.at(i).water));
        return out;
    };
    const std::vector<uint32_t> before = surfaces();
    // The same words serve as coordinates, materials and brush words. 0x5000 is cell 5 and hits a
    // marked cell, while 11 << 12 is the first index outside. Read as a brush word, 0x7FFF8000 is
    // step 32767 with radius step -32768, whose magnitude does not fit in a signed 16-bit value.
    const uint32_t extremes[] = {0, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFF000u, 11u << 12, 0x5000, 0x7FFF8000u};
    using Handler = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);
    const Handler groundEdits[] = {TerrainEditCommand_FlattenHeight, TerrainEditCommand_ShiftHeight,
                                   TerrainEditCommand_SmoothCell, TerrainEditCommand_ApplyHeightPlane,
                                   TerrainEditCommand_CaptureHeight, TerrainEditCommand_DiffHeight,
                                   TerrainEditCommand_ClearHeightPlane};
    for (uint32_t a : extremes) {
        for (uint32_t c : extremes) {
            // Captures, diffs and applies run here in no meaningful order, so the plane holds
            // arbitrary values. The surface sum must still stand, because an apply moves ground
            // and water by opposite amounts.
            for (Handler h : groundEdits) h(kPlayer, a, a, c);
            TerrainEditCommand_FlattenHeight(kPlayer, Cell12(5), Cell12(5), c);
            TerrainEditCommand_ShiftHeight(kPlayer, Cell12(5), Cell12(5), c);
            TerrainEditCommand_SmoothCell(kPlayer, 0, Cell12(5), Cell12(5));
        }
    }
    EXPECT_EQ(surfaces(), before);
    // These commands may change the water delta, so the surface sum is no longer compared with the
    // first one. The loops show that extreme arguments are survived.
    const Handler others[] = {TerrainEditCommand_PaintMaterial,     TerrainEditCommand_FloodFillMaterial,
                              TerrainEditCommand_BoundaryFillMaterial, TerrainEditCommand_CaptureMaterial,
                              TerrainEditCommand_DiffMaterial,      TerrainEditCommand_ApplyMaterialPlane,
                              TerrainEditCommand_AdjustCellWater,   TerrainEditCommand_SetMarkerFlag1,
                              TerrainEditCommand_SetMarkerFlag2,    TerrainEditCommand_SetResourceFlag};
    for (uint32_t a : extremes) {
        for (uint32_t c : extremes) {
            for (Handler h : others) {
                h(kPlayer, a, c, c);
                h(kPlayer, a, Cell12(5), Cell12(5));
            }
        }
    }
    const std::vector<uint32_t> edited = surfaces();
    TerrainEditCommand_AdjustCellWater(kPlayer, Cell12(5), Cell12(6), 0x80000000u);  // step -32,768
    // A negative step raises the water: 32768 x 64 = 2,097,152, which is 64 << 15. The step has to
    // be widened before its sign is turned, as +32768 does not fit in 16 signed bits.
    EXPECT_EQ(surfaces()[5 * 11 + 6], edited[5 * 11 + 6] + (64u << 15));
}

// --- the fills against a breadth-first reference ---

struct ReferenceFill {
    std::vector<uint32_t> flags;
    std::vector<int32_t> plane;
};

// Every cell reachable from the start over the six neighbours while it
// qualifies (flood: holds the start's material; boundary: does not hold the
// new one) takes the new material; the plane holds before - new there.
ReferenceFill SlowFill(std::vector<uint32_t> flags, uint32_t width, uint32_t height, uint32_t row, uint32_t column,
                       uint32_t material, bool flood) {
    ReferenceFill out{flags, std::vector<int32_t>(flags.size(), 0)};
    const uint32_t old = flags[row * width + column] & 0xFF;
    if (old == material) return out;
    auto qualifies = [&](int64_t r, int64_t c) {
        if (r < 0 || c < 0 || r >= height || c >= width) return false;
        const uint32_t m = out.flags[r * width + c] & 0xFF;
        return flood ? m == old : m != material;
    };
    std::deque<std::pair<int64_t, int64_t>> queue{{row, column}};
    // A queued cell keeps its old material until it is taken from the queue, so the material alone
    // would let it be queued twice. The second visit would then overwrite its plane entry with new
    // - new = 0.
    std::vector<bool> seen(flags.size(), false);
    seen[row * width + column] = true;
    while (!queue.empty()) {
        auto [r, c] = queue.front();
        queue.pop_front();
        const int64_t i = r * width + c;
        // Must come before the next line, which replaces the material this difference is taken
        // from.
        out.plane[i] = static_cast<int32_t>(out.flags[i] & 0xFF) - static_cast<int32_t>(material);
        out.flags[i] = (out.flags[i] & ~0xFFu) | material;
        // Left, right, up, upper right, lower left and down: the same six neighbours that
        // smoothing averages.
        const int64_t next[6][2] = {{r, c - 1}, {r, c + 1}, {r - 1, c}, {r - 1, c + 1}, {r + 1, c - 1}, {r + 1, c}};
        for (const auto& n : next) {
            if (!qualifies(n[0], n[1]) || seen[n[0] * width + n[1]]) continue;
            seen[n[0] * width + n[1]] = true;
            queue.push_back({n[0], n[1]});
        }
    }
    return out;
}

TEST_F(TerrainEditorTest, FillsMatchABreadthFirstReference) {
    // A fixed seed gives the same fields on every run, so a failing round can be repeated.
    std::mt19937 random(45);
    const std::pair<uint32_t, uint32_t> sides[] = {{11, 11}, {17, 9}, {9, 23}, {40, 31}};
    for (auto [width, height] : sides) {
        for (int round = 0; round < 12; ++round) {
            // Two to four materials by round. Together with the alternating fill kind this makes
            // six combinations, each met twice in twelve rounds.
            const uint32_t materials = 2 + round % 3;
            std::vector<uint32_t> seeded(size_t{width} * height);
            // About one cell in four also carries a resource bit, which the fill must carry over,
            // as whole flag words are compared below.
            for (uint32_t& word : seeded) word = random() % materials | (random() % 4 == 0 ? kFieldCellResource1 : 0);
            FieldFileSpec spec = EditorSpec(width, height);
            spec.flags = [&](const FieldCellPlace& p) { return seeded[p.row * width + p.column]; };
            EditorField f(spec);
            const std::vector<uint32_t> start = f.flags();
            const uint32_t row = random() % height, column = random() % width;
            // The range goes one past the materials in the field. Drawing that value gives a
            // boundary fill with nothing to stop it, or a flood with a material new to the field.
            const uint32_t material = random() % (materials + 1);
            const bool flood = round % 2 == 0;
            SCOPED_TRACE(testing::Message() << width << "x" << height << " round " << round << " at " << row << ","
                                            << column << " material " << material << (flood ? " flood" : " boundary"));
            const ReferenceFill expected = SlowFill(start, width, height, row, column, material, flood);
            if (flood) {
                TerrainEditCommand_FloodFillMaterial(kPlayer, material, Cell12(row), Cell12(column));
            } else {
                TerrainEditCommand_BoundaryFillMaterial(kPlayer, material, Cell12(row), Cell12(column));
            }
            EXPECT_EQ(f.flags(), expected.flags);
            EXPECT_EQ(std::vector<int32_t>(f.materialPlane(), f.materialPlane() + f.count()), expected.plane);
        }
    }
}

}  // namespace
