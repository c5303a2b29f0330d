// Several lockstep peers in one process: the engine is one set of globals,
// so each peer keeps its own copy of every word the lockstep, the session
// tick and the mailbox use, and is swapped in while it runs. Datagrams go
// through the packet writer to a router that files them into the addressed
// peer's socket queue; a peer's mailbox timer drains it into its own ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/service_slots.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/session_players.h"
#include "net/net.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/net/spy_transport.h"
#include "ui/mailbox.h"

struct LockstepPeer {
    // Swapped words.
    LobbyPlayerRecord players[kLobbyPlayerRecords] = {};
    uint32_t playerCount = 0;
    uint8_t slots[8][kNetSlotBytes] = {};
    uint8_t tickPacket[kNetPacketMaxBytes] = {};
    uint8_t clientPacket[kNetSlotBytes] = {};
    uint32_t lastTick = 1;
    uint32_t tickArrived = 0;
    int32_t hostTimeout = kNetLockstepTimeout;
    NetLockstepPeerState peerState{};
    uint32_t sessionId = 0;
    uint32_t packetCounter = 0;
    uint32_t modeFlags = 0;
    uint32_t localId = 0;
    uint32_t stepCounter = 1;
    uint32_t hostTickSent = 0;
    int32_t countdown = 0;
    uint32_t tickNumber = 1;
    std::vector<uint8_t> messages = std::vector<uint8_t>(kUiMailboxSlots * kUiMailboxMessageBytes);
    std::vector<uint8_t> addresses = std::vector<uint8_t>(kUiMailboxSlots * kUiMailboxAddressBytes);
    uint32_t readIndex = 0, writeIndex = 0;
    std::vector<CommandRecord> queue;
    // Outside the engine.
    std::deque<SpyDatagram> socket;
    NetPeerAddress address{};
    bool alive = true;
    uint64_t hash = 1469598103934665603ull;  // what the simulation did, in order
    std::map<uint32_t, uint64_t> hashAtStep;  // after the step that left the counter at the key
};

struct LockstepNetwork {
    static std::vector<LockstepPeer>& Peers() {
        static std::vector<LockstepPeer> peers;
        return peers;
    }
    static LockstepPeer*& Active() {
        static LockstepPeer* active = nullptr;
        return active;
    }
    static uint64_t& Now() {
        static uint64_t now = 0;
        return now;
    }
    // Seeded faults of the route, in percent of datagrams: lost, sent twice,
    // delivered before the one queued ahead of it, or held back 1 to 20
    // rounds (a late duplicate among them arrives after newer packets).
    struct Held {
        uint32_t peer;
        uint32_t rounds;
        SpyDatagram datagram;
    };
    struct Faults {
        uint32_t loss = 0, duplicate = 0, reorder = 0, delay = 0;
        std::mt19937 random{63};
        std::vector<Held> held;
    };
    static Faults& Route() {
        static Faults faults;
        return faults;
    }
    static void Mix(uint64_t value) {
        uint64_t& h = Active()->hash;
        h = (h ^ value) * 1099511628211ull;
    }

    static uint32_t Send(const NetPeerAddress* to, uint32_t length, const void* data) {
        for (LockstepPeer& peer : Peers()) {
            if (!peer.alive || peer.address.address != to->address) continue;
            Faults& f = Route();
            if (f.random() % 100 < f.loss) continue;
            const auto* bytes = static_cast<const uint8_t*>(data);
            SpyDatagram d{Active()->address, std::vector<uint8_t>(bytes, bytes + length)};
            const uint32_t copies = f.random() % 100 < f.duplicate ? 2 : 1;
            for (uint32_t k = 0; k < copies; ++k) {
                if (f.random() % 100 < f.delay) {
                    f.held.push_back({static_cast<uint32_t>(&peer - Peers().data()), static_cast<uint32_t>(1 + f.random() % 20), d});
                } else {
                    peer.socket.push_back(d);
                }
            }
            if (peer.socket.size() >= 2 && f.random() % 100 < f.reorder) {
                std::swap(peer.socket[peer.socket.size() - 1], peer.socket[peer.socket.size() - 2]);
            }
        }
        return 1;
    }
    static bool Receive(NetPeerAddress* from, uint32_t capacity, void* buffer) {
        std::deque<SpyDatagram>& socket = Active()->socket;
        if (socket.empty()) return false;
        SpyDatagram d = socket.front();
        socket.pop_front();
        std::memset(buffer, 0, capacity);
        std::memcpy(buffer, d.bytes.data(), d.bytes.size() < capacity ? d.bytes.size() : capacity);
        *from = d.peer;
        NetTransportReceivedLength.store(static_cast<uint32_t>(d.bytes.size()));
        return true;
    }

    // Delivers the held datagrams whose time has come.
    static void ReleaseHeld() {
        std::vector<Held>& held = Route().held;
        for (size_t i = 0; i < held.size();) {
            if (--held[i].rounds > 0) {
                ++i;
                continue;
            }
            Peers()[held[i].peer].socket.push_back(held[i].datagram);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // n peers with every peer's record of every peer; peer i has player id
    // i and the address 127.0.0.(i + 1); peer 0 is the host. The host's
    // packet counter wraps soon.
    static void MakePeers(uint32_t n) {
        std::vector<LockstepPeer>& peers = LockstepNetwork::Peers();
        peers.clear();
        peers.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            LockstepPeer& p = peers[i];
            p.address = PeerAt(i + 1);
            p.sessionId = 0x12340000u | (0x111u * (i + 1));
            p.modeFlags = i == 0 ? 2 : 1;
            p.localId = i;
            p.packetCounter = i == 0 ? 0xFFFFFF00u : 40 * i;  // wraps during the run
            p.playerCount = n;
        }
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                LobbyPlayerRecord& r = peers[i].players[j];
                r.sessionId = peers[j].sessionId;
                r.playerId = j;
                r.address = peers[j].address;
                r.name[0] = u'P';
                r.name[1] = static_cast<char16_t>(u'0' + j);
            }
        }
        for (LockstepPeer& p : peers) {
            LockstepNetwork::SwapIn(p);
            NetLockstep_StartSession();
            LockstepNetwork::SwapOut(p);
        }
    }

    static void SwapIn(LockstepPeer& p) {
        std::memcpy(LobbyPlayers, p.players, sizeof p.players);
        NetSessionPlayerCount = p.playerCount;
        std::memcpy(NetInGameSlots, p.slots, sizeof NetInGameSlots);
        std::memcpy(NetInGameTickPacket, p.tickPacket, sizeof NetInGameTickPacket);
        std::memcpy(NetClientCommandPacket, p.clientPacket, sizeof NetClientCommandPacket);
        NetLastTickNumber = p.lastTick;
        NetTickArrived = p.tickArrived;
        NetHostTimeout = p.hostTimeout;
        NetLockstepPeer = p.peerState;
        NetSessionId = p.sessionId;
        NetPacketCounter = p.packetCounter;
        NetModeFlags = p.modeFlags;
        NetLocalPlayerId = p.localId;
        SessionStepCounter = p.stepCounter;
        HostTickSent = p.hostTickSent;
        TickPulseCountdown = p.countdown;
        Tick_Number() = p.tickNumber;
        UiMailboxRing.messages = p.messages.data();
        UiMailboxRing.addresses = p.addresses.data();
        UiMailboxRing.readIndex = p.readIndex;
        UiMailboxRing.writeIndex = p.writeIndex;
        NetCommandQueue_ResetInGame();
        for (const CommandRecord& r : p.queue) NetCommandQueue_PushInGame(r.word0 >> 8, r.a, r.b, r.c);
        Active() = &p;
    }
    static void SwapOut(LockstepPeer& p) {
        std::memcpy(p.players, LobbyPlayers, sizeof p.players);
        p.playerCount = NetSessionPlayerCount;
        std::memcpy(p.slots, NetInGameSlots, sizeof NetInGameSlots);
        std::memcpy(p.tickPacket, NetInGameTickPacket, sizeof NetInGameTickPacket);
        std::memcpy(p.clientPacket, NetClientCommandPacket, sizeof NetClientCommandPacket);
        p.lastTick = NetLastTickNumber;
        p.tickArrived = NetTickArrived;
        p.hostTimeout = NetHostTimeout;
        p.peerState = NetLockstepPeer;
        p.sessionId = NetSessionId;
        p.packetCounter = NetPacketCounter;
        p.modeFlags = NetModeFlags;
        p.localId = NetLocalPlayerId;
        p.stepCounter = SessionStepCounter;
        p.hostTickSent = HostTickSent;
        p.countdown = TickPulseCountdown;
        p.tickNumber = Tick_Number();
        p.readIndex = UiMailboxRing.readIndex;
        p.writeIndex = UiMailboxRing.writeIndex;
        p.queue.clear();
        uint8_t packet[32];
        while (NetCommandQueue_InGameCount() > 0) {
            NetCommandQueue_PopInGame(packet);
            CommandRecord r;
            std::memcpy(&r, packet + 16, sizeof r);
            p.queue.push_back(r);
        }
        Active() = nullptr;
    }
};
