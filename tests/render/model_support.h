// Shared set-up of the model tests: sprite files with geometry in arena
// blocks, registered and relocated as the loader does, and world-object
// nodes placed at a point.
#pragma once

#include <cstring>
#include <utility>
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
    // The list sorted and drawn into the frame (set up with Frame, filled
    // with `background`), and the same packets drawn by the rasteriser's
    // reference into a frame of `background`: {drawn, reference}.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> DrawBothWays(RenderPacketList* list, uint32_t background) {
        RenderPacketList_Sort(0, list);
        std::vector<RenderPacket> sorted;
        for (RenderPacket* p = RenderPacketList_First(list); p != nullptr; p = RenderPacketList_Next(list)) {
            sorted.push_back(*p);
        }
        RenderPacketList_Sort(0, list);
        const auto w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
        SoftwareRenderer_DrawPacketsClipped(h, w, 0, 0, list);
        std::vector<uint32_t> drawn = ScreenPixels();
        ExpectGuardsUntouched();
        std::vector<uint32_t> reference(size_t{width_} * height_, background);
        memset(DepthBuffer, 0xFF, size_t{width_} * height_ * 4);
        rasterref::Frame frame{reinterpret_cast<uint8_t*>(reference.data()), w * 4, DepthBuffer, w * 4};
        for (const RenderPacket& original : sorted) {
            RenderPacket p = rasterref::Prepare(original, DepthEpoch);
            rasterref::Cell cell = rasterref::TableCell(0, (p.renderFlags >> 12) & 63);
            if (cell.exists) rasterref::Draw(p, cell, h, w, 0, 0, frame);
        }
        return {drawn, reference};
    }
};
