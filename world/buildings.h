// The class ticks of buildings: research buildings (class 4), launchers (9),
// animated buildings (10), ready-list producers (11), sinking remains (12),
// factories (13), extractors (14), stores (15) and gates (23). The Tick hooks
// themselves are declared with the hook tables (world/hook_tables.h).
//
// Countdowns and speeds move by the tick step; their products are taken in
// 64 bits and stored into the 32-bit words as unsigned wraps, so every peer
// computes the same buildings. Main thread, inside the simulation tick.
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

// Runtime words of the building classes (byte offsets into ModelRuntime).
inline constexpr uint32_t kLauncherReloadFirst = 96;  // tubes 0..7: 0 loaded, -1 the last firing failed
inline constexpr uint32_t kLauncherTubeCount = 8;
inline constexpr uint32_t kLauncherCooldown = 128;
inline constexpr uint32_t kProductionAsset = 96;      // classes 11 and 13
inline constexpr uint32_t kProductionProgress = 100;
inline constexpr uint32_t kProductionTime = 104;
inline constexpr uint32_t kProductionEnergy = 116;
inline constexpr uint32_t kProducerState = 184;       // class 11: 0 idle, 1 producing
inline constexpr uint32_t kSinkingDepth = 96;
inline constexpr uint32_t kFactoryArmy = 108;
inline constexpr uint32_t kFactoryRallyX = 120;
inline constexpr uint32_t kFactoryRallyY = 124;
inline constexpr uint32_t kFactoryDoorState = 184;    // 0 idle .. 4 closing
inline constexpr uint32_t kFactoryRallyUnset = 188;   // bit 0
inline constexpr uint32_t kGateDoorOffset = 96;
inline constexpr uint32_t kGateOpenCountdown = 100;
inline constexpr uint32_t kGateBitsWord = 184;        // bit 0 open requested, bit 1 fully open

// Factory door states.
enum FactoryDoorState : int32_t {
    kDoorIdle = 0,
    kDoorProducing = 1,
    kDoorOpening = 2,
    kDoorWaiting = 3,
    kDoorClosing = 4,
};

// The door is fully open at this scroll offset.
inline constexpr int32_t kFactoryDoorOpen = 0x80000;
// Production queue and ready list hold this many entries.
inline constexpr uint32_t kFactionListEntries = 64;
// GameFlagWord bit: production times are divided by 16 (plus 1).
inline constexpr uint32_t kGameFlagFastProduction = 0x100000;

// The parts step of classes 4, 10, 11, 13 and 14: the power-loss statistics,
// the turning and sliding parts, the composed tree and the smoke step.
void BuildingClass_PartsStep(WorldContext* world, ModelRuntime* runtime);

// The production time of a queue entry's time word: itself, or time / 16 + 1
// (unsigned) under fast production.
uint32_t Production_TimeFor(uint32_t time, uint32_t gameFlags);
