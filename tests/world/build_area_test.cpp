// The build-area overlay of the placement preview: the cells lit around the
// local faction's models with a build radius, the resource mask of an
// extractor, the kinds outside their tables, and nothing but tints written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/model_asset.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/path_support.h"
#include "world/build_area.h"

namespace {

PathTestWorld overlayWorld;
alignas(4) uint8_t placedDefinition[1024];
alignas(4) uint8_t placedDesign[64];
alignas(4) uint8_t placedTree[64];

constexpr uint32_t kFaction = 1;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr uint32_t kResourceA = 0x800, kResourceB = 0x1000;

void Put(void* record, uint32_t offset, uint32_t value) { memcpy(static_cast<uint8_t*>(record) + offset, &value, 4); }

class BuildAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureArena();
        overlayWorld.Reset(field_.grid());
        overlayWorld.world.viewFaction = kFaction;
        // Material 1 on every cell, resource A in the left half, B in the right.
        for (uint32_t r = 0; r < 24; ++r) {
            for (uint32_t c = 0; c < 24; ++c) {
                FieldCell* cell = field_.image.cell(r, c);
                cell->flags |= 1 | (c < 12 ? kResourceA : kResourceB);
                cell->tint = kGrey;
            }
        }
        memset(placedDefinition, 0, sizeof placedDefinition);
        memset(placedDesign, 0, sizeof placedDesign);
        memset(placedTree, 0, sizeof placedTree);
        Put(placedDefinition, 8, 900);
        Put(placedDefinition, 76, 5);     // a building
        Put(placedDefinition, 424, 600);  // its own reach r
        Put(placedDesign, 8, 77);
        Put(placedDesign, 12, Ptr32_FromPointer(placedTree));
        Put(placedTree, 32, 900);
        ModelDefinitionTable[0] = reinterpret_cast<ModelDefinition*>(placedDefinition);
        ArmyAssetTable[0] = reinterpret_cast<ArmyAssetRecord*>(placedDesign);
    }
    void TearDown() override {
        ModelDefinitionTable[0] = nullptr;
        ArmyAssetTable[0] = nullptr;
    }
    // A model of the faction at cell (row, column) whose definition has build radius d.
    void AddModel(uint32_t row, uint32_t column, uint32_t buildRadius, uint32_t faction = kFaction) {
        Army* army = overlayWorld.Add(FieldLattice_Y(row), FieldLattice_X(row, column), {.faction = faction});
        Put(overlayWorld.definitions[overlayWorld.count - 1], 412, buildRadius);
        (void)army;
    }
    void Mark() { Placement_MarkBuildArea(reinterpret_cast<ArmyAssetRecord*>(placedDesign), &overlayWorld.world); }
    // The cells whose tint is -1, as (row, column).
    std::vector<std::pair<uint32_t, uint32_t>> Marked() {
        std::vector<std::pair<uint32_t, uint32_t>> marked;
        for (uint32_t r = 0; r < 24; ++r) {
            for (uint32_t c = 0; c < 24; ++c) {
                if (field_.image.cell(r, c)->tint == 0xFFFFFFFFu) marked.emplace_back(r, c);
            }
        }
        return marked;
    }
    static bool Has(const std::vector<std::pair<uint32_t, uint32_t>>& cells, uint32_t r, uint32_t c) {
        for (auto [row, column] : cells) {
            if (row == r && column == c) return true;
        }
        return false;
    }

    PathField field_{24, 24};
};

TEST_F(BuildAreaTest, OwnModelsWithABuildRadiusLightTheirSurroundingsAndNothingElseChanges) {
    AddModel(6, 6, 2400);                 // reach 600 + 2400 = 3000: about one cell and a bit around
    AddModel(17, 17, 0);                  // no build radius
    AddModel(17, 6, 9000, kFaction + 1);  // another faction's
    std::vector<uint8_t> before(field_.image.bytes.begin(), field_.image.bytes.end());
    Mark();
    const auto marked = Marked();
    EXPECT_TRUE(Has(marked, 6, 6));
    EXPECT_TRUE(Has(marked, 6, 7));
    EXPECT_TRUE(Has(marked, 5, 6));
    EXPECT_FALSE(Has(marked, 6, 12));
    for (auto [r, c] : marked) {
        EXPECT_LE(r, 9u);
        EXPECT_LE(c, 10u);
    }
    // Only tints changed: the header (its changed bit too) and every other word stay.
    const std::vector<uint8_t>& after = field_.image.bytes;
    for (size_t i = 0; i < before.size(); ++i) {
        const bool tint = i >= kFieldGridHeaderBytes && (i - kFieldGridHeaderBytes) % kFieldCellBytes >= 4 &&
                          (i - kFieldGridHeaderBytes) % kFieldCellBytes < 8;
        if (!tint) { ASSERT_EQ(before[i], after[i]) << "byte " << i; }
    }
}

TEST_F(BuildAreaTest, AnExtractorMarksOnlyTheCellsOfItsResource) {
    Put(placedDefinition, 76, 14);
    AddModel(12, 11, 4000);  // its area reaches both halves
    for (uint32_t kind : {0u, 1u}) {
        FieldGrid_FillCellValue(kGrey, field_.grid());
        Put(placedDefinition, 192, kind);
        Mark();
        const auto marked = Marked();
        EXPECT_FALSE(marked.empty()) << kind;
        for (auto [r, c] : marked) EXPECT_EQ(c < 12, kind == 0) << kind << ": " << r << "," << c;
    }
}

TEST_F(BuildAreaTest, KindsOutsideTheirTablesMarkNothingAndAreLoggedOnce) {
    AddModel(6, 6, 4000);
    struct Case {
        const char* what;
        uint32_t runtimeClass, resource, movement;
        const char* line;
    };
    const Case cases[] = {
        {"resource kind 2", 14, 2, 0, "Placement_MarkBuildArea: resource kind 2 outside 0..1, no build area marked"},
        {"movement kind 5", 5, 0, 5, "Placement_MarkBuildArea: movement kind 5 outside 0..4, no build area marked"},
    };
    for (const Case& c : cases) {
        Put(placedDefinition, 76, c.runtimeClass);
        Put(placedDefinition, 192, c.resource);
        Put(placedDefinition, 632, c.movement);
        LogCapture log;
        Mark();
        Mark();
        EXPECT_TRUE(Marked().empty()) << c.what;
        EXPECT_EQ(log.CountStartingWith(c.line), 1u) << c.what;
    }
    // A design without a tree, or without a grid, marks nothing either.
    Put(placedDefinition, 76, 5);
    Put(placedDefinition, 632, 0);
    Put(placedDesign, 12, 0);
    Mark();
    EXPECT_TRUE(Marked().empty());
}

TEST_F(BuildAreaTest, TheWaterMovementKindMarksWetCells) {
    Put(placedDefinition, 632, 1);
    for (uint32_t c = 0; c < 24; ++c) field_.Set(6, c, 500, 0x4000, 0x4000);  // row 6 under water
    AddModel(6, 6, 2400);
    Mark();
    const auto marked = Marked();
    EXPECT_TRUE(Has(marked, 6, 6));
    for (auto [r, c] : marked) EXPECT_EQ(r, 6u) << c;
}

}  // namespace
