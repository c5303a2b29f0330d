// Pointer picking (see the header). Meshes are sprite files: the bounding
// box at 192 (x, y, z minima and maxima), the detail-level count at 176, the
// radius at 216 and the flag word at 524, whose bit 0x4 makes a mesh
// unpickable (its children still count).
#include "render/model_pick.h"

#include <algorithm>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "render/packets.h"
#include "world/world_object.h"

bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);

namespace {

uint32_t Get(const void* base, uint32_t offset) { return AssetBytes_Get32(base, offset); }
int32_t GetSigned(const void* base, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(base, offset)); }

// The twelve triangles of a box by corner number (bit 0 x max, bit 1 y max,
// bit 2 z max): two per face.
constexpr uint8_t kBoxTriangles[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};

int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

bool BoxUnderPointer(int32_t y, int32_t x, const WorldObject* node, const void* mesh) {
    int32_t box[6];  // x min, x max, y min, y max, z min, z max
    for (uint32_t i = 0; i < 6; ++i) box[i] = GetSigned(mesh, 192 + 4 * i);
    TrianglePoint screen[8];
    bool nearCorner[8];
    for (uint32_t c = 0; c < 8; ++c) {
        const FixedVector corner = {box[(c & 1) != 0 ? 1 : 0], box[(c & 2) != 0 ? 3 : 2], box[(c & 4) != 0 ? 5 : 4]};
        FixedVector world, view;
        FixedMath_TransformPoint(&world, &corner, &node->matrix);
        FixedMath_TransformPoint(&view, &world, &ViewState.viewMatrix);
        nearCorner[c] = view.z <= ViewState.nearLimit || view.z <= 0;
        const uint64_t projected = nearCorner[c] ? 0 : View_ProjectPoint(&view);
        screen[c] = {static_cast<int32_t>(static_cast<uint32_t>(projected)),
                     static_cast<int32_t>(static_cast<uint32_t>(projected >> 32))};
    }
    const int32_t py = Wrap(int64_t{y} * 4096), px = Wrap(int64_t{x} * 4096);  // 20.12, as the projection gives
    for (const auto& t : kBoxTriangles) {
        if (nearCorner[t[0]] || nearCorner[t[1]] || nearCorner[t[2]]) continue;
        if (Triangle_ContainsPoint(py, px, &screen[t[0]], &screen[t[1]], &screen[t[2]])) return true;
    }
    return false;
}

}  // namespace

bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* node, const void* view, int32_t* distance) {
    if (ModelHitTestHook != nullptr) return ModelHitTestHook(y, x, node, view, distance);
    if (node == nullptr) return false;
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    // A mesh without detail levels ends at its header: no flag word to read.
    if (mesh != nullptr && Get(mesh, 216) != 0 && Get(mesh, 176) != 0 && (Get(mesh, 524) & 4) == 0 &&
        BoxUnderPointer(y, x, node, mesh)) {
        const int32_t* eye = reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(view) + 96);
        uint64_t length = FixedMath_Length3(Wrap(int64_t{node->matrix.m[9]} - eye[0]),
                                            Wrap(int64_t{node->matrix.m[10]} - eye[1]),
                                            Wrap(int64_t{node->matrix.m[11]} - eye[2]));
        if ((static_cast<const uint8_t*>(view)[78] & 0x8) != 0) {
            // Half the box's diagonal: the distance is taken to the box's far side.
            length += FixedMath_Length3(Wrap((int64_t{GetSigned(mesh, 196)} - GetSigned(mesh, 192)) / 2),
                                        Wrap((int64_t{GetSigned(mesh, 204)} - GetSigned(mesh, 200)) / 2),
                                        Wrap((int64_t{GetSigned(mesh, 212)} - GetSigned(mesh, 208)) / 2));
        }
        *distance = static_cast<int32_t>(std::min<uint64_t>(length, 0x7FFFFFFF));
        return true;
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(node->childCount, 6); ++i) {
        const WorldObject* child = Ptr32_ToPointer<const WorldObject>(node->children[i]);
        if (child != nullptr && ModelNode_HitTestPointer(y, x, child, view, distance)) return true;
    }
    return false;
}
