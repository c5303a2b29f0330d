// The frontend main loop on the fixture's menu data, driven by a script run
// at each presented frame: requests, the end when the last page closes, the
// command-line starts, what follows a game (campaign successors, the same
// level again, the scenario selection), the mended failures of local games,
// the persistent fields, the timers and the snapshot tables.
#include <cstring>
#include <functional>
#include <memory>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/settings.h"
#include "platform/input.h"
#include "core/service_slots.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "data/pckcodec.h"
#include "data/scenario_catalog.h"
#include "frontend/briefing.h"
#include "frontend/scenario_session.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/transfer_mailbox.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/guarded_bytes.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/frontend_support.h"
#include "tests/net/transfer_scenario.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/selection.h"

namespace {

// The script: called at every present with the frame number (from 1).
std::function<void(int)> script;
int frame;
void present(RasterSurface*) {
    ++frame;
    if (script) script(frame);
    // A loop that never ends would hang the test: close everything.
    if (frame > 200) UiPage_CloseAll();
}

std::vector<std::string> services() {
    std::vector<std::string> out;
    for (const StandInServiceCall& call : StandInServiceCalls_Take()) out.push_back(call.service);
    return out;
}
bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

class MainLoopTest : public FrontendTest {
protected:
    // A table test runs SetUp and TearDown again for each of its cases
    // inside the fixture's own pair: the hooks are saved by the outermost
    // SetUp and put back by the outermost TearDown only.
    void SetUp() override {
        FrontendTest::SetUp();
        frame = 0;
        script = nullptr;
        PresentHook = present;
        if (depth_++ == 0) {
            savedWait_ = FrontendHook_FrameWait;
            savedFind_ = CommandLineHook_FindOption;
        }
        FrontendHook_FrameWait = nullptr;
        CommandLineHook_FindOption = [](uint32_t, const char* name) -> const char* {
            return options.count(name) ? options[name].c_str() : nullptr;
        };
        options.clear();
        StandInServiceCalls_Take();
        StandInCalls_Take();
    }
    void TearDown() override {
        script = nullptr;
        PresentHook = nullptr;
        options.clear();
        if (--depth_ == 0) {
            CommandLineHook_FindOption = savedFind_;
            FrontendHook_FrameWait = savedWait_;
        }
        FrontendTest::TearDown();
    }
    bool Run(uint32_t first = 1) {
        uint32_t error = 0;
        bool result = FrontendMainLoop(first, &error);
        error_ = error;
        return result;
    }
    uint32_t CurrentId() { return FrontendCurrentRomRecord ? AssetBytes_Get32(FrontendCurrentRomRecord, 8) : 0xFFFF; }
    static inline std::map<std::string, std::string> options;
    CommandLineFindOptionFn savedFind_{};
    void (*savedWait_)() = nullptr;
    uint32_t error_ = 0;
    int depth_ = 0;
};

TEST_F(MainLoopTest, ClosingTheLastPageEndsTheLoopWithTrueAtTheEndOfThatFrame) {
    LogCapture log;
    int closedAt = 0;
    script = [&](int n) {
        if (n == 3) {
            UiAction_Enqueue(0, FrontendRoot);  // the close action of Alt+Q
            closedAt = n;
        }
    };
    EXPECT_TRUE(Run());
    // Frames: the entry's sync wait presents once; the loop's frames follow.
    EXPECT_EQ(frame, closedAt + 1) << "the close is dispatched in the next frame, which ends the loop";
    EXPECT_EQ(FrontendRoot, nullptr);
    EXPECT_TRUE(FakeTimers().empty());
    EXPECT_EQ(CursorShowCount.load(), -1);
    // The program's end is never silent: the close that emptied the page
    // chain is logged with the node that asked for it.
    EXPECT_EQ(log.CountStartingWith("ui: the last page closed by the close action of node"), 1u);
}

TEST_F(MainLoopTest, RequestsOpenTheirPagesAndOtherCodesRebuildTheFrontend) {
    struct Case {
        uint32_t request;
        std::string service;  // "" none
        uint32_t page;        // main stack page afterwards (13: not checked)
    };
    const Case cases[] = {
        {2, "", 0}, {3, "", 5}, {4, "", 9},
        {9, "", 0},              {77, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TearDown();
        SetUp();
        uint32_t handledAt = 1, justHandled = 0;
        bool checked = false;
        script = [&](int n) {
            if (n == 2) FrontendRequest = c.request;
            if (n >= 3 && !checked && FrontendRoot != nullptr && UiTopPage != kUiNone) {
                checked = true;
                handledAt = FrontendRequest;
                justHandled = FrontendRequestJustHandled;
                EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), c.page);
                UiPage_CloseAll();
            }
        };
        EXPECT_TRUE(Run());
        EXPECT_EQ(handledAt, 0u) << "the request is cleared";
        EXPECT_EQ(justHandled, 1u);
        std::vector<std::string> called = services();
        if (!c.service.empty()) { EXPECT_TRUE(has(called, c.service)); }
        // The network page without a transport shows error 43 and leaves.
        const bool noTransport = std::find(ReportedErrors().begin(), ReportedErrors().end(), kErrorNoTransport) !=
                                 ReportedErrors().end();
        EXPECT_EQ(noTransport, c.request == 2);
    }
}

TEST_F(MainLoopTest, RequestFiveTakesTwoFramesInALocalGame) {
    // The rebuilt catalog is handed to the custom-map scan at its end.
    const ScenarioCatalogSlotTable savedSlots = ScenarioCatalogSlots;
    ScenarioCatalogSlots.CustomMap_ScanFolder = [](uint8_t* catalog) {
        StandInService_Record("CustomMap_ScanFolder", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(catalog))});
    };
    std::vector<std::string> byFrame[6];
    uint32_t pageByFrame[6] = {};
    script = [&](int n) {
        if (n < 6) {
            byFrame[n] = services();
            UiNode* stack = Frontend_MainStack();
            pageByFrame[n] = stack != nullptr ? UiPageStack_CurrentPage(stack) : 13;
        }
        if (n == 2) FrontendRequest = 5;
        if (n == 5) UiPage_CloseAll();
    };
    LobbyPlayers[0].progress = 0;
    EXPECT_TRUE(Run());
    EXPECT_TRUE(has(byFrame[3], "CustomMap_ScanFolder")) << "the catalog is rebuilt";
    EXPECT_EQ(pageByFrame[3], 0u);
    EXPECT_EQ(pageByFrame[4], 10u) << "the scenario selection is open";
    EXPECT_NE(ScenarioCatalog, nullptr);
    ScenarioCatalogSlots = savedSlots;
    ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = nullptr;
}

// A host offers its catalog (used size, then its stream, behind the used
// part) once its data table is confirmed, and opens the selection when every
// client reported the levels it holds, withdrawing the offer.
TEST_F(MainLoopTest, RequestFiveOnAHostOffersTheCatalogUntilEveryClientReported) {
    const ScenarioCatalogSlotTable savedSlots = ScenarioCatalogSlots;
    ScenarioCatalogSlots.CustomMap_ScanFolder = [](uint8_t*) {};
    UiTransferMailbox_Reset();
    std::vector<uint8_t> offered;
    uint32_t usedAtOffer = 0, pageAtFrame4 = 13, pageAtFrame6 = 13;
    const uint8_t* offerAtFrame6 = nullptr;
    script = [&](int n) {
        UiNode* stack = Frontend_MainStack();
        if (n == 2) {
            // A host past the frontend's entry barrier.
            NetModeFlags = 2;
            NetSessionPlayerCount = 2;
            for (uint32_t i = 0; i < 2; ++i) {
                LobbyPlayers[i].progress = 0;
                LobbyPlayers[i].dataFlags = 4;
            }
            FrontendRequest = 5;
        }
        if (n == 4) {
            pageAtFrame4 = UiPageStack_CurrentPage(stack);
            if (UiTransfer.offer != nullptr) offered.assign(UiTransfer.offer, UiTransfer.offer + UiTransfer.offerSize);
            usedAtOffer = ScenarioCatalogBytesUsed;
            LobbyPlayers[1].progress |= 1;  // the client's report came
        }
        if (n == 6) {
            pageAtFrame6 = UiPageStack_CurrentPage(stack);
            offerAtFrame6 = UiTransfer.offer;
            UiPage_CloseAll();
        }
    };
    EXPECT_TRUE(Run());
    ASSERT_GE(offered.size(), 4u) << "the host offers its catalog";
    uint32_t size = 0;
    std::memcpy(&size, offered.data(), 4);
    EXPECT_EQ(size, usedAtOffer);
    std::vector<uint8_t> decoded(size);
    uint32_t decodedBytes = 0, error = 0;
    ASSERT_TRUE(PckCodec_DecodeHuffmanRle(size, decoded.data(), static_cast<uint32_t>(offered.size() - 4),
                                          offered.data() + 4, &decodedBytes, &error));
    EXPECT_EQ(decodedBytes, size);
    EXPECT_EQ(std::memcmp(decoded.data(), ScenarioCatalog, size), 0) << "the stream is the catalog's used part";
    EXPECT_EQ(pageAtFrame4, 0u) << "the selection waits for the client's report";
    EXPECT_EQ(pageAtFrame6, 10u);
    EXPECT_EQ(offerAtFrame6, nullptr) << "the offer is withdrawn";
    NetModeFlags = 0;
    NetSessionPlayerCount = 1;
    LobbyPlayers[1] = LobbyPlayerRecord{};
    UiTransferMailbox_Reset();
    ScenarioCatalogSlots = savedSlots;
    ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = nullptr;
}

TEST_F(MainLoopTest, CommandLineStartsRunTheirRecordSilentlyWithTheFlightDone) {
    struct Case {
        const char* option;
        uint32_t view;     // the view at frame 3
        std::string page;  // the service the posted request opened
        uint32_t mainPage;  // the main stack's page at frame 6
    };
    // Entry 3 of view 1 flies to view 13 and posts 2 (the network page: HOST
    // without its keys stops on the setup, a CLIENT=" host that does not
    // resolve on the browser); entry 0 flies to view 12 and posts 5 (the
    // scenario selection opens two frames later); without an option nothing
    // runs.
    const Case cases[] = {{"", 1, "", 0},
                          {"HOST", 13, "", 2},
                          {"CLIENT=\"", 13, "", 1},
                          {"KARTE=\"", 12, "", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TearDown();
        SetUp();
        NetTransportKindCount = 1;
        NetTransportSlots.Initialise = [](uint32_t) { return 0u; };
        NetTransportSlots.Open = [](uint32_t) { return 0u; };
        // The option list holds the whole part, the value behind the name.
        if (*c.option != 0) options[c.option] = std::string(c.option) + "x\"";
        uint32_t viewAtFrame3 = 0, pageAtFrame6 = 0;
        bool flying = true;
        script = [&](int n) {
            if (n == 3) {
                viewAtFrame3 = CurrentId();
                flying = FrontendAnimationRecord.load() != 0;
            }
            if (n == 6) {
                pageAtFrame6 = UiPageStack_CurrentPage(Frontend_MainStack());
                UiPage_CloseAll();
            }
        };
        EXPECT_TRUE(Run());
        EXPECT_EQ(viewAtFrame3, c.view);
        EXPECT_FALSE(flying);
        EXPECT_EQ(pageAtFrame6, c.mainPage);
        EXPECT_TRUE(PlayedSamples().empty()) << "silent";
        if (!c.page.empty()) { EXPECT_TRUE(has(services(), c.page)); }
        NetTransportKindCount = 0;
        NetTransportSlots = NetTransportStubs;
        NetModeFlags = 0;
        LobbyState = 0;
    }
}

// What follows a game: the session is not reached (no level is prepared), so
// the next-level step is called directly after a fake game.
class NextLevelTest : public MainLoopTest {
protected:
    // A campaign record of `rows` rows (level ids 100 + i, file "c<i>.lev",
    // every successor i + 1 by every selection, the last row -1), current id.
    void MakeCampaign(uint32_t rows, uint32_t current, int32_t countField) {
        size_t size = 512 + 384 * rows;
        FrontendCampaignRecord = nullptr;
        void* block = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(size), &block), 0u);
        std::memset(block, 0, size);
        uint8_t* r = static_cast<uint8_t*>(block);
        std::memcpy(r + 184, &countField, 4);
        std::memcpy(r + 196, &current, 4);
        for (uint32_t i = 0; i < rows; ++i) {
            uint8_t* row = r + 512 + 384 * i;
            for (int s = 0; s < 8; ++s) {
                int32_t next = i + 1 < rows ? static_cast<int32_t>(101 + i) : -1;
                std::memcpy(row + 4 * s, &next, 4);
            }
            uint32_t id = 100 + i;
            std::memcpy(row + 256, &id, 4);
            // GCC 12 reads the standard library's insertion of a literal in front of a
            // temporary string as a copy past its end or onto itself; the string grows to
            // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
            std::u16string name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".xyz";
#pragma GCC diagnostic pop
            std::memcpy(row + 268, name.c_str(), (name.size() + 1) * 2);
        }
        campaign_ = block;
        FrontendCampaignRecord = block;
        FrontendCampaignRecordSize = static_cast<uint32_t>(size);
    }
    void TearDown() override {
        if (FrontendCampaignRecord == campaign_ && campaign_ != nullptr) ArenaHooks.Free(campaign_);
        FrontendCampaignRecord = nullptr;
        campaign_ = nullptr;
        MainLoopTest::TearDown();
    }
    std::u16string Path() { return FrontendScenarioPath; }
    void* campaign_ = nullptr;
};

TEST_F(NextLevelTest, WithoutPathOrCampaignTheScenarioSelectionFollows) {
    uint32_t error = 0;
    EXPECT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
    EXPECT_EQ(CurrentId(), 12u);
    EXPECT_EQ(FrontendRequest, 5u);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(NextLevelTest, ALevelThatCannotBeLoadedIsReportedOnceAndTheSelectionFollows) {
    std::u16string path = u"level\\missing.lev";
    std::memcpy(FrontendScenarioPath, path.c_str(), (path.size() + 1) * 2);
    FrontendLevelPrepared = 0;
    uint32_t error = 0;
    EXPECT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
    EXPECT_EQ(ReportedErrors().size(), 1u);
    EXPECT_TRUE(FatalErrors().empty());
    EXPECT_EQ(FrontendScenarioPath[0], 0) << "the path is dropped";
    EXPECT_EQ(FrontendLevelPrepared, 0u);
    EXPECT_EQ(CurrentId(), 12u);
    EXPECT_EQ(FrontendRequest, 5u);
    // A rejected level (57) the same way.
    Frontend_Leave();
    WriteFiles({{"level\\broken.lev", Bytes(64, 0x11), "", 0}});
    path = u"level\\broken.lev";
    std::memcpy(FrontendScenarioPath, path.c_str(), (path.size() + 1) * 2);
    ReportedErrors().clear();
    EXPECT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
    EXPECT_EQ(ReportedErrors(), std::vector<uintptr_t>{57});
    EXPECT_EQ(FrontendRequest, 5u);
}

TEST_F(NextLevelTest, CampaignSuccessorsAndTheirEdges) {
    struct Case {
        const char* name;
        uint32_t rows;
        uint32_t current;
        int32_t countField;
        int32_t selection;
        const char16_t* pathBefore;
        const char16_t* pathTried;  // the level tried (it does not exist: reported); "" none tried
        bool campaignDropped;
        uint32_t recordBytes = 0;   // the record cut to this size and put before an unreadable page (0: whole)
    };
    const Case cases[] = {
        {"successor found", 3, 100, 3, 0, u"", u"level\\c1.lev", true},
        {"negative successor, path set: the same level again", 3, 102, 3, 0, u"level\\c2.lev", u"level\\c2.lev", true},
        {"negative successor, no path", 3, 102, 3, 0, u"", u"", false},
        {"missing row, path set", 3, 150, 3, 0, u"level\\x.lev", u"level\\x.lev", true},
        {"selection 8 out of range", 3, 100, 3, 8, u"", u"", false},
        {"negative selection", 3, 100, 3, -1, u"", u"", false},
        // A game left by the player chose no ending: its level again.
        {"no ending chosen, path set: the same level again", 3, 100, 3, -1, u"level\\c0.lev", u"level\\c0.lev", true},
        {"rows past the record are not read", 3, 101, 9, 0, u"", u"level\\c2.lev", true},
        {"a negative count reads the rows that fit", 3, 100, -5, 0, u"", u"level\\c1.lev", true},
        {"a successor without a row ends the campaign", 3, 101, 2, 0, u"", u"", true},
        // Its row count (+184) and current level (+196) lie past its end.
        {"a record shorter than its header has no rows", 3, 100, 3, 0, u"", u"", false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeCampaign(c.rows, c.current, c.countField);
        std::unique_ptr<GuardedBytes> cut;
        if (c.recordBytes != 0) {
            cut = std::make_unique<GuardedBytes>(campaign_, c.recordBytes);
            ArenaHooks.Free(campaign_);
            campaign_ = nullptr;
            FrontendCampaignRecord = cut->data();
            FrontendCampaignRecordSize = c.recordBytes;
        }
        std::u16string before = c.pathBefore;
        std::memcpy(FrontendScenarioPath, before.c_str(), (before.size() + 1) * 2);
        LevelEndSelection = c.selection;
        LogCapture log;
        uint32_t error = 0;
        EXPECT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
        EXPECT_EQ(CurrentId(), 12u);
        EXPECT_EQ(FrontendRequest, 5u);
        bool tried = *c.pathTried != 0;
        EXPECT_EQ(ReportedErrors().size(), tried ? 1u : 0u);
        EXPECT_TRUE(FatalErrors().empty());
        if (tried) {
            std::string line = "FrontendMainLoop_LoadSelectedLevel: loading \"";
            for (const char16_t* p = c.pathTried; *p; ++p) line += static_cast<char>(*p);
            EXPECT_EQ(log.CountStartingWith(line + "\" failed"), 1u);
            EXPECT_EQ(FrontendScenarioPath[0], 0) << "the path is dropped";
        }
        EXPECT_EQ(FrontendCampaignRecord == nullptr, c.campaignDropped);
        // Only a chosen ending beyond the eight successors is logged.
        EXPECT_EQ(log.CountStartingWith("FrontendMainLoop_SelectCampaignSuccessorLevel: end selection"),
                  c.selection == 8 ? 1u : 0u);
        if (c.selection == 8) {
            EXPECT_TRUE(log.Has("FrontendMainLoop_SelectCampaignSuccessorLevel: end selection 8 out of range"));
        }
        if (c.recordBytes != 0) {
            EXPECT_TRUE(
                log.Has("FrontendMainLoop_SelectCampaignSuccessorLevel: campaign record of 64 bytes has no rows"));
        }
        EXPECT_EQ(FrontendLevelPrepared, 0u);
        LevelEndSelection = 0;
    }
}

TEST_F(NextLevelTest, APreparedLevelOpensItsBriefing) {
    for (const GameFile& f : [] {
             std::vector<GameFile> files;
             for (auto& [path, bytes] : LevelFixture_SampleFiles()) files.push_back({path, bytes, "", 0});
             return files;
         }()) {
        WriteFiles({f});
    }
    std::u16string path = u"level\\sample.lev";
    std::memcpy(FrontendScenarioPath, path.c_str(), (path.size() + 1) * 2);
    uint32_t error = 0;
    LogCapture log;
    EXPECT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
    EXPECT_TRUE(ReportedErrors().empty()) << ReportedErrors()[0] << " " << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(CurrentId(), 10u);
    EXPECT_EQ(FrontendRequest, 8u);
    EXPECT_EQ(FrontendLevelPrepared, 1u);
    EXPECT_NE(LobbyPlayers[0].progress & 0x4, 0u);
    ASSERT_NE(FrontendLevelImage, nullptr);
    EXPECT_NE(FrontendFieldGrid, nullptr) << "the field grid is held beside the level";
    EXPECT_LT(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(FrontendLevelImage) + 176), FrontendLevelImageSize)
        << "the level's word at 176 stays the offset of the grid's path text";
    Frontend_Leave();
    // Freed by the next load or by the fixture.
    FrontendScenarioPath[0] = 0;
}

// The next-level step on a client whose host fell silent during the game
// (the main loop itself leads a network game left to the main menu; the
// step still prepares a level path it is given): its level is prepared
// locally and its briefing opens. The
// session ended in the game, so the frontend's page tick, which may run
// between the preparation and the request's next step, must not lose the
// host a second time: that cleared the local record's progress, and the
// request waited for ever for a level it held.
TEST_F(NextLevelTest, AClientThatLostItsHostInTheGameGetsItsBriefingBack) {
    for (auto& [path, bytes] : LevelFixture_SampleFiles()) WriteFiles({{path, bytes, "", 0}});
    const std::u16string path = u"level\\sample.lev";
    std::memcpy(FrontendScenarioPath, path.c_str(), (path.size() + 1) * 2);
    LobbyPlayerRecord savedPlayers[2];
    std::memcpy(savedPlayers, LobbyPlayers, sizeof savedPlayers);
    const NetTransportSlotTable savedTransport = NetTransportSlots;
    uint64_t (*savedClock)() = NetLockstepSlots.ClockMicros;
    void* savedBlock = PlayerSelectionBlockTable[0];
    static uint64_t now;
    now = 1000000;
    NetLockstepSlots.ClockMicros = [] { return now; };
    NetTransportSlots = NetTransportStubs;
    NetLockstepPeer.clientPacer = {};

    // The client c1 (id 1) of the host h (id 0), both past the start barrier.
    NetModeFlags = 1;
    LobbyState = 5;
    NetSessionPlayerCount = 2;
    NetLocalPlayerId = 1;
    const char16_t* names[2] = {u"h", u"c1"};
    for (uint32_t i = 0; i < 2; ++i) {
        LobbyPlayers[i] = {};
        LobbyPlayers[i].playerId = i;
        std::memcpy(LobbyPlayers[i].name, names[i], (std::char_traits<char16_t>::length(names[i]) + 1) * 2);
        LobbyPlayers[i].syncArrivals = 1;
    }
    // The game's watch over the host runs out.
    NetHostTimeout = 1;
    NetLockstep_ClientLoseHost();
    ASSERT_EQ(NetModeFlags, 0u);
    now += 5000000;  // alone for five seconds, then the game is left

    uint32_t error = 0;
    ASSERT_TRUE(FrontendMainLoop_NextCampaignLevel(&error));
    EXPECT_EQ(FrontendRequest, 8u);
    ASSERT_NE(FrontendLevelImage, nullptr) << "prepared locally, no payload awaited";
    now += 50000;
    Frontend_PageTick(FrontendRoot);
    FrontendMainLoop_TransferStep(FrontendRoot, FrontendRequest);
    EXPECT_EQ(FrontendRequest, 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 12u) << "the briefing opened";
    EXPECT_EQ(LobbyState, 0u) << "a local frontend";

    Frontend_Leave();
    FrontendScenarioPath[0] = 0;
    LobbyState = 0;
    NetLocalPlayerId = 0;
    LocalPlayerNumber = 0;
    std::memcpy(LobbyPlayers, savedPlayers, sizeof savedPlayers);
    PlayerSelectionBlockTable[0] = savedBlock;
    NetTransportSlots = savedTransport;
    NetLockstepSlots.ClockMicros = savedClock;
    NetLockstepPeer.clientPacer = {};
}

// A network session's players through a game, a leave and the level
// prepared again after it, on the host and on a staying client, by who
// leaves and when (a table). The host h (id 0), c2 (id 1, joined first) and
// c1 (id 2) played on bases 1, 2 and 1; every settings file holds an old
// name. Whoever stays keeps its name and its base, the host's record too,
// alike on every peer whenever the leave reached it: before the game ended,
// or on a client after the host had prepared the level again and before it
// reached the client. The briefing names the local player's own base.
TEST_F(NextLevelTest, PlayersKeepTheirNamesAndBasesThroughALeaveAndTheLevelPreparedAgain) {
    struct Player {
        uint32_t id;
        const char16_t* name;
        uint32_t base;
    };
    enum class When { kNobody, kBeforeTheRestart, kBeforeTheLevelArrives };
    struct Case {
        const char* what;
        uint32_t mode;    // 2 the host's view, 1 a client's
        uint32_t local;   // the local player's id
        uint32_t leaver;  // its id (when somebody leaves)
        When when;
        std::vector<Player> after;
    };
    const Player h{0, u"h", 1}, c2{1, u"c2", 2}, c1{2, u"c1", 1};
    const Case cases[] = {
        {"nobody leaves, on the host", 2, 0, 0, When::kNobody, {h, c2, c1}},
        {"nobody leaves, on a client", 1, 2, 0, When::kNobody, {h, c2, c1}},
        {"the lower-numbered client leaves, on the host", 2, 0, 1, When::kBeforeTheRestart, {h, c1}},
        {"the lower-numbered client leaves, on the client that stays", 1, 2, 1, When::kBeforeTheRestart, {h, c1}},
        {"the lower-numbered client leaves after the host prepared the level, on the client that stays", 1, 2, 1,
         When::kBeforeTheLevelArrives, {h, c1}},
        {"the higher-numbered client leaves, on the host", 2, 0, 2, When::kBeforeTheRestart, {h, c2}},
        {"the higher-numbered client leaves, on the client that stays", 1, 1, 2, When::kBeforeTheRestart, {h, c2}},
    };
    for (auto& [path, bytes] : LevelFixture_SampleFiles()) WriteFiles({{path, bytes, "", 0}});
    // A settings block to hold the old name (without one nothing is stored).
    const bool hadSettings = Settings_Block() != nullptr;
    if (!hadSettings) Settings_Load();
    const SettingsSnapshot savedSettings = Settings_TakeSnapshot();
    const NetTransportSlotTable savedTransport = NetTransportSlots;
    LobbyPlayerRecord savedPlayers[3];
    std::memcpy(savedPlayers, LobbyPlayers, sizeof savedPlayers);
    NetTransportSlots = NetTransportStubs;
    const char16_t oldName[20] = u"old name";
    Settings_SetBytes(sizeof oldName, oldName, kSettingsPlayerName);
    const std::u16string level = u"level\\sample.lev";
    // The frontend built again after the game completes its sync point here
    // (the peers' lockstep is not part of this test).
    script = [](int) { FrontendWaitFlags &= ~0x10u; };
    // The session as the game left it on this peer.
    auto session = [&](const Case& c) {
        NetModeFlags = c.mode;
        LobbyState = c.mode == 2 ? 4 : 5;
        NetLocalPlayerId = c.local;
        NetSessionPlayerCount = 3;
        const Player before[3] = {h, c2, c1};
        for (uint32_t i = 0; i < 3; ++i) {
            LobbyPlayers[i] = {};
            LobbyPlayers[i].playerId = before[i].id;
            std::u16string(before[i].name).copy(LobbyPlayers[i].name, 19);
            LobbyPlayers[i].faction = before[i].base;
            LobbyPlayers[i].timeout = i == 0 ? -1 : kNetLockstepTimeout;
        }
        std::memcpy(FrontendScenarioPath, level.c_str(), (level.size() + 1) * 2);
    };
    // The leave as it reaches this peer: the host drops the client, a client
    // hears of it from the host.
    auto leave = [](const Case& c) {
        if (c.mode == 2) {
            LobbyPlayers[NetSessionPlayers_FindId(c.leaver)].timeout = 1;
            NetLockstepChannel_DropSilent(NetFrontendChannel);
            return;
        }
        alignas(4) uint8_t left[32] = {};
        NetPacket_SetWord(left, 0, kPacketPlayerLeft);
        NetPacket_SetWord(left, 16, c.leaver);
        NetLockstepChannel_ClientPlayerLeft(NetFrontendChannel, left);
    };
    // The level bundle the host offers after the game, as a client receives it.
    Bytes bundle;
    {
        session(cases[0]);
        uint32_t error = 0;
        ASSERT_TRUE(FrontendMainLoop_NextCampaignLevel(&error)) << error;
        ASSERT_NE(UiTransfer.offer, nullptr);
        bundle.assign(UiTransfer.offer, UiTransfer.offer + UiTransfer.offerSize);
        FrontendScenarioSession_ReleaseOffer();
        FrontendScenario_ReleaseHeldLevel();
        Frontend_Leave();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(c);
        if (c.when == When::kBeforeTheRestart) leave(c);
        uint32_t error = 0;
        ASSERT_TRUE(FrontendMainLoop_NextCampaignLevel(&error)) << error;
        if (c.mode == 1) {
            EXPECT_EQ(FrontendScenarioTransferState, 5u) << "the client awaits the host's level";
            if (c.when == When::kBeforeTheLevelArrives) leave(c);
            ASSERT_TRUE(TransferScenario_Receive(5, bundle));
            FrontendScenarioTransfer();
        }
        ASSERT_NE(FrontendLevelImage, nullptr);
        ASSERT_EQ(LobbyPlayers_Used(), c.after.size());
        for (uint32_t i = 0; i < c.after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(LobbyPlayers[i].playerId, c.after[i].id);
            EXPECT_EQ(std::u16string(LobbyPlayers[i].name), c.after[i].name) << "no name from a settings file";
            EXPECT_EQ(LobbyPlayers[i].faction, c.after[i].base);
        }
        uint32_t base = 0;
        for (const Player& p : c.after) base = p.id == c.local ? p.base : base;
        FrontendMissionBriefingPage_Initialize(FrontendRoot);
        const auto* text =
            reinterpret_cast<const UiTextBlock*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kBriefingTextBlock);
        const uint32_t number = static_cast<const LevelImage*>(FrontendLevelImage)->levelNumber;
        EXPECT_EQ(text->text, kBriefingTextBase + 16 * number + base) << "the briefing of the local player's own base";
        MissionBriefingPage_Release(FrontendRoot);
        FrontendScenarioSession_ReleaseOffer();
        FrontendScenario_ReleaseHeldLevel();
        UiTransferMailbox_ClearReceived();
        FrontendScenarioTransferState = 0;
        NetCommandQueue_ResetFrontend();
        Frontend_Leave();
    }
    script = nullptr;
    FrontendScenarioPath[0] = 0;
    FrontendLevelPrepared = 0;
    NetModeFlags = 0;
    LobbyState = 0;
    NetLocalPlayerId = 0;
    NetSessionPlayerCount = 1;
    std::memcpy(LobbyPlayers, savedPlayers, sizeof savedPlayers);
    NetTransportSlots = savedTransport;
    Settings_RestoreSnapshot(savedSettings);
    if (!hadSettings) Settings_Release();
}

TEST_F(MainLoopTest, PersistentFieldsGoBackIntoTheTemplates) {
    Enter(1);
    uint8_t* live = reinterpret_cast<uint8_t*>(FrontendRoot);
    uint32_t text = 0x2345;
    std::memcpy(live + kFrontendPersistentText, &text, 4);
    std::memcpy(live + kFrontendPersistentEdit, "edit text", 10);
    Frontend_Leave();
    EXPECT_EQ(std::memcmp(FrontendTemplate() + kFrontendPersistentText, &text, 4), 0);
    uint32_t inGameWord = 0;
    std::memcpy(&inGameWord, InGamePageTemplate() + kInGameInfoLineValue, 4);
    EXPECT_EQ(inGameWord, 0x2345u);
    const uint32_t firstInfoLine = 274;
    std::memcpy(InGamePageTemplate() + kInGameInfoLineValue, &firstInfoLine, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(FrontendTemplate() + kFrontendPersistentEdit), "edit text");
    Enter(1);
    EXPECT_STREQ(reinterpret_cast<const char*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendPersistentEdit),
                 "edit text");
    std::memset(FrontendTemplate() + kFrontendPersistentEdit, 0, 128);
    std::memset(FrontendTemplate() + kFrontendPersistentText, 0, 4);
}

TEST_F(MainLoopTest, TimersCountDownAndAdvanceOnlyWhileAFlightRuns) {
    FrontendStepWait = 2;
    FrontendTimer_CountDownStepWait();
    FrontendTimer_CountDownStepWait();
    FrontendTimer_CountDownStepWait();
    EXPECT_EQ(FrontendStepWait.load(), 0u);
    FrontendAnimationRecord = 0;
    FrontendAnimationClock = 5;
    FrontendTimer_AdvanceAnimation();
    EXPECT_EQ(FrontendAnimationClock.load(), 5u);
    FrontendAnimationRecord = -1;
    FrontendTimer_AdvanceAnimation();
    EXPECT_EQ(FrontendAnimationClock.load(), 6u);
    FrontendAnimationRecord = 0;
}

TEST_F(MainLoopTest, NetworkStepRunsAtMostEveryFourthPulse) {
    LobbyState = 0;
    FrontendLock = 0;
    FrontendStepWait = 0;
    uint32_t count = FrontendStepCount;
    Frontend_NetworkStep();
    EXPECT_EQ(FrontendStepCount, count + 1);
    EXPECT_EQ(FrontendStepWait.load(), 4u);
    Frontend_NetworkStep();
    EXPECT_EQ(FrontendStepCount, count + 1);
    FrontendStepWait = 0;
    FrontendLock = -1;  // held: skipped
    Frontend_NetworkStep();
    EXPECT_EQ(FrontendStepCount, count + 1);
    FrontendLock = 0;
}

}  // namespace
