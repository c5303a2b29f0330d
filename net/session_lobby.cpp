// Session discovery, joining and the lobby protocol (see session_lobby.h), in
// the order a session meets them: peer texts, the session list, the pathing
// descriptor and decision, the browser (query, advertisements, join and its
// acknowledgement), the host lobby (queries answered, joins admitted, status,
// session packets, the silent and the kicked), the client lobby (status,
// session packets, the start, the time-out).
#include "net/session_lobby.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net_page_slots.h"
#include "net/packet.h"
#include "net/session_players.h"
#include "net/net.h"
#include "net/session_records.h"
#include "net/transfer_mailbox.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"

NetLobbyRecord NetLobby;
uint32_t NetSessionAdvertCount;
int32_t NetSessionAdvertSelection = -1;

namespace {

const NetPeerAddress* senderOf(const void* record) { return static_cast<const NetPeerAddress*>(record); }

// Once-per-run lines.
struct Logged {
    std::atomic<bool> advertText, sessionText, sessionBlank, joinName, joinId, joinInterval, sessionStart, sessionId,
        statusTimeout, joinAfterStart;
};
Logged logged;
void logOnce(std::atomic<bool>& flag, const char* line) {
    if (!flag.exchange(true)) Log_Write("%s", line);
}

}  // namespace

void NetSession_ResetMessages() {
    for (std::atomic<bool>* flag : {&logged.advertText, &logged.sessionText, &logged.sessionBlank, &logged.joinName,
                                    &logged.joinId,
                                    &logged.joinInterval, &logged.sessionStart, &logged.sessionId,
                                    &logged.statusTimeout, &logged.joinAfterStart}) {
        flag->store(false);
    }
}

void NetLobby_Reset() { NetLobby = NetLobbyRecord{}; }

// --- peer texts ---

bool NetPeerText_Clean(char16_t* text, uint32_t units, bool allCommands) {
    if (units == 0) return false;
    bool changed = false;
    for (uint32_t i = 0; i < units; ++i) {
        const char16_t unit = text[i];
        if (unit == 0) return changed;
        if (!RichText_IsCommand(unit)) continue;
        const uint32_t code = RichText_Code(unit);
        if (allCommands || code == kRichTextInsert || code == kRichTextContinue || code == kRichTextCode26) {
            text[i] = u'?';
            changed = true;
            continue;
        }
        const uint32_t data = RichText_DataUnits(unit);
        if (i + data >= units - 1) {
            // Its data would reach the last unit: the text ends here.
            text[i] = 0;
            return true;
        }
        i += data;
    }
    text[units - 1] = 0;
    return true;
}

// --- the session list ---

SessionAdvert* NetSessionAdverts() {
    static SessionAdvert fallback[kSessionAdvertMax];
    static_assert(sizeof fallback == 5632);
    return CoreBlocks.sessionList != nullptr ? static_cast<SessionAdvert*>(CoreBlocks.sessionList) : fallback;
}

bool SessionAdvert_HasRoom(const uint8_t* packet) { return NetPacket_Word(packet, kAdvertJoinable) != 0; }

// --- pathing ---

static constexpr uint8_t kPathingMagic[4] = {'O', 'Q', 'P', 'M'};

PathingCapability PathingCapability_Own(uint8_t hostChoice) {
    PathingCapability own{};
    std::memcpy(own.magic, kPathingMagic, 4);
    own.protocol = kPathingProtocol;
    own.modes = OriginalMode_IsOff() ? 3 : 1;
    own.hostChoice = hostChoice;
    return own;
}

bool PathingCapability_IsKnown(const uint8_t* bytes) {
    uint16_t protocol;
    std::memcpy(&protocol, bytes + 4, 2);
    return std::memcmp(bytes, kPathingMagic, 4) == 0 && protocol == kPathingProtocol;
}

static const char* modeName(uint8_t mode) { return mode == kPathingImproved ? "improved" : "original"; }

uint8_t NetSession_DecidePathing(uint32_t* capable) {
    const uint8_t announced = PathingMode_ForNetwork() == kPathingImproved ? kPathingImproved : kPathingOriginal;
    const uint32_t count = LobbyPlayers_Used();
    uint32_t able = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        const uint32_t capability = record.pathingCapability;
        if ((record.statusFlags & 0x10000) != 0 && (capability & 0xFFFF) == kPathingProtocol &&
            (capability >> 16 & 2) != 0) {
            ++able;
        }
    }
    *capable = able;
    if (count < 2) return announced;
    return able == count - 1 ? announced : kPathingOriginal;
}

// --- texts of the advertisement ---

// Text `id` with its placeholders bound to `values`, flattened to UTF-16 in
// `bytes`; without the text, the values one after another.
static void flattenText(uint32_t id, const char16_t* const* values, uint32_t count, uint8_t* out, uint32_t bytes) {
    std::memset(out, 0, bytes);
    char16_t* text = nullptr;
    if (TextResource_Lookup(id, &text) && text != nullptr) {
        for (uint32_t k = 0; k < count; ++k) RichText_BindPlaceholder(k, values[k], text);
        char16_t flat[64] = {};
        RichText_FlattenToUtf16(bytes, flat, text, nullptr);
        std::memcpy(out, flat, bytes);
    } else {
        auto* units = reinterpret_cast<char16_t*>(out);
        const uint32_t capacity = bytes / 2;
        uint32_t at = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (k > 0 && at + 1 < capacity) units[at++] = u' ';
            for (const char16_t* v = values[k]; *v != 0 && at + 1 < capacity; ++v) units[at++] = *v;
        }
        units[at] = 0;
    }
    reinterpret_cast<char16_t*>(out)[bytes / 2 - 1] = 0;
}

static void decimal(char16_t* out, uint32_t value) {
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    for (int i = 0; i <= n; ++i) out[i] = static_cast<char16_t>(digits[i]);
}

// The placeholder streams must keep 32-bit addresses: static buffers.
static void buildAdvertisement(uint8_t* packet, bool joinable) {
    static char16_t version[] = u"1.0.8";
    static char16_t sessionName[21], hostName[21], lobbyCount[12], chosen[12];
    std::memset(packet, 0, 160);
    NetPacket_SetWord(packet, 0, kPacketSessionAdvertisement);
    NetPacket_SetWord(packet, 16, kSessionAdvertAge);
    NetPacket_SetWord(packet, kAdvertJoinable, joinable ? 0xFFFFFFFFu : 0);
    std::memcpy(sessionName, NetGamePage.sessionName, sizeof NetGamePage.sessionName);
    sessionName[19] = sessionName[20] = 0;
    std::memcpy(hostName, LobbyPlayers[0].name, sizeof LobbyPlayers[0].name);
    hostName[19] = hostName[20] = 0;
    RichText_CleanUntrusted(sessionName, 20);
    RichText_CleanUntrusted(hostName, 20);
    decimal(lobbyCount, LobbyPlayers_Used());
    decimal(chosen, NetGamePage.chosenPlayers);
    const char16_t* versionValues[] = {version};
    const char16_t* sessionValues[] = {sessionName, hostName};
    const char16_t* playerValues[] = {lobbyCount, chosen};
    flattenText(0x211A, versionValues, 1, packet + kAdvertVersionLine, 40);
    flattenText(0x211B, sessionValues, 2, packet + kAdvertSessionLine, 88);
    flattenText(0x211C, playerValues, 2, packet + kAdvertPlayerLine, 8);
}

// --- browsing ---

void NetSession_SendQuery() {
    alignas(4) uint8_t packet[32] = {};
    NetPacket_SetWord(packet, 0, kPacketSessionQuery);
    NetPacket_SetWord(packet, 16, kSessionQueryMagic);
    NetPacket_Send(&NetGamePage.queryTarget, packet);
}

void NetSession_SendJoinRequest() {
    alignas(4) uint8_t packet[64] = {};
    NetPacket_SetWord(packet, 0, kPacketJoinRequest);
    NetPacket_SetWord(packet, 16, static_cast<uint32_t>(kLobbyTimeout));
    // While browsing, record 0 holds the local player's name.
    std::memcpy(packet + 24, LobbyPlayers[0].name, sizeof(char16_t) * kNetNameCharacters);
    // Loaded for the first request of a join; a repeated request reuses it.
    if (NetFrontendLockstep.localEmblemLoaded == 0) {
        NetFrontendLockstep.localEmblemLoaded =
            UiEmblem_LoadPcx(&NetFrontendLockstep.localEmblem, LobbyPlayers[0].name) == 0 ? 1 : 0;
    }
    const uint16_t flags = NetFrontendLockstep.localEmblemLoaded != 0 ? 1 : 0;
    std::memcpy(packet + 62, &flags, 2);
    NetPacket_Send(&NetGamePage.hostAddress, packet);
    NetLobby.joinPending = 1;
    NetLobby.fullAdverts = 0;
}

uint32_t NetSession_HostSessionId() { return NetGamePage.hostSessionId; }

bool NetSession_FromHost(const NetPeerAddress* sender, const uint8_t* packet) {
    // Every copy sends from the session port: another source port is no host's.
    if (NetGamePage.hostAddress.port != 0 && sender->port != NetGamePage.hostAddress.port) return false;
    return sender->address == NetGamePage.hostAddress.address && NetPacket_Word(packet, 4) == NetGamePage.hostSessionId;
}

static void takeAdvertisement(const NetPeerAddress* sender, const uint8_t* packet, UiNode* root) {
    SessionAdvert* adverts = NetSessionAdverts();
    const uint32_t sessionId = NetPacket_Word(packet, 4);
    uint32_t at = 0;
    while (at < NetSessionAdvertCount &&
           !(NetPacket_Word(adverts[at].packet, 4) == sessionId && adverts[at].host.address == sender->address)) {
        ++at;
    }
    if (at == NetSessionAdvertCount) {
        if (NetSessionAdvertCount >= kSessionAdvertMax) return;  // a 33rd session is not listed
        ++NetSessionAdvertCount;
    }
    if (NetLobby.answerWait != 0 && sender->address == NetLobby.aimedAt.address) NetLobby.answerWait = 0;
    SessionAdvert& entry = adverts[at];
    std::memcpy(entry.packet, packet, 160);
    NetPacket_SetWord(entry.packet, 16, kSessionAdvertAge);
    entry.host = *sender;
    bool cleaned = NetPeerText_Clean(reinterpret_cast<char16_t*>(entry.packet + kAdvertVersionLine), 20, false);
    cleaned = NetPeerText_Clean(reinterpret_cast<char16_t*>(entry.packet + kAdvertSessionLine), 44, false) || cleaned;
    cleaned = NetPeerText_Clean(reinterpret_cast<char16_t*>(entry.packet + kAdvertPlayerLine), 4, false) || cleaned;
    if (cleaned) {
        logOnce(logged.advertText,
                "network: session advertisement text with pointer commands or without terminator, cleaned");
    }
    NetPageSlots.NetGamePage_RefreshSessionList(root);
    // A full lobby drops a join unanswered; the host's advertisements (the
    // client asks it with every query) say so instead.
    const bool joinedHost = sender->address == NetGamePage.hostAddress.address &&
                            (sessionId == NetGamePage.hostSessionId ||
                             (NetGamePage.hostSessionId == kSessionIdMark && (sessionId & 0xFFFF0000u) == kSessionIdMark));
    if (NetLobby.joinPending == 0 || !joinedHost) return;
    if (SessionAdvert_HasRoom(packet)) {
        NetLobby.fullAdverts = 0;
        return;
    }
    if (++NetLobby.fullAdverts < kFullAdvertsRefusing) return;
    NetLobby.joinPending = 0;
    NetPageSlots.NetGamePage_SessionFull(at);
}

// A direct join (CLIENT=) knows the host's address but not its session id:
// the placeholder's acknowledgement from that address with a session id of
// the same high half tells it, and the join completes.
static bool directJoinLearnsHost(const NetPeerAddress* sender, const uint8_t* packet) {
    const uint32_t id = NetPacket_Word(packet, 4);
    if (NetGamePage.hostSessionId != kSessionIdMark || sender->address != NetGamePage.hostAddress.address) return false;
    if ((id & 0xFFFF0000u) != kSessionIdMark) return false;
    NetGamePage.hostSessionId = id;
    return true;
}

static void takeJoinAcknowledgement(const uint8_t* packet, UiNode* root) {
    const uint32_t id = NetPacket_Word(packet, 16);
    if (id > 255) {
        if (!logged.joinId.exchange(true)) Log_Write("network: join ack with player id %u (more than 255), ignored", id);
        return;
    }
    NetLocalPlayerId = id;
    NetLobby.joinPending = 0;
    NetLobby.answerWait = 0;
    NetLobby.hostHasMagic = std::memcmp(packet + 24, kPathingMagic, 4) == 0 ? 1 : 0;
    PathingMode.networkMode = kPathingOriginal;
    const uint32_t interval = NetPacket_Word(packet, 20);
    if (interval >= 2 && interval <= 14 && interval % 2 == 0) {
        NetTickInterval = interval;
    } else if (!logged.joinInterval.exchange(true)) {
        Log_Write("network: join ack with tick interval %u (valid: even 2..14), kept %u", interval, NetTickInterval);
    }
    NetPageSlots.NetGamePage_ShowSubPage(4);
    NetHostTimeout.store(kLobbyTimeout);
    LobbyState = 3;
    NetModeFlags |= kNetModeClient;
    NetPageSlots.LobbyChat_Clear();
    // The lobby player list empties; the session packets fill it.
    std::memset(NetLobby.rows, 0, sizeof NetLobby.rows);
    NetLobby.lobbyCount = 0;
    NetLastTickNumber = 1;
    NetLockstepPeer = NetLockstepPeerState{};
    NetLobby.commandUnanswered = 0;
    std::memset(NetLobby.loggedIds, 0, sizeof NetLobby.loggedIds);
    std::memset(NetLobby.goneIds, 0, sizeof NetLobby.goneIds);
    std::memset(NetClientFrontendPacket, 0, sizeof NetClientFrontendPacket);
    NetGamePage.listShows = 2;
    Log_Write("network: joined the session of the host at %s as player %u",
              NetAddress_Text(NetGamePage.hostAddress).c_str(), id);
    NetPageSlots.NetGamePage_RefreshPlayerList(root);
}

void NetSession_HandleBrowsePacket(void* record, void* message, UiNode* root) {
    // An acknowledgement taken earlier in the same drain made this a client
    // lobby, and a start after it a client of the lockstep: the rest of the
    // drain is that state's (a slow client finds the host's first tick here,
    // and the host, which counts the start's own packet as its answer, never
    // sends that tick again).
    if (LobbyState == 3 || LobbyState == 5) {
        NetSession_HandleClientLobbyPacket(record, message, root);
        return;
    }
    const NetPeerAddress* sender = senderOf(record);
    const auto* packet = static_cast<const uint8_t*>(message);
    const uint32_t typeWord = NetPacket_Word(packet, 0);
    if (typeWord == kPacketSessionAdvertisement) {
        takeAdvertisement(sender, packet, root);
    } else if (typeWord == kPacketJoinAcknowledgement && directJoinLearnsHost(sender, packet)) {
        takeJoinAcknowledgement(packet, root);
    } else if (typeWord == kPacketJoinAcknowledgement && NetSession_FromHost(sender, packet)) {
        takeJoinAcknowledgement(packet, root);
    }
}

void Lobby_AgeSessionList(UiNode* root) {
    NetFramePacer pacer{NetLobby.ageLast, NetLobby.ageCredit, NetLobby.ageStarted};
    const bool counted = NetFramePacer_Count(&pacer);
    NetLobby.ageLast = pacer.last;
    NetLobby.ageCredit = pacer.credit;
    NetLobby.ageStarted = pacer.started;
    if (!counted) return;
    if (NetLobby.answerWait != 0 && --NetLobby.answerWait == 0) {
        // Nothing came from there in a listed session's time: no game runs
        // at that address (or none this player may reach).
        Log_Write("network: no network game answers at %s%s", NetAddress_Text(NetLobby.aimedAt).c_str(),
                  NetLobby.aimedJoin != 0 && NetLobby.joinPending != 0 ? ", not joined" : "");
        if (NetLobby.aimedJoin != 0) NetLobby.joinPending = 0;
        NetPageSlots.NetGamePage_NoAnswer(&NetLobby.aimedAt);
    }
    SessionAdvert* adverts = NetSessionAdverts();
    uint32_t i = 0;
    while (i < NetSessionAdvertCount) {
        const uint32_t age = NetPacket_Word(adverts[i].packet, 16);
        if (age > 1) {
            NetPacket_SetWord(adverts[i].packet, 16, age - 1);
            ++i;
            continue;
        }
        std::memmove(&adverts[i], &adverts[i + 1], (NetSessionAdvertCount - i - 1) * sizeof(SessionAdvert));
        --NetSessionAdvertCount;
        if (NetSessionAdvertSelection > static_cast<int32_t>(i)) {
            --NetSessionAdvertSelection;
        } else if (NetSessionAdvertSelection == static_cast<int32_t>(i)) {
            NetSessionAdvertSelection = -1;
        }
    }
    NetPageSlots.NetGamePage_RefreshSessionList(root);
}

void NetSession_AwaitAnswer(const NetPeerAddress& address, bool join) {
    NetLobby.aimedAt = address;
    NetLobby.aimedJoin = join ? 1 : 0;
    NetLobby.answerWait = kSessionAdvertAge;
}

// --- host lobby ---

static uint32_t capacity() {
    const uint32_t chosen = NetGamePage.chosenPlayers;
    return chosen < kLobbyPlayerRecords ? chosen : kLobbyPlayerRecords;
}

static void sendJoinAcknowledgement(const LobbyPlayerRecord& record) {
    alignas(4) uint8_t packet[32] = {};
    NetPacket_SetWord(packet, 0, kPacketJoinAcknowledgement);
    NetPacket_SetWord(packet, 16, record.playerId);
    NetPacket_SetWord(packet, 20, NetTickInterval);
    const PathingCapability own = PathingCapability_Own(0);
    std::memcpy(packet + 24, &own, 8);
    NetPacket_Send(&record.address, packet);
}

static void answerQuery(const NetPeerAddress* sender, const uint8_t* packet) {
    // One advertisement per sender address and lobby step: a stream of
    // queries from one address (or forged in its name) draws one answer.
    for (uint32_t i = 0; i < NetLobby.answeredCount; ++i) {
        if (NetLobby.answered[i] == sender->address) return;
    }
    if (NetLobby.answeredCount < 256) NetLobby.answered[NetLobby.answeredCount++] = sender->address;
    // A player of the lobby asking has its place: its join (asked again
    // while the acknowledgement is on its way) is answered, not refused, so
    // the lobby its own join filled is not full for it.
    const bool valid = NetPacket_Word(packet, 16) == kSessionQueryMagic && (NetPacket_Word(packet, 4) & 0xFFFF0000u) == kSessionIdMark;
    const bool joinable = valid && (LobbyPlayers_Used() < capacity() || NetSessionPlayers_FindAddress(sender) > 0);
    alignas(4) uint8_t advert[160];
    buildAdvertisement(advert, joinable);
    NetPacket_Send(sender, advert);
}

// Record `index` becomes the joiner of `packet`: its name, emblem flag and
// session id, with nothing of an earlier occupant (ready, progress, flags,
// emblem, latency, frontend slot) left; the id stays `id`.
static void fillJoinRecord(uint32_t index, uint32_t id, const NetPeerAddress* sender, const uint8_t* packet) {
    LobbyPlayerRecord& record = LobbyPlayers[index];
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, packet, 64);
    uint16_t flags;
    std::memcpy(&flags, packet + 62, 2);
    record.address = *sender;
    record.playerId = id;
    record.timeout = kLobbyTimeout;
    record.reported = 1;
    record.dataFlags = flags & 1u;
    // The request's name holds 19 units; the record's last unit is the
    // flags word's, and the name ends before it.
    record.name[kNetNameCharacters] = 0;
    const NetNameCleaning cleaning = NetPlayerName_Clean(record.name, kNetNameUnits, id);
    if (cleaning == NetNameCleaning::Blank) {
        Log_Write("network: join request of player %u with a blank name, named \"%ls\"", id, record.name);
    } else if (cleaning == NetNameCleaning::Cleaned) {
        logOnce(logged.joinName, "network: join request name with commands or control characters, cleaned");
    }
    std::memset(NetFrontendSlots[index], 0, kNetSlotBytes);
}

static void admitJoin(const NetPeerAddress* sender, const uint8_t* packet, UiNode* root) {
    // One player per sending address. A join from an address already in the
    // lobby under the same session id is that player again (its
    // acknowledgement was lost): the same acknowledgement goes back. Under
    // another session id it is a new copy of the program at that address
    // (the old one was killed and restarted, and is silent): it takes the
    // record over, so that it stays in the lobby and its status counts.
    const int known = NetSessionPlayers_FindAddress(sender);
    if (known == 0) return;  // posing as the host itself
    if (known > 0) {
        const uint32_t sessionId = NetPacket_Word(packet, 4);
        if (LobbyPlayers[known].sessionId != sessionId && NetGamePage.startPending == 0) {
            char16_t old[20];
            std::memcpy(old, LobbyPlayers[known].name, sizeof old);
            old[19] = 0;
            fillJoinRecord(static_cast<uint32_t>(known), LobbyPlayers[known].playerId, sender, packet);
            Log_Write("network: player %u \"%ls\" joined again from %s, the record of \"%ls\" replaced",
                      LobbyPlayers[known].playerId, LobbyPlayers[known].name, NetAddress_Text(*sender).c_str(), old);
            NetPageSlots.NetGamePage_RefreshPlayerList(root);
        } else if (LobbyPlayers[known].sessionId != sessionId) {
            logOnce(logged.joinAfterStart, "network: join after the host pressed start, not admitted");
            return;
        }
        sendJoinAcknowledgement(LobbyPlayers[known]);
        return;
    }
    // Once Start is pressed the players are those in the lobby: a record
    // added now would start with the host and stay unknown to the clients.
    if (NetGamePage.startPending != 0) {
        logOnce(logged.joinAfterStart, "network: join after the host pressed start, not admitted");
        return;
    }
    const uint32_t count = LobbyPlayers_Used();
    if (count >= capacity()) return;
    uint32_t id = 0;
    for (; id < 255; ++id) {
        bool used = false;
        for (uint32_t i = 0; i < count; ++i) used = used || LobbyPlayers[i].playerId == id;
        if (!used) break;
    }
    // A new record starts empty: nothing of its last occupant survives.
    fillJoinRecord(count, id, sender, packet);
    const LobbyPlayerRecord& record = LobbyPlayers[count];
    sendJoinAcknowledgement(record);
    NetSessionPlayerCount.store(count + 1);
    Log_Write("network: player %u \"%ls\" joined from %s, admitted to the lobby", id, record.name,
              NetAddress_Text(*sender).c_str());
    NetPageSlots.NetGamePage_RefreshPlayerList(root);
}

static void takeStatus(LobbyPlayerRecord& record, const uint8_t* packet) {
    const int32_t timeout = static_cast<int32_t>(NetPacket_Word(packet, 20));
    if (timeout >= 1 && timeout <= 256) {
        record.timeout = timeout;
    } else {
        // Outside 1..256 a client would make itself undroppable or overflow the count.
        record.timeout = kLobbyTimeout;
        if (!logged.statusTimeout.exchange(true)) {
            Log_Write("network: player %u status time-out %d (valid: 1..256), taken as 64", record.playerId, timeout);
        }
    }
    record.statusFlags = NetPacket_Word(packet, 16);
    uint32_t capability = 0;
    if ((record.statusFlags & 0x10000) != 0 && PathingCapability_IsKnown(packet + 24)) {
        capability = static_cast<uint32_t>(packet[30]) << 16 | kPathingProtocol;
    }
    if (capability != record.pathingCapability) {
        record.pathingCapability = capability;
        if (capability != 0) {
            Log_Write("network: player %u pathing capability %s (protocol %u, modes 0x%x)", record.playerId,
                      "Zovu Qorvane", kPathingProtocol, capability >> 16);
        } else {
            Log_Write("network: player %u pathing capability %s (protocol %u, modes 0x%x)", record.playerId, "original",
                      0u, 0u);
        }
    }
}

void NetSession_HandleHostLobbyPacket(void* senderRecord, void* message, UiNode* root) {
    // The step before the drain started the session: its packets are the lockstep's.
    if (LobbyState == 4) {
        NetSession_HandleHostLockstepPacket(senderRecord, message, root);
        return;
    }
    const NetPeerAddress* sender = senderOf(senderRecord);
    const auto* packet = static_cast<const uint8_t*>(message);
    const uint32_t typeWord = NetPacket_Word(packet, 0);
    if (typeWord == kPacketSessionQuery) {
        answerQuery(sender, packet);
        return;
    }
    if (typeWord == kPacketJoinRequest) {
        admitJoin(sender, packet, root);
        return;
    }
    const int index = NetSessionPlayers_FindSender(sender, NetPacket_Word(packet, 4));
    if (index <= 0) return;
    if (typeWord == kPacketClientStatus) {
        takeStatus(LobbyPlayers[index], packet);
    } else if (typeWord == kPacketClientFrontendCommand) {
        if (NetLockstepChannel_HostTakeCommand(NetFrontendChannel, static_cast<uint32_t>(index), packet)) {
            NetSession_LobbyBroadcast();
        }
    }
}

static void removeLobbyPlayer(uint32_t i);
static void tellClientsPlayerGone(uint32_t playerId);

void NetSession_LobbyBroadcast() {
    NetCommandQueue_PopFrontend(NetFrontendSlots[0]);
    const uint32_t count = LobbyPlayers_Used() == 0 ? 1 : LobbyPlayers_Used();
    uint32_t blocks = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = NetFrontendSlots[i];
        if (NetPacket_Word(slot, 16) < 256) continue;
        std::memcpy(NetFrontendTickPacket + 32 * blocks, slot, kNetSlotBytes);
        NetPacket_SetWord(slot, 16, NetPacket_Word(slot, 16) & 0xFF);
        ++blocks;
    }
    if (blocks == 0) return;
    // Each broadcast is a tick of its own number: a client runs it once.
    NetPacketCounter.fetch_add(1);
    NetPacket_SetWord(NetFrontendTickPacket, 0, blocks << 16 | kPacketFrontendTick);
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) NetPacket_Send(&LobbyPlayers[i].address, NetFrontendTickPacket);
    NetLockstepChannel_ExecuteBundle(NetFrontendChannel, NetFrontendTickPacket);
}

static void buildSessionPacket(uint8_t* packet, uint32_t k, uint32_t start) {
    const LobbyPlayerRecord& record = LobbyPlayers[k];
    std::memset(packet, 0, 128);
    NetPacket_SetWord(packet, 0, kPacketSession);
    NetPacket_SetWord(packet, 16, start);
    NetPacket_SetWord(packet, 32, k);
    NetPacket_SetWord(packet, 36, LobbyPlayers_Used());
    NetPacket_SetWord(packet, 40, record.playerId);
    const PathingCapability own = PathingCapability_Own(NetLobby.pathingDecision);
    std::memcpy(packet + 44, &own, 8);
    std::memcpy(packet + 56, record.name, sizeof(char16_t) * kNetNameCharacters);
    const uint32_t latency = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(record.latency)).load();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%ums", latency * 4);
    auto* text = reinterpret_cast<char16_t*>(packet + 96);
    for (uint32_t i = 0; i < 15 && digits[i] != 0; ++i) text[i] = static_cast<char16_t>(digits[i]);
}

void NetSession_HostLobbyStep(UiNode* root) {
    // Start pressed: who has not answered the lobby for a while is dropped
    // now, with its line, rather than holding everybody at the start.
    if (NetGamePage.startPending != 0) {
        for (uint32_t i = 1; i < LobbyPlayers_Used();) {
            const LobbyPlayerRecord& record = LobbyPlayers[i];
            if (record.timeout > kLobbyTimeout - kStartSilenceFrames) {
                ++i;
                continue;
            }
            Log_Write("network: player %u \"%ls\" has not answered the lobby by the start, dropped from the lobby",
                      record.playerId, record.name);
            // A line of the session, not of the lobby's page: it stays as
            // the start moves every page on. The clients hear of it before
            // the start, which follows in this step.
            NetPageSlots.FrontendMessages_PostWithName(kTextPlayerDropped, record.name);
            const uint32_t id = record.playerId;
            removeLobbyPlayer(i);
            tellClientsPlayerGone(id);
        }
    }
    NetLobby.answeredCount = 0;
    NetLobby.pathingDecision = NetSession_DecidePathing(&NetLobby.pathingCapable);
    const uint32_t count = LobbyPlayers_Used();
    // The session starts with the players in the lobby now: one may have
    // left (or been kicked) since Start was pressed, and the clients fix
    // the count the session packets carry, which must be the host's.
    const uint32_t start = NetGamePage.startPending == 0 ? 0 : std::max(count, 1u);
    if (start != 0) {
        const uint8_t setting = PathingMode_ForNetwork();
        PathingMode.networkMode = NetLobby.pathingDecision;
        Log_Write("network: host pathing mode for the session: %s (host setting %s, %u of %u other players Zovu "
                  "Qorvane with pathing protocol %u)",
                  modeName(NetLobby.pathingDecision), modeName(setting), NetLobby.pathingCapable,
                  count == 0 ? 0 : count - 1, kPathingProtocol);
    }
    alignas(4) uint8_t packet[128] = {};
    if (count >= 2) {
        buildSessionPacket(packet, NetLobby.sessionStep % count, start);
        ++NetLobby.sessionStep;
        for (uint32_t i = 1; i < count; ++i) {
            NetPacket_Send(&LobbyPlayers[i].address, packet);
            UiTransferMailbox_SendLatencyProbe(&LobbyPlayers[i].address);
        }
    }
    // No lobby tick beside the start: a lobby tick goes out once, and the
    // host's start command (it moves every page on) must reach every client.
    // It waits in the queue for the lockstep's first tick, which goes again
    // to each client until that client answers it.
    if (start != 0) {
        NetGamePage.startPending = 0;
        LobbyState = 4;
        NetFrontendLockstep_StartHost(packet);
    } else {
        NetSession_LobbyBroadcast();
    }
    // The latencies the mailbox timer measured since the last step.
    if (LobbyState == 2) NetPageSlots.NetGamePage_RefreshPlayerList(root);
}

// Removes client record i with its frontend slot; the list selection follows.
static void removeLobbyPlayer(uint32_t i) {
    const uint32_t count = LobbyPlayers_Used();
    std::memmove(NetFrontendSlots[i], NetFrontendSlots[i + 1], (count - i - 1) * kNetSlotBytes);
    std::memset(NetFrontendSlots[count - 1], 0, kNetSlotBytes);
    NetSessionPlayers_Remove(i);
    if (NetGamePage.selectedRow > static_cast<int32_t>(i)) {
        --NetGamePage.selectedRow;
    } else if (NetGamePage.selectedRow == static_cast<int32_t>(i)) {
        NetGamePage.selectedRow = 0;
    }
}

// The clients in the lobby hear that the host dropped `playerId`: a player
// left packet, which they answer with the line of a drop.
static void tellClientsPlayerGone(uint32_t playerId) {
    alignas(4) uint8_t packet[32] = {};
    NetPacket_SetWord(packet, 0, kPacketPlayerLeft);
    NetPacket_SetWord(packet, 16, playerId);
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) NetPacket_Send(&LobbyPlayers[i].address, packet);
}

// One count of the clients' time-outs; `kicked` (an index, or 0 for none)
// is the client the host kicked. Each one dropped gets its line here (the
// session's: it stays as the start moves the pages on) and on the clients.
static void dropSilent(UiNode* root, uint32_t kicked = 0) {
    uint32_t i = 1;
    bool dropped = false;
    while (i < LobbyPlayers_Used()) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        record.timeout -= 1;
        if (record.timeout > 0) {
            ++i;
            continue;
        }
        Log_Write("network: player %u \"%ls\" %s, dropped from the lobby", record.playerId, record.name,
                  i == kicked ? "was kicked by the host" : "fell silent");
        NetPageSlots.FrontendMessages_PostWithName(i == kicked ? kTextPlayerRemoved : kTextPlayerDropped, record.name);
        const uint32_t id = record.playerId;
        if (kicked > i) --kicked;
        removeLobbyPlayer(i);
        tellClientsPlayerGone(id);
        dropped = true;
    }
    if (dropped) NetPageSlots.NetGamePage_RefreshPlayerList(root);
}

void Lobby_HostDropSilentPlayers(UiNode* root) {
    if (LobbyPlayers_Used() < 2) return;
    if (!NetFramePacer_Count(&NetLockstepPeer.hostPacer)) return;
    dropSilent(root);
}

void Lobby_KickSelectedPlayer(UiNode* root) {
    const int32_t row = NetGamePage.selectedRow;
    if (row <= 0 || row >= static_cast<int32_t>(LobbyPlayers_Used())) return;
    // Time-out 1: the next count removes it, and that count runs now (for
    // everybody, as a counted frame would).
    LobbyPlayers[row].timeout = 1;
    dropSilent(root, static_cast<uint32_t>(row));
}

// --- client lobby ---

void NetSession_SendClientStatus() {
    alignas(4) uint8_t packet[32] = {};
    NetPacket_SetWord(packet, 0, kPacketClientStatus);
    NetPacket_SetWord(packet, 16, 0x10000u);
    NetPacket_SetWord(packet, 20, static_cast<uint32_t>(kLobbyTimeout));
    const PathingCapability own = PathingCapability_Own(0);
    std::memcpy(packet + 24, &own, 8);
    NetPacket_Send(&NetGamePage.hostAddress, packet);
}

static void takeSessionPacket(uint8_t* packet, UiNode* root) {
    const uint32_t start = NetPacket_Word(packet, 16);
    if (start > 8) {
        if (!logged.sessionStart.exchange(true)) {
            Log_Write("network: session packet with %u pending players (more than 8), ignored", start);
        }
        return;
    }
    if (start == 1) {
        if (!logged.sessionStart.exchange(true)) {
            Log_Write("network: session packet with %u pending players (fewer than 2), ignored", start);
        }
        return;
    }
    const uint32_t id = NetPacket_Word(packet, 40);
    if (id > 255) {
        if (!logged.sessionId.exchange(true)) Log_Write("network: session packet with player id %u (more than 255), ignored", id);
        return;
    }
    const uint32_t k = NetPacket_Word(packet, 32);
    const uint32_t count = NetPacket_Word(packet, 36);
    if (k < 8 && count <= 8) {
        auto* name = reinterpret_cast<char16_t*>(packet + 56);
        const NetNameCleaning cleaning = NetPlayerName_Clean(name, kNetNameUnits, id);
        const bool cleaned = NetPeerText_Clean(reinterpret_cast<char16_t*>(packet + 96), 16, true) ||
                             cleaning == NetNameCleaning::Cleaned;
        if (cleaned) {
            logOnce(logged.sessionText,
                    "network: session packet player name or ping text with command codes or without terminator, "
                    "cleaned");
        }
        if (cleaning == NetNameCleaning::Blank && !logged.sessionBlank.exchange(true)) {
            Log_Write("network: session packet of player %u with a blank name, named \"%ls\"", id, name);
        }
        // A player id not seen in this lobby yet: somebody joined (maybe
        // with the id of one who went: its going is no longer this one's).
        const bool joined = (NetLobby.loggedIds[id / 32] & 1u << id % 32) == 0;
        NetLobby.loggedIds[id / 32] |= 1u << id % 32;
        if (joined) NetLobby.goneIds[id / 32] &= ~(1u << id % 32);
        NetLobby.lobbyCount = count;
        std::memcpy(NetLobby.rows[k], packet, 128);
        LobbyPlayers[k].playerId = id;
        std::memcpy(LobbyPlayers[k].name, name, sizeof LobbyPlayers[k].name);
        if (joined) Log_Write("network: player %u \"%ls\" is in the lobby", id, LobbyPlayers[k].name);
        NetPageSlots.NetGamePage_RefreshPlayerList(root);
        NetPageSlots.LobbyChat_TakeHeld();
    }
    NetHostTimeout.store(kLobbyTimeout);
    const bool described = PathingCapability_IsKnown(packet + 44);
    PathingMode.networkMode = described && packet[51] == 1 ? kPathingImproved : kPathingOriginal;
    if (start == 0) return;
    const char* host = described ? "Zovu Qorvane, same pathing protocol"
                       : NetLobby.hostHasMagic != 0 ? "Zovu Qorvane, other pathing protocol"
                                                    : "original";
    Log_Write("network: client pathing mode for the session: %s (host %s)", modeName(PathingMode.networkMode), host);
    // The page moves on with the host's start command, which every peer runs
    // in the lockstep: a frontend action runs relative to the view it finds,
    // so a second run here would move this client a page further than the
    // others whenever the first flight ended before that command came.
    NetPageSlots.Frontend_ShowMenuScene();
    LobbyState = 5;
    NetFrontendLockstep_StartClient(start, NetPacket_Word(packet, 8));
}

// True when one of the tick's records is the command this client sent last
// (the same word 0 and arguments).
static bool carriesOwnCommand(const uint8_t* packet) {
    const uint32_t blocks = NetTickBundle_Blocks(packet);
    for (uint32_t k = 0; k < blocks; ++k) {
        if (std::memcmp(NetTickBundle_Record(packet, k), NetTickBundle_Record(NetClientFrontendPacket, 0), 16) == 0) {
            return true;
        }
    }
    return false;
}

void NetSession_ClientLobbyStep() {
    if (NetLobby.commandUnanswered != 0) {
        --NetLobby.commandUnanswered;
        NetPacket_SendCounted(&NetGamePage.hostAddress, NetClientFrontendPacket,
                              NetPacket_Word(NetClientFrontendPacket, 8));
        return;
    }
    NetPacket_SetWord(NetClientFrontendPacket, 0, kPacketClientFrontendCommand);
    NetCommandQueue_PopFrontend(NetClientFrontendPacket);
    if (NetPacket_Word(NetClientFrontendPacket, 16) < 256) return;
    NetPacketCounter.fetch_add(1);
    NetPacket_Send(&NetGamePage.hostAddress, NetClientFrontendPacket);
    NetLobby.commandUnanswered = kLobbyCommandResends;
}

// A lobby tick: run once (only when newer than the last one run); once it
// carries the command sent last, the next one goes.
static void takeLobbyTick(const uint8_t* packet) {
    const uint32_t counter = NetPacket_Word(packet, 8);
    if (NetLockstepPeer.clientHasTick && static_cast<int32_t>(counter - NetLastTickNumber) <= 0) return;
    NetLockstepPeer.clientHasTick = true;
    NetLastTickNumber = counter;
    NetLockstepChannel_ExecuteBundle(NetFrontendChannel, packet);
    if (NetLobby.commandUnanswered != 0 && carriesOwnCommand(packet)) NetLobby.commandUnanswered = 0;
    if (NetLobby.commandUnanswered == 0) NetSession_ClientLobbyStep();
}

// --- players going (both sides) ---

static bool goneSaid(uint32_t id) { return id < 256 && (NetLobby.goneIds[id / 32] >> id % 32 & 1u) != 0; }
static void markGone(uint32_t id) {
    if (id < 256) NetLobby.goneIds[id / 32] |= 1u << id % 32;
}

// The rows a session packet fills are 0 to its count, the host's row 0
// among them, and never more than the list holds: the search covers exactly
// those (an emptied row, its type word 0, is nobody's).
int NetLobby_FindRow(uint32_t id) {
    const uint32_t count = std::min<uint32_t>(NetLobby.lobbyCount, kLobbyPlayerRecords);
    for (uint32_t r = 0; r < count; ++r) {
        if (NetPacket_Word(NetLobby.rows[r], 0) != 0 && NetPacket_Word(NetLobby.rows[r], 40) == id) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

void NetLobby_RowName(uint32_t row, char16_t* out) {
    std::memset(out, 0, sizeof(char16_t) * kLobbyRowNameUnits);
    if (row >= kLobbyPlayerRecords) return;
    std::memcpy(out, NetLobby.rows[row] + 56, sizeof(char16_t) * kLobbyRowNameUnits);
    out[kLobbyRowNameUnits - 1] = 0;
}

// Client lobby: row `row` goes, the rows and records after it moving down as
// the host's records did; the list shows it at once, not once the host's
// session packets have described every row again. The id's joining is
// forgotten (the host may give it to a newcomer), and so is its "in the
// lobby" line.
static void removeLobbyRow(uint32_t row) {
    const uint32_t count = std::min<uint32_t>(NetLobby.lobbyCount, kLobbyPlayerRecords);
    if (row >= count) return;
    const uint32_t id = NetPacket_Word(NetLobby.rows[row], 40);
    if (id < 256) NetLobby.loggedIds[id / 32] &= ~(1u << id % 32);
    std::memmove(NetLobby.rows[row], NetLobby.rows[row + 1], (count - row - 1) * sizeof NetLobby.rows[0]);
    std::memset(NetLobby.rows[count - 1], 0, sizeof NetLobby.rows[0]);
    std::memmove(&LobbyPlayers[row], &LobbyPlayers[row + 1], (count - row - 1) * sizeof(LobbyPlayerRecord));
    std::memset(&LobbyPlayers[count - 1], 0, sizeof(LobbyPlayerRecord));
    NetLobby.lobbyCount = count - 1;
    for (uint32_t k = 0; k + 1 < count; ++k) NetPacket_SetWord(NetLobby.rows[k], 32, k);
    NetPageSlots.NetGamePage_RefreshPlayerList(nullptr);
}

// Client lobby: the host dropped player `id` (a player left packet).
static void takeLobbyPlayerGone(const uint8_t* packet) {
    const uint32_t id = NetPacket_Word(packet, 16);
    if (id > 255 || id == (NetLocalPlayerId & 0xFF)) return;
    const int row = NetLobby_FindRow(id);
    if (row <= 0) return;  // nobody listed (its leave took the row already), or the host's own
    char16_t name[kLobbyRowNameUnits];
    NetLobby_RowName(static_cast<uint32_t>(row), name);
    removeLobbyRow(static_cast<uint32_t>(row));
    if (goneSaid(id)) return;
    markGone(id);
    Log_Write("network: the host reports player %u \"%ls\" dropped from the lobby", id, name);
    NetPageSlots.FrontendMessages_PostWithName(kTextPlayerDropped, name);
}

void NetSession_PlayerLeaves(uint32_t playerId) {
    if (playerId > 255 || (NetMode_IsClient() && playerId == (NetLocalPlayerId & 0xFF))) return;
    if (NetMode_IsHost()) {
        const int index = NetSessionPlayers_FindId(playerId);
        if (index <= 0) return;
        LobbyPlayerRecord& record = LobbyPlayers[index];
        if (LobbyState == 2) {
            // In the lobby it goes at once: the next session packet no
            // longer describes it. Its line is the session's, as a drop's.
            Log_Write("network: player %u \"%ls\" left the lobby", record.playerId, record.name);
            NetPageSlots.FrontendMessages_PostWithName(kTextPlayerLeft, record.name);
            removeLobbyPlayer(static_cast<uint32_t>(index));
            NetPageSlots.NetGamePage_RefreshPlayerList(nullptr);
            return;
        }
        // In the lockstep the next count of the time-outs takes it out, with
        // its slot, and tells the clients (who ran this command too).
        if (record.timeout <= 0) return;
        Log_Write("network: player %u \"%ls\" left the session", record.playerId, record.name);
        NetPageSlots.FrontendMessages_PostForPage(kTextPlayerLeft, record.name);
        record.timeout = 0;
        return;
    }
    if (!NetMode_IsClient() || goneSaid(playerId)) return;
    char16_t name[kLobbyRowNameUnits] = {};
    if (LobbyState == 3) {
        const int row = NetLobby_FindRow(playerId);
        if (row <= 0) return;
        NetLobby_RowName(static_cast<uint32_t>(row), name);
        removeLobbyRow(static_cast<uint32_t>(row));
        markGone(playerId);
        Log_Write("network: player %u \"%ls\" left the lobby", playerId, name);
        NetPageSlots.FrontendMessages_PostWithName(kTextPlayerLeft, name);
        return;
    }
    // The session's pages: its record (the host's report of it later adds no
    // line), or the lobby's row of a record still to come.
    const int index = NetSessionPlayers_FindId(playerId);
    if (index > 0) {
        LobbyPlayers[index].timeout = 0;
        std::memcpy(name, LobbyPlayers[index].name, sizeof name);
        name[19] = 0;
    } else if (const int row = NetLobby_FindRow(playerId); row > 0) {
        NetLobby_RowName(static_cast<uint32_t>(row), name);
    } else {
        return;
    }
    markGone(playerId);
    Log_Write("network: player %u \"%ls\" left the session", playerId, name);
    NetPageSlots.FrontendMessages_PostForPage(kTextPlayerLeft, name);
}

bool NetSession_PlayerGoneSaid(uint32_t playerId) { return goneSaid(playerId); }
void NetSession_MarkPlayerGone(uint32_t playerId) { markGone(playerId); }

void NetSession_HandleClientLobbyPacket(void* senderRecord, void* message, UiNode* root) {
    // A start taken earlier in the same drain: the rest is the lockstep's (a
    // second copy of the start must not start the session again).
    if (LobbyState == 5) {
        NetSession_HandleClientLockstepPacket(senderRecord, message, root);
        return;
    }
    auto* packet = static_cast<uint8_t*>(message);
    if (!NetSession_FromHost(senderOf(senderRecord), packet)) return;
    const uint32_t typeWord = NetPacket_Word(packet, 0);
    if (typeWord == kPacketSession) {
        takeSessionPacket(packet, root);
    } else if ((typeWord & 0xFFFF) == kPacketFrontendTick) {
        takeLobbyTick(packet);
    } else if (typeWord == kPacketPlayerLeft) {
        takeLobbyPlayerGone(packet);
    }
}

void NetSession_ClientLobbyTimeout(UiNode*) {
    if (!NetFramePacer_Count(&NetLockstepPeer.clientPacer)) return;
    if (NetHostTimeout.fetch_sub(1) - 1 > 0) return;
    // Silent host, or this client dropped by it (it stalled): the client
    // only knows that the connection is gone, and says so on the session
    // list it returns to.
    char16_t host[20];
    NetPageSlots.NetGamePage_HostName(host);
    Log_Write("network: lost the connection to the host \"%ls\" of the lobby, back to the session list", host);
    NetPageSlots.NetGamePage_LeaveSession(kNetLeaveToBrowser, kTextHostConnectionLost, host);
}
