// The settle command against a slow, obvious reference of the water passes
// (row and column indices, one neighbour at a time) on a basin with a source,
// a water barrier and source stops; and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "terrain/field_area.h"
#include "terrain/field_shading.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/field_support.h"
#include "tests/terrain/water_reference.h"
#include "world/world_object.h"

namespace {

// A field image copied into an arena block, which the world context's
// 32-bit field can hold.
class ArenaField {
public:
    explicit ArenaField(const FieldFileSpec& spec) : bytes_(FieldFile_Build(spec)) {
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes_.size()), &block_), 0u);
        memcpy(block_, bytes_.data(), bytes_.size());
    }
    ~ArenaField() { ArenaHooks.Free(block_); }
    FieldGridHeader* grid() const { return static_cast<FieldGridHeader*>(block_); }
    FieldCell* cell(uint32_t r, uint32_t c) const { return FieldGrid_Cell(grid(), r, c); }
    Bytes bytes() const {
        const uint8_t* b = static_cast<const uint8_t*>(block_);
        return Bytes(b, b + bytes_.size());
    }

private:
    Bytes bytes_;
    void* block_ = nullptr;
};

// A bowl with a lake, a high source cell, a barrier cell inside the lake and
// a row of source stops across it.
FieldFileSpec BasinSpec() {
    FieldFileSpec spec;
    spec.width = 14;
    spec.height = 12;
    spec.ground = [](const FieldCellPlace& p) {
        const int32_t dr = static_cast<int32_t>(p.row) - 6, dc = static_cast<int32_t>(p.column) - 7;
        return 150 * (dr * dr + dc * dc) - 3000 + static_cast<int32_t>((p.row * 7 + p.column * 13) % 50);
    };
    spec.water = [](const FieldCellPlace& p) {
        if (p.row == 2 && p.column == 7) return 6000;  // the source
        const int32_t dr = static_cast<int32_t>(p.row) - 6, dc = static_cast<int32_t>(p.column) - 7;
        return dr * dr + dc * dc <= 4 ? 700 : -10;
    };
    spec.flags = [](const FieldCellPlace& p) -> uint32_t {
        if (p.row == 6 && p.column == 8) return kFieldCellWaterBarrier;
        if (p.row == 9 && p.column >= 4 && p.column <= 6) return kFieldCellSourceStop;
        return 3;
    };
    return spec;
}

// The running session's world, reached by the command through its slot.
WorldContext runningWorld;
bool sessionRuns;

class SettleWater : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        memset(&runningWorld, 0, sizeof runningWorld);
        sessionRuns = true;
        TerrainHook_RunningWorld = [] { return sessionRuns ? &runningWorld : nullptr; };
    }
    void TearDown() override { TerrainHook_RunningWorld = nullptr; }
    static void Run(FieldGridHeader* grid) { runningWorld.fieldGrid = Ptr32_FromPointer(grid); }
};

TEST_F(SettleWater, MatchesTheReferenceForEachVariantAndCount) {
    for (const uint32_t variant : {0u, 1u, 0xFFFFFFFEu, 3u}) {
        for (const uint32_t pairs : {1u, 128u}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " pairs " << pairs);
            ArenaField image(BasinSpec());
            WaterReference model(image.grid());
            const std::vector<int32_t> ground = GroundOf(image.grid());
            const bool relax = (variant & 1) != 0;
            for (uint32_t i = 0; i < pairs; ++i) {
                model.pass(true, !relax);
                model.pass(false, !relax);
            }
            Run(image.grid());
            TerrainEditCommand_SettleWater(5, 0xFFFFFFFF, pairs, variant);
            EXPECT_EQ(WaterDeltasOf(image.grid()), model.water);
            EXPECT_EQ(GroundOf(image.grid()), ground);
            // The barrier kept its water.
            EXPECT_EQ(image.cell(6, 8)->water, 700);
            EXPECT_EQ(image.grid()->runtimeFlags & kFieldGridChanged, 0u);
        }
    }
}

TEST_F(SettleWater, RefusesCountsOutside1To128AndAMissingGrid) {
    ArenaField image(BasinSpec());
    const Bytes before = image.bytes();
    LogCapture log;
    Run(image.grid());
    TerrainEditCommand_SettleWater(0, 0, 0, 0);
    TerrainEditCommand_SettleWater(0, 0, 129, 1);
    sessionRuns = false;
    TerrainEditCommand_SettleWater(0, 0, 4, 0);
    sessionRuns = true;
    Run(nullptr);
    TerrainEditCommand_SettleWater(0, 0, 4, 1);
    EXPECT_EQ(image.bytes(), before);
    const std::vector<std::string> expected = {
        "TerrainEditCommand_SettleWater: pass count 0 outside 1..128, command ignored",
        "TerrainEditCommand_SettleWater: pass count 129 outside 1..128, command ignored",
        "TerrainEditCommand_SettleWater: no field grid, command ignored",
        "TerrainEditCommand_SettleWater: no field grid, command ignored",
    };
    EXPECT_EQ(log.Lines(), expected);
}

}  // namespace
