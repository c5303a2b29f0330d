// The UI texture pages (see ui_texture_pages.h): start and stop, the
// resolution of recorded draw commands, the three kinds of storage, page
// allocation by free rectangles and shelves, conversion with borders, the
// frame's upload and upkeep, and the content hash.
//
// Invariants: every index entry's rectangle lies in its main page and holds
// (image width + 2) x (image height + 2) texels; a rectangle is either in the
// index, on the release list or a page's free list, never two of them.
#include "gpu/ui_texture_pages.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "data/image_assets.h"
#include "render/draw2d.h"
#include "ui/font.h"

// Turns the images that 2D draw commands name into texture regions on the GPU.
// UiTexturePages_ResolveDrawCommand sends each command to one of three stores: cached images in
// main pages, per-frame images in scratch pages, or a texture of its own per asset. Each store
// writes texels into one staging list and queues a pending upload; UiTexturePages_Upload copies
// them in one pass and ends the frame. The state they share lives in UiTextures, and its frame
// number decides what is hashed again and what has gone idle. Start must come first; until then
// the stores refuse.
UiTextureCache UiTextures;

namespace {

constexpr uint32_t kTransferMinimum = 4 * 0x100000;
constexpr uint32_t kPageMinimum = 2048;

SDL_GPUTexture* createTexture(SDL_GPUDevice* device, uint32_t width, uint32_t height) {
    if (device == nullptr) return nullptr;
    return GpuLogged_CreateTexture2d(device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER, width,
                                     height, "UI page");
}
void releaseTexture(SDL_GPUDevice* device, SDL_GPUTexture* texture) {
    if (device != nullptr && texture != nullptr) SDL_ReleaseGPUTexture(device, texture);
}

uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }
uint32_t readWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// A texture of width x height for a page or an own texture; without a device
// the page exists without one.
bool createPageTexture(uint32_t width, uint32_t height, SDL_GPUTexture** out) {
    *out = nullptr;
    if (UiTextures.device == nullptr) return true;
    *out = UiTexturePagesCalls.CreateTexture(UiTextures.device, width, height);
    if (*out != nullptr) return true;
    Log_Write("GPU UI textures: page %ux%u failed: %s", width, height, SDL_GetError());
    return false;
}

// Forgets the layout but keeps the texture, size and last use. Clearing cycled makes the next
// upload into a scratch page cycle its texture again.
void emptyPage(UiTexturePage* page) {
    page->shelves.clear();
    page->freeRects.clear();
    page->nextRow = 0;
    page->areaInUse = 0;
    page->cycled = false;
}

// Gives texture coordinates of the image without its border. An image 30 wide at x = 0 on a
// 2048-wide page runs from 1/2048 to 31/2048, so the border texels at 0 and 31 stay outside.
UiTextureRef referenceFor(SDL_GPUTexture* texture, const UiTexturePage& page, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height) {
    UiTextureRef ref{};
    ref.texture = texture;
    ref.left = static_cast<float>(x + 1) / static_cast<float>(page.width);
    ref.top = static_cast<float>(y + 1) / static_cast<float>(page.height);
    ref.right = static_cast<float>(x + 1 + width) / static_cast<float>(page.width);
    ref.bottom = static_cast<float>(y + 1 + height) / static_cast<float>(page.height);
    ref.width = width;
    ref.height = height;
    return ref;
}

// Takes 64-bit sides so that a tile side times its repeat count, or a negative side from an asset,
// can be tested before it is narrowed to 32 bits.
bool validImageSize(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kUiMaxImageSide && height <= kUiMaxImageSide;
}

// Copies width x height 32-bit texels (source rows `sourcePitch` bytes apart)
// one texel in from the region's corner.
void copyRowsIn(uint32_t* region, uint32_t pitch, const void* pixels, uint64_t sourcePitch, uint32_t width,
                uint32_t height) {
    for (uint32_t row = 0; row < height; ++row) {
        memcpy(region + static_cast<uint64_t>(row + 1) * pitch + 1,
               static_cast<const uint8_t*>(pixels) + static_cast<uint64_t>(row) * sourcePitch,
               static_cast<size_t>(width) * 4);
    }
}

// Writes an image one texel in from the region's corner, repeated tilesX
// times across and tilesY times down, and extends its border.
void convertImage(uint32_t page, uint32_t x, uint32_t y, const uint8_t* pixels, const uint32_t* palette, uint32_t width,
                  uint32_t height, uint32_t tilesX = 1, uint32_t tilesY = 1) {
    const uint32_t wide = width * tilesX, high = height * tilesY;
    // The pointer goes into the staging list and holds only until the next StageRegion call, which
    // may move the list; the whole image is therefore finished here. The new upload is the last in
    // pending, which is where the pitch comes from.
    uint32_t* region = UiTexturePages_StageRegion(false, page, nullptr, x, y, wide, high);
    uint32_t pitch = UiTextures.pending.back().rowPitch;
    if (palette != nullptr) {
        // The colour word of each 8-byte entry.
        uint32_t table[256];
        for (uint32_t i = 0; i < 256; ++i) table[i] = palette[i * 2];
        for (uint32_t row = 0; row < height; ++row) {
            const uint8_t* source = pixels + static_cast<uint64_t>(row) * width;
            uint32_t* target = region + static_cast<uint64_t>(row + 1) * pitch + 1;
            for (uint32_t column = 0; column < width; ++column) target[column] = table[source[column]];
        }
    } else {
        copyRowsIn(region, pitch, pixels, static_cast<uint64_t>(width) * 4, width, height);
    }
    // The first tile's rows across the row of tiles, then that row of tiles down.
    for (uint32_t row = 0; row < height && tilesX > 1; ++row) {
        uint32_t* line = region + static_cast<uint64_t>(row + 1) * pitch + 1;
        // With width 10 and 3 tiles, texels 1 to 10 of the line are copied to 11 to 20 and 21 to
        // 30.
        for (uint32_t t = 1; t < tilesX; ++t) memcpy(line + static_cast<uint64_t>(t) * width, line, size_t{width} * 4);
    }
    // Whole rows are copied, so the sideways repeat has to be done first. With height 8, row 17
    // takes 17 % 8 = 1, the second row of the first tile.
    for (uint32_t row = height; row < high; ++row) {
        memcpy(region + static_cast<uint64_t>(row + 1) * pitch + 1,
               region + static_cast<uint64_t>(row % height + 1) * pitch + 1, size_t{wide} * 4);
    }
    UiTexturePages_ExtendBorder(region, pitch, wide, high);
}

uint32_t contentHash(const uint8_t* pixels, const uint32_t* palette, uint32_t width, uint32_t height) {
    ++UiTextures.hashes;
    // The size goes into the seed so that equal bytes in another shape start differently: 2x8
    // gives seed 131082, 4x4 gives 262144.
    uint32_t seed = (width * 65537u) ^ height;
    if (palette == nullptr) return UiTexturePages_Hash(pixels, static_cast<uint64_t>(width) * height * 4, seed);
    // The pixel hash seeds the palette hash, so the result depends on both and a change of colours
    // alone is noticed too.
    uint32_t h = UiTexturePages_Hash(pixels, static_cast<uint64_t>(width) * height, seed);
    return UiTexturePages_Hash(palette, kGfxBankBytes, h);
}

// Queues the slot for EndFrame instead of freeing it at once: references given out earlier in the
// frame still point at these texels. It keeps the allocated size, which can be taller than the
// image with its border.
void releaseRect(uint32_t page, const UiCachedImage& entry) {
    UiTextures.released.push_back({page, {entry.x, entry.y, entry.width, entry.height}});
}

}  // namespace

UiTexturePagesCallTable UiTexturePagesCalls = {createTexture, releaseTexture};

// --- start and stop -----------------------------------------------------------------

bool UiTexturePages_Start(SDL_GPUDevice* device) {
    if (UiTextures.started) UiTexturePages_Stop(UiTextures.device);
    UiTextures.device = device;
    UiTextures.started = true;
    UiTextures.dropped = UiTextures.reconverted = UiTextures.resets = UiTextures.hashes = 0;
    UiTextures.pagesFullLogged = false;
    UiTextures.frame = 1;
    // From here on a freed asset drops its cached images; ReleaseAll takes the hook out again.
    TextureSourceReleaseHook = UiTexturePages_ForgetAsset;
    return true;
}

void UiTexturePages_Stop(SDL_GPUDevice*) {
    if (UiTextures.started) UiTexturePages_ReleaseAll();
}

void UiTexturePages_ReleaseAll() {
    UiTexturePages_ReleaseRetired();
    if (TextureSourceReleaseHook == UiTexturePages_ForgetAsset) TextureSourceReleaseHook = nullptr;
    SDL_GPUDevice* device = UiTextures.device;
    for (UiTexturePage& page : UiTextures.mainPages) UiTexturePagesCalls.ReleaseTexture(device, page.texture);
    for (UiTexturePage& page : UiTextures.scratchPages) UiTexturePagesCalls.ReleaseTexture(device, page.texture);
    for (UiOwnTexture& own : UiTextures.ownTextures) UiTexturePagesCalls.ReleaseTexture(device, own.texture);
    if (UiTextures.transfer != nullptr && device != nullptr) SDL_ReleaseGPUTransferBuffer(device, UiTextures.transfer);
    // Swapping with empty lists gives their storage back (at process exit nothing stays).
    UiTextures = UiTextureCache{};
}

// --- allocation ------------------------------------------------------------------------

uint32_t UiTexturePages_PageSide(uint32_t side) {
    // Rounds up to a multiple of 256, at least 2048: 100 gives 2048, 2100 gives 2304. An image
    // larger than the usual page thus gets a page that fits it.
    uint64_t raised = (static_cast<uint64_t>(side) + 255) / 256 * 256;
    return raised < kPageMinimum ? kPageMinimum : static_cast<uint32_t>(raised);
}

// Tries three places in turn: a given-back rectangle, an existing shelf, a new shelf below the
// last. The rectangle returned can be larger than asked, and areaInUse counts its full size, so
// that EndFrame can take the same amount off again. When it returns false the page is unchanged.
bool UiTexturePage_Allocate(UiTexturePage* page, uint32_t width, uint32_t height, UiTextureRect* out) {
    uint64_t asked = static_cast<uint64_t>(width) * height;
    // A given-back rectangle with the least waste, when the waste is at most the asked area.
    size_t best = page->freeRects.size();
    uint64_t bestWaste = 0;
    for (size_t i = 0; i < page->freeRects.size(); ++i) {
        const UiTextureRect& r = page->freeRects[i];
        if (r.width < width || r.height < height) continue;
        uint64_t waste = static_cast<uint64_t>(r.width) * r.height - asked;
        if (best == page->freeRects.size() || waste < bestWaste) {
            best = i;
            bestWaste = waste;
        }
    }
    // Rectangles are handed out whole, never split, so the limit keeps a small image from using up
    // a big one. For 34x34 = 1156, a 40x50 one wastes 844 and is taken; 50x50 wastes 1344 and is
    // passed over.
    if (best < page->freeRects.size() && bestWaste <= asked) {
        *out = page->freeRects[best];
        page->freeRects.erase(page->freeRects.begin() + static_cast<std::ptrdiff_t>(best));
        page->areaInUse += static_cast<uint64_t>(out->width) * out->height;
        return true;
    }
    // The lowest fitting shelf: at most 4 higher below 16, at most a quarter higher from 16 on.
    UiTextureShelf* shelf = nullptr;
    for (UiTextureShelf& s : page->shelves) {
        if (s.height < height) continue;
        uint32_t extra = s.height - height;
        // For height 34 a shelf of 42 passes (8 * 4 = 32) and one of 43 does not (9 * 4 = 36).
        bool close = height < 16 ? extra <= 4 : static_cast<uint64_t>(extra) * 4 <= height;
        if (!close || static_cast<uint64_t>(s.usedWidth) + width > page->width) continue;
        if (shelf == nullptr || s.height < shelf->height) shelf = &s;
    }
    if (shelf != nullptr) {
        *out = {shelf->usedWidth, shelf->y, width, shelf->height};
        shelf->usedWidth += width;
        page->areaInUse += static_cast<uint64_t>(width) * shelf->height;
        return true;
    }
    if (page->width < width || static_cast<uint64_t>(page->nextRow) + height > page->height) return false;
    page->shelves.push_back({page->nextRow, height, width});
    *out = {0, page->nextRow, width, height};
    page->nextRow += height;
    page->areaInUse += asked;
    return true;
}

bool UiTexturePages_AddPage(std::vector<UiTexturePage>* list, uint32_t width, uint32_t height) {
    UiTexturePage page{};
    page.width = UiTexturePages_PageSide(width);
    page.height = UiTexturePages_PageSide(height);
    // On failure the list stays as it was, so the page numbers held by the index remain right.
    if (!createPageTexture(page.width, page.height, &page.texture)) return false;
    page.lastUse = UiTextures.frame;
    list->push_back(std::move(page));
    return true;
}

// --- staging ---------------------------------------------------------------------------

uint32_t* UiTexturePages_StageRegion(bool scratch, uint32_t page, SDL_GPUTexture* ownTexture, uint32_t x, uint32_t y,
                                     uint32_t width, uint32_t height) {
    uint32_t regionWidth = width + 2, regionHeight = height + 2;
    // The pitch rounds up to 64 texels (256 bytes) and the offset to 128 texels (512 bytes), the
    // alignments Direct3D 12 asks of texture copies. A 100-wide image has a region of 102 and a
    // pitch of 128; after 1000 staged texels the next region starts at 1024.
    uint32_t pitch = (regionWidth + 63) / 64 * 64;
    uint64_t offset = (static_cast<uint64_t>(UiTextures.staging.size()) + 127) / 128 * 128;
    // resize fills the new texels with zero, which is what leaves an own texture's border
    // transparent. It may also move the list: earlier region pointers are then dead, which is why
    // pending stores offsets.
    UiTextures.staging.resize(offset + static_cast<uint64_t>(pitch) * regionHeight);
    UiTextures.pending.push_back({ownTexture, static_cast<uint8_t>(scratch ? 1 : 0), page, x, y, regionWidth,
                                  regionHeight, offset, pitch});
    return UiTextures.staging.data() + offset;
}

void UiTexturePages_ExtendBorder(uint32_t* region, uint32_t pitch, uint32_t width, uint32_t height) {
    // Repeats the edge texels outwards, so that filtered sampling at the image's edge blends with
    // its own colour and not with a neighbour on the page. Sides come first: the top and bottom
    // rows are then copied with their ends, which fills the four corners.
    for (uint32_t row = 1; row <= height; ++row) {
        uint32_t* line = region + static_cast<uint64_t>(row) * pitch;
        line[0] = line[1];
        line[width + 1] = line[width];
    }
    memcpy(region, region + pitch, (static_cast<size_t>(width) + 2) * 4);
    memcpy(region + static_cast<uint64_t>(height + 1) * pitch, region + static_cast<uint64_t>(height) * pitch,
           (static_cast<size_t>(width) + 2) * 4);
}

// --- the three kinds of storage -------------------------------------------------------------

namespace {

// Allocates in the first page of the list with room; false when none has any.
bool allocateInPages(std::vector<UiTexturePage>* pages, uint32_t width, uint32_t height, uint32_t* page,
                     UiTextureRect* rect) {
    // Starting at page 0 each time keeps images together in the first pages and lets later scratch
    // pages fall idle.
    for (uint32_t p = 0; p < pages->size(); ++p) {
        if (UiTexturePage_Allocate(&(*pages)[p], width, height, rect)) {
            *page = p;
            return true;
        }
    }
    return false;
}

// Allocates a new index entry for the image (repeated as the key says) in
// the main pages, adding a page when none has room, and converts it into it.
bool placeNewImage(const UiCachedImageKey& key, const uint8_t* pixels, const uint32_t* palette, uint32_t tileWidth,
                   uint32_t tileHeight, uint32_t hash) {
    const uint32_t width = tileWidth * key.tilesX, height = tileHeight * key.tilesY;
    UiTextureRect rect{};
    uint32_t page = 0;
    // Two more texels each way for the border; the index entry's rectangle includes it, imageWidth
    // and imageHeight do not.
    if (!allocateInPages(&UiTextures.mainPages, width + 2, height + 2, &page, &rect)) {
        if (UiTextures.mainPages.size() >= kUiMainPageLimit) {
            if (!UiTextures.pagesFullLogged) {
                Log_Write("GPU UI textures: %u pages full, image %ux%u not cached", kUiMainPageLimit, width + 2,
                          height + 2);
                UiTextures.pagesFullLogged = true;
            }
            return false;
        }
        if (!UiTexturePages_AddPage(&UiTextures.mainPages, width + 2, height + 2)) return false;
        page = static_cast<uint32_t>(UiTextures.mainPages.size() - 1);
        if (!UiTexturePage_Allocate(&UiTextures.mainPages[page], width + 2, height + 2, &rect)) return false;
    }
    UiTextures.mainPages[page].lastUse = UiTextures.frame;
    UiTextures.index[key] = {page, rect.x, rect.y, rect.width, rect.height, width, height, hash, UiTextures.frame};
    convertImage(page, rect.x, rect.y, pixels, palette, tileWidth, tileHeight, key.tilesX, key.tilesY);
    return true;
}

}  // namespace

namespace {

// The cached image of the key's image repeated tilesX x tilesY times: placed
// at its first use, its content hashed once a frame and converted again when
// the hash changed.
bool cacheImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, uint32_t tilesX, uint32_t tilesY,
                UiTextureRef* out) {
    if (!UiTextures.started || out == nullptr || asset == nullptr || !GfxAsset_HasMagic(asset) ||
        imageIndex >= GfxAsset_ImageCount(asset) || tilesX == 0 || tilesY == 0) {
        return false;
    }
    GfxImageEntry row = GfxAsset_Row(asset, imageIndex);
    // The single tile is checked first; only then is its side small and positive enough for the
    // product with the repeat count.
    if (!validImageSize(row.pixelWidth, row.pixelHeight) ||
        !validImageSize(int64_t{row.pixelWidth} * tilesX, int64_t{row.pixelHeight} * tilesY)) {
        return false;
    }
    uint32_t tileWidth = static_cast<uint32_t>(row.pixelWidth), tileHeight = static_cast<uint32_t>(row.pixelHeight);
    uint32_t width = tileWidth * tilesX, height = tileHeight * tilesY;
    int32_t bank = -1;
    const uint32_t* palette = nullptr;
    // Bank -1 marks a 32-bit image: the caller's bank is ignored and the key holds 0xFFFFFFFF, so
    // requests that differ only in bank share one entry. For other images, a paletteBank of -1
    // means the image's own bank.
    if (row.bank != -1) {
        bank = paletteBank == -1 ? row.bank : paletteBank;
        if (bank < 0 || static_cast<uint32_t>(bank) >= GfxAsset_BankCount(asset)) return false;
        palette = GfxAsset_Bank(asset, bank);
    }
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    UiCachedImageKey key{asset, imageIndex, static_cast<uint32_t>(bank), tilesX, tilesY};
    auto found = UiTextures.index.find(key);
    // The first use in a frame hashes the content; later uses return the entry as it is, so a
    // change made between two draws of one frame shows up in the next frame at the earliest.
    if (found == UiTextures.index.end() || found->second.lastUse != UiTextures.frame) {
        uint32_t hash = contentHash(pixels, palette, tileWidth, tileHeight);
        if (found != UiTextures.index.end() &&
            (found->second.imageWidth != width || found->second.imageHeight != height)) {
            // The old slot may not fit the new size, so the image is placed afresh. The erase ends
            // the life of found, which is therefore set to end() at once.
            releaseRect(found->second.page, found->second);
            UiTextures.index.erase(found);
            ++UiTextures.dropped;
            found = UiTextures.index.end();
        }
        if (found == UiTextures.index.end()) {
            if (!placeNewImage(key, pixels, palette, tileWidth, tileHeight, hash)) return false;
            found = UiTextures.index.find(key);
        } else {
            UiCachedImage& entry = found->second;
            entry.lastUse = UiTextures.frame;
            UiTextures.mainPages[entry.page].lastUse = UiTextures.frame;
            if (entry.hash != hash) {
                entry.hash = hash;
                ++UiTextures.reconverted;
                convertImage(entry.page, entry.x, entry.y, pixels, palette, tileWidth, tileHeight, tilesX, tilesY);
            }
        }
    }
    const UiCachedImage& entry = found->second;
    const UiTexturePage& page = UiTextures.mainPages[entry.page];
    *out = referenceFor(page.texture, page, entry.x, entry.y, width, height);
    return true;
}

}  // namespace

bool UiTexturePages_CacheImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, UiTextureRef* out) {
    return cacheImage(asset, imageIndex, paletteBank, 1, 1, out);
}

bool UiTexturePages_CacheTiledImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, uint32_t tilesX,
                                    uint32_t tilesY, UiTextureRef* out) {
    return cacheImage(asset, imageIndex, paletteBank, tilesX, tilesY, out);
}

// Makes no index entry: each call takes a new rectangle in a scratch page, and EndFrame empties
// those pages. The texels are copied at once, so the caller's pixels are needed only during the
// call. Bad input or a failed page gives an empty reference.
UiTextureRef UiTexturePages_StageTransientImage(const void* pixels, uint32_t width, uint32_t height, uint32_t pitch) {
    if (!UiTextures.started || !validImageSize(width, height) || pixels == nullptr ||
        static_cast<uint64_t>(pitch) < static_cast<uint64_t>(width) * 4) {
        return UiTextureRef{};
    }
    UiTextureRect rect{};
    uint32_t page = 0;
    if (!allocateInPages(&UiTextures.scratchPages, width + 2, height + 2, &page, &rect)) {
        if (!UiTexturePages_AddPage(&UiTextures.scratchPages, width + 2, height + 2)) return UiTextureRef{};
        page = static_cast<uint32_t>(UiTextures.scratchPages.size() - 1);
        if (!UiTexturePage_Allocate(&UiTextures.scratchPages[page], width + 2, height + 2, &rect)) {
            return UiTextureRef{};
        }
    }
    UiTextures.scratchPages[page].lastUse = UiTextures.frame;
    uint32_t* region = UiTexturePages_StageRegion(true, page, nullptr, rect.x, rect.y, width, height);
    uint32_t rowPitch = UiTextures.pending.back().rowPitch;
    copyRowsIn(region, rowPitch, pixels, pitch, width, height);
    UiTexturePages_ExtendBorder(region, rowPitch, width, height);
    const UiTexturePage& scratch = UiTextures.scratchPages[page];
    return referenceFor(scratch.texture, scratch, rect.x, rect.y, width, height);
}

// Keeps one texture per asset, for images whose content changes often: a change uploads the whole
// texture and touches no page. A difference in either version or hash stages the image again.
bool UiTexturePages_CacheOwnTexture(const void* asset, uint32_t version, const void* pixels, uint32_t width,
                                    uint32_t height, uint32_t pitch, UiTextureRef* out) {
    if (!UiTextures.started || asset == nullptr || pixels == nullptr || out == nullptr ||
        !validImageSize(width, height) || static_cast<uint64_t>(pitch) < static_cast<uint64_t>(width) * 4) {
        return false;
    }
    auto own = std::find_if(UiTextures.ownTextures.begin(), UiTextures.ownTextures.end(),
                            [asset](const UiOwnTexture& t) { return t.asset == asset; });
    if (own == UiTextures.ownTextures.end()) {
        // Size 0 x 0 cannot match a valid image, so the branch below creates the texture. The push
        // may move the list, so own is taken anew.
        UiTextures.ownTextures.push_back({asset, version, 0, 0, nullptr, UiTextures.frame, 0});
        own = UiTextures.ownTextures.end() - 1;
    }
    // The content, hashed once a frame: the minimap is composed anew in the
    // same block every few ticks (its dots move) with the same version.
    const bool firstUseThisFrame = own->texture == nullptr || own->lastUse != UiTextures.frame;
    uint32_t hash = own->hash;
    if (firstUseThisFrame) {
        ++UiTextures.hashes;
        hash = (width * 65537u) ^ height;
        for (uint32_t row = 0; row < height; ++row) {
            // Goes row by row, each hash seeding the next, so that padding bytes between width and
            // pitch do not count as content.
            hash = UiTexturePages_Hash(static_cast<const uint8_t*>(pixels) + static_cast<uint64_t>(row) * pitch,
                                       static_cast<uint64_t>(width) * 4, hash);
        }
    }
    UiTextureRef ref{};
    ref.left = 1.0f / static_cast<float>(width + 2);
    ref.top = 1.0f / static_cast<float>(height + 2);
    ref.right = static_cast<float>(width + 1) / static_cast<float>(width + 2);
    ref.bottom = static_cast<float>(height + 1) / static_cast<float>(height + 2);
    ref.width = width;
    ref.height = height;
    if (own->width == width && own->height == height) {
        own->lastUse = UiTextures.frame;
        if (own->version == version && own->hash == hash) {
            ref.texture = own->texture;
            *out = ref;
            return true;
        }
    } else {
        if (own->texture != nullptr) {
            SDL_GPUTexture* old = own->texture;
            // Retired, not released: commands resolved earlier in this frame may still name it.
            UiTextures.retired.push_back(old);
            // Its queued uploads go as well, or the copy pass would write to a texture that is
            // being given up. A null ownTexture marks a page upload, so this must not run with a
            // null old.
            std::erase_if(UiTextures.pending, [old](const UiPendingUpload& u) { return u.ownTexture == old; });
        }
        own->texture = nullptr;
        own->width = own->height = 0;
        SDL_GPUTexture* texture = nullptr;
        if (!createPageTexture(width + 2, height + 2, &texture)) {
            UiTextures.ownTextures.erase(own);
            return false;
        }
        own->texture = texture;
        own->width = width;
        own->height = height;
        own->lastUse = UiTextures.frame;
    }
    own->version = version;
    own->hash = hash;
    // The border stays transparent black: the rotated walk reads nothing outside the image.
    uint32_t* region = UiTexturePages_StageRegion(false, 0, own->texture, 0, 0, width, height);
    uint32_t rowPitch = UiTextures.pending.back().rowPitch;
    copyRowsIn(region, rowPitch, pixels, pitch, width, height);
    ref.texture = own->texture;
    *out = ref;
    return true;
}

// --- per command ---------------------------------------------------------------------------

UiTextureRef UiTexturePages_ResolveDrawCommand(uint32_t index, const DrawCommand* command) {
    std::vector<UiTextureRef>& references = GpuFrame.references;
    if (references.size() < static_cast<size_t>(index) + 1) references.resize(static_cast<size_t>(index) + 1);
    UiTextureRef result{};
    if (command == nullptr) return result;
    if (command->kind == 4) {
        const void* asset = command->asset;
        if (asset != nullptr && GfxAsset_HasMagic(asset) && GfxAsset_ImageCount(asset) > 0) {
            GfxImageEntry row = GfxAsset_Row(asset, 0);
            // The image is read as 32-bit texels whatever its bank says: a
            // palette image holds a quarter of those bytes, so the texels read
            // must lie inside the asset's size word.
            uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(row.pixelOffset)) +
                           static_cast<uint64_t>(static_cast<uint32_t>(row.pixelWidth)) *
                               static_cast<uint32_t>(row.pixelHeight) * 4;
            // An image of 100x50 at offset 64 ends at 64 + 20000 = 20064, which must not pass the
            // size word. The side test comes first, so that negative sides, cast to large numbers
            // above, are refused.
            if (validImageSize(row.pixelWidth, row.pixelHeight) && row.pixelOffset >= 0 &&
                end <= ImageAsset_Word(asset, kGfxSizeOffset)) {
                const uint8_t* pixels = GfxAsset_Pixels(asset, row);
                uint32_t width = static_cast<uint32_t>(row.pixelWidth);
                if (!UiTexturePages_CacheOwnTexture(asset, command->revision, pixels, width,
                                                    static_cast<uint32_t>(row.pixelHeight), width * 4, &result)) {
                    result = UiTextureRef{};
                }
            }
        }
    } else if (command->kind == 5) {
        // Tested while still signed, before the casts turn a negative size into a huge one.
        if (command->srcSize[0] > 0 && command->srcSize[1] > 0) {
            result = UiTexturePages_StageTransientImage(command->pixels, static_cast<uint32_t>(command->srcSize[0]),
                                                        static_cast<uint32_t>(command->srcSize[1]), command->pitch);
        }
    } else {
        bool done = false;
        if (command->variant == 2) {
            // The built replacement is tried first, with its own palette bank; when it is null or
            // cannot be cached, the command's original asset is used instead.
            const void* replacement = HdFont_Build(command->asset, static_cast<uint32_t>(GpuRenderer.uiScale));
            done = replacement != nullptr && UiTexturePages_CacheImage(replacement, command->image, -1, &result);
        }
        if (!done && !UiTexturePages_CacheImage(command->asset, command->image, command->paletteBank, &result)) {
            result = UiTextureRef{};
        }
    }
    references[index] = result;
    return result;
}

void UiTexturePages_DrawCommandHook(uint32_t index, DrawCommand* command) {
    UiTexturePages_ResolveDrawCommand(index, command);
}

// --- per frame -----------------------------------------------------------------------------

void UiTexturePages_Upload(SDL_GPUCommandBuffer* commands) {
    SDL_GPUDevice* device = UiTextures.device;
    if (!UiTextures.started || device == nullptr || commands == nullptr) return;
    if (!UiTextures.pending.empty()) {
        uint64_t bytes = static_cast<uint64_t>(UiTextures.staging.size()) * 4;
        uint32_t shown = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
        UiTextures.transferUsage.largestNeed = std::max(UiTextures.transferUsage.largestNeed, shown);
        if (UiTextures.transfer == nullptr || UiTextures.transferSize < bytes) {
            if (UiTextures.transfer != nullptr) SDL_ReleaseGPUTransferBuffer(device, UiTextures.transfer);
            UiTextures.transfer = nullptr;
            UiTextures.transferSize = 0;
            if (bytes <= 0xFFFFFFFFull) {
                SDL_GPUTransferBufferCreateInfo info{};
                info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
                info.size = GpuTransferBuffer_SizeFor(bytes, kTransferMinimum);
                UiTextures.transfer = GpuLogged_CreateTransferBuffer(device, &info, "UI textures");
                if (UiTextures.transfer != nullptr) UiTextures.transferSize = info.size;
            } else {
                SDL_SetError("more than 4 GiB of texels");
            }
            if (UiTextures.transfer == nullptr) {
                Log_Write("GPU UI textures: upload of %u bytes failed: %s", shown, SDL_GetError());
                // EndFrame drops the staged texels, so the stored hashes and versions are changed
                // first; otherwise the entries would claim content that did not arrive.
                UiTexturePages_InvalidateAll();
                UiTexturePages_EndFrame();
                return;
            }
        }
        void* mapped = GpuLogged_MapTransferBuffer(device, UiTextures.transfer, true, "UI textures");
        if (mapped == nullptr) {
            Log_Write("GPU UI textures: upload of %u bytes failed: %s", shown, SDL_GetError());
            UiTexturePages_InvalidateAll();
        } else {
            memcpy(mapped, UiTextures.staging.data(), static_cast<size_t>(bytes));
            SDL_UnmapGPUTransferBuffer(device, UiTextures.transfer);
            SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
            for (const UiPendingUpload& u : UiTextures.pending) {
                SDL_GPUTextureTransferInfo source{};
                source.transfer_buffer = UiTextures.transfer;
                // Offsets are in bytes here and in texels in the staging list. The cast loses
                // nothing, because a frame of more than 0xFFFFFFFF bytes does not get this far.
                source.offset = static_cast<Uint32>(u.texelOffset * 4);
                source.pixels_per_row = u.rowPitch;
                source.rows_per_layer = u.height;
                SDL_GPUTextureRegion target{};
                target.w = u.width;
                target.h = u.height;
                target.d = 1;
                bool cycle = false;
                if (u.ownTexture != nullptr) {
                    target.texture = u.ownTexture;
                    // The upload covers the whole texture, so cycling loses nothing and lets
                    // frames still in flight keep the old content.
                    cycle = true;
                } else {
                    // Main pages are not cycled, since that would throw away the other images on
                    // the page.
                    UiTexturePage& page = u.scratch != 0 ? UiTextures.scratchPages[u.page] : UiTextures.mainPages[u.page];
                    target.texture = page.texture;
                    target.x = u.x;
                    target.y = u.y;
                    // A scratch page cycles at its first upload of the frame; a second cycle would
                    // discard the rectangles already copied in this pass.
                    if (u.scratch != 0 && !page.cycled) {
                        cycle = true;
                        page.cycled = true;
                    }
                }
                if (target.texture != nullptr) SDL_UploadToGPUTexture(copy, &source, &target, cycle);
            }
            SDL_EndGPUCopyPass(copy);
        }
    }
    UiTexturePages_EndFrame();
}

void UiTexturePages_SkipUpload() {
    if (!UiTextures.pending.empty()) UiTexturePages_InvalidateAll();
    UiTexturePages_EndFrame();
}

// Closes the frame in a fixed order: queues emptied, released slots made free, idle textures
// dropped, main pages reset when there are too many, and the frame number raised last, since the
// idle tests compare against the frame just ended.
void UiTexturePages_EndFrame() {
    UiTextureCache& c = UiTextures;
    c.staging.clear();
    c.pending.clear();
    for (const UiReleasedRect& r : c.released) {
        if (r.page >= c.mainPages.size()) continue;
        UiTexturePage& page = c.mainPages[r.page];
        // From the next frame on this slot can be handed out again; the area in use stops at 0
        // instead of wrapping.
        page.freeRects.push_back(r.rect);
        uint64_t area = static_cast<uint64_t>(r.rect.width) * r.rect.height;
        page.areaInUse = page.areaInUse > area ? page.areaInUse - area : 0;
    }
    c.released.clear();
    // Runs from the last page down to 1, so page 0 is kept even when idle and an erase shifts only
    // pages already visited.
    for (size_t i = c.scratchPages.size(); i-- > 1;) {
        if (c.frame - c.scratchPages[i].lastUse > kUiIdleFrames) {
            UiTexturePagesCalls.ReleaseTexture(c.device, c.scratchPages[i].texture);
            c.scratchPages.erase(c.scratchPages.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (UiTexturePage& page : c.scratchPages) emptyPage(&page);
    std::erase_if(c.ownTextures, [&c](const UiOwnTexture& own) {
        if (c.frame - own.lastUse <= kUiIdleFrames) return false;
        UiTexturePagesCalls.ReleaseTexture(c.device, own.texture);
        return true;
    });
    if (c.device != nullptr && c.mainPages.size() > kUiMainPagesKept) {
        // Dropping the whole index makes each image place itself again at its next use, packed
        // anew into the kept pages. Textures past the limit are retired because this frame's
        // references may still name them.
        c.index.clear();
        c.released.clear();
        for (size_t i = kUiMainPagesKept; i < c.mainPages.size(); ++i) {
            if (c.mainPages[i].texture != nullptr) c.retired.push_back(c.mainPages[i].texture);
        }
        c.mainPages.resize(kUiMainPagesKept);
        for (UiTexturePage& page : c.mainPages) emptyPage(&page);
        ++c.resets;
        Log_Write("GPU UI textures: more than %u pages in use, starting over", kUiMainPagesKept);
    }
    if (c.device != nullptr) {
        GpuTransferBuffer_TrimIfIdle(c.device, &c.transfer, &c.transferSize, &c.transferUsage, kTransferMinimum);
    }
    ++c.frame;
}

void UiTexturePages_ReleaseRetired() {
    // Kept apart from EndFrame, so that the caller can wait until the draws naming these textures
    // are done with.
    for (SDL_GPUTexture* texture : UiTextures.retired) UiTexturePagesCalls.ReleaseTexture(UiTextures.device, texture);
    UiTextures.retired.clear();
}

void UiTexturePages_InvalidateAll() {
    // Inverting a hash once makes it differ from that of unchanged content; cacheImage compares
    // the two at the image's first use in a frame.
    for (auto& [key, entry] : UiTextures.index) entry.hash = ~entry.hash;
    for (UiOwnTexture& own : UiTextures.ownTextures) own.version -= 0x80000000u;
}

// Uses the pointer only as a key and never reads the asset, whose memory may be on its way out.
// Without this a new asset at the same address could meet the old entries. Own textures are left
// alone; they go when idle.
void UiTexturePages_ForgetAsset(void* asset) {
    if (!UiTextures.started || asset == nullptr) return;
    // Relies on keys sorting by asset first, so that its images, banks and tilings lie in one run
    // that begins here.
    auto first = UiTextures.index.lower_bound({asset, 0, 0});
    auto last = first;
    while (last != UiTextures.index.end() && last->first.asset == asset) {
        releaseRect(last->second.page, last->second);
        ++UiTextures.dropped;
        ++last;
    }
    UiTextures.index.erase(first, last);
}

// --- the content hash ------------------------------------------------------------------------

uint32_t UiTexturePages_Hash(const void* data, uint64_t byteCount, uint32_t seed) {
    // The steps and constants are those of xxHash's 32-bit hash, with two differences: inputs
    // under 16 bytes fold the four lanes too, and the length comes in after the tail by xor.
    // Values therefore do not match the library's.
    constexpr uint32_t P1 = 0x9E3779B1u, P2 = 0x85EBCA77u, P3 = 0xC2B2AE3Du, P4 = 0x27D4EB2Fu, P5 = 0x165667B1u;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t lanes[4] = {seed + 0x24234428u, seed + P2, seed, seed + 0x61C8864Fu};
    uint64_t blocks = byteCount / 16;
    for (uint64_t b = 0; b < blocks; ++b, p += 16) {
        for (int l = 0; l < 4; ++l) lanes[l] = rotl(lanes[l] + readWord(p + l * 4) * P2, 13) * P1;
    }
    uint32_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
    // 39 bytes make 2 blocks and a rest of 7: one word, then three single bytes.
    uint64_t rest = byteCount % 16;
    for (; rest >= 4; rest -= 4, p += 4) h = rotl(h + readWord(p) * P3, 17) * P4;
    for (; rest > 0; --rest, ++p) h = rotl(h + *p * P5, 11) * P1;
    h ^= static_cast<uint32_t>(byteCount);
    h ^= h >> 15;
    h *= P2;
    h ^= h >> 13;
    h *= P3;
    h ^= h >> 16;
    return h;
}
