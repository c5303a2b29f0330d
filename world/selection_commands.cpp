// The in-game command handlers on the selection blocks: selections, group
// orders, control groups, pad missions, production lists, upgrades, chat,
// marked cells, deletion and the placement unit. Each runs for the sending
// player on every machine in the same tick; only the view services of
// SelectionServiceSlots are called for the local player alone.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fixedmath.h"
#include "core/index_check.h"
#include "core/log.h"
#include "core/net_mode.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/locomotion.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

namespace {

// Set by the first chat offset that is out of range and not reset here, so repeated bad offsets
// leave a single log line. The atomic exchange in ChatCommand_AppendText tests and sets it in one
// step.
std::atomic<bool> chatOffsetLogged;

ModelRuntime* RuntimeOf(const Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }
const ModelDefinition* DefinitionOf(const Army* army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    return runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
}
// A model without runtime or definition reads as class 0xFFFFFFFF, which equals none of the
// classes compared in these handlers. A match on 13 or 22 therefore also proves that the runtime
// exists, and some callers use RuntimeOf unchecked on that ground.
uint32_t ClassOf(const Army* army) {
    const ModelDefinition* definition = DefinitionOf(army);
    return definition != nullptr ? AssetBytes_Get32(definition, 76) : 0xFFFFFFFFu;
}
// An army without a definition counts as not mobile. LoneFactory still turns it away, because its
// class test fails as well.
bool IsMobile(const Army* army) {
    const ModelDefinition* definition = DefinitionOf(army);
    return definition != nullptr && AssetBytes_Get32(definition, 24) != 0;
}
WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
// Callers add in 64 bits and cut the result to 32 here, so an overflow wraps the same way on each
// machine instead of being undefined signed arithmetic: 0x7FFFFFFF + 1 becomes -2147483648.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// The running world (the session installs the slot).
WorldContext* SessionWorld() { return SelectionServiceSlots.World != nullptr ? SelectionServiceSlots.World() : nullptr; }
bool IsLocalPlayer(uint32_t player) {
    const WorldContext* world = SessionWorld();
    return world != nullptr && world->localPlayer == player;
}
bool IsLocalFaction(uint32_t faction) {
    const WorldContext* world = SessionWorld();
    return world != nullptr && world->viewFaction == faction;
}

// The HUD and construction menu of the local player after a selection change.
void RefreshIfLocal(uint32_t player) {
    if (!IsLocalPlayer(player)) return;
    if (SelectionServiceSlots.Hud_Refresh != nullptr) SelectionServiceSlots.Hud_Refresh();
    // IsLocalPlayer has already found a world, so the pointer handed on here is not null.
    if (SelectionServiceSlots.ConstructionMenu_Refresh != nullptr) {
        SelectionServiceSlots.ConstructionMenu_Refresh(SessionWorld());
    }
}
// The test is on the viewed faction, not on the sender: any machine looking at this faction
// redraws its list, whichever player gave the command.
void RefreshReadyListIfLocal(uint32_t faction) {
    if (IsLocalFaction(faction) && SelectionServiceSlots.ReadyListPanel_Refresh != nullptr) {
        SelectionServiceSlots.ReadyListPanel_Refresh(SessionWorld());
    }
}

// The selected armies of the block's own faction, in slot order; the orders
// skip every other army (the interface never orders such a selection).
template <class F>
void ForEachOwnSelected(PlayerSelectionBlock* block, F&& f) {
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        // The link is read when its slot is reached, so a change the callback makes to later slots
        // is seen by the rest of the walk.
        Army* army = SelectionLink_Army(block->selection[slot]);
        if (army != nullptr && army->faction == block->faction) f(army);
    }
}

// The army of a listed model node: the one whose root node it is.
Army* ListedArmy(WorldObject* object) {
    // A model may own several nodes in the list. The army is returned just for the node it names
    // as its own, and only if runtime and army point at each other; the other nodes give null.
    // This is what makes each army turn up once.
    if (object->owner == 0) return nullptr;
    const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    Army* army = SelectionLink_Army(runtime->army);
    if (army != nullptr && army->node == Ptr32_FromPointer(object) && army->runtime == object->owner) return army;
    return nullptr;
}

// The models of the world, each once (its root node), in list order.
template <class F>
void ForEachArmyInList(F&& f) {
    const WorldContext* world = SessionWorld();
    if (world == nullptr) return;
    // The callback returns false to end the walk. The next object is fetched from the current one
    // after the callback has run, so a callback must not destroy the army or take its node off the
    // list.
    for (WorldObject* object = WorldModelList_First(world); object != nullptr; object = WorldModelList_Next(world, object)) {
        if (Army* army = ListedArmy(object); army != nullptr && !f(army)) return;
    }
}

// The armies of the faction and asset, in list order: from the model list's
// asset lists, or the walk where it cannot answer (with IndexCheckEnabled
// both, stopping the program where they differ).
std::vector<Army*> ArmiesOfAssetInList(uint32_t asset, uint32_t faction) {
    std::vector<Army*> walked, listed;
    const auto walk = [&] {
        ForEachArmyInList([&](Army* army) {
            if (army->asset == asset && army->faction == faction) walked.push_back(army);
            return true;
        });
    };
    // The buffer belongs to the model list and is shared scratch space. Its entries are filtered
    // into a vector of our own, so the result stays good when the buffer is used again.
    std::vector<WorldObject*>& objects = WorldModelList_Scratch().sameType;
    if (!WorldModelList_OfAsset(SessionWorld(), asset, &objects)) {
        walk();
        return walked;
    }
    for (WorldObject* object : objects) {
        Army* army = ListedArmy(object);
        if (army != nullptr && army->asset == asset && army->faction == faction) listed.push_back(army);
    }
    if (IndexCheckEnabled) {
        walk();
        // The comparison covers order as well as content. The caller fills a limited number of
        // slots from the front, so the same armies in another order could leave a different
        // selection.
        if (walked != listed) {
            Log_Write("SelectionCommand_SelectSameType: the asset list differs from the walk; stopping");
            abort();
        }
    }
    return listed;
}

// Words 120 and 124 hold x and y of the rally point for a factory. In a class 22 model the same
// words are the first entries of the slot array PadMission counts, so call this only for a model
// that LoneFactory has accepted.
void SetRally(ModelRuntime* runtime, int32_t x, int32_t y) {
    ModelRuntime_Word(runtime, 120) = x;
    ModelRuntime_Word(runtime, 124) = y;
}

// The factory's exit: its root mesh's attachment entry of index 1 and kind 5
// in world coordinates; the node's position when the mesh has none.
void ExitPoint(const Army* army, int32_t* x, int32_t* y) {
    const WorldObject* node = NodeOf(army);
    *x = node->matrix.m[9];
    *y = node->matrix.m[10];
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    if (mesh == nullptr) return;
    // The table lies at a byte offset from the start of the mesh. Its entries are 16 bytes long
    // and begin with a word that keeps the kind in the low four bits and the index above them:
    // 0x15 is kind 5, index 1, the one looked for.
    const auto* table = static_cast<const uint8_t*>(mesh) + AssetBytes_Get32(mesh, 228);
    const uint32_t count = AssetBytes_Get32(mesh, 232);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = AssetBytes_Get32(table, 16 * i);
        if ((word & 0xF) == 5 && (word >> 4) == 1) {
            FixedVector point{};
            ModelNode_LocalToWorld(&point, table + 16 * i, node);
            *x = point.x;
            *y = point.y;
            return;
        }
    }
}

// Group move or waypoint: each own selected army to its point in slot order.
void GroupOrder(PlayerSelectionBlock* block, int32_t y, int32_t x, void (*order)(int32_t, int32_t, Army*)) {
    const bool spread = Selection_IsSpread(block);
    int32_t targets[kSelectionSlots][2] = {};
    bool spreadTargets = false;
    // The targets are indexed by selection slot, not by a running count of the armies ordered.
    // Skipped slots must therefore not shift the index in the loop below.
    if (spread && PathingMode_IsImproved()) spreadTargets = PathGroup_SpreadTargets(y, x, block->selection, targets);
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        Army* army = SelectionLink_Army(block->selection[slot]);
        if (army == nullptr || army->faction != block->faction) continue;
        if (spreadTargets) {
            order(targets[slot][1], targets[slot][0], army);
        } else if (spread) {
            // A spread selection without separate targets sends each army to the same point.
            order(y, x, army);
        } else {
            // Otherwise each army keeps its place in the formation by subtracting its offset. An
            // order to x 1000, y 2000 with offsets 100 and -50 sends the army to x 900, y 2050.
            order(Wrap32(int64_t{y} - army->formationOffset[1]), Wrap32(int64_t{x} - army->formationOffset[0]), army);
        }
    }
}

// The own selected armies: count, mobile ones, and the only one.
struct OwnCensus {
    uint32_t count = 0;
    uint32_t mobile = 0;
    // It is overwritten by each army counted, so it is the only one just when count is 1, and null
    // when count is 0.
    Army* last = nullptr;
};
OwnCensus Census(PlayerSelectionBlock* block) {
    OwnCensus census;
    ForEachOwnSelected(block, [&](Army* army) {
        ++census.count;
        census.mobile += IsMobile(army) ? 1 : 0;
        census.last = army;
    });
    return census;
}
// The out parameter is written even when the answer is false, and may then be null or one army of
// several; use it only after true. The count is tested first so that ClassOf is not reached with a
// null army.
bool LoneFactory(PlayerSelectionBlock* block, Army** factory) {
    const OwnCensus census = Census(block);
    *factory = census.last;
    return census.count == 1 && census.mobile == 0 && ClassOf(census.last) == 13 && RuntimeOf(census.last) != nullptr;
}

// A null army is allowed and leaves the selection empty, which is how a reference that resolves to
// nothing deselects.
void SelectOnly(PlayerSelectionBlock* block, Army* army) {
    Selection_Clear(block);
    if (army != nullptr) Selection_Add(block, army);
    Selection_RecomputeFormation(block);
}

// Gives the selected class 22 models a target for each slot type picked by the mask. For every
// type k there is a count byte at 220 + k and a group of three words at 184 + 12k holding c, b and
// a. Types outside the mask keep their earlier count and target.
void PadMission(uint32_t mask, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    ForEachOwnSelected(block, [&](Army* army) {
        ModelRuntime* runtime = RuntimeOf(army);
        if (runtime == nullptr || ClassOf(army) != 22) return;
        uint32_t counts[3] = {};
        const int32_t* slots = &ModelRuntime_Word(runtime, 120);
        for (uint32_t i = 0; i < 13; ++i) {
            // Slot values 240, 242 and 244 are counted as types 0, 1 and 2. Slots holding 240, 240
            // and 244 give counts 2, 0, 1; with mask 5 the bytes at 220 and 222 become 2 and 1,
            // and the byte at 221 is left alone. The counts are a snapshot taken when the order
            // arrives.
            for (uint32_t k = 0; k < 3; ++k) counts[k] += slots[i] == static_cast<int32_t>(240 + 2 * k) ? 1 : 0;
        }
        auto* bytes = reinterpret_cast<uint8_t*>(runtime);
        for (uint32_t k = 0; k < 3; ++k) {
            if ((mask & (1u << k)) == 0) continue;
            bytes[220 + k] = static_cast<uint8_t>(counts[k]);
            ModelRuntime_Word(runtime, 184 + 12 * k) = static_cast<int32_t>(c);
            ModelRuntime_Word(runtime, 188 + 12 * k) = static_cast<int32_t>(b);
            ModelRuntime_Word(runtime, 192 + 12 * k) = static_cast<int32_t>(a);
        }
    });
}

// The asset of a production command, or null (noted) when no asset has the id.
ArmyAssetRecord* AssetOf(uint32_t id) {
    ArmyAssetRecord* record = nullptr;
    return ArmyAsset_FindOrReport(id, &record) == 0 ? record : nullptr;
}
// A null link gives 0xFFFFFFFF, so RemoveFirst can compare a cleared entry without reading through
// it.
uint32_t AssetId(uint32_t link) {
    const void* asset = Ptr32_ToPointer<const void>(link);
    return asset != nullptr ? AssetBytes_Get32(asset, 8) : 0xFFFFFFFFu;
}
// Removes the first entry of the asset from a list (count above 64 read as
// 64); true when one was removed.
bool RemoveFirst(uint32_t* list, uint32_t* count, uint32_t assetId) {
    const uint32_t n = std::min(*count, 64u);
    for (uint32_t i = 0; i < n; ++i) {
        if (AssetId(list[i]) != assetId) continue;
        // Later entries move down one place, so the list keeps its order and has no gaps. Removing
        // entry 0 of 3 moves two links, clears entry 2 and leaves a count of 2; for the last entry
        // the move has length zero. When nothing matches, list and count stay as they were.
        std::memmove(&list[i], &list[i + 1], sizeof(uint32_t) * (n - 1 - i));
        list[n - 1] = 0;
        *count = n - 1;
        return true;
    }
    return false;
}
// A stock plus an amount in 64 bits, stored as its 32-bit wrap.
void AddToStock(int32_t* stock, int64_t amount) { *stock = Wrap32(int64_t{*stock} + amount); }

// Whether the model produces the asset as a production cancel stops it.
bool ProducesForCancel(const Army* army, uint32_t assetFlags, uint32_t assetId) {
    ModelRuntime* runtime = RuntimeOf(army);
    const ModelDefinition* definition = DefinitionOf(army);
    if (runtime == nullptr || definition == nullptr) return false;
    const uint32_t cls = AssetBytes_Get32(definition, 76);
    bool kind = false;
    if ((assetFlags & 0x10) != 0) {
        kind = cls == 11;
    } else if ((assetFlags & 0x08) != 0) {
        kind = cls == 22;
    } else {
        kind = cls == 13 && (AssetBytes_Get32(definition, 196) & assetFlags) != 0 && ModelRuntime_Word(runtime, 184) == 1;
    }
    return kind && static_cast<uint32_t>(ModelRuntime_Word(runtime, 96)) == assetId;
}

void MarkCell(uint32_t player, PlayerSelectionBlock* block, int32_t x, int32_t y) {
    const uint32_t count = std::min(block->markedCount, kMarkedCellCapacity);
    // Marking goes on only when Selection_FindMarkedCell returns true; a false result, like a full
    // list, ends the call without a change. Keep this sense in mind, since the name suggests the
    // opposite.
    if (count >= kMarkedCellCapacity || !Selection_FindMarkedCell(x, y, player)) return;
    block->markedCells[count][0] = x;
    block->markedCells[count][1] = y;
    block->markedCount = count + 1;
    // The service takes a change, not a total, so it must be called once for each cell really
    // added or dropped.
    if (IsLocalPlayer(player) && SelectionServiceSlots.MarkedCount_Add != nullptr) SelectionServiceSlots.MarkedCount_Add(1);
}

void UnmarkCell(uint32_t player, PlayerSelectionBlock* block, int32_t x, int32_t y) {
    const uint32_t count = std::min(block->markedCount, kMarkedCellCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        if (block->markedCells[i][0] != x || block->markedCells[i][1] != y) continue;
        // Closing the gap keeps the remaining cells in the order they were marked, which the block
        // must share across machines.
        std::memmove(&block->markedCells[i], &block->markedCells[i + 1], sizeof(block->markedCells[0]) * (count - 1 - i));
        block->markedCount = count - 1;
        if (IsLocalPlayer(player) && SelectionServiceSlots.MarkedCount_Add != nullptr) {
            SelectionServiceSlots.MarkedCount_Add(-1);
        }
        return;
    }
}

// Marks or unmarks (x, y) for x = start, start + 4096, ... <= end, stopping
// once nothing more can change.
void CellRun(uint32_t player, uint32_t end, uint32_t row, uint32_t start, bool mark) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    // The bounds are signed, so runs may start at negative coordinates. They are held in 64 bits
    // so that stepping past the largest 32-bit value ends the marking loop instead of wrapping
    // round. Start 0 and end 10000 cover 0, 4096 and 8192; a start beyond the end covers nothing.
    const int64_t first = static_cast<int32_t>(start), last = static_cast<int32_t>(end);
    if (!mark) {
        // A run may span a million cells while at most 4,096 are marked, so
        // the marked list is walked once and every cell of the run dropped
        // from it in order (marking never stores a cell twice): the same
        // list as unmarking cell by cell, at a cost a peer's record cannot
        // blow up.
        const uint32_t count = std::min(block->markedCount, kMarkedCellCapacity);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t x = block->markedCells[i][0];
            // A cell belongs to the run when its row matches and it lies a whole number of steps
            // from the start: from 1000, cell 9192 is 8192 away and is dropped, while 9000 is
            // kept.
            const bool inRun = block->markedCells[i][1] == static_cast<int32_t>(row) && x >= first && x <= last &&
                               (x - first) % 4096 == 0;
            if (inRun) {
                if (IsLocalPlayer(player) && SelectionServiceSlots.MarkedCount_Add != nullptr) {
                    SelectionServiceSlots.MarkedCount_Add(-1);
                }
                continue;
            }
            // Kept cells slide down over the dropped ones. The index test avoids copying an entry
            // onto itself, which memcpy does not allow; when the indexes differ the two entries do
            // not overlap.
            if (kept != i) std::memcpy(&block->markedCells[kept], &block->markedCells[i], sizeof(block->markedCells[0]));
            ++kept;
        }
        if (kept != count) block->markedCount = kept;
        return;
    }
    for (int64_t x = first; x <= last; x += 4096) {
        // A full list cannot take another cell, so the rest of a long run is skipped.
        if (block->markedCount >= kMarkedCellCapacity) return;
        MarkCell(player, block, static_cast<int32_t>(x), static_cast<int32_t>(row));
    }
}

// Remembers the building and its state bit 0x80, then clears that bit.
// BuildingCommand_StartUpgrade uses the saved pair to put the bit back on a cancel. The block has
// room for one pick at a time.
void PickForUpgrade(PlayerSelectionBlock* block, ModelRuntime* runtime) {
    block->target = Ptr32_FromPointer(runtime);
    block->heldResearchBit = runtime->state & 0x80;
    runtime->state &= ~0x80u;
}

}  // namespace

// --- player words ---

void PlayerCommand_SetFlags(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) {
        // Bit 2 is replaced by the command while other bits can only be added: flags 7 with c = 0
        // become 5, and flags 5 with c = 2 become 7.
        block->playerFlags = c | (block->playerFlags & ~2u);
    }
}

// --- selections ---

void SelectionCommand_SelectAirports(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    Selection_Clear(block);
    ForEachArmyInList([&](Army* army) {
        if (ClassOf(army) == 22 && army->faction == block->faction) Selection_Add(block, army);
        return true;
    });
    // The recompute comes after the last add so that it works on the finished selection, and
    // before the refresh so that the views see the result.
    Selection_RecomputeFormation(block);
    RefreshIfLocal(player);
}

void SelectionCommand_SelectUnit(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    SelectOnly(block, SelectionRef_Army(c));
    RefreshIfLocal(player);
}

void SelectionCommand_SelectSameType(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    Selection_Clear(block);
    if (const Army* model = SelectionRef_Army(c); model != nullptr) {
        uint32_t added = 0;
        // The faction is that of the model pointed at, not of the block, so armies of another
        // faction can be selected. The group orders then skip them through ForEachOwnSelected.
        for (Army* army : ArmiesOfAssetInList(model->asset, model->faction)) {
            // Only successful adds count toward the limit, so an army that is refused does not use
            // up a slot.
            added += Selection_Add(block, army) ? 1 : 0;
            if (added >= kSelectionSlots) break;
        }
    }
    Selection_RecomputeFormation(block);
    RefreshIfLocal(player);
}

void SelectionCommand_AddUnits(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    // One record carries up to three units, handled as c, b, a. When fewer slots are free than
    // units are named, c has the first claim.
    for (uint32_t unit : {c, b, a}) Selection_Add(block, SelectionRef_Army(unit));
    Selection_RecomputeFormation(block);
    RefreshIfLocal(player);
}

void SelectionCommand_RemoveUnits(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    for (uint32_t unit : {c, b, a}) Selection_Remove(block, SelectionRef_Army(unit));
    RefreshIfLocal(player);
}

void SelectionCommand_ClearSelection(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    Selection_Clear(block);
    RefreshIfLocal(player);
}

// Here a is the faction, c the group and b a set of bits: 1 stores the selection into the group
// instead of recalling it, 2 merges instead of replacing, 4 moves the camera. So b = 5 stores,
// replaces and moves the camera, and b = 2 adds the group to the selection. Both indexes are
// checked because they address fixed arrays.
void SelectionCommand_ApplyControlGroup(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr || a >= 8 || c >= 8) return;
    FactionRecord& faction = Factions.records[a];
    uint32_t* group = faction.controlGroups[c];
    const bool store = (b & 1) != 0;
    if (store) {
        // Storing first takes the selected armies out of all groups of the faction, the target
        // group included, so none of them ends up in two groups. This has to come before the copy
        // below, which would otherwise be undone. Empty links are skipped.
        for (uint32_t link : block->selection) {
            if (link == 0) continue;
            for (auto& other : faction.controlGroups) std::replace(std::begin(other), std::end(other), link, 0u);
        }
    }
    uint32_t* source = store ? block->selection : group;
    uint32_t* destination = store ? group : block->selection;
    if ((b & 2) != 0) {
        // A merge puts each link not yet present into the first empty slot, and keeps what the
        // destination already holds. Once the destination is full, further links are left out.
        for (uint32_t i = 0; i < kSelectionSlots; ++i) {
            const uint32_t link = source[i];
            if (link == 0 || std::find(destination, destination + kSelectionSlots, link) != destination + kSelectionSlots) {
                continue;
            }
            if (uint32_t* empty = std::find(destination, destination + kSelectionSlots, 0u);
                empty != destination + kSelectionSlots) {
                *empty = link;
            }
        }
    } else {
        // A replace copies empty slots too, so slot positions are kept and nothing of the old
        // content remains.
        std::copy(source, source + kSelectionSlots, destination);
    }
    Selection_RecomputeFormation(block);
    // From here on the code runs on one machine only, so nothing below may change state that the
    // machines share.
    if (!IsLocalPlayer(player)) return;
    RefreshIfLocal(player);
    int32_t x = 0, y = 0, z = 0;
    if ((b & 4) != 0 && Selection_AveragePosition(&x, &y, &z) && SelectionServiceSlots.Camera_SetOrbit != nullptr) {
        SelectionServiceSlots.Camera_SetOrbit(x, y, z);
    }
}

// --- group orders ---

void SelectionCommand_MoveTo(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    const auto y = static_cast<int32_t>(b), x = static_cast<int32_t>(c);
    // A selected factory gets this order like any other army; its rally point is set in addition,
    // once the census shows it stands alone.
    GroupOrder(block, y, x, Army_OrderMoveTo);
    Army* factory = nullptr;
    if (LoneFactory(block, &factory)) {
        ModelRuntime* runtime = RuntimeOf(factory);
        // Bit 0x800 goes with a rally point set by the player. SelectionCommand_Stop clears it and
        // moves the point back to the exit.
        runtime->state |= 0x800;
        SetRally(runtime, x, y);
        Selection_Clear(block);
    }
}

void SelectionCommand_AddWaypoint(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block != nullptr) GroupOrder(block, static_cast<int32_t>(b), static_cast<int32_t>(c), Army_QueueWaypoint);
}

void SelectionCommand_TargetUnit(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    Army* target = SelectionRef_Army(c);
    if (block == nullptr || target == nullptr) return;
    ForEachOwnSelected(block, [&](Army* army) {
        // Armies whose first damage entry is zero ignore attack orders and keep what they were
        // doing.
        if (army->classDamage[0] == 0) return;
        Army_SetTarget(target, army);
        // The unit-order bit and the assigned link are set together. Stop and CancelAttack clear
        // the bit to end the order; dropping kArmyKeepGoal is part of taking on the new one.
        army->mode |= kArmyModeChanged | kArmyModeUnitOrder;
        army->assigned = Ptr32_FromPointer(target);
        army->flags &= ~kArmyKeepGoal;
    });
}

void SelectionCommand_TargetPosition(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    ForEachOwnSelected(block, [&](Army* army) {
        if (army->classDamage[0] == 0) return;
        Army_SetTargetPosition(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c), army);
        army->flags &= ~kArmyKeepGoal;
        army->mode |= 0x14;
        // The multiplication is unsigned so that large values wrap rather than overflow: 3 becomes
        // 12, and the top two bits of a large value are lost.
        army->gen = static_cast<int32_t>(static_cast<uint32_t>(army->gen) * 4u);
    });
}

void SelectionCommand_Stop(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    ForEachOwnSelected(block, [&](Army* army) {
        if ((army->flags & kArmyOrderLock) != 0) return;
        Army_Reactivate(army);
        army->mode &= ~kArmyModeUnitOrder;
        army->flags &= ~kArmyKeepGoal;
        if (ClassOf(army) == 22) {
            Selection_Remove(block, army);
            // Clearing the word at 220 zeroes the three count bytes PadMission wrote there, while
            // the stored targets stay. RuntimeOf cannot be null here, since class 22 was read
            // through it.
            ModelRuntime_Word(RuntimeOf(army), 220) = 0;
        }
    });
    Selection_RecomputeFormation(block);
    Army* factory = nullptr;
    // The census is taken after class 22 models have left the selection, so a factory selected
    // together with one can count as alone here and have its rally point reset.
    if (LoneFactory(block, &factory)) {
        ModelRuntime* runtime = RuntimeOf(factory);
        runtime->state &= ~0x800u;
        int32_t x = 0, y = 0;
        ExitPoint(factory, &x, &y);
        SetRally(runtime, x, y);
        Selection_Clear(block);
    }
}

void SelectionCommand_StopMovement(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    // Movement alone ends here: the unit-order bit is left as it is, where SelectionCommand_Stop
    // clears it.
    ForEachOwnSelected(block, [&](Army* army) {
        if ((army->flags & kArmyOrderLock) != 0) return;
        Army_Stop(army);
        army->flags &= ~kArmyKeepGoal;
    });
}

void SelectionCommand_CancelAttack(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    // The counterpart of StopMovement: target and unit-order bit go, while kArmyKeepGoal is not
    // touched.
    ForEachOwnSelected(block, [&](Army* army) {
        if ((army->flags & kArmyOrderLock) != 0) return;
        Army_DropTarget(army);
        army->mode &= ~kArmyModeUnitOrder;
    });
}

void SelectionCommand_SelfDestruct(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    ForEachOwnSelected(block, [&](Army* army) {
        if ((army->flags & kArmyOrderLock) == 0) ModelRuntime_Deactivate(nullptr, army);
    });
}

// A command has room for the player and three arguments, and the target point uses all three, so
// the mask is fixed in the handler itself. Masks 1 to 7 cover every non-empty choice of the three
// slot types.
#define QORVANE_DEFINE_PAD_MISSION(mask)                                                          \
    void AirportCommand_SetTargetsMask##mask(uint32_t player, uint32_t a, uint32_t b, uint32_t c) { \
        PadMission(mask, player, a, b, c);                                                        \
    }
QORVANE_DEFINE_PAD_MISSION(1)
QORVANE_DEFINE_PAD_MISSION(2)
QORVANE_DEFINE_PAD_MISSION(3)
QORVANE_DEFINE_PAD_MISSION(4)
QORVANE_DEFINE_PAD_MISSION(5)
QORVANE_DEFINE_PAD_MISSION(6)
QORVANE_DEFINE_PAD_MISSION(7)
#undef QORVANE_DEFINE_PAD_MISSION

// --- production lists ---

void ProductionCommand_Enqueue(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    ArmyAssetRecord* asset = AssetOf(b);
    if (asset == nullptr || !Faction_IsValid(c)) return;
    FactionRecord& record = Factions.records[c];
    uint32_t count = std::min(record.queueCount, 64u);
    // The fill stops at 64 entries however large a is: with 62 queued, a request for 5 adds 2. No
    // price is taken from the stock at this point.
    for (uint32_t i = 0; i < a && count < 64; ++i) record.productionQueue[count++] = Ptr32_FromPointer(asset);
    record.queueCount = count;
}

// Cancels up to a units of the asset, waiting ones first and without a refund, then running ones
// in model list order with the full price returned. With a = 3 and one entry queued, up to two
// producing models are stopped.
void ProductionCommand_Cancel(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    ArmyAssetRecord* asset = AssetOf(b);
    if (asset == nullptr || !Faction_IsValid(c)) return;
    FactionRecord& record = Factions.records[c];
    uint32_t remaining = a;
    while (remaining > 0 && RemoveFirst(record.productionQueue, &record.queueCount, b)) --remaining;
    // The walk below lowers the counter before testing it, so entering with zero would wrap it to
    // a huge number and stop every matching model.
    if (remaining == 0) return;
    const uint32_t flags = AssetBytes_Get32(asset, 20);
    const int64_t price = static_cast<int32_t>(AssetBytes_Get32(asset, 40));
    ForEachArmyInList([&](Army* army) {
        if (army->faction != c || !ProducesForCancel(army, flags, b)) return true;
        ModelRuntime* runtime = RuntimeOf(army);
        // The model's share of the energy use is in word 116, so it must be subtracted before that
        // word is cleared.
        runtime->energyUse -= static_cast<uint32_t>(ModelRuntime_Word(runtime, 116));
        ModelRuntime_Word(runtime, 116) = 0;
        // The production word is at 172 in class 22 and at 184 in the other classes. In class 22,
        // word 184 belongs to the mission target of slot type 0 and must not be overwritten.
        ModelRuntime_Word(runtime, ClassOf(army) == 22 ? 172 : 184) = 0;
        ModelRuntime_Word(runtime, 96) = 0;
        runtime->state &= ~0x100u;
        AddToStock(&record.stockA, price);
        // Returning false ends the walk as soon as the requested number has been cancelled.
        return --remaining > 0;
    });
}

void ProductionCommand_TakeForPlacement(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    ArmyAssetRecord* asset = AssetOf(b);
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (asset == nullptr || block == nullptr || !Faction_IsValid(c)) return;
    FactionRecord& record = Factions.records[c];
    block->pendingPlacement = Ptr32_FromPointer(asset);
    // The pending asset stands only if an entry could be taken from the ready list; otherwise the
    // block is left with nothing pending and no view is touched.
    if (!RemoveFirst(record.readyList, &record.readyCount, b)) {
        block->pendingPlacement = 0;
        return;
    }
    // The list panel follows the viewed faction, while placement mode begins for the sending
    // player alone; hence the two separate tests.
    if (!IsLocalFaction(c)) return;
    RefreshReadyListIfLocal(c);
    if (IsLocalPlayer(player) && SelectionServiceSlots.PlacementMode_Begin != nullptr) {
        SelectionServiceSlots.PlacementMode_Begin(b);
    }
}

void ProductionCommand_ReturnPlacement(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr || !Faction_IsValid(c)) return;
    FactionRecord& record = Factions.records[c];
    if (block->pendingPlacement != 0) {
        const uint32_t count = std::min(record.readyCount, 64u);
        if (count < 64) {
            // The asset goes back at the end of the list, not to the place it was taken from.
            record.readyList[count] = block->pendingPlacement;
            record.readyCount = count + 1;
        }
        block->pendingPlacement = 0;
    }
    if (!IsLocalFaction(c)) return;
    RefreshReadyListIfLocal(c);
    // Placement mode ends even when nothing was pending, so the view cannot stay in it after this
    // command.
    if (IsLocalPlayer(player) && SelectionServiceSlots.PlacementMode_End != nullptr) SelectionServiceSlots.PlacementMode_End();
}

void ProductionCommand_SellReady(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    ArmyAssetRecord* asset = AssetOf(b);
    if (asset == nullptr || !Faction_IsValid(c)) return;
    FactionRecord& record = Factions.records[c];
    // The sale pays only after an entry has really been removed, so selling one ready unit twice
    // pays once.
    if (!RemoveFirst(record.readyList, &record.readyCount, b)) return;
    // The refund is seven eighths of the price, worked out in 64 bits and rounded down: 1000 gives
    // 875, and 100 gives 700 >> 3 = 87.
    AddToStock(&record.stockA, (static_cast<int64_t>(static_cast<int32_t>(AssetBytes_Get32(asset, 40))) * 7) >> 3);
    RefreshReadyListIfLocal(c);
}

// --- buildings ---

void BuildingCommand_PickForUpgrade(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    ModelRuntime* runtime = SelectionRef_Runtime(c);
    if (block != nullptr && runtime != nullptr) PickForUpgrade(block, runtime);
}

// The sign of b chooses the action: positive starts that upgrade, negative cancels and restores
// the bit saved by the pick, zero just drops the pick.
void BuildingCommand_StartUpgrade(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    ModelRuntime* runtime = SelectionRef_Runtime(c);
    if (block == nullptr || runtime == nullptr) return;
    // This must be read before the target is cleared. The saved bit belongs to the picked
    // building, so it may be put back into that one only.
    const bool picked = block->target == Ptr32_FromPointer(runtime);
    block->target = 0;
    const auto upgrade = static_cast<int32_t>(b);
    if (upgrade > 0) {
        TechTree_StartResearch(b, runtime);
    } else if (upgrade < 0 && picked) {
        runtime->state |= block->heldResearchBit & 0x80;
    }
}

void SelectionCommand_SelectBuilding(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    ModelRuntime* runtime = SelectionRef_Runtime(b);
    Army* unit = SelectionRef_Army(c);
    if (block == nullptr || runtime == nullptr || unit == nullptr) return;
    SelectOnly(block, unit);
    if (IsLocalPlayer(player)) {
        RefreshIfLocal(player);
        if (SelectionServiceSlots.InGamePages_Show != nullptr) SelectionServiceSlots.InGamePages_Show(2);
        if (SelectionServiceSlots.UpgradePage_Refresh != nullptr) SelectionServiceSlots.UpgradePage_Refresh(SessionWorld());
    }
    // The pick is made on every machine, outside the local test. It comes after the page refresh,
    // which thus runs while bit 0x80 still has its old value.
    PickForUpgrade(block, runtime);
}

// --- chat ---

void ChatCommand_BeginMessage(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    // The word holds both the write position and the recipients: offset in the low byte, factions
    // 0 to 7 in bits 8 to 15, players 0 to 15 in bits 16 to 31. For example 0x00020100 starts at
    // offset 0 and addresses faction 0 and player 1.
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) block->chatWord = c;
}

// Each record adds 12 bytes in the order c, b, a, so four records at offsets 0, 12, 24 and 36 fill
// the 48 bytes. BeginMessage must come first to set the offset, and PostMessage last.
void ChatCommand_AppendText(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    uint32_t offset = block->chatWord & 0xFF;
    // Offset 36 is the last at which 12 bytes still fit into 48.
    if (offset > 36) {
        if (!chatOffsetLogged.exchange(true)) Log_Write("in-game chat: write offset 0x%x out of range, clamped", offset);
        offset = 36;
    }
    const uint32_t words[3] = {c, b, a};
    std::memcpy(block->chatText + offset, words, sizeof(words));
    // The offset stays at 36 once it gets there, so further records overwrite the last 12 bytes.
    // The mask below keeps the recipient bits intact.
    const uint32_t next = offset < 25 ? offset + 12 : 36;
    block->chatWord = (block->chatWord & ~0xFFu) | next;
}

void ChatCommand_PostMessage(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(player);
    const WorldContext* world = SessionWorld();
    if (block == nullptr || world == nullptr) return;
    const uint32_t net = SelectionServiceSlots.NetModeFlags != nullptr ? SelectionServiceSlots.NetModeFlags() : 0;
    if (!NetMode_Networked(net)) return;
    const uint32_t faction = world->viewFaction, local = world->localPlayer;
    // The ranges are checked before the shifts: a faction of 8 or more would test a player bit,
    // and a player of 16 or more would shift past the end of the word.
    const bool toFaction = faction < 8 && (block->chatWord & (1u << (8 + faction))) != 0;
    const bool toPlayer = local < 16 && (block->chatWord & (1u << (16 + local))) != 0;
    if (!toFaction && !toPlayer) return;
    // Both buffers are one character longer than what is copied and start zeroed, so the text and
    // the name end in a zero even at full length.
    char16_t text[49] = {};
    for (uint32_t i = 0; i < 48 && block->chatText[i] != 0; ++i) text[i] = block->chatText[i];
    char16_t name[21] = {};
    for (uint32_t i = 0; i < 20 && block->name[i] != 0; ++i) name[i] = block->name[i];
    if (SelectionServiceSlots.InGameMessages_Post != nullptr) SelectionServiceSlots.InGameMessages_Post(65287, name, text);
}

// --- marked cells ---

void SelectionCommand_MarkCellRun(uint32_t player, uint32_t a, uint32_t b, uint32_t c) { CellRun(player, a, b, c, true); }
void SelectionCommand_UnmarkCellRun(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    CellRun(player, a, b, c, false);
}

void SelectionCommand_MarkCell(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) {
        MarkCell(player, block, static_cast<int32_t>(c), static_cast<int32_t>(b));
    }
}

void SelectionCommand_UnmarkCell(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) {
        UnmarkCell(player, block, static_cast<int32_t>(c), static_cast<int32_t>(b));
    }
}

void SelectionCommand_ClearMarkedCells(uint32_t player, uint32_t, uint32_t, uint32_t) {
    // Resetting the count is enough, since the marking code here reads no entries at or beyond it.
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) block->markedCount = 0;
}

// --- delete and the placement unit ---

void SelectionCommand_DeleteUnits(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    Army* unit = SelectionRef_Army(c);
    if (block == nullptr || unit == nullptr) return;
    const uint32_t link = Ptr32_FromPointer(unit);
    // A unit outside the selection is destroyed alone. If it is part of the selection, every army
    // found there goes with it, not just those of the block's own faction.
    if (std::find(std::begin(block->selection), std::end(block->selection), link) == std::end(block->selection)) {
        Army_Destroy(Ptr32_ToPointer<WorldContext>(NodeOf(unit)->world), unit);
        return;
    }
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        if (Army* army = SelectionLink_Army(block->selection[slot]); army != nullptr) {
            Army_Destroy(Ptr32_ToPointer<WorldContext>(NodeOf(army)->world), army);
        }
    }
}

void PlacementCommand_CreateUnit(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    WorldContext* world = SessionWorld();
    if (block == nullptr || world == nullptr) return;
    uint32_t error = 0;
    // The faction comes from the block, so PlacementCommand_SetFaction has to run before this
    // command. If creation fails, the block holds no placement unit.
    Army* army = Army_Create(4, 0, static_cast<int32_t>(a), static_cast<int32_t>(b), block->placementFaction, c, world,
                             &error);
    block->placementUnit = army != nullptr ? Ptr32_FromPointer(army) : 0;
}

void PlacementCommand_SetFaction(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) block->placementFaction = c;
}

void PlacementCommand_SelectUnit(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) {
        Army* army = SelectionRef_Army(c);
        block->placementUnit = army != nullptr ? Ptr32_FromPointer(army) : 0;
    }
}

// Arguments b and c are distances, not a position: at x 5000 a c of 0xFFFFFF00 is -256 and moves
// the unit to 4744.
void PlacementCommand_MoveUnit(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    Army* army = block != nullptr ? SelectionLink_Army(block->placementUnit) : nullptr;
    if (army == nullptr) return;
    WorldObject* node = NodeOf(army);
    const int32_t x = Wrap32(int64_t{node->matrix.m[9]} + static_cast<int32_t>(c));
    const int32_t y = Wrap32(int64_t{node->matrix.m[10]} + static_cast<int32_t>(b));
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    // Goal, destination and next step move along with the unit; otherwise it would still have its
    // old points to travel to.
    for (int32_t* point : {army->goal, army->destination, army->stepPoint}) {
        point[0] = x;
        point[1] = y;
    }
    const ModelDefinition* definition = DefinitionOf(army);
    if (definition == nullptr) return;
    if (AssetBytes_Get32(definition, 632) == 3) ModelRuntime_Word(RuntimeOf(army), 120) = 0x7FFFFFFF;
    // The order matters: the model is placed at its new position first, then the transforms are
    // rebuilt from the node, and the band masks are updated last.
    Locomotion_PlaceModel(definition, y, x, node, Ptr32_ToPointer<WorldContext>(node->world));
    ModelNode_UpdateTransforms(node);
    ModelNode_UpdateBandMasks(static_cast<int32_t>(AssetBytes_Get32(definition, 220)), node);
}

void PlacementCommand_RotateUnit(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    Army* army = block != nullptr ? SelectionLink_Army(block->placementUnit) : nullptr;
    if (army == nullptr) return;
    WorldObject* node = NodeOf(army);
    // Headings are kept in 16 bits, so a full turn is 65536 and the sum wraps: 0xF000 plus 0x2000
    // gives 0x1000. A negative turn works too, 0x0800 with c = 0xFFFFF000 giving 0xF800.
    node->heading = static_cast<int32_t>((static_cast<uint32_t>(node->heading) + c) & 0xFFFF);
    ModelNode_UpdateTransforms(node);
}

void PlacementCommand_ReleaseUnit(uint32_t player, uint32_t, uint32_t, uint32_t) {
    // Only the link is forgotten; the unit stays in the world where it was put.
    if (PlayerSelectionBlock* block = SelectionBlock_Of(player); block != nullptr) block->placementUnit = 0;
}
