// Model queueing and model lighting against a slow, obvious reference that
// builds every packet from the formulas face by face (no vertex cache), the
// edge cases of culling, detail and lighting, screen bounds, a small frame
// against the rasteriser's reference, and the offscreen render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/screenshot.h"
#include "data/sprite_asset.h"
#include "render/dynamic_lights.h"
#include "render/model_image.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/raster.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/sprite_geometry.h"
#include "tests/render/model_support.h"
#include "world/world_object.h"

namespace {

// --- the reference -----------------------------------------------------------------

int32_t Lane(uint32_t colour, int i, int shift) { return int32_t(((colour >> (8 * i)) & 0xFF) * 257) >> shift; }
// Keeps the low 16 bits and reads them as signed, so 40000 comes back as -25536. The lighting
// lanes are modelled as 16-bit values that wrap; they do not saturate.
int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// The three products are summed in 64 bits before the shift, since a light of scale 2^28 times a
// normal of scale 4096 overflows 32 bits. The shift rounds towards minus infinity, and the other
// factor's scale survives when one side is 4096 = 1.0.
int32_t Dot12(const FixedVector& a, const FixedVector& b) {
    return static_cast<int32_t>((int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z) >> 12);
}
// Intensity of one ramp row by straight-line pieces. Slopes fall or rise by 128 a row: row 9 gives
// 16255, row 135 gives 127, row 136 gives 0. Directional lighting centres on row 136. Spherical
// lighting centres on row 682, halfway down the last slope, where the value is 16383 - 128 x 64 =
// 8191.
int32_t RampIntensity(int32_t row) {
    if (row <= 8) return 16383;
    if (row <= 135) return 16383 - 128 * (row - 8);
    if (row <= 272) return 0;
    if (row <= 281) return 16383;
    if (row <= 408) return 16383 - 128 * (row - 281);
    if (row == 409) return 0;
    if (row <= 537) return 127 + 128 * (row - 410);
    if (row <= 618) return 16383;
    if (row <= 745) return 16383 - 128 * (row - 618);
    return 0;
}
// Weight lane i of the falloff row for a point `d` from a light, or -1 outside.
int32_t FalloffIndex(const DynamicLight& light, const FixedVector& p) {
    // Differences and squares stay in 64 bits, so far points cannot overflow into a false hit.
    // Both the light and the point must be in view space.
    const int64_t dx = int64_t{p.x} - light.x, dy = int64_t{p.y} - light.y, dz = int64_t{p.z} - light.z;
    const int64_t rest = light.radiusSquared - dx * dx - dy * dy - dz * dz;
    // The divisor is zero when the squared radius is below 4096. Such a light counts as out of
    // reach, which also keeps the division below from dividing by zero.
    const uint32_t divisor = uint32_t(light.radiusSquared >> 12);
    if (rest < 0 || divisor == 0) return -1;
    // With a squared radius of 1,000,000 the divisor is 244: at the light itself 31250 / 244 =
    // 128, at distance 500 it is 23437 / 244 = 96. The minimum is taken unsigned, so a large
    // quotient cannot turn negative and pass for "outside".
    return int32_t(std::min<uint32_t>(uint32_t(rest >> 5) / divisor, 511));
}
// Alpha (lane 3) takes the full weight 0x1000 whatever the distance. The colour lanes grow with
// the index: 128 gives 2056, 255 gives 4095, and from 256 on the weight is full.
int32_t Weight(int32_t index, int lane) { return lane == 3 || index >= 256 ? 0x1000 : (257 * index) >> 4; }

// The lit colour of a vertex in the directional or spherical form.
uint32_t ReferenceLit(int32_t rampRow, uint32_t ambient, uint32_t light, uint32_t tint, uint32_t vertexColour,
                      const FixedVector& view, const std::vector<DynamicLight>& near) {
    // One accumulator per byte of the colour: blue, green, red, alpha. The order of the steps
    // matters: the tint scales ambient and main light before the near lights are added, so near
    // lights are not tinted.
    int32_t acc[4];
    for (int i = 0; i < 4; ++i) {
        // Alpha ignores the ramp and uses the constant 16384, so a face turned away from the light
        // loses colour but no opacity.
        const int32_t intensity = i == 3 ? 16384 : RampIntensity(rampRow);
        acc[i] = Wrap16(((intensity * Lane(light, i, 2)) >> 16) + Lane(ambient, i, 4));
        acc[i] = (Lane(tint, i, 2) * acc[i]) >> 16;
    }
    for (const DynamicLight& l : near) {
        // A light of radius 0 adds nothing, and it is passed over before its falloff is worked
        // out.
        if (l.radius == 0) continue;
        const int32_t index = FalloffIndex(l, view);
        if (index < 0) continue;
        for (int i = 0; i < 4; ++i) {
            // A full colour lane at full weight gives (16383 x 4096) >> 16 = 1023, so the
            // contribution can occupy both bytes of the 16-bit lane.
            const int32_t c = (Lane(l.colour, i, 2) * Weight(index, i)) >> 16;
            // The low and high bytes are added separately, each stopping at 255, with no carry
            // between them. For 0x0302 + 0x01FF the low byte stops at 255 and the high byte
            // becomes 4, giving 0x04FF where a plain sum gives 0x0501. A 16-bit saturating add
            // would not match.
            const int32_t lo = std::min((acc[i] & 0xFF) + (c & 0xFF), 255);
            const int32_t hi = std::min(((acc[i] >> 8) & 0xFF) + ((c >> 8) & 0xFF), 255);
            acc[i] = Wrap16(hi << 8 | lo);
        }
    }
    uint32_t out = 0;
    // The material colour comes last, then the clamp to a byte. With opaque ambient, light and
    // material, even a tint alpha of 0x80 reaches 1027 in the accumulator and 256 here, so the
    // vertex still ends up with alpha 255.
    for (int i = 0; i < 4; ++i) out |= uint32_t(std::clamp((acc[i] * Lane(vertexColour, i, 2)) >> 16, 0, 255)) << (8 * i);
    return out;
}

// Records start 512 bytes into the sprite, and each one begins with its own byte length, so
// reaching a record means walking over those before it. There is no bounds check: the index must
// be below the sprite's record count.
const uint8_t* RecordOf(const uint8_t* sprite, uint32_t index) {
    const uint8_t* r = sprite + 512;
    for (uint32_t i = 0; i < index; ++i) r += AssetBytes_Get32(r, 0);
    return r;
}

// The packets of one drawn node, in face order.
std::vector<RenderPacket> ReferencePackets(WorldObject node, const uint8_t* sprite, uint32_t recordIndex,
                                           int32_t threshold) {
    // The node arrives by value because the camera turns below rewrite its matrix. The caller's
    // node must stay as it was, so that it can be compared after the real queueing.
    const uint8_t* record = RecordOf(sprite, recordIndex);
    const uint32_t recordFlags = AssetBytes_Get32(record, 12);
    // The turns come before anything is derived from the matrix. The model-to-view matrix, the eye
    // direction and the light direction all depend on the turned rotation.
    if (recordFlags & 1) ModelNode_TurnAxisToCamera(&node);
    if (recordFlags & 2) ModelNode_TurnToCamera(&node);
    FixedMatrix modelToView;
    FixedMath_MultiplyMatrices(&modelToView, &node.matrix, &ViewState.viewMatrix);
    const FixedVector at = {node.matrix.m[9], node.matrix.m[10], node.matrix.m[11]};
    // The vector runs from the eye to the node. A face normal with a positive dot against it
    // therefore points away from the viewer, which gives the cull test below its sign.
    const FixedVector rel = {at.x - ViewEyePosition.x, at.y - ViewEyePosition.y, at.z - ViewEyePosition.z};
    FixedVector unit, eye, light;
    FixedMath_Normalize(&unit, &rel);
    // Rotating by the transposed matrix undoes the node's rotation. Eye and light are brought into
    // model space once, and the stored normals can then be used without turning each of them.
    FixedMath_RotateVectorTransposed(&eye, &node.matrix, &unit);
    FixedMath_RotateVectorTransposed(&light, &node.matrix, &ViewState.lightDirection);
    FixedVector centre;
    // The light list is in view space, so the node's centre is taken there too before distances
    // are measured.
    FixedMath_TransformPoint(&centre, &at, &ViewState.viewMatrix);
    const int32_t radius = int32_t(AssetBytes_Get32(sprite, 216));
    std::vector<DynamicLight> near;
    for (uint32_t i = 0; i < DynamicLightViewCount; ++i) {
        const DynamicLight& l = DynamicLightViewList[i];
        const int64_t reach = int64_t{radius} + l.radius, dx = int64_t{centre.x} - l.x, dy = int64_t{centre.y} - l.y,
                      dz = int64_t{centre.z} - l.z;
        // A light is near when its sphere meets the model's sphere: the squared sum of the radii
        // is at least the squared distance. Exact touching counts. The test uses the model's
        // radius from the sprite, not the node's subtree radius.
        if (reach * reach - dx * dx - dy * dy - dz * dz >= 0) near.push_back(l);
    }
    // The colours form two pairs of ambient and light: entries 0 and 1 serve the spherical form,
    // entries 2 and 3 the directional one.
    const uint32_t* colours = ViewState.lightColours;
    std::vector<RenderPacket> out;
    const uint32_t parts = AssetBytes_Get32(record, 4);
    const uint8_t* part = record + 32;
    // Parts follow the 32-byte record header one after another, each led by its length. The step
    // sits in the loop header so that a part skipped by its mask is still stepped over.
    for (uint32_t p = 0; p < parts; ++p, part += AssetBytes_Get32(part, 0)) {
        // A part is drawn if it shares at least one mask bit with the node's word68. With word68 =
        // 2, a part of mask 1 is left out and a part of mask 2 is drawn.
        if ((AssetBytes_Get32(part, 4) & uint32_t(node.word68)) == 0) continue;
        const auto* vertices = reinterpret_cast<const SpriteVertex*>(part + 32);
        // The faces begin right after the last vertex, so the vertex count is needed to find them.
        const auto* faces = reinterpret_cast<const SpriteFace*>(vertices + AssetBytes_Get32(part, 8));
        for (uint32_t f = 0; f < AssetBytes_Get32(part, 12); ++f) {
            const SpriteFace& face = faces[f];
            const FixedVector faceNormal = {face.normalX, face.normalY, face.normalZ};
            // The eye direction is the one to the node's centre, not to the face. The threshold
            // (radius over distance) allows for that difference, so a face is dropped only once it
            // must point away from wherever it lies in the sphere. Flag 0x400 marks faces drawn
            // from both sides.
            if (!(face.flags & 0x400) && Dot12(faceNormal, eye) >= threshold) continue;
            RenderPacket packet{};
            for (int k = 0; k < 3; ++k) {
                // A face corner refers to its vertex by a 32-bit pointer, not by an index.
                const SpriteVertex& v = *Ptr32_ToPointer<const SpriteVertex>(face.corner[k].vertex);
                const int64_t half = uint32_t(node.word188) >> 1;
                // Stretching raises points above the base by the full amount, points at z 0 by
                // half of it, and leaves points below alone. With stretch 300, z 700 becomes 1000
                // and z 0 becomes 150. An odd stretch loses its lowest bit, since twice the halved
                // value is used.
                int64_t z = v.z == 0 ? half : v.z > 0 ? v.z + 2 * half : v.z;
                int64_t x = v.x, y = v.y;
                if (node.flags & 0x800) {
                    const int64_t s = int32_t(node.word192);
                    // Scaling uses 4096 as 1.0 and follows the stretch, so the stretch is scaled
                    // as well. The shift rounds down: at scale 6000, 600 becomes 878 but -600
                    // becomes -879.
                    x = (x * s) >> 12, y = (y * s) >> 12, z = (z * s) >> 12;
                }
                const FixedVector model = {int32_t(x), int32_t(y), int32_t(z)};
                FixedVector view;
                FixedMath_TransformPoint(&view, &model, &modelToView);
                // The projection returns both coordinates in one word, x in the low half and y in
                // the high half, each with 12 fraction bits.
                const uint64_t screen = View_ProjectPoint(&view);
                RenderPacketVertex& out = packet.vertex[k];
                out = {int32_t(uint32_t(screen)), int32_t(uint32_t(screen >> 32)), view.x, view.y, uint32_t(view.z),
                       face.corner[k].u, face.corner[k].v, 0};
                // Flag 0x8000 gives all three corners the face's normal, and so a flat look.
                // Otherwise each corner is lit by its own vertex normal.
                const FixedVector normal = (face.flags & 0x8000) ? faceNormal
                                                                 : FixedVector{v.normalX, v.normalY, v.normalZ};
                // Flag 0x200 is tested first and so wins over 0x800: the corner takes the tint
                // alone, with no light, near light or material colour.
                if (face.flags & 0x200) {
                    out.colour = node.tint;
                } else if (face.flags & 0x800) {
                    // The spherical form reads the stored position, before stretch and scale, so
                    // resizing a node does not shift its shading.
                    const FixedVector position = {v.x, v.y, v.z};
                    const int32_t s = int32_t(AssetBytes_Get32(sprite, 224)), dot = Dot12(light, position);
                    // The division rounds towards zero and the shift then rounds down. For a
                    // corner at (0, 0, 700), a light straight down and scale 0x300: dot =
                    // -45,875,200, divided by 768 = -59733, >> 9 = -117, so row 565 with full
                    // intensity. The scale must not be 0 here.
                    out.colour = ReferenceLit(682 + ((dot / s) >> 9), colours[0], colours[1], node.tint, v.colour, view,
                                              near);
                } else {
                    // For a normal of length 4096 and a light of length 2^28 the dot lies between
                    // -2^28 and 2^28, and the shift by 21 turns that into -128 to 128. The rows
                    // used are therefore 8 (facing the light) to 264 (facing away).
                    out.colour = ReferenceLit(136 + (Dot12(light, normal) >> 21), colours[2], colours[3], node.tint,
                                              v.colour, view, near);
                }
            }
            const ViewStateRecord& vs = ViewState;
            // A face is dropped only when its three corners lie beyond the same edge. Corners
            // beyond different edges may still have the face cross the screen, so it is kept. Left
            // and top are inside the rectangle, right and bottom are outside.
            auto all = [&](auto test) { return test(packet.vertex[0]) && test(packet.vertex[1]) && test(packet.vertex[2]); };
            if (all([&](const RenderPacketVertex& v) { return v.screenX < vs.clipLeft; }) ||
                all([&](const RenderPacketVertex& v) { return v.screenX >= vs.clipRight; }) ||
                all([&](const RenderPacketVertex& v) { return v.screenY < vs.clipTop; }) ||
                all([&](const RenderPacketVertex& v) { return v.screenY >= vs.clipBottom; })) {
                continue;
            }
            packet.renderFlags = face.flags;
            const bool seeThrough = std::any_of(packet.vertex, packet.vertex + 3,
                                                [](const RenderPacketVertex& v) { return (v.colour >> 24) < 0xFF; });
            // One corner with alpha below 255 is enough to switch the face to the 0x6000 mode,
            // unless it already carries a bit of 0x3000. A face with flags 0x400 becomes 0x6400,
            // while one with 0x1400 stays as it is.
            if (seeThrough && (face.flags & 0x3000) == 0) packet.renderFlags = (face.flags & ~0x7000u) | 0x6000u;
            const uint32_t slot = uint32_t(face.textureSlot);
            const uint8_t* set = Ptr32_ToPointer<const uint8_t>(node.texture);
            // The slot is checked both without and with the frame. A slot of -1 becomes 0xFFFFFFFF
            // and plus frame 1 would wrap to entry 0, so the sum alone would accept it. In a set
            // of 5, slot 4 with frame 1 is past the end and gets no entry.
            if (set != nullptr && slot < AssetBytes_Get32(set, 4) && slot + node.textureFrame < AssetBytes_Get32(set, 4)) {
                packet.textureEntry = Ptr32_FromPointer(set + 8 + 32 * (slot + node.textureFrame));
                packet.renderFlags |= 0x10000;
            }
            const uint8_t* table = Ptr32_ToPointer<const uint8_t>(node.palette);
            // The low 9 bits of the face flags index the texture table: count at byte 176, 8-byte
            // entries from byte 512. A missing table or an index beyond the count gives the id -1.
            packet.textureId = table != nullptr && (face.flags & 0x1FF) < AssetBytes_Get32(table, 176)
                                   ? int32_t(AssetBytes_Get32(table, 512 + 8 * (face.flags & 0x1FF)))
                                   : -1;
            int32_t du = 0, dv = 0;
            // Scrolling matches the slot before the frame is added, so an animated texture keeps
            // scrolling through its frames. If both scrolls name the same slot, the first one wins
            // and the second is not added on top.
            if ((node.flags & 0x80) && slot == node.scrollTexture) {
                du = node.scrollOffsets[0], dv = node.scrollOffsets[1];
            } else if ((node.flags & 0x400) && slot == node.scrollTexture2) {
                du = node.scrollOffsets2[0], dv = node.scrollOffsets2[1];
            }
            for (RenderPacketVertex& v : packet.vertex) v.u += du, v.v += dv;
            out.push_back(packet);
        }
    }
    return out;
}

// Fields are compared one by one so that a failure names the packet, the corner and the field. The
// checks do not stop at the first difference.
void ExpectSamePacket(const RenderPacket& a, const RenderPacket& b, size_t index) {
    for (int k = 0; k < 3; ++k) {
        const RenderPacketVertex &x = a.vertex[k], &y = b.vertex[k];
        EXPECT_EQ(x.screenX, y.screenX) << index << " corner " << k;
        EXPECT_EQ(x.screenY, y.screenY) << index << " corner " << k;
        EXPECT_EQ(x.viewX, y.viewX) << index << " corner " << k;
        EXPECT_EQ(x.viewY, y.viewY) << index << " corner " << k;
        EXPECT_EQ(x.depth, y.depth) << index << " corner " << k;
        EXPECT_EQ(x.u, y.u) << index << " corner " << k;
        EXPECT_EQ(x.v, y.v) << index << " corner " << k;
        EXPECT_EQ(x.colour, y.colour) << index << " corner " << k;
    }
    EXPECT_EQ(a.textureId, b.textureId) << index;
    EXPECT_EQ(a.textureEntry, b.textureEntry) << index;
    EXPECT_EQ(a.renderFlags, b.renderFlags) << index;
}

// --- the fixture ---------------------------------------------------------------------

class ModelRenderTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The tables and the light lists are global, so they are built and emptied here for each
        // test. The message resets matter for the tests that expect a once-only log line: without
        // them an earlier test could have used it up.
        FixedMath_BuildSineTable();
        DynamicLights_InitFalloffTable();
        DynamicLights_Clear();
        DynamicLightViewCount = DynamicLightNearCount = 0;
        ModelLighting_ResetMessages();
        Model_ResetRenderToImageMessages();
        savedDetail_ = ModelDetailDistance;
        ModelDetailDistance = 65536;
        // The packet pool is global and is not released in TearDown, so it is created only by the
        // first test that finds none.
        if (RenderPacketPool == nullptr) { ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u); }
    }
    void TearDown() override {
        SpriteAsset_ClearList();
        DynamicLights_Clear();
        DynamicLightViewCount = DynamicLightNearCount = 0;
        ModelDetailDistance = savedDetail_;
        // Put back here as well, because a failed assertion can leave a test before its own reset
        // runs.
        SceneDrawActive = false;
        ModelTest::TearDown();
    }
    // The eye on the -y side of the origin looking along +y.
    RenderPacketList* View(int32_t w = 64, int32_t h = 48, int32_t distance = 6000) {
        // The frustum planes follow the clip rectangle, camera and projection they depend on. The
        // lights are moved to view space last, so a test must add its lights before calling this,
        // or call DynamicLights_TransformToView again.
        View_SetClipRect(h, w, 0, 0);
        View_SetCamera(2, 0xFC00, 0x4000, 2048, 600, -distance, 0);
        View_SetProjection(h, w, 0, 0);
        View_SetLightDirection(0xE000, 0x2800);
        View_SetLightColours(0xFF304050u, 0xFFC0B0A0u, 0xFF404040u, 0xFFC0C0C0u, 0, 0, 0, 0);
        View_BuildFrustumPlanes();
        DynamicLights_TransformToView();
        // Each call begins a new packet list and makes it the one the view queues into. Packets
        // from an earlier view are not counted in the new list.
        RenderPacketList* list = RenderPacketList_Begin();
        View_SetPacketList(list);
        return list;
    }
    static std::vector<RenderPacket> Queued(const RenderPacketList* list) {
        // Copies the packets in the order they were queued. Call it before the list is sorted if
        // that order matters.
        const auto* packets = Ptr32_ToPointer<const RenderPacket>(list->packets);
        return {packets, packets + list->count};
    }
    // A texture set of `count` 32-byte entries, and a texture table of `count` ids.
    uint8_t* TextureSet(uint32_t count) {
        // The entry count goes to byte 4 and the entries start at byte 8, the layout the reference
        // reads. The zeroed entries are never sampled in the packet tests: only their addresses
        // are compared.
        auto* set = static_cast<uint8_t*>(Block(8 + 32 * count));
        memset(set, 0, 8 + 32 * count);
        AssetBytes_Put32(set, 4, count);
        return set;
    }
    uint8_t* TextureTable(uint32_t count) {
        auto* table = static_cast<uint8_t*>(Block(512 + 8 * count));
        memset(table, 0, 512 + 8 * count);
        AssetBytes_Put32(table, 176, count);
        // Ids start at 1000, so an id shows the index it came from: flags ending in 5 must give
        // 1005.
        for (uint32_t i = 0; i < count; ++i) AssetBytes_Put32(table, 512 + 8 * i, 1000 + i);
        return table;
    }
    uint32_t savedDetail_ = 0;
};

// A model of two parts (mask 1 and 2) with shared vertices: a box lit per
// vertex and a roof of faces with every flag combination and texture slot.
SpriteGeometrySpec TestModel(uint32_t id, uint32_t recordFlags = 0) {
    // The box stands on z 0, so the half-stretch rule is exercised. The roof's alpha of 0xC0 makes
    // its lit faces see-through, while the box stays opaque.
    SpriteGeometryPart box = SpriteGeometry_Box({-600, -500, 0}, {600, 500, 700}, 0xFFA08060u);
    SpriteGeometryPart roof = SpriteGeometry_Box({-400, -300, 700}, {400, 300, 1100}, 0xC080C0E0u);
    // One entry for each of the roof's 12 triangles. The last four set only low bits, which change
    // the texture id and not the lighting or culling.
    const uint32_t flags[] = {0, 0x400, 0x8000, 0x800, 0x200, 0x1000 | 0x400, 0x8000 | 0x400, 0x800 | 0x400,
                              0x3, 0x2, 0x1, 0x5};
    for (size_t f = 0; f < roof.faces.size(); ++f) {
        roof.faces[f].flags = flags[f];
        roof.faces[f].textureSlot = int32_t(f % 6) - 1;  // -1 .. 4
        // The coordinates depend on the face number, so packets that are swapped or get another
        // face's coordinates do not compare equal.
        roof.faces[f].uv = {{{int32_t(f) << 16, 0}, {0x100000, int32_t(f) << 12}, {7, 0x100000}}};
    }
    roof.mask = 2;
    // The lighting scale is non-zero because the reference divides by it for the faces with flag
    // 0x800.
    return {.id = id, .records = {{.flags = recordFlags, .parts = {box, roof}}}, .lightingScale = 0x300};
}

TEST_F(ModelRenderTest, QueuedPacketsEqualTheReferenceFaceByFace) {
    struct Case {
        const char* name;
        uint32_t recordFlags;
        uint32_t nodeFlags;
        int32_t stretch, scale;
        uint32_t frame;
        uint32_t partMask;
        uint32_t lights;
        uint32_t tint;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 4096, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"stretched", 0, 0, 300, 4096, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"scaled", 0, 0x800, 0, 6000, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"stretched and scaled", 0, 0x800, 500, 2000, 1, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"frame offset 2, scrolls", 0, 0x80 | 0x400, 0, 4096, 2, 0xFFFFFFFF, 0, 0x80FFC0A0},
        {"roof only", 0, 0, 0, 4096, 0, 2, 0, 0xFFFFFFFF},
        {"turned fully", 2, 0, 0, 4096, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"axis turned", 1, 0, 0, 4096, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"8 near lights", 0, 0, 0, 4096, 0, 0xFFFFFFFF, 8, 0xFFFFFFFF},
        {"64 near lights", 0, 0, 100, 4096, 1, 0xFFFFFFFF, 64, 0xFFE0E0E0},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicLights_Clear();
        for (uint32_t i = 0; i < c.lights; ++i) {
            // The lights form a grid of 8 columns, x from -1050 to 1050, with a new row every 150
            // in z. Their radii grow from 500 to 1760 for 64 lights, so corners fall at different
            // falloff distances.
            const int32_t x = int32_t(i % 8) * 300 - 1050, z = int32_t(i / 8) * 150;
            DynamicLights_Add(0, 500 + int32_t(i) * 20, 0x102030u * (i % 7 + 1), z, -700 + int32_t(i % 3) * 300, x);
        }
        const uint8_t* sprite = Sprite(TestModel(id++, c.recordFlags));
        WorldObject* node = Node(sprite, 100, 200, -300);
        node->pitch = 0x700;
        node->heading = 0x1200;
        node->flags = c.nodeFlags;
        node->word188 = uint32_t(c.stretch);
        node->word192 = uint32_t(c.scale);
        node->textureFrame = c.frame;
        node->word68 = int32_t(c.partMask);
        node->tint = c.tint;
        // Five entries cover slots 0 to 4 at frame 0. At frame 1 or 2 the highest slots run past
        // the end, so the no-entry path is compared too.
        node->texture = Ptr32_FromPointer(TextureSet(5));
        node->palette = Ptr32_FromPointer(TextureTable(0x1001));
        // Scroll slots 1 and 2 have different offsets, one of them negative. The offsets are set
        // in each case but take effect only where the node flags 0x80 and 0x400 are on.
        node->scrollTexture = 1;
        node->scrollOffsets[0] = 0x1111;
        node->scrollOffsets[1] = -0x2222;
        node->scrollTexture2 = 2;
        node->scrollOffsets2[0] = 0x333;
        node->scrollOffsets2[1] = 0x444;
        RenderPacketList* list = View();
        // Taken before queueing, which marks the node as drawn and may turn it to the camera. The
        // reference starts from this state and does its own turn.
        const WorldObject before = *node;
        ModelRender_QueueModel(node);
        EXPECT_NE(node->flags & kObjectDrawn, 0u);
        EXPECT_EQ(memcmp(&node->matrix, &before.matrix, sizeof before.matrix), 0) << "the turn is put back";
        EXPECT_EQ(node->pitch, before.pitch);
        const FixedVector rel = {100 - ViewEyePosition.x, 200 - ViewEyePosition.y, -300 - ViewEyePosition.z};
        const uint64_t t = FixedMath_Length3(rel.x, rel.y, rel.z);
        const int32_t radius = int32_t(AssetBytes_Get32(sprite, 216));
        // Radius over distance with 2^28 as 1.0, the same scale as the dot of a 4096 normal with
        // the unit eye vector. It needs the eye position set by View; here the distance is about
        // 6,266.
        const int32_t threshold = int32_t((uint64_t(uint32_t(radius)) << 28) / t);
        const std::vector<RenderPacket> expected = ReferencePackets(before, sprite, 0, threshold);
        const std::vector<RenderPacket> queued = Queued(list);
        // Must stop the test on a mismatch, since the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(queued.size(), expected.size());
        // Guards against a case in which both sides cull everything and agree on nothing.
        EXPECT_GT(queued.size(), 4u);
        for (size_t i = 0; i < queued.size(); ++i) ExpectSamePacket(queued[i], expected[i], i);
    }
}

// --- edge cases ----------------------------------------------------------------------

TEST_F(ModelRenderTest, DetailRecordsFollowTheViewDepth) {
    SpriteGeometryRecord one{.parts = {SpriteGeometry_Box({-50, -50, 0}, {50, 50, 100}, 0xFFFFFFFF)}};
    SpriteGeometryRecord two = one, three = one;
    // The records keep 12, 4 and 2 faces, so the packet count shows which one was chosen.
    two.parts[0].faces.resize(4);
    three.parts[0].faces.resize(2);
    struct Case {
        uint32_t records;
        int32_t depth;
        size_t packets;  // 12, 4 or 2 faces, of which the back faces are dropped
    };
    const uint8_t* threeRecords = Sprite({.id = 1, .records = {one, two, three}, .radius = 100});
    const uint8_t* twoRecords = Sprite({.id = 2, .records = {one, two}, .radius = 100});
    // The detail distance is 65536: depth 60000 stays in record 0, 100000 takes record 1 and
    // 140000 record 2. With two records, 140000 stops at the last one, record 1.
    for (auto [sprite, depth, record] : {std::tuple{threeRecords, 60000, 0u}, {threeRecords, 100000, 1u},
                                         {threeRecords, 140000, 2u}, {twoRecords, 140000, 1u}}) {
        SCOPED_TRACE(depth);
        RenderPacketList* list = View(64000, 48000, 0);
        // The node sits at the eye's height of 600 and straight ahead, so its distance is simply
        // the depth used in the threshold below.
        WorldObject* node = Node(sprite, 0, depth, 600);
        ModelRender_QueueModel(node);
        const uint64_t t = FixedMath_Length3(0, depth, 0);
        const auto expected = ReferencePackets(*node, sprite, record, int32_t((uint64_t{100} << 28) / t));
        EXPECT_EQ(list->count, expected.size());
    }
}

TEST_F(ModelRenderTest, CullingOfNodesAndSubtrees) {
    const uint8_t* sprite = Sprite({.id = 3, .records = {{.parts = {SpriteGeometry_Box({-40, -40, 0}, {40, 40, 80}, 0xFFFFFFFF)}}}, .radius = 50});
    RenderPacketList* list = View(64, 48, 6000);
    // A parent far outside the left plane within its subtree's extent: not
    // drawn, its child inside the view is.
    WorldObject* parent = Node(sprite, -8000, 0, 600);
    WorldObject* child = Node(sprite, 0, 0, 600);
    // The node's radius is the extent of its subtree, separate from the sprite's radius of 50. It
    // lets the walk go on to the children although the parent's own sphere is out of view.
    parent->radius = 20000;
    parent->childCount = 2;
    parent->children[1] = Ptr32_FromPointer(child);  // slot 0 empty
    child->flags = kObjectDrawn;
    ModelRender_QueueModel(parent);
    EXPECT_EQ(parent->flags & kObjectDrawn, 0u);
    EXPECT_NE(child->flags & kObjectDrawn, 0u);
    // Without the extent the whole subtree is skipped (the child's flag is cleared only when visited).
    parent->radius = 0;
    child->flags = kObjectDrawn;
    ModelRender_QueueModel(parent);
    EXPECT_NE(child->flags & kObjectDrawn, 0u) << "not visited";
    // Radius 50 with the centre 10 beyond the focal plane: not drawn, children visited.
    const int32_t eyeY = -6000;
    WorldObject* near = Node(sprite, 0, eyeY + 2048 + 10, 600);
    near->childCount = 1;
    near->children[0] = Ptr32_FromPointer(child);
    child->flags = 0;
    // With pitch 0 the view depth is y minus eyeY: 2058 for this node, against a focal plane at
    // 2048. Its sphere of 50 reaches back to 2008, across the plane.
    View_SetCamera(2, 0, 0x4000, 2048, 600, eyeY, 0);
    View_BuildFrustumPlanes();
    list = RenderPacketList_Begin();
    View_SetPacketList(list);
    ModelRender_QueueModel(near);
    EXPECT_EQ(near->flags & kObjectDrawn, 0u);
    EXPECT_NE(child->flags & kObjectDrawn, 0u);
    // Behind the focal plane: skipped with its subtree.
    WorldObject* behind = Node(sprite, 0, eyeY + 2000, 600);
    behind->childCount = 1;
    behind->children[0] = Ptr32_FromPointer(child);
    child->flags = kObjectDrawn;
    ModelRender_QueueModel(behind);
    EXPECT_NE(child->flags & kObjectDrawn, 0u) << "not visited";
    // A null node must be accepted: the call has to return without touching anything.
    ModelRender_QueueModel(nullptr);
}

TEST_F(ModelRenderTest, LightingRowsAndTheLegacyView) {
    const FixedVector view = {0, 0, 5000};
    // Lights use 2^28 as length 1.0 and normals 4096. Down against up gives -2^28, >> 21 = -128,
    // so row 136 - 128 = 8. Down against side gives 0 and stays on row 136.
    const FixedVector down = {0, 0, -0x10000000}, up = {0, 0, 4096}, side = {4096, 0, 0};
    // Facing the light (dot -1.0) reads row 8, at right angles row 136 (the ambient floor).
    EXPECT_EQ(ModelLighting_ShadeVertexDirectional(0xFFFFFFFF, &view, 136, 0xFF404040, 0xFFC0C0C0, &down, 0xFFFFFFFF, &up),
              ReferenceLit(8, 0xFF404040, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFFFF, view, {}));
    EXPECT_EQ(ModelLighting_ShadeVertexDirectional(0xFFFFFFFF, &view, 136, 0xFF404040, 0xFFC0C0C0, &down, 0xFFFFFFFF, &side),
              ReferenceLit(136, 0xFF404040, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFFFF, view, {}));
    // Rows outside the table read the legacy view: row -1 the eight 0x90 bytes.
    EXPECT_EQ(LegacyData_ReadQword(0x4CAD60 - 8), 0x9090909090909090ull);
    // The ramp starts at 0x4CAD60 with 8 bytes a row, so row 8 read through the legacy view must
    // equal the table's own entry.
    EXPECT_EQ(LegacyData_ReadQword(0x4CAD60 + 8 * 8), LightRampTable[8]);
    EXPECT_EQ(LegacyData_ReadQword(0x4C6D53), 0u);
    EXPECT_EQ(LegacyData_ReadQword(0x4CD199), 0u);
    EXPECT_EQ(LegacyData_ReadQword(0x4CC710), 0u);  // block A
    // Below row 0 the near light list as it is at that moment.
    DynamicLightNearCount = 0x01020304;
    // The address lies 12 bytes below row 0. The low four bytes are the live light count, and the
    // high four are the first half of the 0x90 bytes of row -1.
    EXPECT_EQ(LegacyData_ReadQword(0x4CAD54), 0x9090909001020304ull);
    // The count is global and the shading calls further down must see no near lights, so it goes
    // back to 0 at once.
    DynamicLightNearCount = 0;
    ShadowAtlasState.clipLow = 0xAABBCCDD;
    EXPECT_EQ(LegacyData_ReadQword(0x4CCE44) & 0xFFFFFFFF, 0xAABBCCDDu);
    ShadowAtlasState.clipLow = 0;
    EXPECT_EQ(LightRampTable[136] & 0xFFFF, 0u);
    EXPECT_EQ(LightRampTable[135] & 0xFFFF, 127u);
    // The top 16 bits are the alpha lane. It holds 16384 even in row 409, where the colour
    // intensity is 0.
    EXPECT_EQ(LightRampTable[409] >> 48, 16384u);

    // Spherical: scale 0 takes row 682 and is logged once in the run;
    // scale -1 with a dot of -2^31 gives the zero row.
    LogCapture log;
    // The dot of this light and vertex is far from 0, so the expected row 682 comes from the
    // handling of scale 0 and not from the geometry. Three calls must leave one log line.
    const FixedVector vertex = {1000, 0, 0}, light = {-0x10000000, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ModelLighting_ShadeVertex(0xFFFFFFFF, &view, 0, 0xFF202020, 0xFFE0E0E0, &light, 0xFFFFFFFF, &vertex),
                  ReferenceLit(682, 0xFF202020, 0xFFE0E0E0, 0xFFFFFFFF, 0xFFFFFFFF, view, {}));
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"model lighting: model resource with lighting scale 0, using row 0"});
    // -2^31 divided by -1 does not fit in 32 bits, so this pair checks that the shading returns a
    // defined colour for it.
    const FixedVector big = {INT32_MIN, 0, 0}, unitX = {4096, 0, 0};
    EXPECT_EQ(FixedMath_DotShift12(&unitX, &big), INT32_MIN);
    // Only the ambient's alpha is left.
    EXPECT_EQ(ModelLighting_ShadeVertex(0xFFFFFFFF, &view, -1, 0xFF000000, 0xFFFFFFFF, &unitX, 0xFFFFFFFF, &big),
              0xFF000000u);
}

TEST_F(ModelRenderTest, UnculledNodesDropFacesBehindTheFocalPlaneAndLightWithNearLights) {
    SpriteGeometryPart part;
    part.vertices = {{.x = -100, .y = 3000, .z = 0}, {.x = 100, .y = 3000, .z = 0}, {.x = 0, .y = 3000, .z = 200},
                     {.x = 0, .y = 500, .z = 100}};
    // The normals point along -y, back towards the eye at the origin.
    for (SpriteGeometryVertex& v : part.vertices) v.normalX = 0, v.normalY = -4096, v.normalZ = 0;
    // The second face uses vertex 3 at depth 500, in front of which lies the focal plane at 2048.
    // The other two use only corners at depth 3000.
    part.faces = {{.vertices = {0, 1, 2}}, {.vertices = {0, 1, 3}}, {.vertices = {0, 2, 1}, .flags = 0x200}};
    const uint8_t* sprite = Sprite({.id = 4, .records = {{.parts = {part}}}});
    // The light at (0, 2000, 100) is about 1,010 from the face's lower corners, well within its
    // radius of 2000.
    DynamicLights_Add(0, 2000, 0xFF8000, 100, 2000, 0);
    RenderPacketList* list = View(64, 48, 0);
    // View set a tilted camera at height 600. After replacing it with a level one at the origin,
    // the planes and the view-space lights have to be made again, or they would belong to the old
    // camera.
    View_SetCamera(2, 0, 0x4000, 2048, 0, 0, 0);
    View_BuildFrustumPlanes();
    DynamicLights_TransformToView();
    WorldObject* node = Node(sprite, 0, 0, 0);
    node->tint = 0x80FFFFFF;
    ModelRender_QueueModelUnculled(node);
    EXPECT_NE(node->flags & kObjectDrawn, 0u);
    ASSERT_EQ(list->count, 2u) << "the face with a corner behind the focal plane is dropped";
    const RenderPacket* packets = Ptr32_ToPointer<const RenderPacket>(list->packets);
    EXPECT_EQ(packets[1].vertex[0].colour, 0x80FFFFFFu);  // unlit: the tint with white
    EXPECT_EQ(packets[1].textureId, 0);
    // The first vertex lies 64 bytes into the record: 32 for the record header and 32 for the part
    // header. Queueing stores its projection in the sprite's own vertices, and 0x7FFFFFFF in
    // screenX marks one it could not project.
    const SpriteVertex* v = reinterpret_cast<const SpriteVertex*>(RecordOf(sprite, 0) + 64);
    EXPECT_EQ(v[3].screenX, 0x7FFFFFFF);
    // The lit corner: ambient with the tint plus the orange light, which reaches it.
    EXPECT_NE(packets[0].vertex[0].colour & 0x00FF0000, 0x00400000u & packets[0].vertex[0].colour);
    // A tint that is not white already: the unlit face keeps its alpha and
    // takes white for its colour.
    for (const auto& [tint, unlit] : {std::pair{0x80306090u, 0x80FFFFFFu}, std::pair{0x00102030u, 0x00FFFFFFu}}) {
        SCOPED_TRACE(tint);
        // A new view gives an empty list, so the count and index below refer to this tint alone.
        RenderPacketList* again = View(64, 48, 0);
        View_SetCamera(2, 0, 0x4000, 2048, 0, 0, 0);
        View_BuildFrustumPlanes();
        DynamicLights_TransformToView();
        node->tint = tint;
        ModelRender_QueueModelUnculled(node);
        ASSERT_EQ(again->count, 2u);
        EXPECT_EQ(Ptr32_ToPointer<const RenderPacket>(again->packets)[1].vertex[0].colour, unlit);
    }
}

// A model whose faces reach beyond its mesh's radius (as the skirmish's
// buildings do: radius 1,600 for a hall and a tower some 3,100 from the
// foot) passes the node's test with its centre past the focal plane while
// a roof corner lies nearer than it. Such a face projects that corner far
// off the screen (or to its corner at the eye) and would be thrown across
// the frame: the culled queue drops it, with the face of the same node
// whose corners all lie beyond the plane kept.
TEST_F(ModelRenderTest, CulledNodesDropFacesWithACornerNearerThanTheFocalPlane) {
    SpriteGeometryPart part;
    // Eye at y -3000 looking along +y, focal plane at view depth 2048: the
    // node's foot at depth 3000, radius 100. Vertex 3 at depth 2000 (just
    // short of the plane), vertex 4 at depth 2 (at the eye).
    part.vertices = {{.x = -100, .y = 0, .z = 0}, {.x = 100, .y = 0, .z = 0},    {.x = 0, .y = 0, .z = 200},
                     {.x = 0, .y = -1000, .z = 100}, {.x = 0, .y = -2998, .z = 50}};
    for (SpriteGeometryVertex& v : part.vertices) v.normalX = 0, v.normalY = -4096, v.normalZ = 0;
    // Faces drawn from both sides (0x400), so that only the depth decides.
    part.faces = {{.vertices = {0, 1, 2}, .flags = 0x400},
                  {.vertices = {0, 1, 3}, .flags = 0x400},
                  {.vertices = {2, 4, 1}, .flags = 0x400}};
    const uint8_t* sprite = Sprite({.id = 8, .records = {{.parts = {part}}}, .radius = 100});
    RenderPacketList* list = View(640, 480, 3000);
    View_SetCamera(2, 0, 0x4000, 2048, 0, -3000, 0);
    View_BuildFrustumPlanes();
    WorldObject* node = Node(sprite, 0, 0, 0);
    ModelRender_QueueModel(node);
    EXPECT_NE(node->flags & kObjectDrawn, 0u) << "the node passes its own test";
    ASSERT_EQ(list->count, 1u) << "only the face beyond the focal plane is queued";
    const RenderPacket& kept = Ptr32_ToPointer<const RenderPacket>(list->packets)[0];
    // At depth 3000 one model unit covers about 0.213 pixels, so the lower corners land near x 320
    // - 21 and 320 + 21. A corner far outside these limits would mean a badly projected vertex got
    // through.
    for (const RenderPacketVertex& corner : kept.vertex) {
        EXPECT_GE(corner.screenX, 0);
        EXPECT_LT(corner.screenX, 640 << 12);
        EXPECT_GE(corner.screenY, 0);
        EXPECT_LT(corner.screenY, 480 << 12);
    }
}

TEST_F(ModelRenderTest, ScreenBoundsWidenOverProjectedBoxCorners) {
    const uint8_t* sprite = Sprite({.id = 6, .records = {{.parts = {SpriteGeometry_Box({-500, -500, 0}, {500, 500, 1000}, 0xFFFFFFFF)}}}});
    // The child's box is ten times as wide as the parent's, and its record has flag 4. The
    // expected bounds leave it out, so a record with that flag must not widen them.
    const uint8_t* hidden = Sprite({.id = 7, .records = {{.flags = 4, .parts = {SpriteGeometry_Box({-5000, -500, 0}, {5000, 500, 100}, 0xFFFFFFFF)}}}});
    View(640, 480, 6000);
    WorldObject* node = Node(sprite, 0, 0, 0);
    WorldObject* child = Node(hidden, 0, 0, 0);
    node->childCount = 1;
    node->children[0] = Ptr32_FromPointer(child);
    // The call only widens what it is given, so the caller starts with an inverted rectangle. The
    // order is left, top, right, bottom.
    int32_t bounds[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    ModelRender_ScreenBounds(bounds, node);
    int32_t expected[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    FixedMatrix modelToView;
    FixedMath_MultiplyMatrices(&modelToView, &node->matrix, &ViewState.viewMatrix);
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose the corner: 1 for x, 2 for y, 4 for z. For c = 5 that is (500,
        // -500, 1000).
        const FixedVector corner = {c & 1 ? 500 : -500, c & 2 ? 500 : -500, c & 4 ? 1000 : 0};
        FixedVector view;
        FixedMath_TransformPoint(&view, &corner, &modelToView);
        const uint64_t s = View_ProjectPoint(&view);
        // Bounds are whole pixels: the 12 fraction bits are shifted off, which rounds down for
        // negative coordinates too.
        const int32_t x = int32_t(uint32_t(s)) >> 12, y = int32_t(uint32_t(s >> 32)) >> 12;
        expected[0] = std::min(expected[0], x), expected[1] = std::min(expected[1], y);
        expected[2] = std::max(expected[2], x), expected[3] = std::max(expected[3], y);
    }
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), std::vector<int32_t>(expected, expected + 4));
    EXPECT_GT(expected[2], expected[0]);
}

// A small frame: the queued packets rasterised by the walk equal the
// rasteriser's reference on the same packets.
TEST_F(ModelRenderTest, ASmallFrameEqualsTheRasteriserReference) {
    constexpr uint32_t kW = 48, kH = 32;
    Frame(kW, kH, 0xFF000000u);
    DepthEpoch = 0xFF000000u;
    // Added before View, which moves the lights into view space.
    DynamicLights_Add(0, 900, 0x40A0FF, 300, -500, -400);
    const uint8_t* sprite = Sprite(TestModel(20));
    RenderPacketList* list = View(kW, kH, 5000);
    WorldObject* node = Node(sprite, 0, 0, -200);
    node->heading = 0x1800;
    node->pitch = 0x400;
    ModelRender_QueueModel(node);
    ASSERT_GT(list->count, 6u);
    const std::vector<uint32_t> drawn = DrawAgainstReference(list, 0xFF000000u);
    // Alpha is masked out because the cleared background is opaque black. The count makes sure
    // that the comparison covered a visible model and not an empty frame.
    size_t lit = std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
    EXPECT_GT(lit, 100u);
}

// One flat-lit triangle queued and drawn into an 8 x 6 frame, every pixel
// worked out by hand.
//
// Place: the eye at (0, -8192, 0) looks along +y (pitch 0, yaw 0x4000), x to
// the right, z up, so the model point (x, 0, z) of the node at the origin is
// at view (x, -z, 8192). Shift 2, focal 2048, 8 pixels wide: scale =
// (8 x 2048 << 1) << 12 = 2^27, q = 2^27 / 8192 = 16384, screen x =
// (16384 x vx >> 12) + (4 << 12), i.e. vx / 1024 + 4 pixels; y = vy / 1024 + 3.
// The corners (-3072, 2048), (3072, 2048), (0, -2048) land on (1, 1), (7, 1)
// and (4, 5). Rows 1 to 4 are drawn; row r runs from 1 + 0.75 (r - 1) to
// 7 - 0.75 (r - 1), its pixels from the left end's whole part to one before
// the right end's: 1..6, 1..5, 2..4, 3.
//
// Colour: face-normal lighting (flag 0x8000) with the directional ramp. dot =
// (0x0C000000 x -4096) >> 12 = -0x0C000000, >> 21 = -96: row 136 - 96 = 40,
// intensity 16383 - 128 x (40 - 8) = 12287 (alpha 16384). Per lane (blue,
// green, red, alpha):
//   lanes14(light 0xFFC08040)       4112, 8224, 12336, 16383
//   x intensity >> 16               770, 1541, 2312, 4095
//   + lanes12(ambient 0xFF302010)   + 257, 514, 771, 4095 = 1027, 2055, 3083, 8190
//   x lanes14(tint 0xFFFFFFFF) = 16383, >> 16:            256, 513, 770, 2047
//   x lanes14(material 0xFF80FFC0) = 12336, 16383, 8224, 16383, >> 16: 48, 128, 96, 511
//   packed, alpha clamped to 255:   0xFF608030.
// The flat span writes the corner colour back as it was: ((c x 257) >> 2) >> 6 = c.
TEST_F(ModelRenderTest, AFlatTriangleLightsItsPixelsAsWorkedOutByHand) {
    constexpr uint32_t kW = 8, kH = 6, kBlack = 0xFF000000u, kLit = 0xFF608030u;
    Frame(kW, kH, kBlack);
    DepthEpoch = 0xFF000000u;
    const uint32_t material = 0xFF80FFC0u;
    SpriteGeometryPart part;
    part.vertices = {{.x = -3072, .z = 2048, .colour = material},
                     {.x = 3072, .z = 2048, .colour = material},
                     {.x = 0, .z = -2048, .colour = material}};
    // The normal points along -y at the eye. Together with 0x8000 it decides the lighting, so the
    // vertices need no normals of their own.
    part.faces = {{.vertices = {0, 1, 2}, .normal = std::array<int32_t, 3>{0, -4096, 0}, .flags = 0x8000}};
    const uint8_t* sprite = Sprite({.id = 30, .records = {{.parts = {part}}}});
    View_SetClipRect(kH, kW, 0, 0);
    View_SetCamera(2, 0, 0x4000, 2048, 0, -8192, 0);
    View_SetProjection(kH, kW, 0, 0);
    View_SetLightColours(0, 0, 0xFF302010u, 0xFFC08040u, 0, 0, 0, 0);
    // Along +y and down: three quarters head-on onto the face.
    ViewState.lightDirection = {0, 0x0C000000, -0x0A953FD5};
    View_BuildFrustumPlanes();
    DynamicLights_TransformToView();
    RenderPacketList* list = RenderPacketList_Begin();
    View_SetPacketList(list);
    ModelRender_QueueModel(Node(sprite, 0, 0, 0));
    ASSERT_EQ(list->count, 1u);
    const RenderPacket packet = Queued(list)[0];
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (const RenderPacketVertex& v : packet.vertex) {
        corners.emplace_back(v.screenX >> 12, v.screenY >> 12);
        EXPECT_EQ(v.colour, kLit);
    }
    // Sorted because the check concerns where the corners land, not in which order the packet
    // holds them.
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {4, 5}, {7, 1}}));
    RenderPacketList_Sort(0, list);
    SoftwareRenderer_DrawPacketsClipped(kH, kW, 0, 0, list);
    const char* const picture[kH] = {"........", ".######.", ".#####..", "..###...", "...#....", "........"};
    std::vector<uint32_t> expected;
    // The picture covers the whole frame, so a pixel drawn outside the triangle fails the
    // comparison as much as a missing one.
    for (const char* row : picture) {
        for (uint32_t x = 0; x < kW; ++x) expected.push_back(row[x] == '#' ? kLit : kBlack);
    }
    EXPECT_EQ(ScreenPixels(), expected);
    ExpectGuardsUntouched();
}

// --- offscreen ------------------------------------------------------------------------

class ModelImageTest : public ModelRenderTest {
protected:
    void* Render(uint32_t count, WorldObject* const* nodes, int32_t w = 40, int32_t h = 30) {
        // The camera array runs x, y, z, focal length, yaw, pitch, shift, the reverse of the
        // arguments of View_SetCamera. The light vector holds two angles and not a direction.
        const int32_t camera[7] = {0, -5000, 600, 2048, 0x4000, int32_t(0xFC00), 2};
        const FixedVector light = {0x2800, int32_t(0xE000), 0};
        return Model_RenderToImage(0xFFC0C0C0u, 0xFF404040u, &light, camera, w, h, count, nodes);
    }
};

TEST_F(ModelImageTest, AnEmptyArrayGivesAZeroImageWithItsHeader) {
    // The header carries the time of day: both headers are made at one fixed time.
    auto savedTime = LocaleHook_CurrentTime;
    auto savedDate = LocaleHook_CurrentDate;
    LocaleHook_CurrentTime = [] { return 0x0C1E0000u; };
    LocaleHook_CurrentDate = [] { return 0x07EA0C0Fu; };
    void* image = Render(0, nullptr, 6, 4);
    // The image is a 544-byte header followed by 4 bytes a pixel. Filling with zeros first
    // supplies the expected pixels, and only the header is then written over them.
    std::vector<uint8_t> expected(544 + 6 * 4 * 4, 0);
    GfxImage_InitSingleImageHeader(expected.data(), uint32_t(expected.size()), 6, 4);
    // Put back before the first assertion, since a failing one returns from the test and would
    // leave later tests with the fixed clock.
    LocaleHook_CurrentTime = savedTime;
    LocaleHook_CurrentDate = savedDate;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(memcmp(image, expected.data(), expected.size()), 0);
    EXPECT_EQ(AssetBytes_Get32(image, 4), 544u + 96u);
    EXPECT_EQ(AssetBytes_Get32(image, 512 + 8), 0xFFFFFFFFu);  // 32-bit pixels
    EXPECT_EQ(AssetBytes_Get32(image, 512 + 12), 544u);
    // The caller owns the returned image and has to give it back to the arena.
    ArenaHooks.Free(image);
}

TEST_F(ModelImageTest, TheImageEqualsTheModelDrawnIntoItsOwnFrameAndTheScreenDepthStays) {
    const uint8_t* sprite = Sprite(TestModel(30));
    WorldObject* node = Node(sprite, 0, 0, 0);
    // The null entries around the node check that gaps in the array are skipped.
    WorldObject* nodes[3] = {nullptr, node, nullptr};
    // A small depth buffer with recognisable contents stands in for the screen's. A stray write or
    // an unrestored pointer, size, pitch or epoch shows up in the checks after the render.
    uint32_t screenDepth[4] = {1, 2, 3, 4};
    uint32_t* const savedDepth = DepthBuffer;
    const uint64_t savedEntries = DepthBufferEntries;
    const uint32_t savedPitch = DepthPitch, savedEpoch = DepthEpoch;
    DepthBuffer = screenDepth;
    DepthBufferEntries = 4;
    DepthPitch = 8;
    DepthEpoch = 0x05000000;
    DynamicLights_Add(0, 5000, 0xFFFFFF, 0, 0, 0);  // no dynamic light reaches an offscreen render
    DynamicLightViewCount = 1;
    void* image = Render(3, nodes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(DepthBuffer, screenDepth);
    EXPECT_EQ(DepthBufferEntries, 4u);
    EXPECT_EQ(DepthPitch, 8u);
    EXPECT_EQ(DepthEpoch, 0x05000000u);
    EXPECT_EQ(std::vector<uint32_t>(screenDepth, screenDepth + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The render empties the view light list and does not put it back. The reference below queues
    // without transforming the lights again, so it is unlit by them too.
    EXPECT_EQ(DynamicLightViewCount, 0u);

    // The reference: the same view, queue and sort, drawn by the rasteriser's
    // reference into a frame of zero pixels and a full depth buffer.
    std::vector<uint32_t> depth(40 * 30, 0xFFFFFFFFu), expected(40 * 30, 0);
    const int32_t camera[7] = {0, -5000, 600, 2048, 0x4000, int32_t(0xFC00), 2};
    View_SetClipRect(30, 40, 0, 0);
    // The same camera array unpacked from the end, as View_SetCamera takes its arguments in the
    // reverse order.
    View_SetCamera(camera[6], uint32_t(camera[5]), uint32_t(camera[4]), camera[3], camera[2], camera[1], camera[0]);
    View_SetProjection(30, 40, 0, 0);
    View_SetLightDirection(0xE000, 0x2800);
    // The offscreen render's one ambient and one light colour fill both pairs, so spherical and
    // directional faces are lit alike.
    View_SetLightColours(0xFF404040u, 0xFFC0C0C0u, 0xFF404040u, 0xFFC0C0C0u, 0, 0, 0, 0);
    View_BuildFrustumPlanes();
    RenderPacketList* list = RenderPacketList_Begin();
    View_SetPacketList(list);
    ModelRender_QueueModel(node);
    RenderPacketList_Sort(0, list);
    rasterref::Frame frame{reinterpret_cast<uint8_t*>(expected.data()), 40 * 4, depth.data(), 40 * 4};
    // The packets are drawn in sorted order, as overlapping see-through faces depend on it.
    for (RenderPacket* original = RenderPacketList_First(list); original != nullptr; original = RenderPacketList_Next(list)) {
        RenderPacket p = rasterref::Prepare(*original, 0xFFFFFFFFu);
        // Bits 12 to 17 of the render flags pick the drawing routine. A see-through face gives 6
        // without a texture entry and 22 with one, because 0x10000 adds 16.
        rasterref::Cell cell = rasterref::TableCell(1, (p.renderFlags >> 12) & 63);
        if (cell.exists) rasterref::Draw(p, cell, 30, 40, 0, 0, frame);
    }
    const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image) + 544);
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 40 * 30), expected);
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](uint32_t p) { return p != 0; }), 50);
    ArenaHooks.Free(image);
    // The depth pointer still refers to an array on this test's stack, so it must be put back
    // before the test returns.
    DepthBuffer = savedDepth;
    DepthBufferEntries = savedEntries;
    DepthPitch = savedPitch;
    DepthEpoch = savedEpoch;
}

TEST_F(ModelImageTest, RefusalsLeaveNothingAllocated) {
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    EXPECT_EQ(Render(0, nullptr, 0, 10), nullptr);
    EXPECT_EQ(Render(0, nullptr, 10, -1), nullptr);
    // 65536 x 16384 pixels of 4 bytes make a size that wraps to 0 in 32 bits, so it has to be
    // refused before it reaches the allocator.
    EXPECT_EQ(Render(0, nullptr, 0x10000, 0x4000), nullptr);  // 2^32 bytes of pixels
    // The depth buffer cannot be had: the asset is given back.
    static int allocations;
    // The counter is static because a lambda used as a plain function pointer cannot capture. It
    // is therefore reset here for each run.
    allocations = 0;
    ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
        // The first allocation (the image) succeeds and the second (the depth buffer) fails with a
        // non-zero code. The count of 2 below shows that nothing is tried after the failure.
        if (++allocations == 2) return 18;
        return MemoryArena_Alloc(size, out);
    };
    EXPECT_EQ(Render(0, nullptr), nullptr);
    EXPECT_EQ(allocations, 2);
    ArenaHooks.Alloc = MemoryArena_Alloc;
    ArenaHooks.Alloc = [](uint32_t, void**) -> uint32_t { return 18; };
    EXPECT_EQ(Render(0, nullptr), nullptr);
    ArenaHooks.Alloc = MemoryArena_Alloc;
    // The free total must match the one from the start, which catches a block kept by any of the
    // refusals above.
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    // Inside a scene draw: refused, logged once.
    LogCapture log;
    SceneDrawActive = true;
    EXPECT_EQ(Render(0, nullptr), nullptr);
    EXPECT_EQ(Render(0, nullptr), nullptr);
    SceneDrawActive = false;
    // Two refused calls leave one line. It can appear here because SetUp reset the once-only
    // messages.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Model_RenderToImage: called inside a scene draw, no image"});
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

// Turning to the camera rewrites the rotation only: the node keeps its
// position and its angle words.
TEST(ModelNodeCameraFacing, TurnsTheRotationOnly) {
    // This test runs without the fixture, so it has to build the sine table itself.
    FixedMath_BuildSineTable();
    const FixedVector savedEye = ViewEyePosition;
    WorldObject node{};
    FixedMath_MatrixFromAngles(&node.matrix, 0, 0, 0);
    // Entries 9 to 11 of the matrix hold the position; entries 0 to 8 hold the rotation.
    node.matrix.m[9] = 1000, node.matrix.m[10] = 2000, node.matrix.m[11] = 3000;
    node.heading = 0x1234, node.pitch = 0x0567, node.roll = 0x0089;
    ViewEyePosition = {1000 + 50000, 2000, 3000};
    ModelNode_TurnToCamera(&node);
    EXPECT_EQ(node.matrix.m[9], 1000);
    EXPECT_EQ(node.matrix.m[11], 3000);
    EXPECT_EQ(node.heading, 0x1234);
    FixedMatrix facing{};
    // The vector from the eye to the node: the eye stands 50000 further along +x, so it points
    // along -x.
    const FixedVector d = {-50000, 0, 0};
    const uint64_t angles = FixedMath_AnglesOfVector(&d);
    // The yaw sits in the upper half of the result. Adding 0x8000 turns it by half a circle, and
    // the mask wraps it back into the 16 bits of a full turn.
    const uint32_t turned = (static_cast<uint32_t>(angles >> 32) + 0x8000) & 0xFFFF;
    FixedMath_MatrixFromAngles(&facing, turned, 0u - static_cast<uint32_t>(angles), turned);
    // Only the nine rotation entries are compared; the position entries are checked separately
    // because the turn must leave them alone.
    EXPECT_EQ(std::vector<int32_t>(node.matrix.m, node.matrix.m + 9), std::vector<int32_t>(facing.m, facing.m + 9));
    ModelNode_TurnAxisToCamera(&node);
    EXPECT_EQ(node.matrix.m[10], 2000);
    EXPECT_EQ(node.pitch, 0x0567);
    // The eye position is global, and this test has no fixture to restore it.
    ViewEyePosition = savedEye;
}

}  // namespace
