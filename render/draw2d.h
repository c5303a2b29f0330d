// The three sets behind Draw2dSlots (software, recording, both) and the
// draw-command list that the recording sets fill for the GPU renderer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

// 0 software, 1 recording, 2 both; 0 at load.
extern uint8_t Draw2dMode;

// One recorded 2D draw; the GPU renderer reads the fields by name.
struct DrawCommand {
    // 0 image (its pixels over dest, stretched where dest is not srcSize), 1 filled rectangle, 3 scene
    // rectangle, 4 affine image, 5 scaled 32-bit pixels
    uint8_t kind;
    uint8_t variant;  // kind 0: 0 plain, 1 half-RGB, 2 modulated; kind 1: 0 blended, 3 opaque; others 3
    uint8_t pad0[6];
    const void* asset;
    uint32_t image;
    int32_t paletteBank;
    int32_t dest[4];       // left, top, right, bottom
    int32_t srcOrigin[2];  // always 0, 0
    int32_t srcSize[2];    // width, height (kinds 0 and 5)
    int32_t clip[4];       // left, top, right, bottom: never empty, inside the screen
    uint32_t colour;       // 0xFFFFFFFF = none
    uint32_t pad1;
    const void* pixels;  // kind 5
    uint32_t pitch;      // kind 5: source row bytes
    int32_t affine[6];   // kind 4: uStart, vStart, duPerColumn, dvPerColumn, duPerRow, dvPerRow
    uint32_t revision;   // kind 4: AffineImageRevision when recorded
};
static_assert(sizeof(DrawCommand) == 120);
static_assert(offsetof(DrawCommand, kind) == 0);
static_assert(offsetof(DrawCommand, variant) == 1);
static_assert(offsetof(DrawCommand, asset) == 8);
static_assert(offsetof(DrawCommand, image) == 16);
static_assert(offsetof(DrawCommand, paletteBank) == 20);
static_assert(offsetof(DrawCommand, dest) == 24);
static_assert(offsetof(DrawCommand, srcSize) == 48);
static_assert(offsetof(DrawCommand, clip) == 56);
static_assert(offsetof(DrawCommand, colour) == 72);
static_assert(offsetof(DrawCommand, pixels) == 80);
static_assert(offsetof(DrawCommand, pitch) == 88);
static_assert(offsetof(DrawCommand, affine) == 92);
static_assert(offsetof(DrawCommand, revision) == 116);

// The merge of neighbouring column-runs calls into wider rectangles.
struct ColumnRunMergeState {
    bool armed;
    uint32_t firstIndex;
    uint32_t count;
    int32_t nextColumn;
};
extern ColumnRunMergeState ColumnRunMerge;

// Incremented by the in-game interface each time it redraws its affine image.
extern uint32_t AffineImageRevision;
// Called right after a kind 0, 4 or 5 command is appended; null at load.
extern void (*DrawCommandTextureHook)(uint32_t index, DrawCommand* command);
// Called by the game-data code just before it frees a gfx asset; null at load
// (kept with the image assets, data/image_assets.h).
extern void (*TextureSourceReleaseHook)(void* asset);

void DrawDispatch_SelectMode(uint8_t mode);
void DrawDispatch_RefreshSlots();
uint8_t DrawDispatch_GetMode();

DrawCommand* DrawCommandList_Get(uint32_t* count);
void DrawCommandList_Clear();
void DrawCommandList_EndRunMerge();
void DrawCommandList_RecordSceneRect(int32_t bottom, int32_t right, int32_t top, int32_t left);
DrawCommand* DrawCommandList_Append(uint8_t kind, uint8_t variant);
void DrawCommandList_AppendScaledImage(int32_t x, int32_t y, int32_t width, int32_t height, int32_t clipWidth,
                                       const void* pixels, int32_t srcWidth, int32_t srcHeight, uint32_t pitch);
void DrawCommandList_Free();
void GreyScaleBufferPool_Free();
// The number of grey-scale buffers in use this frame and in the pool.
uint32_t GreyScaleBufferPool_Used();
uint32_t GreyScaleBufferPool_Size();

// True when both images exist and have a palette bank (8-bit pixels).
bool GfxAsset_ArePaletteImages(const void* asset, uint32_t imageA, uint32_t imageB);

// The recording set (mode 1).
uint8_t DrawCommandList_RecordImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                    int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t DrawCommandList_RecordImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t DrawCommandList_RecordImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                             int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                             RasterSurface* target);
void DrawCommandList_RecordImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                       RasterSurface* target);
void DrawCommandList_RecordImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                          void* asset, RasterSurface* target);
void DrawCommandList_RecordFillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                                    int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                                    RasterSurface* target);
void DrawCommandList_RecordAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart,
                                       int32_t vStart, int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow,
                                       int32_t dvPerRow, void* asset, RasterSurface* target);
void DrawCommandList_RecordColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                                      const uint32_t* runColours, RasterSurface* target);
void DrawCommandList_RecordGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                           const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                           RasterSurface* target);

// The both set (mode 2): draws in software, then records for the screen.
uint8_t Draw2dBoth_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                             int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t Draw2dBoth_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                    int32_t x, uint32_t image, void* asset, RasterSurface* target);
uint8_t Draw2dBoth_DrawImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                      int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                      RasterSurface* target);
void Draw2dBoth_DrawImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                RasterSurface* target);
void Draw2dBoth_DrawImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                   void* asset, RasterSurface* target);
void Draw2dBoth_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                         int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour, RasterSurface* target);
void Draw2dBoth_DrawAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart, int32_t vStart,
                                int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow, int32_t dvPerRow,
                                void* asset, RasterSurface* target);
void Draw2dBoth_DrawColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                               const uint32_t* runColours, RasterSurface* target);
void Draw2dBoth_DrawGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                    const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                    RasterSurface* target);
