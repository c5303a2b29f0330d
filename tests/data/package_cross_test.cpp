// Cross round trips between the format library and the engine's package code:
// the engine codec's method-0 and method-2 streams decoded here and the tests'
// own streams decoded by the engine; packages of the fixture writer parsed
// here; archives of PckArchive_Build mounted and read by the engine's loader,
// equal keys included (both take the first).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "core/arena.h"
#include "core/files.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "formats/file_io.h"
#include "formats/pck_archive.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/huffman_stream.h"
#include "tests/fixtures/package_file.h"
#include "tests/formats/format_test_support.h"

namespace {

// Fills exactly `size` bytes from the seed. One round in five draws a full-range value, the others
// a value below 2 + seed % 30 (0 to 4 for seed 3), and about a quarter of the rounds repeat it for
// 1 to 25 bytes. This gives the coders both skewed frequencies and runs. The last run is clipped
// to the room left.
std::vector<uint8_t> Seeded(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    while (data.size() < size) {
        uint8_t value = static_cast<uint8_t>(random() % 5 == 0 ? random() : random() % (2 + seed % 30));
        size_t run = random() % 4 == 0 ? 1 + random() % 25 : 1;
        data.insert(data.end(), std::min(run, size - data.size()), value);
    }
    return data;
}

// The engine's memory arena, whose work images the method-2 coders take.
class PckCodecCrossTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The arena belongs to the whole test program, so it is created once and then shared with
        // later tests.
        if (!MemoryArena_Exists()) MemoryArena_Create();
    }
};

TEST_F(PckCodecCrossTest, Method0StreamsDecodeAlike) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        // Seeds divisible by 3 give tiny inputs (seed 3: 4 bytes, seed 24: 25), the others long
        // ones (seed 1: 3,001 bytes, seed 23: 69,023).
        size_t size = seed % 3 == 0 ? 1 + seed : 3000 * seed + seed;  // both decoding paths here
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size) + " bytes");
        std::vector<uint8_t> data = Seeded(seed, size);
        std::vector<uint8_t> engine = PckStream_EncodeHuffmanRle(data);
        ASSERT_FALSE(engine.empty());
        EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(engine), static_cast<uint32_t>(size)), data);

        std::vector<uint8_t> ours = HuffmanStream_Encode(data.data(), data.size());
        EXPECT_EQ(ours, engine) << "the two encoders write the same bytes";
        // The output buffer has exactly the unpacked size, so comparing the whole vector with
        // `data` also covers the length.
        std::vector<uint8_t> decoded(size);
        uint32_t length = 0, error = 0;
        ASSERT_TRUE(PckCodec_DecodeHuffmanRle(static_cast<uint32_t>(size), decoded.data(),
                                              static_cast<uint32_t>(ours.size()), ours.data(), &length, &error))
            << error;
        EXPECT_EQ(decoded, data);
    }
}

TEST_F(PckCodecCrossTest, FieldGridsDecodeAlike) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Seed 1 gives the smallest grid, 2 x 2, whose values are checked by number below; seed 2
        // gives 18 x 10 and seed 6 gives 46 x 22.
        uint32_t w = seed == 1 ? 2 : 4 + seed * 7, h = seed == 1 ? 2 : 4 + seed * 3;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint8_t> grid = FieldGridImage_Build(w, h, seed);
        std::vector<uint8_t> packed = PckStream_EncodeFieldGrid(grid);
        ASSERT_FALSE(packed.empty());
        std::vector<uint8_t> engine(grid.size());
        uint32_t length = 0, error = 0;
        ASSERT_TRUE(PckCodec_DecodeFieldGrid(static_cast<uint32_t>(engine.size()), engine.data(),
                                             static_cast<uint32_t>(packed.size()), packed.data(), &length, &error))
            << error;

        PackageSpec spec;
        spec.entries = {PackageEntrySpec_Make(u"maps\\x.fld", grid, 2)};
        PckArchiveView view = PckArchive_Parse(PackageFile_Build(spec), "cross");
        std::vector<uint8_t> ours = PckArchive_DecodeEntry(view, view.entries[0]);
        // The two decoders are compared with each other and not with `grid`, because decoding
        // fills in cell points that the built image need not hold.
        EXPECT_EQ(ours, engine);
        if (w == 2) {
            // The cells follow a 512-byte header at 128 bytes each, row by row. Cell (1, 1) of the
            // 2-wide grid has index 1 * 2 + 1 = 3, so it starts at byte 896.
            size_t cell11 = 512 + 128 * 3;
            // Fixed numbers catch an error that both decoders share, which the comparison above
            // would let through.
            EXPECT_EQ(GetLe32(ours, cell11 + 64), 3457u);
            EXPECT_EQ(static_cast<int32_t>(GetLe32(ours, cell11 + 68)), -1999);
        }
        // The tests' own method-2 writer decodes in the engine too.
        std::vector<uint8_t> mine = HuffmanStream_EncodeFieldGrid(grid);
        // `again` must come out like `engine`, so a stream from the tests' writer and one from the
        // engine's encoder have to unpack to the same image.
        std::vector<uint8_t> again(grid.size());
        ASSERT_TRUE(PckCodec_DecodeFieldGrid(static_cast<uint32_t>(again.size()), again.data(),
                                             static_cast<uint32_t>(mine.size()), mine.data(), &length, &error))
            << error;
        EXPECT_EQ(again, engine);
    }
}

TEST_F(PckCodecCrossTest, PackagesOfTheFixtureWriterParseHere) {
    std::vector<uint8_t> text = Seeded(3, 20000);
    std::vector<uint8_t> grid = FieldGridImage_Build(5, 4, 9);
    PackageSpec spec;
    // The paths are stored in mixed case and looked up below in other case and with other slashes:
    // "data/text.bin" has to find "Data\Text.BIN".
    spec.entries = {PackageEntrySpec_Make(u"Data\\Text.BIN", text, 0), PackageEntrySpec_Make(u"maps\\level.fld", grid, 2),
                    PackageEntrySpec_Make(u"odd.bin", BytesOf("odd"), 1)};
    PckArchiveView view = PckArchive_Parse(PackageFile_Build(spec), "fixture");
    ASSERT_EQ(view.entries.size(), 3u);
    EXPECT_EQ(PckArchive_FindEntry(view, "data/text.bin"), text);
    std::vector<uint8_t> decodedGrid = PckArchive_FindEntry(view, "MAPS\\LEVEL.FLD");
    ASSERT_EQ(decodedGrid.size(), grid.size());
    // Compares the 512 bytes in front of the cells; the cells themselves get their points filled
    // in by decoding and may differ from the built grid.
    EXPECT_EQ(std::vector<uint8_t>(decodedGrid.begin(), decodedGrid.begin() + 512),
              std::vector<uint8_t>(grid.begin(), grid.begin() + 512));
    EXPECT_EQ(PckArchive_FindEntry(view, "odd.bin"), BytesOf("odd"));
}

// The engine's package loader over a private game folder.
class PackageCrossTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
        std::filesystem::create_directories(temp_.path() / "game");
        std::u16string root = Engine("game");
        // Copies the terminating NUL too, hence size + 1 units of two bytes each.
        std::memcpy(DataRoot, root.c_str(), (root.size() + 1) * sizeof(char16_t));
    }
    void TearDown() override {
        // Unmounting comes first, while the folder still exists: `temp_` is destroyed with the
        // fixture, after TearDown.
        Packages_UnmountAll();
        DataRoot[0] = 0;
    }
    std::u16string Engine(const std::string& name) const { return EnginePath((temp_.path() / name).string()); }
    // Returns an empty vector for a failed load and for an empty entry alike, so callers must
    // check `error` as well. The bytes are copied out before the engine's buffer is freed.
    static std::vector<uint8_t> Load(const std::u16string& path, uint32_t* error) {
        uint32_t size = 0;
        void* buffer = Package_LoadEntry(path.c_str(), &size, error);
        if (buffer == nullptr) return {};
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        Package_FreeEntry(buffer);
        return bytes;
    }

    TempFolder temp_;
};

TEST_F(PackageCrossTest, ArchivesOfTheBuilderMountAndLoad) {
    std::vector<uint8_t> level = Seeded(7, 40000);
    level.resize(40000);
    std::vector<PckBuildEntry> entries = {
        {"Maps/Level.LEV", level, 0},
        {"gfx\\a.gfx", {1, 2, 3, 4}, 0},
        {"zzz\\a.gfx", {5, 6, 7, 8}, 0},  // renamed below to an equal key of gfx\a.gfx
        {"texte\\empty.str", {}, 0},
    };
    std::vector<uint8_t> archive = PckArchive_Build(entries);
    // Second spelling of the same key: both readers must find the first entry.
    size_t third = 512 + (512 + level.size()) + (512 + 4);
    // An entry header begins with its path field of 492 bytes, so this write renames the entry
    // without touching the fields behind the path.
    Utf8_ToUtf16Field(BinaryWriteView_Of(archive), third, 492, "GFX\\A.GFX");
    File_WriteReplace(temp_.path() / "game" / "cross.pck", archive.data(), archive.size());

    uint64_t handle = 0;
    // On failure the mount writes its error code into `handle`, which is why the message prints
    // that variable.
    ASSERT_TRUE(Package_MountFirstFree(Engine("game/cross.pck").c_str(), &handle)) << "error " << handle;
    PckArchiveView view = PckArchive_ReadFile(temp_.path() / "game" / "cross.pck");

    // One entry asked for by two spellings, one for each reader. If a reader took the renamed
    // third entry, {5, 6, 7, 8} would come back.
    struct Case {
        std::u16string enginePath;
        std::string formatsPath;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"maps\\level.lev", "maps/level.lev", level},
        {u"MAPS\\LEVEL.LEV", "MAPS\\LEVEL.LEV", level},
        {u"gfx\\a.gfx", "gfx\\a.gfx", {1, 2, 3, 4}},
        {u"GFX\\A.GFX", "GFX/A.GFX", {1, 2, 3, 4}},
        {u"texte\\empty.str", "texte\\empty.str", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formatsPath);
        uint32_t error = 0;
        EXPECT_EQ(Load(c.enginePath, &error), c.bytes);
        // Tells the empty entry from a failed load, since Load returns no bytes for either.
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(PckArchive_FindEntry(view, c.formatsPath), c.bytes);
    }
}

}  // namespace
