// The level script's and the tick's view of the world.
#include "session/level_world.h"

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// The trailer words behind the faction records.
static uint32_t* trailerWord(uint32_t offset) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&Factions) + sizeof(Factions.records) + offset);
}

// These return references into the faction table, so assigning through them changes the table
// itself. Bytes 12 and 20 lie behind the eight play state bytes at 4..11.
uint32_t& Tick_Number() { return *trailerWord(12); }
uint32_t& Tick_PulseCountWord() { return *trailerWord(20); }

uint8_t* LevelWorld_PlayStates() { return Factions.playState; }

// Each record packs its levels as four bits per faction, faction 0 lowest: for a = 3 the word is
// shifted right by 12. Both numbers are masked with 7, so 9 reads as faction 1 instead of leaving
// the table.
uint32_t LevelWorld_RelationLevel(uint32_t a, uint32_t b) { return (Factions.records[b & 7].relations >> (4 * (a & 7))) & 15; }

int32_t LevelWorld_FactionWord(uint32_t f, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(&Factions.records[f & 7], offset));
}

uint32_t LevelWorld_FactionColour(uint32_t f) { return Factions.records[f & 7].colour; }

// The army whose root node `object` is; null for other objects.
static Army* armyOfRoot(WorldObject* object) {
    // The kind is tested first because the owner is read as a ModelRuntime only for kind 0.
    if (object->kind != 0 || object->owner == 0) return nullptr;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    // Objects other than the runtime's root give null, so the counts below do not take in its
    // other nodes.
    if (runtime->army == 0 || Ptr32_ToPointer<WorldObject>(runtime->root) != object) return nullptr;
    return Ptr32_ToPointer<Army>(runtime->army);
}

// 0xFFFFFFFF means no class. It fails the range check of LevelWorld_ClassSettlesAsBuilding, so
// such an object never passes as a building.
static uint32_t runtimeClassOf(WorldObject* object) {
    if (object->kind != 0 || object->owner == 0) return 0xFFFFFFFFu;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    ModelDefinition* definition = ModelRuntime_Definition(runtime);
    return definition == nullptr ? 0xFFFFFFFFu : AssetBytes_Get32(definition, 76);
}

template <class Visit>
static void forEachObject(Visit visit) {
    WorldContext* world = Session_World();
    if (world == nullptr) return;
    // A visitor returns false to end the walk. The next link is read after the visit, so the
    // visitor must leave the current object's link readable.
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (!visit(object)) return;
    }
}

uint32_t LevelWorld_CountObjects(uint32_t mask, uint32_t asset, bool anyAsset) {
    uint32_t count = 0;
    forEachObject([&](WorldObject* object) {
        Army* army = armyOfRoot(object);
        // The range test comes before the shift and keeps it within the eight factions. A mask of
        // 0x06 counts factions 1 and 2.
        if (army != nullptr && army->faction < 8 && (mask & (1u << army->faction)) != 0 &&
            (anyAsset || army->asset == asset)) {
            ++count;
        }
        return true;
    });
    return count;
}

bool LevelWorld_ClassSettlesAsBuilding(uint32_t cls) {
    if (cls >= kRuntimeClassCount) return false;
    // The table holds one row of kRuntimeClassCount entries per slot. A class counts as a building
    // exactly when its settle entry is the address of ModelClass_SettleBuilding, so a class with
    // its own settle function would not be counted.
    return ModelClassHookTable[kSlotSettle * kRuntimeClassCount + cls] ==
           Ptr32_FromPointer(reinterpret_cast<const void*>(&ModelClass_SettleBuilding));
}

bool LevelWorld_FactionHasBuilding(uint32_t f) {
    bool found = false;
    forEachObject([&](WorldObject* object) {
        Army* army = armyOfRoot(object);
        if (army != nullptr && army->faction == f && LevelWorld_ClassSettlesAsBuilding(runtimeClassOf(object))) {
            found = true;
        }
        // The walk ends at the first match.
        return !found;
    });
    return found;
}

bool LevelWorld_AnyObjectOfClass(uint32_t cls) {
    bool found = false;
    forEachObject([&](WorldObject* object) {
        // An object without an army is passed over even when its class matches.
        if (armyOfRoot(object) != nullptr && runtimeClassOf(object) == cls) found = true;
        return !found;
    });
    return found;
}

uint64_t LevelWorld_SeenCells(uint32_t player, uint64_t* cells) {
    *cells = 0;
    WorldContext* world = Session_World();
    if (world == nullptr || world->fieldGrid == 0) return 0;
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    // Widened before multiplying, so a large field cannot overflow 32 bits.
    uint64_t total = static_cast<uint64_t>(grid->width) * grid->height;
    const FieldCell* cell = FieldGrid_Cells(grid);
    uint64_t seen = 0;
    // Bits 1 and 2 of the visibility byte are ignored: 0x06 counts as unseen, 0x01 as seen.
    for (uint64_t i = 0; i < total; ++i) seen += (cell[i].visibility[player & 7] & 0xF9) != 0 ? 1 : 0;
    *cells = total;
    return seen;
}

uint32_t LevelWorld_TickStep() { return static_cast<uint32_t>(TickStep); }

uint32_t LevelWorld_LocalFaction() {
    WorldContext* world = Session_World();
    // Without a world the answer is 0, which is also a valid faction number.
    return world == nullptr ? 0 : world->viewFaction;
}

void LevelWorld_RetireFaction(uint32_t f) {
    WorldContext* world = Session_World();
    if (world == nullptr || world->objects == 0) return;
    forEachObject([&](WorldObject* object) {
        Army* army = armyOfRoot(object);
        if (army != nullptr && army->faction == f) ModelRuntime_Deactivate(nullptr, army);
        return true;
    });
    // Only the counts are reset; the entries behind them stay as they are. The index is masked
    // here, while the walk above compares f unmasked.
    Factions.records[f & 7].readyCount = 0;
    Factions.records[f & 7].queueCount = 0;
}

void LevelWorld_MarkLocalEliminated() {
    if (InGamePageRoot == nullptr) return;
    static const uint32_t kWords[4] = {19796, 24060, 30408, 35988};
    // The bit is set with OR, so the other flags survive and a repeated call changes nothing.
    for (uint32_t offset : kWords) *reinterpret_cast<uint32_t*>(InGamePageRoot + offset) |= 8;
}

// The functions read the globals at each call, so a level record or player list that changes later
// is seen without installing again.
void LevelWorld_InstallFactionServices() {
    FactionServiceSlotTable& slots = FactionServiceSlots;
    slots.World = Session_World;
    slots.GameFlags = [] { return GameFlagWord; };
    slots.LevelImage = [] { return reinterpret_cast<const uint8_t*>(LevelRecord); };
    slots.TechnologyFile = [] { return static_cast<const uint8_t*>(TechnologyTable); };
    slots.StatisticsHistory = [] { return static_cast<FactionStatisticsRow*>(FactionStatisticsHistory); };
    slots.PlayerCount = [] { return LobbyPlayers_Used(); };
    slots.PlayerId = [](uint32_t i) { return i < kLobbyPlayerRecords ? LobbyPlayers[i].playerId : 0xFFFFFFFFu; };
    // Hands out the address inside the live player record, so the receiver can change the player's
    // faction; an index past the records gives null.
    slots.PlayerFaction = [](uint32_t i) { return i < kLobbyPlayerRecords ? &LobbyPlayers[i].faction : nullptr; };
    // The survivor's army texture and palette, as its own armies were made with.
    slots.ArmySkin_ForFaction = [](uint32_t faction, uint32_t* palette, uint32_t* texture) {
        // A faction outside the table gets a value-initialised pair, so both outputs are written
        // in either case.
        const ArmyGraphicsPair pair = faction < kArmyFactionCount ? FactionArmyGraphics[faction] : ArmyGraphicsPair{};
        *palette = pair.palette;
        *texture = pair.texture;
    };
    SelectionServiceSlots.World = Session_World;
}
