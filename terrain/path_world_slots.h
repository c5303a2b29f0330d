// What the path grid, the path search and the path reservations ask of the
// world above them: the armies' pool and move orders, the armies that
// selection slots name, the model classes' path hooks and the world's list
// of models. They read the world's records themselves (world/world_records.h)
// and call it only through this table, which the program fills before a
// level starts (World_InstallTerrainSlots, app/wiring.cpp). An empty slot
// answers as its comment says, so the terrain runs alone in its tests.
#pragma once

#include <cstdint>

struct Army;
struct ModelRuntime;
struct WorldContext;
struct WorldObject;

struct PathWorldSlotTable {
    // The level's pool of kArmyPoolCount armies (ArmyPool); empty or without
    // a level: null, so that no army counts as one of the pool.
    Army* (*ArmyPool)();
    // Gives the army the move target (y, x) (Army_SetMoveTarget); empty: nothing.
    void (*Army_SetMoveTarget)(int32_t y, int32_t x, Army* army);
    // The army a selection slot's link names, or null (SelectionLink_Army); empty: null.
    Army* (*SelectionLink_Army)(uint32_t link);
    // The code word of hook `slot` of the runtime's model class
    // (ModelClass_SlotWord); empty: 0, and no hook is called.
    uint32_t (*ModelClass_SlotWord)(uint32_t slot, const ModelRuntime* runtime);
    // The first model node of the world's list and the one after `object`,
    // null at the end (WorldModelList_First, WorldModelList_Next); empty: none.
    WorldObject* (*WorldModelList_First)(const WorldContext* world);
    WorldObject* (*WorldModelList_Next)(const WorldContext* world, const WorldObject* object);
};
extern PathWorldSlotTable PathWorldSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_PATH_WORLD_SLOTS(SLOT, KEPT)                                                                          \
    SLOT(ArmyPool) SLOT(Army_SetMoveTarget) SLOT(SelectionLink_Army) SLOT(ModelClass_SlotWord)                        \
    SLOT(WorldModelList_First) SLOT(WorldModelList_Next)
