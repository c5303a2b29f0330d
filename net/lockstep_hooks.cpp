// The session tick's network hooks (the gate of each simulation step) and
// the tick handler that keeps the lockstep going while the end movie plays.
// The hooks pass messages alone: the sender's address record of the message
// taken last is kept here for the handlers.
#include <cstring>

#include "core/log.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/session_players.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "ui/mailbox.h"

// One record is enough because every taken message is handled before the next take overwrites it.
static NetPeerAddress takenSender;
static std::atomic<bool> zeroIntervalLogged{false};

static uint32_t modeFlags() { return NetModeFlags; }

static bool containsLockstep() {
    // With no players, record 0 names no session to look for.
    if (NetSessionPlayerCount.load() == 0) return false;
    return UiMailbox_Contains(LobbyPlayers[0].sessionId) != 0;
}

static bool take(void** message) {
    const uint8_t* bytes = nullptr;
    const uint8_t* address = nullptr;
    if (!UiMailbox_Take(&bytes, &address)) return false;
    // The sender is copied out, while the message itself stays a pointer into the mailbox's own
    // bytes.
    std::memcpy(&takenSender, address, sizeof takenSender);
    *message = const_cast<uint8_t*>(bytes);
    return true;
}

static bool clientHandle(void* message) {
    return NetLockstep_ClientHandlePacket(&takenSender, static_cast<const uint8_t*>(message));
}

// The hook answers whether a tick arrived.
static bool tickArrived() { return !NetLockstep_ConsumeTickArrival(); }

static bool hostHandle(void* message) {
    NetLockstep_HostHandlePacket(&takenSender, static_cast<const uint8_t*>(message));
    return false;
}

// True means clients are still missing, so the caller must hold the step back.
static bool hostTryBroadcast(uint32_t resend) { return NetLockstep_HostTryBroadcastTick(resend != 0); }

// A session starts: the in-game queue empties and a network game's lockstep
// starts afresh.
static void resetForSession() {
    NetCommandQueue_ResetInGame();
    if (NetMode_Networked()) NetLockstep_StartSession();
}

void NetLockstep_InstallSessionHooks(SessionHookTable* hooks) {
    hooks->NetModeFlags = modeFlags;
    // This slot takes the wider reset, so emptying the queue through the hook also restarts a
    // network game's lockstep.
    hooks->NetCommandQueue_ResetInGame = resetForSession;
    hooks->UiMailbox_ContainsLockstep = containsLockstep;
    hooks->UiMailbox_Take = take;
    hooks->NetLockstep_ClientHandlePacket = clientHandle;
    hooks->NetLockstep_ConsumeTickArrival = tickArrived;
    hooks->NetLockstep_HostHandlePacket = hostHandle;
    hooks->NetLockstep_HostTryBroadcastTick = hostTryBroadcast;
    hooks->NetLockstep_HostExecuteTick = NetLockstep_HostExecuteTick;
    hooks->GameSession_NetworkTick = GameSession_NetworkTick;
}

static uint32_t interval() {
    // The interval is used as a divisor, so 0 must never reach the remainder below.
    if (NetTickInterval != 0) return NetTickInterval;
    if (!zeroIntervalLogged.exchange(true)) Log_Write("session: network tick interval 0, taken as 1");
    return 1;
}

void GameSession_NetworkTick(void*, SpinLockWord*) {
    if (SpinLock_TryLock(&TickLock)) return;
    const uint32_t n = interval();
    const uint32_t t = SessionStepCounter;
    if (NetMode_IsClient()) {
        bool run = true;
        // Between bundles a client is paced by the pulse countdown; on a multiple of the interval
        // only an executed tick lets it on. With interval 4, step 8 waits for a bundle and steps 9
        // to 11 for the countdown.
        if (t % n != 0) {
            run = TickPulseCountdown.load() == 0;
        } else {
            void* message = nullptr;
            run = containsLockstep();
            while (run && take(&message)) {
                // Stops at the first executed tick, leaving later messages in the mailbox for a
                // later step.
                if (clientHandle(message)) break;
            }
            run = run && tickArrived();
        }
        if (!run) {
            SpinLock_Unlock(&TickLock);
            return;
        }
        TickPulseCountdown.store(kPulsesPerStep);
    } else {
        if (TickPulseCountdown.load() != 0) {
            SpinLock_Unlock(&TickLock);
            return;
        }
        TickPulseCountdown.store(kPulsesPerStep);
        if (NetMode_IsHost()) {
            if (t % n == 0) NetLockstep_HostExecuteTick();
            // Commands are collected halfway between two executions: with interval 4, step 6
            // builds the bundle that step 8 runs.
            if ((t % n) * 2 == n) {
                void* message = nullptr;
                while (take(&message)) hostHandle(message);
                if (NetLockstep_HostTryBroadcastTick(true)) {
                    // The step counter stays put, so the next attempt meets the same halfway test;
                    // the countdown of 1 replaces the full step's wait.
                    TickPulseCountdown.store(1);
                    SpinLock_Unlock(&TickLock);
                    return;
                }
            }
        }
    }
    SessionStepCounter = t + 1;
    SpinLock_Unlock(&TickLock);
}
