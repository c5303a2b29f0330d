// The software rasteriser: the depth buffer and its epochs, packet
// preparation, the long-edge set-up and gradients, the span functions, the
// two raster handler tables and the packet list walks.
#pragma once

#include <array>
#include <cstdint>

#include "core/service_slots.h"
#include "render/packets.h"

// ---- Depth buffer ---------------------------------------------------------

// One unsigned 32-bit depth per pixel, smaller is nearer; null before the
// first install. DepthBufferEntries is the number of entries it was taken
// for: the epoch clear fills that many and the walks never reach past it.
// Code that puts a buffer of its own in place for a while (the offscreen
// model rendering) sets all four words and puts them back.
extern uint32_t* DepthBuffer;
extern uint64_t DepthBufferEntries;
extern uint32_t DepthPitch;  // bytes from one depth row to the next
// Base of the current scene's band: 0 right after a new buffer, then
// 0xFF000000 down to 0x01000000 in steps of 0x1000000.
extern uint32_t DepthEpoch;

uint32_t SoftwareRenderer_InstallDepthBuffer();
uint32_t SoftwareRenderer_SetModeWithDepthBuffer(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height,
                                                 uint32_t width, uint32_t* error);
void SoftwareRenderer_AdvanceDepthEpoch();
// The default BeginScene slot: opaque black over the rectangle, then the next epoch.
void SoftwareRenderer_Clear(int32_t bottom, int32_t right, int32_t top, int32_t left);
// Forgets the set-mode link kept by the install (tests).
void SoftwareRenderer_ResetDepthBufferLink();

// ---- Triangle set-up and spans --------------------------------------------

// Four signed 16-bit colour lanes in pixel byte order: blue, green, red, alpha.
struct RasterLanes {
    int16_t lane[4];
};

struct RasterEdge {
    int32_t x, xStep;  // the long edge, 20.12
    int32_t shortX;    // the current short edge
    uint32_t depth;
    int32_t depthStep;
    RasterLanes colour, colourStep;
    int32_t u, uStep;
    int32_t v, vStep;
    int32_t firstRow;
};

struct RasterGradients {
    int32_t depth;
    RasterLanes colour;
    int32_t u, v;
};

struct RasterTexture {
    const uint8_t* pixels;    // the image's first pixel
    const uint32_t* palette;  // 256 entries of {colour, display colour}; null for 32-bit pixels
    uint32_t uMask, vMask;    // (size - 1) << 12
    uint32_t log2Width;
};

struct RasterSpan {
    uint8_t* pixel;
    uint32_t* depthEntry;
    int32_t count;
    int32_t pixelStep;  // bytes, +4 or -4
    int32_t depthStep;  // entries, +1 or -1
    uint32_t depth;
    int32_t depthPerPixel;
    RasterLanes colour, colourStep;
    int32_t u, v;
    int32_t uStep, vStep;
    const RasterTexture* texture;  // null for untextured spans
    // Not 0: the caller found the texture's texels and palette apart from
    // every byte the span may write (a whole triangle's rows of the frame
    // and depth buffer), so the span need not look again.
    int32_t texelsApart;
};

using RasterSpanFn = RasterSpan* (*)(RasterSpan* span);

RenderPacket* SoftwareRenderer_SortTriangleVertices(RenderPacket* packet);
uint32_t RasterEdge_Setup(const RenderPacket* packet, uint32_t colourMode, uint32_t textured, RasterEdge* edge,
                          RasterGradients* gradients);
// The texel source of a packet's texture-set entry.
void RasterTexture_FromEntry(uint32_t textureEntry, RasterTexture* texture);
// True when the texture's texels and palette share no byte with
// [first, first + bytes).
bool RasterTexture_ApartFrom(const RasterTexture* texture, const void* first, uint64_t bytes);
RasterLanes RasterBlend_Mix(RasterLanes source, RasterLanes destination);

RasterSpan* RasterSpan_Colour(RasterSpan* span);
RasterSpan* RasterSpan_ColourDepth(RasterSpan* span);
RasterSpan* RasterSpan_ColourAlphaDepth(RasterSpan* span);
RasterSpan* RasterSpan_Blend(RasterSpan* span);
RasterSpan* RasterSpan_BlendAlphaDepth(RasterSpan* span);
RasterSpan* RasterSpan_Add(RasterSpan* span);
RasterSpan* RasterSpan_Textured(RasterSpan* span);
RasterSpan* RasterSpan_TexturedDepth(RasterSpan* span);
RasterSpan* RasterSpan_TexturedAlphaDepth(RasterSpan* span);
RasterSpan* RasterSpan_TexturedBlend(RasterSpan* span);
RasterSpan* RasterSpan_TexturedAdd(RasterSpan* span);
RasterSpan* RasterSpan_TexturedBlendAlphaDepth(RasterSpan* span);
// The plain scalar form of a span function (the functions above use SSE2
// where the machine has it; both give the same bytes); null for others.
RasterSpanFn RasterSpan_ScalarForm(RasterSpanFn span);

// The stretch of the earlier memory layout that the blend fallback reads
// between the blend tables and the sine table: 2,048 zero bytes.
extern const uint8_t LayoutBlendNeighbourhood[2048];
// The two kept 32-byte number buffers of the option buttons, which the blend
// fallback reads in their place of that layout; null reads as zero bytes.
extern const void* RasterBlendNumberBuffers[2];
// The 32-bit word at a layout address, as the blend fallback reads it.
uint32_t RasterBlend_LayoutWord(uint32_t address);

// ---- Raster handler tables -------------------------------------------------

using RasterHandlerFn = void (*)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 RenderPacket* packet);
// Row = (render flags >> 12) & 63; null rows have no handler.
extern const std::array<RasterHandlerFn, 64> RasterScreenHandlers;
extern const std::array<RasterHandlerFn, 64> RasterImageHandlers;

void RasterHandler_ScreenShaded(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                RenderPacket* packet);
void RasterHandler_ScreenShadedBlend(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     RenderPacket* packet);
void RasterHandler_ScreenShadedAdd(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   RenderPacket* packet);
void RasterHandler_ScreenShadedAlphaDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          RenderPacket* packet);
void RasterHandler_ScreenFlat(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                              RenderPacket* packet);
void RasterHandler_ScreenFlatBlend(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   RenderPacket* packet);
void RasterHandler_ScreenFlatAdd(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 RenderPacket* packet);
void RasterHandler_ScreenFlatAlphaDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                        RenderPacket* packet);
void RasterHandler_ScreenTextured(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                  RenderPacket* packet, uint32_t colourMode, RasterSpanFn span);
void RasterHandler_ImageShaded(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                               RenderPacket* packet);
void RasterHandler_ImageShadedNoDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                      RenderPacket* packet);
void RasterHandler_ImageShadedAlphaDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                         RenderPacket* packet);
void RasterHandler_ImageFlat(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                             RenderPacket* packet);
void RasterHandler_ImageFlatNoDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                    RenderPacket* packet);
void RasterHandler_ImageFlatAlphaDepth(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                       RenderPacket* packet);
void RasterHandler_ImageTextured(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 RenderPacket* packet, uint32_t colourMode, RasterSpanFn span);

// ---- Packet list walks -----------------------------------------------------

// The pixels the image walk hands to the image handlers.
extern uint8_t* ImageTargetPixels;

// The screen walk draws in bands of RasterBandRows rows, spread over
// SoftwareRenderer_DrawThreads() threads (the caller's among them): the
// processors the process may use, at most kRasterDrawThreadsMax, capped by
// [graphics] draw_threads when that is not 0. RasterDrawThreadsForced, when
// not 0, replaces that count (tests and benchmarks). Every split gives the
// bytes of the one-thread walk.
inline constexpr uint32_t kRasterDrawThreadsMax = 64;
inline constexpr uint32_t kRasterBandRowsDefault = 32;
extern uint32_t RasterDrawThreadsForced;
extern uint32_t RasterBandRows;
uint32_t SoftwareRenderer_DrawThreads();

// The default DrawPackets slot.
void SoftwareRenderer_DrawPacketList(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     void* list);
void SoftwareRenderer_DrawPacketsClipped(int32_t bottom, int32_t right, int32_t top, int32_t left,
                                         RenderPacketList* list);
void SoftwareRenderer_DrawPacketsToImage(int32_t height, int32_t width, uint8_t* pixels, RenderPacketList* list);
// Forgets that the clip and the no-handler messages were written (tests).
void SoftwareRenderer_ResetPacketMessages();
