// The simulation tick and its pulse timer.
#include "session/tick.h"

#include <atomic>

#include "core/net_mode.h"
#include "core/service_slots.h"
#include "session/session_hooks.h"
#include "session/session_state.h"

// Paces the simulation: a timer callback lowers an atomic countdown, and each UI call to
// GameSession_Tick runs at most one step, normally once paceStep agrees. In a paced local game
// four pulses at 80 Hz make a step, so at most 20 steps run a second; in a network game the
// lockstep hooks decide as well. The countdown, pulse count and save counter are atomic because
// the timer thread touches them too, while TickLock keeps a tick from running while another holder
// has it.
SpinLockWord TickLock = 0;
std::atomic<int32_t> TickPulseCountdown{kPulsesPerStep};
uint32_t SessionStepCounter = 1;
int32_t FrameTickBudget = 0;
uint32_t HostTickSent = 0;
uint8_t CheckpointLoadingFlag = 0;
uint8_t RecorderActiveFlag = 0;
std::atomic<uint32_t> SaveCounter{0};
uint32_t NetTickInterval = 2;

TickStepTable TickSteps;

// The timer thread writes it as well: every access is atomic.
static std::atomic_ref<uint32_t> pulseCount() { return std::atomic_ref<uint32_t>(Tick_PulseCountWord()); }

uint32_t Tick_PulseCount() { return pulseCount().load(); }
void Tick_SetPulseCount(uint32_t value) { pulseCount().store(value); }

void GameSession_StartTickTimer() {
    TickPulseCountdown.store(kPulsesPerStep);
    TickLock = 0;
    if (TimerHook_Add != nullptr) TimerHook_Add(kTickPulseRate, GameSession_TimerPulse);
    if (SessionHooks.Ui_SetTickHandler != nullptr) SessionHooks.Ui_SetTickHandler(GameSession_Tick, &TickLock);
}

void GameSession_StopTickTimer() {
    if (TimerHook_Remove != nullptr) TimerHook_Remove(GameSession_TimerPulse);
    if (SessionHooks.Ui_SetTickHandler != nullptr) SessionHooks.Ui_SetTickHandler(nullptr, nullptr);
}

void GameSession_TimerPulse() {
    int32_t value = TickPulseCountdown.load();
    // A failed exchange reloads value, so a countdown the main thread resets in between is not
    // overwritten. It stops at 0: pulses that arrive during a slow frame build up no backlog of
    // steps.
    while (value > 0 && !TickPulseCountdown.compare_exchange_weak(value, value - 1)) {
    }
    if (SaveCounter.load() == 0) pulseCount().fetch_add(1);
}

void GameSession_RunStep() {
    uint32_t& tick = Tick_Number();
    if ((GameFlagWord & kGameFlagTerrainEditor) != 0) {
        tick += 1;
        if (TickSteps.EditorStep != nullptr) TickSteps.EditorStep();
        return;
    }
    // A paused step returns before the tick number moves, so the script and sub-step schedule
    // resumes exactly where it stopped.
    if ((GameFlagWord & (kGameFlagNoInput | kGameFlagWaitingAtStart)) != 0) return;
    tick += 1;
    if (TickSteps.WorldObjectsTick != nullptr) TickSteps.WorldObjectsTick();
    // Both schedules use the raised number: tick 40 runs the script and then SubStep[0], since 40
    // & 7 is 0, while tick 20 runs it before SubStep[4].
    if (tick % 20 == 0 && TickSteps.LevelScript != nullptr) TickSteps.LevelScript();
    void (*subStep)() = TickSteps.SubStep[tick & 7];
    if (subStep != nullptr) subStep();
}

// Step 4: the pulse and lockstep gates; true when the step may run.
static bool paceStep() {
    uint32_t mode = SessionHooks.NetModeFlags != nullptr ? SessionHooks.NetModeFlags() : 0;
    const SessionHookTable& h = SessionHooks;
    // Zero would make the modulo below divide by zero; taken as 1, it makes each step an interval
    // boundary.
    uint32_t interval = NetTickInterval == 0 ? 1 : NetTickInterval;
    if (NetMode_IsClient(mode)) {
        // With an interval of 2, counter 1 waits for the local countdown, and counter 2 waits for
        // the lockstep message instead, whatever the countdown says.
        if (SessionStepCounter % interval != 0) {
            if (TickPulseCountdown.load() != 0) return false;
        } else {
            if (h.UiMailbox_ContainsLockstep == nullptr || !h.UiMailbox_ContainsLockstep()) return false;
            void* message = nullptr;
            while (h.UiMailbox_Take != nullptr && h.UiMailbox_Take(&message)) {
                if (h.NetLockstep_ClientHandlePacket != nullptr && h.NetLockstep_ClientHandlePacket(message)) break;
            }
            if (h.NetLockstep_ConsumeTickArrival == nullptr || !h.NetLockstep_ConsumeTickArrival()) return false;
        }
        TickPulseCountdown.store(kPulsesPerStep);
        return true;
    }
    if (TickPulseCountdown.load() != 0) return false;
    TickPulseCountdown.store(kPulsesPerStep);
    if (!NetMode_IsHost(mode)) return true;
    void* message = nullptr;
    if (SessionStepCounter % interval != 0) {
        while (h.UiMailbox_Take != nullptr && h.UiMailbox_Take(&message)) {
            if (h.NetLockstep_HostHandlePacket != nullptr) h.NetLockstep_HostHandlePacket(message);
        }
        if (HostTickSent == 0 && h.NetLockstep_HostTryBroadcastTick != nullptr &&
            !h.NetLockstep_HostTryBroadcastTick(0)) {
            HostTickSent = 1;
        }
        return true;
    }
    while (HostTickSent == 0) {
        if (h.UiMailbox_Take != nullptr && h.UiMailbox_Take(&message)) {
            if (h.NetLockstep_HostHandlePacket != nullptr) h.NetLockstep_HostHandlePacket(message);
            continue;
        }
        // A true result refuses the step. The countdown was already reloaded above, so the next
        // try comes at least four pulses later.
        if (h.NetLockstep_HostTryBroadcastTick == nullptr || h.NetLockstep_HostTryBroadcastTick(1)) return false;
        break;
    }
    if (h.NetLockstep_HostExecuteTick != nullptr) h.NetLockstep_HostExecuteTick();
    HostTickSent = 0;
    return true;
}

void GameSession_Tick(void*, SpinLockWord*) {
    if (SpinLock_TryLock(&TickLock)) return;  // held by its holder: leave it so
    if (CheckpointLoadingFlag == 0) {
        bool run = true;
        if ((GameFlagWord & kGameFlagWaitingAtStart) == 0) {
            // Values 0, 1 and 2 pass, so the third pass raises it to 3 and later calls run no step
            // until it is lowered. A pass that paceStep then refuses has used budget as well.
            if (FrameTickBudget > 2) run = false;
            else FrameTickBudget += 1;
        }
        bool unpaced = RecorderActiveFlag != 0 && SessionHooks.Replay_IsUnpaced != nullptr &&
                       SessionHooks.Replay_IsUnpaced();
        if (run && !unpaced) run = paceStep();
        if (run && RecorderActiveFlag != 0 && SessionHooks.Replay_Step != nullptr) run = SessionHooks.Replay_Step();
        if (run) {
            SessionStepCounter += 1;
            GameSession_RunStep();
            if (RecorderActiveFlag != 0 && SessionHooks.Recorder_AfterStep != nullptr) SessionHooks.Recorder_AfterStep();
        }
    }
    SpinLock_Unlock(&TickLock);
}
