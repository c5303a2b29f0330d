// The texture atlas of the 3D scenes: one 4096 x 4096 texture, shelf-packed
// by exact texture height, and GpuAtlasIndex, which finds where a texture
// (by its pixels, palette and size) already lies and with what content hash.
// Textures are hashed at most once per scene, converted to 32-bit texels
// into the open scene's texel list only when new or changed, and uploaded
// with the scene (GpuRenderer_DrawScene). Entries live until an atlas reset;
// the atlas content itself is never cleared.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

inline constexpr uint32_t kGpuAtlasSize = 4096;

struct GpuAtlasKey {
    uint64_t pixels;
    uint64_t palette;  // 0 for 32-bit pixels
    uint32_t log2Width, log2Height;
    bool operator==(const GpuAtlasKey& other) const {
        return pixels == other.pixels && palette == other.palette && log2Width == other.log2Width &&
               log2Height == other.log2Height;
    }
};

struct GpuAtlasEntry {
    uint16_t x, y;
    uint32_t hash;
    uint32_t lastUse;  // scene number
};

// The bucket rule's hash: a key lands in bucket hash mod bucket count.
struct GpuAtlasKeyHash {
    size_t operator()(const GpuAtlasKey& key) const;
};
using GpuAtlasIndex = std::unordered_map<GpuAtlasKey, GpuAtlasEntry, GpuAtlasKeyHash>;

struct GpuAtlasShelf {
    uint32_t y, height, usedWidth;
};

struct GpuAtlasState {
    SDL_GPUTexture* texture;  // "texture atlas"
    std::vector<GpuAtlasShelf> shelves;
    uint32_t nextFreeRow;
    GpuAtlasIndex index;
    bool fullLogged;      // the "starting over" line, once per renderer start
    bool outsideLogged;   // textures reaching outside their asset, once per renderer start
};
extern GpuAtlasState GpuAtlas;

struct GraphicsTextureSetImage;

// Places a width x height texture; false when it does not fit.
bool GpuAtlas_Allocate(uint32_t width, uint32_t height, uint32_t* x, uint32_t* y);
// Forgets every entry and shelf, drops the open scene's staged texels and
// uploads, and logs the first time after a renderer start.
void GpuAtlas_Reset();
// The same without the line and without touching the open scene (a failed or
// dropped upload: the atlas no longer matches what the index says).
void GpuAtlas_Forget();
// Converts a texture into the open scene's texel list and appends its upload.
void GpuAtlas_StageTexture(const GraphicsTextureSetImage* texture, uint32_t x, uint32_t y);
// Where the packet's texture lies in the atlas for this scene, staged when new
// or changed; false when the packet is to be skipped.
bool GpuAtlas_Lookup(const GraphicsTextureSetImage* texture, uint32_t sceneNumber, uint16_t region[4]);
// Creates the atlas texture; false on failure.
bool GpuAtlas_Create(SDL_GPUDevice* device);
// Releases the texture and resets the state to its load values.
void GpuAtlas_Release(SDL_GPUDevice* device);

// The content hash: xxHash32's lanes and primes over whole little-endian
// words, the four lanes always merged, the byte count XORed in; 1 to 3
// trailing bytes are ignored.
uint32_t GpuRenderer_HashWords(const void* data, uint64_t byteCount, uint32_t seed);
