// Technologies: the per-faction 256-bit sets, the level's technology table,
// granting with the implied chain, research, the availability tests of the
// build menus, the model variant a faction builds, and the per-level values
// of the computer player.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;

// A row of the technology table (64 bytes); all zeros without a table.
struct TechnologyRow {
    uint32_t prerequisites[8];  // 0: 256 bits
    uint32_t researchValue32;   // 32: copied to the researching runtime's +272
    uint32_t researchValue36;   // 36: copied to +268
    uint32_t duration;          // 40: ticks
    uint32_t implied;           // 44: granted together with this one
    uint32_t announcement;      // 48: clip for the local faction (0 none)
    uint32_t kind;              // 52: 2 and 3 are collected into sets
    uint32_t unused[2];
};
static_assert(sizeof(TechnologyRow) == 64);

// The row of technology n (0..255); a zero row for numbers above or without a table.
const TechnologyRow& TechTree_Row(uint32_t technology);

// The per-level values for the computer player.
struct TechLevelValues {
    uint32_t healthMaxima[8];  // by target class, at least 1
    uint32_t speedMaximum;     // of mobile models
    uint32_t kind2[8];         // technologies whose row kind is 2
    uint32_t kind3[8];         // ... 3
};
extern TechLevelValues TechTreeLevels;

void TechTree_Grant(int32_t y, int32_t x, uint32_t technology, uint32_t faction);
bool TechTree_Lacks(uint32_t technology, uint32_t faction);
bool TechTree_CanResearch(uint32_t technology, uint32_t faction);
void TechTree_StartResearch(uint32_t technology, ModelRuntime* runtime);
bool TechTree_LacksForArmyAsset(uint32_t faction, ArmyAssetRecord* design);
bool TechTree_PrerequisitesMissing(const uint32_t* technologies, const ArmyTreeNode* node);
bool TechTree_LacksModelTech(const uint32_t* technologies, uint32_t modelId);
uint32_t FactionModel_Choose(uint32_t faction, const ArmyTreeNode* node);
// The chosen model's definition; null with the id noted (error 62) when
// none exists: callers then skip what they wanted.
ModelDefinition* FactionModel_Find(uint32_t faction, ArmyTreeNode* node);
void TechTree_GrantForModelTree(uint32_t faction, const ArmyTreeNode* node);
void TechTree_GrantForAsset(uint32_t faction, const ArmyAssetRecord* design);
// Once when a game starts; 0.
uint32_t TechTree_ComputeLevels();
