// The texture atlas of the 3D scenes: shelf allocation by exact height, the
// index of placed textures with their content hashes, staging of converted
// texels into the open scene, and the content hash itself.
//
// A texture record comes from game data: its palette bank and the bytes its
// texels span are checked against the asset's own counts before anything is
// read, and a texture outside its asset skips its packet (logged once per
// renderer start).
#include "gpu/atlas.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "gpu/diagnostics.h"
#include "gpu/scene.h"

// Turns texture records into rectangles of one shared atlas. GpuAtlas_Lookup has readSource
// resolve and check the record, then searches the index by pixel address, palette address and
// size. The first lookup of an entry in a scene hashes its content; a new texture gets room from
// GpuAtlas_Allocate, and a new or changed one is converted by stage into GpuScene.texels with a
// matching record in GpuScene.uploads. When no room is left, GpuAtlas_Reset empties index, shelves
// and staged data together, since entries and uploads name the same positions.
GpuAtlasState GpuAtlas;

namespace {

// 1 << 12 is 4096, the atlas side, so a texture that passes readSource fits an empty atlas.
constexpr uint32_t kMaxLog2 = 12;
constexpr uint32_t kStageAlign = 128;  // texels: 512 bytes
constexpr uint32_t kMinRowPitch = 64;  // texels: 256 bytes

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined.
inline uint32_t rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Copied with memcpy because the byte pointers need not be aligned to four.
inline uint32_t wordAt(const uint8_t* bytes) {
    uint32_t word;
    memcpy(&word, bytes, 4);
    return word;
}

// The parts of a texture record the atlas reads, checked against its asset.
struct TextureSource {
    // Points into the asset, not owned: one index byte per pixel with a palette, four bytes
    // without.
    const uint8_t* pixels;
    const uint8_t* palette;  // null for 32-bit pixels
    uint32_t width, height;
};

// Writes out only on success, so callers must not use it after false.
bool readSource(const GraphicsTextureSetImage* texture, TextureSource* out) {
    if (texture->log2Width > kMaxLog2 || texture->log2Height > kMaxLog2) return false;
    if (texture->asset == 0 || texture->row == 0) return false;
    const auto* asset = Ptr32_ToPointer<const uint8_t>(texture->asset);
    GfxImageEntry row;
    memcpy(&row, Ptr32_ToPointer<const void>(texture->row), sizeof row);
    uint32_t width = 1u << texture->log2Width, height = 1u << texture->log2Height;
    // The top bit of the bank word marks 32-bit pixels; otherwise the low 21 bits are the palette
    // bank number.
    bool direct = (static_cast<uint32_t>(row.bank) & 0x80000000u) != 0;
    uint32_t bank = static_cast<uint32_t>(row.bank) & 0x1FFFFFu;
    uint32_t size = ImageAsset_Word(asset, kGfxSizeOffset);
    // Summed in 64 bits: offset 0xFFFFFF00 plus 0x10000 bytes would wrap to 0xFF00 in 32 bits and
    // pass the size test.
    uint64_t end = uint64_t{static_cast<uint32_t>(row.pixelOffset)} + uint64_t{width} * height * (direct ? 4 : 1);
    if ((!direct && bank >= ImageAsset_Word(asset, kGfxBankCountOffset)) || end > size) {
        if (!GpuAtlas.outsideLogged) {
            GpuAtlas.outsideLogged = true;
            Log_Write("SDL_GPU renderer: skipped a %ux%u texture outside its gfx asset (bank %d, %llu of %u bytes)",
                      width, height, direct ? -1 : static_cast<int32_t>(bank), static_cast<unsigned long long>(end),
                      size);
        }
        return false;
    }
    out->pixels = asset + static_cast<uint32_t>(row.pixelOffset);
    out->palette = direct ? nullptr : asset + kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * bank;
    out->width = width;
    out->height = height;
    return true;
}

// The pixel hash seeds the palette hash, so recoloured textures are noticed even when their
// indices stay the same.
uint32_t contentHash(const TextureSource& source) {
    uint64_t count = uint64_t{source.width} * source.height;
    if (source.palette == nullptr) return GpuRenderer_HashWords(source.pixels, count * 4, 0);
    uint32_t h = GpuRenderer_HashWords(source.pixels, count, 0);
    return GpuRenderer_HashWords(source.palette, kGfxBankBytes, h);
}

void stage(const TextureSource& source, uint32_t x, uint32_t y) {
    std::vector<uint32_t>& texels = GpuScene.texels;
    // Rounds up to the next multiple of 128 texels: with 130 texels in the list, 257 / 128 * 128
    // gives 256.
    uint64_t start = (texels.size() + kStageAlign - 1) / kStageAlign * kStageAlign;
    // Narrow rows are padded: a 16-texel row still takes 64, the last 48 staying zero.
    uint32_t pitch = std::max(source.width, kMinRowPitch);
    // Resizing may move the storage, so row pointers are taken from texels.data() only afterwards.
    texels.resize(start + uint64_t{pitch} * source.height, 0);
    uint32_t colours[256];
    if (source.palette != nullptr) {
        for (uint32_t i = 0; i < 256; ++i) colours[i] = wordAt(source.palette + i * kPalEntryBytes);
    }
    for (uint32_t row = 0; row < source.height; ++row) {
        uint32_t* out = texels.data() + start + uint64_t{row} * pitch;
        if (source.palette != nullptr) {
            const uint8_t* in = source.pixels + uint64_t{row} * source.width;
            for (uint32_t i = 0; i < source.width; ++i) out[i] = colours[in[i]];
        } else {
            memcpy(out, source.pixels + uint64_t{row} * source.width * 4, uint64_t{source.width} * 4);
        }
    }
    GpuScene.uploads.push_back(GpuAtlasUpload{x, y, source.width, source.height, start, pitch});
    GpuScene.stats.texelsConverted += uint64_t{source.width} * source.height;
}

}  // namespace

// Equality is decided by the key's operator==, so colliding hashes cost time but never mix up
// textures.
size_t GpuAtlasKeyHash::operator()(const GpuAtlasKey& key) const {
    uint64_t a = key.pixels * 0x9E3779B1ull;
    return key.log2Height ^ a ^ (uint64_t{key.log2Width} * 256) ^ (key.palette + a * 64 + a / 4 + 0x7F4A7C15ull);
}

// For 40 bytes, two 16-byte blocks go through the four lanes and the remaining two words are mixed
// in singly.
uint32_t GpuRenderer_HashWords(const void* data, uint64_t byteCount, uint32_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t p = seed + 0x24234428u, q = seed + 0x85EBCA77u, r = seed, s = seed + 0x61C8864Fu;
    auto lane = [](uint32_t value, uint32_t word) { return rotl(value + word * 0x85EBCA77u, 13) * 0x9E3779B1u; };
    uint64_t blocks = byteCount / 16;
    for (uint64_t i = 0; i < blocks; ++i, bytes += 16) {
        p = lane(p, wordAt(bytes));
        q = lane(q, wordAt(bytes + 4));
        r = lane(r, wordAt(bytes + 8));
        s = lane(s, wordAt(bytes + 12));
    }
    uint32_t h = rotl(p, 1) + rotl(q, 7) + rotl(r, 12) + rotl(s, 18);
    for (uint64_t i = 0; i < (byteCount % 16) / 4; ++i, bytes += 4) {
        h = rotl(h + wordAt(bytes) * 0xC2B2AE3Du, 17) * 0x27D4EB2Fu;
    }
    h ^= static_cast<uint32_t>(byteCount);
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return h;
}

// On an empty atlas 64x32 lands at (0, 0), then 128x32 at (64, 0) on the same shelf, while 64x64
// opens a new shelf at row 32.
bool GpuAtlas_Allocate(uint32_t width, uint32_t height, uint32_t* x, uint32_t* y) {
    for (GpuAtlasShelf& shelf : GpuAtlas.shelves) {
        if (shelf.height == height && uint64_t{shelf.usedWidth} + width <= kGpuAtlasSize) {
            *x = shelf.usedWidth;
            *y = shelf.y;
            shelf.usedWidth += width;
            return true;
        }
    }
    // A failure changes neither the shelves nor x and y.
    if (width > kGpuAtlasSize || uint64_t{GpuAtlas.nextFreeRow} + height > kGpuAtlasSize) return false;
    GpuAtlas.shelves.push_back(GpuAtlasShelf{GpuAtlas.nextFreeRow, height, width});
    *x = 0;
    *y = GpuAtlas.nextFreeRow;
    GpuAtlas.nextFreeRow += height;
    return true;
}

void GpuAtlas_Forget() {
    GpuAtlas.index.clear();
    GpuAtlas.shelves.clear();
    GpuAtlas.nextFreeRow = 0;
}

void GpuAtlas_Reset() {
    GpuAtlas_Forget();
    // Staged uploads aim at positions the emptied shelves will hand out again, so they go too.
    GpuScene.texels.clear();
    GpuScene.uploads.clear();
    if (!GpuAtlas.fullLogged) {
        GpuAtlas.fullLogged = true;
        Log_Write("SDL_GPU renderer: texture atlas (nearly) full, starting over");
    }
}

// Touches neither index nor shelves: the caller answers for the position.
void GpuAtlas_StageTexture(const GraphicsTextureSetImage* texture, uint32_t x, uint32_t y) {
    TextureSource source;
    if (readSource(texture, &source)) stage(source, x, y);
}

bool GpuAtlas_Lookup(const GraphicsTextureSetImage* texture, uint32_t sceneNumber, uint16_t region[4]) {
    TextureSource source;
    if (!readSource(texture, &source)) return false;
    // Keyed by address, so data rewritten in place finds its old entry and is told apart by the
    // hash.
    GpuAtlasKey key{reinterpret_cast<uint64_t>(source.pixels), reinterpret_cast<uint64_t>(source.palette),
                    texture->log2Width, texture->log2Height};
    auto found = GpuAtlas.index.find(key);
    // An entry already seen in this scene is not hashed again; a change made meanwhile shows up in
    // a later scene.
    if (found == GpuAtlas.index.end() || found->second.lastUse != sceneNumber) {
        uint32_t hash = contentHash(source);
        if (found != GpuAtlas.index.end()) {
            found->second.lastUse = sceneNumber;
            if (found->second.hash != hash) {
                found->second.hash = hash;
                // The size is part of the key, so the new content fits the old place exactly.
                stage(source, found->second.x, found->second.y);
            }
        } else {
            uint32_t x = 0, y = 0;
            if (!GpuAtlas_Allocate(source.width, source.height, &x, &y)) {
                GpuAtlas_Reset();
                // After the reset found is stale; the emplace below assigns it anew.
                if (!GpuAtlas_Allocate(source.width, source.height, &x, &y)) return false;
            }
            found = GpuAtlas.index
                        .emplace(key, GpuAtlasEntry{static_cast<uint16_t>(x), static_cast<uint16_t>(y), hash,
                                                    sceneNumber})
                        .first;
            stage(source, x, y);
        }
    }
    region[0] = found->second.x;
    region[1] = found->second.y;
    // The last two values are size minus one: a 64x32 texture gives 63 and 31.
    region[2] = static_cast<uint16_t>(source.width - 1);
    region[3] = static_cast<uint16_t>(source.height - 1);
    return true;
}

bool GpuAtlas_Create(SDL_GPUDevice* device) {
    GpuAtlas.texture = GpuLogged_CreateTexture2d(device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM,
                                                 SDL_GPU_TEXTUREUSAGE_SAMPLER, kGpuAtlasSize, kGpuAtlasSize,
                                                 "texture atlas");
    return GpuAtlas.texture != nullptr;
}

// The log flags are cleared as well, so the next renderer start may log each line once more.
void GpuAtlas_Release(SDL_GPUDevice* device) {
    if (GpuAtlas.texture != nullptr && device != nullptr) SDL_ReleaseGPUTexture(device, GpuAtlas.texture);
    GpuAtlas.texture = nullptr;
    GpuAtlas_Forget();
    GpuAtlas.fullLogged = false;
    GpuAtlas.outsideLogged = false;
}
