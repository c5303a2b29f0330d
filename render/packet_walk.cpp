// The packet list walks: every packet of a sorted list prepared, its raster
// handler picked by its render flags, counted and called, into the screen
// within a clip rectangle or into an offscreen image.
//
// The screen walk prepares every packet (in parts, on the drawing threads),
// picks its handler and counts it in list order on the calling thread, then
// draws the rectangle in bands of rows: each band gets the packets that
// reach its rows, in list order, and draws them clipped to itself. A pixel
// lies in one band and sees the packets in list order, and a handler clipped
// to a band draws that band's rows exactly as it draws them unclipped (it
// steps over the rows above in one exact move), so any split gives the bytes
// of the plain walk. Bands are drawn by the worker pool; a band touches only
// its own rows of the frame and depth buffers.
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/worker_pool.h"
#include "os/process.h"
#include "data/image_assets.h"
#include "render/driver.h"
#include "render/raster.h"

uint8_t* ImageTargetPixels;
uint32_t RasterDrawThreadsForced;
uint32_t RasterBandRows = kRasterBandRowsDefault;

static bool clipMessageWritten;
static bool noHandlerMessageWritten;

void SoftwareRenderer_ResetPacketMessages() {
    clipMessageWritten = false;
    noHandlerMessageWritten = false;
}

static void reportNoHandler(uint32_t flags) {
    if (noHandlerMessageWritten) return;
    noHandlerMessageWritten = true;
    Log_Write("SoftwareRenderer: skipped packets with render flags 0x%08X (no raster handler)", flags);
}

// Rows of the current depth buffer at `columns` entries per row.
static int64_t depthRows(uint64_t columns) {
    if (DepthBuffer == nullptr || columns == 0) return 0;
    return static_cast<int64_t>(std::min<uint64_t>(DepthBufferEntries / columns, 0x7FFFFFFF));
}

void SoftwareRenderer_DrawPacketList(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     void* list) {
    if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
    SoftwareRenderer_DrawPacketsClipped(clipBottom, clipRight, clipTop, clipLeft, static_cast<RenderPacketList*>(list));
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

uint32_t SoftwareRenderer_DrawThreads() {
    if (RasterDrawThreadsForced != 0) return std::min(RasterDrawThreadsForced, kRasterDrawThreadsMax);
    uint32_t threads = std::min(OsProcess_UsableCores(), kRasterDrawThreadsMax);
    uint32_t cap = Settings_GetU32(0, kSettingsDrawThreads);
    if (cap != 0) threads = std::min(threads, cap);
    return std::max(threads, 1u);
}

namespace {

// A prepared packet with its handler and the rows [first, end) it can
// touch (first >= end: none).
struct BandPacket {
    RasterHandlerFn handler;
    RenderPacket* packet;
    int64_t first, end;
    int64_t columns;  // the columns its vertices span
};

// One split walk: the prepared packets, and for each band the indexes of the
// packets that reach it (band b's run starts at bandStart[b]). Kept between
// walks so that a frame allocates nothing once the lists have grown.
struct BandWalk {
    std::vector<BandPacket> packets;
    std::vector<int32_t> firstBand, lastBand;
    std::vector<uint32_t> bandStart, cursor, indexes;
    std::vector<uint64_t> bandArea;  // the pixels of the band its packets' bounds cover, summed
    int32_t bottom, right, top, left, rows;
};
BandWalk bandWalk;

// Prefetches only: the compiler takes a loop of __builtin_prefetch alone for
// one without effects and drops it, so the instruction is written out.
inline void prefetchLine(const uint8_t* at) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht1 %0" : : "m"(*at));
#else
    (void)at;
#endif
}

inline void prefetchPacket(const RenderPacket* packet) {
    const auto* at = reinterpret_cast<const uint8_t*>(packet);
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*at));
    asm volatile("prefetcht0 %0" : : "m"(at[64]));
#else
    (void)at;
#endif
}

constexpr size_t kPreparePart = 2048;

bool packetRows(const RenderPacket* packet, int64_t* first, int64_t* end);

void preparePart(void* context, uint32_t part) {
    BandWalk& w = *static_cast<BandWalk*>(context);
    const size_t end = std::min(w.packets.size(), (part + 1) * kPreparePart);
    for (size_t i = part * kPreparePart; i < end; ++i) {
        if (i + 8 < end) prefetchPacket(w.packets[i + 8].packet);
        BandPacket& p = w.packets[i];
        SoftwareRenderer_SortTriangleVertices(p.packet);
        p.handler = RasterScreenHandlers[(p.packet->renderFlags >> 12) & 63];
        if (!packetRows(p.packet, &p.first, &p.end)) p.first = p.end = 0;
        const RenderPacketVertex* v = p.packet->vertex;
        const int32_t low = std::min({v[0].screenX, v[1].screenX, v[2].screenX}) >> 12;
        const int32_t high = std::max({v[0].screenX, v[1].screenX, v[2].screenX}) >> 12;
        p.columns = int64_t{high} - low + 1;
    }
}

// A band whose packets cover it about once or more is read into the cache
// row by row before it is drawn: its triangles then find their pixels and
// depths there instead of each row's first touch waiting on memory.
void prefetchBand(const BandWalk& w, int32_t top, int32_t bottom) {
    auto* pixels = Ptr32_ToPointer<uint8_t>(ScreenSurface.pixels);
    auto* depths = reinterpret_cast<uint8_t*>(DepthBuffer);
    const int64_t first = int64_t{w.left} * 4 & ~int64_t{63}, end = int64_t{w.right} * 4;
    for (int64_t row = top; row < bottom; ++row) {
        uint8_t* pixelRow = pixels + row * int64_t{ScreenPitch};
        uint8_t* depthRow = depths + row * int64_t{DepthPitch};
        for (int64_t at = first; at < end; at += 64) {
            prefetchLine(pixelRow + at);
            prefetchLine(depthRow + at);
        }
    }
}

void drawBand(void* context, uint32_t band) {
    const BandWalk& w = *static_cast<const BandWalk*>(context);
    int32_t top = w.top + static_cast<int32_t>(band) * w.rows;
    int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + w.rows, w.bottom));
    if (w.bandArea[band] >= uint64_t(int64_t{bottom} - top) * uint64_t(int64_t{w.right} - w.left)) {
        prefetchBand(w, top, bottom);
    }
    // The packets lie in list order, scattered over the pool: each is
    // fetched a few packets ahead of its set-up.
    constexpr uint32_t kAhead = 8;
    const uint32_t first = w.bandStart[band], end = w.bandStart[band + 1];
    for (uint32_t i = first; i < std::min(end, first + kAhead); ++i) prefetchPacket(w.packets[w.indexes[i]].packet);
    for (uint32_t i = first; i < end; ++i) {
        if (i + kAhead < end) prefetchPacket(w.packets[w.indexes[i + kAhead]].packet);
        const BandPacket& p = w.packets[w.indexes[i]];
        p.handler(bottom, w.right, top, w.left, p.packet);
    }
}

// The rows [first, end) a prepared packet can touch: from its top vertex's
// row down by the rows to its bottom vertex; none when that height is not
// positive (the set-up refuses the packet).
bool packetRows(const RenderPacket* packet, int64_t* first, int64_t* end) {
    const RenderPacketVertex* v = packet->vertex;
    auto height = static_cast<int32_t>(static_cast<uint32_t>(v[2].screenY) - static_cast<uint32_t>(v[0].screenY));
    if (height <= 0) return false;
    *first = v[0].screenY >> 12;
    *end = *first + (height >> 12) + 1;
    return true;
}

}  // namespace

void SoftwareRenderer_DrawPacketsClipped(int32_t bottom, int32_t right, int32_t top, int32_t left,
                                         RenderPacketList* list) {
    if (int64_t{right} > ScreenWidth || int64_t{bottom} > ScreenHeight || top < 0 || left < 0) {
        if (!clipMessageWritten) {
            clipMessageWritten = true;
            Log_Write("SoftwareRenderer: clip rectangle %d,%d-%d,%d clamped to the %ux%u framebuffer", left, top, right,
                      bottom, ScreenWidth, ScreenHeight);
        }
        right = static_cast<int32_t>(std::min<int64_t>(right, ScreenWidth));
        bottom = static_cast<int32_t>(std::min<int64_t>(bottom, ScreenHeight));
        top = std::max(top, 0);
        left = std::max(left, 0);
    }
    // The depth buffer may be smaller than the screen after a failed mode
    // change; nothing is drawn past it, and nothing without pixels.
    uint64_t depthColumns = DepthPitch / 4;
    right = static_cast<int32_t>(std::min<int64_t>(right, static_cast<int64_t>(depthColumns)));
    bottom = static_cast<int32_t>(std::min<int64_t>(bottom, depthRows(depthColumns)));
    if (ScreenSurface.pixels == 0) bottom = 0;
    if (list == nullptr) return;
    BandWalk& w = bandWalk;
    w.packets.clear();
    for (RenderPacket* packet = RenderPacketList_First(list); packet != nullptr; packet = RenderPacketList_Next(list)) {
        w.packets.push_back({nullptr, packet, 0, 0, 0});
    }
    // Each packet's preparation (with its handler and rows) touches only the
    // packet: in parts on the drawing threads; the packets are counted, and
    // those without a handler reported, in list order here.
    const uint32_t threads = SoftwareRenderer_DrawThreads();
    WorkerPool_Run(threads, static_cast<uint32_t>((w.packets.size() + kPreparePart - 1) / kPreparePart), preparePart, &w);
    size_t kept = 0;
    for (const BandPacket& p : w.packets) {
        if (p.handler == nullptr) {
            reportNoHandler(p.packet->renderFlags);
            continue;
        }
        w.packets[kept++] = p;
        RasterPacketCount += 1;
    }
    w.packets.resize(kept);
    if (w.packets.empty() || top >= bottom || left >= right) return;
    w.bottom = bottom;
    w.right = right;
    w.top = top;
    w.left = left;
    w.rows = static_cast<int32_t>(std::max(RasterBandRows, 1u));
    const int64_t height = int64_t{bottom} - top;
    const auto bands = static_cast<uint32_t>((height + w.rows - 1) / w.rows);
    // Each packet goes to the bands its rows reach, counted first.
    const auto count = static_cast<uint32_t>(w.packets.size());
    w.firstBand.resize(count);
    w.lastBand.resize(count);
    w.bandStart.assign(bands + 1, 0);
    w.bandArea.assign(bands, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t first = std::max<int64_t>(w.packets[i].first, top);
        const int64_t end = std::min<int64_t>(w.packets[i].end, bottom);
        if (first >= end) {
            w.firstBand[i] = 0;
            w.lastBand[i] = -1;
            continue;
        }
        w.firstBand[i] = static_cast<int32_t>((first - top) / w.rows);
        w.lastBand[i] = static_cast<int32_t>((end - 1 - top) / w.rows);
        const auto columns = static_cast<uint64_t>(std::clamp<int64_t>(w.packets[i].columns, 0, int64_t{right} - left));
        for (int32_t b = w.firstBand[i]; b <= w.lastBand[i]; ++b) {
            ++w.bandStart[b + 1];
            const int64_t bandTop = int64_t{top} + int64_t{b} * w.rows;
            const int64_t rows = std::min(end, bandTop + w.rows) - std::max(first, bandTop);
            w.bandArea[b] += columns * static_cast<uint64_t>(rows);
        }
    }
    for (uint32_t b = 0; b < bands; ++b) w.bandStart[b + 1] += w.bandStart[b];
    w.indexes.resize(w.bandStart[bands]);
    w.cursor.assign(w.bandStart.begin(), w.bandStart.end() - 1);
    for (uint32_t i = 0; i < count; ++i) {
        for (int32_t b = w.firstBand[i]; b <= w.lastBand[i]; ++b) w.indexes[w.cursor[b]++] = i;
    }
    WorkerPool_Run(threads, bands, drawBand, &w);
}

void SoftwareRenderer_DrawPacketsToImage(int32_t height, int32_t width, uint8_t* pixels, RenderPacketList* list) {
    ImageTargetPixels = pixels;
    // Depth rows are as long as the image's; rows past the buffer are not drawn.
    int32_t bottom = width > 0 ? static_cast<int32_t>(std::min<int64_t>(height, depthRows(static_cast<uint32_t>(width))))
                               : 0;
    if (pixels == nullptr) bottom = 0;
    if (list == nullptr) return;
    for (RenderPacket* packet = RenderPacketList_First(list); packet != nullptr; packet = RenderPacketList_Next(list)) {
        SoftwareRenderer_SortTriangleVertices(packet);
        if ((packet->renderFlags & 0x10000u) != 0) {
            const auto* entry = Ptr32_ToPointer<const GraphicsTextureSetImage>(packet->textureEntry);
            if (entry->index == 99 || entry->index == 113) continue;
        }
        RasterHandlerFn handler = RasterImageHandlers[(packet->renderFlags >> 12) & 63];
        if (handler == nullptr) {
            reportNoHandler(packet->renderFlags);
            continue;
        }
        handler(bottom, width, 0, 0, packet);
        RasterPacketCount += 1;
    }
}
