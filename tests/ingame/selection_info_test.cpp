// The selection info panel: the repairs of the two sprite sets (and the
// files that must stay as they are), the resources loaded at session start,
// and the prefix copy of rich texts into the panel's 64-unit buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "ingame/selection_info.h"
#include "render/game_view_overlay.h"
#include "session/session.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/overlay_files.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/selection_panel_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/ingame/panels_support.h"
#include "world/selection.h"

namespace {

using Form = SelectionSpritesForm;

// Copied with memcpy since the offset need not be aligned for a uint32_t. There is no bounds
// check: the four bytes from the offset must lie inside the buffer.
uint32_t WordAt(const Bytes& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The file's image row, as the writer laid it out.
GfxImageEntry RowOf(const Bytes& file, uint32_t index) { return GfxAsset_Row(file.data(), index); }

// The index counts 4-byte words from the row's pixel offset and knows nothing of the image's
// width. Since the offset comes from the row passed in, a row taken from a repaired file leads to
// the pixels that row points at now.
uint32_t PixelAt(const Bytes& file, const GfxImageEntry& row, uint32_t i) {
    return WordAt(file, static_cast<size_t>(row.pixelOffset) + 4 * i);
}

// For the refused forms the whole file is compared with the original, so a repair that wrote
// something before giving up would fail too.
TEST(SelectionSpritesTest, SelectExchangesImages45And46OnlyWithTheRoomForBoth) {
    const struct {
        Form form;
        bool repaired;
    } cases[] = {{Form::kGood, true}, {Form::kFewImages, false}, {Form::kNoRoom, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        const Bytes original = SelectionSprites_Build(0, c.form);
        // Each form passes the validation before the repair, so a refusal cannot be put down to a
        // malformed file.
        ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(original.data(), original.size()));
        Bytes asset = original;
        EXPECT_EQ(SelectionInfo_RepairSelectSprites(asset.data()), c.repaired);
        if (!c.repaired) {
            EXPECT_EQ(asset, original) << "left as it is";
            continue;
        }
        // Image 45 now shows 46's pixels and the other way round; nothing else moved.
        const GfxImageEntry a = RowOf(original, 45), b = RowOf(original, 46);
        EXPECT_EQ(RowOf(asset, 45).pixelOffset, b.pixelOffset);
        EXPECT_EQ(RowOf(asset, 46).pixelOffset, a.pixelOffset);
        EXPECT_EQ(PixelAt(asset, RowOf(asset, 45), 0), OverlaySprite_Colour(0, 46));
        EXPECT_EQ(PixelAt(asset, RowOf(asset, 46), 0), OverlaySprite_Colour(0, 45));
        Bytes back = asset;
        // Undoes the exchange by hand. The word at byte 184 is the offset of the image table,
        // whose rows are 32 bytes long with the pixel offset at byte 12: image 45's lies 32 * 45 +
        // 12 = 1452 bytes into the table, image 46's at 1484. If the result equals the original,
        // no other byte was changed.
        std::memcpy(back.data() + WordAt(asset, 184) + 32 * 45 + 12, &a.pixelOffset, 4);
        std::memcpy(back.data() + WordAt(asset, 184) + 32 * 46 + 12, &b.pixelOffset, 4);
        EXPECT_EQ(back, original) << "only the two offsets changed";
        EXPECT_TRUE(GraphicsTextureSource_ValidateLoaded(asset.data(), asset.size()));
    }
}

// Covers both refused forms first, then checks the good form image by image: images 47 to 49 get
// two new words, images 45, 46, 50 and 51 get eight words and a new height, and image 44 gives the
// colour.
TEST(SelectionSpritesTest, InfoGetsItsFrameWordsOnlyWhenEveryTouchedByteFits) {
    for (Form form : {Form::kFewImages, Form::kNoRoom}) {
        const Bytes original = SelectionSprites_Build(1, form);
        Bytes asset = original;
        EXPECT_FALSE(SelectionInfo_RepairInfoSprites(asset.data())) << static_cast<int>(form);
        EXPECT_EQ(asset, original) << static_cast<int>(form);
    }
    const Bytes original = SelectionSprites_Build(1, Form::kGood);
    Bytes asset = original;
    ASSERT_TRUE(SelectionInfo_RepairInfoSprites(asset.data()));
    // The first pixel of image 44 is the colour that the repair spreads over the other images; the
    // expected words below are built from it and from opaque red.
    const uint32_t f = OverlaySprite_Colour(1, 44);
    constexpr uint32_t R = 0xFFFF0000u;
    for (uint32_t i = 47; i <= 49; ++i) {
        SCOPED_TRACE(i);
        const GfxImageEntry row = RowOf(asset, i);
        EXPECT_EQ(PixelAt(asset, row, 0), 0u);
        EXPECT_EQ(PixelAt(asset, row, 1), f);
        EXPECT_EQ(PixelAt(asset, row, 2), OverlaySprite_Colour(1, i)) << "two words only";
        EXPECT_EQ(row.pixelHeight, RowOf(original, i).pixelHeight);
    }
    // The eight words in file order: a pair of the frame colour and zero at either end and four
    // red words between them. Images 50 and 51 have the two words of each end pair the other way
    // round from 45 and 46.
    const std::vector<uint32_t> left = {f, 0, R, R, R, R, f, 0}, right = {0, f, R, R, R, R, 0, f};
    for (uint32_t i : {45u, 46u, 50u, 51u}) {
        SCOPED_TRACE(i);
        const GfxImageEntry row = RowOf(asset, i);
        EXPECT_EQ(row.frameHeight, 4);
        EXPECT_EQ(row.pixelHeight, 4);
        // The width must stay as it was although both heights are set to 4.
        EXPECT_EQ(row.pixelWidth, RowOf(original, i).pixelWidth);
        std::vector<uint32_t> words;
        for (uint32_t w = 0; w < 8; ++w) words.push_back(PixelAt(asset, row, w));
        EXPECT_EQ(words, i >= 50 ? right : left);
        EXPECT_EQ(PixelAt(asset, row, 8), OverlaySprite_Colour(1, i)) << "eight words only";
    }
    // The rows are compared as raw bytes, so a change to any field shows. Image 44 is among them
    // because the repair reads it and must not alter it.
    for (uint32_t i : {0u, 43u, 44u}) {
        const GfxImageEntry now = RowOf(asset, i), before = RowOf(original, i);
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << i;
    }
    EXPECT_EQ(PixelAt(asset, RowOf(asset, 44), 0), f) << "the source stays";
    EXPECT_TRUE(GraphicsTextureSource_ValidateLoaded(asset.data(), asset.size()));
}

// Runs the panel's resource loading against a temporary data root. SetUp clears the overlay
// globals so that what a test finds in them comes from its own load, and TearDown puts the asset
// slots back for the tests that follow.
class SelectionPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileServices_Ready();
        // Kept before the default slots are installed over them; the other way round, Restore
        // would bring back the defaults instead of the earlier slots.
        kept_.Keep(GraphicsAssetSlots);
        GraphicsAssets_InstallDefaultSlots();
        ASSERT_TRUE(root_.Enter("selpanel"));
        SelectionOverlaySprites = InfoOverlaySprites = OverlayCurrentSprites = nullptr;
        SelectionOverlayLayout = InfoOverlayLayout = OverlayCurrentLayout = {};
    }
    void TearDown() override {
        // The test below frees after every load, so this call normally comes on top of that one;
        // it matters when a failed ASSERT leaves the test early with the resources still loaded.
        // It runs before Restore, while the slots used for loading are still installed.
        SelectionInfoPanel_FreeResources();
        PlayerSelectionBlocks = nullptr;
        root_.Leave();
        kept_.Restore();
    }
    // Writes the files of one form under the data root, making their folders as needed. A failed
    // ASSERT in here returns from this helper, not from the test that called it.
    void Write(Form form) {
        for (const auto& [path, bytes] : SelectionPanel_Files(form)) {
            std::string file = root_.path() + "/" + path;
            // Backslashes become slashes first, so that parent_path finds the folder on platforms
            // where a backslash is an ordinary character of a file name.
            std::replace(file.begin(), file.end(), '\\', '/');
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            ASSERT_TRUE(Bytes_WriteFile(file, bytes));
        }
    }
    TempDataRoot root_;
    SavedState kept_;
};

TEST_F(SelectionPanelTest, LoadingRepairsGoodSetsAndLogsTheOnesItLeaves) {
    // Good sets: repaired without a line; the eight blocks lose their selections.
    static PlayerSelectionBlock blocks[kPlayerSelectionBlocks];
    for (PlayerSelectionBlock& block : blocks) {
        // The first and the last slot are filled so that a clearing loop that starts late or stops
        // short is noticed; the faction shows whether more than the selection was wiped.
        block.selection[0] = 0x1234;
        block.selection[31] = 0x5678;
        block.faction = 3;
    }
    PlayerSelectionBlocks = blocks;
    Write(Form::kGood);
    {
        LogCapture log;
        uint32_t error = 0;
        ASSERT_TRUE(SelectionInfoPanel_InitResources(&error));
        EXPECT_EQ(log.CountStartingWith("SelectionInfoPanel_InitResources"), 0u);
    }
    const void* select = GraphicsTextureSource_AssetOf(SelectionOverlaySprites);
    const Bytes file = SelectionSprites_Build(0, Form::kGood);
    // The loaded row 45 must hold the offset that row 46 has in the untouched file, which proves
    // that the repair ran as part of loading.
    EXPECT_EQ(GfxAsset_Row(select, 45).pixelOffset, RowOf(file, 46).pixelOffset);
    EXPECT_EQ(GfxAsset_Row(GraphicsTextureSource_AssetOf(InfoOverlaySprites), 51).pixelHeight, 4);
    EXPECT_EQ(OverlayCurrentSprites, SelectionOverlaySprites);
    for (const PlayerSelectionBlock& block : blocks) {
        for (uint32_t slot : block.selection) ASSERT_EQ(slot, 0u);
        EXPECT_EQ(block.faction, 3u) << "only the selections go";
    }
    // Freed before the next files are written, so that the following round loads its own sets.
    SelectionInfoPanel_FreeResources();

    // Sets of 51 images and sets without room are used as they are, each logged.
    for (Form form : {Form::kFewImages, Form::kNoRoom}) {
        Write(form);
        LogCapture log;
        uint32_t error = 0;
        ASSERT_TRUE(SelectionInfoPanel_InitResources(&error));
        const Bytes selectFile = SelectionSprites_Build(0, form), infoFile = SelectionSprites_Build(1, form);
        // A set of 51 images ends at index 50, so image 51, which the info repair writes, does not
        // exist. The other form has all 52 images and is refused for its room, hence the two
        // counts in the expected line.
        const std::string select = "SelectionInfoPanel_InitResources: select.gfx left unpatched (" +
                                   std::to_string(form == Form::kFewImages ? 51 : 52) + " subresources, " +
                                   std::to_string(selectFile.size()) + " bytes)";
        const std::string info = "SelectionInfoPanel_InitResources: info.gfx left unpatched (" +
                                 std::to_string(form == Form::kFewImages ? 51 : 52) + " subresources, " +
                                 std::to_string(infoFile.size()) + " bytes)";
        EXPECT_TRUE(log.Has(select)) << select;
        EXPECT_TRUE(log.Has(info)) << info;
        const void* loaded = GraphicsTextureSource_AssetOf(SelectionOverlaySprites);
        EXPECT_EQ(std::memcmp(loaded, selectFile.data(), selectFile.size()), 0);
        SelectionInfoPanel_FreeResources();
    }
}

// --- the prefix copy ----------------------------------------------------------

constexpr char16_t kCommand = 0x8000;

// The expected result is the first `copied` units of the text followed by zeros up to the end of
// the 64-unit buffer.
struct PrefixCase {
    const char* name;
    std::vector<char16_t> text;  // without the NUL
    uint32_t copied;             // units expected before the zeros
};

// The letters run from a to z and start again, so a copy shifted by a few units does not match.
// None of them is zero or has the command bit.
std::vector<char16_t> Plain(size_t n) {
    std::vector<char16_t> text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    return text;
}
// `before` plain units, then a command of `code` with its data units (not
// zero, so a stray NUL cannot end the walk early), then `after` plain units.
std::vector<char16_t> WithCommand(size_t before, uint32_t code, size_t data, size_t after) {
    std::vector<char16_t> text = Plain(before);
    text.push_back(static_cast<char16_t>(kCommand | code));
    for (size_t i = 0; i < data; ++i) text.push_back(u'7');
    for (char16_t c : Plain(after)) text.push_back(c);
    return text;
}

TEST(RichTextCopyPrefixTest, CopiesAtMost63UnitsAndNeverCutsACommand) {
    // A command counts as its own unit plus its data. Command 6 with 8 data units at unit 54 takes
    // units 54 to 62 and just fits, leaving unit 63 for the NUL; at unit 58 it would reach unit
    // 66, so the copy stops at 58. Command 24 with 4 data units fits at 58 (up to 62) but not at
    // 60 (up to 64).
    const PrefixCase cases[] = {
        {"short", Plain(10), 10},
        {"exactly 63", Plain(63), 63},
        {"64 units fill no more than 63", Plain(64), 63},
        {"long", Plain(200), 63},
        {"colour command inside", WithCommand(5, 6, 8, 10), 24},
        {"command 6 ends at unit 62", WithCommand(54, 6, 8, 10), 63},
        {"command 6 across unit 63", WithCommand(58, 6, 8, 10), 58},
        {"command 21 across unit 63", WithCommand(61, 21, 2, 5), 61},
        {"command 24 across unit 63", WithCommand(60, 24, 4, 5), 60},
        {"insert at 58 fits", WithCommand(58, 24, 4, 5), 63},
        {"one-unit command at 62", WithCommand(62, 16, 0, 5), 63},
        {"empty", {}, 0},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> text = c.text;
        text.push_back(0);
        // The buffer between guards, filled with a value the copy must overwrite.
        char16_t memory[64 + 8];
        std::fill(std::begin(memory), std::end(memory), char16_t{0x5555});
        // The buffer is units 4 to 67 of the array; units 0 to 3 and 68 to 71 are the guards,
        // which show a write before or past it.
        RichText_CopyPrefix(memory + 4, text.data());
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(memory[i], 0x5555);
            EXPECT_EQ(memory[68 + i], 0x5555);
        }
        // All 64 units are checked, so the rest of the buffer must be zeroed and not merely ended
        // by one NUL. The test on i comes first and keeps text[i] inside the text for short cases.
        for (uint32_t i = 0; i < 64; ++i) {
            EXPECT_EQ(memory[4 + i], i < c.copied ? text[i] : 0) << i;
        }
    }
    // A null text counts as an empty one: the whole buffer is cleared.
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), char16_t{1});
    RichText_CopyPrefix(buffer, nullptr);
    for (char16_t unit : buffer) EXPECT_EQ(unit, 0);
}

}  // namespace

// --- the unit's name and weapon texts -------------------------------------------

namespace {

// These arrays have static storage because the text registry keeps the buffers it is given, beyond
// the life of a single test.
char16_t emptyWeapon[] = u"--";
char16_t weaponNames[4][8] = {u"Gun", u"Rocket", u"Laser", u"Flak"};

// The texts are registered once for the test program, while the models are added again for every
// test. DesignWithWeapons builds the node tree from which the weapon names are looked up.
class WeaponTextsTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_TRUE(TextResource_Register(1572942, emptyWeapon));
            // A model's name has the id 1572943 plus the model id, so models 70 to 73 are named
            // Gun, Rocket, Laser and Flak in that order.
            for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(TextResource_Register(1572943 + 70 + i, weaponNames[i]));
        }
        for (uint32_t i = 0; i < 4; ++i) AddModel(70 + i, 3);
    }
    // A design whose root has one child node per model id (0: a model not registered).
    ArmyAssetRecord* DesignWithWeapons(std::vector<uint32_t> models) {
        ArmyAssetRecord* design = AddDesign(5, 1, 1, nullptr, 16);
        auto* root = Ptr32_ToPointer<uint8_t>(AssetBytes_Get32(design, 12));
        // The root holds its child count at byte 8 and the child addresses from byte 12 on, 4
        // bytes each; a child holds its model id at byte 32. Four children take the root's bytes
        // 12 to 27.
        AssetBytes_Put32(root, 8, static_cast<uint32_t>(models.size()));
        for (size_t i = 0; i < models.size(); ++i) {
            auto* child = static_cast<uint8_t*>(Block(64));
            std::memset(child, 0, 64);
            // Id 99 is not among the models that SetUp adds, so its lookup finds no weapon.
            AssetBytes_Put32(child, 32, models[i] == 0 ? 99 : models[i]);
            AssetBytes_Put32(root, 12 + 4 * i, Ptr32_FromPointer(child));
        }
        return design;
    }
    static std::u16string Weapon(uint32_t i) { return SelectionInfoWeaponTexts[i]; }
};

// The three calls write to the same texts one after another, so each also shows that names left by
// the call before are replaced: Gun and Laser give way to the empty line in the second call, Flak
// in the third.
TEST_F(WeaponTextsTest, TheNameAndUpToThreeWeaponNames) {
    char16_t name[64];
    std::u16string longName(80, u'n');
    char16_t* nameText = Low(longName);
    // Four weapon slots read as three.
    SelectionInfo_SetWeaponTexts(root_, name, nameText, DesignWithWeapons({70, 71, 72, 73}));
    // The 80-unit name is cut to 63 units, with the NUL in the last of the 64.
    EXPECT_EQ(std::u16string(name), std::u16string(63, u'n'));
    EXPECT_EQ(name[63], 0);
    EXPECT_EQ(Weapon(0), u"Gun");
    EXPECT_EQ(Weapon(1), u"Rocket");
    EXPECT_EQ(Weapon(2), u"Laser");
    // One slot, and one whose model is unknown: the empty line stays.
    SelectionInfo_SetWeaponTexts(root_, name, nameText, DesignWithWeapons({0, 73}));
    EXPECT_EQ(Weapon(0), u"--");
    EXPECT_EQ(Weapon(1), u"Flak");
    EXPECT_EQ(Weapon(2), u"--");
    // No design: the empty lines.
    SelectionInfo_SetWeaponTexts(root_, name, nameText, nullptr);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Weapon(i), u"--") << i;
}

}  // namespace
