// The terrain editor's commands in a headless session. A stroke of each tool
// (press, drags, release, undo, redo) goes through the senders: in a network
// game they queue, travel as packets and run two ticks later on every peer;
// a local game runs the same script at once two ticks later. Both give the
// same hashes on every tick. Outside the editor mode every edit is dropped
// (one line per command row), and a player without edit planes changes
// nothing (one line): the field stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "net/commands.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/log_capture.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/lobby.h"
#include "world/selection.h"
#include "world/terrain_editor.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 24;
constexpr uint32_t kTicks = 48;

uint32_t At(uint32_t index) { return index << 12; }
uint32_t Step(int32_t height, int32_t radius) {
    return static_cast<uint32_t>(height) << 16 | (static_cast<uint32_t>(radius) & 0xFFFF);
}

// The editor script of the local player, by script tick.
void IssueEditorScript(uint32_t s) {
    switch (s) {
        // Flatten: press, two drags; undo, redo.
        case 5: NetCommand_IssueByHandler(TerrainEditCommand_ClearHeightPlane, 0, 0, 0); break;
        case 6: NetCommand_IssueByHandler(TerrainEditCommand_FlattenHeight, At(12), At(12), Step(4, 10)); break;
        case 7: NetCommand_IssueByHandler(TerrainEditCommand_FlattenHeight, At(12), At(12), Step(6, 30)); break;
        case 9:
        case 10: NetCommand_IssueApplyHeightPlane(0, 0, 0); break;
        // Shift.
        case 12: NetCommand_IssueByHandler(TerrainEditCommand_ClearHeightPlane, 0, 0, 0); break;
        case 13: NetCommand_IssueByHandler(TerrainEditCommand_ShiftHeight, At(8), At(8), Step(-3, 20)); break;
        case 14: NetCommand_IssueByHandler(TerrainEditCommand_ShiftHeight, At(8), At(8), Step(-5, 40)); break;
        case 15:
        case 16: NetCommand_IssueApplyHeightPlane(0, 0, 0); break;
        // Smoothing.
        case 18: NetCommand_IssueByHandler(TerrainEditCommand_CaptureHeight, 0, 0, 0); break;
        case 19: NetCommand_IssueSmoothCell(0, At(8), At(9)); break;  // beside the shift
        case 20: NetCommand_IssueSmoothCell(0, At(9), At(9)); break;
        case 21: NetCommand_IssueByHandler(TerrainEditCommand_DiffHeight, 0, 0, 0); break;
        case 22:
        case 23: NetCommand_IssueApplyHeightPlane(0, 0, 0); break;
        // Paint.
        case 25: NetCommand_IssueByHandler(TerrainEditCommand_CaptureMaterial, 0, 0, 0); break;
        case 26: NetCommand_IssueByHandler(TerrainEditCommand_PaintMaterial, 5, At(3), At(3)); break;
        case 27: NetCommand_IssueByHandler(TerrainEditCommand_PaintMaterial, 6, At(3), At(4)); break;
        case 28: NetCommand_IssueByHandler(TerrainEditCommand_DiffMaterial, 0, 0, 0); break;
        case 29:
        case 30: NetCommand_IssueApplyMaterialPlane(0, 0, 0); break;
        // Fills, each undone and redone.
        case 32: NetCommand_IssueByHandler(TerrainEditCommand_FloodFillMaterial, 9, At(15), At(15)); break;
        case 35: NetCommand_IssueByHandler(TerrainEditCommand_BoundaryFillMaterial, 11, At(2), At(20)); break;
        case 33:
        case 34:
        case 36:
        case 37: NetCommand_IssueApplyMaterialPlane(0, 0, 0); break;
        // Markers, a resource bit and water, one cell each.
        case 39:
            NetCommand_IssueByHandler(TerrainEditCommand_SetMarkerFlag1, 0x20000000, At(6), At(6));
            NetCommand_IssueByHandler(TerrainEditCommand_SetMarkerFlag2, 0x40000000, At(6), At(7));
            NetCommand_IssueByHandler(TerrainEditCommand_SetResourceFlag, 1, At(6), At(8));
            NetCommand_IssueByHandler(TerrainEditCommand_AdjustCellWater, At(7), At(7), Step(-4, 0));
            break;
        default: break;
    }
}

// Ground, water and flags of every cell (normals and light left out).
uint64_t CellsHash() {
    uint64_t h = kStateHashBasis;
    const WorldContext* world = Session_World();
    const FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr) return h;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = uint64_t{grid->width} * grid->height; i < n; ++i) {
        h = StateHash_Fold(h, static_cast<uint32_t>(cells[i].ground));
        h = StateHash_Fold(h, static_cast<uint32_t>(cells[i].water));
        h = StateHash_Fold(h, cells[i].flags);
    }
    return h;
}

struct EditorRun {
    SimResult result;
    std::vector<uint64_t> cells, blocks;
};

enum class Mode { Network, Local, LocalOutsideEditor, NoCommands, PlayerWithoutPlanes };

class SimEditorTest : public SimSessionTest {
protected:
    SimEditorTest() : SimSessionTest("simeditor") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 4, kSide));
        TerrainEditor_ResetMessageFlags();
        NetCommand_ResetMessageFlags();
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        SimSessionTest::TearDown();
    }

    static EditorRun Run(Mode mode) {
        static std::vector<std::pair<uint32_t, CommandRecord>> inFlight;
        inFlight.clear();
        EditorRun run;
        NetModeFlags = mode == Mode::Network ? 2 : 0;
        NetLocalPlayerId = 0;
        SimOptions options;
        options.ticks = kTicks;
        options.every = 1;
        options.beforeTick = [mode](uint32_t tick) {
            if (tick == 1 && mode != Mode::LocalOutsideEditor && mode != Mode::NoCommands) {
                GameFlagWord |= kGameFlagTerrainEditor;  // as the editor's mode switch sets it on every peer
            }
            switch (mode) {
                case Mode::Network:
                    for (const auto& [due, record] : inFlight) {
                        if (due == tick) NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
                    }
                    IssueEditorScript(tick);
                    Sim_SendInGameQueue([tick](const CommandRecord& record) { inFlight.push_back({tick + 2, record}); });
                    break;
                case Mode::Local:
                case Mode::LocalOutsideEditor:
                    if (tick > 2) IssueEditorScript(tick - 2);
                    break;
                case Mode::PlayerWithoutPlanes:
                    // A second player joins after the start: a block, no planes.
                    if (tick == 1) {
                        PlayerSelectionBlocks[1].faction = 2;
                        PlayerSelectionBlockTable[1] = &PlayerSelectionBlocks[1];
                    }
                    // Its records run through the dispatcher as a peer's do:
                    // the plane tools' strokes (paint, markers and water need
                    // no plane).
                    NetLocalPlayerId = 1;
                    NetModeFlags = 2;
                    if (tick < 25 || (tick >= 32 && tick < 39)) IssueEditorScript(tick);
                    Sim_SendInGameQueue([](const CommandRecord& record) {
                        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
                    });
                    NetModeFlags = 0;
                    NetLocalPlayerId = 0;
                    break;
                case Mode::NoCommands: break;
            }
        };
        options.afterTick = [&run](uint32_t) {
            run.cells.push_back(CellsHash());
            run.blocks.push_back(Sim_SelectionBlocksHash());
        };
        run.result = Sim_Run(options);
        NetModeFlags = 0;
        return run;
    }
};

TEST_F(SimEditorTest, StrokesThroughTheQueueRunAtTheirTickAsInALocalGame) {
    const EditorRun network = Run(Mode::Network);
    ASSERT_TRUE(network.result.started) << network.result.error;
    const EditorRun local = Run(Mode::Local);
    ASSERT_TRUE(local.result.started);
    ASSERT_EQ(network.result.checkpoints.size(), kTicks);
    ASSERT_EQ(local.result.checkpoints.size(), kTicks);
    for (size_t i = 0; i < kTicks; ++i) {
        ASSERT_EQ(network.result.checkpoints[i].wideHash, local.result.checkpoints[i].wideHash) << "tick " << i + 1;
        ASSERT_EQ(network.cells[i], local.cells[i]) << "tick " << i + 1;
        ASSERT_EQ(network.blocks[i], local.blocks[i]) << "tick " << i + 1;
    }
    EXPECT_EQ(network.result.freeAfter, network.result.freeBefore);
    // cells[t - 1] is the field after tick t; script tick s runs at tick s + 2.
    const std::vector<uint64_t>& c = network.cells;
    auto after = [&](uint32_t tick) { return c[tick - 1]; };
    EXPECT_EQ(after(7), after(6));   // the press clears the plane only
    EXPECT_NE(after(8), after(7));   // the first drag flattens
    EXPECT_NE(after(9), after(8));   // the second replaces it
    EXPECT_EQ(after(10), after(9));
    EXPECT_EQ(after(11), after(7));  // undo: the field before the stroke
    EXPECT_EQ(after(12), after(9));  // redo
    EXPECT_NE(after(15), after(14));  // shift
    EXPECT_EQ(after(17), after(14));  // undo
    EXPECT_EQ(after(18), after(16));  // redo
    EXPECT_NE(after(21), after(20));  // smoothing
    EXPECT_EQ(after(24), after(20));  // undo of the smoothing stroke
    EXPECT_EQ(after(25), after(22));  // redo
    EXPECT_NE(after(28), after(27));  // paint
    EXPECT_EQ(after(31), after(27));  // undo
    EXPECT_EQ(after(32), after(29));  // redo
    EXPECT_NE(after(34), after(33));  // flood fill
    EXPECT_EQ(after(35), after(33));
    EXPECT_EQ(after(36), after(34));
    EXPECT_NE(after(37), after(36));  // boundary fill
    EXPECT_EQ(after(38), after(36));
    EXPECT_EQ(after(39), after(37));
    EXPECT_NE(after(41), after(40));  // markers, resource bit, water
    EXPECT_EQ(after(kTicks), after(41));
}

TEST_F(SimEditorTest, EditsOutsideTheModeOrWithoutPlanesLeaveTheFieldAsItWas) {
    LogCapture log;
    const EditorRun refused = Run(Mode::LocalOutsideEditor);
    ASSERT_TRUE(refused.result.started);
    const EditorRun none = Run(Mode::NoCommands);
    ASSERT_TRUE(none.result.started);
    for (size_t i = 0; i < kTicks; ++i) {
        ASSERT_EQ(refused.result.checkpoints[i].wideHash, none.result.checkpoints[i].wideHash) << "tick " << i + 1;
        ASSERT_EQ(refused.cells[i], none.cells[i]) << "tick " << i + 1;
        ASSERT_EQ(refused.blocks[i], none.blocks[i]) << "tick " << i + 1;
    }
    // Each of the 17 editor rows is dropped with its line once.
    EXPECT_EQ(log.CountStartingWith("network: command 0x"), 17u);
    for (const std::string& line : log.Lines()) {
        if (line.rfind("network: command 0x", 0) == 0) {
            EXPECT_NE(line.find("from player 0 (faction 1) is sent only by the terrain editor, dropped"),
                      std::string::npos)
                << line;
        }
    }

    const EditorRun planeless = Run(Mode::PlayerWithoutPlanes);
    ASSERT_TRUE(planeless.result.started);
    for (size_t i = 0; i < kTicks; ++i) ASSERT_EQ(planeless.cells[i], planeless.cells[0]) << "tick " << i + 1;
    EXPECT_EQ(log.CountStartingWith("terrain editor: player 1 has no terrain height plane"), 1u);
    EXPECT_EQ(log.CountStartingWith("terrain editor: player 1 has no material edit plane"), 1u);
}

}  // namespace
