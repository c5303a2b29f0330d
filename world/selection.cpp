// The selection blocks: references, selection changes, the queries of the
// local selection, what the armies and factions use, and the owner check.
#include "world/selection.h"

#include <algorithm>
#include <atomic>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "terrain/path_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

// Holds the table of selection blocks and the functions that read and change them. Pool offsets
// and 32-bit addresses are first resolved to pool records that are in use, so the walks over a
// selection skip slots whose army is gone. The local queries find their block through the World
// service and the block table, then fold over that walk; without a world or a block they answer as
// for an empty selection. Selection_RecomputeFormation stores the offsets that Selection_IsSpread
// later measures. The Forget functions clear stored addresses, and the owner check judges a
// command from its sender's block before anything is changed.
void* PlayerSelectionBlockTable[256];
SelectionServiceSlotTable SelectionServiceSlots;

// Shared by lookups for every player number, so one message covers all of them until the flag is
// reset.
static std::atomic<bool> unlinkedLookupLogged;

void Selection_ResetMessageFlags() { unlinkedLookupLogged = false; }

PlayerSelectionBlock* SelectionBlock_Of(uint32_t player) {
    return player < 256 ? static_cast<PlayerSelectionBlock*>(PlayerSelectionBlockTable[player]) : nullptr;
}

// --- references ---

Army* SelectionRef_Army(uint32_t offset) {
    // Offsets are the byte position in the pool plus 1, which leaves 0 free for "none": offset 1
    // is record 0, and 1 + sizeof(Army) is record 1. Testing 0 first keeps offset - 1 from
    // wrapping, and the remainder test refuses an offset that points inside a record.
    if (offset == 0 || ArmyPool == nullptr || (offset - 1) % sizeof(Army) != 0) return nullptr;
    const uint32_t index = (offset - 1) / sizeof(Army);
    if (index >= kArmyPoolCount) return nullptr;
    Army* army = &ArmyPool[index];
    // A zero node marks a pool record that is not in use, so an offset in range can still name
    // nothing.
    return army->node != 0 ? army : nullptr;
}

ModelRuntime* SelectionRef_Runtime(uint32_t offset) {
    // Same offset scheme as SelectionRef_Army, over the runtime pool; here a nonzero root marks a
    // record in use.
    if (offset == 0 || ModelRuntimePoolBase == nullptr || (offset - 1) % sizeof(ModelRuntime) != 0) return nullptr;
    const uint32_t index = (offset - 1) / sizeof(ModelRuntime);
    if (index >= kModelRuntimePoolCount) return nullptr;
    ModelRuntime* runtime = &ModelRuntimePoolBase[index];
    return runtime->root != 0 ? runtime : nullptr;
}

Army* SelectionLink_Army(uint32_t link) {
    if (link == 0 || ArmyPool == nullptr) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(ArmyPool);
    const uintptr_t address = reinterpret_cast<uintptr_t>(Ptr32_ToPointer<Army>(link));
    // The lower bound is tested before the subtraction, since the addresses are unsigned and
    // address - base would wrap below the pool. The end is exclusive, and an address inside a
    // record is refused.
    if (address < base || address >= base + kArmyPoolBytes || (address - base) % sizeof(Army) != 0) return nullptr;
    Army* army = &ArmyPool[(address - base) / sizeof(Army)];
    return army->node != 0 ? army : nullptr;
}

uint32_t SelectionRef_OfArmy(const Army* army) {
    const uint32_t index = ArmyPool_IndexOf(army);
    // Inverse of SelectionRef_Army. An index outside the pool gives 0, the same value as "none".
    return index < kArmyPoolCount ? index * static_cast<uint32_t>(sizeof(Army)) + 1 : 0;
}

// --- small readers ---

static ModelRuntime* RuntimeOf(const Army* army) {
    return army != nullptr ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : nullptr;
}
static const ModelDefinition* DefinitionOf(const Army* army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    return runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
}
static uint32_t ClassOf(const Army* army) {
    const ModelDefinition* definition = DefinitionOf(army);
    // Without a definition the result is 0xFFFFFFFF, which equals none of the class numbers
    // compared here (11, 13, 22), so callers need no separate null check.
    return definition != nullptr ? AssetBytes_Get32(definition, 76) : 0xFFFFFFFFu;
}
static bool IsMobile(const Army* army) {
    const ModelDefinition* definition = DefinitionOf(army);
    return definition != nullptr && AssetBytes_Get32(definition, 24) != 0;
}
static uint32_t DefinitionFlags(const Army* army) {
    const ModelDefinition* definition = DefinitionOf(army);
    return definition != nullptr ? AssetBytes_Get32(definition, 196) : 0;
}
// Does not test army for null: callers pass armies from ForEachSelected, which are non-null and
// have a nonzero node.
static const WorldObject* NodeOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }

// The selected armies of a block in slot order (slots naming no live army skipped).
template <class F>
static void ForEachSelected(const PlayerSelectionBlock* block, F&& f) {
    // A null block is walked as an empty selection, which lets the queries pass LocalBlock() on
    // without checking it.
    if (block == nullptr) return;
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        // Each link is checked again when its slot is reached, so f gets only records in use. The
        // slot itself is left as it is; a stale link is skipped, not cleared.
        if (Army* army = SelectionLink_Army(block->selection[slot]); army != nullptr) f(army, slot);
    }
}

static PlayerSelectionBlock* LocalBlock() {
    WorldContext* world = SelectionServiceSlots.World != nullptr ? SelectionServiceSlots.World() : nullptr;
    return world != nullptr ? SelectionBlock_Of(world->localPlayer) : nullptr;
}

// --- selection changes ---

bool Selection_Add(PlayerSelectionBlock* block, Army* army) {
    if (block == nullptr || army == nullptr || army->node == 0) return false;
    // Slots hold 32-bit addresses, so the army is converted once and compared as a number.
    const uint32_t link = Ptr32_FromPointer(army);
    uint32_t* empty = nullptr;
    for (uint32_t& slot : block->selection) {
        if (slot == link) return false;
        // Remembers the first gap but keeps scanning, because the army may sit in a later slot.
        // With slots {0, A}, stopping at the gap would add A a second time.
        if (slot == 0 && empty == nullptr) empty = &slot;
    }
    if (empty == nullptr) return false;
    *empty = link;
    return true;
}

// Zeroes the slot without closing the gap, so the other armies keep their slots and their order;
// Selection_Add fills the gap later.
void Selection_Remove(PlayerSelectionBlock* block, const Army* army) {
    if (block == nullptr || army == nullptr) return;
    const uint32_t link = Ptr32_FromPointer(army);
    for (uint32_t& slot : block->selection) {
        if (slot == link) slot = 0;
    }
}

void Selection_Clear(PlayerSelectionBlock* block) {
    if (block != nullptr) std::fill(std::begin(block->selection), std::end(block->selection), 0u);
}

// The integer means of the selected armies' node positions; false when none.
static bool MeanPosition(const PlayerSelectionBlock* block, int32_t* x, int32_t* y, int32_t* z) {
    // 64-bit sums, since 32 positions of 32 bits each can exceed the 32-bit range.
    int64_t sx = 0, sy = 0, sz = 0, n = 0;
    ForEachSelected(block, [&](Army* army, uint32_t) {
        const WorldObject* node = NodeOf(army);
        sx += node->matrix.m[9];
        sy += node->matrix.m[10];
        sz += node->matrix.m[11];
        ++n;
    });
    // Zeroes the outputs and returns before the division by n. The divisions below drop the
    // fraction toward zero: a sum of -3 over 2 armies gives -1.
    if (n == 0) {
        *x = *y = *z = 0;
        return false;
    }
    *x = static_cast<int32_t>(sx / n);
    *y = static_cast<int32_t>(sy / n);
    *z = static_cast<int32_t>(sz / n);
    return true;
}

// A 64-bit difference stored as its unsigned 32-bit wrap.
static int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

void Selection_RecomputeFormation(PlayerSelectionBlock* block) {
    int32_t x = 0, y = 0, z = 0;
    // An empty selection leaves the stored offsets alone. The mean is complete before the first
    // offset is written. Armies at x 100 and 300 have the mean 200 and get the offsets 100 and
    // -100.
    if (!MeanPosition(block, &x, &y, &z)) return;
    ForEachSelected(block, [&](Army* army, uint32_t) {
        const WorldObject* node = NodeOf(army);
        army->formationOffset[0] = Wrap32(int64_t{x} - node->matrix.m[9]);
        army->formationOffset[1] = Wrap32(int64_t{y} - node->matrix.m[10]);
    });
}

// Measures the stored offsets, not the current node positions, so a move made after the last
// Selection_RecomputeFormation does not count here.
bool Selection_IsSpread(const PlayerSelectionBlock* block) {
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    bool any = false;
    ForEachSelected(block, [&](Army* army, uint32_t) {
        any = true;
        minX = std::min<int64_t>(minX, army->formationOffset[0]);
        maxX = std::max<int64_t>(maxX, army->formationOffset[0]);
        minY = std::min<int64_t>(minY, army->formationOffset[1]);
        maxY = std::max<int64_t>(maxY, army->formationOffset[1]);
    });
    // Must come before the ranges: with no army the limits still hold their start values, and maxX
    // - minX would overflow.
    if (!any) return false;
    const int64_t rangeX = maxX - minX, rangeY = maxY - minY;
    // The sum catches a diagonal spread that neither axis shows alone. Ranges of 15000 and 15000
    // stay under 20480, but their sum 30000 is above 0x7000 (28672), so the result is true.
    return rangeX > 20480 || rangeY > 20480 || rangeX + rangeY > 0x7000;
}

// --- queries ---

bool Selection_AveragePosition(int32_t* x, int32_t* y, int32_t* z) { return MeanPosition(LocalBlock(), x, y, z); }

// Counts armies still in use, not nonzero slots, so a selection holding only stale links has none.
bool Selection_HasAny() {
    bool any = false;
    ForEachSelected(LocalBlock(), [&](Army*, uint32_t) { any = true; });
    return any;
}

bool Selection_HasOtherFaction(uint32_t faction) {
    bool other = false;
    ForEachSelected(LocalBlock(), [&](Army* army, uint32_t) { other = other || army->faction != faction; });
    return other;
}

// The 13 aircraft slots of a pad (runtime +120..+168).
static const int32_t* PadSlots(const Army* army) { return &ModelRuntime_Word(RuntimeOf(army), 120); }

// False only when every selected army belongs to the faction and is of class 22, and at least one
// of them has a nonzero runtime word 112. An empty selection gives true.
bool Selection_CheckOwnPads(uint32_t faction) {
    const PlayerSelectionBlock* block = LocalBlock();
    bool foreign = false;
    bool aircraftHome = false;
    ForEachSelected(block, [&](Army* army, uint32_t) {
        // The class test also guards the next branch: class 22 can only be read through a runtime,
        // so RuntimeOf is not null there.
        if (army->faction != faction || ClassOf(army) != 22) {
            foreign = true;
        } else if (ModelRuntime_Word(RuntimeOf(army), 112) != 0) {
            aircraftHome = true;
        }
    });
    return foreign || !aircraftHome;
}

// The selected armies: count, mobile ones, and the first.
struct SelectionCensus {
    uint32_t count = 0;
    uint32_t mobile = 0;
    Army* first = nullptr;
    Army* firstMobile = nullptr;
    Army* firstFactory = nullptr;
};
// One pass gathers what several queries need. "First" means the lowest slot, and the pointers stay
// null when no army fits.
static SelectionCensus Census(const PlayerSelectionBlock* block) {
    SelectionCensus census;
    ForEachSelected(block, [&](Army* army, uint32_t) {
        ++census.count;
        if (census.first == nullptr) census.first = army;
        if (IsMobile(army)) {
            ++census.mobile;
            if (census.firstMobile == nullptr) census.firstMobile = army;
        }
        // Tested apart from mobility, so a class 13 army with a nonzero mobility word can be both
        // firstMobile and firstFactory.
        if (census.firstFactory == nullptr && ClassOf(army) == 13) census.firstFactory = army;
    });
    return census;
}

bool Selection_IsImmobileOnly() {
    const SelectionCensus census = Census(LocalBlock());
    if (census.mobile != 0) return false;
    // A single class 13 army is the exception and gives false, while two of them give true, as
    // does an empty selection. The count test comes first, so first is not null when its class is
    // read.
    return !(census.count == 1 && ClassOf(census.first) == 13);
}

bool Selection_CheckPlacementAt(int32_t y, int32_t x, WorldContext* world) {
    const SelectionCensus census = Census(LocalBlock());
    // A mobile army decides the answer alone: only the first one is tested, and a selected class
    // 13 army is then not looked at.
    if (Army* army = census.firstMobile; army != nullptr) {
        // The army is moved for the test only: its node's position words are
        // put back exactly, and the class check reads but never writes.
        WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
        const int32_t savedX = node->matrix.m[9], savedY = node->matrix.m[10];
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        // The result is kept in a local so that the position can be restored before returning.
        const bool blocked = ModelClass_CheckPlacement(army, world);
        node->matrix.m[9] = savedX;
        node->matrix.m[10] = savedY;
        return blocked;
    }
    if (Army* factory = census.firstFactory; factory != nullptr) {
        const uint32_t flags = DefinitionFlags(factory);
        // Bit 0x80 wins over 0x04: flags 0x84 give 3, flags 0x04 give 1, and flags with neither
        // bit give 6.
        const uint32_t terrain = (flags & 0x80) != 0 ? 3 : (flags & 0x04) != 0 ? 1 : 6;
        return PathGrid_IsPointBlocked(y, x, 7, terrain);
    }
    return true;
}

bool Selection_NoAttacker() {
    bool attacker = false;
    // Only a damage value above 0 counts, so an army with 0 is no attacker. An empty selection
    // gives true.
    ForEachSelected(LocalBlock(), [&](Army* army, uint32_t) { attacker = attacker || army->classDamage[0] > 0; });
    return !attacker;
}

bool Selection_HasNonRepairer() {
    bool found = false;
    // Zero counts here, unlike in Selection_NoAttacker, so an army with damage 0 is neither an
    // attacker nor a repairer. An empty selection gives false.
    ForEachSelected(LocalBlock(), [&](Army* army, uint32_t) { found = found || army->classDamage[0] >= 0; });
    return found;
}

Army* Selection_First() { return Census(LocalBlock()).first; }

bool Selection_Lacks(const Army* army) {
    bool selected = false;
    ForEachSelected(LocalBlock(), [&](Army* a, uint32_t) { selected = selected || a == army; });
    return !selected;
}

uint32_t Selection_PadAircraftKinds() {
    uint32_t kinds = 0;
    ForEachSelected(LocalBlock(), [&](Army* army, uint32_t) {
        if (RuntimeOf(army) == nullptr) return;
        const int32_t* slots = PadSlots(army);
        for (uint32_t i = 0; i < 13; ++i) {
            // Each recognised slot value sets its own bit and other values add nothing: slots
            // holding 240, 240 and 244 give 1 | 4 = 5.
            kinds |= slots[i] == 240 ? 1u : slots[i] == 242 ? 2u : slots[i] == 244 ? 4u : 0u;
        }
    });
    return kinds;
}

uint32_t Selection_ClassFlags() {
    uint32_t flags = 0;
    ForEachSelected(LocalBlock(), [&](Army* army, uint32_t) {
        const uint32_t cls = ClassOf(army);
        if (cls == 22) flags |= 8;
        // Merges the whole flag word of each class 13 army, so bit 8 in the result can come from
        // here as well as from class 22.
        if (cls == 13) flags |= DefinitionFlags(army);
    });
    return flags;
}

bool Selection_FindMarkedCell(int32_t x, int32_t y, uint32_t player) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) {
        // exchange sets the flag and returns its old value in one step, so only the first such
        // lookup writes to the log.
        if (!unlinkedLookupLogged.exchange(true)) {
            Log_Write("selection: marked-cell lookup for unlinked player %u ignored", player);
        }
        return true;
    }
    // Caps the stored count at the array's size, so a larger value cannot lead the loop past
    // markedCells.
    const uint32_t count = std::min(block->markedCount, kMarkedCellCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        if (block->markedCells[i][0] == x && block->markedCells[i][1] == y) return false;
    }
    return true;
}

// --- what the armies and factions use ---

void Selection_ForgetArmy(Army* army) {
    if (army == nullptr) return;
    // Compares raw addresses, so it also works once the army's node is 0. A link left behind would
    // pass SelectionLink_Army again as soon as the pool record is reused, and the new army would
    // appear selected.
    for (void* block : PlayerSelectionBlockTable) Selection_Remove(static_cast<PlayerSelectionBlock*>(block), army);
}

void SelectionBlocks_ForgetPlacementUnit(Army* army) {
    if (army == nullptr) return;
    const uint32_t link = Ptr32_FromPointer(army);
    for (void* entry : PlayerSelectionBlockTable) {
        auto* block = static_cast<PlayerSelectionBlock*>(entry);
        if (block != nullptr && block->placementUnit == link) block->placementUnit = 0;
    }
}

void ControlGroups_ForgetArmy(Army* army) {
    if (army == nullptr) return;
    const uint32_t link = Ptr32_FromPointer(army);
    for (FactionRecord& faction : Factions.records) {
        // Replaces each match with 0 in place, so the other members of the group keep their
        // positions.
        for (auto& group : faction.controlGroups) std::replace(std::begin(group), std::end(group), link, 0u);
    }
}

void SelectionBlocks_ForgetTarget(const ModelRuntime* runtime) {
    if (runtime == nullptr) return;
    const uint32_t link = Ptr32_FromPointer(runtime);
    for (void* entry : PlayerSelectionBlockTable) {
        auto* block = static_cast<PlayerSelectionBlock*>(entry);
        if (block != nullptr && block->target == link) block->target = 0;
    }
}

bool FactionList_Lacks(uint32_t faction, uint32_t assetId) {
    // Must precede the indexing of Factions.records. An invalid faction is reported as lacking the
    // asset.
    if (!Faction_IsValid(faction)) return true;
    const FactionRecord& record = Factions.records[faction];
    // Limits the walk to 64 queue entries whatever the stored count says.
    const uint32_t queued = std::min(record.queueCount, 64u);
    for (uint32_t i = 0; i < queued; ++i) {
        const void* asset = Ptr32_ToPointer<const void>(record.productionQueue[i]);
        if (asset != nullptr && AssetBytes_Get32(asset, 8) == assetId) return false;
    }
    // Without a pool the queue alone decides. Otherwise an army of the faction can also supply the
    // asset: class 11 or 13, runtime word 184 equal to 1, and the asset id in word 96.
    if (ArmyPool == nullptr) return true;
    for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
        const Army& army = ArmyPool[i];
        if (army.node == 0 || army.faction != faction) continue;
        ModelRuntime* runtime = RuntimeOf(&army);
        const uint32_t cls = ClassOf(&army);
        if (runtime == nullptr || (cls != 11 && cls != 13)) continue;
        if (ModelRuntime_Word(runtime, 184) == 1 && static_cast<uint32_t>(ModelRuntime_Word(runtime, 96)) == assetId) {
            return false;
        }
    }
    return true;
}

// --- the owner check ---

const char* SelectionCommand_OwnerRuleText(uint32_t rule) {
    switch (rule) {
        case kOwnerNotOwnFaction: return "acts for a faction the sender does not control";
        case kOwnerNotOwnModel: return "names a model of a faction the sender does not control";
        case kOwnerUpgradeNotOffered: return "asks for an upgrade the model does not offer";
        case kOwnerUpgradeBlocked: return "asks for an upgrade that cannot start now";
        case kOwnerUpgradeNotPicked: return "gives a research bit back to a model the sender did not pick";
        case kOwnerEditorOnly: return "is sent only by the terrain editor";
        default: return "is allowed";
    }
}

// The model's upgrade list: 28 words at definition +456..+567.
static bool OffersUpgrade(const ModelRuntime* runtime, uint32_t upgrade) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    if (definition == nullptr) return false;
    for (uint32_t i = 0; i < 28; ++i) {
        // The caller passes only upgrade numbers above 0, so a zero word in the list never counts
        // as a match.
        if (AssetBytes_Get32(definition, 456 + 4 * i) == upgrade) return true;
    }
    return false;
}

static uint32_t ModelRule(uint32_t offset, uint32_t faction, bool required) {
    // Decides whether naming no model is acceptable: offset 0 passes for 0x1620, which does not
    // require a model, and is refused for 0x16B0, which does.
    if (offset == 0 && !required) return kOwnerAllowed;
    const ModelRuntime* runtime = SelectionRef_Runtime(offset);
    const Army* army = runtime != nullptr ? Ptr32_ToPointer<Army>(runtime->army) : nullptr;
    return army != nullptr && army->faction == faction ? kOwnerAllowed : kOwnerNotOwnModel;
}

uint32_t SelectionCommand_OwnerRule(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t gameFlags, uint32_t* factionOut) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(player);
    const uint32_t faction = block != nullptr ? block->faction : 8;
    // Written before any rule is tested, so the caller has the sender's faction for a refused
    // command too.
    if (factionOut != nullptr) *factionOut = faction;
    auto own = [&](uint32_t f) { return f == faction ? kOwnerAllowed : kOwnerNotOwnFaction; };
    switch (code) {
        case 0x660:   // diplomacy
        case 0x7E0:
        case 0xFE0:   // production lists
        case 0x1030:
        case 0x12D0:
        case 0x14F0:
        case 0x1570: return own(c);
        case 0xBE0: return own(a);  // control groups
        case 0x1620: return ModelRule(b, faction, false);
        case 0x16B0: return ModelRule(c, faction, true);
        case 0x1700: {
            // Ownership comes first. Once it passes, offset c has resolved to a runtime in use, so
            // the second lookup below cannot give null.
            if (uint32_t rule = ModelRule(c, faction, true); rule != kOwnerAllowed) return rule;
            const ModelRuntime* runtime = SelectionRef_Runtime(c);
            // The sign of b selects the action: above 0 starts that upgrade, below 0 gives a
            // research bit back (0xFFFFFFFF reads as -1), and 0 passes once ownership is settled.
            const auto upgrade = static_cast<int32_t>(b);
            if (upgrade > 0) {
                // Tested before the research state, so an upgrade missing from the list is
                // reported as not offered even when research is already running.
                if (!OffersUpgrade(runtime, b)) return kOwnerUpgradeNotOffered;
                if (!TechTree_CanResearch(b, faction) || (runtime->state & kRuntimeResearching) != 0) {
                    return kOwnerUpgradeBlocked;
                }
            } else if (upgrade < 0 && block->target != Ptr32_FromPointer(runtime)) {
                return kOwnerUpgradeNotPicked;
            }
            return kOwnerAllowed;
        }
        case 0x2DE0:  // delete and the placement unit
        case 0x2E50:
        case 0x2EC0:
        case 0x2EF0:
        case 0x2F20:
        case 0x30F0:
        case 0x3190:
        // The terrain editor's field edits: every peer drops them outside
        // its mode, so a stray command cannot reshape a running game.
        case 0x1F20:
        case 0x1F70:
        case 0x2290:
        case 0x25A0:
        case 0x2700:
        case 0x2770:
        case 0x2800:
        case 0x2870:
        case 0x28E0:
        case 0x29B0:
        case 0x2A80:
        case 0x2AE0:
        case 0x2C90:
        case 0x3260:
        case 0x32A0:
        case 0x32E0:
        case 0x3320: return (gameFlags & 0x4) != 0 ? kOwnerAllowed : kOwnerEditorOnly;
        // Codes not listed above pass without an ownership test, so a new command that names a
        // faction or a model needs its own case here.
        default: return kOwnerAllowed;
    }
}
