// Target acquisition (see the header). Scores are summed in 128 bits, which
// holds every term exactly, and saturated to 32 bits at the end.
#include "world/target_acquisition.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/fixedmath.h"
#include "core/index_check.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/span_mask.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/world_object.h"

const int32_t TargetClassPriority[24] = {0,   2048, 4096, 4096, 512,  0,    0,    0,    0,    0,    384,  256,
                                         0,   128,  1024, 896,  768,  4096, 6144, 4096, 256,  4096, 192,  64};

uint32_t TargetAcquisitionLastShift = 0;
uint32_t TargetAcquisitionBestShift = 0;

namespace {

// Model definition words.
constexpr uint32_t kDefinitionMobile = 24;
constexpr uint32_t kDefinitionRuntimeClass = 76;
constexpr uint32_t kDefinitionAimHeight = 80;
constexpr uint32_t kDefinitionCategory = 92;

constexpr uint32_t kFactionCount = 8;
constexpr uint32_t kCategoryCount = 8;
constexpr uint32_t kAircraftClass = 21;

// The hold timers: the best target is the current one; a new target; a new
// target that cannot hurt the army (32 >> 2).
constexpr int32_t kHoldSameTarget = 512;
constexpr int32_t kHoldNewTarget = 32;

// mode (+44) bits: 0 and 1 busy, 2 no target wanted, 3 target chosen.
constexpr uint32_t kBusyBits = kArmyModeTarget | kArmyModePosition;
constexpr uint32_t kNoTargetWanted = 0x4;
constexpr uint32_t kTargetChosen = 0x8;

// Runtime halt flags that exclude a candidate.
constexpr uint32_t kHaltedEnemy = 0x8;
constexpr uint32_t kHaltedRepair = 0x408;

const ModelRuntime* RuntimeOf(const Army* army) { return Ptr32_ToPointer<const ModelRuntime>(army->runtime); }
const WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<const WorldObject>(army->node); }
const uint8_t* DefinitionOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<const uint8_t>(runtime->definition);
}
int32_t DefinitionWord(const uint8_t* definition, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}

// The army's effectiveness against a unit category; 0 for a category outside 0..7.
int32_t EffectivenessAgainst(const Army* army, int32_t category) {
    if (category < 0 || static_cast<uint32_t>(category) >= kCategoryCount) return 0;
    return army->classDamage[category];
}

int32_t Saturate32(__int128 value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The weapon that tests the line of fire: the child of the first attachment
// for a runtime with one attachment, else the child of the second; null when
// it has none.
ModelRuntime* WeaponOf(const ModelRuntime* runtime) {
    if (runtime->attachmentCount == 0) return nullptr;
    const uint32_t entry = runtime->attachmentCount == 1 ? 0 : 1;
    return Ptr32_ToPointer<ModelRuntime>(runtime->attachments[entry].child);
}

}  // namespace

int32_t TargetClassPriority_Of(uint32_t runtimeClass) {
    return runtimeClass < 24 ? TargetClassPriority[runtimeClass] : 0;
}

namespace {

// A candidate's score before the line of fire is tested, and the cannot-hurt
// shift of a candidate scored that far (*scored false when it fell out
// earlier, with nothing to shift).
int32_t ScoreBeforeLineOfFire(int64_t mode, uint32_t yMask, uint32_t xMask, const Army* candidate, const Army* army,
                              bool* scored, uint32_t* shift) {
    *scored = false;
    const WorldObject* target = NodeOf(candidate);
    const WorldObject* self = NodeOf(army);
    const ModelRuntime* targetRuntime = RuntimeOf(candidate);
    const ModelRuntime* selfRuntime = RuntimeOf(army);
    const uint8_t* targetDefinition = DefinitionOf(targetRuntime);
    const uint8_t* selfDefinition = DefinitionOf(selfRuntime);
    if (target == nullptr || self == nullptr || targetDefinition == nullptr || selfDefinition == nullptr) return 0;
    if (candidate->faction >= kFactionCount || army->faction >= kFactionCount) return 0;

    if (!WorldSpanMask_Overlap(target->bandX, target->bandY, xMask, yMask)) return 0;
    const bool hostile = Diplomacy_IsHostile(candidate->faction, army->faction);
    if (hostile != (mode > 0)) return 0;

    // Slack inside the reach R = range + 8192. Beyond R on either axis the
    // candidate is out of reach; within it every square fits 64 bits.
    const int32_t range = static_cast<int32_t>(army->partMaxima[2]);
    const int64_t reach = std::llabs(int64_t{range} + 8192);
    const int64_t dx = int64_t{target->matrix.m[9]} - self->matrix.m[9];
    const int64_t dy = int64_t{target->matrix.m[10]} - self->matrix.m[10];
    if (!WorldReach_Contains(dx, dy, reach)) return 0;
    const int64_t s = reach * reach - dx * dx - dy * dy;
    const int64_t slack = static_cast<int64_t>(
        FixedMath_Sqrt64(static_cast<uint32_t>(static_cast<uint64_t>(s) >> 32), static_cast<uint32_t>(s)));

    int64_t against = EffectivenessAgainst(candidate, DefinitionWord(selfDefinition, kDefinitionCategory));
    int64_t effect = EffectivenessAgainst(army, DefinitionWord(targetDefinition, kDefinitionCategory));
    *scored = true;
    *shift = against == 0 ? 2 : 0;
    if (effect == 0) return 0;
    if (effect < 0) {
        // A repairer: its magnitude counts, and the candidate's threat does not.
        effect = -effect;
        against = 0;
    }

    const int64_t health = Army_HealthFraction(candidate);
    if (mode < 0 && health > 4095) return 0;

    const uint32_t runtimeClass = AssetBytes_Get32(targetDefinition, kDefinitionRuntimeClass);
    __int128 sum = static_cast<__int128>(TargetClassPriority_Of(runtimeClass)) * 2048;
    // A weapon without range has no slack to weigh. The slack is at most the
    // reach (under 2^32), so the term fits 64 bits.
    if (range > 0) sum += slack * 1536 / range;
    sum += static_cast<__int128>(against) * 32 + static_cast<__int128>(effect) * 18;
    sum += (static_cast<__int128>(4096) - health) * 4352 / 4096;
    if (against == 0) sum /= 4;
    return Saturate32(sum);
}

// The score after the line of fire: unchanged when the army has no weapon
// or its line to the candidate is clear; a quarter for a blocked mobile
// army (it can move to a clear line), 0 for a blocked gun that cannot.
int32_t ScoreAfterLineOfFire(int32_t score, const Army* candidate, const Army* army) {
    const WorldObject* target = NodeOf(candidate);
    const WorldObject* self = NodeOf(army);
    const uint8_t* targetDefinition = DefinitionOf(RuntimeOf(candidate));
    const uint8_t* selfDefinition = DefinitionOf(RuntimeOf(army));
    ModelRuntime* weapon = WeaponOf(RuntimeOf(army));
    if (weapon == nullptr) return score;
    // Aim at the candidate's root, or an aircraft's body (the root's first
    // child) where it has one, raised by the candidate's aim height.
    const WorldObject* aimed = target;
    const uint32_t runtimeClass = AssetBytes_Get32(targetDefinition, kDefinitionRuntimeClass);
    if (runtimeClass == kAircraftClass && target->childCount != 0 && target->children[0] != 0) {
        aimed = Ptr32_ToPointer<const WorldObject>(target->children[0]);
    }
    const int32_t z = static_cast<int32_t>(static_cast<uint32_t>(aimed->matrix.m[11]) +
                                           AssetBytes_Get32(targetDefinition, kDefinitionAimHeight));
    WorldContext* world = Ptr32_ToPointer<WorldContext>(self->world);
    if (Army_CheckLineOfFire(z, aimed->matrix.m[10], aimed->matrix.m[9], world, weapon)) {
        return DefinitionWord(selfDefinition, kDefinitionMobile) == 0 ? 0 : score / 4;
    }
    return score;
}

// The records the candidate checks and the score read lie far apart in the
// cache: the node's owner word, its runtime (army word, flags, definition,
// health), its army (faction, visibility, effectiveness) and its model
// definition. Following that chain one candidate at a time waits on every
// link, so while the candidate at `at` is scored the links of later ones
// are fetched, each a few candidates after the link it starts from: the
// owner word kOwnerAhead ahead, the runtime kRuntimeAhead ahead (its
// owner word fetched by then), the army and definition kArmyAhead ahead.
// Fetching only reads: what the checks and the scores see is unchanged.
// Inlined always: a call to it, which returns nothing and writes nothing,
// would be dropped as having no effect.
constexpr size_t kOwnerAhead = 16;
constexpr size_t kRuntimeAhead = 10;
constexpr size_t kArmyAhead = 5;

[[gnu::always_inline]] inline void FetchAhead(const std::vector<WorldRankedNode>& nodes, size_t at) {
    const size_t count = nodes.size();
    if (at + kOwnerAhead < count) __builtin_prefetch(&nodes[at + kOwnerAhead].node->owner);
    if (at + kRuntimeAhead < count) {
        if (const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(nodes[at + kRuntimeAhead].node->owner)) {
            __builtin_prefetch(runtime);
            __builtin_prefetch(&runtime->state);
        }
    }
    if (at + kArmyAhead < count) {
        if (const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(nodes[at + kArmyAhead].node->owner)) {
            if (const Army* candidate = Ptr32_ToPointer<const Army>(runtime->army)) {
                __builtin_prefetch(&candidate->faction);
                __builtin_prefetch(&candidate->visibleMask);
                __builtin_prefetch(&candidate->classDamage);
            }
            const uint8_t* definition = DefinitionOf(runtime);
            if (definition != nullptr) __builtin_prefetch(definition + kDefinitionRuntimeClass);
        }
    }
}

}  // namespace

int32_t TargetAcquisition_ScoreCandidate(int32_t best, int64_t mode, uint32_t yMask, uint32_t xMask,
                                         const Army* candidate, const Army* army) {
    bool scored = false;
    uint32_t shift = 0;
    const int32_t score = ScoreBeforeLineOfFire(mode, yMask, xMask, candidate, army, &scored, &shift);
    if (scored) TargetAcquisitionLastShift = shift;
    if (score <= best) return score;
    return ScoreAfterLineOfFire(score, candidate, army);
}

Army* TargetAcquisition_FindBest(WorldContext* world, const Army* army, int64_t* mode) {
    TargetAcquisitionBestShift = 0;
    int64_t sum = 0;
    for (int32_t value : army->classDamage) sum += value;
    if (sum == 0) {
        *mode = 1;
        return nullptr;
    }
    *mode = sum;
    const WorldObject* self = NodeOf(army);
    if (self == nullptr || army->faction >= kFactionCount) return nullptr;

    const int64_t radius = int64_t{static_cast<int32_t>(army->partMaxima[2])} + 0x4000;
    const int32_t span = static_cast<int32_t>(std::min<int64_t>(radius, std::numeric_limits<int32_t>::max()));
    const uint32_t xMask = WorldSpanMask_Build(span, self->matrix.m[9]);
    const uint32_t yMask = WorldSpanMask_Build(span, self->matrix.m[10]);
    const uint32_t visibleBit = 1u << (2 * army->faction + 1);

    Army* best = nullptr;
    int32_t bestScore = 0;
    // The army the listed object stands for, when it may be a candidate at all.
    const auto candidateOf = [&](const WorldObject* object) -> Army* {
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        if (runtime == nullptr) return nullptr;
        Army* candidate = Ptr32_ToPointer<Army>(runtime->army);
        if (candidate == nullptr) return nullptr;
        // The faction first: it turns away the friends (half of what lies in
        // reach) from the army's first cache line, before the runtime's
        // flags on another line are read.
        const uint32_t faction = candidate->faction;
        if (sum > 0) {
            if (faction == 0 || faction == army->faction || (runtime->state & kHaltedEnemy) != 0) return nullptr;
        } else {
            if (faction == 0 || faction != army->faction || candidate == army ||
                (runtime->state & kHaltedRepair) != 0) {
                return nullptr;
            }
        }
        if ((candidate->visibleMask & visibleBit) == 0) return nullptr;
        return candidate;
    };
    // The walk's rule: the highest score, the first of equal ones in list order.
    const auto walk = [&](Army** chosen, int32_t* chosenScore) {
        for (const WorldObject* object = WorldModelList_First(world); object != nullptr;
             object = WorldModelList_Next(world, object)) {
            Army* candidate = candidateOf(object);
            if (candidate == nullptr) continue;
            const int32_t score = TargetAcquisition_ScoreCandidate(*chosenScore, sum, yMask, xMask, candidate, army);
            if (score > *chosenScore) {
                *chosenScore = score;
                *chosen = candidate;
                TargetAcquisitionBestShift = TargetAcquisitionLastShift;
            }
        }
    };
    // A candidate scores nothing, and leaves no shift, unless its node's
    // band masks meet the search's and its node lies within the reach (an
    // army's node is the listed object that names its runtime), so the
    // index's nodes of the search's band pairs within the reach are the
    // walk's candidates: what lies beyond the reach costs one look at its
    // place. They come in no order: each is scored up to its line of fire,
    // and then, highest score first (of equal ones the nearer the list's
    // head), the line of fire is tested until no later candidate can beat
    // the best. That is the walk's answer whatever the order, since a line
    // of fire only ever lowers a score, and ties fall to the larger rank as
    // they fall to the earlier object; the shift left behind is the one of
    // the scored candidate the walk meets last, the lowest rank.
    const int64_t reach = std::llabs(int64_t{static_cast<int32_t>(army->partMaxima[2])} + 8192);
    std::vector<WorldRankedNode>& nodes = WorldModelList_Scratch().targets;
    if (!WorldModelList_WithinReachRanked(world, xMask, yMask, self->matrix.m[9], self->matrix.m[10], reach, &nodes)) {
        walk(&best, &bestScore);
        return best;
    }
    uint32_t walkedShift = 0, walkedLastShift = 0;
    Army* walked = nullptr;
    if (IndexCheckEnabled) {
        const uint32_t lastShift = TargetAcquisitionLastShift;
        int32_t walkedScore = 0;
        walk(&walked, &walkedScore);
        walkedShift = TargetAcquisitionBestShift;
        walkedLastShift = TargetAcquisitionLastShift;
        TargetAcquisitionBestShift = 0;
        TargetAcquisitionLastShift = lastShift;
    }
    using Scored = WorldScoredCandidate;
    std::vector<Scored>& scored = WorldModelList_Scratch().scoredTargets;
    scored.clear();
    bool anyScored = false;
    uint64_t lastRank = 0;
    size_t top = 0;  // the highest score, of equal ones the largest rank
    for (size_t at = 0; at < nodes.size(); ++at) {
        FetchAhead(nodes, at);
        const WorldRankedNode& node = nodes[at];
        Army* candidate = candidateOf(node.node);
        if (candidate == nullptr) continue;
        bool reached = false;
        uint32_t shift = 0;
        const int32_t score = ScoreBeforeLineOfFire(sum, yMask, xMask, candidate, army, &reached, &shift);
        if (reached && (!anyScored || node.rank < lastRank)) {
            anyScored = true;
            lastRank = node.rank;
            TargetAcquisitionLastShift = shift;
        }
        if (score <= 0) continue;
        if (!scored.empty() &&
            (score > scored[top].score || (score == scored[top].score && node.rank > scored[top].rank))) {
            top = scored.size();
        }
        scored.push_back({score, shift, node.rank, candidate});
    }
    // Tests in order of score, from the top; the first kept or raised by a
    // better one ends them. The top's line of fire first: a clear line (or
    // no weapon) leaves it the best, as no other candidate can beat it.
    uint64_t bestRank = 0;
    const auto test = [&](const Scored& candidate, int32_t score) {
        if (score > bestScore || (score == bestScore && score > 0 && candidate.rank > bestRank)) {
            bestScore = score;
            bestRank = candidate.rank;
            best = candidate.army;
            TargetAcquisitionBestShift = candidate.shift;
        }
    };
    if (!scored.empty()) {
        std::swap(scored[0], scored[top]);
        const int32_t topScore = ScoreAfterLineOfFire(scored[0].score, scored[0].army, army);
        test(scored[0], topScore);
        if (topScore != scored[0].score) {
            std::sort(scored.begin() + 1, scored.end(), [](const Scored& a, const Scored& b) {
                return a.score != b.score ? a.score > b.score : a.rank > b.rank;
            });
            for (size_t i = 1; i < scored.size(); ++i) {
                const Scored& candidate = scored[i];
                // Sorted: nothing from here on can beat the best.
                if (candidate.score < bestScore || (candidate.score == bestScore && candidate.rank < bestRank)) break;
                test(candidate, ScoreAfterLineOfFire(candidate.score, candidate.army, army));
            }
        }
    }
    if (IndexCheckEnabled && (walked != best || walkedShift != TargetAcquisitionBestShift ||
                              walkedLastShift != TargetAcquisitionLastShift)) {
        Log_Write("TargetAcquisition_FindBest: the band index answers otherwise than the walk; stopping");
        abort();
    }
    return best;
}

void TargetAcquisition_Retarget(WorldContext* world, Army* army) {
    if ((army->mode & kNoTargetWanted) != 0) return;
    if (army->gen > 0 && (army->mode & kBusyBits) != 0) return;
    int64_t mode = 0;
    Army* best = TargetAcquisition_FindBest(world, army, &mode);
    if (best != nullptr && best == Ptr32_ToPointer<Army>(army->target)) {
        army->gen = kHoldSameTarget;
        return;
    }
    if (best != nullptr || mode <= 0) {
        Army_SetTarget(best, army);
        army->mode |= kTargetChosen;
        army->gen = kHoldNewTarget >> TargetAcquisitionBestShift;
        return;
    }
    Army_SetTarget(Ptr32_ToPointer<Army>(army->assigned), army);
    if ((army->mode & kArmyModeTarget) == 0) army->mode |= kNoTargetWanted;
}
