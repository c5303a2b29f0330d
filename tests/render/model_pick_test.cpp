// The pointer picking of a drawn model node against the projected boxes of
// its meshes, with the renderer's view.
#include <cstring>

#include "render/model_pick.h"
#include "render/packets.h"
#include "tests/world/model_hit_support.h"

// --- pointer picking ---

namespace {

// A view record: the eye at +96, +100, +104 and the flag byte at +78.
struct PointerView {
    uint8_t bytes[320] = {};
    void SetEye(int32_t x, int32_t y, int32_t z) {
        const int32_t eye[3] = {x, y, z};
        memcpy(bytes + 96, eye, sizeof eye);
    }
};

}  // namespace

TEST_F(ModelHitTest, PointerPicksProjectedBoxes) {
    AddModel(1, BoxMesh(11, {-500, -500, -500}, {500, 500, 500}));
    // Not pickable itself; its mounted box is.
    ModelMeshFileSpec hidden = BoxMesh(12, {-500, -500, -500}, {500, 500, 500});
    hidden.flags524 = 4;
    AddModel(2, hidden, BoxMesh(13, {-300, -300, -300}, {300, 300, 300}), {0, 0, 0});
    ModelMeshFileSpec hiddenAlone = hidden;
    hiddenAlone.id = 16;
    AddModel(3, hiddenAlone);
    // Reaching from just behind the eye to far ahead.
    AddModel(4, BoxMesh(14, {-100, -500, -500}, {5000, 500, 500}));
    ModelMeshFileSpec noRadius = BoxMesh(15, {-500, -500, -500}, {500, 500, 500});
    noRadius.radius = 0;
    AddModel(5, noRadius);
    Load();
    // The eye at the origin looking along +x: a point straight ahead lands
    // on the screen's centre (320, 240); 1000 units at 20000 are 32 pixels.
    // (The centre itself lies on the diagonals of the boxes' faces, which
    // belong to neither triangle.)
    View_SetCamera(1, 0, 0, 4096, 0, 0, 0);
    View_SetProjection(480, 640, 0, 0);
    PointerView view;
    view.SetEye(0, 0, 0);
    WorldObject* ahead = Place(1, 20000, 0, 0);
    WorldObject* behind = Place(1, -20000, 0, 0);
    WorldObject* carrier = Place(2, 20000, 0, 0);
    WorldObject* hiddenOnly = Place(3, 20000, 0, 0);
    WorldObject* straddling = Place(4, 0, 0, 0);
    WorldObject* unmeasured = Place(5, 20000, 0, 0);
    int32_t distance = 0;
    struct Case {
        const char* name;
        WorldObject* node;
        int32_t y, x;
        bool hit;
    };
    const Case cases[] = {
        {"near the centre", ahead, 241, 322, true},
        {"inside the edge", ahead, 240, 335, true},
        {"past the edge", ahead, 240, 337, false},
        {"behind the eye", behind, 240, 320, false},
        {"the mounted box of an unpickable mesh", carrier, 240, 325, true},
        {"outside the mounted box", carrier, 240, 332, false},
        {"unpickable without children", hiddenOnly, 240, 320, false},
        {"no radius", unmeasured, 240, 320, false},
        {"straddling: its far side", straddling, 241, 322, true},
        {"straddling: sides with a corner behind the near limit", straddling, 240, 420, false},
        {"straddling: near the screen's corner", straddling, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelNode_HitTestPointer(c.y, c.x, c.node, view.bytes, &distance), c.hit);
    }
    ASSERT_TRUE(ModelNode_HitTestPointer(241, 322, ahead, view.bytes, &distance));
    EXPECT_NEAR(distance, 20000, 1);
    ASSERT_TRUE(ModelNode_HitTestPointer(241, 322, carrier, view.bytes, &distance));
    EXPECT_NEAR(distance, 20000, 1);  // the mounted node's position
    // View flag 0x8 at +78: half the box's diagonal further.
    view.bytes[78] = 0x8;
    ASSERT_TRUE(ModelNode_HitTestPointer(241, 322, ahead, view.bytes, &distance));
    EXPECT_NEAR(distance, 20000 + 866, 1);
    view.SetEye(0, 3000, 4000);
    view.bytes[78] = 0;
    ASSERT_TRUE(ModelNode_HitTestPointer(241, 322, ahead, view.bytes, &distance));
    EXPECT_NEAR(distance, std::sqrt(20000.0 * 20000 + 3000 * 3000 + 4000 * 4000), 1);
}
