// The node tree of a model: world matrices composed from the nodes' angles,
// the bounding radius, the coarse band masks, and the tint that state flags
// give a tree, faded by the step clamp table.
#include <algorithm>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/span_mask.h"
#include "world/model_list.h"
#include "world/world_object.h"

// Keeps a model's node tree consistent from the root down: matrices and tints pass from parent to
// child, while the bounding radius is gathered from the children up. Band masks come from the
// finished radius and the node's matrix position, so both must be current before the masks are
// built, and the model list is then told to file the node again. Tints either jump to the colour
// of the state flags or move towards it one step per call through StepClampTable, which
// StepClampTable_Init fills; until then the steps are computed directly.
uint8_t* StepClampTable;

static WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }

// A node has at most six child slots; a larger count read from a saved pool
// is not followed past them.
static uint32_t ChildSlots(const WorldObject* node) { return std::min<uint32_t>(node->childCount, 6); }

// Reads the mesh's word at +216. A node without a mesh counts as 0, so its radius comes from its
// children alone.
static int32_t MeshRadius(const WorldObject* node) {
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    return mesh != nullptr ? static_cast<int32_t>(AssetBytes_Get32(mesh, 216)) : 0;
}

// Parents are finished before their children, since each child's matrix is built on its parent's.
// Angles are turned into a matrix here for a root only; called on an inner node, this uses that
// node's matrix as it stands.
void ModelNode_ComposeSubtree(WorldObject* node) {
    if (node->parent == 0) {
        FixedMath_MatrixFromAngles(&node->matrix, static_cast<uint32_t>(node->heading),
                                   static_cast<uint32_t>(node->pitch), static_cast<uint32_t>(node->roll));
    }
    for (uint32_t i = 0; i < ChildSlots(node); ++i) {
        WorldObject* child = ObjectAt(node->children[i]);
        if (child == nullptr) continue;
        FixedMatrix local;
        FixedMath_MatrixFromAngles(&local, static_cast<uint32_t>(child->localHeading),
                                   static_cast<uint32_t>(child->localPitch), static_cast<uint32_t>(child->localRoll));
        // Words 9 to 11 of a matrix are its translation, here the child's place in its parent's
        // frame.
        local.m[9] = child->localOffset[0];
        local.m[10] = child->localOffset[1];
        local.m[11] = child->localOffset[2];
        // The parent's transform applied after the child's own.
        FixedMath_MultiplyMatrices(&child->matrix, &local, &node->matrix);
        int32_t angles[3];
        FixedMath_MatrixToAngles(angles, &child->matrix);
        // The angles come back as heading, roll, pitch, not in the heading, pitch, roll order that
        // FixedMath_MatrixFromAngles takes.
        child->heading = angles[0];
        child->roll = angles[1];
        child->pitch = angles[2];
        child->flags |= kObjectMatrixChanged;
        // Composing also spreads the tint, so a child cannot keep a colour of its own past the
        // next update.
        child->tint = node->tint;
        ModelNode_ComposeSubtree(child);
    }
}

// Climbs one level at most, so the node's siblings are composed again too. If the parent is itself
// an inner node, its matrix has to be current already.
void ModelNode_UpdateTransforms(WorldObject* node) {
    WorldObject* parent = ObjectAt(node->parent);
    ModelNode_ComposeSubtree(parent != nullptr ? parent : node);
}

// The larger of the mesh's own radius and, for each child, the length of its offset plus its
// radius. With a mesh radius of 1000 and a child 700 away of radius 500, the result is 1200.
// Children are updated first because their radius enters the sum.
void ModelNode_UpdateRadius(WorldObject* node) {
    int32_t radius = MeshRadius(node);
    for (uint32_t i = 0; i < ChildSlots(node); ++i) {
        WorldObject* child = ObjectAt(node->children[i]);
        if (child == nullptr) continue;
        ModelNode_UpdateRadius(child);
        const FixedVector offset = {child->localOffset[0], child->localOffset[1], child->localOffset[2]};
        const int32_t reach = static_cast<int32_t>(FixedMath_VectorLength(&offset)) + child->radius;
        radius = std::max(radius, reach);
    }
    node->radius = radius;
}

// The radius passed in can widen the masks but never narrow them below the node's own radius.
void ModelNode_UpdateBandMasks(int32_t radius, WorldObject* node) {
    radius = std::max(radius, node->radius);
    node->bandX = WorldSpanMask_Build(radius, node->matrix.m[9]);
    node->bandY = WorldSpanMask_Build(radius, node->matrix.m[10]);
    // Must follow both assignments, as the model list files the node by the masks it finds there.
    WorldModelList_BandsChanged(node);
}

// The entry holds its point at +4, +8 and +12, in the node's own frame.
void ModelNode_LocalToWorld(FixedVector* out, const void* entry, const WorldObject* node) {
    const FixedVector point = {static_cast<int32_t>(AssetBytes_Get32(entry, 4)),
                               static_cast<int32_t>(AssetBytes_Get32(entry, 8)),
                               static_cast<int32_t>(AssetBytes_Get32(entry, 12))};
    FixedMath_TransformPoint(out, &point, &node->matrix);
}

uint32_t ModelNode_DirectionToLocalAngles(const WorldObject* node, uint32_t angle1, uint32_t angle2) {
    const uint32_t heading = static_cast<uint32_t>(node->heading);
    FixedVector direction;
    // The length of 4096 only gives the vector enough precision; the angles read from it
    // afterwards do not depend on it.
    FixedMath_RotatePolarByAngles(&direction, 4096, angle1, angle2, 0u - heading, static_cast<uint32_t>(node->pitch),
                                  static_cast<uint32_t>(node->roll) - heading + 0x8000);
    // The rotation is the inverse of the node's own, so `direction` is in the
    // node's frame, whose z is its up axis: heading in x-y, elevation from z.
    const uint64_t angles = FixedMath_AnglesOfComponents(direction.z, direction.y, direction.x);
    const uint32_t elevation = static_cast<uint32_t>(angles >> 32);
    // The heading found is relative to the way the node faces now, so localHeading is added to put
    // it on that field's scale. The mask wraps a full turn: 0xF000 + 0x2000 gives 0x1000.
    const uint32_t localHeading = (static_cast<uint32_t>(node->localHeading) + static_cast<uint32_t>(angles)) & 0xFFFF;
    return elevation << 16 | localHeading;
}

// Bright wins over marked, and the light flag counts only together with marked. The top byte is
// alpha, the lower three an equal grey.
uint32_t ModelTint_ColourForState(const WorldObject* object) {
    if ((object->flags & kObjectTintBright) != 0) return 0xFFFFFFFFu;
    if ((object->flags & kObjectTintMarked) != 0)
        return (object->flags & kObjectTintLight) != 0 ? 0x00FFFFFFu : 0xFF878787u;
    return 0;
}

void ModelTint_ApplyForState(WorldObject* object) {
    const uint32_t colour = ModelTint_ColourForState(object);
    // Only the top node's tint is compared, which relies on the rest of the tree carrying the same
    // one.
    if (colour != object->tint) ModelNode_SetTintTree(colour, object);
}

void ModelNode_SetTintTree(uint32_t tint, WorldObject* node) {
    node->tint = tint;
    for (uint32_t i = 0; i < ChildSlots(node); ++i) {
        if (WorldObject* child = ObjectAt(node->children[i]); child != nullptr) ModelNode_SetTintTree(tint, child);
    }
}

// One step of at most 21 from v towards the target, by the step clamp table.
static uint32_t TintStep(uint32_t value, uint32_t target) {
    // Value and target must both lie in 0..255 to stay inside the table. From 100 towards 255
    // gives 121; from 250 it gives 255.
    if (StepClampTable != nullptr) return StepClampTable[value * 256 + target];
    return static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int32_t>(target), static_cast<int32_t>(value) - 21,
                                                     static_cast<int32_t>(value) + 21));
}

// Moves one step per call: alpha from 0 to 255 takes 13 calls, grey from 0 to 135 takes 7.
void ModelNode_FadeTint(WorldObject* object) {
    uint32_t alpha = 0, grey = 0;
    if ((object->flags & kObjectTintBright) != 0) {
        alpha = 255, grey = 255;
    } else if ((object->flags & kObjectTintMarked) != 0) {
        if ((object->flags & kObjectTintLight) != 0) {
            alpha = 0, grey = 255;
        } else {
            alpha = 255, grey = 135;
        }
    }
    // Clears the alpha target alone, so the model fades out while its grey still follows the other
    // flags.
    if ((object->flags & kObjectTintAlphaZero) != 0) alpha = 0;
    const uint32_t level = TintStep(object->tint >> 24, alpha);
    // One colour byte is enough, because the multiplication below writes the same shade to all
    // three.
    const uint32_t shade = TintStep((object->tint >> 16) & 0xFF, grey);
    const uint32_t tint = level << 24 | shade * 0x010101u;
    if (tint == object->tint) return;
    object->tint = tint;
    // Children copy the stepped tint instead of stepping their own, which keeps the tree in one
    // colour.
    for (uint32_t i = 0; i < ChildSlots(object); ++i) {
        if (WorldObject* child = ObjectAt(object->children[i]); child != nullptr) ModelNode_SetTintTree(tint, child);
    }
}

uint32_t StepClampTable_Init() {
    void* block = nullptr;
    // Twice the table's 64 KB, so that an aligned 64 KB stretch fits wherever the block starts. On
    // failure the table pointer is left untouched.
    if (uint32_t error = ArenaHooks.Alloc(0x20000, &block); error != 0) return error;
    // Rounds up to a 64 KB boundary: 0x12345 becomes 0x20000. At most 0xFFFF bytes are skipped.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 0xFFFF) & ~uintptr_t{0xFFFF};
    StepClampTable = reinterpret_cast<uint8_t*>(aligned);
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            // Row i is the current value, column j the target. Row 10 allows 0 to 31, so target
            // 200 gives 31; the inner limits keep every entry within a byte.
            StepClampTable[i * 256 + j] = static_cast<uint8_t>(std::clamp(j, std::max(i - 21, 0), std::min(i + 21, 255)));
        }
    }
    return 0;
}
