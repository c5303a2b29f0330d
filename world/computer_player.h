// The computer player: factions 1..7 that take part in a game and that no
// session player holds plan from the tuning words of "engine\ki.dat". Every
// eighth tick block one faction collects candidate lists from the world and
// the terrain, then either directs its armies or plans: it places one
// requested building, checks that it is alive, answers diplomacy and fills a
// table of weighted wishes (army types to build, technologies to research)
// whose best entries run while its stock lasts.
//
// Lockstep: everything runs inside the simulation tick on the main thread, in
// integers only (64-bit products before the quotient that follows them,
// truncating toward zero; a quotient whose divisor is 0 is 0), with every
// random number from RandomHook_Next in a fixed order and every search over
// lists in list order. The lists live in fifteen arena buffers taken at
// start-up; nothing of them is saved, only the FactionRecord fields.
//
// Points are (y, x), y first, as everywhere in the world code; list entries
// store x first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/faction.h"

struct Army;
struct ModelRuntime;
struct WorldContext;
struct ArmyAssetRecord;
struct ModelDefinition;

// The FactionRecord fields the computer player keeps (FactionRecord names):
// aiWords112[0] (+112) bit 0 alive in an earlier round, aiWords112[1] (+116)
// the highest threat counter, buildingsBuilt (+172) its placements,
// aiWishCache (+192..+215 three cached wishes, +216 their count, +220 the
// plan cache mark), threatCounters (+1824) one per unit category.
static_assert(offsetof(FactionRecord, aiWords112) == 112);
static_assert(offsetof(FactionRecord, aiWords112) + 4 == 116);
static_assert(offsetof(FactionRecord, exploredPercent) == 152);
static_assert(offsetof(FactionRecord, buildingsBuilt) == 172);
static_assert(offsetof(FactionRecord, aiWishCache) == 192);
static_assert(offsetof(FactionRecord, aiWishCache) + 24 == 216 && offsetof(FactionRecord, aiWishCache) + 28 == 220);
static_assert(offsetof(FactionRecord, technologies) == 1760 && offsetof(FactionRecord, threatCounters) == 1824);
static_assert(offsetof(FactionRecord, readyList) == 480 && offsetof(FactionRecord, productionQueue) == 224);

inline uint32_t& AiFaction_AliveWord(FactionRecord& r) { return r.aiWords112[0]; }
inline uint32_t& AiFaction_HighestThreat(FactionRecord& r) { return r.aiWords112[1]; }
inline uint32_t& AiFaction_CacheCount(FactionRecord& r) { return r.aiWishCache[6]; }
inline uint32_t& AiFaction_CacheMark(FactionRecord& r) { return r.aiWishCache[7]; }

// --- the wish table: kind in bits 0..3 and score in bits 4..31 of word 0,
// id in bits 0..15 and the merge count in bits 16..31 of word 1 ---
enum AiWishKind : uint32_t { kAiWishArmy = 0, kAiWishArmyAlt = 1, kAiWishResearch = 2 };
struct AiWish {
    uint32_t word0;
    uint32_t word1;
};
static_assert(sizeof(AiWish) == 8);
inline constexpr uint32_t kAiWishCapacity = 128;
struct AiWishTable {
    AiWish entries[kAiWishCapacity];
};
static_assert(sizeof(AiWishTable) == 1024);
inline uint32_t AiWish_Kind(const AiWish& w) { return w.word0 & 15; }
inline uint32_t AiWish_Score(const AiWish& w) { return w.word0 >> 4; }
inline uint32_t AiWish_Id(const AiWish& w) { return w.word1 & 0xFFFF; }
inline uint32_t AiWish_Merges(const AiWish& w) { return w.word1 >> 16; }

// --- the candidate lists ---
struct AiListEntry {  // own buildings, own units, enemy units and threats, build requests
    uint32_t runtime;  // the ModelRuntime (0 for a wish or a request)
    uint32_t id;       // army asset id
};
struct AiTarget {  // enemy targets
    int32_t x, y;
    uint32_t runtime;
    uint32_t object;
};
struct AiPoint {  // gathering and staging points
    int32_t x, y;
    int32_t score;
    uint32_t cell;
};
struct AiDepositSite {
    uint32_t cell;
    uint32_t id;  // 330 or 332
    int32_t score;
};
struct AiOption {  // research options of own buildings
    uint32_t technology;
    uint32_t runtime;
    uint32_t kind;  // weight kind 0..5
};

template <class Entry>
struct AiList {
    Entry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool Add(const Entry& e) {
        if (entries == nullptr || count >= capacity) return false;
        entries[count++] = e;
        return true;
    }
    Entry* begin() const { return entries; }
    Entry* end() const { return entries + (entries != nullptr ? count : 0); }
};

struct AiWorkBuffers {
    void* buffers[15];  // the arena blocks, in the order Ai_Load takes them
    AiList<AiListEntry> ownBuildings;   // 128
    AiList<AiListEntry> ownUnits;       // 64
    AiList<AiListEntry> enemyThreats;   // 128
    AiList<AiListEntry> enemyUnits;     // 512
    AiList<AiListEntry> requests;       // 8
    AiList<uint32_t> attackGroup;       // 64 armies
    AiList<AiTarget> enemyTargets;      // 64
    AiList<AiPoint> stagingPoints;      // 64
    AiList<AiPoint> gatheringPoints;    // 32
    AiList<uint32_t> buildingSites;     // 1,024 cells
    AiList<uint32_t> shortSites;        // 256 cells
    AiList<uint32_t> buildableTypes;    // 1,024 army asset records
    AiList<AiOption> options;           // 32
    AiWishTable* wishes;
    uint32_t wishCount;
    AiList<AiDepositSite> depositSites;  // 32
    uint32_t headquarters;               // runtime of the own asset 300, 0 none
    uint32_t faction;                    // the faction the lists were collected for
    WorldContext* world;                 // the world they were collected in
    uint32_t passMasks[4];               // the terrain scan's passability masks
};
extern AiWorkBuffers AiWork;

// The tuning words: "engine\ki.dat" loaded whole (null before Ai_Load).
extern const uint8_t* AiKiData;
inline constexpr uint32_t kAiKiMinimumBytes = 508;
// The signed word at byte offset n (0 without data).
int32_t AiKi(uint32_t offset);

// --- evaluators: eight category weights, then w8..w14 ---
struct AiEvaluator {
    int32_t words[16];
};
extern const AiEvaluator AiAttackEvaluator;
extern const AiEvaluator AiDefenceEvaluator;
extern const AiEvaluator AiSupportEvaluator;

using AiWeightFunction = int64_t (*)(uint32_t faction, uint32_t technology, WorldContext* world);
extern const AiWeightFunction AiWeightTable[6];
int64_t AiWeight_Zero(uint32_t faction, uint32_t technology, WorldContext* world);
int64_t AiWeight_Economy(uint32_t faction, uint32_t technology, WorldContext* world);
int64_t AiWeight_Fixed(uint32_t faction, uint32_t technology, WorldContext* world);
int64_t AiWeight_ModelDefinition(uint32_t faction, uint32_t technology, WorldContext* world);
int64_t AiWeight_ThreatRow(uint32_t faction, uint32_t technology, WorldContext* world);

// --- interfaces ---
// At start-up: takes the fifteen work buffers from the arena and loads
// "engine\ki.dat"; false with the arena's or the loader's error, or 20 for a
// file under 508 bytes (its path in the first detail text).
bool Ai_Load(uint32_t* error);
// Gives the buffers and the tuning words back to the arena (call it while
// the arena still stands); the computer players then rest until the next
// Ai_Load.
void Ai_Release();
// The tick's computer-player sub-step (tick sub-steps 2 and 6). Without
// tuning words nothing runs.
void Ai_Step(WorldContext* world);
void Ai_RunFaction(uint32_t faction, WorldContext* world);
void Ai_CollectCandidates(uint32_t planBit, uint32_t faction, WorldContext* world);
void Ai_AddWish(uint32_t id, int64_t amount, uint32_t kind);
// True when nothing was executed.
bool Ai_ExecuteWishes(uint32_t faction, WorldContext* world);
void Ai_SortWishes();
void AiCandidateCache_Store(uint32_t faction);
void AiCandidateCache_Restore(uint32_t faction);
void Ai_AddOption(uint32_t runtime, uint32_t technology);
bool Ai_TechUnavailable(uint32_t faction, uint32_t technology);
// D + margin > S.
bool Ai_IsShort(int64_t margin, uint32_t faction);

// The planners (each adds at most one wish).
void Ai_PlanAsset310(uint32_t faction, WorldContext* world);
void Ai_PlanDepositBuilding(int64_t amount, uint32_t id, uint32_t faction, WorldContext* world);
void Ai_PlanStorage(int64_t amount, uint32_t id, uint32_t faction, WorldContext* world);
void Ai_PlanAsset301(uint32_t faction, WorldContext* world);
void Ai_PlanAttackUnits(uint32_t faction, WorldContext* world);
void Ai_PlanDefenceUnits(uint32_t faction, WorldContext* world);
void Ai_PlanSupportUnits(uint32_t faction, WorldContext* world);
void Ai_PlanEconomyBuilding(uint32_t faction, WorldContext* world);
void Ai_PlanCombatUnit(uint32_t faction, WorldContext* world);
void Ai_ChooseByWeight(uint32_t faction, WorldContext* world);
// The choices: the id (0 none) and, through *listed, how many of the ids
// 302..306 (321..323) the faction already lists. Each draws one number.
uint32_t Ai_ChooseEconomyBuilding(uint32_t faction, uint32_t* listed);
uint32_t Ai_ChooseCombatUnit(uint32_t faction, uint32_t* listed);
// The evaluator's score of an army asset for the faction.
int64_t Ai_EvaluateUnit(const AiEvaluator& evaluator, const ArmyAssetRecord* asset, uint32_t faction);
// The buildable type with the first strictly best positive score, or null.
const ArmyAssetRecord* Ai_BestUnit(const AiEvaluator& evaluator, uint32_t faction);

// List questions of the current round.
bool Ai_HasId(uint32_t id);
bool Ai_HasPending(uint32_t id);
// The nearest enemy unit or threat (threats only: the nearest threat) to
// (x, y), Manhattan; -1 when there is none.
int64_t Ai_NearestEnemy(int64_t x, int64_t y, bool threatsOnly);
uint32_t Ai_BuiltCount(uint32_t id);

// --- sites, placement and orders ---
void Ai_ScanTerrain(uint32_t faction, WorldContext* world);
void Ai_AddGatheringPoint(uint32_t cell);
void Ai_AddStagingPoint(uint32_t cell);
void Ai_AddDepositSite(uint32_t cell);
void Ai_AddBuildingSite(uint32_t cell);
void Ai_AddShortBuildingSite(uint32_t cell);
bool Ai_PlaceRequestedBuildings(uint32_t faction, WorldContext* world);
// 0 when a trial guard of asset 333 can stand close enough, 1 otherwise.
uint32_t Ai_ProbeGuards(const AiDepositSite& site, uint32_t faction, WorldContext* world);
uint32_t Ai_DepositNeedsGuards(const AiDepositSite& site, uint32_t faction, WorldContext* world);
uint32_t Ai_DepositUsable(const AiDepositSite& site, uint32_t faction, WorldContext* world);
bool Ai_GuardCount(const AiDepositSite& site, uint32_t faction, WorldContext* world, uint32_t* count);
void Ai_CheckSurvival(uint32_t faction, WorldContext* world);
void Ai_DirectArmies(uint32_t faction, WorldContext* world);
void Ai_DirectFighter(const ModelDefinition* definition, Army* army, uint32_t faction, WorldContext* world);
void Ai_DirectBuilder(Army* army, uint32_t faction, WorldContext* world);
// Also sends the faction's pads' aircraft at the attacked army.
void Ai_LaunchAttack();

// Shared helpers of the two halves.
// The cell's point (x, y); false for a cell outside the world's field.
bool AiCell_Point(WorldContext* world, uint32_t cell, int32_t* x, int32_t* y);
// The root position of a runtime (x, y); false without a root.
bool AiRuntime_Point(uint32_t runtime, int32_t* x, int32_t* y);
int64_t Ai_Manhattan(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
int64_t Ai_Chebyshev(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// a / b truncating toward zero; 0 for b = 0, logged once per divisor name.
int64_t Ai_Divide(int64_t a, int64_t b, const char* divisor);

// A trace of the decisions for tests and replays (null: none). Each line
// says what was decided: "wish", "execute", "place", "order", "attack",
// "mission" (a pad's aircraft sent along with an attack).
extern void (*AiTraceHook)(const char* what, uint32_t faction, int64_t a, int64_t b, int64_t c);
