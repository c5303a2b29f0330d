// Map projects: the ZIP form against malformed and hostile archives, paths,
// the manifest, ground-texture import, the older PCK form and the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "formats/file_io.h"
#include "formats/images.h"
#include "formats/map_project.h"
#include "formats/pck_archive.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/formats/format_test_support.h"

namespace {

// Builds archives in memory, well formed or deliberately broken, and checks what the map project
// code makes of them. Data usually goes from a list of fixture entries through a ZIP or PCK
// builder into MapProject_ReadArchive, and from there to the manifest parser and the
// ground-texture import. Failures are compared by their exact message: FormatErrorOf runs a
// callable and yields the message, or "no exception" when nothing was thrown. Because the text is
// exact, tables of cases also pin down which check fires first when an input breaks several rules.
// The writer tests go the other way and read back what they wrote.
constexpr uint32_t kMiB = 1u << 20;

ZipFixtureEntry Stored(const std::string& name, const std::string& text) {
    ZipFixtureEntry e;
    e.name = name;
    e.data = BytesOf(text);
    return e;
}

// Takes the plain bytes in data; method 8 is the ZIP number for deflate. Tests that need a broken
// stream set payload as well, and those that need a false size or checksum override these fields
// afterwards.
ZipFixtureEntry Deflated(const std::string& name, std::vector<uint8_t> data) {
    ZipFixtureEntry e;
    e.name = name;
    e.data = std::move(data);
    e.method = 8;
    return e;
}

// Discards the project that was read, so an archive that is accepted shows up as the text "no
// exception" and can sit in the same table as the refused ones.
std::string ReadError(const std::vector<uint8_t>& bytes) {
    return FormatErrorOf([&] { MapProject_ReadArchive(bytes); });
}

TEST(MapProjectPathTest, NormalisesAndRefusesUnsafePaths) {
    // One field serves both outcomes, since a path is either normalised or refused. The 1024 and
    // 1025 byte rows sit on either side of the length limit. The row with a NUL passes its length
    // of 3 explicitly, as the literal would otherwise end at the NUL and test plain "a".
    struct Case {
        std::string path;
        std::string result;  // normalised path, or the message
    } cases[] = {
        {"Maps\\Level.LEV", "maps/level.lev"},
        {"textures/terrain/A.tga", "textures/terrain/a.tga"},
        {"gfx/\xC3\x84rger.gfx", "gfx/\xC3\x84rger.gfx"},  // UTF-8 stays as it is
        {"a/./b", "invalid map project path component"},
        {"../x", "invalid map project path component"},
        {"a/../../x", "invalid map project path component"},
        {"/x", "invalid map project path component"},
        {"x/", "invalid map project path component"},
        {"a//b", "invalid map project path component"},
        {"\\\\srv\\x", "invalid map project path component"},
        {"..\\x", "invalid map project path component"},
        {"c:x", "invalid map project asset path"},
        {"", "invalid map project asset path"},
        {"a\tb", "invalid map project asset path"},
        {std::string("a\0b", 3), "invalid map project asset path"},
        {std::string(1025, 'a'), "invalid map project asset path"},
        {std::string(1024, 'a'), std::string(1024, 'a')},
    };
    for (const Case& c : cases) {
        // Cuts the path to 40 bytes so that the rows of over a thousand letters do not flood a
        // failure report; PrintToString escapes control bytes such as the TAB.
        SCOPED_TRACE(testing::PrintToString(c.path.substr(0, 40)));
        std::string result;
        std::string error = FormatErrorOf([&] { result = MapProject_ValidateAssetPath(c.path); });
        // Picks the normalised path when nothing was thrown and the message otherwise. A path
        // wrongly accepted therefore fails with the path itself shown in place of the expected
        // message.
        EXPECT_EQ(error == "no exception" ? result : error, c.result);
    }
}

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

TEST(MapProjectZipTest, RefusesMalformedAndHostileArchives) {
    ZipFixtureEntry good = Stored("map.ini", "[map]\nformat=1\n");
    // Makes a two-entry archive whose second entry is altered by the callback. The plain text is
    // 23 bytes long, so the declared sizes 22 and 24 used below miss it by one on either side,
    // while the valid map.ini in front shows that one bad entry refuses the whole archive.
    auto with = [&](auto change) {
        ZipFixtureEntry e = Deflated("a.bin", BytesOf("hello hello hello hello"));
        change(e);
        return ZipFixture_Build({good, e});
    };
    std::vector<ZipFixtureEntry> many;
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 4097; ++i) many.push_back(Stored("f" + std::to_string(i), ""));
#pragma GCC diagnostic pop
    // Each entry is 15 MiB, below the 16 MiB that SizeLimitOfTheFile reads without complaint, so
    // it is the sum of 75 MiB that must be refused. Zeros deflate to very little, which keeps the
    // archive itself far below the 32 MiB file limit.
    std::vector<ZipFixtureEntry> fiveLarge;
    for (int i = 0; i < 5; ++i) fiveLarge.push_back(Deflated("big" + std::to_string(i), Zeros(15 * kMiB)));
    // A declared 17 MiB entry whose stream holds 17 MiB of zeros; and one that
    // holds a few bytes only: both refused by the budget, before extraction.
    ZipFixtureEntry bomb = Deflated("bomb", Zeros(17 * kMiB));
    ZipFixtureEntry liar = Deflated("liar", BytesOf("tiny"));
    // Overrides the declared size alone; the stream still unpacks to 4 bytes. The expected message
    // is the one about the budget, not the one about a damaged entry, which shows that the
    // declared size is judged first.
    liar.uncompressedSize = 17 * kMiB;
    ZipFixtureEntry bzip2 = Stored("b.bin", "data");
    // Method 12 is bzip2 in the ZIP format. The payload stands in the archive as given, and the
    // entry is refused for its method, so the stream need not be complete.
    bzip2.method = 12;
    bzip2.payload = BytesOf("BZh91AY&SY");
    ZipFixtureEntry encrypted = Stored("e.bin", "secret");
    // Bit 0 of the ZIP general purpose flags marks an encrypted entry. The data is left as plain
    // text because the flag alone must cause the refusal.
    encrypted.flags = 1;

    // An archive with no comment ends in a 22-byte end record, so dropping 30 bytes removes that
    // record and the last 8 bytes of the central directory. The name with a NUL has 7 bytes, given
    // explicitly so that the "/../" behind the NUL reaches the reader.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"cut central directory", ZipFixture_Build({good}, {.dropTailBytes = 30, .eocdEntryCount = {}}), "invalid map project ZIP"},
        {"end record counts more entries", ZipFixture_Build({good}, {.dropTailBytes = 0, .eocdEntryCount = 2}), "invalid map project ZIP"},
        {"declared size below the stream", with([](ZipFixtureEntry& e) { e.uncompressedSize = 22; }),
         "invalid or damaged project ZIP entry: a.bin"},
        {"declared size above the stream", with([](ZipFixtureEntry& e) { e.uncompressedSize = 24; }),
         "invalid or damaged project ZIP entry: a.bin"},
        {"stored size above the stream",
         ZipFixture_Build({good, [] { auto e = Stored("s.bin", "abcd"); e.uncompressedSize = 5; return e; }()}),
         "invalid or damaged project ZIP entry: s.bin"},
        {"bad CRC", with([](ZipFixtureEntry& e) { e.crc = 0x12345678; }), "invalid or damaged project ZIP entry: a.bin"},
        {"damaged deflate stream", with([](ZipFixtureEntry& e) { e.payload = BytesOf("\xFF\xFF\xFF\xFF\xFF\xFF"); }),
         "invalid or damaged project ZIP entry: a.bin"},
        {"bzip2", ZipFixture_Build({good, bzip2}), "unsupported compression or encryption in project ZIP"},
        {"encrypted", ZipFixture_Build({good, encrypted}), "unsupported compression or encryption in project ZIP"},
        {"same path twice", ZipFixture_Build({good, Stored("Maps\\Level.LEV", "a"), Stored("maps/level.lev", "b")}),
         "duplicate project ZIP path"},
        {"parent folder", ZipFixture_Build({good, Stored("../x", "a")}), "invalid map project path component"},
        {"absolute", ZipFixture_Build({good, Stored("/x", "a")}), "invalid map project path component"},
        {"drive", ZipFixture_Build({good, Stored("c:x", "a")}), "invalid map project asset path"},
        {"share", ZipFixture_Build({good, Stored("\\\\srv\\x", "a")}), "invalid map project path component"},
        {"TAB", ZipFixture_Build({good, Stored("a\tb", "a")}), "invalid map project asset path"},
        // libzip reads a NUL inside a name as a space: the name is never cut short.
        {"NUL in a name", ZipFixture_Build({good, Stored(std::string("a\0/../b", 7), "a")}),
         "invalid map project path component"},
        {"1025 bytes", ZipFixture_Build({good, Stored(std::string(1025, 'n'), "a")}), "invalid project ZIP entry"},
        {"directory ../", ZipFixture_Build({good, Stored("../", "")}), "invalid map project path component"},
        {"4097 entries", ZipFixture_Build(many), "too many project ZIP entries"},
        {"17 MiB of zeros", ZipFixture_Build({good, bomb}), "map project exceeds the decoded asset size limit"},
        {"17 MiB declared", ZipFixture_Build({good, liar}), "map project exceeds the decoded asset size limit"},
        {"5 x 15 MiB", ZipFixture_Build(fiveLarge), "map project exceeds the decoded asset size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadError(c.bytes), c.error);
    }
}

// Covers what the reader must accept: a local name that differs from the central one, sizes given
// in a data descriptor after the stream, folder entries ending in either kind of slash, and an
// entry without data.
TEST(MapProjectZipTest, ReadsEntriesFromTheCentralDirectory) {
    ZipFixtureEntry local = Stored("notes.txt", "central wins");
    local.localName = "../../evil.txt";  // never used: only central names count
    ZipFixtureEntry descriptor = Deflated("Streamed.BIN", BytesOf("streamed streamed streamed"));
    descriptor.dataDescriptor = true;
    std::vector<uint8_t> bytes = ZipFixture_Build(
        {Stored("map.ini", "[map]\nformat=1\n"), Stored("gfx/", ""), Stored("textures\\", ""), local, descriptor,
         Deflated("empty.bin", {})});
    MapProject project = MapProject_ReadArchive(bytes);
    EXPECT_TRUE(project.isZip);
    std::vector<std::string> paths;
    for (const auto& [path, data] : project.entries) paths.push_back(path);
    // The folder entries "gfx/" and "textures\" leave no trace. Paths come out in sorted order and
    // lower case, not in the order of the archive, where map.ini came first.
    EXPECT_EQ(paths, (std::vector<std::string>{"empty.bin", "map.ini", "notes.txt", "streamed.bin"}));
    EXPECT_EQ(MapProject_FindEntry(project, "NOTES.TXT"), BytesOf("central wins"));
    EXPECT_EQ(MapProject_FindEntry(project, "streamed.bin"), BytesOf("streamed streamed streamed"));
    // An entry of zero bytes is kept and found, unlike a missing one, which throws. The lookup
    // ignores case, yet the message for a missing entry repeats the path as the caller spelled it.
    EXPECT_TRUE(MapProject_FindEntry(project, "empty.bin").empty());
    EXPECT_EQ(FormatErrorOf([&] { MapProject_FindEntry(project, "Gfx/Missing.gfx"); }),
              "missing map project entry: Gfx/Missing.gfx");
}

// A ZIP without entries is valid as an archive. Reading succeeds, and the lack of map.ini is
// reported when the manifest is parsed.
TEST(MapProjectZipTest, EmptyArchiveFailsAtTheManifest) {
    std::vector<uint8_t> bytes = ZipFixture_Build({});
    ASSERT_EQ(bytes.size(), 22u);
    MapProject project = MapProject_ReadArchive(bytes);
    EXPECT_TRUE(project.isZip);
    EXPECT_TRUE(project.entries.empty());
    EXPECT_EQ(FormatErrorOf([&] { MapProject_ParseManifest(project); }), "missing map project entry: map.ini");
}

TEST(MapProjectZipTest, SizeLimitOfTheFile) {
    // Two stored entries filling exactly 32 MiB with their headers.
    const std::string a = "a", b = "b";
    // Per entry, a local header takes 30 bytes and a central record 46, both plus the one-byte
    // name; the end record takes 22. That gives 62 + 94 + 22 = 178, so the second entry is 178
    // bytes short of 16 MiB and the file is 32 MiB to the byte.
    const uint32_t overhead = 2 * (30 + 1) + 2 * (46 + 1) + 22;
    std::vector<ZipFixtureEntry> entries = {{}, {}};
    entries[0].name = a;
    entries[0].data = Zeros(16 * kMiB);
    entries[1].name = b;
    entries[1].data = Zeros(16 * kMiB - overhead);
    std::vector<uint8_t> bytes = ZipFixture_Build(entries);
    ASSERT_EQ(bytes.size(), 32u * kMiB);
    MapProject project = MapProject_ReadArchive(bytes);
    EXPECT_EQ(project.entries.size(), 2u);
    // One more byte crosses the limit. The message names the size, so the length is checked before
    // the trailing byte can matter to the ZIP parser.
    bytes.push_back(0);
    EXPECT_EQ(ReadError(bytes), "map project exceeds 32 MiB");

    TempFolder temp;
    std::filesystem::path big = temp.path() / "big.qvmap";
    {
        // Creates the empty file, since resize_file needs one that exists. The temporary stream
        // closes at the end of the statement, before the size is changed.
        std::ofstream(big) << "";
    }
    std::filesystem::resize_file(big, 32ull * kMiB + 1);  // sparse: refused before reading
    EXPECT_EQ(FormatErrorOf([&] { MapProject_LoadFile(big); }), "map project exceeds 32 MiB");
    // A file that cannot be found surfaces as the standard library's own exception type, so
    // callers of MapProject_LoadFile have to expect it besides the format errors.
    EXPECT_THROW(MapProject_LoadFile(temp.path() / "missing.qvmap"), std::filesystem::filesystem_error);
}

// Puts map.ini in front of the other entries and goes through the real reader, so the manifest and
// texture tests start from a project as loading would produce it.
MapProject ZipProject(const std::string& manifest, std::vector<ZipFixtureEntry> more = {}) {
    more.insert(more.begin(), Stored("map.ini", manifest));
    return MapProject_ReadArchive(ZipFixture_Build(more));
}

TEST(MapProjectManifestTest, ParsesMapIni) {
    MapProject project = ZipProject(
        "\xEF\xBB\xBF  [map] \r\n"
        "; comment\n"
        "# comment\n"
        "\n"
        "format = 1 \r\n"
        "display_name = %41%4a %4 %zz 100%\n"
        "author=\tSomeone\t\n"
        "level_entry= maps/x.lev=2\n");
    MapProjectManifest manifest = MapProject_ParseManifest(project);
    // The byte order mark, the CRs, the comments and the blanks around keys and values are gone.
    // %41 and %4a decode to "AJ", with hex digits in either case, while the incomplete "%4 ", the
    // non-hex "%zz" and the final "%" stay as text. A line splits at its first equals sign, so the
    // level_entry value keeps its "=2".
    EXPECT_EQ(manifest, (MapProjectManifest{{"author", "Someone"},
                                            {"display_name", "AJ %4 %zz 100%"},
                                            {"format", "1"},
                                            {"level_entry", "maps/x.lev=2"}}));
}

TEST(MapProjectManifestTest, RefusesBadMapIni) {
    // The oversized row is a single comment line one byte above 512 KiB, so its length is judged
    // before its content. "format=01" shows that the version is compared as text, not as a number.
    // In the last row the NUL appears only once %00 is decoded, hence a message of its own, apart
    // from the one for a raw NUL.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "invalid map project manifest size"},
        {std::string(512 * 1024 + 1, '#'), "invalid map project manifest size"},
        {std::string("[map]\nformat=1\n\0", 16), "NUL in map.ini"},
        {"[maps]\nformat=1\n", "unsupported map project manifest"},
        {"format=1\n", "unsupported map project manifest"},
        {"[map]\nformat=01\n", "unsupported map.ini format version"},
        {"[map]\nauthor=x\n", "unsupported map.ini format version"},
        {"[map]\nformat=1\nno equals sign\n", "invalid map.ini line"},
        {"[map]\nformat=1\n=x\n", "empty or duplicate map project key"},
        {"[map]\nformat=1\nformat=1\n", "empty or duplicate map project key"},
        {"[map]\nformat=1\nauthor=a%00b\n", "NUL in project manifest value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 40)));
        MapProject project = ZipProject(c.text);
        EXPECT_EQ(FormatErrorOf([&] { MapProject_ParseManifest(project); }), c.error);
    }
}

// A 24-bit bottom-up TGA of the given size, pixel (x, y) coloured from its place.
std::vector<uint8_t> HandBuiltTga(uint16_t width, uint16_t height) {
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    // TGA stores width and height as 16-bit values with the low byte first: 256 becomes 0x00,
    // 0x01.
    tga[12] = width & 0xFF, tga[13] = width >> 8, tga[14] = height & 0xFF, tga[15] = height >> 8;
    tga[16] = 24;
    // At 256x256 the first two bytes of a pixel are its column and its row, so no two pixels are
    // alike and a flip or shift cannot go unnoticed. Column 2 of row 1 has i = 258 and gets the
    // bytes 2, 1, 0x5A.
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i) {
        tga.push_back(static_cast<uint8_t>(i));
        tga.push_back(static_cast<uint8_t>(i >> 8));
        tga.push_back(0x5A);
    }
    return tga;
}

TEST(MapProjectTexturesTest, ImportsEditedGroundTextures) {
    std::vector<uint8_t> tga = HandBuiltTga(256, 256);
    // The checksum covers the whole TGA file, header included, not just the pixels.
    uint32_t crc = ZipFixture_Crc32(tga);
    std::vector<uint8_t> small = HandBuiltTga(16, 16);
    auto entry = [](const std::string& name, const std::vector<uint8_t>& data) {
        ZipFixtureEntry e;
        e.name = name;
        e.data = data;
        e.method = 8;
        return e;
    };
    // Slot 0 unchanged (its checksum matches), 1 without a key, 3 with
    // another checksum, 2 absent though named; z outside the slots read.
    MapProject project = ZipProject("[map]\nformat=1\nterrain_crc.0=" + std::to_string(crc) +
                                        "\nterrain_crc.2=5\nterrain_crc.3=" + std::to_string(crc + 1) + "\n",
                                    {entry("textures/terrain/a.tga", tga), entry("Textures/Terrain/B.TGA", tga),
                                     entry("textures/terrain/d.tga", tga)});
    std::map<uint32_t, ByteVector> imported = MapProject_ImportTerrainTextures(project, MapProject_ParseManifest(project));
    // Slots 1 and 3 remain, as the comment above the project sets out. The count is asserted first
    // because the operator[] calls below would quietly add an empty entry for a missing slot.
    ASSERT_EQ(imported.size(), 2u);
    ASSERT_TRUE(imported.count(1) && imported.count(3));
    // Four bytes for each of the 65536 pixels make 262144 bytes, which with the 544 in front come
    // to 262688.
    EXPECT_EQ(imported[1].size(), 544u + 4 * 256 * 256);
    RgbaImage back = Gfx_SubresourceToRgba(Gfx_Decode(BinaryView_Of(imported[1])), 0, false);
    RgbaImage direct = Tga_Decode(BinaryView_Of(tga));
    // Decoding the imported texture must give the same pixels as decoding the TGA directly, so the
    // conversion may lose no colour and must keep the orientation.
    EXPECT_EQ(back.pixels, direct.pixels);

    // 4294967296 is 2^32, one more than a 32-bit checksum can hold; the long row of nines
    // overflows 64 bits too. The 17-byte texture is shorter than the 18-byte TGA header, yet gives
    // the same message as a wrong size. In the last row the 16x16 texture passes because its
    // checksum matches: an unchanged texture is skipped before its size is looked at.
    struct Case {
        std::string manifest;
        std::vector<uint8_t> texture;
        std::string error;
    } cases[] = {
        {"terrain_crc.2=4294967296\n", tga, "invalid terrain texture checksum in map.ini"},
        {"terrain_crc.2=12a\n", tga, "invalid terrain texture checksum in map.ini"},
        {"terrain_crc.2=99999999999999999999999\n", tga, "invalid terrain texture checksum in map.ini"},
        {"", small, "editable ground texture must be 256x256: textures/terrain/c.tga"},
        {"", std::vector<uint8_t>(17, 0), "editable ground texture must be 256x256: textures/terrain/c.tga"},
        {"terrain_crc.2=" + std::to_string(ZipFixture_Crc32(small)) + "\n", small, "no exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        MapProject p = ZipProject("[map]\nformat=1\n" + c.manifest, {entry("textures/terrain/c.tga", c.texture)});
        EXPECT_EQ(FormatErrorOf([&] { MapProject_ImportTerrainTextures(p, MapProject_ParseManifest(p)); }), c.error);
    }
    // Slots map to the letters a to z, so 25 is the last valid one and 26 must throw instead of
    // running past "z".
    EXPECT_EQ(MapProject_TerrainTexturePath(25), "textures/terrain/z.tga");
    EXPECT_EQ(FormatErrorOf([] { MapProject_TerrainTexturePath(26); }), "invalid terrain texture slot");
}

std::vector<uint8_t> LegacyProject(const std::vector<PckBuildEntry>& entries) { return PckArchive_Build(entries); }

TEST(MapProjectLegacyTest, ReadsThePckForm) {
    // The older text form is looser than map.ini: a line without an equals sign is skipped instead
    // of refused, and blanks around a value are kept. Escapes are still decoded, so " spaced %41 "
    // becomes " spaced A ".
    std::vector<uint8_t> manifest = BytesOf(
        "QORVANE_MAP_EDITOR_PROJECT_V2\r\nname= spaced %41 \nline without equals\nlevel_entry=maps\\x.lev");
    manifest.push_back(0);  // a NUL ends the text
    // Were the text read past the NUL, a key "x" would turn up in the parsed manifest below. The
    // padding then brings the length to a multiple of four, as with the other data given to
    // PckArchive_Build in these tests.
    manifest.insert(manifest.end(), {'x', '=', 'y'});
    while (manifest.size() % 4) manifest.push_back(0);
    MapProject project = MapProject_ReadArchive(
        LegacyProject({{"Editor\\Project.txt", manifest}, {"maps\\X.LEV", BytesOf(std::string("lev\0data", 8))}}));
    EXPECT_FALSE(project.isZip);
    EXPECT_EQ(MapProject_FindEntry(project, "maps/x.lev"), BytesOf(std::string("lev\0data", 8)));
    MapProjectManifest parsed = MapProject_ParseManifest(project);
    // The level_entry value keeps its backslash: the parser hands values over as written, whereas
    // the entry paths of the project were normalised on reading.
    EXPECT_EQ(parsed, (MapProjectManifest{{"level_entry", "maps\\x.lev"}, {"name", " spaced A "}}));
    EXPECT_TRUE(MapProject_ImportTerrainTextures(project, parsed).empty());

    // Bytes not recognised as a ZIP go to the PCK reader, which is why even the three bytes
    // starting with "PK" end in a message about the PCK header.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"three bytes", {'P', 'K', 3}, "invalid PCK header: map project"},
        {"other magic", std::vector<uint8_t>(600, 'x'), "invalid PCK header: map project"},
        {"same path twice", LegacyProject({{"a\\b.dat", {}}, {"x", {}}}), "no exception"},
        {"unknown first line", LegacyProject({{"editor\\project.txt", BytesOf("[map]\n\n\n")}}), "no exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadError(c.bytes), c.error);
    }
    // Reading does not look at the manifest, so the archive with the unknown first line loads, and
    // the refusal comes from parsing.
    MapProject other = MapProject_ReadArchive(LegacyProject({{"editor\\project.txt", BytesOf("[map]\n\n\n")}}));
    EXPECT_EQ(FormatErrorOf([&] { MapProject_ParseManifest(other); }), "unsupported map project manifest");
}

// Older projects come from outside too: duplicate keys and unsafe paths that
// the PCK writer refuses are hand-patched into a built archive.
TEST(MapProjectLegacyTest, RefusesUnsafeAndDuplicatePaths) {
    // Overwrites the name of the second entry, "zzzz", in the finished archive. Names take two
    // bytes per character, low byte first, so "c:\x" fills 8 bytes and the zeros behind it wipe
    // out what is left of the old name. The field of 492 bytes holds 246 characters; a longer
    // argument would write past the vector, and the widening is right for ASCII only.
    auto patched = [](const std::string& second) {
        std::vector<uint8_t> bytes = PckArchive_Build({{"first.dat", {}}, {"zzzz", {}}});
        std::vector<uint8_t> field(492, 0);
        for (size_t i = 0; i < second.size(); ++i) field[2 * i] = static_cast<uint8_t>(second[i]);
        std::copy(field.begin(), field.end(), bytes.begin() + 1024);
        return bytes;
    };
    EXPECT_EQ(ReadError(patched("FIRST.DAT")), "duplicate legacy project path");
    EXPECT_EQ(ReadError(patched("..\\x")), "invalid map project path component");
    EXPECT_EQ(ReadError(patched("c:\\x")), "invalid map project asset path");
    // Stays well below the 32 MiB file limit, so the refusal comes from the budget for decoded
    // data, which holds for the PCK form as well.
    std::vector<uint8_t> over = PckArchive_Build({{"a", Zeros(16 * kMiB + 4)}});
    EXPECT_EQ(ReadError(over), "map project exceeds the decoded asset size limit");
}

TEST(MapProjectWriterTest, WritesAnArchiveThatReadsBack) {
    TempFolder temp;
    std::vector<MapProjectFile> files = {
        {"map.ini", BytesOf("[map]\nformat=1\nauthor=me\n")},
        {"Maps\\Level.LEV", std::vector<uint8_t>(100000, 7)},
        {"empty.txt", {}},
        {"gfx/\xC3\xA4.gfx", BytesOf("\x01\x02\x03")},
    };
    // The test does not create the "maps" folder; the writer has to.
    std::filesystem::path target = temp.path() / "maps" / "test.qvmap";
    MapProject_WriteArchive(target, files);
    // The ".tmp" file beside the target must be gone once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "maps" / "test.qvmap.tmp"));
    EXPECT_LT(std::filesystem::file_size(target), 10000u);  // deflated
    MapProject project = MapProject_LoadFile(target);
    EXPECT_TRUE(project.isZip);
    ASSERT_EQ(project.entries.size(), 4u);
    // The writer was given "Maps\Level.LEV"; the entry is found under its normalised path with its
    // bytes unchanged.
    EXPECT_EQ(project.entries.at("maps/level.lev"), files[1].bytes);
    EXPECT_EQ(project.entries.at("gfx/\xC3\xA4.gfx"), files[3].bytes);
    EXPECT_EQ(MapProject_ParseManifest(project).at("author"), "me");

    MapProject_WriteArchive(temp.path() / "empty.qvmap", {});
    EXPECT_TRUE(MapProject_LoadFile(temp.path() / "empty.qvmap").entries.empty());

    // The 4097 files share one name, so the expected message also shows that the count is checked
    // before duplicates.
    std::vector<MapProjectFile> many(4097, MapProjectFile{"x", {}});
    // 36 MiB that deflate cannot shrink: within the budgets, above the file limit.
    std::vector<MapProjectFile> noise;
    // The fixed seed gives the same bytes on every run. Each file has 12 MiB, a multiple of four,
    // so copying 4 bytes at a time ends exactly at the end of the buffer.
    std::mt19937 random(5);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> bytes(12 * kMiB);
        for (size_t k = 0; k < bytes.size(); k += 4) {
            uint32_t v = random();
            std::memcpy(bytes.data() + k, &v, 4);
        }
        noise.push_back({"noise" + std::to_string(i), std::move(bytes)});
    }
    struct Case {
        const char* what;
        std::vector<MapProjectFile> files;
        std::string error;
    } cases[] = {
        {"duplicate", {{"A.txt", {}}, {"a.TXT", {}}}, "duplicate project ZIP path: a.txt"},
        {"unsafe", {{"../a.txt", {}}}, "invalid map project path component"},
        {"too many", many, "too many map project files"},
        {"too large", {{"a", Zeros(16 * kMiB + 1)}}, "map project exceeds the decoded asset size limit"},
        {"archive above 32 MiB", noise, "map project ZIP exceeds 32 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatErrorOf([&] { MapProject_WriteArchive(temp.path() / "bad.qvmap", c.files); }), c.error);
    }
    // The rows share one target, so a single check after the loop is enough to show that no
    // refused write left an archive there.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "bad.qvmap"));
}

TEST(MapProjectWriterTest, Crc32IsZlibs) {
    // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9. No input gives 0.
    EXPECT_EQ(Crc32_Compute(BinaryView_Of(std::string_view("123456789"))), 0xCBF43926u);
    EXPECT_EQ(Crc32_Compute({}), 0u);
}

}  // namespace
