// Every way out of a network session takes the same steps: one table row per
// road (the lobby's Leave and Back, the faction setup's and the briefing's
// Leave before and after a game, the leave key, the host lost in the lobby
// and in the frontend lockstep, the level discarded on the host and on a
// client, the host's way back to the menu on the host and on a client, the
// game that came back local), each started from a session in full swing,
// and every step checked after it: the network mode, the main random
// generator, the frontend queue, the transfer awaited, the own record and
// counts, the emblem read again by the next join, the client's lobby rows,
// the socket, the landing (a new session id on the session list) and its
// own line, read back from the message window whether that window held
// only the session's lines (a chat line, a join) or was full of earlier
// ones too: the session's lines go, the earlier ones stay. Then the host's
// own leave as its clients hear it, in their lobby and on a session page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "data/asset_common.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend_messages.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "net/session_lobby.h"
#include "net/transfer_mailbox.h"
#include "tests/fixtures/str_page.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kQ = 0x30071;

int closes, shutdowns;

enum class Landing { kMainMenu, kBrowser, kStays };

struct Road {
    const char* what;
    uint32_t mode;   // NetModeFlags before
    uint32_t state;  // LobbyState before
    uint32_t page;   // the main stack's page before
    void (*leave)();
    Landing landing;
    const char16_t* line;  // the line the road posts to the message window, or null
    const char* logged;    // a log line that names the host, or null
};

void setName(char16_t* out, const char16_t* name) {
    std::memset(out, 0, 40);
    for (uint32_t i = 0; name[i] != 0 && i < 19; ++i) out[i] = name[i];
}

class SessionLeaveTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // The network messages' texts of the sample game directory.
        for (const SampleTextPage& page : SampleTextPages()) {
            if (page.page != 255) continue;
            WriteFiles({{page.path, page.bytes, "", 0}});
            const std::u16string path(page.path.begin(), page.path.end());
            uintptr_t out = 0;
            ASSERT_TRUE(TextPage_Load(page.page, path.c_str(), &out)) << page.path;
        }
        TextLanguage_Select(kLanguageEnglish);
        Enter(1);
        saved_ = NetTransportSlots;
        NetTransportSlots.Close = [] { ++closes; };
        NetTransportSlots.Shutdown = [] { ++shutdowns; };
    }
    void TearDown() override {
        NetTransportSlots = saved_;
        NetModeFlags = 0;
        LobbyState = 0;
        NetSessionPlayerCount.store(1);
        NetLocalPlayerId = 0;
        NetLobby_Reset();
        NetGamePage = NetGamePageState{};
        FrontendWaitFlags = 0;
        FrontendAnimationRecord.store(0);
        NetFrontendLockstep.localEmblemLoaded = 0;
        Random_UsePrimary();
        NetCommandQueue_ResetFrontend();
        UiTransferMailbox_ClearReceived();
        FrontendMessages_Clear();
        FrontendTest::TearDown();
    }
    // A session of three (the host "h", clients "c1" and "c2") in full swing
    // on this peer, host or client by `mode`.
    void StartSession(const Road& road) {
        NetModeFlags = road.mode;
        LobbyState = road.state;
        NetSessionPlayerCount.store(3);
        const char16_t* names[3] = {u"h", u"c1", u"c2"};
        for (uint32_t i = 0; i < 3; ++i) {
            LobbyPlayers[i] = LobbyPlayerRecord{};
            LobbyPlayers[i].playerId = i;
            setName(LobbyPlayers[i].name, names[i]);
            LobbyPlayers[i].progress = 7;
            LobbyPlayers[i].playerFlags = 1;
            LobbyPlayers[i].dataFlags = 7;
            LobbyPlayers[i].syncArrivals = 1;
        }
        NetLocalPlayerId = road.mode == 1 ? 1 : 0;
        // A client's lobby rows as the host's session packets gave them.
        NetLobby_Reset();
        if (road.mode == 1) {
            NetLobby.lobbyCount = 3;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t type = kPacketSession;
                std::memcpy(NetLobby.rows[k], &type, 4);
                std::memcpy(NetLobby.rows[k] + 40, &k, 4);
                setName(reinterpret_cast<char16_t*>(NetLobby.rows[k] + 56), names[k]);
            }
        }
        NetFrontendLockstep.fixedPlayers = 3;
        // The emblem the join read (the next join reads it again).
        NetFrontendLockstep.localEmblemLoaded = 1;
        Random_Seed(1234);
        Random_UseSecondary();
        NetCommandQueue_ResetFrontend();
        NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
        UiTransferMailbox_AwaitPayload();
        FrontendLevelPrepared = 1;
        FrontendWaitFlags = 0;
        NetHostTimeout.store(1);
        NetLockstepPeer = NetLockstepPeerState{};
        NetSessionAdvertSelection = 0;
        UiPageStack_ShowPage(road.page, Frontend_MainStack());
        // A flight under way to another view (its end would land there).
        FrontendAnimationRecord.store(10);
        closes = shutdowns = 0;
    }
    // The window's lines, newest first, as it shows them.
    std::vector<std::u16string> Shown() {
        auto* list = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageList);
        UiMessageLines_Collect(kFrontendMessagesShown, list);
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < list[0]; ++i) lines.emplace_back(Ptr32_ToPointer<const char16_t>(list[1 + i]));
        return lines;
    }
    // The window emptied, or filled with as many lines from before the
    // session as it shows; then the session's own lines: c2's chat line,
    // sent in three commands, and the line that c1 joined.
    void FillWindow(bool full) {
        FrontendMessages_Clear();
        const uint32_t mode = NetModeFlags;
        NetModeFlags = 0;
        for (uint32_t i = 0; full && i < kFrontendMessagesShown; ++i) {
            const std::u16string line = u"earlier line " + std::u16string(1, static_cast<char16_t>(u'1' + i));
            FrontendMessages_Post(line.c_str());
        }
        NetModeFlags = mode;
        if (!NetMode_Networked()) return;
        LobbyChatCommand_BeginMessage(2, 0, 0, 0xFFFFFF00u);
        LobbyChatCommand_AppendText(2, 0, 'o', 'h' | 'e' << 8 | 'l' << 16 | 'l' << 24);
        LobbyChatCommand_PostMessage(2, 0, 0, 0);
        char16_t joined[kFrontendMessagesNameUnits] = u"c1";  // a record's whole name field
        FrontendMessages_PostWithName(kTextPlayerJoined, joined);
    }
    NetTransportSlotTable saved_{};
    LogCapture log_;
};

constexpr const char16_t* kClientLeft = u"You left the network game of h.";
constexpr const char16_t* kHostLost = u"The connection to the host h is lost; the network game is over.";

const Road kRoads[] = {
    {"the client lobby's Leave", 1, 3, 4, [] { NetGamePage_LeaveNetwork(nullptr); }, Landing::kMainMenu, nullptr, nullptr},
    {"the host lobby's Leave", 2, 2, 3, [] { NetGamePage_LeaveNetwork(nullptr); }, Landing::kMainMenu, nullptr, nullptr},
    {"the client lobby's Back to the session list", 1, 3, 4, [] { NetGamePage_ReturnToBrowser(nullptr); },
     Landing::kBrowser, nullptr, nullptr},
    {"the faction setup's Leave", 1, 5, kFactionSetupMainPage, [] { FactionSetupPage_Back(nullptr); },
     Landing::kMainMenu, kClientLeft, nullptr},
    {"the briefing's Leave before a game", 1, 5, 12, [] { MissionBriefingPage_Back(nullptr); }, Landing::kMainMenu,
     kClientLeft, nullptr},
    {"the briefing's Leave after a game", 1, 5, 12, [] { MissionBriefingPage_Discard(nullptr); }, Landing::kMainMenu,
     kClientLeft, nullptr},
    {"the host's leave key", 2, 4, 12, [] { Frontend_DispatchKey(0x30, kQ); }, Landing::kMainMenu,
     u"The network game of h is closed.", nullptr},
    {"the client's leave key", 1, 5, 11, [] { Frontend_DispatchKey(0x30, kQ); }, Landing::kMainMenu, kClientLeft,
     nullptr},
    {"the host lost in the lobby", 1, 3, 4, [] { NetSession_ClientLobbyTimeout(nullptr); }, Landing::kBrowser, kHostLost,
     "network: lost the connection to the host \"h\" of the lobby, back to the session list"},
    {"the host lost on a session page", 1, 5, 12, [] { NetSession_ClientLoseHost(); }, Landing::kMainMenu, kHostLost,
     "network: lost the connection to the host \"h\", the session ended"},
    {"the level discarded by the host, on a client", 1, 5, 12, [] { LobbyCommand_DiscardBundle(0, 0, 0, 0); },
     Landing::kStays, u"The host h ended the network game.", "network: the host \"h\" discarded the level, the session ended"},
    {"the level discarded by the host, on the host", 2, 4, 12, [] { LobbyCommand_DiscardBundle(0, 0, 0, 0); },
     Landing::kStays, nullptr, nullptr},
    // The host's Back on the level list or the faction setup (ROM action 0),
    // and on the briefing before a game (the start with ROM action 0).
    {"the host's Back on a session page, on a client", 1, 5, kFactionSetupMainPage,
     [] { FrontendCommand_RunRomAction(0, 0, 0, 0); }, Landing::kMainMenu, u"The host h ended the network game.",
     "network: the host \"h\" ended the session"},
    {"the host's Back on a session page, on the host", 2, 4, 10, [] { FrontendCommand_RunRomAction(0, 0, 0, 0); },
     Landing::kMainMenu, nullptr, "network: ended the session, back to the main menu"},
    {"the host's Back on the briefing before a game, on a client", 1, 5, 12,
     [] { LobbyCommand_StartSession(0, 0, 0, 0); }, Landing::kMainMenu, u"The host h ended the network game.",
     "network: the host \"h\" ended the session"},
    {"the host's way back to the menu in its lobby, on a client", 1, 3, 4,
     [] { FrontendCommand_RunRomAction(0, 0, 0, 0); }, Landing::kBrowser, u"The host h ended the network game.",
     "network: the host \"h\" ended the session"},
    {"a game that came back local", 1, 0, 0,
     [] {
         NetModeFlags = 0;  // the game's lockstep ended the session
         NetGamePage_SessionOver("the network game was left, back to the main menu");
     },
     Landing::kStays, nullptr, nullptr},
};

TEST_F(SessionLeaveTest, EveryRoadOutOfASessionTakesEveryStep) {
    for (const Road& road : kRoads) {
        // Each road from an empty window and from a full one: its own line
        // is the newest either way, and a road without a line adds none.
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(road.what) + (full ? ", the window full" : ", the window empty"));
            StartSession(road);
            FillWindow(full);
            ASSERT_NE(RandomHook_Next, &Random_Next);
            const uint32_t session = NetSessionId.load();
            const std::vector<std::u16string> before = Shown();
            LogCapture log;
            road.leave();
            EXPECT_FALSE(NetMode_Networked());
            EXPECT_EQ(RandomHook_Next, &Random_Next) << "the main random generator in use";
            EXPECT_EQ(NetCommandQueue_FrontendCount(), 0) << "nothing of the session queued";
            EXPECT_EQ(UiTransfer.buffer, 0u) << "no transfer awaited";
            EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
            EXPECT_EQ(NetLocalPlayerId, 0u);
            EXPECT_EQ(LobbyPlayers[0].playerId, 0u);
            EXPECT_EQ(LobbyPlayers[0].name[0], 0);
            EXPECT_EQ(LobbyPlayers[0].progress, 0u);
            EXPECT_EQ(LobbyPlayers[0].playerFlags, 0u);
            EXPECT_EQ(LobbyPlayers[0].dataFlags, 0u);
            EXPECT_EQ(NetFrontendLockstep.localEmblemLoaded, 0u) << "the next join reads the emblem again";
            EXPECT_EQ(NetLobby.lobbyCount, 0u) << "a client's lobby count reset";
            EXPECT_EQ(NetFrontendLockstep.fixedPlayers, 0u);
            const bool browser = road.landing == Landing::kBrowser;
            EXPECT_EQ(closes, browser ? 0 : 1) << "the socket closed, except for the session list";
            EXPECT_EQ(shutdowns, browser ? 0 : 1);
            EXPECT_EQ(LobbyState, browser ? 1u : 0u);
            if (road.landing == Landing::kMainMenu) {
                EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u) << "the main menu";
                EXPECT_EQ(AssetBytes_Get32(FrontendCurrentRomRecord, 8), kFrontendMainMenuRecord);
                EXPECT_EQ(FrontendAnimationRecord.load(), 0) << "no flight lands elsewhere afterwards";
                EXPECT_EQ(View()->kindFlags & kViewNotDrawn, 0u);
                EXPECT_EQ(FrontendRequest, 0u);
                EXPECT_EQ(FrontendLevelPrepared, 0u);
            } else if (browser) {
                EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 1u) << "the session list";
                EXPECT_EQ(NetSessionAdvertSelection, -1) << "no row selected: every row can be chosen";
                EXPECT_NE(NetSessionId.load(), session) << "a new session id: the next join is a new player's";
            }
            // The session's lines went; those from before it stay.
            std::vector<std::u16string> kept;
            for (const std::u16string& line : before) {
                if (line.rfind(u"earlier line ", 0) == 0) kept.push_back(line);
            }
            ASSERT_EQ(before.size() - kept.size(), 2u) << "the session's chat line and join line shown before";
            ASSERT_EQ(before[1], u"c2: hello");
            const std::vector<std::u16string> shown = Shown();
            if (road.line != nullptr) {
                ASSERT_FALSE(shown.empty()) << "no line";
                EXPECT_EQ(shown[0], road.line);
                kept.resize(std::min<size_t>(kept.size(), kFrontendMessagesShown - 1));
                EXPECT_EQ(std::vector<std::u16string>(shown.begin() + 1, shown.end()), kept) << "one line added";
            } else {
                EXPECT_EQ(shown, kept) << "no line added";
            }
            if (road.logged != nullptr) { EXPECT_TRUE(log.Has(road.logged)) << log.Text(); }
        }
    }
}

// The game after a session is the local player's alone, whichever side
// ended the session: the way out leaves no name of the session in the one
// record (on a client the host's, on the host the name it hosted under),
// and the frontend entered after that local game names the player by the
// settings' player name, as its results page then shows it.
TEST_F(SessionLeaveTest, TheNextLocalGameNamesThePlayerByItsSettingsName) {
    const char* const roads[] = {
        "the briefing's Leave after a game",
        "the client's leave key",
        "the host's Back on a session page, on a client",
        "the host's Back on a session page, on the host",
        "the host's leave key",
        "the level discarded by the host, on a client",
        "the host lost on a session page",
        "a game that came back local",
    };
    const bool hadSettings = Settings_Block() != nullptr;
    if (!hadSettings) Settings_Load();
    const SettingsSnapshot saved = Settings_TakeSnapshot();
    char16_t own[20] = {};
    setName(own, u"own name");
    Settings_SetBytes(sizeof own, own, kSettingsPlayerName);
    for (const char* what : roads) {
        SCOPED_TRACE(what);
        const Road* road = std::find_if(std::begin(kRoads), std::end(kRoads),
                                        [&](const Road& r) { return std::string(r.what) == what; });
        ASSERT_NE(road, std::end(kRoads));
        StartSession(*road);
        road->leave();
        ASSERT_FALSE(NetMode_Networked());
        EXPECT_EQ(LobbyPlayers_Used(), 1u);
        EXPECT_EQ(LobbyPlayers[0].name[0], 0) << "no name of the session";
        // The local game starts from the main menu; after it the frontend
        // is entered again for its results.
        Frontend_Leave();
        Enter(1);
        EXPECT_EQ(std::u16string(LobbyPlayers[0].name), u"own name");
        EXPECT_EQ(LobbyPlayers_Used(), 1u);
    }
    Settings_RestoreSnapshot(saved);
    if (!hadSettings) Settings_Release();
}

// The lines of a host that ended the session or was lost are the program's
// own texts: the network page of the game's data (as the sample's) lacks
// them, and they show whole in either language.
TEST_F(SessionLeaveTest, TheProgramsOwnLinesShowInBothLanguages) {
    struct Case {
        uint32_t language;
        const Road& road;
        const char16_t* line;
    };
    const Case cases[] = {
        {kLanguageEnglish, kRoads[12], u"The host h ended the network game."},
        {kLanguageGerman, kRoads[12], u"Der Spielleiter h hat das Netzwerkspiel beendet."},
        {kLanguageEnglish, kRoads[8], kHostLost},
        {kLanguageGerman, kRoads[8], u"Die Verbindung zum Spielleiter h ist abgebrochen; das Netzwerkspiel ist beendet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road.what) + (c.language == kLanguageGerman ? ", German" : ", English"));
        TextLanguage_Select(c.language);
        StartSession(c.road);
        FillWindow(false);
        c.road.leave();
        EXPECT_EQ(Shown(), std::vector<std::u16string>{c.line});
    }
    TextLanguage_Select(kLanguageEnglish);
}

// A client dropped before the host's record came (it stalled at the start)
// still names its host: the lobby's first row gives the name.
TEST_F(SessionLeaveTest, ALostHostIsNamedByTheLobbyRowBeforeItsRecordCame) {
    StartSession(kRoads[9]);
    NetSessionPlayerCount.store(0);
    std::memset(LobbyPlayers[0].name, 0, sizeof LobbyPlayers[0].name);
    NetSession_ClientLoseHost();
    EXPECT_TRUE(log_.Has("network: lost the connection to the host \"h\", the session ended")) << log_.Text();
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
}

// A client's way back to the menu is its leave: on the others' screens it
// takes nobody to the menu and ends nobody's session; the client goes with
// its line, once, however often its way back (by the page's command or the
// briefing's start with action 0) comes.
TEST_F(SessionLeaveTest, AClientsWayBackToTheMenuIsItsLeave) {
    StartSession(kRoads[0]);
    NetModeFlags = 1;
    LobbyState = 5;
    UiPageStack_ShowPage(kFactionSetupMainPage, Frontend_MainStack());
    FillWindow(false);
    LogCapture log;
    FrontendCommand_RunRomAction(2, 0, 0, 0);
    LobbyCommand_StartSession(2, 0, 0, 0);
    EXPECT_EQ(NetModeFlags, 1u);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), kFactionSetupMainPage);
    EXPECT_EQ(log.CountStartingWith("network: player 2 \"c2\" left the session"), 1u) << log.Text();
    const std::vector<std::u16string> shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], u"c2 left the game.");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"c2 left the game."), 1) << "one line";
}

// Every way a player goes reads one line on every other screen, one
// wording to a case in each language: it left (its leave, the way back to
// the menu its Leave, Back or leave key sends, ran here), or the host
// dropped it because it no longer answered (its time-out ran out, or it
// did not answer the lobby by the start; a client hears it from the host),
// or the host removed it (the kick). Each road from a session of three in
// full swing, c2 the one who goes, on the host and on c1, in the lobby and
// on a session page; then a second word of the same going (the host's
// report that follows a leave, a report that comes twice, a count that
// finds nothing more) adds no line, and c2 is gone from the list.
TEST_F(SessionLeaveTest, EveryWayAPlayerGoesReadsOneLineOnEveryOtherScreen) {
    constexpr uint32_t kHostSession = 0x5151;
    static const auto fromHost = [](uint32_t typeWord, uint32_t word16) {
        alignas(4) uint8_t packet[32] = {};
        NetPacket_SetWord(packet, 0, typeWord);
        NetPacket_SetWord(packet, 4, kHostSession);
        NetPacket_SetWord(packet, 16, word16);
        NetPeerAddress from = NetGamePage.hostAddress;
        if (LobbyState == 3) {
            NetSession_HandleClientLobbyPacket(&from, packet, FrontendRoot);
        } else {
            NetSession_HandleClientLockstepPacket(&from, packet, FrontendRoot);
        }
    };
    static const auto reportedGone = [] { fromHost(kPacketPlayerLeft, 2); };
    static const auto leaves = [] { FrontendCommand_RunRomAction(2, 0, 0, 0); };
    struct Case {
        const char* what;
        uint32_t mode, state, page;
        void (*prepare)();  // or null
        void (*go)();
        void (*again)();
        uint32_t language;
        const char16_t* line;
    };
    constexpr const char16_t* kLeft = u"c2 left the game.";
    constexpr const char16_t* kDropped = u"c2 no longer answered and was dropped from the game.";
    const Case cases[] = {
        {"c2's Back in the lobby, on the host", 2, 2, 3, nullptr, leaves, [] { Lobby_HostDropSilentPlayers(nullptr); },
         kLanguageEnglish, kLeft},
        {"c2's Back in the lobby, on c1", 1, 3, 4, nullptr, leaves, reportedGone, kLanguageEnglish, kLeft},
        {"c2's Back in the lobby, on c1, in German", 1, 3, 4, nullptr, leaves, reportedGone, kLanguageGerman,
         u"c2 ist gegangen."},
        {"c2's Leave on the faction setup, on the host", 2, 4, kFactionSetupMainPage, nullptr, leaves,
         [] { Lobby_ScanPlayerTimeouts(); }, kLanguageEnglish, kLeft},
        {"c2's Leave on the faction setup, on c1", 1, 5, kFactionSetupMainPage, nullptr, leaves, reportedGone,
         kLanguageEnglish, kLeft},
        {"c2's leave before its record came, on c1", 1, 5, 10, [] { NetSessionPlayerCount.store(2); }, leaves,
         reportedGone, kLanguageEnglish, kLeft},
        {"c2 fell silent in the lobby, on the host", 2, 2, 3, [] { LobbyPlayers[2].timeout = 1; },
         [] { Lobby_HostDropSilentPlayers(nullptr); }, [] { Lobby_HostDropSilentPlayers(nullptr); }, kLanguageEnglish,
         kDropped},
        {"c2 fell silent in the lobby, on the host, in German", 2, 2, 3, [] { LobbyPlayers[2].timeout = 1; },
         [] { Lobby_HostDropSilentPlayers(nullptr); }, [] { Lobby_HostDropSilentPlayers(nullptr); }, kLanguageGerman,
         u"c2 antwortete nicht mehr und wurde aus dem Spiel genommen."},
        {"c2 silent by the start, on the host", 2, 2, 3,
         [] {
             LobbyPlayers[2].timeout = kLobbyTimeout - kStartSilenceFrames;
             NetGamePage.startPending = 3;
         },
         [] { NetSession_HostLobbyStep(FrontendRoot); }, [] { Lobby_ScanPlayerTimeouts(); }, kLanguageEnglish, kDropped},
        {"c2 dropped from the lobby, on c1", 1, 3, 4, nullptr, reportedGone, reportedGone, kLanguageEnglish, kDropped},
        {"c2 kicked, on the host", 2, 2, 3, [] { NetGamePage.selectedRow = 2; },
         [] { Lobby_KickSelectedPlayer(nullptr); }, [] { Lobby_HostDropSilentPlayers(nullptr); }, kLanguageEnglish,
         u"c2 was removed from the game by the host."},
        {"c2 kicked, on the host, in German", 2, 2, 3, [] { NetGamePage.selectedRow = 2; },
         [] { Lobby_KickSelectedPlayer(nullptr); }, [] { Lobby_HostDropSilentPlayers(nullptr); }, kLanguageGerman,
         u"c2 wurde vom Spielleiter aus dem Spiel genommen."},
        {"c2 fell silent on the faction setup, on the host", 2, 4, kFactionSetupMainPage,
         [] { LobbyPlayers[2].timeout = 1; }, [] { Lobby_ScanPlayerTimeouts(); }, [] { Lobby_ScanPlayerTimeouts(); },
         kLanguageEnglish, kDropped},
        {"c2 dropped on the faction setup, on c1", 1, 5, kFactionSetupMainPage, nullptr, reportedGone, reportedGone,
         kLanguageEnglish, kDropped},
        {"c2 dropped before its record came, on c1", 1, 5, 10, [] { NetSessionPlayerCount.store(2); }, reportedGone,
         reportedGone, kLanguageEnglish, kDropped},
    };
    uint64_t (*savedClock)() = NetLockstepSlots.ClockMicros;
    // Every reading a frame later: every count counts.
    NetLockstepSlots.ClockMicros = [] {
        static uint64_t now = 1000000;
        return now += 16667;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLanguage_Select(c.language);
        StartSession(kRoads[c.mode == 2 ? 1 : 0]);
        LobbyState = c.state;
        NetGamePage.hostSessionId = kHostSession;
        NetGamePage.hostAddress = NetPeerAddress{2, 929, 0x0100007Fu, {}};
        LobbyPlayers[0].address = NetGamePage.hostAddress;
        LobbyPlayers[0].sessionId = kHostSession;
        for (uint32_t i = 1; i < 3; ++i) {
            LobbyPlayers[i].timeout = c.state == 2 ? kLobbyTimeout : kNetLockstepTimeout;
            LobbyPlayers[i].address = NetPeerAddress{2, 929, 0x0100007Fu + (i << 24), {}};
        }
        LobbyPlayers[0].timeout = -1;
        NetFrontendLockstep.startUnanswered = 0;
        UiPageStack_ShowPage(c.page, Frontend_MainStack());
        if (c.prepare != nullptr) c.prepare();
        FillWindow(false);
        const std::vector<std::u16string> before = Shown();
        c.go();
        std::vector<std::u16string> shown = Shown();
        ASSERT_EQ(shown.size(), before.size() + 1) << "one line";
        EXPECT_EQ(shown[0], c.line);
        c.again();
        shown = Shown();
        EXPECT_EQ(shown.size(), before.size() + 1) << "no second line";
        EXPECT_EQ(std::count(shown.begin(), shown.end(), std::u16string(c.line)), 1);
        // c2 is gone from what this screen lists (the lobby's list while
        // the lobby shows, else the session's records).
        uint32_t rows = 0;
        const NetPagePlayerRow* row = NetGamePage_PlayerRows(&rows);
        if (LobbyState == 2 || LobbyState == 3) {
            ASSERT_EQ(rows, 2u) << "the lobby's list";
            EXPECT_EQ(std::u16string(row[1].name), u"c1");
        } else {
            for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) EXPECT_NE(std::u16string(LobbyPlayers[i].name), u"c2");
        }
    }
    TextLanguage_Select(kLanguageEnglish);
    NetLockstepSlots.ClockMicros = savedClock;
    NetLockstepPeer = NetLockstepPeerState{};
}

// The host leaving by its own hand tells its clients: its lobby's Leave and
// its leave key send a frontend tick of their own to every client, three
// copies of it; its Back on a session page (the way back to the menu, run
// in the tick that carried it) and its discard of the level send that tick
// twice more, as no later step will. The client that takes one (in its
// lobby, or on a session page) ends its session with the host's line and
// lands where the host's end takes it, the other copies change nothing.
TEST_F(SessionLeaveTest, TheHostsOwnLeaveTellsEachClient) {
    struct Case {
        const char* what;
        uint32_t hostState, clientState, page;
        void (*leave)();
        Landing landing;
        size_t copies;
        const char* logged;  // on the client
    };
    // The tick that carries the host's `command` (ROM action 0 or the
    // discard), as the host's step sent it.
    static const auto lastTick = [](int32_t command) {
        std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
        NetPacket_SetWord(NetFrontendTickPacket, 0, 1u << 16 | kPacketFrontendTick);
        NetPacket_SetWord(NetFrontendTickPacket, 8, 500);
        NetPacket_SetWord(NetFrontendTickPacket, 16, static_cast<uint32_t>(command) << 8);
    };
    const char* const ended = "network: the host \"h\" ended the session";
    const Case cases[] = {
        {"the host's Leave in its lobby", 2, 3, 4, [] { NetGamePage_LeaveNetwork(nullptr); }, Landing::kBrowser, 3, ended},
        {"the host's leave key on a session page", 4, 5, 11, [] { Frontend_DispatchKey(0x30, kQ); },
         Landing::kMainMenu, 3, ended},
        {"the host's Back on a session page", 4, 5, 10,
         [] {
             lastTick(NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>());
             FrontendCommand_RunRomAction(0, 0, 0, 0);
         },
         Landing::kMainMenu, 2, ended},
        {"the host's discard of the level", 4, 5, 12,
         [] {
             lastTick(NetCommand_SenderCode<LobbyCommand_DiscardBundle, kNetFrontendTableBase>());
             LobbyCommand_DiscardBundle(0, 0, 0, 0);
         },
         Landing::kStays, 2, "network: the host \"h\" discarded the level, the session ended"},
    };
    static std::vector<std::pair<NetPeerAddress, std::vector<uint8_t>>> sent;
    constexpr uint32_t kClient2 = 0x0300007Fu;  // 127.0.0.3
    const uint32_t savedTick = NetLastTickNumber;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSession(kRoads[1]);
        NetModeFlags = 2;
        LobbyState = c.hostState;
        for (uint32_t i = 1; i < 3; ++i) LobbyPlayers[i].address = NetPeerAddress{2, 929, 0x0100007Fu + (i << 24), {}};
        ASSERT_EQ(LobbyPlayers[2].address.address, kClient2);
        sent.clear();
        NetTransportSlots.Send = [](const NetPeerAddress* peer, uint32_t length, const void* data) -> uint32_t {
            sent.push_back({*peer, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                        static_cast<const uint8_t*>(data) + length)});
            return 1;
        };
        const uint32_t hostSession = NetSessionId.load();
        c.leave();
        EXPECT_FALSE(NetMode_Networked());
        // Its copies to each client, each a frontend tick of one record: the
        // way back to the menu (ROM action 0) or the discard, in the host's
        // name.
        std::vector<std::vector<uint8_t>> ticks;
        for (auto& [peer, bytes] : sent) {
            uint8_t packet[256] = {};
            std::memcpy(packet, bytes.data(), std::min<size_t>(bytes.size(), sizeof packet));
            if (!NetPacket_Validate(packet, static_cast<uint32_t>(bytes.size()))) continue;
            if ((NetPacket_Word(packet, 0) & 0xFFFF) != kPacketFrontendTick) continue;
            EXPECT_EQ(NetPacket_Word(packet, 0), 1u << 16 | kPacketFrontendTick);
            const auto code = static_cast<uint32_t>(
                c.landing == Landing::kStays ? NetCommand_SenderCode<LobbyCommand_DiscardBundle, kNetFrontendTableBase>()
                                             : NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>());
            EXPECT_EQ(NetPacket_Word(packet, 16), code << 8) << "in the host's name (id 0)";
            EXPECT_EQ(NetPacket_Word(packet, 20), 0u);
            if (peer.address == kClient2) ticks.emplace_back(packet, packet + 32);
        }
        EXPECT_EQ(sent.size(), 2 * c.copies) << "its copies to each of the two clients";
        ASSERT_EQ(ticks.size(), c.copies);

        // The client c2 takes them from its host.
        StartSession(kRoads[0]);
        NetModeFlags = 1;
        LobbyState = c.clientState;
        NetLocalPlayerId = 2;
        UiPageStack_ShowPage(c.page, Frontend_MainStack());
        NetGamePage.hostSessionId = hostSession;
        NetGamePage.hostAddress = NetPeerAddress{2, 929, 0x0100007Fu, {}};
        LobbyPlayers[0].address = NetGamePage.hostAddress;
        LobbyPlayers[0].sessionId = hostSession;
        NetLastTickNumber = NetPacket_Word(ticks[0].data(), 8) - 1;
        NetLockstepPeer.clientHasTick = true;
        FillWindow(true);
        const std::vector<std::u16string> before = Shown();
        LogCapture log;
        for (std::vector<uint8_t>& tick : ticks) {
            NetPeerAddress from = NetGamePage.hostAddress;
            if (c.clientState == 3) {
                NetSession_HandleClientLobbyPacket(&from, tick.data(), FrontendRoot);
            } else {
                NetSession_HandleClientLockstepPacket(&from, tick.data(), FrontendRoot);
            }
        }
        EXPECT_FALSE(NetMode_Networked());
        EXPECT_EQ(log.CountStartingWith(c.logged), 1u) << log.Text();
        const std::vector<std::u16string> shown = Shown();
        ASSERT_FALSE(shown.empty()) << "no line";
        EXPECT_EQ(shown[0], u"The host h ended the network game.");
        // The session's lines went; those from before it stay under the one added.
        std::vector<std::u16string> kept;
        for (const std::u16string& line : before) {
            if (line.rfind(u"earlier line ", 0) == 0) kept.push_back(line);
        }
        kept.resize(std::min<size_t>(kept.size(), kFrontendMessagesShown - 1));
        EXPECT_EQ(std::vector<std::u16string>(shown.begin() + 1, shown.end()), kept) << "one line";
        if (c.landing != Landing::kStays) {
            EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), c.landing == Landing::kBrowser ? 1u : 0u);
        }
    }
    NetLastTickNumber = savedTick;
    NetLockstepPeer = NetLockstepPeerState{};
    std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
}

// The host's end of the session that every peer runs in one tick (its way
// back to the menu, its level discarded) sends that tick twice more to
// every client under its own counter, as no later step will: a client that
// lost it still ends its session.
TEST_F(SessionLeaveTest, TheHostsEndInATickGoesTwiceMoreToEveryClient) {
    struct Case {
        const char* what;
        void (*end)();
    };
    const Case cases[] = {
        {"the host's Back on a session page", [] { FrontendCommand_RunRomAction(0, 0, 0, 0); }},
        {"the host's discard", [] { LobbyCommand_DiscardBundle(0, 0, 0, 0); }},
    };
    static std::vector<std::pair<NetPeerAddress, std::vector<uint8_t>>> sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSession(kRoads[13]);
        for (uint32_t i = 1; i < 3; ++i) LobbyPlayers[i].address = NetPeerAddress{2, 929, 0x0100007Fu + (i << 24), {}};
        // The tick that carried the end, as the host built and sent it.
        std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
        NetPacket_SetWord(NetFrontendTickPacket, 0, 1u << 16 | kPacketFrontendTick);
        NetPacket_SetWord(NetFrontendTickPacket, 8, 0x4321);
        sent.clear();
        NetTransportSlots.Send = [](const NetPeerAddress* peer, uint32_t length, const void* data) -> uint32_t {
            sent.push_back({*peer, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                        static_cast<const uint8_t*>(data) + length)});
            return 1;
        };
        c.end();
        EXPECT_FALSE(NetMode_Networked());
        uint32_t copies[3] = {};
        for (auto& [peer, bytes] : sent) {
            uint8_t packet[256] = {};
            std::memcpy(packet, bytes.data(), std::min<size_t>(bytes.size(), sizeof packet));
            if (!NetPacket_Validate(packet, static_cast<uint32_t>(bytes.size()))) continue;
            if (NetPacket_Word(packet, 0) != (1u << 16 | kPacketFrontendTick)) continue;
            EXPECT_EQ(NetPacket_Word(packet, 8), 0x4321u) << "under its own counter";
            for (uint32_t i = 1; i < 3; ++i) copies[i] += peer.address == 0x0100007Fu + (i << 24) ? 1 : 0;
        }
        EXPECT_EQ(copies[1], 2u);
        EXPECT_EQ(copies[2], 2u);
    }
    std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
}

// A client leaving by its own hand tells its host: the lobby's Back and
// Leave, the faction setup's and the briefing's Leave and the leave key
// each send the client's way back to the menu in its own name, three copies
// of one command packet with one counter, to the host; the host that takes
// one runs it with the others (c2 then left, on every screen), and the
// copies after it are old.
TEST_F(SessionLeaveTest, EachWayAClientLeavesTellsItsHost) {
    struct Case {
        const char* what;
        uint32_t state, page;
        void (*leave)();
    };
    const Case cases[] = {
        {"the client lobby's Back", 3, 4, [] { NetGamePage_ReturnToBrowser(nullptr); }},
        {"the client lobby's Leave", 3, 4, [] { NetGamePage_LeaveNetwork(nullptr); }},
        {"the faction setup's Leave", 5, kFactionSetupMainPage, [] { FactionSetupPage_Back(nullptr); }},
        {"the briefing's Leave", 5, 12, [] { MissionBriefingPage_Back(nullptr); }},
        {"the leave key", 5, 10, [] { Frontend_DispatchKey(0x30, kQ); }},
    };
    static std::vector<std::pair<NetPeerAddress, std::vector<uint8_t>>> sent;
    const NetPeerAddress host{2, 929, 0x0100007Fu, {}};
    const auto code = static_cast<uint32_t>(NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSession(kRoads[0]);
        LobbyState = c.state;
        NetLocalPlayerId = 2;
        NetGamePage.hostAddress = host;
        UiPageStack_ShowPage(c.page, Frontend_MainStack());
        sent.clear();
        NetTransportSlots.Send = [](const NetPeerAddress* peer, uint32_t length, const void* data) -> uint32_t {
            sent.push_back({*peer, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                        static_cast<const uint8_t*>(data) + length)});
            return 1;
        };
        c.leave();
        EXPECT_FALSE(NetMode_Networked());
        std::vector<std::vector<uint8_t>> partings;
        for (auto& [peer, bytes] : sent) {
            uint8_t packet[256] = {};
            std::memcpy(packet, bytes.data(), std::min<size_t>(bytes.size(), sizeof packet));
            if (!NetPacket_Validate(packet, static_cast<uint32_t>(bytes.size()))) continue;
            if (NetPacket_Word(packet, 0) != kPacketClientFrontendCommand) continue;
            EXPECT_EQ(peer.address, host.address) << "to the host";
            partings.emplace_back(packet, packet + 32);
        }
        ASSERT_EQ(partings.size(), 3u) << "three copies";
        for (const std::vector<uint8_t>& p : partings) {
            EXPECT_EQ(NetPacket_Word(p.data(), 16), code << 8 | 2) << "the way back to the menu, in c2's name";
            EXPECT_EQ(NetPacket_Word(p.data(), 20), 0u) << "ROM action 0";
            EXPECT_EQ(NetPacket_Word(p.data(), 8), NetPacket_Word(partings[0].data(), 8)) << "one counter";
        }
    }
    // Outside a session, or as the host, nothing of the kind goes.
    for (const uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(mode == 0 ? "no session" : "the host");
        StartSession(kRoads[1]);
        NetModeFlags = mode;
        LobbyState = mode == 0 ? 1 : 2;
        sent.clear();
        NetGamePage_LeaveNetwork(nullptr);
        for (auto& [peer, bytes] : sent) {
            uint8_t packet[256] = {};
            std::memcpy(packet, bytes.data(), std::min<size_t>(bytes.size(), sizeof packet));
            if (!NetPacket_Validate(packet, static_cast<uint32_t>(bytes.size()))) continue;
            EXPECT_NE(NetPacket_Word(packet, 0), kPacketClientFrontendCommand);
        }
    }
}

// A player who left goes at once from the faction setup's names on every
// peer, with one line for it: on the host when its drop removes the record
// (its time-out ran out, or its leave ran: that leave posted its own line),
// on a client when the host's word that it left comes. The host's lobby
// list follows its records too.
TEST_F(SessionLeaveTest, APlayerWhoLeftGoesFromTheFactionSetupAtOnce) {
    struct Case {
        const char* what;
        uint32_t mode;
        int32_t timeout;  // the leaver's time-out before the host's scan
        bool line;        // the drop posts the leave's line
    };
    const Case cases[] = {
        {"on the host, the leaver fell silent", 2, 1, true},
        {"on the host, the leaver's leave ran", 2, 0, false},
        {"on a client, the host's word comes", 1, 1, true},
    };
    uint64_t (*savedClock)() = NetLockstepSlots.ClockMicros;
    NetLockstepSlots.ClockMicros = [] { return uint64_t{1000000}; };
    const auto named = [](uint32_t faction) { return std::u16string(FactionSetupNames[faction]); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSession(kRoads[c.mode == 2 ? 1 : 0]);
        LobbyState = c.mode == 2 ? 4 : 5;
        UiPageStack_ShowPage(kFactionSetupMainPage, Frontend_MainStack());
        for (uint32_t i = 0; i < 3; ++i) {
            LobbyPlayers[i].faction = i == 1 ? 2 : 1;
            LobbyPlayers[i].timeout = i == 2 ? c.timeout : kNetLockstepTimeout;
        }
        FactionSetupPage_Refresh(FrontendRoot);
        NetGamePage_RefreshPlayerList(FrontendRoot);
        ASSERT_NE(named(1).find(u"c2"), std::u16string::npos) << "listed before it left";
        FillWindow(false);
        const size_t lines = Shown().size();
        if (c.mode == 2) {
            Lobby_ScanPlayerTimeouts();
        } else {
            NetGamePage.hostSessionId = 0x5151;
            NetGamePage.hostAddress = NetPeerAddress{2, 929, 0x0100007Fu, {}};
            alignas(4) uint8_t left[32] = {};
            NetPacket_SetWord(left, 0, kPacketPlayerLeft);
            NetPacket_SetWord(left, 4, NetGamePage.hostSessionId);
            NetPacket_SetWord(left, 16, 2);
            NetPeerAddress from = NetGamePage.hostAddress;
            NetSession_HandleClientLockstepPacket(&from, left, FrontendRoot);
        }
        ASSERT_EQ(LobbyPlayers_Used(), 2u);
        const std::u16string blue = named(1);
        EXPECT_EQ(blue.find(u"c2"), std::u16string::npos) << "still listed";
        EXPECT_NE(blue.find(u"h"), std::u16string::npos);
        EXPECT_NE(named(2).find(u"c1"), std::u16string::npos);
        const std::vector<std::u16string> shown = Shown();
        EXPECT_EQ(shown.size(), lines + (c.line ? 1 : 0));
        if (c.line) { EXPECT_EQ(shown[0], u"c2 no longer answered and was dropped from the game."); }
        if (c.mode == 2) {
            uint32_t rows = 0;
            const NetPagePlayerRow* row = NetGamePage_PlayerRows(&rows);
            EXPECT_EQ(rows, 2u) << "the lobby list";
            EXPECT_EQ(std::u16string(row[1].name), u"c1");
        }
    }
    NetLockstepSlots.ClockMicros = savedClock;
    NetLockstepPeer = NetLockstepPeerState{};
}

// A client's discard (from an older peer) ends nobody's session: only the
// host's does.
TEST_F(SessionLeaveTest, OnlyTheHostsDiscardEndsTheSession) {
    StartSession(kRoads[10]);
    LobbyCommand_DiscardBundle(2, 0, 0, 0);
    EXPECT_EQ(NetModeFlags, 1u);
    EXPECT_EQ(FrontendLevelPrepared, 1u);
    EXPECT_EQ(closes, 0);
}

}  // namespace
