// The lobby and frontend lockstep tests' rig: this engine is the host or a
// client of a small session over the spy transport and the real mailbox
// timer and ring (TransferRig), the rig plays the other peers by hand. Its
// clock moves one frame per reading, so every per-frame count counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "frontend/frontend.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/session_lobby.h"
#include "net/net.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/transfer_rig.h"
#include "ui/mailbox.h"

struct LobbyRig : TransferRig {
    static constexpr uint32_t kThirdSession = 0x12340333u;
    NetPeerAddress third = PeerAt(3);

    static uint64_t& Clock() {
        static uint64_t now = 1000000;
        return now;
    }
    static uint64_t Tick() { return Clock() += 16667; }

    // The engine as the host (mode 2) or a client (mode 1) of `players`
    // records: record 0 the host at PeerAt(1), record i at PeerAt(i + 1)
    // with session 0x12340111 x (i + 1); a client's host peer is record 0.
    void StartLobby(uint32_t mode, uint32_t players) {
        Start(mode);
        FileSystem_InstallSlots();  // the join request looks for the player's emblem file
        savedSlots_ = NetLockstepSlots;
        NetLockstepSlots.ClockMicros = Tick;
        NetLockstep_Reset();
        NetLobby_Reset();
        NetSession_ResetMessages();
        NetFrontendLockstep_ResetMessages();
        NetFrontendLockstep = NetFrontendLockstepRecord{};
        NetSessionAdvertCount = 0;
        NetSessionAdvertSelection = -1;
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        uint8_t packet[32];
        while (NetCommandQueue_FrontendCount() > 0) NetCommandQueue_PopFrontend(packet);
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetGamePage.hostSessionId = kHostSession;
        NetGamePage.hostAddress = host;
        NetGamePage.queryTarget = PeerAt(255);
        NetSessionPlayerCount.store(players);
        for (uint32_t i = 0; i < players; ++i) {
            LobbyPlayerRecord& record = LobbyPlayers[i];
            record = LobbyPlayerRecord{};
            record.sessionId = 0x12340000u | (0x111u * (i + 1));
            record.address = PeerAt(i + 1);
            record.playerId = i;
            record.timeout = i == 0 ? -1 : kLobbyTimeout;
            record.name[0] = u'P';
            record.name[1] = static_cast<char16_t>(u'0' + i);
        }
        NetSessionId = mode == 1 ? kClientSession : kHostSession;
        NetLocalPlayerId = mode == 1 ? 1 : 0;
        LobbyState = mode == 1 ? 3 : 2;
        FrontendWaitFlags = 0;
        TakeSent();
    }
    void StopLobby() {
        NetLockstepSlots = savedSlots_;
        // The clients' last frontend commands: a game's session starts from
        // them (NetLockstep_StartSession), so none may outlive this session.
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        LobbyState = 0;
        NetLocalPlayerId = 0;
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        uint8_t packet[32];
        while (NetCommandQueue_FrontendCount() > 0) NetCommandQueue_PopFrontend(packet);
        Stop();
        NetSessionPlayerCount.store(1);
        UseStaticMailboxBuffers();
    }

    // A plaintext packet of `typeWord` (its units long) with words from 16.
    static std::vector<uint8_t> Packet(uint32_t typeWord, const std::vector<uint32_t>& body = {}) {
        std::vector<uint8_t> plain((typeWord >> 16) * 32, 0);
        std::memcpy(plain.data(), &typeWord, 4);
        for (size_t i = 0; i < body.size(); ++i) std::memcpy(plain.data() + 16 + 4 * i, &body[i], 4);
        return plain;
    }
    static void Put(std::vector<uint8_t>& plain, size_t offset, uint32_t word) { std::memcpy(plain.data() + offset, &word, 4); }
    static void PutText(std::vector<uint8_t>& plain, size_t offset, const std::u16string& text) {
        std::memcpy(plain.data() + offset, text.data(), text.size() * 2);
    }
    // `plain` from `from` with `session` and `counter` in its header, checked
    // and enciphered as the sender's NetPacket_Send would.
    static void Deliver(const NetPeerAddress& from, uint32_t session, std::vector<uint8_t> plain, uint32_t counter = 0) {
        const uint32_t units = static_cast<uint32_t>(plain.size() / 32);
        std::memcpy(plain.data() + 4, &session, 4);
        std::memcpy(plain.data() + 8, &counter, 4);
        std::memset(plain.data() + 12, 0, 4);
        const uint32_t check = NetPacket_CheckWord(plain.data(), units);
        std::memcpy(plain.data() + 12, &check, 4);
        PacketCipher_Encrypt(&PacketCipherKeySchedule, plain.data(), units * 32, plain.data());
        SpyTransport::Deliver(from, plain);
    }
    // The mailbox timer drains the transport; every message goes to `handler`.
    static void Pump(void (*handler)(void*, void*, UiNode*)) {
        UiTransferMailbox_ReceiveChunk();
        const uint8_t* message = nullptr;
        const uint8_t* address = nullptr;
        while (UiMailbox_Take(&message, &address)) {
            handler(const_cast<uint8_t*>(address), const_cast<uint8_t*>(message), nullptr);
        }
    }
    // The same for the client's lockstep handler; true when a tick was run.
    static bool PumpClientLockstep() {
        UiTransferMailbox_ReceiveChunk();
        const uint8_t* message = nullptr;
        const uint8_t* address = nullptr;
        bool ran = false;
        while (UiMailbox_Take(&message, &address)) {
            ran = NetSession_HandleClientLockstepPacket(const_cast<uint8_t*>(address), const_cast<uint8_t*>(message),
                                                        nullptr) || ran;
        }
        return ran;
    }
    static std::vector<Sent> SentOfType(const std::vector<Sent>& sent, uint32_t typeWord) {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.typeWord == typeWord || (typeWord < 0x100 && (s.typeWord & 0xFFFF) == typeWord)) out.push_back(s);
        }
        return out;
    }
    static std::u16string TextAt(const Sent& s, size_t offset, size_t units) {
        std::u16string text(units, 0);
        std::memcpy(text.data(), s.plain.data() + offset, units * 2);
        return text.substr(0, text.find(u'\0'));
    }

private:
    NetLockstepSlotTable savedSlots_{};
};

// A frontend command packet's record word 0 for `code` and `player`.
inline uint32_t CommandWord(uint32_t code, uint32_t player) { return code << 8 | player; }
