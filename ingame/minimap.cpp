// The minimap image: its block (a gfx asset of three true-colour images),
// the height and kind images built from the field grid, and the composed
// picture with fog and object dots.
//
// Colours come from the panel asset: bank B is the bank of panel image 36;
// terrain index t is entry t of bank B, the kind colours entries 64 to 66,
// and an object's dot entry 32 + 4B + its faction's colour index (0 when the
// object is selected), counted across the asset's banks from the first. An
// entry outside the asset's banks gives black terrain and no dot, logged once
// per run. Water takes the first colour of the level's surface palette.
#include "ingame/minimap.h"

#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "render/dynamic_lights.h"
#include "render/terrain_resources.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

// Set by MinimapImage_Create once the header is written and nulled by MinimapImage_Free. The root
// keeps a 32-bit copy of the address, so the two must change together.
void* MinimapImage = nullptr;

namespace {

constexpr uint32_t kBankImage = 36;
constexpr uint32_t kDotEntryBase = 32;
// Latches for the two log lines: minimapBank runs on every compose and every image build, so a bad
// asset would otherwise fill the log.
bool bankLogged = false;
bool dotLogged = false;

// The word at +12 of an image's 32-byte row is the byte offset of its pixels from the start of the
// block, as MinimapImage_Create writes it.
uint32_t* pixels(void* image, uint32_t index) {
    const uint32_t offset = ImageAsset_Word(image, kImageAssetHeaderBytes + 32u * index + 12);
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image) + offset);
}

WorldContext* viewOf(void* root) { return reinterpret_cast<WorldContext*>(static_cast<uint8_t*>(root) + kInGameGameView); }

// The root must not be null here. A null result means the root has no field grid, which fits()
// then turns into "draw nothing".
FieldGridHeader* gridOf(void* root) {
    const uint32_t grid = viewOf(root)->fieldGrid;
    return grid == 0 ? nullptr : Ptr32_ToPointer<FieldGridHeader>(grid);
}

// The image fits the grid it is built from (a grid replaced by a load of a
// different size is not drawn into a block of the old size).
bool fits(void* image, const FieldGridHeader* grid) {
    // Only image 0's row is compared, since MinimapImage_Create gives all three images the same
    // size.
    return image != nullptr && grid != nullptr && ImageAsset_Word(image, kImageAssetHeaderBytes) == grid->width &&
           ImageAsset_Word(image, kImageAssetHeaderBytes + 4) == grid->height;
}

// Bank B of the panel asset: image 36's bank when it is one of the asset's
// banks, else -1 (logged once).
int32_t minimapBank(const void* panel) {
    int32_t bank = -1;
    uint32_t banks = 0;
    // A missing asset, or one with 36 images or fewer, leaves bank -1 of 0, and the log line
    // reports those values.
    if (panel != nullptr && GfxAsset_HasMagic(panel) && GfxAsset_ImageCount(panel) > kBankImage) {
        bank = GfxAsset_Row(panel, kBankImage).bank;
        banks = GfxAsset_BankCount(panel);
    }
    if (bank >= 0 && static_cast<uint32_t>(bank) < banks) return bank;
    if (!bankLogged) {
        bankLogged = true;
        Log_Write("minimap: panel image 36 names bank %d of %u; terrain drawn black", bank, banks);
    }
    return -1;
}

// Entry `entry` counted across the asset's banks; false outside them.
bool paletteEntry(const void* panel, uint64_t entry, uint32_t* colour) {
    // Each bank has 256 entries of two words, of which the first is the colour. Entry 300 is thus
    // bank 1, entry 44, word 88. The 64-bit product keeps the range check from wrapping.
    if (panel == nullptr || !GfxAsset_HasMagic(panel) || entry >= uint64_t{GfxAsset_BankCount(panel)} * 256) return false;
    *colour = GfxAsset_Bank(panel, static_cast<int32_t>(entry / 256))[2 * (entry % 256)];
    return true;
}

// The mask keeps the index inside its own bank, so a large index cannot read a neighbouring one. A
// negative bank gives black.
uint32_t bankColour(const void* panel, int32_t bank, uint32_t index) {
    uint32_t colour = 0;
    if (bank < 0 || !paletteEntry(panel, uint64_t(bank) * 256 + (index & 0xFF), &colour)) return 0;
    return colour;
}

// One row per 128 units of ground, from 112 up to 207: ground 1000 gives step 7 and row 119, and
// 12160 or more stays at row 207. Ground below zero shares row 112 with 0 to 127.
uint32_t heightRow(int32_t ground) {
    if (ground < 0) return 112;
    const int32_t step = ground >> 7;
    return 112 + static_cast<uint32_t>(step > 95 ? 95 : step);
}

// Deeper water takes a lower row: depth 64 gives 190, 2047 gives 129, and 2048 or more 128. The
// depth must not be negative, because the unsigned cast would make it huge; both callers pass only
// depths above zero.
uint32_t waterRow(int32_t depth) { return depth >= 2048 ? 128 : 192 - static_cast<uint32_t>(depth) / 32; }

uint32_t waterColour() {
    const void* palette = TerrainSurfacePalette;
    if (palette == nullptr || ImageAsset_Word(palette, kPalEntryCountOffset) == 0) return 0;
    return ImageAsset_Word(palette, kImageAssetHeaderBytes);
}

// Runs one colour rule over every cell in row order. Panel, bank and water colour are looked up
// once per image, as they are the same for all cells.
template <class Pixel>
void buildImage(void* root, uint32_t index, Pixel pixel) {
    FieldGridHeader* grid = gridOf(root);
    if (!fits(MinimapImage, grid)) return;
    const void* panel = InGamePanels.panel;
    const int32_t bank = minimapBank(panel);
    const uint32_t water = waterColour();
    uint32_t* out = pixels(MinimapImage, index);
    const FieldCell* cells = FieldGrid_Cells(grid);
    const size_t n = size_t{grid->width} * grid->height;
    for (size_t i = 0; i < n; ++i) out[i] = pixel(cells[i], panel, bank, water);
}

}  // namespace

void Minimap_ResetMessages() { bankLogged = dotLogged = false; }

// Widens each byte to 12 bits, multiplies it by its 16-bit lane and keeps the high half. A factor
// of 4096 leaves a channel as it is: 128 becomes 2056, and 2056 * 4096 >> 16 is 128 again. A
// factor of 8192 gives 257, which the clamp holds at 255 so that it cannot spill into the next
// channel.
uint32_t Minimap_Shade(uint32_t colour, uint32_t row) {
    const uint64_t lanes = LightFalloffTable[row & 511];
    uint32_t out = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t lane = (((colour >> (8 * i)) & 0xFF) * 257) >> 4;
        const uint64_t factor = (lanes >> (16 * i)) & 0xFFFF;
        const uint64_t value = (lane * factor) >> 16;
        out |= static_cast<uint32_t>(value > 255 ? 255 : value) << (8 * i);
    }
    return out;
}

// Water hides the ground completely here: a wet cell's colour depends on its depth alone, not on
// its material or height.
uint32_t Minimap_HeightPixel(const FieldCell& cell, const void* panelAsset, int32_t bank, uint32_t water) {
    if (cell.water > 0) return Minimap_Shade(water, waterRow(cell.water));
    return Minimap_Shade(bankColour(panelAsset, bank, cell.flags & kFieldCellMaterialMask), heightRow(cell.ground));
}

// A cell with both resource flags counts as the first, entry 65. Water is blended half over the
// land colour, so the kind still shows through in wet cells.
uint32_t Minimap_KindPixel(const FieldCell& cell, const void* panelAsset, int32_t bank, uint32_t water) {
    const uint32_t entry = (cell.flags & kFieldCellResource0) != 0   ? 65
                           : (cell.flags & kFieldCellResource1) != 0 ? 66
                                                                     : 64;
    const uint32_t land = Minimap_Shade(bankColour(panelAsset, bank, entry), heightRow(cell.ground));
    if (cell.water <= 0) return land;
    return Minimap_HalfBlend(land, Minimap_Shade(water, waterRow(cell.water)));
}

uint64_t MinimapImage_Bytes(uint32_t width, uint32_t height) {
    return 12 * uint64_t{width} * height + kMinimapHeaderBytes;
}

// The old image goes first, so after an error or without a grid there is no image at all rather
// than one of the previous size.
uint32_t MinimapImage_Create(void* root) {
    MinimapImage_Free();
    FieldGridHeader* grid = root == nullptr ? nullptr : gridOf(root);
    if (grid == nullptr) return 0;
    const uint32_t w = grid->width, h = grid->height;
    const uint64_t bytes = MinimapImage_Bytes(w, h);
    // The allocator takes a 32-bit size. A larger one would be cut short by the cast and the
    // builds would write past the block, so it is answered like a full arena.
    if (bytes > 0xFFFFFFFFu) {
        Log_Write("minimap: a field of %u x %u cells needs %llu bytes; no minimap", w, h,
                  static_cast<unsigned long long>(bytes));
        return kErrorArenaFull;
    }
    void* block = nullptr;
    const uint32_t result = ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &block);
    if (result != 0) return result;
    // Only the header is cleared; the builds and the compose below write every pixel.
    std::memset(block, 0, kMinimapHeaderBytes);
    uint8_t* header = static_cast<uint8_t*>(block);
    const uint32_t words[] = {kGfxMagic, static_cast<uint32_t>(bytes)};
    std::memcpy(header, words, sizeof words);
    const uint32_t count = kMinimapImages, banks = 0, table = kImageAssetHeaderBytes;
    std::memcpy(header + kGfxImageCountOffset, &count, 4);
    std::memcpy(header + kGfxBankCountOffset, &banks, 4);
    std::memcpy(header + kGfxTableOffsetOffset, &table, 4);
    for (uint32_t i = 0; i < kMinimapImages; ++i) {
        // The images follow each other without gaps: for 128 x 128 cells they start at bytes 608,
        // 66144 and 131680.
        const uint64_t offset = kMinimapHeaderBytes + 4 * uint64_t{w} * h * i;
        const GfxImageEntry row{static_cast<int32_t>(w), static_cast<int32_t>(h), -1, static_cast<int32_t>(offset),
                                0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        std::memcpy(header + kImageAssetHeaderBytes + 32 * i, &row, sizeof row);
    }
    // Must be set before the builds, which find the block through this global. The compose comes
    // last because it copies image 1 or 2.
    MinimapImage = block;
    const uint32_t address = Ptr32_FromPointer(block);
    std::memcpy(static_cast<uint8_t*>(root) + kInGameMinimapImage, &address, 4);
    Minimap_BuildHeightImage(root);
    Minimap_BuildKindImage(root);
    Minimap_Compose(root);
    return 0;
}

void MinimapImage_Free() {
    if (MinimapImage == nullptr) return;
    if (InGamePageRoot != nullptr) {
        uint32_t word = 0;
        std::memcpy(&word, InGamePageRoot + kInGameMinimapImage, 4);
        // Clears the page's word only while it still names this block, so an address stored there
        // for something else survives.
        if (word == Ptr32_FromPointer(MinimapImage)) std::memset(InGamePageRoot + kInGameMinimapImage, 0, 4);
    }
    ArenaHooks.Free(MinimapImage);
    MinimapImage = nullptr;
}

void Minimap_BuildHeightImage(void* root) { buildImage(root, 1, Minimap_HeightPixel); }

void Minimap_BuildKindImage(void* root) { buildImage(root, 2, Minimap_KindPixel); }

void Minimap_Compose(void* root) {
    FieldGridHeader* grid = root == nullptr ? nullptr : gridOf(root);
    if (!fits(MinimapImage, grid)) return;
    const uint32_t w = grid->width, h = grid->height;
    const size_t n = size_t{w} * h;
    uint32_t mode = 0;
    std::memcpy(&mode, static_cast<uint8_t*>(root) + kInGameMinimapMode, 4);
    uint32_t* out = pixels(MinimapImage, 0);
    // Each compose starts from a fresh copy of the terrain image, so fog and dots from the last
    // one neither pile up nor remain.
    std::memcpy(out, pixels(MinimapImage, (mode & kMinimapModeKinds) != 0 ? 2 : 1), n * 4);
    WorldContext* view = viewOf(root);
    const uint32_t player = view->viewFaction & 7;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0; i < n; ++i) {
        // Any bit of 0x79 leaves the cell bright; otherwise 0x80 alone decides between half
        // brightness and black. So 0x81 stays bright, 0x80 is halved and 0x06 turns black. The
        // mask after the shift drops the bit each byte would pass down to its neighbour.
        const uint8_t seen = cells[i].visibility[player];
        if ((seen & 0x79) != 0) continue;
        out[i] = (seen & 0x80) == 0 ? 0 : (out[i] >> 1) & 0x7F7F7F7Fu;
    }
    // The local selection, for the selection colour of the dots.
    uint32_t selected[kSelectionSlots] = {};
    // The word points 128 bytes into the selection block, hence the step back. When it is zero the
    // slots stay zero and no dot counts as selected.
    const uint32_t blockWord = reinterpret_cast<const uint32_t*>(view)[92];
    if (blockWord != 0) {
        const auto* block = reinterpret_cast<const PlayerSelectionBlock*>(Ptr32_ToPointer<uint8_t>(blockWord) - 128);
        std::memcpy(selected, block->selection, sizeof selected);
    }
    const void* panel = InGamePanels.panel;
    const int32_t bank = minimapBank(panel);
    for (uint32_t link = view->objects; link != 0;) {
        const WorldObject* object = Ptr32_ToPointer<const WorldObject>(link);
        // The next link is taken before the tests, so that each continue still moves on through
        // the list.
        link = object->next;
        if (object->kind != 0 || object->owner == 0 || (object->tint >> 24) == 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        if (runtime->army == 0) continue;
        const Army* army = Ptr32_ToPointer<const Army>(runtime->army);
        if (!Faction_IsValid(army->faction)) continue;
        const uint32_t colourIndex = Factions.records[army->faction].colour;
        // Colour index 0 would land on the entry used for selected objects, so such a faction gets
        // no dot.
        if (colourIndex == 0) continue;
        const uint64_t cell = FieldGrid_WorldToCell(object->matrix.m[10], object->matrix.m[9]);
        // Positions carry 12 fraction bits, and adding 0x800 rounds to the nearest cell: 0x57FF
        // gives 5, 0x5800 gives 6. Rounding can reach one past the last cell, which the range
        // check below catches.
        const int64_t column = (int64_t{FieldGrid_ColumnOf(cell)} + 0x800) >> 12;
        const int64_t row = (int64_t{FieldGrid_RowOf(cell)} + 0x800) >> 12;
        if (column < 0 || row < 0 || column >= w || row >= h) continue;
        bool isSelected = false;
        for (uint32_t s : selected) isSelected = isSelected || (s != 0 && s == runtime->army);
        if (bank < 0) continue;
        // For bank 2 and colour index 3 the entry is 32 + 8 + 3 = 43, or 40 when selected.
        const uint64_t entry = kDotEntryBase + 4 * uint64_t(bank) + (isSelected ? 0 : colourIndex);
        uint32_t colour = 0;
        if (!paletteEntry(panel, entry, &colour)) {
            if (!dotLogged) {
                dotLogged = true;
                Log_Write("minimap: palette entry %llu lies outside the panel asset's banks; no dot drawn",
                          static_cast<unsigned long long>(entry));
            }
            continue;
        }
        uint32_t& pixel = out[size_t(row) * w + size_t(column)];
        // Dots go on after the fog, so it does not darken them. A partly faded object is mixed
        // half with what is there, and where objects share a cell the later one in the list is
        // drawn over the earlier.
        pixel = (object->tint >> 24) < 0xFF ? Minimap_HalfBlend(colour, pixel) : colour;
    }
}
