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
    uint8_t bytes3A0C[16];
    uint32_t levelDiplomacyFlags;  // 0x3A1C
};
static_assert(sizeof(FactionRecord) * 8 == 0x3A00);
static_assert(offsetof(FactionTable, playState) == 0x3A04);
static_assert(offsetof(FactionTable, levelDiplomacyFlags) == 0x3A1C);
static_assert(sizeof(FactionTable) == 0x3A20);

// The game's faction block.
extern FactionTable Factions;
