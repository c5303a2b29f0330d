// The UI texture pages: the images the 2D primitives draw, converted to
// 32-bit texels with a one-texel border and kept in a few large textures.
//
// Three kinds of storage:
// - cached images in up to 16 main pages, kept across frames, keyed by
//   {asset address, image index, palette bank} and refreshed when the hash of
//   their content changes (plain, half-RGB, modulated and opaque images,
//   glyphs, the cursor);
// - transient images in scratch pages, valid for one frame (scaled pictures);
// - own textures, one per asset (the rotated minimap image), staged again
//   when the caller's version word or the size changes.
// Pages are filled by shelves and by rectangles given back; texels staged in
// a frame go up in one transfer buffer and one copy pass; textures the GPU may
// still read wait until after the frame's submission.
//
// Without a device every rule above still runs: pages then have no texture
// (the tests use this, with the texture calls replaced where a texture must
// exist). Main thread only.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <map>
#include <vector>

#include "gpu/diagnostics.h"
#include "gpu/renderer.h"

struct DrawCommand;

inline constexpr uint32_t kUiMainPageLimit = 16;
inline constexpr uint32_t kUiMainPagesKept = 4;
inline constexpr uint32_t kUiIdleFrames = 300;
inline constexpr uint32_t kUiMaxImageSide = 0x4000;

struct UiTextureShelf {
    uint32_t y, height, usedWidth;
};
struct UiTextureRect {
    uint32_t x, y, width, height;
};

struct UiTexturePage {
    SDL_GPUTexture* texture;
    uint32_t width, height;
    std::vector<UiTextureShelf> shelves;  // in opening order
    uint32_t nextRow;
    std::vector<UiTextureRect> freeRects;
    uint64_t areaInUse;
    uint32_t lastUse;  // frame stamp
    bool cycled;       // uploaded with cycling in this frame (scratch pages)
};

struct UiCachedImageKey {
    const void* asset;
    uint32_t image;
    uint32_t bank;  // 0xFFFFFFFF for 32-bit images
    // The image repeated tilesX times across and tilesY times down (1 x 1:
    // the image itself), for a grid of tiles drawn as one quad.
    uint32_t tilesX = 1, tilesY = 1;
    bool operator<(const UiCachedImageKey& other) const {
        if (asset != other.asset) return asset < other.asset;
        if (image != other.image) return image < other.image;
        if (bank != other.bank) return bank < other.bank;
        if (tilesX != other.tilesX) return tilesX < other.tilesX;
        return tilesY < other.tilesY;
    }
};
struct UiCachedImage {
    uint32_t page;
    uint32_t x, y, width, height;  // the allocated rectangle
    uint32_t imageWidth, imageHeight;
    uint32_t hash;
    uint32_t lastUse;
};

// An image with a texture of its own (the affine images: the minimap). Its
// owner redraws it in place, so its content is hashed once a frame besides
// the version its owner gives: either changed, it is staged again.
struct UiOwnTexture {
    const void* asset;
    uint32_t version;
    uint32_t width, height;
    SDL_GPUTexture* texture;
    uint32_t lastUse;
    uint32_t hash;
};

struct UiPendingUpload {
    SDL_GPUTexture* ownTexture;  // null for a page region
    uint8_t scratch;
    uint32_t page;
    uint32_t x, y, width, height;  // the region with its border
    uint64_t texelOffset;
    uint32_t rowPitch;  // texels
};

struct UiReleasedRect {
    uint32_t page;
    UiTextureRect rect;
};

struct UiTextureCache {
    SDL_GPUDevice* device;
    bool started;
    uint32_t frame;  // 1 at start, +1 at every end-of-frame upkeep
    bool pagesFullLogged;
    std::vector<UiTexturePage> mainPages;
    std::vector<UiTexturePage> scratchPages;
    std::map<UiCachedImageKey, UiCachedImage> index;
    std::vector<UiOwnTexture> ownTextures;
    std::vector<uint32_t> staging;
    std::vector<UiPendingUpload> pending;
    std::vector<UiReleasedRect> released;
    std::vector<SDL_GPUTexture*> retired;
    SDL_GPUTransferBuffer* transfer;
    uint32_t transferSize;
    GpuTransferUsage transferUsage;
    uint32_t dropped, reconverted, resets;
    uint32_t hashes;  // content hashes computed (a count for the tests)
};
extern UiTextureCache UiTextures;

// The texture calls of the cache; a test replaces them to run without a device.
struct UiTexturePagesCallTable {
    SDL_GPUTexture* (*CreateTexture)(SDL_GPUDevice* device, uint32_t width, uint32_t height);
    void (*ReleaseTexture)(SDL_GPUDevice* device, SDL_GPUTexture* texture);
};
extern UiTexturePagesCallTable UiTexturePagesCalls;

// --- start and stop ---------------------------------------------------------------

// Stops a running cache, then starts with the device (null: bookkeeping
// only) and installs UiTexturePages_ForgetAsset as TextureSourceReleaseHook.
bool UiTexturePages_Start(SDL_GPUDevice* device);
// Releases every texture, list and index entry and removes the hook if it is still ours.
void UiTexturePages_Stop(SDL_GPUDevice* device);
void UiTexturePages_ReleaseAll();

// --- per command --------------------------------------------------------------------

// The texture reference of draw command `index` (kinds 0, 4 and 5), kept as
// GpuFrame.references[index]; an empty reference when nothing can be drawn.
UiTextureRef UiTexturePages_ResolveDrawCommand(uint32_t index, const DrawCommand* command);
// The same in the form of DrawCommandTextureHook.
void UiTexturePages_DrawCommandHook(uint32_t index, DrawCommand* command);
bool UiTexturePages_CacheImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, UiTextureRef* out);
// The image repeated tilesX x tilesY times as one cached image (refreshed with
// the image's content), for a grid of the image's tiles drawn as one quad;
// false when it cannot be cached (the caller draws the tiles one by one).
bool UiTexturePages_CacheTiledImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, uint32_t tilesX,
                                    uint32_t tilesY, UiTextureRef* out);
UiTextureRef UiTexturePages_StageTransientImage(const void* pixels, uint32_t width, uint32_t height, uint32_t pitch);
bool UiTexturePages_CacheOwnTexture(const void* asset, uint32_t version, const void* pixels, uint32_t width,
                                    uint32_t height, uint32_t pitch, UiTextureRef* out);

// --- per frame ------------------------------------------------------------------------

// Uploads every region staged in the frame in one copy pass, then the upkeep.
void UiTexturePages_Upload(SDL_GPUCommandBuffer* commands);
// A dropped frame: what was staged did not reach the GPU.
void UiTexturePages_SkipUpload();
void UiTexturePages_EndFrame();
void UiTexturePages_ReleaseRetired();
// Every cached content and own texture is staged again at its next use.
void UiTexturePages_InvalidateAll();
// The TextureSourceReleaseHook: forgets every cached image of the asset.
void UiTexturePages_ForgetAsset(void* asset);

// --- internal steps, exposed for the tests -----------------------------------------------

// Allocates a rectangle from a page's free rectangles or shelves; false when it has no room.
bool UiTexturePage_Allocate(UiTexturePage* page, uint32_t width, uint32_t height, UiTextureRect* out);
// Appends an empty page of at least width x height (sides raised to multiples
// of 256, at least 2048); false when its texture cannot be made.
bool UiTexturePages_AddPage(std::vector<UiTexturePage>* list, uint32_t width, uint32_t height);
uint32_t UiTexturePages_PageSide(uint32_t side);
// Stages a region of (width + 2) x (height + 2) texels; returns its first texel.
uint32_t* UiTexturePages_StageRegion(bool scratch, uint32_t page, SDL_GPUTexture* ownTexture, uint32_t x, uint32_t y,
                                     uint32_t width, uint32_t height);
// Copies the border texels from the image's outer texels (region of (w + 2) x (h + 2), rows `pitch` apart).
void UiTexturePages_ExtendBorder(uint32_t* region, uint32_t pitch, uint32_t width, uint32_t height);
uint32_t UiTexturePages_Hash(const void* data, uint64_t byteCount, uint32_t seed);
