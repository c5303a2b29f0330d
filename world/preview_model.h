// Preview models: the node tree of a unit design built into records of the
// caller's, for drawing only (the game view's placement and airport ghosts).
// The tree is the one Army_Create gives an army of the design at a point:
// the faction's model variants, the child models at their attachment
// points, the class's changes to the tree at creation (a store's or an
// extractor's fill part left out, an aircraft's body raised, scrolling
// textures), the root put on the ground by its movement kind. Nothing of
// the game is touched: no pool record, no list, no generator, no faction
// counter, no grid; the records belong to no pool and link to no runtime
// (their owner word is 0). Main thread only.
#pragma once

#include <cstdint>

#include "world/world_object.h"

// Room for the nodes of one design's tree with its child models.
inline constexpr uint32_t kPreviewModelNodes = 96;

struct PreviewModel {
    WorldObject nodes[kPreviewModelNodes];
    uint32_t used;      // records of `nodes` the last build took
    WorldObject* root;  // the last build's root, or null
    uint32_t runtimeClass;  // the root model's runtime class (0..23)
};

// Builds the tree of design `assetId` for `faction` (clamped to 0..7) with
// its root at (y, x) turned by `angle`, on the ground of the world's field
// grid, tinted `tint` (the whole tree), transforms composed; the root, or
// null (nothing built) for an unknown design or model, a design without a
// tree, a runtime class outside 0..23, a model without a root node, or a
// tree larger than kPreviewModelNodes. Each build starts the records afresh.
WorldObject* PreviewModel_Build(PreviewModel* model, uint32_t assetId, uint32_t faction, uint32_t angle, int32_t y,
                                int32_t x, uint32_t tint, const WorldContext* world);
