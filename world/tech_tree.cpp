// Technologies (see tech_tree.h).
#include "world/tech_tree.h"

#include <algorithm>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// Keeps the technology bits of factions and answers what a faction may research or build from
// them. Granting sets a bit in the faction's record, follows the implied chain and then reapplies
// the upgrades to its armies; the tests and the variant choice read the same bits. Designs, tree
// nodes and models are read as raw 32-bit words at byte offsets, so these offsets must match the
// asset layout. The level values below are filled separately, by one pass over the design table
// and the technology rows.
TechLevelValues TechTreeLevels;

namespace {

constexpr uint32_t kGameFlagWaitingAtStart = 0x10;
constexpr uint32_t kGameFlagFastProduction = 0x100000;
// Returned by reference, so it needs static storage. Its empty prerequisites mean that, without a
// table, a technology fails no prerequisite test.
constexpr TechnologyRow kEmptyRow = {};

uint32_t VariantId(const ArmyTreeNode* node, uint32_t i) { return AssetBytes_Get32(node, 32 + 4 * i); }

// Five child links occupy bytes 12 to 31, directly before the variant ids that start at byte 32.
const ArmyTreeNode* ChildOf(const ArmyTreeNode* node, uint32_t i) {
    return Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(node, 12 + 4 * i));
}

// The cap of 5 keeps a bad count from reading variant ids as child links: a stored 9 is used as 5.
uint32_t ChildCount(const ArmyTreeNode* node) { return std::min<uint32_t>(AssetBytes_Get32(node, 8), 5); }

const ArmyTreeNode* RootOf(const ArmyAssetRecord* design) {
    return design == nullptr ? nullptr : Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(design, 12));
}

// Bit n lives in word n / 32: n = 70 sets bit 6 of word 2. The caller keeps n below 256.
void SetBit(uint32_t* set, uint32_t n) { set[n >> 5] |= 1u << (n & 31); }

// Visits once per model runtime, so an army that several runtimes name is visited that often. The
// next link is read after the visit, which therefore must not free the object.
template <class Visit>
void ForEachArmyOfFaction(uint32_t faction, Visit visit) {
    WorldContext* world = FactionServices_World();
    if (world == nullptr) return;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode || object->owner == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        Army* army = Ptr32_ToPointer<Army>(runtime->army);
        if (army != nullptr && army->faction == faction) visit(army, runtime);
    }
}

}  // namespace

const TechnologyRow& TechTree_Row(uint32_t technology) {
    const uint8_t* file =
        FactionServiceSlots.TechnologyFile != nullptr ? FactionServiceSlots.TechnologyFile() : nullptr;
    if (file == nullptr || technology >= 256) return kEmptyRow;
    // The rows start 512 bytes into the file and are 64 bytes long, so row 3 lies at byte 704.
    return reinterpret_cast<const TechnologyRow*>(file + 512)[technology];
}

void TechTree_Grant(int32_t y, int32_t x, uint32_t technology, uint32_t faction) {
    if (technology >= 256 || !Faction_IsValid(faction)) return;
    uint32_t* set = Factions.records[faction].technologies;
    if (TechnologySet_Has(set, technology)) return;
    // The bit is set before the implied technology is followed, so a loop such as 5 to 9 to 5 ends
    // at the second visit to 5.
    SetBit(set, technology);
    const TechnologyRow& row = TechTree_Row(technology);
    const bool local = faction == FactionServices_LocalFaction();
    if (local && (FactionServices_GameFlags() & kGameFlagWaitingAtStart) == 0) {
        // Coordinates (0, 0) mean that no place is known; the alert then goes out with first
        // argument 0 instead of 2.
        const bool placed = y != 0 || x != 0;
        FactionServices_PostAlert(placed ? 2 : 0, 0, 0, placed ? y : 0, placed ? x : 0, 5, row.announcement);
    }
    // Value 0 is no end mark here: a row with implied 0 grants technology 0 as well. The inner
    // call finishes its own army pass before the outer one starts.
    TechTree_Grant(0, 0, row.implied, faction);
    ForEachArmyOfFaction(faction, [&](Army* army, ModelRuntime*) { Army_ApplyUpgrades(faction, army); });
    if (local) {
        WorldContext* world = FactionServices_World();
        if (FactionServiceSlots.ConstructionMenu_Refresh != nullptr) FactionServiceSlots.ConstructionMenu_Refresh(world);
        if (FactionServiceSlots.ProductionMenu_Refresh != nullptr) FactionServiceSlots.ProductionMenu_Refresh(world);
    }
}

bool TechTree_Lacks(uint32_t technology, uint32_t faction) {
    return !Faction_IsValid(faction) || !TechnologySet_Has(Factions.records[faction].technologies, technology);
}

bool TechTree_CanResearch(uint32_t technology, uint32_t faction) {
    if (technology >= 256 || !Faction_IsValid(faction)) return false;
    const uint32_t* owned = Factions.records[faction].technologies;
    if (TechnologySet_Has(owned, technology)) return false;
    const TechnologyRow& row = TechTree_Row(technology);
    for (uint32_t w = 0; w < 8; ++w) {
        // Leaves the required bits that are not owned: required 0110 with owned 0010 leaves 0100,
        // and research is refused.
        if ((row.prerequisites[w] & ~owned[w]) != 0) return false;
    }
    bool running = false;
    // One technology can't be researched twice at once by the same faction. The state bit is
    // tested first because researchTech alone does not show that research is running.
    ForEachArmyOfFaction(faction, [&](Army*, ModelRuntime* runtime) {
        if ((runtime->state & kRuntimeResearching) != 0 && runtime->researchTech == technology) running = true;
    });
    return !running;
}

// Does nothing while either bit of 0xC0 is set in the state. Ownership and prerequisites are not
// tested here; TechTree_CanResearch answers that.
void TechTree_StartResearch(uint32_t technology, ModelRuntime* runtime) {
    if (runtime == nullptr || (runtime->state & 0xC0) != 0 || technology >= 256) return;
    const TechnologyRow& row = TechTree_Row(technology);
    runtime->researchTech = technology;
    runtime->researchProgress = 0;
    runtime->researchEnergy = row.researchValue36;
    runtime->researchCost = row.researchValue32;
    runtime->state |= 0x80;
    // The added 1 keeps a fast duration above zero: 1600 ticks become 101, and 8 become 1.
    runtime->researchDuration =
        (FactionServices_GameFlags() & kGameFlagFastProduction) != 0 ? row.duration / 16 + 1 : row.duration;
}

// An unknown model counts as lacking. The required technology is the word at byte 448 of the model
// definition.
bool TechTree_LacksModelTech(const uint32_t* technologies, uint32_t modelId) {
    const ModelDefinition* model = ModelAsset_Find(modelId);
    return model == nullptr || !TechnologySet_Has(technologies, AssetBytes_Get32(model, 448));
}

// Walks the subtree depth first and stops at the first gap. A null child within the child count
// also counts as missing, and only variant 0 of a node is tested. The tree must not contain loops.
bool TechTree_PrerequisitesMissing(const uint32_t* technologies, const ArmyTreeNode* node) {
    if (node == nullptr || TechTree_LacksModelTech(technologies, VariantId(node, 0))) return true;
    for (uint32_t i = 0; i < ChildCount(node); ++i) {
        if (TechTree_PrerequisitesMissing(technologies, ChildOf(node, i))) return true;
    }
    return false;
}

bool TechTree_LacksForArmyAsset(uint32_t faction, ArmyAssetRecord* design) {
    const ArmyTreeNode* root = RootOf(design);
    if (root == nullptr || !Faction_IsValid(faction)) return true;
    const uint32_t* owned = Factions.records[faction].technologies;
    if (TechTree_LacksModelTech(owned, VariantId(root, 0))) return true;
    for (uint32_t i = 0; i < ChildCount(root); ++i) {
        if (TechTree_PrerequisitesMissing(owned, ChildOf(root, i))) return true;
    }
    return false;
}

// The last variant whose technology is owned wins: with ids 10, 11, 0, 13 and the technologies of
// 10 and 13 owned, the answer is 13. Variant 0 is the fallback even when its technology is not
// owned. The node must not be null.
uint32_t FactionModel_Choose(uint32_t faction, const ArmyTreeNode* node) {
    uint32_t answer = VariantId(node, 0);
    if (!Faction_IsValid(faction)) return answer;
    const uint32_t* owned = Factions.records[faction].technologies;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t id = VariantId(node, i);
        if (id == 0) continue;
        const ModelDefinition* model = ModelAsset_Find(id);
        if (model != nullptr && TechnologySet_Has(owned, AssetBytes_Get32(model, 448))) answer = id;
    }
    return answer;
}

ModelDefinition* FactionModel_Find(uint32_t faction, ArmyTreeNode* node) {
    return ModelAsset_FindOrReport(FactionModel_Choose(faction, node));
}

void TechTree_GrantForModelTree(uint32_t faction, const ArmyTreeNode* node) {
    if (node == nullptr) return;
    if (const ModelDefinition* model = ModelAsset_FindOrReport(FactionModel_Choose(faction, node))) {
        // The technology granted is at byte 452, apart from the required one at 448. Parents come
        // before children, so a grant here can already change the variant chosen further down.
        TechTree_Grant(0, 0, AssetBytes_Get32(model, 452), faction);
    }
    for (uint32_t i = 0; i < ChildCount(node); ++i) TechTree_GrantForModelTree(faction, ChildOf(node, i));
}

void TechTree_GrantForAsset(uint32_t faction, const ArmyAssetRecord* design) {
    TechTree_GrantForModelTree(faction, RootOf(design));
}

uint32_t TechTree_ComputeLevels() {
    TechLevelValues& levels = TechTreeLevels;
    levels = {};
    std::fill(std::begin(levels.healthMaxima), std::end(levels.healthMaxima), 1u);
    for (const ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr || (AssetBytes_Get32(design, 20) & 1) == 0) continue;
        const ArmyTreeNode* root = RootOf(design);
        const ModelDefinition* model = root != nullptr ? ModelAsset_Find(VariantId(root, 0)) : nullptr;
        if (model == nullptr) continue;
        const uint32_t targetClass = AssetBytes_Get32(model, 92);
        // Classes from 8 up have no slot in healthMaxima, but their models still take part in the
        // speed maximum below.
        if (targetClass < 8) {
            levels.healthMaxima[targetClass] = std::max(levels.healthMaxima[targetClass], AssetBytes_Get32(model, 96));
        }
        if (AssetBytes_Get32(model, 24) != 0) {
            levels.speedMaximum = std::max(levels.speedMaximum, AssetBytes_Get32(model, 12));
        }
    }
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t kind = TechTree_Row(n).kind;
        if (kind == 2) SetBit(levels.kind2, n);
        if (kind == 3) SetBit(levels.kind3, n);
    }
    return 0;
}
