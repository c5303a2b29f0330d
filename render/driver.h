// The graphics driver: its default slot functions (the software renderer),
// the colour ramp, the blend weight tables, the packet counter and the
// display lists taken at start-up.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "data/image_assets.h"

// 16.16 offset of the colour ramp, kept beside the slope word of the slot table.
extern int32_t ColourRampOffset;

// Weights in lanes of 16 bits in pixel byte order (blue, green, red, alpha);
// 0x4000 stands for 1.0. Row i is picked by an 8-bit alpha or coverage.
struct BlendWeightTableSet {
    uint16_t weights3[256][4];      // {w, w, w, 0}
    uint16_t complements3[256][4];  // {c, c, c, 0}
    uint16_t weights4[257][4];      // {w, w, w, w}; row 256 is exactly 1.0
    uint16_t complements4[257][4];  // {c, c, c, c}; row 256 is 0
    uint32_t pairs[256][2];         // {w << 16 | c, 0}
};
extern BlendWeightTableSet BlendWeightTables;

// Packets handed to a raster handler since the statistics texts last showed it.
extern uint32_t RasterPacketCount;

// The tables GraphicsDriver_AllocateTables takes from the arena: the texture
// sets' TrackedTextureTable (4096 cells of 8 bytes, 0 = free,
// data/image_assets.h), and the display lists the display layer fills,
// RendererNameTable (16 rows of 128 bytes) and DisplayModeList (256 rows of 16
// bytes), with their counts RendererNameCount and DisplayModeCount
// (platform/display.h).
inline constexpr uint32_t kTrackedTextureTableBytes = kTrackedTextureEntries * 8;
static_assert(kTrackedTextureTableBytes == 0x8000);
inline constexpr uint32_t kRendererListBytes = 2048;
inline constexpr uint32_t kDisplayModeListBytes = 4096;

// The drawing target callers pass to the 2D primitives for the screen.
extern RasterSurface* ScreenTarget;

void SoftwareRenderer_InitBlendTables();
uint32_t GraphicsDriver_AllocateTables();
// Gives the three tables back (those not taken are skipped) and empties the lists.
void GraphicsDriver_FreeTables();
void GraphicsDriver_SetScreenSurface(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width);
uint32_t SoftwareRenderer_SetMode(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                                  uint32_t* error);
void SoftwareRenderer_SetColourRamp(int32_t slope, int32_t offset);
RasterSurface* SoftwareRenderer_CreateImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width, uint32_t* error);
void SoftwareRenderer_EndScene();

// An opaque frame-buffer value of an ARGB colour through the ramp.
inline uint32_t ColourRamp_Opaque(uint32_t colour) {
    return ColourRamp[colour & 0xFF] + ColourRamp[256 + ((colour >> 8) & 0xFF)] +
           ColourRamp[512 + ((colour >> 16) & 0xFF)] + 0xFF000000u;
}
