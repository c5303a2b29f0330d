// Shared set-up of the model tests: sprite files with geometry in arena
// blocks, registered and relocated as the loader does, and world-object
// nodes placed at a point.
#pragma once

#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "data/sprite_asset.h"
#include "tests/fixtures/sprite_geometry.h"
#include "tests/render/raster_support.h"
#include "world/world_object.h"

class ModelTest : public RasterTest {
protected:
    uint8_t* Sprite(const SpriteGeometrySpec& spec) {
        Bytes bytes = SpriteGeometry_Write(spec);
        auto* block = static_cast<uint8_t*>(Block(bytes.size()));
        memcpy(block, bytes.data(), bytes.size());
        EXPECT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(block), uint32_t(bytes.size())), 0u);
        return block;
    }
    // Unrotated, every part selected, opaque white tint.
    WorldObject* Node(const uint8_t* sprite, int32_t x, int32_t y, int32_t z) {
        auto* node = static_cast<WorldObject*>(Block(sizeof(WorldObject)));
        memset(node, 0, sizeof *node);
        node->matrix.m[0] = node->matrix.m[4] = node->matrix.m[8] = 0x10000000;
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        node->matrix.m[11] = z;
        node->mesh = sprite != nullptr ? Ptr32_FromPointer(sprite) : 0;
        node->word68 = -1;
        node->tint = 0xFFFFFFFFu;
        return node;
    }
};
