// The terrain's visual resources: which soil sets a texture mask requires,
// the packet table checks (the bit count's 64-bit test among them), every
// load failing in turn with only what the release frees left behind, a saved
// field's edge bits and surface packet indices, and the wave table against
// an independent generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/arena.h"
#include "core/random.h"
#include "data/asset_services.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "render/terrain_resources.h"
#include "session/session.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/terrain_files.h"

namespace {

// A field image in an exactly sized heap block.
struct FieldImage {
    // grid() and cell() work out their pointers from bytes on each call, so a caller may replace
    // bytes and go on using the accessors. Pointers taken before such a replacement must not be
    // kept.
    Bytes bytes;
    explicit FieldImage(const FieldFileSpec& spec) : bytes(FieldFile_Build(spec)) {}
    FieldGridHeader* grid() { return reinterpret_cast<FieldGridHeader*>(bytes.data()); }
    FieldCell* cell(uint32_t row, uint32_t column) { return FieldGrid_Cell(grid(), row, column); }
};

// The pattern must hold exactly one conversion for an unsigned int, as it is handed to snprintf
// with that single argument. Text beyond 255 characters is cut off, since the buffer also holds
// the terminator.
std::string format(const char* pattern, uint32_t value) {
    char line[256];
    snprintf(line, sizeof line, pattern, value);
    return line;
}

// The generator's recurrence as documented, written again: a = s x 33 + 101,
// s := a x 33 + 101, result (a << 14) ^ (s >> 2).
struct ReferenceGenerator {
    // The state moves two steps of the recurrence per result, and the unsigned arithmetic wraps at
    // 32 bits. From state 0, a is 101 and the new state is 101 x 33 + 101 = 3434, so the result is
    // (101 << 14) ^ 858 = 1655642.
    uint32_t state;
    uint32_t next() {
        const uint32_t a = state * 33u + 101u;
        state = a * 33u + 101u;
        return (a << 14) ^ (state >> 2);
    }
};

// One wave entry as the level start seeds it, from four draws.
FieldWave referenceWave(ReferenceGenerator& g) {
    // The draw order matters. Separate declarators run from left to right, whereas calls placed as
    // arguments of one function would have no fixed order. Amplitude 1 and the low step's size use
    // r1, the low step's sign and the low phase half use r2, and r3 and r4 do the same for the
    // high half.
    const uint32_t r1 = g.next(), r2 = g.next(), r3 = g.next(), r4 = g.next();
    // Bits 16 to 22 give 0 to 127, and the 0x200 bit lifts that to a size of 512 to 639. The sign
    // comes from the top bit of the next draw, so a step is never near zero. A step of -512
    // becomes 0xFE00 when cut to 16 bits below; with a high step of 512 the speed word is
    // 0x0200FE00.
    const int32_t lowStep = static_cast<int32_t>(((r1 >> 16) & 0x7F) | 0x200) * (static_cast<int32_t>(r2) < 0 ? -1 : 1);
    const int32_t highStep = static_cast<int32_t>(((r3 >> 16) & 0x7F) | 0x200) * (static_cast<int32_t>(r4) < 0 ? -1 : 1);
    FieldWave wave{};
    // The low five bits over a fixed 0x80 give amplitudes from 128 to 159.
    wave.amplitude1 = static_cast<int32_t>((r1 & 0x1F) | 0x80);
    wave.amplitude2 = static_cast<int32_t>((r3 & 0x1F) | 0x80);
    // The low phase half comes from r2 and the high half from r4. Each is masked to 16 bits first,
    // so the addition cannot carry between them.
    wave.phase = (r2 & 0xFFFF) + (r4 & 0xFFFF) * 0x10000u;
    // Two 16-bit steps added as one 32-bit word.
    wave.speed = static_cast<uint32_t>(static_cast<uint16_t>(lowStep)) +
                 static_cast<uint32_t>(static_cast<uint16_t>(highStep)) * 0x10000u;
    return wave;
}

class TerrainResourcesTest : public ::testing::Test {
protected:
    // The file services are made ready before the temporary root is entered. A fatal failure here
    // skips the test body, but gtest still calls TearDown.
    void SetUp() override {
        FileServices_Ready();
        ASSERT_TRUE(root_.Enter("terrain-resources"));
    }
    // This also runs after an assertion has ended a test early, so the global tables and sets do
    // not reach the next test. Tests that have already freed the resources get a second release
    // here.
    void TearDown() override {
        TerrainVisualResources_Free();
        root_.Leave();
    }
    // The path is taken by value because its backslashes are turned into slashes for the host file
    // system, while callers keep the spelling the game data uses. The assertion leaves just this
    // helper when it fails; the calling test carries on.
    void write(std::string path, const Bytes& bytes) {
        for (char& c : path) c = c == '\\' ? '/' : c;
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/" + path, bytes));
    }
    // Removing a file that does not exist is no error for std::filesystem::remove, so callers need
    // not know whether an earlier case wrote it.
    void remove(std::string path) {
        for (char& c : path) c = c == '\\' ? '/' : c;
        std::filesystem::remove(root_.path() + "/" + path);
    }
    // Writing the level again replaces files of the same names, which is how a loop over cases
    // repairs what the previous case removed or damaged.
    void writeLevel(const TerrainFilesSpec& spec) {
        for (const auto& [path, bytes] : TerrainFiles_Level(spec)) write(path, bytes);
    }
    // A 9 x 8 field whose cells carry material (column % 4) when `materials`.
    static FieldFileSpec fieldSpec(bool materials) {
        // Nine columns under column % 4 use the materials 0 to 3, so the grid's material mask
        // becomes 0xF. With `materials` false the fixture's own default flags apply.
        FieldFileSpec spec;
        spec.width = 9;
        spec.height = 8;
        if (materials) spec.flags = [](const FieldCellPlace& p) { return p.column % 4; };
        return spec;
    }
    // Looks at the pointers, the table sizes and the index bit count together, so a release that
    // clears a pointer but leaves its size behind is noticed. It frees nothing itself and can also
    // show that a refused load never stored anything.
    static bool emptyAfterFree() {
        for (void* set : TerrainSoilTextureSets) {
            if (set != nullptr) return false;
        }
        return SoilPacketTable == nullptr && SurfacePacketTable == nullptr && SoilPacketTableSize == 0 &&
               SurfacePacketTableSize == 0 && TerrainSurfaceTextureSet == nullptr && TerrainSoilPalette == nullptr &&
               TerrainSurfacePalette == nullptr && TerrainSurfacePacketBits == 0;
    }
    TempDataRoot root_;
};

TEST_F(TerrainResourcesTest, ALevelLoadsTheSetsItsMaterialsNameTheTablesAndPalettesThenSetsUpCellsAndWaves) {
    TerrainFilesSpec spec;
    // Bit i stands for the letter 'a' + i, so bit 25 writes the "z" set, which no cell material of
    // this field asks for.
    spec.letters = 0xF | 1u << 25;  // "a".."d" and "z"
    writeLevel(spec);
    FieldImage field(fieldSpec(true));
    ASSERT_EQ(field.grid()->materialFlags, 0xFu);
    LogCapture log;
    Random_Seed(4321);
    uint32_t error = 0;
    ASSERT_TRUE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
    EXPECT_TRUE(log.Lines().empty());
    // The total is 10 plus two for each bit of the material mask. The mask 0xF gives 18; the "z"
    // set adds nothing, although it is loaded.
    EXPECT_EQ(LoadingProgress.expected, 10u + 2 * 4);
    for (uint32_t i = 0; i < kTerrainSoilSlots; ++i) {
        EXPECT_EQ(TerrainSoilTextureSets[i] != nullptr, i < 4 || i == 25) << i;
    }
    EXPECT_EQ(TerrainVisualResources_SoilTextureSets(), TerrainSoilTextureSets);
    EXPECT_EQ(TerrainSurfacePacketBits, 4u);
    EXPECT_EQ(SurfacePacketTable_Count(), 16u);
    // Each material has 8 x 8 records of 32 bytes, which is 2048 bytes.
    EXPECT_EQ(SoilPacketTableSize, 4 * 2048u);
    ASSERT_NE(TerrainSurfaceTextureSet, nullptr);
    ASSERT_NE(TerrainSoilPalette, nullptr);
    ASSERT_NE(TerrainSurfacePalette, nullptr);

    // Records and palette words as the fixture wrote them.
    const TerrainPacketRecord* soil = SoilPacketTable_Record(3, 7, 7);
    ASSERT_NE(soil, nullptr);
    EXPECT_EQ(soil->textureIndex, 3u);
    EXPECT_EQ(soil->paletteIndex, 63u);
    EXPECT_EQ(soil->texU0, 63 * 0x1000);
    EXPECT_EQ(soil->texV1, 3 * 0x1000);
    EXPECT_EQ(SoilPacketTable_Record(4, 0, 0), nullptr);
    EXPECT_EQ(SoilPacketTable_Record(0, 8, 0), nullptr);
    EXPECT_EQ(SoilPacketTable_Record(0, 0, 8), nullptr);
    EXPECT_NE(SoilPacketTable_Record(1, 0, 0), nullptr);
    // The byte offset of this material is 0x1000000 x 2048 = 2^35, which is 0 in 32 bits. A range
    // check done on the wrapped offset would hand out the first record instead of null.
    EXPECT_EQ(SoilPacketTable_Record(0x1000000, 0, 0), nullptr);
    ASSERT_NE(SurfacePacketTable_Record(15), nullptr);
    EXPECT_EQ(SurfacePacketTable_Record(15)->texV0, 15 * 0x800);
    EXPECT_EQ(SurfacePacketTable_Record(16), nullptr);
    uint32_t id = 0;
    EXPECT_TRUE(TerrainPalette_TextureId(TerrainSoilPalette, 5, &id));
    EXPECT_EQ(id, 0x105u);
    EXPECT_TRUE(TerrainPalette_TextureId(TerrainSurfacePalette, 255, &id));
    EXPECT_EQ(id, 0x2FFu);
    EXPECT_FALSE(TerrainPalette_TextureId(TerrainSurfacePalette, 256, &id));
    EXPECT_FALSE(TerrainPalette_TextureId(nullptr, 0, &id));

    // The cells draw two numbers each, then the wave table its 1,024, from
    // the same generator in that order; the waves are stepped once.
    ReferenceGenerator g{4321};
    // The 72 cells take 144 numbers. Four index bits mean that the first number of a cell is
    // masked with 15. The second is not compared, but the reference must draw it as well or the
    // following cells and the waves would be out of step.
    for (uint32_t cell = 0; cell < 9 * 8; ++cell) {
        const uint32_t first = g.next();
        EXPECT_EQ(FieldGrid_Cells(field.grid())[cell].surfacePacket, first & 15) << cell;
        g.next();
    }
    for (uint32_t i = 0; i < kFieldWaveCount; ++i) {
        const FieldWave expected = referenceWave(g);
        EXPECT_EQ(FieldWaves[i].amplitude1, expected.amplitude1) << i;
        EXPECT_EQ(FieldWaves[i].amplitude2, expected.amplitude2) << i;
        EXPECT_EQ(FieldWaves[i].speed, expected.speed) << i;
        // One step has already added the speed to the seeded phase. The sum is taken over the
        // whole 32-bit word, so a carry out of the low half moves into the high half.
        EXPECT_EQ(FieldWaves[i].phase, expected.phase + expected.speed) << i;
    }
    // Equal states after 144 cell draws and 1,024 wave draws show that the load took no further
    // numbers from the primary generator.
    EXPECT_EQ(RandomPrimaryState, g.state);

    TerrainVisualResources_Free();
    EXPECT_TRUE(emptyAfterFree());
    // A second release finds the pointers already null and must cope with that.
    TerrainVisualResources_Free();
}

TEST_F(TerrainResourcesTest, TheMaskDecidesWhichSoilSetsMustExist) {
    struct Case {
        const char* name;
        uint32_t present;  // letters written
        uint32_t mask;
        bool loads;
        uint32_t expected;  // loading total
    };
    // A set that is present gets loaded even if its mask bit is clear; a set that is missing
    // matters just when its bit is set. The total grows by two for each mask bit, letter or not:
    // 0x9 has two bits and gives 14, and 0xFC000000 has six and gives 22.
    const Case cases[] = {
        {"mask 0 loads what exists", 0x5 | 1u << 25, 0, true, 10},
        {"mask 0 with no set at all", 0, 0, true, 10},
        {"required sets present", 0xD, 0x9, true, 14},
        {"bit 3 without \"d\"", 0x7, 0x8, false, 12},
        {"bits above 25 name no letter", 0x1, 0xFC000000u, true, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All 26 letters are either written or removed for each case, so no file from the case
        // before can satisfy a required set.
        for (uint32_t i = 0; i < 26; ++i) {
            const std::string path = std::string("gfx\\ground") + static_cast<char>('a' + i) + ".gfx";
            if ((c.present >> i) & 1) {
                write(path, TerrainSoilSet_Build(i));
            } else {
                remove(path);
            }
        }
        char16_t path[kTerrainBasePathUnits + 17] = u"gfx\\ground";
        LogCapture log;
        uint32_t error = 0;
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        EXPECT_EQ(TerrainVisualResources_LoadTextures(path, 10, c.mask, &error), c.loads);
        // The total is compared for failing cases too: with mask 0x8 it must be 12 although the
        // load stops at the missing set.
        EXPECT_EQ(LoadingProgress.expected, c.expected);
        if (c.loads) {
            EXPECT_TRUE(log.Lines().empty());
            for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(TerrainSoilTextureSets[i] != nullptr, ((c.present >> i) & 1) != 0) << i;
        } else {
            EXPECT_EQ(error, 1u);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], "TerrainVisualResources: loading \"gfx\\groundd.gfx\" failed (error 0x00000001)");
            // "a" to "c" were loaded before "d" failed; the release frees them.
            EXPECT_NE(TerrainSoilTextureSets[2], nullptr);
        }
        TerrainVisualResources_Free();
        // The free total is taken anew for each case, so a leak is reported under the case that
        // caused it.
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

TEST_F(TerrainResourcesTest, PacketTablesAreCheckedAgainstTheirBitCountInSixtyFourBits) {
    struct Case {
        const char* name;
        Bytes file;
        bool test;
        bool accepted;
    };
    // Builds a table file with the given header word and default records. The last argument
    // changes the file's length in bytes, so -1 makes it one byte too short.
    auto table = [](uint32_t word, uint32_t records, int64_t change = 0) {
        return TerrainPacketTable_Build(word, std::vector<TerrainPacketSpec>(records), change);
    };
    // The low five bits of the header word are n, and a tested table must hold at least 2^n
    // records: 37 & 31 is 5, so 32 records of 32 bytes are needed. For n 31 that would be 2^36
    // bytes. Without the test, a complete 32-byte header is enough.
    const Case cases[] = {
        {"n 5, 31 records", table(5, 31), true, false},
        {"n 5, 32 records", table(5, 32), true, true},
        {"n 37 counts as 5, 31 records", table(37, 31), true, false},
        {"n 37 counts as 5, 32 records", table(37, 32), true, true},
        // In 32 bits 32 << 27 wraps to 0 and the small table would pass.
        {"n 27, 31 records", table(27, 31), true, false},
        {"n 31 from a header of all ones", table(0xFFFFFFFFu, 4), true, false},
        {"n 0 needs one record", table(0, 0), true, false},
        {"n 0, one record", table(0, 1), true, true},
        {"one byte short of 2^n records", table(2, 4, -1), true, false},
        {"shorter than its header", table(0, 0, -1), false, false},
        {"only a header, untested", table(0, 0), false, true},
        {"n 27 untested", table(27, 1), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("gfx\\table.dat", c.file);
        LogCapture log;
        // The odd starting value of size shows whether a rejected load writes to it; the output
        // must then stay untouched. An accepted load reports the bytes after the 32-byte header.
        uint32_t size = 0x12345678, error = 0;
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        void* file = TerrainVisualResources_LoadPacketTable(u"gfx\\table.dat", c.test, &size, &error);
        EXPECT_EQ(file != nullptr, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(size, c.file.size() - 32);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_EQ(error, 56u);
            EXPECT_EQ(size, 0x12345678u);
            EXPECT_EQ(log.Lines(), std::vector<std::string>{format(
                                       "TerrainVisualResources: rejected packet table \"gfx\\table.dat\" of %u bytes",
                                       static_cast<uint32_t>(c.file.size()))});
        }
        Package_FreeEntry(file);
        // A rejected table was read before it was refused, so equal totals mean that the loader
        // gave its memory back.
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
    LogCapture log;
    uint32_t size = 0, error = 0;
    // A missing file is told apart from a refused one: it gives error 1 and the loading message,
    // not error 56 and the rejection with a byte count.
    EXPECT_EQ(TerrainVisualResources_LoadPacketTable(u"gfx\\none.dat", true, &size, &error), nullptr);
    EXPECT_EQ(error, 1u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "TerrainVisualResources: loading \"gfx\\none.dat\" failed (error 0x00000001)"});
}

TEST_F(TerrainResourcesTest, TheSurfaceTablesHeaderWordGivesTheCellsTheirIndexBits) {
    // 32 records under a header word of 37: five index bits.
    writeLevel({});
    write("gfx\\visual.dat", TerrainPacketTable_Surface(37, 32));
    FieldImage field(fieldSpec(false));
    uint32_t error = 0;
    Random_Seed(77);
    ASSERT_TRUE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
    EXPECT_EQ(TerrainSurfacePacketBits, 5u);
    EXPECT_EQ(SurfacePacketTable_Count(), 32u);
    ReferenceGenerator g{77};
    // With four index bits no cell could exceed 15. At least one larger index shows that the fifth
    // bit is in use.
    uint32_t above15 = 0;
    for (uint32_t cell = 0; cell < 9 * 8; ++cell) {
        const uint32_t index = FieldGrid_Cells(field.grid())[cell].surfacePacket;
        EXPECT_EQ(index, g.next() & 31);
        g.next();
        above15 += index > 15 ? 1 : 0;
    }
    EXPECT_GT(above15, 0u);
}

TEST_F(TerrainResourcesTest, EachLoadFailingInTurnLeavesOnlyWhatTheReleaseFrees) {
    struct Case {
        const char* name;
        const char* path;
        bool damage;  // written broken instead of removed
        uint32_t error;
        const char* line;
    };
    // An error of 1 means a missing file and 56 a refused table. Rows without a line come from
    // broken sets or palettes; their message text is not compared, but the number of messages
    // still is.
    const Case cases[] = {
        {"a required soil set", "gfx\\groundc.gfx", false, 1,
         "TerrainVisualResources: loading \"gfx\\groundc.gfx\" failed (error 0x00000001)"},
        {"a broken soil set", "gfx\\groundb.gfx", true, 44, nullptr},
        {"the surface table", "gfx\\visual.dat", false, 1,
         "TerrainVisualResources: loading \"gfx\\visual.dat\" failed (error 0x00000001)"},
        {"a short surface table", "gfx\\visual.dat", true, 56,
         "TerrainVisualResources: rejected packet table \"gfx\\visual.dat\" of 1024 bytes"},
        {"the surface set", "gfx\\visual.gfx", false, 1,
         "TerrainVisualResources: loading \"gfx\\visual.gfx\" failed (error 0x00000001)"},
        {"the surface palette", "gfx\\visual.pal", false, 1,
         "TerrainVisualResources: loading \"gfx\\visual.pal\" failed (error 0x00000001)"},
        {"a broken surface palette", "gfx\\visual.pal", true, 53, nullptr},
        {"the soil palette", "gfx\\ground.pal", false, 1,
         "TerrainVisualResources: loading \"gfx\\ground.pal\" failed (error 0x00000001)"},
        {"the soil table", "gfx\\ground.dat", false, 1,
         "TerrainVisualResources: loading \"gfx\\ground.dat\" failed (error 0x00000001)"},
        {"a soil table shorter than its header", "gfx\\ground.dat", true, 56,
         "TerrainVisualResources: rejected packet table \"gfx\\ground.dat\" of 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainFilesSpec spec;
        spec.letters = 0xF;
        writeLevel(spec);
        if (!c.damage) {
            remove(c.path);
        } else if (std::string(c.path).ends_with(".dat")) {
            // The header word 5 asks for 32 records and the file has 31, which makes 32 + 31 x 32
            // = 1024 bytes as the message says. The soil table gets 16 bytes, half a header.
            write(c.path, std::string(c.path) == "gfx\\visual.dat" ? TerrainPacketTable_Surface(5, 31)
                                                                     : Bytes(16, 0));
        } else {
            Bytes broken = std::string(c.path).ends_with(".pal") ? TerrainPalette_Build(4, 0) : TerrainSoilSet_Build(1);
            Bytes_PutU32(broken, 4, 0x7FFFFFF0u);  // a size word beyond the file
            write(c.path, broken);
        }
        FieldImage field(fieldSpec(true));
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
        EXPECT_EQ(error, c.error);
        if (c.line != nullptr) { EXPECT_TRUE(log.Has(c.line)) << log.Lines().back(); }
        // Counting by prefix allows other modules to log as well, but this one must report the
        // failure exactly once.
        EXPECT_EQ(log.CountStartingWith("TerrainVisualResources:"), 1u);
        // A tint still at 0 shows that the cells are not touched before the resources have all
        // loaded.
        EXPECT_EQ(FieldGrid_Cell(field.grid(), 3, 3)->tint, 0u) << "cells not set up";
        TerrainVisualResources_Free();
        EXPECT_TRUE(emptyAfterFree());
        // Whatever the load had stored before it failed is freed by the release, whichever file
        // was at fault.
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

TEST_F(TerrainResourcesTest, BasePathsLongerThan255UnitsAreRefused) {
    writeLevel({});
    FieldImage field(fieldSpec(false));
    const std::u16string longBase(256, u'x');
    // The four units of the folder and 251 more make 255, the longest base path that is accepted.
    const std::u16string longest = u"gfx\\" + std::u16string(251, u'x');
    LogCapture log;
    uint32_t error = 0;
    EXPECT_FALSE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", longBase.c_str(), field.grid(), &error));
    EXPECT_EQ(error, 56u);
    EXPECT_FALSE(TerrainVisualResources_LoadForSavedField(longBase.c_str(), u"gfx\\ground", field.grid(), &error));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "TerrainVisualResources: the soil base path is missing or longer than 255 units; level rejected",
                  "TerrainVisualResources: the surface base path is missing or longer than 255 units; level rejected"}));
    // 255 units pass the length check; the name with its letter and
    // extension does not fit 256 units, so the required set fails to load.
    error = 0;
    // The full name would take 255 + 1 + 4 = 260 units. The error was set back to 0 first, so this
    // 56 cannot be left over from the refusals above.
    EXPECT_FALSE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", longest.c_str(), field.grid(), &error));
    EXPECT_EQ(error, 56u);
}

TEST_F(TerrainResourcesTest, ASavedFieldMustCarryTheEdgeBitsOfItsPlaces) {
    struct Case {
        const char* name;
        uint32_t row, column;
        uint32_t set, clear;
        const char* line;
    };
    // The expected bits follow from a cell's place: 0x4000 in the top row, 0x2000 in the first
    // column, 0x08000000 in the last column and 0x80000000 in the last row. The corner (0,0)
    // therefore needs 0x6000 and the corner (8,7) needs 0x88000000. Extra bits are refused just
    // like missing ones. The messages give the column before the row.
    const Case cases[] = {
        {"a corner with 0x2000 only", 0, 0, 0, 0x4000,
         "TerrainVisualResources: rejected saved field, cell (0,0) has edge bits 0x00002000 instead of 0x00006000"},
        {"an inner cell with a right edge", 2, 5, 0x08000000, 0,
         "TerrainVisualResources: rejected saved field, cell (5,2) has edge bits 0x08000000 instead of 0x00000000"},
        {"the last corner without its bottom", 7, 8, 0, 0x80000000u,
         "TerrainVisualResources: rejected saved field, cell (8,7) has edge bits 0x08000000 instead of 0x88000000"},
        {"a top cell with a left edge", 0, 4, 0x2000, 0,
         "TerrainVisualResources: rejected saved field, cell (4,0) has edge bits 0x00006000 instead of 0x00004000"},
    };
    writeLevel({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldImage field(fieldSpec(false));
        field.cell(c.row, c.column)->flags = (field.cell(c.row, c.column)->flags | c.set) & ~c.clear;
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(TerrainVisualResources_LoadForSavedField(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
        EXPECT_EQ(error, 56u);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        // No release has run at this point, so empty globals mean that the field is checked before
        // anything is loaded.
        EXPECT_TRUE(emptyAfterFree()) << "nothing loaded";
    }
}

TEST_F(TerrainResourcesTest, ASavedFieldKeepsItsCellsMasksIndicesPastTheTableAndCountsThem) {
    // 20 records under four index bits: 16..19 stay, 20 and above are masked.
    TerrainFilesSpec spec;
    spec.letters = 0xF;
    writeLevel(spec);
    // Four index bits need 16 records, so a table of 20 is accepted and its last four can be
    // reached only by an index already in the field.
    write("gfx\\visual.dat", TerrainPacketTable_Surface(4, 20));
    struct Cell {
        uint32_t row, column;
        uint32_t index, expected;
    };
    // An index of 20 or more keeps its low four bits: 20 becomes 4, 37 becomes 5 and 0xFFFFFFFF
    // becomes 15. These are the three cells counted in the message; 19 is inside the table and
    // stays.
    const Cell cells[] = {
        {1, 1, 15, 15}, {1, 2, 19, 19}, {1, 3, 20, 4}, {2, 2, 0xFFFFFFFFu, 15}, {3, 3, 37, 5}, {4, 4, 0, 0},
    };
    FieldImage field(fieldSpec(true));
    for (const Cell& c : cells) field.cell(c.row, c.column)->surfacePacket = c.index;
    field.cell(2, 2)->flags |= kFieldCellSavedMark;
    field.cell(0, 0)->flags |= kFieldCellSavedMark;
    // The pattern is derived again from the low four bits of the cell's x and y, so the saved
    // value must be overwritten. The flags of the same cell must survive.
    field.cell(5, 5)->pattern = 0xDEAD;
    const uint32_t variant = field.cell(5, 5)->flags;
    Random_Seed(99);
    LogCapture log;
    uint32_t error = 0;
    ASSERT_TRUE(TerrainVisualResources_LoadForSavedField(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TerrainVisualResources: 3 saved cells had a surface packet "
                                                    "index outside the 20-packet table"});
    for (const Cell& c : cells) EXPECT_EQ(field.cell(c.row, c.column)->surfacePacket, c.expected) << c.index;
    for (uint32_t r = 0; r < 8; ++r) {
        // Two cells had the mark set before the load. It is looked for in the whole field, as no
        // cell may keep it.
        for (uint32_t col = 0; col < 9; ++col) EXPECT_EQ(field.cell(r, col)->flags & kFieldCellSavedMark, 0u);
    }
    EXPECT_EQ(field.cell(5, 5)->pattern,
              ((static_cast<uint32_t>(field.cell(5, 5)->x) & 15) << 4) | (static_cast<uint32_t>(field.cell(5, 5)->y) & 15));
    EXPECT_EQ(field.cell(5, 5)->flags, variant) << "the saved variant stays";
    EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
    // No cell draws: the wave table takes the generator's first 1,024 numbers.
    ReferenceGenerator g{99};
    // Four draws make the first wave. Had the cells drawn their two numbers each, as in a fresh
    // level, this entry would differ.
    const FieldWave first = referenceWave(g);
    EXPECT_EQ(FieldWaves[0].phase, first.phase + first.speed);
    EXPECT_EQ(FieldWaves[0].amplitude1, first.amplitude1);

    // A saved field whose indices all fit logs nothing.
    TerrainVisualResources_Free();
    LogCapture quiet;
    // The first load wrote the masked indices back into the field, so this second load of the same
    // image finds each of them below 20.
    ASSERT_TRUE(TerrainVisualResources_LoadForSavedField(u"gfx\\visual", u"gfx\\ground", field.grid(), &error));
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST_F(TerrainResourcesTest, TheWaveTableComesFromTheGeneratorsStateInDrawOrder) {
    for (uint32_t seed : {0u, 1u, 6543u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        Random_Seed(seed);
        // A marker value, compared after the build to show that the secondary generator's state
        // was left alone.
        RandomSecondaryState = 0x5EC0;
        TerrainWaveTable_Build();
        ReferenceGenerator g{seed};
        bool bothDirections[2] = {false, false};
        for (uint32_t i = 0; i < kFieldWaveCount; ++i) {
            const FieldWave expected = referenceWave(g);
            const FieldWave& wave = FieldWaves[i];
            EXPECT_EQ(wave.offsetX, 0);
            EXPECT_EQ(wave.offsetY, 0);
            EXPECT_EQ(wave.height, 0);
            EXPECT_EQ(wave.phase, expected.phase) << i;
            EXPECT_EQ(wave.speed, expected.speed) << i;
            EXPECT_EQ(wave.amplitude1, expected.amplitude1) << i;
            EXPECT_EQ(wave.amplitude2, expected.amplitude2) << i;
            EXPECT_GE(wave.amplitude1, 128);
            EXPECT_LE(wave.amplitude1, 159);
            EXPECT_GE(wave.amplitude2, 128);
            EXPECT_LE(wave.amplitude2, 159);
            // The cast to a signed 16-bit value brings back the sign of the low step: 0xFE00 reads
            // as -512.
            const int32_t low = static_cast<int16_t>(wave.speed & 0xFFFF);
            EXPECT_TRUE((low >= 512 && low <= 639) || (low <= -512 && low >= -639)) << low;
            // Collected over the whole table, so a sign that is stuck in one direction fails the
            // test for that seed.
            bothDirections[low < 0 ? 0 : 1] = true;
        }
        EXPECT_TRUE(bothDirections[0] && bothDirections[1]);
        EXPECT_EQ(RandomPrimaryState, g.state) << "exactly 1,024 draws";
        EXPECT_EQ(RandomSecondaryState, 0x5EC0u) << "the secondary generator is not drawn from";
    }
    // Seed 1 by hand: a = 134, s = 4523; r1 = (134 << 14) ^ (4523 >> 2) = 0x218000 ^ 1130.
    Random_Seed(1);
    TerrainWaveTable_Build();
    // This check does not use ReferenceGenerator, so an error in the recurrence there cannot hide
    // here. The low five bits of 1130 are 10, which gives an amplitude of 0x80 + 10 = 138.
    const uint32_t r1 = (134u << 14) ^ (4523u >> 2);
    EXPECT_EQ(FieldWaves[0].amplitude1, static_cast<int32_t>((r1 & 0x1F) | 0x80));
}

}  // namespace

namespace {

// Reads a path of 16-bit units with the low byte first, so the bytes 0x67 0x00 give 'g'. It ends
// at a zero unit or at the end of the data; testing at + 1 keeps a lone last byte from being read
// as half a unit.
std::u16string levelPathAt(const Bytes& level, uint32_t field) {
    std::u16string path;
    for (uint32_t at = LevelFile_PathOffset(level, field); at + 1 < level.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(level[at] | level[at + 1] << 8);
        if (unit == 0) break;
        path += unit;
    }
    return path;
}

TEST_F(TerrainResourcesTest, TheSampleLevelsTerrainLoadsAndServesItsShotsSlotIds) {
    Bytes level, fieldBytes;
    for (const auto& [path, bytes] : LevelFixture_SampleFiles()) {
        write(path, bytes);
        // The comparison uses the fixture's own spelling with backslashes; write() converts just
        // its copy of the path.
        if (path == "level\\sample.lev") level = bytes;
        if (path == "level\\sample.fld") fieldBytes = bytes;
    }
    ASSERT_FALSE(level.empty());
    FieldImage field(FieldFileSpec{});
    // The default image is replaced by the sample level's field. grid() is first called after
    // this, so it points into the new bytes.
    field.bytes = fieldBytes;
    uint32_t size = 0, error = 0;
    void* shots = Package_LoadEntry(u"level\\sample.sht", &size, &error);
    ASSERT_NE(shots, nullptr);
    ASSERT_EQ(ShotAsset_PrepareRecords(shots, size), 0u);
    // The shot check reaches the soil sets through this slot. It answers 70 while the sets are
    // empty and must answer 0 once the terrain has loaded, without the shots being prepared again.
    AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets;
    EXPECT_EQ(ShotAsset_CheckSlotIds(), 70u) << "no soil set loaded yet";

    LogCapture log;
    // The surface path comes first and the soil path second, so the level's field 184 is read
    // before field 180.
    ASSERT_TRUE(TerrainVisualResources_LoadForLevel(levelPathAt(level, 184).c_str(), levelPathAt(level, 180).c_str(),
                                                    field.grid(), &error))
        << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(field.grid()->materialFlags, 0x3u);
    // The field requires just the first two sets, but the sample files hold a third, and it is
    // loaded too.
    for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(TerrainSoilTextureSets[i] != nullptr, i < 3) << i;
    EXPECT_EQ(ShotAsset_CheckSlotIds(), 0u);
    for (uint32_t m = 0; m < 2; ++m) EXPECT_NE(SoilPacketTable_Record(m, 7, 7), nullptr);

    // The shot assets are released while their package entry still exists, and the entry is freed
    // last. The slot is cleared so that later tests do not find this test's function in it.
    TerrainVisualResources_Free();
    ShotAsset_ReleaseAll();
    AssetServiceSlots.TerrainTextureSets = nullptr;
    Package_FreeEntry(shots);
}

}  // namespace
