// The custom-map project readers, the project check and its texts: what a
// project yields (level, field grid, replacement files, texts), the error
// text of every kind of bad project, and the titles and lines of the six
// language slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "custommaps/check.h"
#include "custommaps/project.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/str_page.h"

namespace {

// An empty level or field drops its whole key line rather than writing a blank value, which is how
// the "no field_entry" case gets a manifest without that key. The extra text is appended as it
// stands, so callers must end each of its lines with a newline.
std::string Ini(const std::string& level, const std::string& field, const std::string& extra = "") {
    std::string text = "[map]\nformat=1\n";
    if (!level.empty()) text += "level_entry=" + level + "\n";
    if (!field.empty()) text += "field_entry=" + field + "\n";
    return text + extra;
}

// The bytes carry no terminator, so the file is exactly as long as the string.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file under a magic: magic, its size field, padding to `size` bytes.
Bytes Tagged(const char* magic, uint32_t size, uint32_t sizeField) {
    // The buffer starts zeroed, and the copy takes the three letters of "gfx", "pal" or "str" plus
    // the literal's terminating 0 as the fourth magic byte. Below 8 bytes the size field is left
    // out, since a four-byte write at offset 4 would run past the buffer. The size and its field
    // are separate arguments so that a case can make them disagree.
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), magic, std::min<size_t>(4, size));
    if (size >= 8) Bytes_PutU32(bytes, 4, sizeField);
    return bytes;
}

// Reads a project that must be refused and hands back its error text. The expectations here don't
// stop the test, so the caller still compares the text when one of them fails.
std::string ReadError(const Bytes& zip) {
    CustomMapContent content;
    std::string error;
    EXPECT_FALSE(CustomMap_ReadProjectBytes(zip, content, error));
    EXPECT_TRUE(content.level.empty() && content.files.empty()) << "content is emptied on failure";
    return error;
}

// The check's text of a project read from memory: the reader's error, else
// the level and field-grid checks'; empty when the project passes.
std::string CheckError(const Bytes& zip) {
    CustomMapContent content;
    std::string error;
    // A reader error ends the run here, so a fault that both stages could find is reported in the
    // reader's words. The content check sees only projects that were read successfully.
    if (!CustomMap_ReadProjectBytes(zip, content, error)) return error;
    return CustomMap_CheckContent(content, &error) ? std::string() : error;
}

// These must be built from the same specs as the project helper's default entries: the first test
// compares the level read from a default project with these bytes.
Bytes ValidLevel() { return LevelFile_Write(CustomMapLevel_ValidSpec()); }
Bytes ValidField() { return FieldFile_Build(CustomMapField_ValidSpec()); }

// The level with the UTF-16 text at its field-grid path replaced.
Bytes LevelWithFieldPath(const std::u16string& path) {
    LevelFileSpec spec = CustomMapLevel_ValidSpec();
    spec.fieldPath = path;
    return LevelFile_Write(spec);
}

// Copies by iterator range, so zeros inside or at the end survive and a test can compare the
// terminator as well as the letters.
std::u16string Units(const std::vector<char16_t>& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// The baseline for the fault tables below, whose cases each change a few things in this default
// project. It has to pass both the reader and the content check, otherwise a fault case could fail
// for a reason other than its own.
TEST(CustomMapReaderTest, ValidProjectYieldsItsContent) {
    CustomMapContent content;
    std::string error;
    ASSERT_TRUE(CustomMap_ReadProjectBytes(CustomMapProject_Zip(), content, error)) << error;
    EXPECT_TRUE(content.isZip);
    EXPECT_EQ(content.level, ValidLevel());
    EXPECT_EQ(content.levelKey, "level/map01.lev");
    EXPECT_EQ(content.fieldKey, "level/map01.fld");
    EXPECT_TRUE(content.files.empty());
    EXPECT_TRUE(content.texts.empty());
    EXPECT_TRUE(CustomMap_CheckContent(content, &error)) << error;
}

TEST(CustomMapReaderTest, ManifestAndLevelFaults) {
    const Bytes level = ValidLevel();
    Bytes fieldOffsetOutside = level;
    // The u32 at 176 is the offset of the field-grid path. Setting it to the level's size gives
    // the smallest offset that is already outside.
    Bytes_PutU32(fieldOffsetOutside, 176, static_cast<uint32_t>(level.size()));
    Bytes groundOffsetOutside = level;
    // The u32 at 180 is the ground path's offset. A value this near the top of the 32-bit range
    // also catches a bounds test that adds to it in 32 bits: 0xFFFFFFF0 + 0x10 wraps to 0 and
    // would look inside.
    Bytes_PutU32(groundOffsetOutside, 180, 0xFFFFFFF0u);
    Bytes noMagic = level;
    noMagic[0] = 'x';
    Bytes shortLevel = level;
    // One byte under the 0x800 minimum.
    shortLevel.resize(0x7FF);
    // The size field says 700 while the file has 600 bytes, which gives the allocation size
    // mismatch.
    const Bytes malformedStr = Tagged("str", 600, 700);
    // A 256 x 256 ground texture (TGA, 24 bits) the manifest does not know.
    Bytes tga(18 + 256 * 256 * 3, 0x40);
    // Only the 18-byte header is cleared; the pixels keep their 0x40 fill.
    std::memset(tga.data(), 0, 18);
    tga[2] = 2;
    // Width and height are little-endian 16-bit values, so the bytes 0 and 1 give 0 + 1 * 256 =
    // 256 for both. Byte 16 is the depth, and type 2 in byte 2 means uncompressed true colour.
    tga[12] = 0, tga[13] = 1, tga[14] = 0, tga[15] = 1, tga[16] = 24;
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;
        // An empty ini selects the helper's default manifest; any other text replaces the manifest
        // as a whole.
        std::string ini;
        std::string error;
    };
    // The reader compares the stored field path without its extension, so "level\map01.fld" is
    // refused although it names the right file. Both ground-path cases bring a terrain texture
    // along, because the ground path is what a converted texture is named after.
    const std::vector<Case> cases = {
        {"no field_entry", {}, Ini("level/map01.lev", ""), "manifest lacks level_entry or field_entry"},
        {"level outside level/", {{"maps/map01.lev", level}}, Ini("maps/map01.lev", "level/map01.fld"),
         "invalid project entry types"},
        {"string entry not .str", {{"level/foo.txt", Text("x")}},
         Ini("level/map01.lev", "level/map01.fld", "string_entry=level/foo.txt\n"), "invalid project entry types"},
        {"climbing level entry", {}, Ini("level/../x.lev", "level/map01.fld"), "invalid map project path component"},
        {"missing entry", {}, Ini("level/other.lev", "level/map01.fld"), "missing map project entry: level/other.lev"},
        {"short level", {{"level/map01.lev", shortLevel}}, "", "invalid project LEV"},
        {"no level magic", {{"level/map01.lev", noMagic}}, "", "invalid project LEV"},
        {"field path offset outside", {{"level/map01.lev", fieldOffsetOutside}}, "",
         "LEV field grid path outside the level"},
        {"stored path with extension", {{"level/map01.lev", LevelWithFieldPath(u"level\\map01.fld")}}, "",
         "LEV field grid path does not match the project's field entry"},
        {"empty field path", {{"level/map01.lev", LevelWithFieldPath(u"")}}, "",
         "LEV field grid path does not match the project's field entry"},
        {"ground path offset outside", {{"level/map01.lev", groundOffsetOutside}, {"textures/terrain/a.tga", tga}}, "",
         "LEV ground texture path outside the level"},
        {"texture base outside gfx/boden/", {{"textures/terrain/a.tga", tga}}, "",
         "replaced terrain texture outside gfx/boden/"},
        {"malformed STR", {{"level/t.str", malformedStr}},
         Ini("level/map01.lev", "level/map01.fld", "string_entry=level/t.str\n"), "STR allocation size mismatch"},
    };
    for (const Case& c : cases) {
        // The helper's second argument adds lines to the default manifest, while the third
        // replaces it. The middle argument therefore stays empty here.
        const Bytes zip = c.ini.empty() ? CustomMapProject_Zip(c.files) : CustomMapProject_Zip(c.files, "", c.ini);
        EXPECT_EQ(ReadError(zip), c.error) << c.what;
    }
}

TEST(CustomMapReaderTest, ReplacementFilesAndConvertedTextures) {
    struct Case {
        std::string key;
        Bytes bytes;
        bool replaces;
    };
    // A .gfx or .pal counts only when its magic fits its extension and its size field equals the
    // real length, so 63 in a 64-byte .pal fails. Seven bytes are too few to hold the magic and
    // the size field. A .dat is accepted with whatever content, even none, but other extensions,
    // other folders and the bare folder name are not.
    const std::vector<Case> cases = {
        {"gfx/boden/x.gfx", Tagged("gfx", 64, 64), true},
        {"gfx/boden/x.pal", Tagged("pal", 64, 64), true},
        {"gfx/boden/x.pal", Tagged("pal", 64, 63), false},
        {"gfx/boden/x.gfx", Tagged("pal", 64, 64), false},
        {"gfx/boden/x.gfx", Tagged("gfx", 7, 7), false},
        {"gfx/boden/x.dat", Text("anything"), true},
        {"gfx/boden/x.dat", {}, true},
        {"gfx/boden/x.txt", Text("x"), false},
        {"gfx/other/x.gfx", Tagged("gfx", 64, 64), false},
        {"gfx/boden/", Text("x"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CustomMap_IsTerrainReplacementFile(c.key, c.bytes), c.replaces) << c.key;

    // Through the reader: only the replacing files are taken.
    CustomMapContent content;
    std::string error;
    ASSERT_TRUE(CustomMap_ReadProjectBytes(CustomMapProject_Zip({{"gfx/boden/a.dat", Text("d")},
                                                                 {"gfx/boden/b.pal", Tagged("pal", 64, 63)},
                                                                 {"gfx/other/c.dat", Text("o")},
                                                                 {"notes.txt", Text("n")}}),
                                           content, error))
        << error;
    // An unsuitable file is passed over without failing the read: b.pal has a wrong size field,
    // and the other two lie outside gfx/boden/.
    ASSERT_EQ(content.files.size(), 1u);
    EXPECT_EQ(content.files.begin()->first, "gfx/boden/a.dat");

    // An edited ground texture becomes a GFX under the level's ground path.
    LevelFileSpec spec = CustomMapLevel_ValidSpec();
    // The ground path acts as a name prefix, not as a folder. "gfx\Boden\t" followed by the
    // texture name "c" gives the key "gfx/boden/tc.gfx", with slashes turned and letters lowered.
    spec.groundPath = u"gfx\\Boden\\t";
    Bytes tga(18 + 256 * 256 * 3, 0x40);
    std::memset(tga.data(), 0, 18);
    // The same 256 x 256 header as in the fault test; the low bytes at 12 and 14 are already 0
    // from the memset.
    tga[2] = 2, tga[13] = 1, tga[15] = 1, tga[16] = 24;
    ASSERT_TRUE(CustomMap_ReadProjectBytes(CustomMapProject_Zip({{"level/map01.lev", LevelFile_Write(spec)},
                                                                 {"textures/terrain/c.tga", tga},
                                                                 {"gfx/boden/tc.gfx", Text("stale")}}),
                                           content, error))
        << error;
    // Stops the test before the lookup below, where operator[] would quietly insert an empty entry
    // for a missing key.
    ASSERT_EQ(content.files.count("gfx/boden/tc.gfx"), 1u);
    const Bytes& gfx = content.files["gfx/boden/tc.gfx"];
    // The project also carries a file under this very key, but its five bytes "stale" have no
    // magic and could not pass. A pass therefore shows that the bytes come from the conversion.
    EXPECT_TRUE(CustomMap_IsTerrainReplacementFile("gfx/boden/tc.gfx", gfx)) << "the converted texture replaces";
}

TEST(CustomMapReaderTest, FieldGridConverterVersionAndManifestTexts) {
    // The converter version is the u32 at offset 12 of the field grid. 0x70001 is accepted but
    // handed on as 0x60006, while 0x60006 stays unchanged.
    for (const auto& [version, served] : {std::pair{0x70001u, 0x60006u}, std::pair{0x60006u, 0x60006u}}) {
        Bytes field = ValidField();
        Bytes_PutU32(field, 12, version);
        CustomMapContent content;
        std::string error;
        ASSERT_TRUE(CustomMap_ReadProjectBytes(CustomMapProject_Zip({{"level/map01.fld", field}}), content, error));
        EXPECT_EQ(Bytes_GetU32(content.fieldGrid, 12), served) << std::hex << version;
    }
    CustomMapContent content;
    std::string error;
    // The byte 0xFF is not valid UTF-8, yet the reader accepts it. Validation happens only when
    // the text block is built, where an invalid name counts as absent.
    ASSERT_TRUE(CustomMap_ReadProjectBytes(
        CustomMapProject_Zip({}, "display_name=Caf\xC3\xA9 \xFF\nauthor=Ann\n"), content, error));
    EXPECT_EQ(content.displayName, "Caf\xC3\xA9 \xFF") << "stored as it is";
    EXPECT_EQ(content.author, "Ann");
}

TEST(CustomMapReaderTest, TextsByLanguageCode) {
    std::vector<std::u16string> twenty;
    // Gives "sa" to "st", each naming its own position: index 15 is 's' followed by 'a' + 15 =
    // 'p'.
    for (int i = 0; i < 20; ++i) twenty.push_back(u"s" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    struct Case {
        const char* what;
        std::vector<StrBlock> blocks;
        // Also fixes how many codes the content may hold, since its size is compared with the size
        // of the text map.
        std::map<uint32_t, std::u16string> line0;  // code -> first line (terminator stripped)
    };
    // Code 0 is not in the STR file; the reader adds it as the default. It takes the English block
    // (44) when there is one, even if German comes first, and otherwise the German block (49). One
    // block therefore gives two codes, and two blocks give three.
    const std::vector<Case> cases = {
        {"German only", {{49, {u"Titel", u"Zeile"}}}, {{49, u"Titel"}, {0, u"Titel"}}},
        {"English and German", {{49, {u"Titel"}}, {44, {u"Title"}}}, {{49, u"Titel"}, {44, u"Title"}, {0, u"Title"}}},
        {"twenty strings", {{44, twenty}}, {{44, u"sa"}, {0, u"sa"}}},
    };
    for (const Case& c : cases) {
        CustomMapContent content;
        std::string error;
        ASSERT_TRUE(CustomMap_ReadProjectBytes(
            CustomMapProject_Zip({{"level/t.str", StrPage_Write(c.blocks)}}, "string_entry=level/t.str\n"), content,
            error))
            << error;
        ASSERT_EQ(content.texts.size(), c.line0.size()) << c.what;
        for (const auto& [code, first] : c.line0) {
            // The list has 16 strings whatever the block holds: one or two are filled up, twenty
            // are cut.
            ASSERT_EQ(content.texts[code].size(), 16u) << c.what;
            const std::u16string& line = content.texts[code][0];
            // Cuts at the first 0; without one, find returns npos and the whole line is compared.
            EXPECT_EQ(line.substr(0, line.find(u'\0')), first) << c.what << " " << code;
        }
    }
    CustomMapContent content;
    std::string error;
    ASSERT_TRUE(CustomMap_ReadProjectBytes(
        CustomMapProject_Zip({{"level/t.str", StrPage_Write({{44, twenty}})}}, "string_entry=level/t.str\n"), content,
        error));
    const std::u16string& last = content.texts[44][15];
    EXPECT_EQ(last.substr(0, last.find(u'\0')), u"sp") << "strings 16..19 are not used";
}

TEST(CustomMapCheckTest, LevelAndFieldGridChecks) {
    const Bytes level = ValidLevel();
    // Works on a copy, so the cases can't affect one another.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes bytes = level;
        Bytes_PutU32(bytes, at, value);
        return bytes;
    };
    // Cuts the level or extends it with zeros without touching its header, so the size stated
    // there no longer agrees with the length.
    auto sized = [&](size_t size) {
        Bytes bytes = level;
        bytes.resize(size, 0);
        return bytes;
    };
    Bytes refusedByLoadCheck = ValidField();
    Bytes_PutU32(refusedByLoadCheck, 4, 600);  // asset size far below the cells
    FieldFileSpec offLattice = CustomMapField_ValidSpec();
    offLattice.offLattice = 1;
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;
        std::string error;  // empty: passes
    };
    // The 1 MiB case passes the size limit and then fails a later check, because the header still
    // states the original 2732 bytes. The reader takes "level/map01" as equal to the field entry,
    // but the content check insists on the backslash; neither minds letter case. Adding 1 to the
    // path offset makes the reader pick up bytes from two neighbouring units, so its path
    // comparison fails before the content check runs.
    const std::vector<Case> cases = {
        {"valid", {}, ""},
        {"exactly 1 MiB passes the size step", {{"level/map01.lev", sized(0x100000)}},
         "lev: allocation size 2732 != file size 1048576"},
        {"one byte more", {{"level/map01.lev", sized(0x100001)}}, "level larger than 1 MiB"},
        {"converter version", {{"level/map01.lev", patched(12, 0x60006)}}, "not a level (magic or converter version)"},
        {"header size", {{"level/map01.lev", patched(4, static_cast<uint32_t>(level.size() + 1))}},
         "level header size larger than the level"},
        {"odd field path offset: the reader's text comes first",
         {{"level/map01.lev", patched(176, Bytes_GetU32(level, 176) + 1)}},
         "LEV field grid path does not match the project's field entry"},
        {"field path with slash", {{"level/map01.lev", LevelWithFieldPath(u"level/map01")}},
         "field grid path is not level\\map01"},
        {"field path in another letter case", {{"level/map01.lev", LevelWithFieldPath(u"LEVEL\\Map01")}}, ""},
        {"field grid refused by the load check", {{"level/map01.fld", refusedByLoadCheck}},
         "field grid rejected (see the line above)"},
        {"field grid refused by the strict check", {{"level/map01.fld", FieldFile_Build(offLattice)}}, "fld: "},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so the count below covers this case's log lines only.
        LogCapture log;
        const std::string error = CheckError(CustomMapProject_Zip(c.files));
        if (std::string(c.error) == "fld: ") {
            // Only the prefix is fixed for the strict check; rfind with position 0 matches at the
            // very start or not at all.
            EXPECT_EQ(error.rfind("fld: ", 0), 0u) << c.what << ": " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
        if (c.error == "field grid rejected (see the line above)") {
            // The error text points the user to "the line above", so exactly one such log line has
            // to exist.
            EXPECT_EQ(log.CountStartingWith("FieldGrid_ValidateLoadedImage: rejected"), 1u);
        }
    }
    // The level check's own steps on levels the reader refuses first.
    const std::vector<std::pair<Bytes, std::string>> direct = {
        {sized(0x7FF), "level shorter than 0x800 bytes"},
        {patched(0, 0x786667), "not a level (magic or converter version)"},
        {patched(176, Bytes_GetU32(level, 176) + 1), "field grid path offset outside the level"},
        {patched(176, 0x10000), "field grid path offset outside the level"},
        {patched(176, static_cast<uint32_t>(level.size())), "field grid path offset outside the level"},
    };
    // The content is filled by hand to get past the reader. 0x786667 is stored as the bytes 67 66
    // 78 00, "gfx" with its 0, a valid magic of the wrong kind. An odd offset gets the same text
    // as one beyond the end.
    for (const auto& [bytes, text] : direct) {
        CustomMapContent content;
        content.level = bytes;
        content.fieldKey = "level/map01.fld";
        content.fieldGrid = ValidField();
        std::string error;
        EXPECT_FALSE(CustomMap_CheckContent(content, &error));
        EXPECT_EQ(error, text);
    }
}

// The path must be followed by enough space to append ".fld" and a terminator in place.
// "level\map01" has 11 units, so at least 11 + 4 + 1 = 16 must remain from the offset to the
// level's end.
TEST(CustomMapCheckTest, FieldGridPathRoomAndTermination) {
    const Bytes level = ValidLevel();
    const uint32_t offset = Bytes_GetU32(level, 176);
    const std::u16string expected = u"level\\map01";
    struct Case {
        const char* what;
        size_t cutAfterUnits;  // level ends this many units after the offset
        std::u16string text;
        bool passes;
        bool terminated;  // the "(terminated, ...)" form
    };
    // 11 + 5 = 16 units pass and 15 don't. "level\map0" meets its 0 where '1' is due and gets the
    // longer text, while "level\map012" has a '2' where the terminator is due and gets the short
    // one.
    const std::vector<Case> cases = {
        {"room for the extension", expected.size() + 5, expected, true, false},
        {"four units after the 0", expected.size() + 4, expected, false, true},
        {"runs to the end", expected.size(), expected, false, true},
        {"ends early", 64, u"level\\map0", false, true},
        {"longer", 64, u"level\\map012", false, false},
    };
    for (const Case& c : cases) {
        CustomMapContent content;
        content.level = level;
        content.fieldKey = "level/map01.fld";
        content.fieldGrid = ValidField();
        // Clears the area first, so that a shorter text leaves no tail of the old path behind it.
        // The four-byte writes overlap, because the step is one two-byte unit.
        for (size_t i = 0; i < 64; ++i) Bytes_PutU32(content.level, offset + 2 * i, 0);
        for (size_t i = 0; i < c.text.size(); ++i) {
            // Writes UTF-16 little-endian; the high byte can be 0 because the test paths are plain
            // ASCII.
            content.level[offset + 2 * i] = static_cast<uint8_t>(c.text[i]);
            content.level[offset + 2 * i + 1] = 0;
        }
        content.level.resize(offset + 2 * c.cutAfterUnits);
        // The header size has to follow the cut, or the step that refuses a header size larger
        // than the level would answer before the path step.
        Bytes_PutU32(content.level, 4, static_cast<uint32_t>(content.level.size()));
        std::string error;
        const bool ok = CustomMap_CheckContent(content, &error);
        if (c.passes) {
            // It passes the path step; the strict check may refuse the cut level.
            EXPECT_EQ(error.find("field grid path"), std::string::npos) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(error, c.terminated ? "field grid path is not level\\map01 (terminated, with room for the extension)"
                                      : "field grid path is not level\\map01")
            << c.what;
    }
}

TEST(CustomMapTextTest, FlattenByCommandCode) {
    // "plain" is the result with commands dropped, "kept" the one with the display commands
    // preserved. Literals are split after an escape because a following letter such as 'b' or 'c'
    // would be read as another hex digit.
    struct Case {
        std::u16string line;
        std::u16string plain, kept;
    };
    // Units with the top bit set are commands, told apart by their low five bits: 0xFFE1 & 0x1F =
    // 1, so it is kept as 0x8001. Command 0x12 is a line break, a space in plain text, and a
    // newline is treated like it. Commands 0x06, 0x14, 0x16, 0x18 and 0x1A carry 8, 2, 2, 4 and 4
    // data units, which are skipped with them. Control characters vanish, and 0x0100 to 0x7FFF
    // become '?'.
    const std::vector<Case> cases = {
        {u"ab", u"ab", u"ab"},
        {u"a\x8001" u"b\x8005\x8010\x8011" u"c", u"abc", u"a\x8001" u"b\x8005\x8010\x8011" u"c"},
        {u"a\xFFE1" u"b", u"ab", u"a\x8001" u"b"},  // only the low five bits count
        {u"a\x8012" u"b\nc", u"a b c", u"a\x8012" u"b\x8012" u"c"},
        {u"a\x8006" u"12345678b", u"ab", u"ab"},
        {u"a\x8014" u"12b\x8016" u"34c", u"abc", u"abc"},
        {u"a\x8018" u"1234b\x801A" u"5678c", u"abc", u"abc"},
        {u"a\x8007\x8013\x8017\x801F" u"b", u"ab", u"ab"},
        {u"a\x0001\x001F\x007F\x009F" u"b", u"ab", u"ab"},
        {u"a\x00E9\x0100\x7FFF" u"b", u"a\x00E9??b", u"a\x00E9??b"},
        {u"a\x0000" u"b", u"a", u"a"},
        // A command whose data would run past the line's end ends the walk.
        {u"a\x8006" u"1234567", u"a", u"a"},
        {u"ab\x8014" u"1", u"ab", u"ab"},
        {u"ab\x8018" u"123", u"ab", u"ab"},
        {u"ab\x8014" u"12", u"ab", u"ab"},
    };
    for (const Case& c : cases) {
        std::u16string plain, kept;
        // The limit of 100 exceeds every line in the table, so it can't shape these results.
        CustomMapText_Flatten(c.line, false, 100, plain);
        CustomMapText_Flatten(c.line, true, 100, kept);
        EXPECT_EQ(plain, c.plain) << testing::PrintToString(std::vector<char16_t>(c.line.begin(), c.line.end()));
        EXPECT_EQ(kept, c.kept) << testing::PrintToString(std::vector<char16_t>(c.line.begin(), c.line.end()));
    }
    // The 'x' already present doesn't count towards the limit: three units are added and the
    // string ends up with four.
    std::u16string limited = u"x";
    CustomMapText_Flatten(u"abcdef", false, 3, limited);
    EXPECT_EQ(limited, u"xabc") << "appends at most `limit` units";
}

TEST(CustomMapTextTest, FromUtf8) {
    struct Case {
        std::string utf8;
        bool ok;
        std::u16string out;
    };
    // A character above Latin-1 becomes one '?' however many bytes it takes, so the three-byte and
    // the four-byte sequence give one each. Tab, 0x7F and U+0085 are dropped. 0xC0 0xAF decodes to
    // (0 << 6) | 0x2F, which is '/'. A stray continuation byte, a five-byte lead and a sequence
    // that is cut short or broken by a letter fail the whole text.
    const std::vector<Case> cases = {
        {"Ann", true, u"Ann"},
        {"Caf\xC3\xA9", true, u"Caf\x00E9"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", true, u"? ?"},
        {"a\tb\x7F\xC2\x85" "c", true, u"abc"},
        {"\xC0\xAF", true, u"/"},  // overlong forms are not refused
        {"\xED\xA0\x80", true, u"?"},  // nor surrogates
        {"a\x80", false, u""},
        {"\xF8\x88\x80\x80\x80", false, u""},
        {"\xC3", false, u""},
        {"\xE2\x82" "a", false, u""},
        {std::string(100, 'n'), true, std::u16string(64, u'n')},
        {std::string(100, 'n') + "\xFF", false, u""},  // validated past the kept units
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(CustomMapText_FromUtf8(c.utf8, out), c.ok) << c.utf8;
        // The output is compared only on success; what a failed call leaves in it is not fixed
        // here.
        if (c.ok) { EXPECT_EQ(out, c.out) << c.utf8; }
    }
}

TEST(CustomMapTextTest, SlotsTitlesAndAuthorLine) {
    // Runs the whole path from manifest and STR through the reader to the finished slots. "Foo" is
    // the fallback name, so a title of "Foo" shows that neither the display name nor the text
    // resource supplied one.
    auto block = [](const std::string& extraIni, const std::vector<StrBlock>& str) {
        std::map<std::string, Bytes> files;
        std::string ini = extraIni;
        if (!str.empty()) {
            files["level/t.str"] = StrPage_Write(str);
            ini += "string_entry=level/t.str\n";
        }
        CustomMapContent content;
        std::string error;
        EXPECT_TRUE(CustomMap_ReadProjectBytes(CustomMapProject_Zip(files, ini), content, error)) << error;
        CustomMapTextBlock texts;
        CustomMapText_BuildBlock(content, "Foo", texts);
        return texts;
    };
    // Filled slots store their terminator, so each expected text has to end in one. The
    // count-and-character constructor is needed because a string built from a literal would stop
    // at the 0.
    const std::u16string end(1, u'\0');
    {
        // German only: slots 49 and 0 from the German block, the rest from code 0.
        const CustomMapTextBlock t = block("", {{49, {u"  Titel", u"Zeile eins", u"\x8012"}}});
        // The first string becomes the title, with its leading blanks trimmed and command 0x8001
        // put in front. The string after it is lines[0], and so on.
        EXPECT_EQ(Units(t.slots[0].title), u"\x8001" u"Titel" + end);
        EXPECT_EQ(Units(t.slots[1].title), u"\x8001" u"Titel" + end);
        EXPECT_EQ(Units(t.slots[2].title), u"\x8001" u"Titel" + end);
        EXPECT_EQ(Units(t.slots[1].lines[0]), u"Zeile eins" + end);
        // A line holding nothing but a break command is still content and is kept.
        EXPECT_EQ(Units(t.slots[1].lines[1]), u"\x8012" + end);
        // An unused line is wholly empty, without even a terminator.
        EXPECT_TRUE(t.slots[1].lines[2].empty());
        EXPECT_TRUE(t.slots[1].lines[15].empty());
    }
    {
        // No display name, no STR: slot 0 the name, the others empty.
        const CustomMapTextBlock t = block("", {});
        EXPECT_EQ(Units(t.slots[0].title), u"\x8001" u"Foo" + end);
        for (uint32_t s = 1; s < 6; ++s) EXPECT_TRUE(t.slots[s].title.empty()) << s;
        for (uint32_t s = 0; s < 6; ++s) EXPECT_TRUE(t.slots[s].lines[0].empty()) << s;
    }
    {
        // A long display name: 64 units, in slot 0 only.
        const CustomMapTextBlock t = block("display_name=" + std::string(100, 'd') + "\n", {{44, {u"Title"}}});
        // The display name beats the STR title and is cut to 64 units, not counting the leading
        // command and the terminator.
        EXPECT_EQ(Units(t.slots[0].title), u"\x8001" + std::u16string(64, u'd') + end);
        // With a valid display name the STR title is not used for the other slots either, so slot
        // 2 stays empty despite its "Title".
        EXPECT_TRUE(t.slots[2].title.empty());
    }
    {
        // Invalid UTF-8 counts as absent: the title comes from the text resource.
        const CustomMapTextBlock t = block("display_name=bad\xFF\n", {{44, {u"Title"}}});
        // Slot 0 tries the display name, then the STR title, then the fallback name.
        EXPECT_EQ(Units(t.slots[0].title), u"\x8001" u"Title" + end);
        const CustomMapTextBlock bare = block("display_name=bad\xFF\n", {});
        EXPECT_EQ(Units(bare.slots[0].title), u"\x8001" u"Foo" + end);
        // A blank first string falls back to the name in slot 0.
        const CustomMapTextBlock blank = block("", {{44, {u"   "}}});
        EXPECT_EQ(Units(blank.slots[0].title), u"\x8001" u"Foo" + end);
        // Only slot 0 falls back to the name; a title that trims to nothing leaves the other slots
        // empty.
        EXPECT_TRUE(blank.slots[2].title.empty());
    }
    {
        // The author line, with and without a first description line.
        const CustomMapTextBlock empty = block("author=Ann\n", {{44, {u"T", u""}}, {49, {u"T", u""}}});
        // With an empty first line the author line stands alone, without breaks before it. Slot 1
        // is the German one and gets "Autor".
        EXPECT_EQ(Units(empty.slots[1].lines[0]), u"Autor: Ann" + end);
        EXPECT_EQ(Units(empty.slots[2].lines[0]), u"Author: Ann" + end);
        EXPECT_EQ(Units(empty.slots[0].lines[0]), u"Author: Ann" + end);
        const CustomMapTextBlock full = block("author=Ann\n", {{44, {u"T", u"Line"}}, {49, {u"T", u"Zeile"}}});
        // Two break commands put a blank line between the description and the author.
        EXPECT_EQ(Units(full.slots[1].lines[0]), u"Zeile\x8012\x8012" u"Autor: Ann" + end);
        EXPECT_EQ(Units(full.slots[2].lines[0]), u"Line\x8012\x8012" u"Author: Ann" + end);
        const CustomMapTextBlock noStr = block("author=Ann\n", {});
        // The author line doesn't depend on a text resource: a slot without any strings gets it
        // too.
        EXPECT_EQ(Units(noStr.slots[3].lines[0]), u"Author: Ann" + end);
    }
}
