// The selection info panel's resources and texts (see selection_info.h).
//
// The repairs write into the loaded assets only after every byte they touch
// has been checked against the asset's size word (64-bit sums), so a
// crafted file is used as it is rather than written past.
#include "ingame/selection_info.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"
#include "render/game_view_overlay.h"
#include "session/session.h"
#include "session/session_state.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

// Loads the sprite sets and layouts of two overlays for a session, patches image rows and pixels
// in the loaded sprites, and fills the panel's text buffers. SelectionInfoPanel_InitResources runs
// the repairs only once all four loads have succeeded, and hands a failed load to
// SelectionInfoPanel_FreeResources, which is also the normal teardown. The text half needs none of
// these resources: SelectionInfo_SetWeaponTexts walks a design's model tree and writes the names
// through RichText_CopyPrefix.
char16_t SelectionInfoWeaponTexts[3][kSelectionInfoTextUnits];

namespace {

// The repairs touch images up to index 51, so an asset needs at least 52 rows.
constexpr uint32_t kRepairImages = 52;
constexpr uint32_t kEmptyWeaponLine = 1572942;
constexpr uint32_t kModelNames = 1572943;  // + the model's name index
constexpr uint32_t kWeaponSlots = 3;
constexpr uint32_t kRed = 0xFFFF0000u;

// The image table row `index` of a checked gfx asset, in place.
uint8_t* rowAt(void* asset, uint32_t index) {
    return static_cast<uint8_t*>(asset) + ImageAsset_Word(asset, kGfxTableOffsetOffset) + 32ull * index;
}
uint64_t assetSize(const void* asset) { return ImageAsset_Word(asset, kGfxSizeOffset); }

// Pixel bytes of `rows` rows of an image (four per pixel for 32-bit images).
uint64_t pixelBytes(const GfxImageEntry& row, uint64_t rows) {
    // A negative width or height counts as 0. An 8 pixel wide 32-bit image has 8 * 4 * 4 = 128
    // bytes in four rows.
    const uint64_t width = static_cast<uint32_t>(std::max(row.pixelWidth, 0));
    return width * rows * (row.bank == -1 ? 4 : 1);
}
uint64_t imageRows(const GfxImageEntry& row) { return static_cast<uint32_t>(std::max(row.pixelHeight, 0)); }
bool fits(const void* asset, int32_t offset, uint64_t bytes) {
    // The sign test must come before the cast, which would turn a negative offset into a huge one.
    // The sum cannot wrap: two 31-bit sizes times 4, plus a 31-bit offset, stay below 2^64.
    return offset >= 0 && static_cast<uint64_t>(offset) + bytes <= assetSize(asset);
}

void* assetOf(void* source) {
    if (source == nullptr) return nullptr;
    return GraphicsAssetSlots.AssetOf != nullptr ? GraphicsAssetSlots.AssetOf(source) : source;
}

void logUnpatched(const char* file, const void* asset) {
    Log_Write("SelectionInfoPanel_InitResources: %s left unpatched (%u subresources, %u bytes)", file,
              GfxAsset_ImageCount(asset), static_cast<uint32_t>(assetSize(asset)));
}

void putWords(void* asset, int32_t offset, const uint32_t* words, uint32_t count) {
    std::memcpy(static_cast<uint8_t*>(asset) + offset, words, 4ull * count);
}

}  // namespace

// Only the two pixel offsets are exchanged; sizes stay with their rows, so each image is checked
// at the other's offset. Run it once per load, as a second run can swap them back.
bool SelectionInfo_RepairSelectSprites(void* asset) {
    if (asset == nullptr || GfxAsset_ImageCount(asset) < kRepairImages) return false;
    const GfxImageEntry a = GfxAsset_Row(asset, 45), b = GfxAsset_Row(asset, 46);
    if (!fits(asset, b.pixelOffset, pixelBytes(a, imageRows(a))) || !fits(asset, a.pixelOffset, pixelBytes(b, imageRows(b)))) {
        return false;
    }
    std::memcpy(rowAt(asset, 45) + offsetof(GfxImageEntry, pixelOffset), &b.pixelOffset, 4);
    std::memcpy(rowAt(asset, 46) + offsetof(GfxImageEntry, pixelOffset), &a.pixelOffset, 4);
    return true;
}

// All checks come before the first write, so a refused asset is left unchanged.
bool SelectionInfo_RepairInfoSprites(void* asset) {
    if (asset == nullptr || GfxAsset_ImageCount(asset) < kRepairImages) return false;
    const GfxImageEntry source = GfxAsset_Row(asset, 44);
    if (!fits(asset, source.pixelOffset, 4)) return false;
    for (uint32_t i = 47; i <= 49; ++i) {
        if (!fits(asset, GfxAsset_Row(asset, i).pixelOffset, 8)) return false;
    }
    const uint32_t framed[] = {45, 46, 50, 51};
    for (uint32_t i : framed) {
        const GfxImageEntry row = GfxAsset_Row(asset, i);
        // Two sizes are tested because eight words (32 bytes) are written whatever the width,
        // while the new height of 4 makes the image span four full rows, which is more for a wide
        // image.
        if (!fits(asset, row.pixelOffset, 32) || !fits(asset, row.pixelOffset, pixelBytes(row, 4))) return false;
    }
    uint32_t f = 0;
    // f is taken before any pixel is written, so the writes below cannot change it.
    std::memcpy(&f, static_cast<const uint8_t*>(asset) + source.pixelOffset, 4);
    const uint32_t pair[2] = {0, f};
    for (uint32_t i = 47; i <= 49; ++i) putWords(asset, GfxAsset_Row(asset, i).pixelOffset, pair, 2);
    // Read as rows of two pixels, this is 0 f, red red, red red, 0 f; the left frame mirrors it.
    const uint32_t right[8] = {0, f, kRed, kRed, kRed, kRed, 0, f};
    const uint32_t left[8] = {f, 0, kRed, kRed, kRed, kRed, f, 0};
    const int32_t four = 4;
    for (uint32_t i : framed) {
        uint8_t* row = rowAt(asset, i);
        std::memcpy(row + offsetof(GfxImageEntry, frameHeight), &four, 4);
        std::memcpy(row + offsetof(GfxImageEntry, pixelHeight), &four, 4);
        putWords(asset, GfxAsset_Row(asset, i).pixelOffset, i >= 50 ? right : left, 8);
    }
    return true;
}

bool SelectionInfoPanel_InitResources(uint32_t* error) {
    uint32_t status = 0;
    void** sprites[2] = {&SelectionOverlaySprites, &InfoOverlaySprites};
    const char16_t* spritePaths[2] = {u"gfx\\panel\\select.gfx", u"gfx\\panel\\info.gfx"};
    // The first failure clears this flag, which ends its loop and skips the later loads.
    bool loaded = true;
    for (int i = 0; i < 2 && loaded; ++i) {
        *sprites[i] = GraphicsAssetSlots.LoadTextureSource != nullptr
                          ? GraphicsAssetSlots.LoadTextureSource(spritePaths[i], &status)
                          : nullptr;
        loaded = *sprites[i] != nullptr;
    }
    OverlayLayoutFile* layouts[2] = {&SelectionOverlayLayout, &InfoOverlayLayout};
    const char16_t* layoutPaths[2] = {u"gfx\\panel\\select.dat", u"gfx\\panel\\info.dat"};
    for (int i = 0; i < 2 && loaded; ++i) {
        uint32_t size = 0;
        void* bytes = Package_LoadEntry(layoutPaths[i], &size, &status);
        loaded = bytes != nullptr;
        if (loaded) *layouts[i] = {static_cast<const uint8_t*>(bytes), size};
    }
    if (!loaded) {
        SelectionInfoPanel_FreeResources();
        // A load can fail without setting a status, for instance when no texture loader is
        // installed; the caller still gets a nonzero-status path through the file-open error.
        if (error != nullptr) *error = status != 0 ? status : kErrorFileOpen;
        return false;
    }
    // No selection survives into a new session.
    for (uint32_t p = 0; PlayerSelectionBlocks != nullptr && p < kPlayerSelectionBlocks; ++p) {
        std::memset(PlayerSelectionBlocks[p].selection, 0, sizeof PlayerSelectionBlocks[p].selection);
    }
    // A refused repair does not fail the start: the session goes on with the sprites as loaded.
    if (!SelectionInfo_RepairSelectSprites(assetOf(SelectionOverlaySprites))) {
        logUnpatched("select.gfx", assetOf(SelectionOverlaySprites));
    }
    if (!SelectionInfo_RepairInfoSprites(assetOf(InfoOverlaySprites))) {
        logUnpatched("info.gfx", assetOf(InfoOverlaySprites));
    }
    OverlayCurrentSprites = SelectionOverlaySprites;
    OverlayCurrentLayout = SelectionOverlayLayout;
    return true;
}

void SelectionInfoPanel_FreeResources() {
    GraphicsTextureSource_Release(SelectionOverlaySprites);
    GraphicsTextureSource_Release(InfoOverlaySprites);
    Package_FreeEntry(const_cast<uint8_t*>(SelectionOverlayLayout.bytes));
    Package_FreeEntry(const_cast<uint8_t*>(InfoOverlayLayout.bytes));
    // The current set is an alias of one of the loaded sets, so it is cleared with them and not
    // released itself.
    SelectionOverlaySprites = InfoOverlaySprites = OverlayCurrentSprites = nullptr;
    SelectionOverlayLayout = InfoOverlayLayout = OverlayCurrentLayout = {};
    // The save page's rows end with the page's other resources.
    SavePage_ReleaseRows();
}

// The buffer must have room for all 64 units even for a short text, since the rest is zeroed.
void RichText_CopyPrefix(char16_t* buffer, const char16_t* text) {
    constexpr uint32_t kLimit = kSelectionInfoTextUnits - 1;
    uint32_t n = 0;
    while (text != nullptr && n < kLimit && text[n] != 0) {
        const uint32_t length = RichText_IsCommand(text[n]) ? 1 + RichText_DataUnits(text[n]) : 1;
        // With n at 62, a command with two data units would reach 65, so the copy stops at 62 and
        // units 62 and 63 become zero.
        if (n + length > kLimit) break;
        n += length;
    }
    if (n != 0) std::memcpy(buffer, text, 2ull * n);
    std::fill(buffer + n, buffer + kSelectionInfoTextUnits, char16_t{0});
}

void SelectionInfo_SetWeaponTexts(void* root, char16_t* nameBuffer, const char16_t* nameText, const void* design) {
    if (nameBuffer != nullptr) RichText_CopyPrefix(nameBuffer, nameText);
    const char16_t* empty = TextResource_Get(kEmptyWeaponLine);
    // Resetting all three lines before the early return below keeps the previous unit's weapons
    // from showing for a design without a tree.
    for (auto& weapon : SelectionInfoWeaponTexts) RichText_FlattenToUtf16(sizeof weapon, weapon, empty, nullptr);
    uint8_t* page = InGamePanels_RootOf(root);
    const WorldContext* view =
        page != nullptr ? reinterpret_cast<const WorldContext*>(page + kInGameGameView) : nullptr;
    const ArmyTreeNode* node = design != nullptr ? Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(design, 12)) : nullptr;
    if (view == nullptr || node == nullptr) return;
    const uint32_t faction = std::min<uint32_t>(view->viewFaction, 7);
    // The word at 8 is the child count and the child pointers follow from 12, four bytes each, so
    // the third is at 20. The cap keeps i inside the three buffers.
    const uint32_t slots = std::min(AssetBytes_Get32(node, 8), kWeaponSlots);
    for (uint32_t i = 0; i < slots; ++i) {
        auto* child = Ptr32_ToPointer<ArmyTreeNode>(AssetBytes_Get32(node, 12 + 4 * i));
        const ModelDefinition* model = child != nullptr ? FactionModel_Find(faction, child) : nullptr;
        // A slot without a child or a model for this faction keeps the empty line.
        if (model == nullptr) continue;
        // A name index of 5 gives text 1572948.
        RichText_CopyPrefix(SelectionInfoWeaponTexts[i], TextResource_Get(kModelNames + AssetBytes_Get32(model, 8)));
    }
}
