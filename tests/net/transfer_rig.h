// A two-player session for the transfer tests, in one process: this engine is
// the client (record 1) or the host (record 0) over the spy transport, and
// the rig plays the other side by hand: it crafts enciphered packets from
// the peer and reads back what the engine sent. The arena is the real one,
// so that every test can compare its free size before and after.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/arena.h"
#include "net/commands.h"
#include "net/packet.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "tests/net/spy_transport.h"

struct TransferRig {
    static constexpr uint32_t kHostSession = 0x12340111u;
    static constexpr uint32_t kClientSession = 0x12340222u;
    NetPeerAddress host = PeerAt(1);
    NetPeerAddress client = PeerAt(2);

    // The engine as `mode` (1 client, 2 host) of a session of two.
    void Start(uint32_t mode) {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        SpyTransport::Install();
        UseStaticMailboxBuffers();
        UiTransferMailbox_Reset();
        UiTransferMailbox_ResetMessages();
        NetModeFlags = mode;
        NetSessionPlayerCount.store(2);
        LobbyPlayers[0] = LobbyPlayerRecord{};
        LobbyPlayers[0].sessionId = kHostSession;
        LobbyPlayers[0].address = host;
        LobbyPlayers[0].playerId = 0;
        LobbyPlayers[1] = LobbyPlayerRecord{};
        LobbyPlayers[1].sessionId = kClientSession;
        LobbyPlayers[1].address = client;
        LobbyPlayers[1].playerId = 1;
        NetSessionId = mode == 1 ? kClientSession : kHostSession;
    }
    void Stop() {
        UiTransferMailbox_Reset();
        NetModeFlags = 0;
        NetSessionPlayerCount.store(0);
        NetTransportSlots = NetTransportStubs;
    }

    // An enciphered packet of `typeWord` from `session` with body words from 16.
    static std::vector<uint8_t> Craft(uint32_t typeWord, uint32_t session, const std::vector<uint32_t>& body,
                                      const uint8_t* bytes = nullptr, uint32_t length = 0) {
        const uint32_t units = typeWord >> 16;
        std::vector<uint8_t> plain(units * 32, 0);
        std::memcpy(plain.data(), &typeWord, 4);
        std::memcpy(plain.data() + 4, &session, 4);
        for (size_t i = 0; i < body.size(); ++i) std::memcpy(plain.data() + 16 + 4 * i, &body[i], 4);
        if (bytes != nullptr) std::memcpy(plain.data() + 16 + 4 * body.size(), bytes, length);
        const uint32_t check = NetPacket_CheckWord(plain.data(), units);
        std::memcpy(plain.data() + 12, &check, 4);
        PacketCipher_Encrypt(&PacketCipherKeySchedule, plain.data(), units * 32, plain.data());
        return plain;
    }
    // The host's chunk at `offset` of `total` bytes, its bytes from `payload`
    // where the payload has them.
    void DeliverChunk(uint32_t offset, uint32_t total, const std::vector<uint8_t>& payload = {},
                      uint32_t session = kHostSession) {
        uint8_t bytes[kTransferChunkBytes] = {};
        if (offset < payload.size()) {
            std::memcpy(bytes, payload.data() + offset, std::min<size_t>(kTransferChunkBytes, payload.size() - offset));
        }
        SpyTransport::Deliver(host, Craft(kPacketTransferChunk, session, {offset, total}, bytes, sizeof bytes));
    }
    void DeliverRequest(uint32_t offset, const NetPeerAddress& from, uint32_t session) {
        SpyTransport::Deliver(from, Craft(kPacketTransferChunkRequest, session, {offset}));
    }

    struct Sent {
        NetPeerAddress peer;
        uint32_t typeWord;
        std::vector<uint8_t> plain;
        uint32_t Word(size_t offset) const {
            uint32_t value;
            std::memcpy(&value, plain.data() + offset, 4);
            return value;
        }
    };
    // What the engine sent since the last call, deciphered.
    static std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> guard(SpyTransport::Lock());
        std::vector<Sent> out;
        for (const SpyDatagram& d : SpyTransport::Sent()) {
            Sent s{d.peer, 0, std::vector<uint8_t>(d.bytes.size())};
            PacketCipher_Decrypt(&PacketCipherKeySchedule, s.plain.data(), static_cast<uint32_t>(d.bytes.size()),
                                 d.bytes.data());
            std::memcpy(&s.typeWord, s.plain.data(), 4);
            out.push_back(std::move(s));
        }
        SpyTransport::Sent().clear();
        return out;
    }
    // The offsets of the chunk requests among `sent`.
    static std::vector<uint32_t> Requests(const std::vector<Sent>& sent) {
        std::vector<uint32_t> offsets;
        for (const Sent& s : sent) {
            if (s.typeWord == kPacketTransferChunkRequest) offsets.push_back(s.Word(16));
        }
        return offsets;
    }

    // Client side: one timer tick and one poll of the main thread; then the
    // host answers every request with its chunk of `payload`. Returns the
    // offsets asked this turn.
    std::vector<uint32_t> Turn(const std::vector<uint8_t>& payload, uint32_t total) {
        UiTransferMailbox_ReceiveChunk();
        uint32_t size = 0;
        UiTransferMailbox_TakeReceived(&size);
        std::vector<uint32_t> asked = Requests(TakeSent());
        for (uint32_t offset : asked) DeliverChunk(offset, total, payload);
        return asked;
    }
    // Turns until the payload is complete or `limit` turns passed; the
    // complete block (null: none) and its size.
    void* PullWhole(const std::vector<uint8_t>& payload, uint32_t* size, uint32_t limit = 1000000) {
        for (uint32_t i = 0; i < limit; ++i) {
            Turn(payload, static_cast<uint32_t>(payload.size()));
            if (void* done = UiTransferMailbox_TakeReceived(size)) return done;
        }
        return nullptr;
    }
};
