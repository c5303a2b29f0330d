// The session start on a written game directory, its failures, the level
// build's results, the placements round trip, the frame loop's ways out and
// the savegame load: its rejections, a loaded game that runs, and its failures.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "core/fixedmath.h"
#include "core/text.h"
#include "render/camera.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/savegame_file.h"
#include "tests/session/session_support.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "terrain/path_reservation.h"
#include "terrain/standins_session.h"
#include "net/lockstep.h"
#include "core/settings.h"
#include "core/service_slots.h"
#include <algorithm>
#include "tests/sim/sim_harness.h"
#include "data/army_asset.h"
#include "data/shot_asset.h"
#include "render/terrain_resources.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/hook_tables.h"
#include "world/selection.h"

using namespace session_test;

namespace {

// Fixture for the tests that start the harness level. The level image and the field grid belong to
// the fixture, and GameSession_End leaves both in place, so a test ends the session first and
// frees the two buffers after it. FactionStatisticsHistory also outlives the session and has to go
// back to the arena before its free total is compared.
class SessionStartTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        Session_ResetMessages();  // a start of an earlier test may have written the once-only lines
        ASSERT_TRUE(SessionTest_EnterHarnessGame(dir_));
    }
    // The order matters: the session ends while its level image and grid still exist, then the
    // buffers go, then the statistics, and only then can the free total match freeBefore_. Many
    // tests have already ended their session, and Titles starts none, so GameSession_End has to
    // accept being called with nothing running. The process leaves the game directory before the
    // base class tears down.
    void TearDown() override {
        GameSession_End();
        FreeLevel();
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore_);
        ASSERT_EQ(chdir("/"), 0);
        SessionTest::TearDown();
    }
    // The level as the frontend hands it over: image and field grid loaded.
    LevelImage* LoadLevel(const Bytes* replacement = nullptr) {
        // The replacement goes into the level file on disk and is then loaded from there. It stays
        // in place afterwards: a later LoadLevel() without an argument reads the same changed
        // bytes, so a test that needs the harness level again writes it back itself.
        if (replacement != nullptr) WriteFile("level/sim.lev", *replacement);
        EXPECT_TRUE(SessionTest_LoadHarnessLevel(&image_, &imageBytes_, &grid_));
        return image_;
    }
    // Clearing both pointers lets TearDown call this again after a test has done so, without
    // handing the same blocks back twice. The second call passes null to Package_FreeEntry.
    // LoadLevel overwrites the two pointers, so a test that loads in a loop calls this before the
    // next round.
    void FreeLevel() {
        Package_FreeEntry(image_);
        Package_FreeEntry(grid_);
        image_ = nullptr;
        grid_ = nullptr;
    }
    static uint32_t LiveArmies() { return SessionTest_LiveArmies(); }
    // Read from disk at each call and not from image_, so after Level_SavePlacements it returns
    // the file that function has written.
    Bytes LevelBytes() { return Bytes_ReadFile(dir_ + "/level/sim.lev"); }

    LevelImage* image_ = nullptr;
    uint32_t imageBytes_ = 0;  // the bytes of image_'s buffer
    FieldGridHeader* grid_ = nullptr;
};

TEST_F(SessionStartTest, NewGameBuildsTheLevelState) {
    LogCapture log;
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    // What an earlier game lost to no enemy is not this game's.
    FactionLostToNoEnemy.units[1] = 3;
    FactionLostToNoEnemy.buildings[2] = 1;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    EXPECT_EQ(FactionLostToNoEnemy.units[1] + FactionLostToNoEnemy.buildings[2], 0u);
    // Eight is the harness level's full set, four armies of faction 1 and four of faction 2;
    // PlacementsOfFactionsNotPlayingAreSkipped gets four when faction 2 does not play.
    EXPECT_EQ(LiveArmies(), 8u);
    // Both bits clear means that the start wait is over and the player has control. A start that
    // returned while still waiting for its sync point would leave them set.
    EXPECT_EQ(GameFlagWord & (kGameFlagWaitingAtStart | kGameFlagNoInput), 0u);
    EXPECT_EQ(TickLock, 0);
    EXPECT_EQ(Session_World()->viewFaction, 1u);
    EXPECT_EQ(LevelImage_LocalFaction(image), 1u);
    ASSERT_NE(LevelRecord, nullptr);
    EXPECT_EQ(LevelNumber, 1u);
    EXPECT_NE(TechnologyTable, nullptr);
    EXPECT_EQ(Factions.records[1].stockA, 16 * 500);
    EXPECT_EQ(Factions.records[3].colour, 3u);
    EXPECT_EQ(Factions.records[1].capacityA, 4000);
    EXPECT_EQ(Factions.word3A00, 2u);
    EXPECT_EQ(Tick_Number(), 1u);
    EXPECT_EQ(PlayerSelectionBlocks[0].speedWish, 1u);
    EXPECT_EQ(PlayerSelectionBlockTable[0], &PlayerSelectionBlocks[0]);
    // Exact counts of once-only lines work here because SetUp calls Session_ResetMessages; without
    // it a start in an earlier test could have used up the line and this would find 0.
    EXPECT_EQ(log.CountStartingWith("session: pathing mode "), 1u);
    // No loading movie opens: logged once, the level loads.
    EXPECT_EQ(log.CountStartingWith("session: loading movie"), 1u);
    EXPECT_EQ(LoadingPicture, nullptr);
}

// The start wait sends the sync-point command once, through the sender when
// one is installed, and draws frames until the command has come back.
TEST_F(SessionStartTest, StartWaitSendsTheSyncPointOnce) {
    // Static because the hooks are plain function pointers: a lambda turned into one cannot
    // capture, so it can only reach variables with static storage. Static values also survive from
    // case to case, hence the reset at the top of each round. The tests below share state with
    // their hooks in the same way.
    static uint32_t sent, frames, arrivesAt;
    struct Case {
        const char* name;
        bool sender;
        uint32_t arrivesAt;  // frame at which the peers' command arrives; 0: the sender runs it
        uint32_t frames;
    };
    const Case cases[] = {
        {"local, sender runs it", true, 0, 1},
        {"no sender: run here", false, 0, 1},
        {"network: queued, arrives later", true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the harness's hooks back before each case lays its own over them, so that no case
        // runs with a sender or frame hook of the one before.
        Sim_InstallHooks();
        sent = frames = 0;
        arrivesAt = c.arrivesAt;
        if (c.sender) {
            // The sender either runs the command on the spot, as a local game does, or only counts
            // the call and leaves the arrival to the frame hook. Either way sent must end at 1,
            // however many frames the wait takes.
            SessionHooks.NetCommand_SendReachSyncPoint = [] {
                ++sent;
                if (arrivesAt == 0) SessionCommand_ReachSyncPoint(LocalPlayerNumber, 0, 0, 0);
            };
        } else {
            SessionHooks.NetCommand_SendReachSyncPoint = nullptr;
        }
        // The first frame counts as 1, so arrivesAt 0 matches no frame and this hook then only
        // counts. With arrivesAt 3, frames 1 and 2 pass without the command, frame 3 delivers it,
        // and the wait stops there with frames at 3. When the command has already run at sending,
        // one frame is still drawn, which is why the first two cases expect 1 and not 0.
        SessionHooks.UiTimer_DispatchTicks = [](uint32_t) {
            if (++frames == arrivesAt) SessionCommand_ReachSyncPoint(1, 0, 0, 0);
        };
        LevelImage* image = LoadLevel();
        uint32_t error = 0;
        ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
        EXPECT_EQ(sent, c.sender ? 1u : 0u);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(GameFlagWord & (kGameFlagWaitingAtStart | kGameFlagNoInput), 0u);
        GameSession_End();
        FreeLevel();
    }
}

// Two functions that do nothing: the test looks only for their addresses in the view's words.
void ViewHookA() {}
void ViewHookB() {}

// The root's game view carries the input hooks' addresses, the view words,
// the tick lock and tick, and the local block; empty hooks leave 0.
TEST_F(SessionStartTest, RootCarriesTheViewHooks) {
    SessionHooks.GameViewInput_PrimaryPress = ViewHookA;
    SessionHooks.GameViewInput_CursorForPointer = ViewHookB;
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    // The view is read as an array of 32-bit words from kInGameGameView on, so the indices below
    // are word and not byte offsets. Addresses are stored in it as 32-bit values, which is why the
    // lambda below narrows each pointer before comparing.
    const uint32_t* view = reinterpret_cast<const uint32_t*>(InGamePageRoot + kInGameGameView);
    auto address = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    EXPECT_EQ(view[67], address(reinterpret_cast<const void*>(ViewHookA)));
    EXPECT_EQ(view[65], address(reinterpret_cast<const void*>(ViewHookB)));
    // The one cursor hook fills two neighbouring words, 65 and 66.
    EXPECT_EQ(view[66], view[65]);
    // These words belong to hooks that are not set in this test, and they must hold 0 and not a
    // leftover address. The index is streamed so that a failure names the word.
    for (uint32_t index : {44u, 64u, 68u, 69u, 70u, 87u, 93u}) EXPECT_EQ(view[index], 0u) << index;
    // Word 36 is the same -15360 that LevelStartPlacesTheGameViewCamera finds as the lowest pitch
    // of the placed camera.
    EXPECT_EQ(static_cast<int32_t>(view[36]), -15360);
    EXPECT_EQ(static_cast<int32_t>(view[37]), -6144);
    EXPECT_EQ(view[38], 0x6000u);
    EXPECT_EQ(view[39], 0x20000u);
    EXPECT_EQ(view[52], address(&TickLock));
    // Assigned to a SessionTickFn first so that the compiler checks the signature; the
    // reinterpret_cast in the next line would accept any function.
    SessionTickFn tick = GameSession_Tick;
    EXPECT_EQ(view[53], address(reinterpret_cast<const void*>(tick)));
    // The word points 128 bytes into the local player's block and not to its start, so moving
    // fields ahead of that offset in PlayerSelectionBlock would change what the view sees.
    EXPECT_EQ(view[92], address(reinterpret_cast<const uint8_t*>(&PlayerSelectionBlocks[0]) + 128));
    // The view's own fields stay where the world keeps them.
    EXPECT_EQ(Session_World()->viewFaction, 1u);
    EXPECT_EQ(Session_World()->localPlayer, 0u);
}

// The level start places the game view's camera from the local faction's
// block: eye, angles within the game view's pitch limits, focal length,
// projection shift 2, the target where the view ray meets the field, and the
// orbit distance reset to it.
TEST_F(SessionStartTest, LevelStartPlacesTheGameViewCamera) {
    static WorldContext* placed;
    placed = nullptr;
    // The hook notes the world it was given and passes everything on to the real
    // Camera_PlaceForLevel. Without forwarding, the camera record read below would not have been
    // placed. The eye comes in reverse order, third coordinate first.
    SessionHooks.Camera_PlaceForLevel = [](int32_t eye2, int32_t eye1, int32_t eye0, int32_t pitch, uint32_t yaw,
                                           uint32_t value, WorldContext* world) {
        placed = world;
        Camera_PlaceForLevel(eye2, eye1, eye0, pitch, yaw, static_cast<int32_t>(value), world);
    };
    LevelImage* image = LoadLevel();
    // The middle of the field, moved 700 and -300 off the lattice point. The view ray from there
    // reaches the ground well inside the grid, and the target does not simply fall on a grid node.
    const uint32_t row = grid_->height / 2, column = grid_->width / 2;
    const int32_t x = FieldLattice_X(row, column) + 700, y = FieldLattice_Y(row) - 300;
    // Block 0 serves faction 1, the local faction of this start: the level's blocks begin at
    // faction 1, while Factions.records also has an entry 0. The block is changed in the loaded
    // image before the start, because the start reads the camera from it.
    LevelFactionBlock& block = image->factions[0];
    block.cameraEye[0] = x;
    block.cameraEye[1] = y;
    block.cameraEye[2] = 20000;
    block.cameraValue = 3000;
    block.cameraAngles = 0xC0001234u;  // pitch -0x4000 (high half), yaw 0x1234
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    ASSERT_EQ(placed, Session_World());
    const CameraRecord* camera = Camera_Of(Session_World());
    EXPECT_EQ(camera->eyeX, x);
    EXPECT_EQ(camera->eyeY, y);
    EXPECT_EQ(camera->eyeZ, 20000);
    // The high half 0xC000 read as a signed 16-bit value is 49152 - 65536 = -16384, which lies
    // below the limit, so the start raises it to -15360. The yaw in the low half passes through
    // unchanged.
    EXPECT_EQ(camera->pitch, -15360) << "the game view's lowest pitch";
    EXPECT_EQ(camera->yaw, 0x1234u);
    EXPECT_EQ(camera->focalLength, 3000);
    EXPECT_EQ(camera->projectionShift, 2);
    // The target lies on the field (ground 0..400 there), along the view.
    int32_t ground = 0;
    // FieldGrid_HeightAt takes the y coordinate before the x coordinate. It also returns false for
    // a point it has no height for, so the assertion shows that the target lies on the grid.
    ASSERT_TRUE(FieldGrid_HeightAt(camera->targetY, camera->targetX, grid_, &ground));
    EXPECT_NEAR(camera->targetZ, ground, 2);
    // The eye is 20000 up and the ground at most 400, so the ray drops at least 19600. A slanted
    // ray is longer than its drop, which makes 19600 a lower bound for the distance.
    EXPECT_GT(camera->targetDistance, 20000 - 400);
    EXPECT_EQ(camera->orbitDistance, camera->targetDistance);
    FixedVector d{};
    // Rebuilds the step from eye to target out of the limited pitch, the yaw and the distance. The
    // comparison is exact, so the record's angles, distance and target must agree to the last
    // unit; a target computed with the pitch before limiting would fail here.
    FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(camera->pitch), camera->yaw, camera->targetDistance);
    EXPECT_EQ(camera->targetX - camera->eyeX, d.x);
    EXPECT_EQ(camera->targetY - camera->eyeY, d.y);
    EXPECT_EQ(camera->targetZ - camera->eyeZ, d.z);
}

// A game started with the side panel hidden shows the panel stack's empty
// page and the neighbouring stacks' first, and gives the view no margin; the
// texture quality is the session's from its start; the teardown blacks the
// screen out when the surface can be drawn into.
TEST_F(SessionStartTest, SidePanelTextureQualityAndBlackEnd) {
    static std::string calls;
    // Asks for two settings with 0xFFFF as the fallback value. Only when both come back as the
    // fallback is the settings block taken as not loaded; a single setting could happen to hold
    // that number.
    const bool loadsSettings =
        Settings_GetU32(0xFFFF, kSettingsTextureQuality) == 0xFFFF && Settings_GetU32(0xFFFF, 0) == 0xFFFF;
    if (loadsSettings) {
        Settings_Load();  // a block of defaults, in this test's arena
        // Taken again after the settings block was allocated, since TearDown compares against
        // freeBefore_ and would otherwise report that block as lost.
        freeBefore_ = ArenaHooks.TotalFree();
    }
    uint32_t oldQuality = Settings_GetU32(0, kSettingsTextureQuality);
    uint32_t oldOptions = Settings_GetU32(0, kSettingsMapMouseOptions);
    // Both slot tables are global and this test overwrites single entries of them, so whole copies
    // are kept and put back at the end.
    GraphicsAssetSlotTable oldAssets = GraphicsAssetSlots;
    Draw2dSlotTable oldDraw = Draw2dSlots;
    struct Case {
        const char* name;
        uint32_t options;
        uint32_t quality;
        uint32_t busy;
        const char* order;
    };
    // Bit 4 of the options hides the panel: 4 has it, while 3 sets the two lower bits and leaves
    // it clear. A nonzero busy makes LockSurface refuse, and then neither the fill nor the unlock
    // may follow. In both cases the screen is touched only after the recorder's session has ended.
    const Case cases[] = {
        {"panel hidden", 4, 2, 0, "end:lock|fill|unlock|"},
        {"panel shown, surface busy", 3, 1, 1, "end:lock|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static uint32_t busy;
        static uint8_t* root;
        busy = c.busy;
        calls.clear();
        Settings_SetU32(c.options, kSettingsMapMouseOptions);
        Settings_SetU32(c.quality, kSettingsTextureQuality);
        // Set to 7, which neither case uses, so that a match with c.quality can only come from the
        // start having copied the setting.
        TextureQualityWord = 7;
        // Records the page index and the stack's byte offset inside the root, which tells the
        // stacks apart without naming them: "show 1@16556" is page 1 of the stack at offset 16556.
        SessionHooks.UiPageStack_ShowPage = [](uint32_t index, void* stack) {
            calls += "show " + std::to_string(index) + "@" +
                     std::to_string(static_cast<uint8_t*>(stack) - InGamePageRoot) + "|";
        };
        SessionHooks.UiNode_LayoutChildren = [](void* node) {
            calls += node == InGamePageRoot ? "layout|" : "layout?|";
        };
        SessionHooks.Recorder_EndSession = [] { calls += "end:"; };
        GraphicsAssetSlots.LockSurface = []() -> uint32_t {
            calls += "lock|";
            return busy;
        };
        GraphicsAssetSlots.UnlockSurface = [] { calls += "unlock|"; };
        // The coordinates arrive as bottom, right, top, left. The call counts as "fill" only when
        // the rectangle covers the whole ScreenSurface and the colour is 0xFF000000; anything else
        // is recorded as "fill?" and breaks the expected order.
        Draw2dSlots.FillRect = [](int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t, int32_t, int32_t,
                                  int32_t, uint32_t colour, RasterSurface* surface) {
            bool whole = bottom == static_cast<int32_t>(surface->height) &&
                         right == static_cast<int32_t>(surface->width) && top == 0 && left == 0;
            calls += whole && colour == 0xFF000000u && surface == &ScreenSurface ? "fill|" : "fill?|";
        };
        LevelImage* image = LoadLevel();
        uint32_t error = 0;
        ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
        EXPECT_EQ(TextureQualityWord, c.quality);
        root = InGamePageRoot;
        // The start wait ends on page 2 of the top stack (the game's panels).
        const std::string panel = c.options & 4 ? "show 1@16556|show 0@17712|show 0@17988|layout|" : "";
        // With the panel hidden, the start runs the whole hide sequence before the wait shows page
        // 2. With the panel shown, the panel string is empty and only the last call remains.
        EXPECT_EQ(calls, panel + "show 2@380|");
        // Fills the margin with 0xEE bytes first, so that the four zero bytes counted below must
        // have been written by Session_HideSidePanel and were not simply there.
        std::memset(root + kRootViewRightMargin, 0xEE, 4);
        calls.clear();
        // Called directly in both cases: it does the same work whether or not the start has
        // already hidden the panel.
        Session_HideSidePanel(root);
        EXPECT_EQ(calls, "show 1@16556|show 0@17712|show 0@17988|layout|");
        EXPECT_EQ(std::count(root + kRootViewRightMargin, root + kRootViewRightMargin + 4, 0), 4);
        calls.clear();
        GameSession_End();
        EXPECT_EQ(calls, c.order);
        FreeLevel();
    }
    // Both settings are put back before the release below, because afterwards there may be no
    // block left to write them into.
    Settings_SetU32(oldQuality, kSettingsTextureQuality);
    Settings_SetU32(oldOptions, kSettingsMapMouseOptions);
    // The block goes with the arena at the end of the test: no later test may read it.
    if (loadsSettings) Settings_Release();
    GraphicsAssetSlots = oldAssets;
    Draw2dSlots = oldDraw;
}

// Counts the calls of CountGrounding that came with a node of the session's own world; calls with
// a null node or another world do not count. It returns true so that the caller sees a movement
// callback that succeeded.
uint32_t groundedNodes = 0;
bool CountGrounding(int32_t, int32_t, int32_t, WorldObject* node, WorldContext* world) {
    if (node != nullptr && world == Session_World()) ++groundedNodes;
    return true;
}

// The terrain editor's step puts every model node on the ground through its
// movement kind's callback, on even ticks only.
TEST_F(SessionStartTest, EditorStepGroundsTheModels) {
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    // LocomotionTable keeps the callbacks as 32-bit addresses in one global table. It is copied
    // here and restored at the end, or later tests would move their armies through the counter.
    uint32_t saved[kLocomotionCount];
    std::memcpy(saved, LocomotionTable, sizeof saved);
    // Each entry is replaced, so the count does not depend on which movement kinds the harness's
    // models use.
    for (uint32_t& word : LocomotionTable) word = Ptr32_FromPointer(reinterpret_cast<const void*>(CountGrounding));
    struct Case {
        uint32_t tick;
        bool grounds;
    };
    for (const Case& c : {Case{6, true}, Case{7, false}}) {
        SCOPED_TRACE(c.tick);
        groundedNodes = 0;
        // Tick_Number() returns a reference, so the test can set the tick and call the editor step
        // for 6 and 7 without running the ticks in between.
        Tick_Number() = c.tick;
        TickSteps.EditorStep();
        if (c.grounds) {
            // A lower bound, since an army has at least its root node but its model may bring
            // further nodes, and the step visits those as well.
            EXPECT_GE(groundedNodes, LiveArmies());
        } else {
            EXPECT_EQ(groundedNodes, 0u);
        }
    }
    std::memcpy(LocomotionTable, saved, sizeof saved);
}

// A level outside any package takes its looping sounds from the loose folder
// its path names; the sound is destroyed with the level.
TEST_F(SessionStartTest, LoopingSoundsFromTheLooseFolder) {
    // The address of this buffer serves as the created sound: the test recognises it in the
    // world's sound table and again at the destroy call.
    alignas(8) static uint8_t sound[16];
    static uint32_t created, destroyed, createdSize;
    created = destroyed = createdSize = 0;
    SessionHooks.LoopingSound_Create = [](const void*, uint32_t size) -> void* {
        ++created;
        createdSize = size;
        return sound;
    };
    // A wrong pointer adds 100, so destroyed is 1 only after exactly one call with the right
    // sound. A plain counter would accept one call with the wrong one.
    SessionHooks.LoopingSound_Destroy = [](void* s) { destroyed += s == sound ? 1 : 100; };
    // Written before the start, because the start looks through the folder. The odd length of 77
    // bytes shows that the whole file reached LoopingSound_Create.
    WriteFile("sound/loop/fixture.sam", Bytes(77, 3));
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    EXPECT_EQ(created, 1u);
    EXPECT_EQ(createdSize, 77u);
    const uint32_t* table = Ptr32_ToPointer<uint32_t>(Session_World()->soundTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], Ptr32_FromPointer(sound));
    // Ended here and not left to TearDown, because the destroy count can be checked only after the
    // session is gone.
    GameSession_End();
    EXPECT_EQ(destroyed, 1u);
}

TEST_F(SessionStartTest, LevelAlliancesAndDiplomacyFlags) {
    Bytes level = LevelBytes();
    // The word at 800 holds a mask of factions: 0x0C has bits 2 and 3, which ties factions 2 and 3
    // to each other. The word at 796 has a faction bit in its second byte only, and since its
    // lowest byte is 0 it has no effect.
    Bytes_PutU32(level, 800, 0x0000000C);  // factions 2 and 3 at level 4
    Bytes_PutU32(level, 796, 0x00000100);  // lowest byte 0: not applied at all
    Bytes_PutU32(level, 792, 5);
    LevelImage* image = LoadLevel(&level);
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    EXPECT_EQ(Factions.levelDiplomacyFlags, 5u);
    // relations packs four bits for each other faction, at four times that faction's number:
    // faction 2's view of faction 3 is at bit 12, and faction 3's view of faction 2 at bit 8.
    // allies is a plain bit mask, so the same pair shows up as 8 (bit 3) and 4 (bit 2). Both
    // directions are checked because each record holds its own side.
    EXPECT_EQ((Factions.records[2].relations >> 12) & 15, 4u);
    EXPECT_EQ((Factions.records[3].relations >> 8) & 15, 4u);
    EXPECT_EQ(Factions.records[2].allies & 8, 8u);
    EXPECT_EQ(Factions.records[3].allies & 4, 4u);
    EXPECT_EQ((Factions.records[1].relations >> 0) & 15, 1u);  // faction 0 alone in byte 1: nothing
}

TEST_F(SessionStartTest, PlayerCounts) {
    struct Case {
        uint32_t count;
        uint32_t firstId;
        bool started;
        uint32_t error;
        std::string line;
    };
    // Counts outside 1..8 are bounded and logged, and what happens next depends on what is left.
    // Nine becomes eight and the game starts. Zero leaves no player, so the level is rejected. An
    // id is not bounded: 8 has no selection block, and the session is refused with error 20.
    const Case cases[] = {
        {1, 0, true, 0, ""},
        {0, 0, false, kLevelRejected, "new session: player count 0 out of range, bounded to the 8 selection blocks"},
        {9, 0, true, 0, "new session: player count 9 out of range, bounded to the 8 selection blocks"},
        {1, 8, false, 20, "new session: player 0 of the session list has id 8 outside 0..7, session refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        NetSessionPlayerCount = c.count;
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
            LobbyPlayers[i] = LobbyPlayerRecord{};
            // Only the first record takes the case's id; the others use their own index, so with
            // eight players the block index and the player id are the same number.
            LobbyPlayers[i].playerId = i == 0 ? c.firstId : i;
            LobbyPlayers[i].faction = 1;
            // Fills all 20 units with the player's letter and leaves no terminating zero, so a
            // copy that relied on one, or stopped a unit early, would show in name[19].
            for (int u = 0; u < 20; ++u) LobbyPlayers[i].name[u] = static_cast<char16_t>(u'A' + i);
        }
        LogCapture log;
        LevelImage* image = LoadLevel();
        uint32_t error = 0;
        EXPECT_EQ(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error), c.started);
        EXPECT_EQ(error, c.error);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line));
        }
        if (c.count == 9 && PlayerSelectionBlocks != nullptr) {
            // Eight blocks with whole 20-unit names; the list has no ninth record.
            for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(PlayerSelectionBlocks[b].name[19], static_cast<char16_t>(u'A' + b));
            // Record 7 is the last in the lobby list. Its starting values show that the loop over
            // a count of 9 did reach the eighth player.
            EXPECT_EQ(LobbyPlayers[7].timeout, 1024);
            EXPECT_EQ(LobbyPlayers[7].reported, 1u);
            EXPECT_EQ(LobbyPlayers[7].syncArrivals, 0u);
        }
        // Called in each case, also after a refused start, so that the next round begins without a
        // session and without blocks of this one.
        GameSession_End();
        FreeLevel();
    }
}

// Ends the session and gives back the statistics, which stay after a game
// for the results page: none follows here.
void EndKeepingNoStatistics() {
    GameSession_End();
    ArenaHooks.Free(FactionStatisticsHistory);
    FactionStatisticsHistory = nullptr;
}

// Each session player's block gets a height and a material plane (one
// zeroed int32 per cell) when the grid is attached; blocks of absent players
// get none; the end gives them back. A plane the arena cannot hold fails the
// start with the arena's error.
TEST_F(SessionStartTest, EditPlanesLiveWithTheSession) {
    NetSessionPlayerCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        LobbyPlayers[i] = LobbyPlayerRecord{};
        // The players get ids 0, 2 and 4 on purpose, so that an id differs from its place in the
        // list. Blocks are filled in list order while PlayerSelectionBlockTable is indexed by id:
        // entry 4 of the table must point to block 2.
        LobbyPlayers[i].playerId = i * 2;
        LobbyPlayers[i].faction = 1 + i;
    }
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    LevelImage* image = LoadLevel();
    // A second mark with the level loaded. Ending the session has to return to this value, and
    // only FreeLevel brings back the first one.
    const uint32_t withLevel = ArenaHooks.TotalFree();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    const uint32_t cells = grid_->width * grid_->height;
    for (uint32_t b = 0; b < kPlayerSelectionBlocks; ++b) {
        SCOPED_TRACE(b);
        const PlayerSelectionBlock& block = PlayerSelectionBlocks[b];
        if (b >= 3) {
            // The two links are combined with OR, so one comparison shows that both are 0.
            EXPECT_EQ(block.heightPlane | block.materialPlane, 0u);
            continue;
        }
        EXPECT_EQ(PlayerSelectionBlockTable[b * 2], &block);
        ASSERT_NE(block.heightPlane, 0u);
        ASSERT_NE(block.materialPlane, 0u);
        EXPECT_NE(block.heightPlane, block.materialPlane);
        // The links are 32-bit and are turned into pointers before use. Each of the cells is
        // checked, as the arena itself is not known to hand out cleared memory here.
        for (uint32_t link : {block.heightPlane, block.materialPlane}) {
            const int32_t* plane = Ptr32_ToPointer<int32_t>(link);
            EXPECT_TRUE(std::all_of(plane, plane + cells, [](int32_t v) { return v == 0; }));
        }
    }
    EndKeepingNoStatistics();
    EXPECT_EQ(ArenaHooks.TotalFree(), withLevel);

    // The planes' size refused: the start fails with the arena's error 18.
    static const ArenaHookTable arena = ArenaHooks;
    static uint32_t planeBytes;
    planeBytes = cells * 4;
    // Refuses by size: only requests of exactly four bytes per cell fail, and everything else goes
    // on to the saved table. The start therefore gets as far as the first plane and stops there,
    // which is why the log line below is counted once and not six times.
    ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
        return size == planeBytes ? 18u : arena.Alloc(size, out);
    };
    LogCapture log;
    EXPECT_FALSE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error));
    // Restored before the checks and the teardown, so that nothing after the start still runs
    // through the refusing hook.
    ArenaHooks.Alloc = arena.Alloc;
    EXPECT_EQ(error, 18u);
    EXPECT_EQ(log.CountStartingWith("terrain editor: no room for an edit plane"), 1u);
    EndKeepingNoStatistics();
    EXPECT_EQ(ArenaHooks.TotalFree(), withLevel);
    FreeLevel();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

TEST_F(SessionStartTest, Titles) {
    struct Case {
        const char16_t* text;
        std::string title;
    };
    // The rules seen in these rows: the leading # goes, the punctuation of the second row is
    // dropped and leaves "Ab", and the text is cut after 31 characters, so 40 digits end at the
    // fourth "0". A tab stays. An empty text and a null pointer both give an empty title.
    const Case cases[] = {
        {u"#Desert", "Desert"},
        {u"#A\"*./:<>?\\|b", "Ab"},
        {u"#0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
        {u"", ""},
        {nullptr, ""},
        {u"#\ttab", "\ttab"},
    };
    for (const Case& c : cases) {
        Session_SetTitleFromLevelText(c.text);
        EXPECT_EQ(Narrow(SessionTitle), c.title);
    }
}

TEST_F(SessionStartTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        uint32_t field, value;  // a word of the level changed (0: none)
        const char* removed;    // a file taken away
        uint32_t error;
        std::string line;
    };
    // Read before the loop, because LoadLevel writes each changed level over the file. Each case
    // starts from this copy, and the last statement of the test puts it back.
    const Bytes original = LevelBytes();
    const uint32_t size = static_cast<uint32_t>(original.size());
    char pastLine[120];
    // The expected line contains the real file size, so it is composed here. The case sets the
    // size word to two bytes more than were loaded.
    std::snprintf(pastLine, sizeof pastLine, "level: image size 0x%X passes the 0x%X bytes loaded, level rejected",
                  size + 2, size);
    // Each row breaks one thing: either a word of the level at the given offset, or one file the
    // level refers to. A file that cannot be found gives error 1, while a level that fails a check
    // gives kLevelRejected. An empty line means that only the error is checked for that row.
    const Case cases[] = {
        {"active count 0", 788, 0, nullptr, kLevelRejected, "level: active faction count 0 outside 1..7, level rejected"},
        {"active count 8", 788, 8, nullptr, kLevelRejected, "level: active faction count 8 outside 1..7, level rejected"},
        {"bad script", 900, 9, nullptr, kLevelRejected,
         "level script: condition 0 (kind 2): faction operand 9 out of range, rejected"},
        {"no tech file", 0, 0, "level/sim.tec", 1, ""},
        {"no model file", 0, 0, "units/sim.mdl", 1, "NewLevel_LoadAssetList: loading \"units\\sim.mdl\" failed (error 0x00000001)"},
        {"no army file", 0, 0, "units/sim.arm", 1, "NewLevel_LoadAssetList: loading \"units\\sim.arm\" failed (error 0x00000001)"},
        {"rows past the image", 216, 1000, nullptr, kLevelRejected, ""},
        {"bad magic", 12, 1, nullptr, kLevelRejected, ""},
        {"image size past the bytes loaded", 4, size + 2, nullptr, kLevelRejected, pastLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t freeBefore = ArenaHooks.TotalFree();
        Bytes level = original;
        if (c.field != 0) Bytes_PutU32(level, c.field, c.value);
        Bytes removed;
        if (c.removed != nullptr) {
            removed = Bytes_ReadFile(dir_ + "/" + c.removed);
            std::filesystem::remove(dir_ + "/" + c.removed);
        }
        LogCapture log;
        LevelImage* image = LoadLevel(&level);
        // Taken after the level is loaded. After the session's end the total must be back at this
        // value, and after FreeLevel at freeBefore, so a leak is told apart from the level's own
        // blocks.
        uint32_t imageBlock = ArenaHooks.TotalFree();
        uint32_t error = 0;
        EXPECT_FALSE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error));
        EXPECT_EQ(error, c.error);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line)) << log.Lines().size();
        }
        // A failed start is ended like a successful one, and the checks for the root, the level
        // record and the asset list come after that call. Code that starts a session has to do the
        // same, since the failed start alone is not claimed to have cleaned up.
        GameSession_End();
        EXPECT_EQ(InGamePageRoot, nullptr);
        EXPECT_EQ(LevelRecord, nullptr);
        EXPECT_EQ(LevelAssets, nullptr);
        // Depending on how far the start came, the statistics may or may not exist, hence the test
        // for null.
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), imageBlock);
        FreeLevel();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        // The removed file is put back for the next rows, which need the complete game directory
        // except for their own change.
        if (c.removed != nullptr) WriteFile(c.removed, removed);
    }
    WriteFile("level/sim.lev", original);
}

TEST_F(SessionStartTest, AssetListOverItsCapacity) {
    LevelFileSpec spec;
    spec.fieldPath = u"level\\sim.fld";
    spec.techPath = u"level\\sim.tec";
    // One entry more than the 512 the list can hold.
    for (int i = 0; i < 513; ++i) spec.effectList.push_back(u"units\\none.eff");
    Bytes level = LevelFile_Write(spec);
    LevelImage* image = LoadLevel(&level);
    // Fill the list as 512 loads would, then the 513th is refused with 58.
    uint32_t error = 0;
    ASSERT_TRUE(Level_AllocateAssetList(&error));
    // Only the counter is raised; the 512 slots hold no assets. One further load is then asked
    // for, and it must fail with the full list's error and not with one from reading a file.
    LevelAssetCount = kLevelAssetListCapacity;
    EXPECT_FALSE(NewLevel_LoadAssetList(image, image->effectListOffset, 1, 0x666665, nullptr, &error));
    EXPECT_EQ(error, kLevelAssetListFull);
    // The count goes back to 0 before the list is freed, because no asset stands behind it. This
    // is done by hand since no session was started that would own the list.
    LevelAssetCount = 0;
    ArenaHooks.Free(LevelAssets);
    LevelAssets = nullptr;
}

TEST_F(SessionStartTest, PlacementsOfFactionsNotPlayingAreSkipped) {
    // Set before the start, as this is when the placements become armies. Of the eight rows the
    // four of faction 2 are passed over, and the start still succeeds.
    Factions.playState[2] = 0;
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    EXPECT_EQ(LiveArmies(), 4u);
    for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
        // A slot with node 0 is free. Only the used ones have a faction worth checking.
        if (ArmyPool[s].node != 0) {
            EXPECT_EQ(ArmyPool[s].faction, 1u);
        }
    }
}

TEST_F(SessionStartTest, PlacementsRoundTrip) {
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    // Removing one army of eight makes the saved count differ from the loaded one, so a save that
    // merely copied the level's old rows would be found out.
    Army_Destroy(Session_World(), &ArmyPool[1]);
    ASSERT_TRUE(Level_SavePlacements(Session_World(), &error)) << error;
    Bytes saved = LevelBytes();
    // The word at 220 gives the start of the placement rows and the one at 216 their number. A row
    // takes 32 bytes and the rows end the file, so with seven armies the file is prefix + 224
    // bytes long, and the size word at 4 must say the same.
    uint32_t prefix = Bytes_GetU32(saved, 220);
    ASSERT_EQ(Bytes_GetU32(saved, 216), 7u);
    EXPECT_EQ(saved.size(), prefix + 7 * 32u);
    EXPECT_EQ(Bytes_GetU32(saved, 4), saved.size());
    EXPECT_EQ(Bytes_GetU32(saved, 732), 1u);
    // Rows in list order (newest first): each names a live army.
    uint32_t found = 0;
    for (uint32_t r = 0; r < 7; ++r) {
        // A row begins with the asset, the faction and the x position, at 0, 4 and 8. The three
        // together are used to find the army again, with matrix.m[9] as its x.
        uint32_t asset = Bytes_GetU32(saved, prefix + 32 * r);
        uint32_t faction = Bytes_GetU32(saved, prefix + 32 * r + 4);
        int32_t x = static_cast<int32_t>(Bytes_GetU32(saved, prefix + 32 * r + 8));
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            const Army& army = ArmyPool[s];
            if (army.node != 0 && army.asset == asset && army.faction == faction &&
                Ptr32_ToPointer<WorldObject>(army.node)->matrix.m[9] == x) {
                ++found;
                // Stops at the first match so that one row counts once at most; found can reach 7
                // only when each row has its army.
                break;
            }
        }
    }
    EXPECT_EQ(found, 7u);
    // The saved file is a valid level again.
    EXPECT_TRUE(Level_CheckDecodedImage(saved.data(), static_cast<uint32_t>(saved.size()), "test"));
}

// Collects the calls of the frame loop test's hooks. It sits outside the test because capture-free
// lambdas use it; the static strings of the same name in other tests hide it there.
std::string calls;

TEST_F(SessionStartTest, FrameLoopWaysOut) {
    struct Case {
        const char* name;
        uint32_t flag;
        bool pageLeft;
        bool result;
        std::string order;
        bool pathEmptied;
        int32_t selection;
        uint32_t netMode = 0;  // the network mode the game has when the frame ends it
    };
    // The order strings read from left to right: F is one frame, then the voices stop, the tick
    // handler is taken off, the page closes to its base and the recorder ends. A level that ended
    // shows the movie in between, and in network mode 2 the network tick stays on during it. A
    // requested leave keeps the level path and resets the selection, while an ended or left level
    // empties the path and keeps selection 5. Without a page the loop gives up with error 20.
    const Case cases[] = {
        {"leave requested", kGameFlagLeaveRequested, true, true, "F|stop|tick off|base|end", false, 0},
        {"level ended", kGameFlagLevelEnded, true, true, "F|stop|tick off|movie|tick off|base|end", true, 5},
        {"level ended in a network game", kGameFlagLevelEnded, true, true,
         "F|stop|network tick|movie|tick off|base|end", true, 5, 2},
        {"left", kGameFlagLeft, true, true, "F|stop|tick off|base|end", true, 5},
        {"no page", 0, false, false, "F|end", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static uint32_t flag, netMode;
        static bool pageLeft;
        flag = c.flag;
        netMode = c.netMode;
        pageLeft = c.pageLeft;
        calls.clear();
        // Needed in each round for the tick handler below: without it, setTickHandler would pick
        // up the previous round's lambda, and that lambda would then call itself without end.
        Sim_InstallHooks();
        // The flag is raised from inside a frame, because the loop looks for its way out only once
        // the game runs. The network mode is switched here too, so the start still runs with the
        // harness's mode and only the way out sees the other one.
        SessionHooks.UiFrame_Run = [] {
            calls += "F|";
            GameFlagWord |= flag;
            LevelEndSelection = 5;
            if (netMode != 0) SessionHooks.NetModeFlags = [] { return netMode; };
        };
        SessionHooks.Sound_StopAllVoices = [] { calls += "stop|"; };
        SessionHooks.EndMoviePage_Open = [] { calls += "movie|"; };
        // The end movie plays with the network tick as the tick handler, under the tick lock.
        static void (*setTickHandler)(SessionTickFn, SpinLockWord*);
        // Keeps the harness's own handler function so that the recording lambda can pass each call
        // on to it.
        setTickHandler = SessionHooks.Ui_SetTickHandler;
        SessionHooks.GameSession_NetworkTick = [](void*, SpinLockWord*) {};
        SessionHooks.Ui_SetTickHandler = [](SessionTickFn handler, SpinLockWord* lock) {
            if (handler != nullptr && handler == SessionHooks.GameSession_NetworkTick && lock == &TickLock) {
                calls += "network tick|";
            }
            // Set off on the way out (the session's end, which stops the
            // timer, left aside); before the end movie in a local game, which
            // steps no more.
            if (handler == nullptr && calls.find("end") == std::string::npos) calls += "tick off|";
            if (setTickHandler != nullptr) setTickHandler(handler, lock);
        };
        SessionHooks.UiPage_CloseToBase = [] { calls += "base|"; };
        SessionHooks.Recorder_EndSession = [] { calls += "end"; };
        // The loop only needs to see a page or none, so the address of any object will do for a
        // page.
        SessionHooks.UiPage_Top = [] { return pageLeft ? static_cast<void*>(&calls) : nullptr; };
        // "level\sim.lev" has 13 units; with the terminating zero that makes 14 units of two
        // bytes, hence 28.
        std::memcpy(CurrentLevelPath, u"level\\sim.lev", 28);
        LevelImage* image = LoadLevel();
        uint32_t error = 0;
        // GameSession_Play does the start, the frames and the end in one call, so no
        // GameSession_End follows here and the root must already be gone.
        EXPECT_EQ(GameSession_Play(image, imageBytes_, 0, u"level\\sim.lev", &error), c.result);
        EXPECT_EQ(error, c.result ? 0u : 20u);
        EXPECT_EQ(calls, c.order);
        EXPECT_EQ(CurrentLevelPath[0] == 0, c.pathEmptied);
        EXPECT_EQ(LevelEndSelection, c.selection);
        EXPECT_EQ(InGamePageRoot, nullptr);
        FreeLevel();
    }
}

TEST_F(SessionStartTest, SavegameRejections) {
    // Builds a package and then writes a file name into its header by hand: 36 UTF-16 units from
    // byte 256 on, low byte first, with zeros after a shorter name. A name of 40 units fills the
    // whole field and leaves no terminating zero.
    auto package = [&](const std::u16string& fileName, const std::vector<PackageEntrySpec>& entries) {
        PackageSpec spec;
        spec.entries = entries;
        Bytes bytes = PackageFile_Build(spec);
        for (size_t i = 0; i < 36; ++i) {
            char16_t unit = i < fileName.size() ? fileName[i] : 0;
            bytes[256 + 2 * i] = static_cast<uint8_t>(unit);
            bytes[257 + 2 * i] = static_cast<uint8_t>(unit >> 8);
        }
        WriteFile("save/test.sve", bytes);
    };
    Bytes level = LevelBytes();
    Bytes badFaction = level;
    Bytes_PutU32(badFaction, 732, 0);
    Bytes goodFaction = level;
    Bytes_PutU32(goodFaction, 732, 2);
    // An image (with a path far past the entry) or a runtime prefix larger than the entry.
    Bytes imagePastEntry = goodFaction;
    // The size word and the path offset at 180 both point far outside the entry. Only one of them
    // is used in a load, which is why the row for this image expects a rejection but names no log
    // line.
    Bytes_PutU32(imagePastEntry, 4, 0xFFFFFFFF);
    Bytes_PutU32(imagePastEntry, 180, 0xFFFFFF00);
    Bytes prefixPastEntry = goodFaction;
    // Four bytes more than the entry has, the smallest whole word that makes the prefix too long.
    Bytes_PutU32(prefixPastEntry, 220, static_cast<uint32_t>(level.size()) + 4);
    auto pastEntryLine = [&](const Bytes& entry) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "loaded session: level entry of %zu bytes is shorter than its runtime prefix (0x%X bytes), "
                      "load rejected",
                      entry.size(), Bytes_GetU32(entry, 220));
        return std::string(line);
    };
    FieldFileSpec fieldSpec;
    Bytes field = FieldFile_Build(fieldSpec);
    // A campaign entry is a 512-byte record followed by level rows of 384 bytes, so this one has
    // 896 bytes and a single row. The current level's number is at 196 and a row's own number at
    // 256 within the row. Here the current level is 7 and the only row is 6, so neither level 0,
    // the unset first level, nor level 7 is found.
    Bytes campaign(512 + 384, 0);
    Bytes_PutU32(campaign, 196, 7);
    Bytes_PutU32(campaign, 512 + 256, 6);
    // The current level's row is there, but the record fails the campaign
    // check: its first level has no row, or its row count runs past the entry.
    Bytes withoutFirst = campaign;
    // The first level's number is at 180 and the row count at 184. In this copy the row is level
    // 7, which satisfies the current level but leaves the first level 5 without a row. The copy
    // after it finds both, as both are 7, and fails only because it claims two rows where one
    // fits.
    Bytes_PutU32(withoutFirst, 180, 5);
    Bytes_PutU32(withoutFirst, 184, 1);
    Bytes_PutU32(withoutFirst, 512 + 256, 7);
    Bytes rowsPastEntry = withoutFirst;
    Bytes_PutU32(rowsPastEntry, 180, 7);
    Bytes_PutU32(rowsPastEntry, 184, 2);
    struct Case {
        const char* name;
        std::u16string fileName;
        std::vector<PackageEntrySpec> entries;
        uint32_t error;
        std::string line;
        std::string title;
    };
    // The rows are ordered by how far the load gets. Each later row supplies the entries that the
    // earlier ones fell over, up to the last one, which passes level, daten, stat and field and
    // stops at the first runtime entry.
    const Case cases[] = {
        {"faction 0", u"abc.sve", {PackageEntrySpec_Make(u"level.hex", badFaction, 1)}, kLevelRejected,
         "loaded session: saved local faction 0 outside 1..7, load rejected", "abc"},
        {"campaign without the level", u"ab", {PackageEntrySpec_Make(u"campagne.hex", campaign, 1),
                                              PackageEntrySpec_Make(u"level.hex", goodFaction, 1)},
         20, "loaded session: campagne entry of 896 bytes, 1 level records, no record of level 0 or 7, load rejected", ""},
        {"campaign without its first level", u"ab", {PackageEntrySpec_Make(u"campagne.hex", withoutFirst, 1),
                                                     PackageEntrySpec_Make(u"level.hex", goodFaction, 1)},
         20, "loaded session: campagne entry of 896 bytes, 1 level records, no record of level 5 or 7, load rejected", ""},
        {"campaign rows past the entry", u"ab", {PackageEntrySpec_Make(u"campagne.hex", rowsPastEntry, 1),
                                                 PackageEntrySpec_Make(u"level.hex", goodFaction, 1)},
         20, "loaded session: campagne entry of 896 bytes, 1 level records, no record of level 7 or 7, load rejected", ""},
        // The saved image ends with its prefix: its size word is not read, its paths are.
        {"image size past the entry", u"x.sve", {PackageEntrySpec_Make(u"level.hex", imagePastEntry, 1)}, kLevelRejected,
         "", "x"},
        {"runtime prefix past the entry", u"x.sve", {PackageEntrySpec_Make(u"level.hex", prefixPastEntry, 1)},
         kLevelRejected, pastEntryLine(prefixPastEntry), "x"},
        {"no level entry", std::u16string(40, u'x'), {}, 1,
         "loaded session: no readable level entry (error 0x1), load rejected", ""},
        {"no daten entry", u"x.sve", {PackageEntrySpec_Make(u"level.hex", goodFaction, 1)}, 1, "", "x"},
        {"daten of a wrong size", u"x.sve",
         {PackageEntrySpec_Make(u"level.hex", goodFaction, 1), PackageEntrySpec_Make(u"daten.hex", Bytes(100, 0), 1)}, 57,
         "loaded session: daten entry of 100 bytes, 14880 expected, load rejected", "x"},
        {"no stat entry", u"x.sve",
         {PackageEntrySpec_Make(u"level.hex", goodFaction, 1), PackageEntrySpec_Make(u"daten.hex", Bytes(14880, 0), 1)},
         1, "", "x"},
        {"builds up to the saved level", u"Mission 3.sve",
         {PackageEntrySpec_Make(u"level.hex", goodFaction, 1), PackageEntrySpec_Make(u"daten.hex", Bytes(14880, 0), 1),
          PackageEntrySpec_Make(u"stat.hex", Bytes(0x38000, 0), 1), PackageEntrySpec_Make(u"field.hex", field, 1)},
         1, "savegame load: widget.hex missing, rejected", "Mission 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        package(c.fileName, c.entries);
        uint32_t freeBefore = ArenaHooks.TotalFree();
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(Session_LoadSaved(u"save\\test.sve", &error));
        EXPECT_EQ(error, c.error);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line));
        }
        // The title comes from the name in the package header and not from the path test.sve:
        // "Mission 3.sve" in the header gives "Mission 3". It is set even though the load fails
        // afterwards.
        EXPECT_EQ(Narrow(SessionTitle), c.title);
        GameSession_End();
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
    uint32_t error = 0;
    LogCapture log;
    EXPECT_FALSE(Session_LoadSaved(u"save\\missing.sve", &error));
    EXPECT_NE(error, 0u);
    // Only the start of the line is compared, since the error number after it depends on how
    // opening the file failed.
    EXPECT_EQ(log.CountStartingWith("loaded session: \"save\\missing.sve\" is no readable save package (error 0x"), 1u);
}

}  // namespace

namespace {

// The pathing entry of a savegame: the mode it gives the loaded session, the
// reservation slots it brings, and the line that names a rejected field.
TEST_F(SessionStartTest, SavegamePathingEntry) {
    Bytes level = LevelBytes();
    Bytes_PutU32(level, 732, 2);
    Bytes field = FieldFile_Build(FieldFileSpec{});
    // Builds a valid entry: a 16-byte header with the magic, the format number at byte 4, the mode
    // at byte 6, the slot count at 8 and the record size at 12, then 1024 records of 32 bytes.
    // That makes 16 + 32768 = 32784 bytes. The payload follows a pattern, so a copied table can be
    // told from a cleared one.
    auto entry = [] {
        Bytes bytes(32784, 0);
        std::memcpy(bytes.data(), "OPTH", 4);
        bytes[4] = 1;
        bytes[6] = 1;
        Bytes_PutU32(bytes, 8, 1024);
        Bytes_PutU32(bytes, 12, 32);
        for (size_t i = 16; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    };
    Bytes good = entry();
    Bytes modeZero = entry();
    modeZero[6] = 0;
    // All zero and four bytes short, so the magic is wrong as well. The expected line names the
    // entry size, which shows that the size is checked before the magic.
    Bytes shortEntry(32780, 0);
    Bytes magic = entry();
    magic[0] = 'X';
    Bytes version = entry();
    version[4] = 2;
    Bytes slots = entry();
    Bytes_PutU32(slots, 8, 1023);
    Bytes record = entry();
    Bytes_PutU32(record, 12, 16);
    struct Case {
        const char* name;
        const Bytes* entry;
        uint32_t mode;
        const char* line;
        std::optional<uint32_t> packedSizeField = {}, methodField = {};
    };
    // A bad entry does not fail the load: the session falls back to kPathingOriginal and one line
    // names the first field that was wrong. An entry that is simply absent gives the same mode
    // without a line. The packed size and decode rows keep good contents and break the package's
    // own description of the entry instead, and only the decode row carries an error code.
    const Case cases[] = {
        {"sound entry", &good, kPathingImproved, nullptr},
        {"packed size", &good, kPathingOriginal,
         "loaded session: oqpath entry (32784 bytes, error 0x0): invalid packed size, loaded in the original pathing mode",
         0x800001u},
        {"decode", &good, kPathingOriginal,
         "loaded session: oqpath entry (32784 bytes, error 0x14): invalid decode, loaded in the original pathing mode",
         std::nullopt, 7u},
        {"no entry", nullptr, kPathingOriginal, nullptr},
        {"mode 0", &modeZero, kPathingOriginal,
         "loaded session: oqpath entry (32784 bytes, error 0x0): invalid mode, loaded in the original pathing mode"},
        {"short", &shortEntry, kPathingOriginal,
         "loaded session: oqpath entry (32780 bytes, error 0x0): invalid entry size, loaded in the original pathing mode"},
        {"magic", &magic, kPathingOriginal, "loaded session: oqpath entry (32784 bytes, error 0x0): invalid magic, loaded in the original pathing mode"},
        {"version", &version, kPathingOriginal, "loaded session: oqpath entry (32784 bytes, error 0x0): invalid version, loaded in the original pathing mode"},
        {"slot count", &slots, kPathingOriginal, "loaded session: oqpath entry (32784 bytes, error 0x0): invalid slot count, loaded in the original pathing mode"},
        {"record size", &record, kPathingOriginal, "loaded session: oqpath entry (32784 bytes, error 0x0): invalid record size, loaded in the original pathing mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageSpec spec;
        spec.entries = {PackageEntrySpec_Make(u"level.hex", level, 1),
                        PackageEntrySpec_Make(u"daten.hex", Bytes(14880, 0), 1),
                        PackageEntrySpec_Make(u"stat.hex", Bytes(0x38000, 0), 1),
                        PackageEntrySpec_Make(u"field.hex", field, 1)};
        if (c.entry != nullptr) {
            spec.entries.push_back(PackageEntrySpec_Make(u"oqpath.hex", *c.entry, 1));
            spec.entries.back().packedSizeField = c.packedSizeField;
            spec.entries.back().methodField = c.methodField;
        }
        WriteFile("save/test.sve", PackageFile_Build(spec));
        // Starts from the opposite of the expected mode, so the value checked below must have been
        // set by the load.
        PathingMode.mode = c.mode == kPathingImproved ? kPathingOriginal : kPathingImproved;
        // Neither outcome leaves 0xAB behind: an accepted entry overwrites the table with its
        // records, and a rejected or absent one clears it to zero. Slots of an earlier game
        // therefore cannot survive a load.
        std::memset(PathReservationTable, 0xAB, sizeof PathReservationTable);
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(Session_LoadSaved(u"save\\test.sve", &error));  // the package has no runtime entries
        EXPECT_EQ(PathingMode.mode, c.mode);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(c.line));
        }
        if (c.line == nullptr) {
            EXPECT_EQ(log.CountStartingWith("loaded session: oqpath"), 0u);
        }
        if (c.mode == kPathingImproved) {
            // The records start after the 16 header bytes, and the table has to match them byte
            // for byte.
            EXPECT_EQ(std::memcmp(PathReservationTable, good.data() + 16, sizeof PathReservationTable), 0);
        } else {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(PathReservationTable);
            EXPECT_EQ(std::count(bytes, bytes + sizeof PathReservationTable, 0), static_cast<long>(sizeof PathReservationTable));
        }
        GameSession_End();
    }
}

}  // namespace

namespace {

std::string pageCalls;
// The two functions are cast to the common hook type and compared by address.
void PageTickHook(void*) {}
void KeyFallbackHook(uint32_t, uint32_t, void*) {}

uint32_t address32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The in-game page's hooks, recording their calls into pageCalls (whether
// they were handed the root).
void InstallPageHooks() {
    SessionHooks.InGamePage_Tick = reinterpret_cast<GameViewHookFn>(&PageTickHook);
    SessionHooks.InGame_DispatchKey = reinterpret_cast<GameViewHookFn>(&KeyFallbackHook);
    SessionHooks.SelectionInfoPanel_InitResources = [](uint32_t*) {
        pageCalls += "info|";
        return true;
    };
    SessionHooks.InGamePanels_LoadGraphics = [](void* root, uint32_t*) {
        pageCalls += root == InGamePageRoot ? "graphics(root)|" : "graphics(other)|";
        return true;
    };
    // Checks both arguments at once: the page must open with the shared handler record and with
    // the session's root. A wrong one shows as "open(?)" in the call string.
    SessionHooks.UiPage_Open = [](void* handlers, void* root) {
        pageCalls += handlers == &InGamePageHandlers && root == InGamePageRoot ? "open(record,root)|" : "open(?)|";
        return true;
    };
    SessionHooks.ObjectivesOverlay_Attach = [](void* root) {
        pageCalls += root == InGamePageRoot ? "attach(root)|" : "attach(other)|";
    };
    SessionHooks.KeyBindingsOverlay_CloseIfOpen = [] { pageCalls += "keys|"; };
    SessionHooks.InGame_SaveStateToTemplates = [](void* root) {
        pageCalls += root == InGamePageRoot ? "templates(root)|" : "templates(other)|";
    };
    SessionHooks.UiPage_Close = [](void* root) { pageCalls += root == InGamePageRoot ? "close(root)|" : "close(other)|"; };
    SessionHooks.ObjectivesOverlay_Detach = [](void* root) {
        pageCalls += root == InGamePageRoot ? "detach(root)|" : "detach(other)|";
    };
    SessionHooks.SelectionInfoPanel_FreeResources = [] { pageCalls += "info freed|"; };
}

// The in-game page opens with its handler record (the tick and the key
// fallback filled, nothing else) and gets the objectives overlay after it;
// the teardown runs the overlays and templates in order around the page's
// close. A panel resource that cannot be taken fails the start with its error
// and leaves nothing behind.
TEST_F(SessionStartTest, InGamePageOpensWithItsHandlersAndOverlay) {
    InstallPageHooks();
    pageCalls.clear();
    // The nonzero leftovers show which entries the start writes: closeQuery still holds its 1
    // afterwards, while pageTick and keyFallback hold the new addresses.
    InGamePageHandlers = {1, 2, 0, 4, 0};  // left over from an earlier session
    LevelImage* image = LoadLevel();
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
    // The resources are taken first and the page opens last but one, since a failure of either
    // resource must come before there is a page to close. The overlay needs the open page and so
    // follows it.
    EXPECT_EQ(pageCalls, "info|graphics(root)|open(record,root)|attach(root)|");
    EXPECT_EQ(InGamePageHandlers.pageTick, address32(reinterpret_cast<const void*>(&PageTickHook)));
    EXPECT_EQ(InGamePageHandlers.keyFallback, address32(reinterpret_cast<const void*>(&KeyFallbackHook)));
    EXPECT_EQ(InGamePageHandlers.closeQuery, 1u);  // the session fills only its two entries
    EXPECT_EQ(InGamePageHandlers.pressOutside, 0u);
    pageCalls.clear();
    GameSession_End();
    // The teardown saves the templates while the page is still open, detaches the overlay after
    // the close, and frees the panel's resources last.
    EXPECT_EQ(pageCalls, "keys|templates(root)|close(root)|detach(root)|info freed|");
    FreeLevel();

    struct Case {
        const char* name;
        bool infoFails;
        uint32_t error;
    };
    static uint32_t failWith;
    for (const Case& c : {Case{"selection info resources", true, 8}, Case{"panel graphics", false, 9}}) {
        SCOPED_TRACE(c.name);
        failWith = c.error;
        // Installed again for each case, so that the selection info hook succeeds in the second
        // one and the start gets as far as the panel graphics.
        InstallPageHooks();
        if (c.infoFails) {
            SessionHooks.SelectionInfoPanel_InitResources = [](uint32_t* e) {
                *e = failWith;
                return false;
            };
        } else {
            SessionHooks.InGamePanels_LoadGraphics = [](void*, uint32_t* e) {
                *e = failWith;
                return false;
            };
        }
        pageCalls.clear();
        uint32_t freeBefore = ArenaHooks.TotalFree();
        image = LoadLevel();
        uint32_t imageBlocks = ArenaHooks.TotalFree();
        EXPECT_FALSE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error));
        EXPECT_EQ(error, c.error);
        // No form of the open call may appear. It is checked before GameSession_End, which adds
        // its own calls to the string.
        EXPECT_EQ(pageCalls.find("open"), std::string::npos);
        GameSession_End();
        EXPECT_EQ(InGamePageRoot, nullptr);
        EXPECT_EQ(ArenaHooks.TotalFree(), imageBlocks);
        FreeLevel();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

// A savegame of the harness level, written by the tests' own writer from a
// session composed for it: the level's eight armies, a shot in flight, an
// effect owned by an army, an army's target, control groups and a production
// queue. The entries are kept in saved form so that each test can break them.
class SavedSessionTest : public SessionStartTest {
protected:
    void SetUp() override {
        SessionStartTest::SetUp();
        // These are static members and keep their values from test to test, so each set-up clears
        // them.
        buildError = 0;
        builds = 0;
        oldTimerAdd = TimerHook_Add;
        // The timer function is replaced by one that only notes the rate and the callback. Static
        // members let the lambda reach them without a capture. TearDown puts the old function
        // back.
        TimerHook_Add = [](uint32_t rate, EngineTimerFn callback) {
            timerRate = rate;
            timerAdded = callback;
        };
        timerRate = 0;
        timerAdded = nullptr;
        // Comes last because it runs a whole session, which needs the game directory, the hooks
        // and the timer replacement to be in place.
        ComposeAndCapture();
    }
    void TearDown() override {
        TimerHook_Add = oldTimerAdd;
        SessionStartTest::TearDown();
    }
    // The harness's hooks, with the saved build's first hook counting the
    // builds and failing with buildError when it is set.
    static void InstallHooks() {
        Sim_InstallHooks();
        // Wraps the real function: it counts the build, then either fails with buildError or
        // passes the call on. A test can thus make the build fail at its very beginning and still
        // see that it was reached.
        SessionHooks.TerrainVisualResources_LoadForSavedField = [](const char16_t* surface, const char16_t* soil,
                                                                   FieldGridHeader* grid, uint32_t* error) {
            ++builds;
            if (buildError != 0) {
                *error = buildError;
                return false;
            }
            return TerrainVisualResources_LoadForSavedField(surface, soil, grid, error);
        };
    }
    // Starts the level with local faction 2, composes the world and keeps its
    // saved form; the session is ended again.
    void ComposeAndCapture() {
        InstallHooks();
        // The other tests start with local faction 1. Saving as faction 2 shows that a load takes
        // the faction from the save, as LoadedGameRunsAndEndsClean checks through viewFaction.
        LobbyPlayers[0].faction = 2;
        LevelImage* image = LoadLevel();
        uint32_t error = 0;
        ASSERT_TRUE(Session_StartNew(image, imageBytes_, u"level\\sim.lev", &error)) << error;
        WorldContext* world = Session_World();
        Army* a = ArmyPool;
        ASSERT_NE(a[0].node, 0u);
        ASSERT_NE(a[4].node, 0u);
        ShotDefinition* shot = nullptr;
        // Picks the first entry of the table that is not null; which definition it is does not
        // matter to the tests.
        for (ShotDefinition* definition : ShotDefinitionTable) shot = shot != nullptr ? shot : definition;
        ASSERT_NE(shot, nullptr);
        const WorldObject* from = Ptr32_ToPointer<WorldObject>(a[0].node);
        const WorldObject* to = Ptr32_ToPointer<WorldObject>(a[4].node);
        // The shot flies from army 0 to army 4, with 100 added to matrix word 11 at both ends. Its
        // target is given as army 4's runtime and its owner as the army itself, and the saved
        // links keep that difference.
        ShotSlot* slot = Shot_Create(Ptr32_ToPointer<ModelRuntime>(a[4].runtime), &a[0], to->matrix.m[11] + 100,
                                     to->matrix.m[10], to->matrix.m[9], from->matrix.m[11] + 100, from->matrix.m[10],
                                     from->matrix.m[9], shot, world);
        ASSERT_NE(slot, nullptr);
        // Kept as an index, since the pointer loses its meaning when the session ends while the
        // loaded game uses the same slot again.
        shotSlot = static_cast<uint32_t>(slot - ShotPool);
        // An effect slot owned by army 1 (no effect definitions are loaded:
        // the load frees it by the slot fix-up's rule).
        WorldObject* node = WorldObject_Allocate(world);
        ASSERT_NE(node, nullptr);
        node->kind = kObjectEffect;
        // Node and slot refer to each other, the node through owner and the slot through node. The
        // node also goes onto the world list, as the load checks that list's length against the
        // linked nodes.
        node->owner = Ptr32_FromPointer(&EffectPool[effectSlot]);
        WorldObject_LinkIntoList(node);
        EffectPool[effectSlot].node = Ptr32_FromPointer(node);
        EffectPool[effectSlot].ownerKind = kEffectOwnerArmy;
        EffectPool[effectSlot].owner = Ptr32_FromPointer(&a[1]);
        // From here on, one link of each kind that a save must carry: an army's target, control
        // groups of two factions, and queue entries that point to army assets and not to armies.
        a[0].target = Ptr32_FromPointer(&a[4]);
        Factions.records[1].controlGroups[0][0] = Ptr32_FromPointer(&a[0]);
        Factions.records[1].controlGroups[0][1] = Ptr32_FromPointer(&a[2]);
        Factions.records[2].controlGroups[3][5] = Ptr32_FromPointer(&a[4]);
        Factions.records[1].queueCount = 2;
        Factions.records[1].productionQueue[0] = Ptr32_FromPointer(ArmyAsset_Find(a[0].asset));
        Factions.records[1].productionQueue[1] = Ptr32_FromPointer(ArmyAsset_Find(a[4].asset));
        // Captured before the session ends, because it reads the live pools. From here on the
        // tests work on this saved form only.
        saved = SavegameEntries_Capture(world);
        GameSession_End();
        FreeLevel();
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
    }
    // Writes save/test.sve from the entries; `campaign` adds a campaign entry holding the level.
    void WriteSave(bool campaign, const SavegameEntries* entries = nullptr, std::vector<std::u16string> omitted = {},
                   std::vector<std::pair<std::u16string, int32_t>> resized = {}) {
        SavegameSpec spec;
        spec.entries = entries != nullptr ? *entries : saved;
        spec.omitted = std::move(omitted);
        spec.resized = std::move(resized);
        if (campaign) {
            // Two rows, of which the second, at 512 + 384, is level 12. The first row's number
            // stays 0, so the load has to search the rows to find the level that is both first and
            // current.
            Bytes record(512 + 2 * 384, 0);
            Bytes_PutU32(record, 180, 12);
            Bytes_PutU32(record, 184, 2);
            Bytes_PutU32(record, 196, 12);
            Bytes_PutU32(record, 512 + 384 + 256, 12);
            spec.entries.campagne = record;
        }
        WriteFile("save/test.sve", SavegameFile_Build(spec));
    }
    // Writes the bytes over the file without truncating it first (a save of
    // the same size keeps its pages: the rejection rows write many).
    void WriteOver(const std::string& path, const Bytes& bytes) {
        std::error_code ignored;
        std::fstream out(dir_ + "/" + path, std::ios::in | std::ios::out | std::ios::binary);
        // Falls back to a plain write when the file does not exist or has another size, as after a
        // row that dropped or resized an entry. The error_code overload returns a huge value on
        // failure and does not throw, so a failed query also ends here. The stream is closed
        // before the file is written anew.
        if (!out || std::filesystem::file_size(dir_ + "/" + path, ignored) != bytes.size()) {
            out.close();
            WriteFile(path, bytes);
            return;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(static_cast<bool>(out));
    }
    // Clears the tick budget and the pulse countdown before each call, so that a tick runs at once
    // and does not wait for a timer. Each round moves the game on by one tick: 40 rounds raise
    // Tick_Number() by 40.
    static void Step(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            FrameTickBudget = 0;
            TickPulseCountdown.store(0);
            GameSession_Tick();
        }
    }
    // A saved object record's words.
    WorldObject& Object(SavegameEntries& entries, uint32_t index) {
        // A view into the entry's bytes, so writing through it edits the save. The link fields in
        // such a record are saved offsets and not addresses, and the reference lasts only as long
        // as the entry's buffer is not replaced.
        return *reinterpret_cast<WorldObject*>(entries.widget.data() + index * kSavedObjectBytes);
    }
    Army& SavedArmy(SavegameEntries& entries, uint32_t index) {
        return *reinterpret_cast<Army*>(entries.army.data() + index * kSavedArmyBytes);
    }

    static inline uint32_t builds = 0;
    static inline uint32_t buildError = 0;
    static inline uint32_t timerRate = 0;
    static inline EngineTimerFn timerAdded = nullptr;
    static constexpr uint32_t effectSlot = 5;
    void (*oldTimerAdd)(uint32_t, EngineTimerFn) = nullptr;
    SavegameEntries saved;
    uint32_t shotSlot = 0;
};

// Does nothing; its address shows that the timer received the hooked movie tick.
void MovieTick() {}

// A savegame loads into a running game: the build, the panels in order, the
// local-game bit, one start-wait frame, the 10 Hz timer, the package gone and
// the level image freed; the game then steps, and its end gives every byte
// back, the campaign entry too.
TEST_F(SavedSessionTest, LoadedGameRunsAndEndsClean) {
    static std::string calls;
    for (bool campaign : {false, true}) {
        SCOPED_TRACE(campaign ? "with a campaign entry" : "without a campaign");
        WriteSave(campaign);
        InstallHooks();
        calls.clear();
        // The four refresh slots are replaced only for the load and put back right after it, so
        // the 40 steps below run with the slots from before.
        FactionServiceSlotTable oldSlots = FactionServiceSlots;
        FactionServiceSlots.ConstructionMenu_Refresh = [](WorldContext*) { calls += "construction|"; };
        FactionServiceSlots.ProductionMenu_Refresh = [](WorldContext*) { calls += "production|"; };
        FactionServiceSlots.ReadyListPanel_Refresh = [](WorldContext*) { calls += "ready|"; };
        FactionServiceSlots.DiplomacyPanel_Refresh = [](WorldContext*) { calls += "diplomacy|"; };
        SessionHooks.UiTimer_DispatchTicks = [](uint32_t) { calls += "frame|"; };
        SessionHooks.Cursor_SetShape = [](uint32_t shape) { calls += "cursor " + std::to_string(shape) + "|"; };
        SessionHooks.InGameMoviePage_Tick = MovieTick;
        uint32_t freeBefore = ArenaHooks.TotalFree();
        uint32_t error = 0;
        builds = 0;
        // The losses to no enemy by faction are not saved: a load counts afresh.
        FactionLostToNoEnemy.units[2] = 4;
        ASSERT_TRUE(Session_LoadSaved(u"save\\test.sve", &error)) << error;
        FactionServiceSlots = oldSlots;
        EXPECT_EQ(FactionLostToNoEnemy.units[2], 0u);
        EXPECT_EQ(builds, 1u);
        // After the build's own refreshes: the four panels, then the start wait's one frame.
        const std::string finish = "construction|production|ready|diplomacy|cursor 6|frame|cursor 0|";
        // Guards the substr below, whose start would wrap around to a huge value if fewer calls
        // had been recorded than expected.
        ASSERT_GE(calls.size(), finish.size());
        EXPECT_EQ(calls.substr(calls.size() - finish.size()), finish);
        EXPECT_EQ(GameFlagWord & (kGameFlagWaitingAtStart | kGameFlagNoInput), 0u);
        EXPECT_EQ(TickLock, 0);
        EXPECT_EQ(timerRate, 10u);
        EXPECT_EQ(timerAdded, &MovieTick);
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(InGamePageRoot + kInGameLocalGameWord) & 8u, 8u);
        EXPECT_EQ(Session_World()->viewFaction, 2u);
        EXPECT_TRUE(PathGrid_Exists());
        EXPECT_EQ(LiveArmies(), 8u);
        EXPECT_EQ(RunningCampaignRecord != nullptr, campaign);
        // The package is unmounted: its entries are no longer found.
        uint32_t size = 0, loadError = 0;
        void* entry = Package_LoadEntry(u"daten.hex", &size, &loadError);
        EXPECT_EQ(entry, nullptr);
        // If the entry were found after all, this gives it back, so that one failed check does not
        // also upset the arena totals.
        Package_FreeEntry(entry);

        uint32_t tick = Tick_Number();
        Step(40);
        EXPECT_EQ(Tick_Number(), tick + 40);
        GameSession_End();
        EXPECT_EQ(RunningCampaignRecord, nullptr);
        EXPECT_EQ(InGamePageRoot, nullptr);
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

// The saved level's path goes to the custom maps first: a custom map's level
// keeps its maps\<name>. path, any other lies under level\.
TEST_F(SavedSessionTest, ACustomMapsLevelKeepsItsPath) {
    static std::u16string activated;
    for (bool customMap : {false, true}) {
        SCOPED_TRACE(customMap ? "custom map" : "game level");
        WriteSave(false);
        InstallHooks();
        activated.clear();
        SessionHooks.CustomMap_ActivateForLevel = [](const char16_t* path) { activated = path; };
        if (customMap) {
            // Returns the path up to and including the dot, and refuses a buffer without room for
            // the nine units and their zero. The load adds the extension: "maps\Foo." becomes the
            // "maps\Foo.lev" expected below.
            SessionHooks.CustomMap_CanonicalPath = [](char16_t* out, uint32_t capacity, const char16_t*) {
                const std::u16string path = u"maps\\Foo.";
                if (capacity <= path.size()) return false;
                std::memcpy(out, path.c_str(), 2 * (path.size() + 1));
                return true;
            };
        }
        uint32_t error = 0;
        ASSERT_TRUE(Session_LoadSaved(u"save\\test.sve", &error)) << error;
        EXPECT_FALSE(activated.empty()) << "the saved level's path is handed to the custom maps";
        const std::u16string current = CurrentLevelPath;
        // rfind with position 0 looks for the text at the start only, so this is a test for a
        // prefix.
        EXPECT_EQ(current.rfind(customMap ? u"maps\\Foo.lev" : u"level\\", 0), 0u);
        GameSession_End();
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
    }
}

// A load failing at any of its arena allocations, in its build, at the
// minimap or after a build that took parts of the level returns the failure
// and leaves nothing behind once the session has ended: the movie closed, the
// package unmounted, every block back.
TEST_F(SavedSessionTest, FailuresAfterTheChecksLeaveNothingBehind) {
    // Without a pathing entry: its load failing only falls back to the original mode.
    saved.oqpath.reset();
    // Saved with a campaign entry, so that the allocations for it are among those that fail in
    // turn.
    WriteSave(true);
    static uint32_t allocations, failAt, closes, minimapError;
    static ArenaHookTable arena;
    arena = ArenaHooks;
    // One load with at most one thing made to fail: the allocation numbered fail, the build, or
    // the minimap, with 0 for none. It ends the session, checks that nothing is left and returns
    // whether the load succeeded. allocations then holds how many requests the load made.
    auto run = [&](uint32_t fail, uint32_t build, uint32_t minimap, uint32_t* error) {
        InstallHooks();
        SessionHooks.Movie_Close = [] { ++closes; };
        minimapError = minimap;
        SessionHooks.MinimapImage_Create = [](void*) { return minimapError; };
        buildError = build;
        builds = 0;
        closes = 0;
        allocations = 0;
        failAt = fail;
        ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
            // Counted from 1, so failAt 0 lets all requests through and the first run serves to
            // count them.
            if (++allocations == failAt) return 5;
            return arena.Alloc(size, out);
        };
        uint32_t freeBefore = ArenaHooks.TotalFree();
        bool loaded = Session_LoadSaved(u"save\\test.sve", error);
        // Restored before anything else happens, so that the count covers only the load and the
        // end runs on the real allocator.
        ArenaHooks.Alloc = arena.Alloc;
        if (!loaded) {
            // The first allocation is the mount's own: nothing was opened yet.
            if (failAt != 1) { EXPECT_GE(closes, 1u); }
            uint32_t size = 0, loadError = 0;
            EXPECT_EQ(Package_LoadEntry(u"daten.hex", &size, &loadError), nullptr);  // unmounted
        }
        GameSession_End();
        EXPECT_EQ(RunningCampaignRecord, nullptr);
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        return loaded;
    };
    uint32_t error = 0;
    ASSERT_TRUE(run(0, 0, 0, &error)) << error;
    // Copied because each run starts its count again at 0.
    const uint32_t total = allocations;
    ASSERT_GT(total, 10u);
    // Fails the first, the second and so on up to the last request. This relies on the load making
    // the same requests in the same order each time, which holds because file and hooks are the
    // same for each run.
    for (uint32_t k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        error = 0;
        EXPECT_FALSE(run(k, 0, 0, &error));
        EXPECT_NE(error, 0u);
    }
    struct Case {
        const char* name;
        uint32_t build, minimap, error;
    };
    for (const Case& c : {Case{"the build", 33, 0, 33}, Case{"the minimap", 0, 7, 7}}) {
        SCOPED_TRACE(c.name);
        error = 0;
        EXPECT_FALSE(run(0, c.build, c.minimap, &error));
        EXPECT_EQ(error, c.error);
        // Also 1 in the minimap row: the build had already begun when the minimap failed, so this
        // row covers giving back a level that was partly taken over.
        EXPECT_EQ(builds, 1u);
    }
}

// Loads save/test.sve and ends the session again: the error (0 when it
// loaded) with the arena's free total back where it was.
uint32_t LoadAndEnd(const std::function<void()>& whileLoaded = {}) {
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    uint32_t error = 0;
    const bool loaded = Session_LoadSaved(u"save\\test.sve", &error);
    // Runs only after a successful load and before the session ends, the one span in which the
    // pools hold the loaded game.
    if (loaded && whileLoaded) whileLoaded();
    GameSession_End();
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    // A load that fails without an error code returns 0xFFFFFFFF, so that it cannot be mistaken
    // for the 0 of success.
    return loaded ? 0 : (error == 0 ? 0xFFFFFFFFu : error);
}

// Turns a live link into an index in its pool. A link of 0 gives 0xFFFFFFFF, the same value
// SavedIndex gives for an empty saved link, so the two can be compared without a special case for
// empty ones.
template <typename T>
uint32_t IndexOf(uint32_t link, const T* base) {
    return link == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(Ptr32_ToPointer<T>(link) - base);
}
// A saved link is the record's byte offset plus 1, which keeps 0 free for "no link". With records
// of 256 bytes, 1 is record 0 and 257 is record 1. The division drops any remainder, so an offset
// into the middle of a record yields that record.
uint32_t SavedIndex(uint32_t offset, uint32_t bytes) { return offset == 0 ? 0xFFFFFFFFu : (offset - 1) / bytes; }

// The composed save loads: every army, the shot, the control groups, the
// production queue and the world list point at the records the save names;
// the effect whose definition is not loaded is freed with its line.
TEST_F(SavedSessionTest, SavedLinksPointWhereTheSaveSays) {
    WriteSave(false);
    InstallHooks();
    LogCapture log;
    SavegameEntries entries = saved;
    EXPECT_EQ(LoadAndEnd([&] {
                  for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
                      SCOPED_TRACE(i);
                      const Army& was = SavedArmy(entries, i);
                      const Army& army = ArmyPool[i];
                      // Used and free slots must be the same ones as in the save. An ASSERT inside
                      // the lambda leaves only the lambda, and LoadAndEnd still ends the session.
                      ASSERT_EQ(army.node == 0, was.node == 0);
                      if (was.node == 0) continue;
                      EXPECT_EQ(IndexOf(army.runtime, ModelRuntimePoolBase), SavedIndex(was.runtime, kSavedRuntimeBytes));
                      EXPECT_EQ(IndexOf(army.node, WorldObjectPoolBase), SavedIndex(was.node, kSavedObjectBytes));
                      EXPECT_EQ(IndexOf(army.target, ArmyPool), SavedIndex(was.target, kSavedArmyBytes));
                      EXPECT_EQ(Ptr32_ToPointer<ModelRuntime>(army.runtime)->root, army.node);
                  }
                  EXPECT_EQ(ArmyPool[0].target, Ptr32_FromPointer(&ArmyPool[4]));
                  const ShotSlot& shot = ShotPool[shotSlot];
                  ASSERT_NE(shot.node, 0u);
                  EXPECT_EQ(shot.owner, Ptr32_FromPointer(&ArmyPool[0]));
                  // The shot's target is a runtime link and therefore compared with army 4's
                  // runtime, while its owner is a link to the army.
                  EXPECT_EQ(shot.target, ArmyPool[4].runtime);
                  EXPECT_EQ(Ptr32_ToPointer<WorldObject>(shot.node)->owner, Ptr32_FromPointer(&shot));
                  // Texture and palette links are set anew by the load, here to the shot texture
                  // and further down to the faction's army graphics.
                  EXPECT_EQ(Ptr32_ToPointer<WorldObject>(shot.node)->texture, ShotTexture);
                  EXPECT_NE(shot.definition, 0u);
                  EXPECT_EQ(Factions.records[1].controlGroups[0][0], Ptr32_FromPointer(&ArmyPool[0]));
                  EXPECT_EQ(Factions.records[1].controlGroups[0][1], Ptr32_FromPointer(&ArmyPool[2]));
                  EXPECT_EQ(Factions.records[2].controlGroups[3][5], Ptr32_FromPointer(&ArmyPool[4]));
                  EXPECT_EQ(Factions.records[1].queueCount, 2u);
                  EXPECT_EQ(Factions.records[1].productionQueue[1], Ptr32_FromPointer(ArmyAsset_Find(ArmyPool[4].asset)));
                  EXPECT_EQ(EffectPool[effectSlot].node, 0u);
                  // The world list runs from the saved head through linked records.
                  WorldContext* world = Session_World();
                  // The head of the world list is the last four bytes of the widget entry, stored
                  // as a saved link like the others.
                  const uint32_t head = Bytes_GetU32(entries.widget, entries.widget.size() - 4);
                  EXPECT_EQ(IndexOf(world->objects, WorldObjectPoolBase), SavedIndex(head, kSavedObjectBytes));
                  uint32_t n = 0;
                  for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
                       o = Ptr32_ToPointer<WorldObject>(o->next)) {
                      EXPECT_EQ(o->world, Ptr32_FromPointer(world));
                      ++n;
                  }
                  EXPECT_GE(n, 10u);
                  const WorldObject* root = Ptr32_ToPointer<WorldObject>(ArmyPool[0].node);
                  EXPECT_EQ(root->texture, FactionArmyGraphics[ArmyPool[0].faction].texture);
                  EXPECT_EQ(root->palette, FactionArmyGraphics[ArmyPool[0].faction].palette);
              }),
              0u);
    char line[120];
    std::snprintf(line, sizeof line, "effect: saved slot %u has effect definition 0, which is not loaded, dropped",
                  effectSlot);
    EXPECT_TRUE(log.Has(line));
}

// What the load mends and logs but does not reject: a waypoint queue of 9, a
// production queue of 65, and a runtime the runtime fix-up drops (its army,
// nodes and control-group link go, the shot it was the target of keeps
// flying without it).
TEST_F(SavedSessionTest, RepairsOfALoadThatGoesOn) {
    SavegameEntries entries = saved;
    SavedArmy(entries, 2).flags |= kArmyWaypoints;
    SavedArmy(entries, 2).waypointCount = 9;
    // Offset 52 within a faction record is the queue count, here in faction 2's record. The list
    // has room for 64, so 65 is the smallest count that gets it emptied.
    Bytes_PutU32(entries.daten, 2 * sizeof(FactionRecord) + 52, 65);
    const uint32_t runtime = SavedIndex(SavedArmy(entries, 4).runtime, kSavedRuntimeBytes);
    // Overwrites the first word of army 4's runtime record, its definition. Army 4 is chosen
    // because army 0's target, the shot and a control group of faction 2 all point to it, so each
    // of these links has to be cleared.
    Bytes_PutU32(entries.modul, runtime * kSavedRuntimeBytes, 0x7FFFFFF0);  // a definition no model has
    WriteSave(false, &entries);
    InstallHooks();
    LogCapture log;
    EXPECT_EQ(LoadAndEnd([&] {
                  EXPECT_EQ(ArmyPool[2].waypointCount, 0u);
                  EXPECT_EQ(ArmyPool[2].flags & kArmyWaypoints, 0u);
                  EXPECT_EQ(Factions.records[2].queueCount, 0u);
                  EXPECT_EQ(ArmyPool[4].node, 0u);
                  EXPECT_EQ(Factions.records[2].controlGroups[3][5], 0u);
                  EXPECT_EQ(ArmyPool[0].target, 0u);
                  EXPECT_EQ(ShotPool[shotSlot].target, 0u);
                  EXPECT_NE(ShotPool[shotSlot].node, 0u);
                  EXPECT_EQ(LiveArmies(), 7u);
                  // Runs the mended game for a while, which would show a link that still led to
                  // the dropped army.
                  Step(20);
              }),
              0u);
    EXPECT_TRUE(log.Has("savegame load: 1 army waypoint queues with a count outside 1..8 dropped"));
    EXPECT_TRUE(log.Has("savegame load: faction army asset count 65 above 64, list emptied"));
    EXPECT_EQ(log.CountStartingWith("savegame load: 1 armies, "), 1u);
}

// Every check of the load, one row each, through Session_LoadSaved: the
// exact line, the error, and the arena's free total back where it was.
TEST_F(SavedSessionTest, RejectionTable) {
    // Records of the composed world: army 0's root node, the world list, a
    // free record; the rows break a copy in which the root has a child node.
    const uint32_t root = SavedIndex(SavedArmy(saved, 0).node, kSavedObjectBytes);
    std::vector<uint32_t> list;
    // Walks the list in its saved form, from the head in the entry's last word along each next
    // link, until SavedIndex reports an empty one.
    for (uint32_t o = SavedIndex(Bytes_GetU32(saved.widget, saved.widget.size() - 4), kSavedObjectBytes);
         o != 0xFFFFFFFFu; o = SavedIndex(Object(saved, o).next, kSavedObjectBytes)) {
        list.push_back(o);
    }
    ASSERT_GE(list.size(), 3u);
    const uint32_t objects = static_cast<uint32_t>(saved.widget.size() / kSavedObjectBytes);
    // Two records not in use: the first becomes the child node below, and the second stays free as
    // the target of broken links.
    std::vector<uint32_t> free;
    for (uint32_t o = 0; o < objects && free.size() < 2; ++o) {
        if ((Object(saved, o).flags & kObjectInUse) == 0) free.push_back(o);
    }
    ASSERT_EQ(free.size(), 2u);
    const uint32_t child = free[0], parentOfChild = root, freeObject = free[1];
    SavegameEntries base = saved;
    ASSERT_EQ(Object(base, root).childCount, 0u);
    // The child starts as a copy of the root and so has a valid kind, owner and mesh. Its flags
    // then say in use but not linked, with no neighbours, since a child hangs from its parent and
    // is not on the world list. Parent and child refer to each other, so the base passes the
    // checks until a row breaks it.
    Object(base, child) = Object(base, root);
    Object(base, child).flags = kObjectInUse;
    Object(base, child).prev = Object(base, child).next = 0;
    Object(base, child).parent = SavedOffset(root, kSavedObjectBytes);
    Object(base, root).childCount = 1;
    Object(base, root).children[0] = SavedOffset(child, kSavedObjectBytes);
    const uint32_t shot = shotSlot;
    // Indices far above those the composed world uses but still inside the pools of 8192 runtimes
    // and 1024 armies, so that a link to them has a valid offset and fails only because its target
    // is free.
    const uint32_t freeRuntime = 8000, freeArmy = 1000;
    const uint32_t freeObjectOffset = SavedOffset(freeObject, kSavedObjectBytes);
    using Edit = std::function<void(SavegameEntries&)>;
    struct Case {
        std::string name;
        Edit edit;
        std::vector<std::u16string> omitted;
        std::vector<std::pair<std::u16string, int32_t>> resized;
        uint32_t error;
        std::string line;
    };
    auto widget = [&](uint32_t record, const char* word) {
        return "savegame load: widget.hex record " + std::to_string(record) + ": invalid " + word + ", rejected";
    };
    auto entry = [](const char* name, uint32_t record, const char* word) {
        return std::string("savegame load: ") + name + " record " + std::to_string(record) + ": invalid " + word +
               ", rejected";
    };
    auto size = [](const char* name, size_t bytes, size_t expected) {
        return std::string("savegame load: ") + name + " entry of " + std::to_string(bytes) + " bytes, " +
               std::to_string(expected) + " expected, rejected";
    };
    // The second node of the list has a node before it, so its back link can be broken while the
    // list's head stays intact.
    const uint32_t second = list[1];
    // One change per row, so the line must name exactly that record and field. Offsets "past the
    // pool" lie just behind the last record's start: 16384 objects of 256 bytes put that at
    // 0x3FFF01, so 0x3FFF02 fails; for the 1024 armies of 288 bytes it is 0x47EE1. "Mid-record"
    // adds a few bytes to a valid link, and "free" points to an unused record. Where no line is
    // given, only the error is checked.
    const std::vector<Case> cases = {
        {"next past the pool", [&](SavegameEntries& e) { Object(e, root).next = 0x3FFF02; }, {}, {}, 57, widget(root, "object offset")},
        {"previous mid-record", [&](SavegameEntries& e) { Object(e, second).prev += 4; }, {}, {}, 57, widget(second, "object offset")},
        {"light past the table", [&](SavegameEntries& e) { Object(e, root).word92 = 16322; }, {}, {}, 57, widget(root, "shading offset")},
        {"light mid-record", [&](SavegameEntries& e) { Object(e, root).word92 = 2; }, {}, {}, 57, widget(root, "shading offset")},
        {"seven children", [&](SavegameEntries& e) { Object(e, root).childCount = 7; }, {}, {}, 57, widget(root, "nested count")},
        {"child past the pool", [&](SavegameEntries& e) { Object(e, child).childCount = 1; Object(e, child).children[0] = 0x3FFF02; }, {}, {}, 57, widget(child, "nested offset")},
        {"child mid-record", [&](SavegameEntries& e) { Object(e, child).childCount = 1; Object(e, child).children[0] = freeObjectOffset + 8; }, {}, {}, 57, widget(child, "nested target")},
        {"child free", [&](SavegameEntries& e) { Object(e, child).childCount = 1; Object(e, child).children[0] = freeObjectOffset; }, {}, {}, 57, widget(child, "nested target")},
        {"parent free", [&](SavegameEntries& e) { Object(e, child).parent = freeObjectOffset; }, {}, {}, 57, widget(child, "parent target")},
        {"parent mid-record", [&](SavegameEntries& e) { Object(e, child).parent += 16; }, {}, {}, 57, widget(child, "parent target")},
        {"class 3", [&](SavegameEntries& e) { Object(e, root).kind = 3; }, {}, {}, 57, widget(root, "class")},
        {"army graphics 8", [&](SavegameEntries& e) { Object(e, child).texture = 8; }, {}, {}, 57, widget(child, "army graphics binding")},
        {"payload 0", [&](SavegameEntries& e) { Object(e, root).owner = 0; }, {}, {}, 57, widget(root, "payload offset")},
        {"payload mid-record", [&](SavegameEntries& e) { Object(e, root).owner += 4; }, {}, {}, 57, widget(root, "payload offset")},
        {"payload past the shots", [&](SavegameEntries& e) { Object(e, SavedIndex(Bytes_GetU32(e.shot, shot * 64 + 16), 256)).owner = 0x40001; }, {}, {}, 57,
         widget(SavedIndex(Bytes_GetU32(saved.shot, shot * 64 + 16), 256), "payload offset")},
        {"payload free", [&](SavegameEntries& e) { Object(e, root).owner = SavedOffset(freeRuntime, 512); }, {}, {}, 57, widget(root, "payload target")},
        {"mesh unknown", [&](SavegameEntries& e) { Object(e, root).mesh = 0x7FFFFFF0; }, {}, {}, 57, widget(root, "mesh")},
        {"head past the pool", [&](SavegameEntries& e) { Bytes_PutU32(e.widget, e.widget.size() - 4, 0x3FFF02); }, {}, {}, 57, widget(objects - 1, "tail record offset")},
        {"child cycle", [&](SavegameEntries& e) { Object(e, child).childCount = 1; Object(e, child).children[0] = SavedOffset(parentOfChild, 256); }, {}, {}, 57,
         widget(std::min(child, parentOfChild), "child cycle")},
        {"head mid-record", [&](SavegameEntries& e) { Bytes_PutU32(e.widget, e.widget.size() - 4, SavedOffset(list[0], 256) + 4); }, {}, {}, 57, widget(objects - 1, "owner list link")},
        {"list node not linked", [&](SavegameEntries& e) { Object(e, second).flags &= ~kObjectLinked; }, {}, {}, 57, widget(second, "owner list node")},
        {"list back link", [&](SavegameEntries& e) { Object(e, second).prev = 0; }, {}, {}, 57, widget(second, "owner list back link")},
        {"linked node off the list", [&](SavegameEntries& e) { Object(e, child).flags |= kObjectLinked; }, {}, {}, 57, widget(list.back(), "owner list length")},
        {"army runtime mid-record", [&](SavegameEntries& e) { SavedArmy(e, 0).runtime += 2; }, {}, {}, 57, entry("army.hex", 0, "runtime offset")},
        {"army runtime free", [&](SavegameEntries& e) { SavedArmy(e, 0).runtime = SavedOffset(freeRuntime, 512); }, {}, {}, 57, entry("army.hex", 0, "runtime target")},
        {"army object past the pool", [&](SavegameEntries& e) { SavedArmy(e, 0).node = 0x3FFF02; }, {}, {}, 57, entry("army.hex", 0, "object offset")},
        {"army object free", [&](SavegameEntries& e) { SavedArmy(e, 0).node = freeObjectOffset; }, {}, {}, 57, entry("army.hex", 0, "object target")},
        {"army target mid-record", [&](SavegameEntries& e) { SavedArmy(e, 0).target += 8; }, {}, {}, 57, entry("army.hex", 0, "army offset")},
        {"army assigned past the pool", [&](SavegameEntries& e) { SavedArmy(e, 0).assigned = 0x47EE2; }, {}, {}, 57, entry("army.hex", 0, "army offset")},
        {"army faction 8", [&](SavegameEntries& e) { SavedArmy(e, 0).faction = 8; }, {}, {}, 57, entry("army.hex", 0, "faction")},
        {"shot object mid-record", [&](SavegameEntries& e) { Bytes_PutU32(e.shot, shot * 64 + 16, Bytes_GetU32(e.shot, shot * 64 + 16) + 1); }, {}, {}, 57, entry("shot.hex", shot, "object offset")},
        {"shot target free", [&](SavegameEntries& e) { Bytes_PutU32(e.shot, shot * 64 + 20, SavedOffset(freeRuntime, 512)); }, {}, {}, 57, entry("shot.hex", shot, "runtime target")},
        {"shot owner free", [&](SavegameEntries& e) { Bytes_PutU32(e.shot, shot * 64 + 40, SavedOffset(freeArmy, 288)); }, {}, {}, 57, entry("shot.hex", shot, "army target")},
        {"effect object free", [&](SavegameEntries& e) { Bytes_PutU32(e.effect, effectSlot * 64 + 4, freeObjectOffset); }, {}, {}, 57, entry("effect.hex", effectSlot, "object target")},
        {"effect runtime owner mid-record", [&](SavegameEntries& e) { Bytes_PutU32(e.effect, effectSlot * 64 + 36, 1); Bytes_PutU32(e.effect, effectSlot * 64 + 28, 3); }, {}, {}, 57, entry("effect.hex", effectSlot, "runtime offset")},
        {"effect army owner free", [&](SavegameEntries& e) { Bytes_PutU32(e.effect, effectSlot * 64 + 28, SavedOffset(freeArmy, 288)); }, {}, {}, 57, entry("effect.hex", effectSlot, "army target")},
        {"control group mid-record", [&](SavegameEntries& e) { Bytes_PutU32(e.daten, sizeof(FactionRecord) + 736, 3); }, {}, {}, 57, entry("daten.hex", 1, "control group")},
        {"widget short", nullptr, {}, {{u"widget.hex", -256}}, 57, size("widget.hex", 0x400000 - 256, 0x400000)},
        {"army long", nullptr, {}, {{u"army.hex", 4}}, 57, size("army.hex", 0x48004, 0x48000)},
        {"modul short", nullptr, {}, {{u"modul.hex", -1}}, 57, size("modul.hex", 0x3FFFFF, 0x400000)},
        {"effect long", nullptr, {}, {{u"effect.hex", 64}}, 57, size("effect.hex", 0x40040, 0x40000)},
        {"shot short", nullptr, {}, {{u"shot.hex", -64}}, 57, size("shot.hex", 0x3FFC0, 0x40000)},
        {"light long", nullptr, {}, {{u"light.hex", 4}}, 57, size("light.hex", 0x4004, 0x4000)},
        {"daten short", nullptr, {}, {{u"daten.hex", -4}}, 57, "loaded session: daten entry of 14876 bytes, 14880 expected, load rejected"},
        {"stat long", nullptr, {}, {{u"stat.hex", 4}}, 57, "loaded session: stat entry of 229380 bytes, 229376 expected, load rejected"},
        {"no widget entry", nullptr, {u"widget.hex"}, {}, 1, "savegame load: widget.hex missing, rejected"},
        {"no army entry", nullptr, {u"army.hex"}, {}, 1, "savegame load: army.hex missing, rejected"},
        {"no modul entry", nullptr, {u"modul.hex"}, {}, 1, "savegame load: modul.hex missing, rejected"},
        {"no effect entry", nullptr, {u"effect.hex"}, {}, 1, "savegame load: effect.hex missing, rejected"},
        {"no shot entry", nullptr, {u"shot.hex"}, {}, 1, "savegame load: shot.hex missing, rejected"},
        {"no light entry", nullptr, {u"light.hex"}, {}, 1, "savegame load: light.hex missing, rejected"},
        {"no stat entry", nullptr, {u"stat.hex"}, {}, 1, ""},
        {"no field entry", nullptr, {u"field.hex"}, {}, 1, ""},
        {"local faction 8", [&](SavegameEntries& e) { Bytes_PutU32(e.level, 732, 8); }, {}, {}, 57, "loaded session: saved local faction 8 outside 1..7, load rejected"},
    };
    SavegameEntries work = base;
    SavegameSpec spec;
    spec.entries = base;
    // Built once; the rows that keep the layout rewrite its entries in place, which spares
    // building a package for each of them.
    Bytes file = SavegameFile_Build(spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavegameEntries& entries = work;
        // Starts again from the base in each row, so no change carries over into the next one.
        // Assigning to the same object can also reuse its large buffers.
        entries = base;
        if (c.edit) c.edit(entries);
        if (c.omitted.empty() && c.resized.empty()) {
            // The same layout as the base save: its bytes rewritten in place.
            ASSERT_TRUE(SavegameFile_Rewrite(file, entries));
            WriteOver("save/test.sve", file);
        } else {
            WriteSave(false, &entries, c.omitted, c.resized);
        }
        InstallHooks();
        LogCapture log;
        EXPECT_EQ(LoadAndEnd(), c.error);
        if (!c.line.empty()) {
            // On failure this prints the last line the load did log, which usually tells which
            // check answered instead.
            EXPECT_TRUE(log.Has(c.line)) << (log.Lines().empty() ? "" : log.Lines().back());
        }
    }
}

}  // namespace
