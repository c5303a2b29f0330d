// Engine peers of a transfer over real UDP, one per process (see
// loopback_net.h): peer k binds 127.0.0.(k + 1):929 through
// NetTransport_Start and holds the session's records as the lobby leaves
// them; one client may reach the host through the fault proxy. The host
// serves an offer and the clients pull it, with the mailbox timer run at a
// chosen period.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/arena.h"
#include "core/commandline.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "tests/net/spy_transport.h"

struct TransferPeers {
    uint32_t peers = 2;          // the host and peers - 1 clients
    uint32_t proxiedClient = 0;  // this client (0: none) goes through the fault proxy

    static uint32_t SessionOf(uint32_t peer) { return 0x12340000u | (0x111u * (peer + 1)); }

    // Where peer `viewer` reaches peer `peer`.
    NetPeerAddress RouteTo(uint32_t viewer, uint32_t peer) const {
        if (viewer == 0 && peer != 0 && peer == proxiedClient) return PeerAt(100 + peer);
        if (viewer != 0 && peer == 0 && viewer == proxiedClient) return PeerAt(100 + viewer);
        return PeerAt(peer + 1);
    }

    // Binds peer `index`'s address and sets up the session: "" or the failure.
    std::string Start(uint32_t index) const {
        char address[32];
        std::snprintf(address, sizeof address, "127.0.0.%u", index + 1);
        CommandLine_ParseText((std::string("qorvane -IP=\"") + address + "\"").c_str());
        if (const uint32_t started = NetTransport_Start(0); started != 0) {
            return "NetTransport_Start " + std::to_string(started);
        }
        UseStaticMailboxBuffers();
        if (!MemoryArena_Exists()) MemoryArena_Create();
        NetSessionPlayerCount.store(peers);
        for (uint32_t j = 0; j < peers; ++j) {
            LobbyPlayers[j] = LobbyPlayerRecord{};
            LobbyPlayers[j].sessionId = SessionOf(j);
            LobbyPlayers[j].playerId = j;
            LobbyPlayers[j].address = RouteTo(index, j);
        }
        NetSessionId = SessionOf(index);
        NetModeFlags = index == 0 ? 2 : 1;
        NetLocalPlayerId = index;
        return "";
    }

    // Runs the mailbox timer every `period` until `done` answers true or `end`.
    template <typename Done>
    static void Tick(std::chrono::microseconds period, std::chrono::steady_clock::time_point end, Done done) {
        std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end && !done()) {
            UiTransferMailbox_ReceiveChunk();
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    // Host: `bytes` copied into an arena block and offered.
    static void Offer(const void* bytes, uint32_t size) {
        void* block = nullptr;
        if (ArenaHooks.Alloc(size, &block) != 0) return;
        std::memcpy(block, bytes, size);
        UiTransferMailbox_SetOutgoing(size, block);
    }
};
