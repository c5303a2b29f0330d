// The render packet list in its arena block, its radix sort, and the
// triangle test kept with it.
#include "render/packets.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"

// Keeps one batch of screen triangles in a single arena block and hands them out in drawing order.
// RenderPacketList_Begin lays the block out and empties it, AddTriangle appends a packet, and the
// setters change the packet added last, so they belong right after its AddTriangle. Sort orders
// and links the cells and sets the cursor that First and Next follow. The list has one cursor, so
// two walks cannot overlap, and a finished walk needs another Sort before the next.
RenderPacketList* RenderPacketPool;
static uint32_t poolCapacity;

// Each packet costs 160 bytes: a 16-byte cell, a 16-byte sort cell and the 128-byte packet, after
// a 32-byte header. 40960 packets take 6553632 bytes. A size beyond 32 bits returns 18 before
// anything is allocated.
uint32_t RenderPacketPool_Init(uint32_t count) {
    poolCapacity = count;
    uint64_t bytes = uint64_t{count} * 160 + 32;
    if (bytes > 0xFFFFFFFFull) return 18;
    void* block = nullptr;
    uint32_t error = ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &block);
    if (error == 0) RenderPacketPool = static_cast<RenderPacketList*>(block);
    return error;
}

RenderPacketList* RenderPacketList_Begin() {
    RenderPacketList* list = RenderPacketPool;
    list->capacity = poolCapacity;
    list->count = 0;
    list->sortBuffer = Ptr32_FromPointer(list->cells + poolCapacity);
    list->packets = Ptr32_FromPointer(list->cells + 2 * uint64_t{poolCapacity});
    list->cursor = kRenderPacketNone;
    return list;
}

uint32_t RenderPacketList_Count(const RenderPacketList* list) { return list->count; }

// Needs a list with at least one packet: at count 0 the index wraps to 0xFFFFFFFF.
static RenderPacket* lastPacket(RenderPacketList* list) {
    return Ptr32_ToPointer<RenderPacket>(list->packets) + (list->count - 1);
}

uint32_t RenderPacketList_AddTriangle(uint32_t renderFlags, const SpriteFace* face, const SpriteVertex* vertex2,
                                      const SpriteVertex* vertex1, const SpriteVertex* vertex0,
                                      RenderPacketList* list) {
    // Returns 1 with the list unchanged once capacity - 1 packets are in: a capacity of 4 takes 3.
    if (uint64_t{list->count} + 1 >= list->capacity) return 1;
    list->count += 1;
    RenderPacket* packet = lastPacket(list);
    list->cells[list->count - 1].packet = Ptr32_FromPointer(packet);
    const SpriteVertex* vertices[3] = {vertex0, vertex1, vertex2};
    for (int i = 0; i < 3; ++i) {
        RenderPacketVertex& out = packet->vertex[i];
        out.screenX = vertices[i]->screenX;
        out.screenY = vertices[i]->screenY;
        out.viewX = vertices[i]->viewX;
        out.viewY = vertices[i]->viewY;
        out.depth = static_cast<uint32_t>(vertices[i]->viewZ);
        out.u = face->corner[i].u;
        out.v = face->corner[i].v;
    }
    // Colours and texture fields still hold whatever the memory had, and Sort reads textureEntry
    // of opaque packets, so the setters must follow.
    packet->renderFlags = renderFlags;
    return 0;
}

void RenderPacketList_SetVertexColours(uint32_t colour2, uint32_t colour1, uint32_t colour0, RenderPacketList* list) {
    RenderPacket* packet = lastPacket(list);
    packet->vertex[0].colour = colour0;
    packet->vertex[1].colour = colour1;
    packet->vertex[2].colour = colour2;
    bool translucent = (colour0 >> 24) < 0xFF || (colour1 >> 24) < 0xFF || (colour2 >> 24) < 0xFF;
    // A vertex alpha below 0xFF turns an opaque packet into a blended one, which also moves it to
    // the depth-sorted part: flags 0x10000 become 0x16000. Packets with bit 12 or 13 set keep
    // their mode.
    if (translucent && (packet->renderFlags & 0x3000) == 0) {
        packet->renderFlags = (packet->renderFlags & ~0x7000u) | 0x6000u;
    }
}

void RenderPacketList_SetTexture(int32_t textureId, const void* textureEntry, RenderPacketList* list) {
    RenderPacket* packet = lastPacket(list);
    packet->textureId = textureId;
    packet->textureEntry = 0;
    if (textureEntry != nullptr) {
        packet->renderFlags |= 0x10000;
        packet->textureEntry = Ptr32_FromPointer(textureEntry);
    }
}

void RenderPacketList_OffsetLast(int32_t dv, int32_t du, RenderPacketList* list) {
    RenderPacket* packet = lastPacket(list);
    for (RenderPacketVertex& vertex : packet->vertex) {
        // Added unsigned so that an overflow wraps instead of being undefined.
        vertex.u = static_cast<int32_t>(static_cast<uint32_t>(vertex.u) + static_cast<uint32_t>(du));
        vertex.v = static_cast<int32_t>(static_cast<uint32_t>(vertex.v) + static_cast<uint32_t>(dv));
    }
}

static RenderPacket* stepCursor(RenderPacketList* list) {
    if (list->cursor == kRenderPacketNone) return nullptr;
    auto* cell = Ptr32_ToPointer<RenderPacketCell>(list->cursor);
    list->cursor = cell->next;
    return Ptr32_ToPointer<RenderPacket>(cell->packet);
}

// Does not rewind: it takes the cell at the cursor, as Next does, and relies on Sort having put
// the cursor at the start.
RenderPacket* RenderPacketList_First(RenderPacketList* list) {
    if (list->count == 0) return nullptr;
    return stepCursor(list);
}

RenderPacket* RenderPacketList_Next(RenderPacketList* list) { return stepCursor(list); }

// Four stable counting passes over the key bytes, lowest first, each handing
// out positions from bucket 255 down: descending keys, equal keys in append
// order. Opaque packets (keys 0x80000000 and above) come first, grouped by
// flag bits 28-29 and texture entry; blended ones follow far to near.
void RenderPacketList_Sort(uint32_t dim, RenderPacketList* list) {
    uint32_t count = list->count;
    if (count == 0) return;
    RenderPacketCell* cells = list->cells;
    auto* buffer = Ptr32_ToPointer<RenderPacketCell>(list->sortBuffer);
    if (count > 1) {
        for (uint32_t i = 0; i < count; ++i) {
            const RenderPacket* packet = Ptr32_ToPointer<RenderPacket>(cells[i].packet);
            if ((packet->renderFlags & 0x7000) != 0) {
                // The sum orders as an average would, and clearing bit 31 keeps blended keys below
                // the opaque ones. Depths 100, 200 and 300 give 600.
                cells[i].key = (packet->vertex[0].depth + packet->vertex[1].depth + packet->vertex[2].depth) & 0x7FFFFFFFu;
            } else {
                // Entry 0x00123450 with flag bits 0x10000000 gives 0xA0123450. The lowest possible
                // result is 0x80000000.
                cells[i].key = (packet->textureEntry | 0xB0000000u) - (packet->renderFlags & 0x30000000u);
            }
        }
        RenderPacketCell* from = cells;
        RenderPacketCell* to = buffer;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t counts[256] = {};
            for (uint32_t i = 0; i < count; ++i) ++counts[(from[i].key >> shift) & 0xFF];
            // Every key with the same byte here: the stable pass would keep the order.
            if (counts[(from[0].key >> shift) & 0xFF] == count) continue;
            uint32_t positions[256];
            uint32_t next = 0;
            for (int bucket = 255; bucket >= 0; --bucket) {
                positions[bucket] = next;
                next += counts[bucket];
            }
            for (uint32_t i = 0; i < count; ++i) {
                RenderPacketCell& out = to[positions[(from[i].key >> shift) & 0xFF]++];
                out.key = from[i].key;
                out.packet = from[i].packet;
            }
            std::swap(from, to);
        }
        // An odd number of passes, after skips, leaves the result in the sort buffer, while the
        // links below are made over cells.
        if (from != cells) {
            for (uint32_t i = 0; i < count; ++i) {
                cells[i].key = from[i].key;
                cells[i].packet = from[i].packet;
            }
        }
    }
    list->cursor = Ptr32_FromPointer(&cells[0]);
    for (uint32_t i = 0; i < count; ++i) {
        cells[i].next = i + 1 < count ? Ptr32_FromPointer(&cells[i + 1]) : kRenderPacketNone;
        cells[i].previous = i > 0 ? Ptr32_FromPointer(&cells[i - 1]) : kRenderPacketNone;
    }
    if (dim != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            auto* packet = Ptr32_ToPointer<RenderPacket>(cells[i].packet);
            for (RenderPacketVertex& vertex : packet->vertex) {
                // The mask drops the bit each channel would pass to its lower neighbour:
                // 0xFF804020 becomes 0xFF402010. The packets themselves change, so a second dimmed
                // Sort halves them again.
                vertex.colour = (vertex.colour & 0xFF000000u) | ((vertex.colour >> 1) & 0x7F7F7Fu);
            }
        }
    }
}

// Edge function of a -> b at p; with the triangle wound so that its doubled
// area is negative, interior points give negative values on all three edges.
static __int128 edge(const TrianglePoint& a, const TrianglePoint& b, int64_t px, int64_t py) {
    // Coordinate differences reach 2^32 and points 2^31, so the sum can outgrow 64 bits.
    return static_cast<__int128>(int64_t{a.y} - b.y) * px + static_cast<__int128>(int64_t{b.x} - a.x) * py +
           static_cast<__int128>(a.x) * b.y - static_cast<__int128>(a.y) * b.x;
}

bool Triangle_ContainsPoint(int32_t y, int32_t x, const TrianglePoint* p0, const TrianglePoint* p1,
                            const TrianglePoint* p2) {
    TrianglePoint a = *p0, b = *p1, c = *p2;
    // The swap gives either winding the negative sign. Points on an edge are outside, and a
    // triangle without area contains nothing, since the three edge values add up to its doubled
    // area, 0.
    if (edge(a, b, c.x, c.y) >= 0) std::swap(b, c);
    return edge(a, b, x, y) < 0 && edge(b, c, x, y) < 0 && edge(c, a, x, y) < 0;
}
