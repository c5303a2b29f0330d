// Aircraft (runtime class 21) and their pads (class 22). A pad produces
// aircraft into its slots from the faction's production queue and launches
// one on an order: the aircraft rises on the pad's lift, takes off along an
// arc, is placed before its target point, flies its attack run releasing its
// weapons in a pattern around the target, leaves the map, comes back behind
// its pad, lands on the lift and is taken back into its slot.
//
// Aircraft runtime words: +96 home pad, +100 take-off countdown, +104 leg
// countdown, +108 weapon counter, +112/+116 target x, y, +120 approach
// heading, +124 arc parameter, +128 base height of the body, +132 cruise
// height, +184 flight state 0..6.
// Pad runtime words: +96 asset produced, +100 progress, +104 time, +116 its
// energy use, +172 production state, +108 aircraft assigned, +112 at home,
// +120..+168 the 13 slot words (army asset id, 0 = empty), +176 lift state
// 0..6, +180 out bits, +184.. launch orders (x, y, heading) for assets 240,
// 242, 244 and their pending bytes at +220, +221, +222.
//
// The slot count of a pad definition (+196) is read as at most 13 wherever it
// is used. Integer arithmetic only: products in 64 bits, stored into 32-bit
// words as unsigned wraps. Main thread, inside the simulation tick.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;
struct WorldContext;

// Runtime words of the aircraft.
inline constexpr uint32_t kAircraftHomePad = 96;
inline constexpr uint32_t kAircraftTakeOffCountdown = 100;
inline constexpr uint32_t kAircraftLegCountdown = 104;
inline constexpr uint32_t kAircraftWeaponCounter = 108;
inline constexpr uint32_t kAircraftTargetX = 112;
inline constexpr uint32_t kAircraftTargetY = 116;
inline constexpr uint32_t kAircraftHeading = 120;
inline constexpr uint32_t kAircraftArc = 124;
inline constexpr uint32_t kAircraftBaseHeight = 128;
inline constexpr uint32_t kAircraftCruiseHeight = 132;
inline constexpr uint32_t kAircraftFlightState = 184;

// Runtime words of the pad.
inline constexpr uint32_t kPadProductAsset = 96;
inline constexpr uint32_t kPadProgress = 100;
inline constexpr uint32_t kPadTime = 104;
inline constexpr uint32_t kPadAssigned = 108;
inline constexpr uint32_t kPadAtHome = 112;
inline constexpr uint32_t kPadEnergy = 116;
inline constexpr uint32_t kPadSlots = 120;
inline constexpr uint32_t kPadProductionState = 172;
inline constexpr uint32_t kPadLiftState = 176;
inline constexpr uint32_t kPadOutBits = 180;
inline constexpr uint32_t kPadOrders = 184;       // x, y, heading per order, 12 bytes apart
inline constexpr uint32_t kPadOrderBytes = 220;   // one pending count byte per order
inline constexpr uint32_t kPadSlotLimit = 13;

// The pad definition's slot count (+196) as the pad uses it: at most 13,
// and 0 for a count of 0 or below.
uint32_t AircraftPad_SlotCount(const ModelDefinition* definition);

// One step of the body's arc: with c the arc parameter (+124) and T the tick
// step, the body (the root's first child) gets roll 0x8000, height
// ((c x c >> 12) x curvature x T >> 12) + base and the arc's pitch; c grows
// by speed (+12) x T. Returns speed x T, the horizontal step.
int32_t Aircraft_ArcStep(ModelRuntime* runtime, const ModelDefinition* definition, int32_t curvature, int32_t base);
// The take-off and landing step: the arc with curvature +20 over the base
// height (+128), and the root moves that step along its heading.
void Aircraft_FlyStep(ModelRuntime* runtime, const ModelDefinition* definition);

// Launches an aircraft of `assetId` from the pad towards (targetX, targetY)
// with the approach heading: 0, or 1 when the pad has no slot count, no
// aircraft of that asset is at home or its army could not be made (nothing
// changed then).
uint32_t AircraftPad_Launch(uint32_t heading, int32_t targetY, int32_t targetX, uint32_t assetId, WorldContext* world,
                            ModelRuntime* pad);

// An aircraft leaving the world (its Destroy hook) while the pad's lift
// opens, rises or stands raised for it (on the lift, landing, or taking off
// before it lowered the lift): the lift is lowered as the aircraft would
// have, so that the pad does not wait for it for ever.
void AircraftPad_ReleaseLift(ModelRuntime* aircraft, ModelRuntime* pad);

// The alert sound of a hostile aircraft over a cell the view player sees:
// plays row `soundIndex` of the world's sound table at the effects volume,
// at most once per 17 energy steps of the view faction.
void Aircraft_AlertHostileOverhead(uint32_t faction, int32_t y, int32_t x, uint32_t soundIndex, WorldContext* world);
// The view faction's step count at the last alert (its own word: the
// faction table, which is saved and hashed, is never written).
extern uint32_t AircraftAlertLastStep;

// What dismantling the pad refunds for the aircraft at home: the values
// (+388) of their models for the pad's faction, summed, >> 5.
int32_t AircraftPad_RefundValue(ModelRuntime* pad);

// The log lines of the pads and aircraft are written once per run and pad
// definition; this forgets which were written (a test's fresh run).
void Aircraft_ForgetLoggedDefinitions();
