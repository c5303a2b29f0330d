// A custom map end to end on the simulation harness's game folder: the
// project is scanned, its row turned into its path, activated, its level
// loaded through the package loader and given its scenario record, played
// through GameSession_Play for 200 ticks on the field grid the project
// serves (the game folder has none of that name), and released when the
// session ends.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/lobby_players.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "custommaps/activation.h"
#include "custommaps/catalog.h"
#include "custommaps/check.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "formats/map_project.h"
#include "net/commands.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTicks = 200;
uint32_t frames = 0;
uint32_t liveArmies = 0;

// Installed as the session's UiFrame_Run hook, so one call is one frame: it advances the
// simulation a step and decides when the session ends.
void Frame() {
    ++frames;
    // Counted before the first Sim_Step, so the number shows what loading the level placed, not
    // what later steps add or destroy. A node of zero marks an unused pool slot.
    if (frames == 1) {
        for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
            liveArmies += ArmyPool[slot].node != 0 ? 1 : 0;
        }
    }
    Sim_Step();
    // The flag is raised once at frame 200. Past frame 400 it is raised on every call, so a
    // session that lost the first request still ends instead of hanging the test run.
    if (frames == kTicks || frames > 2 * kTicks) GameFlagWord |= kGameFlagLeft;
}

// Puts back what the run changes, also when it stops at a failed assertion:
// the session's globals, and the custom map lists, rescanned once the game
// folder is gone so that no later test finds this test's project listed.
class CustomMapEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_.Keep(NetModeFlags, NetSessionPlayerCount, LocalPlayerNumber, Factions, LevelStartGrid, GameFlagWord);
        if (LobbyPlayers != nullptr) saved_.Keep(LobbyPlayers[0]);
    }
    void TearDown() override {
        saved_.Restore();
        SessionHooks = {};
        CustomMapHook_ServeFile = nullptr;
        root.Leave();
        CustomMap_ScanFolder(nullptr);
        CustomMap_ScanFolder(nullptr);
        CustomMap_ClearCheckCache();
        CustomMapCheckTimeStepNs = -1;
    }
    TempDataRoot root;
    SavedState saved_;
};

}  // namespace

TEST_F(CustomMapEndToEndTest, AScannedProjectIsPlayedOnItsServedFiles) {
    ASSERT_NO_FATAL_FAILURE(CustomMapTest_Ready(root, "custommap-e2e"));

    // The game folder: the harness's assets and terrain under the names the
    // level's lists give (without extensions, as a strict level has them).
    LevelFileSpec level = CustomMapLevel_ValidSpec();
    level.effectList = {};
    level.placements.clear();
    // Two factions with six placements each make the twelve live armies expected after the run.
    // They stand in columns 4 and 40, on rows 4 to 24 in steps of 4, and the sixth of each uses
    // asset 2 instead of 1.
    for (uint32_t f = 1; f <= 2; ++f) {
        for (uint32_t i = 0; i < 6; ++i) {
            level.placements.push_back(SimPlacement_AtCell(i == 5 ? 2 : 1, f, f == 1 ? 4 : 40, 4 + 4 * i));
        }
    }
    const LevelAssetSet assets = LevelFixture_UnitAndDepotAssets();
    const Bytes field = FieldFile_Build(CustomMapField_ValidSpec());
    ASSERT_TRUE(SimDirectory_WriteNamed(root.path(), "map01", level, assets, field, TechFile_Write()));
    // With the loose copies gone, a later load of either name has to be answered from the project
    // archive.
    fs::remove(root.path() + "/level/map01.fld");
    fs::remove(root.path() + "/level/map01.lev");
    for (const auto& [path, bytes] : {std::pair{"arm/map01.arm", assets.armies}, std::pair{"level/map01.mdl", assets.models},
                                      std::pair{"sht/map01.sht", assets.shots}}) {
        fs::create_directories(fs::path(root.path() + "/" + path).parent_path());
        ASSERT_TRUE(Bytes_WriteFile(root.path() + "/" + path, bytes));
    }
    fs::create_directories(root.path() + "/maps");
    const std::string ini = "[map]\nformat=1\nlevel_entry=level/map01.lev\nfield_entry=level/map01.fld\n";
    MapProject_WriteArchive(root.path() + "/maps/Skirmish.qvmap",
                            {{"map.ini", Bytes(ini.begin(), ini.end())},
                             {"level/map01.lev", LevelFile_Write(level)},
                             {"level/map01.fld", field}});

    LogCapture log;
    Bytes catalog = CustomMapCatalog_Empty();
    CustomMap_ScanFolder(catalog.data());
    ASSERT_EQ(CustomMap_Count(), 1u) << testing::PrintToString(log.Lines());
    uint32_t count = 0;
    uint8_t placeholder = 0;
    const uint32_t* rows = CustomMap_RefreshList(nullptr, 0, &count, &placeholder);
    ASSERT_EQ(count, 1u);
    char16_t path[64] = {};
    ASSERT_TRUE(CustomMap_PathOfRow(rows[0], path, 60));
    EXPECT_EQ(std::u16string(path), u"maps\\Skirmish.");
    // "maps\Skirmish." is 14 units long, so the extension starts at index 14; the 8 bytes are its
    // three letters and the terminator. Passing 60 as the capacity of the 64-unit buffer keeps
    // room for them.
    std::memcpy(path + 14, u"lev", 8);

    // The hook and the activation both come before the load: the level exists only inside the
    // archive, so Package_LoadEntry needs an active project to serve it.
    CustomMapHook_ServeFile = CustomMap_ServeFile;
    ASSERT_TRUE(CustomMap_ActivateByPath(path));
    uint32_t size = 0, error = 0;
    auto* image = static_cast<LevelImage*>(Package_LoadEntry(path, &size, &error));
    ASSERT_NE(image, nullptr) << error;
    CustomMap_FillScenarioRecord(image, size, path);
    const auto* bytes = reinterpret_cast<const uint8_t*>(image);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + 256)), u"maps\\Skirmish.");
    uint32_t levelId = 0;
    std::memcpy(&levelId, bytes + 368, 4);
    EXPECT_EQ(levelId, CustomMap_CurrentList()[0]->levelId);
    FieldGridHeader* grid = FieldGrid_LoadValidated(u"level\\map01.fld", &error);
    ASSERT_NE(grid, nullptr) << "served from the project: the game folder has no such file";
    // GameSession_Play takes no grid argument; the grid reaches it through this global.
    LevelStartGrid = grid;

    NetModeFlags = 0;
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].faction = 1;
    LocalPlayerNumber = 0;
    // Factions 1 and 2 own the placements; the other six slots are set to not playing.
    for (uint32_t f = 0; f < 8; ++f) Factions.playState[f] = f >= 1 && f <= 2;
    Sim_InstallHooks();
    // Set after Sim_InstallHooks, so these assignments have the last word over whatever it put in
    // the table.
    SessionHooks.UiFrame_Run = Frame;
    SessionHooks.CustomMap_ActivateForLevel = [](const char16_t* p) { CustomMap_ActivateForLevel(p); };
    SessionHooks.CustomMap_ReleaseProject = CustomMap_ReleaseProject;
    SessionHooks.CustomMap_HasMapsPrefix = CustomMap_HasMapsPrefix;
    // Frame's counters are globals, and both its first-frame count and its exit test rely on
    // starting from zero.
    frames = liveArmies = 0;
    GameFlagWord = 0;
    const uint32_t tickBefore = Tick_Number();
    const bool played = GameSession_Play(image, size, 0, path, &error);
    EXPECT_TRUE(played) << error;
    EXPECT_EQ(frames, kTicks);
    EXPECT_EQ(liveArmies, 12u) << "the project's level placed its units";
    EXPECT_GE(Tick_Number() - tickBefore, kTicks / 2) << "the session stepped";
    // The capture has run since before the scan, and the session is given the activation hook
    // although the test has already activated this path. A single ZIP line therefore means the
    // project was not opened a second time.
    EXPECT_EQ(log.CountStartingWith("custom map \"Skirmish\": ZIP project"), 1u) << "the session kept the project";
    EXPECT_TRUE(log.Has("custom map \"skirmish\": project files released"));
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);

    // The test frees the history itself and clears the pointer, so that no later test reads or
    // frees it again.
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    // Both images belong to the test and are freed only now, after the session that used them has
    // returned.
    Package_FreeEntry(image);
    Package_FreeEntry(grid);
}
