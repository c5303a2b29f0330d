// The army pool of a level, the per-faction army graphics, creating and
// destroying armies, and the Destroy hooks of extractors, stores and
// aircraft.
#include "world/army.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "world/aircraft.h"
#include "world/army_preview.h"
#include "world/army_texture.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"

// Keeps a level's armies in one zeroed block of fixed slots, where a slot is free while its node
// word is 0. Level load allocates the block, fills the texture and palette handles of the factions
// in play and renders design previews. Creation takes the first free slot, builds the model
// runtime with those handles, then places the army and derives its visibility and stats.
// Destruction runs the other way: the runtime goes first, then the references others hold to the
// army, and last the node word, which frees the slot. The Destroy hooks at the end give back what
// a model held outside its own record: store capacity, a claimed field cell or a place on an
// aircraft pad.
Army* ArmyPool = nullptr;
uint8_t* ArmyPoolOrigin = nullptr;
ArmyGraphicsPair FactionArmyGraphics[kArmyFactionCount];
ArmyNeighbourSlotTable ArmyNeighbourSlots;

const uint32_t ArmyClassValueTable[24] = {136, 192, 192, 192, 144, 136, 136, 136, 136, 136, 136, 144,
                                          136, 144, 144, 144, 144, 192, 160, 192, 144, 192, 144, 144};

// A level's army pool loads with a level error when a faction's colour has
// no hexadecimal digit (level data).
static constexpr uint32_t kArmyLevelRejected = 57;
// Units kept of the level's texture base name; a longer name is refused.
static constexpr uint32_t kArmyTextureNameUnits = 200;

// Design and model records are read by byte offset, and GetSigned takes the same 32 bits as two's
// complement, so 0xFFFFFFFF reads as -1.
static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
static int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(Get(record, offset)); }

// An address 576 bytes past the base gives index 2, the records being 288 bytes. kArmyPoolCount is
// one past the last index and so stands for "not in the pool"; callers must not index the pool
// with it.
uint32_t ArmyPool_IndexOf(const Army* army) {
    if (ArmyPool == nullptr || army < ArmyPool || army >= ArmyPool + kArmyPoolCount) return kArmyPoolCount;
    return static_cast<uint32_t>(army - ArmyPool);
}

// --- the faction army graphics ---

static void ReleaseTexture(uint32_t handle) {
    void* texture = Ptr32_ToPointer<void>(handle);
    if (texture == nullptr) return;
    // A filled slot takes precedence over the direct call, as it does when loading. The load and
    // release slots therefore have to be filled as a pair, or a texture is released by other code
    // than loaded it.
    if (GraphicsAssetSlots.ReleaseTextureSet != nullptr) {
        GraphicsAssetSlots.ReleaseTextureSet(texture);
    } else {
        GraphicsTextureSet_Release(texture);
    }
}

static void ReleaseArmyGraphics() {
    for (ArmyGraphicsPair& pair : FactionArmyGraphics) {
        ReleaseTexture(pair.texture);
        GraphicsPaletteAsset_Release(Ptr32_ToPointer<void>(pair.palette));
        // Zeroed handles make a later release skip the texture and mark the faction as having no
        // graphics until the next load.
        pair = {};
    }
}

static void TickProgress() {
    if (ArmyNeighbourSlots.LoadingProgress_Tick != nullptr) ArmyNeighbourSlots.LoadingProgress_Tick();
}

// Loads faction f's texture and palette from `name` + its digit, in a buffer
// of its own (the level's name is never written).
static bool LoadFactionGraphics(uint32_t faction, char16_t digit, const char16_t* base, uint32_t length,
                                uint32_t* error) {
    // The longest accepted name has 199 units, so the digit lands at index 199 and the terminator
    // at 200, which leaves 7 more units for the extension.
    char16_t path[kArmyTextureNameUnits + 8] = {};
    std::memcpy(path, base, length * sizeof(char16_t));
    path[length] = digit;
    path[length + 1] = 0;
    // The extension is packed into one number with its first letter in the lowest byte.
    if (Path_ReplaceExtension('g' | ('f' << 8) | ('x' << 16), path, sizeof path / sizeof path[0]) != 0) {
        *error = kErrorRejected;
        return false;
    }
    *error = 0;
    void* texture = GraphicsAssetSlots.LoadTextureSet != nullptr ? GraphicsAssetSlots.LoadTextureSet(path, error)
                                                                 : GraphicsTextureSet_Load(path, error);
    if (texture == nullptr) {
        if (*error == 0) *error = kErrorBadGfx;
        return false;
    }
    // The texture is not in FactionArmyGraphics yet, so a failure here has to release it directly;
    // after the store below, ReleaseArmyGraphics takes care of it, also when the palette fails.
    if (uint32_t result = ArmyTexture_ApplyEmblem(faction, texture); result != 0) {
        ReleaseTexture(Ptr32_FromPointer(texture));
        *error = result;
        return false;
    }
    FactionArmyGraphics[faction].texture = Ptr32_FromPointer(texture);
    TickProgress();

    // The first extension was written into this same buffer, so the digit and terminator are set
    // again to get back to the bare name before the palette's extension goes on.
    path[length] = digit;
    path[length + 1] = 0;
    Path_ReplaceExtension('p' | ('a' << 8) | ('l' << 16), path, sizeof path / sizeof path[0]);
    void* palette = GraphicsAssetSlots.LoadPalette != nullptr ? GraphicsAssetSlots.LoadPalette(path, error)
                                                              : GraphicsPaletteAsset_Load(path, error);
    if (palette == nullptr) {
        if (*error == 0) *error = kErrorBadPalette;
        return false;
    }
    FactionArmyGraphics[faction].palette = Ptr32_FromPointer(palette);
    TickProgress();
    return true;
}

static bool LoadArmyGraphics(const char16_t* name, uint32_t* error) {
    uint32_t length = 0;
    while (name != nullptr && length < kArmyTextureNameUnits && name[length] != 0) ++length;
    // The count stops at 200, so a name of exactly 200 units is already refused. A null name takes
    // the same path, with the same message and error.
    if (name == nullptr || length >= kArmyTextureNameUnits) {
        Log_Write("ArmyPool_LoadLevel: army texture name longer than %u units, level not loaded",
                  kArmyTextureNameUnits - 1);
        *error = kArmyLevelRejected;
        return false;
    }
    for (uint32_t faction = 0; faction < kArmyFactionCount; ++faction) {
        // Faction 0 skips both the play state and the colour record: its graphics are loaded for
        // every level, with digit 0.
        uint32_t colour = 0;
        if (faction > 0) {
            // A faction out of play keeps the zero handles left by the release at the start of the
            // load.
            if (Factions.playState[faction] == 0) continue;
            colour = Factions.records[faction].colour;
            if (colour > 15) {
                Log_Write("ArmyPool_LoadLevel: faction %u has colour number %u, which has no hexadecimal digit; "
                          "level not loaded",
                          faction, colour);
                *error = kArmyLevelRejected;
                return false;
            }
        }
        // Colour 7 gives '7' and colour 11 gives 'B'. The check above keeps 16 and up out, which
        // would run on to 'G'.
        const char16_t digit = static_cast<char16_t>(colour < 10 ? u'0' + colour : u'A' + (colour - 10));
        if (!LoadFactionGraphics(faction, digit, name, length, error)) return false;
    }
    return true;
}

// The level-load previews of every design whose word at 20 is above 1.
static void RenderLevelPreviews(WorldContext* world) {
    uint32_t menuWidth = 0, menuHeight = 0, squareWidth = 0, squareHeight = 0;
    if (ArmyNeighbourSlots.PanelPicture_Size != nullptr) {
        if (!ArmyNeighbourSlots.PanelPicture_Size(34, &menuWidth, &menuHeight)) menuWidth = menuHeight = 0;
        if (!ArmyNeighbourSlots.PanelPicture_Size(2, &squareWidth, &squareHeight)) squareWidth = 0;
    }
    // Integer division: a picture 100 wide gives previews of 33 by 33. Without a size the result
    // is 0, and the render call still runs with it.
    const uint32_t square = squareWidth / 3;
    const uint32_t faction = world != nullptr ? std::min<uint32_t>(world->viewFaction, 7) : 0;
    for (ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr || Get(design, 20) <= 1) continue;
        const uint32_t id = Get(design, 8);
        // The handles go into the design's words 28 and 24, where ArmyPool_FreeLevel finds and
        // frees them.
        AssetBytes_Put32(design, 28, ArmyAsset_RenderPreview(menuWidth, menuHeight, faction, id, world));
        AssetBytes_Put32(design, 24, ArmyAsset_RenderPreview(square, square, faction, id, world));
    }
}

static void FreePoolAndGraphics() {
    if (ArmyPool != nullptr) ArenaHooks.Free(ArmyPool);
    ArmyPool = nullptr;
    ArmyPoolOrigin = nullptr;
    ReleaseArmyGraphics();
}

bool ArmyPool_LoadLevel(WorldContext* world, const char16_t* textureName, uint32_t* error) {
    *error = 0;
    // A pool left from an earlier load goes; the designs just registered stay.
    FreePoolAndGraphics();
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kArmyPoolBytes, &block); result != 0) {
        *error = result;
        return false;
    }
    ArmyPool = static_cast<Army*>(block);
    // With the origin one byte below the base, army 0 has offset 1 and army 1 has offset 289, so
    // no army ever has offset 0.
    ArmyPoolOrigin = static_cast<uint8_t*>(block) - 1;
    // Zeroing is what marks the slots free, since FirstFreeSlot looks only at the node word.
    std::memset(block, 0, kArmyPoolBytes);
    // A failure leaves the pool and the graphics loaded so far in the globals; the next
    // ArmyPool_LoadLevel or ArmyPool_FreeLevel releases them.
    if (!LoadArmyGraphics(textureName, error)) return false;
    RenderLevelPreviews(world);
    return true;
}

void ArmyPool_FreeLevel() {
    // The pool goes as one block, without Army_Destroy for the armies still in it, so the work
    // done there per army does not happen here.
    FreePoolAndGraphics();
    for (ArmyAssetRecord*& design : ArmyAssetTable) {
        if (design == nullptr) continue;
        for (uint32_t offset : {24u, 28u, 32u}) {
            if (void* image = Ptr32_ToPointer<void>(Get(design, offset)); image != nullptr) ArenaHooks.Free(image);
            // The word is cleared with the image because the record itself is not freed here, only
            // dropped from the table.
            AssetBytes_Put32(design, offset, 0);
        }
        design = nullptr;
    }
}

// --- creation and destruction ---

static Army* FirstFreeSlot() {
    // The lowest free slot wins, so the address of a destroyed army is soon used again.
    // Army_Destroy relies on all references being gone by then.
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node == 0) return &ArmyPool[slot];
    }
    return nullptr;
}

Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error) {
    *error = 0;
    // Levels, carry-over and savegames supply the faction: clamped before any use.
    faction = std::min<uint32_t>(faction, 7);
    Army* army = FirstFreeSlot();
    if (army == nullptr) {
        *error = kErrorRejected;
        return nullptr;
    }
    ArmyAssetRecord* design = nullptr;
    if (uint32_t result = ArmyAsset_FindOrReport(assetId, &design); result != 0) {
        *error = result;
        return nullptr;
    }
    const ArmyTreeNode* tree = Ptr32_ToPointer<const ArmyTreeNode>(Get(design, 12));
    if (tree == nullptr) {
        Log_Write("Army_Create: army asset %u has no model tree, not created", assetId);
        AssetTables_NoteNumber(assetId);
        *error = 62;
        return nullptr;
    }
    const uint32_t index = ArmyPool_IndexOf(army);
    // Path reservations go by pool index, so the new army must not start with what an earlier one
    // in this slot had reserved.
    PathReservation_ClearSlot(index);
    army->asset = assetId;
    const uint32_t modelId = FactionModel_Choose(faction, tree);
    if ((flags & 0x2) != 0 && world != nullptr && faction == world->viewFaction) {
        if (ModelDefinition* model = ModelAsset_Find(modelId); model != nullptr) {
            AssetBytes_Put32(model, 432, Get(model, 432) + 1);
        }
    }
    army->faction = faction;
    if ((flags & 0x4) != 0) TechTree_GrantForAsset(faction, design);

    // Army_Destroy clears only the runtime and node words, so a reused slot still holds the
    // previous army's values. A field that creation must start from a known state has to be
    // written here or below.
    army->gatherWeight = Get(design, 112);
    army->alertWeight = Get(design, 116);
    army->attackWeight = Get(design, 120);
    army->assetWord = Get(design, 16);
    army->destination[0] = x;
    army->destination[1] = y;
    army->runtime = 0;
    army->ai = 0;
    army->partMaxima[0] = army->partMaxima[1] = 0;
    army->partMaximum4 = army->word148 = 0;

    const ArmyGraphicsPair graphics = FactionArmyGraphics[faction];
    ModelRuntime* runtime = nullptr;
    // The node word is still 0 at this point, so a failure needs no cleanup: the slot simply
    // counts as free.
    if (uint32_t result = ModelRuntime_Create(graphics.palette, graphics.texture, army, modelId, world, &runtime);
        result != 0) {
        *error = result;
        return nullptr;
    }
    WorldObject* node = Ptr32_ToPointer<WorldObject>(runtime->root);
    army->runtime = Ptr32_FromPointer(runtime);
    army->node = runtime->root;
    // Matrix elements 9, 10 and 11 hold the position as x, y, z, although most calls pass y before
    // x.
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->matrix.m[11] = 0;
    node->roll = 0;
    node->pitch = 0x4000;
    node->heading = static_cast<int32_t>(angle);
    army->pathCountdown = 0;
    // Request, goal and step point all start where the army stands, as does the destination. With
    // no flags set, Army_StepTowardsTarget then finds the goal within reach and reports arrival
    // instead of asking for a path.
    army->requestPos[0] = army->goal[0] = army->stepPoint[0] = x;
    army->requestPos[1] = army->goal[1] = army->stepPoint[1] = y;
    army->assigned = army->target = 0;
    army->targetPoint[0] = army->targetPoint[1] = army->targetPoint[2] = 0;
    army->mode = 0;
    army->gen = 0;
    // Without kArmyWaypoints, takeWaypoint finds no queue, whatever count the slot's last army
    // left behind.
    army->flags = 0;
    army->tiltCountdown = 0;
    army->word64 = 0;
    army->visibleMask = 0;
    army->drawState = 0;

    if (uint32_t result = ModelRuntime_AttachChildModels(faction, graphics.palette, graphics.texture, runtime, tree,
                                                          world);
        result != 0) {
        // The half-built army goes quietly (no remains) and frees its slot.
        runtime->state |= kRuntimeNoRemains;
        Army_Destroy(world, army);
        *error = result;
        return nullptr;
    }

    // A node that already carries the linked flag must not enter the list a second time.
    if ((node->flags & kObjectLinked) == 0) WorldObject_LinkIntoList(node);
    ModelNode_UpdateRadius(node);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    Locomotion_PlaceModel(definition, node->matrix.m[10], node->matrix.m[9], node, world);
    ModelNode_UpdateTransforms(node);
    // The class number is held to the table's last entry: class 18 gives 160, while class 30 is
    // read as 23 and gives 144.
    army->classValue = ArmyClassValueTable[std::min<uint32_t>(Get(definition, 76), 23)];
    ModelNode_UpdateBandMasks(GetSigned(definition, 220), node);
    // This reads the node's position and the runtime's definition, so it has to follow the
    // placement. It also writes the tint bits in the node's flags, which is why the tint call
    // comes after it.
    Army_UpdateVisibility(world, army);
    ModelTint_ApplyForState(node);
    Army_RecomputeStats(army);
    return army;
}

void Army_Destroy(WorldContext* world, Army* army) {
    // A free slot (already destroyed) has nothing left to release.
    if (army == nullptr || (army->node == 0 && army->runtime == 0)) return;
    if (ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime); runtime != nullptr) {
        // The link is cleared before the teardown, so a nested Army_Destroy would not destroy the
        // runtime twice. The rest of the record stays filled, because the Destroy hooks read the
        // army's faction and asset through the runtime.
        army->runtime = 0;
        ModelRuntime_Destroy(world, runtime);
    }
    Selection_ForgetArmy(army);
    if (world != nullptr) {
        // The callback captures nothing, so the dying army travels as the untyped first argument.
        // Without a world this pass is skipped.
        WorldObjectList_ForEach(
            army, [](void* dying, WorldObject* object) { WorldObject_ForgetArmy(static_cast<Army*>(dying), object); },
            world);
    }
    SelectionBlocks_ForgetPlacementUnit(army);
    ControlGroups_ForgetArmy(army);
    // This frees the slot, so it follows the clearing of references: a reference left over would
    // silently point to the next army created at the same address.
    army->node = 0;
    PathReservation_ClearSlot(ArmyPool_IndexOf(army));
    if (ArmyNeighbourSlots.ConstructionMenu_Refresh != nullptr) ArmyNeighbourSlots.ConstructionMenu_Refresh(world);
    if (ArmyNeighbourSlots.ProductionMenu_Refresh != nullptr) ArmyNeighbourSlots.ProductionMenu_Refresh(world);
    if (ArmyNeighbourSlots.Hud_Refresh != nullptr) ArmyNeighbourSlots.Hud_Refresh();
}

// --- the Destroy hooks of classes 14, 15 and 21 ---

static FactionRecord* FactionOf(const ModelRuntime* runtime) {
    const Army* army = Ptr32_ToPointer<Army>(runtime->army);
    return army != nullptr ? &Factions.records[std::min<uint32_t>(army->faction, 7)] : nullptr;
}

// The store capacity leaves the faction; a destroyed (not quietly removed)
// model takes its share of the stock with it. stock x capacity in 64 bits.
static void RemoveStoreCapacity(const ModelDefinition* definition, const ModelRuntime* runtime) {
    FactionRecord* faction = FactionOf(runtime);
    if (faction == nullptr) return;
    // Word 192 of the definition selects the resource: 0 for the A pair of capacity and stock,
    // anything else for the B pair. Word 196 is the capacity this model added.
    const bool first = Get(definition, 192) == 0;
    int32_t& capacity = first ? faction->capacityA : faction->capacityB;
    int32_t& stock = first ? faction->stockA : faction->stockB;
    const int32_t before = capacity;
    const uint32_t removed = Get(definition, 196);
    // Subtracting as unsigned wraps on overflow, where signed arithmetic would be undefined.
    capacity = static_cast<int32_t>(static_cast<uint32_t>(before) - removed);
    // Health of 1 or less counts as destroyed. The share is measured against the capacity before
    // removal, and a zero there would divide by zero. With stock 600, capacity 1000 and 250
    // removed, the share is 150, leaving 450 of 750, so the store stays 60 percent full.
    if (runtime->health <= 1 && (runtime->state & kRuntimeNoRemains) == 0 && before != 0) {
        const int64_t share = int64_t{stock} * int64_t{static_cast<int32_t>(removed)} / before;
        stock = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(stock) - share));
    }
}

void ExtractorClass_Destroy(ModelDefinition* definition, ModelRuntime* runtime) {
    // This comes before the grid checks so that the capacity leaves the faction even when there is
    // no node, world or grid to clear a claim in.
    RemoveStoreCapacity(definition, runtime);
    const WorldObject* node = Ptr32_ToPointer<WorldObject>(runtime->root);
    const WorldContext* world = node != nullptr ? Ptr32_ToPointer<WorldContext>(node->world) : nullptr;
    FieldGridHeader* grid = world != nullptr ? Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid) : nullptr;
    if (grid == nullptr) return;
    const uint64_t cell = FieldGrid_WorldToCell(node->matrix.m[10], node->matrix.m[9]);
    // Rows and columns carry 12 fraction bits: 22528 is 5.5 cells and gives cell 5.
    const int64_t row = FieldGrid_RowOf(cell) >> 12, column = FieldGrid_ColumnOf(cell) >> 12;
    // The outermost ring of cells is left out as well: a grid 64 high accepts rows 1 to 62.
    if (row < 1 || column < 1 || row >= int64_t{grid->height} - 1 || column >= int64_t{grid->width} - 1) return;
    auto* cells = reinterpret_cast<uint8_t*>(grid) + kFieldGridHeaderBytes;
    // Cells lie row by row after the header, so with width 64, row 2 and column 3 make cell 131.
    auto* claimed = reinterpret_cast<FieldCell*>(cells + (static_cast<uint64_t>(row) * grid->width + column) *
                                                             kFieldCellBytes);
    claimed->claimingRuntime = 0;
    claimed->claim = 0;
}

void StoreClass_Destroy(ModelDefinition* definition, ModelRuntime* runtime) {
    RemoveStoreCapacity(definition, runtime);
}

// The pad's runtime when the word names a runtime of the pool in use.
static ModelRuntime* PadOf(uint32_t link) {
    ModelRuntime* pad = Ptr32_ToPointer<ModelRuntime>(link);
    if (pad == nullptr || ModelRuntimePoolBase == nullptr) return nullptr;
    // The remainder test refuses an address inside the pool that is not the start of a record, and
    // a root of 0 marks a record not in use.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pad) - reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
    if (reinterpret_cast<uintptr_t>(pad) < reinterpret_cast<uintptr_t>(ModelRuntimePoolBase) ||
        offset >= uintptr_t{kModelRuntimePoolCount} * sizeof(ModelRuntime) || offset % sizeof(ModelRuntime) != 0 ||
        pad->root == 0) {
        return nullptr;
    }
    return pad;
}

void AircraftClass_Destroy(ModelDefinition*, ModelRuntime* runtime) {
    ModelRuntime* pad = PadOf(static_cast<uint32_t>(ModelRuntime_Word(runtime, 96)));
    const Army* army = Ptr32_ToPointer<Army>(runtime->army);
    if (pad == nullptr || army == nullptr) return;
    AircraftPad_ReleaseLift(runtime, pad);
    int32_t& outMask = ModelRuntime_Word(pad, 180);
    // The pad keeps the asset number of slot n in word 120 + 4n and its "out" state in bit n of
    // word 180: slot 3 uses word 132 and bit value 8.
    for (uint32_t slot = 0; slot < 13; ++slot) {
        int32_t& asset = ModelRuntime_Word(pad, 120 + 4 * slot);
        const int32_t bit = static_cast<int32_t>(1u << slot);
        // Slots are matched by asset number, not by the individual aircraft, so of several equal
        // ones that are out, the first slot is taken.
        if (static_cast<uint32_t>(asset) != army->asset || (outMask & bit) == 0) continue;
        outMask &= ~bit;
        int32_t& atHome = ModelRuntime_Word(pad, 112);
        atHome = static_cast<int32_t>(static_cast<uint32_t>(atHome) + 1);
        // A quiet removal puts the aircraft back home and keeps its slot, while a loss empties the
        // slot. With 5 assigned and 2 at home, the first gives 5 and 3, the second 4 and 2, as the
        // increment above is taken back.
        if ((runtime->state & kRuntimeNoRemains) == 0) {
            asset = 0;
            int32_t& assignedCount = ModelRuntime_Word(pad, 108);
            assignedCount = static_cast<int32_t>(static_cast<uint32_t>(assignedCount) - 1);
            atHome = static_cast<int32_t>(static_cast<uint32_t>(atHome) - 1);
        }
        // One aircraft accounts for one slot, so the search ends here; going on would also clear
        // the slots of others with the same asset.
        return;
    }
}
