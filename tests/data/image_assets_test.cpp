// Image assets: the gfx and pal checks as tables, loading with display
// colours through a known ramp, clones and releases, image entries, hit
// tests, tiled blits through a recording draw slot, and texture sets.
#include <functional>

#include "core/ptr32.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

// Tests the engine's gfx and pal functions on small files from the fixture writers, often spoiled
// by patching single words at fixed offsets. Calls go partly to the functions and partly through
// GraphicsAssetSlots, whose entries some tests replace. Recorders and hooks put into global slots,
// together with CapturedLog, show what a call did beyond its return value. Whatever a test
// allocates, loads or clones goes back through the matching free or release, and many tests end by
// comparing the arena with its starting state, so failure paths are checked for leaks too.
class GfxAssetTest : public ImageTest {};

// Two banks; image 0 paletted 4 x 2 in bank 1, image 1 32-bit 2 x 2 (last).
Bytes TwoBankGfx() {
    // The 16 bytes of image 1 end the file, which the validation cases use: its pixel offset is
    // the file size minus 16.
    return GfxFile_Build({GfxBank_Ramp(0xFF), GfxBank_Ramp(0x80)},
                         {GfxImage_Indexed(4, 2, 1, Bytes(8, 5)),
                          GfxImage_Argb(2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u})});
}

// The header words patched in these tests are 4 for the claimed size, 176 for the image count, 180
// for the bank count and 184 for the offset of the image table.
uint32_t TableOf(const Bytes& gfx) { return Bytes_GetU32(gfx, 184); }
// A table row is 32 bytes, eight words. The fields used below are 2 for the bank, 3 for the pixel
// offset, 6 for the pixel width and 7 for the pixel height; field 3 of image 1 thus lies at table
// + 32 + 12.
void SetRowField(Bytes& gfx, uint32_t image, uint32_t field, uint32_t value) {
    Bytes_PutU32(gfx, TableOf(gfx) + 32 * image + 4 * field, value);
}

TEST_F(GfxAssetTest, ValidationTable) {
    struct Case {
        const char* name;
        // The change is applied to a fresh valid file, so the outcome depends on that change
        // alone.
        std::function<void(Bytes&)> change;
        bool valid;
        std::string log;  // the rejection line's start; empty: no line
    };
    const std::string header = "GraphicsTextureSource_ValidateAsset: rejected gfx header (";
    const std::string image = "GraphicsTextureSource_ValidateAsset: rejected image ";
    const Case cases[] = {
        {"as written", [](Bytes&) {}, true, ""},
        {"another magic", [](Bytes& b) { b[0] = 'p'; }, false, ""},
        {"image names bank 2 of 2", [](Bytes& b) { SetRowField(b, 0, 2, 2); }, false,
         image + "0 (palette 2 of 2, 4x2 at "},
        {"image names bank -2", [](Bytes& b) { SetRowField(b, 0, 2, 0xFFFFFFFEu); }, false,
         image + "0 (palette -2 of 2, 4x2 at "},
        {"bank -1 over 1-byte pixels at the end",
         [](Bytes& b) {
             // Image 1 keeps 4 pixels of 4 bytes; cut the asset to 4 bytes of pixel data.
             uint32_t offset = Bytes_GetU32(b, TableOf(b) + 32 + 12);
             // Four bytes would be enough for 2 x 2 pixels of one byte each, so this is refused
             // only if bank -1 is counted as 4 bytes per pixel, 16 in all.
             b.resize(offset + 4);
             // The size word follows the cut, so the case tests the pixel range and not a claim
             // larger than the data.
             Bytes_PutU32(b, 4, static_cast<uint32_t>(b.size()));
         },
         false, image + "1 (palette -1 of 2, 2x2 at "},
        {"pixels end exactly at the size",
         [](Bytes& b) {
             uint32_t offset = Bytes_GetU32(b, TableOf(b) + 32 + 12);
             // The range is 16 bytes from the offset, and an end equal to the size is still
             // inside.
             b.resize(offset + 16);
             Bytes_PutU32(b, 4, static_cast<uint32_t>(b.size()));
         },
         true, ""},
        {"pixels one byte past the size",
         [](Bytes& b) {
             // The offset becomes size - 15, so the 16 bytes end at size + 1.
             SetRowField(b, 1, 3, static_cast<uint32_t>(b.size()) - 16 + 1);
         },
         false, image + "1 (palette -1 of 2, 2x2 at "},
        {"pixel offset exactly at the end with no pixels",
         [](Bytes& b) {
             // Width 0 makes the pixel range empty, and an empty range may start at the very end.
             SetRowField(b, 1, 6, 0);
             SetRowField(b, 1, 3, static_cast<uint32_t>(b.size()));
         },
         true, ""},
        {"pixel offset one past the end with no pixels",
         [](Bytes& b) {
             // Even an empty range may not start beyond the end, so the offset is checked apart
             // from the pixel count.
             SetRowField(b, 1, 6, 0);
             SetRowField(b, 1, 3, static_cast<uint32_t>(b.size()) + 1);
         },
         false, image + "1 ("},
        {"empty table exactly at the size",
         [](Bytes& b) {
             // With no rows the table ends where it starts, so a table offset equal to the size is
             // accepted; the next case moves it one byte further.
             Bytes_PutU32(b, 176, 0);
             Bytes_PutU32(b, 184, static_cast<uint32_t>(b.size()));
         },
         true, ""},
        {"empty table one byte past the size",
         [](Bytes& b) {
             Bytes_PutU32(b, 176, 0);
             Bytes_PutU32(b, 184, static_cast<uint32_t>(b.size()) + 1);
         },
         false, header},
        {"table one byte past the size",
         [](Bytes& b) { Bytes_PutU32(b, 184, static_cast<uint32_t>(b.size()) - 64 + 1); }, false, header},
        {"image count far past the size", [](Bytes& b) { Bytes_PutU32(b, 176, 0x08000000u); }, false, header},
        {"banks past the size", [](Bytes& b) { Bytes_PutU32(b, 180, 0x00200000u); }, false, header},
        {"size word below the header", [](Bytes& b) { Bytes_PutU32(b, 4, 511); }, false, header},
        {"width x height x 4 beyond 64 bits",
         [](Bytes& b) {
             // Unsigned, the byte count is close to 2^66 and does not fit 64 bits. Taken as
             // signed, -1 x -1 x 4 would be a harmless looking 4 bytes, so the sides have to be
             // checked before they are multiplied.
             SetRowField(b, 1, 6, 0xFFFFFFFFu);
             SetRowField(b, 1, 7, 0xFFFFFFFFu);
         },
         false, image + "1 ("},
        {"negative width", [](Bytes& b) { SetRowField(b, 0, 6, 0xFFFFFFFFu); }, false, image + "0 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        Bytes gfx = TwoBankGfx();
        c.change(gfx);
        // The buffer holds at least what the size word claims.
        Bytes buffer = gfx;
        // ValidateAsset gets a pointer without a length and can go by the size word alone.
        buffer.resize(std::max<size_t>(buffer.size(), Bytes_GetU32(gfx, 4)), 0);
        void* asset = InArena(buffer);
        EXPECT_EQ(GraphicsTextureSource_ValidateAsset(asset), c.valid);
        // An empty log text demands silence: a wrong magic is refused without a line, unlike
        // damage in a file that has the right magic.
        if (c.log.empty()) {
            EXPECT_TRUE(CapturedLog.empty()) << CapturedLog.front();
        } else {
            ASSERT_EQ(CapturedLog.size(), 1u);
            // A search limited to position 0 is a prefix test, so the table can leave out the
            // offsets and sizes at the end of the line.
            EXPECT_EQ(CapturedLog[0].rfind(c.log, 0), 0u) << CapturedLog[0];
        }
        ArenaHooks.Free(asset);
    }
    EXPECT_FALSE(GraphicsTextureSource_ValidateAsset(nullptr));
}

TEST_F(GfxAssetTest, RejectionLineNamesTheImage) {
    Bytes gfx = TwoBankGfx();
    SetRowField(gfx, 0, 2, 2);
    void* asset = InArena(gfx);
    EXPECT_FALSE(GraphicsTextureSource_ValidateAsset(asset));
    char expected[200];
    // This pins the whole line once, including the tail that the table above leaves open: the
    // pixel offset in upper-case hex and the asset's size.
    snprintf(expected, sizeof expected,
             "GraphicsTextureSource_ValidateAsset: rejected image 0 (palette 2 of 2, 4x2 at 0x%X, %u bytes)",
             Bytes_GetU32(gfx, TableOf(gfx) + 12), static_cast<uint32_t>(gfx.size()));
    EXPECT_TRUE(LogHas(expected)) << CapturedLog.front();
    ArenaHooks.Free(asset);
}

// A size word larger than the file is believed nowhere: the load refuses it,
// frees the buffer and notes the path.
TEST_F(GfxAssetTest, LoadRefusesASizeWordLargerThanTheFile) {
    Bytes gfx = TwoBankGfx();
    // The content is intact and the claim is just 4 bytes too large, so the refusal must come from
    // comparing the size word with the loaded length.
    Bytes_PutU32(gfx, 4, static_cast<uint32_t>(gfx.size()) + 4);
    WriteGameFile("gfx\\big.gfx", gfx);
    // 100 bytes cannot hold the 512-byte header, so the load has to refuse the file before it
    // relies on header words.
    WriteGameFile("gfx\\short.gfx", Bytes(100, 'g'));
    uint32_t error = 0;
    EXPECT_EQ(GraphicsTextureSource_Load(u"gfx\\big.gfx", &error), nullptr);
    EXPECT_EQ(error, kErrorBadGfx);
    char expected[160];
    snprintf(expected, sizeof expected,
             "GraphicsTextureSource_ValidateAsset: rejected gfx asset claiming %u bytes of %u loaded",
             static_cast<uint32_t>(gfx.size()) + 4, static_cast<uint32_t>(gfx.size()));
    EXPECT_TRUE(LogHas(expected));
    // Clearing the error between loads proves that each failing call sets it anew.
    error = 0;
    EXPECT_EQ(GraphicsTextureSource_Load(u"gfx\\short.gfx", &error), nullptr);
    EXPECT_EQ(error, kErrorBadGfx);
    error = 0;
    EXPECT_EQ(GraphicsTextureSource_Load(u"gfx\\missing.gfx", &error), nullptr);
    // A file that cannot be found reports 1, distinct from the code for a file that was read and
    // refused.
    EXPECT_EQ(error, 1u);
    ExpectArenaAsAtStart();
}

TEST_F(GfxAssetTest, PaletteValidationTable) {
    struct Case {
        const char* name;
        uint32_t entries;      // in the file
        uint32_t countWord;    // the entry count word
        int32_t sizeChange;    // added to the size word
        bool changeMagic;
        bool valid;
        std::string log;
    };
    // Five entries make 512 + 40 = 552 bytes; a sixth would need 560. The count 0x20000000 times 8
    // is 2^32, which is 0 in 32 bits and would seem to fit, so the check must not multiply in 32
    // bits.
    const Case cases[] = {
        {"n entries in 512 + 8n bytes", 5, 5, 0, false, true, ""},
        {"n + 1 entries claimed", 5, 6, 0, false, false,
         "GraphicsPaletteAsset_Validate: rejected pal asset (552 bytes, 6 entries)"},
        {"no entries", 0, 0, 0, false, true, ""},
        {"entry count past 32 bits of bytes", 5, 0x20000000u, 0, false, false,
         "GraphicsPaletteAsset_Validate: rejected pal asset (552 bytes, 536870912 entries)"},
        {"another magic", 5, 5, 0, true, false, ""},
        {"size word below the header", 0, 0, -1, false, false,
         "GraphicsPaletteAsset_Validate: rejected pal asset (511 bytes, 0 entries)"},
        {"size word beyond the file", 5, 5, 8, false, false,
         "GraphicsPaletteAsset_Validate: rejected pal asset claiming 560 bytes of 552 loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        std::vector<std::array<uint32_t, 2>> entries;
        for (uint32_t i = 0; i < c.entries; ++i) entries.push_back({0xFF000000u | i, 0});
        Bytes pal = PalFile_Build(entries);
        Bytes_PutU32(pal, 176, c.countWord);
        // The sum is made in signed 64 bits so that a change of -1 gives 511 for the empty
        // palette.
        Bytes_PutU32(pal, 4, static_cast<uint32_t>(static_cast<int64_t>(pal.size()) + c.sizeChange));
        if (c.changeMagic) pal[0] = 'g';
        WriteGameFile("pal\\test.pal", pal);
        uint32_t error = 0;
        void* palette = GraphicsPaletteAsset_Load(u"pal\\test.pal", &error);
        EXPECT_EQ(palette != nullptr, c.valid);
        // A successful load leaves the error at 0, and a refused one returns null with the palette
        // code, whichever rule was broken.
        EXPECT_EQ(error, c.valid ? 0u : kErrorBadPalette);
        if (c.log.empty()) {
            EXPECT_TRUE(CapturedLog.empty()) << CapturedLog.front();
        } else {
            EXPECT_TRUE(LogHas(c.log)) << (CapturedLog.empty() ? "no log" : CapturedLog.front());
        }
        if (palette != nullptr) {
            // The palette handle is the asset pointer itself, with no wrapper around it.
            EXPECT_EQ(GraphicsPaletteAsset_AssetOf(palette), palette);
            void* copy = GraphicsPaletteAsset_Clone(palette);
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, palette);
            // Comparing the clone with the file's bytes shows that neither the load nor the copy
            // altered anything here.
            EXPECT_EQ(FromArena(copy, pal.size()), pal);
            // A clone goes back through ReleaseClone and the loaded original through Release; both
            // must be gone before the arena check.
            GraphicsPaletteAsset_ReleaseClone(copy);
            GraphicsPaletteAsset_Release(palette);
        }
        ExpectArenaAsAtStart();
    }
    // The slot reaches the same loader.
    uint32_t error = 0;
    EXPECT_EQ(GraphicsAssetSlots.LoadPalette(u"pal\\none.pal", &error), nullptr);
    EXPECT_EQ(error, 1u);
}

// Display colours through a ramp whose three channel tables differ: each
// entry's display colour is its alpha plus blue[B] + green[G] + red[R].
TEST_F(GfxAssetTest, LoadRemapsEveryBankThroughTheRamp) {
    // Three tables of 256 words follow each other: blue from 0, green from 256, red from 512.
    // Their values are already shifted to their channel, so a lookup result is added without
    // further shifting.
    std::vector<uint32_t> ramp(768);
    for (uint32_t i = 0; i < 256; ++i) {
        ramp[i] = 255 - i;
        ramp[256 + i] = (i / 2) << 8;
        ramp[512 + i] = std::min(255u, i * 2) << 16;
    }
    // The ramp must be in place before the load, because the display colours are worked out while
    // loading.
    ColourRamp = ramp.data();
    Bytes gfx = TwoBankGfx();
    WriteGameFile("gfx\\two.gfx", gfx);
    uint32_t error = 0;
    void* asset = GraphicsAssetSlots.LoadTextureSource(u"gfx\\two.gfx", &error);
    ASSERT_NE(asset, nullptr) << error;
    const auto* bytes = static_cast<const uint8_t*>(asset);
    for (uint32_t bank = 0; bank < 2; ++bank) {
        // Steps of 17 reach 0 and 255 exactly (15 * 17), so both ends of a bank are covered with
        // 16 samples.
        for (uint32_t i = 0; i < 256; i += 17) {
            // Banks start after the 512-byte header and take 256 * 8 = 2048 bytes; an entry holds
            // the colour first and the display colour 4 bytes later. Entry 17 of bank 1 is at 512
            // + 2048 + 136 = 2696.
            uint32_t colour = ImageAsset_Word(bytes, 512 + 2048 * bank + 8 * i);
            uint32_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
            // For the colour 0x80402010 the ramp gives blue 239, green 16 and red 128, so the
            // display colour is 0x808010EF with the alpha untouched.
            uint32_t expected = (colour & 0xFF000000u) + (255 - b) + ((g / 2) << 8) + (std::min(255u, r * 2) << 16);
            EXPECT_EQ(ImageAsset_Word(bytes, 512 + 2048 * bank + 8 * i + 4), expected) << bank << " " << i;
        }
    }
    // A clone carries the same display colours; the release hook sees both assets go.
    void* copy = GraphicsTextureSource_CloneAsset(asset);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(FromArena(copy, gfx.size()), FromArena(asset, gfx.size()));
    // The hook is a plain function pointer, so its lambda cannot capture; a static vector can be
    // reached without capturing. It outlives the test run and is therefore cleared first.
    static std::vector<void*> released;
    released.clear();
    TextureSourceReleaseHook = [](void* source) { released.push_back(source); };
    GraphicsTextureSource_ReleaseClone(copy);
    GraphicsTextureSource_Release(asset);
    EXPECT_EQ(released, (std::vector<void*>{copy, asset}));
    EXPECT_EQ(GraphicsTextureSource_RemapPalettes(nullptr), kErrorBadGfx);
    Bytes pal = PalFile_Build({});
    // A valid pal asset has the wrong magic for this function, which must refuse it just as it
    // refuses null.
    void* notGfx = InArena(pal);
    EXPECT_EQ(GraphicsTextureSource_RemapPalettes(notGfx), kErrorBadGfx);
    ArenaHooks.Free(notGfx);
    ExpectArenaAsAtStart();
}

TEST_F(GfxAssetTest, SlotDefaultsAndKindHandlers) {
    // A reference, not a copy, so the checks after the renderer choice see the table as it has
    // become.
    const GraphicsAssetSlotTable& s = GraphicsAssetSlots;
    EXPECT_EQ(s.UnlockSurface, GraphicsSurface_UnlockDefault);
    EXPECT_EQ(s.LockSurface(), 0u);
    EXPECT_EQ(s.reserved3, nullptr);
    EXPECT_EQ(s.reserved7, nullptr);
    EXPECT_EQ(s.reserved15, nullptr);
    EXPECT_EQ(s.FreeTextureSetMetadata, GraphicsTextureSet_FreeMetadata);
    EXPECT_EQ(s.AllocateTextureSetMetadata, GraphicsTextureSet_AllocateMetadata);
    EXPECT_EQ(s.LoadTextureSet, GraphicsTextureSet_Load);
    EXPECT_EQ(s.BlitTiledScene, GraphicsTextureSource_BlitTiledScene);
    int marker = 0;
    // The marker is no asset at all, so the default slot must hand the pointer back without
    // looking behind it.
    EXPECT_EQ(s.AssetOf(&marker), &marker);
    // The kind handlers hold functions as 32-bit pointers, so the expected functions are converted
    // to the same form before comparing.
    auto code = [](auto function) { return Ptr32_FromPointer(reinterpret_cast<void*>(function)); };
    EXPECT_EQ(PaletteKindHandlers.release, code(GraphicsPaletteAsset_Release));
    EXPECT_EQ(PaletteKindHandlers.clone, code(GraphicsPaletteAsset_Clone));
    EXPECT_EQ(PaletteKindHandlers.releaseClone, code(GraphicsPaletteAsset_ReleaseClone));
    EXPECT_EQ(TextureSourceKindHandlers.release, code(GraphicsTextureSource_Release));
    EXPECT_EQ(TextureSourceKindHandlers.clone, code(GraphicsTextureSource_CloneAsset));
    EXPECT_EQ(TextureSourceKindHandlers.releaseClone, code(GraphicsTextureSource_ReleaseClone));

    // The renderer choice: surface defaults and the tracked texture-set forms.
    GraphicsAssetSlots.LockSurface = [] { return 1u; };
    GraphicsAssets_InstallRendererChoiceSlots();
    EXPECT_EQ(s.LockSurface, GraphicsSurface_LockDefault);
    EXPECT_EQ(s.FreeTextureSetMetadata, GraphicsTextureSet_FreeMetadataTracked);
    EXPECT_EQ(s.AllocateTextureSetMetadata, GraphicsTextureSet_AllocateMetadataTracked);
    EXPECT_EQ(s.LoadTextureSource, GraphicsTextureSource_Load);
}

TEST_F(GfxAssetTest, ImageEntryGivesTheFrameSize) {
    // The pixels are 2 x 3 but the frame is 40 x 7, so returning the stored size would be noticed.
    GfxImageSpec framed = GfxImage_Argb(2, 3, std::vector<uint32_t>(6, 0xFF000000u));
    framed.frameWidth = 40;
    framed.frameHeight = 7;
    void* asset = InArena(GfxFile_Build({}, {GfxImage_Argb(1, 1, {0}), framed}));
    Bytes pal = PalFile_Build({});
    void* palette = InArena(pal);
    struct Case {
        uint32_t index;
        const void* asset;
        uint64_t expected;
    };
    // Width sits in the low half and height in the high half. A missing image, an asset of another
    // kind and null all give 0 instead of an error.
    const Case cases[] = {{0, asset, 1 | 1ull << 32},
                          {1, asset, 40 | 7ull << 32},
                          {2, asset, 0},
                          {0xFFFFFFFFu, asset, 0},
                          {0, palette, 0},
                          {0, nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(GraphicsAssetSlots.ImageEntry(c.index, c.asset), c.expected) << c.index;
    ArenaHooks.Free(asset);
    ArenaHooks.Free(palette);
}

TEST_F(GfxAssetTest, HitTestTable) {
    GfxBank bank = GfxBank_Ramp(0xFF);
    // White with alpha 0: the colour bits must not count, as transparency depends on alpha alone.
    bank[0] = 0x00FFFFFFu;  // index 0 transparent
    // Image 0: 4 x 3 paletted pixels at origin (3, 2) of a 10 x 8 frame;
    // pixel 0 opaque, pixel 1 transparent.
    Bytes indices(12, 7);
    indices[1] = 0;
    GfxImageSpec paletted = GfxImage_Indexed(4, 3, 0, indices);
    paletted.frameWidth = 10;
    paletted.frameHeight = 8;
    paletted.originX = 3;
    paletted.originY = 2;
    // Image 1: 32-bit 2 x 1: alpha 0 with white, then alpha 1 with black.
    void* asset = InArena(GfxFile_Build({bank}, {paletted, GfxImage_Argb(2, 1, {0x00FFFFFFu, 0x01000000u})}));
    struct Case {
        const char* name;
        int32_t y, x, top, left;
        uint32_t index;
        bool hit;
    };
    // The values run y, x, top, left. Pixel 0 is at y = 100 + 2 and x = 200 + 3; the last pixel of
    // the 4 x 3 image is at 102 + 2 = 104 and 203 + 3 = 206. Points inside the 10 x 8 frame but
    // outside the pixels miss.
    const Case cases[] = {
        {"pixel 0 at left + x origin, top + y origin", 102, 203, 100, 200, 0, true},
        {"one column left of it", 102, 202, 100, 200, 0, false},
        {"one row above it", 101, 203, 100, 200, 0, false},
        {"transparent palette entry", 102, 204, 100, 200, 0, false},
        {"last pixel", 104, 206, 100, 200, 0, true},
        {"one past the pixel width", 104, 207, 100, 200, 0, false},
        {"one past the pixel height", 105, 206, 100, 200, 0, false},
        {"left of left", 102, 199, 100, 200, 0, false},
        {"32-bit alpha 0", 0, 0, 0, 0, 1, false},
        {"32-bit alpha 1", 0, 1, 0, 0, 1, true},
        {"negative placement", -5, -7, -5, -8, 1, true},
        {"no such image", 0, 0, 0, 0, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GraphicsAssetSlots.HitTestPixel(c.y, c.x, c.top, c.left, c.index, asset), c.hit) << c.name;
    }
    EXPECT_FALSE(GraphicsTextureSource_HitTestPixel(0, 0, 0, 0, 0, nullptr));
    ArenaHooks.Free(asset);
}

// The defaulted comparison covers the clip, position, image and slot used, so a list of calls can
// be compared in one step, order included.
struct DrawCall {
    int32_t clipBottom, clipRight, clipTop, clipLeft, y, x;
    uint32_t image;
    bool half;
    bool operator==(const DrawCall&) const = default;
};
// The recorders are plain functions in draw slots and have no other place to leave their calls.
// The list is shared between tests, so it is cleared before each use.
std::vector<DrawCall> Drawn;

uint8_t RecordDraw(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x, uint32_t image, void*,
                   RasterSurface*) {
    Drawn.push_back({cb, cr, ct, cl, y, x, image, false});
    return 0;
}
uint8_t RecordDrawHalf(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x, uint32_t image, void*,
                       RasterSurface*) {
    // Same arguments as the full-colour recorder; the flag is what tells afterwards which slot was
    // called.
    Drawn.push_back({cb, cr, ct, cl, y, x, image, true});
    return 0;
}

TEST_F(GfxAssetTest, TiledBlitsTable) {
    Draw2dSlots.DrawImage = RecordDraw;
    Draw2dSlots.DrawImageHalfRgb = RecordDrawHalf;
    GfxImageSpec tile = GfxImage_Argb(32, 16, std::vector<uint32_t>(32 * 16, 0xFF000000u));
    void* asset = InArena(GfxFile_Build({}, {tile}));
    RasterSurface surface{100, 50, 4, 0};
    // This area limit asks for exactly one tile in its direction. With origin (3, 5) and a 32 x 16
    // tile the clip then ends at right 5 + 32 = 37 and bottom 3 + 16 = 19.
    constexpr int32_t kOne = INT32_MIN;
    struct Case {
        const char* name;
        int32_t clipBottom, clipRight, clipTop, clipLeft, areaBottom, areaRight, originY, originX;
        std::vector<std::pair<int32_t, int32_t>> tiles;  // (y, x) in drawing order
        int32_t tileClipRight, tileClipBottom;
    };
    // Tiles lie at origin + k * 32 and origin + k * 16, and those ending at or before the clip's
    // start are skipped. From y = -30 with clip top 20 the rows -30, -14 and 2 are dropped, as 2 +
    // 16 = 18, and drawing starts at 18. The clip handed on is the smaller of clip and area, for
    // example right 70 from 100 and 70; it is not cut to the surface, as the case with 1000 shows.
    const Case cases[] = {
        {"from (-40, 0) with clip left 0 the first column is at -8", 16, 100, 0, 0, kOne, 70, 0, -40,
         {{0, -8}, {0, 24}, {0, 56}}, 70, 16},
        {"one tile each way", 50, 100, 0, 0, kOne, kOne, 3, 5, {{3, 5}}, 37, 19},
        {"rows stop at the clip bottom", 40, 40, 0, 0, 200, 200, 0, 0, {{0, 0}, {0, 32}, {16, 0}, {16, 32}, {32, 0},
         {32, 32}}, 40, 40},
        {"columns stop at the surface width", 10, 1000, 0, 0, 10, 1000, 0, 0, {{0, 0}, {0, 32}, {0, 64}, {0, 96}}, 1000,
         10},
        {"first row skips what ends above the clip top", 50, 32, 20, 0, 50, 32, -30, 0, {{18, 0}, {34, 0}}, 32, 50},
        {"a tile ending exactly at the clip left is skipped", 16, 100, 0, 32, 16, 100, 0, 0, {{0, 32}, {0, 64},
         {0, 96}}, 100, 16},
        {"nothing when the area is left of the origin", 50, 100, 0, 0, 50, 10, 0, 20, {}, 10, 50},
        // A clip reaching past the surface's top or left edge: the first
        // tiles are those that end inside the surface.
        {"negative clips start at the surface's edges", 20, 40, -50, -100, 20, 40, -40, -40,
         {{-8, -8}, {-8, 24}, {8, -8}, {8, 24}}, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both slots must place tiles identically; the scene form differs in drawing through the
        // half-RGB slot.
        for (bool scene : {false, true}) {
            Drawn.clear();
            auto blit = scene ? GraphicsAssetSlots.BlitTiledScene : GraphicsAssetSlots.BlitTiled;
            blit(c.clipBottom, c.clipRight, c.clipTop, c.clipLeft, c.areaBottom, c.areaRight, c.originY, c.originX, 0,
                 asset, &surface);
            std::vector<DrawCall> expected;
            for (auto [y, x] : c.tiles) {
                // The clip's top and left are passed on as given, even when negative.
                expected.push_back({c.tileClipBottom, c.tileClipRight, c.clipTop, c.clipLeft, y, x, 0, scene});
            }
            EXPECT_EQ(Drawn, expected);
        }
    }
    // A far origin is reached in one step, not tile by tile.
    Drawn.clear();
    // INT32_MIN + 1 leaves 1 when divided by 32, so the first tile still in view is at -31,
    // followed by 1 and 33; the next, 65, is past the clip at 64. Stepping there tile by tile
    // would take about 67 million steps.
    GraphicsAssetSlots.BlitTiled(16, 64, 0, 0, 16, 64, 0, INT32_MIN + 1, 0, asset, &surface);
    ASSERT_EQ(Drawn.size(), 3u);
    EXPECT_EQ(Drawn[0].x, -31);
    EXPECT_LE(Drawn[0].x, 0);
    ArenaHooks.Free(asset);
}

TEST_F(GfxAssetTest, TilingAnEmptyImageIsLoggedOncePerRun) {
    Draw2dSlots.DrawImage = RecordDraw;
    // A tile of width 0 would never advance the column, so it has to be refused before the loop.
    GfxImageSpec empty = GfxImage_Argb(0, 0, {});
    empty.frameHeight = 16;
    void* asset = InArena(GfxFile_Build({}, {empty}));
    RasterSurface surface{100, 50, 4, 0};
    Drawn.clear();
    for (int i = 0; i < 3; ++i) GraphicsAssetSlots.BlitTiled(50, 100, 0, 0, 50, 100, 0, 0, 0, asset, &surface);
    // Image 5 does not exist. It is skipped too, yet adds no second line, so the log count stays
    // at 1 after four calls.
    GraphicsAssetSlots.BlitTiled(50, 100, 0, 0, 50, 100, 0, 0, 5, asset, &surface);
    EXPECT_TRUE(Drawn.empty());
    EXPECT_EQ(LogCount("GraphicsTextureSource_BlitTiled: "), 1u);
    // The text 0x16 is width 0 by height 16, not a hex number; the height is the frame's, since
    // the image has no pixel rows.
    EXPECT_TRUE(LogHas("GraphicsTextureSource_BlitTiled: skipped a tile of 0x16 (invalid asset or subresource)"));
    ArenaHooks.Free(asset);
}

TEST_F(GfxAssetTest, TextureSetRowsAndRejections) {
    std::vector<GfxImageSpec> images = {GfxImage_Argb(8, 4, std::vector<uint32_t>(32, 0xFF000000u)),
                                    GfxImage_Indexed(1, 16, 0, Bytes(16, 1))};
    void* asset = InArena(GfxFile_Build({GfxBank_Ramp(0xFF)}, images));
    uint32_t error = 0;
    auto* set = static_cast<GraphicsTextureSetMetadata*>(GraphicsAssetSlots.AllocateTextureSetMetadata(asset, &error));
    ASSERT_NE(set, nullptr) << error;
    EXPECT_EQ(Ptr32_ToPointer(set->asset), asset);
    ASSERT_EQ(set->imageCount, 2u);
    uint32_t table = ImageAsset_Word(asset, 184);
    // 8 x 4 gives the exponents 3 and 2, and 1 x 16 gives 0 and 4; a side of 1 counts as a power
    // of two.
    const uint32_t log2[2][2] = {{3, 2}, {0, 4}};
    for (uint32_t i = 0; i < 2; ++i) {
        const GraphicsTextureSetImage& row = set->images[i];
        EXPECT_EQ(row.textureHandle, 0u);
        EXPECT_EQ(row.log2Width, log2[i][0]);
        EXPECT_EQ(row.log2Height, log2[i][1]);
        EXPECT_EQ(Ptr32_ToPointer(row.asset), asset);
        // The record points into the asset's own image table instead of copying the row, so the
        // asset must stay alive as long as the set.
        EXPECT_EQ(Ptr32_ToPointer<uint8_t>(row.row), static_cast<uint8_t*>(asset) + table + 32 * i);
        EXPECT_EQ(row.index, i);
    }
    // Freeing the metadata returns the asset instead of releasing it, which leaves the asset to
    // the caller.
    EXPECT_EQ(GraphicsAssetSlots.FreeTextureSetMetadata(set), asset);
    EXPECT_EQ(GraphicsAssetSlots.FreeTextureSetMetadata(nullptr), nullptr);
    ArenaHooks.Free(asset);

    struct Case {
        const char* name;
        Bytes gfx;
        uint32_t error;
        std::string log;
    };
    Bytes notChecked = GfxFile_Build({}, {GfxImage_Argb(2, 2, {0, 0, 0, 0})});
    // A claimed size of 100 is below the 512-byte header, so the asset fails validation before its
    // images are considered.
    Bytes_PutU32(notChecked, 4, 100);
    // In the first case image 0 is fine and image 1 is not, so the sizes of later images count and
    // nothing may stay allocated after the refusal. A side of 0 is refused with the same code as
    // 3.
    const Case cases[] = {
        {"width 3", GfxFile_Build({}, {GfxImage_Argb(4, 4, std::vector<uint32_t>(16)),
                                       GfxImage_Argb(3, 4, std::vector<uint32_t>(12))}), kErrorNotPowerOfTwo, ""},
        {"height 0", GfxFile_Build({}, {GfxImage_Argb(4, 0, {})}), kErrorNotPowerOfTwo, ""},
        {"no images", GfxFile_Build({}, {}), kErrorBadGfx,
         "GraphicsTextureSet_AllocateMetadata: rejected gfx asset without images"},
        {"fails the check", notChecked, kErrorBadGfx, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        void* bad = InArena(c.gfx);
        error = 0;
        EXPECT_EQ(GraphicsTextureSet_AllocateMetadata(bad, &error), nullptr);
        EXPECT_EQ(error, c.error);
        // Here an empty text means that the log is not checked, unlike in the gfx validation
        // table, where it demands silence.
        if (!c.log.empty()) {
            EXPECT_TRUE(LogHas(c.log));
        }
        // After a failure the asset still belongs to the caller, who frees it here.
        ArenaHooks.Free(bad);
        ExpectArenaAsAtStart();
    }
}

TEST_F(GfxAssetTest, TextureSetLoadAndReleaseGiveEverythingBack) {
    WriteGameFile("gfx\\set.gfx", GfxFile_Build({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(4, 4, 0, Bytes(16, 3))}));
    WriteGameFile("gfx\\odd.gfx", GfxFile_Build({}, {GfxImage_Argb(3, 1, {0, 0, 0})}));
    static std::vector<void*> released;
    released.clear();
    TextureSourceReleaseHook = [](void* source) { released.push_back(source); };
    uint32_t error = 0;
    auto* set = static_cast<GraphicsTextureSetMetadata*>(GraphicsAssetSlots.LoadTextureSet(u"gfx\\set.gfx", &error));
    ASSERT_NE(set, nullptr) << error;
    // The pointer is taken before the release, because the set's memory may not be read
    // afterwards.
    void* asset = Ptr32_ToPointer(set->asset);
    GraphicsAssetSlots.ReleaseTextureSet(set);
    // Releasing a loaded set also releases its asset, seen here through the hook; freeing just the
    // metadata would leave the asset behind.
    EXPECT_EQ(released, std::vector<void*>{asset});
    GraphicsAssetSlots.ReleaseTextureSet(nullptr);
    // A set that fails with 47 gives its asset back; no error pointer is needed.
    EXPECT_EQ(GraphicsAssetSlots.LoadTextureSet(u"gfx\\odd.gfx", &error), nullptr);
    EXPECT_EQ(error, kErrorNotPowerOfTwo);
    EXPECT_EQ(GraphicsAssetSlots.LoadTextureSet(u"gfx\\missing.gfx", nullptr), nullptr);
    ExpectArenaAsAtStart();
}

TEST_F(GfxAssetTest, TrackedTextureSetsRegisterTheirRecords) {
    std::vector<uint64_t> table(kTrackedTextureEntries, 0);
    TrackedTextureTable = table.data();
    // The two tracked forms are installed as a pair, since the free has to undo the table entries
    // that the allocation makes.
    GraphicsAssetSlots.AllocateTextureSetMetadata = GraphicsTextureSet_AllocateMetadataTracked;
    GraphicsAssetSlots.FreeTextureSetMetadata = GraphicsTextureSet_FreeMetadataTracked;
    // With entry 0 occupied, the two images must take entries 1 and 2.
    table[0] = 1;  // taken by someone else
    void* asset = InArena(GfxFile_Build({}, {GfxImage_Argb(2, 2, std::vector<uint32_t>(4)),
                                             GfxImage_Argb(4, 1, std::vector<uint32_t>(4))}));
    uint32_t error = 0;
    auto* set = static_cast<GraphicsTextureSetMetadata*>(GraphicsAssetSlots.AllocateTextureSetMetadata(asset, &error));
    ASSERT_NE(set, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(set->images[i].textureHandle, 0u);
        // The table holds the record's address in 64 bits while the image row keeps it as a 32-bit
        // handle, so the handle is widened for the comparison.
        EXPECT_EQ(table[1 + i], reinterpret_cast<uintptr_t>(Ptr32_ToPointer(set->images[i].textureHandle)));
    }
    EXPECT_EQ(GraphicsAssetSlots.FreeTextureSetMetadata(set), asset);
    // The free clears the entries of its own records and leaves the foreign entry 0 as it was.
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[2], 0u);
    EXPECT_EQ(table[0], 1u);

    // A full table: the records go and the handles stay 0.
    std::fill(table.begin(), table.end(), 1);
    set = static_cast<GraphicsTextureSetMetadata*>(GraphicsAssetSlots.AllocateTextureSetMetadata(asset, &error));
    // A full table does not fail the allocation: the set is usable, just without texture records.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->images[0].textureHandle, 0u);
    EXPECT_EQ(set->images[1].textureHandle, 0u);
    // Handles of 0 must be accepted here, and the arena check below shows that the records dropped
    // for want of a place were freed.
    GraphicsAssetSlots.FreeTextureSetMetadata(set);
    ArenaHooks.Free(asset);
    ExpectArenaAsAtStart();
}

}  // namespace
