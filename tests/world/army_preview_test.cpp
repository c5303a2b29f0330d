// Design previews: the 2 x 2 reduction, the bounds of a node tree, the view
// the renderer is given, the factory's fourth part, the sizes refused, the
// game left byte for byte as it was, and the terrain editor's cache.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/random.h"
#include "data/effect_asset.h"
#include "data/image_assets.h"
#include "data/screenshot.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/world/army_preview_support.h"
#include "tests/world/world_support.h"
#include "world/army_preview.h"
#include "world/effects.h"
#include "world/preview_model.h"
#include "world/shots.h"

namespace {

// --- the 2 x 2 reduction ---

TEST(PreviewReduction, EachPixelIsTheAlphaWeightedMeanOfItsBlock) {
    struct Case {
        const char* what;
        uint32_t samples[4];  // top left, top right, bottom left, bottom right
        uint32_t expected;
    };
    const Case cases[] = {
        {"four transparent samples give 0, whatever their colour", {0x00FFFFFF, 0x00123456, 0, 0x00ABCDEF}, 0},
        {"one opaque colour stays", {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030}, 0xFF102030},
        // alphas 255 + 85: alpha 340 / 4 = 85; red 100 x 85 / 340 = 25; blue 200 x 255 / 340 = 150.
        {"mixed alphas weight the colours", {0xFF0000C8, 0x55640000, 0x00FFFFFF, 0x00FFFFFF}, 0x55190096},
        // alphas 1 + 1 + 1 + 0: alpha 0 (3 / 4), colour the mean of the three weighted samples.
        {"a faint block keeps its colour with alpha 0", {0x01300000, 0x01600000, 0x01900000, 0}, 0x00600000},
        {"opaque samples average per channel", {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}, 0xFF3F3F3F},
    };
    for (const Case& c : cases) {
        uint32_t pixels[4] = {c.samples[0], c.samples[1], c.samples[2], c.samples[3]};
        PreviewImage_ReduceHalf(pixels, 2, 2);
        EXPECT_EQ(pixels[0], c.expected) << c.what;
    }
}

TEST(PreviewReduction, ReducesInPlaceRowByRow) {
    // 6 x 4 opaque pixels whose red is the column and green the row: each
    // output pixel holds the block's mean, (2x + 0.5) and (2y + 0.5) rounded down.
    std::vector<uint32_t> pixels(24);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 6; ++x) pixels[y * 6 + x] = 0xFF000000u | (10 * x) << 16 | (20 * y) << 8 | 7;
    }
    PreviewImage_ReduceHalf(pixels.data(), 6, 4);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            const uint32_t red = (10 * 2 * x + 10 * (2 * x + 1)) / 2, green = (20 * 2 * y + 20 * (2 * y + 1)) / 2;
            EXPECT_EQ(pixels[y * 3 + x], 0xFF000000u | red << 16 | green << 8 | 7) << x << "," << y;
        }
    }
}

TEST_F(PreviewTest, GrowBoundsTakesEveryVertexOfTheTreeThroughItsNodesMatrix) {
    Army* army = Create(13, 1, 2000, 1000);
    ASSERT_NE(army, nullptr);
    WorldObject* root = Node(army->node);
    // Identity rotations: the vertices only move by their nodes' positions.
    std::vector<WorldObject*> nodes = {root};
    for (uint32_t i = 0; i < 4; ++i) nodes.push_back(Node(root->children[i]));
    const int32_t positions[5][3] = {
        {1000, 2000, 50}, {-7000, 2000, 50}, {-2000, 9000, 50}, {-2000, 2000, -4000}, {-3000, 2000, 50}};
    for (size_t n = 0; n < nodes.size(); ++n) {
        nodes[n]->matrix = {};
        nodes[n]->matrix.m[0] = nodes[n]->matrix.m[4] = nodes[n]->matrix.m[8] = 0x10000000;
        for (int k = 0; k < 3; ++k) nodes[n]->matrix.m[9 + k] = positions[n][k];
    }
    ModelBounds box = {{1000, 2000, 50}, {1000, 2000, 50}};
    ModelTree_GrowBounds(&box, root);
    // box: root (1000, 2000, 50) + {(-1000,-500,0), (2000,700,300), (0,0,1500)};
    // the leaves' one vertex (0x1000, 0, 0) at their positions.
    EXPECT_EQ(box.min.x, -7000 + 0x1000);
    EXPECT_EQ(box.max.x, 1000 + 2000);
    EXPECT_EQ(box.min.y, 1500);
    EXPECT_EQ(box.max.y, 9000);
    EXPECT_EQ(box.min.z, -4000);
    EXPECT_EQ(box.max.z, 50 + 1500);
    // A box already wider keeps its corners.
    ModelBounds wide = {{-100000, -100000, -100000}, {100000, 100000, 100000}};
    ModelTree_GrowBounds(&wide, root);
    EXPECT_EQ(wide.min.x, -100000);
    EXPECT_EQ(wide.max.z, 100000);
}

TEST_F(PreviewTest, TheRendererGetsTheFixedViewAndTwiceTheSizeAndTheImageIsReduced) {
    const uint32_t image = ArmyAsset_RenderPreview(20, 12, 2, 1, world_);
    ASSERT_NE(image, 0u);
    ASSERT_EQ(renderCalls.size(), 1u);
    const RenderCall& call = renderCalls[0];
    EXPECT_EQ(call.colours[0], 0xFFC0C0C0u);
    EXPECT_EQ(call.colours[1], 0xFF606060u);
    EXPECT_EQ(call.light.x, 0x6000);
    EXPECT_EQ(call.light.y, -6553);
    EXPECT_EQ(call.width, 40);
    EXPECT_EQ(call.height, 24);
    EXPECT_EQ(call.count, 1u);
    // The node turned to the preview angles, untinted, at the preview point.
    EXPECT_EQ(call.pitch, 0x3000);
    EXPECT_EQ(call.heading, 0x2000);
    EXPECT_EQ(call.tint, 0xFFFFFFFFu);
    // The camera: in front of the box's far x side by four times its larger
    // cross extent, level with its centre, then the fixed words.
    const ModelBounds& box = call.box;
    EXPECT_LT(box.min.x, box.max.x);
    EXPECT_NE(box.max.y - box.min.y, box.max.z - box.min.z);
    const int32_t cross = std::max(box.max.y - box.min.y, box.max.z - box.min.z);
    EXPECT_EQ(call.camera[0], box.max.x + 4 * cross);
    EXPECT_EQ(call.camera[1], (box.min.y + box.max.y) / 2);
    EXPECT_EQ(call.camera[2], (box.min.z + box.max.z) / 2);
    EXPECT_EQ(call.camera[3], 0x800);
    EXPECT_EQ(call.camera[4], static_cast<int32_t>(0xFFFF8000u));
    EXPECT_EQ(call.camera[5], 0);
    EXPECT_EQ(call.camera[6], 4);
    EXPECT_NEAR(call.camera[1], 0x6000000, 10000);
    // The image is 20 x 12 now: its header, its size word and the reduced pattern.
    const void* asset = Ptr32_ToPointer<void>(image);
    const GfxImageEntry row = GfxAsset_Row(asset, 0);
    EXPECT_EQ(row.frameWidth, 20);
    EXPECT_EQ(row.frameHeight, 12);
    EXPECT_EQ(row.pixelWidth, 20);
    EXPECT_EQ(row.pixelHeight, 12);
    EXPECT_EQ(ImageAsset_Word(asset, kGfxSizeOffset), 544u + 20 * 12 * 4);
    for (uint32_t y : {0u, 5u, 11u}) {
        for (uint32_t x : {0u, 7u, 19u}) {
            EXPECT_EQ(Pixels(image)[y * 20 + x], 0xFF000000u | (2 * x) << 16 | (2 * y) << 8 | 0x40) << x << "," << y;
        }
    }
    ArenaHooks.Free(Ptr32_ToPointer<void>(image));
    EXPECT_EQ(ArenaHooks.TotalFree(), freeWithPool_);
}

TEST_F(PreviewTest, AFactoryIsDrawnWithoutItsFourthPart) {
    ASSERT_NE(ArmyAsset_RenderPreview(8, 8, 1, 13, world_), 0u);
    ASSERT_EQ(renderCalls.size(), 1u);
    const RenderCall& call = renderCalls[0];
    EXPECT_EQ(call.childCount, 4u);
    for (uint32_t i : {0u, 1u, 2u}) EXPECT_NE(call.children[i], 0u) << i;
    EXPECT_EQ(call.children[3], 0u);
    // A unit keeps its parts: design 1 has none, nothing is touched.
    ASSERT_NE(ArmyAsset_RenderPreview(8, 8, 1, 1, world_), 0u);
    EXPECT_EQ(renderCalls[1].childCount, 0u);
}

// An aircraft's body hangs 4,096 above its root as it is made: its picture
// shows it resting on the root, framed as closely as a unit of the same
// nodes on the ground, not with the air between body and root.
TEST_F(PreviewTest, AnAircraftIsFramedWithItsBodyRestingOnItsRoot) {
    ASSERT_NE(ArmyAsset_RenderPreview(8, 8, 1, 22, world_), 0u);
    ASSERT_NE(ArmyAsset_RenderPreview(8, 8, 1, 21, world_), 0u);
    ASSERT_EQ(renderCalls.size(), 2u);
    const RenderCall &unit = renderCalls[0], &aircraft = renderCalls[1];
    const auto relative = [](const RenderCall& call) {
        const ModelBounds& b = call.box;
        return std::array<int32_t, 8>{b.min.x - call.at.x, b.max.x - call.at.x, b.min.y - call.at.y,
                                      b.max.y - call.at.y, b.min.z - call.at.z, b.max.z - call.at.z,
                                      call.camera[0] - call.at.x, call.camera[2] - call.at.z};
    };
    EXPECT_EQ(relative(aircraft), relative(unit));
}

TEST_F(PreviewTest, SizesThatDoNotFitAndFailedRendersGiveNoImage) {
    struct Case {
        const char* what;
        uint32_t width, height, asset;
        FakeImage fake;
        bool rendered;
    };
    const Case cases[] = {
        {"an empty size", 0, 16, 1, FakeImage::Pattern, false},
        {"a doubled width beyond 32 bits", 0x80000000u, 1, 1, FakeImage::Pattern, false},
        // 4 x 2w x 2h + 544 against 2^32 - 1: 16 x 2^28 is above, 16 x 0x4000 x 0x3FFF + 544 below (the
        // renderer is asked, and the fake cannot allocate that much).
        {"a doubled image beyond the 32-bit size word", 0x4000, 0x4000, 1, FakeImage::Pattern, false},
        {"the largest doubled image the size word holds", 0x4000, 0x3FFF, 1, FakeImage::Pattern, true},
        {"an unknown design", 8, 8, 999, FakeImage::Pattern, false},
        {"a renderer that draws nothing", 8, 8, 1, FakeImage::None, true},
        {"a renderer that draws another size", 8, 8, 1, FakeImage::WrongSize, true},
    };
    for (const Case& c : cases) {
        renderCalls.clear();
        fakeImage = c.fake;
        EXPECT_EQ(ArmyAsset_RenderPreview(c.width, c.height, 1, c.asset, world_), 0u) << c.what;
        EXPECT_EQ(renderCalls.size(), c.rendered ? 1u : 0u) << c.what;
        EXPECT_EQ(ArenaHooks.TotalFree(), freeWithPool_) << c.what;
    }
}

TEST_F(PreviewTest, APreviewLeavesPoolsFactionsReservationsAndGeneratorsAsTheyWere) {
    // A game under way: units, a generator and a unit with remains, a
    // freed slot in the middle, reservations, both generators drawn.
    Create(1, 1, 2000, 1000);
    Army* gone = Create(17, 2, 5000, 3000);
    Create(16, 1, -4000, 8000);
    Create(17, 2, 9000, -3000);
    Create(13, 2, 12000, 12000);
    ASSERT_NE(gone, nullptr);
    Ptr32_ToPointer<ModelRuntime>(gone->runtime)->state |= kRuntimeNoRemains;
    Army_Destroy(world_, gone);
    PathReservationTable[7].flags = 0x81;
    PathReservationTable[1].blocker = 3;
    Random_Seed(77);
    Random_Next();
    Random_NextSecondary();
    EXPECT_GT(Factions.records[1].generatorCapacity, 0);
    const auto snapshot = [&] {
        GameBytes game;
        game.Add(world_, sizeof(WorldContext));
        game.Add(pool_, world_->objectCount * sizeof(WorldObject));
        game.Add(ArmyPool, kArmyPoolBytes);
        game.Add(ModelRuntimePoolBase, kModelRuntimePoolCount * sizeof(ModelRuntime));
        game.Add(&Factions, sizeof Factions);
        game.Add(PathReservationTable, sizeof PathReservationTable);
        game.Add(&RandomPrimaryState, 4);
        game.Add(&RandomSecondaryState, 4);
        return game.bytes;
    };
    const std::vector<uint8_t> before = snapshot();
    for (uint32_t design : {16u, 17u, 13u, 1u}) {
        const uint32_t image = ArmyAsset_RenderPreview(6, 6, 2, design, world_);
        ASSERT_NE(image, 0u) << design;
        ArenaHooks.Free(Ptr32_ToPointer<void>(image));
        EXPECT_TRUE(snapshot() == before) << "design " << design;
    }
    // The preview army really was in the live pools while it was drawn.
    EXPECT_EQ(renderCalls.size(), 4u);
    EXPECT_GE(renderCalls[0].node, pool_);
    EXPECT_LT(renderCalls[0].node, pool_ + world_->objectCount);
}

TEST_F(PreviewTest, LevelLoadRendersTheMenuAndSquarePreviewsOfLargeDesigns) {
    ArmyPool_FreeLevel();
    ASSERT_EQ(renderCalls.size(), 0u);
    // Designs re-registered: FreeLevel empties the design table.
    ArmyFileSpec armies;
    armies.armies = {ArmySpec{.id = 1, .nodes = {ArmyNodeSpec{.modelId = 10}}},
                     ArmySpec{.id = 2, .nodes = {ArmyNodeSpec{.modelId = 10}}}};
    Bytes bytes = ArmyFile_Write(armies);
    Bytes_Apply(bytes, {{ArmyFile_RecordOffset(armies, 1) + 20, 2}});
    ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
    ArmyNeighbourSlots.PanelPicture_Size = [](uint32_t picture, uint32_t* width, uint32_t* height) {
        *width = picture == 34 ? 90 : 100;
        *height = picture == 34 ? 60 : 70;
        return true;
    };
    world_->viewFaction = 2;
    const uint32_t freeBeforeLoad = ArenaHooks.TotalFree();
    uint32_t error = 0;
    const bool loaded = ArmyPool_LoadLevel(world_, name_, &error);
    ArmyNeighbourSlots = {};
    ASSERT_TRUE(loaded) << error;
    // Design 2 only: the menu preview (90 x 60) and the square one (100 / 3).
    ASSERT_EQ(renderCalls.size(), 2u);
    EXPECT_EQ(renderCalls[0].width, 180);
    EXPECT_EQ(renderCalls[0].height, 120);
    EXPECT_EQ(renderCalls[1].width, 66);
    EXPECT_EQ(renderCalls[1].height, 66);
    const ArmyAssetRecord* design = ArmyAsset_Find(2);
    EXPECT_EQ(GfxAsset_Row(Ptr32_ToPointer<void>(AssetBytes_Get32(design, 28)), 0).frameWidth, 90);
    EXPECT_EQ(GfxAsset_Row(Ptr32_ToPointer<void>(AssetBytes_Get32(design, 24)), 0).frameWidth, 33);
    EXPECT_EQ(AssetBytes_Get32(ArmyAsset_Find(1), 24), 0u);
    // The level's end frees them with the pool.
    ArmyPool_FreeLevel();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBeforeLoad);
}

uint32_t editorSize, editorFaction, editorChoices[2];

TEST_F(PreviewTest, TheEditorsPreviewsAreRenderedOnceWithItsFactionBelowId400AndRebuilt) {
    editorSize = 16;
    editorFaction = 2;
    ArmyPreviewSlots.TerrainEditor_PreviewSize = [] { return editorSize; };
    ArmyPreviewSlots.TerrainEditor_Faction = [] { return editorFaction; };
    ArmyPreviewSlots.TerrainEditor_UnitChoices = [](uint32_t* unit, uint32_t* scenery) {
        *unit = editorChoices[0];
        *scenery = editorChoices[1];
    };
    // The running world comes through the factions' slot; without one there is no preview.
    EXPECT_EQ(ArmyAsset_GetPreviewImage(1), 0u);
    EXPECT_EQ(renderCalls.size(), 0u);
    static WorldContext* world;
    world = world_;
    FactionServiceSlots.World = [] { return world; };

    const uint32_t first = ArmyAsset_GetPreviewImage(1);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(ArmyAsset_GetPreviewImage(1), first);  // kept
    ASSERT_NE(ArmyAsset_GetPreviewImage(500), 0u);
    EXPECT_EQ(ArmyAsset_GetPreviewImage(999), 0u);   // no such design
    ASSERT_EQ(renderCalls.size(), 2u);
    EXPECT_EQ(renderCalls[0].width, 32);
    EXPECT_EQ(renderCalls[0].height, 32);
    // Faction colours: the editor's for ids below 400, faction 0's above.
    EXPECT_EQ(renderCalls[0].texture, FactionArmyGraphics[2].texture);
    EXPECT_EQ(renderCalls[1].texture, FactionArmyGraphics[0].texture);
    EXPECT_NE(FactionArmyGraphics[2].texture, FactionArmyGraphics[0].texture);
    EXPECT_EQ(AssetBytes_Get32(ArmyAsset_Find(1), 32), first);

    // A rebuild frees every editor preview and draws the two choices again.
    renderCalls.clear();
    editorChoices[0] = 2;
    editorChoices[1] = 500;
    ArmyAsset_RebuildPreviewImages(world_);
    EXPECT_EQ(AssetBytes_Get32(ArmyAsset_Find(1), 32), 0u);
    EXPECT_NE(AssetBytes_Get32(ArmyAsset_Find(2), 32), 0u);
    EXPECT_NE(AssetBytes_Get32(ArmyAsset_Find(500), 32), 0u);
    EXPECT_EQ(renderCalls.size(), 2u);
    FactionServiceSlots.World = nullptr;
    // The level's end frees them with the others.
    ArmyPool_FreeLevel();
}

// --- the placement ghost's model ---

// Models of the ghosts: 14 a store (class 14) and 15 an extractor (class 15),
// each a root with a part at each of its four points; 96 and 97 trees of
// that many nodes. Designs of the same ids.
class PreviewModelTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        Write("meshes\\box.spr", MeshWithVertices(101, 3000, {{-1000, -500, 0}, {2000, 700, 300}, {0, 0, 1500}},
                                                   {{.index = 0, .x = 100}, {.index = 1, .y = 100},
                                                    {.index = 2, .z = 100}, {.index = 3, .x = -100}}));
        WriteMesh("leaf", {.id = 103, .radius = 300});
        // A root with two chains under it (a model is at most 64 nodes deep).
        const auto chains = [](uint32_t id, int nodes) {
            const int first = (nodes - 1) / 2, second = nodes - 1 - first;
            ModelSpec spec{.id = id, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("box", {1, 1 + first})}};
            for (const auto& [start, length] : {std::pair{1, first}, std::pair{1 + first, second}}) {
                for (int i = start; i + 1 < start + length; ++i) spec.nodes.push_back(MeshNode("box", {i + 1}));
                spec.nodes.push_back(MeshNode("leaf"));
            }
            return spec;
        };
        const auto parts = [](uint32_t id, uint32_t runtimeClass) {
            return ModelSpec{.id = id,
                             .runtimeClass = runtimeClass,
                             .health = 400,
                             .nodes = {MeshNode("box", {1, 2, 3, 4}), MeshNode("leaf"), MeshNode("leaf"), MeshNode("leaf"),
                                       MeshNode("leaf")}};
        };
        ModelFileSpec models;
        models.models = {parts(14, 14), parts(15, 15), chains(96, kPreviewModelNodes), chains(97, kPreviewModelNodes + 1)};
        ASSERT_TRUE(LoadModels(models));
        ArmyFileSpec armies;
        for (uint32_t id : {14u, 15u, 96u, 97u}) armies.armies.push_back(ArmySpec{.id = id, .nodes = {ArmyNodeSpec{.modelId = id}}});
        Bytes bytes = ArmyFile_Write(armies);
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
        // Exactly its size, so that a record written past the last is caught.
        model_ = std::make_unique<PreviewModel>();
    }
    WorldObject* Build(uint32_t design) { return PreviewModel_Build(model_.get(), design, 1, 0, 4096, 4096, 0xFFFFFFFFu, world_); }

    std::unique_ptr<PreviewModel> model_;
};

// A store's ghost is drawn without its fill part at its fourth point, an
// extractor's without the one at its second, as their armies are made.
TEST_F(PreviewModelTest, AStoreAndAnExtractorLeaveOutTheirOwnFillPart) {
    const struct {
        uint32_t design;
        uint32_t leftOut;  // the root's child slot without its part
    } cases[] = {{14, 3}, {15, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.design);
        WorldObject* root = Build(c.design);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(model_->used, 5u);
        for (uint32_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(root->children[slot] == 0, slot == c.leftOut) << "slot " << slot;
        }
        uint32_t inUse = 0;
        for (uint32_t i = 0; i < model_->used; ++i) inUse += (model_->nodes[i].flags & kObjectInUse) != 0;
        EXPECT_EQ(inUse, 4u) << "the part left out is no node of the tree";
    }
}

// A tree of as many nodes as the records hold is built; one node more builds
// nothing, and nothing is written past the last record.
TEST_F(PreviewModelTest, ATreeLargerThanTheRecordsBuildsNothing) {
    WorldObject* root = Build(96);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(model_->used, kPreviewModelNodes);
    EXPECT_EQ(root, &model_->nodes[0]);
    EXPECT_EQ(Build(97), nullptr);
    EXPECT_EQ(model_->root, nullptr);
    EXPECT_EQ(model_->used, kPreviewModelNodes) << "the records taken up to the last";
}

}  // namespace
