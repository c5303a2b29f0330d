// The work of a simulation step: the object walk, the level script and the
// eight sub-steps, and the terrain editor's step.
#include "core/ptr32.h"
#include "session/level_image.h"
#include "session/level_script.h"
#include "session/level_world.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_water.h"
#include "terrain/standins_session.h"
#include "world/computer_player.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/world_object.h"

// Supplies the work that GameSession_RunStep calls through TickSteps once
// TickSteps_InstallDefaults has filled the table. The object walk runs on each unpaused game tick,
// while the sub-steps take turns over eight ticks; the terrain editor runs editorStep instead of
// all of them. Each step function here asks for the session's world again and leaves out the work
// that needs it when the world or its field grid is absent.
static FieldGridHeader* gridOf(WorldContext* world) { return Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid); }

static void worldObjectsTick() {
    WorldContext* world = Session_World();
    if (world != nullptr) WorldObjectList_CallHooks(kHookTick, world);
}

static void subStepEnergy() {
    WorldContext* world = Session_World();
    // These three calls run without a world too; only the day cycle below depends on one.
    FactionEnergy_Update();
    if (SessionHooks.HudResources_Update != nullptr) SessionHooks.HudResources_Update();
    Diplomacy_ExchangeAlliedTechs();
    if (world != nullptr) FieldShading_UpdateDayCycle(LevelLight_Of(LevelRecord), Tick_Number(), world);
}

static void subStepWaterForward() {
    WorldContext* world = Session_World();
    if (world != nullptr && world->fieldGrid != 0) FieldWater_TickForward(gridOf(world));
}

static void subStepWaterBackward() {
    WorldContext* world = Session_World();
    if (world != nullptr && world->fieldGrid != 0) FieldWater_TickBackward(gridOf(world));
}

static void subStepComputerPlayers() {
    WorldContext* world = Session_World();
    if (world != nullptr) Ai_Step(world);
}

static void subStepFade() {
    WorldContext* world = Session_World();
    if (world == nullptr || world->fieldGrid == 0) return;
    FieldVisibility_FadeDisplay(world->viewFaction % 8, gridOf(world));
    if (world->objects != 0) {
        // With objects present the light hooks run between two fades, so this sub-step fades the
        // display twice; a world without objects gets one fade.
        WorldObjectList_CallHooks(kHookUpdateLight, world);
        FieldVisibility_FadeDisplay(world->viewFaction % 8, gridOf(world));
    }
}

static void subStepRings() {
    WorldContext* world = Session_World();
    if (world != nullptr) PathGrid_RemarkAllRings(world);
}

static void subStepRebuild() {
    WorldContext* world = Session_World();
    if (world == nullptr || world->fieldGrid == 0) return;
    FieldGridHeader* grid = gridOf(world);
    // Clearing comes first because it would wipe the reveals that follow: the map-wide one and the
    // objects' vision hooks. Light, the fade and the path grid come after vision and, like it, are
    // skipped when the world has no objects.
    FieldVisibility_ClearCurrent(grid);
    if ((GameFlagWord & kGameFlagMapRevealed) != 0) FieldVisibility_RevealAll(world->viewFaction % 8, grid);
    if (world->objects != 0) {
        WorldObjectList_CallHooks(kHookRevealVision, world);
        WorldObjectList_CallHooks(kHookUpdateLight, world);
        FieldVisibility_FadeDisplay(world->viewFaction % 8, grid);
        PathGrid_BuildFromField(world);
    }
}

static void editorStep() {
    WorldContext* world = Session_World();
    uint32_t tick = Tick_Number();
    if (world == nullptr || (tick & 1) != 0) return;
    // Every model node on the edited ground again, composed anew.
    WorldObjectList_PutModelsOnGround(world);
    // Odd ticks have already returned, so both remainders are even. Rings are remarked at ticks 16
    // and 32, regions refreshed two ticks later at 18 and 34, never both in one step.
    if (tick % 16 == 0) PathGrid_RemarkAllRings(world);
    if (tick % 16 == 2) PathGrid_RefreshRegions();
}

void TickSteps_InstallDefaults() {
    LevelWorld_InstallFactionServices();
    TickSteps.WorldObjectsTick = worldObjectsTick;
    TickSteps.LevelScript = LevelScript_Evaluate;
    TickSteps.SubStep[0] = subStepEnergy;
    TickSteps.SubStep[1] = subStepWaterForward;
    // Computer players take slots 2 and 6, so they step every four ticks; the two water passes in
    // slots 1 and 5 likewise alternate four ticks apart.
    TickSteps.SubStep[2] = subStepComputerPlayers;
    TickSteps.SubStep[3] = subStepFade;
    TickSteps.SubStep[4] = subStepRings;
    TickSteps.SubStep[5] = subStepWaterBackward;
    TickSteps.SubStep[6] = subStepComputerPlayers;
    TickSteps.SubStep[7] = subStepRebuild;
    TickSteps.EditorStep = editorStep;
    // The terrain editor's commands act on the running session's world.
    TerrainHook_RunningWorld = Session_World;
}
