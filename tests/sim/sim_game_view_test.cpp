// The game view's input in a running headless session with the real in-game
// page: the pointer hooks the session stored in the view (cursor kind and
// the command each click sends, queued as records in a network game), the
// rubber band, the drag angles, the airport orders, the secondary click,
// and the preview markers, which must leave every pool, list, generator,
// table and grid as it was.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "frontend/scene_view.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "net/commands.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "recorder/recorder.h"
#include "session/tick.h"
#include "core/settings.h"
#include "render/camera.h"
#include "world/dynamic_light_table.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/pointer_queue.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/log_capture.h"
#include "ingame/ingame_commands.h"
#include "ingame/terrain_editor.h"
#include "ui/button.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_windows.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/window_layouts.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_markers.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_panel.h"
#include "ui/key_commands.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;

// Codes of the in-game table.
constexpr uint32_t kSelectUnit = 0x9A0, kSelectSameType = 0xA00, kAddUnits = 0xA60, kRemoveUnits = 0xB00,
                   kClearSelection = 0xBA0, kMoveTo = 0xD40, kAddWaypoint = 0xD70, kTargetUnit = 0xDA0,
                   kTargetPosition = 0xDE0, kAirportMask4 = 0xF20;

void InstallGameView() {
    SimPage_InstallHooks();
    GameViewInput_FillSessionHooks();
    // The page's and the view's key dispatch, as the program wires them.
    SessionHooks.InGameUi_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGameUi_DispatchKey);
    SessionHooks.InGame_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGame_DispatchKey);
    SessionHooks.KeyBindingsOverlay_CloseIfOpen = KeyBindingsOverlay_CloseIfOpen;
}

// The level: faction 1 with 30 units, 32 factories and a pad; faction 2
// with four units; the marker effects 143, 148 and 149.
std::vector<SimBuildingPlacement> Placements() {
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t row : {10u, 12u, 14u, 16u, 18u}) {
        for (uint32_t column : {10u, 12u, 14u, 16u, 18u, 20u}) placements.push_back({kSimUnitDesign, 1, row, column});
    }
    for (uint32_t row : {30u, 35u, 40u, 45u}) {
        for (uint32_t k = 0; k < 8; ++k) placements.push_back({kSimFactoryDesign, 1, row, 4 + 7 * k});
    }
    placements.push_back({kSimPadDesign, 1, 56, 56});
    for (uint32_t column : {30u, 32u, 34u, 36u}) placements.push_back({kSimUnitDesign, 2, 20, column});
    return placements;
}

class SimGameViewTest : public SimSessionTest {
protected:
    SimGameViewTest() : SimSessionTest("simgameview") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), Placements(), 64, 100000, nullptr,
                                                [](LevelFileSpec& level) { level.effectList = {u"units\\view.eff"}; }));
        EffectFileSpec effects;
        for (uint32_t id : {kFactoryMarkerEffect, kPointMarkerEffect, kTargetMarkerEffect}) {
            EffectSpec marker;
            marker.id = id;
            effects.effects.push_back(marker);
        }
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/units/view.eff", EffectFile_Write(effects)));
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/sprites/effect.spr", SpriteFile_Write({})));
        savedWarp_ = InputHook_WarpMouse;
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        KeyModifierState = 0;
        MouseState.buttons = 0;
        RecorderActiveFlag = 0;
        RecorderMode = kRecorderOff;
        InputHook_WarpMouse = savedWarp_;
        NetCommandQueue_ResetInGame();
        SimSessionTest::TearDown();
    }
    // Runs `body` in a started session (local faction 1, player 0) before
    // its first step, in a network game (the senders queue); the session
    // then steps once and ends.
    static void InSession(const std::function<void()>& body) {
        SimOptions options;
        options.ticks = 1;
        options.every = 1;
        options.installHooks = InstallGameView;
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 1) return;
            NetModeFlags = 2;
            NetLocalPlayerId = 0;
            body();
            KeyModifierState = 0;
            NetModeFlags = 0;
            NetCommandQueue_ResetInGame();
        };
        const SimResult result = Sim_Run(options);
        ASSERT_TRUE(result.started) << result.error;
    }
    void (*savedWarp_)(int32_t, int32_t) = nullptr;
};

UiNode* View() { return reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView); }
SceneViewNode* ViewNode() { return SceneView_Of(View()); }
PlayerSelectionBlock* Block() { return SelectionBlock_Of(0); }

struct Pointer {
    int32_t groundDepth, y, x, objectDepth;
    uint32_t object;
};
uint32_t CallHook(uint32_t word, const Pointer& p) {
    EXPECT_NE(word, 0u) << "the session stored the hook";
    if (word == 0) return 0xFFFF;
    return reinterpret_cast<ViewPointerHookFn>(static_cast<uintptr_t>(word))(p.groundDepth, p.y, p.x, p.objectDepth,
                                                                            p.object, View());
}
uint32_t Cursor(const Pointer& p) { return CallHook(ViewNode()->hookCursorFree, p); }
void Press(const Pointer& p) { CallHook(ViewNode()->hookPrimaryPress, p); }
void Drag(const Pointer& p) { CallHook(ViewNode()->hookPrimaryDrag, p); }
void Release(const Pointer& p) { CallHook(ViewNode()->hookPrimaryRelease, p); }
void SecondaryClick() {
    ASSERT_NE(ViewNode()->hookSecondaryClick, 0u);
    reinterpret_cast<ViewNodeHookFn>(static_cast<uintptr_t>(ViewNode()->hookSecondaryClick))(View());
}

std::vector<CommandRecord> TakeQueue() {
    std::vector<CommandRecord> records;
    Sim_SendInGameQueue([&](const CommandRecord& record) { records.push_back(record); });
    return records;
}

std::vector<Army*> ArmiesOf(uint32_t design, uint32_t faction) {
    std::vector<Army*> out;
    for (Army* army : Sim_ArmiesOfDesign(design)) {
        if (army->faction == faction) out.push_back(army);
    }
    return out;
}

void Select(std::initializer_list<Army*> armies) {
    PlayerSelectionBlock* block = Block();
    std::memset(block->selection, 0, sizeof block->selection);
    uint32_t n = 0;
    for (Army* army : armies) block->selection[n++] = Ptr32_FromPointer(army);
}

uint32_t Ref(const Army* army) { return SelectionRef_OfArmy(army); }

// A pointer on an army (object depth 1,000 in front of ground at 2,000).
Pointer On(const Army* army) { return {2000, 0, 0, 1000, army->node}; }

TEST_F(SimGameViewTest, CursorKindsAndClicksGiveTheirCommandRecords) {
    InSession([] {
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1), other = ArmiesOf(kSimUnitDesign, 2);
        ASSERT_EQ(own.size(), 30u);
        ASSERT_EQ(other.size(), 4u);
        ASSERT_TRUE(PathGrid_Exists());
        ASSERT_TRUE(Diplomacy_IsHostile(2, 1));
        ASSERT_FALSE(Diplomacy_IsHostile(1, 1));
        Army* armed = own[0];
        Army* unarmed = own[1];
        Army* ownOther = own[2];
        Army* damaged = own[3];
        Army* hostile = other[0];
        armed->classDamage[0] = 100;
        unarmed->classDamage[0] = 0;
        ModelRuntime* damagedRuntime = Ptr32_ToPointer<ModelRuntime>(damaged->runtime);
        damagedRuntime->health /= 2;
        ASSERT_NE(Army_HealthFraction(damaged), 4096);
        ASSERT_EQ(Army_HealthFraction(ownOther), 4096);
        // A ground point amid the own units (explored, free).
        int32_t gx = 0, gy = 0;
        InGamePage_CellToWorld(11 << 12, 11 << 12, &gx, &gy);
        const Pointer ground{5000, gy, gx, 0x7FFFFFFF, 0};
        const Pointer noGround{kNoGround, gy, gx, 0x7FFFFFFF, 0};
        const int32_t height = World_SurfaceHeightAt(gy, gx, Session_World());
        // An object far behind the ground point is no object: a ground click.
        const Pointer behind{1000, gy, gx, 6000, ownOther->node};
        const auto Y = static_cast<uint32_t>(gy), X = static_cast<uint32_t>(gx);

        enum Mode { kEmpty, kArmed, kUnarmed, kOther };
        struct Row {
            const char* what;
            Mode mode;
            uint32_t modifiers;
            Pointer pointer;
            uint32_t cursor;
            uint32_t code, a, b, c;  // code 0: nothing sent
        };
        const Row rows[] = {
            {"empty, ground", kEmpty, 0, ground, 0, 0, 0, 0, 0},
            {"empty, own unit", kEmpty, 0, On(ownOther), 21, kSelectUnit, 0, 0, Ref(ownOther)},
            {"empty, hostile unit", kEmpty, 0, On(hostile), 22, kSelectUnit, 0, 0, Ref(hostile)},
            {"armed, ground", kArmed, 0, ground, 23, kMoveTo, 0, Y, X},
            {"armed, Shift, ground", kArmed, kShift, ground, 23, kAddWaypoint, 0, Y, X},
            {"armed, Alt, ground", kArmed, kAlt, ground, 23, kAddWaypoint, 0, Y, X},
            {"armed, Ctrl, ground", kArmed, kCtrl, ground, 25, kTargetPosition, static_cast<uint32_t>(height), Y, X},
            {"armed, Ctrl+Shift, ground", kArmed, kCtrl | kShift, ground, 0, 0, 0, 0, 0},
            {"armed, no ground", kArmed, 0, noGround, 24, 0, 0, 0, 0},
            {"armed, far object", kArmed, 0, behind, 23, kMoveTo, 0, Y, X},
            {"armed, hostile", kArmed, 0, On(hostile), 25, kTargetUnit, 0, 0, Ref(hostile)},
            {"armed, own unselected", kArmed, 0, On(ownOther), 21, kSelectUnit, 0, 0, Ref(ownOther)},
            {"armed, Ctrl, own unselected", kArmed, kCtrl, On(ownOther), 26, kTargetUnit, 0, 0, Ref(ownOther)},
            {"armed, Ctrl, own selected", kArmed, kCtrl, On(armed), 0, 0, 0, 0, 0},
            {"armed, Ctrl, hostile", kArmed, kCtrl, On(hostile), 25, kTargetUnit, 0, 0, Ref(hostile)},
            {"armed, Shift, own selected", kArmed, kShift, On(armed), 21, kRemoveUnits, 0, 0, Ref(armed)},
            {"armed, Shift, own unselected", kArmed, kShift, On(ownOther), 21, kAddUnits, 0, 0, Ref(ownOther)},
            {"armed, Alt+Ctrl, own unselected", kArmed, kAlt | kCtrl, On(ownOther), 21, kAddUnits, 0, 0, Ref(ownOther)},
            {"armed, Shift, hostile", kArmed, kShift, On(hostile), 22, kSelectUnit, 0, 0, Ref(hostile)},
            {"unarmed, ground", kUnarmed, 0, ground, 23, kMoveTo, 0, Y, X},
            {"unarmed, Ctrl, ground", kUnarmed, kCtrl, ground, 0, kTargetPosition, static_cast<uint32_t>(height), Y, X},
            {"unarmed, hostile", kUnarmed, 0, On(hostile), 26, 0, 0, 0, 0},
            {"unarmed, own full health", kUnarmed, 0, On(ownOther), 21, kSelectUnit, 0, 0, Ref(ownOther)},
            {"unarmed, own damaged", kUnarmed, 0, On(damaged), 25, kTargetUnit, 0, 0, Ref(damaged)},
            {"other faction's selection, ground", kOther, 0, ground, 0, 0, 0, 0, 0},
            {"other faction's selection, own unit", kOther, 0, On(ownOther), 21, kSelectUnit, 0, 0, Ref(ownOther)},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            switch (row.mode) {
                case kEmpty: Select({}); break;
                case kArmed: Select({armed}); break;
                case kUnarmed: Select({unarmed}); break;
                case kOther: Select({hostile}); break;
            }
            KeyModifierState = row.modifiers;
            EXPECT_EQ(Cursor(row.pointer), row.cursor);
            Press(row.pointer);
            EXPECT_EQ(GameViewInput.inputFlags & 2, 2u) << "a press in normal mode is in progress";
            Release(row.pointer);
            EXPECT_EQ(GameViewInput.inputFlags & 2, 0u);
            const std::vector<CommandRecord> records = TakeQueue();
            ASSERT_EQ(records.size(), row.code != 0 ? 1u : 0u);
            if (row.code == 0) continue;
            EXPECT_EQ(records[0].word0, row.code << 8);
            EXPECT_EQ(records[0].a, row.a);
            EXPECT_EQ(records[0].b, row.b);
            EXPECT_EQ(records[0].c, row.c);
        }
        // The highlighted army follows the pointer; the view's switches.
        Select({armed});
        KeyModifierState = 0;
        Cursor(On(hostile));
        EXPECT_EQ(ViewNode()->highlighted, Ptr32_FromPointer(hostile));
        Cursor(ground);
        EXPECT_EQ(ViewNode()->highlighted, 0u);
        View()->kindFlags |= kGameViewNoCursor;
        EXPECT_EQ(Cursor(ground), 0u);
        View()->kindFlags &= ~kGameViewNoCursor;
        View()->kindFlags |= kGameViewCameraLocked;
        EXPECT_EQ(Cursor(ground), 6u);
        View()->kindFlags &= ~kGameViewCameraLocked;
        GameFlagWord |= 0x100;
        EXPECT_EQ(Cursor(ground), 0u);
        Press(ground);
        Release(ground);
        GameFlagWord &= ~0x100u;
        View()->state |= kUiDisabled;
        EXPECT_EQ(Cursor(ground), 0u);
        Press(ground);
        Release(ground);
        View()->state &= ~kUiDisabled;
        EXPECT_TRUE(TakeQueue().empty()) << "input blocked or view disabled: nothing sent";
        // A press with the toolkit's pressed marker asks for the whole type.
        View()->state |= 0x80;
        Press(On(ownOther));
        Release(On(ownOther));
        View()->state &= ~0x80u;
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kSelectSameType << 8);
        EXPECT_EQ(records[0].c, Ref(ownOther));
        Select({});
    });
}

TEST_F(SimGameViewTest, TheRubberBandStartsPast23PixelsAndSendsAtMost12UnitsAMove) {
    InSession([] {
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1);
        ASSERT_EQ(own.size(), 30u);
        // Every object projects onto the screen point (200, 150) and counts
        // as drawn and pickable.
        std::memset(&ViewState.viewMatrix, 0, sizeof ViewState.viewMatrix);
        ViewState.viewMatrix.m[11] = 4096;
        ViewState.scale = int64_t{4096} * 4096;
        ViewState.nearLimit = 16;
        ViewState.centreX = 200 << 12;
        ViewState.centreY = 150 << 12;
        for (Army* army : own) Ptr32_ToPointer<WorldObject>(army->node)->flags |= 0x22;
        Select({});
        int32_t gx = 0, gy = 0;
        InGamePage_CellToWorld(24 << 12, 24 << 12, &gx, &gy);
        const Pointer ground{5000, gy, gx, 0x7FFFFFFF, 0};
        SceneViewNode* v = ViewNode();
        // 23 pixels in both axes: no band, the release is a click.
        v->primaryPressX = 100;
        v->primaryPressY = 100;
        Press(ground);
        for (int32_t d : {10, 23, -23}) {
            v->dragX = 100 + d;
            v->dragY = 100 - d;
            Drag(ground);
        }
        EXPECT_EQ(View()->kindFlags & kGameViewRubberBand, 0u);
        EXPECT_TRUE(TakeQueue().empty());
        Select({own[0]});
        Release(ground);
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kMoveTo << 8);
        Select({});

        // 24 pixels in one axis start the band (with a cleared selection);
        // the rectangle holds no projected point, so nothing is added, and
        // the release ends the band.
        for (const auto& [dx, dy] : std::vector<std::pair<int32_t, int32_t>>{{24, 0}, {0, -24}, {-24, 23}, {-23, 24}}) {
            SCOPED_TRACE(testing::Message() << dx << ", " << dy);
            Press(ground);
            v->dragX = 100 + dx;
            v->dragY = 100 + dy;
            Drag(ground);
            EXPECT_NE(View()->kindFlags & kGameViewRubberBand, 0u);
            records = TakeQueue();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].word0, kClearSelection << 8);
            Release(ground);
            EXPECT_EQ(View()->kindFlags & kGameViewRubberBand, 0u);
            EXPECT_TRUE(TakeQueue().empty());
        }
        // The rectangle's edges belong to it: a corner one pixel short of the
        // projected point (200, 150) holds none, one on it holds them all.
        for (const auto& [x, y, holds] : std::vector<std::tuple<int32_t, int32_t, bool>>{
                 {199, 150, false}, {200, 149, false}, {200, 150, true}}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            Press(ground);
            v->dragX = x;
            v->dragY = y;
            Drag(ground);
            records = TakeQueue();
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].word0, kClearSelection << 8);
            EXPECT_EQ(records.size() > 1, holds);
            Release(ground);
            NetCommandQueue_ResetInGame();
        }
        // The own units in the world's list order: a full list of 12 keeps
        // the first 11 and takes each later unit in its 12th entry, so the
        // first move sends the first 11 and the last.
        std::vector<uint32_t> order;
        for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(Session_World()->objects); o != nullptr;
             o = Ptr32_ToPointer<const WorldObject>(o->next)) {
            if (o->kind != kObjectModelNode || (o->flags & 0x22) != 0x22) continue;
            const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(o->owner);
            Army* army = runtime != nullptr ? SelectionLink_Army(runtime->army) : nullptr;
            if (army == nullptr || army->faction != 1) continue;
            if (std::find(order.begin(), order.end(), Ref(army)) == order.end()) order.push_back(Ref(army));
        }
        ASSERT_EQ(order.size(), 30u);
        std::set<uint32_t> firstMove(order.begin(), order.begin() + 11);
        firstMove.insert(order.back());

        // 124 pixels: the band starts with a cleared selection; the rectangle
        // (100, 100)-(224, 160) holds the projected point.
        Press(ground);
        v->dragX = 224;
        v->dragY = 160;
        std::set<uint32_t> added;
        std::vector<CommandRecord> pending;  // sent and still queued
        for (int move = 0; move < 4; ++move) {
            Drag(ground);
            EXPECT_NE(View()->kindFlags & kGameViewRubberBand, 0u);
            records = TakeQueue();
            size_t first = pending.size();
            if (move == 0) {
                ASSERT_FALSE(records.empty());
                EXPECT_EQ(records[0].word0, kClearSelection << 8);
                first = 1;
            }
            uint32_t units = 0;
            for (size_t i = first; i < records.size(); ++i) {
                EXPECT_EQ(records[i].word0, kAddUnits << 8);
                for (uint32_t ref : {records[i].c, records[i].b, records[i].a}) {
                    if (ref == 0) continue;
                    ++units;
                    EXPECT_TRUE(added.insert(ref).second) << "sent twice while queued: " << ref;
                }
            }
            EXPECT_LE(units, 12u) << "move " << move;
            EXPECT_EQ(units, move < 2 ? 12u : (move == 2 ? 6u : 0u)) << "move " << move;
            if (move == 0) { EXPECT_EQ(added, firstMove) << "the first 11 and the 12th entry replaced by the last"; }
            // Sent records stay pending: they go back into the queue.
            for (size_t i = first; i < records.size(); ++i) pending.push_back(records[i]);
            for (const CommandRecord& r : pending) NetCommandQueue_PushInGame(r.word0 >> 8, r.a, r.b, r.c);
        }
        EXPECT_EQ(added.size(), 30u);
        NetCommandQueue_ResetInGame();
        // Selected units outside the rectangle go on the remove list.
        Select({own[4], own[5]});
        v->dragX = 110;
        v->dragY = 110;
        Drag(ground);
        records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kRemoveUnits << 8);
        EXPECT_EQ(std::set<uint32_t>({records[0].b, records[0].c}), std::set<uint32_t>({Ref(own[4]), Ref(own[5])}));
        EXPECT_EQ(records[0].a, 0u);
        // The release ends the band and sends nothing.
        Release(ground);
        EXPECT_EQ(View()->kindFlags & kGameViewRubberBand, 0u);
        EXPECT_TRUE(TakeQueue().empty());
        Select({});
    });
}

TEST_F(SimGameViewTest, PlacementTurnsByTheDragAndTheSecondaryClickReturnsTheArmy) {
    InSession([] {
        static std::vector<std::pair<int32_t, int32_t>> warps;
        warps.clear();
        InputHook_WarpMouse = [](int32_t y, int32_t x) { warps.emplace_back(y, x); };
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1);
        int32_t gx = 0, gy = 0;
        InGamePage_CellToWorld(24 << 12, 24 << 12, &gx, &gy);
        const Pointer ground{5000, gy, gx, 0x7FFFFFFF, 0};
        const Pointer noGround{kNoGround, gy, gx, 0x7FFFFFFF, 0};
        // Without a placement the secondary click clears the selection.
        Select({own[0]});
        SecondaryClick();
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kClearSelection << 8);

        // The placement mode as the take-for-placement command begins it.
        Block()->pendingPlacement = Ptr32_FromPointer(ArmyAsset_Find(kSimFactoryDesign));
        PlacementMode_Begin(kSimFactoryDesign);
        EXPECT_EQ(GameFlagWord & kGameFlagPlacementPending, kGameFlagPlacementPending);
        EXPECT_EQ(GameViewInput.placementCursor, 0x7FFFFFFFu);
        const uint32_t cursor = Cursor(ground);
        EXPECT_TRUE(cursor == 45 || cursor == 46) << cursor;
        EXPECT_EQ(GameViewInput.placementY, gy);
        EXPECT_EQ(Cursor(noGround), 24u);
        SceneViewNode* v = ViewNode();
        v->primaryPressX = 300;
        v->primaryPressY = 200;
        Press(ground);
        v->dragX = 303;
        v->dragY = 201;
        Drag(ground);
        EXPECT_EQ(GameViewInput.placementAngle, 192u);
        ASSERT_EQ(warps.size(), 1u);
        EXPECT_EQ(warps[0], std::make_pair(200, 300)) << "the pointer goes back";
        v->dragX = 290;
        Drag(ground);
        EXPECT_EQ(GameViewInput.placementAngle, (192u - 640u) & 0xFFFF) << "turns back, modulo 0x10000";
        // With the secondary button held only the reference point moves.
        MouseState.buttons |= kMouseRight;
        v->dragX = 350;
        Drag(ground);
        MouseState.buttons &= ~kMouseRight;
        EXPECT_EQ(GameViewInput.placementAngle, (192u - 640u) & 0xFFFF);
        EXPECT_EQ(GameViewInput.dragX, 350);
        EXPECT_EQ(warps.size(), 2u);
        // No ground: the drag does nothing.
        v->dragX = 400;
        Drag(noGround);
        EXPECT_EQ(GameViewInput.placementAngle, (192u - 640u) & 0xFFFF);
        EXPECT_TRUE(TakeQueue().empty());
        // The release places; the secondary click gives the army back.
        Release(ground);
        records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0 >> 8,
                  static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, ProductionCommand_PlaceBuilding)));
        EXPECT_EQ(records[0].a, GameViewInput.placementAngle);
        EXPECT_EQ(records[0].b, static_cast<uint32_t>(gy));
        EXPECT_EQ(records[0].c, static_cast<uint32_t>(gx));
        SecondaryClick();
        records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0 >> 8, static_cast<uint32_t>(NetCommandTable_CodeForHandler(
                                             kNetInGameTableBase, ProductionCommand_ReturnPlacement)));
        EXPECT_EQ(records[0].c, 1u) << "the local faction";
        PlacementMode_End();
        EXPECT_EQ(GameFlagWord & kGameFlagPlacementPending, 0u);
        Block()->pendingPlacement = 0;
        // A locked camera: the click unlocks it and restores the camera.
        View()->kindFlags |= kGameViewCameraLocked;
        SecondaryClick();
        EXPECT_EQ(View()->kindFlags & kGameViewCameraLocked, 0u);
        EXPECT_TRUE(TakeQueue().empty());
        Select({});
    });
}

// --- preview markers ---

// Every byte the markers may touch, and the hashes.
struct WorldCopy {
    std::vector<uint8_t> armies, runtimes, effects, objects, factions, path, cells, lights, reservations;
    uint32_t head, random[2];
    uint64_t wide, path64, shots;
    bool operator==(const WorldCopy&) const = default;
};
template <class T>
std::vector<uint8_t> Bytes(const T* p, size_t n) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    return b != nullptr ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
}
WorldCopy Copy() {
    WorldCopy c;
    WorldContext* world = Session_World();
    c.armies = Bytes(ArmyPool, kArmyPoolBytes);
    c.runtimes = Bytes(ModelRuntimePoolBase, size_t{kModelRuntimePoolCount} * sizeof(ModelRuntime));
    c.effects = Bytes(EffectPool, kEffectPoolBytes);
    c.objects = Bytes(Ptr32_ToPointer<WorldObject>(world->objectPool), size_t{world->objectCount} * sizeof(WorldObject));
    c.factions = Bytes(&Factions, sizeof Factions);
    c.lights = Bytes(DynamicLightTable, sizeof DynamicLightTable);
    c.reservations = Bytes(PathReservationTable, sizeof PathReservationTable);
    c.path = Bytes(ActivePathGrid.cells, size_t(ActivePathGrid.width) * size_t(ActivePathGrid.height) * sizeof(PathCell));
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    c.cells = Bytes(FieldGrid_Cells(grid), size_t{grid->width} * grid->height * sizeof(FieldCell));
    c.head = world->objects;
    c.random[0] = RandomPrimaryState;
    c.random[1] = RandomSecondaryState;
    c.wide = Sim_WideHash();
    c.path64 = Sim_PathGridHash();
    c.shots = Sim_ShotEffectPoolHash();
    return c;
}

// A placement under way (the factory design), 30 units with a move target
// and three waypoints each, eight of them with a target position, and 32
// factories with a rally point: a ghost, 128 command markers (the limit)
// and 32 factory markers.
void SetUpFullMarkers() {
    PlayerSelectionBlock* block = Block();
    ASSERT_TRUE(SimMarkers_GiveOrders(ArmiesOf(kSimUnitDesign, 1), ArmiesOf(kSimFactoryDesign, 1), block, 40000, -20000));
    block->pendingPlacement = Ptr32_FromPointer(ArmyAsset_Find(kSimFactoryDesign));
    PlacementMode_Begin(kSimFactoryDesign);
    int32_t gx = 0, gy = 0;
    // No builder stands near: the site is refused, by the factory check, so
    // the ghost shows the refusal.
    InGamePage_CellToWorld(44 << 12, 48 << 12, &gx, &gy);
    Cursor({5000, gy, gx, 0x7FFFFFFF, 0});
}

// The session's model list against the world list's model nodes.
bool ModelListFollowsTheList() {
    const WorldContext* world = Session_World();
    std::vector<const WorldObject*> walked, listed;
    for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<const WorldObject>(o->next)) {
        if (o->kind == kObjectModelNode) walked.push_back(o);
    }
    for (const WorldObject* o = WorldModelList_First(world); o != nullptr && listed.size() <= walked.size();
         o = WorldModelList_Next(world, o)) {
        listed.push_back(o);
    }
    return listed == walked;
}

// The roots the last build handed to the scene's model passes.
std::vector<const WorldObject*> PreviewRoots() {
    std::vector<const WorldObject*> roots;
    for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(ScenePreviewObjects); o != nullptr && roots.size() < 400;
         o = Ptr32_ToPointer<const WorldObject>(o->next)) {
        roots.push_back(o);
    }
    return roots;
}

// Whether `object` lies in the world-object pool.
bool InObjectPool(const WorldObject* object) {
    const WorldContext* world = Session_World();
    const WorldObject* pool = Ptr32_ToPointer<const WorldObject>(world->objectPool);
    return object >= pool && object < pool + world->objectCount;
}

TEST_F(SimGameViewTest, PadsWithAircraftTurnTheAirportAngleAndCtrlSendsMask4) {
    InSession([] {
        const std::vector<ModelRuntime*> pads = Sim_RuntimesOfClass(22);
        ASSERT_EQ(pads.size(), 1u);
        SimPad_Stock(pads[0], 244, 1);
        Army* pad = SelectionLink_Army(pads[0]->army);
        ASSERT_NE(pad, nullptr);
        Select({pad});
        ASSERT_FALSE(Selection_CheckOwnPads(1)) << "airport mode";
        int32_t gx = 0, gy = 0;
        InGamePage_CellToWorld(24 << 12, 24 << 12, &gx, &gy);
        const Pointer ground{5000, gy, gx, 0x7FFFFFFF, 0};
        // Cursors by modifier class over the group present (mask 4).
        const struct {
            uint32_t modifiers, cursor, asset;
        } cursors[] = {{0, 41, 244}, {kCtrl, 41, 244}, {kShift, 26, 0}, {kCtrl | kShift, 41, 244}, {kAlt, 26, 0}};
        for (const auto& c : cursors) {
            KeyModifierState = c.modifiers;
            EXPECT_EQ(Cursor(ground), c.cursor) << c.modifiers;
            EXPECT_EQ(GameViewInput.airportAsset, c.asset) << c.modifiers;
        }
        // The airport ghost of the target's aircraft stands at the point,
        // in records of its own.
        KeyModifierState = 0;
        Cursor(ground);
        const WorldCopy before = Copy();
        GameViewInput_DrawPreviewMarkersOn(0, View());
        const WorldObject* ghost = PreviewMarkers_Ghost();
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(ghost->matrix.m[9], gx);
        EXPECT_EQ(ghost->matrix.m[10], gy);
        EXPECT_EQ(ghost->tint, 0xCFFFFFFFu);
        EXPECT_FALSE(InObjectPool(ghost));
        EXPECT_TRUE(Copy() == before);
        GameViewInput_DrawPreviewMarkersOn(1, View());
        // Over the own pad: 21, and a press selects it.
        KeyModifierState = 0;
        EXPECT_EQ(Cursor(On(pad)), 21u);
        EXPECT_EQ(GameViewInput.inputFlags & 1, 1u);
        Press(On(pad));
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kSelectUnit << 8);
        // A drag turns the airport angle; a release with Ctrl sends mask 4.
        KeyModifierState = kCtrl;
        Cursor(ground);
        SceneViewNode* v = ViewNode();
        v->primaryPressX = 100;
        v->primaryPressY = 100;
        Press(ground);
        EXPECT_NE(GameFlagWord & kGameFlagAirportPress, 0u);
        v->dragX = 110;
        v->dragY = 100;
        Drag(ground);
        EXPECT_EQ(GameViewInput.airportAngle, 640u);
        Release(ground);
        EXPECT_EQ(GameFlagWord & kGameFlagAirportPress, 0u);
        records = TakeQueue();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].word0, kAirportMask4 << 8);
        EXPECT_EQ(records[0].a, 640u);
        EXPECT_EQ(records[0].b, static_cast<uint32_t>(gy));
        EXPECT_EQ(records[0].c, static_cast<uint32_t>(gx));
        EXPECT_EQ(records[1].word0, kClearSelection << 8);
        // With Shift the class (1) meets no group present: nothing is sent.
        KeyModifierState = kShift;
        Press(ground);
        Release(ground);
        EXPECT_TRUE(TakeQueue().empty());
        Select({});
    });
}

TEST_F(SimGameViewTest, MarkersAndTheGhostTouchNoPoolInAnyGame) {
    InSession([] {
        ASSERT_NO_FATAL_FAILURE(SetUpFullMarkers());
        const WorldCopy before = Copy();
        const uint64_t listChanges = WorldModelList_Changes();
        // A live game, a recorded one and a replayed one draw them alike.
        for (int game = 0; game < 3; ++game) {
            SCOPED_TRACE(game);
            RecorderActiveFlag = game != 0 ? 1 : 0;
            RecorderMode = game == 1 ? kRecorderRecording : game == 2 ? kRecorderReplaying : kRecorderOff;
            ASSERT_NE(ViewNode()->modelPassHook, 0u);
            reinterpret_cast<void (*)(uint32_t)>(static_cast<uintptr_t>(ViewNode()->modelPassHook))(0);
            EXPECT_TRUE(PreviewMarkers_HasGhost());
            EXPECT_EQ(PreviewMarkers_Count(), 128u);
            EXPECT_EQ(PreviewMarkers_FactoryCount(), 32u);
            // The ghost and 160 markers are handed to the passes; none is a
            // record of the world's pool, and the game is as before while
            // they are drawn.
            const std::vector<const WorldObject*> roots = PreviewRoots();
            ASSERT_EQ(roots.size(), 161u);
            EXPECT_EQ(roots[0], PreviewMarkers_Ghost());
            EXPECT_EQ(roots[0]->kind, kObjectModelNode);
            EXPECT_EQ(roots[0]->owner, 0u);
            for (const WorldObject* root : roots) EXPECT_FALSE(InObjectPool(root));
            EXPECT_EQ(roots[1]->kind, kObjectEffect);
            EXPECT_TRUE(Copy() == before);
            reinterpret_cast<void (*)(uint32_t)>(static_cast<uintptr_t>(ViewNode()->modelPassHook))(1);
            EXPECT_EQ(PreviewMarkers_Count(), 0u);
            EXPECT_EQ(ScenePreviewObjects, 0u);
            const WorldCopy after = Copy();
            EXPECT_EQ(after.wide, before.wide);
            EXPECT_EQ(after.shots, before.shots);
            EXPECT_EQ(after.path64, before.path64);
            EXPECT_TRUE(after == before);
            EXPECT_EQ(WorldModelList_Changes(), listChanges);
            EXPECT_TRUE(ModelListFollowsTheList());
        }
        RecorderActiveFlag = 0;
        RecorderMode = kRecorderOff;
        // A build that was never taken away goes before the next one.
        GameViewInput_DrawPreviewMarkersOn(0, View());
        GameViewInput_DrawPreviewMarkersOn(0, View());
        EXPECT_EQ(PreviewRoots().size(), 161u);
        GameViewInput_DrawPreviewMarkersOn(1, View());
        EXPECT_TRUE(Copy() == before);
        // Nothing while input is blocked or the view is disabled.
        for (int gate = 0; gate < 2; ++gate) {
            if (gate == 0) GameFlagWord |= 0x100;
            if (gate == 1) View()->state |= kUiDisabled;
            GameViewInput_DrawPreviewMarkersOn(0, View());
            EXPECT_FALSE(PreviewMarkers_HasGhost()) << gate;
            EXPECT_EQ(PreviewMarkers_Count(), 0u) << gate;
            EXPECT_EQ(ScenePreviewObjects, 0u) << gate;
            GameViewInput_DrawPreviewMarkersOn(1, View());
            GameFlagWord &= ~0x100u;
            View()->state &= ~kUiDisabled;
        }
        PlacementMode_End();
        Block()->pendingPlacement = 0;
        // Markers alone (no ghost).
        GameViewInput_DrawPreviewMarkersOn(0, View());
        EXPECT_FALSE(PreviewMarkers_HasGhost());
        EXPECT_EQ(PreviewMarkers_Count(), 128u);
        EXPECT_EQ(PreviewMarkers_FactoryCount(), 32u);
        EXPECT_EQ(PreviewRoots().size(), 160u);
        GameViewInput_DrawPreviewMarkersOn(1, View());
        EXPECT_TRUE(Copy() == before);
    });
}

TEST_F(SimGameViewTest, AMarkerOnATargetIsRaisedAndScaledIn64Bits) {
    InSession([] {
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1), other = ArmiesOf(kSimUnitDesign, 2);
        Army* attacker = own[0];
        Army* target = other[0];
        Select({attacker});
        attacker->target = Ptr32_FromPointer(target);
        attacker->mode |= kArmyModeTarget;
        WorldObject* targetNode = Ptr32_ToPointer<WorldObject>(target->node);
        ArmyAssetRecord* design = ArmyAsset_Find(target->asset);
        ASSERT_NE(design, nullptr);
        const uint32_t savedValue = AssetBytes_Get32(design, 220);
        const int32_t savedRadius = targetNode->radius;
        // 1,000,000 x 6656 needs more than 32 bits; / 2,000,000 gives 3328.
        AssetBytes_Put32(design, 220, 1000000);
        targetNode->radius = 2000000;
        GameViewInput_DrawPreviewMarkersOn(0, View());
        EXPECT_EQ(PreviewMarkers_Count(), 1u);
        ASSERT_EQ(PreviewRoots().size(), 1u);
        const WorldObject* marker = PreviewRoots()[0];
        int32_t ground = 0;
        FieldGrid_HeightAt(targetNode->matrix.m[10], targetNode->matrix.m[9],
                           Ptr32_ToPointer<const FieldGridHeader>(Session_World()->fieldGrid), &ground);
        EXPECT_EQ(marker->kind, kObjectEffect);
        EXPECT_EQ(marker->word192, 3328u);
        EXPECT_NE(marker->flags & 0x800, 0u);
        EXPECT_EQ(marker->matrix.m[11], ground + 324);
        EXPECT_EQ(marker->tint, 0xFFFFFFFFu);
        GameViewInput_DrawPreviewMarkersOn(1, View());
        // A design value of 4096 keeps the marker on the ground, unscaled.
        AssetBytes_Put32(design, 220, 4096);
        GameViewInput_DrawPreviewMarkersOn(0, View());
        ASSERT_EQ(PreviewRoots().size(), 1u);
        marker = PreviewRoots()[0];
        EXPECT_EQ(marker->matrix.m[11], ground);
        GameViewInput_DrawPreviewMarkersOn(1, View());
        AssetBytes_Put32(design, 220, savedValue);
        targetNode->radius = savedRadius;
        attacker->mode &= ~kArmyModeTarget;
        attacker->target = 0;
        Select({});
    });
}

// The same game with the ghost and the markers drawn around every step
// while it is recorded (the recorder's flags as a recording sets them) and
// without any drawing: every step's state hash is the same.
TEST_F(SimGameViewTest, MarkersDrawnEveryStepOfARecordingLeaveEveryHashAsWithout) {
    SimOptions plain;
    plain.ticks = 120;
    plain.every = 1;
    plain.installHooks = InstallGameView;
    // The same orders in both runs; the second draws the ghost and the
    // markers around every step.
    auto orders = [](uint32_t tick) {
        if (tick == 1) {
            SetUpFullMarkers();
            int32_t gx = 0, gy = 0;
            InGamePage_CellToWorld(30 << 12, 30 << 12, &gx, &gy);
            SelectionCommand_MoveTo(0, 0, static_cast<uint32_t>(gy), static_cast<uint32_t>(gx));
        }
    };
    plain.beforeTick = orders;
    const SimResult without = Sim_Run(plain);
    ASSERT_TRUE(without.started) << without.error;
    SimOptions drawn = plain;
    uint32_t built = 0, ghosts = 0;
    drawn.beforeTick = [&](uint32_t tick) {
        orders(tick);
        RecorderActiveFlag = 1;
        RecorderMode = kRecorderRecording;
        GameViewInput_DrawPreviewMarkersOn(0, View());
        built += PreviewMarkers_Count() + PreviewMarkers_FactoryCount();
        ghosts += PreviewMarkers_HasGhost() ? 1 : 0;
        GameViewInput_DrawPreviewMarkersOn(1, View());
        RecorderActiveFlag = 0;
        RecorderMode = kRecorderOff;
    };
    const SimResult with = Sim_Run(drawn);
    ASSERT_TRUE(with.started) << with.error;
    EXPECT_GT(built, 120u * 32);
    EXPECT_EQ(ghosts, 120u);
    ASSERT_EQ(with.checkpoints.size(), 120u);
    Sim_ExpectSameCheckpoints(with, without);
}

TEST_F(SimGameViewTest, TheCameraDragDropsTheWayBackFromAnAlert) {
    InSession([] {
        ASSERT_NE(ViewNode()->hookAfterDrag, 0u);
        auto dragged = reinterpret_cast<ViewNodeHookFn>(static_cast<uintptr_t>(ViewNode()->hookAfterDrag));
        AlertJump_SetMode(kAlertJumpOffered);
        dragged(View());
        EXPECT_EQ(AlertJump_Mode(), kAlertJumpOffered);
        AlertJump_SetMode(kAlertJumpAtAlert);
        dragged(View());
        EXPECT_EQ(AlertJump_Mode(), kAlertJumpNone);
    });
}

// --- through SDL's event queue ---

// The window's pump, the input layer's rings, the UI frame's pointer step,
// the page root's hit test, the scene view and its hooks: SDL events pushed
// into the queue become the command records of the game view's clicks.
class SimGameViewLiveTest : public SimGameViewTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimGameViewTest::SetUp());
        if (SdlWindow_Get() == nullptr) {
            ASSERT_TRUE(SdlWindow_Start(kMainWindowTitle));
        }
        SdlInput_Reset();
        saved_ = {PointerHook_NextEvent, InputHook_ReadKey, CursorHook_SelectShape, KeyboardLayoutHook_KeyFor,
                  GraphicsAssetSlots, ScreenWidth, ScreenHeight, DisplayState.windowMode};
        KeyboardLayoutHook_KeyFor = [](SDL_Scancode, SDL_Keymod) { return SDLK_UNKNOWN; };
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        // The window's hooks run real timers: put back in TearDown.
        savedWindowHooks_ = {TimerHook_Add, TimerHook_Remove, WindowHook_PumpEvents};
        SdlWindow_InstallHooks();
        PointerHook_NextEvent = PointerQueue_Read;
        InputHook_ReadKey = KeyQueue_Pop;
        // Nothing is drawn: the surface lock fails.
        GraphicsAssetSlots.LockSurface = [] { return 1u; };
        CursorHook_SelectShape = [](uint32_t row) {
            shapes.push_back(row);
            return true;
        };
        ScreenWidth = 640;
        ScreenHeight = 480;
        DisplayState.windowMode = kWindowBorderlessFullscreen;  // the pointer moves by relative motion
        UiFrame_AllocateBuffers();
        InGamePageTemplate_SetGameViewClass(&SceneViewClass);
        SdlInput_WarpMouse(0, 0);
        shapes.clear();
    }
    void TearDown() override {
        InGamePageTemplate_SetGameViewClass(nullptr);
        UiFrame_FreeBuffers();
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
        UiPointer_ClearCapture();
        PointerHook_NextEvent = saved_.pointer;
        InputHook_ReadKey = saved_.keys;
        CursorHook_SelectShape = saved_.cursor;
        KeyboardLayoutHook_KeyFor = saved_.layout;
        GraphicsAssetSlots = saved_.graphics;
        ScreenWidth = saved_.width;
        ScreenHeight = saved_.height;
        DisplayState.windowMode = saved_.windowMode;
        TimerHook_Add = savedWindowHooks_.add;
        TimerHook_Remove = savedWindowHooks_.remove;
        WindowHook_PumpEvents = savedWindowHooks_.pump;
        SdlInput_Reset();
        SimGameViewTest::TearDown();
    }
    static void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            SdlWindow_PumpEvents();
            UiFrame_Run();
        }
    }
    static void MoveTo(int32_t y, int32_t x) {
        SDL_Event motion{};
        motion.type = SDL_EVENT_MOUSE_MOTION;
        motion.motion.xrel = static_cast<float>(x - MouseState.x);
        motion.motion.yrel = static_cast<float>(y - MouseState.y);
        Push(motion);
        Frames(1);
    }
    static void Button(bool down) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = down;
        Push(event);
        Frames(1);
    }
    static void KeyEvent(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.scancode = scancode;
        event.key.down = down;
        Push(event);
        Frames(1);
    }
    // A frame with one 20 Hz UI tick in it.
    static void Tick() {
        UiTickCounter = 1;
        Frames(1);
    }
    // Presses the keys in order and releases them in reverse, a tick after each.
    static void Chord(std::vector<SDL_Scancode> keys) {
        for (SDL_Scancode k : keys) {
            KeyEvent(k, true);
            Tick();
        }
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
            KeyEvent(*k, false);
            Tick();
        }
    }

    struct Saved {
        bool (*pointer)(PointerEvent*);
        bool (*keys)(uint32_t*, uint32_t*);
        bool (*cursor)(uint32_t);
        SDL_Keycode (*layout)(SDL_Scancode, SDL_Keymod);
        GraphicsAssetSlotTable graphics;
        uint32_t width, height;
        int32_t windowMode;
    } saved_{};
    struct {
        void (*add)(uint32_t, EngineTimerFn);
        void (*remove)(EngineTimerFn);
        void (*pump)();
    } savedWindowHooks_{};
    static inline std::vector<uint32_t> shapes;
};

TEST_F(SimGameViewLiveTest, ClicksAndDragsThroughTheEventQueueBecomeCommandRecords) {
    InSession([this] {
        UiNode* root = reinterpret_cast<UiNode*>(InGamePageRoot);
        ASSERT_EQ(UiTopPage, Ptr32_FromPointer(root));
        // The page on a 640 x 480 screen.
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        UiNode_CallLayout(root);
        const UiNode* view = View();
        ASSERT_GT(view->right, 400);
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1);
        own[0]->classDamage[0] = 100;
        Select({own[0]});
        // A click on the view: the scene view finds the ground under the
        // pointer and the release sends the move there.
        MoveTo(240, 200);
        SceneViewNode* v = ViewNode();
        Button(true);
        Button(false);
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_NE(v->groundDepth, kNoGround) << "the pointer is over the ground";
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kMoveTo << 8);
        EXPECT_EQ(records[0].b, static_cast<uint32_t>(v->groundPoint[1]));
        EXPECT_EQ(records[0].c, static_cast<uint32_t>(v->groundPoint[0]));
        // The page tick's cursor over the ground is the hook's.
        InGamePage_Tick(root);
        ASSERT_FALSE(shapes.empty());
        EXPECT_EQ(shapes.back(), GameViewInput_CursorForPointer(v->groundDepth, v->groundPoint[1], v->groundPoint[0],
                                                                 v->pointerModelDepth, v->pointerModel, View()));
        // A drag past 23 pixels starts the rubber band with a cleared selection.
        Button(true);
        MoveTo(240, 230);
        records = TakeQueue();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].word0, kClearSelection << 8);
        EXPECT_NE(view->kindFlags & kGameViewRubberBand, 0u);
        Button(false);
        EXPECT_EQ(view->kindFlags & kGameViewRubberBand, 0u);
        NetCommandQueue_ResetInGame();

        // The open key-bindings overlay takes the presses it covers: none
        // reaches the game view below it.
        KeyBindingsOverlay_Open(root);
        ASSERT_TRUE(KeyBindingsOverlay_IsOpen());
        const UiNode* overlay = KeyBindingsOverlay_Node();
        const int32_t cy = (overlay->top + overlay->bottom) / 2, cx = (overlay->left + overlay->right) / 2;
        const UiNode* hit = InGameRoot_HitTest(cy, cx, root);
        while (hit != nullptr && hit != overlay && hit != root) hit = UiNode_At(hit->parent);
        EXPECT_EQ(hit, overlay) << "the overlay or a node inside it";
        MoveTo(cy, cx);
        Button(true);
        MoveTo(cy, cx + 40);
        Button(false);
        EXPECT_TRUE(TakeQueue().empty());
        KeyBindingsOverlay_Close();
        Button(true);
        Button(false);
        records = TakeQueue();
        ASSERT_EQ(records.size(), 1u) << "closed, the view takes the click again";
        EXPECT_EQ(records[0].word0, kMoveTo << 8);
        Select({});
    });
}

// Every window over the game view takes the points it covers, before the
// view under it: each is opened as the player opens it (its key through
// SDL's queue, or the button's handler where a window has no key), the page
// laid out on a 640 x 480 screen, and a click at a point inside the window
// sends no order. Esc held with Shift, Ctrl (both, either side) or Alt
// leaves it where it is; Esc alone closes it and the view takes the point
// again. Esc alone on the graphics, sound, save and quit pages goes back one
// page, to the options window, and on the objectives window's Keys tab to
// the window; a second Esc closes that. With no window open the view takes
// it.
TEST_F(SimGameViewLiveTest, EveryOpenWindowTakesThePointsItCoversBeforeTheView) {
    InSession([this] {
        uint8_t* page = InGamePageRoot;
        UiNode* root = reinterpret_cast<UiNode*>(page);
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        InGameWindows_LayOut(page, nullptr);
        UiNode_CallLayout(root);
        UiNode* windows = reinterpret_cast<UiNode*>(page + kInGameWindowStack);
        auto node = [page](uint32_t offset) { return reinterpret_cast<UiNode*>(page + offset); };
        // The Keys tab's overlay over the objectives window (the tabs' own
        // press needs the window graphics, which this harness does not load:
        // the tab runs its action through the action page's entry).
        const auto openKeysTab = [&] {
            Chord({SDL_SCANCODE_F1});
            UiNode_CallLayout(root);
            InGameWindows_Handle(0x1022, node(InGame_ObjectivesTab(1)));
        };
        const struct {
            const char* name;
            std::function<void()> open;
            uint32_t window;  // 0: the key bindings overlay
            bool network;
            uint32_t button;  // the side panel's button that holds the window open, or 0
            uint32_t back;    // the window Esc goes back to rather than closing, or 0
        } cases[] = {
            {"options (Esc)", [] { Chord({SDL_SCANCODE_ESCAPE}); }, 9460, false, kInGameOptionsButton, 0},
            {"save (F2)", [] { Chord({SDL_SCANCODE_F2}); }, 11252, false, 0, 9460},
            {"quit (Alt+F4)", [] { Chord({SDL_SCANCODE_LALT, SDL_SCANCODE_F4}); }, 12436, false, 0, 9460},
            {"objectives (F1)", [] { Chord({SDL_SCANCODE_F1}); }, 3780, false, kInGameObjectivesButton, 0},
            {"graphics options", [&] { InGameOptionsPage_OpenGraphics(node(9744)); }, 12912, false, 0, 9460},
            {"sound options", [&] { InGameOptionsPage_OpenSound(node(9840)); }, 14656, false, 0, 9460},
            {"upgrade", [&] { UpgradePage_Toggle(View()); }, 5152, false, 0, 0},
            {"chat (C)", [] { Chord({SDL_SCANCODE_C}); }, 7136, true, 0, 0},
            {"key bindings overlay", [&] { KeyBindingsOverlay_Open(root); }, 0, false, 0, 0},
            {"the objectives' Keys tab", openKeysTab, 0, false, 0, 3780},
        };
        // Esc held with modifiers: Shift, Ctrl, both, the right-hand keys, Alt.
        const std::vector<std::vector<SDL_Scancode>> heldEsc = {
            {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_ESCAPE}, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_ESCAPE},
            {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_ESCAPE},
            {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_ESCAPE}, {SDL_SCANCODE_RCTRL, SDL_SCANCODE_ESCAPE},
            {SDL_SCANCODE_LALT, SDL_SCANCODE_ESCAPE}};
        const auto shows = [&](uint32_t window) {
            return window == 0 ? KeyBindingsOverlay_IsOpen() : UiNode_At(windows->firstChild) == node(window);
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            NetModeFlags = c.network ? 2 : 0;
            // No window: the view takes the window's centre.
            c.open();
            UiNode_CallLayout(root);
            UiNode* window = c.window != 0 ? node(c.window) : KeyBindingsOverlay_Node();
            ASSERT_NE(window, nullptr);
            if (c.window != 0) {
                ASSERT_EQ(UiNode_At(windows->firstChild), window) << "the window is the shown page";
            }
            ASSERT_GT(window->right - window->left, 40);
            ASSERT_GT(window->bottom - window->top, 40);
            if (c.window != 0) { ASSERT_LE(window->right, View()->right) << "the window lies over the view"; }
            const int32_t y = (window->top + window->bottom) / 2, x = (window->left + window->right) / 2;
            const UiNode* hit = InGameRoot_HitTest(y, x, root);
            while (hit != nullptr && hit != window && hit != root) hit = UiNode_At(hit->parent);
            EXPECT_EQ(hit, window) << "the window or a node inside it";
            // A click a few pixels inside the window's corner reaches no order.
            MoveTo(window->top + 3, window->left + 3);
            Button(true);
            Button(false);
            EXPECT_TRUE(TakeQueue().empty());
            for (const auto& held : heldEsc) {
                Chord(held);
                EXPECT_TRUE(shows(c.window)) << "Esc held with " << SDL_GetScancodeName(held[0]) << " left the window";
            }
            if (c.back != 0) {
                Chord({SDL_SCANCODE_ESCAPE});
                EXPECT_FALSE(KeyBindingsOverlay_IsOpen());
                EXPECT_TRUE(shows(c.back)) << "Esc went back one step";
                if (c.back == 9460) {
                    EXPECT_NE(UiButton_IsChecked(node(kInGameOptionsButton)), 0u) << "the options button holds it";
                }
                EXPECT_NE(View()->state & kUiDisabled, 0u) << "the view stays behind the window";
            }
            if (c.window != 0 || c.back != 0) {
                Chord({SDL_SCANCODE_ESCAPE});
                EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u) << "Esc closed the window";
                if (c.button != 0) {
                    // Esc lets the window's button go as its close button
                    // does, so that the next press of the button (its key
                    // presses it as a click does) opens the window again.
                    EXPECT_EQ(UiButton_IsChecked(node(c.button)), 0u) << "Esc left the window's button checked";
                    c.open();
                    UiNode_CallLayout(root);
                    EXPECT_EQ(UiNode_At(windows->firstChild), window) << "the next press opened the window again";
                    Chord({SDL_SCANCODE_ESCAPE});
                    EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
                    EXPECT_EQ(UiButton_IsChecked(node(c.button)), 0u);
                }
            } else {
                Chord({SDL_SCANCODE_ESCAPE});
                EXPECT_FALSE(KeyBindingsOverlay_IsOpen()) << "Esc closed the overlay";
            }
            EXPECT_EQ(View()->state & kUiDisabled, 0u) << "the view is enabled again";
            EXPECT_EQ(InGameRoot_HitTest(y, x, root), View());
            TakeQueue();
        }
        NetModeFlags = 2;
    });
}

// The objectives window's Keys tab opens the key bindings overlay inside the
// screen, the game view and the window's frame, below the window's tab row
// and above its close button, at every screen size: the point of the objectives tab still reaches the tab, whose action
// closes the overlay and shows its page with its tab marked. (The tabs' own
// press needs the window graphics, which this harness does not load: the
// tabs run their actions through the action page's entry.)
TEST_F(SimGameViewLiveTest, TheKeysTabsOverlayLiesInsideTheScreenBelowTheTabs) {
    InSession([this] {
        uint8_t* page = InGamePageRoot;
        UiNode* root = reinterpret_cast<UiNode*>(page);
        auto node = [page](uint32_t offset) { return reinterpret_cast<UiNode*>(page + offset); };
        NetModeFlags = 0;
        const struct {
            int32_t width, height;
        } screens[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
            ScreenWidth = static_cast<uint32_t>(screen.width);
            ScreenHeight = static_cast<uint32_t>(screen.height);
            root->left = root->top = 0;
            root->right = screen.width;
            root->bottom = screen.height;
            InGameWindows_LayOut(page, nullptr);
            UiNode_CallLayout(root);
            Chord({SDL_SCANCODE_F1});
            UiNode_CallLayout(root);
            ASSERT_EQ(UiPageStack_CurrentPage(node(kInGameWindowStack)), kWindowObjectives);
            UiNode* keysTab = node(InGame_ObjectivesTab(1));
            ASSERT_TRUE(InGameWindows_Handle(0x1022, keysTab));
            ASSERT_TRUE(KeyBindingsOverlay_IsOpen()) << "the Keys tab opened the overlay";
            const UiNode* overlay = KeyBindingsOverlay_Node();
            const UiNode* view = node(kInGameGameViewStack);
            EXPECT_GE(overlay->left, 0);
            EXPECT_GE(overlay->top, 0);
            EXPECT_LE(overlay->right, screen.width);
            EXPECT_LE(overlay->bottom, screen.height);
            EXPECT_GE(overlay->left, view->left) << "clear of the side panel";
            EXPECT_LE(overlay->right, view->right) << "clear of the side panel";
            EXPECT_GE(overlay->right - overlay->left, 400);
            EXPECT_GE(overlay->bottom - overlay->top, 240);
            for (uint32_t k = 0; k < 3; ++k) {
                const UiNode* tab = node(InGame_ObjectivesTab(k));
                EXPECT_GE(overlay->top, tab->bottom) << "below tab " << k;
            }
            // Inside the window as far from its edges as its controls (clear
            // of its frame), above its close button.
            const UiNode* window = node(kObjectivesWindow);
            const int32_t inset = InGameWindows_Inset(nullptr);
            EXPECT_GE(overlay->left, window->left + inset);
            EXPECT_LE(overlay->right, window->right - inset);
            EXPECT_LE(overlay->bottom, window->bottom - inset) << "over the window's bottom frame";
            EXPECT_LE(overlay->bottom, node(kObjectivesCloseButton)->top) << "over the close button";
            // The objectives tab takes the click: the overlay goes, the
            // objectives page shows with its tab marked.
            UiPageStack_ShowPage(2, node(kObjectivesPages));
            UiNode* firstTab = node(InGame_ObjectivesTab(0));
            for (uint32_t k = 0; k < 3; ++k) {
                const UiNode* tab = node(InGame_ObjectivesTab(k));
                // The point goes to the window (its tab, or the window where
                // the tab's press needs the graphics), not the overlay.
                const UiNode* hit = InGameRoot_HitTest((tab->top + tab->bottom) / 2, (tab->left + tab->right) / 2, root);
                while (hit != nullptr && hit != node(kObjectivesWindow) && hit != overlay && hit != root) {
                    hit = UiNode_At(hit->parent);
                }
                EXPECT_EQ(hit, node(kObjectivesWindow)) << "tab " << k << " is in reach";
            }
            ASSERT_TRUE(InGameWindows_Handle(0x1021, firstTab));
            EXPECT_FALSE(KeyBindingsOverlay_IsOpen()) << "the objectives tab closed the overlay";
            EXPECT_EQ(UiPageStack_CurrentPage(node(kObjectivesPages)), 0u);
            EXPECT_NE(UiButton_IsChecked(node(InGame_ObjectivesTab(0))), 0u);
            // The overlay opened again goes with its window.
            ASSERT_TRUE(InGameWindows_Handle(0x1022, keysTab));
            ASSERT_TRUE(KeyBindingsOverlay_IsOpen());
            ObjectivesWindow_CloseClick(node(kObjectivesCloseButton));
            EXPECT_FALSE(KeyBindingsOverlay_IsOpen()) << "closing the window closed the overlay";
            EXPECT_EQ(UiPageStack_CurrentPage(node(kInGameWindowStack)), kWindowNone);
            KeyBindingsOverlay_CloseIfOpen();
            TakeQueue();
        }
        NetModeFlags = 2;
    });
}

// The key bindings panel inside the in-game overlay, driven by SDL events:
// a click on a row starts a capture, Ctrl then S binds Ctrl+S while no key
// reaches the game; Esc cancels without opening the game menu; a refused
// key; a click on the game view above the overlay ends a capture; Back
// closes the overlay and the new key gives its order in the game.
TEST_F(SimGameViewLiveTest, TheKeyBindingsPanelCapturesInsideTheInGameOverlay) {
    static constexpr uint8_t kPauseRow = 5, kStopRow = 21;
    static constexpr uint32_t kStopMovement = 0xE10;
    KeyBindings_ResetAll();
    KeyBindings_SetLanguage(true);
    KeyCommandTableFills[0] = InGameKeys_RegisterBindings;
    KeyCommandTableFills[1] = InGameUiKeys_RegisterBindings;
    KeyBindings_RegisterCommandTables();
    InSession([this] {
        UiNode* root = reinterpret_cast<UiNode*>(InGamePageRoot);
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        UiNode_CallLayout(root);
        const std::vector<Army*> own = ArmiesOf(kSimUnitDesign, 1);
        Select({own[0]});
        UiFocus_Set(View());
        KeyBindingsOverlay_Open(root);
        ASSERT_TRUE(KeyBindingsOverlay_IsOpen());
        // Whatever fails, the overlay goes before the page does.
        struct Closing {
            ~Closing() { KeyBindingsOverlay_CloseIfOpen(); }
        } closing;
        UiNode* list = KeyBindingsPanel_Part(2);
        UiNode* box = KeyBindingsPanel_Part(1);
        ASSERT_EQ(UiFocusNode, Ptr32_FromPointer(list));
        const auto clickRow = [&](uint8_t row) {
            uint32_t index = 0;
            while (index < KeyBindingsPanel_RowCount() &&
                   (KeyBindingsPanel_Rows()[index].type != 2 || KeyBindingsPanel_Rows()[index].row != row)) {
                ++index;
            }
            ASSERT_LT(index, KeyBindingsPanel_RowCount());
            const int32_t h = KeyBindingsPanel_RowHeight(), top = static_cast<int32_t>(index) * h;
            UiScrollList_ScrollToRect(top + h, 10, top, 0, box);
            MoveTo(list->top + top + h / 2, list->left + 20);
            Button(true);
            Button(false);
        };
        const auto current = [](uint8_t row) {
            std::vector<std::pair<uint32_t, uint32_t>> keys;
            for (const KeyBindingKey& k : KeyBindings_Row(row).current) {
                if (k.code == 0) break;
                keys.emplace_back(k.code, k.mask);
            }
            return keys;
        };
        const auto status = [] { return std::u16string(KeyBindingsPanel_StatusText()); };
        const auto pairs = [](uint32_t code, uint32_t modifiers) {
            return std::vector<std::pair<uint32_t, uint32_t>>{{code, modifiers}};
        };
        // Ctrl then S on stop: Ctrl+S bound, and neither key gave an order.
        clickRow(kStopRow);
        ASSERT_TRUE(KeyBindingsPanel_Capture().active);
        EXPECT_EQ(KeyBindingsPanel_CaptureRow(), kStopRow);
        Chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_S});
        EXPECT_FALSE(KeyBindingsPanel_Capture().active);
        EXPECT_EQ(current(kStopRow), pairs(0x30073, kCtrl));
        EXPECT_EQ(status(), u"Stop: Ctrl+S");
        EXPECT_TRUE(TakeQueue().empty()) << "the panel took the keys";
        // Esc cancels the capture; the overlay stays and no game menu opens.
        clickRow(kPauseRow);
        ASSERT_TRUE(KeyBindingsPanel_Capture().active);
        {
            LogCapture log;
            Chord({SDL_SCANCODE_ESCAPE});
            EXPECT_TRUE(log.Has("key bindings panel: capture cancelled"));
        }
        EXPECT_FALSE(KeyBindingsPanel_Capture().active);
        EXPECT_TRUE(KeyBindingsOverlay_IsOpen());
        EXPECT_EQ(GameFlagWord & 0x4000, 0u) << "no window paused the game";
        // Alt+F4 on pause is refused; P stays.
        clickRow(kPauseRow);
        Chord({SDL_SCANCODE_LALT, SDL_SCANCODE_F4});
        EXPECT_EQ(status(), u"Key not allowed");
        EXPECT_TRUE(KeyBindingsPanel_StatusIsError());
        EXPECT_EQ(current(kPauseRow), pairs(0x30070, 0));
        // A press on the game view beside the overlay gives its order but
        // takes no focus (the view is not focusable): the capture goes on.
        // A click on a heading ends it.
        clickRow(kPauseRow);
        ASSERT_TRUE(KeyBindingsPanel_Capture().active);
        const UiNode* overlay = KeyBindingsOverlay_Node();
        ASSERT_GT(overlay->top, View()->top + 4);
        MoveTo(View()->top + 2, View()->right - 8);  // clear of the message window at the top left
        Button(true);
        Button(false);
        Tick();
        EXPECT_EQ(TakeQueue().size(), 1u) << "the move order";
        EXPECT_TRUE(KeyBindingsPanel_Capture().active);
        {
            LogCapture log;
            UiScrollList_ScrollToRect(KeyBindingsPanel_RowHeight(), 10, 0, 0, box);
            MoveTo(list->top + KeyBindingsPanel_RowHeight() / 2, list->left + 20);
            Button(true);
            Button(false);
            EXPECT_FALSE(KeyBindingsPanel_Capture().active);
            EXPECT_TRUE(log.Lines().empty()) << "silently";
        }
        Chord({SDL_SCANCODE_F9});
        EXPECT_EQ(current(kPauseRow), pairs(0x30070, 0));
        NetCommandQueue_ResetInGame();
        // Back closes the overlay; the view has the focus and Ctrl+S stops.
        UiFocus_Set(list);
        const UiNode* back = KeyBindingsPanel_Part(4);
        MoveTo((back->top + back->bottom) / 2, (back->left + back->right) / 2);
        Button(true);
        Button(false);
        Frames(1);
        EXPECT_FALSE(KeyBindingsOverlay_IsOpen());
        EXPECT_FALSE(KeyBindingsPanel_IsAttached());
        UiFocus_Set(View());
        TakeQueue();
        Chord({SDL_SCANCODE_S});
        EXPECT_TRUE(TakeQueue().empty()) << "plain S is no longer stop";
        Chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_S});
        const std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, kStopMovement << 8);
        Select({});
    });
    KeyBindings_RemoveChangeListener(KeyBindings_RefillCommandTables);
    for (auto& fill : KeyCommandTableFills) fill = nullptr;
    KeyBindings_ResetAll();
}

TEST_F(SimGameViewLiveTest, TheScreenEdgesScrollAsTheCameraKeysWithTheirCursors) {
    InSession([this] {
        UiNode* root = reinterpret_cast<UiNode*>(InGamePageRoot);
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        UiNode_CallLayout(root);
        CameraRecord* camera = Camera_Of(View());
        Camera_SetOrbit(camera->pitch, camera->yaw, 40000, camera->targetZ, camera->targetY, camera->targetX, View());
        const int32_t step = static_cast<int32_t>(Settings_GetU32(32, kSettingsScrollStep));
        // Pointer (y, x) beyond the screen, the cursor, and the camera keys'
        // scroll it matches (along the view, across it).
        const struct {
            int32_t y, x;
            uint32_t cursor;
            int32_t along, across;
        } edges[] = {
            {-40, 300, 47, -step, 0},    {-40, 700, 48, -step, step}, {240, 700, 49, 0, step},
            {520, 700, 50, step, step},  {520, 300, 51, step, 0},     {520, -40, 52, step, -step},
            {240, -40, 53, 0, -step},    {-40, -40, 54, -step, -step},
        };
        for (const auto& e : edges) {
            SCOPED_TRACE(e.cursor);
            MoveTo(240, 300);
            const CameraRecord before = *camera;
            MoveTo(e.y, e.x);
            InGamePage_Tick(root);
            ASSERT_FALSE(shapes.empty());
            EXPECT_EQ(shapes.back(), e.cursor);
            const CameraRecord scrolled = *camera;
            *camera = before;
            Camera_ScrollGround(e.along, e.across, View());
            Camera_Update(View());
            InGamePage_ClampCamera(InGamePageRoot + kInGameGameView);
            EXPECT_TRUE(scrolled.targetX != before.targetX || scrolled.targetY != before.targetY) << "it scrolled";
            EXPECT_EQ(scrolled.targetX, camera->targetX);
            EXPECT_EQ(scrolled.targetY, camera->targetY);
            *camera = before;
        }
        // Inside the screen: no scroll, the view's own cursor.
        MoveTo(240, 300);
        const CameraRecord still = *camera;
        InGamePage_Tick(root);
        EXPECT_LT(shapes.back(), 47u);
        EXPECT_EQ(camera->targetX, still.targetX);
        EXPECT_EQ(camera->targetY, still.targetY);
    });
}

}  // namespace
