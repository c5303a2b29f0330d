// Factions: eight records of 1,856 bytes in one block of the program's data,
// saved as the start of a savegame's game data, followed by the play states
// and the level's diplomacy flags.
#pragma once

#include <cstddef>
#include <cstdint>

struct FactionRecord {
    int32_t stockA;        // 0
    int32_t capacityA;     // 4
    uint32_t incomeA;      // 8
    uint32_t gatheredA;    // 12
    int32_t stockB;        // 16
    int32_t capacityB;     // 20
    uint32_t incomeB;      // 24
    uint32_t gatheredB;    // 28
    uint32_t freeEnergy;   // 32
    uint32_t generatorCapacity;  // 36
    uint32_t energyUsed;   // 40
    uint32_t energyShort;  // 44
    uint32_t readyCount;   // 48
    uint32_t queueCount;   // 52
    uint32_t colour;       // 56
    uint32_t allies;       // 60: bit f: faction f is an ally
    uint32_t relations;    // 64: nibble f = level towards faction f
    uint32_t word68;
    uint32_t extractionRate;  // 72
    uint32_t stepCount;    // 76
    int32_t buildingAlertPlace[2];  // 80
    uint32_t buildingAlertTimer;    // 88
    int32_t unitAlertPlace[2];      // 92
    uint32_t unitAlertTimer;        // 100
    uint32_t energyAlertTimers[2];  // 104
    uint32_t aiWords112[2];         // 112
    uint32_t words120[4];
    uint32_t developmentScore;  // 136
    uint32_t armyValue;         // 140
    uint32_t economyScore;      // 144
    uint32_t combatScore;       // 148
    uint32_t exploredPercent;   // 152
    uint32_t technologyScore;   // 156
    uint32_t gatheredSixteenths[2];  // 160
    uint32_t unitsBuilt;        // 168
    uint32_t buildingsBuilt;    // 172
    uint32_t unitsLost;         // 176
    uint32_t buildingsLost;     // 180
    uint32_t unitsDestroyed;    // 184
    uint32_t buildingsDestroyed;  // 188
    uint32_t aiWishCache[8];    // 192
    uint32_t productionQueue[64];  // 224
    uint32_t readyList[64];        // 480
    uint32_t controlGroups[8][32];  // 736
    uint32_t technologies[8];      // 1760: 256 bits
    uint32_t relationTicks[8];     // 1792
    uint32_t threatCounters[8];    // 1824
};
static_assert(sizeof(FactionRecord) == 1856);
static_assert(offsetof(FactionRecord, freeEnergy) == 32 && offsetof(FactionRecord, colour) == 56);
static_assert(offsetof(FactionRecord, relations) == 64 && offsetof(FactionRecord, extractionRate) == 72);
static_assert(offsetof(FactionRecord, buildingAlertPlace) == 80 && offsetof(FactionRecord, unitAlertTimer) == 100);
static_assert(offsetof(FactionRecord, aiWords112) == 112 && offsetof(FactionRecord, developmentScore) == 136);
static_assert(offsetof(FactionRecord, gatheredSixteenths) == 160 && offsetof(FactionRecord, unitsBuilt) == 168);
static_assert(offsetof(FactionRecord, unitsLost) == 176 && offsetof(FactionRecord, buildingsDestroyed) == 188);
static_assert(offsetof(FactionRecord, aiWishCache) == 192 && offsetof(FactionRecord, productionQueue) == 224);
static_assert(offsetof(FactionRecord, readyList) == 480 && offsetof(FactionRecord, controlGroups) == 736);
static_assert(offsetof(FactionRecord, technologies) == 1760 && offsetof(FactionRecord, relationTicks) == 1792);
static_assert(offsetof(FactionRecord, threatCounters) == 1824);

struct FactionTable {
    FactionRecord records[8];
    uint32_t word3A00;
    uint8_t playState[8];          // 0x3A04: 0 not in the game, 1 in play, 2 and 3 out
    uint32_t tickNumber;           // 0x3A0C: the game's tick count
    uint32_t word3A10;
    uint32_t pulseCount;           // 0x3A14
    uint32_t word3A18;
    uint32_t levelDiplomacyFlags;  // 0x3A1C
};
static_assert(sizeof(FactionRecord) * 8 == 0x3A00);
static_assert(offsetof(FactionTable, playState) == 0x3A04);
static_assert(offsetof(FactionTable, tickNumber) == 0x3A0C && offsetof(FactionTable, pulseCount) == 0x3A14);
static_assert(offsetof(FactionTable, levelDiplomacyFlags) == 0x3A1C);
static_assert(sizeof(FactionTable) == 0x3A20);

// The game's faction block.
extern FactionTable Factions;

// Energy priority by runtime class 0..23: higher priorities are served first.
extern const uint32_t EnergyPriorityTable[24];

// Hits between factions: entry [attacker + 8 x victim]; a hit adds 256, every
// energy step keeps 7/8 of each.
extern uint32_t FactionHitCounters[64];

// One row of the statistics history, taken every 128 ticks: for factions
// 1..7 the pair (developmentScore, armyValue), each at least 0.
struct FactionStatisticsRow {
    int32_t pairs[7][2];
};
static_assert(sizeof(FactionStatisticsRow) == 56);
inline constexpr uint32_t kFactionStatisticsRows = 4096;

// Faction f is one of the eight (0..7); anything above indexes nothing.
inline bool Faction_IsValid(uint32_t f) { return f < 8; }
// Faction f (1..7) takes part in the game now.
inline bool Faction_InPlay(uint32_t f) { return f >= 1 && f <= 7 && Factions.playState[f] == 1; }
// Technology n (0..255) is owned by the 256-bit set; numbers above never are.
inline bool TechnologySet_Has(const uint32_t* set, uint32_t n) { return n < 256 && ((set[n >> 5] >> (n & 31)) & 1) != 0; }

struct WorldContext;
struct FieldGridHeader;

// What the factions read of the running session and call of the in-game
// interface. The session installs the first group, the program the second;
// an empty slot answers as said beside it.
struct FactionServiceSlotTable {
    // The running world (empty or null: none; no extraction, statistics of an
    // empty world, no local faction).
    WorldContext* (*World)();
    // GameFlagWord (empty: 0).
    uint32_t (*GameFlags)();
    // The running level record, 2,048 bytes at least (empty or null: none).
    const uint8_t* (*LevelImage)();
    // The loaded technology file: a 512-byte header, then 256 rows of 64
    // bytes (empty or null: every row reads as zeros).
    const uint8_t* (*TechnologyFile)();
    // The statistics history of 4,096 rows (empty or null: none kept).
    FactionStatisticsRow* (*StatisticsHistory)();
    // The session player list: its count, each entry's player id and the
    // faction it controls (empty: no list).
    uint32_t (*PlayerCount)();
    uint32_t (*PlayerId)(uint32_t index);
    uint32_t* (*PlayerFaction)(uint32_t index);

    // The in-game interface (empty: nothing shown).
    void (*AlertList_Insert)(uint32_t flag, uint32_t zero, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                             uint32_t priority, uint32_t number);
    void (*ReadyListPanel_Refresh)(WorldContext* world);
    void (*ConstructionMenu_Refresh)(WorldContext* world);
    void (*ProductionMenu_Refresh)(WorldContext* world);
    void (*DiplomacyPanel_Refresh)(WorldContext* world);
    // The army texture and palette of a faction, which a merge gives the
    // absorbed faction's armies (empty: 0 and 0, no texture).
    void (*ArmySkin_ForFaction)(uint32_t faction, uint32_t* palette, uint32_t* texture);
};
extern FactionServiceSlotTable FactionServiceSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_FACTION_SERVICE_SLOTS(SLOT, KEPT)                                                                     \
    SLOT(World) SLOT(GameFlags) SLOT(LevelImage) SLOT(TechnologyFile) SLOT(StatisticsHistory) SLOT(PlayerCount)       \
    SLOT(PlayerId) SLOT(PlayerFaction) SLOT(AlertList_Insert) SLOT(ReadyListPanel_Refresh)                            \
    SLOT(ConstructionMenu_Refresh) SLOT(ProductionMenu_Refresh) SLOT(DiplomacyPanel_Refresh)                          \
    SLOT(ArmySkin_ForFaction)

// The slots' answers with their empty forms.
WorldContext* FactionServices_World();
uint32_t FactionServices_GameFlags();
uint32_t FactionServices_LocalFaction();
void FactionServices_PostAlert(uint32_t flag, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                               uint32_t priority, uint32_t number);

// --- energy, extraction and statistics ---
// The whole energy step of tick sub-step 0.
void FactionEnergy_Update();
// One resource kind's extraction (kind 0: mask 2048, kind 1: mask 4096).
void FactionResources_Extract(FieldGridHeader* grid, uint32_t mask, uint32_t kind);
void FactionStats_Update(uint32_t faction, WorldContext* world);
// What each faction lost to no enemy since the game was started or loaded:
// the losses that counted as no other faction's kill (its own shots or
// vehicles, deep water, hard landings), so that the results can say whose
// they were. Kept beside the faction table, not in it: saves and the state
// hash stay as they are, and a loaded game counts from 0 again.
struct FactionLossCounts {
    uint32_t units[8];
    uint32_t buildings[8];
};
extern FactionLossCounts FactionLostToNoEnemy;
// At a new game's start and after a load: nothing lost yet.
void FactionLostToNoEnemy_Reset();
// The faction's control group (1..8) that holds the army, 0 when none.
struct Army;
uint32_t FactionGroups_FindArmy(const Army* army);
