// Stand-ins of the renderer's start-up services: the arena blocks that the
// start-up chain expects the renderer to take (display lists, colour ramp,
// depth buffer, step-clamp table, render packet pool), the colour ramp in
// the frame buffer's pixel format, a software rectangle fill, a plain alpha
// blit of a gfx image, a movie player that finds no movie, the cursor row
// selection and a pointer queue without double clicks. The start-up tables
// of the movie decoder, the lights and the software rasteriser, and the
// renderer's blend arithmetic come with the software renderer.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/input.h"

uint8_t* StepClampTable;
void* DepthBuffer;
void* RenderPacketPool;
static uint32_t renderPacketCount;
static void* trackedTextureTable;
static void* rendererNames;
static void* rendererList;
static void* displayModeList;
static decltype(GraphicsDriverSlotTable::SetMode) depthBufferNextLink;

void Movie_InitColourTable() {}
void DynamicLights_InitFalloffTable() {}
void SoftwareRenderer_InitAffineWeightTables() {}
void SoftwareRenderer_InitBlendTables() {}
void ModelLighting_InitTable() {}

uint32_t GraphicsDriver_AllocateTables() {
    if (uint32_t error = ArenaHooks.Alloc(0x8000, &trackedTextureTable); error != 0) return error;
    memset(trackedTextureTable, 0, 0x8000);
    TrackedTextureTable = static_cast<uint64_t*>(trackedTextureTable);
    if (uint32_t error = ArenaHooks.Alloc(1024, &rendererNames); error != 0) return error;
    memset(rendererNames, 0, 1024);
    if (uint32_t error = ArenaHooks.Alloc(2048, &rendererList); error != 0) return error;
    memset(rendererList, 0, 2048);
    if (uint32_t error = ArenaHooks.Alloc(4096, &displayModeList); error != 0) return error;
    memset(displayModeList, 0, 4096);
    RendererNameTable = static_cast<RendererNameRecord*>(rendererNames);
    DisplayModeList = static_cast<DisplayModeRecord*>(displayModeList);
    return 0;
}

void GraphicsDriver_SetScreenSurface(uint32_t modeIndex, uint32_t, uint32_t height, uint32_t width) {
    ScreenWidth = width;
    ScreenHeight = height;
    DisplayModeIndex = static_cast<int32_t>(modeIndex);
    ScreenSurface = {width, height, 4, 0};
}

uint32_t SoftwareRenderer_SetMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* error) {
    if (ColourRamp == nullptr) {
        void* ramp = nullptr;
        if (uint32_t result = ArenaHooks.Alloc(3072, &ramp); result != 0) {
            *error = result;
            return 0;
        }
        ColourRamp = static_cast<uint32_t*>(ramp);
    }
    if (GraphicsDriverSlots.SetColourRamp != nullptr) {
        GraphicsDriverSlots.SetColourRamp(static_cast<int32_t>(GraphicsDriverSlots.colourRampSlope), ColourRampOffset);
    }
    return 1;
}

int32_t ColourRampOffset;

// The curve offset + (i - 64) x slope + 64.0 in 16.16, limited to 0..255,
// put into each channel's place of the frame buffer's pixel format (8-bit
// channels with blue at bit 0, green at 8 and red at 16 before the first mode).
void SoftwareRenderer_SetColourRamp(int32_t slope, int32_t offset) {
    const ScreenPixelFormatRecord& f = ScreenPixelFormat;
    bool known = f.blueBits > 0 && f.blueBits <= 24 && f.greenBits > 0 && f.greenBits <= 24 && f.redBits > 0 &&
                 f.redBits <= 24 && f.blueShift < 32 && f.greenShift < 32 && f.redShift < 32;
    const uint32_t bits[3] = {known ? f.blueBits : 8, known ? f.greenBits : 8, known ? f.redBits : 8};
    const uint32_t shifts[3] = {known ? f.blueShift : 0, known ? f.greenShift : 8, known ? f.redShift : 16};
    if (ColourRamp != nullptr) {
        uint32_t c = static_cast<uint32_t>(offset) - static_cast<uint32_t>(slope) * 64u + 0x400000u;
        for (int i = 0; i < 256; ++i, c += static_cast<uint32_t>(slope)) {
            auto signedC = static_cast<int32_t>(c);
            uint32_t v = signedC < 0 ? 0 : (signedC < 0x1000000 ? c : 0xFF0000u);
            for (int k = 0; k < 3; ++k) ColourRamp[256 * k + i] = (v >> (24 - bits[k])) << shifts[k];
        }
    }
    ColourRampOffset = offset;
    GraphicsDriverSlots.colourRampSlope = static_cast<uint32_t>(slope);
}

// One pixel over another: opaque, or mixed by the source's alpha.
static uint32_t blendPixel(uint32_t source, uint32_t destination, uint32_t alpha) {
    if (alpha == 0xFF) return source | 0xFF000000u;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha)) / 255) << shift;
    }
    return out;
}

// Blits image `index` of a gfx asset with its stored rectangle at (x + x
// origin, y + y origin), clipped to the clip values and the target. Paletted
// pixels take their entry's display colour and the colour's alpha; `half`
// halves a paletted source's channels first.
static uint8_t drawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                         int32_t x, uint32_t index, void* asset, RasterSurface* target, bool half) {
    if (asset == nullptr || target == nullptr || target->pixels == 0 || target->bytesPerPixel != 4) return 0;
    if (ImageAsset_Word(asset, 0) != kGfxMagic || index >= ImageAsset_Word(asset, kGfxImageCountOffset)) return 0;
    GfxImageEntry row = GfxAsset_Row(asset, index);
    uint32_t banks = ImageAsset_Word(asset, kGfxBankCountOffset);
    if (row.bank != -1 && static_cast<uint32_t>(row.bank) >= banks) return 0;
    int64_t left = int64_t{x} + row.originX, top = int64_t{y} + row.originY;
    int64_t x0 = std::max<int64_t>({clipLeft, 0, left}), y0 = std::max<int64_t>({clipTop, 0, top});
    int64_t x1 = std::min<int64_t>({clipRight, target->width, left + row.pixelWidth});
    int64_t y1 = std::min<int64_t>({clipBottom, target->height, top + row.pixelHeight});
    const auto* bytes = static_cast<const uint8_t*>(asset);
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int64_t py = y0; py < y1; ++py) {
        for (int64_t px = x0; px < x1; ++px) {
            uint64_t at = static_cast<uint64_t>(py - top) * static_cast<uint32_t>(row.pixelWidth) +
                          static_cast<uint64_t>(px - left);
            uint32_t source, alpha;
            if (row.bank == -1) {
                source = ImageAsset_Word(asset, static_cast<uint32_t>(row.pixelOffset) + 4 * at);
                alpha = source >> 24;
            } else {
                uint64_t entry = kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * static_cast<uint32_t>(row.bank) +
                                 8ull * bytes[static_cast<uint32_t>(row.pixelOffset) + at];
                alpha = ImageAsset_Word(asset, entry) >> 24;
                source = ImageAsset_Word(asset, entry + 4);
                if (half) source = (source >> 1) & 0x7F7F7Fu;
            }
            if (alpha == 0) continue;
            uint32_t& destination = pixels[static_cast<uint64_t>(py) * target->width + static_cast<uint64_t>(px)];
            destination = blendPixel(source, destination, alpha);
        }
    }
    return 0;
}

uint8_t SoftwareRenderer_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    return drawImage(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target, false);
}

uint8_t SoftwareRenderer_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    return drawImage(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target, true);
}

RasterSurface* SoftwareRenderer_CreateImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width,
                                            uint32_t* error) {
    uint32_t bytes = bytesPerPixel * height * width;
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(16 + bytes, &block); result != 0) {
        *error = result;
        return nullptr;
    }
    auto* image = static_cast<RasterSurface*>(block);
    *image = {width, height, bytesPerPixel, Ptr32_FromPointer(static_cast<uint8_t*>(block) + 16)};
    memset(static_cast<uint8_t*>(block) + 16, 0, bytes & ~3u);
    return image;
}

// The depth-buffer link of the set-mode chain: runs the links below it, then
// reallocates the depth buffer, keeping the old one when that fails.
static uint32_t setModeWithDepthBuffer(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                                       uint32_t* error) {
    uint32_t result = depthBufferNextLink != nullptr
                          ? depthBufferNextLink(modeIndex, bitsPerPixel, height, width, error)
                          : 1;
    if (result == 0) return 0;
    void* buffer = nullptr;
    if (ArenaHooks.Alloc(width * height * 4, &buffer) == 0) {
        ArenaHooks.Free(DepthBuffer);
        DepthBuffer = buffer;
    }
    return result;
}

uint32_t SoftwareRenderer_InstallDepthBuffer() {
    depthBufferNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = setModeWithDepthBuffer;
    return ArenaHooks.Alloc(ScreenWidth * ScreenHeight * 4, &DepthBuffer);
}

uint32_t StepClampTable_Init() {
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(0x20000, &block); error != 0) return error;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 0xFFFF) & ~uintptr_t{0xFFFF};
    StepClampTable = reinterpret_cast<uint8_t*>(aligned);
    for (int v = 0; v < 256; ++v) {
        for (int t = 0; t < 256; ++t) StepClampTable[v * 256 + t] = static_cast<uint8_t>(std::clamp(t, v - 21, v + 21));
    }
    return 0;
}

uint32_t RenderPacketPool_Init(uint32_t packetCount) {
    renderPacketCount = packetCount;
    return ArenaHooks.Alloc(packetCount * 160 + 32, &RenderPacketPool);
}

void SoftwareRenderer_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                               int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                               RasterSurface* target) {
    if (target == nullptr || target->pixels == 0 || target->bytesPerPixel != 4) return;
    int32_t x0 = std::max({left, clipLeft, 0}), y0 = std::max({top, clipTop, 0});
    int32_t x1 = std::min({right, clipRight, static_cast<int32_t>(target->width)});
    int32_t y1 = std::min({bottom, clipBottom, static_cast<int32_t>(target->height)});
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * target->width + x] = colour;
    }
}

bool Movie_Open(uint32_t, const char16_t*, MovieInfo*, uint32_t* error) {
    *error = 1;
    return false;
}
bool Movie_NextFrame(void**, void*) { return false; }
uint64_t Movie_GetFrameSize() { return 0; }
void Movie_Close() {}

static bool selectCursorShape(uint32_t row) {
    if (row >= CursorFrameCount.load()) return false;
    CurrentCursorShape.store(row);
    return true;
}

// Takes the oldest event of the mouse ring and latches it (no double clicks yet).
static bool takePointerEvent(PointerEvent* event) {
    MouseRing& ring = PointerEventRing;
    if (ring.read == ring.write) return false;
    const MouseRingEntry& entry = ring.entries[ring.read];
    ring.read = (ring.read + 1) % 256;
    *event = {static_cast<uint32_t>(entry.code), entry.buttons, entry.x, entry.y, entry.wheel};
    MouseLatch = {entry.buttons, entry.x, entry.y, entry.wheel};
    return true;
}

void Render_InstallDefaultSlots() {
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    GraphicsDriverSlots.SetColourRamp = SoftwareRenderer_SetColourRamp;
    Draw2dSlots.FillRect = SoftwareRenderer_FillRect;
    Draw2dSlots.DrawImage = SoftwareRenderer_DrawImage;
    Draw2dSlots.DrawImageHalfRgb = SoftwareRenderer_DrawImageHalfRgb;
    CursorHook_SelectShape = selectCursorShape;
    PointerHook_NextEvent = takePointerEvent;
}
