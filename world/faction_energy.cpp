// The energy step of tick sub-step 0: the per-step resets, the resource
// extraction, the stores' capacity, the consumers served by priority, the
// fuel burnt, the energy alerts and the statistics with their history.
//
// Every sum that peers must agree on is computed in 64 bits and stored as a
// wrapping 32-bit word; tick differences are unsigned.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "terrain/field_region.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

struct EnergyConsumer {
    ModelRuntime* runtime;
    uint32_t faction;
    uint32_t use;
    uint32_t priority;
};

// The object walk fills the list before it is sorted, so what falls beyond 256 entries depends on
// object order, not on priority. A consumer left out is neither charged nor short and keeps its
// power bit.
constexpr uint32_t kConsumerCapacity = 256;
constexpr uint32_t kListCapacity = 64;
// Counted in energy steps, because FactionEnergy_Update lowers each timer by one per call.
constexpr uint32_t kEnergyAlertTimer = 150;

// Filled by CollectConsumers and then read by ServeFaction for one faction after another, so the
// entries hold good for one energy step only.
EnergyConsumer consumers[kConsumerCapacity];
uint32_t consumerCount = 0;

// Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF; callers with signed fields cast the result
// back.
uint32_t Wrap32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

void CountDown(uint32_t& timer) {
    if (timer != 0) --timer;
}

// The runtime that a cell's claim names, when it is a runtime of the pool in
// use; null otherwise (a stale or foreign address is never written through).
ModelRuntime* ClaimingRuntime(uint32_t link) {
    if (link == 0 || ModelRuntimePoolBase == nullptr) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
    const uintptr_t address = reinterpret_cast<uintptr_t>(Ptr32_ToPointer<ModelRuntime>(link));
    // The address must lie inside the pool and at the start of an element; one that points into
    // the middle of a runtime is refused too.
    if (address < base || address >= base + uintptr_t{kModelRuntimePoolCount} * sizeof(ModelRuntime) ||
        (address - base) % sizeof(ModelRuntime) != 0) {
        return nullptr;
    }
    ModelRuntime* runtime = reinterpret_cast<ModelRuntime*>(address);
    return runtime->root != 0 ? runtime : nullptr;
}

uint32_t RuntimeClass(const ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    // The value for a missing definition lies above the 24 table entries, so AddConsumer gives
    // such a runtime priority 0.
    return definition == nullptr ? 0xFFFFFFFFu : AssetBytes_Get32(definition, 76);
}

void AddConsumer(ModelRuntime* runtime, uint32_t faction) {
    // A runtime that uses nothing is not listed, so this step neither sets nor clears its
    // unpowered bit.
    if (runtime->energyUse == 0 || consumerCount >= kConsumerCapacity) return;
    const uint32_t cls = RuntimeClass(runtime);
    consumers[consumerCount++] = {runtime, faction, runtime->energyUse, cls < 24 ? EnergyPriorityTable[cls] : 0};
}

// Step 4: the consumers of the world, highest priority first.
void CollectConsumers(WorldContext* world) {
    // Cleared before the world is checked, so without a world the last step's runtime pointers are
    // not served again.
    consumerCount = 0;
    if (world == nullptr) return;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode || object->owner == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        if ((runtime->state & kRuntimeDismantling) != 0) continue;
        const Army* army = Ptr32_ToPointer<Army>(runtime->army);
        // A runtime without an army falls to faction 0, which FactionEnergy_Update never serves.
        const uint32_t faction = army != nullptr ? army->faction : 0;
        AddConsumer(runtime, faction);
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        // Only definitions with bit 0x80 in byte 104 have their attachments listed as consumers of
        // their own, charged to the parent's faction.
        if (definition == nullptr || (reinterpret_cast<const uint8_t*>(definition)[104] & 0x80) == 0) continue;
        const uint32_t count = std::min<uint32_t>(runtime->attachmentCount, 6);
        for (uint32_t i = 0; i < count; ++i) {
            if (ModelRuntime* child = Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child)) {
                AddConsumer(child, faction);
            }
        }
    }
    // A swapping selection sort: every later entry of a strictly higher
    // priority is swapped into the position, so equal priorities end in the
    // order these swaps leave them (peers must agree on it).
    for (uint32_t i = 0; i < consumerCount; ++i) {
        // For priorities A 256, B 256, C 768, the first pass swaps A with C and leaves C, B, A:
        // the equal pair is reversed. A library sort could order them otherwise and so change
        // which runtime goes without power.
        for (uint32_t j = i + 1; j < consumerCount; ++j) {
            if (consumers[j].priority > consumers[i].priority) std::swap(consumers[i], consumers[j]);
        }
    }
}

bool IsTutorialLevel() {
    const uint8_t* image = FactionServiceSlots.LevelImage != nullptr ? FactionServiceSlots.LevelImage() : nullptr;
    if (image == nullptr) return false;
    static const char kPrefix[] = "t00_tu";
    for (uint32_t i = 0; i < 6; ++i) {
        char16_t unit = 0;
        // The level record holds 16-bit characters from byte 256 on; copying them out avoids an
        // unaligned read.
        std::memcpy(&unit, image + 256 + 2 * i, 2);
        if (unit != static_cast<char16_t>(kPrefix[i])) return false;
    }
    return true;
}

// Step 5 for faction k.
void ServeFaction(uint32_t k, uint32_t localFaction, bool tutorial) {
    FactionRecord& record = Factions.records[k];
    int64_t charge = 0;
    const uint32_t ready = std::min(record.readyCount, kListCapacity);
    for (uint32_t i = 0; i < ready; ++i) {
        const void* asset = Ptr32_ToPointer<const void>(record.readyList[i]);
        // Waiting designs draw energy as well: three entries of which one has a nonzero word 116
        // cost 80 + 16 + 16 = 112. A null entry still costs 16.
        charge += asset != nullptr && AssetBytes_Get32(asset, 116) != 0 ? 80 : 16;
    }
    int64_t used = int64_t{record.energyUsed} + charge;
    int64_t shortage = record.energyShort;
    // Generators give no more than the fuel carries: each unit of stockB is worth 16, on top of
    // the free energy. Capacity 500, stockB 10 and freeEnergy 100 give min(500, 260) = 260. A
    // negative stock can push this below 0, which leaves nothing for the consumers.
    const int64_t available =
        std::min<int64_t>(record.generatorCapacity, 16 * int64_t{record.stockB} + int64_t{record.freeEnergy});
    int64_t remaining = available > charge ? available - charge : 0;
    for (uint32_t i = 0; i < consumerCount; ++i) {
        EnergyConsumer& entry = consumers[i];
        if (entry.faction != k) continue;
        // A consumer that does not fit is skipped whole and the loop goes on, so a smaller one of
        // lower priority may still be served. With 260 - 112 = 148 remaining and uses of 100, 60
        // and 40, the first and last run; used becomes 252 and the shortage 60.
        if (remaining < entry.use) {
            entry.runtime->state |= kRuntimeUnpowered;
            shortage += entry.use;
        } else {
            used += entry.use;
            remaining -= entry.use;
            entry.runtime->state &= ~kRuntimeUnpowered;
        }
    }
    record.energyUsed = Wrap32(used);
    record.energyShort = Wrap32(shortage);
    // Fuel: no floor, a negative store gives no energy until it is repaid.
    if (record.energyUsed > record.freeEnergy) {
        // The free part costs no fuel: 252 used with 100 free burns 152 >> 4 = 9 units per tick of
        // the step. The check above keeps the unsigned difference from wrapping.
        const int64_t burnt = int64_t{(record.energyUsed - record.freeEnergy) >> 4} * TickStep;
        record.stockB = static_cast<int32_t>(Wrap32(int64_t{record.stockB} - burnt));
    }
    if (record.energyShort == 0) {
        // Only the overload timer is cleared, so a new overload alerts at once, while the fuel
        // timer goes on running down.
        record.energyAlertTimers[0] = 0;
        return;
    }
    // The timers run for every faction so that all peers keep the same table;
    // only the local faction's alert is shown.
    const bool overload = uint64_t{record.generatorCapacity} < uint64_t{record.energyUsed} + record.energyShort;
    uint32_t& timer = record.energyAlertTimers[overload ? 0 : 1];
    if (timer != 0) return;
    uint32_t number = overload ? 400 : 401;
    if (tutorial) {
        number = 402;
        // Both timers are set so high that a lasting shortage does not repeat the tutorial's
        // alert; a step without shortage still clears the first.
        record.energyAlertTimers[0] = record.energyAlertTimers[1] = 0x7FFFFFFF;
    } else {
        timer = kEnergyAlertTimer;
    }
    if (k == localFaction) FactionServices_PostAlert(0, 0, 0, 0, 0, 3, number);
}

void WriteStatisticsRow(uint32_t tick, WorldContext* world) {
    // The scores are brought up to date even when no history is kept, since they live in the
    // faction records.
    for (uint32_t f = 1; f <= 7; ++f) FactionStats_Update(f, world);
    FactionStatisticsRow* history =
        FactionServiceSlots.StatisticsHistory != nullptr ? FactionServiceSlots.StatisticsHistory() : nullptr;
    if (history == nullptr) return;
    FactionStatisticsRow& row = history[tick / 128];
    for (uint32_t f = 1; f <= 7; ++f) {
        // The scores are unsigned words read as signed here, so a value above 0x7FFFFFFF is
        // recorded as 0.
        row.pairs[f - 1][0] = std::max<int32_t>(static_cast<int32_t>(Factions.records[f].developmentScore), 0);
        row.pairs[f - 1][1] = std::max<int32_t>(static_cast<int32_t>(Factions.records[f].armyValue), 0);
    }
}

}  // namespace

void FactionResources_Extract(FieldGridHeader* grid, uint32_t mask, uint32_t kind) {
    if (grid == nullptr) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    const uint64_t count = uint64_t{grid->width} * grid->height;
    // Both resource kinds mark cells with the same flag, so the marks of an earlier pass must go
    // before this one starts.
    for (uint64_t i = 0; i < count; ++i) cells[i].flags &= ~kFieldCellVisited;
    static bool factionLogged = false;
    FieldRegionFillStack fillStack;
    for (uint64_t i = 0; i < count; ++i) {
        if (!FieldRegion_Qualifies(&cells[i], mask)) continue;
        // The claim list is shared by all fills; it is emptied for each region so that claims and
        // cell counts do not carry over from the one before.
        FieldRegionClaimList.count = 0;
        FieldRegionClaimList.visited = 0;
        FieldRegion_FloodFill(mask, grid, &cells[i], &fillStack);
        const uint32_t claims = FieldRegionClaimList.count;
        if (claims == 0) continue;
        // The region is split evenly and the remainder is lost: 10 visited over 3 claims gives 3
        // each. A claim with an invalid faction still counts in the divisor, so its share goes to
        // nobody.
        const uint64_t share = FieldRegionClaimList.visited / claims;
        for (uint32_t n = 0; n < claims; ++n) {
            const FieldRegionClaim& claim = FieldRegionClaimList.entries[n];
            const uint32_t faction = (claim.claim >> 13) & 0x7FF;
            if (!Faction_IsValid(faction)) {
                if (!factionLogged) {
                    factionLogged = true;
                    Log_Write("resource extraction: claim 0x%08X names faction %u outside 0..7, ignored", claim.claim,
                              faction);
                }
                continue;
            }
            FactionRecord& record = Factions.records[faction];
            // The claim's top byte scales the share. Share 100, top byte 32 and rate 1024 give
            // (100 * 32 * 1024 * 2) >> 15 = 200. With a TickStep of 2, income rises by 200 but
            // stock and gathered by 400: income leaves out the step length.
            const uint64_t yield = (share * (claim.claim >> 24) * record.extractionRate * 2) >> 15;
            const int64_t stored = static_cast<int64_t>(yield) * TickStep;
            if (kind == 0) {
                record.incomeA = Wrap32(int64_t{record.incomeA} + static_cast<int64_t>(yield));
                record.stockA = static_cast<int32_t>(Wrap32(int64_t{record.stockA} + stored));
                record.gatheredA = Wrap32(int64_t{record.gatheredA} + stored);
            } else {
                record.incomeB = Wrap32(int64_t{record.incomeB} + static_cast<int64_t>(yield));
                record.stockB = static_cast<int32_t>(Wrap32(int64_t{record.stockB} + stored));
                record.gatheredB = Wrap32(int64_t{record.gatheredB} + stored);
            }
            if (ModelRuntime* runtime = ClaimingRuntime(claim.runtime)) {
                // Assigned, not added: a runtime with several claims keeps the amount of the last
                // one handled.
                ModelRuntime_Word(runtime, 96) = static_cast<int32_t>(Wrap32(stored));
            }
        }
    }
}

void FactionStats_Update(uint32_t faction, WorldContext* world) {
    if (!Faction_IsValid(faction)) return;
    FactionRecord& record = Factions.records[faction];
    uint64_t explored = 0;
    if (world != nullptr && world->fieldGrid != 0) {
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        const FieldCell* cells = FieldGrid_Cells(grid);
        const uint64_t count = uint64_t{grid->width} * grid->height;
        uint64_t seen = 0;
        for (uint64_t i = 0; i < count; ++i) seen += cells[i].visibility[faction] > 7 ? 1 : 0;
        explored = count == 0 ? 0 : seen * 100 / count;
    }
    record.exploredPercent = static_cast<uint32_t>(explored);
    uint32_t owned = 0;
    for (uint32_t word : record.technologies) owned += static_cast<uint32_t>(std::popcount(word));
    // The first five technologies score nothing, and the guard keeps a smaller set from wrapping
    // below 0.
    const uint64_t technology = owned > 5 ? owned - 5 : 0;
    record.technologyScore = static_cast<uint32_t>(technology);
    record.gatheredSixteenths[0] = record.gatheredA >> 4;
    record.gatheredSixteenths[1] = record.gatheredB >> 4;
    // The terms are added before the shift so that their fractions count together. One point
    // stands for 4,096 gathered of A, 8,192 of B or one percent explored, and each scoring
    // technology gives ten. With 40,960 of A, 8,192 of B, 50 percent and 3 technologies the sum is
    // 372,736, which gives 91.
    const uint64_t economy = ((uint64_t{record.gatheredB >> 4} * 8) + (record.gatheredA & ~15u) + explored * 4096 +
                              technology * 40960) >>
                             12;
    record.economyScore = static_cast<uint32_t>(economy);
    // Losses can outweigh the rest: one unit built and three lost give 20 - 30 = -10, stored as
    // the wrapped word 0xFFFFFFF6.
    const int64_t combat = 40 * (int64_t{record.buildingsBuilt} + record.buildingsDestroyed) +
                           20 * (int64_t{record.unitsBuilt} + record.unitsDestroyed) - 10 * int64_t{record.unitsLost} -
                           20 * int64_t{record.buildingsLost};
    record.combatScore = Wrap32(combat);
    uint64_t armyValue = 0;
    if (world != nullptr) {
        for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
             object = Ptr32_ToPointer<WorldObject>(object->next)) {
            if (object->kind != kObjectModelNode || object->owner == 0) continue;
            const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
            const Army* army = Ptr32_ToPointer<Army>(runtime->army);
            if (army == nullptr || army->faction != faction) continue;
            // Word 40 is the cost that TakeOrder charges for a design, so the army value is the
            // price of what stands in the world; unknown assets add nothing.
            if (const ArmyAssetRecord* asset = ArmyAsset_Find(army->asset)) armyValue += AssetBytes_Get32(asset, 40);
        }
    }
    record.armyValue = static_cast<uint32_t>(armyValue);
    // A product, so it stays 0 while nothing is explored, no technology scores or there is no
    // income. Explored 50, technology 3 and incomes 200 and 100 give 50 * 3 * 250 >> 3 = 4687. The
    // incomes are those of the current step, so extraction must have run before.
    const uint64_t development =
        (explored * technology * (uint64_t{record.incomeA} + record.incomeB / 2)) >> 3;
    record.developmentScore = static_cast<uint32_t>(development);
}

// The order matters: the resets come before extraction adds income, the stores are capped before
// fuel is burnt, and the statistics come last because they read this step's income.
void FactionEnergy_Update() {
    WorldContext* world = FactionServices_World();
    for (uint32_t f = 0; f < 8; ++f) {
        FactionRecord& record = Factions.records[f];
        record.incomeA = record.incomeB = 0;
        record.energyUsed = record.energyShort = 0;
        for (uint32_t attacker = 0; attacker < 8; ++attacker) {
            uint32_t& counter = FactionHitCounters[attacker + 8 * f];
            // Rounds down, so a single hit fades 256, 224, 196, 171 and in the end reaches 0. The
            // 64-bit product keeps a large counter from overflowing.
            counter = static_cast<uint32_t>((uint64_t{counter} * 7) >> 3);
        }
        CountDown(record.buildingAlertTimer);
        CountDown(record.unitAlertTimer);
        CountDown(record.energyAlertTimers[0]);
        CountDown(record.energyAlertTimers[1]);
        record.stepCount += 1;
    }
    FieldGridHeader* grid =
        world != nullptr && world->fieldGrid != 0 ? Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid) : nullptr;
    FactionResources_Extract(grid, kFieldCellResource0, 0);
    FactionResources_Extract(grid, kFieldCellResource1, 1);
    for (FactionRecord& record : Factions.records) {
        // Only the stock is capped, and the gathered totals keep the surplus. There is no lower
        // bound, so a fuel debt in stockB remains.
        record.stockA = std::min(record.stockA, record.capacityA);
        record.stockB = std::min(record.stockB, record.capacityB);
    }
    CollectConsumers(world);
    // When no runtime in the world uses energy, the whole service is skipped for every faction,
    // including ready-list charges, fuel and alerts.
    if (consumerCount != 0) {
        const uint32_t localFaction = FactionServices_LocalFaction();
        const bool tutorial = IsTutorialLevel();
        for (uint32_t k = 7; k >= 1; --k) ServeFaction(k, localFaction, tutorial);
    }
    const uint32_t tick = Factions.tickNumber;
    // The upper limit keeps the row index in the history: the last tick written is 524,160, which
    // is row 4,095.
    if (tick % 128 == 0 && tick < (1u << 19)) WriteStatisticsRow(tick, world);
}

uint32_t FactionGroups_FindArmy(const Army* army) {
    if (army == nullptr || !Faction_IsValid(army->faction)) return 0;
    const uint32_t link = Ptr32_FromPointer(army);
    const FactionRecord& record = Factions.records[army->faction];
    for (uint32_t group = 0; group < 8; ++group) {
        for (uint32_t slot = 0; slot < 32; ++slot) {
            // Groups hold 32-bit links, so the army is compared by link. The lowest group wins if
            // several hold it, and the result counts from 1 because 0 means none.
            if (record.controlGroups[group][slot] == link) return group + 1;
        }
    }
    return 0;
}
