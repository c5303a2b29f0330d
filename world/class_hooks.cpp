// The class hooks whose work is record keeping: the empty hooks, the Create
// hooks (and the generator's Destroy), the FrameSounds hooks and the world's
// sound operations they use.
#include <algorithm>

#include "audio/positional.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_visibility.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// Sets up the runtime words and root nodes of newly created models, keeps the faction capacity
// totals in step with them, and turns runtime state into sounds. Create hooks write the starting
// values that the class ticks and the FrameSounds hooks later read. The FrameSounds hooks pick a
// definition word holding a sound index and hand it to Loop, while single sounds go through
// World_PlaySoundIndex; both paths meet in AudibleRow, which decides whether anything is heard.
// Words are addressed by byte offset, and the same offset means different things in different
// classes.
static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
static int32_t GetSigned(const void* record, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(record, offset));
}
static WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
static WorldObject* RootOf(const ModelRuntime* runtime) { return ObjectAt(runtime->root); }
static int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }

// The node in child slot `slot` of `node`, or null (also for a null node).
static WorldObject* ChildOf(const WorldObject* node, uint32_t slot) {
    if (node == nullptr || slot >= 6 || slot >= node->childCount) return nullptr;
    return ObjectAt(node->children[slot]);
}

void ModelClass_NoTick(WorldContext*, ModelRuntime*) {}
void ModelClass_NoFrameSounds(WorldContext*, ModelRuntime*) {}
void ModelClass_NoSaveLinks(ModelRuntime*, uint32_t) {}
void ModelClass_NoLoadLinks(ModelRuntime*, ModelDefinition*) {}
void ModelClass_NoCreate(ModelDefinition*, ModelRuntime*) {}
void ModelClass_NoDestroy(ModelDefinition*, ModelRuntime*) {}
bool PlacementCheck_NeverBlocked(WorldContext*, ModelRuntime*) { return false; }

// --- Create and Destroy hooks ---

static void StartScroll(WorldObject* root, uint32_t texture) {
    // A missing root is skipped quietly. The texture is not tested, so a caller passing 0 still
    // gets the scroll flag; callers that want no scrolling must check first.
    if (root == nullptr) return;
    root->flags |= kObjectScroll;
    root->scrollTexture = texture;
    root->scrollOffsets[0] = root->scrollOffsets[1] = 0;
}

void TrackedUnitClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    WorldObject* root = RootOf(runtime);
    // A zero first word means no scrolling at all, and the second texture is considered only when
    // the first is present.
    if (Get(definition, 440) == 0) return;
    StartScroll(root, Get(definition, 440));
    if (Get(definition, 444) == 0) return;
    root->scrollTexture2 = Get(definition, 444);
    root->scrollOffsets2[0] = root->scrollOffsets2[1] = 0;
    root->flags |= kObjectScroll | kObjectScroll2;
}

void WalkerClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    // These words start at the limits of a signed 32-bit value, -2147483648 here and 2147483647
    // for words 120 and 232, so clearing the whole block to 0 would not be the same.
    for (uint32_t offset : {104u, 108u, 112u, 116u}) Word(runtime, offset) = static_cast<int32_t>(0x80000000u);
    Word(runtime, 168) = Word(runtime, 172) = Word(runtime, 184) = 0;
    Word(runtime, 120) = 0x7FFFFFFF;
    Word(runtime, 232) = 0x7FFFFFFF;
    // The two leg nodes; a model without them keeps zeros.
    const WorldObject* leg = ChildOf(RootOf(runtime), 0);
    const WorldObject* foot = ChildOf(leg, 0);
    Word(runtime, 176) = leg != nullptr ? leg->localOffset[1] : 0;
    Word(runtime, 180) = foot != nullptr ? foot->localOffset[1] : 0;
    // The four words are widened to 64 bits so that the products in the pace formula do not
    // overflow.
    const int64_t b = GetSigned(definition, 12), c = GetSigned(definition, 192);
    const int64_t d = GetSigned(definition, 196), e = GetSigned(definition, 24);
    int32_t pace = 0;
    // Both words are divisors below, b in the second term and c in the first, so either one being
    // 0 has to be caught here. The message is logged once for all walker definitions together.
    if (b == 0 || c == 0) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("model: walker definition %u has a step word of 0, its pace is 0", Get(definition, 8));
        }
    } else {
        // The division order matters, as each step truncates. With b = 2, c = 8, d = 8 and e = 4
        // the first term is 8192 / 8 * 16 / 8 = 2048, the second is 32 / 8 = 4, and the pace is
        // 2044.
        pace = static_cast<int32_t>((b * 4096) / c * (c + d) / c - (e * c) / (b * 4));
    }
    Word(runtime, 16) = pace;
    Word(runtime, 208) = pace;
}

void LauncherClass_Create(ModelDefinition*, ModelRuntime* runtime) {
    // Nine words: the eight tube countdowns at 96 to 124 and the cooldown at 128.
    for (uint32_t offset = 96; offset <= 128; offset += 4) Word(runtime, offset) = 0;
    const WorldObject* tubes = ChildOf(ChildOf(RootOf(runtime), 0), 0);
    const void* mesh = tubes != nullptr ? Ptr32_ToPointer<const void>(tubes->mesh) : nullptr;
    for (uint32_t i = 0; i < 8; ++i) {
        // Only the result of the lookup is used, as no destination is passed. A tube without an
        // entry in the mesh, or a launcher without the mesh, starts at -1 instead of 0.
        if (mesh == nullptr || !ModelDefinition_CopyKeyedEntry(i, 2, mesh, nullptr)) Word(runtime, 96 + 4 * i) = -1;
    }
}

void RuntimeClass11_Create(ModelDefinition*, ModelRuntime* runtime) {
    for (uint32_t offset : {184u, 116u, 100u, 104u}) Word(runtime, offset) = 0;
}

void SinkingClass_Create(ModelDefinition*, ModelRuntime* runtime) { Word(runtime, 96) = 0; }

void FactoryClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    Word(runtime, 184) = 0;
    // Bit 0 marks the rally point as unset. Words 120 and 124, which would hold it, are not
    // written here, so the bit must be set before anything reads them.
    Word(runtime, 188) = 1;
    for (uint32_t offset : {116u, 108u, 100u, 104u}) Word(runtime, offset) = 0;
    StartScroll(RootOf(runtime), Get(definition, 192));
}

static FactionRecord* FactionOf(const ModelRuntime* runtime) {
    const Army* army = Ptr32_ToPointer<Army>(runtime->army);
    // Faction numbers above 7 are charged to record 7, so 9 and 7 share one total. Without an army
    // the result is null, and the callers then leave the totals alone.
    return army != nullptr ? &Factions.records[std::min<uint32_t>(army->faction, 7)] : nullptr;
}

// Preview armies are made at this coordinate.
static constexpr int32_t kPreviewArmyY = 0x6000000;

// The store-capacity step of extractors and stores, then the removal of the
// fill part (slot `slot` of the root) outside previews.
static void AddStoreCapacity(const ModelDefinition* definition, ModelRuntime* runtime, uint32_t slot) {
    if (FactionRecord* faction = FactionOf(runtime); faction != nullptr) {
        int32_t& capacity = Get(definition, 192) == 0 ? faction->capacityA : faction->capacityB;
        // Added as unsigned, so an overflowing total wraps instead of being undefined.
        capacity = static_cast<int32_t>(static_cast<uint32_t>(capacity) + Get(definition, 196));
    }
    const Army* army = Ptr32_ToPointer<Army>(runtime->army);
    if (army != nullptr && army->destination[1] == kPreviewArmyY) return;
    WorldObject* part = ChildOf(RootOf(runtime), slot);
    if (part == nullptr) return;
    // The part goes with its own subtree; mounting points on it go too.
    ModelNode_FreeTree(part);
    // Must run after the tree is freed: an entry whose node is no longer marked in use pointed
    // into the removed part, and its link is cleared so that nothing follows it later. Entries on
    // the remaining nodes keep their links.
    for (uint32_t i = 0; i < runtime->attachmentCount && i < 6; ++i) {
        AttachmentEntry& entry = runtime->attachments[i];
        const WorldObject* node = ObjectAt(entry.node);
        if (node != nullptr && (node->flags & kObjectInUse) == 0) entry.node = 0;
    }
}

void ExtractorClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    Word(runtime, 96) = 0;
    // Slot 3 lies beyond slots 0 to 2, which the parts step turns and slides.
    AddStoreCapacity(definition, runtime, 3);
}

// Removes slot 1 and leaves slot 0, the indicator that StoreClass_Tick moves.
void StoreClass_Create(ModelDefinition* definition, ModelRuntime* runtime) { AddStoreCapacity(definition, runtime, 1); }

void GeneratorClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    // The counterpart of GeneratorClass_Destroy. Both read definition word 192 and find the record
    // through the army, so a change of the amount or the offset must be made in both or the total
    // drifts.
    if (FactionRecord* faction = FactionOf(runtime); faction != nullptr)
        faction->generatorCapacity += Get(definition, 192);
}

void GeneratorClass_Destroy(ModelDefinition* definition, ModelRuntime* runtime) {
    // The army link must still be in place when this runs; without it nothing is subtracted. The
    // record is that of the army's faction at this moment.
    if (FactionRecord* faction = FactionOf(runtime); faction != nullptr)
        faction->generatorCapacity -= Get(definition, 192);
}

void RuntimeClass17_Create(ModelDefinition*, ModelRuntime* runtime) {
    const WorldObject* root = RootOf(runtime);
    Word(runtime, 96) = 0x4000;
    Word(runtime, 112) = 24;
    // Records the heading and the x and y position the root has at creation.
    Word(runtime, 100) = root->heading;
    Word(runtime, 104) = root->matrix.m[9];
    Word(runtime, 108) = root->matrix.m[10];
    // Starts at 6 with three or more children and at 0 with fewer.
    Word(runtime, 184) = root->childCount >= 3 ? 6 : 0;
}

void AircraftClass_Create(ModelDefinition*, ModelRuntime* runtime) {
    Word(runtime, 96) = 0;
    Word(runtime, 184) = 0;
    if (WorldObject* body = ChildOf(RootOf(runtime), 0); body != nullptr) body->localOffset[2] = 4096;
}

void AircraftPadClass_Create(ModelDefinition* definition, ModelRuntime* runtime) {
    // Clears 21 words, among them 172 and 176, which AircraftPadClass_FrameSounds tests, so a new
    // pad makes neither of its sounds.
    for (uint32_t offset = 100; offset <= 180; offset += 4) Word(runtime, offset) = 0;
    Word(runtime, 220) = 0;
    StartScroll(RootOf(runtime), Get(definition, 192));
}

void RuntimeClass23_Create(ModelDefinition*, ModelRuntime* runtime) {
    Word(runtime, 184) = 0;
    Word(runtime, 96) = 0;
}

// --- world sounds ---

// The looping-sound row of a sound index, when the index is in range, the
// world has a sound table with a row there, and the node is not hidden from
// the view player; else null.
static LoopingSoundRow* AudibleRow(WorldContext* world, const WorldObject* node, uint32_t index) {
    // Index 0 stands for no sound, so a definition word left at 0 stays silent.
    if (index == 0 || index >= world->soundCount || world->soundTable == 0 || node == nullptr) return nullptr;
    const uint8_t* table = Ptr32_ToPointer<const uint8_t>(world->soundTable);
    // Table entries are 8 bytes apart and begin with the link to the row: index 3 is read at byte
    // 24. The 64-bit factor keeps a large index from wrapping the offset.
    LoopingSoundRow* row = Ptr32_ToPointer<LoopingSoundRow>(AssetBytes_Get32(table, 8ull * index));
    if (row == nullptr) return nullptr;
    if (FieldVisibility_IsHidden(node->matrix.m[10], node->matrix.m[9], world)) return nullptr;
    return row;
}

static FixedVector PositionOf(const WorldObject* node) {
    return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
}

void World_UpdateLoopingSound(WorldContext* world, const ModelDefinition* definition, const WorldObject* node,
                              uint32_t index) {
    if (LoopingSoundRow* row = AudibleRow(world, node, index); row != nullptr) {
        const FixedVector position = PositionOf(node);
        // Takes the whole row, since the volumes belong to a sound that keeps running;
        // World_PlaySoundIndex passes only the row's sample.
        PositionalSound_SetLoopingVolumes(Get(definition, 124), Get(definition, 120), &position, row);
    }
}

void World_PlaySoundIndex(WorldContext* world, const ModelDefinition* definition, const WorldObject* node,
                          uint32_t index) {
    if (LoopingSoundRow* row = AudibleRow(world, node, index); row != nullptr) {
        const FixedVector position = PositionOf(node);
        PositionalSound_Play(Get(definition, 124), Get(definition, 120), &position, &row->sample);
    }
}

void World_PlayModelSound(WorldContext* world, const ModelDefinition* definition, const WorldObject* node) {
    // Word 620 is also what FactoryClass_PlayDoorSound uses, so gates and factory doors take their
    // sound from the same place.
    World_PlaySoundIndex(world, definition, node, Get(definition, 620));
}

void World_PlaySoundAt(ModelRuntime* runtime, uint32_t index, WorldContext* world) {
    World_PlaySoundIndex(world, ModelRuntime_Definition(runtime), RootOf(runtime), index);
}

void FactoryClass_PlayDoorSound(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition) {
    World_PlaySoundIndex(world, definition, RootOf(runtime), Get(definition, 620));
}

// --- FrameSounds hooks ---

static void Loop(WorldContext* world, ModelRuntime* runtime, uint32_t soundOffset) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    World_UpdateLoopingSound(world, definition, RootOf(runtime), Get(definition, soundOffset));
}
static bool Powered(const ModelRuntime* runtime) { return (runtime->state & kRuntimeUnpowered) == 0; }
static bool Researching(const ModelRuntime* runtime) { return (runtime->state & kRuntimeResearching) != 0; }

void MovingUnitClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    const bool turning = Word(runtime, 20) != 0;
    // Turning runs both loops, word 216 here and word 208 below; a nonzero word 16 without turning
    // runs only the second.
    if (turning) Loop(world, runtime, 216);
    if (turning || Word(runtime, 16) != 0) Loop(world, runtime, 208);
}

void TurningPartClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    if (Word(runtime, 20) != 0 || Word(runtime, 24) != 0) Loop(world, runtime, 216);
}

void PoweredBuildingClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    if (Powered(runtime)) Loop(world, runtime, 428);
}

void ResearchBuildingClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    // Needs both conditions: the researching bit here and power in the called hook.
    if (Researching(runtime)) PoweredBuildingClass_FrameSounds(world, runtime);
}

void RuntimeClass11_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    // State 1 is producing, so an idle but powered producer stays silent unless it is researching.
    if (Powered(runtime) && (Researching(runtime) || Word(runtime, 184) == 1)) Loop(world, runtime, 428);
}

void FactoryClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    if (Powered(runtime) && (Researching(runtime) || Word(runtime, 184) == 1)) Loop(world, runtime, 428);
    // States 2 to 4 are opening, waiting and closing. This loop does not ask for power and can run
    // beside the one above when the factory is also researching.
    if (Word(runtime, 184) >= 2) Loop(world, runtime, 628);
}

void AircraftClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) { Loop(world, runtime, 428); }

void AircraftPadClass_FrameSounds(WorldContext* world, ModelRuntime* runtime) {
    if (Powered(runtime) && (Researching(runtime) || Word(runtime, 172) == 1)) Loop(world, runtime, 428);
    // Both 0 and 6 are silent states; any other value runs the loop, with or without power.
    if (Word(runtime, 176) != 0 && Word(runtime, 176) != 6) Loop(world, runtime, 628);
}
