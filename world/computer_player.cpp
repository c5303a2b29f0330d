// The computer player's planning half (see computer_player.h): the loader,
// the tick sub-step with its threat counters, the round schedule, the
// candidate collection, the wish table with its execution and cache, the
// planners with their two choices, the unit evaluators and the research
// weights. Sites, placement and army orders are in computer_player_orders.cpp.
#include "world/computer_player.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/net_mode.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/package.h"
#include "terrain/path_grid.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/hook_tables.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

// Plans what the computer factions build and research. Ai_Step gives factions 1 to 7 their turn
// and then refreshes their threat counters, so planning works from the counters of the step
// before. Ai_RunFaction first refills the shared AiWork lists for one faction; the planners turn
// those lists into scored wishes, and Ai_ExecuteWishes starts as many as stock and idle buildings
// allow. AiWork serves whichever faction was collected last, so a planner or list query is
// meaningful only after Ai_CollectCandidates for the same faction. Ai_Load must succeed first.
// Wishes that start nothing are kept in the faction record and retried in a later round.
AiWorkBuffers AiWork;
// Owned here: set at the end of a successful Ai_Load and freed by Ai_Release. A null value doubles
// as the "not loaded" mark that Ai_Step and Ai_RunFaction test.
const uint8_t* AiKiData = nullptr;
void (*AiTraceHook)(const char* what, uint32_t faction, int64_t a, int64_t b, int64_t c) = nullptr;

// Words 0 to 7 weigh damage against the eight threat categories, 8 weighs health, 9 definition
// word +12, 10 to 12 three army asset words, 13 is added for mobile models and 14 for all. Here
// mobility costs 256 before the later factors of 8 and 12, so a mobile model loses 24576 points.
const AiEvaluator AiAttackEvaluator = {{0, 512, 512, 512, 512, 640, 512, 0, 512, -64, 512, 256, 0, -256, 0}};
// The pair 4096 and -4096 cancels for a mobile model and leaves -4096 for an immobile one.
// Multiplied by 8 and 12 that is -393216, which in practice keeps immobile assets out of the
// choice. The support evaluator uses the same pair.
const AiEvaluator AiDefenceEvaluator = {{0, 128, 128, 128, 128, 128, 128, 128, 0, 512, 128, 0, 512, 4096, -4096}};
const AiEvaluator AiSupportEvaluator = {{0, 384, 384, 384, 384, 448, 384, 512, 384, 192, 256, 512, 0, 4096, -4096}};

// Indexed by AiOption::kind, so the order must match the numbers Ai_AddOption assigns. Kind 0 has
// weight 0, and Ai_ChooseByWeight accepts positive weights only, so such an option is collected
// but not chosen.
const AiWeightFunction AiWeightTable[6] = {AiWeight_Zero,  AiWeight_Economy,  AiWeight_Fixed,
                                           AiWeight_ModelDefinition, AiWeight_Fixed, AiWeight_ThreatRow};

namespace {

// Sizes in bytes, indexed like AiWork.buffers. The buffer numbers in the Carve calls of Ai_Load
// refer to this order.
constexpr uint32_t kBufferSizes[15] = {1024, 512, 1024, 4096, 64, 512, 1024, 1024, 512, 8192, 2048, 8192, 512, 1024, 512};
// The largest value that fits in 28 bits. A score is shifted left by 4 to make room for the wish
// kind, so a larger one would lose its top bits.
constexpr uint32_t kScoreMaximum = 0x0FFFFFFF;
// Price used for an army asset that cannot be found. It exceeds any ordinary budget, so such a
// wish ends the execution loop instead of being ordered.
constexpr uint32_t kUnknownCost = 0x7FFFFFFF;
constexpr uint32_t kCacheBound = 3;

// Model definition words.
constexpr uint32_t kDefId = 8;
constexpr uint32_t kDefWord12 = 12;
constexpr uint32_t kDefMobile = 24;
constexpr uint32_t kDefShot = 44;
constexpr uint32_t kDefArmed = 48;
constexpr uint32_t kDefClass = 76;
constexpr uint32_t kDefCategory = 92;
constexpr uint32_t kDefMaxHealth = 96;
constexpr uint32_t kDefProductionMask = 196;
constexpr uint32_t kDefTechSlotFirst = 456;
constexpr uint32_t kDefTechSlotLast = 564;
// Shot definition: the damage against category i at 176 + 4i.
constexpr uint32_t kShotDamage = 176;
// Army asset words.
constexpr uint32_t kAssetId = 8;
constexpr uint32_t kAssetRoot = 12;
constexpr uint32_t kAssetFlags = 20;
constexpr uint32_t kAssetCost = 40;
// Runtime words.
constexpr uint32_t kRuntimeItem = 96;
// The production state word lies at 172 in a class 22 runtime but at 184 in classes 11 and 13, so
// the class has to be known before the word is read.
constexpr uint32_t kRuntimeProduction22 = 172;
constexpr uint32_t kRuntimeProduction = 184;

// Game flag 0x2: the computer players rest in a local game.
constexpr uint32_t kGameFlagComputerRests = 0x2;

std::atomic<bool> loggedCategory{false};
// Remembers which models were already reported, so a bad category logs once per model id and not
// on each step. Ai_Release does not clear it.
std::set<uint32_t> loggedCategoryIds;
std::set<std::string> loggedDivisors;

int32_t Get(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }

const ModelDefinition* DefinitionOfRuntime(uint32_t runtime) {
    const ModelRuntime* r = Ptr32_ToPointer<ModelRuntime>(runtime);
    return r == nullptr ? nullptr : ModelRuntime_Definition(r);
}
// Returns -1 when there is no runtime or definition, which matches none of the class numbers
// tested here. Pending list entries, whose runtime is 0, can therefore be passed in.
int32_t ClassOfRuntime(uint32_t runtime) {
    const ModelDefinition* d = DefinitionOfRuntime(runtime);
    return d == nullptr ? -1 : Get(d, kDefClass);
}

void Trace(const char* what, uint32_t faction, int64_t a, int64_t b = 0, int64_t c = 0) {
    if (AiTraceHook != nullptr) AiTraceHook(what, faction, a, b, c);
}

// Gives a list its slice of the work memory. The capacity is the smaller of the requested count
// and what the buffer holds, so changing an entry type or a buffer size cannot make a list larger
// than its memory.
template <class Entry>
void Carve(AiList<Entry>& list, uint32_t buffer, uint32_t capacity) {
    static_cast<void>(kBufferSizes);
    list.entries = static_cast<Entry*>(AiWork.buffers[buffer]);
    list.capacity = std::min<uint32_t>(capacity, kBufferSizes[buffer] / sizeof(Entry));
    list.count = 0;
}

// Energy supply S and demand D of a faction.
int64_t Supply(const FactionRecord& r) {
    return std::min<int64_t>(int64_t{r.incomeB} + (r.freeEnergy >> 4), r.generatorCapacity >> 4);
}
// Counts energy that is used and energy that is missing, in whole units, so it can exceed Supply
// during a shortage.
int64_t Demand(const FactionRecord& r) { return (int64_t{r.energyUsed} + r.energyShort) >> 4; }

// Identifies the building by its settle hook rather than by a class number: the hook word must
// resolve to ModelClass_SettleBuilding.
bool IsSettlingBuilding(const ModelRuntime* runtime) {
    return CodeWord_ToFunction<RuntimeTickHook>(ModelClass_SlotWord(kSlotSettle, runtime)) == &ModelClass_SettleBuilding;
}

// Yields 0 for an empty record word, so a caller may still add a list entry with id 0.
uint32_t AssetIdOf(uint32_t record) {
    const void* asset = Ptr32_ToPointer<const void>(record);
    return asset == nullptr ? 0 : AssetBytes_Get32(asset, kAssetId);
}

// Runtime 0 marks an entry that is ready, queued or in production but not standing in the world
// yet. With pendingOnly set, standing armies are ignored.
bool ListHas(const AiList<AiListEntry>& list, uint32_t id, bool pendingOnly) {
    for (const AiListEntry& e : list) {
        if (e.id == id && (!pendingOnly || e.runtime == 0)) return true;
    }
    return false;
}

// The technology slot words of a definition, +564 down to +456.
template <class Visit>
void ForEachTechSlot(const ModelDefinition* definition, Visit visit) {
    // The test compares before the decrement, so the first offset used is 567 and the first slot
    // read is 564; the last is 456. That makes 28 slots. A visitor that returns true stops the
    // walk.
    for (uint32_t offset = kDefTechSlotLast + 4; offset-- > kDefTechSlotFirst;) {
        if ((offset - kDefTechSlotFirst) % 4 != 0) continue;
        if (visit(AssetBytes_Get32(definition, offset))) return;
    }
}
bool HasTechSlot(const ModelDefinition* definition, uint32_t technology) {
    bool found = false;
    ForEachTechSlot(definition, [&](uint32_t t) { return found = t == technology; });
    return found;
}

// With no session service installed the player count is 0 and the faction counts as free, so the
// computer may run it.
bool NoSessionPlayerHolds(uint32_t faction) {
    const uint32_t count = FactionServiceSlots.PlayerCount != nullptr ? FactionServiceSlots.PlayerCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* f = FactionServiceSlots.PlayerFaction != nullptr ? FactionServiceSlots.PlayerFaction(i) : nullptr;
        if (f != nullptr && *f == faction) return false;
    }
    return true;
}

// A missing net mode service is treated as a local game.
bool LocalGame() {
    return SelectionServiceSlots.NetModeFlags == nullptr || !NetMode_Networked(SelectionServiceSlots.NetModeFlags());
}

const ArmyTreeNode* RootNodeOf(const ArmyAssetRecord* asset) {
    return Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(asset, kAssetRoot));
}

// The technology class flags: bit 1 some owned technology of class 2, bit 2 of class 3.
uint32_t ClassFlags(uint32_t faction) {
    const uint32_t* owned = Factions.records[faction].technologies;
    uint32_t flags = 0;
    for (uint32_t w = 0; w < 8; ++w) {
        if ((owned[w] & TechTreeLevels.kind2[w]) != 0) flags |= 2;
        if ((owned[w] & TechTreeLevels.kind3[w]) != 0) flags |= 4;
    }
    return flags;
}

// Keeps scores within 0 to kScoreMaximum. Negative input becomes 0.
int64_t Saturate(int64_t v) { return std::clamp<int64_t>(v, 0, kScoreMaximum); }

}  // namespace

// --- shared helpers ---

int32_t AiKi(uint32_t offset) {
    if (AiKiData == nullptr || offset + 4 > kAiKiMinimumBytes) return 0;
    return static_cast<int32_t>(AssetBytes_Get32(AiKiData, offset));
}

// Integer division that truncates toward zero. A zero divisor gives 0 and is logged once per
// divisor name, so callers can pass map or tuning values that may be 0 without a test of their
// own.
int64_t Ai_Divide(int64_t a, int64_t b, const char* divisor) {
    if (b != 0) return a / b;
    if (loggedDivisors.insert(divisor).second) {
        Log_Write("AI: divisor %s is 0; the term counts as 0", divisor);
    }
    return 0;
}

int64_t Ai_Manhattan(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return std::llabs(x0 - x1) + std::llabs(y0 - y1); }
int64_t Ai_Chebyshev(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::max(std::llabs(x0 - x1), std::llabs(y0 - y1));
}

// Takes the position from the root object's matrix. On false, x and y are left untouched, so
// callers must initialise them or check the result.
bool AiRuntime_Point(uint32_t runtime, int32_t* x, int32_t* y) {
    const ModelRuntime* r = Ptr32_ToPointer<ModelRuntime>(runtime);
    const WorldObject* root = r != nullptr ? Ptr32_ToPointer<WorldObject>(r->root) : nullptr;
    if (root == nullptr) return false;
    *x = root->matrix.m[9];
    *y = root->matrix.m[10];
    return true;
}

// --- loading ---

bool Ai_Load(uint32_t* error) {
    // Releasing first lets a second load start clean without leaking the earlier buffers and data.
    Ai_Release();
    for (uint32_t i = 0; i < 15; ++i) {
        if (uint32_t result = ArenaHooks.Alloc(kBufferSizes[i], &AiWork.buffers[i]); result != 0) {
            *error = result;
            // Buffers allocated so far stay in AiWork.buffers; the next Ai_Release, or the one at
            // the top of the next Ai_Load, frees them.
            return false;
        }
    }
    uint32_t size = 0;
    void* data = Package_LoadEntry(u"engine\\ki.dat", &size, error);
    if (data == nullptr) return false;
    // AiKi relies on this minimum for its bounds check, so a shorter file is freed and rejected
    // before AiKiData is set. The computer player then stays inactive.
    if (size < kAiKiMinimumBytes) {
        Log_Write("Ai_Load: engine\\ki.dat has %u bytes, %u needed; start-up ends", size, kAiKiMinimumBytes);
        ErrorDetail_SetAscii(0, "engine\\ki.dat");
        Package_FreeEntry(data);
        *error = kErrorRejected;
        return false;
    }
    AiKiData = static_cast<const uint8_t*>(data);
    Carve(AiWork.ownBuildings, 0, 128);
    Carve(AiWork.ownUnits, 1, 64);
    Carve(AiWork.enemyThreats, 2, 128);
    Carve(AiWork.enemyUnits, 3, 512);
    Carve(AiWork.requests, 4, 8);
    Carve(AiWork.attackGroup, 5, 64);
    Carve(AiWork.enemyTargets, 6, 64);
    Carve(AiWork.stagingPoints, 7, 64);
    Carve(AiWork.gatheringPoints, 8, 32);
    Carve(AiWork.buildingSites, 9, 1024);
    Carve(AiWork.shortSites, 10, 256);
    Carve(AiWork.buildableTypes, 11, 1024);
    Carve(AiWork.options, 12, 32);
    // The wish table is used as a raw struct instead of a list, so its length lives apart in
    // AiWork.wishCount and its bound is kAiWishCapacity.
    AiWork.wishes = static_cast<AiWishTable*>(AiWork.buffers[13]);
    AiWork.wishCount = 0;
    Carve(AiWork.depositSites, 14, 32);
    return true;
}

void Ai_Release() {
    for (void* buffer : AiWork.buffers) {
        if (buffer != nullptr) ArenaHooks.Free(buffer);
    }
    Package_FreeEntry(const_cast<uint8_t*>(AiKiData));
    // Clears the lists together with the buffer pointers, because the lists point into the memory
    // just freed.
    AiWork = {};
    AiKiData = nullptr;
}

// --- the sub-step ---

void Ai_Step(WorldContext* world) {
    if (AiKiData == nullptr || world == nullptr) return;
    for (uint32_t k = 1; k <= 7; ++k) {
        FactionRecord& record = Factions.records[k];
        // The default rate is written back on each step, and a computer-run faction gets its own
        // rate only after its turn. A faction that a player takes over therefore drops back to 256
        // by itself.
        record.extractionRate = 256;
        if (Factions.playState[k] == 1 && NoSessionPlayerHolds(k)) {
            Ai_RunFaction(k, world);
            record.extractionRate = Factions.word3A18;
        }
    }
    for (uint32_t k = 1; k <= 7; ++k) {
        FactionRecord& record = Factions.records[k];
        // Zeroed before the walk so that the early return for a world without objects leaves 0,
        // which makes the unit evaluator skip its weapon terms.
        AiFaction_HighestThreat(record) = 0;
        // Fades old sightings by about a quarter per step: 100 becomes 76. The added 1 keeps the
        // counter above 0, as 0 becomes 1. One visible object that adds 256 on each step makes the
        // counter level off near 1026.
        for (uint32_t& x : record.threatCounters) x = ((3 * x + 1) >> 2) + 1;
    }
    if (world->objects == 0) return;
    for (WorldObject* object = WorldModelList_First(world); object != nullptr; object = WorldModelList_Next(world, object)) {
        if (object->owner == 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        const Army* army = Ptr32_ToPointer<Army>(runtime->army);
        // An army counts through the runtime it names itself, so other runtimes that point to the
        // same army are not counted again. Faction 0 and numbers from 8 up are outside the tables.
        if (army == nullptr || army->runtime != object->owner || army->faction == 0 || army->faction >= 8) continue;
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        if (definition == nullptr) continue;
        const uint32_t category = AssetBytes_Get32(definition, kDefCategory);
        // threatCounters is indexed with this value below, so anything outside 0 to 7 must be
        // skipped here.
        if (category >= 8) {
            const uint32_t id = AssetBytes_Get32(definition, kDefId);
            if (loggedCategoryIds.insert(id).second) {
                Log_Write("AI: model %u has unit category %u outside 0..7; it adds to no threat counter", id, category);
            }
            continue;
        }
        for (uint32_t j = 1; j <= 7; ++j) {
            // The mask holds two bits per faction; the upper one, 2j + 1, is tested here. For
            // faction 3 that is bit 7. Hostility is not tested, so armies of friendly factions
            // raise the counters too.
            if (j != army->faction && ((army->visibleMask >> (2 * j + 1)) & 1) != 0) {
                Factions.records[j].threatCounters[category] += 256;
            }
        }
    }
    for (uint32_t k = 1; k <= 7; ++k) {
        FactionRecord& record = Factions.records[k];
        int32_t highest = 0;
        for (uint32_t x : record.threatCounters) highest = std::max(highest, static_cast<int32_t>(x));
        AiFaction_HighestThreat(record) = static_cast<uint32_t>(highest);
    }
}

void Ai_RunFaction(uint32_t k, WorldContext* world) {
    if (k < 1 || k > 7 || AiKiData == nullptr) return;
    if (LocalGame() && (FactionServices_GameFlags() & kGameFlagComputerRests) != 0) return;
    const uint32_t tick = Factions.tickNumber;
    // Bits 3 to 5 of the tick number select the faction and bit 6 the kind of round. Ticks 8 to 15
    // give faction 1 an army round, ticks 72 to 79 a planning round. Ticks 0 to 7 of each 64
    // belong to no faction.
    if (((tick >> 3) & 7) != k) return;
    const uint32_t planBit = (tick >> 6) & 1;
    Ai_CollectCandidates(planBit, k, world);
    FactionRecord& record = Factions.records[k];
    if (planBit == 0) {
        Ai_DirectArmies(k, world);
        Ai_LaunchAttack();
        return;
    }
    Ai_CheckSurvival(k, world);
    Diplomacy_ComputerFactionsReact(k);
    // A true result ends the round, so no new wishes are planned in a round where this step has
    // already taken over.
    if (Ai_PlaceRequestedBuildings(k, world)) return;
    // While wishes are cached and neither alert timer is above 49, the round retries them instead
    // of planning anew. A fresh alert forces a new plan, because the old wishes ignore it.
    if (AiFaction_CacheMark(record) != 0 && record.buildingAlertTimer <= 49 && record.unitAlertTimer <= 49) {
        AiCandidateCache_Restore(k);
        // False means that something was started or that nothing was cached. Either way the retry
        // phase is over, and the next planning round makes a full plan.
        if (!Ai_ExecuteWishes(k, world)) AiFaction_CacheMark(record) = 0;
        return;
    }
    // The planners append to the table and merge with what they find there, so leftovers from an
    // earlier round or another faction must be dropped first.
    AiWork.wishCount = 0;
    Ai_PlanAsset310(k, world);
    Ai_PlanDepositBuilding(AiKi(4), 330, k, world);
    Ai_PlanDepositBuilding(AiKi(8), 332, k, world);
    Ai_PlanStorage(AiKi(12), 331, k, world);
    Ai_PlanStorage(AiKi(16), 333, k, world);
    Ai_PlanAsset301(k, world);
    Ai_PlanAttackUnits(k, world);
    Ai_PlanDefenceUnits(k, world);
    Ai_PlanSupportUnits(k, world);
    Ai_PlanEconomyBuilding(k, world);
    Ai_PlanCombatUnit(k, world);
    Ai_ChooseByWeight(k, world);
    // True means that there were wishes but none could be started. The best of them are then kept
    // for later rounds; the sort has already run inside Ai_ExecuteWishes, and the cache relies on
    // it.
    if (Ai_ExecuteWishes(k, world)) {
        AiCandidateCache_Store(k);
        AiFaction_CacheMark(record) = 16;
    }
}

// --- collection ---

void Ai_CollectCandidates(uint32_t planBit, uint32_t k, WorldContext* world) {
    static_cast<void>(planBit);
    AiWorkBuffers& w = AiWork;
    for (auto* list : {&w.ownBuildings, &w.ownUnits, &w.enemyThreats, &w.enemyUnits, &w.requests}) list->count = 0;
    w.attackGroup.count = w.enemyTargets.count = w.stagingPoints.count = w.gatheringPoints.count = 0;
    w.buildingSites.count = w.shortSites.count = w.buildableTypes.count = w.options.count = 0;
    w.depositSites.count = 0;
    w.headquarters = 0;
    w.faction = k;
    w.world = world;
    // The lists are already empty at this point, so an invalid faction number leaves empty lists
    // instead of those of the previous faction.
    if (k >= 8) return;
    FactionRecord& record = Factions.records[k];

    for (WorldObject* object = WorldModelList_First(world); object != nullptr; object = WorldModelList_Next(world, object)) {
        if (object->owner == 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        const Army* army = Ptr32_ToPointer<Army>(runtime->army);
        if (army == nullptr || army->runtime != object->owner) continue;
        const uint32_t f = army->faction;
        const AiListEntry entry{object->owner, army->asset};
        if (f == k) {
            // Asset ids from 300 up go to the building list, lower ids to the unit list. The first
            // army with asset 300 becomes the headquarters.
            if (army->asset >= 300) {
                w.ownBuildings.Add(entry);
                if (army->asset == 300 && w.headquarters == 0) w.headquarters = object->owner;
            } else {
                w.ownUnits.Add(entry);
            }
        } else if (f != 0 && f < 8 && Diplomacy_IsHostile(f, k)) {
            // An enemy is a threat when the faction's upper mask bit is set. A settling building
            // needs just the lower bit, 2k. Other hostile armies go to enemyUnits, which still
            // count in distance tests.
            const bool threat = ((army->visibleMask >> (2 * k + 1)) & 1) != 0 ||
                                (((army->visibleMask >> (2 * k)) & 1) != 0 && IsSettlingBuilding(runtime));
            (threat ? w.enemyThreats : w.enemyUnits).Add(entry);
        }
    }

    // Ready items have no runtime yet, so they are entered with runtime 0. Listing them as owned
    // keeps the planners from wishing for the same thing twice.
    for (uint32_t i = 0; i < std::min(record.readyCount, 64u); ++i) {
        const uint32_t id = AssetIdOf(record.readyList[i]);
        w.ownBuildings.Add({0, id});
        w.requests.Add({0, id});
    }
    for (uint32_t i = 0; i < std::min(record.queueCount, 64u); ++i) {
        const uint32_t id = AssetIdOf(record.productionQueue[i]);
        (id < 300 ? w.ownUnits : w.ownBuildings).Add({0, id});
    }
    // The loop appends to the list it walks, so the length is fixed beforehand. The added entries
    // have runtime 0 and need no visit.
    const uint32_t ownCount = w.ownBuildings.count;
    for (uint32_t i = 0; i < ownCount; ++i) {
        const AiListEntry e = w.ownBuildings.entries[i];
        if (e.runtime == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(e.runtime);
        const int32_t cls = ClassOfRuntime(e.runtime);
        const uint32_t item = static_cast<uint32_t>(ModelRuntime_Word(runtime, kRuntimeItem));
        // A production word of 1 means that the item in kRuntimeItem is under way. Class 11 makes
        // buildings, classes 13 and 22 make units, so the pending entry goes to the matching list.
        if (cls == 11 && ModelRuntime_Word(runtime, kRuntimeProduction) == 1) w.ownBuildings.Add({0, item});
        if ((cls == 22 && ModelRuntime_Word(runtime, kRuntimeProduction22) == 1) ||
            (cls == 13 && ModelRuntime_Word(runtime, kRuntimeProduction) == 1)) {
            w.ownUnits.Add({0, item});
        }
    }

    if (world != nullptr) Ai_ScanTerrain(k, world);

    // Collects the producer flags of the standing buildings, using the same bits as the asset
    // flags: class 13 brings its own mask, class 22 adds 0x08 and class 11 adds 0x10. IdleProducer
    // must keep the same mapping.
    uint32_t producerMask = 0;
    for (const AiListEntry& e : w.ownBuildings) {
        if (e.runtime == 0) continue;
        const int32_t cls = ClassOfRuntime(e.runtime);
        if (cls == 13) producerMask |= AssetBytes_Get32(DefinitionOfRuntime(e.runtime), kDefProductionMask);
        if (cls == 22) producerMask |= 8;
        if (cls == 11) producerMask |= 0x10;
    }
    for (ArmyAssetRecord* asset : ArmyAssetTable) {
        if (asset == nullptr) continue;
        const uint32_t id = AssetBytes_Get32(asset, kAssetId);
        // Ids 300 to 339 are left out because the planners wish for those by fixed number. What
        // remains are units and the ids from 340 up, which compete in Ai_BestUnit.
        if ((AssetBytes_Get32(asset, kAssetFlags) & producerMask) == 0 || (id >= 300 && id <= 339)) continue;
        if (TechTree_LacksForArmyAsset(k, asset)) continue;
        if (!w.buildableTypes.Add(Ptr32_FromPointer(asset))) break;
    }

    for (const AiListEntry& e : w.enemyThreats) {
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(e.runtime);
        int32_t x = 0, y = 0;
        // If the runtime has no root object, the target is still listed, at position 0, 0.
        AiRuntime_Point(e.runtime, &x, &y);
        if (!w.enemyTargets.Add({x, y, e.runtime, runtime->root})) break;
    }

    for (const AiListEntry& e : w.ownBuildings) {
        if (e.runtime == 0) continue;
        const ModelDefinition* definition = DefinitionOfRuntime(e.runtime);
        if (definition == nullptr) continue;
        ForEachTechSlot(definition, [&](uint32_t technology) {
            if (!Ai_TechUnavailable(k, technology)) Ai_AddOption(e.runtime, technology);
            // False keeps the walk going, so all slots are examined.
            return false;
        });
    }
}

// Unavailable covers four cases: outside the 256 bits of the owned set, already owned, being
// researched or requested in an own building, or lacking a prerequisite.
bool Ai_TechUnavailable(uint32_t k, uint32_t technology) {
    if (technology >= 256 || k >= 8) return true;
    const uint32_t* owned = Factions.records[k].technologies;
    if (TechnologySet_Has(owned, technology)) return true;
    for (const AiListEntry& e : AiWork.ownBuildings) {
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(e.runtime);
        if (runtime != nullptr && (runtime->state & (kRuntimeResearching | kRuntimeResearchRequested)) != 0 &&
            runtime->researchTech == technology) {
            return true;
        }
    }
    const TechnologyRow& row = TechTree_Row(technology);
    for (uint32_t i = 0; i < 8; ++i) {
        // Each prerequisite word is a bit set. A bit that is required but not owned survives the
        // mask and makes the technology unavailable.
        if ((row.prerequisites[i] & ~owned[i]) != 0) return true;
    }
    return false;
}

// Sorts an option into a row of AiWeightTable. Fixed technology numbers are tested before the
// building class, and the class before the remaining number ranges: technology 185 gets kind 3 in
// a class 13 building but kind 4 in one of a class not tested here.
void Ai_AddOption(uint32_t runtime, uint32_t technology) {
    // Technology 11 gets its wish from Ai_PlanAsset301, so it must not compete here as well.
    if (technology == 11) return;
    uint32_t kind = 5;
    if (technology == 216 || technology == 217) {
        kind = 0;
    } else if (technology == 210 || technology == 211 || technology == 213 || technology == 214) {
        kind = 1;
    } else {
        const int32_t cls = ClassOfRuntime(runtime);
        if (cls == 11) {
            kind = 2;
        } else if (cls == 13 || cls == 22) {
            kind = 3;
        } else if ((technology >= 183 && technology <= 185) || (technology >= 189 && technology <= 191)) {
            kind = 4;
        }
    }
    AiWork.options.Add({technology, runtime, kind});
}

bool Ai_HasId(uint32_t id) {
    return ListHas(AiWork.ownBuildings, id, false) || ListHas(AiWork.ownUnits, id, false);
}
bool Ai_HasPending(uint32_t id) {
    return ListHas(AiWork.ownBuildings, id, true) || ListHas(AiWork.ownUnits, id, true);
}
uint32_t Ai_BuiltCount(uint32_t id) {
    uint32_t n = 0;
    for (const AiListEntry& e : AiWork.ownBuildings) n += e.runtime != 0 && e.id == id;
    return n;
}

// The margin is in whole energy units. Demand 20 with margin 4 is short at a supply of 23 but not
// at 24.
bool Ai_IsShort(int64_t margin, uint32_t k) {
    const FactionRecord& r = Factions.records[k];
    return Demand(r) + margin > Supply(r);
}

// --- wishes ---

void Ai_AddWish(uint32_t id, int64_t amount, uint32_t kind) {
    // Drawn before the checks, so each call advances the random sequence by one even when the wish
    // is dropped. Moving it below the return would shift the later draws.
    const uint32_t r = RandomHook_Next();
    if (amount < 2 || AiWork.wishes == nullptr) return;
    const int64_t g = static_cast<int64_t>(r % static_cast<uint64_t>(amount));
    // The score is five times the amount plus a random part below the amount, so it lies between
    // five and six times the amount. An amount of 100 with r = 250 gives 500 + 50 = 550.
    const int64_t add = Saturate(Saturate(amount) * 5 + g);
    id &= 0xFFFF;
    kind &= 15;
    AiWish* entries = AiWork.wishes->entries;
    // A wish with the same kind and id is strengthened rather than duplicated: the scores add up
    // and the merge count in the upper half of word1 grows. Several planners can thus push the
    // same item upward.
    for (uint32_t i = AiWork.wishCount; i-- > 0;) {
        AiWish& wish = entries[i];
        if (AiWish_Kind(wish) != kind || AiWish_Id(wish) != id) continue;
        const int64_t score = Saturate(int64_t{AiWish_Score(wish)} + add);
        wish.word0 = static_cast<uint32_t>(score) << 4 | kind;
        wish.word1 = ((AiWish_Merges(wish) + 1) & 0xFFFF) << 16 | id;
        Trace("wish", AiWork.faction, id, kind, score);
        return;
    }
    // A full table drops the new wish whatever its score; merging above still works.
    if (AiWork.wishCount >= kAiWishCapacity) return;
    entries[AiWork.wishCount++] = {static_cast<uint32_t>(add) << 4 | kind, 1u << 16 | id};
    Trace("wish", AiWork.faction, id, kind, add);
}

void Ai_SortWishes() {
    AiWish* entries = AiWork.wishes != nullptr ? AiWork.wishes->entries : nullptr;
    for (uint32_t i = 0; i + 1 < AiWork.wishCount; ++i) {
        uint32_t best = i;
        for (uint32_t j = i + 1; j < AiWork.wishCount; ++j) {
            // The score sits in the upper 28 bits of word0, so comparing whole words orders by
            // score first and by kind on a tie.
            if (entries[j].word0 > entries[best].word0) best = j;
        }
        if (best != i) std::swap(entries[i], entries[best]);
    }
}

namespace {

// An own building that can research the technology now: it has the
// technology among its slots, is idle and was not used this round.
ModelRuntime* IdleResearcher(uint32_t technology, const std::vector<uint32_t>& used) {
    for (const AiListEntry& e : AiWork.ownBuildings) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(e.runtime);
        if (runtime == nullptr || (runtime->state & 0x89) != 0) continue;
        if (std::find(used.begin(), used.end(), e.runtime) != used.end()) continue;
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        if (definition != nullptr && HasTechSlot(definition, technology)) return runtime;
    }
    return nullptr;
}

// An idle producer of an army asset with these flags.
bool IdleProducer(uint32_t flags) {
    for (const AiListEntry& e : AiWork.ownBuildings) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(e.runtime);
        // Tests one more state bit, 0x40, than IdleResearcher does, so a building can be free for
        // research yet not for production.
        if (runtime == nullptr || (runtime->state & 0xC9) != 0) continue;
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        const int32_t cls = Get(definition, kDefClass);
        // The flags are tested in order: 0x10 needs class 11, then 0x08 class 22, then the
        // remaining bits a class 13 building whose mask shares one of them. An asset with several
        // flags is judged by the first match.
        if ((flags & 0x10) != 0) {
            if (cls == 11 && ModelRuntime_Word(runtime, kRuntimeProduction) == 0) return true;
        } else if ((flags & 0x08) != 0) {
            if (cls == 22 && ModelRuntime_Word(runtime, kRuntimeProduction22) == 0) return true;
        } else if ((flags & 0xEE) != 0) {
            if (cls == 13 && (AssetBytes_Get32(definition, kDefProductionMask) & flags) != 0 &&
                ModelRuntime_Word(runtime, kRuntimeProduction) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Walks the wishes from best to worst against a local copy of the stock. Returns true when there
// were wishes but none was started, and false when something was started or the table was empty.
// Callers use true as "keep for later".
bool Ai_ExecuteWishes(uint32_t k, WorldContext* world) {
    static_cast<void>(world);
    if (k >= 8) return true;
    // An empty table counts as executed: a review round that restores no
    // cached wish ends the review, and a full plan without wishes caches none.
    if (AiWork.wishCount == 0) return false;
    Ai_SortWishes();
    int64_t budget = Factions.records[k].stockA;
    bool executed = false;
    uint32_t usedFlags = 0;
    std::vector<uint32_t> usedBuildings;
    for (uint32_t i = 0; i < AiWork.wishCount; ++i) {
        const AiWish wish = AiWork.wishes->entries[i];
        const uint32_t id = AiWish_Id(wish);
        const bool research = AiWish_Kind(wish) == kAiWishResearch;
        ArmyAssetRecord* asset = research ? nullptr : ArmyAsset_Find(id);
        const int64_t cost = research ? int64_t{TechTree_Row(id).researchValue32}
                                      : asset != nullptr ? Get(asset, kAssetCost) : int64_t{kUnknownCost};
        // The loop stops at the first wish that is too dear, so a cheaper but less wanted item
        // cannot eat the savings. With stock 500 and costs 300, 150 and 100, the first two fit and
        // the third meets only 50.
        if (budget < cost) break;
        // The cost is set aside even if the wish is then skipped for want of an idle building,
        // which reserves the resources for it against weaker wishes.
        budget -= cost;
        if (research) {
            // Tested again because a wish restored from the cache was planned in an earlier round,
            // and the faction's state may have changed since.
            if (!TechTree_CanResearch(id, k)) continue;
            ModelRuntime* building = IdleResearcher(id, usedBuildings);
            if (building == nullptr) continue;
            TechTree_StartResearch(id, building);
            usedBuildings.push_back(Ptr32_FromPointer(building));
            executed = true;
            Trace("execute", k, id, AiWish_Kind(wish), cost);
        } else if (asset != nullptr) {
            const uint32_t flags = AssetBytes_Get32(asset, kAssetFlags) & 0xFE;
            // One order per producer flag in a pass: a later asset that shares a flag waits, even
            // if a second building of that kind is idle.
            if ((flags & usedFlags) != 0 || !IdleProducer(flags)) continue;
            ProductionCommand_Enqueue(0xFFFFFFFF, 1, id, k);
            usedFlags |= flags;
            executed = true;
            Trace("execute", k, id, AiWish_Kind(wish), cost);
        }
    }
    return !executed;
}

void AiCandidateCache_Store(uint32_t k) {
    FactionRecord& record = Factions.records[k];
    // The table is sorted by now, so the first three entries are the best ones.
    const uint32_t n = std::min(AiWork.wishCount, kCacheBound);
    AiFaction_CacheCount(record) = n;
    for (uint32_t i = 0; i < n; ++i) {
        record.aiWishCache[2 * i] = AiWork.wishes->entries[i].word0;
        record.aiWishCache[2 * i + 1] = AiWork.wishes->entries[i].word1;
    }
}

void AiCandidateCache_Restore(uint32_t k) {
    FactionRecord& record = Factions.records[k];
    uint32_t n = AiFaction_CacheCount(record);
    // The count comes from the faction record, not from this round. Bounding it keeps the copy
    // within the three pairs the cache stores, and the corrected count is written back.
    if (n > kCacheBound) {
        Log_Write("AI: faction candidate cache with %u saved entries, bounded to 3", n);
        n = kCacheBound;
        AiFaction_CacheCount(record) = n;
    }
    if (AiWork.wishes == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) {
        AiWork.wishes->entries[i] = {record.aiWishCache[2 * i], record.aiWishCache[2 * i + 1]};
    }
    AiWork.wishCount = n;
}

// --- evaluators and weights ---

int64_t Ai_EvaluateUnit(const AiEvaluator& ev, const ArmyAssetRecord* asset, uint32_t k) {
    const int32_t* w = ev.words;
    ArmyTreeNode* root = const_cast<ArmyTreeNode*>(RootNodeOf(asset));
    const ModelDefinition* model = root != nullptr ? FactionModel_Find(k, root) : nullptr;
    if (model == nullptr) return 0;
    const FactionRecord& record = Factions.records[k];
    const bool mobile = Get(model, kDefMobile) != 0;
    const int64_t base = int64_t{w[14]} + (mobile ? w[13] : 0);
    const uint32_t category = AssetBytes_Get32(model, kDefCategory);
    const int64_t kindMaximum = category < 8 ? int64_t{TechTreeLevels.healthMaxima[category]} : 0;
    // Health is measured against the maximum of its own category, so kinds stay comparable. With
    // weight 512, a unit of 300 health in a category whose maximum is 600 gets 256.
    int64_t l = (Ai_Divide(int64_t{Get(model, kDefMaxHealth)} * w[8], kindMaximum, "largest maximum health of a kind") +
                 Ai_Divide(int64_t{w[9]} * Get(model, kDefWord12), TechTreeLevels.speedMaximum,
                           "largest word +12 of mobile definitions") +
                 base) *
                8;
    const uint32_t highest = record.aiWords112[1];
    const uint32_t children = std::min<uint32_t>(AssetBytes_Get32(root, 8), 5);
    uint32_t parts = 0;
    // Looks at no more than five children and counts the first two that carry a weapon. Unarmed
    // children do not use up one of the two places.
    for (uint32_t c = 0; c < children && parts < 2; ++c) {
        ArmyTreeNode* child = Ptr32_ToPointer<ArmyTreeNode>(AssetBytes_Get32(root, 12 + 4 * c));
        const ModelDefinition* part = child != nullptr ? FactionModel_Find(k, child) : nullptr;
        const void* shot = part != nullptr ? Ptr32_ToPointer<const void>(AssetBytes_Get32(part, kDefShot)) : nullptr;
        if (shot == nullptr || Get(part, kDefArmed) == 0) continue;
        ++parts;
        if (highest == 0) continue;
        const int64_t count = Get(part, kDefArmed);
        for (uint32_t i = 0; i < 8; ++i) {
            // Damage counts in proportion to how strong the category is among the threats. Weight
            // 512, damage 20 and count 2 give 5120; threat 256 of highest 512 halves it to 2560;
            // times 1024 and divided by a health maximum of 400 this adds 6553. The factor 1024
            // comes before the last division to preserve precision.
            const int64_t t = Ai_Divide(int64_t{w[i]} * Get(shot, kShotDamage + 4 * i), count, "weapon table count");
            const int64_t q = Ai_Divide(int64_t{record.threatCounters[i]} * t, highest, "highest threat") * 1024;
            l += Ai_Divide(q, TechTreeLevels.healthMaxima[i], "largest maximum health of a kind");
        }
    }
    return int64_t{w[10]} * Get(asset, 116) + int64_t{w[12]} * Get(asset, 112) + int64_t{w[11]} * Get(asset, 120) +
           12 * l;
}

// Starts from 0 and needs a strictly higher score, so assets with zero or negative scores are
// refused and null can come back. On a tie the earlier entry stays.
const ArmyAssetRecord* Ai_BestUnit(const AiEvaluator& ev, uint32_t k) {
    const ArmyAssetRecord* best = nullptr;
    int64_t bestScore = 0;
    for (uint32_t record : AiWork.buildableTypes) {
        const ArmyAssetRecord* asset = Ptr32_ToPointer<const ArmyAssetRecord>(record);
        const int64_t score = Ai_EvaluateUnit(ev, asset, k);
        if (score > bestScore) {
            bestScore = score;
            best = asset;
        }
    }
    return best;
}

int64_t AiWeight_Zero(uint32_t, uint32_t, WorldContext*) { return 0; }

// The row's unused[0] does hold data: it is the signed base weight of the technology, and the
// other weight functions scale by it.
int64_t AiWeight_Fixed(uint32_t, uint32_t technology, WorldContext*) {
    return static_cast<int32_t>(TechTree_Row(technology).unused[0]);
}

int64_t AiWeight_Economy(uint32_t k, uint32_t technology, WorldContext*) {
    const FactionRecord& r = Factions.records[k];
    if (r.stockA < AiKi(96)) return 0;
    const int64_t value = static_cast<int32_t>(TechTree_Row(technology).unused[0]);
    if (technology == 210 || technology == 211) return value;
    // Energy demand against supply, where 256 stands for a ratio of 1. Below 240, about 94
    // percent, the technology is worth nothing. Demand 320 against 10 x 16 + 140 = 300 gives 273,
    // so a value of 100 becomes 106.
    const int64_t q = Ai_Divide((int64_t{r.energyShort} + r.energyUsed) * 256, int64_t{r.incomeB} * 16 + r.freeEnergy,
                                "incomeB x 16 + freeEnergy");
    return q < 240 ? 0 : q * value / 256;
}

int64_t AiWeight_ModelDefinition(uint32_t, uint32_t technology, WorldContext*) {
    const ModelDefinition* model = ModelAsset_FindByTechBit(technology);
    if (model == nullptr) return 0;
    const int64_t id = Get(model, kDefId);
    int64_t units = 0, familiar = 0;
    for (const AiListEntry& e : AiWork.ownUnits) {
        // Pending units have no runtime and thus no definition, so only units that already exist
        // are counted.
        const ModelDefinition* d = DefinitionOfRuntime(e.runtime);
        if (d == nullptr) continue;
        ++units;
        const int64_t diff = std::llabs(int64_t{Get(d, kDefId)} - id);
        // Definition ids that differ by exactly 1000 or 2000 count as the same kind of unit.
        familiar += diff == 0 || diff == 1000 || diff == 2000;
    }
    // Favours technologies for models the faction already fields. Two matching units out of four
    // give (256 + 1024) / 4 = 320, above the neutral 256 used when there are no units; four units
    // without a match give 64.
    const int64_t f = units == 0 ? 256 : (256 + 512 * familiar) / units;
    const int64_t v = (f * 40000 / 256) * static_cast<int32_t>(TechTree_Row(technology).unused[0]) / 256;
    const int32_t cls = Get(model, kDefClass);
    if (cls == 1) {
        // For class 1 models, owning or awaiting any of 302 to 304 removes the interest; 305 or
        // 306 lowers it from a half to three eighths.
        if (Ai_HasId(302) || Ai_HasId(303) || Ai_HasId(304)) return 0;
        if (Ai_HasId(305) || Ai_HasId(306)) return v * 3 / 8;
        return v / 2;
    }
    return cls == 2 || cls == 3 || cls == 17 || cls == 19 || cls == 21 ? v : 0;
}

int64_t AiWeight_ThreatRow(uint32_t k, uint32_t technology, WorldContext*) {
    const TechnologyRow& row = TechTree_Row(technology);
    const uint32_t flags = ClassFlags(k);
    // Rows of kind 2 or 3 count only once the faction owns some technology of that class.
    if ((row.kind == 2 && (flags & 2) == 0) || (row.kind == 3 && (flags & 4) == 0)) return 0;
    int64_t sum = 0, count = 0;
    for (const ArmyAssetRecord* asset : ArmyAssetTable) {
        if (asset == nullptr) continue;
        const ArmyTreeNode* root = RootNodeOf(asset);
        const ModelDefinition* model = root != nullptr ? ModelAsset_Find(AssetBytes_Get32(root, 32)) : nullptr;
        // Finds the assets this technology belongs to through word 448 of their root model. Their
        // positive support scores are averaged, so a technology is not favoured merely for having
        // many assets. With none, the division yields 0.
        if (model == nullptr || AssetBytes_Get32(model, 448) != technology) continue;
        const int64_t score = Ai_EvaluateUnit(AiSupportEvaluator, asset, k);
        if (score > 0) {
            sum += score;
            ++count;
        }
    }
    return Ai_Divide(sum, count, "count of enabled army assets") * static_cast<int32_t>(row.unused[0]) / 256;
}

// --- planners ---

void Ai_PlanAsset310(uint32_t k, WorldContext*) {
    const FactionRecord& r = Factions.records[k];
    const int64_t t = int64_t{r.incomeB} + (r.freeEnergy >> 4);
    const int64_t u = r.generatorCapacity >> 4;
    // Acts when income exceeds what the generators can pass on. With t = 30 and u = 25, the excess
    // is one fifth of capacity, and the amount grows with that share and with demand.
    if (!Ai_HasId(330) || Ai_HasPending(310) || t <= u) return;
    const int64_t demand = std::max<int64_t>(1, (int64_t{r.energyShort} + r.energyUsed) >> 4);
    const int64_t amount =
        Ai_Divide(Ai_Divide(int64_t{AiKi(0)} * demand * (t - u), u, "generatorCapacity >> 4"), AiKi(76), "ki 76");
    Ai_AddWish(310, amount, kAiWishArmy);
}

void Ai_PlanDepositBuilding(int64_t amount, uint32_t id, uint32_t k, WorldContext* world) {
    if (Ai_HasPending(id)) return;
    for (const AiDepositSite& site : AiWork.depositSites) {
        int32_t x = 0, y = 0;
        if (site.id != id || !AiCell_Point(world, site.cell, &x, &y)) continue;
        if (!ArmyPlacement_Check(4, 0, 0, y, x, id, k, world, nullptr)) continue;
        const FactionRecord& r = Factions.records[k];
        // Shrinks the wish as more are built: the full amount for none, half for three. For 332 it
        // is also scaled by energy need against income, with missing energy counting double; at
        // zero income the scaling is skipped.
        int64_t a = amount * 3 / (3 + Ai_BuiltCount(id));
        const int64_t divisor = 16 * int64_t{r.incomeB};
        if (id == 332 && divisor != 0) a = a * (int64_t{r.energyUsed} + 2 * int64_t{r.energyShort}) / divisor;
        Ai_AddWish(id, a, kAiWishArmy);
        // The first matching site that passes the placement check settles the matter, so one call
        // adds at most one wish.
        return;
    }
}

void Ai_PlanStorage(int64_t amount, uint32_t id, uint32_t k, WorldContext* world) {
    if (Ai_HasPending(id)) return;
    const FactionRecord& r = Factions.records[k];
    if (id == 331) {
        // Storage is wanted when it is almost full and total capacity is still below its limit. A
        // stock that has reached capacity makes the wish four times as strong.
        if (r.capacityA != 0 && Ai_HasId(330) && r.capacityA < AiKi(80) &&
            int64_t{r.capacityA} - r.stockA < AiKi(88)) {
            Ai_AddWish(331, r.stockA >= r.capacityA ? amount * 4 : amount, kAiWishArmy);
        }
        return;
    }
    if (r.capacityB != 0 && Ai_HasId(332) && r.capacityB < AiKi(84) && int64_t{r.capacityB} - r.stockB < AiKi(92)) {
        Ai_AddWish(333, amount, kAiWishArmy);
    }
    // Separate from the capacity wish above, and it can follow it in the same call. Both use id
    // 333 and the same kind, so Ai_AddWish merges them.
    for (const AiDepositSite& site : AiWork.depositSites) {
        if (Ai_DepositNeedsGuards(site, k, world) != 0) continue;
        Ai_AddWish(333, int64_t{site.id == 330 ? AiKi(20) : AiKi(24)} * 3 / (3 + Ai_BuiltCount(333)), kAiWishArmy);
        return;
    }
}

namespace {

// The nearest Manhattan distance from (x, y) to an entry of the list; -1 for none.
int64_t Nearest(const AiList<AiListEntry>& list, int64_t x, int64_t y) {
    int64_t best = -1;
    for (const AiListEntry& e : list) {
        int32_t ex = 0, ey = 0;
        // Entries without a root object have no position and are passed over.
        if (!AiRuntime_Point(e.runtime, &ex, &ey)) continue;
        const int64_t d = Ai_Manhattan(x, y, ex, ey);
        if (best < 0 || d < best) best = d;
    }
    return best;
}

}  // namespace

int64_t Ai_NearestEnemy(int64_t x, int64_t y, bool threatsOnly) {
    const int64_t threat = Nearest(AiWork.enemyThreats, x, y);
    if (threatsOnly) return threat;
    const int64_t unit = Nearest(AiWork.enemyUnits, x, y);
    // -1 means that the list gave no position. It has to be handled before the minimum, or it
    // would win as the smallest distance.
    if (threat < 0) return unit;
    if (unit < 0) return threat;
    return std::min(threat, unit);
}

// Works through a chain, one link per round: first asset 301, then technology 11, then asset 50.
// An own or pending asset 50 ends the interest. Without a suitable deposit site no link is wished
// for.
void Ai_PlanAsset301(uint32_t k, WorldContext* world) {
    if (ListHas(AiWork.ownUnits, 50, false)) return;
    uint32_t id = 301, kind = kAiWishArmy;
    if (Ai_HasId(301)) {
        if (ArmyAsset_IsUnavailable(50)) return;
        if (!TechTree_Lacks(11, k)) {
            id = 50;
        } else {
            id = 11;
            kind = kAiWishResearch;
        }
    }
    const FactionRecord& r = Factions.records[k];
    for (const AiDepositSite& site : AiWork.depositSites) {
        int32_t x = 0, y = 0;
        // A nonzero result of Ai_DepositUsable skips the site.
        if (!AiCell_Point(world, site.cell, &x, &y) || Ai_DepositUsable(site, k, world) != 0) continue;
        const int64_t enemy = Ai_NearestEnemy(x, y, false);
        if (enemy >= 0 && enemy < AiKi(356)) continue;
        // The amount is 3 / (6 + 2n) of the tuning value for n buildings of that kind: half for
        // none, a quarter for three.
        const int64_t d = 6 + 2 * int64_t{Ai_BuiltCount(site.id)};
        int64_t amount = 0;
        if (site.id == 330) {
            amount = int64_t{AiKi(4)} * 3 / d;
        } else {
            amount = int64_t{AiKi(8)} * 3 / d;
            const int64_t divisor = 256 * int64_t{r.stockB};
            if (divisor != 0) amount = amount * (int64_t{r.energyUsed} + 2 * int64_t{r.energyShort}) / divisor;
        }
        Ai_AddWish(id, amount, kind);
        return;
    }
}

namespace {

uint32_t RequestsInRange(uint32_t low, uint32_t high) {
    uint32_t n = 0;
    for (const AiListEntry& e : AiWork.requests) n += e.id >= low && e.id <= high;
    return n;
}

}  // namespace

void Ai_PlanAttackUnits(uint32_t k, WorldContext*) {
    if (AiWork.buildableTypes.count == 0 || Ai_IsShort(4, k) || TechTree_Lacks(1, k)) return;
    const ArmyAssetRecord* best = Ai_BestUnit(AiAttackEvaluator, k);
    if (best == nullptr) return;
    const uint32_t id = AssetBytes_Get32(best, kAssetId);
    // The limit applies to units alone: with more than ten units listed, pending ones included, no
    // further unit is wished for, while ids from 300 up stay allowed.
    if (id <= 299 && AiWork.ownUnits.count > 10) return;
    // Each waiting request with an id from 340 to 379 weakens the wish. A tuning value of 400 with
    // one request gives 200, which becomes 400 during a building alert and 150 otherwise.
    int64_t amount = AiKi(36) / (1 + int64_t{RequestsInRange(340, 379)});
    amount = Factions.records[k].buildingAlertTimer != 0 ? amount * 2 : amount * 3 / 4;
    Ai_AddWish(id, amount, kAiWishArmy);
}

void Ai_PlanDefenceUnits(uint32_t k, WorldContext*) {
    if (AiWork.gatheringPoints.count == 0 || AiWork.ownUnits.count > 10) return;
    const ArmyAssetRecord* best = Ai_BestUnit(AiDefenceEvaluator, k);
    if (best == nullptr) return;
    // The wish follows the unexplored share of the map and falls with the number of units. With 60
    // percent explored and three units it is 40 / 128 of the tuning value; a fully explored map
    // gives 0, which Ai_AddWish drops.
    int64_t amount = (100 - int64_t{Factions.records[k].exploredPercent}) * AiKi(40) /
                     ((int64_t{AiWork.ownUnits.count} + 1) * 32);
    if (AiWork.enemyTargets.count != 0) amount /= 2;
    Ai_AddWish(AssetBytes_Get32(best, kAssetId), amount, kAiWishArmy);
}

void Ai_PlanSupportUnits(uint32_t k, WorldContext*) {
    if (AiWork.enemyTargets.count == 0 || AiWork.ownUnits.count > 10) return;
    const ArmyAssetRecord* best = Ai_BestUnit(AiSupportEvaluator, k);
    if (best != nullptr) Ai_AddWish(AssetBytes_Get32(best, kAssetId), AiKi(44), kAiWishArmy);
}

// Scores the missing ids 302 to 305 by three cell shares of the path grid plus a random part.
// Returns 0 when all are present or unavailable. The listed count tells the caller how many of 302
// to 306 the faction already has or awaits.
uint32_t Ai_ChooseEconomyBuilding(uint32_t, uint32_t* listed) {
    uint64_t c = 0, d = 0, e = 0, total = 0;
    if (PathGrid_Exists()) {
        total = uint64_t(ActivePathGrid.width) * uint64_t(ActivePathGrid.height);
        for (uint64_t i = 0; i < total; ++i) {
            const uint32_t word = ActivePathGrid.cells[i].word;
            c += (word & 0x0E000000) == 0;
            d += (word & 0x70000000) == 0;
            e += (word & 0x01000000) == 0;
        }
    }
    // Without a path grid the total is 0 and so are the percentages; the random part alone then
    // decides.
    const int64_t cp = static_cast<int64_t>(Ai_Divide(int64_t(c * 100), int64_t(total), "path cell count"));
    const int64_t dp = static_cast<int64_t>(Ai_Divide(int64_t(d * 100), int64_t(total), "path cell count"));
    const int64_t ep = static_cast<int64_t>(Ai_Divide(int64_t(e * 100), int64_t(total), "path cell count"));
    uint32_t r = RandomHook_Next();
    *listed = 0;
    for (uint32_t id = 302; id <= 306; ++id) *listed += Ai_HasId(id);
    uint32_t choice = 0;
    int64_t best = -1;
    for (uint32_t id = 302; id <= 305; ++id) {
        if (Ai_HasId(id) || ArmyAsset_IsUnavailable(id)) continue;
        // The random part is 0 to 16383 against a terrain part of at most 25600, since the factors
        // of each case add up to 256. Terrain leads, but chance can overturn it. The shift happens
        // for evaluated ids only, so skipped ids change which bits the later ones use.
        const int64_t slice = r & 0x3FFF;
        r >>= 5;
        int64_t score = 0;
        switch (id) {
            case 302: score = slice + dp * 256; break;
            case 303: score = cp * 16 + dp * 240 + slice; break;
            case 304: score = cp * 176 + ep * 80 + slice; break;
            default: score = slice + ep * 256; break;
        }
        if (id == 302 || score > best) {
            best = score;
            choice = id;
        }
    }
    // 306 is counted among the listed ids but never chosen: it could only
    // replace a negative best score, and no score is below 0.
    return choice;
}

uint32_t Ai_ChooseCombatUnit(uint32_t k, uint32_t* listed) {
    const uint32_t r = RandomHook_Next();
    const FactionRecord& record = Factions.records[k];
    const int64_t a = record.threatCounters[2], b = record.threatCounters[3], c = record.threatCounters[4];
    *listed = 0;
    for (uint32_t id = 321; id <= 323; ++id) *listed += Ai_HasId(id);
    static constexpr uint32_t kWeights[3] = {464, 480, 496};
    static constexpr uint32_t kShifts[3] = {0, 19, 7};
    uint32_t choice = 0;
    int64_t best = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t id = 321 + i;
        if (Ai_HasId(id) || ArmyAsset_IsUnavailable(id)) continue;
        // An average of three tuning words weighted by the threat counters of categories 2, 3 and
        // 4. The added 1s keep the divisor above zero when no threat is counted. The random part
        // adds up to 127.
        const int64_t sum = (a + 1) * AiKi(kWeights[i]) + (b + 1) * AiKi(kWeights[i] + 4) + (c + 1) * AiKi(kWeights[i] + 8);
        const int64_t score = sum / (a + b + c + 1) + ((r >> kShifts[i]) & 0x7F);
        // 321 is accepted with any nonzero score, even a negative one; the other two must beat the
        // best so far.
        if ((i == 0 && score != 0) || score > best) {
            best = score;
            choice = id;
        }
    }
    return choice;
}

void Ai_PlanEconomyBuilding(uint32_t k, WorldContext*) {
    if (!Ai_HasId(330)) return;
    const FactionRecord& r = Factions.records[k];
    // Until technology 1 is owned, 301 is the sole building wished for here, and it needs a
    // smaller set supply lead, ki 64 instead of the ki 68 used afterwards.
    if (TechTree_Lacks(1, k)) {
        if (!Ai_HasId(301) && Supply(r) >= Demand(r) + AiKi(64)) Ai_AddWish(301, AiKi(28), kAiWishArmy);
        return;
    }
    if (Supply(r) < Demand(r) + AiKi(68)) return;
    uint32_t listed = 0;
    const uint32_t id = Ai_ChooseEconomyBuilding(k, &listed);
    // Owning some of the group weakens the wish: one gives half the tuning value, two give a
    // quarter.
    if (id != 0) Ai_AddWish(id, listed == 0 ? AiKi(32) : AiKi(32) / (2 * int64_t{listed}), kAiWishArmy);
}

void Ai_PlanCombatUnit(uint32_t k, WorldContext*) {
    const FactionRecord& r = Factions.records[k];
    if (!Ai_HasId(330) || Supply(r) < Demand(r) + AiKi(64)) return;
    uint32_t listed = 0;
    const uint32_t id = Ai_ChooseCombatUnit(k, &listed);
    if (id != 0) Ai_AddWish(id, listed == 0 ? AiKi(48) : AiKi(48) / (2 * int64_t{listed}), kAiWishArmy);
}

// Adds at most one research wish per plan. The weights only choose which technology it is; the
// strength of the wish comes from ki 52 and is halved during a building alert, which favours army
// wishes then.
void Ai_ChooseByWeight(uint32_t k, WorldContext* world) {
    if (!Ai_HasId(330)) return;
    const AiOption* best = nullptr;
    int64_t bestWeight = 0;
    for (const AiOption& option : AiWork.options) {
        const int64_t weight = AiWeightTable[option.kind % 6](k, option.technology, world);
        // A strict comparison keeps the first option on a tie, which also settles the case where
        // two buildings offer the same technology.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = &option;
        }
    }
    if (best == nullptr) return;
    int64_t amount = AiKi(52);
    if (Factions.records[k].buildingAlertTimer != 0) amount /= 2;
    Ai_AddWish(best->technology, amount, kAiWishResearch);
}
