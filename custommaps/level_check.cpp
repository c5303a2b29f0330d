// The strict level and field-grid checks: the message buffer, the path-field
// check, the field grid's header and cells, then the level's fixed part,
// paths, file lists, overlaps, factions, script and placements.
//
// Values are read byte by byte (little-endian), so an image at any address
// and of any size is read only inside its size. Bounds that mix file values
// (the lattice, camera and placement limits, colour sums, list ends) are
// formed in 64 bits.
#include "custommaps/level_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFieldHeaderBytes = 0x200;
constexpr uint32_t kFieldCellBytes = 128;
constexpr uint32_t kFieldMagic = 0x00646C66;  // "fld" and NUL
constexpr uint32_t kFieldConverter = 0x60006;
constexpr uint32_t kSideLow = 59, kSideHigh = 139;
// In Q12 units, where 4096 is 1.0, these are 32.0 for the height and 128.0 for the water delta.
constexpr int32_t kHeightLimit = 131072, kWaterLimit = 524288;
constexpr uint32_t kHighestMaterial = 25;

constexpr uint32_t kLevelFixedBytes = 0x800;
constexpr uint32_t kLevelMagic = 0x0076656C;  // "lev" and NUL
constexpr uint32_t kLevelConverter = 0x70001;
constexpr uint32_t kPrefixHigh = 0x10000;
constexpr uint32_t kMaxPlacements = 1024;
constexpr uint32_t kPlacementBytes = 32;
constexpr uint32_t kPathLongest = 120;
constexpr uint32_t kListSlotBytes = 64;
constexpr uint32_t kListSlotLongest = 32;
constexpr uint32_t kListMaxFiles = 64;
constexpr int kAllListsMaxFiles = 512;
constexpr int64_t kCameraMargin = 262144;
constexpr int64_t kCameraHeightHigh = 1048576;
constexpr uint32_t kMaxResources = 16000000;  // sixteenths: 1,000,000 shown
constexpr uint32_t kMaxTitleIndex = 207;
constexpr uint32_t kMaxMovie = 995;
constexpr uint32_t kMaxSample = 99;

uint32_t u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
char16_t unitAt(const uint8_t* p) { return static_cast<char16_t>(p[0] | p[1] << 8); }

struct PathFieldRule {
    const char* name;
    const char* prefix;
    // A second accepted prefix, or null when `prefix` is the only one.
    const char* otherPrefix;
    // Units that must lie between the end of the text and the limit, the terminating 0 included,
    // so that an extension can be added in place.
    uint32_t room;
    bool question;
};
// The order is part of the format: entry j describes the path whose offset is stored at level byte
// 176 + 4 * j.
constexpr PathFieldRule kPathFields[10] = {
    {"field grid", "level\\", nullptr, 5, false},      {"ground texture", "gfx\\", nullptr, 6, false},
    {"surface texture", "gfx\\", nullptr, 6, false},   {"sky texture", "gfx\\", nullptr, 6, false},
    {"army texture", "gfx\\", nullptr, 6, false},      {"shot texture", "gfx\\", nullptr, 6, false},
    {"effect texture", "gfx\\", nullptr, 6, false},    {"movie", "flm\\", nullptr, 6, false},
    {"sound", "sound\\", nullptr, 6, true},            {"technology", "engine\\", "level\\", 6, false},
};

struct ListRule {
    const char* name;      // in the list messages
    const char* slotName;  // in the slot and overlap messages
    const char* prefix;
};
// The order is part of the format: entry j has its file count at level byte 224 + 8 * j and its
// offset four bytes later.
constexpr ListRule kLists[4] = {
    {"ARM", "ARM list", "arm\\"}, {"MDL", "MDL list", "mdl\\"}, {"EFF", "EFF list", "eff\\"}, {"SHT", "SHT list", "sht\\"}};

// A noted span of the variable area, for the overlap check.
struct Interval {
    // Byte offsets into the level image; `end` is exclusive, so two spans may touch.
    uint32_t start, end;
    const char* name;
};

// Faction operands per condition kind (even kinds 0..26).
uint32_t operandCount(uint32_t kind) {
    // Expects a kind with bit 0 already cleared and at most 26, as LevelCheck_ValidateLevel
    // ensures before it calls.
    if (kind == 8) return 2;
    if (kind == 0 || kind == 20 || kind == 24 || kind == 26) return 0;
    return 1;
}

bool badPathCharacter(char16_t unit, bool question) {
    // Latin-1 letters are allowed; 0xD7 and 0xF7 are the multiplication and division signs in the
    // middle of that range.
    if (unit >= 0xC0 && unit <= 0xFF) return unit == 0xD7 || unit == 0xF7;
    if (unit < 0x20 || unit > 0x7E) return true;
    switch (unit) {
    // Refusing the dot keeps out both a ready-made extension and ".." components. The backslash is
    // absent because it separates components; the caller checks where it stands.
    case u'"': case u'*': case u'.': case u'/': case u':': case u'<': case u'>': case u'|': return true;
    case u'?': return !question;
    default: return false;
    }
}

// Folds ASCII letters only, which is enough for the prefixes, as they are plain lower-case ASCII.
char16_t lowered(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

}  // namespace

// Returns false in every case, so a failing check can report and return in one statement. A null
// or zero-sized buffer drops the text but not the failure, and a text that is too long is cut and
// still terminated.
bool LevelCheck_Report(char* message, size_t capacity, const char* format, ...) {
    if (message == nullptr || capacity == 0) return false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, capacity, format, args);
    va_end(args);
    return false;
}

bool LevelCheck_IsArmyId(uint32_t id) {
    // The ranges include both ends, so a single id is a range whose `first` equals its `last`.
    for (const LevelCheckIdRange& r : kLevelCheckArmyIds) {
        if (id >= r.first && id <= r.last) return true;
    }
    return false;
}

// Checks one path between `offset` and the exclusive `limit`. The caller must ensure that `limit`
// lies inside the image, since the scan relies on it alone. `*end` is set only on success and
// covers the extension's room too, so the overlap check protects those bytes as well.
bool LevelCheck_ValidatePathField(const uint8_t* image, uint32_t offset, uint32_t limit, uint32_t longest,
                                  uint32_t room, const char* prefix, const char* otherPrefix, bool question,
                                  const char* name, uint32_t* end, char* message, size_t capacity) {
    if ((offset & 1) != 0) return LevelCheck_Report(message, capacity, "%s path offset 0x%X is odd", name, offset);
    if (offset < kLevelFixedBytes || offset >= limit) {
        return LevelCheck_Report(message, capacity, "%s path offset 0x%X outside 0x%X..0x%X", name, offset,
                                 kLevelFixedBytes, limit);
    }
    // The offset test above keeps this subtraction from wrapping; an odd byte left before the
    // limit is not counted.
    const uint32_t units = (limit - offset) / 2;
    const uint8_t* path = image + offset;
    uint32_t length = 0;
    while (length < units && unitAt(path + 2 * length) != 0) ++length;
    if (length == units) return LevelCheck_Report(message, capacity, "%s path at 0x%X not terminated", name, offset);
    // A 64-byte list slot has 32 units, so with a room of 5 the text can have 27: 32 - 27 = 5
    // passes, 32 - 28 = 4 fails.
    if (units - length < room) {
        return LevelCheck_Report(message, capacity, "%s path at 0x%X has no room for its extension", name, offset);
    }
    if (length < 1 || length > longest) {
        return LevelCheck_Report(message, capacity, "%s path length %u outside 1..%u", name, length, longest);
    }
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t unit = unitAt(path + 2 * i);
        if (badPathCharacter(unit, question)) {
            return LevelCheck_Report(message, capacity, "%s path at 0x%X: character 0x%X not allowed", name, offset,
                                     static_cast<uint32_t>(unit));
        }
        // The test for i == 0 comes first so that the unit before the path is not read.
        if (unit == u'\\' && (i == 0 || unitAt(path + 2 * (i - 1)) == u'\\')) {
            return LevelCheck_Report(message, capacity, "%s path at 0x%X: leading or doubled backslash", name,
                                     offset);
        }
    }
    // The length is at least 1 here, so the last unit exists.
    if (unitAt(path + 2 * (length - 1)) == u'\\') {
        return LevelCheck_Report(message, capacity, "%s path at 0x%X ends in a backslash", name, offset);
    }
    auto startsWith = [&](const char* wanted) {
        const size_t n = std::strlen(wanted);
        // The path must go on after the prefix; the prefix by itself names no file. Only the path
        // is folded, so `wanted` has to be lower case already.
        if (length <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (lowered(unitAt(path + 2 * i)) != static_cast<unsigned char>(wanted[i])) return false;
        }
        return true;
    };
    if (!startsWith(prefix) && (otherPrefix == nullptr || !startsWith(otherPrefix))) {
        return LevelCheck_Report(message, capacity, "%s path at 0x%X must start with %s%s%s", name, offset, prefix,
                                 otherPrefix != nullptr ? " or " : "", otherPrefix != nullptr ? otherPrefix : "");
    }
    *end = offset + 2 * (length + room);
    return true;
}

bool LevelCheck_ValidateFieldGrid(const void* level, size_t levelSize, const void* field, size_t fieldSize,
                                  char* message, size_t capacity) {
    // An empty message after a failure would tell the caller that no reason was given, so text
    // from an earlier use must not remain.
    if (message != nullptr && capacity != 0) message[0] = 0;
    const uint8_t* f = static_cast<const uint8_t*>(field);
    if (f == nullptr) return LevelCheck_Report(message, capacity, "fld: no data");
    const unsigned long long size = fieldSize;
    // Each header read below relies on this size test, so it has to come first.
    if (fieldSize < kFieldHeaderBytes) {
        return LevelCheck_Report(message, capacity, "fld: %llu bytes, shorter than the 0x%X-byte header", size,
                                 kFieldHeaderBytes);
    }
    if (u32(f) != kFieldMagic) return LevelCheck_Report(message, capacity, "fld: bad magic 0x%08X", u32(f));
    if (u32(f + 12) != kFieldConverter) {
        return LevelCheck_Report(message, capacity, "fld: converter version 0x%08X", u32(f + 12));
    }
    if (u32(f + 8) != 1) return LevelCheck_Report(message, capacity, "fld: format version %u", u32(f + 8));
    const uint32_t w = u32(f + 184), h = u32(f + 188);
    // Sides run 59, 63, 67 and so on up to 139, which is 4 * 34 + 3.
    auto goodSide = [](uint32_t side) { return side >= kSideLow && side <= kSideHigh && side % 4 == 3; };
    if (!goodSide(w) || !goodSide(h)) {
        return LevelCheck_Report(message, capacity, "fld: grid %ux%u, sides must be 4k+3 in %u..%u", w, h, kSideLow,
                                 kSideHigh);
    }
    // The 0x200-byte header takes the space of four 128-byte cells, hence the + 4. A 59x59 grid
    // needs (3481 + 4) * 128 = 446080 bytes. The exact match below lets the cell loop run without
    // testing the size again.
    const unsigned long long needed = (static_cast<unsigned long long>(w) * h + 4) * kFieldCellBytes;
    if (size != needed) {
        return LevelCheck_Report(message, capacity, "fld: %llu bytes, a %ux%u grid needs %llu", size, w, h, needed);
    }
    if (u32(f + 4) != size) {
        return LevelCheck_Report(message, capacity, "fld: allocation size %u != file size %llu", u32(f + 4), size);
    }
    const uint32_t materials = u32(f + 176);
    // Bit n stands for material n, so shifting out bits 0..25 must leave nothing.
    if ((materials >> (kHighestMaterial + 1)) != 0) {
        return LevelCheck_Report(message, capacity, "fld: material flags 0x%08X name materials above %u", materials,
                                 kHighestMaterial);
    }
    // Only bit 0 may be set in the file.
    if (u32(f + 180) > 1) return LevelCheck_Report(message, capacity, "fld: runtime flags 0x%08X", u32(f + 180));
    const uint8_t* cell = f + kFieldHeaderBytes;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x, cell += kFieldCellBytes) {
            // Each column moves x by 2305; each row moves x by 1152 and y by -1999. Cell (2,1)
            // must therefore be at x = 2 * 2305 + 1152 = 5762, y = -1999. The match is exact, with
            // no tolerance.
            const int64_t wantX = 2305 * int64_t{x} + 1152 * int64_t{y}, wantY = -1999 * int64_t{y};
            if (s32(cell + 64) != wantX || s32(cell + 68) != wantY) {
                return LevelCheck_Report(message, capacity, "fld: cell (%u,%u) world position not on the grid lattice",
                                         x, y);
            }
            const int32_t height = s32(cell + 72), delta = s32(cell + 76);
            if (height < -kHeightLimit || height > kHeightLimit || delta < -kWaterLimit || delta > kWaterLimit) {
                return LevelCheck_Report(message, capacity,
                                         "fld: cell (%u,%u) height %d / water delta %d outside +-%d / +-%d (Q12)", x,
                                         y, height, delta, kHeightLimit, kWaterLimit);
            }
            const uint32_t flags = u32(cell + 80);
            // The mask covers bits 16..26. Bits 8..15 and 27..31 are accepted with any value.
            if ((flags & 0x07FF0000u) != 0) {
                return LevelCheck_Report(message, capacity, "fld: cell (%u,%u) unknown flag bits 0x%08X", x, y,
                                         flags & 0x07FF0000u);
            }
            const uint32_t material = flags & 0xFF;
            // The range test must come first: it keeps the shift count below 32. The second test
            // requires the header's flags to announce each material that a cell uses.
            if (material > kHighestMaterial || (materials >> material & 1) == 0) {
                return LevelCheck_Report(message, capacity, "fld: cell (%u,%u) material %u not in the material flags 0x%08X",
                                         x, y, material, materials);
            }
            // These four cell fields have to be zero in the file; a nonzero value is refused
            // rather than cleared.
            for (uint32_t at : {104u, 112u, 116u, 124u}) {
                if (u32(cell + at) != 0) {
                    return LevelCheck_Report(message, capacity, "fld: cell (%u,%u) runtime field +0x%02X not zero", x,
                                             y, at);
                }
            }
        }
    }
    // The level comes last because its camera and placement limits depend on the grid sides, which
    // are proven by now.
    return LevelCheck_ValidateLevel(level, levelSize, w, h, message, capacity);
}

// Checks the level against a grid of `width` by `height` cells. The order matters: the sizes are
// settled first, then the offsets that rely on them, then the values in the fixed part, and last
// the placements behind the prefix. The first failure ends the check, so one message is reported.
bool LevelCheck_ValidateLevel(const void* level, size_t levelSize, uint32_t width, uint32_t height, char* message,
                              size_t capacity) {
    const uint8_t* l = static_cast<const uint8_t*>(level);
    if (l == nullptr) return LevelCheck_Report(message, capacity, "lev: no data");
    const unsigned long long size = levelSize;
    // The fixed part holds each header, faction, condition and trigger field read below, so those
    // reads need no further size test.
    if (levelSize < kLevelFixedBytes) {
        return LevelCheck_Report(message, capacity, "lev: %llu bytes, shorter than the 0x%X-byte fixed part", size,
                                 kLevelFixedBytes);
    }
    if (u32(l) != kLevelMagic) return LevelCheck_Report(message, capacity, "lev: bad magic 0x%08X", u32(l));
    if (u32(l + 12) != kLevelConverter) {
        return LevelCheck_Report(message, capacity, "lev: converter version 0x%08X", u32(l + 12));
    }
    if (u32(l + 8) != 1) return LevelCheck_Report(message, capacity, "lev: format version %u", u32(l + 8));
    if (u32(l + 4) != size) {
        return LevelCheck_Report(message, capacity, "lev: allocation size %u != file size %llu", u32(l + 4), size);
    }
    // The prefix is the fixed part plus the variable area with the paths and lists; the placements
    // start right after it.
    const uint32_t prefix = u32(l + 220);
    if (prefix < kLevelFixedBytes || prefix > kPrefixHigh || prefix % 4 != 0) {
        return LevelCheck_Report(message, capacity, "lev: prefix size 0x%X not a multiple of 4 in 0x%X..0x%X", prefix,
                                 kLevelFixedBytes, kPrefixHigh);
    }
    const uint32_t placements = u32(l + 216);
    if (placements > kMaxPlacements) {
        return LevelCheck_Report(message, capacity, "lev: %u placements, at most %u", placements, kMaxPlacements);
    }
    // The placements must fill the rest of the file exactly: a prefix of 0x800 with 3 placements
    // gives 2048 + 96 = 2144 bytes. This also bounds each placement read at the end.
    if (uint64_t{prefix} + uint64_t{kPlacementBytes} * placements != size) {
        return LevelCheck_Report(message, capacity, "lev: prefix 0x%X + %u placements * 0x20 != file size %llu",
                                 prefix, placements, size);
    }
    // From here on the prefix lies inside the image.
    Interval intervals[10 + 4];
    // Counts the used entries of `intervals`: one for each of the ten paths and one for each list
    // that is not empty, so 14 are enough.
    uint32_t noted = 0;
    for (uint32_t j = 0; j < 10; ++j) {
        const PathFieldRule& rule = kPathFields[j];
        const uint32_t offset = u32(l + 176 + 4 * j);
        uint32_t end = 0;
        // Passing the prefix size as the limit keeps a path and its extension out of the
        // placements.
        if (!LevelCheck_ValidatePathField(l, offset, prefix, kPathLongest, rule.room, rule.prefix, rule.otherPrefix,
                                          rule.question, rule.name, &end, message, capacity)) {
            return false;
        }
        intervals[noted++] = {offset, end, rule.name};
    }
    uint32_t listed = 0;
    for (uint32_t j = 0; j < 4; ++j) {
        const ListRule& list = kLists[j];
        const uint32_t count = u32(l + 224 + 8 * j), offset = u32(l + 228 + 8 * j);
        // Tested before the count is added to `listed`, so a huge count cannot wrap the sum.
        if (count > kListMaxFiles) {
            return LevelCheck_Report(message, capacity, "lev: %s list has %u files, at most %u", list.name, count,
                                     kListMaxFiles);
        }
        listed += count;
        // An empty list has no span, so its offset is neither checked nor noted.
        if (count == 0) continue;
        // Formed in 64 bits because an offset near 4 GB would wrap in 32 bits and pass the test
        // against the prefix.
        const unsigned long long end = uint64_t{offset} + uint64_t{kListSlotBytes} * count;
        if (offset < kLevelFixedBytes || (offset & 1) != 0 || end > prefix) {
            return LevelCheck_Report(message, capacity, "lev: %s list 0x%X..0x%llX outside 0x%X..0x%X", list.name,
                                     offset, end, kLevelFixedBytes, prefix);
        }
        for (uint32_t slot = 0; slot < count; ++slot) {
            const uint32_t at = offset + kListSlotBytes * slot;
            uint32_t slotEnd = 0;
            // The limit is the slot's own end, so a name must terminate inside its 64 bytes and
            // cannot run into the next slot.
            if (!LevelCheck_ValidatePathField(l, at, at + kListSlotBytes, kListSlotLongest, 5, list.prefix, "level\\",
                                              false, list.slotName, &slotEnd, message, capacity)) {
                return false;
            }
        }
        // The list is noted as one span with its unused slot bytes included. The cast loses
        // nothing, since `end` is at most the prefix size and that is at most 0x10000.
        intervals[noted++] = {offset, static_cast<uint32_t>(end), list.slotName};
    }
    if (listed > static_cast<uint32_t>(kAllListsMaxFiles)) {
        return LevelCheck_Report(message, capacity, "lev: %u listed files, at most %d", listed, kAllListsMaxFiles);
    }
    // Sorted by start (ties in field order); each interval is compared with
    // the one that reaches furthest so far, so one nested in a long earlier
    // interval is found too.
    std::stable_sort(intervals, intervals + noted,
                     [](const Interval& a, const Interval& b) { return a.start < b.start; });
    // Because ends are exclusive, a span 0x800..0x840 followed by one at 0x840 passes, while one
    // starting at 0x83E is reported.
    for (uint32_t i = 1, reach = 0; i < noted; ++i) {
        if (intervals[i].start < intervals[reach].end) {
            return LevelCheck_Report(message, capacity, "lev: %s at 0x%X overlaps %s at 0x%X", intervals[i].name,
                                     intervals[i].start, intervals[reach].name, intervals[reach].start);
        }
        if (intervals[i].end > intervals[reach].end) reach = i;
    }
    // This field lies in bytes 256..511, which CustomMap_CheckProject copies into the check's
    // level record.
    if (u32(l + 368) > kMaxTitleIndex) {
        return LevelCheck_Report(message, capacity, "lev: title text index %u, at most %u", u32(l + 368),
                                 kMaxTitleIndex);
    }
    const uint32_t assignable = u32(l + 784), active = u32(l + 788);
    // Together these tests put both counts in 1..7 and keep the assignable factions within the
    // active ones.
    if (assignable < 1 || assignable > active || active > 7) {
        return LevelCheck_Report(message, capacity,
                                 "lev: faction counts assignable %u / active %u, need 1 <= assignable <= active <= 7",
                                 assignable, active);
    }
    // Signed 64-bit copies: the limits below go negative, which unsigned arithmetic on `width` and
    // `height` would turn into huge values.
    const int64_t w = width, h = height;
    for (uint32_t f = 1; f <= 7; ++f) {
        // Seven records of 32 bytes, with faction 1 at byte 512. Inactive factions are checked as
        // well.
        const uint8_t* s = l + 512 + 32 * (f - 1);
        const int64_t x = s32(s), y = s32(s + 4), z = s32(s + 8);
        // The box reaches from the grid's corners outward by the margin. For a 59x59 grid the
        // largest x is 58 * 2305 + 58 * 1152 + 262144 = 462650 and the lowest y is -58 * 1999 -
        // 262144 = -378086.
        const bool cameraIn = x >= -kCameraMargin && x <= (w - 1) * 2305 + (h - 1) * 1152 + kCameraMargin &&
                              y >= -(h - 1) * 1999 - kCameraMargin && y <= kCameraMargin && z >= -kCameraMargin &&
                              z <= kCameraHeightHigh;
        if (!cameraIn) return LevelCheck_Report(message, capacity, "lev: faction %u start camera far outside the map", f);
        // Read as unsigned, so a negative amount appears as a huge one and is refused too.
        if (u32(s + 20) > kMaxResources || u32(s + 24) > kMaxResources) {
            return LevelCheck_Report(message, capacity, "lev: faction %u start resources above %u", f,
                                     kMaxResources / 16);
        }
        const int32_t offset = s32(s + 28);
        // The file stores the colour relative to the faction number. Offset 5 gives faction 3
        // colour 8, which is allowed; offset 6 gives 9, which passes only if the faction is
        // inactive. The 64-bit sum cannot overflow for extreme offsets.
        const long long colour = static_cast<long long>(f) + offset;
        const long long low = f <= active ? 1 : 0, high = f <= active ? 8 : 15;
        if (colour < low || colour > high) {
            return LevelCheck_Report(message, capacity, "lev: faction %u colour offset %d gives colour %lld outside %lld..%lld",
                                     f, offset, colour, low, high);
        }
    }
    if (u32(l + 804) > kMaxMovie) {
        return LevelCheck_Report(message, capacity, "lev: intro movie id %u, at most %u", u32(l + 804), kMaxMovie);
    }
    // Eight consecutive 32-bit numbers, at bytes 848 to 876.
    for (uint32_t at = 848; at < 880; at += 4) {
        if (u32(l + at) > kMaxSample) {
            return LevelCheck_Report(message, capacity, "lev: music / effect sample number above %u", kMaxSample);
        }
    }
    for (uint32_t c = 0; c < 64; ++c) {
        // The 64 conditions of 16 bytes fill bytes 896..1919, directly before the end triggers.
        const uint8_t* condition = l + 896 + 16 * c;
        // Bit 0 of the kind byte is a separate flag and not part of the kind: 12 and 13 are both
        // checked as kind 12.
        const uint32_t kind = condition[0] & ~1u;
        if (kind > 26) {
            return LevelCheck_Report(message, capacity, "script: condition %u has unknown kind %u", c, kind);
        }
        // The operands are 32-bit values at bytes 4 and 8 of the condition. Kind 26 has none,
        // since its bytes 1..15 hold the expression checked below.
        for (uint32_t k = 0; k < operandCount(kind); ++k) {
            const uint32_t operand = u32(condition + 4 + 4 * k);
            if (operand > 7) {
                return LevelCheck_Report(message, capacity, "script: condition %u faction operand %u out of range", c,
                                         operand);
            }
        }
        if (kind != 26) continue;
        bool ended = false;
        // Token 252 ends the expression and must appear within bytes 1..15; what follows it is not
        // looked at. Tokens below 64 and those from 253 up are accepted, 64..251 are refused.
        for (uint32_t b = 1; b < 16 && !ended; ++b) {
            const uint8_t token = condition[b];
            if (token == 252) {
                ended = true;
            } else if (token >= 64 && token <= 251) {
                return LevelCheck_Report(message, capacity, "script: condition %u postfix operand %u out of range", c,
                                         token);
            }
        }
        if (!ended) {
            return LevelCheck_Report(message, capacity, "script: condition %u postfix expression without end token", c);
        }
    }
    for (uint32_t t = 0; t < 16; ++t) {
        const uint8_t* trigger = l + 1920 + 8 * t;
        if (trigger[0] > 1) {
            return LevelCheck_Report(message, capacity, "script: end trigger %u state flags %u", t, trigger[0]);
        }
        // Only a trigger with state 1 has its other bytes checked; with state 0 they may hold
        // anything. The condition byte ends at 63 because there are 64 conditions.
        if (trigger[0] == 1 && (trigger[4] < 1 || trigger[4] > 7 || trigger[6] > 63 || trigger[5] > 7)) {
            return LevelCheck_Report(message, capacity,
                                     "script: end trigger %u faction %u / condition %u / end movie %u out of range", t,
                                     trigger[4], trigger[6], trigger[5]);
        }
    }
    const int64_t lastX = (w - 1) * 4607695;  // 2305 x 1999 per column
    for (uint32_t i = 0; i < placements; ++i) {
        // Stays inside the image because the prefix and the placement count were matched to the
        // file size above.
        const uint8_t* p = l + prefix + kPlacementBytes * i;
        if (!LevelCheck_IsArmyId(u32(p))) {
            return LevelCheck_Report(message, capacity, "lev: placement %u has unknown army asset id %u", i, u32(p));
        }
        if (u32(p + 4) > 7) {
            return LevelCheck_Report(message, capacity, "lev: placement %u owner faction %u outside 0..7", i,
                                     u32(p + 4));
        }
        const int32_t x = s32(p + 8), y = s32(p + 12);
        // Measures how far the point is from the left edge of the slanted grid without dividing.
        // Along that edge x grows by 1152 while y falls by 1999, so the two terms cancel to 0.
        // Cell (2,1) at (5762, -1999) gives 11518238 - 2302848 = 9215390, which is 2 * 4607695,
        // that is column 2.
        const int64_t across = 1999 * int64_t{x} + 1152 * int64_t{y};
        if (y < -(h - 1) * 1999 || y > 0 || across < 0 || across > lastX) {
            return LevelCheck_Report(message, capacity, "lev: placement %u at (%d, %d) outside the %ux%u grid", i, x, y,
                                     width, height);
        }
        const int32_t rotation = s32(p + 16);
        // Both the signed and the unsigned reading of a 16-bit angle fit in this range, as do
        // negative values down to -65536; a full 65536 is refused.
        if (rotation < -65536 || rotation > 65535) {
            return LevelCheck_Report(message, capacity, "lev: placement %u rotation 0x%08X is not a 16-bit angle", i,
                                     u32(p + 16));
        }
    }
    return true;
}
