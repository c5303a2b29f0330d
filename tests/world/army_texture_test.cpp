// Players' emblems on the army textures: the palette bank with black made
// transparent, the 4,096 pixels, and the textures that refuse an emblem.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "net/net.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "world/army_texture.h"
#include "world/faction.h"

namespace {

// Checks what ArmyTexture_ApplyEmblem does to a loaded texture set, comparing the asset's bytes
// after the call with computed values or with a copy taken before it. The fixture points the
// faction service hooks at this array and fills the lobby records, so a faction number leads to a
// player and that player's emblem. Each test builds an image file in memory, loads it through the
// arena and applies the emblem in place. The array sits outside the fixture because captureless
// lambdas hand out pointers to it.
uint32_t playerFactions[3];

class EmblemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        // Three players: 0 controls faction 1 without an emblem, 1 controls
        // faction 2 with one, 2 controls faction 2 with another one.
        playerFactions[0] = 1;
        playerFactions[1] = 2;
        playerFactions[2] = 2;
        FactionServiceSlots.PlayerCount = [] { return 3u; };
        FactionServiceSlots.PlayerFaction = [](uint32_t i) { return i < 3 ? &playerFactions[i] : nullptr; };
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i].dataFlags = 0;
        // Bit 0x2 is what the two players with an emblem have in common; player 0 has only 0x4, so
        // faction 1 is found but supplies nothing.
        LobbyPlayers[0].dataFlags = 0x4;
        LobbyPlayers[1].dataFlags = 0x6;
        LobbyPlayers[2].dataFlags = 0x2;
        uint8_t* emblem = LobbyPlayers[1].emblem;
        // 4864 bytes are 256 colours of 3 bytes (768) followed by 4,096 pixel indices.
        memset(emblem, 0, 4864);
        const uint8_t colours[4][3] = {{0, 0, 0}, {0x10, 0x20, 0x30}, {0, 0, 1}, {0xFF, 0xFF, 0xFF}};
        for (uint32_t i = 0; i < 256; ++i) memcpy(emblem + 3 * i, colours[i % 4], 3);
        // The cast wraps at 256, so pixel 100 holds 700 - 512 = 188. As 7 is odd, each run of 256
        // pixels uses every index once.
        for (uint32_t p = 0; p < 4096; ++p) emblem[768 + p] = static_cast<uint8_t>(p * 7);
        // Player 2 shares faction 2 with player 1; this filler would show up in the bank and
        // pixels if the later player's emblem were taken.
        memset(LobbyPlayers[2].emblem, 0x55, 4864);
    }
    void TearDown() override {
        FactionServiceSlots.PlayerCount = nullptr;
        FactionServiceSlots.PlayerFaction = nullptr;
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i].dataFlags = 0;
        for (void* block : blocks_) ArenaHooks.Free(block);
    }
    // A texture set of one image of the given size in bank `bank` (pixels 0xAB).
    void* Texture(int32_t width, int32_t height, int32_t bank = 0) {
        // A negative bank selects 32-bit pixels, so `pixels` counts bytes: 64 x 64 gives 16,384,
        // or 4,096 words.
        const size_t pixels = static_cast<size_t>(width) * height * (bank < 0 ? 4 : 1);
        GfxImageSpec image = bank < 0 ? GfxImage_Argb(width, height, std::vector<uint32_t>(pixels / 4, 0xFFABABAB))
                                      : GfxImage_Indexed(width, height, bank, Bytes(pixels, 0xAB));
        Bytes file = GfxFile_Build({GfxBank_Ramp(0x80)}, {image});
        void* asset = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(file.size()), &asset), 0u);
        memcpy(asset, file.data(), file.size());
        uint32_t error = 0;
        void* set = GraphicsTextureSet_AllocateMetadata(asset, &error);
        EXPECT_NE(set, nullptr) << error;
        // The set refers to the asset by address, so both blocks stay allocated until TearDown.
        blocks_.push_back(asset);
        blocks_.push_back(set);
        return set;
    }
    static void* AssetOf(void* set) {
        return Ptr32_ToPointer<void>(static_cast<GraphicsTextureSetMetadata*>(set)->asset);
    }
    static std::vector<uint8_t> Bytes_(void* set) {
        const uint8_t* asset = static_cast<uint8_t*>(AssetOf(set));
        return std::vector<uint8_t>(asset, asset + ImageAsset_Word(asset, 4));
    }
    std::vector<void*> blocks_;
};

TEST_F(EmblemTest, ThePlayersColoursGoIntoTheBankWithBlackTransparentAndItsPixelsOverTheImage) {
    // 128 x 64: the 4,096 emblem bytes cover the first 32 rows, the rest stays.
    void* set = Texture(128, 64);
    EXPECT_EQ(ArmyTexture_ApplyEmblem(2, set), 0u);
    void* asset = AssetOf(set);
    const uint32_t* bank = GfxAsset_Bank(asset, 0);
    // The first colour byte lands in the lowest bits: 0x10, 0x20, 0x30 becomes 0xFF302010. Only
    // exact black turns to 0; the near-black 0, 0, 1 stays opaque.
    const uint32_t expected[4] = {0, 0xFF302010u, 0xFF010000u, 0xFFFFFFFFu};
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(bank[2 * i], expected[i % 4]) << i;
        ASSERT_EQ(bank[2 * i + 1], expected[i % 4]) << i;  // display colours derived again (no ramp: the colour)
    }
    const uint8_t* pixels = GfxAsset_Pixels(asset, GfxAsset_Row(asset, 0));
    for (uint32_t p = 0; p < 128 * 64; ++p) {
        ASSERT_EQ(pixels[p], p < 4096 ? static_cast<uint8_t>(p * 7) : 0xAB) << p;
    }
}

TEST_F(EmblemTest, TexturesThatCannotTakeAnEmblemStayAsLoaded) {
    struct Case {
        const char* what;
        int32_t width, height, bank;
        uint32_t faction;
    };
    // The 128 x 32 image has exactly 4,096 pixels and is still refused, since each side must reach
    // 64.
    const Case cases[] = {
        {"an image of 32 x 32", 32, 32, 0, 2},
        {"an image of 32 x 64", 32, 64, 0, 2},
        {"an image of 128 x 32", 128, 32, 0, 2},
        {"32-bit pixels without a bank", 64, 64, -1, 2},
        {"a faction whose player has no emblem", 64, 64, 0, 1},
        {"a faction no player controls", 64, 64, 0, 5},
    };
    LogCapture log;
    for (const Case& c : cases) {
        void* set = Texture(c.width, c.height, c.bank);
        const std::vector<uint8_t> before = Bytes_(set);
        // A refusal returns 0 just as success does, so only the byte comparison tells them apart.
        EXPECT_EQ(ArmyTexture_ApplyEmblem(c.faction, set), 0u) << c.what;
        EXPECT_TRUE(Bytes_(set) == before) << c.what;
    }
    // Refusals are logged once per process.
    EXPECT_EQ(log.CountStartingWith("ArmyTexture_ApplyEmblem: the army texture of faction 2 has no image of at least "
                                    "64 x 64 pixels with a palette bank, emblem not applied"),
              1u);
    // The four unsuitable images of faction 2 share one line; the factions without an emblem or a
    // player add none.
    EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
