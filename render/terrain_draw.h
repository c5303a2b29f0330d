// Terrain drawing: once per frame of a scene view that shows a field grid,
// the rows' visible column spans, the transform and shading of every visible
// cell's ground and water-surface point, and two triangles per cell square as
// render packets: a textured ground triangle by the cells' soil materials
// (with blended overlays where materials meet) and, over water, a blended
// water-surface triangle. While it queues, it finds the terrain point under
// the pointer.
//
// Every cell keeps its last transform (FieldCell +12..+60, +96, +100 and the
// flag bits in kFieldCellDrawBits), so a frame whose camera and terrain did
// not change only reshades. Those words, the spans and the two words below
// are view state: no simulation code reads them. Called on the main thread;
// the cells' transform and shading is spread over the drawing threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"
#include "render/packets.h"
#include "terrain/field_grid.h"

struct TerrainPacketRecord;

// ANDed into the colour of every water-surface vertex of a dry cell
// (0x00FFFFFF: the water fades out towards the shore); above 0xFFFFFF the
// pointer pick uses the water surface instead of the ground. The terrain
// editor's cell tool sets 0x7FFFFFFF, its other tools and the mode switch
// 0x00FFFFFF.
extern uint32_t TerrainSurfaceDryMask;
// The render flags of every ground packet: 0x10000 (textured, opaque); the
// terrain editor's cell tool adds 0x1000 (blended).
extern uint32_t TerrainGroundPacketFlags;

// The columns [first, end) of each grid row that are transformed, and for the
// square row below it, the squares drawn. Kept from frame to frame.
struct TerrainRowSpan {
    int32_t first, end;
};
inline constexpr uint32_t kTerrainRowSpanCount = 260;
extern TerrainRowSpan TerrainRowSpans[kTerrainRowSpanCount];

// Projection bits of a cell's flags word.
inline constexpr uint32_t kTerrainGroundInsideBits = 0x1E0000;  // left, top, right, bottom of the clip
inline constexpr uint32_t kTerrainGroundBehind = 0x200000;
inline constexpr uint32_t kTerrainSurfaceInsideBits = 0x3C00000;
inline constexpr uint32_t kTerrainSurfaceBehind = 0x4000000;
inline constexpr uint32_t kTerrainSurfaceQueued = 0x10000000;

// The words of the scene view node the drawing reads and writes.
struct TerrainViewNodeWords {
    uint8_t node0[76];
    uint32_t kindFlags;  // 76: 0x800 view valid; 0x1000000 water surface over every cell
    uint8_t node80[120];
    uint32_t packetList;  // 200: the current RenderPacketList (32-bit address)
    uint8_t node204[28];
    int32_t groundX, groundY;     // 232, 236: world point under the pointer
    int32_t groundDepth;          // 240: depth of the nearest triangle under the pointer this frame
    int32_t pointerX, pointerY;   // 244, 248: 20.12
};
static_assert(offsetof(TerrainViewNodeWords, kindFlags) == 76 && offsetof(TerrainViewNodeWords, packetList) == 200);
static_assert(offsetof(TerrainViewNodeWords, groundX) == 232 && offsetof(TerrainViewNodeWords, groundDepth) == 240);
static_assert(offsetof(TerrainViewNodeWords, pointerX) == 244 && offsetof(TerrainViewNodeWords, pointerY) == 248);
inline TerrainViewNodeWords* TerrainView_Of(void* node) { return static_cast<TerrainViewNodeWords*>(node); }

inline constexpr uint32_t kTerrainViewValid = 0x800;
inline constexpr uint32_t kTerrainViewSurfaceEverywhere = 0x1000000;

// The whole per-frame work for the grid (a FieldGridHeader) and the scene
// view node: spans, transform or reshade, queueing and the pointer pick. A
// grid of fewer than 2 or more than 257 rows, or of no columns, is logged
// once and not drawn. Needs the view set up for the node and the terrain's
// visual resources loaded.
void TerrainProjectedGrid_TransformShadeAndQueue(void* grid, void* node);
// Narrows the row spans by one frustum plane through the eye.
void TerrainRowSpans_ClipToPlane(const FieldGridHeader* grid, const FixedVector* plane);

// Transforms, projects and shades the cell's ground and surface points (a
// cell of material 255 keeps its marks).
void TerrainCell_TransformAndShade(FieldCell* cell);
// Shades the cell again from its stored transform; a cell whose surface was
// queued gets its moved surface point projected again.
void TerrainCell_Reshade(FieldCell* cell);
// Projects the cell's water-surface point (ground + water + its wave) into
// surfaceView and surfaceScreen; returns flags with the surface bits ORed in.
uint32_t TerrainCell_ProjectSurfacePoint(FieldCell* cell, uint32_t flags);
// A colour scaled to 10-bit lanes, plus the dynamic lights at the view point
// when the visibility is 255, times the tint's lanes.
uint32_t TerrainCell_ShadeVertex(uint32_t tint, uint32_t visibility, uint32_t colour, const FixedVector* viewPoint);

// One triangle of cells: the ground packet with its overlays and the water
// surface packet, and the pointer pick on them.
void TerrainProjectedTriangle_QueueSoilTriangles(uint32_t surfacePacketIndex, FieldCell* cell1, FieldCell* cell2,
                                                 FieldCell* cell3, void* node);
// A ground or water-surface packet with vertex 0 at cell3, 1 at cell2, 2 at
// cell1; null when the texture is missing or the node's list is full.
RenderPacket* GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle(const TerrainPacketRecord* record, uint32_t colour1,
                                                                   uint32_t colour2, uint32_t colour3,
                                                                   const FieldCell* cell1, const FieldCell* cell2,
                                                                   const FieldCell* cell3, void* node);
RenderPacket* GraphicsPrimitiveQueue_AppendTerrainSurfaceTriangle(const TerrainPacketRecord* record, uint32_t colour1,
                                                                  uint32_t colour2, uint32_t colour3,
                                                                  const FieldCell* cell1, const FieldCell* cell2,
                                                                  const FieldCell* cell3, void* node);

// The pointer's weights in a screen triangle: t of the first point and u of
// the second in 1/65536. False when the triangle is degenerate at that
// scale or the pointer lies outside it.
struct TerrainPickWeights {
    int32_t t, u;
};
bool TerrainPick_Barycentric(const int32_t screen1[2], const int32_t screen2[2], const int32_t screen3[2],
                             int32_t pointerX, int32_t pointerY, TerrainPickWeights* out);
// When the node's pointer lies in the triangle of the three screen points and
// cell3's view depth is nearer than the node's ground depth: the depth and
// the world point under the pointer go into the node. True when it did.
bool TerrainPick_TestTriangle(const int32_t screen1[2], const int32_t screen2[2], const int32_t screen3[2],
                              const FixedVector* viewPoint3, const FieldCell* cell1, const FieldCell* cell2,
                              const FieldCell* cell3, void* node);

// Forgets which of the drawing's lines were written (tests).
void TerrainDraw_ResetMessages();
