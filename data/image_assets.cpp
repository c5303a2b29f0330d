// Image assets: checks, loading, cloning, display colours, image entries, the
// pixel hit test, tiling, texture sets and the slot defaults.
#include "data/image_assets.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/package.h"

// Turns gfx and pal files into assets that other code can draw from, as single blocks read by byte
// offset. A load runs in a fixed order: fetch the file, check it against its own size word and the
// loaded length, then, for gfx, fill in the display colours. A texture set adds metadata that
// points back at its gfx asset, so the metadata is freed first and the asset after it. Several
// steps go through GraphicsAssetSlots when a slot is filled, which lets a renderer replace them.
// File blocks and cloned blocks have separate release functions that must not be mixed.
uint64_t* TrackedTextureTable;
void (*TextureSourceReleaseHook)(void* asset);
ImageKindHandlerRecord PaletteKindHandlers;
ImageKindHandlerRecord TextureSourceKindHandlers;

// Set by the first skipped tiling, so that a bad image drawn over and over writes one log line
// instead of flooding the log.
static bool tilingLogged;

// Where image files come from: the whole file in a new arena block, looked up
// in the custom map, the packages and the loose files, and the way back.
static void* loadDataFile(const char16_t* path, uint32_t* size, uint32_t* error) {
    return Package_LoadEntry(path, size, error);
}

// Takes back blocks from loadDataFile. Copies made by copyAsset come from ArenaHooks.Alloc and go
// back through ArenaHooks.Free instead.
static void freeDataFile(void* buffer) { Package_FreeEntry(buffer); }

uint32_t ImageAsset_Word(const void* asset, uint64_t offset) {
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(asset) + offset, 4);
    return value;
}

// The row is found through the table offset in the header, in 64 bits so that a large index cannot
// wrap: with the table at 512, row 3 starts at 512 + 96 = 608. The result is a copy, so changing
// it leaves the asset as it was.
GfxImageEntry GfxAsset_Row(const void* asset, uint32_t index) {
    GfxImageEntry row;
    uint64_t at = ImageAsset_Word(asset, kGfxTableOffsetOffset) + 32ull * index;
    memcpy(&row, static_cast<const uint8_t*>(asset) + at, sizeof row);
    return row;
}

// Null counts as a wrong magic, which is why callers here need no null test of their own before
// reading header words.
static bool hasMagic(const void* asset, uint32_t magic) {
    return asset != nullptr && ImageAsset_Word(asset, 0) == magic;
}

bool GfxAsset_HasMagic(const void* asset) { return hasMagic(asset, kGfxMagic); }

uint32_t GfxAsset_ImageCount(const void* asset) { return ImageAsset_Word(asset, kGfxImageCountOffset); }

uint32_t GfxAsset_BankCount(const void* asset) { return ImageAsset_Word(asset, kGfxBankCountOffset); }

// A bad magic or index leaves *row untouched, but a bad bank is found only after the row was
// copied, so *row may be used only when the result is true. Negative banks other than -1 fail.
bool GfxAsset_FindImage(const void* asset, uint32_t index, GfxImageEntry* row) {
    if (!GfxAsset_HasMagic(asset) || index >= GfxAsset_ImageCount(asset)) return false;
    *row = GfxAsset_Row(asset, index);
    return row->bank == -1 || (row->bank >= 0 && static_cast<uint32_t>(row->bank) < GfxAsset_BankCount(asset));
}

const uint8_t* GfxAsset_Pixels(const void* asset, const GfxImageEntry& row) {
    return static_cast<const uint8_t*>(asset) + static_cast<uint32_t>(row.pixelOffset);
}

// Banks follow the header directly, so bank 2 starts at 512 + 2 * 2048 = 4608. The caller must
// have ruled out -1, the mark of an image without a bank, because the cast would turn it into a
// huge offset.
const uint32_t* GfxAsset_Bank(const void* asset, int32_t bank) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(asset) + kImageAssetHeaderBytes +
                                             uint64_t{kGfxBankBytes} * static_cast<uint32_t>(bank));
}

// An arena block of `size` bytes holding a copy of `asset`; null (logged
// under `who`) when the arena cannot give it.
static void* copyAsset(const void* asset, uint32_t size, const char* who) {
    void* copy = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(size, &copy); error != 0) {
        Log_Write("%s: allocation of %u bytes failed (error %u)", who, size, error);
        return nullptr;
    }
    memcpy(copy, asset, size);
    return copy;
}

// --- palettes ----------------------------------------------------------------------

// The palette check against at most `loadedBytes` bytes.
static void* validatePalette(void* asset, uint64_t loadedBytes, uint32_t* error) {
    if (!hasMagic(asset, kPalMagic)) {
        *error = kErrorBadPalette;
        return nullptr;
    }
    uint32_t size = ImageAsset_Word(asset, kGfxSizeOffset);
    uint32_t entries = ImageAsset_Word(asset, kPalEntryCountOffset);
    // The header size is tested first because the subtraction after it would wrap for a smaller
    // size word. 256 entries need 2048 bytes behind the header, so such a palette claims at least
    // 2560 bytes.
    if (size < kImageAssetHeaderBytes || size - uint64_t{kImageAssetHeaderBytes} < uint64_t{kPalEntryBytes} * entries) {
        Log_Write("GraphicsPaletteAsset_Validate: rejected pal asset (%u bytes, %u entries)", size, entries);
        *error = kErrorBadPalette;
        return nullptr;
    }
    // The size word is believed only as far as bytes were loaded.
    if (size > loadedBytes) {
        Log_Write("GraphicsPaletteAsset_Validate: rejected pal asset claiming %u bytes of %llu loaded", size,
                  static_cast<unsigned long long>(loadedBytes));
        *error = kErrorBadPalette;
        return nullptr;
    }
    return asset;
}

// For a caller that does not know the loaded length: the limit is set so high that the size word
// alone decides, and it must therefore be true of the block.
void* GraphicsPaletteAsset_Validate(void* asset, uint32_t* error) { return validatePalette(asset, UINT64_MAX, error); }

void* GraphicsPaletteAsset_Load(const char16_t* path, uint32_t* error) {
    uint32_t size = 0;
    void* asset = loadDataFile(path, &size, error);
    if (asset == nullptr) return nullptr;
    // The check reads words as far in as offset 176, so a file shorter than the header is turned
    // away before any of them is touched.
    if (size < kImageAssetHeaderBytes) {
        Log_Write("GraphicsPaletteAsset_Validate: rejected pal asset (%u bytes, %u entries)", size, 0u);
        *error = kErrorBadPalette;
    } else if (validatePalette(asset, size, error) != nullptr) {
        return asset;
    }
    freeDataFile(asset);
    File_NoteCurrentPath(path);
    return nullptr;
}

// The copy is a plain arena block and belongs to the caller, who gives it back with
// GraphicsPaletteAsset_ReleaseClone. A null palette, a failed allocation and a copy that fails the
// check all give null without an error number.
void* GraphicsPaletteAsset_Clone(void* palette) {
    if (palette == nullptr) return nullptr;
    void* copy = copyAsset(palette, ImageAsset_Word(palette, kGfxSizeOffset), "GraphicsPaletteAsset_Clone");
    if (copy == nullptr) return nullptr;
    uint32_t error = 0;
    if (GraphicsPaletteAsset_Validate(copy, &error) == nullptr) {
        ArenaHooks.Free(copy);
        return nullptr;
    }
    return copy;
}

void GraphicsPaletteAsset_Release(void* palette) { freeDataFile(palette); }

void GraphicsPaletteAsset_ReleaseClone(void* palette) {
    if (palette != nullptr) ArenaHooks.Free(palette);
}

void* GraphicsPaletteAsset_AssetOf(void* palette) { return palette; }

// --- texture sources ----------------------------------------------------------------

bool GraphicsTextureSource_ValidateLoaded(const void* asset, uint64_t loadedBytes) {
    if (!hasMagic(asset, kGfxMagic)) return false;
    uint32_t size = ImageAsset_Word(asset, kGfxSizeOffset);
    uint32_t images = ImageAsset_Word(asset, kGfxImageCountOffset);
    uint32_t banks = ImageAsset_Word(asset, kGfxBankCountOffset);
    uint32_t table = ImageAsset_Word(asset, kGfxTableOffsetOffset);
    // Two banks need 512 + 4096 = 4608 bytes, and a table of 3 images at offset 4608 raises that
    // to 4704. The sums are 64-bit, so huge counts fail here instead of wrapping to a small
    // number.
    if (size < kImageAssetHeaderBytes || size < kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * banks ||
        size < table + 32ull * images) {
        Log_Write("GraphicsTextureSource_ValidateAsset: rejected gfx header (%u bytes, %u banks, %u images at 0x%X)",
                  size, banks, images, table);
        return false;
    }
    // The size word is believed only as far as bytes were loaded.
    if (size > loadedBytes) {
        Log_Write("GraphicsTextureSource_ValidateAsset: rejected gfx asset claiming %u bytes of %llu loaded", size,
                  static_cast<unsigned long long>(loadedBytes));
        return false;
    }
    for (uint32_t i = 0; i < images; ++i) {
        GfxImageEntry row = GfxAsset_Row(asset, i);
        // Both factors are taken as unsigned 32-bit values: a negative width
        // or height becomes huge and fails the size test.
        unsigned __int128 bytes = static_cast<unsigned __int128>(static_cast<uint32_t>(row.pixelWidth)) *
                                  static_cast<uint32_t>(row.pixelHeight);
        bool bankOk = true;
        if (row.bank == -1) {
            // Pixels without a bank take four bytes, the others one. Two 32-bit factors can nearly
            // fill 64 bits, so this multiplication would overflow there; the 128-bit type keeps
            // the product exact for the size test.
            bytes *= 4;
        } else {
            // The unsigned view makes other negative banks fail too: -2 becomes 4294967294, which
            // is not below the bank count.
            bankOk = static_cast<uint32_t>(row.bank) < banks;
        }
        if (!bankOk || bytes > size || bytes + static_cast<uint32_t>(row.pixelOffset) > size) {
            Log_Write("GraphicsTextureSource_ValidateAsset: rejected image %u (palette %d of %u, %ux%u at 0x%X, %u "
                      "bytes)",
                      i, row.bank, banks, static_cast<uint32_t>(row.pixelWidth), static_cast<uint32_t>(row.pixelHeight),
                      static_cast<uint32_t>(row.pixelOffset), size);
            return false;
        }
    }
    return true;
}

bool GraphicsTextureSource_ValidateAsset(const void* asset) {
    return GraphicsTextureSource_ValidateLoaded(asset, UINT64_MAX);
}

// Bank entries are pairs of 32-bit words. The first, the file's colour, is only read and the
// second is rewritten from it, so the call can be repeated after the ramp changes without colours
// drifting.
uint32_t GraphicsTextureSource_RemapPalettes(void* asset) {
    if (!hasMagic(asset, kGfxMagic)) return kErrorBadGfx;
    uint32_t size = ImageAsset_Word(asset, kGfxSizeOffset);
    uint32_t banks = ImageAsset_Word(asset, kGfxBankCountOffset);
    // Only banks inside the asset are touched, whatever the caller hands in.
    if (kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * banks > size) return kErrorBadGfx;
    auto* entry = static_cast<uint8_t*>(asset) + kImageAssetHeaderBytes;
    for (uint64_t n = uint64_t{banks} * 256; n > 0; --n, entry += 8) {
        uint32_t colour;
        memcpy(&colour, entry, 4);
        uint32_t display = colour;
        // Without a ramp (no display mode set yet) the display colour is the colour.
        if (ColourRamp != nullptr) {
            // The ramp holds three runs of 256 values, one for each colour byte, and the top byte
            // is carried over unchanged. Colour 0x80102030 adds entries 48, 256 + 32 = 288 and 512
            // + 16 = 528 to 0x80000000.
            display = (colour & 0xFF000000u) + ColourRamp[colour & 0xFF] + ColourRamp[256 + ((colour >> 8) & 0xFF)] +
                      ColourRamp[512 + ((colour >> 16) & 0xFF)];
        }
        memcpy(entry + 4, &display, 4);
    }
    return 0;
}

// Loading, cloning and metadata creation all remap through here, so a replacement in the slot
// takes effect for the three of them. The built-in version serves while the slot is empty.
static uint32_t remap(void* asset) {
    return GraphicsAssetSlots.RemapPalettes != nullptr ? GraphicsAssetSlots.RemapPalettes(asset)
                                                       : GraphicsTextureSource_RemapPalettes(asset);
}

void* GraphicsTextureSource_Load(const char16_t* path, uint32_t* error) {
    uint32_t size = 0;
    void* asset = loadDataFile(path, &size, error);
    if (asset == nullptr) return nullptr;
    // Stands for both kinds of rejection below, the short file and the failed check. A remap that
    // fails puts its own number in its place.
    uint32_t result = kErrorBadGfx;
    if (size < kImageAssetHeaderBytes) {
        Log_Write("GraphicsTextureSource_ValidateAsset: rejected gfx header (%u bytes, %u banks, %u images at 0x%X)",
                  size, 0u, 0u, 0u);
    } else if (GraphicsTextureSource_ValidateLoaded(asset, size)) {
        result = remap(asset);
        if (result == 0) return asset;
    }
    *error = result;
    freeDataFile(asset);
    File_NoteCurrentPath(path);
    return nullptr;
}

// The source is checked before its size word decides how much is copied. The copy is remapped
// afresh, so it gets display colours for the present ramp, which may differ from those stored in
// the source.
void* GraphicsTextureSource_CloneAsset(void* asset) {
    if (!GraphicsTextureSource_ValidateAsset(asset)) return nullptr;
    void* copy = copyAsset(asset, ImageAsset_Word(asset, kGfxSizeOffset), "GraphicsTextureSource_CloneAsset");
    if (copy == nullptr) return nullptr;
    if (remap(copy) != 0) {
        ArenaHooks.Free(copy);
        return nullptr;
    }
    return copy;
}

void GraphicsTextureSource_Release(void* source) {
    if (source == nullptr) return;
    // The hook runs while the block is still allocated, so it can still read the asset it is told
    // about. After the free the pointer would be stale.
    if (TextureSourceReleaseHook != nullptr) TextureSourceReleaseHook(source);
    freeDataFile(source);
}

void GraphicsTextureSource_ReleaseClone(void* source) {
    if (source == nullptr) return;
    if (TextureSourceReleaseHook != nullptr) TextureSourceReleaseHook(source);
    ArenaHooks.Free(source);
}

void* GraphicsTextureSource_AssetOf(void* source) { return source; }

// Packs the frame size into one value, width in the low half and height in the high half: 64 by 32
// gives 0x0000002000000040. A wrong asset or index gives 0, which blitTiled takes as a tile
// without area.
uint64_t GraphicsTextureSource_ImageEntry(uint32_t index, const void* asset) {
    if (!hasMagic(asset, kGfxMagic) || index >= ImageAsset_Word(asset, kGfxImageCountOffset)) return 0;
    GfxImageEntry row = GfxAsset_Row(asset, index);
    return static_cast<uint32_t>(row.frameWidth) | uint64_t{static_cast<uint32_t>(row.frameHeight)} << 32;
}

// Tells whether a point falls on a pixel that is not fully transparent, with left and top as the
// frame's corner. Parts of the frame outside the stored rectangle count as a miss. The row's bank
// and pixel offset are used as they stand, so the asset must have passed its check.
bool GraphicsTextureSource_HitTestPixel(int32_t y, int32_t x, int32_t top, int32_t left, uint32_t index,
                                        const void* asset) {
    if (x < left || y < top) return false;
    if (!hasMagic(asset, kGfxMagic) || index >= ImageAsset_Word(asset, kGfxImageCountOffset)) return false;
    GfxImageEntry row = GfxAsset_Row(asset, index);
    // With x 50, left 10 and originX 8 the column in the stored rectangle is 32. The 64-bit type
    // keeps differences of extreme coordinates from overflowing before the range test.
    int64_t dx = int64_t{x} - left - row.originX;
    int64_t dy = int64_t{y} - top - row.originY;
    if (dx < 0 || dy < 0 || dx >= row.pixelWidth || dy >= row.pixelHeight) return false;
    uint64_t pixel = static_cast<uint64_t>(dy) * static_cast<uint32_t>(row.pixelWidth) + static_cast<uint64_t>(dx);
    const auto* bytes = static_cast<const uint8_t*>(asset);
    // A value above 0xFFFFFF has something in its top byte, which is the alpha of an 0xAARRGGBB
    // pixel.
    if (row.bank == -1) return ImageAsset_Word(asset, static_cast<uint32_t>(row.pixelOffset) + 4 * pixel) > 0xFFFFFFu;
    uint8_t colourIndex = bytes[static_cast<uint32_t>(row.pixelOffset) + pixel];
    uint64_t entry = kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * static_cast<uint32_t>(row.bank) + 8ull * colourIndex;
    // Byte 3 of the entry is the top byte of the file's colour, the first word of the pair. The
    // answer therefore does not depend on the colour ramp.
    return bytes[entry + 3] != 0;
}

using DrawImageFn = uint8_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, void*, RasterSurface*);

// The first tile position at or after `origin`, in whole tiles, whose tile
// ends after both `clip` and 0 (computed at once, not tile by tile).
static int64_t firstTile(int64_t origin, int64_t tile, int64_t clip) {
    int64_t needed = std::max<int64_t>(clip, 0);
    if (origin + tile > needed) return origin;
    // With origin 0, tile 32 and clip 100 this gives (100 - 0 - 32) / 32 + 1 = 3 tiles, hence 96,
    // whose tile ends at 128. For a clip of 96 the result is also 96, because the tile at 64 ends
    // on the edge and shows nothing. The tile must be above 0.
    return origin + ((needed - origin - tile) / tile + 1) * tile;
}

// Tiles with `draw`. Every tile is clipped to the clip rectangle and to the
// area's right and bottom edges as well, so that no tile spills out of the
// area it fills.
static void blitTiled(DrawImageFn draw, int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                      int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX, uint32_t index,
                      void* asset, RasterSurface* surface) {
    // Tiles are spaced by the frame size, not by the stored pixel rectangle, so transparent
    // margins keep their room between repeats.
    uint64_t entry = GraphicsTextureSource_ImageEntry(index, asset);
    int32_t tileWidth = static_cast<int32_t>(entry & 0xFFFFFFFFu), tileHeight = static_cast<int32_t>(entry >> 32);
    if (tileWidth <= 0 || tileHeight <= 0) {
        if (!tilingLogged) {
            tilingLogged = true;
            Log_Write("GraphicsTextureSource_BlitTiled: skipped a tile of %ux%u (invalid asset or subresource)",
                      static_cast<uint32_t>(tileWidth), static_cast<uint32_t>(tileHeight));
        }
        return;
    }
    if (draw == nullptr || surface == nullptr) return;
    constexpr int32_t kOneTile = INT32_MIN;
    // An area edge of INT32_MIN asks for a single tile in that direction, so the edge is placed
    // one tile past the origin. The two directions are decided separately, which allows one row or
    // one column of tiles.
    int64_t right = areaRight == kOneTile ? int64_t{originX} + tileWidth : areaRight;
    int64_t bottom = areaBottom == kOneTile ? int64_t{originY} + tileHeight : areaBottom;
    // The loops end at the nearest of area, clip and surface edge. With tiles of 32 from 0, an
    // area to 100 and a clip at 80, tiles start at 0, 32 and 64, and the last is cut at 80. Since
    // positions stay below these 32-bit limits, the casts in the draw call lose nothing.
    int64_t stopX = std::min<int64_t>({right, clipRight, surface->width});
    int64_t stopY = std::min<int64_t>({bottom, clipBottom, surface->height});
    auto clipRightTile = static_cast<int32_t>(std::min<int64_t>(clipRight, right));
    auto clipBottomTile = static_cast<int32_t>(std::min<int64_t>(clipBottom, bottom));
    int64_t startX = firstTile(originX, tileWidth, clipLeft);
    for (int64_t y = firstTile(originY, tileHeight, clipTop); y < stopY; y += tileHeight) {
        for (int64_t x = startX; x < stopX; x += tileWidth) {
            draw(clipBottomTile, clipRightTile, clipTop, clipLeft, static_cast<int32_t>(y), static_cast<int32_t>(x),
                 index, asset, surface);
        }
    }
}

void GraphicsTextureSource_BlitTiled(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX,
                                     uint32_t index, void* asset, RasterSurface* surface) {
    blitTiled(Draw2dSlots.DrawImage, clipBottom, clipRight, clipTop, clipLeft, areaBottom, areaRight, originY, originX,
              index, asset, surface);
}

void GraphicsTextureSource_BlitTiledScene(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX,
                                          uint32_t index, void* asset, RasterSurface* surface) {
    blitTiled(Draw2dSlots.DrawImageHalfRgb, clipBottom, clipRight, clipTop, clipLeft, areaBottom, areaRight, originY,
              originX, index, asset, surface);
}

void GraphicsTextureSource_ResetTilingLog() { tilingLogged = false; }

// --- texture sets -------------------------------------------------------------------

static bool powerOfTwo(int32_t value, uint32_t* log2) {
    // A power of two has one bit set, so clearing its lowest bit leaves 0: 64 passes with log2 6,
    // while 96 & 95 leaves 64 and fails. The test for zero and below comes first, since ctz is
    // undefined for 0.
    if (value <= 0 || (value & (value - 1)) != 0) return false;
    *log2 = static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(value)));
    return true;
}

// Builds one block with a row for each image, after checking and remapping the asset again. A
// failure returns null and leaves the asset with the caller, who still has to release it. The
// metadata keeps addresses into the asset, so the asset must neither move nor be freed before it.
void* GraphicsTextureSet_AllocateMetadata(void* asset, uint32_t* error) {
    if (!GraphicsTextureSource_ValidateAsset(asset)) {
        *error = kErrorBadGfx;
        return nullptr;
    }
    uint32_t images = ImageAsset_Word(asset, kGfxImageCountOffset);
    if (images == 0) {
        Log_Write("GraphicsTextureSet_AllocateMetadata: rejected gfx asset without images");
        *error = kErrorBadGfx;
        return nullptr;
    }
    if (uint32_t result = remap(asset); result != 0) {
        *error = result;
        return nullptr;
    }
    // Eight bytes of asset and count come before the rows, so 3 images take 8 + 96 = 104 bytes.
    // The sum is 64-bit because the allocator takes a 32-bit size.
    uint64_t bytes = 8 + 32ull * images;
    if (bytes > UINT32_MAX) {
        *error = kErrorArenaFull;
        return nullptr;
    }
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &block); result != 0) {
        *error = result;
        return nullptr;
    }
    // Zeroing gives each image texture handle 0, which untrack reads as nothing to free.
    memset(block, 0, static_cast<size_t>(bytes));
    auto* metadata = static_cast<GraphicsTextureSetMetadata*>(block);
    metadata->asset = Ptr32_FromPointer(asset);
    metadata->imageCount = images;
    uint32_t table = ImageAsset_Word(asset, kGfxTableOffsetOffset);
    for (uint32_t i = 0; i < images; ++i) {
        GfxImageEntry row = GfxAsset_Row(asset, i);
        GraphicsTextureSetImage& image = metadata->images[i];
        if (!powerOfTwo(row.pixelWidth, &image.log2Width) || !powerOfTwo(row.pixelHeight, &image.log2Height)) {
            // The half-built metadata is freed: nobody else holds it.
            ArenaHooks.Free(block);
            *error = kErrorNotPowerOfTwo;
            return nullptr;
        }
        image.asset = metadata->asset;
        image.row = Ptr32_FromPointer(static_cast<uint8_t*>(asset) + table + 32ull * i);
        image.index = i;
    }
    return metadata;
}

// Returns the asset, which the caller now has to release. Its address is read before the free
// because the metadata is what holds it.
void* GraphicsTextureSet_FreeMetadata(void* metadata) {
    if (metadata == nullptr) return nullptr;
    void* asset = Ptr32_ToPointer(static_cast<GraphicsTextureSetMetadata*>(metadata)->asset);
    ArenaHooks.Free(metadata);
    return asset;
}

void GraphicsTextureSet_Release(void* metadata) {
    if (metadata == nullptr) return;
    // The slot must hold the partner of the function that made the metadata, since tracked sets
    // own further blocks that the plain form does not free.
    void* asset = GraphicsAssetSlots.FreeTextureSetMetadata != nullptr
                      ? GraphicsAssetSlots.FreeTextureSetMetadata(metadata)
                      : GraphicsTextureSet_FreeMetadata(metadata);
    GraphicsTextureSource_Release(asset);
}

void* GraphicsTextureSet_Load(const char16_t* path, uint32_t* error) {
    uint32_t ignored = 0;
    uint32_t* out = error != nullptr ? error : &ignored;
    void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr ? GraphicsAssetSlots.LoadTextureSource(path, out)
                                                                  : GraphicsTextureSource_Load(path, out);
    if (asset == nullptr) return nullptr;
    void* metadata = GraphicsAssetSlots.AllocateTextureSetMetadata != nullptr
                         ? GraphicsAssetSlots.AllocateTextureSetMetadata(asset, out)
                         : GraphicsTextureSet_AllocateMetadata(asset, out);
    // The allocator left the asset alone when it failed, so it is released here or it would leak.
    // A failed source load returned earlier and needs no cleanup.
    if (metadata == nullptr) {
        GraphicsTextureSource_Release(asset);
        File_NoteCurrentPath(path);
    }
    return metadata;
}

// Takes the record's address out of the table before the record is freed, so the table does not
// keep a stale pointer. Handle 0 returns at once, and clearing the handle afterwards makes a
// second call harmless.
static void untrack(GraphicsTextureSetImage& image) {
    if (image.textureHandle == 0) return;
    uint64_t record = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(image.textureHandle));
    if (TrackedTextureTable != nullptr) {
        for (uint32_t i = 0; i < kTrackedTextureEntries; ++i) {
            if (TrackedTextureTable[i] == record) {
                TrackedTextureTable[i] = 0;
                break;
            }
        }
    }
    ArenaHooks.Free(Ptr32_ToPointer(image.textureHandle));
    image.textureHandle = 0;
}

void* GraphicsTextureSet_FreeMetadataTracked(void* metadata) {
    if (metadata == nullptr) return nullptr;
    auto* set = static_cast<GraphicsTextureSetMetadata*>(metadata);
    for (uint32_t i = 0; i < set->imageCount; ++i) untrack(set->images[i]);
    return GraphicsTextureSet_FreeMetadata(metadata);
}

// Adds a zeroed record for each image to the plain metadata. A failed record allocation undoes the
// records made so far along with the metadata, while the asset stays with the caller. A full or
// absent table is no failure: those images just keep handle 0.
void* GraphicsTextureSet_AllocateMetadataTracked(void* asset, uint32_t* error) {
    void* metadata = GraphicsTextureSet_AllocateMetadata(asset, error);
    if (metadata == nullptr) return nullptr;
    auto* set = static_cast<GraphicsTextureSetMetadata*>(metadata);
    uint32_t searchFrom = 0;
    for (uint32_t i = 0; i < set->imageCount; ++i) {
        void* record = nullptr;
        if (uint32_t result = ArenaHooks.Alloc(kTrackedTextureRecordBytes, &record); result != 0) {
            GraphicsTextureSet_FreeMetadataTracked(metadata);
            *error = result;
            return nullptr;
        }
        memset(record, 0, kTrackedTextureRecordBytes);
        // The search goes on where the last image stopped, since the entries before that point
        // were seen taken or have just been filled. With entries 0, 1 and 3 taken, two images get
        // entries 2 and 4.
        while (TrackedTextureTable != nullptr && searchFrom < kTrackedTextureEntries &&
               TrackedTextureTable[searchFrom] != 0) {
            ++searchFrom;
        }
        if (TrackedTextureTable == nullptr || searchFrom == kTrackedTextureEntries) {
            // Table full: the record goes and the image keeps handle 0.
            ArenaHooks.Free(record);
            continue;
        }
        TrackedTextureTable[searchFrom] = reinterpret_cast<uintptr_t>(record);
        set->images[i].textureHandle = Ptr32_FromPointer(record);
    }
    return metadata;
}

// --- slot defaults ------------------------------------------------------------------

void GraphicsSurface_UnlockDefault() {}
uint32_t GraphicsSurface_LockDefault() { return 0; }
void GraphicsTextureList_VisitDefault(void*) {}

// One overload serves the release functions, which return nothing, and the other the clone
// functions, which return a pointer.
static uint32_t codeAddress(void (*function)(void*)) { return Ptr32_FromPointer(reinterpret_cast<void*>(function)); }
static uint32_t codeAddress(void* (*function)(void*)) { return Ptr32_FromPointer(reinterpret_cast<void*>(function)); }

// Run this after GraphicsAssets_InstallDefaultSlots, which would put the plain texture-set forms
// back. The two forms change together so that records get freed; sets made earlier by the plain
// form can still be freed, as their handles are 0.
void GraphicsAssets_InstallRendererChoiceSlots() {
    GraphicsAssetSlots.UnlockSurface = GraphicsSurface_UnlockDefault;
    GraphicsAssetSlots.LockSurface = GraphicsSurface_LockDefault;
    GraphicsAssetSlots.FreeTextureSetMetadata = GraphicsTextureSet_FreeMetadataTracked;
    GraphicsAssetSlots.AllocateTextureSetMetadata = GraphicsTextureSet_AllocateMetadataTracked;
}

void GraphicsAssets_InstallDefaultSlots() {
    GraphicsAssetSlotTable& s = GraphicsAssetSlots;
    s.UnlockSurface = GraphicsSurface_UnlockDefault;
    s.LockSurface = GraphicsSurface_LockDefault;
    s.LoadPalette = GraphicsPaletteAsset_Load;
    s.reserved3 = nullptr;
    s.FreeTextureSetMetadata = GraphicsTextureSet_FreeMetadata;
    s.AllocateTextureSetMetadata = GraphicsTextureSet_AllocateMetadata;
    s.VisitTexture = GraphicsTextureList_VisitDefault;
    s.reserved7 = nullptr;
    s.ReleaseTextureSet = GraphicsTextureSet_Release;
    s.LoadTextureSet = GraphicsTextureSet_Load;
    s.HitTestPixel = GraphicsTextureSource_HitTestPixel;
    s.ImageEntry = GraphicsTextureSource_ImageEntry;
    s.AssetOf = GraphicsTextureSource_AssetOf;
    s.RemapPalettes = GraphicsTextureSource_RemapPalettes;
    s.LoadTextureSource = GraphicsTextureSource_Load;
    s.reserved15 = nullptr;
    s.BlitTiled = GraphicsTextureSource_BlitTiled;
    s.BlitTiledScene = GraphicsTextureSource_BlitTiledScene;
    // The braces follow the record's field order: release, clone, release a clone. Swapping the
    // first and last would send file blocks and clones to the wrong free function.
    PaletteKindHandlers = {codeAddress(GraphicsPaletteAsset_Release), codeAddress(GraphicsPaletteAsset_Clone),
                           codeAddress(GraphicsPaletteAsset_ReleaseClone)};
    TextureSourceKindHandlers = {codeAddress(GraphicsTextureSource_Release),
                                 codeAddress(GraphicsTextureSource_CloneAsset),
                                 codeAddress(GraphicsTextureSource_ReleaseClone)};
}
