// Preview models (see preview_model.h): the node tree of a model definition
// as ModelRuntime_BuildNodeTree makes it, the child models at the
// attachment points as ModelRuntime_AttachChildModels mounts them, the
// creation hooks' changes to the tree, and the root's place as Army_Create
// gives it; all in the caller's records.
#include "world/preview_model.h"

#include <algorithm>
#include <cstring>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/army.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"
#include "world/tech_tree.h"

namespace {

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }

// An attachment point of one model: as ModelRuntime records it.
struct Point {
    WorldObject* node;  // the node that carries it (null once left out)
    const uint8_t* entry;
    uint32_t slot;
    int32_t roll, pitch, heading;
};

struct Build {
    PreviewModel* model;
    const WorldContext* world;
    uint32_t faction;
    bool full;  // a tree needed more records than there are
};

WorldObject* take(Build& b) {
    if (b.model->used == kPreviewModelNodes) {
        b.full = true;
        return nullptr;
    }
    WorldObject* node = &b.model->nodes[b.model->used++];
    std::memset(node, 0, sizeof *node);
    node->flags = kObjectInUse;
    node->world = Ptr32_FromPointer(b.world);
    return node;
}

// One node of a model's sprite tree and its children; points of the tree
// go to `points` (at most six, as a runtime keeps them). Null for an
// attachment point itself, or when the records ran out.
WorldObject* buildTree(Build& b, const ModelDefinition* definition, const ModelDefinitionNode* mdlNode, Point* points,
                       uint32_t* pointCount) {
    if ((Get(mdlNode, 4) & 0xF) != 0) return nullptr;
    WorldObject* node = take(b);
    if (node == nullptr) return nullptr;
    node->kind = kObjectModelNode;
    node->localRoll = GetSigned(mdlNode, 8);
    node->localPitch = GetSigned(mdlNode, 12);
    node->localHeading = GetSigned(mdlNode, 16);
    node->word68 = -1;
    node->flags |= kObjectMatrixChanged;
    if (b.faction != 0) node->flags |= kObjectFactionOwned;
    node->tint = 0xFFFFFFFFu;
    const uint32_t definitionFlags = Get(definition, 104);
    if ((definitionFlags & 0x10) != 0) node->flags |= kObjectTintLight;
    if ((definitionFlags & 0x20) != 0) node->flags |= kObjectDefinitionFlag20;
    if ((definitionFlags & 0x40) == 0) node->flags |= kObjectDefinitionFlag40Clear;
    const ArmyGraphicsPair graphics = FactionArmyGraphics[b.faction];
    node->palette = graphics.palette;
    node->texture = graphics.texture;
    node->mesh = Get(mdlNode, 48);
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    node->radius = mesh != nullptr ? GetSigned(mesh, 216) : 0;
    const uint32_t count = std::min<uint32_t>(Get(mdlNode, 20), 6);
    node->childCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = ModelMesh_ChildSlotEntry(mesh, i);
        const auto* childMdl = Ptr32_ToPointer<const ModelDefinitionNode>(Get(mdlNode, 24 + 4 * i));
        if (entry == nullptr || childMdl == nullptr) continue;
        WorldObject* child = buildTree(b, definition, childMdl, points, pointCount);
        if (b.full) return nullptr;
        if (child != nullptr) {
            node->children[i] = Ptr32_FromPointer(child);
            child->parent = Ptr32_FromPointer(node);
            child->localOffset[0] = GetSigned(entry, 4);
            child->localOffset[1] = GetSigned(entry, 8);
            child->localOffset[2] = GetSigned(entry, 12);
        } else if (*pointCount < 6) {
            points[(*pointCount)++] = {node, entry, i, GetSigned(childMdl, 8), GetSigned(childMdl, 12),
                                       GetSigned(childMdl, 16)};
        }
    }
    return node;
}

void leaveOut(WorldObject* node) {
    node->flags &= ~kObjectInUse;
    for (uint32_t i = 0; i < std::min<uint32_t>(node->childCount, 6); ++i) {
        if (WorldObject* child = ObjectAt(node->children[i]); child != nullptr) leaveOut(child);
    }
}

void startScroll(WorldObject* root, uint32_t texture) {
    root->flags |= kObjectScroll;
    root->scrollTexture = texture;
    root->scrollOffsets[0] = root->scrollOffsets[1] = 0;
}

// What the class's Create hook changes in the tree (the rest of what the
// hooks do is runtime and faction state, which a preview has none of).
void createHook(const ModelDefinition* definition, WorldObject* root, Point* points, uint32_t pointCount) {
    auto child = [root](uint32_t slot) {
        return slot < std::min<uint32_t>(root->childCount, 6) ? ObjectAt(root->children[slot]) : nullptr;
    };
    switch (Get(definition, 76)) {
    case 2:
        if (Get(definition, 440) == 0) break;
        startScroll(root, Get(definition, 440));
        if (Get(definition, 444) == 0) break;
        root->scrollTexture2 = Get(definition, 444);
        root->flags |= kObjectScroll | kObjectScroll2;
        break;
    case 13:
    case 22:
        startScroll(root, Get(definition, 192));
        break;
    case 14:
    case 15: {
        // A store's or extractor's fill part (and the points on it) goes.
        const uint32_t slot = Get(definition, 76) == 14 ? 3 : 1;
        WorldObject* part = child(slot);
        if (part == nullptr) break;
        leaveOut(part);
        root->children[slot] = 0;
        for (uint32_t i = 0; i < pointCount; ++i) {
            if (points[i].node != nullptr && (points[i].node->flags & kObjectInUse) == 0) points[i].node = nullptr;
        }
        break;
    }
    case 21:
        if (WorldObject* body = child(0); body != nullptr) body->localOffset[2] = 4096;
        break;
    default:
        break;
    }
}

// A model of definition `id` with its points; null when it cannot be made.
WorldObject* buildModel(Build& b, uint32_t id, Point* points, uint32_t* pointCount) {
    *pointCount = 0;
    const ModelDefinition* definition = ModelAsset_Find(id);
    if (definition == nullptr || Get(definition, 76) > 23) return nullptr;
    const auto* rootMdl = Ptr32_ToPointer<const ModelDefinitionNode>(Get(definition, 100));
    if (rootMdl == nullptr || (Get(rootMdl, 4) & 0xF) != 0) return nullptr;
    WorldObject* root = buildTree(b, definition, rootMdl, points, pointCount);
    if (root == nullptr) return nullptr;
    ModelNode_UpdateRadius(root);
    if ((Get(definition, 104) & 0x100) != 0) root->flags |= kObjectNoRayHits;
    createHook(definition, root, points, *pointCount);
    return root;
}

// The child models of a design's tree node at the carrier's points; false
// when one cannot be made.
bool attachChildren(Build& b, const ArmyTreeNode* treeNode, Point* points, uint32_t pointCount) {
    const uint32_t count = std::min<uint32_t>(Get(treeNode, 8), 5);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* childNode = Ptr32_ToPointer<const ArmyTreeNode>(Get(treeNode, 12 + 4 * i));
        if (childNode == nullptr) continue;
        // A point the model lacks leaves the child out, as the army does.
        if (i >= pointCount || points[i].node == nullptr) continue;
        Point childPoints[6];
        uint32_t childPointCount = 0;
        WorldObject* root = buildModel(b, FactionModel_Choose(b.faction, childNode), childPoints, &childPointCount);
        if (root == nullptr) return false;
        const Point& at = points[i];
        at.node->children[at.slot % 6] = Ptr32_FromPointer(root);
        root->parent = Ptr32_FromPointer(at.node);
        root->localHeading = at.heading;
        root->localRoll = at.roll;
        root->localPitch = at.pitch;
        root->localOffset[0] = GetSigned(at.entry, 4);
        root->localOffset[1] = GetSigned(at.entry, 8);
        root->localOffset[2] = GetSigned(at.entry, 12);
        if (!attachChildren(b, childNode, childPoints, childPointCount)) return false;
    }
    return true;
}

}  // namespace

WorldObject* PreviewModel_Build(PreviewModel* model, uint32_t assetId, uint32_t faction, uint32_t angle, int32_t y,
                                int32_t x, uint32_t tint, const WorldContext* world) {
    model->used = 0;
    model->root = nullptr;
    Build b{model, world, std::min<uint32_t>(faction, 7), false};
    const ArmyAssetRecord* design = ArmyAsset_Find(assetId);
    const auto* tree = design != nullptr ? Ptr32_ToPointer<const ArmyTreeNode>(Get(design, 12)) : nullptr;
    if (tree == nullptr) return nullptr;
    const uint32_t modelId = FactionModel_Choose(b.faction, tree);
    Point points[6];
    uint32_t pointCount = 0;
    WorldObject* root = buildModel(b, modelId, points, &pointCount);
    if (root == nullptr) return nullptr;
    model->runtimeClass = Get(ModelAsset_Find(modelId), 76);
    root->matrix.m[9] = x;
    root->matrix.m[10] = y;
    root->matrix.m[11] = 0;
    root->roll = 0;
    root->pitch = 0x4000;
    root->heading = static_cast<int32_t>(angle);
    if (!attachChildren(b, tree, points, pointCount)) return nullptr;
    ModelNode_UpdateRadius(root);
    // The height functions only read the grid; the walker's feet need a
    // runtime, which a preview has not: it stands at the point as placed.
    Locomotion_PlaceModel(ModelAsset_Find(modelId), root->matrix.m[10], root->matrix.m[9], root,
                          const_cast<WorldContext*>(world));
    ModelNode_SetTintTree(tint, root);
    ModelNode_UpdateTransforms(root);
    model->root = root;
    return root;
}
