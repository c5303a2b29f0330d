// Operations screens use on node trees: enabling and disabling by id, grid
// sizes of button menus, a box of eight window images, and the layout of a
// popup's children in its parent's rectangle.
#include "ui/basic_kinds.h"
#include "ui/kind_support.h"
#include "ui/window_graphics.h"

// Covers `first` itself and the siblings after it, whereas the broadcast defaults start at a
// node's children. A null `first` does nothing.
void UiNodes_EnableById(uint32_t id, UiNode* first) {
    for (UiNode* node = first; node != nullptr; node = UiNode_At(node->nextSibling)) {
        UiNode_CallById(kUiSlotEnableById, id, node);
    }
}

void UiNodes_DisableById(uint32_t id, UiNode* first) {
    for (UiNode* node = first; node != nullptr; node = UiNode_At(node->nextSibling)) {
        UiNode_CallById(kUiSlotDisableById, id, node);
    }
}

// Rows go in the high half, columns in the low: 4 columns and 2 rows give 0x0000000200000004.
static uint64_t columnsAndRows(uint32_t columns, uint32_t rows) { return uint64_t{rows} << 32 | columns; }

// The four-column test keeps its 32-bit product (the mask below exists for
// its wrap); the row count divides, so a masked 0 counts as 1.
uint64_t UiGrid_ColumnsAndRows(uint32_t maxRows, uint32_t count) {
    // Up to four entries stand in one row; a count of 0 gives 0 columns and 1 row.
    if (count < 5) return columnsAndRows(count, 1);
    // Seven entries with maxRows 3 fit, as 12 >= 7, and take 4 columns and (7 + 3) / 4 = 2 rows.
    if (maxRows * 4u >= count) return columnsAndRows(4, (count + 3) / 4);
    uint32_t limit = maxRows & 0x3FFFFFFFu;
    if (limit == 0) limit = 1;
    // Rounds up: 41 entries at a limit of 10 rows need 5 columns.
    uint32_t columns = count / limit + (count % limit != 0 ? 1 : 0);
    // Then drops rows not needed: 9 rows of 5 still hold 41 entries, 8 rows hold 40, so 9 remain.
    // The product is 64-bit so that it cannot wrap.
    uint32_t rows = limit;
    while (rows > 1 && uint64_t{rows - 1} * columns >= count) --rows;
    return columnsAndRows(columns, rows);
}

uint64_t UiGrid_SingleColumn(uint32_t count) { return columnsAndRows(1, count); }

// Draws a frame and leaves its middle untouched. The size of the first image serves for all eight,
// so they must match. On return `rect` is the area inside: 0, 0, 200, 100 with 16 by 16 images
// becomes 16, 16, 184, 84.
void UiWindowGraphics_DrawBox(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node,
                              uint32_t firstImage, int32_t* rect) {
    uint64_t size = UiKind_ImageSize(firstImage, UiWindowGraphics);
    int32_t w = UiKind_Width(size), h = UiKind_Height(size);
    int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    auto corner = [&](uint32_t image, int32_t x, int32_t y) {
        UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, image, y + h, x + w, y, x, node);
    };
    corner(firstImage, left, top);
    corner(firstImage + 1, right - w, top);
    corner(firstImage + 2, left, bottom - h);
    corner(firstImage + 3, right - w, bottom - h);
    // Edges are drawn where the corners leave a gap; a box 32 wide with corners of 16 has none.
    if (right - w > left + w) {
        UiWindowGraphics_TileRow(clipBottom, clipRight, clipTop, clipLeft, firstImage + 4, right - w, top, left + w,
                                 node);
        UiWindowGraphics_TileRow(clipBottom, clipRight, clipTop, clipLeft, firstImage + 7, right - w, bottom - h,
                                 left + w, node);
    }
    if (bottom - h > top + h) {
        UiWindowGraphics_TileColumn(clipBottom, clipRight, clipTop, clipLeft, firstImage + 5, bottom - h, top + h,
                                    left, node);
        UiWindowGraphics_TileColumn(clipBottom, clipRight, clipTop, clipLeft, firstImage + 6, bottom - h, top + h,
                                    right - w, node);
    }
    rect[0] = left + w;
    rect[1] = top + h;
    rect[2] = right - w;
    rect[3] = bottom - h;
}

void UiNode_LayoutInParent(UiNode* node) {
    UiNode* parent = UiNode_At(node->parent);
    if (parent == nullptr) {
        UiNode_LayoutChildren(node);
        return;
    }
    int32_t left = node->left, top = node->top, right = node->right, bottom = node->bottom;
    // The node borrows its parent's rectangle, because UiNode_LayoutChildren places children by
    // the node's own edges.
    node->left = parent->left;
    node->top = parent->top;
    node->right = parent->right;
    node->bottom = parent->bottom;
    UiNode_LayoutChildren(node);
    node->left = left;
    node->top = top;
    node->right = right;
    node->bottom = bottom;
    // The layout left the parent's size here, so the size is derived again from the restored
    // edges.
    node->width = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    node->height = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
}
