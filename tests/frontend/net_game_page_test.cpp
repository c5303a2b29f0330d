// The network game page without its widgets: entering with the command-line
// keys (a table of valid and invalid keys), a name taken only once, an empty
// name disabling host and join, a direct join acknowledged with the host's
// random session id, a host that does not resolve, a transport that cannot
// start, and leaving from each state with commands queued. The transport is
// the spy: what the page sends is read back from it.
#include "frontend/net_game_page.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/errors.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net_page_slots.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "os/process.h"
#include "session/tick.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/net/loopback_net.h"
#include "tests/net/pipes.h"
#include "tests/net/spy_transport.h"
#include "tests/net/udp_processes.h"

namespace {

NetPeerAddress resolved{};
uint32_t resolveAnswer = 0;
uint32_t initialiseAnswer = 0;
uint32_t closes = 0, shutdowns = 0;
std::vector<uintptr_t> reported;

uint32_t Resolve(NetPeerAddress* peer, const char16_t*) {
    if (resolveAnswer == 0) *peer = resolved;
    return resolveAnswer;
}

class NetGamePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty game folder: no emblem to load for anybody.
        FileServices_Ready();
        ASSERT_TRUE(root_.Enter("netpage"));
        SpyTransport::Install();
        UseStaticMailboxBuffers();
        NetTransportSlots.Initialise = [](uint32_t) { return initialiseAnswer; };
        NetTransportSlots.Open = [](uint32_t) { return 0u; };
        NetTransportSlots.ResolveAddress = Resolve;
        NetTransportSlots.Close = [] { ++closes; };
        NetTransportSlots.Shutdown = [] { ++shutdowns; };
        savedKinds_ = NetTransportKindCount;
        NetTransportKindCount = 1;
        resolved = PeerAt(9);
        resolveAnswer = initialiseAnswer = 0;
        closes = shutdowns = 0;
        reported.clear();
        savedReport_ = ErrorHook_Report;
        ErrorHook_Report = [](uintptr_t error, uint32_t) -> uintptr_t {
            reported.push_back(error);
            return 0;
        };
        savedFind_ = CommandLineHook_FindOption;
        CommandLineHook_FindOption = CommandLine_FindOption;
        // The page stores names and counts in the settings: put them back.
        hadSettings_ = Settings_Block() != nullptr;
        if (hadSettings_) savedSettings_ = Settings_TakeSnapshot();
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetModeFlags = 0;
        LobbyState = 0;
        NetTickInterval = 4;
        NetSessionPlayerCount.store(1);
        LobbyPlayers[0] = LobbyPlayerRecord{};
        NetCommandQueue_ResetFrontend();
    }
    void TearDown() override {
        CommandLine_ParseText("qorvane");
        CommandLineHook_FindOption = savedFind_;
        ErrorHook_Report = savedReport_;
        NetTransportSlots = NetTransportStubs;
        NetTransportKindCount = savedKinds_;
        NetModeFlags = 0;
        LobbyState = 0;
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetCommandQueue_ResetFrontend();
        NetSessionPlayerCount.store(1);
        if (hadSettings_ && Settings_Block() != nullptr) Settings_RestoreSnapshot(savedSettings_);
        root_.Leave();
    }
    static std::vector<SpyDatagram> Sent() {
        std::lock_guard<std::mutex> guard(SpyTransport::Lock());
        std::vector<SpyDatagram> sent = SpyTransport::Sent();
        SpyTransport::Sent().clear();
        return sent;
    }
    // The packets sent through the send ring: the spy sees the enciphered
    // bytes, so a join request is known by its length (64 bytes).
    static size_t JoinRequestsTo(const NetPeerAddress& peer) {
        size_t n = 0;
        for (const SpyDatagram& d : Sent()) n += d.peer.address == peer.address && d.bytes.size() == 64 ? 1 : 0;
        return n;
    }
    void Enter(const std::string& line) {
        CommandLine_ParseText(line.c_str());
        NetGamePage_Enter(nullptr);
    }
    std::u16string Name() { return NetGamePage.localName; }

    TempDataRoot root_;
    uint32_t savedKinds_ = 0;
    ErrorHookFn savedReport_{};
    CommandLineFindOptionFn savedFind_{};
    bool hadSettings_ = false;
    SettingsSnapshot savedSettings_{};
};

TEST_F(NetGamePageTest, CommandLineKeysHostOnlyWhenAllThreeAreValid) {
    struct Case {
        std::string keys;
        bool hosting;
        uint32_t players;    // the chosen count afterwards
        uint32_t interval;   // NetTickInterval afterwards (4 before)
        std::u16string session;
    };
    const std::string name18(18, 'n'), name19(19, 'n');
    const std::u16string wide18(18, u'n');
    const Case cases[] = {
        {"-SPIELER=\"3\" -SPIEL=\"t\" -NETZWERK=\"1\"", true, 3, 2, u"t"},
        {"-SPIELER=\"8\" -SPIEL=\"t\" -NETZWERK=\"7\"", true, 8, 14, u"t"},
        {"-SPIELER=\"9\" -SPIEL=\"t\" -NETZWERK=\"1\"", false, 4, 2, u"t"},
        {"-SPIELER=\"1\" -SPIEL=\"t\" -NETZWERK=\"1\"", false, 4, 2, u"t"},
        {"-SPIELER=\"2\" -SPIEL=\"t\" -NETZWERK=\"0\"", false, 2, 4, u"t"},
        {"-SPIELER=\"2\" -SPIEL=\"t\" -NETZWERK=\"8\"", false, 2, 4, u"t"},
        {"-SPIELER=\"22\" -SPIEL=\"t\" -NETZWERK=\"1\"", false, 4, 2, u"t"},
        {"-SPIELER=\"2\" -SPIEL=\"" + name19 + "\" -NETZWERK=\"1\"", false, 2, 2, u""},
        {"-SPIELER=\"2\" -SPIEL=\"" + name18 + "\" -NETZWERK=\"1\"", true, 2, 2, wide18},
        {"-SPIELER=\"3\" -NETZWERK=\"1\"", false, 3, 2, u""},
        {"-SPIELER=\"3\" -SPIEL=\"t -NETZWERK=\"1\"", false, 3, 4, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        Enter(std::string("qorvane -NAME=\"h\" -HOST ") + c.keys);
        EXPECT_EQ(NetMode_IsHost(), c.hosting);
        EXPECT_EQ(LobbyState, c.hosting ? 2u : 0u);
        EXPECT_EQ(NetGamePage.subPage, c.hosting ? 3u : 2u) << "the host lobby, or the setup page";
        EXPECT_EQ(NetGamePage.chosenPlayers, c.players);
        EXPECT_EQ(NetTickInterval, c.interval);
        EXPECT_EQ(std::u16string(NetGamePage.sessionName), c.session);
        EXPECT_EQ(NetGamePage.createUsable, c.session.empty() ? 0u : 1u);
        if (c.hosting) {
            EXPECT_EQ(std::u16string(LobbyPlayers[0].name), u"h");
            EXPECT_EQ(LobbyPlayers[0].timeout, -1);
            EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
            EXPECT_EQ(CommandLine_FindOption(5, "HOST"), nullptr) << "taken once";
        }
    }
}

// The name a player without one gets: the system user's (cut to the 19
// units a name holds), else one blank, which hosting makes "Player 1".
std::u16string SystemName() {
    const std::string user = OsProcess_UserName();
    std::u16string name = user.empty() ? u" " : std::u16string(user.begin(), user.end());
    return name.substr(0, 19);
}
std::u16string SystemNameHosting() { return SystemName() == u" " ? u"Player 1" : SystemName(); }

// A player always has a name: NAME=", else player_name of the settings, else
// the system user's. A name of blanks stays so on the page and in a join
// request; hosting makes it "Player 1", in the player's language (a
// client's number comes from its host, which names it as it admits it).
// An empty NAME="" is a blank name, not the stored or the system user's.
TEST_F(NetGamePageTest, APlayerAlwaysHasAName) {
    struct Case {
        const char* line;
        std::u16string stored;   // player_name
        std::u16string expected;  // the page's name
        std::u16string hosted;    // the host's record when it hosts
        uint32_t language = kLanguageEnglish;
    };
    const Case cases[] = {
        {"qorvane -NAME=\"h\"", u"stored", u"h", u"h"},
        {"qorvane", u"stored", u"stored", u"stored"},
        {"qorvane", u"", SystemName(), SystemNameHosting()},
        {"qorvane -NAME=\"  \"", u"", u"  ", u"Player 1"},
        {"qorvane -NAME=\"  \"", u"", u"  ", u"Spieler 1", kLanguageGerman},
        {"qorvane -NAME=\"h\"", u"", u"h", u"h", kLanguageGerman},
        {"qorvane -NAME=\"\"", u"stored", u" ", u"Player 1"},
        {"qorvane -NAME=\"\"", u"", u" ", u"Spieler 1", kLanguageGerman},
    };
    const bool hadSettings = Settings_Block() != nullptr;
    if (!hadSettings) Settings_Load();
    const SettingsSnapshot saved = Settings_TakeSnapshot();
    const uint32_t language = TextLanguage_RequestedCode();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.language == kLanguageGerman ? ", in German" : ""));
        TextLanguage_Select(c.language);
        char16_t stored[20] = {};
        std::copy(c.stored.begin(), c.stored.end(), stored);
        Settings_SetBytes(sizeof stored, stored, kSettingsPlayerName);
        NetGamePage.localName[0] = 0;
        LogCapture log;
        Enter(c.line);
        EXPECT_EQ(Name(), c.expected);
        EXPECT_EQ(NetGamePage.hostUsable, 1u);
        EXPECT_EQ(log.CountStartingWith("network: NAME= gives an empty name, taken as a blank one"),
                  std::string(c.line).find("\"\"") != std::string::npos ? 1u : 0u)
            << log.Text();
        // A join request carries the name as it is.
        NetSessionAdvertCount = 1;
        uint32_t joinable = 1;
        std::memcpy(NetSessionAdverts()[0].packet + kAdvertJoinable, &joinable, 4);
        NetSessionAdverts()[0].host = resolved;
        NetGamePage_SelectSessionRow(0, true);
        EXPECT_EQ(std::u16string(LobbyPlayers[0].name), c.expected) << "the join request's name";
        NetSessionAdvertCount = 0;
        NetGamePage_StartHosting(nullptr);
        EXPECT_EQ(std::u16string(LobbyPlayers[0].name), c.hosted) << "the host's record";
        NetGamePage_LeaveNetwork(nullptr);
    }
    TextLanguage_Select(language);
    Settings_RestoreSnapshot(saved);
    if (!hadSettings) Settings_Release();
}

// The command line's NAME=" and SPIEL=" take 18 characters, one fewer than
// a name holds (the fields and the wire carry 19). At the edges: 18 are
// taken whole; a longer NAME=" is cut to its first 18 characters and a
// longer SPIEL=" is not taken (no hosting), each with its log line; an
// empty NAME="" is a blank name. The name cut so is the one hosting carries.
TEST_F(NetGamePageTest, ALongNameIsCutToFitWithItsLogLine) {
    const bool hadSettings = Settings_Block() != nullptr;
    if (!hadSettings) Settings_Load();
    const SettingsSnapshot saved = Settings_TakeSnapshot();
    const char16_t none[20] = {};
    struct Case {
        const char* what;
        std::string text;         // NAME=" and SPIEL=" alike, unless `game` is given
        std::u16string name;      // the page's name afterwards
        const char* nameLine;     // or null: no NAME= line
        std::u16string game;      // empty: SPIEL=" not taken
        const char* gameLine;     // or null: no SPIEL= line
        std::string gameText{};   // SPIEL=" when it differs from NAME="
    };
    const std::string name18(18, 'a'), name19 = name18 + "b", name22 = name19 + "cde";
    const std::u16string wide18(18, u'a');
    const Case cases[] = {
        {"18 characters", name18, wide18, nullptr, wide18, nullptr},
        {"19 characters", name19, wide18,
         "network: NAME= gives a name of 19 characters, more than the command line takes; cut to its first 18, "
         "\"aaaaaaaaaaaaaaaaaa\"",
         u"",
         "network: SPIEL= gives a game's name of 19 characters, more than the command line takes (18); not taken"},
        {"22 characters", name22, wide18,
         "network: NAME= gives a name of 22 characters, more than the command line takes; cut to its first 18, "
         "\"aaaaaaaaaaaaaaaaaa\"",
         u"",
         "network: SPIEL= gives a game's name of 22 characters, more than the command line takes (18); not taken"},
        {"25 characters, some of two bytes", "J\xC3\xBCrgen der Gro\xC3\x9F" "e vom Berg", u"J\u00FCrgen der Gro\u00DFe v",
         "network: NAME= gives a name of 25 characters, more than the command line takes; cut to its first 18, "
         "\"J\xC3\xBCrgen der Gro\xC3\x9F" "e v\"",
         u"",
         "network: SPIEL= gives a game's name of 25 characters, more than the command line takes (18); not taken"},
        {"no characters", "", u" ", "network: NAME= gives an empty name, taken as a blank one", u"t", nullptr, "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings_SetBytes(sizeof none, none, kSettingsPlayerName);
        Settings_SetBytes(sizeof none, none, kSettingsGameName);
        NetGamePage.localName[0] = 0;
        NetGamePage.sessionName[0] = 0;
        const std::string game = c.gameText.empty() ? c.text : c.gameText;
        LogCapture log;
        Enter("qorvane -NAME=\"" + c.text + "\" -HOST -SPIELER=\"2\" -SPIEL=\"" + game + "\" -NETZWERK=\"1\"");
        EXPECT_EQ(Name(), c.name);
        EXPECT_EQ(CommandLine_FindOption(6, "NAME=\""), nullptr) << "taken once";
        EXPECT_EQ(std::u16string(NetGamePage.sessionName), c.game);
        EXPECT_EQ(NetMode_IsHost(), !c.game.empty()) << "hosting needs the game's name";
        if (NetMode_IsHost() && c.name != u" ") {
            EXPECT_EQ(std::u16string(LobbyPlayers[0].name), c.name) << "the host's record";
        }
        if (c.nameLine != nullptr) {
            EXPECT_EQ(log.CountStartingWith(c.nameLine), 1u) << log.Text();
        } else {
            EXPECT_EQ(log.CountStartingWith("network: NAME= "), 0u) << log.Text();
        }
        if (c.gameLine != nullptr) {
            EXPECT_EQ(log.CountStartingWith(c.gameLine), 1u) << log.Text();
        } else {
            EXPECT_EQ(log.CountStartingWith("network: SPIEL= "), 0u) << log.Text();
        }
        NetGamePage_LeaveNetwork(nullptr);
    }
    Settings_RestoreSnapshot(saved);
    if (!hadSettings) Settings_Release();
}

// The command line comes in the system's encoding, UTF-8: the player's and
// the session's names are read as such, each character one unit as typed
// text gives it (two-, three- and four-byte forms; the euro sign as the
// fonts' 0x80, as a keyboard types it; a character past U+FFFF, which no
// font has, a C1 control and each malformed sequence read as one '?'), at
// most 18 characters whatever their bytes. A name that is no valid key
// leaves the name to the next source and the session unnamed (no hosting).
TEST_F(NetGamePageTest, NamesAndSessionNamesAreReadAsUtf8) {
    auto repeat = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    struct Case {
        const char* what;
        std::string value;        // as the command line carries it, between the quotes
        std::u16string expected;  // empty: the key is refused
    };
    const Case cases[] = {
        {"two-byte", "J\xC3\xBCrgen_\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", u"J\u00FCrgen_\u00C4\u00D6\u00DC\u00DF"},
        {"blank inside", "Spiel f\xC3\xBCr J\xC3\xBCrgen", u"Spiel f\u00FCr J\u00FCrgen"},
        {"three-byte", "a\xE2\x86\x92" "b", u"a\u2192b"},
        {"the euro sign", "5 \xE2\x82\xAC", u"5 \x0080"},
        {"a C1 control", "a\xC2\x85" "b", u"a?b"},
        {"four-byte", "a\xF0\x9F\x98\x80" "b", u"a?b"},
        {"a lone Latin-1 byte", "J\xFCrgen", u"J?rgen"},
        {"a sequence cut by the quote", "ab\xE2\x82", u"ab?"},
        {"an overlong form", "x\xC0\xAFy", u"x??y"},
        {"a stray continuation byte", "\x80z", u"?z"},
        {"18 two-byte characters", repeat("\xC3\x9F", 18), std::u16string(18, u'\u00DF')},
        // The name is cut to 18 (ALongNameIsCutToFitWithItsLogLine), the
        // session's name not taken.
        {"19 two-byte characters", repeat("\xC3\x9F", 19), u""},
    };
    const bool hadSettings = Settings_Block() != nullptr;
    if (!hadSettings) Settings_Load();
    const SettingsSnapshot saved = Settings_TakeSnapshot();
    const char16_t none[20] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings_SetBytes(sizeof none, none, kSettingsPlayerName);
        Settings_SetBytes(sizeof none, none, kSettingsGameName);
        NetGamePage.localName[0] = 0;
        NetGamePage.sessionName[0] = 0;
        Enter("qorvane -NAME=\"" + c.value + "\" -HOST -SPIELER=\"2\" -SPIEL=\"" + c.value + "\" -NETZWERK=\"1\"");
        EXPECT_EQ(Name(), c.expected.empty() ? std::u16string(18, u'\u00DF') : c.expected);
        EXPECT_EQ(std::u16string(NetGamePage.sessionName), c.expected);
        EXPECT_EQ(NetMode_IsHost(), !c.expected.empty()) << "hosting needs a valid session name";
        if (NetMode_IsHost()) {
            EXPECT_EQ(std::u16string(LobbyPlayers[0].name), c.expected) << "the host's record";
        }
        NetGamePage_LeaveNetwork(nullptr);
    }
    // A host name from the command line is read alike, and logged as read.
    resolveAnswer = 1;
    LogCapture log;
    Enter("qorvane -NAME=\"c\" -CLIENT=\"h\xC3\xB4te\"");
    EXPECT_TRUE(log.Has("network: the host \"h\xC3\xB4te\" of CLIENT= does not resolve, not joined"));
    NetGamePage_LeaveNetwork(nullptr);
    Settings_RestoreSnapshot(saved);
    if (!hadSettings) Settings_Release();
}

TEST_F(NetGamePageTest, ANameIsTakenOnceAndAnEmptyNameDisablesHostAndJoin) {
    Enter("qorvane -NAME=\"h\"");
    EXPECT_EQ(Name(), u"h");
    EXPECT_EQ(NetGamePage.hostUsable, 1u);
    EXPECT_EQ(LobbyState, 1u);
    EXPECT_EQ(NetGamePage.subPage, 1u);
    NetGamePage_LeaveNetwork(nullptr);
    NetGamePage.localName[0] = 0;
    NetGamePage_Enter(nullptr);
    EXPECT_NE(Name(), u"h") << "a used NAME=\" is not taken again";
    EXPECT_EQ(Name(), SystemName()) << "the system user's name in its place";
    EXPECT_EQ(NetGamePage.hostUsable, 1u);

    // A joinable advertisement: with a name the join button can be used, an
    // empty name turns host and join off.
    NetSessionAdvertCount = 1;
    uint32_t joinable = 1;
    std::memcpy(NetSessionAdverts()[0].packet + kAdvertJoinable, &joinable, 4);
    NetGamePage_SetPlayerName(u"guest");
    NetGamePage_SelectSessionRow(0, false);
    EXPECT_EQ(NetGamePage.hostUsable, 1u);
    EXPECT_EQ(NetGamePage.joinUsable, 1u);
    NetGamePage_SetPlayerName(u"");
    EXPECT_EQ(NetGamePage.hostUsable, 0u);
    EXPECT_EQ(NetGamePage.joinUsable, 0u);
    NetGamePage_SelectSessionRow(0, true);
    EXPECT_EQ(NetGamePage.joinUsable, 0u);
    EXPECT_EQ(JoinRequestsTo(NetSessionAdverts()[0].host), 0u) << "a double click without a name joins nothing";
    NetSessionAdvertCount = 0;
}

// A direct join knows the host's address only: the acknowledgement from that
// address whose session id has the placeholder's high half completes it.
TEST_F(NetGamePageTest, ADirectJoinLearnsTheHostsSessionId) {
    Sent();
    Enter("qorvane -NAME=\"c\" -CLIENT=\"host\"");
    EXPECT_EQ(NetGamePage.hostSessionId, kDirectJoinSessionId);
    EXPECT_EQ(NetGamePage.hostAddress.address, resolved.address);
    EXPECT_EQ(NetGamePage.queryTarget.address, resolved.address);
    EXPECT_EQ(NetLastTickNumber, -1);
    EXPECT_EQ(JoinRequestsTo(resolved), 1u);
    EXPECT_EQ(std::u16string(LobbyPlayers[0].name), u"c") << "the request carries the name";

    struct Ack {
        NetPeerAddress from;
        uint32_t sessionId;
        bool taken;
    };
    const Ack acks[] = {{PeerAt(8), 0x1234ABCDu, false}, {resolved, 0x5678ABCDu, false}, {resolved, 0x1234ABCDu, true}};
    for (const Ack& a : acks) {
        SCOPED_TRACE(a.sessionId);
        alignas(4) uint8_t packet[32] = {};
        NetPacket_SetWord(packet, 0, kPacketJoinAcknowledgement);
        NetPacket_SetWord(packet, 4, a.sessionId);
        NetPacket_SetWord(packet, 16, 3);
        NetPacket_SetWord(packet, 20, 4);
        NetPeerAddress sender = a.from;
        NetSession_HandleBrowsePacket(&sender, packet, nullptr);
        EXPECT_EQ(LobbyState, a.taken ? 3u : 1u);
        EXPECT_EQ(NetGamePage.subPage, a.taken ? 4u : 1u) << "the client lobby, or still the browser";
        EXPECT_EQ(NetGamePage.hostSessionId, a.taken ? a.sessionId : kDirectJoinSessionId);
    }
    EXPECT_EQ(NetLocalPlayerId, 3u);
    EXPECT_TRUE(NetMode_IsClient());
    // Now the host is known: a second acknowledgement of another id is not its.
    NetLocalPlayerId = 0;
    NetModeFlags = 0;
}

TEST_F(NetGamePageTest, AHostThatDoesNotResolveIsNotJoined) {
    resolveAnswer = 1;
    Sent();
    LogCapture log;
    Enter("qorvane -NAME=\"c\" -CLIENT=\"nowhere\"");
    EXPECT_EQ(NetGamePage.addressValid, 0u);
    EXPECT_EQ(NetGamePage.hostSessionId, 0u);
    for (const SpyDatagram& d : Sent()) EXPECT_NE(d.bytes.size(), 64u) << "no join request";
    EXPECT_TRUE(log.Has("network: the host \"nowhere\" of CLIENT= does not resolve, not joined"));
    // A typed address that does not resolve marks the field invalid and sends nothing.
    NetGamePage_SetHostAddress(u"nowhere");
    EXPECT_EQ(NetGamePage.addressValid, 0u);
    EXPECT_TRUE(Sent().empty());
}

// CLIENT=" takes a host name as long as the browser's address field shows
// one (63 characters), far past a name's 19: such a host is resolved and
// joined. A longer one is not taken, and the log says so.
TEST_F(NetGamePageTest, AClientHostTakesWhatTheAddressFieldShows) {
    static std::u16string asked;
    struct Case {
        size_t length;
        bool taken;
    };
    const Case cases[] = {{19, true}, {20, true}, {63, true}, {64, false}, {80, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TearDown();
        SetUp();
        NetTransportSlots.ResolveAddress = [](NetPeerAddress* peer, const char16_t* text) -> uint32_t {
            asked = text;
            *peer = resolved;
            return 0;
        };
        asked.clear();
        // A host name of `length` characters: labels of up to 9 letters.
        std::string host;
        for (size_t i = 0; i < c.length; ++i) host += i % 10 == 9 ? '.' : static_cast<char>('a' + i % 10);
        Sent();
        LogCapture log;
        Enter("qorvane -NAME=\"c\" -CLIENT=\"" + host + "\"");
        EXPECT_EQ(asked, c.taken ? std::u16string(host.begin(), host.end()) : u"") << "the host resolved";
        EXPECT_EQ(JoinRequestsTo(resolved), c.taken ? 1u : 0u);
        EXPECT_EQ(NetGamePage.hostSessionId, c.taken ? kDirectJoinSessionId : 0u);
        const std::string line = "network: CLIENT= gives a host of " + std::to_string(c.length) +
                                 " characters, more than the command line takes (63); not taken";
        EXPECT_EQ(log.CountStartingWith(line), c.taken ? 0u : 1u) << log.Text();
        if (c.taken) {
            EXPECT_EQ(log.CountStartingWith("network: CLIENT= "), 0u) << log.Text();
        }
        NetGamePage_LeaveNetwork(nullptr);
    }
}

TEST_F(NetGamePageTest, ATransportThatCannotStartLeavesThePage) {
    initialiseAnswer = kErrorSocket;
    Enter("qorvane -NAME=\"h\" -HOST");
    EXPECT_EQ(reported, std::vector<uintptr_t>{kErrorSocket});
    EXPECT_EQ(LobbyState, 0u);
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(NetGamePage.subPage, 0u) << "no sub-page shown";
    EXPECT_NE(CommandLine_FindOption(5, "HOST"), nullptr) << "the page never got to the keys";
}

// Whatever the state, leaving closes the transport, ends the network mode at
// once and drops the queued commands; back to the browser and to the setup
// drop them too.
TEST_F(NetGamePageTest, LeavingFromEachStateDropsTheQueue) {
    struct Case {
        const char* what;
        uint32_t mode, state;
        void (*leave)(UiNode*);
        uint32_t stateAfter, subPage;
    };
    const Case cases[] = {
        {"browser, leave", 0, 1, NetGamePage_LeaveNetwork, 0, 0},
        {"host lobby, leave", 2, 2, NetGamePage_LeaveNetwork, 0, 0},
        {"client lobby, leave", 1, 3, NetGamePage_LeaveNetwork, 0, 0},
        {"host frontend lockstep, leave", 2, 4, NetGamePage_LeaveNetwork, 0, 0},
        {"client lobby, back to browser", 1, 3, NetGamePage_ReturnToBrowser, 1, 1},
        {"host lobby, back to setup", 2, 2, NetGamePage_ShowSetupPage, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetModeFlags = c.mode;
        LobbyState = c.state;
        NetSessionPlayerCount.store(3);
        NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
        NetCommandQueue_PushFrontend(0xDC0, 0, 0, 1);
        closes = shutdowns = 0;
        c.leave(nullptr);
        EXPECT_EQ(NetCommandQueue_FrontendCount(), 0);
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ(LobbyState, c.stateAfter);
        EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
        EXPECT_EQ(NetGamePage.subPage, c.subPage);
        const bool leaves = c.leave == NetGamePage_LeaveNetwork;
        EXPECT_EQ(closes, leaves ? 1u : 0u);
        EXPECT_EQ(shutdowns, leaves ? 1u : 0u);
    }
}

}  // namespace

namespace {

// The network layer reaches the pages only through its slot table: the
// install fills every slot (a slot left at its do-nothing default would drop
// a message line or leave a client's chat of the last lobby, and nothing in
// the network layer would notice), and this program's tests run on that
// table.
TEST(NetPageSlotsTest, TheInstallLeavesNoSlotAtItsDefault) {
    using Slot = void (*)();
    static_assert(sizeof(NetPageSlotTable) % sizeof(Slot) == 0, "a table of function pointers only");
    constexpr size_t kSlots = sizeof(NetPageSlotTable) / sizeof(Slot);
    const auto slotsOf = [](const NetPageSlotTable& table) {
        std::array<Slot, kSlots> slots;
        std::memcpy(slots.data(), &table, sizeof table);
        return slots;
    };
    const NetPageSlotTable inEffect = NetPageSlots;
    NetPageSlots_Reset();
    const std::array<Slot, kSlots> defaults = slotsOf(NetPageSlots);
    NetGamePage_InstallSlots();
    const std::array<Slot, kSlots> installed = slotsOf(NetPageSlots);
    NetPageSlots = inEffect;
    for (size_t i = 0; i < kSlots; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_NE(defaults[i], nullptr) << "an empty table does nothing, it calls no null";
        EXPECT_NE(installed[i], nullptr);
        EXPECT_NE(installed[i], defaults[i]) << "left at its default";
    }
    EXPECT_EQ(slotsOf(inEffect), installed) << "the tests run on the installed table";
}

// On the real transport: where the session port is refused to this user the
// page shows error 42 with the socket error and its remedy and leaves; the
// program goes on. Skipped where the port can be bound.
// Loading the real transport counts its kind: the count goes back after.
class NetGamePageUdpTest : public UdpProcessesTest {
protected:
    void SetUp() override {
        savedKinds_ = NetTransportKindCount;
        UdpProcessesTest::SetUp();
    }
    void TearDown() override {
        UdpProcessesTest::TearDown();
        NetTransportKindCount = savedKinds_;
    }
    uint32_t savedKinds_ = 0;
};

TEST_F(NetGamePageUdpTest, ARefusedPortShowsTheRemedyAndLeavesThePage) {
    // The page stores the player's name in the settings, keeps the address
    // it queries, and the opened transport keeps its broadcast address (which
    // the next page entered queries): put all three back.
    struct PageRestore {
        bool had = Settings_Block() != nullptr;
        SettingsSnapshot saved = had ? Settings_TakeSnapshot() : SettingsSnapshot{};
        NetGamePageState page = NetGamePage;
        NetPeerAddress broadcast = *UdpTransport_BroadcastAddress();
        ~PageRestore() {
            if (had && Settings_Block() != nullptr) Settings_RestoreSnapshot(saved);
            NetGamePage = page;
            *const_cast<NetPeerAddress*>(UdpTransport_BroadcastAddress()) = broadcast;
        }
    } pageRestore;
    reported.clear();
    const ErrorHookFn savedReport = ErrorHook_Report;
    ErrorHook_Report = [](uintptr_t error, uint32_t) -> uintptr_t {
        reported.push_back(error);
        return 0;
    };
    NetGamePage = NetGamePageState{};
    NetGamePage.chosenPlayers = 4;
    LobbyState = 0;
    NetModeFlags = 0;
    NetGamePage_Enter(nullptr);
    ErrorHook_Report = savedReport;
    if (reported.empty()) {
        NetGamePage_LeaveNetwork(nullptr);
        GTEST_SKIP() << "port 929 can be bound here";
    }
    if (std::string(ErrorDetail_Narrow(0)) == "98") {
        // Another program on this machine (another test run) holds the port:
        // not the refusal this test is about.
        NetGamePage_LeaveNetwork(nullptr);
        GTEST_SKIP() << "port 929 is in use here";
    }
    EXPECT_EQ(reported, std::vector<uintptr_t>{kErrorSocket});
    EXPECT_STREQ(ErrorDetail_Narrow(0), "13");
    EXPECT_NE(std::string(ErrorDetail_Narrow(1)).find("net.ipv4.ip_unprivileged_port_start"), std::string::npos);
    EXPECT_EQ(LobbyState, 0u);
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(NetGamePage.subPage, 0u);
}

}  // namespace

namespace {

// The page's command-line road over real UDP, one process a peer in a
// loopback network of its own: the host enters with HOST and its three keys,
// two clients with CLIENT=" naming the host (client 2 the fault proxy in
// front of it: loss, duplication, reordering); the direct joins learn the
// host's random session id, the host and client 1 chat (the direct peers
// show the host's line), the host starts and the frontend lockstep begins
// everywhere. Each peer writes "state players mode chat learned interval
// hostLine clientLine".
constexpr uint32_t kPagePeers = 3;

uint64_t FastClock() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() *
        4);
}

void PageFrame() {
    UiTransferMailbox_ReceiveChunk();
    FrontendStepWait.store(0);
    Frontend_NetworkStep();
    switch (LobbyState) {
    case 1: Lobby_AgeSessionList(nullptr); break;
    case 2: Lobby_HostDropSilentPlayers(nullptr); break;
    case 3: NetSession_ClientLobbyTimeout(nullptr); break;
    case 4: Lobby_ScanPlayerTimeouts(); break;
    case 5: NetSession_ClientLoseHost(); break;
    default: break;
    }
}

// The chat line of the player with this id as this peer keeps it.
bool ChatSeen(uint32_t id, const std::u16string& line) {
    const uint32_t count = LobbyState == 3 ? NetLobby.lobbyCount : LobbyPlayers_Used();
    for (uint32_t k = 0; k < count && k < kLobbyPlayerRecords; ++k) {
        if (LobbyPlayers[k].playerId != id) continue;
        char16_t text[kLobbyChatLineBytes + 1];
        LobbyChat_RecordText(k, text);
        return std::u16string(text) == line;
    }
    return false;
}
// The host's line and client 1's answer.
bool ChatSeen() { return ChatSeen(0, u"hi") && ChatSeen(1, u"hello"); }

[[noreturn]] void RunPagePeer(uint32_t index, int out) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!MemoryArena_Exists()) MemoryArena_Create();
    UseStaticMailboxBuffers();
    NetLockstepSlots.ClockMicros = FastClock;
    FrontendWaitFlags = 0x10;
    NetGamePage = NetGamePageState{};
    NetGamePage.chosenPlayers = 4;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    NetFrontendLockstep.localEmblemLoaded = 1;  // no emblem files here
    char line[200];
    if (index == 0) {
        std::snprintf(line, sizeof line,
                      "qorvane -IP=\"127.0.0.1\" -NAME=\"h\" -HOST -SPIELER=\"3\" -SPIEL=\"t\" -NETZWERK=\"1\"");
    } else {
        std::snprintf(line, sizeof line, "qorvane -IP=\"127.0.0.%u\" -NAME=\"c%u\" -CLIENT=\"127.0.0.%u\"", index + 1,
                      index, index == 2 ? 102u : 1u);
    }
    CommandLine_ParseText(line);
    CommandLineHook_FindOption = CommandLine_FindOption;
    NetGamePage_Enter(nullptr);
    const auto end = std::chrono::steady_clock::now() + kTestWaitLimit;
    auto graceEnd = end;
    uint32_t frame = 0, startFrame = 0, fullFrame = 0;
    bool chatted = false, started = false, learned = false;
    while (std::chrono::steady_clock::now() < std::min(end, graceEnd)) {
        PageFrame();
        ++frame;
        if (index == 0) {
            // A client's commands travel only as answers to the host's lobby
            // ticks: the host speaks once the clients had time to type.
            if (LobbyState == 2 && LobbyPlayers_Used() == kPagePeers && fullFrame == 0) fullFrame = frame;
            if (fullFrame != 0 && !chatted && frame >= fullFrame + 100) {
                chatted = true;
                LobbyChat_SendLine(u"hi");
            }
            // The start waits for the client's line, or a while: a client's
            // command goes out only as the answer to one of the host's ticks.
            if (LobbyState == 2 && chatted && startFrame == 0 && ChatSeen(0, u"hi") &&
                (ChatSeen(1, u"hello") || frame >= fullFrame + 400)) {
                startFrame = frame;
            }
            if (startFrame != 0 && !started && frame >= startFrame + 40) {
                started = true;
                Lobby_HostStartGame(nullptr);
            }
            if (LobbyState == 4 && graceEnd == end) graceEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        } else {
            // The player presses join again while no answer came.
            if (LobbyState == 1 && frame % 16 == 0) NetSession_SendJoinRequest();
            if (LobbyState == 3) learned = NetGamePage.hostSessionId != kDirectJoinSessionId;
            if (index == 1 && LobbyState == 3 && !chatted) {
                chatted = true;
                LobbyChat_SendLine(u"hello");
            }
            if (LobbyState == 5 && graceEnd == end) graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u\n", LobbyState, NetSessionPlayerCount.load(), NetModeFlags,
                  ChatSeen() ? 1u : 0u, learned ? 1u : 0u, NetTickInterval, ChatSeen(0, u"hi") ? 1u : 0u,
                  ChatSeen(1, u"hello") ? 1u : 0u);
    WriteText(out, line);
    NetTransportSlots.Close();
    _exit(0);
}

// The peers read their emblems from an empty game folder.
class NetGamePageUdp : public UdpProcessesTest {
protected:
    void SetUp() override {
        FileServices_Ready();
        ASSERT_TRUE(root_.Enter("netpage-udp"));
        savedKinds_ = NetTransportKindCount;
        UdpProcessesTest::SetUp();
    }
    void TearDown() override {
        UdpProcessesTest::TearDown();
        NetTransportKindCount = savedKinds_;
        root_.Leave();
    }
    TempDataRoot root_;
    uint32_t savedKinds_ = 0;
};

TEST_F(NetGamePageUdp, CommandLineHostAndDirectJoinsChatAndStart) {
    const std::vector<std::function<void()>> helpers = {[] { RunFaultProxy({kPagePeers, 10, 0, -1, 0, 0, {}}); }};
    const std::vector<UdpPeerLine> lines =
        UdpProcesses_Run(kPagePeers, helpers, RunPagePeer,
                         std::chrono::steady_clock::now() + kTestWaitLimit + std::chrono::seconds(10));
    ASSERT_EQ(lines.size(), kPagePeers);
    for (uint32_t i = 0; i < kPagePeers; ++i) {
        SCOPED_TRACE(i);
        const UdpPeerAnswer a = UdpProcesses_ParseAnswer(lines[i], 8);
        if (!a.skip.empty()) GTEST_SKIP() << a.skip;
        ASSERT_TRUE(a.answered);
        ASSERT_TRUE(a.fail.empty()) << a.fail;
        EXPECT_EQ(a.numbers[0], i == 0 ? 4u : 5u) << "the frontend lockstep runs";
        EXPECT_EQ(a.numbers[1], kPagePeers);
        EXPECT_EQ(a.numbers[2], i == 0 ? 2u : 1u);
        // The lobby's ticks are not sent again: behind the lossy proxy a
        // line may be lost, so only the direct peers must show the host's.
        if (i != 2) {
            EXPECT_EQ(a.numbers[6], 1u) << "the host's chat line arrived";
        }
        if (i != 0) {
            EXPECT_EQ(a.numbers[4], 1u) << "the host's session id learned";
        }
        EXPECT_EQ(a.numbers[5], 2u) << "NETZWERK=\"1\" on the host, the join acknowledgement on the clients";
    }
}

}  // namespace
