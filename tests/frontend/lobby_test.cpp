// Session discovery, joining and the lobby protocol: each handler's cases as
// tables, over the spy transport and the real mailbox timer and ring (the
// rig plays the other peers); the pathing decision as a table with its log
// lines; the peer text cleaner.
#include "net/session_lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "frontend/lobby_controls.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net_page_slots.h"
#include "net/session_players.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"
#include "tests/net/lobby_rig.h"

namespace {

using Sent = TransferRig::Sent;

class LobbyTest : public ::testing::Test {
protected:
    void TearDown() override {
        rig_.StopLobby();
        PathingMode = {};
        NetTickInterval = 2;
        NetModeFlags = 0;
    }
    LobbyRig rig_;
    LogCapture log_;
};

// --- peer texts ---

TEST(PeerText, CleansAddressCommandsAndTerminatesInsideTheField) {
    struct Case {
        const char* what;
        std::u16string text;  // exactly the field's units
        bool allCommands;
        std::u16string expected;  // up to the terminator
        bool changed;
    };
    const char16_t insert = 0x8000 | 24, cont = 0x8000 | 25, code26 = 0x8000 | 26, space = 0x8000 | 16;
    const char16_t format20 = 0x8000 | 20;
    const Case cases[] = {
        {"plain", std::u16string(u"Host\0\0\0\0", 8), false, u"Host", false},
        {"insert, continue and 26 become ?", std::u16string({u'a', insert, 1, 2, cont, code26, u'b', 0}), false,
         std::u16string({u'a', u'?', 1, 2, u'?', u'?', u'b'}), true},
        {"formatting data stepped over", std::u16string({format20, insert, insert, u'x', 0, 0, 0, 0}), false,
         std::u16string({format20, insert, insert, u'x'}), false},
        {"formatting data reaching the last unit ends the text", std::u16string({u'a', u'b', u'c', u'd', u'e', u'f', format20, 7}),
         false, u"abcdef", true},
        {"no terminator", u"ABCDEFGH", false, u"ABCDEFG", true},
        {"every command with allCommands", std::u16string({space, u'a', format20, 0, 0, 0, 0, 0}), true, u"?a?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.text.size(), 8u);
        std::u16string text = c.text;
        EXPECT_EQ(NetPeerText_Clean(text.data(), 8, c.allCommands), c.changed);
        EXPECT_EQ(text.substr(0, text.find(u'\0')), c.expected);
    }
}

// --- browsing ---

TEST_F(LobbyTest, AdvertisementsAreListedUpdatedCleanedAndCappedAt32) {
    rig_.StartLobby(0, 1);
    LobbyState = 1;
    auto advert = [](const std::u16string& sessionLine) {
        std::vector<uint8_t> p = LobbyRig::Packet(kPacketSessionAdvertisement, {32, 0xFFFFFFFFu});
        LobbyRig::PutText(p, kAdvertVersionLine, u"1.0.8");
        LobbyRig::PutText(p, kAdvertSessionLine, sessionLine);
        LobbyRig::PutText(p, kAdvertPlayerLine, u"1/4");
        return p;
    };
    LobbyRig::Deliver(PeerAt(9), 0x12340999u, advert(u"Game A"));
    LobbyRig::Pump(NetSession_HandleBrowsePacket);
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    EXPECT_EQ(NetSessionAdverts()[0].host.address, PeerAt(9).address);
    // The same session again: updated in place, age full again.
    uint32_t age = 5;
    std::memcpy(NetSessionAdverts()[0].packet + 16, &age, 4);
    LobbyRig::Deliver(PeerAt(9), 0x12340999u, advert(u"Game B"));
    LobbyRig::Pump(NetSession_HandleBrowsePacket);
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    std::memcpy(&age, NetSessionAdverts()[0].packet + 16, 4);
    EXPECT_EQ(age, kSessionAdvertAge);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(NetSessionAdverts()[0].packet + kAdvertSessionLine)), u"Game B");
    // A session line of 44 units without terminator, with an insert command.
    std::u16string line(44, u'x');
    line[3] = 0x8000 | 24;
    LobbyRig::Deliver(PeerAt(10), 0x12340AAAu, advert(line));
    LobbyRig::Pump(NetSession_HandleBrowsePacket);
    ASSERT_EQ(NetSessionAdvertCount, 2u);
    const auto* stored = reinterpret_cast<const char16_t*>(NetSessionAdverts()[1].packet + kAdvertSessionLine);
    EXPECT_EQ(stored[3], u'?');
    EXPECT_EQ(stored[43], 0);
    EXPECT_EQ(std::u16string(stored).size(), 43u);
    LobbyRig::Deliver(PeerAt(11), 0x12340BBBu, advert(line));
    LobbyRig::Pump(NetSession_HandleBrowsePacket);
    EXPECT_EQ(log_.CountStartingWith("network: session advertisement text"), 1u) << "once per run";
    // Up to 32 sessions; the 33rd is not listed.
    for (uint32_t i = 0; i < 40; ++i) {
        LobbyRig::Deliver(PeerAt(20 + i), 0x12341000u + i, advert(u"More"));
        LobbyRig::Pump(NetSession_HandleBrowsePacket);
    }
    EXPECT_EQ(NetSessionAdvertCount, kSessionAdvertMax);
}

TEST_F(LobbyTest, SessionListAgesOutAfter32FramesAndCorrectsTheSelection) {
    rig_.StartLobby(0, 1);
    for (uint32_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> p = LobbyRig::Packet(kPacketSessionAdvertisement, {32});
        LobbyRig::Deliver(PeerAt(30 + i), 0x12340000u + i, p);
        LobbyRig::Pump(NetSession_HandleBrowsePacket);
        Lobby_AgeSessionList(nullptr);  // entries 0 and 1 one frame older than 2
    }
    NetSessionAdvertSelection = 2;
    for (uint32_t frame = 0; frame < 30; ++frame) Lobby_AgeSessionList(nullptr);
    EXPECT_EQ(NetSessionAdvertCount, 1u) << "the two older entries went at their 32nd frame";
    EXPECT_EQ(NetSessionAdvertSelection, 0) << "the selection followed its row";
    Lobby_AgeSessionList(nullptr);
    EXPECT_EQ(NetSessionAdvertCount, 0u);
    EXPECT_EQ(NetSessionAdvertSelection, -1);
}

TEST_F(LobbyTest, JoinAcknowledgementsFromTheHostPeerOnly) {
    struct Case {
        const char* what;
        NetPeerAddress from;
        uint32_t session;
        uint32_t id, interval;
        bool taken;
        uint32_t expectedInterval;
        const char* line;
    };
    const Case cases[] = {
        {"from another address", PeerAt(7), LobbyRig::kHostSession, 3, 4, false, 2, nullptr},
        {"with another session id", PeerAt(1), 0x12340777u, 3, 4, false, 2, nullptr},
        {"id 300", PeerAt(1), LobbyRig::kHostSession, 300, 4, false, 2,
         "network: join ack with player id 300 (more than 255), ignored"},
        {"interval 5", PeerAt(1), LobbyRig::kHostSession, 3, 5, true, 2,
         "network: join ack with tick interval 5 (valid: even 2..14), kept 2"},
        {"interval 6", PeerAt(1), LobbyRig::kHostSession, 4, 6, true, 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(0, 1);
        LobbyState = 1;
        NetTickInterval = 2;
        // A chat of the last lobby: a lobby taken starts with none.
        std::memset(LobbyChat_Records(), 0x41, 8 * kLobbyChatRecordBytes);
        NetLobby.joinPending = 1;  // the join request on its way
        LogCapture log;
        std::vector<uint8_t> ack = LobbyRig::Packet(kPacketJoinAcknowledgement, {c.id, c.interval});
        const PathingCapability own = PathingCapability_Own(0);
        std::memcpy(ack.data() + 24, &own, 8);
        LobbyRig::Deliver(c.from, c.session, ack);
        LobbyRig::Pump(NetSession_HandleBrowsePacket);
        EXPECT_EQ(LobbyState, c.taken ? 3u : 1u);
        EXPECT_EQ(NetModeFlags, c.taken ? 1u : 0u);
        EXPECT_EQ(NetTickInterval, c.expectedInterval);
        if (c.taken) {
            EXPECT_EQ(NetLocalPlayerId, c.id);
            EXPECT_EQ(NetHostTimeout.load(), kLobbyTimeout);
            EXPECT_EQ(NetLobby.hostHasMagic, 1u);
        }
        // A join acknowledged waits no more: the host's later advertisements,
        // full with this player in, tell it nothing of a full session.
        EXPECT_EQ(NetLobby.joinPending, c.taken ? 0u : 1u);
        NetLobby.joinPending = 0;
        const uint8_t* chat = LobbyChat_Records();
        EXPECT_EQ(std::count(chat, chat + 8 * kLobbyChatRecordBytes, 0), c.taken ? 8 * kLobbyChatRecordBytes : 0)
            << "the chat of the last lobby cleared";
        std::memset(LobbyChat_Records(), 0, 8 * kLobbyChatRecordBytes);
        // A join taken is logged with the host's address and the id given.
        const std::string joined = "network: joined the session of the host at 127.0.0.1 as player " + std::to_string(c.id);
        EXPECT_EQ(log.Lines().size(), (c.line != nullptr ? 1u : 0u) + (c.taken ? 1u : 0u));
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(c.line));
        }
        EXPECT_EQ(log.Has(joined.c_str()), c.taken) << log.Text();
        NetModeFlags = 0;
        NetSession_ResetMessages();
    }
}

// --- the host lobby ---

TEST_F(LobbyTest, QueriesAreAlwaysAnsweredJoinableOnlyWhenValidAndRoomy) {
    struct Case {
        const char* what;
        uint32_t body, session;
        uint32_t players;
        bool joinable;
        uint32_t from = 40;  // the asker's last octet
    };
    const Case cases[] = {
        {"valid, room", kSessionQueryMagic, 0x12345678u, 2, true},
        {"body word wrong", 10544, 0x12345678u, 2, false},
        {"high half not 0x1234", kSessionQueryMagic, 0x43215678u, 2, false},
        {"four of four", kSessionQueryMagic, 0x12345678u, 4, false},
        // The player whose join filled the lobby asks before its
        // acknowledgement came: its place is there.
        {"four of four, asked by the fourth", kSessionQueryMagic, 0x12345678u, 4, true, 4},
        {"four of four, asked by the fourth, not valid", 10544, 0x12345678u, 4, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(2, c.players);
        std::memcpy(NetGamePage.sessionName, u"Arena", 12);
        LobbyRig::Deliver(PeerAt(c.from), c.session, LobbyRig::Packet(kPacketSessionQuery, {c.body}));
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        const std::vector<Sent> adverts = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSessionAdvertisement);
        ASSERT_EQ(adverts.size(), 1u);
        EXPECT_EQ(adverts[0].peer.address, PeerAt(c.from).address);
        EXPECT_EQ(adverts[0].Word(kAdvertJoinable), c.joinable ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(adverts[0].Word(16), kSessionAdvertAge);
        // Without the game's texts, the values one after another.
        EXPECT_EQ(LobbyRig::TextAt(adverts[0], kAdvertVersionLine, 20), u"1.0.8");
        EXPECT_EQ(LobbyRig::TextAt(adverts[0], kAdvertSessionLine, 44), u"Arena P0");
    }
}

TEST_F(LobbyTest, AQueryFloodFromOneAddressDrawsOneAdvertisementPerStep) {
    rig_.StartLobby(2, 1);
    for (uint32_t step = 0; step < 2; ++step) {
        NetSession_HostLobbyStep(nullptr);
        for (uint32_t i = 0; i < 50; ++i) {
            LobbyRig::Deliver(PeerAt(41), 0x12340000u + i, LobbyRig::Packet(kPacketSessionQuery, {kSessionQueryMagic}));
        }
        LobbyRig::Deliver(PeerAt(42), 0x12340000u, LobbyRig::Packet(kPacketSessionQuery, {kSessionQueryMagic}));
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        const std::vector<Sent> adverts = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSessionAdvertisement);
        ASSERT_EQ(adverts.size(), 2u) << "one to each address, step " << step;
    }
}

TEST_F(LobbyTest, JoinsTakeTheSmallestFreeIdOneRecordPerPlayerAndAnEmptyRecord) {
    rig_.StartLobby(2, 3);
    LobbyPlayers[2].playerId = 3;
    NetGamePage.chosenPlayers = 5;
    // Record 3 still holds its last occupant's state and slot.
    std::memset(&LobbyPlayers[3], 0x5A, sizeof LobbyPlayers[3]);
    std::memset(NetFrontendSlots[3], 0x5A, kNetSlotBytes);
    std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
    std::u16string name(19, u'n');
    name[2] = 0x8000 | 25;
    LobbyRig::PutText(join, 24, name);
    const uint16_t flags = 0xFF01;
    std::memcpy(join.data() + 62, &flags, 2);
    LobbyRig::Deliver(PeerAt(50), 0x12345050u, join);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    ASSERT_EQ(NetSessionPlayerCount.load(), 4u);
    const LobbyPlayerRecord& record = LobbyPlayers[3];
    EXPECT_EQ(record.playerId, 2u) << "ids 0, 1 and 3 taken";
    EXPECT_EQ(record.sessionId, 0x12345050u);
    EXPECT_EQ(record.address.address, PeerAt(50).address);
    EXPECT_EQ(record.timeout, kLobbyTimeout);
    EXPECT_EQ(record.reported, 1u);
    EXPECT_EQ(record.dataFlags, 1u) << "the emblem bit alone";
    EXPECT_EQ(std::u16string(record.name), std::u16string(14, u'n')) << "the command went with its data";
    for (uint32_t word : {record.syncArrivals, record.faction, record.ready, record.progress, record.playerFlags,
                          record.emblemOffset, record.transferOffset, record.statusFlags, record.pathingCapability,
                          record.levelSet[0], record.latency}) {
        EXPECT_EQ(word, 0u) << "nothing of the last occupant";
    }
    EXPECT_EQ(record.emblem[0], 0u);
    for (uint32_t b = 0; b < kNetSlotBytes; ++b) EXPECT_EQ(NetFrontendSlots[3][b], 0u) << b;
    EXPECT_EQ(log_.CountStartingWith("network: join request name with commands"), 1u);
    EXPECT_TRUE(log_.Has("network: player 2 \"nnnnnnnnnnnnnn\" joined from 127.0.0.50, admitted to the lobby")) << log_.Text();
    std::vector<Sent> acks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].Word(16), 2u);
    EXPECT_EQ(acks[0].Word(20), NetTickInterval);
    EXPECT_TRUE(PathingCapability_IsKnown(acks[0].plain.data() + 24));

    // The same player again (its acknowledgement lost): the same record and id.
    LobbyRig::Deliver(PeerAt(50), 0x12345050u, join);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    EXPECT_EQ(NetSessionPlayerCount.load(), 4u);
    acks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].Word(16), 2u);

    // Five of five: a further player is not admitted.
    LobbyRig::Deliver(PeerAt(51), 0x12345151u, join);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    LobbyRig::Deliver(PeerAt(52), 0x12345252u, join);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    EXPECT_EQ(NetSessionPlayerCount.load(), 5u);
    EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement).size(), 1u);
}

// Hostile senders against a host lobby of three (the host, P1 at PeerAt(2),
// P2 at PeerAt(3)) with room for eight. Each row's packets come first, then
// P1's and P2's own status packets (time-out 100): the lobby keeps P1 and P2
// with their ids and session ids, their status still arrives, and the
// stranger gains at most the one record a join may give it. Joins from P1's
// address under new session ids are a copy of the program restarted there:
// it takes P1's record (the id stays), and the old copy's status no longer
// counts.
TEST_F(LobbyTest, HostileSendersNeitherPushOutNorLockOutThePlayersIn) {
    struct Case {
        const char* what;
        NetPeerAddress from;
        uint32_t typeWord;
        uint32_t packets;      // each under session id 0x12346000 + i, or `session` when nonzero
        uint32_t session;
        uint32_t players;      // after the row
        bool acked;            // join acknowledgements sent (as many as the ring kept), all with one player id
        bool p1Replaced;       // P1's record taken by the last join (session id 0x12346002)
    };
    const Case cases[] = {
        {"joins from one address under eleven session ids", PeerAt(60), kPacketJoinRequest, 11, 0, 4, true, false},
        {"joins from P1's address under other session ids", PeerAt(2), kPacketJoinRequest, 3, 0, 3, true, true},
        {"a status flood from a stranger", PeerAt(61), kPacketClientStatus, 3000, 0x12346161u, 3, false, false},
        {"status packets from P1's address under other session ids", PeerAt(2), kPacketClientStatus, 3, 0, 3, false,
         false},
        {"a join flood from one address", PeerAt(62), kPacketJoinRequest, 3000, 0x12346262u, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(2, 3);
        NetGamePage.chosenPlayers = 8;
        for (uint32_t i = 0; i < c.packets; ++i) {
            // A status packet that would make the player droppable at once.
            std::vector<uint8_t> packet = LobbyRig::Packet(c.typeWord, {0x10000, c.typeWord == kPacketClientStatus ? 1u : 64u});
            LobbyRig::PutText(packet, 24, u"x");
            LobbyRig::Deliver(c.from, c.session != 0 ? c.session : 0x12346000u + i, packet);
        }
        for (uint32_t k = 1; k <= 2; ++k) {
            LobbyRig::Deliver(PeerAt(k + 1), 0x12340000u | (0x111u * (k + 1)), LobbyRig::Packet(kPacketClientStatus, {0x10000, 100}));
        }
        for (uint32_t pump = 0; pump < c.packets / 256 + 4; ++pump) LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        EXPECT_EQ(NetSessionPlayerCount.load(), c.players);
        for (uint32_t k = 1; k <= 2; ++k) {
            SCOPED_TRACE(k);
            const bool replaced = k == 1 && c.p1Replaced;
            EXPECT_EQ(LobbyPlayers[k].playerId, k);
            EXPECT_EQ(LobbyPlayers[k].sessionId, replaced ? 0x12346002u : 0x12340000u | (0x111u * (k + 1)));
            EXPECT_EQ(LobbyPlayers[k].address.address, PeerAt(k + 1).address);
            EXPECT_EQ(LobbyPlayers[k].timeout, replaced ? kLobbyTimeout : 100) << "the player's own status arrived";
        }
        const std::vector<Sent> acks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement);
        if (c.acked) {
            ASSERT_FALSE(acks.empty());
            EXPECT_LE(acks.size(), c.packets);
            for (const Sent& ack : acks) EXPECT_EQ(ack.Word(16), acks[0].Word(16)) << "one player id for one address";
        }
        rig_.StopLobby();
    }
}

TEST_F(LobbyTest, StatusPacketsSetTimeOutsAndCapabilities) {
    struct Case {
        const char* what;
        uint32_t flags, timeout;
        bool magic;
        uint8_t modes;
        int32_t expectedTimeout;
        uint32_t expectedCapability;
    };
    const Case cases[] = {
        {"descriptor, improved", 0x10000, 100, true, 3, 100, 3u << 16 | 1},
        {"no bit 16", 0, 100, true, 3, 100, 0},
        {"no magic", 0x10000, 64, false, 3, 64, 0},
        {"time-out 0", 0x10000, 0, true, 1, 64, 1u << 16 | 1},
        {"time-out -1", 0x10000, 0xFFFFFFFFu, true, 1, 64, 1u << 16 | 1},
        {"time-out 2^31", 0x10000, 0x80000000u, true, 1, 64, 1u << 16 | 1},
        {"time-out 256", 0x10000, 256, true, 1, 256, 1u << 16 | 1},
    };
    rig_.StartLobby(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> status = LobbyRig::Packet(kPacketClientStatus, {c.flags, c.timeout});
        PathingCapability capability = PathingCapability_Own(0);
        capability.modes = c.modes;
        if (!c.magic) capability.magic[0] = 'X';
        std::memcpy(status.data() + 24, &capability, 8);
        LobbyRig::Deliver(PeerAt(2), 0x12340222u, status);
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        EXPECT_EQ(LobbyPlayers[1].timeout, c.expectedTimeout);
        EXPECT_EQ(LobbyPlayers[1].statusFlags, c.flags);
        EXPECT_EQ(LobbyPlayers[1].pathingCapability, c.expectedCapability);
    }
    EXPECT_EQ(log_.CountStartingWith("network: player 1 status time-out"), 1u);
    EXPECT_TRUE(log_.Has("network: player 1 pathing capability Zovu Qorvane (protocol 1, modes 0x3)"));
    EXPECT_TRUE(log_.Has("network: player 1 pathing capability original (protocol 0, modes 0x0)"));
    EXPECT_TRUE(log_.Has("network: player 1 pathing capability Zovu Qorvane (protocol 1, modes 0x1)"));
    EXPECT_EQ(log_.CountStartingWith("network: player 1 pathing capability"), 3u) << "a line per change only";
}

TEST_F(LobbyTest, PathingDecisionTable) {
    struct Case {
        const char* what;
        uint8_t announced;                  // the mode the host may announce
        std::vector<uint32_t> capabilities;  // the other players' fields (status bit 16 when not 0)
        uint8_t decision;
        uint32_t capable;
        const char* line;
    };
    const uint32_t improved = 3u << 16 | 1, originalOnly = 1u << 16 | 1, protocol2 = 3u << 16 | 2;
    const Case cases[] = {
        {"alone, setting improved", 1, {}, 1, 0,
         "network: host pathing mode for the session: improved (host setting improved, 0 of 0 other players Zovu "
         "Qorvane with pathing protocol 1)"},
        {"alone, setting original", 0, {}, 0, 0, nullptr},
        {"two capable", 1, {improved, improved}, 1, 2,
         "network: host pathing mode for the session: improved (host setting improved, 2 of 2 other players Zovu "
         "Qorvane with pathing protocol 1)"},
        {"one without descriptor", 1, {improved, 0}, 0, 1,
         "network: host pathing mode for the session: original (host setting improved, 1 of 2 other players Zovu "
         "Qorvane with pathing protocol 1)"},
        {"protocol 2", 1, {protocol2}, 0, 0, nullptr},
        {"original modes only", 1, {originalOnly}, 0, 0, nullptr},
        {"capable, setting original", 0, {improved}, 0, 1,
         "network: host pathing mode for the session: original (host setting original, 1 of 1 other players Zovu "
         "Qorvane with pathing protocol 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(2, 1 + static_cast<uint32_t>(c.capabilities.size()));
        for (size_t i = 0; i < c.capabilities.size(); ++i) {
            LobbyPlayers[i + 1].pathingCapability = c.capabilities[i];
            LobbyPlayers[i + 1].statusFlags = c.capabilities[i] != 0 ? 0x10000 : 0;
        }
        PathingMode.networkMode = c.announced;
        uint32_t capable = 99;
        EXPECT_EQ(NetSession_DecidePathing(&capable), c.decision);
        EXPECT_EQ(capable, c.capable);
        // The start logs it and makes it the session's.
        LogCapture log;
        NetGamePage.startPending = NetSessionPlayerCount.load() >= 2 ? NetSessionPlayerCount.load() : 2;
        NetSession_HostLobbyStep(nullptr);
        EXPECT_EQ(PathingMode.networkMode, c.decision);
        EXPECT_EQ(LobbyState, 4u);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(c.line));
        }
        // The session packet carries the choice.
        for (const Sent& s : LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSession)) {
            EXPECT_TRUE(PathingCapability_IsKnown(s.plain.data() + 44));
            EXPECT_EQ(s.plain[51], c.decision);
            EXPECT_EQ(s.Word(16), NetFrontendLockstep.fixedPlayers);
        }
    }
}

TEST_F(LobbyTest, SessionPacketsDescribeOnePlayerPerStepWithALatencyProbe) {
    rig_.StartLobby(2, 3);
    LobbyPlayers[2].latency = 12;
    std::vector<uint32_t> described;
    for (uint32_t step = 0; step < 3; ++step) {
        NetSession_HostLobbyStep(nullptr);
        const std::vector<Sent> sent = LobbyRig::TakeSent();
        const std::vector<Sent> packets = LobbyRig::SentOfType(sent, kPacketSession);
        ASSERT_EQ(packets.size(), 2u) << "one to each client";
        const std::vector<Sent> probes = LobbyRig::SentOfType(sent, kPacketLatencyProbe);
        ASSERT_EQ(probes.size(), 2u) << "each followed by a latency probe";
        EXPECT_EQ(probes[1].peer.address, PeerAt(3).address);
        EXPECT_EQ(packets[0].peer.address, PeerAt(2).address);
        EXPECT_EQ(packets[1].peer.address, PeerAt(3).address);
        EXPECT_EQ(packets[0].Word(16), 0u) << "no start";
        EXPECT_EQ(packets[0].Word(36), 3u);
        described.push_back(packets[0].Word(32));
        if (packets[0].Word(32) == 2) {
            EXPECT_EQ(LobbyRig::TextAt(packets[0], 56, 20), u"P2");
            EXPECT_EQ(LobbyRig::TextAt(packets[0], 96, 16), u"48ms");
        }
    }
    EXPECT_EQ(described, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(LobbyTest, SilentAndKickedPlayersLeaveTheLobbyWithTheirSlots) {
    rig_.StartLobby(2, 4);
    LobbyPlayers[1].timeout = 3;
    LobbyPlayers[2].timeout = 10;
    LobbyPlayers[3].timeout = 10;
    NetFrontendSlots[3][16] = 0x77;
    NetGamePage.selectedRow = 3;
    for (int frame = 0; frame < 3; ++frame) Lobby_HostDropSilentPlayers(nullptr);
    ASSERT_EQ(NetSessionPlayerCount.load(), 3u);
    EXPECT_TRUE(log_.Has("network: player 1 \"P1\" fell silent, dropped from the lobby")) << log_.Text();
    EXPECT_EQ(LobbyPlayers[1].playerId, 2u);
    EXPECT_EQ(NetFrontendSlots[2][16], 0x77) << "the slot moved with its record";
    EXPECT_EQ(NetGamePage.selectedRow, 2) << "the selection followed its row";
    // The clients left hear of it: a player left packet naming it, one each.
    const auto toldOf = [](uint32_t id) {
        std::vector<uint32_t> told;
        for (const Sent& sent : LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerLeft)) {
            if (sent.Word(16) == id) told.push_back(sent.peer.address);
        }
        std::sort(told.begin(), told.end());
        return told;
    };
    std::vector<uint32_t> clients = {PeerAt(3).address, PeerAt(4).address};
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(toldOf(1), clients);
    Lobby_KickSelectedPlayer(nullptr);
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(LobbyPlayers[1].playerId, 2u);
    EXPECT_TRUE(log_.Has("network: player 3 \"P3\" was kicked by the host, dropped from the lobby")) << log_.Text();
    EXPECT_EQ(log_.CountStartingWith("network: player 3 \"P3\" fell silent"), 0u) << "a kick is no silence";
    EXPECT_EQ(toldOf(3), std::vector<uint32_t>{PeerAt(3).address});
    NetGamePage.selectedRow = 0;
    Lobby_KickSelectedPlayer(nullptr);
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u) << "the host's row is not kicked";
}

// --- lobby commands: the host's broadcast and the client's answer ---

TEST_F(LobbyTest, LobbyCommandsRunOnceEvenWhenDatagramsComeTwice) {
    // Host: a client's command packet twice; the broadcast runs it once.
    rig_.StartLobby(2, 2);
    // The player flags toggle: run twice they would be back to 0.
    LobbyPlayers[1].playerFlags = 0;
    std::vector<uint8_t> command = LobbyRig::Packet(kPacketClientFrontendCommand, {CommandWord(0x3B0, 1), 3, 2, 1});
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, command, 7);
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, command, 7);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    EXPECT_EQ(LobbyPlayers[1].playerFlags, 3u) << "run once, for player 1";
    const std::vector<Sent> ticks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketFrontendTick);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].Word(0), 1u << 16 | kPacketFrontendTick);
    EXPECT_EQ(NetFrontendSlots[1][16], 1u) << "the command code cleared, the player byte kept";
    // A command in another player's name is dropped.
    LobbyRig::Deliver(PeerAt(2), 0x12340222u,
                      LobbyRig::Packet(kPacketClientFrontendCommand, {CommandWord(0x3B0, 0), 3, 2, 1}), 8);
    LobbyPlayers[0].playerFlags = 0;
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 0u);
    EXPECT_EQ(LobbyPlayers[1].playerFlags, 3u);
    rig_.StopLobby();

    // Client: the host's lobby tick twice; it runs once and is answered once.
    rig_.StartLobby(1, 2);
    NetLocalPlayerId = 1;
    NetCommandQueue_PushFrontend(0x15B0, 9, 8, 7);
    LobbyPlayers[0].playerFlags = 0;
    std::vector<uint8_t> tick = LobbyRig::Packet(1u << 16 | kPacketFrontendTick, {CommandWord(0x3B0, 0), 1, 0, 0});
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 40);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 40);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 39);
    LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 1u) << "the host's toggle ran once";
    const std::vector<Sent> answers = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Word(16), CommandWord(0x15B0, 1));
    EXPECT_EQ(answers[0].peer.address, PeerAt(1).address);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 41);
    LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 0u) << "a newer tick runs";
    EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand).empty())
        << "nothing queued: nothing sent";
}

// A client's lobby command goes to the host as soon as it is queued, with
// no tick of the host's to answer; it goes again (the same counter) at each
// step until a lobby tick carries it back, at most eight times, and then
// the next one goes.
TEST_F(LobbyTest, AClientsLobbyCommandGoesAtOnceAndAgainUntilATickCarriesIt) {
    rig_.StartLobby(1, 2);
    NetLocalPlayerId = 1;
    NetLobby.commandUnanswered = 0;
    NetSession_ClientLobbyStep();
    EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand).empty()) << "nothing queued";
    NetCommandQueue_PushFrontend(0x1540, 0, 0, 0xFFFFFF00u);
    NetCommandQueue_PushFrontend(0x15B0, 1, 2, 3);
    NetSession_ClientLobbyStep();
    std::vector<Sent> sent = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
    ASSERT_EQ(sent.size(), 1u) << "the first command at once";
    EXPECT_EQ(sent[0].Word(16), CommandWord(0x1540, 1));
    const uint32_t counter = sent[0].Word(8);
    for (uint32_t step = 0; step < kLobbyCommandResends; ++step) NetSession_ClientLobbyStep();
    sent = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
    ASSERT_EQ(sent.size(), kLobbyCommandResends) << "again at each step, eight times";
    for (const Sent& again : sent) {
        EXPECT_EQ(again.Word(8), counter) << "under its own counter";
        EXPECT_EQ(again.Word(16), CommandWord(0x1540, 1));
    }
    NetCommandQueue_PushFrontend(0x15B0, 4, 5, 6);
    // Then the next; a tick of another player's command leaves it waiting,
    // the tick that carries it back lets the next one go at once.
    NetSession_ClientLobbyStep();
    sent = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(16), CommandWord(0x15B0, 1));
    EXPECT_EQ(sent[0].Word(20), 3u);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession,
                      LobbyRig::Packet(1u << 16 | kPacketFrontendTick, {CommandWord(0x1540, 0), 0, 0, 0xFFFFFF00u}), 50);
    LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand).empty());
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession,
                      LobbyRig::Packet(1u << 16 | kPacketFrontendTick, {CommandWord(0x15B0, 1), 3, 2, 1}), 51);
    LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    sent = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
    ASSERT_EQ(sent.size(), 1u) << "the next one goes with the tick";
    EXPECT_EQ(sent[0].Word(16), CommandWord(0x15B0, 1));
    EXPECT_EQ(sent[0].Word(20), 6u);
    EXPECT_GT(sent[0].Word(8), counter);
}

// The lobby tick that carries back the client's last command is known by
// all 16 bytes of its record (the command word and the three arguments): a
// tick of the same command word with other arguments (another command of
// the same kind, or a forged one) leaves it unanswered.
TEST_F(LobbyTest, AClientsCommandIsAnsweredOnlyByATickCarryingAllItsSixteenBytes) {
    struct Case {
        const char* what;
        uint32_t blocks;        // the tick's block count
        uint32_t changedWord;   // 0: the record as sent, else that word (1..3) one bit off
        bool answered;
    };
    const Case cases[] = {
        {"the same record", 1, 0, true},
        {"the third argument differs", 1, 1, false},
        {"the second argument differs", 1, 2, false},
        {"the first argument differs", 1, 3, false},
    };
    uint32_t counter = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(1, 2);
        NetLocalPlayerId = 1;
        NetLobby.commandUnanswered = 0;
        NetCommandQueue_PushFrontend(0x15B0, 1, 2, 3);
        NetSession_ClientLobbyStep();
        ASSERT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand).size(), 1u);
        ASSERT_NE(NetLobby.commandUnanswered, 0u);
        std::vector<uint32_t> record = {CommandWord(0x15B0, 1), 3, 2, 1};
        if (c.changedWord != 0) record[c.changedWord] ^= 0x100;
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession,
                          LobbyRig::Packet(c.blocks << 16 | kPacketFrontendTick, record), ++counter);
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
        EXPECT_EQ(NetLobby.commandUnanswered == 0, c.answered);
        rig_.StopLobby();
    }
}

// A copy of the program restarted at a player's address joins under a new
// session id: it takes that player's record (the id stays) with its own
// name and emblem flag, the ready mark, progress, flags, emblem and slot of
// the old copy gone, and its own status counts from then on. Once the host
// pressed Start the players are those in the lobby: the record is not taken
// over and the join goes unanswered.
TEST_F(LobbyTest, AJoinFromAPlayersAddressUnderANewSessionIdTakesItsRecord) {
    for (const bool startPressed : {false, true}) {
        SCOPED_TRACE(startPressed ? "after the host pressed Start" : "in the lobby");
        rig_.StartLobby(2, 3);
        NetGamePage.chosenPlayers = 4;
        LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketClientStatus, {0x10000, 100}));
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        if (startPressed) {
            NetModeFlags = 2;
            Lobby_HostStartGame(nullptr);
        }
        LobbyPlayerRecord& p1 = LobbyPlayers[1];
        p1.ready = 2;
        p1.progress = 7;
        p1.playerFlags = 1;
        p1.dataFlags = 7;
        p1.emblem[0] = 0x5A;
        NetFrontendSlots[1][16] = 0x77;
        LobbyRig::TakeSent();
        LogCapture log;
        std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
        LobbyRig::PutText(join, 24, u"again");
        const uint16_t flags = 1;
        std::memcpy(join.data() + 62, &flags, 2);
        LobbyRig::Deliver(PeerAt(2), 0x12349999u, join);
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        EXPECT_EQ(NetSessionPlayerCount.load(), 3u) << "no record added";
        EXPECT_EQ(p1.playerId, 1u);
        const std::vector<Sent> acks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement);
        if (startPressed) {
            EXPECT_EQ(p1.sessionId, 0x12340222u) << "the record kept";
            EXPECT_EQ(std::u16string(p1.name), u"P1");
            EXPECT_EQ(p1.ready, 2u);
            EXPECT_EQ(p1.progress, 7u);
            EXPECT_EQ(NetFrontendSlots[1][16], 0x77);
            EXPECT_TRUE(acks.empty());
            EXPECT_TRUE(log.Has("network: join after the host pressed start, not admitted")) << log.Text();
            NetGamePage.startPending = 0;
            NetModeFlags = 0;
            Random_UsePrimary();
            NetSession_ResetMessages();
            rig_.StopLobby();
            continue;
        }
        EXPECT_EQ(p1.sessionId, 0x12349999u);
        EXPECT_EQ(std::u16string(p1.name), u"again");
        EXPECT_EQ(p1.dataFlags, 1u);
        for (uint32_t word : {p1.ready, p1.progress, p1.playerFlags, p1.statusFlags}) EXPECT_EQ(word, 0u);
        EXPECT_EQ(p1.emblem[0], 0u);
        EXPECT_EQ(NetFrontendSlots[1][16], 0u);
        EXPECT_TRUE(log.Has("network: player 1 \"again\" joined again from 127.0.0.2, the record of \"P1\" replaced"))
            << log.Text();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].Word(16), 1u);
        // The new copy's status counts; the old copy's session id is no player's.
        LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketClientStatus, {0x10000, 90}));
        LobbyRig::Deliver(PeerAt(2), 0x12349999u, LobbyRig::Packet(kPacketClientStatus, {0x10000, 80}));
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        EXPECT_EQ(p1.timeout, 80);
        rig_.StopLobby();
    }
}

// A client that lost its host in the lobby is back on the session list as a
// new player: its next join goes under a new session id, so that the host,
// which may still hold the record of its first join (marked ready, its
// progress and emblem), gives it a fresh one rather than acknowledging the
// old record again.
TEST_F(LobbyTest, AClientBackOnTheSessionListJoinsTheHostAgainAsANewPlayer) {
    rig_.StartLobby(1, 2);
    NetModeFlags = 1;
    // The page puts the local name into record 0 for each join.
    const auto join = [] {
        std::memcpy(LobbyPlayers[0].name, u"me", sizeof u"me");
        NetSession_SendJoinRequest();
    };
    join();
    std::vector<Sent> joins = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinRequest);
    NetHostTimeout.store(1);
    for (int frame = 0; frame < 8 && LobbyState != 1; ++frame) NetSession_ClientLobbyTimeout(nullptr);
    ASSERT_EQ(LobbyState, 1u) << "back on the session list";
    join();
    for (const Sent& s : LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinRequest)) joins.push_back(s);
    ASSERT_EQ(joins.size(), 2u);
    // This engine as the host that still holds the first join's record.
    rig_.StopLobby();
    rig_.StartLobby(2, 1);
    NetGamePage.chosenPlayers = 4;
    LobbyRig::Deliver(PeerAt(2), joins[0].Word(4), joins[0].plain);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    LobbyPlayers[1].ready = 2;
    LobbyPlayers[1].progress = 7;
    LogCapture log;
    LobbyRig::Deliver(PeerAt(2), joins[1].Word(4), joins[1].plain);
    LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(LobbyPlayers[1].ready, 0u) << "a fresh record";
    EXPECT_EQ(LobbyPlayers[1].progress, 0u);
    EXPECT_EQ(log.CountStartingWith("network: player 1 \"me\" joined again from 127.0.0.2, the record of \"me\" replaced"), 1u)
        << log.Text();
}

// A name from a peer reads the same on every screen: as the host admits it
// (its join), as a client lists it (the host's session packet) and as a
// client takes the player's record; commands go with their data, and a name
// with nothing printable left is "Player" and the player's number.
// Each place says in its log what it found: a blank name (blanks, or none at
// all) that the player's number names, a name cleaned of commands or control
// characters (once per run), or nothing for a name that stands as it came
// (a join's 19 units beside its emblem flag among them).
TEST_F(LobbyTest, APeersNameReadsTheSameWhereverItArrives) {
    const char16_t colour = 0x8000 | 20, insert = 0x8000 | 24, bell = 7;
    enum Found { kKept, kCleaned, kBlank };
    struct Case {
        const char* what;
        std::u16string name;  // 19 units at most
        std::u16string shown;
        Found found;
    };
    const Case cases[] = {
        {"plain", u"Ann", u"Ann", kKept},
        {"19 units", std::u16string(19, u'n'), std::u16string(19, u'n'), kKept},
        {"a colour command with its data", std::u16string({u'A', colour, u'x', u'y', u'n', u'n'}), u"Ann", kCleaned},
        {"an insert with its data", std::u16string({insert, 1, 2, 3, 4, u'B', u'o'}), u"Bo", kCleaned},
        {"commands only", std::u16string({colour, 1, 2, colour, 3, 4, colour, 5, 6}), u"Player 3", kCleaned},
        {"blanks and a control character", std::u16string({u' ', bell, u' '}), u"Player 3", kCleaned},
        {"blanks", u"   ", u"Player 3", kBlank},
        {"empty", u"", u"Player 3", kBlank},
    };
    // The lines of each place: a blank name, a cleaned one.
    const std::string blank[3] = {"network: join request of player 2 with a blank name, named \"Player 3\"",
                                  "network: session packet of player 2 with a blank name, named \"Player 3\"",
                                  "network: player record 2 of player 2 with a blank name, named \"Player 3\""};
    const std::string cleaned[3] = {"network: join request name with commands or control characters, cleaned",
                                    "network: session packet player name or ping text with command codes",
                                    "network: player record name with commands"};
    auto expectLines = [&](const Case& c, const LogCapture& log, int place) {
        EXPECT_EQ(log.CountStartingWith(blank[place]), c.found == kBlank ? 1u : 0u) << log.Text();
        EXPECT_EQ(log.CountStartingWith(cleaned[place]), c.found == kCleaned ? 1u : 0u) << log.Text();
        if (c.found != kBlank) {
            EXPECT_EQ(log.Text().find("blank"), std::string::npos) << log.Text();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host admits the join as player 2; the request has an emblem.
        rig_.StartLobby(2, 2);
        NetGamePage.chosenPlayers = 4;
        std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
        LobbyRig::PutText(join, 24, c.name);
        const uint16_t emblem = 1;
        std::memcpy(join.data() + 62, &emblem, 2);
        LogCapture joinLog;
        LobbyRig::Deliver(PeerAt(9), 0x12349999u, join);
        LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
        ASSERT_EQ(NetSessionPlayerCount.load(), 3u);
        EXPECT_EQ(std::u16string(LobbyPlayers[2].name), c.shown) << "the host's row";
        expectLines(c, joinLog, 0);
        rig_.StopLobby();
        // A client lists the row of the host's session packet with the raw name.
        rig_.StartLobby(1, 1);
        std::vector<uint8_t> session = LobbyRig::Packet(kPacketSession, {0});
        LobbyRig::Put(session, 32, 2);
        LobbyRig::Put(session, 36, 3);
        LobbyRig::Put(session, 40, 2);
        LobbyRig::PutText(session, 56, c.name);
        LogCapture sessionLog;
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, session);
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
        EXPECT_EQ(std::u16string(LobbyPlayers[2].name), c.shown) << "the client's lobby row";
        expectLines(c, sessionLog, 1);
        rig_.StopLobby();
        // A client takes the player's record with the raw name.
        rig_.StartLobby(1, 1);
        NetModeFlags = 1;
        LobbyState = 5;
        NetFrontendLockstep_StartClient(3, 0);
        LogCapture recordLog;
        for (uint32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> record = LobbyRig::Packet(kPacketPlayerRecord, {i, i});
            LobbyRig::PutText(record, 24, i == 2 ? c.name : u"R");
            LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, record);
        }
        LobbyRig::PumpClientLockstep();
        ASSERT_EQ(NetSessionPlayerCount.load(), 3u);
        EXPECT_EQ(std::u16string(LobbyPlayers[2].name), c.shown) << "the client's session record";
        expectLines(c, recordLog, 2);
        rig_.StopLobby();
        NetModeFlags = 0;
    }
}

TEST(PlayerName, CleaningKeepsTheFieldTerminatedAndNumbersTheFallback) {
    using F = NetNameCleaning;
    struct Case {
        const char* what;
        std::u16string name;  // 8 units
        uint32_t id;
        std::u16string shown;
        NetNameCleaning found;
    };
    const char16_t colour = 0x8000 | 20;
    const Case cases[] = {
        {"plain", std::u16string(u"Ann\0\0\0\0\0", 8), 1, u"Ann", F::Kept},
        {"seven units", std::u16string(u"ABCDEFG\0", 8), 1, u"ABCDEFG", F::Kept},
        {"no terminator", u"ABCDEFGH", 1, u"ABCDEFG", F::Cleaned},
        {"a command whose data would pass the field", std::u16string({u'a', u'b', u'c', u'd', u'e', u'f', colour, 9}), 1,
         u"abcdef", F::Cleaned},
        {"empty, the host", std::u16string(8, u'\0'), 0, u"Player ", F::Blank},
        {"empty, no id", std::u16string(8, u'\0'), 0xFFFFFFFFu, u"Player", F::Blank},
        {"blanks", std::u16string(u"   \0\0\0\0\0", 8), 1, u"Player ", F::Blank},
        {"blanks up to the last unit", std::u16string(u"       \0", 8), 1, u"Player ", F::Blank},
        {"blanks without a terminator", std::u16string(8, u' '), 1, u"Player ", F::Cleaned},
        {"a blank behind a name", std::u16string(u"A \0\0\0\0\0\0", 8), 1, u"A ", F::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string text = c.name;
        ASSERT_EQ(text.size(), 8u);
        EXPECT_EQ(NetPlayerName_Clean(text.data(), 8, c.id), c.found);
        EXPECT_EQ(text.substr(0, text.find(u'\0')), c.shown);
        EXPECT_EQ(text[7], u'\0');
    }
}

// The system user's name in UTF-8 as the default player name (a 20-unit
// field): one '?' for each four-byte character, malformed sequence or
// control character; the field cut at a character, the characters the name
// has counted (the caller logs a cut); an empty name stays empty (the
// default then is a blank, numbered as the player hosts or joins).
TEST(PlayerName, TheUsersUtf8NameGivesOneUnitPerCharacter) {
    struct Case {
        const char* what;
        std::string user;
        std::u16string shown;
        uint32_t characters;
    };
    const Case cases[] = {
        {"plain", "ann", u"ann", 3},
        {"umlauts", "J\xC3\xBCrgen M\xC3\xBCller", u"J\u00FCrgen M\u00FCller", 13},
        {"a four-byte character", "ann\xF0\x9F\x98\x80" "x", u"ann?x", 5},
        {"a sequence cut at the end", "ann\xE2\x82", u"ann?", 4},
        {"a bad continuation byte", "a\xC3" "b", u"a?b", 3},
        {"a control character", "a\tb", u"a?b", 3},
        {"longer than the field", "abcdefghij\xC3\xA4klmnopqrstuvw", u"abcdefghij\u00E4klmnopqr", 24},
        {"nothing printable", "\xF0\x9F\x98", u"?", 1},
        {"empty", "", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string field(20, u'#');
        EXPECT_EQ(NetPlayerName_FromUtf8(c.user, field.data(), 20), c.characters);
        EXPECT_EQ(field.substr(0, field.find(u'\0')), c.shown);
        EXPECT_EQ(field[19], u'\0');
    }
}

// --- the client lobby ---

// The rows a client keeps from the host's session packets: a player is found
// in rows 0 (the host's) to the lobby count less one and in no row beyond
// the eight the list holds, whatever count a packet gave; an emptied row is
// nobody's. A row's name ends inside its 20 units.
TEST_F(LobbyTest, ALobbyRowIsFoundFromTheHostsRowToTheCountAndTheListOnly) {
    struct Case {
        const char* what;
        uint32_t count;
        uint32_t id;
        int row;
    };
    const Case cases[] = {
        {"the host's row", 8, 10, 0},
        {"the last row of eight", 8, 17, 7},
        {"the last row of a count of three", 3, 12, 2},
        {"the first row past a count of three", 3, 13, -1},
        {"a count past the list", 200, 17, 7},
        {"an emptied row", 8, 15, -1},
        {"an id no row has", 8, 99, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(1, 1);
        for (uint32_t r = 0; r < kLobbyPlayerRecords; ++r) {
            std::vector<uint8_t> row = LobbyRig::Packet(kPacketSession, {0});
            LobbyRig::Put(row, 40, 10 + r);
            LobbyRig::PutText(row, 56, std::u16string(20, static_cast<char16_t>(u'a' + r)));
            std::memcpy(NetLobby.rows[r], row.data(), 128);
        }
        std::memset(NetLobby.rows[5], 0, sizeof NetLobby.rows[5]);
        NetLobby.lobbyCount = c.count;
        EXPECT_EQ(NetLobby_FindRow(c.id), c.row);
        rig_.StopLobby();
    }
    rig_.StartLobby(1, 1);
    std::memcpy(NetLobby.rows[7] + 56, std::u16string(20, u'h').data(), 40);
    char16_t name[kLobbyRowNameUnits];
    NetLobby_RowName(7, name);
    EXPECT_EQ(std::u16string(name), std::u16string(19, u'h')) << "ended in its last unit";
    NetLobby_RowName(kLobbyPlayerRecords, name);
    EXPECT_EQ(std::u16string(name), u"") << "no row past the list";
}

TEST_F(LobbyTest, ClientSessionPacketCases) {
    struct Case {
        const char* what;
        uint32_t start, k, count, id;
        uint32_t expectedState;
        const char* line;
    };
    const Case cases[] = {
        {"a lobby row", 0, 2, 3, 7, 3, nullptr},
        {"start word 9", 9, 2, 3, 7, 3, "network: session packet with 9 pending players (more than 8), ignored"},
        {"start word 1", 1, 2, 3, 7, 3, "network: session packet with 1 pending players (fewer than 2), ignored"},
        {"player id 300", 0, 2, 3, 300, 3, "network: session packet with player id 300 (more than 255), ignored"},
        // The last id inside the joined-id bits, and the first beyond them.
        {"player id 255", 0, 2, 3, 255, 3, nullptr},
        {"player id 256", 0, 2, 3, 256, 3, "network: session packet with player id 256 (more than 255), ignored"},
        {"row 8 is not stored", 0, 8, 3, 7, 3, nullptr},
        {"start word 3", 3, 2, 3, 7, 5,
         "network: client pathing mode for the session: improved (host Zovu Qorvane, same pathing protocol)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(1, 1);
        LogCapture log;
        LobbyPlayers[2] = LobbyPlayerRecord{};
        NetHostTimeout.store(5);
        std::vector<uint8_t> packet = LobbyRig::Packet(kPacketSession, {c.start});
        LobbyRig::Put(packet, 32, c.k);
        LobbyRig::Put(packet, 36, c.count);
        LobbyRig::Put(packet, 40, c.id);
        const PathingCapability host = PathingCapability_Own(1);
        std::memcpy(packet.data() + 44, &host, 8);
        std::u16string name(20, u'N');
        name[1] = 0x8000 | 26;
        LobbyRig::PutText(packet, 56, name);
        LobbyRig::PutText(packet, 96, std::u16string(16, u'9'));
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, packet);
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
        EXPECT_EQ(LobbyState, c.expectedState);
        const bool dropped = c.line != nullptr && c.expectedState == 3;
        EXPECT_EQ(NetHostTimeout.load(), dropped ? 5 : kLobbyTimeout);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(c.line));
        }
        if (dropped) { EXPECT_EQ(NetLobby.lobbyCount, 0u) << "nothing of the packet taken"; }
        if (!dropped && c.k < 8) {
            EXPECT_EQ(LobbyPlayers[2].playerId, c.id);
            EXPECT_EQ(std::u16string(LobbyPlayers[2].name), std::u16string(15, u'N')) << "the command went with its data";
            EXPECT_EQ(NetLobby.lobbyCount, c.count);
            const auto* latency = reinterpret_cast<const char16_t*>(NetLobby.rows[2] + 96);
            EXPECT_EQ(std::u16string(latency).size(), 15u);
            EXPECT_TRUE(log.Has("network: session packet player name or ping text with command codes or without "
                                "terminator, cleaned"));
        }
        if (c.expectedState == 5) {
            EXPECT_EQ(NetSessionPlayerCount.load(), 0u);
            EXPECT_EQ(NetFrontendLockstep.fixedPlayers, 3u);
            EXPECT_EQ(PathingMode.networkMode, kPathingImproved);
            const std::vector<Sent> sent = LobbyRig::TakeSent();
            const std::vector<Sent> requests = LobbyRig::SentOfType(sent, kPacketPlayerRecordRequest);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].Word(16), 0u);
            EXPECT_EQ(LobbyRig::SentOfType(sent, kPacketClientFrontendCommand).size(), 1u);
        }
        NetSession_ResetMessages();
    }
}

// A start and its copy in one drain of the mailbox: the session starts
// once, and what follows the start in the drain is the lockstep's.
TEST_F(LobbyTest, AStartTwiceInOneDrainStartsOnce) {
    rig_.StartLobby(1, 1);
    std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {2});
    LobbyRig::Put(start, 36, 2);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, start);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, start);
    std::vector<uint8_t> record = LobbyRig::Packet(kPacketPlayerRecord, {0, 0});
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, record);
    LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    EXPECT_EQ(LobbyState, 5u);
    EXPECT_EQ(log_.CountStartingWith("network: client pathing mode"), 1u);
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u) << "the record after the start was taken";
    EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerRecordRequest).size(), 1u);
}

// A slow client may find the host's acknowledgement, its start and its first
// tick in one drain of the browser's mailbox: the tick is the lockstep's and
// runs (answered after the start's own packet), since a host may count that
// packet as the answer to its first tick and never send the tick again.
TEST_F(LobbyTest, AnAcknowledgementTheStartAndTheFirstTickInOneBrowserDrainRunTheTick) {
    rig_.StartLobby(0, 1);
    LobbyState = 1;
    std::vector<uint8_t> ack = LobbyRig::Packet(kPacketJoinAcknowledgement, {1, 2});
    const PathingCapability own = PathingCapability_Own(0);
    std::memcpy(ack.data() + 24, &own, 8);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, ack);
    std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {2});
    LobbyRig::Put(start, 36, 2);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, start);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession,
                      LobbyRig::Packet(1u << 16 | kPacketFrontendTick, {CommandWord(0x3B0, 0), 1, 0, 0}), 9);
    LobbyRig::Pump(NetSession_HandleBrowsePacket);
    EXPECT_EQ(LobbyState, 5u);
    EXPECT_TRUE(NetLockstepPeer.clientHasTick) << "the first tick was taken";
    EXPECT_EQ(NetLastTickNumber, 9u);
    EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand).size(), 2u)
        << "the start's packet and the tick's answer";
}

// The start carries the counter of the host's last lobby tick, and the
// client answers it at once. A tick that is not newer is the lobby's, late
// (a lobby tick that waited behind the start on the way), and neither runs
// nor counts as an answer; the lockstep's ticks are newer. The packet that
// answers the start carries no command, since a host may take it after the
// answer to its first tick, or not at all: what the client has queued goes
// with the answer to the first tick. (A late lobby tick ran and was
// answered, and that answer counted for the lockstep's first tick, which
// the host then never sent again.)
TEST_F(LobbyTest, TheClientAnswersTheStartWithoutACommandAndRunsOnlyTicksAfterIt) {
    struct Case {
        const char* what;
        uint32_t tick;  // the counter of the tick after the start's (20)
        bool runs;
        uint32_t answers;  // command packets sent for it
    };
    const Case cases[] = {
        {"a lobby tick from before the start, late", 19, false, 0},
        {"a tick of the start's own counter", 20, false, 1},
        {"the lockstep's first tick", 21, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(1, 1);
        NetModeFlags = 1;
        NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
        std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {2});
        LobbyRig::Put(start, 36, 2);
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, start, 20);
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
        ASSERT_EQ(LobbyState, 5u);
        std::vector<Sent> sent = LobbyRig::TakeSent();
        const std::vector<Sent> answer = LobbyRig::SentOfType(sent, kPacketClientFrontendCommand);
        const std::vector<Sent> request = LobbyRig::SentOfType(sent, kPacketPlayerRecordRequest);
        ASSERT_EQ(answer.size(), 1u);
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(answer[0].Word(16), 0u) << "no command in the start's answer";
        EXPECT_EQ(request[0].Word(8), answer[0].Word(8)) << "the request carries the answer's counter";
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession,
                          LobbyRig::Packet(1u << 16 | kPacketFrontendTick, {CommandWord(0x3B0, 0), 1, 0, 0}), c.tick);
        EXPECT_EQ(LobbyRig::PumpClientLockstep(), c.runs);
        EXPECT_EQ(NetLastTickNumber, c.runs ? c.tick : 20u);
        sent = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketClientFrontendCommand);
        ASSERT_EQ(sent.size(), c.answers);
        if (c.runs) {
            EXPECT_EQ(sent[0].Word(16) >> 8, 0x1540u) << "the queued command answers the first tick";
            EXPECT_NE(sent[0].Word(8), answer[0].Word(8));
        } else if (c.answers != 0) {
            EXPECT_EQ(sent[0].Word(8), answer[0].Word(8)) << "the start's answer again";
            EXPECT_EQ(sent[0].Word(16), 0u);
        }
        rig_.StopLobby();
    }
}

// A newcomer the host gives the id of a player who went is a player of its
// own: the host's report that it went in turn has its own line, as the
// first one's had (the mark that a going was said goes with the id's new
// player).
TEST_F(LobbyTest, ANewcomerWithTheIdOfAPlayerWhoWentHasItsOwnGoingSaid) {
    static std::vector<std::pair<uint32_t, std::u16string>> posted;
    struct SlotsBack {
        NetPageSlotTable saved = NetPageSlots;
        ~SlotsBack() { NetPageSlots = saved; }
    } slotsBack;
    NetPageSlots.FrontendMessages_PostWithName = [](uint32_t id, const char16_t* name) { posted.push_back({id, name}); };
    posted.clear();
    rig_.StartLobby(1, 1);
    NetModeFlags = 1;
    auto describe = [](uint32_t k, uint32_t id, const std::u16string& name) {
        std::vector<uint8_t> packet = LobbyRig::Packet(kPacketSession, {0});
        LobbyRig::Put(packet, 32, k);
        LobbyRig::Put(packet, 36, 3);
        LobbyRig::Put(packet, 40, id);
        LobbyRig::PutText(packet, 56, name);
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, packet);
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    };
    auto reportGone = [](uint32_t id) {
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, LobbyRig::Packet(kPacketPlayerLeft, {id}));
        LobbyRig::Pump(NetSession_HandleClientLobbyPacket);
    };
    describe(0, 0, u"Host");
    describe(1, 1, u"Me");
    describe(2, 2, u"Ann");
    reportGone(2);
    ASSERT_EQ(NetLobby.lobbyCount, 2u);
    describe(2, 2, u"Bob");
    ASSERT_EQ(NetLobby.lobbyCount, 3u);
    reportGone(2);
    reportGone(2);
    EXPECT_EQ(NetLobby.lobbyCount, 2u);
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {{kTextPlayerDropped, u"Ann"},
                                                                      {kTextPlayerDropped, u"Bob"}};
    EXPECT_EQ(posted, expected) << "one line for each player, the newcomer's too";
    NetModeFlags = 0;
}

TEST_F(LobbyTest, ASilentHostSendsTheClientBackToTheBrowserAfter64Frames) {
    rig_.StartLobby(1, 2);
    NetModeFlags = 1;
    NetHostTimeout.store(kLobbyTimeout);
    NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
    const uint32_t session = NetSessionId.load();
    StandInServiceCalls_Take();
    for (int frame = 0; frame < 63; ++frame) NetSession_ClientLobbyTimeout(nullptr);
    EXPECT_EQ(LobbyState, 3u);
    NetSession_ClientLobbyTimeout(nullptr);
    EXPECT_EQ(LobbyState, 1u);
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_NE(NetSessionId.load(), session) << "a new session id";
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 0);
    EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSessionQuery).size(), 1u);
}

TEST_F(LobbyTest, StatusAndJoinRequestCarryTheDescriptorAndTheName) {
    rig_.StartLobby(1, 1);
    LobbyPlayers[0].name[0] = u'Z';
    LobbyPlayers[0].name[1] = 0;
    NetSession_SendJoinRequest();
    NetSession_SendClientStatus();
    NetSession_SendQuery();
    const std::vector<Sent> sent = LobbyRig::TakeSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].typeWord, kPacketJoinRequest);
    EXPECT_EQ(sent[0].peer.address, PeerAt(1).address);
    EXPECT_EQ(sent[0].Word(16), 64u);
    EXPECT_EQ(LobbyRig::TextAt(sent[0], 24, 19), u"Z");
    EXPECT_EQ(sent[1].typeWord, kPacketClientStatus);
    EXPECT_EQ(sent[1].Word(16), 0x10000u);
    EXPECT_EQ(sent[1].Word(20), 64u);
    EXPECT_TRUE(PathingCapability_IsKnown(sent[1].plain.data() + 24));
    EXPECT_EQ(sent[1].plain[30], OriginalMode_IsOff() ? 3 : 1);
    EXPECT_EQ(sent[2].typeWord, kPacketSessionQuery);
    EXPECT_EQ(sent[2].peer.address, PeerAt(255).address);
    EXPECT_EQ(sent[2].Word(16), kSessionQueryMagic);
}

}  // namespace

namespace {

// The host presses Start, and before its next lobby step a join arrives or a
// player leaves the lobby: the session starts with the players in the lobby
// at that step, and every session packet says so. (A join admitted after
// the press got its acknowledgement and a record, while the session packets
// still named the count of the press: the clients fixed one player fewer
// than the host, which waited for a player the others did not know.)
TEST_F(LobbyTest, TheStartTakesThePlayersInTheLobbyWhenItGoesOut) {
    struct Case {
        const char* what;
        uint32_t players;  // in the lobby when Start is pressed
        bool join;         // a join from a new address arrives after the press
        bool kick;         // the last player is kicked after the press
        uint32_t started;  // players of the session
        int32_t silence = 0;  // counted frames the last player has sent no status
    };
    const Case cases[] = {
        {"nothing between", 3, false, false, 3},
        {"a join between the press and the step", 2, true, false, 2},
        {"a player kicked between the press and the step", 3, false, true, 2},
        {"a player silent for 29 frames stays", 3, false, false, 3, 29},
        {"a player silent for 30 frames is dropped at once", 3, false, false, 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(2, c.players);
        NetGamePage.chosenPlayers = 4;
        Lobby_HostStartGame(nullptr);
        if (c.join) {
            std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
            LobbyRig::PutText(join, 24, u"late");
            LobbyRig::Deliver(PeerAt(9), 0x12349999u, join);
            LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
            EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketJoinAcknowledgement).empty());
        }
        if (c.kick) {
            NetGamePage.selectedRow = static_cast<int32_t>(c.players - 1);
            Lobby_KickSelectedPlayer(nullptr);
        }
        LobbyPlayers[c.players - 1].timeout = kLobbyTimeout - c.silence;
        LogCapture log;
        NetSession_HostLobbyStep(nullptr);
        const std::string dropped = "network: player " + std::to_string(c.players - 1) + " \"P" +
                                    std::to_string(c.players - 1) +
                                    "\" has not answered the lobby by the start, dropped from the lobby";
        EXPECT_EQ(log.Has(dropped), c.silence >= kStartSilenceFrames) << log.Text();
        EXPECT_EQ(LobbyState, 4u);
        EXPECT_EQ(NetSessionPlayerCount.load(), c.started);
        EXPECT_EQ(NetFrontendLockstep.fixedPlayers, c.started);
        const std::vector<Sent> sessions = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSession);
        ASSERT_EQ(sessions.size(), c.started - 1) << "one to each client";
        for (const Sent& s : sessions) {
            EXPECT_EQ(s.Word(16), c.started) << "the players the clients fix";
            EXPECT_EQ(s.Word(36), c.started) << "the lobby's count";
        }
        rig_.StopLobby();
    }
}

}  // namespace
