// Unit previews drawn by the software renderer behind the model-render
// slot: images of their size that leave the game as it was, and the sample
// skirmish's designs each filling a fair part of its picture.
#include <vector>

#include "core/random.h"
#include "data/effect_asset.h"
#include "render/model_image.h"
#include "render/packets.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/world/army_preview_support.h"
#include "world/army_preview.h"

namespace {

// The renderer's own offscreen render behind the slot: the previews come back
// as images of their size and the game stays as it was.
TEST_F(PreviewTest, TheRealRendererGivesImagesAndLeavesTheGameAsItWas) {
    ModelRenderSlots.RenderToImage = Model_RenderToImage;
    // The packet pool lives in this test's arena: it goes with the test, so
    // later tests of the process find no renderer ready, as in a fresh one.
    struct PacketPoolScope {
        bool made = false;
        ~PacketPoolScope() {
            if (!made) return;
            ArenaHooks.Free(RenderPacketPool);
            RenderPacketPool = nullptr;
        }
    } packetPool;
    if (RenderPacketPool == nullptr) {
        ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u);
        packetPool.made = true;
    }
    Create(1, 1, 2000, 1000);
    Create(13, 2, 12000, 12000);
    Random_Seed(5);
    const auto snapshot = [&] {
        GameBytes game;
        game.Add(world_, sizeof(WorldContext));
        game.Add(pool_, world_->objectCount * sizeof(WorldObject));
        game.Add(ArmyPool, kArmyPoolBytes);
        game.Add(ModelRuntimePoolBase, kModelRuntimePoolCount * sizeof(ModelRuntime));
        game.Add(&Factions, sizeof Factions);
        game.Add(&RandomPrimaryState, 4);
        return game.bytes;
    };
    const std::vector<uint8_t> before = snapshot();
    for (uint32_t design : {1u, 13u, 16u}) {
        const uint32_t image = ArmyAsset_RenderPreview(10, 6, 2, design, world_);
        ASSERT_NE(image, 0u) << design;
        EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer<void>(image), 512), 10u);
        EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer<void>(image), 516), 6u);
        ArenaHooks.Free(Ptr32_ToPointer<void>(image));
        EXPECT_TRUE(snapshot() == before) << "design " << design;
    }
    EXPECT_TRUE(renderCalls.empty());
}

// The sample skirmish's designs drawn by the renderer at the build list's
// size: each model fills a fair part of its picture, so nothing of a mesh
// that is never drawn (the records rays meet) widens the view.
class SamplePreviewTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        savedSlots_ = ModelRenderSlots;
        ModelRenderSlots.RenderToImage = Model_RenderToImage;
        if (RenderPacketPool == nullptr) {
            ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u);
            madePacketPool_ = true;
        }
        for (const auto& [path, file] : Skirmish_Meshes()) Write(path, file);
        for (const auto& [path, file] : LevelFixture_ArmyGraphicsFiles()) Write(path, file);
        const LevelAssetSet assets = Skirmish_Assets();
        uint32_t error = 0;
        const Bytes effects = Skirmish_Effects();
        madeEffects_ = true;
        ASSERT_TRUE(EffectAsset_PrepareRecords(ToArena(effects), static_cast<uint32_t>(effects.size()), &error)) << error;
        ASSERT_TRUE(ModelAsset_PrepareRecords(ToArena(assets.models), static_cast<uint32_t>(assets.models.size()), &error))
            << error;
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(assets.armies), static_cast<uint32_t>(assets.armies.size())), 0u);
        Factions.playState[1] = 1;
        Factions.records[1].colour = 1;
        ASSERT_TRUE(ArmyPool_LoadLevel(world_, name_, &error)) << error;
        loaded_ = true;
    }
    void TearDown() override {
        if (loaded_) ArmyPool_FreeLevel();
        if (madeEffects_) EffectAsset_ReleaseAll();
        ModelRenderSlots = savedSlots_;
        if (madePacketPool_) {
            ArenaHooks.Free(RenderPacketPool);
            RenderPacketPool = nullptr;
        }
        WorldTest::TearDown();
    }

    ModelRenderSlotTable savedSlots_{};
    bool madePacketPool_ = false, madeEffects_ = false, loaded_ = false;
    char16_t name_[16] = u"gfx\\army";
};

TEST_F(SamplePreviewTest, EachDesignFillsAFairPartOfItsPicture) {
    constexpr uint32_t kWidth = 28, kHeight = 24;
    for (uint32_t design : {kSkirmishTank, kSkirmishBuilder, kSkirmishHeadquarters, kSkirmishFactory, kSkirmishStore}) {
        const uint32_t image = ArmyAsset_RenderPreview(kWidth, kHeight, 1, design, world_);
        ASSERT_NE(image, 0u) << design;
        const auto* pixels =
            reinterpret_cast<const uint32_t*>(Ptr32_ToPointer<uint8_t>(image) + kPreviewImageHeaderBytes);
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) drawn += (pixels[i] >> 24) != 0 ? 1 : 0;
        ArenaHooks.Free(Ptr32_ToPointer<void>(image));
        // A model framed by its own box covers a good part of it (the tank drew
        // 18 of 672 pixels when a point far off its drawn faces widened the box).
        EXPECT_GE(drawn, kWidth * kHeight / 4) << "design " << design << " drew " << drawn << " pixels";
    }
}

}  // namespace
