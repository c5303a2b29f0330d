// Terrain drawing (see terrain_draw.h), in the order a frame meets it: the
// row spans and their clip by the frustum planes, the cell transform and
// shading, the queueing of the ground and water-surface triangles with their
// packets, and the pointer pick.
//
// Integer rules: products of the spans and the pick are formed wide enough
// not to overflow (the span bounds saturate far outside any grid); results
// stored in 32-bit words wrap as unsigned values.
#include "render/terrain_draw.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/worker_pool.h"
#include "data/image_assets.h"
#include "render/dynamic_lights.h"
#include "render/raster.h"
#include "render/terrain_resources.h"
#include "terrain/field_waves.h"

uint32_t TerrainSurfaceDryMask = 0x00FFFFFF;
uint32_t TerrainGroundPacketFlags = 0x10000;
TerrainRowSpan TerrainRowSpans[kTerrainRowSpanCount];

static bool gridLineWritten, materialLineWritten, textureLineWritten;

void TerrainDraw_ResetMessages() { gridLineWritten = materialLineWritten = textureLineWritten = false; }

static int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
static int32_t add32(int32_t a, int32_t b) { return wrap32(int64_t{a} + b); }

// --- row spans ----------------------------------------------------------------------

// Span bounds beyond this (in 20.12 columns) lie far outside any grid; keeping
// them there lets 260 row steps add up without overflow.
static constexpr int64_t kSpanLimit = int64_t{1} << 44;
static int64_t saturate(__int128 v) {
    return static_cast<int64_t>(std::clamp<__int128>(v, -kSpanLimit, kSpanLimit));
}
static int32_t clampTo32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void TerrainRowSpans_ClipToPlane(const FieldGridHeader* grid, const FixedVector* plane) {
    const int64_t a = plane->x, b = plane->y, c = plane->z;
    const FixedVector& eye = ViewEyePosition;
    const uint32_t height = grid->height;
    const uint32_t rows = std::min<uint32_t>(height, kTerrainRowSpanCount);
    if (a != 0) {
        const int64_t e = a * eye.x + b * eye.y + (c >= 0 ? c * eye.z : 0);
        // Row r lies at y = -1999 r; x = e / a at row 0, columns 2305 apart in
        // 20.12 (4096 / 2305 = 1863324 / 2^20), half a column of shift per row.
        const int64_t column = saturate((static_cast<__int128>(e / a) * 1863324) >> 20);
        const int64_t step = saturate((static_cast<__int128>(b * 1999 / a) * 1863324) >> 20) - 2048;
        if (a < 0) {
            int64_t h = column - 4096;
            for (uint32_t r = 0; r < rows; ++r, h += step) {
                TerrainRowSpans[r].first = clampTo32(std::max<int64_t>(TerrainRowSpans[r].first, h >> 12));
            }
        } else {
            int64_t h = column + 8191;
            for (uint32_t r = 0; r < rows; ++r, h += step) {
                TerrainRowSpans[r].end = clampTo32(std::min<int64_t>(TerrainRowSpans[r].end, h >> 12));
            }
        }
        return;
    }
    if (b == 0) return;
    // The plane cuts rows: y = ey + c ez / b, row = y / -1999 (x -2148556 / 2^32).
    const __int128 y = __int128{eye.y} + (c >= 0 ? c * eye.z / b : 0);
    const __int128 product = y * -2148556;
    const int64_t row = saturate(product >> 32);  // arithmetic: rounded down
    if (b < 0 && row < int64_t{height}) {
        const int64_t from = row < -3 ? 0 : row + 3;
        const int64_t to = std::min<int64_t>(int64_t{height} + 2, kTerrainRowSpanCount);
        for (int64_t r = from; r < to; ++r) TerrainRowSpans[r] = {0, 0};
    } else if (b > 0 && row > 0) {
        const int64_t to = std::min<int64_t>(row, kTerrainRowSpanCount);
        for (int64_t r = 0; r < to; ++r) TerrainRowSpans[r] = {0, 0};
    }
}

// Every row (0, width), clipped by the four frustum planes; every cell marked
// as not in front; then each row's span widened by its neighbour's so the
// squares between two rows find both rows transformed.
static void computeRowSpans(FieldGridHeader* grid) {
    const uint32_t width = grid->width, height = grid->height;
    for (uint32_t r = 0; r < height; ++r) TerrainRowSpans[r] = {0, static_cast<int32_t>(width)};
    for (const FixedVector& plane : ViewState.frustum) TerrainRowSpans_ClipToPlane(grid, &plane);
    FieldCell* cells = FieldGrid_Cells(grid);
    const uint64_t count = uint64_t{width} * height;
    for (uint64_t i = 0; i < count; ++i) cells[i].flags |= kTerrainGroundBehind | kTerrainSurfaceBehind;
    TerrainRowSpan prev = TerrainRowSpans[0];
    for (uint32_t k = 1; k < height; ++k) {
        const TerrainRowSpan cur = TerrainRowSpans[k];
        TerrainRowSpan& above = TerrainRowSpans[k - 1];
        TerrainRowSpan& row = TerrainRowSpans[k];
        if (prev.end == 0) {
            above = cur;
        } else if (cur.end == 0) {
            row = prev;
        } else {
            if (prev.first < cur.first) {
                row.first = prev.first;
            } else if (above.first > cur.first) {
                above.first = cur.first;
            }
            if (prev.end > cur.end) {
                row.end = prev.end;
            } else if (above.end < cur.end) {
                above.end = cur.end;
            }
        }
        prev = cur;
    }
}

// The span of a row limited to the grid's columns: spans kept from an
// earlier frame may belong to a wider grid.
static TerrainRowSpan spanOf(uint32_t row, uint32_t width) {
    const TerrainRowSpan s = TerrainRowSpans[row];
    return {std::max(s.first, 0), static_cast<int32_t>(std::min<int64_t>(s.end, width))};
}

// --- cells --------------------------------------------------------------------------

static uint32_t insideBits(int32_t x, int32_t y, uint32_t firstBit) {
    uint32_t bits = 0;
    if (x >= ViewState.clipLeft) bits |= firstBit;
    if (y >= ViewState.clipTop) bits |= firstBit << 1;
    if (x < ViewState.clipRight) bits |= firstBit << 2;
    if (y < ViewState.clipBottom) bits |= firstBit << 3;
    return bits;
}

static void project(const FixedVector& view, int32_t* screen) {
    const uint64_t p = View_ProjectPoint(&view);
    screen[0] = static_cast<int32_t>(static_cast<uint32_t>(p));
    screen[1] = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
}

static FixedVector groundViewOf(const FieldCell* cell) {
    return {cell->groundViewX, cell->groundViewY, cell->groundViewZ};
}
static FixedVector surfaceViewOf(const FieldCell* cell) {
    return {cell->surfaceViewX, cell->surfaceViewY, cell->surfaceViewZ};
}

// The lights a vertex is shaded with: null for the whole view list.
struct VertexLights {
    const DynamicLight* const* lights;
    uint32_t count;
};

static uint32_t shadeVertex(uint32_t tint, uint32_t visibility, uint32_t colour, const FixedVector* viewPoint,
                            VertexLights near) {
    uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) lanes |= uint64_t{(((colour >> (8 * i)) & 0xFF) * 257) >> 6} << (16 * i);
    if (visibility == 255) {
        lanes = near.lights == nullptr ? DynamicLights_ShadeVertex(viewPoint, lanes)
                                       : DynamicLights_ShadeVertexWith(near.lights, near.count, viewPoint, lanes);
    }
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto lane = static_cast<int16_t>(static_cast<uint16_t>(lanes >> (16 * i)));
        const auto t = static_cast<int32_t>((((tint >> (8 * i)) & 0xFF) * 257) >> 2);
        out |= static_cast<uint32_t>(std::clamp((int32_t{lane} * t) >> 16, 0, 255)) << (8 * i);
    }
    return out;
}

uint32_t TerrainCell_ShadeVertex(uint32_t tint, uint32_t visibility, uint32_t colour, const FixedVector* viewPoint) {
    return shadeVertex(tint, visibility, colour, viewPoint, {nullptr, 0});
}

uint32_t TerrainCell_ProjectSurfacePoint(FieldCell* cell, uint32_t flags) {
    const FieldWave& w = FieldWaves[cell->pattern & 0xFF];
    const FixedVector point = {add32(cell->x, w.offsetX), add32(cell->y, w.offsetY),
                               add32(add32(cell->ground, cell->water), w.height)};
    FixedVector view;
    FixedMath_TransformPoint(&view, &point, &ViewState.viewMatrix);
    cell->surfaceViewX = view.x;
    cell->surfaceViewY = view.y;
    cell->surfaceViewZ = view.z;
    if (view.z <= ViewState.focal) return flags | kTerrainSurfaceBehind;
    project(view, &cell->surfaceScreenX);
    return flags | insideBits(cell->surfaceScreenX, cell->surfaceScreenY, 0x400000);
}

// A cell's transform and shading in two steps: placing it (the transform and
// projection, or the reshade's projection of a queued surface) and shading
// the points placing left in its view words. Placing reads no shading, so a
// row of cells can be placed first and shaded with the lights that reach the
// row.

// The transform leaves a cell of material 255 alone (neither placed nor
// shaded); the reshade takes every cell.
static bool leftAlone(const FieldCell* cell, bool reshade) {
    return !reshade && (cell->flags & kFieldCellMaterialMask) == 0xFF;
}

// False for a cell left alone.
static bool placeCell(FieldCell* cell, bool reshade) {
    if (reshade) {
        if ((cell->flags & kTerrainSurfaceQueued) != 0) {
            cell->flags =
                TerrainCell_ProjectSurfacePoint(cell, cell->flags & ~(kTerrainSurfaceInsideBits | kTerrainSurfaceBehind));
        }
        return true;
    }
    if (leftAlone(cell, reshade)) return false;
    uint32_t flags = cell->flags & ~kFieldCellDrawBits;
    const FixedVector point = {cell->x, cell->y, cell->ground};
    FixedVector view;
    FixedMath_TransformPoint(&view, &point, &ViewState.viewMatrix);
    cell->groundViewX = view.x;
    cell->groundViewY = view.y;
    cell->groundViewZ = view.z;
    if (ViewState.focal < view.z) {
        project(view, &cell->groundScreenX);
        flags |= insideBits(cell->groundScreenX, cell->groundScreenY, 0x20000);
    } else {
        flags |= kTerrainGroundBehind;
    }
    cell->flags = TerrainCell_ProjectSurfacePoint(cell, flags);
    return true;
}

// The reshade shades the surface only where it was queued (and projected again).
static bool shadesSurface(const FieldCell* cell, bool reshade) {
    return !reshade || (cell->flags & kTerrainSurfaceQueued) != 0;
}

static void shadeCell(FieldCell* cell, bool reshade, VertexLights near) {
    const FixedVector ground = groundViewOf(cell);
    cell->shadedGroundColour = shadeVertex(cell->tint, cell->display, cell->lightColour, &ground, near);
    if (shadesSurface(cell, reshade)) {
        const FixedVector surface = surfaceViewOf(cell);
        cell->shadedSurfaceColour = shadeVertex(cell->tint, cell->display, cell->lightTag, &surface, near);
    }
}

void TerrainCell_TransformAndShade(FieldCell* cell) {
    if (placeCell(cell, false)) shadeCell(cell, false, {nullptr, 0});
}

void TerrainCell_Reshade(FieldCell* cell) {
    placeCell(cell, true);
    shadeCell(cell, true, {nullptr, 0});
}

// --- the pointer pick ---------------------------------------------------------------

static int64_t area(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3) {
    // Wrapping 64-bit arithmetic: the doubled area of screen points.
    auto mul = [](int64_t p, int64_t q) { return static_cast<uint64_t>(p) * static_cast<uint64_t>(q); };
    return static_cast<int64_t>(mul(x2, y3 - y1) + mul(x1, y2 - y3) + mul(x3, y1 - y2));
}

// The weight W / s when W's high word does not pass A's in A's direction.
static bool weight(int64_t w, int64_t a, int32_t s, int64_t* out) {
    const auto wHigh = static_cast<int32_t>(w >> 32), aHigh = static_cast<int32_t>(a >> 32);
    if (a >= 0 ? wHigh > aHigh : wHigh < aHigh) return false;
    if (s == -1) {
        *out = static_cast<int64_t>(0 - static_cast<uint64_t>(w));
    } else {
        *out = w / s;
    }
    return true;
}

bool TerrainPick_Barycentric(const int32_t screen1[2], const int32_t screen2[2], const int32_t screen3[2],
                             int32_t pointerX, int32_t pointerY, TerrainPickWeights* out) {
    const int64_t x1 = screen1[0], y1 = screen1[1], x2 = screen2[0], y2 = screen2[1], x3 = screen3[0], y3 = screen3[1];
    const int64_t qx = pointerX, qy = pointerY;
    const int64_t a = area(x1, y1, x2, y2, x3, y3);
    const auto s = static_cast<int32_t>(a >> 16);
    if (s == 0) return false;
    int64_t t = 0, u = 0;
    if (!weight(area(qx, qy, x2, y2, x3, y3), a, s, &t) || t < 0 || t > 0x10000) return false;
    if (!weight(area(x1, y1, qx, qy, x3, y3), a, s, &u) || u < 0 || t + u > 0x10000) return false;
    out->t = static_cast<int32_t>(t);
    out->u = static_cast<int32_t>(u);
    return true;
}

bool TerrainPick_TestTriangle(const int32_t screen1[2], const int32_t screen2[2], const int32_t screen3[2],
                              const FixedVector* viewPoint3, const FieldCell* cell1, const FieldCell* cell2,
                              const FieldCell* cell3, void* node) {
    TerrainViewNodeWords* view = TerrainView_Of(node);
    const int32_t qx = view->pointerX, qy = view->pointerY;
    if (qx < std::min({screen1[0], screen2[0], screen3[0]}) || qx > std::max({screen1[0], screen2[0], screen3[0]}) ||
        qy < std::min({screen1[1], screen2[1], screen3[1]}) || qy > std::max({screen1[1], screen2[1], screen3[1]})) {
        return false;
    }
    TerrainPickWeights w{};
    if (!TerrainPick_Barycentric(screen1, screen2, screen3, qx, qy, &w)) return false;
    if (viewPoint3->z >= view->groundDepth) return false;
    view->groundDepth = viewPoint3->z;
    // cell3 + the weights of cell2 (u) and cell1 (t) in 1/4096.
    auto at = [&](int32_t p1, int32_t p2, int32_t p3) {
        const int64_t d2 = ((int64_t{p2} - p3) * (w.u >> 4)) >> 12, d1 = ((int64_t{p1} - p3) * (w.t >> 4)) >> 12;
        return wrap32(int64_t{p3} + d2 + d1);
    };
    view->groundX = at(cell1->x, cell2->x, cell3->x);
    view->groundY = at(cell1->y, cell2->y, cell3->y);
    return true;
}

// --- packets ------------------------------------------------------------------------

// The next packet of the node's list, or null when only the one slot that
// always stays free is left.
static RenderPacket* nextPacket(void* node) {
    auto* list = Ptr32_ToPointer<RenderPacketList>(TerrainView_Of(node)->packetList);
    if (list == nullptr || uint64_t{list->count} + 1 >= list->capacity) return nullptr;
    list->count += 1;
    RenderPacket* packet = Ptr32_ToPointer<RenderPacket>(list->packets) + (list->count - 1);
    list->cells[list->count - 1].packet = Ptr32_FromPointer(packet);
    return packet;
}

static void fillVertex(RenderPacketVertex* v, const int32_t* screen, const FixedVector& view, int32_t u, int32_t tv,
                       uint32_t colour) {
    v->screenX = screen[0];
    v->screenY = screen[1];
    v->viewX = view.x;
    v->viewY = view.y;
    v->depth = static_cast<uint32_t>(view.z);
    v->u = u;
    v->v = tv;
    v->colour = colour;
}

// Word 1 of palette entry `index`, 0 past its entries or without a palette.
static int32_t paletteWord(const void* palette, uint32_t index) {
    uint32_t id = 0;
    return TerrainPalette_TextureId(palette, index, &id) ? static_cast<int32_t>(id) : 0;
}

RenderPacket* GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle(const TerrainPacketRecord* record, uint32_t colour1,
                                                                   uint32_t colour2, uint32_t colour3,
                                                                   const FieldCell* cell1, const FieldCell* cell2,
                                                                   const FieldCell* cell3, void* node) {
    const auto* set = static_cast<const GraphicsTextureSetMetadata*>(
        record->textureIndex < kTerrainSoilSlots ? TerrainSoilTextureSets[record->textureIndex] : nullptr);
    // A set without images has no first texture record to sample.
    if (set == nullptr || set->imageCount == 0) {
        if (!textureLineWritten) {
            textureLineWritten = true;
            Log_Write("GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle: skipped packets of missing material %u",
                      record->textureIndex);
        }
        return nullptr;
    }
    RenderPacket* packet = nextPacket(node);
    if (packet == nullptr) return nullptr;
    fillVertex(&packet->vertex[0], &cell3->groundScreenX, groundViewOf(cell3), record->texU0, record->texV0, colour3);
    fillVertex(&packet->vertex[1], &cell2->groundScreenX, groundViewOf(cell2), record->texU1, record->texV1, colour2);
    fillVertex(&packet->vertex[2], &cell1->groundScreenX, groundViewOf(cell1), record->texU2, record->texV2, colour1);
    packet->textureId = paletteWord(TerrainSoilPalette, record->paletteIndex);
    packet->textureEntry = Ptr32_FromPointer(&set->images[0]);
    packet->renderFlags = TerrainGroundPacketFlags;
    return packet;
}

RenderPacket* GraphicsPrimitiveQueue_AppendTerrainSurfaceTriangle(const TerrainPacketRecord* record, uint32_t colour1,
                                                                  uint32_t colour2, uint32_t colour3,
                                                                  const FieldCell* cell1, const FieldCell* cell2,
                                                                  const FieldCell* cell3, void* node) {
    RenderPacket* packet = nextPacket(node);
    if (packet == nullptr) return nullptr;
    auto dry = [](const FieldCell* cell, uint32_t colour) {
        return cell->water < 0 ? colour & TerrainSurfaceDryMask : colour;
    };
    fillVertex(&packet->vertex[0], &cell3->surfaceScreenX, surfaceViewOf(cell3), record->texU0, record->texV0,
               dry(cell3, colour3));
    fillVertex(&packet->vertex[1], &cell2->surfaceScreenX, surfaceViewOf(cell2), record->texU1, record->texV1,
               dry(cell2, colour2));
    fillVertex(&packet->vertex[2], &cell1->surfaceScreenX, surfaceViewOf(cell1), record->texU2, record->texV2,
               dry(cell1, colour1));
    packet->textureId = paletteWord(TerrainSurfacePalette, record->paletteIndex);
    const auto* set = static_cast<const GraphicsTextureSetMetadata*>(TerrainSurfaceTextureSet);
    if (set != nullptr && record->textureIndex < set->imageCount) {
        packet->textureEntry = Ptr32_FromPointer(&set->images[record->textureIndex]);
        packet->renderFlags = 0x16000;
    } else {
        packet->textureEntry = 0;
        packet->renderFlags = 0x6000;
    }
    return packet;
}

// --- triangles ----------------------------------------------------------------------

// The vertex colour darkened by the visibility row of the falloff table:
// lanes (byte x 257) >> 4 times the row's weights, high halves, clamped.
static uint32_t fogColour(uint32_t colour, uint32_t row) {
    const uint64_t weights = LightFalloffTable[std::min<uint32_t>(row, 511)];
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto lane = static_cast<int32_t>((((colour >> (8 * i)) & 0xFF) * 257) >> 4);
        const auto w = static_cast<int32_t>(static_cast<int16_t>(weights >> (16 * i)));
        out |= static_cast<uint32_t>(std::clamp((lane * w) >> 16, 0, 255)) << (8 * i);
    }
    return out;
}

// The visibility less half the water depth above the ground, at least 0.
static uint32_t groundFogRow(const FieldCell* cell) {
    const uint32_t depth = static_cast<uint32_t>(std::max(cell->water, 0)) >> 1;
    return cell->display > depth ? cell->display - depth : 0;
}

static const TerrainPacketRecord* soilRecord(uint32_t material, const FieldCell* cell, uint32_t record) {
    return SoilPacketTable_Record(material, (cell->flags & kFieldCellVariantMask) >> 8, record);
}

static void queueGround(FieldCell* cell1, FieldCell* cell2, FieldCell* cell3, void* node) {
    const uint32_t m1 = cell1->flags & 0xFF, m2 = cell2->flags & 0xFF, m3 = cell3->flags & 0xFF;
    if (SoilPacketTable == nullptr ||
        (uint64_t{std::max({m1, m2, m3})} + 1) * kSoilPacketMaterialBytes > SoilPacketTableSize) {
        if (!materialLineWritten) {
            materialLineWritten = true;
            Log_Write("TerrainProjectedTriangle_QueueSoilTriangles: skipped triangle, material outside the soil table "
                      "(%u bytes)",
                      SoilPacketTable == nullptr ? 0u : SoilPacketTableSize);
        }
        return;
    }
    const uint32_t c1 = fogColour(cell1->shadedGroundColour, groundFogRow(cell1));
    const uint32_t c2 = fogColour(cell2->shadedGroundColour, groundFogRow(cell2));
    const uint32_t c3 = fogColour(cell3->shadedGroundColour, groundFogRow(cell3));
    // The materials lie inside the table, so every record does.
    auto append = [&](const TerrainPacketRecord* record, uint32_t extraFlags) {
        if (record == nullptr) return false;
        RenderPacket* p = GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle(record, c1, c2, c3, cell1, cell2, cell3, node);
        if (p != nullptr) p->renderFlags |= extraFlags;
        return p != nullptr;
    };
    if (!append(soilRecord(m3, cell3, 0), 0)) return;
    if (m3 == m2 && m2 == m1) return;
    if (m3 == m2) {
        append(soilRecord(m1, cell1, 1), 0x10020000);
    } else if (m3 == m1) {
        append(soilRecord(m2, cell2, 2), 0x10020000);
    } else if (m2 == m1) {
        append(soilRecord(m2, cell2, 3), 0x10020000);
    } else if (append(soilRecord(m2, cell2, 4), 0x10020000)) {
        append(soilRecord(m1, cell1, 5), 0x20020000);
    }
}

void TerrainProjectedTriangle_QueueSoilTriangles(uint32_t surfacePacketIndex, FieldCell* cell1, FieldCell* cell2,
                                                 FieldCell* cell3, void* node) {
    const uint32_t any = cell1->flags | cell2->flags | cell3->flags;
    if ((any & 0xFF) == 0xFF) return;
    const bool pickSurface = TerrainSurfaceDryMask > 0xFFFFFF;
    if ((any & (kTerrainGroundInsideBits | kTerrainGroundBehind)) == kTerrainGroundInsideBits) {
        if (!pickSurface) {
            const FixedVector view3 = groundViewOf(cell3);
            TerrainPick_TestTriangle(&cell1->groundScreenX, &cell2->groundScreenX, &cell3->groundScreenX, &view3, cell1,
                                     cell2, cell3, node);
        }
        queueGround(cell1, cell2, cell3, node);
    }
    if ((TerrainView_Of(node)->kindFlags & kTerrainViewSurfaceEverywhere) == 0 && cell1->water <= 0 &&
        cell2->water <= 0 && cell3->water <= 0) {
        return;
    }
    if ((any & (kTerrainSurfaceInsideBits | kTerrainSurfaceBehind)) != kTerrainSurfaceInsideBits) return;
    cell1->flags |= kTerrainSurfaceQueued;
    cell2->flags |= kTerrainSurfaceQueued;
    cell3->flags |= kTerrainSurfaceQueued;
    if (pickSurface) {
        const FixedVector view3 = surfaceViewOf(cell3);
        TerrainPick_TestTriangle(&cell1->surfaceScreenX, &cell2->surfaceScreenX, &cell3->surfaceScreenX, &view3, cell1,
                                 cell2, cell3, node);
    }
    // The loaders keep every cell's index inside the table; without a table
    // there is no surface to draw.
    if (SurfacePacketTable == nullptr) return;
    const TerrainPacketRecord* record = SurfacePacketTable + surfacePacketIndex;
    GraphicsPrimitiveQueue_AppendTerrainSurfaceTriangle(record, fogColour(cell1->shadedSurfaceColour, cell1->display),
                                                        fogColour(cell2->shadedSurfaceColour, cell2->display),
                                                        fogColour(cell3->shadedSurfaceColour, cell3->display), cell1,
                                                        cell2, cell3, node);
}

// --- the frame ----------------------------------------------------------------------

namespace {

// The grid's rows in parts of perPart rows, some four parts per thread.
struct CellRows {
    FieldGridHeader* grid;
    uint32_t width, height, perPart;
    bool reshade;
};

// A row's cells placed, then shaded with the view lights that reach the box
// around the row's lit points (a light left out adds nothing to any of them,
// so every colour is the one the whole list gives).
void transformRows(void* context, uint32_t part) {
    const CellRows& rows = *static_cast<const CellRows*>(context);
    const uint32_t end = std::min(rows.height, (part + 1) * rows.perPart);
    const DynamicLight* near[kDynamicLightCount];
    for (uint32_t r = part * rows.perPart; r < end; ++r) {
        const TerrainRowSpan s = spanOf(r, rows.width);
        FieldCell* row = FieldGrid_Cell(rows.grid, r, 0);
        bool any = false;
        FixedVector low{INT32_MAX, INT32_MAX, INT32_MAX}, high{INT32_MIN, INT32_MIN, INT32_MIN};
        auto take = [&](const FixedVector& p) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            any = true;
        };
        for (int32_t c = s.first; c < s.end; ++c) {
            FieldCell* cell = row + c;
            if (!placeCell(cell, rows.reshade) || cell->display != 255) continue;
            take(groundViewOf(cell));
            if (shadesSurface(cell, rows.reshade)) take(surfaceViewOf(cell));
        }
        const uint32_t count = any ? DynamicLights_ReachingBox(&low, &high, near) : 0;
        for (int32_t c = s.first; c < s.end; ++c) {
            FieldCell* cell = row + c;
            if (leftAlone(cell, rows.reshade)) continue;
            shadeCell(cell, rows.reshade, {near, count});
        }
    }
}

}  // namespace

void TerrainProjectedGrid_TransformShadeAndQueue(void* gridBlock, void* node) {
    auto* grid = static_cast<FieldGridHeader*>(gridBlock);
    const uint32_t width = grid->width, height = grid->height;
    if (height - 2 > 255 || width == 0) {
        if (!gridLineWritten) {
            gridLineWritten = true;
            Log_Write("TerrainProjectedGrid_TransformShadeAndQueue: grid %ux%u not drawn", width, height);
        }
        return;
    }
    TerrainViewNodeWords* view = TerrainView_Of(node);
    const bool valid = (view->kindFlags & kTerrainViewValid) != 0;
    const bool reshade = valid && (grid->runtimeFlags & kFieldGridChanged) == 0;
    if (!valid) computeRowSpans(grid);
    if (!reshade) {
        grid->runtimeFlags &= ~kFieldGridChanged;
        view->kindFlags &= ~kTerrainViewValid;
    }
    // Each cell's transform and shading reads the view and writes only the
    // cell's own view words, so the rows are spread over the drawing threads;
    // the packets are queued in order afterwards on this thread.
    const uint32_t threads = SoftwareRenderer_DrawThreads();
    CellRows rows{grid, width, height, std::max(height / (threads * 4), 1u), reshade};
    WorkerPool_Run(threads, (height + rows.perPart - 1) / rows.perPart, transformRows, &rows);
    for (uint32_t r = 0; r + 1 < height; ++r) {
        const TerrainRowSpan s = spanOf(r, width);
        if (int64_t{s.end} - s.first < 2) continue;
        FieldCell* row = FieldGrid_Cell(grid, r, 0);
        FieldCell* next = FieldGrid_Cell(grid, r + 1, 0);
        for (int32_t c = s.first; c + 1 < s.end; ++c) {
            FieldCell *a = row + c, *b = row + c + 1, *d = next + c, *e = next + c + 1;
            TerrainProjectedTriangle_QueueSoilTriangles(a->surfacePacket, b, d, a, node);
            TerrainProjectedTriangle_QueueSoilTriangles(a->surfacePacket, b, e, d, node);
        }
    }
}
