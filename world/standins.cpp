// Stand-ins of the world's command handlers (each records its call), and of
// the services the asset tables call (the lookups search the asset tables).
#include "world/standins.h"

#include <cstring>

#include "core/standin_calls.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"

void* PlayerSelectionBlockTable[256];

QORVANE_WORLD_HANDLERS(QORVANE_COMMAND_STANDIN)



#include "core/ptr32.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"

// Stand-ins of the class hooks of later parts of the world: the class ticks,
// the savegame links of factories and aircraft. Each does nothing.
#include "world/hook_tables.h"
#include "world/model_runtime.h"

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ResearchBuildingClass_Tick) X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick)       \
    X(SinkingClass_Tick) X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(Aircraft_Tick)           \
    X(AircraftPad_Tick) X(GateClass_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)

void FactoryClass_SaveLinks(ModelRuntime*, uint32_t) {}
void AircraftClass_SaveLinks(ModelRuntime*, uint32_t) {}
void FactoryClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void AircraftClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}


bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    return ModelHitTestHook != nullptr && ModelHitTestHook(y, x, object, view, depth);
}

// Stand-ins of the selection blocks, the control groups and the army
// textures and previews, which the armies call.
void Selection_ForgetArmy(Army* army) {
    const uint32_t link = Ptr32_FromPointer(army);
    for (void* block : PlayerSelectionBlockTable) {
        if (block == nullptr) continue;
        auto* slots = static_cast<uint32_t*>(block);
        for (uint32_t i = 0; i < 32; ++i) {
            if (slots[i] == link) slots[i] = 0;
        }
    }
}

void SelectionBlocks_ForgetPlacementUnit(Army* army) {
    const uint32_t link = Ptr32_FromPointer(army);
    for (void* block : PlayerSelectionBlockTable) {
        if (block == nullptr) continue;
        uint8_t* unit = static_cast<uint8_t*>(block) + kSelectionBlockPlacementUnit;
        if (AssetBytes_Get32(unit, 0) == link) AssetBytes_Put32(unit, 0, 0);
    }
}

void ControlGroups_ForgetArmy(Army* army) {
    const uint32_t link = Ptr32_FromPointer(army);
    for (FactionRecord& faction : Factions.records) {
        for (auto& group : faction.controlGroups) {
            for (uint32_t& member : group) {
                if (member == link) member = 0;
            }
        }
    }
}

uint32_t ArmyTexture_ApplyEmblem(uint32_t, void*) { return 0; }

uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId) {
    StandInService_Record("ArmyAsset_RenderPreview", {width, height, faction, assetId});
    return 0;
}
