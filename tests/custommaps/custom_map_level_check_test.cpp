// The strict level and field-grid checks: a valid pair, one table of single
// mutations with their exact messages at each boundary, the message buffer
// and an editor's clean copy of a grid.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/arena.h"
#include "custommaps/level_check.h"
#include "terrain/field_grid.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/file_services.h"

namespace {

// The two file images of one map as raw bytes, so that a case can break a single byte of either.
// The level is checked against the size of the grid it is paired with, so they have to be passed
// together.
struct Pair {
    Bytes level, field;
};

// Folds the result and the message into one string: empty for a pass, otherwise the message. The
// buffer is filled with 'x' first, so a zero in its first byte can only have been written by the
// check itself.
std::string Check(const Pair& p) {
    char message[256];
    std::memset(message, 'x', sizeof message);
    const bool ok = LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), p.field.data(), p.field.size(),
                                                 message, sizeof message);
    // A pass must leave an empty message and a failure must leave a text. Either mismatch becomes
    // a string that no table row expects, so it fails the case.
    if (ok != (message[0] == 0)) return std::string("result and message disagree: ") + message;
    return ok ? "" : message;
}

// Bytes of zero padding at the end of the prefix. The longest string a case writes there has 121
// units; with its full stop, three-letter extension and terminator that makes 126 units or 252
// bytes, so 400 leave it enough room.
constexpr uint32_t kScratch = 400;

Pair ValidPair() { return {LevelFile_Write(CustomMapLevel_ValidSpec(kScratch)), FieldFile_Build(CustomMapField_ValidSpec())}; }

// The level's byte offset of its scratch area (zeroes inside the prefix,
// behind every path and list).
uint32_t Scratch(const Bytes& level) { return Bytes_GetU32(level, 220) - kScratch; }
// The path offsets are consecutive 32-bit words from 176 on: field 0 is the field grid, field 1
// the ground texture at 180, field 7 the movie at 204 and field 9 the technology at 212.
uint32_t PathAt(const Bytes& level, uint32_t field) { return Bytes_GetU32(level, 176 + 4 * field); }
// Stores UTF-16 in little-endian order whatever the host, so 0x0100 becomes the bytes 00 01. It
// writes no terminator: a string put into the scratch area ends at the zeroes already there, and
// one put elsewhere needs a zero unit behind it.
void PutUnits(Bytes& level, uint32_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        level[at + 2 * i] = static_cast<uint8_t>(text[i]);
        level[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}
// Writes `text` into the scratch area and points path field `field` at it.
uint32_t RepointPath(Bytes& level, uint32_t field, const std::u16string& text) {
    // Only the offset changes. The field's former string stays in the prefix, but no longer counts
    // as that field's when overlaps are looked for.
    const uint32_t at = Scratch(level);
    PutUnits(level, at, text);
    Bytes_PutU32(level, 176 + 4 * field, at);
    return at;
}
// Byte offset of cell (x, y) of a field grid.
size_t Cell(const Pair& p, uint32_t x, uint32_t y) { return 512 + (size_t{y} * Bytes_GetU32(p.field, 184) + x) * 128; }
// `offset` counts from the start of the 128-byte cell: 64 and 68 hold the world position, 72 the
// height, 76 the water delta and 80 the flags with the material. On a grid 59 cells wide, cell
// (3,2) starts at 512 + (2 * 59 + 3) * 128 = 16000, so its x is at 16064.
void PutCell(Pair& p, uint32_t x, uint32_t y, uint32_t offset, uint32_t value) { Bytes_PutU32(p.field, Cell(p, x, y) + offset, value); }
// Faction numbers start at 1, and 0 would wrap the subtraction. In each 32-byte record the camera
// is at 0, 4 and 8, the resources at 20 and 24, and the colour offset at 28. The colour is the
// faction number plus that offset: faction 1 with 8 gives 9, too high for an active faction, while
// faction 3 with 12 gives 15, still allowed for an inactive one. Faction 7 with INT32_MAX gives
// 2147483654, which needs more than 32-bit signed arithmetic.
size_t Faction(uint32_t f) { return 512 + 32 * (f - 1); }
// Placements follow the prefix directly and are numbered from 0. Each takes 32 bytes: army id at
// 0, owner at 4, x at 8, y at 12 and rotation at 16.
size_t Placement(const Bytes& level, uint32_t i) { return Bytes_GetU32(level, 220) + 32 * i; }
// Condition 5, which the table edits, is at 896 + 80 = 976. The 64 conditions end at 896 + 64 * 16
// = 1920, exactly where the end triggers begin.
size_t Condition(uint32_t c) { return 896 + 16 * size_t{c}; }
// Keeps the two's complement bits, so -1 is stored as 0xFFFFFFFF. Row positions run downwards from
// 0, which makes negative y values the normal case.
void PutI32(Bytes& b, size_t at, int32_t v) { Bytes_PutU32(b, at, static_cast<uint32_t>(v)); }

// A level rebuilt from the valid spec changed by `edit`.
Pair WithSpec(const std::function<void(LevelFileSpec&)>& edit, const FieldFileSpec& field = CustomMapField_ValidSpec()) {
    // Edits made on the spec go through the writer, which lays out sizes, offsets and lists anew.
    // The result is consistent apart from the changed value; a patch on the finished bytes would
    // often break a size rule first and give a different message.
    LevelFileSpec spec = CustomMapLevel_ValidSpec(kScratch);
    edit(spec);
    return {LevelFile_Write(spec), FieldFile_Build(field)};
}

// A level whose prefix has exactly `prefix` bytes.
Pair WithPrefix(uint32_t prefix) {
    // The unpadded prefix is measured by writing a level once with no scratch area; the difference
    // becomes the padding. `prefix` must not be smaller than that base, since the unsigned
    // subtraction would wrap.
    const uint32_t base = Bytes_GetU32(LevelFile_Write(CustomMapLevel_ValidSpec(0)), 220);
    return WithSpec([&](LevelFileSpec& s) { s.prefixPadding = prefix - base; });
}

// Changes the count and the file size together, so that 1025 placements fail on the limit of 1024
// and not on a size mismatch.
Pair WithPlacements(uint32_t count) {
    return WithSpec([&](LevelFileSpec& s) {
        // Each value is the last one accepted: in the table, id 856, owner 8 and rotation 65536
        // fail, and the position is the last cell of a 59x59 grid. The 1024-placement case thus
        // covers these upper ends as well.
        s.placements.assign(count, {855, 7, FieldLattice_X(58, 58), FieldLattice_Y(58), 65535});
    });
}

}  // namespace

TEST(LevelCheck, ValidPairPasses) {
    EXPECT_EQ(Check(ValidPair()), "");
    // 139 is the largest side allowed. The level is the one made for 59x59: its placements and
    // cameras also lie within the larger grid, so it needs no change.
    EXPECT_EQ(Check({LevelFile_Write(CustomMapLevel_ValidSpec(kScratch)), FieldFile_Build(CustomMapField_ValidSpec(139, 139))}),
              "");
}

// Each row applies one edit to a fresh valid pair and compares the whole message. Where an edit
// could break several rules, the expected text also fixes which of them is reported, so reordering
// the checks can fail rows whose rule still works.
TEST(LevelCheck, SingleMutationTable) {
    // `expected` receives the pair after the edit, because many messages quote offsets or sizes
    // that depend on how the writer laid out the level.
    struct Case {
        const char* name;
        std::function<void(Pair&)> edit;
        std::function<std::string(const Pair&)> expected;  // "" passes
    };
    auto same = [](std::string text) { return [text](const Pair&) { return text; }; };
    auto pass = same("");
    // Rebuilds only the field image and leaves the level as it was, so sides, file size and
    // allocation size can each be made wrong through the spec.
    auto fieldSpec = [](std::function<void(FieldFileSpec&)> edit) {
        return [edit](Pair& p) {
            FieldFileSpec spec = CustomMapField_ValidSpec();
            edit(spec);
            p.field = FieldFile_Build(spec);
        };
    };
    // Replaces the whole pair, with the field image built again from its valid spec, so this
    // helper cannot be combined with an earlier field edit.
    auto levelSpec = [](std::function<void(LevelFileSpec&)> edit) {
        return [edit](Pair& p) { p = WithSpec(edit); };
    };
    auto cell = [](uint32_t x, uint32_t y, uint32_t offset, uint32_t value) {
        return [=](Pair& p) { PutCell(p, x, y, offset, value); };
    };
    // For words at a fixed offset in the level, which can be computed while the table is built.
    // Offsets that depend on the level's layout need a lambda that reads them from the pair.
    auto word = [](size_t at, uint32_t value) { return [=](Pair& p) { Bytes_PutU32(p.level, at, value); }; };
    // The length cases count every unit before the terminator: "level\" has 6, so 114 more give
    // 120, the longest accepted, and 115 give 121.
    auto repoint = [](uint32_t field, std::u16string text) {
        return [=](Pair& p) { RepointPath(p.level, field, text); };
    };
    // The expected line of a path field pointed at the scratch area.
    auto atScratch = [](const char* format) {
        return [format](const Pair& p) { return CustomMapFmt(format, Scratch(p.level)); };
    };
    // Overwrites one word of a placement. Rotations pass from -65536 to 65535, so -65537, stored
    // as 0xFFFEFFFF, is the first to fail at the lower end. Ids are compared and printed unsigned:
    // 0x80000001 appears as 2147483649.
    auto placement = [](uint32_t i, size_t offset, uint32_t value) {
        return [=](Pair& p) { Bytes_PutU32(p.level, Placement(p.level, i) + offset, value); };
    };
    // Sets both coordinates, since whether an x lies on the grid depends on the row: each row is
    // shifted by 1152 against the one before it.
    auto position = [](int32_t x, int32_t y) {
        return [=](Pair& p) {
            PutI32(p.level, Placement(p.level, 1) + 8, x);
            PutI32(p.level, Placement(p.level, 1) + 12, y);
        };
    };
    // The far x of 2148559 times the row step 1999 is 2^32 + 2145. A check that multiplied in 32
    // bits would see only 2145 and take the point for one near the first cell, so its rejection
    // shows that the arithmetic is wide enough.
    auto outside = [](int32_t x, int32_t y) { return CustomMapFmt("lev: placement 1 at (%d, %d) outside the 59x59 grid", x, y); };
    // Writes kind 26 into the first byte of condition 5 and the tokens behind it. There is room
    // for 15 tokens; a sixteenth would land in condition 6. Tokens 0 to 63 refer to conditions,
    // 252 ends the expression and 253 to 255 are operators. What follows the end is ignored, which
    // is why a trailing 200 passes.
    auto expression = [](std::vector<uint8_t> tokens) {
        return [tokens](Pair& p) {
            // Clearing the record removes the valid spec's values. The zero tokens left behind are
            // references to condition 0 and not an end, so an expression without 252 is read to
            // the last byte and then fails.
            std::memset(&p.level[Condition(5)], 0, 16);
            p.level[Condition(5)] = 26;
            for (size_t i = 0; i < tokens.size(); ++i) p.level[Condition(5) + 1 + i] = tokens[i];
        };
    };
    // Edits end trigger 3, whose 8 bytes start at 1920 + 24 = 1944. The arguments follow the byte
    // order, movie before condition, while the message names the condition first. With state 0 the
    // other bytes are not checked, so 99 in all of them passes.
    auto trigger = [](uint8_t state, uint8_t faction, uint8_t movie, uint8_t condition) {
        return [=](Pair& p) {
            p.level[1920 + 8 * 3] = state;
            p.level[1920 + 8 * 3 + 4] = faction;
            p.level[1920 + 8 * 3 + 5] = movie;
            p.level[1920 + 8 * 3 + 6] = condition;
        };
    };
    // The last cell's x is 58 * 2305 + 58 * 1152 = 200506; a camera may lie 262144 beyond that,
    // which gives 462650. The lower x limit is -262144, measured from the first column.
    const int64_t maxCameraX = 58 * 2305 + 58 * 1152 + 262144;
    // The 512-byte header takes as much room as 4 cells, hence the + 4: 3485 * 128 = 446080 bytes.
    const uint32_t fieldBytes = (59 * 59 + 4) * 128;
    // Most limits have a row on either side: height 131072 passes, 131073 fails. INT32_MIN has its
    // own rows because it has no positive counterpart, so a range test by absolute value would go
    // wrong there. Magic numbers are printed as little-endian words: 'F', 'l', 'd' and a zero byte
    // read as 0x00646C46. The valid grid's material flags 0x00000003 name materials 0 and 1, so
    // material 2 fails although it is below 26.
    const Case cases[] = {
        // Field grid header.
        {"field cut below the header", [](Pair& p) { p.field.resize(511); },
         same("fld: 511 bytes, shorter than the 0x200-byte header")},
        {"field magic", [](Pair& p) { p.field[0] = 'F'; }, same("fld: bad magic 0x00646C46")},
        {"field converter", [](Pair& p) { Bytes_PutU32(p.field, 12, 0x60007); }, same("fld: converter version 0x00060007")},
        {"field format version", [](Pair& p) { Bytes_PutU32(p.field, 8, 2); }, same("fld: format version 2")},
        {"sides 60", fieldSpec([](FieldFileSpec& s) { s.width = s.height = 60; }),
         same("fld: grid 60x60, sides must be 4k+3 in 59..139")},
        {"sides 63 x 143", fieldSpec([](FieldFileSpec& s) { s.width = 63, s.height = 143; }),
         same("fld: grid 63x143, sides must be 4k+3 in 59..139")},
        {"side 55", fieldSpec([](FieldFileSpec& s) { s.height = 55; }), same("fld: grid 59x55, sides must be 4k+3 in 59..139")},
        {"one cell more", fieldSpec([](FieldFileSpec& s) { s.sizeChange = 128; }),
         same(CustomMapFmt("fld: %u bytes, a 59x59 grid needs %u", fieldBytes + 128, fieldBytes))},
        {"one byte short", fieldSpec([](FieldFileSpec& s) { s.sizeChange = -1; }),
         same(CustomMapFmt("fld: %u bytes, a 59x59 grid needs %u", fieldBytes - 1, fieldBytes))},
        {"allocation size", fieldSpec([](FieldFileSpec& s) { s.assetSize = 5; }),
         same(CustomMapFmt("fld: allocation size 5 != file size %u", fieldBytes))},
        {"material flags bit 26", fieldSpec([](FieldFileSpec& s) { s.materialFlags = 0x04000003; }),
         same("fld: material flags 0x04000003 name materials above 25")},
        {"material flags all 26", fieldSpec([](FieldFileSpec& s) { s.materialFlags = 0x03FFFFFF; }), pass},
        {"runtime flags 1", fieldSpec([](FieldFileSpec& s) { s.runtimeFlags = 1; }), pass},
        {"runtime flags 2", fieldSpec([](FieldFileSpec& s) { s.runtimeFlags = 2; }), same("fld: runtime flags 0x00000002")},
        // Cells.
        {"cell x off the lattice", cell(3, 2, 64, 2305 * 3 + 1152 * 2 + 1), same("fld: cell (3,2) world position not on the grid lattice")},
        {"cell y off the lattice", cell(58, 58, 68, 0), same("fld: cell (58,58) world position not on the grid lattice")},
        {"height 131072", cell(5, 4, 72, 131072), pass},
        {"height -131072", cell(5, 4, 72, static_cast<uint32_t>(-131072)), pass},
        {"height 131073", cell(5, 4, 72, 131073),
         same("fld: cell (5,4) height 131073 / water delta 0 outside +-131072 / +-524288 (Q12)")},
        {"height INT32_MIN", cell(5, 4, 72, 0x80000000u),
         same("fld: cell (5,4) height -2147483648 / water delta 0 outside +-131072 / +-524288 (Q12)")},
        {"water 524288", cell(6, 4, 76, 524288), pass},
        {"water -524288", cell(6, 4, 76, static_cast<uint32_t>(-524288)), pass},
        {"water 524289", cell(6, 4, 76, 524289),
         same("fld: cell (6,4) height 214 / water delta 524289 outside +-131072 / +-524288 (Q12)")},
        {"water -524289", cell(6, 4, 76, static_cast<uint32_t>(-524289)),
         same("fld: cell (6,4) height 214 / water delta -524289 outside +-131072 / +-524288 (Q12)")},
        {"flag bit 16", cell(7, 1, 80, 0x00010001), same("fld: cell (7,1) unknown flag bits 0x00010000")},
        {"flag bit 26", cell(7, 1, 80, 0x04000001), same("fld: cell (7,1) unknown flag bits 0x04000000")},
        {"flag bits 27 and 31", cell(7, 1, 80, 0x88000001), pass},
        {"material 26", cell(2, 2, 80, 26), same("fld: cell (2,2) material 26 not in the material flags 0x00000003")},
        {"material 2 not flagged", cell(2, 2, 80, 2), same("fld: cell (2,2) material 2 not in the material flags 0x00000003")},
        {"runtime +0x68", cell(1, 9, 104, 1), same("fld: cell (1,9) runtime field +0x68 not zero")},
        {"runtime +0x70", cell(1, 9, 112, 1), same("fld: cell (1,9) runtime field +0x70 not zero")},
        {"runtime +0x74", cell(1, 9, 116, 1), same("fld: cell (1,9) runtime field +0x74 not zero")},
        {"runtime +0x7C", cell(1, 9, 124, 1), same("fld: cell (1,9) runtime field +0x7C not zero")},
        {"cell +0x6C is not checked", cell(1, 9, 108, 1), pass},
        // Level header, prefix and placements count.
        {"level cut below the fixed part", [](Pair& p) { p.level.resize(2047); },
         same("lev: 2047 bytes, shorter than the 0x800-byte fixed part")},
        {"level magic", [](Pair& p) { p.level[2] = 'V'; }, same("lev: bad magic 0x0056656C")},
        {"level converter", word(12, 0x70002), same("lev: converter version 0x00070002")},
        {"level format version", word(8, 0), same("lev: format version 0")},
        {"level allocation size", word(4, 7),
         [](const Pair& p) { return CustomMapFmt("lev: allocation size 7 != file size %zu", p.level.size()); }},
        {"prefix 2047", word(220, 2047), same("lev: prefix size 0x7FF not a multiple of 4 in 0x800..0x10000")},
        {"prefix 2048",
         [](Pair& p) {
             // Cuts the level to its fixed part. The allocation size, placement count and prefix
             // size have to follow, or a size rule would answer first. That leaves the range for
             // paths empty, 0x800..0x800, and the first path field is the one reported.
             p.level.resize(2048);
             Bytes_PutU32(p.level, 4, 2048);
             Bytes_PutU32(p.level, 216, 0);
             Bytes_PutU32(p.level, 220, 2048);
         },
         same("field grid path offset 0x800 outside 0x800..0x800")},
        {"prefix 65536", [](Pair& p) { p = WithPrefix(65536); }, pass},
        {"prefix 65540", [](Pair& p) { p = WithPrefix(65540); }, same("lev: prefix size 0x10004 not a multiple of 4 in 0x800..0x10000")},
        {"prefix 0x802", word(220, 0x802), same("lev: prefix size 0x802 not a multiple of 4 in 0x800..0x10000")},
        {"1024 placements", [](Pair& p) { p = WithPlacements(1024); }, pass},
        {"1025 placements", [](Pair& p) { p = WithPlacements(1025); }, same("lev: 1025 placements, at most 1024")},
        {"placements and size disagree", word(216, 3),
         [](const Pair& p) {
             // Only the count was changed, so prefix and file size are still the valid level's. In
             // the next row 0x08000000 placements of 0x20 bytes make exactly 2^32, which a 32-bit
             // sum would lose, leaving just the prefix; the limit on the count is what reports it.
             return CustomMapFmt("lev: prefix 0x%X + 3 placements * 0x20 != file size %zu", Bytes_GetU32(p.level, 220),
                                 p.level.size());
         }},
        {"placement count 0x08000000 (sum past 32 bits)", word(216, 0x08000000), same("lev: 134217728 placements, at most 1024")},
        // Path fields.
        {"path offset odd", [](Pair& p) { Bytes_PutU32(p.level, 176, PathAt(p.level, 0) + 1); },
         [](const Pair& p) { return CustomMapFmt("field grid path offset 0x%X is odd", PathAt(p.level, 0)); }},
        {"path offset in the fixed part", word(180, 0x700), [](const Pair& p) {
             // 0x700 lies among the conditions, below the 0x800 where strings may start. The upper
             // end depends on the writer's layout and is read from the level.
             return CustomMapFmt("ground texture path offset 0x700 outside 0x800..0x%X", Bytes_GetU32(p.level, 220));
         }},
        {"path offset at the prefix", [](Pair& p) { Bytes_PutU32(p.level, 184, Bytes_GetU32(p.level, 220)); },
         [](const Pair& p) {
             // An offset equal to the prefix size already points at the first placement, so the
             // upper end of the range is exclusive.
             const uint32_t prefix = Bytes_GetU32(p.level, 220);
             return CustomMapFmt("surface texture path offset 0x%X outside 0x800..0x%X", prefix, prefix);
         }},
        {"path unterminated",
         [](Pair& p) {
             // The scratch area is the last part of the prefix, so filling it to the end leaves no
             // zero before the placements. The search for the terminator has to stop at the prefix
             // and must not accept a zero found behind it.
             const uint32_t prefix = Bytes_GetU32(p.level, 220);
             for (uint32_t at = Scratch(p.level); at < prefix; at += 2) PutUnits(p.level, at, u"a");
             Bytes_PutU32(p.level, 188, Scratch(p.level));
         },
         atScratch("sky texture path at 0x%X not terminated")},
        {"path without room",
         [](Pair& p) {
             // The string has 7 units, which with the terminator fill these 16 bytes exactly. It
             // is therefore terminated inside the prefix and fails only because a full stop and
             // three letters would no longer fit.
             const uint32_t at = Bytes_GetU32(p.level, 220) - 16;
             PutUnits(p.level, at, u"level\\a");
             Bytes_PutU32(p.level, 176, at);
         },
         [](const Pair& p) {
             return CustomMapFmt("field grid path at 0x%X has no room for its extension", Bytes_GetU32(p.level, 220) - 16);
         }},
        {"path with exactly its room",
         [](Pair& p) {
             // 24 bytes are 12 units: 7 for the string and 5 for the full stop, the extension and
             // the terminator. One unit less would be refused.
             const uint32_t at = Bytes_GetU32(p.level, 220) - 24;
             PutUnits(p.level, at, u"level\\a");
             Bytes_PutU32(p.level, 176, at);
         },
         pass},
        {"path of length 0", repoint(0, u""), same("field grid path length 0 outside 1..120")},
        {"path of length 120", repoint(0, u"level\\" + std::u16string(114, u'a')), pass},
        {"path of length 121", repoint(0, u"level\\" + std::u16string(115, u'a')), same("field grid path length 121 outside 1..120")},
        {"path with a full stop", repoint(0, u"level\\map.fld"), atScratch("field grid path at 0x%X: character 0x2E not allowed")},
        {"path with 0xD7", repoint(1, u"gfx\\a\u00D7"), atScratch("ground texture path at 0x%X: character 0xD7 not allowed")},
        {"path with 0xF7", repoint(1, u"gfx\\a\u00F7"), atScratch("ground texture path at 0x%X: character 0xF7 not allowed")},
        {"path with 0xE9", repoint(1, u"gfx\\caf\u00E9"), pass},
        {"path with 0x7F", repoint(1, u"gfx\\a\u007F"), atScratch("ground texture path at 0x%X: character 0x7F not allowed")},
        {"path with 0x100", repoint(1, u"gfx\\a\u0100"), atScratch("ground texture path at 0x%X: character 0x100 not allowed")},
        {"path with a slash", repoint(1, u"gfx/a"), atScratch("ground texture path at 0x%X: character 0x2F not allowed")},
        {"question mark in a texture", repoint(2, u"gfx\\a?"), atScratch("surface texture path at 0x%X: character 0x3F not allowed")},
        {"question mark in the sound", repoint(8, u"sound\\loop?"), pass},
        {"leading backslash", repoint(0, u"\\level\\a"), atScratch("field grid path at 0x%X: leading or doubled backslash")},
        {"doubled backslash", repoint(0, u"level\\\\a"), atScratch("field grid path at 0x%X: leading or doubled backslash")},
        {"trailing backslash", repoint(0, u"level\\a\\"), atScratch("field grid path at 0x%X ends in a backslash")},
        {"level\\ alone", repoint(0, u"level\\"), atScratch("field grid path at 0x%X ends in a backslash")},
        {"LEVEL\\MAP01", repoint(0, u"LEVEL\\MAP01"), pass},
        {"level without its backslash", repoint(0, u"levelmap"), atScratch("field grid path at 0x%X must start with level\\")},
        {"field grid under gfx", repoint(0, u"gfx\\map"), atScratch("field grid path at 0x%X must start with level\\")},
        {"technology under engine", repoint(9, u"Engine\\tech"), pass},
        {"technology under gfx", repoint(9, u"gfx\\tech"), atScratch("technology path at 0x%X must start with engine\\ or level\\")},
        {"two fields on one string", [](Pair& p) { Bytes_PutU32(p.level, 184, PathAt(p.level, 1)); },
         [](const Pair& p) {
             // The surface texture field was pointed at the ground texture's string, so both
             // offsets are the same. Each path is valid by itself; sharing the string is what
             // counts as an overlap.
             return CustomMapFmt("lev: surface texture at 0x%X overlaps ground texture at 0x%X", PathAt(p.level, 1),
                                 PathAt(p.level, 1));
         }},
        {"a field inside another's room",
         [](Pair& p) {
             const uint32_t at = Scratch(p.level);
             // GCC 12 reads the standard library's appending of a literal to a string as
             // a write past its end; the string grows to fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
             PutUnits(p.level, at, u"flm\\m");
#pragma GCC diagnostic pop
             // The first string takes 5 units and a terminator, 12 bytes, so this one starts right
             // behind it and the texts do not touch. The movie path's room, however, is 5 + 5
             // units or 20 bytes, and the technology path begins inside it.
             PutUnits(p.level, at + 12, u"level\\t");
             Bytes_PutU32(p.level, 204, at);
             Bytes_PutU32(p.level, 212, at + 12);
         },
         [](const Pair& p) {
             return CustomMapFmt("lev: technology at 0x%X overlaps movie at 0x%X", Scratch(p.level) + 12, Scratch(p.level));
         }},
        // File lists.
        {"list of 64 files", levelSpec([](LevelFileSpec& s) { s.shotList.assign(64, u"sht\\a"); }), pass},
        {"list of 65 files", word(224 + 8 * 2, 65), same("lev: EFF list has 65 files, at most 64")},
        {"list in the fixed part", word(228, 0x7C0), [](const Pair& p) {
             // The file lists are pairs of count and offset from 224 on, so the ARM list's offset
             // is at 228, the MDL list's at 236 and the EFF list's at 244. Each file has a slot of
             // 0x40 bytes. This one-file list ends exactly at 0x800 and fails because its start is
             // in the fixed part.
             return CustomMapFmt("lev: ARM list 0x7C0..0x800 outside 0x800..0x%X", Bytes_GetU32(p.level, 220));
         }},
        {"list at an odd offset", [](Pair& p) { Bytes_PutU32(p.level, 228, Scratch(p.level) + 1); },
         [](const Pair& p) {
             // The slot lies wholly inside the prefix, so the odd offset alone is what fails,
             // reported with the same text as a range error.
             return CustomMapFmt("lev: ARM list 0x%X..0x%X outside 0x800..0x%X", Scratch(p.level) + 1, Scratch(p.level) + 65,
                                 Bytes_GetU32(p.level, 220));
         }},
        {"list past the prefix", [](Pair& p) { Bytes_PutU32(p.level, 236, Bytes_GetU32(p.level, 220) - 32); },
         [](const Pair& p) {
             // The list starts 32 bytes before the end of the prefix and its single slot has 64,
             // so the second half would reach into the placements.
             const uint32_t prefix = Bytes_GetU32(p.level, 220);
             return CustomMapFmt("lev: MDL list 0x%X..0x%X outside 0x800..0x%X", prefix - 32, prefix + 32, prefix);
         }},
        {"list end past 32 bits", [](Pair& p) {
             // 64 is still an accepted count, so the check goes on to the range. 64 slots take
             // 0x1000 bytes, which puts the end at 0x100000F00; a 32-bit sum would wrap to 0xF00
             // and look like a low offset.
             Bytes_PutU32(p.level, 224, 64);
             Bytes_PutU32(p.level, 228, 0xFFFFFF00u);
         }, [](const Pair& p) {
             return CustomMapFmt("lev: ARM list 0xFFFFFF00..0x100000F00 outside 0x800..0x%X", Bytes_GetU32(p.level, 220));
         }},
        {"list slot with a bad prefix", levelSpec([](LevelFileSpec& s) { s.effectList = {u"gfx\\boom"}; }),
         [](const Pair& p) {
             // The list has one file, so the bad slot starts at the list's own offset.
             return CustomMapFmt("EFF list path at 0x%X must start with eff\\ or level\\", Bytes_GetU32(p.level, 244));
         }},
        {"list slot of 27 units", levelSpec([](LevelFileSpec& s) { s.armyList = {u"arm\\" + std::u16string(23, u'x')}; }), pass},
        {"list slot of 28 units", levelSpec([](LevelFileSpec& s) { s.armyList = {u"arm\\" + std::u16string(24, u'x')}; }),
         [](const Pair& p) {
             // A slot holds 32 units. "arm\" with 23 letters has 27 and fits with the 5 for full
             // stop, extension and terminator; with 24 letters it would need 33.
             return CustomMapFmt("ARM list path at 0x%X has no room for its extension", Bytes_GetU32(p.level, 228));
         }},
        {"list over a path", [](Pair& p) { Bytes_PutU32(p.level, 228, PathAt(p.level, 9)); },
         [](const Pair& p) {
             // Lists and single paths take part in the same overlap test, so a list slot laid over
             // a path field's string is refused like two paths on one string.
             return CustomMapFmt("lev: ARM list at 0x%X overlaps technology at 0x%X", PathAt(p.level, 9), PathAt(p.level, 9));
         }},
        // Title, factions, cameras, resources, colours.
        {"title 207", word(368, 207), pass},
        {"title 208", word(368, 208), same("lev: title text index 208, at most 207")},
        {"assignable 0", word(784, 0), same("lev: faction counts assignable 0 / active 2, need 1 <= assignable <= active <= 7")},
        {"assignable above active", word(784, 3), same("lev: faction counts assignable 3 / active 2, need 1 <= assignable <= active <= 7")},
        {"active 7", word(788, 7), pass},
        {"active 8", word(788, 8), same("lev: faction counts assignable 2 / active 8, need 1 <= assignable <= active <= 7")},
        {"camera x lowest", word(Faction(3), static_cast<uint32_t>(-262144)), pass},
        {"camera x below", word(Faction(3), static_cast<uint32_t>(-262145)), same("lev: faction 3 start camera far outside the map")},
        {"camera x highest", word(Faction(3), static_cast<uint32_t>(maxCameraX)), pass},
        {"camera x above", word(Faction(3), static_cast<uint32_t>(maxCameraX + 1)), same("lev: faction 3 start camera far outside the map")},
        {"camera x INT32_MIN", word(Faction(4), 0x80000000u), same("lev: faction 4 start camera far outside the map")},
        {"camera y lowest", word(Faction(2) + 4, static_cast<uint32_t>(-58 * 1999 - 262144)), pass},
        {"camera y below", word(Faction(2) + 4, static_cast<uint32_t>(-58 * 1999 - 262145)), same("lev: faction 2 start camera far outside the map")},
        {"camera y above", word(Faction(2) + 4, 262145), same("lev: faction 2 start camera far outside the map")},
        {"camera height highest", word(Faction(7) + 8, 1048576), pass},
        {"camera height above", word(Faction(7) + 8, 1048577), same("lev: faction 7 start camera far outside the map")},
        {"camera height INT32_MIN", word(Faction(7) + 8, 0x80000000u), same("lev: faction 7 start camera far outside the map")},
        {"resources 16000000", word(Faction(1) + 20, 16000000), pass},
        {"resources 16000001", word(Faction(2) + 24, 16000001), same("lev: faction 2 start resources above 1000000")},
        {"active colour 8", word(Faction(1) + 28, 7), pass},
        {"active colour 9", word(Faction(1) + 28, 8), same("lev: faction 1 colour offset 8 gives colour 9 outside 1..8")},
        {"active colour 0", word(Faction(2) + 28, static_cast<uint32_t>(-2)), same("lev: faction 2 colour offset -2 gives colour 0 outside 1..8")},
        {"inactive colour 0", word(Faction(3) + 28, static_cast<uint32_t>(-3)), pass},
        {"inactive colour 15", word(Faction(3) + 28, 12), pass},
        {"inactive colour 16", word(Faction(3) + 28, 13), same("lev: faction 3 colour offset 13 gives colour 16 outside 0..15")},
        {"inactive colour -1", word(Faction(3) + 28, static_cast<uint32_t>(-4)), same("lev: faction 3 colour offset -4 gives colour -1 outside 0..15")},
        {"colour offset INT32_MAX", word(Faction(7) + 28, 0x7FFFFFFFu),
         same("lev: faction 7 colour offset 2147483647 gives colour 2147483654 outside 0..15")},
        // Movie, samples.
        {"movie 995", word(804, 995), pass},
        {"movie 996", word(804, 996), same("lev: intro movie id 996, at most 995")},
        {"music 99", word(848, 99), pass},
        {"music 100", word(848, 100), same("lev: music / effect sample number above 99")},
        {"effect 100", word(876, 100), same("lev: music / effect sample number above 99")},
        // Conditions.
        {"kind 26", expression({1, 252}), pass},
        {"kind 26 with its flag bit", [](Pair& p) { p.level[Condition(5)] = 27, p.level[Condition(5) + 1] = 252; }, pass},
        {"kind 28", word(Condition(5), 28), same("script: condition 5 has unknown kind 28")},
        {"kind 27 is 26 with its flag, no end token", word(Condition(5), 27), same("script: condition 5 postfix expression without end token")},
        {"kind 2, operand 7", [](Pair& p) { Bytes_PutU32(p.level, Condition(5), 2), Bytes_PutU32(p.level, Condition(5) + 4, 7); }, pass},
        {"kind 2, operand 8", [](Pair& p) { Bytes_PutU32(p.level, Condition(5), 2), Bytes_PutU32(p.level, Condition(5) + 4, 8); },
         same("script: condition 5 faction operand 8 out of range")},
        {"kind 8, second operand 9", [](Pair& p) { Bytes_PutU32(p.level, Condition(5), 8), Bytes_PutU32(p.level, Condition(5) + 8, 9); },
         same("script: condition 5 faction operand 9 out of range")},
        {"kind 22, second value not an operand", [](Pair& p) { Bytes_PutU32(p.level, Condition(5), 22), Bytes_PutU32(p.level, Condition(5) + 8, 99); }, pass},
        {"kind 20 has no operands", [](Pair& p) { Bytes_PutU32(p.level, Condition(5), 20), Bytes_PutU32(p.level, Condition(5) + 4, 99); }, pass},
        {"postfix references and operators", expression({0, 63, 253, 254, 255, 252, 200}), pass},
        {"postfix operand 64", expression({1, 64, 252}), same("script: condition 5 postfix operand 64 out of range")},
        {"postfix operand 251", expression({251, 252}), same("script: condition 5 postfix operand 251 out of range")},
        {"postfix end at the last byte", expression({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 252}), pass},
        {"postfix without end token", expression({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
         same("script: condition 5 postfix expression without end token")},
        // End triggers.
        {"trigger state 2", trigger(2, 1, 0, 0), same("script: end trigger 3 state flags 2")},
        {"unused trigger with any values", trigger(0, 99, 99, 99), pass},
        {"used trigger at its limits", trigger(1, 7, 7, 63), pass},
        {"used trigger faction 0", trigger(1, 0, 0, 0), same("script: end trigger 3 faction 0 / condition 0 / end movie 0 out of range")},
        {"used trigger faction 8", trigger(1, 8, 0, 0), same("script: end trigger 3 faction 8 / condition 0 / end movie 0 out of range")},
        {"used trigger condition 64", trigger(1, 1, 0, 64), same("script: end trigger 3 faction 1 / condition 64 / end movie 0 out of range")},
        {"used trigger end movie 8", trigger(1, 1, 8, 0), same("script: end trigger 3 faction 1 / condition 0 / end movie 8 out of range")},
        // Placements.
        {"army id 4", placement(1, 0, 4), same("lev: placement 1 has unknown army asset id 4")},
        {"army id 856", placement(0, 0, 856), same("lev: placement 0 has unknown army asset id 856")},
        {"army id 0x80000001", placement(0, 0, 0x80000001u), same("lev: placement 0 has unknown army asset id 2147483649")},
        {"owner 8", placement(1, 4, 8), same("lev: placement 1 owner faction 8 outside 0..7")},
        {"rotation -65536", placement(1, 16, static_cast<uint32_t>(-65536)), pass},
        {"rotation 65535", placement(1, 16, 65535), pass},
        {"rotation 65536", placement(1, 16, 65536), same("lev: placement 1 rotation 0x00010000 is not a 16-bit angle")},
        {"rotation -65537", placement(1, 16, static_cast<uint32_t>(-65537)), same("lev: placement 1 rotation 0xFFFEFFFF is not a 16-bit angle")},
        {"first cell of the first row", position(0, 0), pass},
        {"last cell of the last row", position(FieldLattice_X(58, 58), FieldLattice_Y(58)), pass},
        {"left of the first column", position(-1, 0), same(outside(-1, 0))},
        {"right of the last column", position(58 * 2305 + 1, 0), same(outside(58 * 2305 + 1, 0))},
        {"below the last row", position(FieldLattice_X(58, 0), FieldLattice_Y(58) - 1), same(outside(FieldLattice_X(58, 0), FieldLattice_Y(58) - 1))},
        {"above the first row", position(0, 1), same(outside(0, 1))},
        {"far x that wraps into the grid in 32 bits", position(2148559, 0), same(outside(2148559, 0))},
        {"x INT32_MAX", position(INT32_MAX, 0), same(outside(INT32_MAX, 0))},
        {"x INT32_MIN", position(INT32_MIN, 0), same(outside(INT32_MIN, 0))},
        {"y INT32_MIN", position(INT32_MAX, INT32_MIN), same(outside(INT32_MAX, INT32_MIN))},
        {"y INT32_MAX", position(INT32_MIN, INT32_MAX), same(outside(INT32_MIN, INT32_MAX))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every row, so no edit carries over into the next case.
        Pair p = ValidPair();
        c.edit(p);
        // The expected text is computed after the edit, from the changed pair. A mismatch does not
        // stop the loop, so one run shows every row that fails, each with its name from the trace.
        EXPECT_EQ(Check(p), c.expected(p));
    }
}

// Covers what the table cannot reach through Check: null images, message buffers of different
// sizes or none at all, and the helper that writes the messages.
TEST(LevelCheck, MissingImagesAndMessageBuffer) {
    const Pair p = ValidPair();
    char message[64] = "old";
    EXPECT_FALSE(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), nullptr, 0, message, sizeof message));
    EXPECT_STREQ(message, "fld: no data");
    EXPECT_FALSE(LevelCheck_ValidateFieldGrid(nullptr, 0, p.field.data(), p.field.size(), message, sizeof message));
    EXPECT_STREQ(message, "lev: no data");
    // Here the size is 5 although the pointer is null, so the pointer alone must be enough for the
    // refusal. The 59s are the sides of the grid, given directly because no field image is passed.
    EXPECT_FALSE(LevelCheck_ValidateLevel(nullptr, 5, 59, 59, message, sizeof message));
    EXPECT_STREQ(message, "lev: no data");
    // A passing check clears the buffer.
    EXPECT_TRUE(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), p.field.data(), p.field.size(), message,
                                             sizeof message));
    EXPECT_STREQ(message, "");

    // A copy, because the valid pair is needed again below for the pass without a buffer.
    Pair bad = p;
    Bytes_PutU32(bad.level, 368, 208);
    const std::string full = "lev: title text index 208, at most 207";
    // The message has 38 characters. Capacity 1 holds only the terminator, 10 keeps "lev: titl",
    // 38 loses the last character and 39 is the first to hold the whole text.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{10}, full.size(), full.size() + 1}) {
        SCOPED_TRACE(capacity);
        char cut[64];
        // The marker differs from every character of the message, so bytes that were not written
        // can be told from text.
        std::memset(cut, '#', sizeof cut);
        EXPECT_FALSE(LevelCheck_ValidateFieldGrid(bad.level.data(), bad.level.size(), bad.field.data(),
                                                  bad.field.size(), cut, capacity));
        if (capacity == 0) {
            EXPECT_EQ(cut[0], '#') << "capacity 0 writes nothing";
        } else {
            EXPECT_EQ(std::string(cut), full.substr(0, capacity - 1));
        }
        EXPECT_EQ(cut[capacity + 1], '#') << "nothing written past the capacity";
    }
    // A null buffer must not be written even when a size is given with it, and the result still
    // has to be right: false for the bad level, true for the valid one below.
    EXPECT_FALSE(LevelCheck_ValidateFieldGrid(bad.level.data(), bad.level.size(), bad.field.data(), bad.field.size(),
                                              nullptr, 256));
    EXPECT_TRUE(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), p.field.data(), p.field.size(), nullptr, 0));
    // Returns false after formatting, so a check can write its message and fail in a single return
    // statement.
    EXPECT_FALSE(LevelCheck_Report(message, sizeof message, "%s %u", "x", 5u));
    EXPECT_STREQ(message, "x 5");
}

TEST(LevelCheck, ArmyIdRanges) {
    // Both ends of every range pass; the ids around them do not, where no
    // range touches them.
    for (const LevelCheckIdRange& r : kLevelCheckArmyIds) {
        // `first` and `last` both belong to the range; treating either end as exclusive would fail
        // here.
        EXPECT_TRUE(LevelCheck_IsArmyId(r.first)) << r.first;
        EXPECT_TRUE(LevelCheck_IsArmyId(r.last)) << r.last;
    }
    // 65537 has 1 in its low 16 bits, so an id narrowed to 16 bits before the lookup would pass
    // for id 1.
    for (uint32_t id : {0u, 4u, 9u, 20u, 51u, 241u, 243u, 245u, 804u, 809u, 812u, 856u, 65536u + 1u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(LevelCheck_IsArmyId(id)) << id;
    }
}

// Dirties a valid grid as play would, shows that the check refuses it, saves it through
// FieldGrid_MakeCleanCopy and checks the file against the same level.
TEST(LevelCheck, EditorCleanCopyOfAGridPasses) {
    ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
    Pair p = ValidPair();
    // Run-time state a level in play leaves in its grid.
    Bytes loaded = p.field;
    for (uint32_t y = 0; y < 59; ++y) {
        for (uint32_t x = 0; x < 59; ++x) {
            const size_t at = Cell(p, x, y);
            // Fills bytes 0 to 63 and 84 to 127 of the cell. Bytes 64 to 83 are spared, because
            // position, height, water delta and flags are map data that the copy must keep.
            std::memset(&loaded[at], 0x5A, 64);
            std::memset(&loaded[at + 84], 0x77, 44);
            // The bits are added to the flags word without disturbing the material and flags
            // already in it; overwriting them would destroy data that no clean copy could bring
            // back.
            Bytes_PutU32(loaded, at + 80, Bytes_GetU32(loaded, at + 80) | kFieldCellVisited | 0x00400000);
        }
    }
    Bytes_PutU32(loaded, 176, 0xFFFFFFFFu);
    char message[256];
    // The dirtied grid has to fail first. If it passed, the success at the end would say nothing
    // about the copy.
    ASSERT_FALSE(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), loaded.data(), loaded.size(), message,
                                              sizeof message));
    // A writable array, because mkdtemp replaces the six X in place with the name it chose.
    char folder[] = "/tmp/qorvane-levelcheck-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/copy.fld";
    uint32_t error = 0;
    ASSERT_TRUE(FieldGrid_MakeCleanCopy(reinterpret_cast<FieldGridHeader*>(loaded.data()), &error,
                                        EnginePath(path).c_str()))
        << error;
    // Read into memory before the folder is deleted; the deletion comes before the last check, so
    // a failure there leaves no files behind.
    const Bytes copy = Bytes_ReadFile(path);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), copy.data(), copy.size(), message,
                                             sizeof message))
        << message;
}
