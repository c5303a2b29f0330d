// The scenario session's loaders on the scenario page's own catalog (levels
// "island." (catalog row 0), "first." (1) and "canyon." (2)): the host loads
// and offers a level and its field grid and marks the clients that hold the
// row; a client holding the row loads it itself, one without it (or past the
// 96 reported rows, or whose own load fails) awaits the host's offer; a
// client's grid that cannot be loaded waits for the offer; 0x460 without a
// level is dropped alike everywhere; a second offer frees the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/lobby_players.h"
#include "core/ptr32.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "frontend/scenario_session.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/session_players.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
#include "session/level_image.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/scenario_page_support.h"
#include "tests/net/transfer_scenario.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kNeedsNoTransfer = 0x7FFFFFFF;

class ScenarioSessionTest : public ScenarioPageTest {
protected:
    void SetUp() override {
        ScenarioPageTest::SetUp();
        for (const char* name : {"island", "canyon"}) WriteLevel(name);
        ScenarioSelectionPage_Open(FrontendRoot);
        UiTransferMailbox_Reset();
        // The line for a client's dropped command is logged once a run: an
        // earlier test may have had it logged.
        NetSessionPlayers_ResetMessages();
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
            LobbyPlayers[i] = LobbyPlayerRecord{};
            LobbyPlayers[i].playerId = i;
        }
    }
    void TearDown() override {
        FrontendScenarioSession_ReleaseOffer();
        UiTransferMailbox_Reset();
        FrontendScenario_ReleaseHeldLevel();
        FrontendScenarioTransferState = 0;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount = 1;
        ScenarioPageTest::TearDown();
    }
    void WriteLevel(const std::string& name) {
        LevelFileSpec spec;
        const std::u16string wide(name.begin(), name.end());
        spec.fieldPath = u"level\\" + wide + u".fld";
        spec.levelPath = u"level\\" + wide + u".lev";
        WriteFiles({{"level\\" + name + ".lev", LevelFile_Write(spec), "", 0},
                    {"level\\" + name + ".fld", FieldFile_Build(FieldFileSpec{}), "", 0}});
    }
    // The level list's row (list order) of the level with this name.
    uint32_t RowOf(const std::string& name) {
        const std::vector<std::string> names = Names(kScenarioLevelList);
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
    void Session(uint32_t mode, uint32_t players, uint32_t local) {
        NetModeFlags = mode;
        NetSessionPlayerCount = players;
        NetLocalPlayerId = local;
    }
    // The held grid's 32-bit address, 0 while none is held.
    uint32_t GridWord() { return FrontendFieldGrid != nullptr ? Ptr32_FromPointer(FrontendFieldGrid) : 0; }
    uint32_t PathWord() { return static_cast<LevelImage*>(FrontendLevelImage)->fieldPath; }
    uint32_t OfferedSize() {
        uint32_t size = 0;
        std::memcpy(&size, UiTransfer.offer, 4);
        return size;
    }
};

// Each peer sorts its level list by the titles of its own language, so the
// host's row number may be another level on a client: the command's a (the
// catalog index plus 1) names the level alike everywhere and wins over c; a
// of 0 (a custom map's row) takes list row c, and an a past the catalog
// (the first key past it included: the row after the level section is no
// level) is logged and does the same.
TEST_F(ScenarioSessionTest, TheLevelKeyPicksTheSameLevelWhateverRowTheListShowsItOn) {
    const auto rows = [] { return static_cast<const uint32_t*>(ScenarioLevelList.rows); };
    ASSERT_NE(rows(), nullptr);
    const uint32_t canyon = FrontendScenarioSession_LevelKey(rows()[RowOf("canyon.")]);
    EXPECT_EQ(canyon, 3u) << "catalog row 2, plus 1";
    EXPECT_EQ(FrontendScenarioSession_LevelKey(0), 0u) << "no catalog row";
    const auto* header = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
    ASSERT_EQ(header->levelCount, 3u);
    const auto rowAt = [header](uint32_t index) {
        return Ptr32_FromPointer(ScenarioCatalog + header->levelOffset + uint64_t{kScenarioCatalogRowBytes} * index);
    };
    EXPECT_EQ(FrontendScenarioSession_LevelKey(rowAt(2)), 3u) << "the last level";
    EXPECT_EQ(FrontendScenarioSession_LevelKey(rowAt(3)), 0u) << "the row after the level section";
    const struct {
        uint32_t a;
        const char* listed;  // the level on list row c here
        const char16_t* path;
        const char* log;
    } cases[] = {
        {canyon, "island.", u"level\\canyon.lev", nullptr},
        {0, "island.", u"level\\island.lev", nullptr},
        {99, "canyon.", u"level\\canyon.lev",
         "FrontendScenarioSession_LoadOrRequestLevelAsset: the catalog has no level 98 (3 levels), list row "},
        {4, "island.", u"level\\island.lev",
         "FrontendScenarioSession_LoadOrRequestLevelAsset: the catalog has no level 3 (3 levels), list row "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        LogCapture log;
        Session(1, 2, 1);
        FrontendScenarioSession_LoadOrRequestLevelAsset(0, c.a, 0, RowOf(c.listed));
        EXPECT_EQ(std::u16string(FrontendScenarioPath), c.path);
        const std::vector<std::string> lines = log.Lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return c.log != nullptr && line.rfind(c.log, 0) == 0;
        });
        EXPECT_EQ(logged, c.log != nullptr);
        FrontendScenario_ReleaseHeldLevel();
    }
}

// The row highlighted on a client follows the same key: the host's click
// sends the key with its own row, and a client whose list shows that level on
// another row selects it there.
TEST_F(ScenarioSessionTest, TheSelectedLevelIsTheSameLevelWhateverRowTheListShowsItOn) {
    const auto rows = [] { return static_cast<const uint32_t*>(ScenarioLevelList.rows); };
    ASSERT_NE(rows(), nullptr);
    const uint32_t canyon = FrontendScenarioSession_LevelKey(rows()[RowOf("canyon.")]);
    const struct {
        uint32_t a;
        const char* listed;  // the level on list row c here
        const char* selected;
        bool logged;
    } cases[] = {
        {canyon, "island.", "canyon.", false},
        {0, "island.", "island.", false},
        {99, "canyon.", "canyon.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        LogCapture log;
        Session(1, 2, 1);
        ScenarioSelectionCommand_SelectLevel(0, c.a, 0, RowOf(c.listed));
        EXPECT_EQ(Selected(kScenarioLevelList), RowOf(c.selected));
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& line) {
                                  return line.rfind("ScenarioSelectionCommand_SelectLevel: no level of key 99", 0) == 0;
                              }),
                  c.logged);
    }
}

// Every way the host names a level row sends the row's key beside the row,
// so that every peer selects and loads that level whatever row its own list
// shows it on: a click on the row, the levels tab (its first row), the map
// option's start and Start.
TEST_F(ScenarioSessionTest, EveryLevelCommandOfTheHostNamesTheRowsKey) {
    UiNode* list = Node(kScenarioLevelList);
    const uint32_t canyon = RowOf("canyon.");
    const uint32_t select = static_cast<uint32_t>(NetCommand_SenderCode<ScenarioSelectionCommand_SelectLevel, kNetFrontendTableBase>());
    const uint32_t load = static_cast<uint32_t>(
        NetCommand_SenderCode<FrontendScenarioSession_LoadOrRequestLevelAsset, kNetFrontendTableBase>());
    const struct {
        const char* what;
        std::function<void()> send;
        uint32_t row;
        std::vector<uint32_t> codes;  // the level commands sent, in order
    } senders[] = {
        {"a click on the row", [&] { ScenarioSelectionPage_LevelRowClick(list); }, canyon, {select}},
        {"the levels tab", [&] { ScenarioSelectionPage_ShowLevelsTab(Node(kScenarioLevelsTab)); }, 0, {select}},
        {"the map option's start", [&] { ScenarioSelection_StartLevelRow(FrontendRoot, canyon); }, canyon, {select, load}},
        {"Start", [&] { ScenarioSelectionPage_StartSelected(Node(kScenarioStart)); }, canyon, {load}},
    };
    for (const auto& sender : senders) {
        SCOPED_TRACE(sender.what);
        Session(2, 2, 0);
        UiListBox_SelectRow(canyon, list);
        const uint32_t key = FrontendScenarioSession_LevelKey(static_cast<const uint32_t*>(ScenarioLevelList.rows)[sender.row]);
        ASSERT_NE(key, 0u);
        std::vector<uint32_t> codes;
        for (const CommandRecord& r : FrontendCommands_SentAsHost(sender.send)) {
            const uint32_t code = r.word0 >> 8;
            if (code != select && code != load) continue;
            codes.push_back(code);
            EXPECT_EQ(r.a, key) << "command 0x" << std::hex << code;
            EXPECT_EQ(r.c, sender.row);
        }
        EXPECT_EQ(codes, sender.codes);
        FrontendScenario_ReleaseHeldLevel();
    }
}

TEST_F(ScenarioSessionTest, TheHostOffersAndMarksTheClientsThatHoldTheRow) {
    const uint32_t freeAtStart = ArenaHooks.TotalFree();
    Session(2, 3, 0);
    LobbyPlayers[1].levelSet[0] = 1u << 2;  // canyon's catalog row
    LobbyPlayers[2].levelSet[0] = 1u << 0;  // island's
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
    ASSERT_NE(FrontendLevelImage, nullptr);
    EXPECT_EQ(std::u16string(FrontendScenarioPath), u"level\\canyon.lev");
    ASSERT_NE(UiTransfer.offer, nullptr);
    EXPECT_EQ(OfferedSize(), FrontendLevelImageSize) << "the decoded size heads the offer";
    EXPECT_EQ(LobbyPlayers[0].progress, 2u);
    EXPECT_EQ(LobbyPlayers[1].progress, 0x12u);
    EXPECT_EQ(LobbyPlayers[1].transferOffset, kNeedsNoTransfer);
    EXPECT_EQ(LobbyPlayers[2].progress, 0u) << "holds another row";
    EXPECT_LE(GridWord(), 0xFFFFu) << "no grid yet";

    // The grid: loaded, attached, offered in place of the level; the client
    // that holds the level locally needs no transfer of it either.
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    const void* levelOffer = UiTransfer.offer;
    FrontendScenarioSession_LoadFieldGridOfLevel(0, 0, 0, 0);
    EXPECT_GT(GridWord(), 0xFFFFu);
    ASSERT_NE(UiTransfer.offer, nullptr);
    EXPECT_NE(UiTransfer.offer, levelOffer);
    const auto* grid = Ptr32_ToPointer<FieldGridHeader>(GridWord());
    EXPECT_EQ(OfferedSize(), kFieldGridHeaderBytes + kFieldCellBytes * grid->width * grid->height);
    EXPECT_EQ(LobbyPlayers[0].progress, 0xAu);
    EXPECT_EQ(LobbyPlayers[1].progress, 0x1Au);
    EXPECT_EQ(LobbyPlayers[2].progress, 0u);
    EXPECT_LT(ArenaHooks.TotalFree(), freeBefore) << "the grid is held";

    // The same level again, twice: the old level, grid and offers are all
    // freed on the way, so releasing the last leaves the arena as it was.
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
    FrontendScenarioSession_ReleaseOffer();
    FrontendScenario_ReleaseHeldLevel();
    EXPECT_EQ(UiTransfer.offer, nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeAtStart) << "a second offer frees the first";
    EXPECT_TRUE(FatalErrors().empty());
}

// The arena's frees while a test runs: a block given back twice without
// being handed out between is a double free.
struct ArenaFreeWatch {
    ArenaHookTable saved = ArenaHooks;
    static std::vector<void*>& Freed() {
        static std::vector<void*> freed;
        return freed;
    }
    static std::vector<void*>& Twice() {
        static std::vector<void*> twice;
        return twice;
    }
    static ArenaHookTable& Inner() {
        static ArenaHookTable inner;
        return inner;
    }
    ArenaFreeWatch() {
        Inner() = ArenaHooks;
        Freed().clear();
        Twice().clear();
        ArenaHooks.Alloc = [](uint32_t size, void** out) {
            const uint32_t error = Inner().Alloc(size, out);
            if (error == 0) std::erase(Freed(), *out);
            return error;
        };
        ArenaHooks.Free = [](void* address) {
            if (address != nullptr && std::find(Freed().begin(), Freed().end(), address) != Freed().end()) {
                Twice().push_back(address);
            }
            if (address != nullptr) Freed().push_back(address);
            return Inner().Free(address);
        };
    }
    ~ArenaFreeWatch() { ArenaHooks = saved; }
    static bool WasFreed(const void* address) {
        return std::find(Freed().begin(), Freed().end(), address) != Freed().end();
    }
};

// The host's road through a level whose every player holds it (the canyon
// here): its level offer, withdrawn by the main loop once every player holds
// the level, then the field grid loaded and offered. The withdrawn offer is
// freed once, by its owner: the grid the level holds stays allocated (it was
// freed as the stale offer once, and the game then started on whatever
// reused its bytes).
TEST_F(ScenarioSessionTest, TheWithdrawnLevelOfferIsFreedOnceAndTheGridStaysTheLevels) {
    ArenaFreeWatch watch;
    Session(2, 2, 0);
    LobbyPlayers[1].levelSet[0] = 1u << 2;  // canyon's catalog row
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
    ASSERT_NE(UiTransfer.offer, nullptr);
    const void* levelOffer = UiTransfer.offer;
    FrontendMainLoop_TransferStep(FrontendRoot, 7);
    EXPECT_EQ(UiTransfer.offer, nullptr) << "withdrawn once every player holds the level";
    EXPECT_TRUE(ArenaFreeWatch::WasFreed(levelOffer));
    FrontendScenarioSession_LoadFieldGridOfLevel(0, 0, 0, 0);
    ASSERT_NE(UiTransfer.offer, nullptr) << "the grid offered";
    ASSERT_GT(GridWord(), 0xFFFFu);
    const auto* grid = Ptr32_ToPointer<FieldGridHeader>(GridWord());
    EXPECT_FALSE(ArenaFreeWatch::WasFreed(grid)) << "the level's grid was freed while the level holds it";
    EXPECT_TRUE(ArenaFreeWatch::Twice().empty()) << "a block was freed twice";
    EXPECT_EQ(grid->magic, kFieldGridMagic);
    EXPECT_TRUE(FatalErrors().empty());
}

// A client's command that would load, offer or await a payload (a client
// cannot send one from its pages, but its lockstep packets may carry any
// code): every peer drops it alike, the host offers nothing, no client
// awaits anything; the host's own command still runs. With a level held
// (the host's own load ran before), the client's grid command would find a
// level to attach a grid to: it still loads, offers and awaits nothing.
TEST_F(ScenarioSessionTest, OnlyTheHostsCommandsLoadOfferOrAwaitPayloads) {
    LogCapture log;
    struct Case {
        const char* what;
        uint32_t mode, local;
        uint32_t levelSet;  // the client's reported levels: nothing, so it would await every payload, or canyon's row
        bool held;          // the host's own command loaded canyon first
        bool unmarked;      // the client's own marks cleared after that: it would await the grid
    };
    const Case cases[] = {{"on the host", 2, 0, 0, false, false},
                          {"on a client", 1, 1, 0, false, false},
                          {"on the host, a level held", 2, 0, 0, true, false},
                          {"on a client that holds the level and would load the grid", 1, 1, 1u << 2, true, false},
                          {"on a client that holds the level and would await the grid", 1, 1, 1u << 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiTransferMailbox_Reset();
        FrontendScenarioTransferState = 0;
        Session(c.mode, 2, c.local);
        LobbyPlayers[0].progress = LobbyPlayers[1].progress = 0;
        LobbyPlayers[1].levelSet[0] = c.levelSet;
        if (c.held) {
            FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
            ASSERT_NE(FrontendLevelImage, nullptr) << "a level is held";
            if (c.unmarked) LobbyPlayers[1].progress = 0;
            FrontendScenarioSession_ReleaseOffer();
            UiTransferMailbox_Reset();
            FrontendScenarioTransferState = 0;
        }
        const void* level = FrontendLevelImage;
        const uint32_t hostProgress = LobbyPlayers[0].progress;
        FrontendScenarioSession_LoadOrRequestLevelAsset(1, 0, 0, RowOf("canyon."));
        FrontendScenarioSession_LoadFieldGridOfLevel(1, 0, 0, 0);
        FrontendScenarioSession_LoadOrRequestCampaignBundle(1, 0, 0, 0);
        LobbyCommand_AwaitPlayerData(1, 0, 0, 0);
        EXPECT_EQ(FrontendLevelImage, level);
        EXPECT_LE(GridWord(), 0xFFFFu) << "no grid loaded";
        EXPECT_EQ(LobbyPlayers[0].progress, hostProgress) << "nothing marked";
        EXPECT_EQ(UiTransfer.offer, nullptr);
        EXPECT_EQ(UiTransfer.buffer, 0u) << "nothing awaited";
        EXPECT_EQ(FrontendScenarioTransferState, 0u);
        FrontendScenario_ReleaseHeldLevel();
    }
    EXPECT_EQ(log.CountStartingWith("network: "), 1u) << "logged once";
    Session(2, 2, 0);
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("canyon."));
    EXPECT_NE(UiTransfer.offer, nullptr) << "the host's own command offers";
    EXPECT_TRUE(FatalErrors().empty());
}

TEST_F(ScenarioSessionTest, AClientLoadsTheRowItHoldsAndAwaitsTheRest) {
    struct Case {
        const char* what;
        std::string level;
        uint32_t levelSet;
        uint32_t players;
        bool local;
    };
    const Case cases[] = {
        {"holds canyon", "canyon.", 1u << 2, 3, true},
        {"holds island only", "canyon.", 1u << 0, 3, false},
        {"alone with the host? two players", "island.", 1u << 0, 2, true},
        {"holds first, whose file is missing", "first.", 1u << 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiTransferMailbox_Reset();
        FrontendScenarioTransferState = 0;
        Session(1, c.players, 1);
        LobbyPlayers[1].levelSet[0] = c.levelSet;
        LobbyPlayers[0].progress = 0;
        FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf(c.level));
        EXPECT_EQ(FrontendLevelImage != nullptr, c.local);
        EXPECT_EQ(FrontendScenarioTransferState, c.local ? 0u : static_cast<uint32_t>(kTransferLevel));
        EXPECT_EQ(UiTransfer.buffer, c.local ? 0u : kTransferAwaited);
        EXPECT_EQ(UiTransfer.offer, nullptr) << "a client offers nothing";
        EXPECT_EQ(LobbyPlayers[0].progress, 2u);
    }
    EXPECT_TRUE(FatalErrors().empty()) << "a client's failed load is no failure of the session";
}

// Rows from the 97th on are not in any reported level set: always transferred.
TEST_F(ScenarioSessionTest, TheNinetySeventhRowIsAlwaysTransferred) {
    std::vector<CatalogRecordSpec> levels;
    for (uint32_t n = 0; n < 97; ++n) {
        CatalogRecordSpec spec;
        const std::string digits = (n < 10 ? "l0" : "l") + std::to_string(n) + ".";
        spec.name = std::u16string(digits.begin(), digits.end());
        spec.levelId = n;
        levels.push_back(spec);
    }
    WriteCatalog(levels, {}, {});
    WriteLevel("l96");
    WriteLevel("l95");
    ScenarioSelectionPage_Open(FrontendRoot);
    Session(1, 3, 1);
    LobbyPlayers[1].levelSet[0] = LobbyPlayers[1].levelSet[1] = LobbyPlayers[1].levelSet[2] = 0xFFFFFFFFu;
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("l95."));
    EXPECT_NE(FrontendLevelImage, nullptr) << "row 95 is reported and held";
    // A client marks the holders as the host does: the waits for every
    // player's level and its own grid load read the marks.
    EXPECT_EQ(LobbyPlayers[1].progress, 0x12u);
    EXPECT_EQ(LobbyPlayers[1].transferOffset, 0x7FFFFFFFu);
    LobbyPlayers[1].progress = 0;
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("l96."));
    EXPECT_EQ(FrontendLevelImage, nullptr);
    EXPECT_EQ(FrontendScenarioTransferState, static_cast<uint32_t>(kTransferLevel));
    EXPECT_EQ(LobbyPlayers[1].progress, 0u) << "nobody is marked for row 96";
    // The host marks nobody for row 96.
    UiTransferMailbox_Reset();
    Session(2, 3, 0);
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("l96."));
    EXPECT_EQ(LobbyPlayers[1].progress, 0u);
    EXPECT_NE(UiTransfer.offer, nullptr);
}

// A client that held the level locally but cannot load the grid waits for
// the host's; its level keeps the path word meanwhile. Without a level 0x460
// is dropped on host and client alike.
TEST_F(ScenarioSessionTest, FieldGridFallbacksAndAMissingLevel) {
    Session(1, 3, 1);
    LobbyPlayers[1].levelSet[0] = 1u << 0;
    FrontendScenarioSession_LoadOrRequestLevelAsset(0, 0, 0, RowOf("island."));
    ASSERT_NE(FrontendLevelImage, nullptr);
    LobbyPlayers[1].progress = 0x12;  // as the host marked it
    Remove("level\\island.fld");
    const uint32_t pathWord = PathWord();
    FrontendScenarioSession_LoadFieldGridOfLevel(0, 0, 0, 0);
    EXPECT_EQ(FrontendScenarioTransferState, static_cast<uint32_t>(kTransferFieldGrid));
    EXPECT_EQ(UiTransfer.buffer, kTransferAwaited);
    EXPECT_EQ(PathWord(), pathWord);
    EXPECT_EQ(GridWord(), 0u);
    EXPECT_EQ(std::u16string(FrontendFieldGridPath), u"level\\island.fld");
    EXPECT_TRUE(FatalErrors().empty());

    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        FrontendScenario_ReleaseHeldLevel();
        Session(mode, 3, mode == 1 ? 1 : 0);
        for (uint32_t i = 0; i < 3; ++i) LobbyPlayers[i].progress = 0;
        LogCapture log;
        FrontendScenarioSession_LoadFieldGridOfLevel(0, 0, 0, 0);
        EXPECT_TRUE(log.Has("FrontendScenarioSession_LoadFieldGridOfLevel: no level loaded"));
        EXPECT_EQ(LobbyPlayers[0].progress, 0u);
        EXPECT_TRUE(FatalErrors().empty());
    }
}

// The host's campaign bundle: the campaign, its current level and grid are
// held, the factions assigned, and the offer is what a client accepts.
TEST_F(ScenarioSessionTest, TheHostsCampaignBundleIsWhatAClientTakes) {
    CampaignFileSpec spec = CampaignFile_TwoLevels(u"island", {}, {});
    spec.currentLevel = 1;
    const Bytes campaign = CampaignFile_Build(spec);
    WriteFiles({{"level\\c5.cgn", campaign, "", 0}});
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    const std::vector<std::string> names = Names(kScenarioCampaignList);
    uint32_t row = 0;
    while (row < names.size() && names[row] != "c5") ++row;
    ASSERT_LT(row, names.size());
    Session(2, 3, 0);
    for (uint32_t k = 0; k < 3; ++k) LobbyPlayers[k].ready = 2;
    FrontendScenarioSession_LoadOrRequestCampaignBundle(0, 0, 0, row);
    ASSERT_NE(FrontendCampaignRecord, nullptr);
    ASSERT_NE(FrontendLevelImage, nullptr);
    EXPECT_EQ(std::u16string(FrontendScenarioPath), u"level\\island.lev");
    EXPECT_GT(GridWord(), 0xFFFFu);
    EXPECT_EQ(LobbyPlayers[0].progress, 4u);
    EXPECT_EQ(LobbyPlayers[0].faction, 1u);
    EXPECT_EQ(LobbyPlayers[1].faction, 2u);
    EXPECT_EQ(LobbyPlayers[2].faction, 1u) << "two assignable factions";
    EXPECT_EQ(LobbyPlayers[1].ready, 0u);
    ASSERT_NE(UiTransfer.offer, nullptr);
    uint32_t head[6];
    std::memcpy(head, UiTransfer.offer, sizeof head);
    EXPECT_EQ(head[0], FrontendLevelImageSize);
    EXPECT_EQ(head[1], campaign.size());
    EXPECT_EQ(UiTransfer.offerSize, 24 + head[3] + head[4] + head[5]);
    const Bytes offered(UiTransfer.offer, UiTransfer.offer + UiTransfer.offerSize);
    EXPECT_TRUE(FatalErrors().empty());

    // The client's side: it awaits the bundle and leaves for ROM action 3 at
    // once; the payload, when it arrives, installs the same scenario.
    FrontendScenarioSession_ReleaseOffer();
    TransferScenario_ReleaseAll();
    UiTransferMailbox_Reset();
    Session(1, 3, 1);
    FrontendScenarioSession_LoadOrRequestCampaignBundle(0, 0, 0, row);
    EXPECT_EQ(FrontendScenarioTransferState, static_cast<uint32_t>(kTransferCampaignBundle));
    EXPECT_EQ(FrontendCampaignRecord, nullptr);
    UiTransferMailbox_Reset();
    ASSERT_TRUE(TransferScenario_Receive(kTransferCampaignBundle, offered));
    LogCapture log;
    FrontendScenarioTransfer();
    EXPECT_EQ(log.CountStartingWith("FrontendScenarioTransfer: rejected"), 0u);
    ASSERT_NE(FrontendCampaignRecord, nullptr);
    EXPECT_EQ(FrontendCampaignRecordSize, campaign.size());
    EXPECT_EQ(std::u16string(FrontendScenarioPath), u"level\\island.lev");
    EXPECT_GT(GridWord(), 0xFFFFu);
    FrontendQueue_Take();
    TransferScenario_ReleaseAll();
}

}  // namespace
