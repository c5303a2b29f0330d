// Pieces of the software-frame tests of the node kinds: a node head placed
// on the screen, and an expected image painted by hand from the window
// fixture's solid tiles (kFill where nothing is drawn).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/fixtures/window_files.h"
#include "ui/node.h"

inline constexpr uint32_t kPaintedFill = 0xFF202020;

// A node head at a screen rectangle, without links.
inline UiNode PlacedNode(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t kindFlags = 0,
                         uint32_t state = 0) {
    UiNode node{};
    node.nextSibling = node.firstChild = node.parent = kUiNone;
    node.left = left;
    node.top = top;
    node.right = right;
    node.bottom = bottom;
    node.width = right - left;
    node.height = bottom - top;
    node.kindFlags = kindFlags;
    node.state = state;
    return node;
}

// An image painted by hand: solid rectangles in the order they are drawn.
struct PaintedImage {
    int32_t w, h;
    std::vector<uint32_t> pixels;
    PaintedImage(int32_t width, int32_t height)
        : w(width), h(height), pixels(size_t(width) * height, kPaintedFill) {}
    void Fill(uint32_t colour, int64_t left, int64_t top, int64_t right, int64_t bottom) {
        for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, h); ++y) {
            for (int64_t x = std::max<int64_t>(left, 0); x < std::min<int64_t>(right, w); ++x) {
                pixels[size_t(y) * w + x] = colour;
            }
        }
    }
    // A window tile over an area (tiles are solid, so the area is one colour).
    void Tile(uint32_t image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
        Fill(WindowTile_Colour(image), left, top, right, bottom);
    }
    void Own(uint32_t image, int64_t left, int64_t top) {
        Tile(image, left, top, left + WindowTile_Width(image), top + WindowTile_Height(image));
    }
    // A frame of eight window images from `first` around a rectangle, the
    // corners of the size of first + 3, the edges one tile thick.
    void Frame(uint32_t first, int32_t l, int32_t t, int32_t r, int32_t b) {
        int32_t cw = WindowTile_Width(first + 3), ch = WindowTile_Height(first + 3);
        Tile(first, l, t, l + cw, t + ch);
        Tile(first + 1, r - cw, t, r, t + ch);
        Tile(first + 2, l, b - ch, l + cw, b);
        Tile(first + 3, r - cw, b - ch, r, b);
        Tile(first + 4, l + cw, t, r - cw, t + WindowTile_Height(first + 4));
        Tile(first + 5, l, t + ch, l + WindowTile_Width(first + 5), b - ch);
        Tile(first + 6, r - cw, t + ch, r - cw + WindowTile_Width(first + 6), b - ch);
        Tile(first + 7, l + cw, b - ch, r - cw, b - ch + WindowTile_Height(first + 7));
    }
};
