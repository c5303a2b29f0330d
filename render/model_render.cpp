// Model queueing and model lighting (see model_render.h).
//
// In this file: the colour lanes, the light ramp and the legacy data view,
// the three lighting functions, the per-node view data, the camera-facing
// nodes, the culled queue (cull, detail level, record, face, vertex), the
// unculled queue, and the screen bounds of a tree.
//
// Colours are handled as four 16-bit signed lanes in byte order (blue,
// green, red, alpha; lane 0 lowest): lanes14/13/12 scale a byte by 257 and
// shift it right by 2, 3 or 4; mul is the per-lane high half of the signed
// 16 x 16 product; pack clamps each lane to 0..255.
#include "render/model_render.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "world/world_object.h"

// Turns trees of world objects into lit, projected triangles in the view's packet list. A queue
// walks the tree, collects the dynamic lights near a node, picks a geometry record and visits its
// selected parts; each face then prepares its corners, is tested and is appended with colours and
// texture. Vertices are prepared in place in the mesh data and reused between faces, with marks in
// screenX telling which are done. The node's matrix and directions sit in the shared nodeView, so
// one node must be finished before the next is set up. The view and its packet list must be set
// before queueing.
uint32_t ScenePreviewObjects;

// --- colour lanes -----------------------------------------------------------

static uint64_t lanes(uint32_t colour, int shift) {
    // A full byte gives 255 * 257 = 65535, so 16383, 8191 or 4095 after a shift by 2, 3 or 4: each
    // stays positive as a signed lane.
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) out |= uint64_t{((colour >> (8 * i) & 0xFF) * 257) >> shift} << (16 * i);
    return out;
}
static int16_t lane(uint64_t v, int i) { return static_cast<int16_t>(static_cast<uint16_t>(v >> (16 * i))); }
static uint64_t put(uint64_t v, int i, int32_t value) {
    return v | uint64_t{static_cast<uint16_t>(value)} << (16 * i);
}
static uint64_t mul(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    // Each product loses scale: 16383 * 16383 gives 4095, a quarter of the input. The shading
    // functions choose their lane shifts to allow for this.
    for (int i = 0; i < 4; ++i) out = put(out, i, (int32_t{lane(a, i)} * lane(b, i)) >> 16);
    return out;
}
static uint64_t addWrap(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) out = put(out, i, lane(a, i) + lane(b, i));
    return out;
}
static uint64_t addSigned(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) out = put(out, i, std::clamp(lane(a, i) + lane(b, i), -32768, 32767));
    return out;
}
// Eight separate unsigned bytes, each sum limited to 255.
static uint64_t addBytes(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i) {
        // The two bytes of a 16-bit lane do not carry into each other: 0x01F0 + 0x0020 gives
        // 0x01FF, not 0x0210.
        const uint64_t sum = (a >> (8 * i) & 0xFF) + (b >> (8 * i) & 0xFF);
        out |= std::min<uint64_t>(sum, 0xFF) << (8 * i);
    }
    return out;
}
static uint32_t pack(uint64_t v) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= static_cast<uint32_t>(std::clamp<int32_t>(lane(v, i), 0, 255)) << (8 * i);
    return out;
}

// --- light ramp and legacy data view ------------------------------------------------

static constexpr uint64_t rampRow(uint32_t row) {
    uint64_t v = 0;
    // The directional shading starts from row 136 and the shading by position from row 682. Below
    // 136 the light falls in steps of 128: row 8 is 16383, row 72 is 8191, row 135 is 127 and row
    // 136 is 0. Rows 618 to 746 fall the same way, with 8191 at the middle row 682.
    if (row <= 8) v = 16383;
    else if (row <= 135) v = 16383 - 128 * (row - 8);
    else if (row <= 272) v = 0;
    else if (row <= 281) v = 16383;
    else if (row <= 408) v = 16383 - 128 * (row - 281);
    else if (row == 409) v = 0;
    else if (row <= 537) v = 127 + 128 * (row - 410);
    else if (row <= 618) v = 16383;
    else if (row <= 745) v = 16383 - 128 * (row - 618);
    return v | v << 16 | v << 32 | uint64_t{16384} << 48;
}
static constexpr auto buildRamp() {
    struct Table {
        uint64_t rows[kLightRampRows];
    } t{};
    for (uint32_t r = 0; r < kLightRampRows; ++r) t.rows[r] = rampRow(r);
    return t;
}
static constexpr auto kRamp = buildRamp();
const std::array<uint64_t, kLightRampRows> LightRampTable = [] {
    std::array<uint64_t, kLightRampRows> rows{};
    for (uint32_t r = 0; r < kLightRampRows; ++r) rows[r] = kRamp.rows[r];
    return rows;
}();

// The two vectors ModelLighting_ShadeVertexPoint works with, bound in the view.
static FixedVector pointLightMinusVertex;
static FixedVector pointViewNormal;
static const uint8_t kEightNineties[8] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};

namespace {
struct LegacyRange {
    uint32_t first, end;
    const void* data;  // null: zero bytes
};
}  // namespace

static const LegacyRange* legacyRanges() {
    // The calls below fill exactly 27 entries: 7, then 18 single words, then 2. Another range
    // needs a larger array here and a larger count in legacyByte.
    static LegacyRange ranges[27];
    static bool built = false;
    if (!built) {
        built = true;
        uint32_t n = 0;
        auto add = [&](uint32_t first, uint32_t bytes, const void* data) { ranges[n++] = {first, first + bytes, data}; };
        // The ranges join without gaps and point at the variables themselves, so a read sees
        // current values. The ramp ends at 0x4CAD60 + 6552 = 0x4CC6F8, where the next range
        // begins.
        add(0x4C6D54, 16384, DynamicLightNearList);
        add(0x4CAD54, 4, &DynamicLightNearCount);
        add(0x4CAD58, 8, kEightNineties);
        add(0x4CAD60, 6552, kRamp.rows);
        add(0x4CC6F8, 12, &pointLightMinusVertex);
        add(0x4CC704, 12, &pointViewNormal);
        add(0x4CC710, 0x4CCE00 - 0x4CC710, nullptr);
        const uint32_t* words = &ShadowAtlasState.size;
        for (uint32_t i = 0; i < 18; ++i) add(0x4CCE00 + 4 * i, 4, words + i);
        add(0x4CCE48, 424, &ShadowScratchBlock);
        add(0x4CCFF0, 0x4CD1A0 - 0x4CCFF0, nullptr);
    }
    return ranges;
}

static uint8_t legacyByte(uint32_t address) {
    const LegacyRange* ranges = legacyRanges();
    for (uint32_t i = 0; i < 27; ++i) {
        if (address < ranges[i].first || address >= ranges[i].end) continue;
        if (ranges[i].data == nullptr) return 0;
        return static_cast<const uint8_t*>(ranges[i].data)[address - ranges[i].first];
    }
    return 0;
}

uint64_t LegacyData_ReadQword(uint32_t address) {
    // The last start allowed is 8 bytes before the end of the ranges. Going byte by byte lets one
    // qword span two of them: at 0x4CAD54 the near count fills the low half and 0x90 bytes the
    // high half.
    if (address < 0x4C6D54 || address > 0x4CD198) return 0;
    uint64_t out = 0;
    for (uint32_t k = 0; k < 8; ++k) out |= uint64_t{legacyByte(address + k)} << (8 * k);
    return out;
}

// A ramp row; rows outside the table read the data that lay around it.
static uint64_t readRamp(int32_t row) {
    if (row >= 0 && row < static_cast<int32_t>(kLightRampRows)) return kRamp.rows[row];
    // The wrapping product also steps backwards: row -1 reads 0x4CAD58, eight 0x90 bytes, and row
    // 819 reads 0x4CC6F8, the light vector of the point shading. Rows beyond the mapped ranges
    // give 0.
    return LegacyData_ReadQword(0x4CAD60u + static_cast<uint32_t>(row) * 8u);
}

// --- lighting -------------------------------------------------------------------------

static bool scaleZeroLogged;
void ModelLighting_ResetMessages() { scaleZeroLogged = false; }

// The near lights whose current sphere holds the view position, added byte
// by byte.
static uint64_t addNearLights(uint64_t acc, const FixedVector* viewPosition) {
    const uint32_t count = std::min(DynamicLightNearCount, kDynamicLightCount);
    for (uint32_t i = 0; i < count; ++i) {
        const DynamicLight& light = DynamicLightNearList[i];
        if (light.radius == 0) continue;
        const int32_t row =
            DynamicLights_FalloffRow(light.radiusSquared, int64_t{viewPosition->x} - light.x,
                                     int64_t{viewPosition->y} - light.y, int64_t{viewPosition->z} - light.z);
        if (row < 0) continue;
        acc = addBytes(acc, mul(lanes(light.colour, 2), LightFalloffTable[row]));
    }
    return acc;
}

static uint32_t shadeWithRow(uint64_t row, uint32_t vertexColour, const FixedVector* viewPosition, uint32_t ambient,
                             uint32_t light, uint32_t tint) {
    // One lane with white light, tint and vertex colour, no ambient and no near light: a ramp
    // value of 16383 gives 4095, the tint makes it 1023 and the vertex colour 255. White ambient
    // alone, 4095 from its shift by 4, also ends at 255. Near lights are added after the tint, so
    // the vertex colour filters them but the tint does not.
    uint64_t acc = addWrap(mul(row, lanes(light, 2)), lanes(ambient, 4));
    acc = mul(lanes(tint, 2), acc);
    acc = addNearLights(acc, viewPosition);
    return pack(mul(acc, lanes(vertexColour, 2)));
}

uint32_t ModelLighting_ShadeVertexDirectional(uint32_t vertexColour, const FixedVector* viewPosition, int32_t rampRow,
                                              uint32_t ambient, uint32_t light, const FixedVector* lightDirection,
                                              uint32_t tint, const FixedVector* normal) {
    // A dot of -0x10000000 shifts to -128 and, from the 136 that lightVertex passes, picks row 8,
    // full light; a dot of 0 picks row 136, the first dark one.
    const int32_t d = FixedMath_DotShift12(lightDirection, normal) >> 21;
    return shadeWithRow(readRamp(rampRow + d), vertexColour, viewPosition, ambient, light, tint);
}

uint32_t ModelLighting_ShadeVertex(uint32_t vertexColour, const FixedVector* viewPosition, int32_t lightingScale,
                                   uint32_t sphericalAmbient, uint32_t sphericalLight,
                                   const FixedVector* lightDirection, uint32_t tint, const FixedVector* vertex) {
    const int32_t dot = FixedMath_DotShift12(lightDirection, vertex);
    uint64_t row = 0;
    if (lightingScale == 0) {
        if (!scaleZeroLogged) {
            scaleZeroLogged = true;
            Log_Write("model lighting: model resource with lighting scale 0, using row 0");
        }
        row = readRamp(682);
    } else if (!(lightingScale == -1 && dot == INT32_MIN)) {
        // INT32_MIN / -1 would overflow, so that one case leaves the row at zero. Otherwise the
        // quotient moves the row about the half-lit 682: -32768 gives row 618, full light, and
        // 32768 gives row 746, none.
        row = readRamp(682 + ((dot / lightingScale) >> 9));
    }
    return shadeWithRow(row, vertexColour, viewPosition, sphericalAmbient, sphericalLight, tint);
}

uint32_t ModelLighting_ShadeVertexPoint(uint32_t vertexColour, const FixedVector* viewPosition, uint32_t ambient,
                                        uint32_t tint, const FixedVector* normal, const FixedMatrix* modelToView) {
    // The normal is turned to view space, where the light positions are. Both working vectors are
    // file statics because LegacyData_ReadQword exposes their bytes, so a ramp row past the table
    // can read them.
    FixedMath_RotateVector(&pointViewNormal, normal, modelToView);
    // Two lanes at shift 3 give 8191 * 8191 >> 16 = 1023, which a white vertex colour brings to
    // 255. The ambient's own alpha is replaced by 255, and the tint acts on this ambient term, not
    // on the lights added below.
    uint64_t acc = mul(lanes(ambient | 0xFF000000u, 3), lanes(tint, 3));
    const uint32_t count = std::min(DynamicLightNearCount, kDynamicLightCount);
    for (uint32_t i = 0; i < count; ++i) {
        const DynamicLight& light = DynamicLightNearList[i];
        if (light.radius == 0) continue;
        FixedVector& diff = pointLightMinusVertex;
        diff = {static_cast<int32_t>(static_cast<uint32_t>(light.x) - static_cast<uint32_t>(viewPosition->x)),
                static_cast<int32_t>(static_cast<uint32_t>(light.y) - static_cast<uint32_t>(viewPosition->y)),
                static_cast<int32_t>(static_cast<uint32_t>(light.z) - static_cast<uint32_t>(viewPosition->z))};
        const __int128 dd = __int128{diff.x} * diff.x + __int128{diff.y} * diff.y + __int128{diff.z} * diff.z;
        if (!(dd < light.radiusSquared)) continue;
        // With radiusSquared 2^30, t runs from 1024 at the light to almost 9216 at the rim, and
        // share from 2^15 * 9 / 1024 = 288 down to 32. c then scales share to the falloff row,
        // 0x10000000 leaving it as it is. A very small sphere can make t 0, which must not reach
        // the division.
        const auto t = static_cast<uint32_t>(static_cast<uint64_t>((__int128{light.radiusSquared} + 8 * dd) >> 20));
        if (t == 0) continue;
        FixedVector unit;
        FixedMath_Normalize(&unit, &diff);
        const int32_t c = std::max(FixedMath_DotShift12(&unit, &pointViewNormal), 0);
        const uint64_t share = uint64_t{static_cast<uint32_t>(static_cast<uint64_t>(light.radiusSquared >> 15))} * 9 / t;
        const __int128 w = (__int128{share} * c) >> 28;
        const int32_t row = static_cast<int32_t>(std::min<__int128>(w, 511));
        // Saturating, since several strong lights could otherwise wrap a lane into negative
        // values, which pack turns to 0.
        acc = addSigned(acc, mul(LightFalloffTable[row], lanes(light.colour, 2)));
    }
    return pack(mul(lanes(vertexColour, 2), acc));
}

// --- per-node view data ------------------------------------------------------------------

namespace {
// Filled by setUpNode for the node being walked. The directions are in model space so that stored
// normals can be used without turning each one.
struct NodeView {
    FixedMatrix modelToView;
    FixedVector eyeDirection;    // model space: from the eye towards the node, unit
    FixedVector lightDirection;  // model space
};
NodeView nodeView;
}  // namespace

static FixedVector positionOf(const WorldObject* node) {
    return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
}
static int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static FixedVector fromEye(const WorldObject* node) {
    const FixedVector p = positionOf(node);
    return {wrapSub(p.x, ViewEyePosition.x), wrapSub(p.y, ViewEyePosition.y), wrapSub(p.z, ViewEyePosition.z)};
}

static void setUpNode(const WorldObject* node) {
    FixedMath_MultiplyMatrices(&nodeView.modelToView, &node->matrix, &ViewState.viewMatrix);
    const FixedVector rel = fromEye(node);
    FixedVector unit;
    FixedMath_Normalize(&unit, &rel);
    FixedMath_RotateVectorTransposed(&nodeView.eyeDirection, &node->matrix, &unit);
    FixedMath_RotateVectorTransposed(&nodeView.lightDirection, &node->matrix, &ViewState.lightDirection);
}

// --- geometry walks ----------------------------------------------------------------------

static uint32_t word(const void* base, uint64_t offset) { return AssetBytes_Get32(base, offset); }
static int32_t sword(const void* base, uint64_t offset) { return static_cast<int32_t>(word(base, offset)); }

static const uint8_t* spriteOf(const WorldObject* node) { return Ptr32_ToPointer<const uint8_t>(node->mesh); }
static int32_t spriteRadius(const uint8_t* sprite) { return sprite != nullptr ? sword(sprite, 216) : 0; }

// The sprite's record `index` (0 first), following the byte sizes the
// loader checked.
static uint8_t* geometryRecord(const uint8_t* sprite, uint32_t index) {
    // Records follow one another from byte 512, each starting with its own size in bytes. The
    // index is not checked here; the callers keep it below the count at 176.
    auto* record = const_cast<uint8_t*>(sprite) + 512;
    for (uint32_t i = 0; i < index; ++i) record += word(record, 0);
    return record;
}

static SpriteVertex* vertexOf(const SpriteFaceCorner& corner) { return Ptr32_ToPointer<SpriteVertex>(corner.vertex); }

template <class Fn>
static void forEachSelectedPart(uint8_t* record, const WorldObject* node, Fn&& fn) {
    const uint32_t parts = word(record, 4);
    uint8_t* part = record + 32;
    for (uint32_t p = 0; p < parts; ++p, part += word(part, 0)) {
        if ((word(part, 4) & static_cast<uint32_t>(node->word68)) == 0) continue;
        // Done after turnForRecord has run, so that the matrix and directions include the turn
        // towards the camera.
        setUpNode(node);
        auto* vertices = reinterpret_cast<SpriteVertex*>(part + 32);
        const uint32_t vertexCount = word(part, 8), faceCount = word(part, 12);
        // The vertices belong to the mesh, so screen points left by an earlier walk must be
        // dropped. The mark makes the prepare routines place a vertex once for this node, when a
        // face first needs it.
        for (uint32_t v = 0; v < vertexCount; ++v) vertices[v].screenX = static_cast<int32_t>(0x80000000u);
        auto* faces = reinterpret_cast<SpriteFace*>(vertices + vertexCount);
        for (uint32_t f = 0; f < faceCount; ++f) fn(&faces[f]);
    }
}

static bool triangleOnScreen(const SpriteVertex* a, const SpriteVertex* b, const SpriteVertex* c) {
    const ViewStateRecord& v = ViewState;
    if (a->screenX < v.clipLeft && b->screenX < v.clipLeft && c->screenX < v.clipLeft) return false;
    if (a->screenX >= v.clipRight && b->screenX >= v.clipRight && c->screenX >= v.clipRight) return false;
    if (a->screenY < v.clipTop && b->screenY < v.clipTop && c->screenY < v.clipTop) return false;
    if (a->screenY >= v.clipBottom && b->screenY >= v.clipBottom && c->screenY >= v.clipBottom) return false;
    return true;
}

// Appends the face's packet with its colours; false when the list is full.
static bool addPacket(const SpriteFace* face, SpriteVertex* const corners[3]) {
    RenderPacketList* list = ViewState.packetList;
    if (list == nullptr) return false;
    // The corners go in reversed, and the colours in the same order. The colours are handed over
    // at once because a later face may relight a shared vertex and overwrite litColour.
    if (RenderPacketList_AddTriangle(face->flags, face, corners[2], corners[1], corners[0], list) != 0) return false;
    RenderPacketList_SetVertexColours(corners[2]->litColour, corners[1]->litColour, corners[0]->litColour, list);
    return true;
}

// The texture-set entry for a slot (compared unsigned: slot -1, none, and
// slots past the set pick nothing), or null.
static const void* textureEntry(const WorldObject* node, uint32_t slot) {
    const uint8_t* set = Ptr32_ToPointer<const uint8_t>(node->texture);
    if (set == nullptr) return nullptr;
    // Slot 2 with frame 3 reads entry 5, at byte 8 + 160. Slot and sum are both checked, since the
    // sum may wrap: slot -1 with frame 1 gives 0.
    const uint32_t count = word(set, 4), framed = slot + node->textureFrame;
    if (slot >= count || framed >= count) return nullptr;
    return set + 8 + 32ull * framed;
}

// The word `which` of the texture table's entry `index`, or `none`.
static int32_t textureId(const WorldObject* node, uint32_t index, uint32_t which, int32_t none) {
    const uint8_t* table = Ptr32_ToPointer<const uint8_t>(node->palette);
    if (table == nullptr || index >= word(table, 176)) return none;
    return sword(table, 512 + 8ull * index + 4 * which);
}

static void lightVertex(const WorldObject* node, const SpriteFace* face, SpriteVertex* vertex, bool unculled) {
    vertex->preparedFlags = face->flags & 0x8E00;
    const FixedVector view = {vertex->viewX, vertex->viewY, vertex->viewZ};
    const bool faceNormal = (face->flags & 0x8000) != 0;
    const FixedVector normal = faceNormal ? FixedVector{face->normalX, face->normalY, face->normalZ}
                                          : FixedVector{vertex->normalX, vertex->normalY, vertex->normalZ};
    const uint32_t* colours = ViewState.lightColours;
    // The order decides: 0x200 takes the tint unlit, without the vertex colour, and wins over the
    // rest. Next, an unculled model takes the point lighting, so 0x800, the lighting by position,
    // counts for culled models alone. Culled faces with neither bit are lit by their normal.
    if ((face->flags & 0x200) != 0) {
        vertex->litColour = unculled ? node->tint | 0x00FFFFFFu : node->tint;
    } else if (unculled) {
        vertex->litColour =
            ModelLighting_ShadeVertexPoint(vertex->colour, &view, colours[2], node->tint, &normal, &nodeView.modelToView);
    } else if ((face->flags & 0x800) != 0) {
        const FixedVector position = {vertex->x, vertex->y, vertex->z};
        vertex->litColour = ModelLighting_ShadeVertex(vertex->colour, &view, sword(spriteOf(node), 224), colours[0],
                                                      colours[1], &nodeView.lightDirection, node->tint, &position);
    } else {
        vertex->litColour = ModelLighting_ShadeVertexDirectional(vertex->colour, &view, 136, colours[2], colours[3],
                                                                 &nodeView.lightDirection, node->tint, &normal);
    }
}

static void storeView(SpriteVertex* vertex, const FixedVector& view) {
    vertex->viewX = view.x;
    vertex->viewY = view.y;
    vertex->viewZ = view.z;
}
static void storeScreen(SpriteVertex* vertex, const FixedVector& view) {
    const uint64_t screen = View_ProjectPoint(&view);
    vertex->screenX = static_cast<int32_t>(static_cast<uint32_t>(screen));
    vertex->screenY = static_cast<int32_t>(static_cast<uint32_t>(screen >> 32));
}

static bool relight(const SpriteFace* face, const SpriteVertex* vertex) {
    // Bit 0x8000 lights by the face's own normal, so such a face cannot take over a colour
    // computed for another.
    return vertex->preparedFlags != (face->flags & 0x8E00) || (face->flags & 0x8000) != 0;
}

static void prepareVertex(const WorldObject* node, const SpriteFace* face, SpriteVertex* vertex) {
    if (vertex->screenX == static_cast<int32_t>(0x80000000u)) {
        // The stretch lifts the upper half and fills the seam; the stored
        // position stays as it is.
        const uint32_t half = static_cast<uint32_t>(node->word188) >> 1;
        // With word188 = 5, half is 2: a vertex at z 0 goes to 2, one at z 10 to 14, and one below
        // 0 stays. Doubling the half drops the odd unit and keeps the seam exactly midway.
        FixedVector p = {vertex->x, vertex->y, vertex->z};
        if (p.z == 0) p.z = static_cast<int32_t>(half);
        else if (p.z > 0) p.z = static_cast<int32_t>(static_cast<uint32_t>(p.z) + 2 * half);
        if ((node->flags & 0x800) != 0) {
            // word192 is a factor with 12 fraction bits, 4096 leaving the size unchanged. It comes
            // after the stretch, so the stretch is scaled too.
            const int64_t scale = static_cast<int32_t>(node->word192);
            p = {static_cast<int32_t>((p.x * scale) >> 12), static_cast<int32_t>((p.y * scale) >> 12),
                 static_cast<int32_t>((p.z * scale) >> 12)};
        }
        FixedVector view;
        FixedMath_TransformPoint(&view, &p, &nodeView.modelToView);
        storeView(vertex, view);
        storeScreen(vertex, view);
    } else if (!relight(face, vertex)) {
        return;
    }
    lightVertex(node, face, vertex, false);
}

// --- the culled queue --------------------------------------------------------------------

static void emitFace(int32_t threshold, const SpriteFace* face, const WorldObject* node) {
    // A face with bit 0x400 skips the back-face test. For the others eyeDirection runs to the
    // node's position, not to the face, so the limit is the threshold queueModel derives from
    // radius over distance; a limit of 0 could drop visible faces near the outline.
    if ((face->flags & 0x400) == 0) {
        const FixedVector normal = {face->normalX, face->normalY, face->normalZ};
        if (FixedMath_DotShift12(&normal, &nodeView.eyeDirection) >= threshold) return;
    }
    SpriteVertex* corners[3];
    for (int k = 0; k < 3; ++k) {
        corners[k] = vertexOf(face->corner[k]);
        prepareVertex(node, face, corners[k]);
        // A corner nearer than the focal plane has no sound screen point
        // (it projects far off the screen, or to its corner): the face is
        // left out, as the terrain and the unculled models leave theirs. The
        // node's own test does not keep such corners away: a model's faces
        // may reach beyond the radius its mesh gives.
        if (corners[k]->viewZ < ViewState.focal) return;
    }
    if (!triangleOnScreen(corners[0], corners[1], corners[2])) return;
    if (!addPacket(face, corners)) return;
    RenderPacketList* list = ViewState.packetList;
    // Texture and scroll offsets apply to the packet just added, so they must follow a successful
    // addPacket. The scroll tests compare the slot before the frame is added.
    const auto slot = static_cast<uint32_t>(face->textureSlot);
    RenderPacketList_SetTexture(textureId(node, face->flags & 0x1FF, 0, -1), textureEntry(node, slot), list);
    if ((node->flags & kObjectScroll) != 0 && slot == node->scrollTexture) {
        RenderPacketList_OffsetLast(node->scrollOffsets[1], node->scrollOffsets[0], list);
    } else if ((node->flags & kObjectScroll2) != 0 && slot == node->scrollTexture2) {
        RenderPacketList_OffsetLast(node->scrollOffsets2[1], node->scrollOffsets2[0], list);
    }
}

// Both camera-facing forms rewrite the rotation only: the node keeps its
// position and its angle words.
void ModelNode_TurnAxisToCamera(WorldObject* node) {
    // The eye-to-node vector is turned by the node's pitch and roll to find the heading to use;
    // pitch and roll then go into the matrix unchanged. Angles have 16 bits, 0x4000 being a
    // quarter turn: h = 0xE000 wraps to 0x2000.
    FixedVector d;
    FixedMath_RotatePointByAngles(&d, node->matrix.m[9] - ViewEyePosition.x, node->matrix.m[10] - ViewEyePosition.y,
                                  node->matrix.m[11] - ViewEyePosition.z, 0, static_cast<uint32_t>(node->pitch),
                                  static_cast<uint32_t>(node->roll) - 0x8000);
    const uint32_t h = static_cast<uint32_t>(FixedMath_Atan2(d.y, d.x));
    FixedMath_MatrixFromAngles(&node->matrix, (h + 0x4000) & 0xFFFF, static_cast<uint32_t>(node->pitch),
                               static_cast<uint32_t>(node->roll));
}

void ModelNode_TurnToCamera(WorldObject* node) {
    const FixedVector d = {node->matrix.m[9] - ViewEyePosition.x, node->matrix.m[10] - ViewEyePosition.y,
                           node->matrix.m[11] - ViewEyePosition.z};
    const uint64_t angles = FixedMath_AnglesOfVector(&d);
    const uint32_t heading = static_cast<uint32_t>(angles >> 32);
    const uint32_t elevation = static_cast<uint32_t>(angles);
    const uint32_t turned = (heading + 0x8000) & 0xFFFF;
    FixedMath_MatrixFromAngles(&node->matrix, turned, 0u - elevation, turned);
}

static void turnForRecord(const uint8_t* record, WorldObject* node) {
    const uint32_t flags = word(record, 12);
    // With both bits set the second turn wins: it works from the node's position, which the first
    // leaves alone.
    if ((flags & 1) != 0) ModelNode_TurnAxisToCamera(node);
    if ((flags & 2) != 0) ModelNode_TurnToCamera(node);
}

static void queueRecord(int32_t threshold, uint8_t* record, WorldObject* node) {
    // The turn serves this view alone: matrix and angles are put back so that later walks, such as
    // the screen bounds, see the node as it was.
    const FixedMatrix matrix = node->matrix;
    const int32_t angles[3] = {node->roll, node->pitch, node->heading};
    turnForRecord(record, node);
    forEachSelectedPart(record, node, [&](const SpriteFace* face) { emitFace(threshold, face, node); });
    node->matrix = matrix;
    node->roll = angles[0];
    node->pitch = angles[1];
    node->heading = angles[2];
}

// Trees deeper than this are cut (a damaged tree could link in a circle).
static constexpr int kTreeDepth = 64;

template <class Fn>
static void forEachChild(const WorldObject* node, Fn&& fn) {
    const uint32_t children = std::min<uint32_t>(node->childCount, 6);
    for (uint32_t i = 0; i < children; ++i) {
        if (WorldObject* child = Ptr32_ToPointer<WorldObject>(node->children[i])) fn(child);
    }
}

static void queueModel(WorldObject* node, int depth) {
    if (node == nullptr || depth > kTreeDepth) return;
    const FixedVector rel = fromEye(node);
    // Cleared before the tests, so a node that fails them does not keep the mark of an earlier
    // walk.
    node->flags &= ~kObjectDrawn;
    const uint8_t* sprite = spriteOf(node);
    const int64_t radius = spriteRadius(sprite), stretch = static_cast<int32_t>(node->word188);
    bool draw = sprite != nullptr;
    // The plane normals point outwards, so a large d is outside. Beyond node->radius the whole
    // subtree is given up; beyond the mesh's own radius just this mesh is, and the children are
    // still visited. The stretch widens both limits.
    for (const FixedVector& plane : ViewState.frustum) {
        const int32_t d = FixedMath_Dot(&plane, &rel);
        if (d > node->radius + stretch) return;
        if (d > stretch + radius) draw = false;
    }
    const uint64_t t = FixedMath_Length3(rel.x, rel.y, rel.z);
    // Radius over distance with 28 fraction bits: radius 1 at distance 4 gives 0x04000000. With
    // the eye inside the sphere, or at distance 0, the ratio is held at 1, 0x10000000, which also
    // avoids the division by zero.
    const auto threshold = static_cast<int32_t>(
        t == 0 || radius > static_cast<int64_t>(t) ? 0x10000000u
                                         : static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(radius)} << 28) / t));
    const FixedVector position = positionOf(node);
    FixedVector view;
    FixedMath_TransformPoint(&view, &position, &ViewState.viewMatrix);
    // A node positioned at or before the focal plane ends its subtree here; a mesh whose sphere
    // merely reaches the plane is skipped while its children go on.
    if (view.z <= ViewState.focal) return;
    if (int64_t{view.z} - ViewState.focal <= radius) draw = false;
    if (draw && word(sprite, 176) != 0) {
        node->flags |= kObjectDrawn;
        // Must run before the faces are queued: their shading reads the near list collected here
        // for the mesh's sphere.
        DynamicLights_CollectNear(static_cast<int32_t>(radius), view.z, view.y, view.x);
        const uint32_t count = word(sprite, 176);
        uint32_t index = 0;
        // With a detail distance of 1000, a depth of 1500 takes record 1 and a depth of 2002 takes
        // record 2, as 2002 >> 1 = 1001. A mesh with fewer records stays at its last, and records
        // past the third are not chosen.
        if (ModelDetailDistance < static_cast<uint32_t>(view.z) && count > 1) {
            index = 1;
            if (ModelDetailDistance < static_cast<uint32_t>(view.z >> 1) && count != 2) index = 2;
        }
        queueRecord(threshold, geometryRecord(sprite, index), node);
    }
    forEachChild(node, [&](WorldObject* child) { queueModel(child, depth + 1); });
}

void ModelRender_QueueModel(WorldObject* node) { queueModel(node, 0); }

// --- the unculled queue ------------------------------------------------------------------

// Refuses (false) a vertex behind the focal plane, kept marked 0x7FFFFFFF.
static bool prepareVertexUnculled(const WorldObject* node, const SpriteFace* face, SpriteVertex* vertex) {
    // Neither stretch nor scale is applied here, unlike in prepareVertex. screenX has three
    // states: 0x80000000 is not yet placed, 0x7FFFFFFF is refused, which fails later faces at
    // once, and other values are placed points whose colour may need redoing.
    if (vertex->screenX == static_cast<int32_t>(0x80000000u)) {
        const FixedVector p = {vertex->x, vertex->y, vertex->z};
        FixedVector view;
        FixedMath_TransformPoint(&view, &p, &nodeView.modelToView);
        storeView(vertex, view);
        if (view.z < ViewState.focal) {
            vertex->screenX = 0x7FFFFFFF;
            return false;
        }
        storeScreen(vertex, view);
    } else if (vertex->screenX == 0x7FFFFFFF) {
        return false;
    } else if (!relight(face, vertex)) {
        return true;
    }
    lightVertex(node, face, vertex, true);
    return true;
}

static void emitFaceUnculled(const SpriteFace* face, const WorldObject* node) {
    SpriteVertex* corners[3];
    for (int k = 0; k < 3; ++k) {
        corners[k] = vertexOf(face->corner[k]);
        if (!prepareVertexUnculled(node, face, corners[k])) return;
    }
    if (!triangleOnScreen(corners[0], corners[1], corners[2])) return;
    if (!addPacket(face, corners)) return;
    const auto slot = static_cast<uint32_t>(face->textureSlot);
    const void* entry = face->textureSlot != -1 ? textureEntry(node, slot) : nullptr;
    // Takes word 1 of the table entry, or 0 where there is none, while the culled queue takes word
    // 0 or -1. The mask drops face bits 0x200 to 0x8000 from the index.
    RenderPacketList_SetTexture(textureId(node, face->flags & ~0xFE00u, 1, 0), entry, ViewState.packetList);
}

static void queueModelUnculled(WorldObject* node, int depth) {
    if (node == nullptr || depth > kTreeDepth) return;
    node->flags |= kObjectDrawn;
    const uint8_t* sprite = spriteOf(node);
    if (sprite != nullptr) {
        auto mid = [&](uint32_t at) {
            return static_cast<int32_t>((int64_t{sword(sprite, at)} + sword(sprite, at + 4)) >> 1);
        };
        auto extent = [&](uint32_t at) {
            return static_cast<int32_t>(static_cast<uint32_t>(sword(sprite, at + 4)) - static_cast<uint32_t>(sword(sprite, at)));
        };
        const FixedVector centre = {mid(192), mid(200), mid(208)};
        FixedVector view;
        FixedMath_TransformPoint(&view, &centre, &ViewState.viewMatrix);
        const auto radius = static_cast<int32_t>(FixedMath_Length3(extent(192), extent(200), extent(208)) >> 1);
        DynamicLights_CollectNear(radius, view.z, view.y, view.x);
        // A node whose current record is not set draws its first.
        uint8_t* record = Ptr32_ToPointer<uint8_t>(node->word160);
        if (record == nullptr && word(sprite, 176) != 0) record = geometryRecord(sprite, 0);
        if (record != nullptr) {
            // No matrix is saved here: a turned record leaves the camera-facing rotation in the
            // node, with its position unchanged.
            turnForRecord(record, node);
            forEachSelectedPart(record, node, [&](const SpriteFace* face) { emitFaceUnculled(face, node); });
        }
    }
    forEachChild(node, [&](WorldObject* child) { queueModelUnculled(child, depth + 1); });
}

void ModelRender_QueueModelUnculled(WorldObject* node) { queueModelUnculled(node, 0); }

// --- screen bounds -----------------------------------------------------------------------

static void screenBounds(int32_t* bounds, WorldObject* node, int depth) {
    if (node == nullptr || depth > kTreeDepth) return;
    const uint8_t* sprite = spriteOf(node);
    // Radius 0, no records, or bit 4 in the first record's flags keep a mesh out of the bounds;
    // its children are still visited.
    if (sprite != nullptr && spriteRadius(sprite) != 0 && word(sprite, 176) != 0 &&
        (word(geometryRecord(sprite, 0), 12) & 4) == 0) {
        FixedMatrix modelToView;
        FixedMath_MultiplyMatrices(&modelToView, &node->matrix, &ViewState.viewMatrix);
        for (int c = 0; c < 8; ++c) {
            const FixedVector corner = {sword(sprite, 192 + ((c & 1) != 0 ? 4 : 0)),
                                        sword(sprite, 200 + ((c & 2) != 0 ? 4 : 0)),
                                        sword(sprite, 208 + ((c & 4) != 0 ? 4 : 0))};
            FixedVector view;
            FixedMath_TransformPoint(&view, &corner, &modelToView);
            if (view.z <= ViewState.focal) continue;
            const uint64_t screen = View_ProjectPoint(&view);
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(screen)) >> 12;
            const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(screen >> 32)) >> 12;
            // The bounds are x min, y min, x max, y max in whole pixels and only ever widen. The
            // caller must start them inverted, minima high and maxima low; they come back
            // unchanged when no corner counts.
            bounds[0] = std::min(bounds[0], x);
            bounds[1] = std::min(bounds[1], y);
            bounds[2] = std::max(bounds[2], x);
            bounds[3] = std::max(bounds[3], y);
        }
    }
    forEachChild(node, [&](WorldObject* child) { screenBounds(bounds, child, depth + 1); });
}

void ModelRender_ScreenBounds(int32_t* bounds, WorldObject* node) { screenBounds(bounds, node, 0); }
