// The main menu's tooltip drawn in software over the fixture's window set
// (solid tiles of distinct colours): its frame of window images 114 to 121
// and its inside of image 123, each in its own image's colour, compared
// pixel by pixel with an image painted from the tiles' colours and sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/arena.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "tests/fixtures/window_files.h"
#include "tests/render/render_support.h"
#include "tests/ui/draw_support.h"
#include "ui/button.h"
#include "ui/node.h"
#include "ui/window_graphics.h"

namespace {

constexpr int32_t W = 80, H = 60;
constexpr TextId kTipText = 0x7E0300;

class MenuTooltipDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        GraphicsAssets_InstallDefaultSlots();
        UiWindowGraphics = Asset(WindowSetFile_Build());
        static char16_t empty[1] = {0};
        TextResource_Register(kTipText, empty);
    }
    void TearDown() override {
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        RenderTest::TearDown();
    }
    // The tooltip node of the frontend's template, shown at a rectangle.
    UiNode* Tooltip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        auto* label = static_cast<UiLabel*>(Block(sizeof(UiLabel)));
        std::memcpy(label, FrontendTemplate() + kFrontendTooltip, sizeof(UiLabel));
        UiNode* node = &label->node;
        const UiNode placed = PlacedNode(left, top, right, bottom, 1);
        node->left = placed.left;
        node->top = placed.top;
        node->right = placed.right;
        node->bottom = placed.bottom;
        node->width = placed.width;
        node->height = placed.height;
        node->kindFlags = 1;
        node->parent = node->firstChild = node->nextSibling = kUiNone;
        label->text = kTipText;
        return node;
    }
    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
};

TEST_F(MenuTooltipDrawTest, TheFrameAndTheInsideAreDrawnInTheirImagesColours) {
    const struct {
        const char* what;
        int32_t left, top, right, bottom;
    } cases[] = {
        {"a tooltip inside the screen", 10, 8, 70, 40},
        {"a narrow one, its edges shorter than a tile", 20, 20, 40, 40},
        {"one at the screen's corner", 0, 0, 50, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kPaintedFill);
        UiNode* tip = Tooltip(c.left, c.top, c.right, c.bottom);
        UiNode_CallDraw(H, W, 0, 0, tip);

        // Corners of image 114's size, the edges one tile thick, then the
        // inside, in the order the box is drawn.
        PaintedImage e(W, H);
        const int32_t w = WindowTile_Width(114), h = WindowTile_Height(114);
        const int32_t l = c.left, t = c.top, r = c.right, b = c.bottom;
        e.Tile(114, l, t, l + w, t + h);
        e.Tile(115, r - w, t, r, t + h);
        e.Tile(116, l, b - h, l + w, b);
        e.Tile(117, r - w, b - h, r, b);
        if (r - w > l + w) {
            e.Tile(118, l + w, t, r - w, t + WindowTile_Height(118));
            e.Tile(121, l + w, b - h, r - w, b - h + WindowTile_Height(121));
        }
        if (b - h > t + h) {
            e.Tile(119, l, t + h, l + WindowTile_Width(119), b - h);
            e.Tile(120, r - w, t + h, r - w + WindowTile_Width(120), b - h);
        }
        e.Tile(123, l + w, t + h, r - w, b - h);
        ExpectImage(screen, e.pixels);
        // Every colour of the frame is there: no image drawn in another's.
        for (uint32_t image : {114u, 115u, 116u, 117u, 123u}) {
            EXPECT_NE(std::find(e.pixels.begin(), e.pixels.end(), WindowTile_Colour(image)), e.pixels.end()) << image;
        }
    }
}

// A tooltip that is not shown (kind flags other than 1) draws nothing.
TEST_F(MenuTooltipDrawTest, AHiddenTooltipDrawsNothing) {
    RasterSurface* screen = Screen(W, H, kPaintedFill);
    UiNode* tip = Tooltip(10, 8, 70, 40);
    tip->kindFlags = 0;
    UiNode_CallDraw(H, W, 0, 0, tip);
    ExpectImage(screen, PaintedImage(W, H).pixels);
}

}  // namespace
