// The software 2D primitives behind Draw2dSlots: image blits, the scaled
// image, the rectangle fill, column runs, the affine walk and the grey-scale
// cross-fade. All draw into RasterSurfaces of 4 bytes per pixel whose rows
// are width x 4 bytes apart.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

// The shared set-up of the three image blits.
struct ImageBlit {
    const uint8_t* source;         // first visible source pixel
    uint32_t sourceBytesPerPixel;  // 1 with a palette, 4 without
    uint32_t sourceRowBytes;
    const uint32_t* palette;  // 256 entries of {colour, display colour}; null for 32-bit images
    uint8_t* destination;
    uint32_t destinationBytesPerPixel;  // 4
    uint32_t destinationRowBytes;
    uint32_t columns;
    uint32_t rows;
};

// Weights of the affine walk's filter, indexed by an 8-bit texel fraction.
struct AffineWeightTableSet {
    uint16_t next[256][4];
    uint16_t current[256][4];
};
extern AffineWeightTableSet AffineWeightTables;
// Frame-buffer colours of the grey-scale picture: level 0 white, 255 black.
extern uint32_t GreyRamp[256];

// The blended pixels of the image blits and the blended fill go through
// SSE2 lanes where the machine has them; the result is bit for bit that of
// the scalar form, which clearing this selects (tests compare the two).
extern bool PrimitiveSimdEnabled;

uint32_t SoftwareRenderer_ClipImageBlit(const void* asset, uint32_t image, const RasterSurface* target, int32_t x,
                                        int32_t y, int32_t clipBottom, int32_t clipRight, int32_t clipTop,
                                        int32_t clipLeft, ImageBlit* blit);
uint8_t SoftwareRenderer_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                   int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t SoftwareRenderer_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t SoftwareRenderer_DrawImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                            int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                            RasterSurface* target);
// The image's stored pixels stretched over left..right x top..bottom with
// nearest sampling: destination pixel i of n takes source pixel
// floor((2i + 1) x size / 2n), the one under its centre; pixels are blended
// as SoftwareRenderer_DrawImage blends them, so at the image's own size the
// two draw the same.
void SoftwareRenderer_DrawImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                         int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                         void* asset, RasterSurface* target);
void SoftwareRenderer_DrawImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                      RasterSurface* target);
void SoftwareRenderer_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                               int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                               RasterSurface* target);
void SoftwareRenderer_DrawColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                                     const uint32_t* runColours, RasterSurface* target);
void SoftwareRenderer_DrawAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart,
                                      int32_t vStart, int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow,
                                      int32_t dvPerRow, void* asset, RasterSurface* target);
void SoftwareRenderer_InitAffineWeightTables();
// Mixes two 8-bit images under the mask into workBuffer (over imageB's pixels);
// false when nothing was mixed.
bool SoftwareTexture_CrossFade(uint8_t* workBuffer, const uint8_t* mask, uint32_t imageA, uint32_t imageB,
                               const void* asset);
// True when both images exist and imageA holds at least imageB's pixel count,
// the count the cross-fade reads of it. The grey-scale draw and its record
// need it: without it the work buffer would keep the caller's old bytes.
bool SoftwareTexture_CrossFadeFits(const void* asset, uint32_t imageA, uint32_t imageB);
void SoftwareTexture_DrawGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                         const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                         RasterSurface* target);
// Resets the once-only messages (tests).
void SoftwareTexture_ResetMessages();
