// The renderer's start-up services, as far as the start-up chain needs them.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "core/startup.h"

void Movie_InitColourTable();
void DynamicLights_InitFalloffTable();
void SoftwareRenderer_InitAffineWeightTables();
void SoftwareRenderer_InitBlendTables();
void ModelLighting_InitTable();
uint32_t GraphicsDriver_AllocateTables();
void GraphicsDriver_SetScreenSurface(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width);
uint32_t SoftwareRenderer_SetMode(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                                  uint32_t* error);
RasterSurface* SoftwareRenderer_CreateImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width, uint32_t* error);
uint32_t SoftwareRenderer_InstallDepthBuffer();
uint32_t StepClampTable_Init();
uint32_t RenderPacketPool_Init(uint32_t packetCount);
// Rebuilds ColourRamp for a 16.16 slope and offset and keeps both.
void SoftwareRenderer_SetColourRamp(int32_t slope, int32_t offset);
extern int32_t ColourRampOffset;  // 16.16, 0 at load
uint8_t SoftwareRenderer_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t SoftwareRenderer_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target);
void SoftwareRenderer_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                               int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                               RasterSurface* target);
bool Movie_Open(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
bool Movie_NextFrame(void** frameAsset, void* unused);
uint64_t Movie_GetFrameSize();
void Movie_Close();

// Installs the renderer's defaults into the graphics-driver, 2D, cursor and
// pointer slots.
void Render_InstallDefaultSlots();

// Tables the start-up set-up builds (exposed for tests).
extern uint8_t* StepClampTable;  // 256 x 256, 64 KiB aligned
extern void* DepthBuffer;
extern void* RenderPacketPool;
