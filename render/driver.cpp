// The graphics driver's software defaults and the tables kept beside them.
#include "render/driver.h"

#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "render/draw2d.h"

// Fills the software renderer's colour and blend tables, gives the driver its start-up lists and
// creates images in memory. Blocks come from the arena hooks, and most results are left in globals
// that other code reads directly. The colour ramp has two halves: one function allocates it and
// the other computes it, and the slope and offset are remembered between them so that either may
// run first.
int32_t ColourRampOffset;
BlendWeightTableSet BlendWeightTables;
uint32_t RasterPacketCount;
RasterSurface* ScreenTarget;

// The day cycle's weights: the first lane of the four-lane rows.
static void blendWeightPair(uint32_t k, uint32_t* a, uint32_t* b) {
    // Weights above 256 share the last row, which is exactly 1.0 against 0, so a large k cannot
    // read past the tables.
    const uint32_t row = k > 256 ? 256 : k;
    *a = BlendWeightTables.weights4[row][0];
    *b = BlendWeightTables.complements4[row][0];
}

void SoftwareRenderer_InitBlendTables() {
    // Scales 0..256 towards 0x4000: 128 gives 0x2020 and 255 gives 0x3FFF.
    auto weight = [](uint32_t i) { return static_cast<uint16_t>((i * 0x4040u) >> 8); };
    BlendWeightTableSet& t = BlendWeightTables;
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t w = weight(i), c = weight(256 - i);
        for (int lane = 0; lane < 4; ++lane) {
            t.weights3[i][lane] = lane < 3 ? w : 0;
            t.complements3[i][lane] = lane < 3 ? c : 0;
            t.weights4[i][lane] = w;
            t.complements4[i][lane] = c;
        }
        t.pairs[i][0] = static_cast<uint32_t>(w) << 16 | c;
        t.pairs[i][1] = 0;
    }
    // The formula would give 0x4040 for 256, so the full-weight row is written by hand.
    for (int lane = 0; lane < 4; ++lane) {
        t.weights4[256][lane] = 0x4000;
        t.complements4[256][lane] = 0;
    }
    // Installed last, so a call through the hook finds the rows filled.
    BlendWeightHook_Pair = blendWeightPair;
}

// Returns 0 or the allocator's error. Each pointer is published as soon as its block is cleared,
// so after a failure partway GraphicsDriver_FreeTables can still return the earlier blocks.
uint32_t GraphicsDriver_AllocateTables() {
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(kTrackedTextureTableBytes, &block); error != 0) return error;
    memset(block, 0, kTrackedTextureTableBytes);
    TrackedTextureTable = static_cast<uint64_t*>(block);
    block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(kRendererListBytes, &block); error != 0) return error;
    memset(block, 0, kRendererListBytes);
    RendererNameTable = static_cast<RendererNameRecord*>(block);
    RendererNameCount = 0;
    block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(kDisplayModeListBytes, &block); error != 0) return error;
    memset(block, 0, kDisplayModeListBytes);
    DisplayModeList = static_cast<DisplayModeRecord*>(block);
    DisplayModeCount = 0;
    return 0;
}

void GraphicsDriver_FreeTables() {
    for (void** table : {reinterpret_cast<void**>(&TrackedTextureTable), reinterpret_cast<void**>(&RendererNameTable),
                         reinterpret_cast<void**>(&DisplayModeList)}) {
        // Clearing the pointer afterwards keeps a second call from freeing the same block again.
        if (*table != nullptr) ArenaHooks.Free(*table);
        *table = nullptr;
    }
    RendererNameCount = DisplayModeCount = 0;
}

void GraphicsDriver_SetScreenSurface(uint32_t modeIndex, uint32_t, uint32_t height, uint32_t width) {
    ScreenWidth = width;
    ScreenHeight = height;
    DisplayModeIndex = static_cast<int32_t>(modeIndex);
    // Four bytes per pixel whatever depth the caller passes; the pixel address starts at 0.
    ScreenSurface = {width, height, 4, 0};
    ScreenTarget = &ScreenSurface;
    DrawDispatch_RefreshSlots();
}

// Returns 1 on success and 0 on failure, with the reason in *error, unlike
// GraphicsDriver_AllocateTables, where 0 means success. The ramp is kept across mode changes.
uint32_t SoftwareRenderer_SetMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* error) {
    if (ColourRamp == nullptr) {
        void* ramp = nullptr;
        // Three channels of 256 four-byte entries.
        if (uint32_t result = ArenaHooks.Alloc(3072, &ramp); result != 0) {
            *error = result;
            return 0;
        }
        ColourRamp = static_cast<uint32_t*>(ramp);
    }
    if (GraphicsDriverSlots.SetColourRamp != nullptr) {
        // Recomputes the ramp from the remembered slope and offset, since a new block holds no
        // curve yet and the pixel format may differ.
        GraphicsDriverSlots.SetColourRamp(static_cast<int32_t>(GraphicsDriverSlots.colourRampSlope), ColourRampOffset);
    }
    return 1;
}

// The curve offset + (i - 64) x slope + 64.0 in 16.16, limited to 0..255 and
// moved into each channel's frame-buffer position. Sums wrap as unsigned.
void SoftwareRenderer_SetColourRamp(int32_t slope, int32_t offset) {
    if (ColourRamp != nullptr) {
        const uint32_t bits[3] = {ScreenPixelFormat.blueBits, ScreenPixelFormat.greenBits, ScreenPixelFormat.redBits};
        const uint32_t shifts[3] = {ScreenPixelFormat.blueShift, ScreenPixelFormat.greenShift,
                                    ScreenPixelFormat.redShift};
        // Entry 64 is the pivot: it stays at 64 plus the offset for any slope. With slope 0x10000
        // and offset 0 the start is 0 and entry i is exactly i; with slope 0x20000 entries up to
        // 32 give 0 and entry 255, at 446, is limited to 255.
        uint32_t c = static_cast<uint32_t>(offset) - static_cast<uint32_t>(slope) * 64u + 0x400000u;
        for (uint32_t i = 0; i < 256; ++i, c += static_cast<uint32_t>(slope)) {
            auto signedC = static_cast<int32_t>(c);
            uint32_t v = signedC < 0 ? 0 : (signedC < 0x1000000 ? c : 0xFF0000u);
            for (int k = 0; k < 3; ++k) {
                // Channel widths above 24 bits or shifts past the word give 0.
                uint32_t value = bits[k] <= 24 ? v >> (24 - bits[k]) : 0;
                // Blue, green and red follow each other in blocks of 256, the order
                // ColourRamp_Opaque indexes. A 5-bit channel at full level holds 0xFF0000 >> 19 =
                // 31 before its shift.
                ColourRamp[256 * k + i] = shifts[k] < 32 ? value << shifts[k] : 0;
            }
        }
    }
    // Stored even when there is no ramp yet, so SoftwareRenderer_SetMode can apply them later.
    ColourRampOffset = offset;
    GraphicsDriverSlots.colourRampSlope = static_cast<uint32_t>(slope);
}

RasterSurface* SoftwareRenderer_CreateImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width,
                                            uint32_t* error) {
    // Sized in 64 bits: a product beyond 32 bits would wrap to a block smaller
    // than its header says.
    uint64_t bytes = uint64_t{bytesPerPixel} * height * width;
    if (bytes + 16 > 0xFFFFFFFFull) {
        *error = 18;
        return nullptr;
    }
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(static_cast<uint32_t>(bytes + 16), &block); result != 0) {
        *error = result;
        return nullptr;
    }
    // Header and pixels share one block, with the pixels 16 bytes in, so freeing the header's
    // address releases both.
    auto* image = static_cast<RasterSurface*>(block);
    *image = {width, height, bytesPerPixel, Ptr32_FromPointer(static_cast<uint8_t*>(block) + 16)};
    memset(static_cast<uint8_t*>(block) + 16, 0, static_cast<size_t>(bytes & ~uint64_t{3}));
    return image;
}

void SoftwareRenderer_EndScene() {}
