// The common runtime tick, the damaged-model smoke step, damage with
// attribution and the turning of turret nodes.
//
// Countdowns and 32-bit words wrap as unsigned; products of speeds, tick
// steps and health are taken in 64 bits.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/aircraft.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/tech_tree.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Definition words.
constexpr uint32_t kDefTurnSpeed = 16;
// The speed words cap the current speed and the acceleration words raise it per tick, both
// multiplied by TickStep in the turret functions.
constexpr uint32_t kDefRaiseSpeed = 20;
constexpr uint32_t kDefTurnAcceleration = 28;
constexpr uint32_t kDefRaiseAcceleration = 32;
constexpr uint32_t kDefLowestPitch = 36;
constexpr uint32_t kDefHighestPitch = 40;
constexpr uint32_t kDefRuntimeClass = 76;
constexpr uint32_t kDefMaximumHealth = 96;
constexpr uint32_t kDefValue = 388;
constexpr uint32_t kDefDismantleEffect = 400;
constexpr uint32_t kDefHealthStep = 436;
constexpr uint32_t kDefSmokeThreshold = 592;
constexpr uint32_t kDefSmokeEffect = 596;
constexpr uint32_t kDefSmokeInterval = 600;
constexpr uint32_t kDefSmokeSpread = 604;
constexpr uint32_t kDefMovementKind = 632;

// Runtime words of the turret operations.
constexpr uint32_t kTurnSpeedWord = 20;
// Signed current speeds that carry over from one call to the next; the sign gives the direction of
// the turn.
constexpr uint32_t kRaiseSpeedWord = 24;

constexpr uint32_t kPadClass = 22;
constexpr int32_t kRegenInterval = 4;
constexpr int32_t kDismantleInterval = 12;
// A hit or repair loads this into the regeneration timer, so health neither regenerates nor decays
// until it has run down.
constexpr int32_t kHitRegenDelay = 512;
constexpr uint32_t kSmokePointKind = 3;
constexpr uint32_t kMatrixChanged = kObjectMatrixChanged;

// Words are read as signed, so limits such as the lowest pitch can be negative.
int32_t DefWord(const ModelRuntime* runtime, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(ModelRuntime_Definition(runtime), offset));
}
WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }
Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }
// The cap keeps every loop over the attachments within slots 0 to 5, whatever count is stored.
uint32_t Slots(const ModelRuntime* runtime) { return std::min<uint32_t>(runtime->attachmentCount, 6); }
ModelRuntime* ChildAt(const ModelRuntime* runtime, uint32_t i) {
    return Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child);
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. It serves countdowns and stocks,
// while health and speeds go through Saturate, where a wrap would flip the sign.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The faction record of the runtime's army; null outside 0..7 or without army.
FactionRecord* FactionOf(const ModelRuntime* runtime) {
    const Army* army = ArmyOf(runtime);
    if (army == nullptr || !Faction_IsValid(army->faction)) return nullptr;
    return &Factions.records[army->faction];
}

// The runtime whose node carries this runtime's root as a child, or null.
ModelRuntime* CarrierOf(const ModelRuntime* runtime) {
    const WorldObject* root = RootOf(runtime);
    const WorldObject* carrier = root != nullptr ? Ptr32_ToPointer<WorldObject>(root->parent) : nullptr;
    return carrier != nullptr ? Ptr32_ToPointer<ModelRuntime>(carrier->owner) : nullptr;
}

// Regeneration and decay towards 3/4 of the maximum, every 4 ticks.
void RegenerateOrDecay(ModelRuntime* r) {
    // The timer acts once it falls below 0 and is then reloaded outright, dropping any overshoot;
    // the slow timer in ModelRuntime_TickTree carries its overshoot instead.
    r->regenTimer = Wrap(int64_t{r->regenTimer} - TickStep);
    if (r->regenTimer >= 0) return;
    r->regenTimer = kRegenInterval;
    // Without this a destroyed model would regenerate from 0.
    if (r->health == 0) return;
    // Rounds down: a maximum of 1000 gives 750, a maximum of 10 gives 7.
    const int64_t limit = (int64_t{DefWord(r, kDefMaximumHealth)} * 3) >> 2;
    const int64_t step = DefWord(r, kDefHealthStep);
    const int64_t health = r->health;
    if ((r->state & kRuntimeUnpowered) != 0) {
        // Decay stops at the limit. With a limit of 750 and a step of 20, health 760 drops to 750;
        // health 500 yields max(480, 750) = 750, which is not lower, so it stays at 500.
        const int64_t lowered = std::max(health - step, limit);
        if (lowered < health) r->health = Saturate(lowered);
    } else if ((r->state & kRuntimeNoRegeneration) == 0) {
        // The mirror case: health 740 rises to 750, while health 900 yields 750, which is not
        // higher, so health above the limit is kept.
        const int64_t raised = std::min(health + step, limit);
        if (raised > health) r->health = Saturate(raised);
    }
}

// One dismantling step every 12 ticks: a refund of value/32 and a loss of
// maximum/16; at 0 the model is dismantled.
void Dismantle(WorldContext* world, ModelRuntime* r, int32_t slowNext) {
    if (slowNext >= 0) {
        r->slowTimer = slowNext;
        return;
    }
    // Adding to the negative remainder keeps the average period at 12 ticks: a timer of 2 with a
    // TickStep of 5 gives -3 and restarts at 9.
    r->slowTimer = Wrap(int64_t{slowNext} + kDismantleInterval);
    const int64_t value = DefWord(r, kDefValue);
    const int64_t maximum = DefWord(r, kDefMaximumHealth);
    if (value == 0 || maximum == 0 || r->health <= 0) return;
    if (FactionRecord* faction = FactionOf(r); faction != nullptr) {
        // Paid on every step, the last included. With value 3200 and maximum 1600, a model at full
        // health takes 16 steps of 100 health and returns 16 * 100 = 1600, half its value; a
        // damaged one takes fewer steps and returns less.
        int64_t refund = value >> 5;
        if (static_cast<uint32_t>(DefWord(r, kDefRuntimeClass)) == kPadClass) refund += AircraftPad_RefundValue(r);
        faction->stockA = Wrap(int64_t{faction->stockA} + refund);
    }
    const int64_t old = r->health;
    r->health = Saturate(old - (maximum >> 4));
    // Health exactly equal to the loss also ends the model, since it would be left at 0.
    if (old > (maximum >> 4)) return;
    r->health = 0;
    // The toggle clears the first flag and sets the second. It relies on kRuntimeDismantling being
    // set, which the caller has tested, and on kRuntimeDismantled still being clear.
    r->state ^= kRuntimeDismantling | kRuntimeDismantled;
    if (const WorldObject* root = RootOf(r); root != nullptr) {
        // The position goes in from m[11] down to m[9], z first, as in the smoke call below.
        Effect_Create(1, Ptr32_FromPointer(r), static_cast<uint32_t>(root->heading), static_cast<uint32_t>(root->pitch),
                      static_cast<uint32_t>(root->roll), root->matrix.m[11], root->matrix.m[10], root->matrix.m[9],
                      Ptr32_ToPointer<EffectDefinition>(AssetBytes_Get32(ModelRuntime_Definition(r), kDefDismantleEffect)),
                      world);
    }
    // ModelRuntime_TickTree tests this flag right after the dismantling step, so a model that ends
    // here at health 0 spawns no death effects.
    r->state |= kRuntimeNoRemains;
}

// Research progress while powered; a request starts once the stock covers it.
void Research(ModelRuntime* r) {
    FactionRecord* faction = FactionOf(r);
    // Loss of power pauses the research: the progress is kept and counts on once power is back.
    if ((r->state & (kRuntimeResearching | kRuntimeUnpowered)) == kRuntimeResearching) {
        r->researchProgress += static_cast<uint32_t>(TickStep);
        if (r->researchProgress >= r->researchDuration) {
            const WorldObject* root = RootOf(r);
            // Without a valid faction nothing is granted, but the energy and the flag below are
            // still released.
            if (faction != nullptr) {
                TechTree_Grant(root != nullptr ? root->matrix.m[10] : 0, root != nullptr ? root->matrix.m[9] : 0,
                               r->researchTech, ArmyOf(r)->faction);
            }
            // Takes back exactly what the start added to energyUse, so researchEnergy must not
            // change while research runs.
            r->energyUse -= r->researchEnergy;
            r->state &= ~kRuntimeResearching;
        }
    }
    constexpr uint32_t kResearchBits = kRuntimeResearching | kRuntimeResearchRequested | kRuntimeBusy;
    // Tested after the completion above, so a request already waiting can start in the same call
    // in which the previous research ends.
    if ((r->state & kResearchBits) == kRuntimeResearchRequested && faction != nullptr &&
        int64_t{faction->stockA} >= int64_t{r->researchCost}) {
        faction->stockA = Wrap(int64_t{faction->stockA} - r->researchCost);
        r->energyUse += r->researchEnergy;
        r->researchCost = 0;
        // The test above guarantees that the request bit is set and the research bit clear, so the
        // toggle swaps them.
        r->state ^= kRuntimeResearching | kRuntimeResearchRequested;
    }
}

}  // namespace

// Ticks a model before its attachments, recursively: class hook first, then health, death effects
// and research, then the children. What the parent sets on a child is therefore seen by that child
// in the same pass.
void ModelRuntime_TickTree(WorldContext* world, ModelRuntime* runtime) {
    CodeWord_Call<RuntimeTickHook>(ModelClass_SlotWord(kSlotTick, runtime), world, runtime);
    // A class tick that removed its model leaves a free record behind.
    if (runtime->root == 0) return;

    // Computed once for both branches; a model that is not being dismantled keeps the timer
    // cycling too, so dismantling begins at whatever phase it has reached.
    const int32_t slowNext = Wrap(int64_t{runtime->slowTimer} - TickStep);
    if ((runtime->state & kRuntimeDismantling) == 0) {
        RegenerateOrDecay(runtime);
        runtime->slowTimer = slowNext < 0 ? Wrap(int64_t{slowNext} + kDismantleInterval) : slowNext;
    } else {
        Dismantle(world, runtime, slowNext);
    }

    if ((runtime->state & kRuntimeNoRemains) == 0 && runtime->health <= 0 && runtime->destroyed != 0) {
        // Runs tick by tick instead of subtracting TickStep at once, so
        // ModelRuntime_SpawnDeathEffects sees every countdown value even when TickStep is above 1.
        for (int32_t i = 0; i < TickStep; ++i) {
            ModelRuntime_SpawnDeathEffects(world, runtime);
            for (int32_t& countdown : runtime->effectCountdowns) countdown = Wrap(int64_t{countdown} - 1);
        }
    }

    Research(runtime);

    for (uint32_t i = 0; i < Slots(runtime); ++i) {
        ModelRuntime* child = ChildAt(runtime, i);
        if (child == nullptr) continue;
        // Set before the child's own tick, so a halt reaches the whole subtree in one pass.
        // Nothing here clears it again.
        if ((runtime->state & kRuntimeHalted) != 0) child->state |= kRuntimeHalted;
        ModelRuntime_TickTree(world, child);
    }
}

void ModelRuntime_EmitDamageSmoke(WorldContext* world, ModelRuntime* runtime) {
    if ((runtime->state & (kRuntimeDismantling | kRuntimeDismantled)) != 0) return;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const int64_t maximum = DefWord(runtime, kDefMaximumHealth);
    if (maximum <= 0) return;
    // The percentage rounds down: with a threshold of 30 and a maximum of 1000, health 299 gives
    // 29 and smokes, while 300 gives 30 and does not.
    if (int64_t{runtime->health} * 100 / maximum >= DefWord(runtime, kDefSmokeThreshold)) return;
    // The countdown runs only while the model is below the threshold, and the call that brings it
    // to 0 or less still returns; the smoke comes on the next one.
    if (runtime->smokeCountdown > 0) {
        runtime->smokeCountdown = Wrap(int64_t{runtime->smokeCountdown} - TickStep);
        return;
    }

    const uint32_t spread = AssetBytes_Get32(definition, kDefSmokeSpread);
    uint32_t extra = 0;
    // A spread of 0 would divide by zero below; skipping it also leaves the random sequence
    // untouched. With an interval of 20 and a spread of 8 the pause is 20 to 27.
    if (spread != 0) {
        const uint32_t draw = RandomHook_Next();
        extra = draw % spread;
    }
    runtime->smokeCountdown = static_cast<int32_t>(AssetBytes_Get32(definition, kDefSmokeInterval) + extra);

    const WorldObject* root = RootOf(runtime);
    if (root == nullptr) return;
    // The root's own position serves as the fallback when there is no mesh or no matching entry.
    FixedVector point = {root->matrix.m[9], root->matrix.m[10], root->matrix.m[11]};
    if (const void* mesh = Ptr32_ToPointer<const void>(root->mesh); mesh != nullptr) {
        const uint8_t* entry = nullptr;
        bool found = ModelDefinition_FindKeyedEntry(static_cast<uint32_t>(runtime->smokePoint), kSmokePointKind, mesh,
                                                    &entry);
        // When the stored number finds nothing, the search restarts at 0. A hit then leaves
        // smokePoint at 0 after the increment; a second miss leaves it at -1.
        if (!found) {
            runtime->smokePoint = -1;
            found = ModelDefinition_FindKeyedEntry(0, kSmokePointKind, mesh, &entry);
        }
        if (found) {
            ModelNode_LocalToWorld(&point, entry, root);
            runtime->smokePoint = Wrap(int64_t{runtime->smokePoint} + 1);
        }
    }
    // Drawn in separate statements because C++ does not fix the order in which arguments are
    // evaluated, and the order of draws decides the result.
    const uint32_t r1 = RandomHook_Next();
    const uint32_t r2 = RandomHook_Next();
    // One draw supplies two 16-bit angles, its high half as heading and its low half as roll. The
    // pitch lies in 0x1FFF to 0x3FFE, about 45 to 90 degrees at 0x10000 to the turn.
    Effect_Create(0, 0, r1 >> 16, 0x1FFF + (r2 & 0x1FFF), r1 & 0xFFFF, point.z, point.y, point.x,
                  Ptr32_ToPointer<EffectDefinition>(AssetBytes_Get32(definition, kDefSmokeEffect)), world);
}

// --- damage with attribution ---

namespace {

bool IsBuilding(const ModelRuntime* runtime) {
    // A building is recognised by its class's settle hook, so a class given a different hook there
    // counts as a unit in the loss tables.
    return ModelClass_SlotWord(kSlotSettle, runtime) ==
           Ptr32_FromPointer(reinterpret_cast<const void*>(&ModelClass_SettleBuilding));
}

// A repair of the army's root runtime; what passes its maximum repairs the
// first attached part that is not at full health.
void Repair(int32_t amount, ModelRuntime* runtime) {
    const Army* army = ArmyOf(runtime);
    ModelRuntime* root = army != nullptr && army->runtime != 0 ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : runtime;
    root->regenTimer = kHitRegenDelay;
    if (root->health <= 0) return;
    const int64_t maximum = DefWord(root, kDefMaximumHealth);
    // The amount is negative, so subtracting it heals: health 900 with amount -200 gives 1100.
    const int64_t health = int64_t{root->health} - amount;
    if (health < maximum) {
        root->health = Saturate(health);
        return;
    }
    root->health = Saturate(maximum);
    // Negative again, so it can be passed on as a repair: maximum 1000 and health 1100 give -100.
    const int64_t surplus = maximum - health;
    if (surplus == 0) return;
    for (uint32_t i = 0; i < Slots(root); ++i) {
        ModelRuntime* child = ChildAt(root, i);
        if (child == nullptr || child->health >= DefWord(child, kDefMaximumHealth)) continue;
        ModelRuntime_ApplyDamage(Saturate(surplus), child);
        // One part takes the whole surplus; later damaged parts get nothing from this repair.
        return;
    }
}

// A standing object (class 0 that does not move, a tree or a post) falls
// over when it is destroyed.
bool IsStandingObject(const ModelRuntime* r) {
    return DefWord(r, kDefRuntimeClass) == 0 && DefWord(r, kDefMovementKind) == 0;
}

// `by` is the faction credited with the kill (kNoAttacker for none); the
// angle form (crushing, settling) repairs nothing and lets a standing object
// fall without a count.
void Damage(uint32_t angle, bool shot, uint32_t by, int32_t amount, ModelRuntime* r) {
    // A negative amount that is not a shot skips Repair and heals this runtime itself further
    // down, capped at its maximum.
    if (shot && amount < 0) {
        Repair(amount, r);
        return;
    }
    r->regenTimer = kHitRegenDelay;
    // A model already at 0 absorbs further hits here, so its loss is not counted twice.
    if (r->health <= 0) return;
    if (amount < r->health) {
        r->health = Saturate(std::min<int64_t>(int64_t{r->health} - amount, DefWord(r, kDefMaximumHealth)));
        return;
    }
    const int32_t old = r->health;
    r->state |= kRuntimeHalted;
    // Any nonzero value marks the destruction; ModelRuntime_TickTree requires it besides health 0
    // before it spawns death effects.
    r->destroyed = Ptr32_FromPointer(r);
    r->health = 0;
    if (ModelRuntime* carrier = CarrierOf(r); carrier != nullptr) {
        // The rest goes on as plain damage; the root it destroys (a tank
        // under its turret) is counted as this damage's kill.
        ModelRuntime* lost = ModelRuntime_DamageChain(Saturate(int64_t{amount} - old), carrier);
        if (lost != nullptr && (shot || !IsStandingObject(lost))) ModelRuntime_CountLoss(lost, by);
        // The carried part itself is not counted as a loss; only a root destroyed by the remainder
        // can be.
        return;
    }
    if (IsStandingObject(r)) {
        if (WorldObject* root = RootOf(r); root != nullptr) root->roll = static_cast<int32_t>(angle);
        if (!shot) return;
    }
    ModelRuntime_CountLoss(r, by);
}

}  // namespace

FactionLossCounts FactionLostToNoEnemy;

void FactionLostToNoEnemy_Reset() { FactionLostToNoEnemy = {}; }

void ModelRuntime_CountLoss(const ModelRuntime* victim, uint32_t by) {
    const Army* army = ArmyOf(victim);
    if (army == nullptr || !Faction_IsValid(army->faction)) return;
    const bool building = IsBuilding(victim);
    FactionRecord& loser = Factions.records[army->faction];
    // Every loss with a valid faction is entered here, whoever caused it; the test below decides
    // only about the credit for the kill.
    ++(building ? loser.buildingsLost : loser.unitsLost);
    // A kill counts for another faction only: a faction's own fire or
    // vehicles destroy nothing of an enemy, and neither does a shot at the
    // ownerless models of faction 0 (remains, scenery).
    if (!Faction_IsValid(by) || by == army->faction || army->faction == 0) {
        // Faction 0 is left out of this table, though its losses were added to its own record
        // above.
        if (army->faction != 0) ++(building ? FactionLostToNoEnemy.buildings : FactionLostToNoEnemy.units)[army->faction];
        return;
    }
    FactionRecord& winner = Factions.records[by];
    ++(building ? winner.buildingsDestroyed : winner.unitsDestroyed);
}

void ModelRuntime_ApplyDamageFromAngle(uint32_t angle, int32_t amount, ModelRuntime* runtime) {
    Damage(angle, false, kNoAttacker, amount, runtime);
}

void ModelRuntime_ApplyCrushDamage(uint32_t angle, uint32_t crusher, int32_t amount, ModelRuntime* runtime) {
    Damage(angle, false, crusher, amount, runtime);
}

void ModelRuntime_ApplyShotDamage(uint32_t angle, uint32_t attackerFaction, int32_t amount, ModelRuntime* runtime) {
    Damage(angle, true, attackerFaction, amount, runtime);
}

void ModelRuntime_ApplyShotDamageSplit(uint32_t angle, uint32_t attackerFaction, int32_t amount,
                                       ModelRuntime* runtime) {
    // The second part is the difference, so no point is lost: 101 splits into 50 and 51. Without a
    // carrier both parts hit the same runtime.
    const int32_t half = amount >> 1;
    ModelRuntime_ApplyShotDamage(angle, attackerFaction, half, runtime);
    ModelRuntime* carrier = CarrierOf(runtime);
    ModelRuntime_ApplyShotDamage(angle, attackerFaction, Wrap(int64_t{amount} - half),
                                 carrier != nullptr ? carrier : runtime);
}

// --- turret nodes ---

bool ModelNode_TurnHeadingTowards(WorldObject* node, ModelRuntime* runtime, uint32_t angle) {
    const uint32_t heading = static_cast<uint32_t>(node->localHeading);
    int32_t& speed = ModelRuntime_Word(runtime, kTurnSpeedWord);
    const int64_t v = speed;
    // The distance in the positive direction, modulo a full turn: from 0xFFF0 to 0x0010 it is
    // 0x20. Above 0x8000 the negative direction is shorter; exactly 0x8000 turns positive.
    const int64_t difference = (angle - heading) & 0xFFFF;
    // The step uses the speed from before this call's acceleration, so a node at rest gains speed
    // on the first call and moves on the second.
    const int64_t g = v * TickStep;
    const int64_t top = DefWord(runtime, kDefTurnSpeed);
    const int64_t change = int64_t{TickStep} * DefWord(runtime, kDefTurnAcceleration);

    bool arrived = false;
    bool moved = false;
    if (difference > 0x8000) {
        // A node turning away from the target stops dead and spends this call without moving.
        if (g > 0) {
            speed = 0;
        } else if (difference >= g + 0x10000) {
            arrived = true;
        } else {
            moved = true;
            speed = Saturate(std::max(v - change, -top));
        }
    } else {
        if (g < 0) {
            speed = 0;
        } else if (g >= difference) {
            arrived = true;
        } else {
            moved = true;
            speed = Saturate(std::min(v + change, top));
        }
    }
    if (arrived) {
        speed = 0;
        if (heading != angle) node->flags |= kMatrixChanged;
        node->localHeading = static_cast<int32_t>(angle);
        return false;
    }
    if (moved) {
        // The unsigned sum wraps a negative step correctly: heading 5 with a step of -10 becomes
        // 65531.
        node->localHeading = static_cast<int32_t>((heading + static_cast<uint64_t>(g)) & 0xFFFF);
        node->flags |= kMatrixChanged;
    }
    const uint32_t remaining = (static_cast<uint32_t>(node->localHeading) - angle) & 0xFFFF;
    return remaining >= 1024 && remaining <= 0x10000 - 1024;
}

// Works like the heading turn, but on a signed, linear pitch without wrap-around. It returns the
// clamped target once the node is there, and otherwise position minus target in the low 16 bits:
// pitch 100 with target 300 gives 65336.
int32_t ModelNode_TurnPitchTowards(WorldObject* node, ModelRuntime* runtime, int32_t pitch) {
    const int32_t lowest = DefWord(runtime, kDefLowestPitch);
    const int32_t highest = DefWord(runtime, kDefHighestPitch);
    const int32_t target = pitch < lowest ? lowest : (pitch > highest ? highest : pitch);
    const int64_t p = node->localPitch;
    int32_t& speed = ModelRuntime_Word(runtime, kRaiseSpeedWord);
    const int64_t v = speed;
    const int64_t e = v * TickStep;
    const int64_t top = DefWord(runtime, kDefRaiseSpeed);
    const int64_t change = int64_t{TickStep} * DefWord(runtime, kDefRaiseAcceleration);
    const auto remaining = [target](int64_t from) { return static_cast<int32_t>((from - target) & 0xFFFF); };

    if (p == target) {
        speed = 0;
        return target;
    }
    if (target < p) {
        if (e > 0) {
            speed = 0;
            return remaining(p);
        }
        // Both values are negative: from 100 to 90 is -10, and a step of -15 would overshoot, so
        // the pitch snaps to the target.
        if (int64_t{target} - p >= e) {
            node->localPitch = target;
            node->flags |= kMatrixChanged;
            speed = 0;
            return target;
        }
        speed = Saturate(std::max(v - change, -top));
    } else {
        if (e < 0) {
            speed = 0;
            return remaining(p);
        }
        if (e >= int64_t{target} - p) {
            node->localPitch = target;
            node->flags |= kMatrixChanged;
            speed = 0;
            return target;
        }
        speed = Saturate(std::min(v + change, top));
    }
    // Reached only when the step falls short of the target, so the pitch cannot pass it here.
    node->localPitch = Wrap(p + e);
    node->flags |= kMatrixChanged;
    return remaining(p + e);
}
