// Render packets, their sort, the scene view and the geometry helpers.
#include <algorithm>
#include <random>
#include <vector>

#include "render/packets.h"
#include "tests/render/render_support.h"
#include "world/army_preview.h"

namespace {

// Exercises the render packet list from filling to sorted walk, then the view's projection,
// frustum and clip values, and point-in-triangle. SetUp makes sure the pool exists and begins a
// list; tests append through Add, inspect the newest packet through Last, then sort and follow the
// cells with walk. The pool and ViewState are global, so the view tests set their own camera
// before reading results.
class PacketsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        FixedMath_BuildSineTable();
        // The pool is global, so it is only allocated when nothing has done so yet. A failed
        // ASSERT leaves SetUp before list_ is assigned, and the test body is then not run.
        if (RenderPacketPool == nullptr) {
            ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u);
        }
        list_ = RenderPacketList_Begin();
    }
    // Appends one triangle whose three corners share the given depth. Returns 0 when it was added
    // and 1 when the list refused it.
    uint32_t Add(uint32_t flags, uint32_t depth = 0) {
        auto vertex = [&](int32_t sx, int32_t sy, int32_t vx, int32_t vy) {
            SpriteVertex v{};
            v.screenX = sx;
            v.screenY = sy;
            v.viewX = vx;
            v.viewY = vy;
            v.viewZ = static_cast<int32_t>(depth);
            return v;
        };
        SpriteVertex v0 = vertex(1 << 12, 2 << 12, 3, 4), v1 = vertex(5 << 12, 6 << 12, 7, 8),
                     v2 = vertex(9 << 12, 10 << 12, 11, 12);
        SpriteFace face{};
        face.corner[0] = {0, 1, 2};
        face.corner[1] = {0, 3, 4};
        face.corner[2] = {0, 5, 6};
        // The vertices go in last to first: v0, the final one, ends up as vertex[0].
        uint32_t full = RenderPacketList_AddTriangle(flags, &face, &v2, &v1, &v0, list_);
        // SetTexture changes the newest packet, so after a refused add it would overwrite the
        // previous triangle's texture.
        if (full == 0) RenderPacketList_SetTexture(0, nullptr, list_);
        return full;
    }
    // Needs at least one packet in the list, since it indexes count - 1.
    RenderPacket* Last() { return Ptr32_ToPointer<RenderPacket>(list_->packets) + (list_->count - 1); }
    RenderPacketList* list_ = nullptr;
};

TEST_F(PacketsTest, AddTriangleFillsTheVerticesAndStopsOneShortOfCapacity) {
    ASSERT_EQ(Add(0x1234), 0u);
    RenderPacket* packet = Last();
    EXPECT_EQ(packet->vertex[0].screenX, 1 << 12);
    EXPECT_EQ(packet->vertex[2].screenY, 10 << 12);
    EXPECT_EQ(packet->vertex[1].viewX, 7);
    EXPECT_EQ(packet->vertex[1].u, 3);
    EXPECT_EQ(packet->vertex[2].v, 6);
    EXPECT_EQ(packet->renderFlags, 0x1234u);
    RenderPacketList_SetTexture(-1, nullptr, list_);
    EXPECT_EQ(packet->textureEntry, 0u);
    EXPECT_EQ(packet->renderFlags & 0x10000, 0u);
    // The list's own address merely stands in as a texture entry that is not null; only the stored
    // 32-bit pointer is compared.
    RenderPacketList_SetTexture(7, list_, list_);
    EXPECT_EQ(packet->textureId, 7);
    EXPECT_EQ(packet->textureEntry, Ptr32_FromPointer(list_));
    EXPECT_NE(packet->renderFlags & 0x10000, 0u);
    // The first offset goes to v and the second to u, the reverse of the usual order.
    RenderPacketList_OffsetLast(0x10, 0x20, list_);
    EXPECT_EQ(packet->vertex[0].u, 1 + 0x20);
    EXPECT_EQ(packet->vertex[0].v, 2 + 0x10);

    while (RenderPacketList_Count(list_) < kRenderPacketPoolCount - 1) ASSERT_EQ(Add(0), 0u);
    EXPECT_EQ(Add(0), 1u);  // the 40,960th
    // The refused add must leave the count as it was, one below the pool size.
    EXPECT_EQ(RenderPacketList_Count(list_), kRenderPacketPoolCount - 1);
}

// A vertex alpha below 0xFF moves variants 0 and 0x4000 to 0x6000 and keeps the other flag bits,
// such as 0x8FF. Variants 0x1000 and 0x2000 already blend and stay, and alpha 0xFF changes
// nothing.
TEST_F(PacketsTest, VertexColoursTurnUnblendedTranslucentPacketsIntoVariantSix) {
    struct Case {
        uint32_t flags, alpha, expected;
    };
    for (const Case& c : {Case{0x0000, 0x80, 0x6000}, Case{0x4000 | 0x8FF, 0x80, 0x6000 | 0x8FF},
                          Case{0x1000, 0x80, 0x1000}, Case{0x2000, 0x00, 0x2000}, Case{0x0000, 0xFF, 0x0000}}) {
        list_ = RenderPacketList_Begin();
        Add(c.flags);
        // Colours are also passed last vertex first, so the case's alpha lands on vertex 2 and
        // must count although the other two are opaque.
        RenderPacketList_SetVertexColours(c.alpha << 24 | 0x123456, 0xFF000000u, 0xFFFFFFFFu, list_);
        EXPECT_EQ(Last()->renderFlags, c.expected) << std::hex << c.flags;
        EXPECT_EQ(Last()->vertex[2].colour, c.alpha << 24 | 0x123456);
        EXPECT_EQ(Last()->vertex[0].colour, 0xFFFFFFFFu);
    }
}

// Next receives only the list, so the position is kept behind the call; do not interleave two
// walks of one list.
std::vector<RenderPacket*> walk(RenderPacketList* list) {
    std::vector<RenderPacket*> order;
    for (RenderPacket* p = RenderPacketList_First(list); p != nullptr; p = RenderPacketList_Next(list)) {
        order.push_back(p);
    }
    return order;
}

TEST_F(PacketsTest, SortOfAFullListMatchesAStableSortByKey) {
    std::mt19937 random(99);
    std::vector<std::pair<uint32_t, RenderPacket*>> expected;
    for (uint32_t i = 0; i < kRenderPacketPoolCount - 1; ++i) {
        uint32_t flags = (random() % 4 == 0 ? (random() % 7 + 1) << 12 : 0) | (random() % 4) << 28;
        ASSERT_EQ(Add(flags, random() % 0x1000000), 0u);
        RenderPacket* packet = Last();
        // Depth and texture entry are replaced after Add, so the expected key below has to be
        // computed from the packet's final fields.
        packet->vertex[1].depth = static_cast<uint32_t>(random());  // wrapping sums
        packet->textureEntry = (random() % 16) * 32;                  // many equal keys
        // Blended keys are the depth sum without its top bit, at most 0x7FFFFFFF. Opaque keys
        // start at 0xB0000000 and lose the sort group, so even group 3 gives 0x80000000 or more. A
        // descending sort therefore puts opaque packets first, then blended ones from far to near.
        uint32_t key = (flags & 0x7000) != 0
                           ? (packet->vertex[0].depth + packet->vertex[1].depth + packet->vertex[2].depth) & 0x7FFFFFFFu
                           : (packet->textureEntry | 0xB0000000u) - (flags & 0x30000000u);
        expected.emplace_back(key, packet);
    }
    // Compares keys alone; packets with equal keys must stay in the order they were added.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first > b.first; });
    ModelRenderSlots.SortPackets(0, list_);
    std::vector<RenderPacket*> order = walk(list_);
    ASSERT_EQ(order.size(), expected.size());
    size_t differing = 0;
    // Mismatches are counted, so that a broken sort gives one failure and not thousands.
    for (size_t i = 0; i < order.size(); ++i) differing += order[i] != expected[i].second;
    EXPECT_EQ(differing, 0u);
    // The sorted cells form a doubly linked chain, with kRenderPacketNone at both ends and
    // neighbour addresses in between.
    EXPECT_EQ(list_->cells[0].previous, kRenderPacketNone);
    EXPECT_EQ(list_->cells[order.size() - 1].next, kRenderPacketNone);
    EXPECT_EQ(list_->cells[5].previous, Ptr32_FromPointer(&list_->cells[4]));
}

TEST_F(PacketsTest, SortEdgeCases) {
    RenderPacketList_Sort(0, list_);  // empty: left alone
    EXPECT_EQ(RenderPacketList_First(list_), nullptr);

    Add(0);
    RenderPacketList_SetVertexColours(0x80FF8040u, 0xFFFFFFFFu, 0x01020304u, list_);
    RenderPacketList_Sort(1, list_);  // one packet: drawable, dimmed
    std::vector<RenderPacket*> one = walk(list_);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(list_->cells[0].next, kRenderPacketNone);
    // Dimming halves each colour byte, rounding down, and keeps alpha: 02 03 04 becomes 01 01 02,
    // and FF 80 40 becomes 7F 40 20.
    EXPECT_EQ(one[0]->vertex[0].colour, 0x01010102u);
    EXPECT_EQ(one[0]->vertex[2].colour, 0x807F4020u);

    // Opaque before blended whatever the depth; equal opaque keys keep their order.
    list_ = RenderPacketList_Begin();
    Add(0x1000, 0);  // blended, nearest
    RenderPacket* nearBlend = Last();
    Add(0x1000, 0x10000);
    RenderPacket* farBlend = Last();
    Add(0, 0xFFFFFF);
    RenderPacket* opaqueA = Last();
    Add(0, 0);
    RenderPacket* opaqueB = Last();
    // The group bits lower the key by 0x10000000, which puts this packet after group 0 but still
    // ahead of the blended ones.
    Add(0x10000000, 0);  // sort group 1 after group 0
    RenderPacket* group1 = Last();
    RenderPacketList_Sort(0, list_);
    EXPECT_EQ(walk(list_), (std::vector<RenderPacket*>{opaqueA, opaqueB, group1, farBlend, nearBlend}));
}

TEST_F(PacketsTest, ProjectPointAtTheNearLimitAndAtZero) {
    View_SetCamera(1, 0, 0, 4096, 0, 0, 0);
    View_SetProjection(480, 640, 0, 0);
    EXPECT_EQ(ViewState.centreX, 320 << 12);
    EXPECT_EQ(ViewState.centreY, 240 << 12);
    EXPECT_EQ(ViewState.nearLimit, 2);
    FixedVector atLimit{100, 100, 2}, beyond{0, 0, 3}, zero{1, 1, 0}, ahead{4096, -4096, 4096 * 64};
    // A point exactly at the near limit is refused; z must be greater, as with 3 against 2.
    EXPECT_EQ(View_ProjectPoint(&atLimit), 0u);
    EXPECT_EQ(View_ProjectPoint(&zero), 0u);
    EXPECT_EQ(View_ProjectPoint(&beyond), uint64_t{240u << 12} << 32 | (320u << 12));
    // The result packs y above x. The offset is 640 x 4096 / (4096 x 64) = 10 pixels on both axes,
    // so the vertical scale comes from the width too.
    EXPECT_EQ(View_ProjectPoint(&ahead), uint64_t{(240u - 10) << 12} << 32 | ((320u + 10) << 12));

    // A negative focal length gives a negative near limit: z = 0 still gives 0.
    View_SetCamera(1, 0, 0, -4096, 0, 0, 0);
    View_SetProjection(480, 640, 0, 0);
    EXPECT_LT(ViewState.nearLimit, 0);
    // The limit alone would let z = 0 through here, because 0 lies above a negative limit.
    EXPECT_EQ(View_ProjectPoint(&zero), 0u);
    FixedVector one{0, 0, 1};
    View_ProjectPoint(&one);
}

// Each shift step doubles the limit: 0x140, 0x280, 0x500 for 0, 1, 2. Shift 5 would give 0x2800,
// whose low twelve bits, 0x800, read as a signed value are the expected -0x800. Large shifts
// either way leave 0.
TEST_F(PacketsTest, ExtremeShiftBytesGiveTheValueCutToTheField) {
    struct Case {
        int32_t shift;
        int32_t nearLimit;
    };
    // p = 640 x 0x100000 = 0x28000000.
    for (const Case& c : {Case{1, 0x280}, Case{2, 0x500}, Case{5, static_cast<int32_t>(0x80000000u) >> 20},
                          Case{33, 0}, Case{127, 0}, Case{0, 0x140}, Case{-40, 0}, Case{-128, 0}}) {
        View_SetCamera(c.shift, 0, 0, 0x100000, 0, 0, 0);
        View_SetProjection(480, 640, 0, 0);
        EXPECT_EQ(ViewState.nearLimit, c.nearLimit) << c.shift;
        // No plane is compared; the call only has to cope with every shift.
        View_BuildFrustumPlanes();
    }
    View_SetCamera(-128, 0, 0, -0x100000, 0, 0, 0);
    View_SetProjection(480, 640, 0, 0);
    // Shifting a negative product right rounds downwards, so it ends at -1 and not 0.
    EXPECT_EQ(ViewState.nearLimit, -1);
}

TEST_F(PacketsTest, FrustumPlanesSeparateInsideFromOutside) {
    for (uint32_t yaw : {0u, 0x3000u, 0xA000u}) {
        // The position is passed as z, y, x, which the ViewEyePosition checks at the end confirm.
        View_SetCamera(0, 0, yaw, 4096, 500, -700, 1000);  // k = 4096 at focal 4096: 45 degrees each side
        View_BuildFrustumPlanes();
        auto outside = [&](int32_t forward, int32_t side, int32_t up) {
            // World point from forward/side/up along the yaw.
            double angle = yaw * 2 * 3.14159265358979 / 65536;
            FixedVector offset{static_cast<int32_t>(std::lround(forward * std::cos(angle) - side * std::sin(angle))),
                               static_cast<int32_t>(std::lround(forward * std::sin(angle) + side * std::cos(angle))),
                               up};
            int worst = -1;
            // Plane normals point outwards: one positive dot product puts the offset outside,
            // while zero counts as inside.
            for (const FixedVector& plane : ViewState.frustum) worst = std::max(worst, FixedMath_Dot(&plane, &offset) > 0 ? 1 : -1);
            return worst > 0;
        };
        EXPECT_FALSE(outside(400000, 0, 0));
        EXPECT_TRUE(outside(-400000, 0, 0) && outside(-400000, 0, 0));
        for (int sign : {-1, 1}) {
            // At 45 degrees the edge at forward 400000 is 400000 to the side; the margin of 1000
            // leaves room for fixed-point rounding.
            EXPECT_FALSE(outside(400000, sign * 399000, 0)) << yaw;
            EXPECT_TRUE(outside(400000, sign * 401000, 0)) << yaw;
            EXPECT_FALSE(outside(400000, 0, sign * 399000)) << yaw;
            EXPECT_TRUE(outside(400000, 0, sign * 401000)) << yaw;
        }
    }
    EXPECT_EQ(ViewEyePosition.x, 1000);
    EXPECT_EQ(ViewEyePosition.y, -700);
    EXPECT_EQ(ViewEyePosition.z, 500);
}

TEST_F(PacketsTest, CameraViewMatrixTranslatesThenRotates) {
    View_SetCamera(0, 0, 0, 4096, 30, 20, 10);
    // The camera's own position must map to the view origin.
    FixedVector eye{10, 20, 30}, out{};
    FixedMath_TransformPoint(&out, &eye, &ViewState.viewMatrix);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);
    View_SetLightColours(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(ViewState.lightColours[3], 4u);
    // Arguments run bottom, right, top, left, and are stored shifted left by 12.
    View_SetClipRect(480, 640, 1, 2);
    EXPECT_EQ(ViewState.clipLeft, 2 << 12);
    EXPECT_EQ(ViewState.clipBottom, 480 << 12);
    View_SetLightDirection(0x2000, 0x1000);
    FixedVector direction;
    FixedMath_DirectionFromAngles(&direction, 0x2000, 0x1000);
    EXPECT_EQ(ViewState.lightDirection.x, direction.x);
}

TEST_F(PacketsTest, TriangleContainsPointInEitherWindingButNotOnItsEdges) {
    TrianglePoint a{0, 0}, b{10, 0}, c{0, 10};
    struct Case {
        int32_t x, y;
        bool inside;
    };
    // The long edge is x + y = 10, so (4,4) is inside, (5,5) lies on it and (9,2) is beyond it.
    for (const Case& k : {Case{1, 1, true}, Case{4, 4, true}, Case{5, 5, false}, Case{0, 5, false},
                          Case{5, 0, false}, Case{-1, 1, false}, Case{9, 2, false}, Case{0, 0, false}}) {
        EXPECT_EQ(Triangle_ContainsPoint(k.y, k.x, &a, &b, &c), k.inside) << k.x << "," << k.y;
        // Swapping b and c reverses the winding; the answer must not change.
        EXPECT_EQ(Triangle_ContainsPoint(k.y, k.x, &a, &c, &b), k.inside) << k.x << "," << k.y;
    }
    // Corners at the ends of the int32 range have differences that do not fit in 32 bits, so
    // wrapped arithmetic could give the wrong side.
    TrianglePoint far1{-0x7FFFFFFF - 1, -0x7FFFFFFF - 1}, far2{0x7FFFFFFF, -0x7FFFFFFF - 1}, far3{0, 0x7FFFFFFF};
    EXPECT_TRUE(Triangle_ContainsPoint(0, 0, &far1, &far2, &far3));
    // A triangle shrunk to one point contains nothing, not even that point.
    EXPECT_FALSE(Triangle_ContainsPoint(0, 0, &a, &a, &a));
}

}  // namespace
