// The autosave: the timer over frames of every kind, the wait reasons and the
// tick lock with their once-per-period lines, the copies that keep every
// game-state block byte for byte whatever the writer does, a failing writer
// and a failing copy, and the titles of listed saves on the fixture fonts.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/lowmemory.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "data/image_assets.h"
#include "ingame/terrain_editor.h"
#include "session/autosave.h"
#include "session/savegame.h"
#include "tests/fixtures/font_files.h"
#include "tests/session/session_support.h"
#include "ui/font.h"
#include "ui/richtext_layout.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/shots.h"

using namespace session_test;

namespace {

// The notice the autosave asks for, recorded.
void RecordNotice(uint32_t textId) { StandInService_Record("ObjectivesOverlay_ShowAutosaveNotice", {textId}); }

// The autosave's clock in these tests, in nanoseconds, read through the Clock_NowNs slot. It moves
// in Frame and, during a write, in FakeSave.
int64_t clockNs = 0;

// What the fake writer saw and does.
struct WriterFake {
    uint32_t calls = 0;
    std::u16string path;
    uint32_t autosave = 0;
    uint32_t copies = 0;      // AutosaveCopies.count during the write
    bool lockHeld = false;    // TickLock during the write
    uint32_t result = 0;
    bool scribble = false;    // overwrites every block it was given
    int64_t durationNs = 0;   // the clock moves this far during the write
};
WriterFake writer;

// Takes the place of Savegame_Save and records the copies and the lock as they stand during the
// call. A scribble goes to the source blocks and not to the copies, so the blocks come out
// unchanged only if the caller puts them back after the write.
uint32_t FakeSave(const char16_t* path, uint32_t autosave) {
    ++writer.calls;
    writer.path = path;
    writer.autosave = autosave;
    writer.copies = AutosaveCopies.count;
    writer.lockHeld = TickLock != 0;
    if (writer.scribble) {
        for (uint32_t i = 0; i < AutosaveCopies.count; ++i) {
            std::memset(AutosaveCopies.slots[i].source, 0xA5, AutosaveCopies.slots[i].size);
        }
    }
    // Moving the clock inside the call makes the duration in the log line the writer's own.
    clockNs += writer.durationNs;
    return writer.result;
}

// The copy buffer's growth fails from this call on (0: never).
uint32_t resizeCalls = 0;
uint32_t resizeFailsAt = 0;
// A failing call returns null and leaves the old block allocated, as realloc does, so the caller
// still owns that block.
void* CountingResize(void* block, size_t size) {
    ++resizeCalls;
    if (resizeFailsAt != 0 && resizeCalls >= resizeFailsAt) return nullptr;
    return LowMemory_Realloc(block, size);
}

// Runs Autosave_Tick against a fake clock, a fake writer and a counting allocator. A test sets the
// globals that the autosave looks at, calls Frame for each tick, and then reads the timer, the log
// and the writer's record.
class AutosaveTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        Settings_Load();
        // The timer stands still when the setting is off or original mode is on, so both are set
        // here whatever the loaded settings say.
        Settings_SetAutosave(true);
        Settings_SetOriginalMode(false);
        // Kept before the three slots below are replaced, because TearDown writes the whole table
        // back.
        savedSlots_ = AutosaveSlots;
        AutosaveSlots.Clock_NowNs = [] { return clockNs; };
        AutosaveSlots.Savegame_Save = FakeSave;
        AutosaveSlots.Buffer_Resize = CountingResize;
        resizeCalls = 0;
        resizeFailsAt = 0;
        // The copy buffers and the timer are globals. Dropping them here gives each test a resize
        // count that starts without buffers and a timer that starts from zero.
        AutosaveCopies_Release();
        Autosave_Reset();
        clockNs = 1000000000;
        writer = {};
        ASSERT_EQ(ArenaHooks.Alloc(kInGameTemplateBytes, &root_), 0u);
        // The zeros matter: nonzero bytes from offset 556 on mean that a movie plays, and that
        // would hold the save back.
        std::memset(root_, 0, kInGameTemplateBytes);
        InGamePageRoot = static_cast<uint8_t*>(root_);
        // With no players and an empty block table there is no other player's placement to wait
        // for.
        NetSessionPlayerCount = 0;
        std::memset(PlayerSelectionBlockTable, 0, sizeof PlayerSelectionBlockTable);
        windowPage = 0;
        SessionHooks.UiPageStack_CurrentPage = [](void*) { return windowPage; };
        StandInServiceCalls_Take();
    }
    // The page root is cleared before its block is freed, so the global does not point at freed
    // memory. The base class comes last because the frees above it still go through ArenaHooks.
    void TearDown() override {
        InGamePageRoot = nullptr;
        ArenaHooks.Free(root_);
        AutosaveSlots = savedSlots_;
        AutosaveCopies_Release();
        Autosave_Reset();
        NetSessionPlayerCount = 0;
        std::memset(PlayerSelectionBlockTable, 0, sizeof PlayerSelectionBlockTable);
        ArenaHooks.Free(Settings_Block());
        Settings_Release();
        SessionTest::TearDown();
    }
    // One frame of the session's loop, `deltaNs` after the one before.
    static void Frame(int64_t deltaNs) {
        // The clock moves before the tick, so deltaNs is the very interval that this tick
        // measures.
        clockNs += deltaNs;
        Autosave_Tick();
    }
    // The played time just below the due mark, counting from this frame.
    static void AlmostDue(int64_t belowNs = 1) {
        // A save needs more than kAutosaveDueNs. The default of 1 puts the time exactly on that
        // mark, and one more nanosecond makes it due; 100 puts it 99 below.
        AutosaveTimerState.accumulated = kAutosaveDueNs + 1 - belowNs;
        AutosaveTimerState.counting = true;
        // Stamping the present moment lets the next Frame count its whole interval; an old stamp
        // would add the time since the last tick as well.
        AutosaveTimerState.lastStamp = clockNs;
    }
    static WorldContext* World() { return Session_World(); }

    // Static because the page hook is a plain function pointer, so its lambda cannot capture the
    // fixture.
    static inline uint32_t windowPage = 0;
    void* root_ = nullptr;
    AutosaveSlotTable savedSlots_{};
};

constexpr int64_t kMs = 1000000;

TEST_F(AutosaveTest, TimerCountsOnlyLocalRunningPlay) {
    // A single interval counts for 250 ms at most, so frames of 2,000 and 10 ms give 260. A
    // negative interval adds nothing but still moves the stamp: after -5 ms the next 10 ms count
    // as 10, not 5.
    struct Case {
        const char* name;
        void (*set)(WorldContext* world);
        std::vector<int64_t> frames;  // ns between frames, after a first frame
        int64_t accumulated;
        // Stays true through a pause, which adds no time but keeps the timer armed. It turns false
        // where the autosave is inactive: setting off, original mode, a replay or no session.
        bool counting;
    } const cases[] = {
        {"frames of 16 ms add up", [](WorldContext*) {}, {16 * kMs, 16 * kMs, 17 * kMs}, 49 * kMs, true},
        {"a 2-s frame counts a quarter second", [](WorldContext*) {}, {2000 * kMs, 10 * kMs}, 260 * kMs, true},
        {"a clock going back counts nothing", [](WorldContext*) {}, {-5 * kMs, 10 * kMs}, 10 * kMs, true},
        {"paused (no input)", [](WorldContext*) { GameFlagWord = 0x1; }, {100 * kMs, 100 * kMs}, 0, true},
        {"input blocked", [](WorldContext*) { GameFlagWord = 0x100; }, {100 * kMs}, 0, true},
        {"terrain editor flag", [](WorldContext*) { GameFlagWord = kGameFlagTerrainEditor; }, {100 * kMs}, 0, true},
        {"terrain editor view", [](WorldContext* world) { world->optionWord = kAutosaveEditorViewBit; }, {100 * kMs},
         0, true},
        {"sync wait", [](WorldContext*) { GameFlagWord = kGameFlagWaitingAtStart; }, {100 * kMs}, 0, true},
        {"level end", [](WorldContext*) { GameFlagWord = kGameFlagLevelEnded; }, {100 * kMs}, 0, true},
        {"network client",
         [](WorldContext*) { SessionHooks.NetModeFlags = [] { return 1u; }; }, {100 * kMs}, 0, true},
        {"network host", [](WorldContext*) { SessionHooks.NetModeFlags = [] { return 2u; }; }, {100 * kMs}, 0, true},
        {"placement pending still counts", [](WorldContext*) { GameFlagWord = 0x20; }, {100 * kMs}, 100 * kMs, true},
        {"setting off", [](WorldContext*) { Settings_SetAutosave(false); }, {100 * kMs}, 0, false},
        {"original mode", [](WorldContext*) { Settings_SetOriginalMode(true); }, {100 * kMs}, 0, false},
        {"replay plays",
         [](WorldContext*) { SessionHooks.Recorder_AllowsAutosave = [] { return false; }; }, {100 * kMs}, 0, false},
        {"no session", [](WorldContext*) { InGamePageRoot = nullptr; }, {100 * kMs}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setters change globals that outlive their case, so the timer, the flags, the hooks
        // and the settings go back to running local play before the next one.
        Autosave_Reset();
        GameFlagWord = 0;
        World()->optionWord = 0;
        SessionHooks.NetModeFlags = nullptr;
        SessionHooks.Recorder_AllowsAutosave = nullptr;
        Settings_SetAutosave(true);
        Settings_SetOriginalMode(false);
        WorldContext* world = World();
        c.set(world);
        // After a reset the first frame only takes a stamp and starts the counting, so it adds
        // nothing itself.
        Frame(0);
        for (int64_t delta : c.frames) Frame(delta);
        EXPECT_EQ(AutosaveTimerState.accumulated, c.accumulated);
        EXPECT_EQ(AutosaveTimerState.counting, c.counting);
        // Autosave_IsEnabled follows the setting alone. It stays true in original mode, in a
        // replay and without a session, although the timer does not count there.
        EXPECT_EQ(Autosave_IsEnabled(), std::string(c.name) != "setting off");
        // The case without a session cleared the root, and the cases after it need it again.
        InGamePageRoot = static_cast<uint8_t*>(root_);
    }
    EXPECT_EQ(writer.calls, 0u);
}

// The paused frames add nothing but keep the stamp current, so the 30 ms frame after them brings
// 100 to 130 and not to 330. Switching the setting off ends the counting: the 40 ms frame only
// takes a new stamp, and the 20 ms after it give 150.
TEST_F(AutosaveTest, PausesEndWithTheirLastIntervalCountedInactivityWithout) {
    Frame(0);
    Frame(100 * kMs);
    GameFlagWord = 0x1;
    Frame(100 * kMs);
    Frame(100 * kMs);
    GameFlagWord = 0;
    Frame(30 * kMs);
    EXPECT_EQ(AutosaveTimerState.accumulated, 130 * kMs) << "the interval ending in the first running frame counts";
    Settings_SetAutosave(false);
    Frame(100 * kMs);
    Settings_SetAutosave(true);
    Frame(40 * kMs);
    EXPECT_EQ(AutosaveTimerState.accumulated, 130 * kMs) << "the first frame after the setting was off adds nothing";
    Frame(20 * kMs);
    EXPECT_EQ(AutosaveTimerState.accumulated, 150 * kMs);
    Autosave_Reset();
    EXPECT_EQ(AutosaveTimerState.accumulated, 0);
    EXPECT_FALSE(AutosaveTimerState.counting);
}

TEST_F(AutosaveTest, DueAboveSixtySecondsOfPlay) {
    // Starts 99 ns below the mark. The 99 ns frame lands exactly on it, which is not enough, and
    // one more nanosecond starts the save.
    AlmostDue(100);
    Frame(99);
    EXPECT_EQ(AutosaveTimerState.accumulated, kAutosaveDueNs);
    EXPECT_EQ(writer.calls, 0u) << "59,999,999,999 ns is not yet due";
    Frame(1);
    EXPECT_EQ(writer.calls, 1u);
    EXPECT_EQ(AutosaveTimerState.accumulated, 0);

    // A minute at 60 frames a second saves on the 3,600th frame, once.
    Autosave_Reset();
    Frame(0);
    // These 3,599 frames add up to 59,983,334,533 ns, still short of a minute; the next one makes
    // 60,000,001,200.
    for (int i = 1; i < 3600; ++i) Frame(16666667);
    EXPECT_EQ(writer.calls, 1u);
    Frame(16666667);
    EXPECT_EQ(writer.calls, 2u);
    // The save set the timer back to zero, so this frame starts a new minute instead of saving
    // again.
    Frame(16666667);
    EXPECT_EQ(writer.calls, 2u);
}

// When several reasons hold at once, one line names the first in a fixed order: window, movie,
// placement. The last two cases set a later reason as well to pin that order.
TEST_F(AutosaveTest, ADueSaveWaitsWithOneLinePerPeriod) {
    struct Case {
        const char* name;
        void (*set)(uint8_t* root);
        const char* line;
    } const cases[] = {
        {"options window", [](uint8_t*) { windowPage = 3; }, "autosave: due, waits (a window is open)"},
        {"objectives window", [](uint8_t*) { windowPage = 8; }, "autosave: due, waits (a window is open)"},
        {"movie frame", [](uint8_t* root) { root[556] = 1; }, "autosave: due, waits (a movie plays)"},
        {"movie frame word", [](uint8_t* root) { root[563] = 0x80; }, "autosave: due, waits (a movie plays)"},
        {"local placement", [](uint8_t*) { GameFlagWord = 0x20; }, "autosave: due, waits (a placement is pending)"},
        {"window before movie before placement",
         [](uint8_t* root) {
             windowPage = 5;
             root[556] = 1;
             GameFlagWord = 0x20;
         },
         "autosave: due, waits (a window is open)"},
        {"movie before placement",
         [](uint8_t* root) {
             root[560] = 1;
             GameFlagWord = 0x20;
         },
         "autosave: due, waits (a movie plays)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the comparison sees one period's lines only.
        LogCapture log;
        // The count runs on through the table, since each case ends with one save.
        uint32_t saves = writer.calls;
        c.set(InGamePageRoot);
        AlmostDue();
        // Five blocked frames must give a single line, and their 50 ms still go onto the time that
        // AlmostDue set.
        for (int i = 0; i < 5; ++i) Frame(10 * kMs);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(writer.calls, saves);
        EXPECT_EQ(AutosaveTimerState.accumulated, kAutosaveDueNs + 50 * kMs) << "the played time keeps growing";
        windowPage = 0;
        // Clears bytes 556 to 563, the range in which the movie cases set theirs.
        std::memset(InGamePageRoot + 556, 0, 8);
        GameFlagWord = 0;
        Frame(10 * kMs);
        EXPECT_EQ(writer.calls, saves + 1) << "saved in the first frame without a reason";
        EXPECT_FALSE(AutosaveTimerState.waitLogged) << "the next period logs again";
    }
    // Pages 1 and 2 (chat, upgrades) do not hold the save back.
    windowPage = 2;
    AlmostDue();
    Frame(1);
    // Seven cases saved once each, and this frame is the eighth save.
    EXPECT_EQ(writer.calls, 8u);
}

// The wait covers the other session players too, not just the local placement flag, and it is
// logged once over the two blocked frames.
TEST_F(AutosaveTest, AnotherPlayersPendingPlacementHoldsTheSave) {
    std::vector<PlayerSelectionBlock> blocks(2);
    std::memset(blocks.data(), 0, blocks.size() * sizeof(PlayerSelectionBlock));
    // The block table is indexed by player id and not by lobby position: the second lobby entry
    // has id 7, so its block goes into entry 7.
    LobbyPlayers[0].playerId = 0;
    LobbyPlayers[1].playerId = 7;
    NetSessionPlayerCount = 2;
    PlayerSelectionBlockTable[0] = &blocks[0];
    PlayerSelectionBlockTable[7] = &blocks[1];
    blocks[1].pendingPlacement = 0x1234;
    LogCapture log;
    AlmostDue();
    Frame(1);
    Frame(1);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"autosave: due, waits (a placement is pending)"});
    EXPECT_EQ(writer.calls, 0u);
    // A block that no session player owns is not asked.
    NetSessionPlayerCount = 1;
    Frame(1);
    EXPECT_EQ(writer.calls, 1u);
}

TEST_F(AutosaveTest, AHeldTickLockIsLoggedOncePerPeriod) {
    // A nonzero TickLock means that somebody holds it. The autosave has to try it and move on,
    // because waiting inside the frame would hang this single-threaded test.
    TickLock = -1;
    // The second round shows that a finished save allows the line again: AlmostDue sets only the
    // time, the counting and the stamp, so it cannot have cleared a logged mark itself.
    for (int period = 0; period < 2; ++period) {
        SCOPED_TRACE(period);
        LogCapture log;
        AlmostDue();
        for (int i = 0; i < 4; ++i) Frame(5 * kMs);
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"autosave: the tick lock is held, the save waits for the next frame"});
        EXPECT_EQ(writer.calls, static_cast<uint32_t>(period));
        // Four frames of 5 ms on top of the due mark. A held lock delays the save and does not
        // restart the minute.
        EXPECT_EQ(AutosaveTimerState.accumulated, kAutosaveDueNs + 20 * kMs) << "kept";
        // A failed attempt must not write to the lock, or it would release it under its real
        // holder.
        EXPECT_EQ(TickLock, -1) << "left with its holder";
        TickLock = 0;
        Frame(5 * kMs);
        EXPECT_EQ(writer.calls, static_cast<uint32_t>(period) + 1);
        EXPECT_TRUE(writer.lockHeld) << "the save holds the lock while it writes";
        EXPECT_EQ(TickLock, 0) << "and releases it";
        // Held again for the next round; the line after the loop frees it for the tests that
        // follow.
        TickLock = -1;
    }
    TickLock = 0;
}

// Every game-state block filled with seeded bytes, and their expected images.
class AutosaveBlocksTest : public AutosaveTest {
protected:
    void SetUp() override {
        AutosaveTest::SetUp();
        // TearDown puts these back by index, so the order here and there must stay the same.
        saved_ = {ArmyPool, ModelRuntimePoolBase, ShotPool, EffectPool, WorldObjectPoolBlock, LevelRecord};
        ArmyPool = static_cast<Army*>(Block(kArmyPoolBytes));
        ModelRuntimePoolBase = static_cast<ModelRuntime*>(Block(kModelRuntimePoolCount * sizeof(ModelRuntime)));
        ShotPool = static_cast<ShotSlot*>(Block(kShotPoolBytes));
        EffectPool = static_cast<EffectSlot*>(Block(kEffectPoolBytes));
        WorldObjectPoolBlock = Block(kWorldObjectPoolCount * 256);
        LevelRecord = static_cast<LevelImage*>(Block(6000));
        // The light table reaches the autosave through this hook and not by name, so a null hook
        // later in the tests leaves that block out.
        SessionHooks.DynamicLights_Table = []() -> void* { return DynamicLightTable; };
        // The eight blocks that an autosave is expected to copy, with their sizes in bytes. The
        // order is relied on: index 5 is Factions, which one test images again, and the level
        // record stands last so that it can be shortened and popped.
        blocks_ = {{ArmyPool, kArmyPoolBytes},
                   {ModelRuntimePoolBase, 0x400000},
                   {ShotPool, 0x40000},
                   {EffectPool, 0x40000},
                   {WorldObjectPoolBlock, 0x400000},
                   {&Factions, 14880},
                   {DynamicLightTable, 0x4000},
                   {LevelRecord, 6000}};
        // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
        std::mt19937 random(47);
        for (const auto& [block, size] : blocks_) {
            auto* bytes = static_cast<uint8_t*>(block);
            for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
        }
        // Written after the random fill, which would overwrite it, and before the images are
        // taken, so that they contain it.
        LevelRecord->prefixSize = 5000;  // the runtime prefix is what an autosave copies
        // Images and comparisons now end at byte 5,000; the remaining 1,000 bytes are kept apart
        // in levelTail_.
        blocks_.back().second = 5000;
        for (const auto& [block, size] : blocks_) {
            images_.emplace_back(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        }
        levelTail_.assign(reinterpret_cast<uint8_t*>(LevelRecord) + 5000, reinterpret_cast<uint8_t*>(LevelRecord) + 6000);
    }
    void TearDown() override {
        ArenaHooks.Free(ArmyPool);
        ArenaHooks.Free(ModelRuntimePoolBase);
        ArenaHooks.Free(ShotPool);
        ArenaHooks.Free(EffectPool);
        ArenaHooks.Free(WorldObjectPoolBlock);
        ArenaHooks.Free(LevelRecord);
        ArmyPool = static_cast<Army*>(saved_[0]);
        ModelRuntimePoolBase = static_cast<ModelRuntime*>(saved_[1]);
        ShotPool = static_cast<ShotSlot*>(saved_[2]);
        EffectPool = static_cast<EffectSlot*>(saved_[3]);
        WorldObjectPoolBlock = saved_[4];
        LevelRecord = static_cast<LevelImage*>(saved_[5]);
        // These two are not allocated here but filled in place, so they are zeroed instead of
        // freed.
        std::memset(DynamicLightTable, 0, sizeof DynamicLightTable);
        std::memset(&Factions, 0, sizeof Factions);
        AutosaveTest::TearDown();
    }
    static void* Block(uint32_t size) {
        void* block = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so needs a
        // void function.
        EXPECT_EQ(ArenaHooks.Alloc(size, &block), 0u);
        return block;
    }
    void ExpectBlocksUnchanged() {
        // images_ runs parallel to blocks_, so a test that drops a block must drop its image too.
        // The message counts blocks from 1.
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const auto* bytes = static_cast<const uint8_t*>(blocks_[i].first);
            EXPECT_TRUE(std::equal(images_[i].begin(), images_[i].end(), bytes)) << "block " << i + 1;
        }
    }
    std::vector<void*> saved_;
    std::vector<std::pair<void*, uint32_t>> blocks_;
    std::vector<std::vector<uint8_t>> images_;
    std::vector<uint8_t> levelTail_;
};

// Overwrites the live blocks during the write and expects their old bytes afterwards, so the
// autosave has to restore them from its copies. Later parts check that the buffers are reused and
// that absent blocks are left out.
TEST_F(AutosaveBlocksTest, AWriterScribblingOverEveryBlockChangesNone) {
    writer.scribble = true;
    // 37,999,999 ns: the log says 37 ms, so the duration is cut to whole milliseconds and not
    // rounded.
    writer.durationNs = 37 * kMs + 999999;
    // 0x1234 is the 4660 that the log line gives as the step.
    Tick_Number() = 0x1234;
    // Imaged again after the tick number was set, so the expected bytes include whatever that
    // write changed in Factions.
    images_[5].assign(reinterpret_cast<uint8_t*>(&Factions), reinterpret_cast<uint8_t*>(&Factions) + 14880);
    LogCapture log;
    AlmostDue();
    Frame(1);
    ASSERT_EQ(writer.calls, 1u);
    EXPECT_EQ(writer.copies, 8u);
    EXPECT_EQ(writer.autosave, 1u);
    std::u16string root(DataRoot);
    // A separator is added only when the data root does not end in one, so both forms of the root
    // give the same path.
    EXPECT_EQ(writer.path, root + (root.back() == u'\\' ? u"" : u"\\") + u"save\\autosave.sve");
    ExpectBlocksUnchanged();
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(LevelRecord) + 5000,
                                   reinterpret_cast<uint8_t*>(LevelRecord) + 6000),
              levelTail_)
        << "the level image behind its prefix is not touched";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"autosave: save\\autosave.sve written in 37 ms (step 4660)"});
    std::vector<StandInServiceCall> notices = StandInServiceCalls_Take();
    // The test wires no notice: the hook's empty answer shows none.
    EXPECT_TRUE(notices.empty());
    // The slots are empty again after the save, while their buffers stay allocated for the next
    // one.
    EXPECT_EQ(AutosaveCopies.count, 0u);

    // The second autosave reuses the buffers: nothing grows.
    SessionHooks.ObjectivesOverlay_ShowAutosaveNotice = RecordNotice;
    // The buffers have their full sizes after the first save, so an equal count after the second
    // shows that no resize was asked for.
    uint32_t grown = resizeCalls;
    AlmostDue();
    Frame(1);
    EXPECT_EQ(writer.calls, 2u);
    EXPECT_EQ(resizeCalls, grown);
    ExpectBlocksUnchanged();
    notices = StandInServiceCalls_Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_STREQ(notices[0].service, "ObjectivesOverlay_ShowAutosaveNotice");
    EXPECT_EQ(notices[0].args, std::vector<int64_t>{0x7F007A});

    // Without a level image (or a light table) the other blocks are copied.
    ArenaHooks.Free(LevelRecord);
    LevelRecord = nullptr;
    saved_[5] = nullptr;
    // The level record was the last entry. Without the pops the comparison would read the block
    // just freed.
    blocks_.pop_back();
    images_.pop_back();
    AlmostDue();
    Frame(1);
    EXPECT_EQ(writer.copies, 7u);
    ExpectBlocksUnchanged();
    // With the level record already gone, losing the light table leaves six copies of the eight.
    SessionHooks.DynamicLights_Table = nullptr;
    AlmostDue();
    Frame(1);
    EXPECT_EQ(writer.copies, 6u);
}

// An error from the writer must still bring the blocks back, leave the old file alone and start a
// new minute.
TEST_F(AutosaveBlocksTest, AFailingWriterKeepsTheOldAutosave) {
    const std::filesystem::path folder = std::filesystem::path(dir_) / "save";
    std::filesystem::create_directories(folder);
    const std::string old = "the autosave of an hour ago";
    // The temporary stream closes at the end of this statement, so the old file is complete on
    // disk before the autosave runs.
    std::ofstream(folder / "autosave.sve", std::ios::binary) << old;
    SessionHooks.ObjectivesOverlay_ShowAutosaveNotice = RecordNotice;
    writer.result = 8;
    // Scribbling as well shows that the blocks are restored on the failing path too.
    writer.scribble = true;
    writer.durationNs = 12 * kMs;
    LogCapture log;
    AlmostDue();
    Frame(1);
    EXPECT_EQ(writer.calls, 1u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"autosave: failed (error 0x8) after 12 ms, the game goes on"});
    ExpectBlocksUnchanged();
    EXPECT_TRUE(StandInServiceCalls_Take().empty()) << "no notice";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    // Exactly one name also means that no partial or temporary file was left beside it.
    EXPECT_EQ(files, std::vector<std::string>{"autosave.sve"});
    std::ifstream in(folder / "autosave.sve", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    // The next attempt comes after another minute of play.
    EXPECT_EQ(AutosaveTimerState.accumulated, 0);
    // Without a restarted timer this frame would try again at once, and the failure would repeat
    // on each tick.
    Frame(200 * kMs);
    EXPECT_EQ(writer.calls, 1u);
}

TEST_F(AutosaveBlocksTest, NoMemoryForTheCopiesSkipsTheSave) {
    // Lets the first, the fifth or the eighth resize fail, so that giving up is tried at the very
    // start and after several copies were made.
    for (uint32_t failing : {1u, 5u, 8u}) {
        SCOPED_TRACE(failing);
        // Buffers kept from the round before would need no growth, and the planned failure would
        // not happen.
        AutosaveCopies_Release();
        resizeCalls = 0;
        resizeFailsAt = failing;
        LogCapture log;
        AlmostDue();
        Frame(1);
        EXPECT_EQ(writer.calls, 0u);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"autosave: no memory for the copy of the game state, skipped"});
        EXPECT_EQ(AutosaveTimerState.accumulated, 0) << "the timer restarts";
        EXPECT_EQ(AutosaveCopies.count, 0u);
        // The lock must be free again on this early way out, or the next tick would find it held.
        EXPECT_EQ(TickLock, 0);
        ExpectBlocksUnchanged();
    }
    // The copy slots: a null or empty block takes none, a ninth does not fit.
    resizeFailsAt = 0;
    uint8_t byte = 7;
    // A block with nothing to copy counts as a success, so a missing pool does not cancel the
    // save; false is left for real failures.
    EXPECT_TRUE(AutosaveCopy_Add(nullptr, 16));
    EXPECT_TRUE(AutosaveCopy_Add(&byte, 0));
    EXPECT_EQ(AutosaveCopies.count, 0u);
    for (uint32_t i = 0; i < kAutosaveCopySlots; ++i) EXPECT_TRUE(AutosaveCopy_Add(&byte, 1));
    EXPECT_FALSE(AutosaveCopy_Add(&byte, 1));
    EXPECT_EQ(AutosaveCopies.count, kAutosaveCopySlots);
    // The slots point at the local byte, so they are emptied before it goes out of scope.
    AutosaveCopies.count = 0;
}

// ---- Titles ----

std::u16string Units(const char16_t* text, size_t max = 64) {
    std::u16string out;
    // The limit lets this read fixed-width fields that are filled to the end and have no NUL.
    for (size_t i = 0; i < max && text[i] != 0; ++i) out.push_back(text[i]);
    return out;
}

// A catalog row: title, text id, marker, alternate title.
struct Row {
    uint8_t bytes[256] = {};
    Row(const std::u16string& title, uint32_t textId, bool marked, const std::u16string& alternate = u"") {
        // The title takes bytes 0 to 111, right up to the text id. A title of 56 units therefore
        // leaves no room for a NUL, which some cases below want.
        std::memcpy(bytes, title.data(), std::min<size_t>(title.size(), 56) * 2);
        std::memcpy(bytes + 112, &textId, 4);
        if (marked) std::memcpy(bytes + 116, "OQAS", 4);
        // Twenty-two units from byte 148 on: 21 of text and a NUL, or a full field without one.
        std::memcpy(bytes + 148, alternate.data(), std::min<size_t>(alternate.size(), 22) * 2);
    }
    std::u16string Title() const { return Units(reinterpret_cast<const char16_t*>(bytes), 56); }
    std::u16string Alternate() const { return Units(reinterpret_cast<const char16_t*>(bytes + 148), 22); }
};

enum class Glyphs { EnDash, Windows, None };

// Wires the real glyph lookup and text measurement to fonts built by the test, so title widths can
// be worked out by hand at 6 pixels a glyph. Level titles come from levelTitles through the text
// hook.
class AutosaveTitleTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        savedFont_ = FontSlot[0];
        SessionHooks.Font_GlyphMetricsForFlags = Font_GlyphMetricsForFlags;
        SessionHooks.RichText_Measure = RichText_Measure;
        CustomMapHook_LookupText = [](TextId id, char16_t** text) {
            // The level titles begin with a command unit, as the game's do.
            static std::u16string titles[3];
            // Three ids are known, 0x2230 to 0x2232 for levelTitles[0] to [2]; others have no
            // text. The strings are static because the caller reads the returned pointer after the
            // hook has ended.
            if (id < 0x2230 || id > 0x2232) return false;
            titles[id - 0x2230] = char16_t{0x8002} + levelTitles[id - 0x2230];
            *text = titles[id - 0x2230].data();
            return true;
        };
    }
    void TearDown() override {
        CustomMapHook_LookupText = nullptr;
        // The slot gets its old font back before the blocks are freed, so it does not point at a
        // freed one.
        FontSlot[0] = savedFont_;
        for (void* font : fonts_) ArenaHooks.Free(font);
        GraphicsAssetSlots = savedAssetSlots_;
        SessionTest::TearDown();
    }
    // Font 0: the fixture's legible font (6 pixels a glyph), with the en dash
    // and ellipsis, with the 8-bit dash and ellipsis, or with neither.
    void UseFont(Glyphs glyphs) {
        std::vector<FontGlyph> font = FontGlyphs_Legible(12);
        if (glyphs == Glyphs::EnDash) {
            // Sized so that 0x2026 is the last index. The added entries have width 0, which stands
            // for a missing glyph, and only the dash and the ellipsis get pixels.
            font.resize(0x2027, FontGlyph{0, 12, {}});
            for (char16_t c : {char16_t{0x2013}, char16_t{0x2026}}) font[c] = FontGlyph{6, 12, Bytes(72, 0xFF)};
            // The 8-bit forms are emptied, so a title that used them here would show the wrong
            // choice.
            font[0x96] = font[0x85] = FontGlyph{0, 12, {}};
        } else if (glyphs == Glyphs::None) {
            // Ends the font at 127, below 0x85 and 0x96, which leaves the hyphen and three dots.
            font.resize(128);
        }
        Bytes file = FontFile_Build(font, false);
        void* block = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        std::memcpy(block, file.data(), file.size());
        // A test may load several fonts in turn. Each block is kept until TearDown, since UseFont
        // does not free the font it replaces.
        fonts_.push_back(block);
        FontSlot[0] = block;
    }
    static inline std::u16string levelTitles[3];
    GraphicsAssetSlotTable savedAssetSlots_{};
    void* savedFont_ = nullptr;
    std::vector<void*> fonts_;
};

TEST_F(AutosaveTitleTest, AppendSkipsCommandsAndDoubleSpacesUpToFiftyFiveUnits) {
    // One leading command unit is skipped, and a command further on ends the copy, so two in a row
    // give nothing. Leading spaces are dropped only if the buffer already ends in a space:
    // "Autosave - " loses them, "Autosave" keeps them.
    struct Case {
        std::u16string buffer;
        const char16_t* source;
        std::u16string result;
    };
    static const char16_t command[] = {0x8003, u'A', u'b', 0};
    static const char16_t stops[] = {u'b', 0x8010, u'c', 0};
    static const char16_t twoCommands[] = {0x8003, 0x8004, u'x', 0};
    const std::u16string fifty(50, u'x');
    const Case cases[] = {
        {u"Autosave", nullptr, u"Autosave"},
        {u"Autosave", command, u"AutosaveAb"},
        {u"Autosave - ", u"  Dune", u"Autosave - Dune"},
        {u"Autosave", u"  Dune", u"Autosave  Dune"},
        {u"", u"  Dune", u"  Dune"},
        {u"A", stops, u"Ab"},
        {u"A", twoCommands, u"A"},
        {fifty, u"0123456789", fifty + u"01234"},
        {fifty + u"01234", u"more", fifty + u"01234"},
    };
    for (const Case& c : cases) {
        // Room for 55 units and the NUL: after 50 units only five of the ten digits go in, and a
        // full buffer takes none.
        char16_t buffer[56] = {};
        std::copy(c.buffer.begin(), c.buffer.end(), buffer);
        uint32_t length = static_cast<uint32_t>(c.buffer.size());
        AutosaveTitle_Append(buffer, &length, c.source);
        EXPECT_EQ(Units(buffer), c.result);
        EXPECT_EQ(length, c.result.size());
    }
}

TEST_F(AutosaveTitleTest, DisplayTitlesOnTheFixtureFonts) {
    const std::u16string fits(30, u'f');                           // 11 + 30 = 41 glyphs, 246 pixels
    const std::u16string wide = std::u16string(31, u'w');           // 42 glyphs: cut
    // The cut keeps 29 units of the level title, here 27 letters and both spaces. The spaces then
    // go, so the ellipsis follows the last letter directly.
    const std::u16string spaced = std::u16string(27, u'a') + u"  " + std::u16string(20, u'b');
    const std::u16string e = u"\u2026";
    // The limit of 248 pixels holds 41 glyphs of 6. The lead takes 11, so a level title of 31 is
    // cut to 29 and an ellipsis, or to 27 and three dots, which makes 41 either way.
    struct Case {
        const char* name;
        Glyphs glyphs;
        std::u16string level;
        std::u16string title;
    } const cases[] = {
        {"en dash", Glyphs::EnDash, u"Dune", u"Autosave \u2013 Dune"},
        {"8-bit dash", Glyphs::Windows, u"Dune", u"Autosave \u0096 Dune"},
        {"hyphen", Glyphs::None, u"Dune", u"Autosave - Dune"},
        {"248 pixels fit", Glyphs::EnDash, fits, u"Autosave \u2013 " + fits},
        {"cut with an ellipsis", Glyphs::EnDash, wide, u"Autosave \u2013 " + wide.substr(0, 29) + e},
        {"cut with the 8-bit ellipsis", Glyphs::Windows, wide, u"Autosave \u0096 " + wide.substr(0, 29) + u"\u0085"},
        {"cut with three dots", Glyphs::None, wide, u"Autosave - " + wide.substr(0, 27) + u"..."},
        {"spaces before the cut go", Glyphs::EnDash, spaced, u"Autosave \u2013 " + spaced.substr(0, 27) + e},
        {"leading spaces of the level title", Glyphs::None, u"   Dune", u"Autosave - Dune"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFont(c.glyphs);
        levelTitles[1] = c.level;
        // The file's own name starts in the title field. Formatting moves it to the alternate
        // field, over the junk there, because the title field is needed for the display text.
        Row row(u"autosave", 0x2231, true, u"junk");
        Autosave_FormatTitle(row.bytes);
        EXPECT_EQ(row.Title(), c.title);
        EXPECT_LE(static_cast<uint32_t>(RichText_Measure(0, reinterpret_cast<char16_t*>(row.bytes))), 248u);
        EXPECT_EQ(row.Alternate(), u"autosave");
        // The file must still be found after its title was replaced, so the name now comes from
        // the alternate field.
        EXPECT_EQ(Units(SaveHeader_FileTitle(row.bytes)), u"autosave");
    }
}

// On a German screen the leading word is German, and a cut never goes into it.
TEST_F(AutosaveTitleTest, GermanTitlesLeadWithTheGermanWord) {
    // The language is global, so the code found here is selected again at the end.
    const uint32_t language = TextLanguage_CurrentCode();
    TextLanguage_Select(49);
    UseFont(Glyphs::EnDash);
    levelTitles[1] = u"Dune";
    Row row(u"autosave", 0x2231, true);
    Autosave_FormatTitle(row.bytes);
    EXPECT_EQ(row.Title(), u"Autospeicherung \u2013 Dune");
    // With each text 1,000 pixels wide no cut can fit. The level title and the dash go completely,
    // and the leading word stays whole.
    SessionHooks.RichText_Measure = [](uint32_t, const char16_t*) -> uint64_t { return 1000; };
    Row wide(u"autosave", 0x2231, true);
    Autosave_FormatTitle(wide.bytes);
    EXPECT_EQ(wide.Title(), u"Autospeicherung");
    TextLanguage_Select(language);
}

TEST_F(AutosaveTitleTest, RowsThatKeepTheirTitle) {
    UseFont(Glyphs::EnDash);
    levelTitles[0] = u"Dune";
    // The alternate field has to hold the file name and its NUL. 21 units fit and the row is
    // formatted; 22 do not, so the title stays and the alternate is emptied.
    const std::u16string title22(22, u't');
    const std::u16string title21(21, u't');
    // Id 0x12230 has the low half 0x2230, which does have a text, so the whole id must be checked
    // before it is narrowed. A marked row without a level text still gets "Autosave".
    struct Case {
        const char* name;
        Row row;
        std::u16string title, alternate;
    } cases[] = {
        {"unmarked", Row(u"mysave", 0x2230, false, u"junk"), u"mysave", u"junk"},
        {"22 units", Row(title22, 0x2230, true, u"junk"), title22, u""},
        {"21 units", Row(title21, 0x2230, true), u"Autosave \u2013 Dune", title21},
        {"empty", Row(u"", 0x2230, true, u"junk"), u"", u""},
        {"no NUL", Row(std::u16string(56, u'n'), 0x2230, true, u"junk"), std::u16string(56, u'n'), u""},
        {"id above 0xFFFF", Row(u"autosave", 0x12230, true), u"Autosave", u"autosave"},
        {"id without a text", Row(u"autosave", 0x2299, true), u"Autosave", u"autosave"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Autosave_FormatTitle(c.row.bytes);
        EXPECT_EQ(c.row.Title(), c.title);
        EXPECT_EQ(c.row.Alternate(), c.alternate);
    }
    // A 22-unit autosave title is also its file's.
    EXPECT_EQ(Units(SaveHeader_FileTitle(cases[1].row.bytes)), title22);
    EXPECT_EQ(Units(SaveHeader_FileTitle(cases[0].row.bytes)), u"mysave");
}

TEST_F(AutosaveTitleTest, LongLevelTitlesAreCutAtFiftyFiveUnitsBeforeMeasuring) {
    UseFont(Glyphs::EnDash);
    levelTitles[2] = std::u16string(70, u'L');
    // Static so that the captureless lambda below can reach it, and cleared because it would keep
    // its contents if the test ran again.
    static std::vector<size_t> measured;
    measured.clear();
    SessionHooks.RichText_Measure = [](uint32_t flags, const char16_t* text) {
        measured.push_back(Units(text).size());
        return RichText_Measure(flags, text);
    };
    Row row(u"autosave", 0x2232, true);
    Autosave_FormatTitle(row.bytes);
    ASSERT_FALSE(measured.empty());
    // The lead of 11 units and 44 of the 70 letters: the 55-unit limit of the title field applies
    // before the width does.
    EXPECT_EQ(measured.front(), 55u);
    EXPECT_EQ(row.Title(), u"Autosave \u2013 " + std::u16string(29, u'L') + u"\u2026");

    // Even "Autosave" alone too wide: it stands without an ellipsis.
    SessionHooks.RichText_Measure = [](uint32_t, const char16_t*) -> uint64_t { return 1000; };
    Row wide(u"autosave", 0x2232, true);
    Autosave_FormatTitle(wide.bytes);
    EXPECT_EQ(wide.Title(), u"Autosave");
}

TEST_F(AutosaveTitleTest, FileTitlesMustBePlainFileNames) {
    const std::u16string full(56, u'n');
    // A title that is not a plain file name gives an empty string and is not repaired. A marked
    // row with an alternate title is judged by that alone: a bad one gives nothing, even though
    // the title "fine" would pass.
    struct Case {
        const char* name;
        Row row;
        std::u16string expected;
    } const cases[] = {
        {"plain", Row(u"mysave", 0, false), u"mysave"},
        {"a dot inside", Row(u"my.save", 0, false), u"my.save"},
        {"autosave: the alternate title", Row(u"Autosave - Dune", 0, true, u"autosave"), u"autosave"},
        {"autosave without one", Row(u"somesave", 0, true), u"somesave"},
        {"unmarked with an alternate", Row(u"mysave", 0, false, u"other"), u"mysave"},
        {"empty", Row(u"", 0, false), u""},
        {"leading dot", Row(u".hidden", 0, false), u""},
        {"parent folder", Row(u"..\\kampagne", 0, false), u""},
        {"backslash", Row(u"sub\\save", 0, false), u""},
        {"slash", Row(u"sub/save", 0, false), u""},
        {"drive", Row(u"c:save", 0, false), u""},
        {"star", Row(u"*", 0, false), u""},
        {"question mark", Row(u"sa?e", 0, false), u""},
        {"quote", Row(u"sa\"e", 0, false), u""},
        {"less than", Row(u"sa<e", 0, false), u""},
        {"greater than", Row(u"sa>e", 0, false), u""},
        {"bar", Row(u"sa|e", 0, false), u""},
        {"control unit", Row(u"sa\x01" u"e", 0, false), u""},
        {"delete unit", Row(u"sa\x7F" u"e", 0, false), u""},
        {"command unit", Row(std::u16string{u's', 0x8002, u'e'}, 0, false), u""},
        {"no NUL in 56 units", Row(full, 0, false), u""},
        {"bad alternate title", Row(u"fine", 0, true, u"..\\x"), u""},
        {"alternate without NUL", Row(u"fine", 0, true, std::u16string(22, u'a')), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads up to 56 units, so a name returned without its NUL would show up as a mismatch
        // instead of running on.
        EXPECT_EQ(Units(SaveHeader_FileTitle(c.row.bytes), 56), c.expected);
    }
}

}  // namespace
