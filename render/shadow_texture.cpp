// The shadow texture (see shadow_texture.h).
//
// In this file: the state, the depth fade table, the atlas's allocation and
// release, the frame's begin and end, the tree walks (shadow-mesh test,
// light-space measure, cell matrix, filling), the triangle fill, the
// softening, the cell walk, the packet reservation, the terrain fitting of
// the ground points and the build that joins them.
//
// Every access to the atlas stays inside its images: the cell walk keeps
// each cell's texels inside the image block, the fill is clipped to the cell
// and the softening's reads and writes are limited to the images (odd cell
// sizes and cells not a multiple of 32 reach past the cell's own rows).
#include "render/shadow_texture.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/sprite_asset.h"
#include "render/packets.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_ray.h"
#include "world/world_object.h"

// Gives models a cast shadow: their shadow meshes are drawn as seen along the light into one cell
// of a texture atlas, and textured packets lay that cell on the ground.
// ShadowTexture_AllocateAtlas comes first, then each frame runs from ShadowTexture_BeginFrame
// through one ShadowTexture_Build per model to ShadowTexture_EndFrame. A build measures the model
// in light space, fits twelve ground points, queues the packets, fills the current cell and moves
// on to the next. The atlas words and the scratch block are shared by these steps, so builds must
// run one after another.
ShadowAtlasStateWords ShadowAtlasState;
// Holds the bounds, centre, projection and ground points of the build in progress; the next build
// overwrites them.
ShadowScratchRecord ShadowScratchBlock;
// Zero until ShadowTexture_InitDepthFade has run, and a zero table makes
// ShadowTexture_GroundColour return 0.
uint64_t ShadowDepthFadeTable[256];

// Keeps the message about an empty extent to one line in the log until the reset.
static bool emptyExtentLogged;
void ShadowTexture_ResetMessages() { emptyExtentLogged = false; }

void ShadowTexture_InitDepthFade() {
    // The value goes into the top 16-bit lane, the alpha, and the three colour lanes stay 0. Entry
    // 128 holds 2056 and entry 255 holds 4095.
    for (uint64_t i = 0; i < 256; ++i) ShadowDepthFadeTable[i] = ((i * 4112) >> 8) << 48;
}

// --- small helpers ----------------------------------------------------------------------

static int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
static int32_t wrapAdd(int32_t a, int32_t b) { return wrap(int64_t{a} + b); }
static int32_t wrapSub(int32_t a, int32_t b) { return wrap(int64_t{a} - b); }
static FixedVector add(const FixedVector& a, const FixedVector& b) {
    return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)};
}
static FixedVector sub(const FixedVector& a, const FixedVector& b) {
    return {wrapSub(a.x, b.x), wrapSub(a.y, b.y), wrapSub(a.z, b.z)};
}
// The shift rounds down, so -3 becomes -2; share relies on halving before it changes the sign.
static FixedVector half(const FixedVector& v) { return {v.x >> 1, v.y >> 1, v.z >> 1}; }
static FixedVector fromAngles(uint32_t elevation, uint32_t heading, int32_t length) {
    FixedVector v;
    FixedMath_VectorFromAngles(&v, elevation, heading, length);
    return v;
}
// A wrapping 64-bit sum of three products.
static int64_t sum3(int64_t a0, int64_t b0, int64_t a1, int64_t b1, int64_t a2, int64_t b2) {
    // The products are unsigned so that an overflow wraps instead of being undefined; the low 64
    // bits are the same as for signed factors.
    const uint64_t s = static_cast<uint64_t>(a0) * static_cast<uint64_t>(b0) +
                       static_cast<uint64_t>(a1) * static_cast<uint64_t>(b1) +
                       static_cast<uint64_t>(a2) * static_cast<uint64_t>(b2);
    return static_cast<int64_t>(s);
}

static FixedVector positionOf(const WorldObject* node) {
    return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
}
static const uint8_t* spriteOf(const WorldObject* node) { return Ptr32_ToPointer<const uint8_t>(node->mesh); }
// The sprite's shadow-mesh record as the loader checked it, or null.
static uint8_t* shadowMeshOf(const WorldObject* node) { return SpriteAsset_ShadowMesh(spriteOf(node)); }

// Trees deeper than this are cut (a damaged tree could link in a circle).
static constexpr int kTreeDepth = 64;

// Visits a node before its children, down to kTreeDepth levels below the root.
template <class Fn>
static void forEachNode(WorldObject* node, int depth, Fn&& fn) {
    if (node == nullptr || depth > kTreeDepth) return;
    fn(node);
    // At most six child links are followed, whatever the node's count says.
    const uint32_t children = std::min<uint32_t>(node->childCount, 6);
    for (uint32_t i = 0; i < children; ++i) forEachNode(Ptr32_ToPointer<WorldObject>(node->children[i]), depth + 1, fn);
}

// Every part of a shadow mesh: (part, vertices, vertex count, faces, face count).
template <class Fn>
static void forEachPart(uint8_t* mesh, Fn&& fn) {
    const uint32_t parts = AssetBytes_Get32(mesh, 4);
    uint8_t* part = mesh + 32;
    // Each part begins with its own size in bytes, which leads to the next one. After a 32-byte
    // part header come the vertices, and the faces follow directly behind the last vertex.
    for (uint32_t p = 0; p < parts; ++p, part += AssetBytes_Get32(part, 0)) {
        auto* vertices = reinterpret_cast<SpriteVertex*>(part + 32);
        const uint32_t vertexCount = AssetBytes_Get32(part, 8);
        fn(part, vertices, vertexCount, reinterpret_cast<SpriteFace*>(vertices + vertexCount), AssetBytes_Get32(part, 12));
    }
}

static uint8_t* atlasBytes() { return Ptr32_ToPointer<uint8_t>(ShadowAtlasState.atlas); }
// The atlas block is a header, one 32-byte table row per image, then the texels at one byte each.
// Two images therefore put the first texel 64 bytes behind the header.
static uint8_t* imagesBegin() {
    return atlasBytes() + kShadowAtlasHeaderBytes + 32ull * ShadowAtlasState.imageCount;
}
// One past the last texel, the limit for clearing and for the softening.
static uint8_t* imagesEnd() {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    return imagesBegin() + uint64_t{s.imageCount} * s.size * s.size;
}
// Gives 32 for 16 and for 32, and 64 for 33.
static uint64_t roundUp32(uint64_t v) { return (v + 31) & ~uint64_t{31}; }

// --- allocation -------------------------------------------------------------------------

// The softening reads two vertical steps (2 x c x cell bytes each) and two
// column steps around every scratch texel; the block is made at least that
// large (the cell x cell x 4 bytes suffice unless the cell is 16).
static uint64_t scratchBytes(uint32_t cell) {
    const uint64_t c = cell >> 4, row = roundUp32(cell) + cell, vertical = 2 * c * cell;
    // This adds up the distance from the block's start to the furthest texel the softening reads.
    // For a cell of 16 it is 256 + 8 + 720 + 32 + 64 + 2 = 1082, more than the 1024 of 4 x 16 x
    // 16; for a cell of 32 it is 3316, below 4096.
    const uint64_t reach = uint64_t{cell} * cell + cell / 2 + (cell - 1) * row + roundUp32(cell) + 2 * vertical + 2 * c;
    return std::max<uint64_t>(4ull * cell * cell, reach);
}

// Taking the word by reference lets it be zeroed here, so freeing the same word again does
// nothing.
static void freeBlock(uint32_t& word) {
    if (word != 0) ArenaHooks.Free(Ptr32_ToPointer<void>(word));
    word = 0;
}

// The texture set was made from the atlas, so it is released before the atlas block. The scratch
// origin and the cell centre point into the freed blocks and are cleared with them.
void ShadowTexture_FreeAtlas() {
    ShadowAtlasStateWords& s = ShadowAtlasState;
    if (s.textureSet != 0) {
        void* set = Ptr32_ToPointer<void>(s.textureSet);
        // An installed slot replaces the default function; the allocation chooses in the same way,
        // so both ends match as long as the slots are changed together.
        if (GraphicsAssetSlots.FreeTextureSetMetadata != nullptr) GraphicsAssetSlots.FreeTextureSetMetadata(set);
        else GraphicsTextureSet_FreeMetadata(set);
        s.textureSet = 0;
    }
    freeBlock(s.atlas);
    freeBlock(s.scratch);
    s.scratchOrigin = 0;
    s.cellCentre = 0;
}

static void fillAtlas(uint8_t* atlas, uint32_t n, uint32_t size, uint32_t bytes) {
    AssetBytes_Put32(atlas, 0, kGfxMagic);
    AssetBytes_Put32(atlas, kGfxSizeOffset, bytes);
    AssetBytes_Put32(atlas, kGfxImageCountOffset, n);
    AssetBytes_Put32(atlas, kGfxBankCountOffset, 1);
    AssetBytes_Put32(atlas, kGfxTableOffsetOffset, kShadowAtlasHeaderBytes);
    // Palette entry i is white with an alpha of i, so a texel's value acts as its opacity: 200
    // gives 0xC8FFFFFF. The second word of each 8-byte entry keeps the 0 from the clearing.
    for (uint32_t i = 0; i < 256; ++i) AssetBytes_Put32(atlas, kImageAssetHeaderBytes + 8ull * i, i << 24 | 0x00FFFFFFu);
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t row = kShadowAtlasHeaderBytes + 32ull * k;
        // The fourth word is the byte offset of the image's texels. With two images of 256, the
        // second starts 64 + 65536 bytes behind the header.
        const uint32_t words[8] = {size, size, 0, kShadowAtlasHeaderBytes + 32 * n + k * size * size, 0, 0, size, size};
        for (uint32_t w = 0; w < 8; ++w) AssetBytes_Put32(atlas, row + 4 * w, words[w]);
    }
}

uint32_t ShadowTexture_AllocateAtlas(uint32_t n, uint32_t cell, uint32_t size) {
    // n = 0 would let the first build write past the images, a cell that does
    // not divide the size never wraps the cell walk, a cell below 16 softens
    // with steps of 0, and larger values wrap the block size.
    if (n < 1 || n > 32 || cell < 16 || size < cell || size > 256 || size % cell != 0) {
        Log_Write("ShadowTexture_AllocateAtlas: %u images of %u texels with cells of %u not supported; no atlas "
                  "allocated",
                  n, size, cell);
        return kErrorRejected;
    }
    // Rejected arguments leave the existing atlas in place, but from here on it is gone, even when
    // one of the allocations below fails.
    ShadowTexture_FreeAtlas();
    ShadowAtlasStateWords& s = ShadowAtlasState;
    void* scratch = nullptr;
    const auto scratchSize = static_cast<uint32_t>(scratchBytes(cell));
    if (uint32_t error = ArenaHooks.Alloc(scratchSize, &scratch); error != 0) return error;
    memset(scratch, 0, scratchSize);
    const uint32_t bytes = n * (size * size + 32) + kShadowAtlasHeaderBytes;
    void* atlas = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(bytes, &atlas); error != 0) {
        // The scratch block is not yet recorded in the state, so it has to be given back here.
        ArenaHooks.Free(scratch);
        return error;
    }
    memset(atlas, 0, bytes);
    fillAtlas(static_cast<uint8_t*>(atlas), n, size, bytes);
    s.scratch = Ptr32_FromPointer(scratch);
    // The origin lies well inside the block because the softening reads above and to the left of
    // the first texel. With a cell of 16 there are 264 bytes in front of it and the reads go back
    // 66.
    s.scratchOrigin = Ptr32_FromPointer(static_cast<uint8_t*>(scratch) + cell * cell + cell / 2);
    s.atlas = Ptr32_FromPointer(atlas);
    s.imageCount = n;
    s.cell = cell;
    s.size = size;
    // The width of a cell in texture coordinates, where 1 << 20 spans a whole image: a cell of 64
    // in an image of 256 gives 262144.
    s.cellStep = s.cellStepV = static_cast<uint32_t>((uint64_t{cell} << 20) / size);
    // The fill limits around the cell centre, with 12 fraction bits. A cell of 64 may be filled
    // from -31 to 31, which leaves its first row and column, at -32, empty as a border towards the
    // neighbouring cell.
    s.clipHigh = ((cell >> 1) - 1) << 12;
    s.clipLow = 0u - s.clipHigh;
    uint32_t error = 0;
    void* set = GraphicsAssetSlots.AllocateTextureSetMetadata != nullptr
                    ? GraphicsAssetSlots.AllocateTextureSetMetadata(atlas, &error)
                    : GraphicsTextureSet_AllocateMetadata(atlas, &error);
    if (set == nullptr) {
        ShadowTexture_FreeAtlas();
        // A null set without an error code is still reported as a failure.
        return error != 0 ? error : kErrorRejected;
    }
    s.textureSet = Ptr32_FromPointer(set);
    // Sets the cell centre, which needs the atlas address and sizes stored above.
    ShadowTexture_BeginFrame();
    return 0;
}

// --- frame ----------------------------------------------------------------------------

void ShadowTexture_BeginFrame() {
    ShadowAtlasStateWords& s = ShadowAtlasState;
    s.cellColumn = s.cellRow = s.image = s.cellU = s.cellV = s.overflow = 0;
    ShadowScratchBlock.margin = static_cast<int32_t>(TextureQualityWord * 4);
    if (s.atlas == 0) return;
    // The centre of the first cell, half a cell down and half a cell across: for size 256 and cell
    // 64 it is 257 x 64 / 2 = 8224, which is 32 rows and 32 texels.
    s.cellCentre = Ptr32_FromPointer(imagesBegin() + ((uint64_t{s.size} + 1) * s.cell) / 2);
    // The fill writes 255 and does not erase, so last frame's shadows would show through without
    // this.
    memset(imagesBegin(), 0, static_cast<size_t>(imagesEnd() - imagesBegin()));
}

static void reportImage(uint32_t index) {
    auto* set = Ptr32_ToPointer<GraphicsTextureSetMetadata>(ShadowAtlasState.textureSet);
    if (set == nullptr || index >= set->imageCount || GraphicsAssetSlots.VisitTexture == nullptr) return;
    GraphicsAssetSlots.VisitTexture(&set->images[index]);
}

// Hands the images in use to the VisitTexture slot. Those before s.image are full; the current one
// counts when the walk has moved off its first cell. After an overflow s.image equals the image
// count, so the loop has covered them already.
void ShadowTexture_EndFrame() {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    if (s.atlas == 0) return;
    for (uint32_t i = 0; i < s.image; ++i) reportImage(i);
    if (s.overflow == 0 && (s.cellColumn != 0 || s.cellRow != 0)) reportImage(s.image);
}

// --- the cell walk ------------------------------------------------------------------

void ShadowTexture_NextCell() {
    // Moves column, row, centre and texture offsets on together, as the fill uses the centre and
    // the packets use the offsets of the same cell.
    ShadowAtlasStateWords& s = ShadowAtlasState;
    s.cellU += s.cellStep;
    s.cellColumn += s.cell;
    s.cellCentre += s.cell;
    if (s.cellColumn < s.size) return;
    s.cellColumn = 0;
    s.cellU = 0;
    s.cellV += s.cellStep;
    s.cellRow += s.cell;
    // Stepping through the columns has already moved the centre by one texel row, so cell - 1 rows
    // remain. With size 256 and cell 64 that is 256 + 63 x 256 = 64 rows. Images lie back to back,
    // so the same step also reaches the first cell of the next image.
    s.cellCentre += (s.cell - 1) * s.size;
    if (s.cellRow < s.size) return;
    s.cellRow = 0;
    s.cellV = 0;
    s.image += 1;
    // Once the last image is full, ShadowTexture_Build returns at once until the next
    // ShadowTexture_BeginFrame.
    if (s.image >= s.imageCount) s.overflow += 1;
}

// --- filling the cell ------------------------------------------------------------------

static int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
static int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Sets the texels of one triangle to 255. Corners are in texels from the cell centre with 12
// fraction bits, in any order or winding. The top row is drawn and the bottom row is left out.
void ShadowTexture_FillTriangle(const int32_t* a, const int32_t* b, const int32_t* c) {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    const int32_t* p[3] = {a, b, c};
    std::sort(p, p + 3, [](const int32_t* l, const int32_t* r) { return l[1] < r[1]; });
    const int64_t x0 = p[0][0] >> 12, y0 = p[0][1] >> 12, x1 = p[1][0] >> 12, y1 = p[1][1] >> 12;
    const int64_t x2 = p[2][0] >> 12, y2 = p[2][1] >> 12;
    if (y2 - y0 < 1) return;
    const int64_t high = static_cast<int32_t>(s.clipHigh) >> 12, low = static_cast<int32_t>(s.clipLow) >> 12;
    uint8_t* centre = Ptr32_ToPointer<uint8_t>(s.cellCentre);
    // The lowest and highest rows are cut to the cell's limits before stepping, so a large
    // triangle costs no more than the rows of its cell.
    for (int64_t y = std::max(y0, low); y <= std::min(y2 - 1, high); ++y) {
        // Each edge's x at row y as a fraction over its height.
        const int64_t longNum = x0 * (y2 - y0) + (x2 - x0) * (y - y0), longDen = y2 - y0;
        int64_t shortNum, shortDen;
        // Neither denominator can be 0: y < y1 with y >= y0 means the upper edge has height, and
        // otherwise y1 <= y < y2 means the lower one has.
        if (y < y1) {
            shortNum = x0 * (y1 - y0) + (x1 - x0) * (y - y0);
            shortDen = y1 - y0;
        } else {
            shortNum = x1 * (y2 - y1) + (x2 - x1) * (y - y1);
            shortDen = y2 - y1;
        }
        // Compares the two fractions by cross-multiplying, which keeps the order because both
        // denominators are positive.
        const bool longFirst = longNum * shortDen <= shortNum * longDen;
        // Rounding the left end up and the right end down keeps the run between the edges. For
        // corners (0,0), (0,4) and (5,4), row 2 runs from 0 to 10 / 4 = 2.5, so columns 0 to 2 are
        // set.
        int64_t left = longFirst ? ceilDiv(longNum, longDen) : ceilDiv(shortNum, shortDen);
        int64_t right = longFirst ? floorDiv(shortNum, shortDen) : floorDiv(longNum, longDen);
        left = std::max(left, low);
        right = std::min(right, high);
        if (left > right) continue;
        memset(centre + y * int64_t{s.size} + left, 255, static_cast<size_t>(right - left + 1));
    }
}

// The current S, the scratch's centre.
void ShadowTexture_CellMatrix(FixedMatrix* out, const WorldObject* node) {
    const FixedMatrix& c = ShadowScratchBlock.cellProjection;
    const FixedVector& centre = ShadowScratchBlock.centre;
    FixedMatrix moved = node->matrix;
    // Positions are taken relative to the shadow's centre, which puts that point at the centre of
    // the cell.
    moved.m[9] = wrapSub(moved.m[9], centre.x);
    moved.m[10] = wrapSub(moved.m[10], centre.y);
    moved.m[11] = wrapSub(moved.m[11], centre.z);
    const int32_t* a = moved.m;
    const int32_t* b = c.m;
    FixedMatrix r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The shift by 28 takes out the fraction of the node's rotation and leaves the
            // projection's own scale, so the vertex products in drawTree end with 12 fraction
            // bits, as the position does below.
            r.m[row * 3 + column] = wrap(sum3(b[row * 3], a[column], b[row * 3 + 1], a[3 + column], b[row * 3 + 2],
                                              a[6 + column]) >> 28);
        }
        r.m[9 + row] =
            wrapAdd(wrap(sum3(b[row * 3], a[9], b[row * 3 + 1], a[10], b[row * 3 + 2], a[11]) >> 12), b[9 + row]);
    }
    *out = r;
}

// Fills the cell with the parts of one kind, soft or sharp. The result says whether the tree has a
// shadow mesh at all, not whether a part of the wanted kind was drawn.
static uint32_t drawTree(WorldObject* root, bool soft) {
    uint32_t found = 0;
    forEachNode(root, 0, [&](WorldObject* node) {
        uint8_t* mesh = shadowMeshOf(node);
        if (mesh == nullptr) return;
        found = 1;
        FixedMatrix& m = ShadowScratchBlock.nodeToCell;
        ShadowTexture_CellMatrix(&m, node);
        forEachPart(mesh, [&](uint8_t* part, SpriteVertex* vertices, uint32_t vertexCount, SpriteFace* faces,
                              uint32_t faceCount) {
            // Bit 0 of the word at byte 16 marks a soft part.
            if (((AssetBytes_Get32(part, 16) & 1) != 0) != soft) return;
            for (uint32_t v = 0; v < vertexCount; ++v) {
                SpriteVertex& vertex = vertices[v];
                const int32_t* r = m.m;
                // Two axes are enough for a flat picture. The results replace the light-space
                // values that ShadowTexture_MeasureTree left in viewX and viewY, cut down to whole
                // texels.
                for (int axis = 0; axis < 2; ++axis) {
                    const int32_t value = wrapAdd(wrap(sum3(r[3 * axis], vertex.x, r[3 * axis + 1], vertex.y,
                                                            r[3 * axis + 2], vertex.z) >> 12),
                                                  r[9 + axis]);
                    (axis == 0 ? vertex.viewX : vertex.viewY) = static_cast<int32_t>(static_cast<uint32_t>(value) & ~0xFFFu);
                }
            }
            // Faces refer to vertices by pointer, so the whole part must be transformed before its
            // first face is filled.
            for (uint32_t f = 0; f < faceCount; ++f) {
                int32_t corners[3][2];
                for (int k = 0; k < 3; ++k) {
                    const auto* vertex = Ptr32_ToPointer<const SpriteVertex>(faces[f].corner[k].vertex);
                    corners[k][0] = vertex->viewX;
                    corners[k][1] = vertex->viewY;
                }
                ShadowTexture_FillTriangle(corners[0], corners[1], corners[2]);
            }
        });
    });
    return found;
}

uint32_t ShadowTexture_DrawSoftTree(WorldObject* node) { return drawTree(node, true); }
void ShadowTexture_DrawSharpTree(WorldObject* node) { drawTree(node, false); }

// --- softening -----------------------------------------------------------------------

void ShadowTexture_Soften() {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    // c is a sixteenth of the cell, so the blur widens with the cell.
    const int64_t cell = s.cell, size = s.size, c = cell >> 4, width = static_cast<int64_t>(roundUp32(s.cell));
    // Each scratch row is followed by a gap of cell bytes that stays 0, so sideways reads past the
    // edge find nothing. For a cell of 64 the row is 128 bytes and the vertical step 512, which is
    // four rows.
    const int64_t row = width + cell, vertical = 2 * c * cell;
    uint8_t* origin = Ptr32_ToPointer<uint8_t>(s.scratchOrigin);
    uint8_t* images = imagesBegin();
    const int64_t texels = imagesEnd() - images;
    // The cell's first texel, cell / 2 rows and columns before the centre,
    // as an offset into the images; texels outside them read as 0.
    const int64_t first = (Ptr32_ToPointer<uint8_t>(s.cellCentre) - images) - (cell / 2) * size - cell / 2;
    // The whole cell is copied before the first result is written, since the results go back over
    // the same texels. A full texel of 255 becomes 7 here.
    for (int64_t i = 0; i < cell; ++i) {
        for (int64_t j = 0; j < width; ++j) {
            const int64_t t = first + i * size + j;
            origin[i * row + j] = t >= 0 && t < texels ? static_cast<uint8_t>(images[t] >> 5) : 0;
        }
    }
    // Weights around the centre by (vertical steps, column steps): 4 at the
    // centre, 3 at the four next, 1 at sixteen more. The weighted texels are
    // never negative, so clamping the sum once at 255 is clamping it after
    // every term; each row's texels inside the images are summed in one run.
    const int64_t v = vertical;
    for (int64_t i = 0; i < cell; ++i) {
        const int64_t rowFirst = first + i * size;
        // Cuts the row to the part inside the images: a rowFirst of -5 starts at column 5, and a
        // row wholly outside ends up with begin equal to end.
        const int64_t begin = std::clamp<int64_t>(-rowFirst, 0, cell);
        const int64_t end = std::clamp<int64_t>(texels - rowFirst, 0, cell);
        const uint8_t* __restrict at = origin + i * row;
        uint8_t* __restrict out = images + rowFirst;
        for (int64_t j = begin; j < end; ++j) {
            const uint8_t* p = at + j;
            const uint32_t centre = p[0];
            const uint32_t next = p[-c] + p[c] + p[-v] + p[v];
            const uint32_t far = p[-2 * c] + p[2 * c] + p[-v - c] + p[-v + c] + p[-v - 2 * c] + p[-v + 2 * c] +
                                 p[v - c] + p[v + c] + p[v - 2 * c] + p[v + 2 * c] + p[-2 * v] + p[-2 * v - c] +
                                 p[-2 * v + c] + p[2 * v] + p[2 * v - c] + p[2 * v + c];
            // The weights add up to 4 + 4 x 3 + 16 = 32, so a texel deep inside a soft part ends
            // at 7 x 32 = 224.
            out[j] = static_cast<uint8_t>(std::min<uint32_t>(4 * centre + 3 * next + far, 255));
        }
    }
}

// --- packets ----------------------------------------------------------------------------

RenderPacket* ShadowTexture_ReservePackets() {
    RenderPacketList* list = ViewState.packetList;
    // The comparison keeps at least one packet spare: with a capacity of 100, a count of 85 passes
    // and 86 is refused.
    if (list == nullptr || uint64_t{list->count} + kShadowPacketCount >= list->capacity) return nullptr;
    RenderPacket* first = Ptr32_ToPointer<RenderPacket>(list->packets) + list->count;
    for (uint32_t i = 0; i < kShadowPacketCount; ++i) list->cells[list->count + i].packet = Ptr32_FromPointer(first + i);
    // The packets lie at the end of the list, which is what lets queuePackets give them back by
    // lowering the count.
    list->count += kShadowPacketCount;
    first->textureId = 0;
    // Row 17 of the raster tables, a textured shaded blend. The first packet alone gets its flags
    // and texture id here; queuePackets copies them to the others.
    first->renderFlags = 0x11000;
    return first;
}

// Four 16-bit lanes, the high halves of the products, clamped.
uint32_t ShadowTexture_GroundColour(uint32_t tint, int32_t drop) {
    // Picks the fade by how far the point dropped to the ground: a drop up to 4160 gives row 255,
    // 10240 gives row 160, and from 20480 on the row is 0 and the shadow vanishes.
    const uint32_t row = drop <= 20480 ? static_cast<uint32_t>(std::min<int64_t>((int64_t{20480} - drop) >> 6, 255)) : 0;
    const uint64_t fade = ShadowDepthFadeTable[row];
    // Halves the tint's alpha and sets the colour bytes to full; the bit shifted down from the
    // alpha is covered by the OR.
    const uint32_t colour = (tint >> 1) | 0x00FFFFFFu;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto lane = static_cast<int16_t>(static_cast<uint16_t>(fade >> (16 * i)));
        // With a tint alpha of 255 and no drop, the alpha lane is 4095 x ((127 x 257) >> 4) >> 16
        // = 4095 x 2039 >> 16 = 127. The colour lanes are multiplied by 0, so the result is
        // 0x7F000000, black at half strength.
        const int32_t value = (int32_t{lane} * static_cast<int32_t>(((colour >> (8 * i) & 0xFF) * 257) >> 4)) >> 16;
        out |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << (8 * i);
    }
    return out;
}

// --- measuring and fitting ----------------------------------------------------------

bool ShadowTexture_TreeLacksShadowMesh(const WorldObject* node) {
    bool lacks = true;
    // The cast serves forEachNode's signature; the tree is not written to here.
    forEachNode(const_cast<WorldObject*>(node), 0, [&](WorldObject* n) { lacks = lacks && shadowMeshOf(n) == nullptr; });
    return lacks;
}

void ShadowTexture_MeasureTree(WorldObject* root) {
    const FixedVector rootPosition = positionOf(root);
    // The bounds are minimum x and y, then maximum x and y. They are widened and not reset here,
    // so the caller has to set the starting values.
    int32_t* bounds = ShadowScratchBlock.bounds;
    forEachNode(root, 0, [&](WorldObject* node) {
        uint8_t* mesh = shadowMeshOf(node);
        if (mesh == nullptr) return;
        FixedMatrix moved = node->matrix, toLight;
        // Measuring from the root's position keeps the bounds independent of where the model
        // stands; ShadowTexture_Build adds the position back when it finds the centre.
        moved.m[9] = wrapSub(moved.m[9], rootPosition.x);
        moved.m[10] = wrapSub(moved.m[10], rootPosition.y);
        moved.m[11] = wrapSub(moved.m[11], rootPosition.z);
        FixedMath_MultiplyMatrices(&toLight, &moved, &ViewState.lightMatrix);
        forEachPart(mesh, [&](uint8_t*, SpriteVertex* vertices, uint32_t vertexCount, SpriteFace*, uint32_t) {
            for (uint32_t v = 0; v < vertexCount; ++v) {
                SpriteVertex& vertex = vertices[v];
                const FixedVector p = {vertex.x, vertex.y, vertex.z};
                FixedVector light;
                FixedMath_TransformPoint(&light, &p, &toLight);
                vertex.viewX = light.x;
                vertex.viewY = light.y;
                bounds[0] = std::min(bounds[0], light.x);
                bounds[1] = std::min(bounds[1], light.y);
                bounds[2] = std::max(bounds[2], light.x);
                bounds[3] = std::max(bounds[3], light.y);
            }
        });
    });
}

namespace {
struct Light {
    uint32_t elevation, heading;
};
}  // namespace

// Lays one ground point on the field; false abandons the shadow.
static bool fitPoint(ShadowGroundPoint& p, const FieldGridHeader* grid, int32_t extent, Light light) {
    const uint32_t stepV = ShadowAtlasState.cellStepV;
    // A full cell height of stepV stands for 2 x extent on the ground; the conversions between
    // distance and v below all use this ratio.
    const int32_t reach = wrap(2 * int64_t{extent});
    auto move = [&p](const FixedVector& by) {
        p.x = wrapAdd(p.x, by.x);
        p.y = wrapAdd(p.y, by.y);
        p.z = wrapAdd(p.z, by.z);
    };
    auto back = [&p](const FixedVector& by) {
        p.x = wrapSub(p.x, by.x);
        p.y = wrapSub(p.y, by.y);
        p.z = wrapSub(p.z, by.z);
    };
    int32_t surface = 0, d = 0;
    FieldGrid_HeightAt(p.y, p.x, grid, &surface);
    // The point lies above the field: it is moved along the light until it meets the ground, and
    // the distance is kept as the drop for the fade.
    if (surface < p.z) {
        if (FieldGrid_RayHitGroundClamped(light.elevation, light.heading, reach, p.z, p.y, p.x, grid, &d)) {
            p.drop = d;
            move(fromAngles(light.elevation, light.heading, d));
            return true;
        }
        // No ground within reach. A point already at the cell's far edge has no texture left to
        // slide over, so the shadow is given up.
        if (static_cast<uint32_t>(p.vOffset) == stepV) return false;
        p.drop = reach;
        move(fromAngles(light.elevation, light.heading, reach));
        // The search runs back across the light for as far as the remaining texture allows: a
        // vOffset of half of stepV gives a length of extent.
        const int32_t length = wrap((int64_t{stepV} - p.vOffset) * 2 * extent / stepV);
        uint32_t tilt = 0;
        if (!FieldGrid_RayHitGround(0u - 0x4000u - light.elevation, light.heading ^ 0x8000u, length, p.z, p.y, p.x, grid,
                                    &d, &tilt)) {
            return false;
        }
        move(fromAngles(tilt, light.heading ^ 0x8000u, d));
        // Moving the point over the ground has to move its texture position as well, or the
        // picture would stretch: a distance of extent adds half of stepV.
        p.vOffset = wrap(int64_t{p.vOffset} + ((int64_t{d} * stepV / extent) >> 1));
        return p.vOffset <= static_cast<int64_t>(stepV);
    }
    p.drop = 0;
    // The lift to the surface is capped at extent, which bounds the share of the texture worked
    // out from it.
    const uint32_t depth = std::min(static_cast<uint32_t>(surface) - static_cast<uint32_t>(p.z), static_cast<uint32_t>(extent));
    const int64_t dv = (((int64_t{depth} * FixedMath_Cos(light.elevation)) >> 29) * stepV) / extent;
    // If the lift uses no more texture than the point has before it, the point is raised and its v
    // reduced to match.
    if (dv <= p.vOffset) {
        p.vOffset = wrap(p.vOffset - dv);
        p.z = wrap(int64_t{p.z} + depth);
        return true;
    }
    // Otherwise v stops at the cell's edge, and the ground is looked for again from a start moved
    // back against the light by reach. The drop stays 0 in this case.
    p.vOffset = 0;
    back(fromAngles(light.elevation, light.heading, reach));
    if (!FieldGrid_RayHitGroundClamped(light.elevation, light.heading, reach, p.z, p.y, p.x, grid, &d)) return false;
    move(fromAngles(light.elevation, light.heading, d));
    return true;
}

// --- the build --------------------------------------------------------------------------

namespace {
// The share of H and V (in halves), and the u and v offsets in quarters of
// cellStep (4 standing for cellStep - 4096).
struct PointPlan {
    int8_t h, v;
    int8_t u, vq;
};
// The first four points are the corners, the next four the edge middles and the last four lie
// halfway between the centre and the corners. Point 8, for one, sits at centre + H/2 + V/2 with u
// and v a quarter into the cell.
constexpr PointPlan kPoints[12] = {
    {2, 2, 0, 0}, {2, -2, 0, 4}, {-2, 2, 4, 0}, {-2, -2, 4, 4}, {2, 0, 0, 2},  {-2, 0, 4, 2},
    {0, 2, 2, 0}, {0, -2, 2, 4}, {1, 1, 1, 1},  {1, -1, 1, 3},  {-1, 1, 3, 1}, {-1, -1, 3, 3},
};
constexpr uint8_t kFitOrder[12] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 10, 9, 11};
// Corner numbers index kPoints. queuePackets reads one row per reserved packet, so the row count
// and kShadowPacketCount must change together.
constexpr uint8_t kTriangles[14][3] = {{8, 10, 9}, {11, 10, 9}, {8, 10, 6}, {11, 10, 5}, {11, 7, 9},
                                       {8, 4, 9},  {8, 0, 6},   {2, 10, 6}, {2, 10, 5},  {11, 3, 5},
                                       {11, 7, 3}, {1, 7, 9},   {1, 4, 9},  {8, 4, 0}};
}  // namespace

static int32_t quarterOffset(int8_t quarters, uint32_t step) {
    switch (quarters) {
    case 0: return 0;
    case 1: return static_cast<int32_t>(step >> 2);
    case 2: return static_cast<int32_t>(step / 2);
    case 3: return static_cast<int32_t>(3 * (step >> 2));
    // One pixel unit short of the full step, so the far edge does not sample the first texels of
    // the next cell. For a step of 262144 this is 258048.
    default: return static_cast<int32_t>(step - 4096);
    }
}

// H/2 and V/2 are halved per component before the sign is applied.
static FixedVector share(const FixedVector& full, int8_t halves) {
    switch (halves) {
    case 2: return full;
    case 1: return half(full);
    // Halving first keeps the two sides symmetric: 5 gives 2 and -2, whereas halving -5 would give
    // -3.
    case -1: return sub({0, 0, 0}, half(full));
    case -2: return sub({0, 0, 0}, full);
    default: return {0, 0, 0};
    }
}

// The ground points from S, H and V, fitted to the field; false abandons.
static bool placeGroundPoints(const FieldGridHeader* grid, int32_t extent, Light light) {
    ShadowScratchRecord& k = ShadowScratchBlock;
    const int32_t* b = k.bounds;
    // H is half the width of the bounds, a quarter turn from the light's heading, and V is half
    // their height, a quarter turn from its elevation. Centre plus and minus both spans the
    // measured rectangle.
    const FixedVector h = fromAngles(0, light.heading + 0x4000, wrap((int64_t{b[2]} - b[0]) >> 1));
    const FixedVector v = fromAngles(light.elevation + 0x4000, light.heading, wrap((int64_t{b[3]} - b[1]) >> 1));
    for (uint32_t i = 0; i < 12; ++i) {
        const FixedVector at = add(add(k.centre, share(h, kPoints[i].h)), share(v, kPoints[i].v));
        // vOffset starts at the planned place in the cell, and fitPoint may shift it; u is fixed
        // and is added later in queuePackets.
        k.points[i] = {at.x, at.y, at.z, quarterOffset(kPoints[i].vq, ShadowAtlasState.cellStepV), 0, 0};
    }
    // fitPoint changes nothing but the point it is given, so one failure can drop the shadow
    // without anything to undo.
    for (uint8_t i : kFitOrder) {
        if (!fitPoint(k.points[i], grid, extent, light)) return false;
    }
    return true;
}

// Fills the fourteen packets; false (packets given back) when a point lies
// before the focal plane.
static bool queuePackets(RenderPacket* packets, uint32_t tint) {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    RenderPacketVertex corners[12];
    for (uint32_t i = 0; i < 12; ++i) {
        const ShadowGroundPoint& p = ShadowScratchBlock.points[i];
        const FixedVector world = {p.x, p.y, p.z};
        FixedVector view;
        FixedMath_TransformPoint(&view, &world, &ViewState.viewMatrix);
        // Points nearer than the focal plane are refused before they are projected. Lowering the
        // count is enough to give the packets back, since nothing was reserved after them.
        if (view.z < ViewState.focal) {
            ViewState.packetList->count -= kShadowPacketCount;
            return false;
        }
        const uint64_t screen = View_ProjectPoint(&view);
        // The projected x is in the low 32 bits and y in the high 32. Taking 4096 off the view
        // depth brings the shadow slightly nearer than the ground it lies on.
        corners[i] = {static_cast<int32_t>(static_cast<uint32_t>(screen)),
                      static_cast<int32_t>(static_cast<uint32_t>(screen >> 32)),
                      view.x,
                      view.y,
                      static_cast<uint32_t>(view.z) - 4096u,
                      static_cast<int32_t>(s.cellU + static_cast<uint32_t>(quarterOffset(kPoints[i].u, s.cellStep))),
                      static_cast<int32_t>(s.cellV + static_cast<uint32_t>(p.vOffset)),
                      ShadowTexture_GroundColour(tint, p.drop)};
    }
    auto* set = Ptr32_ToPointer<GraphicsTextureSetMetadata>(s.textureSet);
    // s.image must still name the cell being built, which is why ShadowTexture_NextCell runs after
    // the packets are filled.
    packets[0].textureEntry = Ptr32_FromPointer(&set->images[s.image]);
    for (uint32_t t = 0; t < kShadowPacketCount; ++t) {
        // Copies the state shared by the set from the first packet, the one that
        // ShadowTexture_ReservePackets prepared.
        if (t != 0) {
            packets[t].textureId = packets[0].textureId;
            packets[t].textureEntry = packets[0].textureEntry;
            packets[t].renderFlags = packets[0].renderFlags;
            memcpy(packets[t].reserved, packets[0].reserved, sizeof packets[0].reserved);
        }
        for (int corner = 0; corner < 3; ++corner) packets[t].vertex[corner] = corners[kTriangles[t][corner]];
    }
    return true;
}

// The order matters: the tests and the fitting come before packets are reserved, and the cell is
// drawn after they are queued. A build that gives up therefore leaves the cell empty for the next
// model.
void ShadowTexture_Build(WorldObject* node, void* sceneNode) {
    const ShadowAtlasStateWords& s = ShadowAtlasState;
    if (node == nullptr || s.overflow != 0 || s.atlas == 0 || s.textureSet == 0) return;
    // The fit divides by the extent.
    const int32_t extent = node->radius;
    // A tint up to 0x00FFFFFF has an alpha of 0, so its shadow would be invisible.
    if (extent <= 0 || node->tint <= 0x00FFFFFFu) return;
    const FixedVector position = positionOf(node);
    const FixedVector rel = sub(position, ViewEyePosition);
    if (ShadowTexture_TreeLacksShadowMesh(node)) return;
    for (const FixedVector& plane : ViewState.frustum) {
        // A shadow can reach beyond the model, so the model is dropped when it lies more than 2.25
        // radii outside a plane: 9216 for a radius of 4096.
        if ((int64_t{extent} * 9) >> 2 < FixedMath_Dot(&plane, &rel)) return;
    }
    FixedVector view;
    FixedMath_TransformPoint(&view, &position, &ViewState.viewMatrix);
    const uint8_t* sprite = spriteOf(node);
    const int64_t radius = sprite != nullptr ? static_cast<int32_t>(AssetBytes_Get32(sprite, 216)) : 0;
    // The model must lie beyond the focal plane by more than the sprite's radius; without a sprite
    // that radius counts as 0.
    if (!(int64_t{view.z} - ViewState.focal > radius)) return;

    ShadowScratchRecord& k = ShadowScratchBlock;
    // The minima start at the largest value and the maxima near the smallest, so the first vertex
    // measured sets all four.
    k.bounds[0] = k.bounds[1] = 0x7FFFFFFF;
    k.bounds[2] = k.bounds[3] = static_cast<int32_t>(0x80000001u);
    ShadowTexture_MeasureTree(node);
    const int32_t* b = k.bounds;
    // A width or height of 0 would be a division by zero in the scales below.
    if (b[2] <= b[0] || b[3] <= b[1]) {
        if (!emptyExtentLogged) {
            emptyExtentLogged = true;
            Log_Write("shadow texture: model with a shadow extent of 0, shadow skipped");
        }
        return;
    }
    const Light light{ViewState.lightElevation, ViewState.lightHeading};
    // Moves from the model's position to the middle of the bounds, since a model need not be
    // centred on its root: bounds of -100 and 300 have their middle at 100.
    k.centre = sub(sub(position, fromAngles(0, light.heading + 0x4000, wrap((int64_t{b[0]} + b[2]) >> 1))),
                   fromAngles(light.elevation + 0x4000, light.heading, wrap((int64_t{b[1]} + b[3]) >> 1)));
    // The cell projection: light rows 0 and 1 scaled so that the bounds span
    // the cell less the margin.
    const uint64_t room = uint64_t{static_cast<uint32_t>(s.cell - static_cast<uint32_t>(k.margin))} << 24;
    const uint64_t scale[2] = {room / static_cast<uint64_t>(int64_t{b[2]} - b[0]),
                               room / static_cast<uint64_t>(int64_t{b[3]} - b[1])};
    k.cellProjection = ViewState.lightMatrix;
    for (int i = 0; i < 6; ++i) {
        // i / 3 picks the width's scale for the first row and the height's for the second; the
        // third row stays as it is, because drawTree does not use that axis.
        const uint64_t product = static_cast<uint64_t>(int64_t{k.cellProjection.m[i]}) * scale[i / 3];
        k.cellProjection.m[i] = wrap(static_cast<int64_t>(product) >> 28);
    }
    // ShadowTexture_CellMatrix already subtracts the centre, so the projection must not add a
    // position of its own.
    k.cellProjection.m[9] = k.cellProjection.m[10] = k.cellProjection.m[11] = 0;

    const auto* world = static_cast<const WorldContext*>(sceneNode);
    const auto* grid = world != nullptr ? Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid) : nullptr;
    if (!placeGroundPoints(grid, extent, light)) return;
    RenderPacket* packets = ShadowTexture_ReservePackets();
    if (packets == nullptr || !queuePackets(packets, node->tint)) return;
    // Soft parts are drawn and blurred first. The softening rewrites the whole cell, so sharp
    // parts drawn before it would lose their edges.
    if (ShadowTexture_DrawSoftTree(node) != 0) ShadowTexture_Soften();
    ShadowTexture_DrawSharpTree(node);
    ShadowTexture_NextCell();
}
