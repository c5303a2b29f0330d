// The terrain editor mode in a running headless session with the real
// in-game page: the mode switch (hooks, cell words, display bits), every
// tool's press, drags and release through the hooks the switch stored in
// the view (records read from the in-game queue of a network game), the
// editor keys through the page's key fallback, the cursor with its trial
// army (which leaves the game as it was), and the level save into the
// game folder's copy. The id searches and material steps are tables of
// their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/ptr32.h"
#include "frontend/scene_view.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "platform/input.h"
#include "recorder/recorder.h"
#include "render/camera.h"
#include "render/terrain_draw.h"
#include "terrain/field_shading.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// Each modifier covers two bits and the pairs do not overlap, so masks combine with a plain or:
// kCtrl | kShift is 0x0F.
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
// Character keys are 0x30000 plus the character code, so letter('e') is 0x30065; digits go through
// it too, as letter('3'). The cast to uint8_t keeps a negative char from reaching the upper bits.
constexpr uint32_t letter(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t kLeft = 0x10014, kUp = 0x10011, kRight = 0x10016, kPageDown = 0x1001A;

// Codes of the in-game table.
enum : uint32_t {
    // These values are compared with word0 >> 8 of a queued record, so they leave out the low byte
    // of that word.
    kClearSelection = 0xBA0, kToggleEditor = 0x18C0, kMarkRun = 0x1D00, kUnmarkRun = 0x1D40, kClearMarked = 0x1ED0,
    kClearHeight = 0x1F20, kFlatten = 0x1F70, kShiftHeight = 0x2290, kApplyHeight = 0x25A0, kCaptureMaterial = 0x2700,
    kPaint = 0x2770, kDiffMaterial = 0x2800, kApplyMaterial = 0x2870, kFlood = 0x28E0, kBoundary = 0x29B0,
    kCaptureHeight = 0x2A80, kSmoothCell = 0x2AE0, kDiffHeight = 0x2C90, kStoreLight = 0x2D00, kTurnLight = 0x2D70,
    kDelete = 0x2DE0, kCreate = 0x2E50, kSetFaction = 0x2EC0, kPlaceSelect = 0x2EF0, kMove = 0x2F20,
    kRotate = 0x30F0, kRelease = 0x3190, kSaveLevel = 0x31C0, kSmoothAll = 0x3200, kAdjustCell = 0x3260,
    kMarker1 = 0x32A0, kMarker2 = 0x32E0, kResource = 0x3320, kLeaveGame = 0x150,
};

// One queued command cut down to its code and three arguments. The defaulted comparison lets a
// test compare whole vectors, which checks order and count along with the contents.
struct Rec {
    uint32_t code, a, b, c;
    bool operator==(const Rec&) const = default;
};
// gtest picks this up to print a record when a comparison fails. Hex suits the arguments, as cells
// are multiples of 0x1000 and drag distances are packed in halves of a word.
std::ostream& operator<<(std::ostream& out, const Rec& r) {
    return out << std::hex << "{0x" << r.code << ", 0x" << r.a << ", 0x" << r.b << ", 0x" << r.c << "}";
}

// Hands the in-game queue to a lambda that keeps code and arguments. Tests call it once per table
// row and compare the full result, so they depend on the queue being empty again afterwards.
std::vector<Rec> TakeQueue() {
    std::vector<Rec> records;
    Sim_SendInGameQueue([&](const CommandRecord& r) { records.push_back({r.word0 >> 8, r.a, r.b, r.c}); });
    return records;
}

// The view node lies at a fixed byte offset inside the page's block, so it is worked out from
// InGamePageRoot on each call and not kept.
UiNode* View() { return reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView); }
SceneViewNode* ViewNode() { return SceneView_Of(View()); }
// The index counts 32-bit words, not bytes: ViewWord(67) reads the word at byte 268 of the view.
uint32_t ViewWord(uint32_t index) { return reinterpret_cast<uint32_t*>(View())[index]; }
// Gives a function's address in the 32-bit form in which the view and the page store their hooks,
// so that the two can be compared directly.
template <class Fn>
uint32_t Address(Fn fn) {
    return Ptr32_FromPointer(reinterpret_cast<const void*>(fn));
}

// What a pointer hook is told about the spot under the mouse. y stands before x here, as in the
// hook's own arguments, and brace initialisers must keep that order. An object of 0 means that
// nothing was hit.
struct Pointer {
    int32_t groundDepth, y, x;
    uint32_t object;
};
// The ground point of cell (row, column) with the screen point (sx, sy).
Pointer AtCell(int32_t row, int32_t column) {
    int32_t x = 0, y = 0;
    // Cell coordinates carry twelve fraction bits, so << 12 turns a cell number into a whole cell.
    // The column goes with x and is passed first, while the Pointer built from the result takes y
    // first.
    InGamePage_CellToWorld(column << 12, row << 12, &x, &y);
    return {5000, y, x, 0};
}
// Calls whatever hook the mode switch stored, so a test runs the same function the page would. A
// hook word of 0 fails the test and returns 0xFFFF instead of jumping to address 0; EXPECT is
// needed because ASSERT cannot return from a function with a result.
uint32_t CallHook(uint32_t word, const Pointer& p) {
    EXPECT_NE(word, 0u);
    if (word == 0) return 0xFFFF;
    return reinterpret_cast<ViewPointerHookFn>(static_cast<uintptr_t>(word))(p.groundDepth, p.y, p.x, 1000, p.object,
                                                                            View());
}
// Writes a screen point into the view at byte offset `at`: x first, y four bytes later, the other
// way round from Pointer.
void SetScreen(uint32_t at, int32_t x, int32_t y) {
    reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(View()) + at)[0] = x;
    reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(View()) + at)[1] = y;
}
// Sets the press point (352) and the current point (360) to the same place, so a stroke starts
// with a distance of zero.
void Press(const Pointer& p, int32_t sx = 100, int32_t sy = 100) {
    SetScreen(352, sx, sy);
    SetScreen(360, sx, sy);
    CallHook(ViewNode()->hookPrimaryPress, p);
}
// Moves only the current point. The press point at 352 stays, so a tool can measure from it: a
// press at (100, 100) and a drag to (110, 90) give dx 10 and dy -10.
void Drag(const Pointer& p, int32_t sx, int32_t sy) {
    SetScreen(360, sx, sy);
    CallHook(ViewNode()->hookPrimaryDrag, p);
}
// Leaves both screen points as the last press or drag set them; the sx and sy of a release step in
// the tables are not used.
void Release(const Pointer& p) { CallHook(ViewNode()->hookPrimaryRelease, p); }
uint32_t Cursor(const Pointer& p) { return CallHook(ViewNode()->hookCursorFree, p); }
// This hook receives the view alone, so the ground point in a secondary click step has no effect.
void SecondaryClick() {
    reinterpret_cast<ViewNodeHookFn>(static_cast<uintptr_t>(ViewNode()->hookSecondaryClick))(View());
}
// Sends the key through the page's current fallback, which the mode switch replaces. The same call
// therefore reaches the editor's keys inside the mode and the game's keys outside it.
void Key(uint32_t modifiers, uint32_t key) {
    const uint32_t word = InGamePageHandlers.keyFallback;
    ASSERT_NE(word, 0u);
    reinterpret_cast<void (*)(uint32_t, uint32_t, UiNode*)>(static_cast<uintptr_t>(word))(
        modifiers, key, reinterpret_cast<UiNode*>(InGamePageRoot));
}
// Unlike Key, this goes to the view's own key hook. The tests below expect 0 for a key that was
// taken and 1 for one that was not.
uint8_t ViewKey(uint32_t modifiers, uint32_t key) {
    return reinterpret_cast<ViewKeyHookFn>(static_cast<uintptr_t>(ViewNode()->hookKey))(modifiers, key, View(), 0);
}

// A material table with entries 2, 5 and 9 (pictures 102, 105, 109).
uint32_t materialRecords[26][8];
void* materialTable[26];
void* const* FakeMaterials() { return materialTable; }
// Clears the table first, so an entry that is not listed is a null pointer and counts as empty.
// Records and table are static, which keeps the pointers valid for as long as the hook is
// installed. The hook itself stays replaced until the caller puts the saved one back.
void InstallMaterials(std::initializer_list<uint32_t> entries) {
    std::memset(materialTable, 0, sizeof materialTable);
    for (uint32_t i : entries) {
        materialRecords[i][5] = 100 + i;
        materialTable[i] = materialRecords[i];
    }
    TerrainEditorHook_MaterialTable = FakeMaterials;
}

// Given to Sim_Run as installHooks, so the session gets the page and the view's play hooks that
// the mode switch later replaces and restores.
void InstallPage() {
    SimPage_InstallHooks();
    GameViewInput_FillSessionHooks();
}

// Fixture with a few units on the map and a fake material table. The editor state, network flags,
// recorder mode and hooks are globals that outlive a session, so SetUp and TearDown put them back
// around each test.
class SimTerrainEditorTest : public SimSessionTest {
protected:
    SimTerrainEditorTest() : SimSessionTest("simeditor2") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        std::vector<SimBuildingPlacement> placements;
        // Three units, two columns apart, give the tests existing armies to pick, move and delete.
        // The directory is written before a session starts, as the session loads from it.
        for (uint32_t column : {10u, 12u, 14u}) placements.push_back({kSimUnitDesign, 1, 10, column});
        ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), placements, 40));
        TerrainEditor_ResetState();
        // The hook must be saved before InstallMaterials replaces it; otherwise TearDown would
        // restore the fake table.
        savedMaterials_ = TerrainEditorHook_MaterialTable;
        savedWarp_ = InputHook_WarpMouse;
        InstallMaterials({2, 5, 9});
    }
    void TearDown() override {
        // InEditor resets some of these as well, but the tests also change the recorder mode and
        // the hooks, and one test runs its session without InEditor.
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        KeyModifierState = 0;
        RecorderMode = kRecorderOff;
        TerrainEditorHook_MaterialTable = savedMaterials_;
        InputHook_WarpMouse = savedWarp_;
        NetCommandQueue_ResetInGame();
        TerrainEditor_ResetState();
        SimSessionTest::TearDown();
    }
    // `body` in a started session before its first step, in editor mode;
    // with `network` the senders queue (the records are read from there).
    static void InEditor(const std::function<void()>& body, bool network = true) {
        // One tick is enough, because the body runs in beforeTick, when the session is fully set
        // up but has not stepped yet.
        SimOptions options;
        options.ticks = 1;
        options.every = 1;
        options.installHooks = InstallPage;
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 1) return;
            NetLocalPlayerId = 0;
            // The mode is entered by a direct call while the flags are still those of a local
            // game, so the switch takes effect at once. Only then is the network flag set, and the
            // queue the body reads holds the body's own records.
            TerrainEditor_ToggleMode(0, 0, 0, 0);
            NetModeFlags = network ? 2 : 0;
            body();
            // A failed ASSERT in the body returns only from the body, so this cleanup still runs.
            // It has to happen before the tick itself, or left-over records and flags would take
            // part in the step.
            KeyModifierState = 0;
            NetModeFlags = 0;
            NetCommandQueue_ResetInGame();
        };
        const SimResult result = Sim_Run(options);
        // ASSERT leaves only this helper. A caller goes on after a failed start, with the test
        // already marked as failed.
        ASSERT_TRUE(result.started) << result.error;
    }
    void* const* (*savedMaterials_)() = nullptr;
    void (*savedWarp_)(int32_t, int32_t) = nullptr;
};

TEST_F(SimTerrainEditorTest, CellAtGivesWholeCellsOfTheNearestCell) {
    InEditor([] {
        struct Row {
            int32_t row, column;
        };
        // The rows include both ends of the 40 by 40 grid, cells (0, 0) and (39, 39), where a
        // rounding error would step off the grid.
        for (const Row& r : {Row{0, 0}, Row{2, 3}, Row{4, 1}, Row{17, 30}, Row{39, 39}}) {
            SCOPED_TRACE(testing::Message() << r.row << "," << r.column);
            const Pointer p = AtCell(r.row, r.column);
            // -1 is no whole cell, so an output that was never written cannot pass the checks
            // below.
            int32_t row = -1, column = -1;
            TerrainEditor_CellAt(p.y, p.x, View(), &row, &column);
            // Results keep the twelve fraction bits at zero: row 2 comes back as 0x2000, not as 2.
            EXPECT_EQ(row, r.row << 12);
            EXPECT_EQ(column, r.column << 12);
            // A point a little off the cell point names the same cell.
            TerrainEditor_CellAt(p.y + 300, p.x - 300, View(), &row, &column);
            EXPECT_EQ(row, r.row << 12);
            EXPECT_EQ(column, r.column << 12);
        }
        // Outside the grid the point itself counts; extreme points wrap and
        // stay whole cells.
        for (int32_t v : {INT32_MIN, -1, INT32_MAX}) {
            int32_t row = 0, column = 0;
            TerrainEditor_CellAt(v, v, View(), &row, &column);
            // The low twelve bits are the fraction within a cell. The mask also works for negative
            // results, where a remainder could come out negative.
            EXPECT_EQ(row & 0xFFF, 0);
            EXPECT_EQ(column & 0xFFF, 0);
        }
    });
}

TEST_F(SimTerrainEditorTest, TheModeSwitchSwapsHooksAndLeavesOnlyOnce) {
    SimOptions options;
    options.ticks = 1;
    options.every = 1;
    options.installHooks = InstallPage;
    options.beforeTick = [](uint32_t tick) {
        if (tick != 1) return;
        // The play hooks are copied before the switch so that they can be compared after leaving.
        // The order matters: the later comparison starts at the second entry.
        const uint32_t playHooks[] = {ViewWord(64), ViewWord(65), ViewWord(67), ViewWord(68), ViewWord(69), ViewWord(70)};
        EXPECT_EQ(ViewWord(67), Address(&GameViewInput_PrimaryPress));
        // Leaving outside the mode changes nothing.
        std::vector<uint8_t> before(InGamePageRoot, InGamePageRoot + kInGameTemplateBytes);
        const uint32_t flags = GameFlagWord;
        // The last argument picks the direction: 4 leaves the mode, 0 enters it. The whole page is
        // compared byte by byte, so even a changed display bit or page number would show.
        TerrainEditor_ToggleMode(0, 0, 0, 4);
        EXPECT_EQ(GameFlagWord, flags);
        EXPECT_EQ(std::memcmp(before.data(), InGamePageRoot, before.size()), 0);
        // Entering: flags, hooks, key fallback, cleared cell words.
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
        // Two different fields in two different cells get values, since a freshly loaded grid
        // could hold zeros there already and hide a missing clear.
        FieldGrid_Cells(grid)[5].claimingRuntime = 7;
        FieldGrid_Cells(grid)[6].claim = 9;
        // Goes through the command sender instead of calling the handler. No network flag is set
        // here, so the command acts at once and the next lines can check its effect.
        NetCommand_IssueToggleTerrainEditor(0, 0, 0);
        EXPECT_EQ(GameFlagWord & 5u, 5u);
        EXPECT_EQ(ViewWord(64), Address(&TerrainEditorInput_DispatchViewKey));
        EXPECT_EQ(ViewWord(65), Address(&TerrainEditorInput_CursorForPointer));
        EXPECT_EQ(ViewWord(67), Address(&TerrainEditorInput_PrimaryPress));
        EXPECT_EQ(ViewWord(68), Address(&TerrainEditorInput_PrimaryDrag));
        EXPECT_EQ(ViewWord(69), Address(&TerrainEditorInput_PrimaryRelease));
        EXPECT_EQ(ViewWord(70), Address(&TerrainEditorInput_SecondaryClick));
        // Word 87 is the hook that draws the preview markers in play; it is empty for as long as
        // the mode lasts and comes back on leaving.
        EXPECT_EQ(ViewWord(87), 0u);
        EXPECT_EQ(InGamePageHandlers.keyFallback, Address(&TerrainEditorInput_DispatchKeyEntry));
        EXPECT_EQ(FieldGrid_Cells(grid)[5].claimingRuntime, 0u);
        EXPECT_EQ(FieldGrid_Cells(grid)[6].claim, 0u);
        // This bit belongs to the mode and not to a tool: no row of the tool table below names it,
        // and leaving the mode clears it.
        EXPECT_NE(View()->kindFlags & 0x400000, 0u);
        // Heights tool: its display bits and page.
        EXPECT_EQ(View()->kindFlags & 0x1B00000, 0x1B00000u);
        EXPECT_EQ(UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(InGamePageRoot + 45468)), 1u);
        // Entering again changes nothing.
        before.assign(InGamePageRoot, InGamePageRoot + kInGameTemplateBytes);
        TerrainEditor_ToggleMode(0, 0, 0, 0);
        EXPECT_EQ(std::memcmp(before.data(), InGamePageRoot, before.size()), 0);
        // Display bits, light and pages per tool.
        struct ToolRow {
            uint32_t tool, set, clear, page;
            bool cellRamp;
        };
        // Tool 0 comes last because entering the mode already chose it; after tool 5 its row tests
        // a real change. The page is not simply tool + 1: tool 5 has page 7.
        const ToolRow tools[] = {
            {1, 0xB00000, 0x1000480, 2, false}, {2, 0x1900000, 0x2200480, 3, true}, {3, 0x800400, 0x3300000, 4, false},
            {4, 0x800400, 0x3300000, 5, false}, {5, 0x2900400, 0x1200000, 7, false}, {0, 0x1B00000, 0x2000480, 1, false},
        };
        for (const ToolRow& t : tools) {
            SCOPED_TRACE(t.tool);
            // The table entry is what the tool's button calls, so it gets that button's node here.
            // Other tests pass null, which the entries accept.
            TerrainEditorToolTable[t.tool](reinterpret_cast<UiNode*>(InGamePageRoot + kEditorToolButtons[t.tool]));
            EXPECT_EQ(TerrainEditorState.tool, t.tool);
            EXPECT_EQ(View()->kindFlags & t.set, t.set);
            EXPECT_EQ(View()->kindFlags & t.clear, 0u);
            // The sub-tool stack has a page of buttons for every tool.
            EXPECT_EQ(UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(InGamePageRoot + 45468)), t.page);
            // Only tool 2 shows the cell ramp. It needs three settings together: the wider dry
            // mask, 0xFF in the top byte of the light tag, and the packet flag 0x1000. A tool
            // change has to undo all three, or the next tool would draw with them.
            EXPECT_EQ(TerrainSurfaceDryMask, t.cellRamp ? 0x7FFFFFFFu : 0xFFFFFFu);
            const uint32_t tag = Session_World()->lightColours[3];
            EXPECT_EQ(FieldLight.tag, t.cellRamp ? tag | 0xFF000000u : tag);
            EXPECT_EQ((TerrainGroundPacketFlags & 0x1000) != 0, t.cellRamp);
            // Bit 2 in the button's flags marks the chosen tool.
            EXPECT_NE(reinterpret_cast<UiNode*>(InGamePageRoot + kEditorToolButtons[t.tool])->kindFlags & 2, 0u);
        }
        // Alt+E leaves: play hooks back, display bits cleared, flags 0x5 clear.
        Key(kAlt, letter('e'));
        EXPECT_EQ(GameFlagWord & 5u, 0u);
        // Five words without word 64, which lines them up with playHooks + 1. Word 64 is checked
        // on its own against a named function, not against its value before the switch.
        const uint32_t after[] = {ViewWord(65), ViewWord(67), ViewWord(68), ViewWord(69), ViewWord(70)};
        EXPECT_EQ(std::memcmp(after, playHooks + 1, sizeof after), 0);
        EXPECT_EQ(ViewWord(64), Address(&InGameUi_DispatchKey));
        EXPECT_EQ(ViewWord(87), Address(&GameViewInput_DrawPreviewMarkers));
        EXPECT_EQ(InGamePageHandlers.keyFallback, Address(&InGame_DispatchKey));
        // The or-ed bits are the display bits the tools turn on, except 0x400, plus the mode's own
        // 0x400000. 0x400 is checked apart because play needs it on, although the heights tool
        // turns it off.
        EXPECT_EQ(View()->kindFlags & (0x100000u | 0x200000u | 0x1000000u | 0x800000u | 0x2000000u | 0x400000u), 0u);
        EXPECT_NE(View()->kindFlags & 0x400, 0u);
        EXPECT_EQ(TerrainSurfaceDryMask, 0xFFFFFFu);
        // Page 0 is the state of these stacks outside the mode, so no editor buttons are left on
        // the page.
        for (uint32_t stack : kEditorToolStacks) {
            EXPECT_EQ(UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(InGamePageRoot + stack)), 0u);
        }
    };
    ASSERT_TRUE(Sim_Run(options).started);
}

TEST_F(SimTerrainEditorTest, EveryToolsStrokeSendsItsRecords) {
    InEditor([] {
        const Pointer c23 = AtCell(2, 3), c41 = AtCell(4, 1), c55 = AtCell(5, 5), c66 = AtCell(6, 6);
        // Has a proper cell point but the depth kNoGround, so only the depth can tell a tool that
        // there is no ground.
        const Pointer none{kNoGround, c23.y, c23.x, 0};
        const uint32_t R2 = 2 << 12, C3 = 3 << 12, R5 = 5 << 12, C5 = 5 << 12, R6 = 6 << 12, C6 = 6 << 12;
        // Packs a drag distance as the senders do, dy in the upper and dx in the lower 16 bits.
        // Masking dx stops a negative value from overwriting dy: word(-10, 10) is 0xFFF6000A.
        auto word = [](int32_t dy, int32_t dx) { return static_cast<uint32_t>(dy) << 16 | (static_cast<uint32_t>(dx) & 0xFFFF); };
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
        // The cast drops const because some cases set flags in this cell before their stroke.
        FieldCell* cell66 = const_cast<FieldCell*>(FieldGrid_NearestCellAt(c66.y, c66.x, grid));
        ASSERT_NE(cell66, nullptr);
        Army* unit = Sim_ArmiesOfDesign(kSimUnitDesign).at(0);
        // The ground point is cell (5, 5) although the unit stands elsewhere: the object word
        // alone decides what was picked, and the ground point is what the move distance is
        // measured from.
        const Pointer onUnit{5000, c55.y, c55.x, unit->node};
        const uint32_t ref = SelectionRef_OfArmy(unit);
        uint32_t warps = 0;
        // Turning a unit puts the mouse back at the press point; this empty hook keeps the test
        // from moving a real pointer.
        InputHook_WarpMouse = [](int32_t, int32_t) {};
        (void)warps;

        struct Step {
            char kind;  // p press, d drag, r release, s secondary
            Pointer at;
            int32_t sx, sy;
            uint32_t modifiers;
        };
        // One stroke and the exact records it must queue. `setup` runs after the tool and its
        // sub-tool are chosen, so it can override what choosing them set.
        struct Case {
            const char* what;
            uint32_t tool, sub;
            std::function<void()> setup;
            std::vector<Step> steps;
            std::vector<Rec> records;
        };
        // In "flatten" both drags are measured from the press at (100, 100) and name the pressed
        // cell (5, 5): the first gives (-10, 10), the second moved by (-5, 20) but Shift drops the
        // 20. A run record holds last column, row, first column. The rectangle from (2, 3) to (4,
        // 1) first unmarks the one-cell rectangle of the press, then marks columns 1 to 3 in rows
        // 2, 3 and 4.
        const std::vector<Case> cases = {
            {"flatten", 0, 0, nullptr,
             {{'p', c55, 100, 100, 0}, {'d', c66, 110, 90, 0}, {'d', c66, 120, 95, kShift}, {'r', c66, 0, 0, 0}},
             {{kClearHeight, 0, 0, 0}, {kFlatten, R5, C5, word(-10, 10)}, {kFlatten, R5, C5, word(-5, 0)}}},
            {"shift, Ctrl keeps the radius", 0, 1, nullptr,
             {{'p', c55, 100, 100, 0}, {'d', c66, 90, 130, kCtrl}, {'r', c66, 0, 0, 0}},
             {{kClearHeight, 0, 0, 0}, {kShiftHeight, R5, C5, word(30, 0)}}},
            {"flatten without ground starts nothing", 0, 0, nullptr,
             {{'p', none, 100, 100, 0}, {'d', c66, 110, 90, 0}}, {}},
            {"smooth cell", 0, 2, nullptr,
             {{'p', c55, 100, 100, 0}, {'d', c55, 0, 0, 0}, {'d', c66, 0, 0, 0}, {'d', none, 0, 0, 0}, {'r', c66, 0, 0, 0}},
             {{kCaptureHeight, 0, 0, 0}, {kSmoothCell, 0, R5, C5}, {kSmoothCell, 0, R6, C6}, {kDiffHeight, 0, 0, 0}}},
            {"paint", 1, 0, [] { TerrainEditorState.materialIndex = 5; },
             {{'p', c55, 0, 0, 0}, {'d', c55, 0, 0, 0}, {'d', c66, 0, 0, 0}, {'r', c66, 0, 0, 0}},
             {{kCaptureMaterial, 0, 0, 0}, {kPaint, 5, R5, C5}, {kPaint, 5, R6, C6}, {kDiffMaterial, 0, 0, 0}}},
            {"paint with an empty material", 1, 0, [] { TerrainEditorState.materialIndex = 4; },
             {{'p', c55, 0, 0, 0}, {'d', c55, 0, 0, 0}, {'r', c55, 0, 0, 0}},
             {{kCaptureMaterial, 0, 0, 0}, {kDiffMaterial, 0, 0, 0}}},
            {"flood fill: one command at the press", 1, 1, [] { TerrainEditorState.materialIndex = 9; },
             {{'p', c55, 0, 0, 0}, {'d', c66, 0, 0, 0}, {'r', c66, 0, 0, 0}}, {{kFlood, 9, R5, C5}}},
            {"boundary fill", 1, 2, [] { TerrainEditorState.materialIndex = 2; },
             {{'p', c66, 0, 0, 0}, {'d', c55, 0, 0, 0}}, {{kBoundary, 2, R6, C6}}},
            {"rectangle from (2, 3) to (4, 1)", 0, 3, nullptr,
             {{'p', c23, 0, 0, 0}, {'d', c41, 0, 0, 0}},
             {{kClearMarked, 0, 0, 0}, {kUnmarkRun, C3, R2, C3}, {kMarkRun, C3, R2, 1 << 12},
              {kMarkRun, C3, 3 << 12, 1 << 12}, {kMarkRun, C3, 4 << 12, 1 << 12}}},
            {"rectangle with Shift keeps the marks, unmarks the old one", 1, 3, nullptr,
             {{'p', c41, 0, 0, kShift}, {'d', c41, 0, 0, kShift}, {'d', c23, 0, 0, kShift}},
             {{kUnmarkRun, 1 << 12, 4 << 12, 1 << 12}, {kMarkRun, 1 << 12, 4 << 12, 1 << 12},
              {kUnmarkRun, 1 << 12, 4 << 12, 1 << 12}, {kMarkRun, C3, R2, 1 << 12}, {kMarkRun, C3, 3 << 12, 1 << 12},
              {kMarkRun, C3, 4 << 12, 1 << 12}}},
            {"a rectangle off the grid's corners keeps to the grid's 40 rows", 0, 3, [] { KeyModifierState = kShift; },
             {{'p', {5000, INT32_MIN, INT32_MIN, 0}, 0, 0, kShift}, {'d', {5000, INT32_MAX, INT32_MAX, 0}, 0, 0, kShift}},
             {}},
            {"raise a cell", 2, 0, nullptr,
             {{'p', c55, 100, 100, 0}, {'d', c55, 104, 90, 0}, {'d', c55, 110, 85, kShift}},
             {{kAdjustCell, R5, C5, word(-10, 4)}, {kAdjustCell, R5, C5, word(-5, 0)}}},
            {"marker 1 stroke set by its first cell", 2, 1, nullptr,
             {{'p', c55, 0, 0, 0}, {'d', c55, 0, 0, 0}, {'d', c66, 0, 0, 0}},
             {{kMarker1, 0x20000000, R5, C5}, {kMarker1, 0x20000000, R6, C6}}},
            {"marker 2 stroke cleared by its first cell", 2, 2, [=] { cell66->flags |= 0x40000000; },
             {{'p', c66, 0, 0, 0}, {'d', c66, 0, 0, 0}, {'d', c55, 0, 0, 0}},
             {{kMarker2, 0, R6, C6}, {kMarker2, 0, R5, C5}}},
            {"resource sign", 5, 1, [=] {
                 // Cell (6, 6) carries this flag before the press lands on it, and no record is
                 // expected for it. Cell (5, 5) gets the only one: index 1 in the low bits with
                 // bit 31 set.
                 cell66->flags |= 0x1000;
                 TerrainEditorState.resourceIndex = 1;
             },
             {{'p', c66, 0, 0, 0}, {'d', c55, 0, 0, 0}}, {{kResource, 0x80000001, R5, C5}}},
            {"place and rotate", 3, 0, [] { TerrainEditorState.previewFaction = 2; },
             {{'p', c55, 100, 100, 0}, {'d', c66, 103, 100, 0}, {'r', c66, 0, 0, 0}},
             {{kSetFaction, 0, 0, 2}, {kCreate, static_cast<uint32_t>(c55.y), static_cast<uint32_t>(c55.x), 500},
              {kRotate, 0, 0, 3 * 64}, {kRelease, 0, 0, 0}}},
            {"move with Ctrl", 4, 2, nullptr,
             {{'p', onUnit, 100, 100, 0}, {'d', c66, 100, 100, kCtrl}, {'r', c66, 0, 0, 0}},
             {{kPlaceSelect, 0, 0, ref},
              {kMove, 0, static_cast<uint32_t>(c66.y - c55.y), static_cast<uint32_t>(c66.x - c55.x)},
              {kRelease, 0, 0, 0}}},
            {"delete", 3, 1, nullptr, {{'p', onUnit, 0, 0, 0}, {'r', onUnit, 0, 0, 0}}, {{kDelete, 0, 0, ref}}},
            {"delete on the ground starts the band", 3, 1, nullptr, {{'p', c66, 0, 0, 0}},
             {{kClearSelection, 0, 0, 0}}},
            {"secondary click, heights", 0, 0, nullptr, {{'s', c55, 0, 0, 0}}, {{kClearMarked, 0, 0, 0}}},
            {"secondary click, units", 3, 0, nullptr, {{'s', c55, 0, 0, 0}}, {{kClearSelection, 0, 0, 0}}},
            {"secondary click, cells", 2, 0, nullptr, {{'s', c55, 0, 0, 0}}, {}},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            TerrainEditorToolTable[k.tool](nullptr);
            // The same number goes into each sub-tool field, so a case need not say which one its
            // tool reads.
            TerrainEditorState.heightSubTool = TerrainEditorState.materialSubTool = TerrainEditorState.cellSubTool = k.sub;
            TerrainEditorState.unitMode = TerrainEditorState.sceneryMode = k.sub;
            if (k.setup) k.setup();
            for (const Step& s : k.steps) {
                // Set before each step, as a stroke may change modifiers halfway: Shift in a later
                // drag must affect that drag only.
                KeyModifierState = s.modifiers;
                switch (s.kind) {
                case 'p': Press(s.at, s.sx, s.sy); break;
                case 'd': Drag(s.at, s.sx, s.sy); break;
                case 'r': Release(s.at); break;
                default: SecondaryClick(); break;
                }
            }
            // The next case chooses its tool and runs its setup before its first step, so a
            // modifier left from here would still be in force then.
            KeyModifierState = 0;
            // Some cases end without a release, such as the delete press on bare ground, and this
            // bit must not carry over into the next case.
            View()->kindFlags &= ~0x80u;
            const std::vector<Rec> records = TakeQueue();
            // Picks out the off-grid rectangle by its press at INT32_MIN. That case lists no
            // records because it checks only their range.
            if (k.steps.size() == 2 && k.steps[0].at.y == INT32_MIN) {
                // Network queue holds 16; the runs stay within the grid.
                ASSERT_FALSE(records.empty());
                for (const Rec& r : records) {
                    // The comparison is unsigned, so a negative cell fails too: -1 << 12 reads as
                    // 0xFFFFF000, far above 39 << 12, which is 0x27000.
                    EXPECT_LE(r.b, 39u << 12);
                    EXPECT_LE(r.a, 39u << 12);
                }
                continue;
            }
            EXPECT_EQ(records, k.records);
        }
    });
}

// File-level variables, because the warp hook is a plain function pointer and a lambda that
// captures could not be stored in it.
int32_t warpY = 0, warpX = 0;

// In a local game the same strokes act at once through the placement and
// selection handlers: the unit appears, moves, turns and goes.
TEST_F(SimTerrainEditorTest, PlacingMovingTurningAndDeletingActInALocalGame) {
    InEditor(
        [] {
            InputHook_WarpMouse = [](int32_t y, int32_t x) {
                warpY = y;
                warpX = x;
            };
            // Counting first keeps the test independent of how many units the fixture places.
            const size_t before = Sim_ArmiesOfDesign(kSimUnitDesign).size();
            const Pointer at = AtCell(20, 20), to = AtCell(22, 24);
            TerrainEditorToolTable[3](nullptr);
            TerrainEditorState.unitMode = 0;
            TerrainEditorState.unitDesign = kSimUnitDesign;
            TerrainEditorState.previewFaction = 2;
            Press(at, 100, 100);
            std::vector<Army*> armies = Sim_ArmiesOfDesign(kSimUnitDesign);
            ASSERT_EQ(armies.size(), before + 1);
            // The press leaves the new unit in player 0's selection block, where the drags find
            // it; the release clears it again.
            Army* placed = Ptr32_ToPointer<Army>(SelectionBlock_Of(0)->placementUnit);
            ASSERT_NE(placed, nullptr);
            EXPECT_EQ(placed->faction, 2u);
            WorldObject* node = Ptr32_ToPointer<WorldObject>(placed->node);
            // Elements 9 and 10 of the matrix are the node's x and y. The start is saved because a
            // placed unit need not stand exactly on the pressed point.
            const int32_t x0 = node->matrix.m[9], y0 = node->matrix.m[10];
            KeyModifierState = kCtrl;
            // The screen point does not change, so only the ground point can move the unit. With
            // Ctrl the unit shifts by the distance between the two ground points, not to the new
            // point itself.
            Drag(to, 100, 100);
            EXPECT_EQ(node->matrix.m[9] - x0, to.x - at.x);
            EXPECT_EQ(node->matrix.m[10] - y0, to.y - at.y);
            KeyModifierState = 0;
            const int32_t heading = node->heading;
            Drag(to, 105, 97);
            // Without Ctrl the sideways distance turns the unit by 64 per pixel: 105 - 100 = 5
            // gives 320. The 3 pixels upwards do not count. The mask wraps the heading at 65536, a
            // full turn.
            EXPECT_EQ(node->heading, (heading + 5 * 64) & 0xFFFF);
            // The mouse goes back to the press point, so the next drag measures a fresh distance
            // instead of adding this one again.
            EXPECT_EQ(warpX, 100);
            EXPECT_EQ(warpY, 100);
            Release(to);
            EXPECT_EQ(SelectionBlock_Of(0)->placementUnit, 0u);
            // Delete mode on the unit: it goes.
            TerrainEditorState.unitMode = 1;
            // The node is read while the unit still exists. After the release below neither
            // `placed` nor `node` may be used.
            Press({5000, to.y, to.x, placed->node});
            Release(to);
            // The count is back where it began, which shows that delete removed the placed unit
            // and nothing more.
            EXPECT_EQ(Sim_ArmiesOfDesign(kSimUnitDesign).size(), before);
        },
        false);
}

TEST_F(SimTerrainEditorTest, EditorKeysSelectToolsAndSendTheirRecords) {
    InEditor([] {
        // A key pressed while `tool` is current, and what must follow: the tool, its sub-tool or
        // mode, and the records sent.
        struct Row {
            const char* what;
            uint32_t tool;  // current tool before the key
            uint32_t modifiers, key;
            uint32_t toolAfter, subAfter;  // sub-tool or mode of toolAfter
            std::vector<Rec> records;
        };
        // Some letters depend on the current tool. S takes sub-tool 3 of heights or materials and
        // goes to heights from other tools; L and V stay with scenery when it is current and
        // otherwise go to units. Shift does not change a letter, but Ctrl+A matches no row. Two
        // arrow rows can match at once: Ctrl+Shift+Left sends the turn first and then the store.
        const Row rows[] = {
            {"S with heights", 0, 0, letter('s'), 0, 3, {}},
            {"S with materials", 1, 0, letter('s'), 1, 3, {}},
            {"Shift+S is S", 2, kShift, letter('s'), 0, 3, {}},
            {"A", 3, 0, letter('a'), 0, 0, {}},
            {"H", 3, 0, letter('h'), 0, 1, {}},
            {"G", 3, 0, letter('g'), 0, 2, {}},
            {"P", 0, 0, letter('p'), 1, 0, {}},
            {"F", 0, 0, letter('f'), 1, 1, {}},
            {"T", 0, 0, letter('t'), 1, 2, {}},
            {"L with scenery", 4, 0, letter('l'), 4, 1, {}},
            {"N with scenery", 4, 0, letter('n'), 4, 0, {}},
            {"V with scenery", 4, 0, letter('v'), 4, 2, {}},
            {"L with units", 0, 0, letter('l'), 3, 1, {}},
            {"V with cells", 2, 0, letter('v'), 3, 2, {}},
            {"E", 0, 0, letter('e'), 3, 0, {}},
            {"B", 0, 0, letter('b'), 4, 0, {}},
            {"C", 0, 0, letter('c'), 2, 0, {{kSmoothAll, 0, 128, 0}}},
            {"D", 0, 0, letter('d'), 2, 0, {{kSmoothAll, 0, 128, 1}}},
            {"W", 0, 0, letter('w'), 2, 0, {}},
            {"Q", 0, 0, letter('q'), 2, 1, {}},
            {"Y", 0, 0, letter('y'), 2, 2, {}},
            {"R", 0, 0, letter('r'), 5, 0, {}},
            {"U with heights", 0, 0, letter('u'), 0, 0, {{kApplyHeight, 0, 0, 0}}},
            {"Alt+U with materials", 1, kAlt, letter('u'), 1, 0, {{kApplyMaterial, 0, 0, 0}}},
            {"U with cells", 2, 0, letter('u'), 2, 0, {}},
            {"Ctrl+Right", 0, kCtrl, kRight, 0, 0, {{kTurnLight, 0, 0, 1024}}},
            {"Shift+Up", 0, kShift, kUp, 0, 0, {{kStoreLight, 0, static_cast<uint32_t>(-1024), 0}}},
            {"Ctrl+Shift+Left: Ctrl's first", 0, kCtrl | kShift, kLeft, 0, 0,
             {{kTurnLight, 0, 0, static_cast<uint32_t>(-1024)}, {kStoreLight, 0, 0, static_cast<uint32_t>(-1024)}}},
            {"Alt+Q", 0, kAlt, letter('q'), 0, 0, {{kToggleEditor, 0, 0, 4}, {kLeaveGame, 0, 0, 0}}},
            {"F2", 0, 0, 0x20002, 0, 0, {{kSaveLevel, 0, 0, 0}}},
            {"Ctrl+A is no row", 1, kCtrl, letter('a'), 1, 0, {}},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            TerrainEditorToolTable[row.tool](nullptr);
            // Sub-tools start at 0 for each row, so a 1, 2 or 3 afterwards can only come from the
            // key.
            TerrainEditorState.heightSubTool = TerrainEditorState.materialSubTool = TerrainEditorState.cellSubTool = 0;
            TerrainEditorState.unitMode = TerrainEditorState.sceneryMode = 0;
            Key(row.modifiers, row.key);
            EXPECT_EQ(TerrainEditorState.tool, row.toolAfter);
            // Indexed by tool number. Tool 5 has no sub-tool here, so its slot is a constant 0.
            const uint32_t subs[6] = {TerrainEditorState.heightSubTool, TerrainEditorState.materialSubTool,
                                      TerrainEditorState.cellSubTool, TerrainEditorState.unitMode,
                                      TerrainEditorState.sceneryMode, 0};
            EXPECT_EQ(subs[row.toolAfter], row.subAfter);
            // The session is in network mode, so records are queued and not carried out. That is
            // why the Alt+Q row can ask to leave the editor and the game while the loop goes on in
            // the mode.
            EXPECT_EQ(TakeQueue(), row.records);
        }
        // Ctrl+I steps the info line; Alt+I hides the side panel and gives
        // the view its margin back, and shows it again.
        const uint32_t info = *reinterpret_cast<uint32_t*>(InGamePageRoot + kInGameInfoLineValue);
        Key(kCtrl, letter('i'));
        EXPECT_NE(*reinterpret_cast<uint32_t*>(InGamePageRoot + kInGameInfoLineValue), info);
        UiNode* panel = reinterpret_cast<UiNode*>(InGamePageRoot + kEditorSidePanelStack);
        const uint32_t page = UiPageStack_CurrentPage(panel);
        Key(kAlt, letter('i'));
        EXPECT_NE(UiPageStack_CurrentPage(panel), page);
        Key(kAlt, letter('i'));
        EXPECT_EQ(UiPageStack_CurrentPage(panel), page);
        // PageDown from faction 1 gives the count; PageUp from the count gives 1.
        TerrainEditorToolTable[3](nullptr);
        TerrainEditorState.previewFaction = 1;
        Key(0, kPageDown);
        // The choice wraps from 1 to the top. The expected top is the game's count held between 1
        // and 7, so a count of 0 would give 1 and a count of 9 would give 7.
        EXPECT_EQ(TerrainEditorState.previewFaction, std::clamp<uint32_t>(Factions.word3A00, 1, 7));
        Key(0, 0x10012);
        EXPECT_EQ(TerrainEditorState.previewFaction, 1u);
        // An action above 31 is taken and ignored.
        const KeyCommandRow saved = TerrainEditorKeyTable[0];
        TerrainEditorKeyTable[0].action = 32;
        Key(kAlt, letter('q'));
        TerrainEditorKeyTable[0] = saved;
        EXPECT_TRUE(TakeQueue().empty());
        // View keys: a bookmark stored and recalled; Alt+S toggles shading;
        // keys no row has are not taken.
        SceneViewNode* v = ViewNode();
        v->eye[0] = 40000;
        v->eye[1] = -30000;
        v->eye[2] = 20000;
        EXPECT_EQ(ViewKey(kAlt, letter('3')), 0);
        int32_t stored[3];
        // Read after storing, in case taking the bookmark goes through the same position that a
        // recall gives back.
        Camera_GetPosition(stored, View());
        // Moves the eye away, so the positions can only match again if the recall really restored
        // it.
        v->eye[0] = v->eye[1] = v->eye[2] = 1;
        EXPECT_EQ(ViewKey(0, letter('3')), 0);
        int32_t recalled[3];
        Camera_GetPosition(recalled, View());
        EXPECT_EQ(std::memcmp(stored, recalled, sizeof stored), 0);
        const uint32_t kind = View()->kindFlags;
        EXPECT_EQ(ViewKey(kAlt, letter('s')), 0);
        // The exclusive or shows exactly which bits changed, so the toggle must flip 0x20000 and
        // nothing else.
        EXPECT_EQ(View()->kindFlags ^ kind, 0x20000u);
        EXPECT_EQ(ViewKey(0, letter('8')), 1);
        // Plain S is a tool key for the page fallback and not a view key, so the view must pass it
        // on.
        EXPECT_EQ(ViewKey(0, letter('s')), 1);
    });
}

TEST_F(SimTerrainEditorTest, CursorsByToolAndTheTrialArmyLeavesTheGameAsItWas) {
    InEditor([] {
        const Pointer ground = AtCell(20, 20), none{kNoGround, ground.y, ground.x, 0};
        Army* unit = Sim_ArmiesOfDesign(kSimUnitDesign).at(0);
        const Pointer onUnit{5000, ground.y, ground.x, unit->node};
        struct Row {
            uint32_t tool, sub;
            Pointer at;
            uint32_t cursor;
        };
        // The rectangle sub-tool gives cursor 0 for heights and materials alike. Delete and move
        // change with the object: 25 on a unit and 26 beside it, 21 and 22 for move. Placing
        // without ground shows 24, the same cursor as a spot where the design does not fit.
        const Row rows[] = {
            {0, 0, ground, 28}, {0, 1, ground, 30}, {0, 2, ground, 32}, {0, 3, ground, 0}, {1, 0, ground, 34},
            {1, 1, ground, 36}, {1, 2, ground, 35}, {1, 3, ground, 0},  {2, 0, ground, 29}, {2, 1, ground, 31},
            {2, 2, ground, 34}, {5, 0, ground, 33}, {3, 1, onUnit, 25}, {3, 1, ground, 26}, {4, 2, onUnit, 21},
            {4, 2, ground, 22}, {3, 0, none, 24},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.tool << "/" << r.sub);
            TerrainEditorToolTable[r.tool](nullptr);
            TerrainEditorState.heightSubTool = TerrainEditorState.materialSubTool = TerrainEditorState.cellSubTool = r.sub;
            TerrainEditorState.unitMode = TerrainEditorState.sceneryMode = r.sub;
            EXPECT_EQ(Cursor(r.at), r.cursor);
        }
        // Place mode: a trial army of the design decides; both hashes are
        // the same around each query.
        TerrainEditorToolTable[3](nullptr);
        TerrainEditorState.unitMode = 0;
        TerrainEditorState.unitDesign = kSimUnitDesign;
        const Pointer water = AtCell(0, 0);  // the border cell: the design does not fit
        for (const auto& [at, cursor] : {std::pair{ground, 23u}, std::pair{water, 24u}}) {
            // Taken again in each round, directly around the one query. The trial army needs a
            // slot in the army pool and may touch the path grid, so these are hashed apart from
            // the wide hash.
            const uint64_t wide = Sim_WideHash(), armies = Sim_ArmyPoolHash(), path = Sim_PathGridHash();
            EXPECT_EQ(Cursor(at), cursor);
            EXPECT_EQ(Sim_WideHash(), wide);
            EXPECT_EQ(Sim_ArmyPoolHash(), armies);
            EXPECT_EQ(Sim_PathGridHash(), path);
        }
        // Asking for a cursor must not send a command, or moving the mouse would change the game
        // of the other players.
        EXPECT_TRUE(TakeQueue().empty());
    });
}

// The level save writes the field grid and the level into the game folder,
// and both load and pass the checks again.
TEST_F(SimTerrainEditorTest, SavingWritesTheLevelAndFieldGridThatLoadAgain) {
    const std::string fld = root_.path() + "/level/sim.fld", lev = root_.path() + "/level/sim.lev";
    // A file that cannot be opened gives an empty vector, which is why the check for emptiness
    // follows; otherwise two missing files would compare as equal.
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> fieldBefore = bytesOf(fld), levelBefore = bytesOf(lev);
    ASSERT_FALSE(fieldBefore.empty());
    InEditor(
        [&] {
            // Replays and peers write nothing.
            RecorderMode = kRecorderReplaying;
            TerrainEditCommand_SaveLevel(0, 0, 0, 0);
            RecorderMode = kRecorderOff;
            // The first argument is the player who gave the command. InEditor made 0 the local
            // player, so 1 stands for a peer whose save must not write on this machine.
            TerrainEditCommand_SaveLevel(1, 0, 0, 0);
            EXPECT_EQ(bytesOf(fld), fieldBefore);
            EXPECT_EQ(bytesOf(lev), levelBefore);
            // An edit, then F2 through the keys (a local game runs it at once).
            FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
            // Raises one cell only, so its neighbour (7, 8) keeps its height and can serve as the
            // reference after loading.
            FieldGrid_Cell(grid, 7, 7)->ground += 0x3000;
            Key(0, 0x20002);
        },
        false);
    const std::vector<char> fieldAfter = bytesOf(fld), levelAfter = bytesOf(lev);
    // An edit changes values and not the size of the grid, so the file must keep its length.
    ASSERT_EQ(fieldAfter.size(), fieldBefore.size());
    EXPECT_NE(fieldAfter, fieldBefore);
    uint32_t error = 0;
    // The loader takes the path in the game's own form, UTF-16 with a backslash, relative to the
    // game folder.
    FieldGridHeader* loaded = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
    ASSERT_NE(loaded, nullptr) << error;
    // This holds because cells (7, 7) and (7, 8) had the same height before the edit.
    EXPECT_EQ(FieldGrid_Cell(loaded, 7, 7)->ground, FieldGrid_Cell(loaded, 7, 8)->ground + 0x3000);
    EXPECT_TRUE(Level_CheckDecodedImage(const_cast<char*>(levelAfter.data()), static_cast<uint32_t>(levelAfter.size()),
                                        "test"));
}

TEST_F(SimTerrainEditorTest, AnAbsoluteOrClimbingFieldPathIsRefused) {
    const std::string lev = root_.path() + "/level/sim.lev";
    std::vector<char> level;
    {
        std::ifstream in(lev, std::ios::binary);
        level.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Guards the read at byte 176 below against a missing or short file.
    ASSERT_GE(level.size(), sizeof(LevelImage));
    uint32_t offset = 0;
    // The word at byte 176 is the offset of the field path within the level image. The test writes
    // its own paths over that text.
    std::memcpy(&offset, level.data() + 176, 4);
    // A climbing path lands in the test's outer folder should the check
    // fail; an absolute one outside every folder of the test, and is removed
    // again then (when it was not there before).
    const bool rootFileBefore = std::filesystem::exists("/evil.fld");
    for (const char16_t* path : {u"..\\evil", u"c:\\evil", u"\\evil"}) {
        // Shown as a number, since a char16_t would not print as a readable character; the three
        // paths start with different ones.
        SCOPED_TRACE(testing::Message() << static_cast<int>(path[0]));
        std::vector<char> bent = level;
        const size_t units = std::char_traits<char16_t>::length(path);
        // Copies the terminator as well, or the rest of the old path would stay attached:
        // "..\evil" has 7 units, so 16 bytes are written. The text is replaced in place, so a
        // longer path would run over whatever follows it in the image.
        std::memcpy(bent.data() + offset, path, (units + 1) * 2);
        // Created before the session and anew for each path, so a refusal logged for one path
        // cannot count for the next.
        LogCapture log;
        InEditor(
            [&] {
                {
                    // The changed level is written only now, after the session has started from
                    // the intact one. The inner block closes the stream, so the save finds the
                    // complete file.
                    std::ofstream out(lev, std::ios::binary | std::ios::trunc);
                    out.write(bent.data(), static_cast<std::streamsize>(bent.size()));
                }
                TerrainEditCommand_SaveLevel(0, 0, 0, 0);
                // Covers the ways a path could be taken: climbing out of the folder, with the
                // climb dropped, from the root, and with the drive name as a folder.
                for (const std::string& where : {root_.path() + "/../evil.fld", root_.path() + "/evil.fld",
                                                 std::string("/evil.fld"), root_.path() + "/c:/evil.fld"}) {
                    EXPECT_FALSE(std::filesystem::exists(where)) << where;
                }
            },
            false);
        bool refused = false;
        for (const std::string& line : log.Lines()) refused = refused || line.find("leaves the game folder; nothing written") != std::string::npos;
        EXPECT_TRUE(refused);
        std::ifstream in(lev, std::ios::binary);
        // The file must still hold the changed bytes, which shows that a refused field path also
        // stops the level itself from being saved.
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), bent) << "the level is not written";
        // The next path starts a new session from the same folder, so the intact level has to be
        // back first. The stream closes at the end of this round.
        std::ofstream out(lev, std::ios::binary | std::ios::trunc);
        out.write(level.data(), static_cast<std::streamsize>(level.size()));
        std::error_code ignored;
        // The overload with an error code does not throw when there is no such file, which is the
        // normal case here.
        if (!rootFileBefore) std::filesystem::remove("/evil.fld", ignored);
    }
}

// --- the id searches and the material steps ---

std::set<uint32_t> usedIds, variantIds;
bool Used(uint32_t id) { return usedIds.count(id) != 0; }
bool Variant(uint32_t id) { return variantIds.count(id) != 0; }
const TerrainEditorIdKinds kKinds{Used, Variant};

TEST(TerrainEditorIds, BlocksAndVariantRings) {
    // A block is a run of used ids without a gap: 100 to 103, 200 to 201, 300 alone, and 4094
    // through 4095 to 0 and 1. Of these 102, 200, 300, 4094 and 0 are plain ids without a variant.
    usedIds = {100, 101, 102, 103, 200, 201, 300, 4094, 4095, 0, 1};
    variantIds = {100, 101, 103, 201, 4095, 1};
    uint32_t id = 100;
    std::vector<uint32_t> ring;
    // Each result is the next start. From 100 the ring goes to 101, skips the plain 102 to 103,
    // returns to 100 at the end of the block and begins again.
    for (int i = 0; i < 4; ++i) ring.push_back(id = TerrainEditorIds_NextVariant(kKinds, id));
    EXPECT_EQ(ring, (std::vector<uint32_t>{101, 103, 100, 101}));
    EXPECT_EQ(TerrainEditorIds_PreviousVariant(kKinds, 100), 103u);
    EXPECT_EQ(TerrainEditorIds_PreviousVariant(kKinds, 103), 101u);
    EXPECT_EQ(TerrainEditorIds_Normalize(kKinds, 102), 201u) << "a plain id moves on to the next block's variant";
    EXPECT_EQ(TerrainEditorIds_Normalize(kKinds, 101), 101u);
    EXPECT_EQ(TerrainEditorIds_NextBlock(kKinds, 101), 201u);
    // Searching downwards meets the highest variant of the earlier block first, so the result is
    // 103 and not the block's first id 100.
    EXPECT_EQ(TerrainEditorIds_PreviousBlock(kKinds, 201), 103u);
    // Upward searches wrap at 4095 to 0; the ring crosses the wrap.
    EXPECT_EQ(TerrainEditorIds_NextVariant(kKinds, 4095), 1u);
    // Going back down from 0 meets 4096, a gap: the block starts at 0.
    EXPECT_EQ(TerrainEditorIds_NextVariant(kKinds, 1), 1u);
    // The search passes the gap after 300 and the plain id 4094 before it reaches a variant.
    EXPECT_EQ(TerrainEditorIds_NextBlock(kKinds, 300), 4095u);
    // A block without variants, a gap, no variant anywhere: the choice stays.
    EXPECT_EQ(TerrainEditorIds_NextVariant(kKinds, 300), 300u);
    EXPECT_EQ(TerrainEditorIds_NextVariant(kKinds, 250), 250u);
    variantIds.clear();
    // With no variants left a search goes through the whole id range and must come back to the id
    // it was given.
    EXPECT_EQ(TerrainEditorIds_NextBlock(kKinds, 100), 100u);
    EXPECT_EQ(TerrainEditorIds_PreviousBlock(kKinds, 100), 100u);
    EXPECT_EQ(TerrainEditorIds_Normalize(kKinds, 7), 7u);
    // Every id used and none a variant: still bounded.
    for (uint32_t i = 0; i <= kTerrainEditorIdLimit; ++i) usedIds.insert(i);
    EXPECT_EQ(TerrainEditorIds_NextBlock(kKinds, 5), 5u);
    EXPECT_EQ(TerrainEditorIds_NextVariant(kKinds, 5), 5u);
}

TEST(TerrainEditorMaterials, StepsSkipEmptyEntriesAndWrap) {
    // This test does not use the fixture, so it has to save and restore the hook itself.
    void* const* (*saved)() = TerrainEditorHook_MaterialTable;
    // 25 is the last index of the 26-entry table, so stepping up from it has to wrap through the
    // empty entries 0 and 1.
    InstallMaterials({2, 5, 9, 25});
    struct Row {
        uint32_t from;
        int32_t count;
        uint32_t to;
    };
    // The count is in filled entries, not in indices: three steps up from 2 pass 5 and 9 and reach
    // 25, and three steps down from 5 pass 2 and 25 and reach 9. Entry 0 is empty but is still a
    // valid start.
    for (const Row& r : {Row{25, 1, 2}, Row{2, -1, 25}, Row{2, 1, 5}, Row{2, 3, 25}, Row{5, -3, 9}, Row{0, 1, 2}}) {
        EXPECT_EQ(TerrainEditorMaterials_Step(r.from, r.count), r.to) << r.from << " " << r.count;
    }
    InstallMaterials({});
    // With an empty table there is nothing to step to, so the search must end and return its
    // start, even though 7 is itself empty.
    EXPECT_EQ(TerrainEditorMaterials_Step(7, 3), 7u);
    EXPECT_EQ(TerrainEditorMaterials_Step(7, -1), 7u);
    // The window follows the chosen entry in steps of three.
    TerrainEditor_ResetState();
    // The window starts at 0 after the reset and moves three steps of 3 to 9 for entry 20. Going
    // back to entry 4 it passes 6 and stops at 3, the first start that is not above 4. The table
    // is still empty here, so choosing does not need a filled entry.
    TerrainEditorMaterials_Select(20, nullptr);
    EXPECT_EQ(TerrainEditorState.materialWindow, 9u);
    TerrainEditorMaterials_Select(4, nullptr);
    EXPECT_EQ(TerrainEditorState.materialWindow, 3u);
    TerrainEditorHook_MaterialTable = saved;
    TerrainEditor_ResetState();
}

}  // namespace
