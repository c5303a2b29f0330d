// Stand-ins of the world's services that the asset tables call, until the
// shots, effects and technology come.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

// The effect definition with this id, or null with the id noted.
EffectDefinition* EffectDefinition_FindOrReport(uint32_t id);
// The shot definition with this id, or null with the id noted.
ShotDefinition* ShotDefinition_FindOrReport(uint32_t id);
// Stand-in: every faction can build every design.
bool TechTree_LacksForArmyAsset(uint32_t faction, ArmyAssetRecord* design);
// Stand-in: the first variant the node names (offset 32), whatever the
// faction; null with the id noted when it names no model.
ModelDefinition* FactionModel_Find(uint32_t faction, ArmyTreeNode* node);
