// The world's functions behind the terrain's slots (see the header).
#include "world/terrain_slots.h"

#include "terrain/path_world_slots.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_list.h"
#include "world/selection.h"

// Fills the table in one assignment; the army pool goes in as a small function that reads the
// global when called, so a pool set after installation is still seen.
void World_InstallTerrainSlots() {
    PathWorldSlots = {
        .ArmyPool = [] { return ArmyPool; },
        .Army_SetMoveTarget = Army_SetMoveTarget,
        .SelectionLink_Army = SelectionLink_Army,
        .ModelClass_SlotWord = ModelClass_SlotWord,
        .WorldModelList_First = WorldModelList_First,
        .WorldModelList_Next = WorldModelList_Next,
    };
}
