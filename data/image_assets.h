// Image assets: gfx files (images with up to 256-colour palette banks or
// 32-bit pixels) and pal files, loaded whole into arena blocks, checked,
// cloned and given display colours; texture sets (the renderer's metadata of
// a gfx asset); the eighteen GraphicsAssetSlots defaults and the kind handlers.
//
// An asset that passed its check keeps every table, bank and pixel rectangle
// inside the asset's own size word, and that word never exceeds the bytes
// loaded; every later reader relies on it. Sizes are computed in 64 bits.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

inline constexpr uint32_t kGfxMagic = 0x00786667;  // "gfx" and NUL
inline constexpr uint32_t kPalMagic = 0x006C6170;  // "pal" and NUL
inline constexpr uint32_t kImageAssetHeaderBytes = 512;
inline constexpr uint32_t kGfxBankBytes = 2048;  // 256 entries of {colour, display colour}
inline constexpr uint32_t kPalEntryBytes = 8;

// Offsets of the gfx header's words behind the common 512-byte data-file header's start.
inline constexpr uint32_t kGfxSizeOffset = 4;
inline constexpr uint32_t kGfxImageCountOffset = 176;
inline constexpr uint32_t kGfxBankCountOffset = 180;
inline constexpr uint32_t kGfxTableOffsetOffset = 184;
inline constexpr uint32_t kPalEntryCountOffset = 176;

// Error numbers of this area.
inline constexpr uint32_t kErrorBadGfx = 44;
inline constexpr uint32_t kErrorNotPowerOfTwo = 47;
inline constexpr uint32_t kErrorBadPalette = 53;

// One row of a gfx asset's image table.
struct GfxImageEntry {
    int32_t frameWidth;   // the whole picture
    int32_t frameHeight;
    int32_t bank;         // palette bank; -1: 32-bit 0xAARRGGBB pixels
    int32_t pixelOffset;  // from the asset's start
    int32_t originX;      // where the stored pixel rectangle lies in the frame
    int32_t originY;
    int32_t pixelWidth;
    int32_t pixelHeight;
};
static_assert(sizeof(GfxImageEntry) == 32);
static_assert(offsetof(GfxImageEntry, bank) == 8);
static_assert(offsetof(GfxImageEntry, pixelOffset) == 12);
static_assert(offsetof(GfxImageEntry, originX) == 16);
static_assert(offsetof(GfxImageEntry, pixelWidth) == 24);
static_assert(offsetof(GfxImageEntry, pixelHeight) == 28);

// One image of a texture set; 32-bit addresses.
struct GraphicsTextureSetImage {
    uint32_t textureHandle;  // 0 in software; a TrackedTextureRecord in the GPU modes
    uint32_t log2Width;      // of the pixel width
    uint32_t log2Height;
    uint32_t asset;
    uint32_t row;            // the image's GfxImageEntry
    uint32_t index;
    uint32_t unused[2];
};
static_assert(sizeof(GraphicsTextureSetImage) == 32);

struct GraphicsTextureSetMetadata {
    uint32_t asset;
    uint32_t imageCount;
    GraphicsTextureSetImage images[1];  // imageCount rows
};
static_assert(offsetof(GraphicsTextureSetMetadata, images) == 8);

// The GPU renderer's per-image record of a tracked texture set; this code
// only allocates it zeroed and registers it.
inline constexpr uint32_t kTrackedTextureRecordBytes = 80;
inline constexpr uint32_t kTrackedTextureEntries = 4096;
// 4,096 entries of record addresses (0 = free), a block the graphics driver
// allocates; null before that (tracked records then get no entry and handle 0).
extern uint64_t* TrackedTextureTable;

// Called with a gfx asset just before a texture source frees it (the GPU
// texture cache); empty by default.
extern void (*TextureSourceReleaseHook)(void* asset);

// Three 32-bit code addresses: release, clone, release a clone.
struct ImageKindHandlerRecord {
    uint32_t release;
    uint32_t clone;
    uint32_t releaseClone;
};
extern ImageKindHandlerRecord PaletteKindHandlers;
extern ImageKindHandlerRecord TextureSourceKindHandlers;

// The asset bytes' words (no alignment needed).
uint32_t ImageAsset_Word(const void* asset, uint64_t offset);
// Row `index` of a gfx asset's image table, copied out (the caller checks the index).
GfxImageEntry GfxAsset_Row(const void* asset, uint32_t index);
// The readers of a checked gfx asset the 2D primitives and recorders use.
// The asset is not null and starts with the gfx magic.
bool GfxAsset_HasMagic(const void* asset);
uint32_t GfxAsset_ImageCount(const void* asset);
uint32_t GfxAsset_BankCount(const void* asset);
// The image exists and its palette bank is -1 or one of the asset's banks;
// its row is copied to *row.
bool GfxAsset_FindImage(const void* asset, uint32_t index, GfxImageEntry* row);
// The first pixel of an image row.
const uint8_t* GfxAsset_Pixels(const void* asset, const GfxImageEntry& row);
// Palette bank `bank`: 256 entries of {colour, display colour}.
const uint32_t* GfxAsset_Bank(const void* asset, int32_t bank);

// Palettes.
void* GraphicsPaletteAsset_Load(const char16_t* path, uint32_t* error);
void* GraphicsPaletteAsset_Validate(void* asset, uint32_t* error);
void* GraphicsPaletteAsset_Clone(void* palette);
void GraphicsPaletteAsset_Release(void* palette);
void GraphicsPaletteAsset_ReleaseClone(void* palette);
void* GraphicsPaletteAsset_AssetOf(void* palette);

// Texture sources (gfx assets).
void* GraphicsTextureSource_Load(const char16_t* path, uint32_t* error);
bool GraphicsTextureSource_ValidateAsset(const void* asset);
// The same check with the bytes actually loaded: the size word may not exceed them.
bool GraphicsTextureSource_ValidateLoaded(const void* asset, uint64_t loadedBytes);
uint32_t GraphicsTextureSource_RemapPalettes(void* asset);
void* GraphicsTextureSource_CloneAsset(void* asset);
void GraphicsTextureSource_Release(void* source);
void GraphicsTextureSource_ReleaseClone(void* source);
void* GraphicsTextureSource_AssetOf(void* source);
uint64_t GraphicsTextureSource_ImageEntry(uint32_t index, const void* asset);
bool GraphicsTextureSource_HitTestPixel(int32_t y, int32_t x, int32_t top, int32_t left, uint32_t index,
                                        const void* asset);
void GraphicsTextureSource_BlitTiled(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX,
                                     uint32_t index, void* asset, RasterSurface* surface);
void GraphicsTextureSource_BlitTiledScene(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX,
                                          uint32_t index, void* asset, RasterSurface* surface);

// Texture sets.
void* GraphicsTextureSet_Load(const char16_t* path, uint32_t* error);
void* GraphicsTextureSet_AllocateMetadata(void* asset, uint32_t* error);
void* GraphicsTextureSet_FreeMetadata(void* metadata);
void GraphicsTextureSet_Release(void* metadata);
void* GraphicsTextureSet_AllocateMetadataTracked(void* asset, uint32_t* error);
void* GraphicsTextureSet_FreeMetadataTracked(void* metadata);

// Slot defaults of the drawing surface and the frame's texture list.
void GraphicsSurface_UnlockDefault();
uint32_t GraphicsSurface_LockDefault();
void GraphicsTextureList_VisitDefault(void* texture);

// Installs the eighteen defaults and fills the two kind handler records.
void GraphicsAssets_InstallDefaultSlots();

// What the renderer choice puts into the slots, whichever renderer it
// chooses: the surface defaults into 0 and 1, the tracked texture-set forms
// into 4 and 5.
void GraphicsAssets_InstallRendererChoiceSlots();

// Forgets that the tiling log line was written (tests).
void GraphicsTextureSource_ResetTilingLog();
