// The savegame writer's link converters: armies, shot and effect slots, world
// objects, the faction table and the camera in the level record, each turning
// live addresses into the stored form in place (see savegame_links.h).
//
// Every converter reads only records of its own block and the live records
// of other pools (the writer restores each block before it converts the
// next), and every offset is taken with 32-bit wrap-around against the pool's
// base - 1, so a link that is not a record start stays recognisable to the
// loader's checks instead of being followed here.
#include "session/savegame_links.h"

#include <cstring>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/shot_asset.h"
#include "session/level_image.h"
#include "session/session_hooks.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

// A link as a stored offset against `base` (0 stays 0).
uint32_t offsetOf(uint32_t link, const void* base) {
    if (link == 0 || base == nullptr) return 0;
    return link - (Ptr32_FromPointer(base) - 1);
}

// An asset or definition link as its id (record word +8); 0 stays 0.
uint32_t idOf(uint32_t link) { return link == 0 ? 0 : AssetBytes_Get32(Ptr32_ToPointer<const void>(link), 8); }

}  // namespace

void Savegame_PrepareArmies() {
    if (ArmyPool == nullptr) return;
    for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
        Army& army = ArmyPool[i];
        if (army.node == 0) {
            std::memset(&army, 0, sizeof army);
            continue;
        }
        army.runtime = offsetOf(army.runtime, ModelRuntimePoolBase);
        army.node = offsetOf(army.node, WorldObjectPoolBase);
        army.target = offsetOf(army.target, ArmyPool);
        army.assigned = offsetOf(army.assigned, ArmyPool);
    }
}

void Savegame_PrepareShots() {
    if (ShotPool == nullptr) return;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        ShotSlot& slot = ShotPool[i];
        if (slot.node == 0) continue;
        slot.definition = idOf(slot.definition);
        slot.node = offsetOf(slot.node, WorldObjectPoolBase);
        slot.target = offsetOf(slot.target, ModelRuntimePoolBase);
        slot.owner = offsetOf(slot.owner, ArmyPool);
    }
    ShotPool[0].trailTimer = ~ShotPool[0].trailTimer;
}

void Savegame_PrepareEffects() {
    if (EffectPool == nullptr) return;
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        EffectSlot& slot = EffectPool[i];
        if (slot.node == 0) continue;
        slot.definition = idOf(slot.definition);
        slot.node = offsetOf(slot.node, WorldObjectPoolBase);
        if (slot.ownerKind == kEffectOwnerRuntime) {
            slot.owner = offsetOf(slot.owner, ModelRuntimePoolBase);
        } else if (slot.ownerKind == kEffectOwnerArmy) {
            slot.owner = offsetOf(slot.owner, ArmyPool);
        } else if (slot.ownerKind == kEffectOwnerCrater && slot.owner != 0) {
            slot.owner = Effect_CraterOwnerToSaved(slot.owner);
        }
    }
    EffectPool[0].age = ~EffectPool[0].age;
}

void Savegame_PrepareWorldObjects(WorldContext* world) {
    if (WorldObjectPoolBase == nullptr || world == nullptr) return;
    const uint32_t count = world->objectCount;
    for (uint32_t i = 0; i < count; ++i) {
        WorldObject& object = WorldObjectPoolBase[i];
        if ((object.flags & kObjectInUse) == 0) {
            std::memset(&object, 0, sizeof object);
            continue;
        }
        object.prev = offsetOf(object.prev, WorldObjectPoolBase);
        object.next = offsetOf(object.next, WorldObjectPoolBase);
        object.parent = offsetOf(object.parent, WorldObjectPoolBase);
        // The child words run from +204 to the record's end (13 at most).
        uint32_t* children = object.children;
        const uint32_t childWords = object.childCount < 13 ? object.childCount : 13;
        for (uint32_t c = 0; c < childWords; ++c) children[c] = offsetOf(children[c], WorldObjectPoolBase);
        object.world = 0;
        if (object.word92 != 0) object.word92 = object.word92 - Ptr32_FromPointer(DynamicLightTable) + 1;
        if (object.mesh != 0) object.mesh = AssetBytes_Get32(Ptr32_ToPointer<const void>(object.mesh), 184);
        switch (object.kind) {
            case kObjectModelNode: {
                const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object.owner);
                const Army* army = runtime != nullptr ? Ptr32_ToPointer<const Army>(runtime->army) : nullptr;
                object.owner = offsetOf(object.owner, ModelRuntimePoolBase);
                object.palette = 0;
                object.texture = army != nullptr ? army->faction : 0;
                break;
            }
            case kObjectShot:
                object.owner = offsetOf(object.owner, ShotPool);
                object.palette = 0;
                object.texture = 0;
                break;
            case kObjectEffect:
                object.owner = offsetOf(object.owner, EffectPool);
                object.palette = 0;
                object.texture = 0;
                break;
            default:
                break;
        }
    }
    if (count > 0) WorldObjectPoolBase[count - 1].tail[6] = offsetOf(world->objects, WorldObjectPoolBase);
}

void Savegame_PrepareFactions() {
    for (FactionRecord& record : Factions.records) {
        const uint32_t queued = record.queueCount < 64 ? record.queueCount : 64;
        for (uint32_t i = 0; i < queued; ++i) record.productionQueue[i] = idOf(record.productionQueue[i]);
        const uint32_t ready = record.readyCount < 64 ? record.readyCount : 64;
        for (uint32_t i = 0; i < ready; ++i) record.readyList[i] = idOf(record.readyList[i]);
        for (auto& group : record.controlGroups) {
            for (uint32_t& army : group) army = offsetOf(army, ArmyPool);
        }
    }
}

void Savegame_StoreCamera(LevelImage* level, WorldContext* world) {
    if (level == nullptr || world == nullptr) return;
    if (SessionHooks.Camera_GetPosition == nullptr || SessionHooks.Camera_GetAngles == nullptr) return;
    const uint32_t local = world->viewFaction;
    if (local < 1 || local > 7) return;
    int32_t eye[3];
    int32_t angles[3];
    SessionHooks.Camera_GetPosition(eye, world);
    SessionHooks.Camera_GetAngles(angles, world);
    LevelFactionBlock& block = level->factions[local - 1];
    std::memcpy(block.cameraEye, eye, sizeof eye);
    block.cameraValue = static_cast<uint32_t>(angles[0]);
    block.cameraAngles = (static_cast<uint32_t>(angles[1]) & 0xFFFF) | static_cast<uint32_t>(angles[2]) << 16;
}
