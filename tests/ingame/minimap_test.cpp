// The minimap image of a 4 x 4 field, pixel by pixel against a reference
// built from the panel fixture's palette banks and the brightness ramp:
// terrain by height and by kind, water by depth, the fog (unexplored black,
// explored half, seen full), the object dots (faction colour, selection
// colour, a translucent dot blended, objects that show no dot); the block's
// layout; the arena and size failures; a palette entry outside the banks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "render/dynamic_lights.h"
#include "render/terrain_resources.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/panel_files.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 4;
constexpr uint32_t kLocal = 1;
constexpr uint32_t kWater = 0xFF2050C0;

alignas(8) uint8_t root[kInGameTemplateBytes];
alignas(8) uint8_t gridBytes[kFieldGridHeaderBytes + kSide * kSide * kFieldCellBytes];
WorldObject objects[6];
ModelRuntime runtimes[6];
Army armies[6];

// The brightness ramp row r scales a channel by (257 r >> 4) / 4096.
uint32_t Reference_Shade(uint32_t colour, uint32_t row) {
    const uint64_t factor = (257 * uint64_t{row}) >> 4;
    uint32_t out = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t lane = ((colour >> (8 * i) & 0xFF) * 257) >> 4;
        out |= static_cast<uint32_t>(std::min<uint64_t>((lane * factor) >> 16, 255)) << (8 * i);
    }
    return out | (colour & 0xFF000000u);
}
uint32_t Half(uint32_t c) { return (c >> 1) & 0x7F7F7F7Fu; }
uint32_t Blend(uint32_t a, uint32_t b) { return ((a & 0xFEFEFEFEu) >> 1) + ((b & 0xFEFEFEFEu) >> 1); }
uint32_t Terrain(uint32_t entry) { return PanelFixture_BankColour(kPanelFixtureBank, entry); }
uint32_t Dot(uint32_t entry) { return PanelFixture_BankColour(0, entry); }
uint32_t HeightRow(int32_t ground) { return ground < 0 ? 112 : 112 + std::min(ground >> 7, 95); }
uint32_t DepthRow(int32_t depth) { return depth >= 2048 ? 128 : 192 - depth / 32; }

struct CellSpec {
    uint32_t material;
    int32_t ground;
    int32_t water;
    uint32_t flags;  // resource bits
    uint8_t seen;    // the local player's visibility byte
};

class MinimapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        DynamicLights_InitFalloffTable();
        Minimap_ResetMessages();
        savedPanel_ = InGamePanels.panel;
        savedPalette_ = TerrainSurfacePalette;
        savedRoot_ = InGamePageRoot;
        savedFactions_ = Factions;
        panel_ = Hold(PanelFile_Build(0));
        palette_ = Hold(PalFile_Build({{kWater, 0}}));
        InGamePanels.panel = panel_;
        TerrainSurfacePalette = palette_;
        std::memset(root, 0, sizeof root);
        InGamePageRoot = root;
        std::memset(gridBytes, 0, sizeof gridBytes);
        grid_ = reinterpret_cast<FieldGridHeader*>(gridBytes);
        grid_->magic = kFieldGridMagic;
        grid_->width = grid_->height = kSide;
        View()->fieldGrid = Ptr32_FromPointer(grid_);
        View()->viewFaction = kLocal;
        ASSERT_EQ(ArenaHooks.Alloc(sizeof(PlayerSelectionBlock), &block_), 0u);
        std::memset(block_, 0, sizeof(PlayerSelectionBlock));
        reinterpret_cast<uint32_t*>(View())[92] = Ptr32_FromPointer(block_) + 128;
        std::memset(objects, 0, sizeof objects);
        std::memset(runtimes, 0, sizeof runtimes);
        std::memset(armies, 0, sizeof armies);
    }
    void TearDown() override {
        MinimapImage_Free();
        InGamePanels.panel = savedPanel_;
        TerrainSurfacePalette = savedPalette_;
        InGamePageRoot = savedRoot_;
        Factions = savedFactions_;
        ArenaHooks.Free(block_);
        for (void* b : held_) ArenaHooks.Free(b);
    }
    void* Hold(const Bytes& bytes) {
        void* b = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &b), 0u);
        std::memcpy(b, bytes.data(), bytes.size());
        held_.push_back(b);
        return b;
    }
    WorldContext* View() { return reinterpret_cast<WorldContext*>(root + kInGameGameView); }
    FieldCell& Cell(uint32_t i) { return FieldGrid_Cells(grid_)[i]; }
    void SetCells(const CellSpec (&cells)[16]) {
        for (uint32_t i = 0; i < 16; ++i) {
            Cell(i).flags = cells[i].material | cells[i].flags;
            Cell(i).ground = cells[i].ground;
            Cell(i).water = cells[i].water;
            Cell(i).visibility[kLocal] = cells[i].seen;
            Cell(i).visibility[kLocal + 1] = 0x7F;  // another player's byte is never read
        }
    }
    // An object of faction f on cell (row, column), linked into the view's list.
    void Place(uint32_t k, uint32_t faction, int32_t row, int32_t column, uint32_t alpha) {
        WorldObject& o = objects[k];
        o.matrix.m[9] = kFieldColumnStepX * column + kFieldRowStepX * row + 100;  // off the lattice point
        o.matrix.m[10] = kFieldRowStepY * row - 80;
        o.tint = alpha << 24 | 0x808080;
        o.owner = Ptr32_FromPointer(&runtimes[k]);
        runtimes[k].army = Ptr32_FromPointer(&armies[k]);
        armies[k].faction = faction;
        o.next = View()->objects;
        View()->objects = Ptr32_FromPointer(&o);
    }
    const uint32_t* Image(uint32_t index) {
        const uint32_t offset = ImageAsset_Word(MinimapImage, 512 + 32 * index + 12);
        return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(MinimapImage) + offset);
    }

    FieldGridHeader* grid_ = nullptr;
    void* block_ = nullptr;
    void* panel_ = nullptr;
    void* palette_ = nullptr;
    std::vector<void*> held_;
    void* savedPanel_ = nullptr;
    void* savedPalette_ = nullptr;
    uint8_t* savedRoot_ = nullptr;
    FactionTable savedFactions_{};
};

const CellSpec kCells[16] = {
    {5, -50, 0, 0, 0x02},                    // 0: negative height, seen
    {7, 1280, 0, 0, 0x80},                   // 1: explored only: half
    {9, 20000, 0, 0, 0x00},                  // 2: unexplored: black (height clamped)
    {3, 300, 100, 0, 0x08},                  // 3: shallow water, in sight
    {3, 300, 5000, 0, 0x01},                 // 4: deep water, revealed
    {11, 640, 0, kFieldCellResource0, 0x40},  // 5: first resource
    {12, 640, 0, kFieldCellResource1, 0x10},  // 6: second resource
    {13, 640, 40, kFieldCellResource0, 0x20},  // 7: wet resource
    {1, 0, 0, 0, 0x84},                      // 8..15: seen ground of rising height
    {2, 128, 0, 0, 0x84},
    {3, 256, 0, 0, 0x84},
    {4, 12160, 0, 0, 0x84},
    {5, 12288, 0, 0, 0x84},
    {6, 1000, 0, 0, 0x84},
    {7, 2000, 0, 0, 0x84},
    {8, 3000, 0, 0, 0x84},
};

uint32_t ExpectedHeight(const CellSpec& c) {
    if (c.water > 0) return Reference_Shade(kWater, DepthRow(c.water));
    return Reference_Shade(Terrain(c.material), HeightRow(c.ground));
}
uint32_t ExpectedKind(const CellSpec& c) {
    const uint32_t entry = (c.flags & kFieldCellResource0) != 0 ? 65 : (c.flags & kFieldCellResource1) != 0 ? 66 : 64;
    const uint32_t land = Reference_Shade(Terrain(entry), HeightRow(c.ground));
    return c.water > 0 ? Blend(land, Reference_Shade(kWater, DepthRow(c.water))) : land;
}
uint32_t Fogged(const CellSpec& c, uint32_t pixel) {
    if ((c.seen & 0x79) != 0) return pixel;
    return (c.seen & 0x80) != 0 ? Half(pixel) : 0;
}

TEST_F(MinimapTest, TheBlockIsAGfxAssetOfThreeFieldSizedImages) {
    SetCells(kCells);
    ASSERT_EQ(MinimapImage_Create(root), 0u);
    ASSERT_NE(MinimapImage, nullptr);
    EXPECT_EQ(ImageAsset_Word(root, kInGameMinimapImage), Ptr32_FromPointer(MinimapImage));
    EXPECT_TRUE(GfxAsset_HasMagic(MinimapImage));
    EXPECT_EQ(ImageAsset_Word(MinimapImage, 4), 12 * 16 + 608u);
    EXPECT_EQ(GfxAsset_ImageCount(MinimapImage), 3u);
    EXPECT_EQ(GfxAsset_BankCount(MinimapImage), 0u);
    EXPECT_EQ(ImageAsset_Word(MinimapImage, 184), 512u);
    for (uint32_t i = 0; i < 3; ++i) {
        const GfxImageEntry row = GfxAsset_Row(MinimapImage, i);
        EXPECT_EQ(row.frameWidth, 4);
        EXPECT_EQ(row.frameHeight, 4);
        EXPECT_EQ(row.pixelWidth, 4);
        EXPECT_EQ(row.bank, -1);
        EXPECT_EQ(row.pixelOffset, static_cast<int32_t>(608 + 64 * i));
    }
    EXPECT_TRUE(GraphicsTextureSource_ValidateLoaded(MinimapImage, 12 * 16 + 608));
    EXPECT_EQ(MinimapImage_Bytes(139, 139), 12ull * 139 * 139 + 608);
    EXPECT_EQ(MinimapImage_Bytes(0x10000, 0x10000), 12ull * 0x100000000ull + 608);
    MinimapImage_Free();
    EXPECT_EQ(MinimapImage, nullptr);
    EXPECT_EQ(ImageAsset_Word(root, kInGameMinimapImage), 0u);
}

TEST_F(MinimapTest, HeightKindFogAndDotsPixelByPixel) {
    SetCells(kCells);
    Factions.records[kLocal].colour = 3;
    Factions.records[2].colour = 5;
    Factions.records[4].colour = 0;   // no colour: no dot
    Place(0, kLocal, 1, 1, 0xFF);     // own, not selected: entry 36 + 3
    Place(1, kLocal, 1, 2, 0xFF);     // own, selected: entry 36
    Place(2, 2, 2, 1, 0x80);          // translucent: blended
    Place(3, 2, 3, 3, 0x00);          // tint alpha 0: no dot
    Place(4, 4, 2, 2, 0xFF);          // colour index 0: no dot
    Place(5, 2, -3, 7, 0xFF);         // off the map
    static_cast<PlayerSelectionBlock*>(block_)->selection[5] = Ptr32_FromPointer(&armies[1]);
    ASSERT_EQ(MinimapImage_Create(root), 0u);
    std::vector<uint32_t> heights(16), kinds(16);
    for (uint32_t i = 0; i < 16; ++i) {
        heights[i] = ExpectedHeight(kCells[i]);
        kinds[i] = ExpectedKind(kCells[i]);
    }
    EXPECT_EQ(std::vector<uint32_t>(Image(1), Image(1) + 16), heights);
    EXPECT_EQ(std::vector<uint32_t>(Image(2), Image(2) + 16), kinds);
    // By hand: a white channel at the lowest row is 112, the seen cell 0 is full.
    EXPECT_EQ(Minimap_Shade(0xFFFFFFFF, 112), 0xFF707070u);
    EXPECT_EQ(Minimap_Shade(0xFFFFFFFF, 255), 0xFFFFFFFFu);
    EXPECT_EQ(Image(0)[2], 0u);
    EXPECT_EQ(Image(0)[1], Half(heights[1]));
    for (uint32_t mode : {0u, kMinimapModeKinds}) {
        SCOPED_TRACE(mode);
        std::memcpy(root + kInGameMinimapMode, &mode, 4);
        Minimap_Compose(root);
        std::vector<uint32_t> expected(16);
        for (uint32_t i = 0; i < 16; ++i) expected[i] = Fogged(kCells[i], mode != 0 ? kinds[i] : heights[i]);
        expected[1 * 4 + 1] = Dot(36 + 3);
        expected[1 * 4 + 2] = Dot(36);
        expected[2 * 4 + 1] = Blend(Dot(36 + 5), expected[2 * 4 + 1]);
        EXPECT_EQ(std::vector<uint32_t>(Image(0), Image(0) + 16), expected);
    }
    // The rebuild follows the grid; a compose keeps images 1 and 2.
    Cell(0).ground = 5000;
    Minimap_BuildHeightImage(root);
    EXPECT_EQ(Image(1)[0], Reference_Shade(Terrain(5), HeightRow(5000)));
    EXPECT_EQ(Image(2)[0], kinds[0]);
}

TEST_F(MinimapTest, PaletteEntriesOutsideTheBanksDrawNothingAndAreLoggedOnce) {
    SetCells(kCells);
    Factions.records[kLocal].colour = 500;  // entry 36 + 500: past the two banks
    Factions.records[2].colour = 219;       // entry 255: the last of bank 0
    Place(0, kLocal, 1, 1, 0xFF);
    Place(1, 2, 1, 2, 0xFF);
    LogCapture log;
    ASSERT_EQ(MinimapImage_Create(root), 0u);
    Minimap_Compose(root);
    EXPECT_EQ(Image(0)[5], Image(1)[5]) << "no dot";
    EXPECT_EQ(Image(0)[6], Dot(255));
    EXPECT_EQ(log.CountStartingWith("minimap: palette entry 536 lies outside the panel asset's banks; no dot drawn"), 1u);
    // A panel whose image 36 names no bank: black terrain, no dots, one line.
    std::vector<GfxImageSpec> images;
    for (uint32_t i = 0; i < kPanelFixtureImages; ++i) images.push_back(GfxImage_Argb(1, 1, {0xFF123456u}));
    InGamePanels.panel = Hold(GfxFile_Build({GfxBank_Ramp(0xFF)}, images));
    Minimap_BuildHeightImage(root);
    Minimap_BuildKindImage(root);
    Minimap_Compose(root);
    Minimap_Compose(root);
    EXPECT_EQ(Image(1)[0], 0u);
    EXPECT_EQ(Image(0)[6], Image(1)[6]);
    EXPECT_EQ(log.CountStartingWith("minimap: panel image 36 names bank -1 of 1; terrain drawn black"), 1u);
}

TEST_F(MinimapTest, FailuresLeaveNoImage) {
    SetCells(kCells);
    // Arena full.
    const ArenaHookTable saved = ArenaHooks;
    ArenaHooks.Alloc = [](uint32_t, void**) { return uint32_t{kErrorArenaFull}; };
    EXPECT_EQ(MinimapImage_Create(root), uint32_t{kErrorArenaFull});
    ArenaHooks = saved;
    EXPECT_EQ(MinimapImage, nullptr);
    EXPECT_EQ(ImageAsset_Word(root, kInGameMinimapImage), 0u);
    // A grid whose 12 w h + 608 does not fit 32 bits: refused before any cell is read.
    grid_->width = grid_->height = 20000;
    LogCapture log;
    EXPECT_EQ(MinimapImage_Create(root), uint32_t{kErrorArenaFull});
    EXPECT_TRUE(log.Has("minimap: a field of 20000 x 20000 cells needs 4800000608 bytes; no minimap"));
    EXPECT_EQ(MinimapImage, nullptr);
    // No grid: no image, no error; a rebuild without an image does nothing.
    View()->fieldGrid = 0;
    EXPECT_EQ(MinimapImage_Create(root), 0u);
    Minimap_BuildHeightImage(root);
    Minimap_Compose(root);
    EXPECT_EQ(MinimapImage, nullptr);
}

}  // namespace
