/*
 * Checks tiled drawing of window graphics against pixels computed by the test, and the loading of
 * the two graphics sets against a faked loader and error hook. The fixture puts a built set in the
 * global the draw calls use and restores the globals it changed afterwards. Draw cases give an
 * image index, node-relative edges and a clip area, then compare the whole screen, so a stray
 * pixel outside the tile area fails too. The load test swaps hooks and reads back what the fakes
 * recorded.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/errors.h"
#include "tests/fixtures/window_files.h"
#include "tests/render/render_support.h"
#include "ui/window_graphics.h"

namespace {

class WindowGraphicsTest : public RenderTest {
protected:
    // The slot table and graphics pointer are saved before the defaults and the built set replace
    // them; saving later would make TearDown restore the test's own values.
    void SetUp() override {
        RenderTest::SetUp();
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        GraphicsAssets_InstallDefaultSlots();
        UiWindowGraphics = Asset(WindowSetFile_Build());
    }
    void TearDown() override {
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        RenderTest::TearDown();
    }
    // The expected frame: `fill` with the rectangle [left, right) x [top, bottom) in the tile's colour.
    static std::vector<uint32_t> Filled(uint32_t width, uint32_t height, uint32_t fill, int32_t left, int32_t top,
                                        int32_t right, int32_t bottom, uint32_t colour) {
        // A rectangle that is empty after cutting to the screen leaves the buffer entirely `fill`.
        // The casts to int32_t below keep the comparisons signed, so negative edges work.
        std::vector<uint32_t> pixels(size_t{width} * height, fill);
        for (int32_t y = std::max(top, 0); y < std::min<int32_t>(bottom, height); ++y) {
            for (int32_t x = std::max(left, 0); x < std::min<int32_t>(right, width); ++x) pixels[y * width + x] = colour;
        }
        return pixels;
    }

    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
};

// Draw tests tell the images apart by colour alone: every image of the set,
// the scroll bar's thumb ends 192..199 included, has a colour of its own.
TEST(WindowSetFixture, EveryImageHasItsOwnColour) {
    std::set<uint32_t> colours;
    for (uint32_t i = 0; i < 201; ++i) colours.insert(WindowTile_Colour(i));
    EXPECT_EQ(colours.size(), 201u);
}

TEST_F(WindowGraphicsTest, TilesLieRelativeToTheNodeAndAreCutToTheirArea) {
    // A node away from the origin makes a draw call that ignores the node's position miss the
    // expected pixels.
    UiNode node{};
    node.left = 7;
    node.top = 5;
    const uint32_t fill = 0xFF000000;
    struct Case {
        const char* what;
        uint32_t image;
        int kind;  // 0 rect, 1 column, 2 row
        // A row takes no bottom and a column no right, so those entries are 0 and the missing edge
        // comes from the tile's own size.
        int32_t bottom, right, top, left;  // relative to the node
        int32_t clip[4];                   // bottom, right, top, left
    };
    const Case cases[] = {
        {"row", 21, 2, 0, 20, 2, 1, {30, 40, 0, 0}},
        {"column", 38, 1, 19, 0, 1, 3, {30, 40, 0, 0}},
        {"rect", 57, 0, 17, 23, 2, 2, {30, 40, 0, 0}},
        {"rect clipped", 57, 0, 17, 23, 2, 2, {20, 25, 9, 12}},
    };
    for (const Case& c : cases) {
        RasterSurface* screen = Screen(40, 30, fill);
        int32_t left = node.left + c.left, top = node.top + c.top;
        int32_t right = c.kind == 1 ? left + WindowTile_Width(c.image) : node.left + c.right;
        int32_t bottom = c.kind == 2 ? top + WindowTile_Height(c.image) : node.top + c.bottom;
        if (c.kind == 0) {
            UiWindowGraphics_TileRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3], c.image, c.bottom, c.right, c.top,
                                      c.left, &node);
        } else if (c.kind == 1) {
            UiWindowGraphics_TileColumn(c.clip[0], c.clip[1], c.clip[2], c.clip[3], c.image, c.bottom, c.top, c.left,
                                        &node);
        } else {
            UiWindowGraphics_TileRow(c.clip[0], c.clip[1], c.clip[2], c.clip[3], c.image, c.right, c.top, c.left, &node);
        }
        // The clip area is in screen coordinates, unlike the edges above. For "rect clipped", left
        // 7 + 2 = 9 becomes 12, top 7 becomes 9, right 30 becomes 25 and bottom 22 becomes 20,
        // leaving 13 by 11 pixels.
        left = std::max(left, c.clip[3]);
        top = std::max(top, c.clip[2]);
        right = std::min(right, c.clip[1]);
        bottom = std::min(bottom, c.clip[0]);
        SCOPED_TRACE(c.what);
        ExpectImage(screen, Filled(40, 30, fill, left, top, right, bottom, WindowTile_Colour(c.image)));
    }
}

struct LoadFakes {
    // State is static because the hooks are plain functions without an object; the test resets it
    // before each load.
    static inline std::vector<std::u16string> paths;
    static inline size_t failAt = 99;
    static inline uint32_t fatal = 0;
    static void* Load(const char16_t* path, uint32_t* error) {
        paths.push_back(path);
        // The path is already recorded, so size minus one is this call's zero-based index. The
        // default 99 lies beyond the two loads and means no failure.
        if (paths.size() - 1 == failAt) {
            *error = 3;
            return nullptr;
        }
        return reinterpret_cast<void*>(uintptr_t{0x1000} * paths.size());
    }
    // Returns to the caller instead of ending the process, so the test can go on to check the
    // recorded error.
    static uintptr_t Fatal(uintptr_t error, uint32_t isFatal) {
        if (isFatal) fatal = static_cast<uint32_t>(error);
        return error;
    }
};

TEST_F(WindowGraphicsTest, LoadsBothSetsOrEndsThroughTheFatalPath) {
    ErrorHookFn savedFatal = ErrorHook_Fatal;
    ErrorHook_Fatal = LoadFakes::Fatal;
    GraphicsAssetSlots.LoadTextureSource = LoadFakes::Load;
    // The fixture does not save this second pointer, so the test restores it itself, while the
    // replaced loader slot goes back with the whole table in TearDown.
    void* savedClass = UiWindowClassGraphics;
    for (size_t failAt : {size_t{99}, size_t{0}, size_t{1}}) {
        LoadFakes::paths.clear();
        LoadFakes::failAt = failAt;
        LoadFakes::fatal = 0;
        EXPECT_EQ(UiWindowGraphics_Load(), failAt == 99);
        if (failAt == 99) {
            EXPECT_EQ(LoadFakes::paths, (std::vector<std::u16string>{u"engine\\win.gfx", u"engine\\winclass.gfx"}));
            EXPECT_EQ(UiWindowGraphics, reinterpret_cast<void*>(0x1000));
            EXPECT_EQ(UiWindowClassGraphics, reinterpret_cast<void*>(0x2000));
            EXPECT_EQ(LoadFakes::fatal, 0u);
        } else {
            // A failed load must stop the sequence: failing at 0 leaves one path, failing at 1
            // leaves two.
            EXPECT_EQ(LoadFakes::paths.size(), failAt + 1);
            EXPECT_EQ(LoadFakes::fatal, 3u);
        }
    }
    UiWindowClassGraphics = savedClass;
    ErrorHook_Fatal = savedFatal;
}

}  // namespace
