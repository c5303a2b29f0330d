// The checks of a level image, the header with its end movie, the level
// record copy, the technology file and the alliances.
#include <unistd.h>

#include "tests/fixtures/package_file.h"
#include "tests/fixtures/str_page.h"
#include "tests/session/session_support.h"

using namespace session_test;

namespace {

using LevelChecksTest = SessionTest;

// The image's path at `field` moved so that its zero is `unitsFromEnd` units before the end.
Bytes WithPathEndingAt(Bytes image, uint32_t field, uint32_t unitsFromEnd) {
    // The path is nine units long, so with unitsFromEnd 6 it starts 30 bytes before the image end
    // and its zero lands 12 bytes before it. With 5 the zero lands 10 bytes before the end, one
    // unit too late.
    std::u16string path = u"flm\\x.mov";
    uint32_t size = static_cast<uint32_t>(image.size());
    uint32_t start = size - 2 * (unitsFromEnd + static_cast<uint32_t>(path.size()));
    for (size_t i = 0; i < path.size(); ++i) {
        image[start + 2 * i] = static_cast<uint8_t>(path[i]);
        image[start + 2 * i + 1] = 0;
    }
    image[start + 2 * path.size()] = image[start + 2 * path.size() + 1] = 0;
    // The bytes are written first and the field is turned to them afterwards. The image keeps its
    // size, because the path overwrites bytes at its tail instead of being appended.
    Bytes_PutU32(image, field, start);
    return image;
}

// Each case differs from the good image in one value, or keeps the image and changes only the
// local faction, so a refusal can be traced to a single check. The expected log line doubles as
// the verdict: an empty one means the image must pass.
TEST_F(LevelChecksTest, ValidationTable) {
    LevelFileSpec spec;
    spec.placements = {{1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}};
    const Bytes good = LevelFile_Write(spec);
    struct Case {
        const char* name;
        Bytes image;
        int32_t localFaction;
        std::string line;
    };
    // Offset 220 holds the runtime prefix size. 2047 and 2048 sit on either side of its lower
    // limit, and the refusal prints the smaller one as 0x7FF.
    Bytes prefix2047 = good;
    Bytes_PutU32(prefix2047, 220, 2047);
    Bytes prefix2048 = good;
    Bytes_PutU32(prefix2048, 220, 2048);
    // The upper limit is the image itself: a prefix four bytes longer than the image must be
    // refused even though it is well above 2048.
    Bytes prefixPastImage = good;
    Bytes_PutU32(prefixPastImage, 220, static_cast<uint32_t>(good.size()) + 4);
    // A path whose zero is the sixth-last unit passes; the fifth-last does not.
    Bytes sixth = WithPathEndingAt(good, 204, 6);
    Bytes fifth = WithPathEndingAt(good, 204, 5);
    // A path offset equal to the image size leaves not even one unit to read, so the refusal names
    // the same number twice, as the path's place and as the image end.
    Bytes pastEnd = good;
    Bytes_PutU32(pastEnd, 212, static_cast<uint32_t>(good.size()));
    uint32_t size = static_cast<uint32_t>(good.size());
    char line[200];
    // The path number in the message follows the field's place in the header: offset 204 is path
    // 7, and offset 212, two 32-bit words later, is path 9.
    std::snprintf(line, sizeof line, "level: path 7 at 0x%X not terminated 6 units before the image end (0x%X), level rejected",
                  Bytes_GetU32(fifth, 204), size);
    // The buffer is reused by the next snprintf, so each finished text is copied into a string of
    // its own before the table is built.
    std::string fifthLine = line;
    std::snprintf(line, sizeof line, "level: path 9 at 0x%X not terminated 6 units before the image end (0x%X), level rejected",
                  size, size);
    std::string pastLine = line;
    std::snprintf(line, sizeof line, "level: runtime prefix size 0x7FF invalid (image 0x%X bytes), level rejected", size);
    std::string prefixLine = line;
    std::snprintf(line, sizeof line, "level: runtime prefix size 0x%X invalid (image 0x%X bytes), level rejected", size + 4, size);
    std::string pastPrefixLine = line;
    const Case cases[] = {
        {"good", good, 1, ""},
        {"prefix 2048", prefix2048, 1, ""},
        {"prefix 2047", prefix2047, 1, prefixLine},
        {"prefix past the image", prefixPastImage, 1, pastPrefixLine},
        {"zero sixth-last", sixth, 1, ""},
        {"zero fifth-last", fifth, 1, fifthLine},
        {"path at the end", pastEnd, 1, pastLine},
        {"local faction 0", good, 0, "level: local faction 0 outside 1..7, level rejected"},
        {"local faction 8", good, 8, "level: local faction 8 outside 1..7, level rejected"},
        {"local faction 7", good, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is made anew in each case, so the count of one line below is not raised by
        // the refusals of earlier cases.
        LogCapture log;
        uint32_t error = 0;
        bool ok = Level_ValidateImage(reinterpret_cast<const LevelImage*>(c.image.data()),
                                      static_cast<uint32_t>(c.image.size()), c.localFaction, &error);
        EXPECT_EQ(ok, c.line.empty());
        if (c.line.empty()) {
            EXPECT_TRUE(log.Lines().empty());
        } else {
            // The error is looked at only for refusals. A refusal must both set it and log exactly
            // one line, so an image failing one check may not go on to report a second.
            EXPECT_EQ(error, kLevelRejected);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.line);
        }
    }
}

// Every table is a count and an offset, and the rows they describe must end within the image. The
// cases change one of these words at a time, at the header offset given in field.
TEST_F(LevelChecksTest, TablesMustLieInsideTheImage) {
    LevelFileSpec spec;
    spec.armyList = {u"a\\one.arm", u"a\\two.arm"};
    spec.placements = {{1, 1, 0, 0, 0}};
    const Bytes good = LevelFile_Write(spec);
    uint32_t size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* name;
        uint32_t field, value;
        bool ok;
    };
    // The spec has one placement, so a count of 2 already passes the end. The huge counts guard
    // the multiplication: a product cut to 32 bits could come out small and pass. A list with no
    // rows needs no bytes, which is why its offset may equal the image size.
    const Case cases[] = {
        {"good", 0, 0, true},
        {"one row too many", 216, 2, false},
        {"rows whose product wraps 32 bits", 216, 0x08000000, false},
        {"army list count past the end", 224, 0x40000000, false},
        {"army list offset at the end", 228, size, false},
        {"model list of none at the end", 236, size, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = good;
        // Field 0 marks the case that leaves the image as it was written, so no case can patch
        // offset 0.
        if (c.field != 0) Bytes_PutU32(image, c.field, c.value);
        uint32_t error = 0;
        LogCapture log;
        EXPECT_EQ(Level_CheckTables(reinterpret_cast<const LevelImage*>(image.data()), size, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, kLevelRejected);
            EXPECT_EQ(log.Lines().size(), 1u);
        }
    }
    // A path slot without its zero.
    Bytes image = good;
    uint32_t slot = Bytes_GetU32(image, 228);
    // Starting 64 bytes into the list leaves the first path whole. Each write covers four bytes
    // but the step is two, so the writes overlap and bytes 64 to 129 become the letter A without a
    // zero unit between them.
    for (uint32_t u = 0; u < 32; ++u) Bytes_PutU32(image, slot + 64 + 2 * u, 0x00410041);
    uint32_t error = 0;
    EXPECT_FALSE(Level_CheckTables(reinterpret_cast<const LevelImage*>(image.data()), size, &error));
}

// The name of the level's movie decides which end movie is chosen, and the header check also
// rewrites the movie path to the extension .flm. Names that match no special case get ende0000.
TEST_F(LevelChecksTest, HeaderChoosesTheEndMovie) {
    struct Case {
        std::u16string movie;
        std::string endMovie;
    };
    const Case cases[] = {
        {u"flm\\w\u00FCste.mov", "flm\\ende0002.flm"}, {u"flm\\eis1.mov", "flm\\ende0003.flm"},
        {u"flm\\lava.mov", "flm\\ende0004.flm"},       {u"flm\\wald.mov", "flm\\ende0000.flm"},
        {u"flm", "flm\\ende0000.flm"},
    };
    for (const Case& c : cases) {
        LevelFileSpec spec;
        spec.moviePath = c.movie;
        Bytes bytes = LevelFile_Write(spec);
        LevelImage* image = ArenaCopy(bytes);
        char16_t* movie = nullptr;
        uint32_t error = 0;
        // The last two outputs are filled by the call: the movie path on success, the error on
        // refusal. The path given first is what LevelRememberedPath must hold afterwards.
        ASSERT_TRUE(Level_CheckHeader(u"level\\x.lev", image, static_cast<uint32_t>(bytes.size()), &movie, &error));
        EXPECT_EQ(Narrow(LevelEndMoviePath), c.endMovie);
        std::string expected = Narrow(c.movie.c_str());
        size_t dot = expected.rfind('.');
        // Only a dot after the last backslash starts an extension. For flm\eis1.mov the expected
        // path becomes flm\eis1.flm, while the bare name flm has nothing to cut and becomes
        // flm.flm.
        if (dot != std::string::npos && dot > expected.rfind('\\')) expected.resize(dot);
        EXPECT_EQ(Narrow(movie), expected + ".flm");
        EXPECT_EQ(Narrow(LevelRememberedPath), "level\\x.lev");
        ArenaHooks.Free(image);
    }
}

// Rejections: 57, nothing rewritten, the path remembered; the checks read
// only the bytes loaded.
TEST_F(LevelChecksTest, HeaderRejectionsReadOnlyTheBytesLoaded) {
    LevelFileSpec spec;
    const Bytes good = LevelFile_Write(spec);
    const uint32_t size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // words of the image changed: offset, value
        uint32_t loaded;                                   // the bytes the caller says it loaded
        std::string line;                                  // "" when none is logged
    };
    char line[160];
    // A path that starts at size - 2 has room for a single unit, so its zero cannot lie six units
    // before the end.
    std::snprintf(line, sizeof line, "level: path 7 at 0x%X not terminated 6 units before the image end (0x%X), level rejected",
                  size - 2, size);
    // The text is copied here because the next snprintf overwrites the buffer. The second text is
    // copied when the table below is initialised.
    const std::string movieLine = line;
    std::snprintf(line, sizeof line, "level: image size 0xFFFFFFFF passes the 0x%X bytes loaded, level rejected", size);
    const Case cases[] = {
        {"wrong version", {{12, 0x70002}}, size, ""},
        {"movie path ending at the image end", {{204, size - 2}}, size, movieLine},
        // With a path far past the buffer, which the declared size would let through.
        {"image size past the bytes loaded", {{4, 0xFFFFFFFF}, {212, 0xFFFFFF00}}, size, line},
        {"fewer bytes than a level record", {}, 2047,
         "level: image of 2047 bytes is shorter than a level record, level rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        // The words are changed before the copy into the arena, so bytes stays the exact picture
        // of what the check was given and can be compared with the image afterwards.
        for (const auto& [offset, value] : c.words) Bytes_PutU32(bytes, offset, value);
        LevelImage* image = ArenaCopy(bytes);
        char16_t* movie = nullptr;
        uint32_t error = 0;
        LogCapture log;
        // The loaded size is passed apart from the size declared in the image. In the last case
        // the buffer is whole but the caller admits to 2047 bytes, and the check has to go by that
        // number.
        EXPECT_FALSE(Level_CheckHeader(u"level\\bad.lev", image, c.loaded, &movie, &error));
        EXPECT_EQ(error, kLevelRejected);
        EXPECT_EQ(movie, nullptr);
        EXPECT_EQ(log.Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        // The whole image is compared, not just the header, because a refusal halfway through must
        // not leave a path already rewritten.
        EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(image), reinterpret_cast<uint8_t*>(image) + size), bytes);
        EXPECT_EQ(Narrow(LevelRememberedPath), "level\\bad.lev");
        ArenaHooks.Free(image);
    }
}

TEST_F(LevelChecksTest, DecodedImageCheck) {
    LevelFileSpec spec;
    Bytes good = LevelFile_Write(spec);
    EXPECT_TRUE(Level_CheckDecodedImage(good.data(), static_cast<uint32_t>(good.size()), "test"));
    // The capture starts after the accepted call, so the three lines counted below belong to the
    // three refusals, one each.
    LogCapture log;
    EXPECT_FALSE(Level_CheckDecodedImage(good.data(), 879, "test"));
    Bytes lying = good;
    // The image declares one byte more than the buffer holds, which is enough for a refusal.
    Bytes_PutU32(lying, 4, static_cast<uint32_t>(good.size()) + 1);
    EXPECT_FALSE(Level_CheckDecodedImage(lying.data(), static_cast<uint32_t>(lying.size()), "test"));
    Bytes far = good;
    Bytes_PutU32(far, 176, 0x10000);
    EXPECT_FALSE(Level_CheckDecodedImage(far.data(), static_cast<uint32_t>(far.size()), "test"));
    EXPECT_EQ(log.Lines().size(), 3u);
    // Calling rfind with position 0 tests the start of the line only. The word test is the label
    // passed by the caller, which leads the message.
    EXPECT_EQ(log.Lines()[0].rfind("test: level \"", 0), 0u);
}

TEST_F(LevelChecksTest, ScriptCopyAndTechFile) {
    LevelFileSpec spec;
    // The level names its technology file with the extension .lev, but the cases below write
    // level/tech.tec, so the loader has to exchange the extension.
    spec.techPath = u"level\\tech.lev";
    spec.conditions[3] = {2, 9};
    LevelImage* image = ArenaCopy(LevelFile_Write(spec));
    uint32_t error = 0;
    {
        LogCapture log;
        EXPECT_FALSE(Level_CopyScript(image, &error));
        EXPECT_EQ(error, kLevelRejected);
        EXPECT_TRUE(log.Has("level script: condition 3 (kind 2): faction operand 9 out of range, rejected"));
    }
    // The record is freed and set to null by hand, so the second copy starts without one and the
    // comparison below cannot be met by what the refused copy left.
    ArenaHooks.Free(LevelRecord);
    LevelRecord = nullptr;
    // Only the operand at fault is changed, from 9 to 2, in the image already in the arena. The
    // same image then passes, so the operand was the sole reason for the refusal.
    image->script.conditions[3].operand1 = 2;
    ASSERT_TRUE(Level_CopyScript(image, &error));
    // The record must match the image over prefixSize bytes, the runtime prefix, and not over the
    // whole image.
    EXPECT_EQ(std::memcmp(LevelRecord, image, image->prefixSize), 0);

    struct Case {
        const char* name;
        Bytes file;
        bool written;
        uint32_t error;
    };
    Bytes shortTec = TechFile_Write(0x20000, 255);
    Bytes badVersion = TechFile_Write(0x20001);
    const Case cases[] = {
        {"good", TechFile_Write(), true, 0},
        {"short", shortTec, true, kTechFileRejected},
        {"version", badVersion, true, kTechFileRejected},
        {"missing", {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before has to go first, or the missing case would find it and not
        // report error 1.
        std::filesystem::remove(dir_ + "/level/tech.tec");
        if (c.written) WriteFile("level/tech.tec", c.file);
        error = 0;
        uint32_t freeBefore = ArenaHooks.TotalFree();
        bool ok = Level_LoadTechFile(image, &error);
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_NE(TechnologyTable, nullptr);
            // On success the table belongs to the caller and is freed here. After that the free
            // total must be the same for every case, so a refused file may not keep its buffer
            // either.
            Package_FreeEntry(TechnologyTable);
            TechnologyTable = nullptr;
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
    ArenaHooks.Free(image);
}

TEST_F(LevelChecksTest, AlliancesByGroups) {
    // Relations hold four bits for each faction, with faction 0 lowest. The start value gives F
    // towards faction 0 and 1 towards all the others.
    for (int f = 0; f < 8; ++f) Factions.records[f].relations = 0x1111111F;
    Level_ApplyAlliances(0x0000000C, 4);
    // The mask 0x0C has bits 2 and 3 set, so factions 2 and 3 get the value 4 for each other: bits
    // 12 to 15 of record 2 and bits 8 to 11 of record 3. The allies field is a plain bit mask,
    // hence 8 for faction 3.
    EXPECT_EQ((Factions.records[2].relations >> 12) & 15, 4u);
    EXPECT_EQ((Factions.records[3].relations >> 8) & 15, 4u);
    EXPECT_EQ(Factions.records[2].allies & 8, 8u);
    EXPECT_EQ(Factions.records[3].allies & 4, 4u);
    EXPECT_EQ((Factions.records[1].relations >> 8) & 15, 1u);
    // Two groups in two bytes; a group of one faction changes nothing.
    Level_ApplyAlliances(0x00060100 | 0x12, 8);
    // The word is 0x00060112 and each byte is one group: 0x12 holds factions 1 and 4, 0x01 faction
    // 0 alone, and 0x06 factions 1 and 2.
    EXPECT_EQ((Factions.records[4].relations >> 4) & 15, 8u);  // 1 and 4 of byte 0x12
    EXPECT_EQ((Factions.records[2].relations >> 4) & 15, 8u);  // byte 0x06 is another group: 1 and 2
    EXPECT_EQ((Factions.records[1].relations >> 8) & 15, 8u);
    // Alliance does not pass through a shared member: 2 and 4 are both allied with 1, yet keep the
    // value 1 between them.
    EXPECT_EQ((Factions.records[4].relations >> 8) & 15, 1u);  // 2 and 4 share no group
}

}  // namespace

namespace {

// The sample hook below is a lambda without captures, so it hands its results to the test through
// this vector, which must be cleared before use.
std::vector<uint32_t> loadedSizes;

TEST_F(LevelChecksTest, LevelSoundsByNumber) {
    WriteFile("sound/level07.sam", Bytes(70, 1));
    WriteFile("sound/music99.sam", Bytes(99, 2));
    SessionHooks.Sound_LoadSample = [](const void*, uint32_t size, uint64_t* handle) {
        loadedSizes.push_back(size);
        *handle = size;
        return 0u;
    };
    loadedSizes.clear();
    void* block = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(sizeof(LevelImage), &block), 0u);
    std::memset(block, 0, sizeof(LevelImage));
    LevelRecord = static_cast<LevelImage*>(block);
    // Numbers are written with two digits in the file name, so 7 becomes level07.sam. The slots
    // left at zero load nothing, as the list of two sizes shows.
    LevelRecord->sounds[1] = 7;
    LevelRecord->music[3] = 99;
    LevelRecord->music[0] = 100;  // three digits: nothing loads
    LogCapture log;
    uint32_t freeBefore = ArenaHooks.TotalFree();
    Level_LoadSounds();
    EXPECT_EQ(loadedSizes, (std::vector<uint32_t>{70, 99}));
    EXPECT_EQ(LevelSoundHandles[1], 70u);
    EXPECT_EQ(LevelMusicHandles[3], 99u);
    EXPECT_EQ(LevelMusicHandles[0], 0u);
    EXPECT_TRUE(log.Has("Level_LoadSample: sound number 100 has more than two digits, nothing loaded"));
    // The file buffers must be given back once the samples are loaded; only the handles remain.
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

}  // namespace

namespace {

TEST_F(LevelChecksTest, LevelPackagesRegisterTheirTexts) {
    // The packages are written to the test's folder but mounted by bare name, so the working
    // directory has to be that folder.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    TextResource_ResetForTests();
    LevelFileSpec spec;
    spec.levelNumber = 42;
    Bytes level = LevelFile_Write(spec);
    StrBlock block;
    for (int i = 0; i < 16; ++i) block.strings.push_back(u"#Text " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    Bytes page = StrPage_Write({block});
    auto write = [&](const std::string& name, std::vector<PackageEntrySpec> entries) {
        PackageSpec package;
        package.entries = std::move(entries);
        WriteFile(name, PackageFile_Build(package));
    };
    // Only level42 is complete. level43 lacks the text page, and level44 has the page but a level
    // cut to 600 bytes. All three images carry level number 42, so a text registered by a refused
    // package would show under the same id.
    write("level42.pck", {PackageEntrySpec_Make(u"level\\a.lev", level, 1), PackageEntrySpec_Make(u"level\\a.str", page, 1)});
    write("level43.pck", {PackageEntrySpec_Make(u"level\\a.lev", level, 1)});
    Bytes broken = level;
    broken.resize(600);
    write("level44.pck", {PackageEntrySpec_Make(u"level\\a.lev", broken, 1), PackageEntrySpec_Make(u"level\\a.str", page, 1)});
    EXPECT_EQ(LevelPackage_MountAndRegisterTexts(u"level43.pck"), 1u);
    EXPECT_EQ(LevelPackage_MountAndRegisterTexts(u"level44.pck"), 1u);
    EXPECT_EQ(LevelPackage_MountAndRegisterTexts(u"level99.pck"), 1u);
    char16_t* text = nullptr;
    // The refused packages are tried first, while nothing is registered yet. After level42 is
    // mounted a text left by one of them could no longer be told apart.
    EXPECT_FALSE(TextResource_Lookup(0x2230 + 42, &text));
    EXPECT_EQ(LevelPackage_MountAndRegisterTexts(u"level42.pck"), 0u);
    ASSERT_TRUE(TextResource_Lookup(0x2230 + 42, &text));
    EXPECT_EQ(Narrow(text), "#Text A");
    // The kept package serves its files; the refused ones were unmounted.
    uint32_t size = 0, error = 0;
    void* entry = Package_LoadEntry(u"level\\a.str", &size, &error);
    EXPECT_NE(entry, nullptr);
    Package_FreeEntry(entry);
    FileHandle package = 0;
    ASSERT_NE(Package_FindEntry(u"level\\a.lev", &package), nullptr);
    Package_Unmount(package);
    // level43 and level44 contain an entry of the same name, so finding none after this single
    // unmount also shows that they did not stay mounted.
    EXPECT_EQ(Package_FindEntry(u"level\\a.lev", &package), nullptr);
    TextResource_ResetForTests();
    // The working directory belongs to the whole process, so it is moved out of the test's folder
    // before the test ends.
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
