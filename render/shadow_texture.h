// The shadow texture: models that carry a shadow mesh cast soft shadows onto
// the terrain. Each frame every such model draws the silhouette of its shadow
// mesh, seen along the scene's light, into its own square cell of the shadow
// atlas (n images of 8-bit alpha texels in one arena block laid out as a gfx
// asset); the cell is softened, and fourteen triangles draped over the field
// grid under the model show that cell as a dark translucent texture.
//
// Per frame: ShadowTexture_BeginFrame clears the atlas, ShadowTexture_Build
// runs for every casting world object of the scene (into the view's current
// packet list), ShadowTexture_EndFrame reports the images that got cells.
// Cells are handed out in draw order, left to right, top to bottom, image
// after image; when none is left the frame's later shadows are refused.
//
// The eighteen state words and the scratch block keep the layout that the
// model lighting's legacy data view reads (see model_render.h).
// A sprite's shadow mesh is the record at the offset in its header word 236
// (0: none), laid out like a display record: part count at 4, parts from 32;
// part flag bit 0 marks a soft part (drawn before the softening). The words
// at bytes 32 and 36 of its vertices receive light-space and cell
// coordinates. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"

struct RenderPacket;
struct WorldObject;

// The atlas state words (only the low 32 bits of an address are kept).
struct ShadowAtlasStateWords {
    uint32_t size;           // image side in texels
    uint32_t cell;           // cell side in texels
    uint32_t cellCentre;     // address of the current cell's centre texel
    uint32_t cellColumn;     // texel column of the current cell
    uint32_t cellRow;        // texel row of the current cell
    uint32_t image;          // the current image
    uint32_t imageCount;     // n
    uint32_t cellU, cellV;   // texture u and v of the current cell's corner
    uint32_t cellStep;       // (cell << 20) / size, used for u
    uint32_t cellStepV;      // the same, used for v
    uint32_t atlas;          // the atlas asset
    uint32_t scratch;        // the softening scratch block
    uint32_t scratchOrigin;  // scratch + cell x cell + cell / 2
    uint32_t textureSet;     // the atlas's texture-set metadata
    uint32_t overflow;       // shadows refused this frame for lack of cells
    uint32_t clipHigh;       // ((cell >> 1) - 1) << 12
    uint32_t clipLow;        // -clipHigh
};
static_assert(sizeof(ShadowAtlasStateWords) == 72);
extern ShadowAtlasStateWords ShadowAtlasState;

// A ground point of the draped mesh: world position, v offset in texture
// units from the cell's top, and the distance it dropped along the light.
struct ShadowGroundPoint {
    int32_t x, y, z;
    int32_t vOffset;
    uint32_t spare;
    int32_t drop;
};
static_assert(sizeof(ShadowGroundPoint) == 24);

// The working record of one ShadowTexture_Build.
struct ShadowScratchRecord {
    int32_t bounds[4];              // light space: min x, min y, max x, max y
    int32_t margin;                 // 4 x TextureQualityWord, texels
    FixedMatrix nodeToCell;         // of the node being drawn into the cell
    FixedMatrix cellProjection;     // light rows 0 and 1 scaled to the cell
    ShadowGroundPoint points[12];   // k0 .. k11
    FixedVector centre;             // the shadow centre S
    uint8_t spare[8];
};
static_assert(sizeof(ShadowScratchRecord) == 424);
static_assert(offsetof(ShadowScratchRecord, nodeToCell) == 20 && offsetof(ShadowScratchRecord, points) == 116);
static_assert(offsetof(ShadowScratchRecord, centre) == 404);
extern ShadowScratchRecord ShadowScratchBlock;

// 256 rows of four 16-bit lanes (0, 0, 0, (row x 4112) >> 8): the alpha
// scale of a ground point by how far it dropped.
extern uint64_t ShadowDepthFadeTable[256];

inline constexpr uint32_t kShadowAtlasHeaderBytes = 2560;
inline constexpr uint32_t kShadowPacketCount = 14;

// Allocates the scratch block, the atlas (n images of size x size, cells of
// cell x cell) and its texture set (the allocation slot of the image
// assets), replacing an atlas that exists. 0, or 20 (logged, nothing
// changed) for n outside 1..32, a cell below 16, a size below the cell, not
// a multiple of it or above 256; else the arena's or the texture-set slot's
// error with nothing left allocated.
uint32_t ShadowTexture_AllocateAtlas(uint32_t n, uint32_t cell, uint32_t size);
// Frees the texture set, the atlas and the scratch block and clears their
// words; nothing when there is no atlas.
void ShadowTexture_FreeAtlas();

void ShadowTexture_BeginFrame();
// The shadow of one world object's tree into the view's packet list; the
// scene node is the view's world context (its field grid at 84). Nothing
// without an atlas, after an overflow, or for a node whose subtree extent
// is 0 or below or whose tint alpha is 0.
void ShadowTexture_Build(WorldObject* node, void* sceneNode);
void ShadowTexture_EndFrame();
// Fills ShadowDepthFadeTable (start-up).
void ShadowTexture_InitDepthFade();

// The steps of a build.
// True when neither the node's sprite nor any descendant's has a shadow mesh.
bool ShadowTexture_TreeLacksShadowMesh(const WorldObject* node);
// Light-space x and y of every shadow-mesh vertex of the tree, relative to
// the root's position, into the vertices' words 32 and 36, widening bounds.
void ShadowTexture_MeasureTree(WorldObject* node);
// The node's matrix, moved by -S, times the cell projection: rotation terms
// >> 28, translation terms >> 12 (so vertices project with >> 12 to 20.12).
void ShadowTexture_CellMatrix(FixedMatrix* out, const WorldObject* node);
// Fills the soft (or sharp) parts of the tree's shadow meshes into the
// current cell; the soft walk answers nonzero when the tree has a shadow mesh.
uint32_t ShadowTexture_DrawSoftTree(WorldObject* node);
void ShadowTexture_DrawSharpTree(WorldObject* node);
// One triangle of cell coordinates (x, y in 20.12, origin the cell centre):
// rows y0 <= y < y2 (the corners sorted by y) and the texels between the two
// edges at each row, both ends included, clipped to clipLow..clipHigh, set
// to 255.
void ShadowTexture_FillTriangle(const int32_t* a, const int32_t* b, const int32_t* c);
// Blurs the current cell's 3-bit texels with weights adding to 32 (a fully
// covered neighbourhood gives 224).
void ShadowTexture_Soften();
void ShadowTexture_NextCell();
// Fourteen packets from the view's list (packet 0 textured, blend variant 1),
// or null when count + 14 would reach the capacity.
RenderPacket* ShadowTexture_ReservePackets();

// The colour of a ground point that dropped `drop` along the light: black,
// its alpha half the tint's, fading to 0 as the drop grows from 4,160 to 20,480.
uint32_t ShadowTexture_GroundColour(uint32_t tint, int32_t drop);

// Forgets that the empty-extent line was written (tests).
void ShadowTexture_ResetMessages();
