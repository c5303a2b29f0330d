// Fuzz target: the gfx check on any bytes, and every use of what it accepts
// (display colours, image entries, hit tests, tiling, PCX encoding). The
// asset is a buffer of exactly the input's length, so the sanitizers see any
// read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/arena.h"
#include "data/image_assets.h"
#include "data/pcx.h"

static uint8_t noDraw(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, void*, RasterSurface*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (1u << 20)) return 0;
    std::vector<uint8_t> asset(data, data + size);
    if (!GraphicsTextureSource_ValidateLoaded(asset.data(), size)) return 0;
    if (GraphicsTextureSource_RemapPalettes(asset.data()) != 0) __builtin_trap();
    Draw2dSlots.DrawImage = noDraw;
    RasterSurface surface{64, 64, 4, 0};
    uint32_t images = ImageAsset_Word(asset.data(), kGfxImageCountOffset);
    for (uint32_t i = 0; i < images && i < 4; ++i) {
        GraphicsTextureSource_ImageEntry(i, asset.data());
        for (int32_t y = -1; y < 9; ++y) {
            for (int32_t x = -1; x < 9; ++x) GraphicsTextureSource_HitTestPixel(y, x, 0, 0, i, asset.data());
        }
        GraphicsTextureSource_BlitTiled(64, 64, 0, 0, 64, 64, -3, -5, i, asset.data(), &surface);
    }
    void* pcx = nullptr;
    uint32_t pcxSize = 0, error = 0;
    if (Pcx_EncodeImage(asset.data(), &pcx, &pcxSize, &error)) ArenaHooks.Free(pcx);
    return 0;
}
