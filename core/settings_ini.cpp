// The key table of "qorvane.ini" and its reader and writer.
//
// The reader is forgiving: a value it cannot read leaves the key at its
// default without a word, a negative or out-of-range value is logged once per
// key and also left at its default, and whatever the table does not know
// (keys in its sections with the comments above them, whole foreign
// sections) is kept, within 32 KiB, to be written back.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/lobby_players.h"
#include "core/log.h"
#include "core/text.h"
#include "core/settings.h"
#include "core/settings_internal.h"

// Turns the ini text into words of the settings block and back, both driven by one row table, so a
// key gets its name, offset, range and file comment in one place. Settings_ParseIni normalises the
// encoding, then an IniReader walks the lines: a header picks the current section and each key
// line is stored, handed to an extension or kept. A 64-bit mask, one bit per block word, carries
// which words were set; Settings_FormatIni takes such a mask and writes rows whose words are all
// in it. Extension callbacks run in the order reset, read, finish, and unknown lines travel
// through SettingsKeptKeys.
static const char* const kRendererWords[] = {"vulkan", "d3d12", "software"};
static const char* const kDisplayModeWords[] = {"fullscreen", "borderless", "window"};
static const char* const kTextureQualityWords[] = {"high", "medium", "low"};
static const char* const kRasterizationWords[] = {"smooth", "exact"};
static const char* const kUiScaleWords[] = {"auto", "1", "2", "3"};
// The position of a word is the value stored in the block, so the order is part of the file
// format. Here "on" is 0 and "off" is 1, and "vsync = 1" therefore means off; kOffOnWords is the
// reverse, for settings whose zero means off. New words belong at the end, or stored numbers
// change their meaning.
static const char* const kOnOffWords[] = {"on", "off"};
static const char* const kOffOnWords[] = {"off", "on"};
static const char* const kPathingWords[] = {"improved", "original"};

using T = SettingsValueType;

// Fills two neighbouring fields of a row, words and wordCount. The argument must be a real array:
// with a pointer, sizeof would give a wrong count.
#define WORDS(list) list, sizeof(list) / sizeof(list[0])

// Rows are written in this order within their section. The number of rows must equal
// kSettingsKeyCount: a row too few would leave an entry of null pointers, which the loops below
// hand to strcmp. A row's section must also be spelled exactly as in kTableSections, since the
// reader and the writer reach rows through that list and compare with strcmp. The three sound
// switches share offset 32 and must repeat the same wordDefault, because whichever is read first
// starts the word.
const SettingsKeyRow SettingsKeyTable[kSettingsKeyCount] = {
    {"display", "adapter", 0, T::Unsigned, true, 0, 15, nullptr, 0, 0, 0,
     "graphics adapter, 0 = the first (default 0)"},
    {"display", "width", 4, T::Unsigned, true, 640, 16384, nullptr, 0, 0, 0, "screen width in pixels (default 640)"},
    {"display", "height", 8, T::Unsigned, true, 480, 16384, nullptr, 0, 0, 0, "screen height in pixels (default 480)"},
    {"display", "bits_per_pixel", 12, T::Unsigned, false, 0, 0, nullptr, 0, 0, 0,
     "colour depth in bits, always 32 (an older 16 is read as 32)"},
    {"display", "renderer", 176, T::Enum, false, 0, 0, WORDS(kRendererWords), 0, 0,
     "renderer: vulkan (default), d3d12 or software; d3d12 is for Windows: on Linux it is never offered and "
     "the first renderer available is used (vulkan, else software)"},
    {"display", "display_mode", 180, T::Enum, false, 0, 0, WORDS(kDisplayModeWords), 0, 0,
     "fullscreen (default), borderless or window"},
    {"graphics", "shading", 28, T::Bool, false, 0, 0, nullptr, 0, 0, 0, "terrain shading (default true)"},
    {"graphics", "shading_grid_half_size", 16, T::Unsigned, false, 0, 0, nullptr, 0, 0, 0,
     "shading grid half size (default 32)"},
    {"graphics", "shading_texture_size", 20, T::Unsigned, false, 0, 0, nullptr, 0, 0, 0,
     "shading texture size, 2 x shading_grid_half_size (default 64)"},
    {"graphics", "shading_depth", 24, T::Unsigned, false, 0, 0, nullptr, 0, 0, 0, "shading depth (default 16)"},
    {"graphics", "texture_quality", 48, T::Enum, false, 0, 0, WORDS(kTextureQualityWords), 0, 0,
     "texture quality: high, medium or low"},
    {"graphics", "model_detail", 52, T::Signed, true, 16384, 262144, nullptr, 0, 0, 0,
     "model detail distance, 8.8 fixed point (default 65536)"},
    {"graphics", "gpu_rasterization", 184, T::Enum, false, 0, 0, WORDS(kRasterizationWords), 0, 0,
     "Vulkan triangles (DirectX 12 on Windows): smooth (default; sub-pixel, perspective-correct like the original's Direct3D) "
     "or exact (the software renderer's look)"},
    {"graphics", "ui_scale", 188, T::Enum, false, 0, 0, WORDS(kUiScaleWords), 0, 0,
     "Vulkan UI scale (DirectX 12 on Windows): auto (default; the largest whole factor that keeps the UI at least 1280x720) or "
     "1, 2, 3; the UI resolution is the display mode divided by it, the window / fullscreen size stays the mode"},
    {"graphics", "vsync", 192, T::Enum, false, 0, 0, WORDS(kOnOffWords), 0, 0,
     "vsync: on (default; frames wait for the display's refresh, no tearing) or off"},
    {"graphics", "frame_limit", 196, T::Unsigned, true, 0, 1000, nullptr, 0, 0, 0,
     "frame rate limit in frames per second: 0 (default, no limit), 60, 120, 144; at least 60 recommended (below 60 "
     "the game runs slower, its steps wait for drawn frames)"},
    {"graphics", "draw_threads", 212, T::Unsigned, true, 0, 64, nullptr, 0, 0, 0,
     "software renderer: at most this many threads draw a frame, 0 (default) = one per processor; 1 draws on the "
     "main thread alone (the picture is the same either way)"},
    {"sound", "effects", 32, T::BoolBit, false, 0, 0, nullptr, 0, 0x1, 0x3, "sound effects (default true)"},
    {"sound", "music", 32, T::BoolBit, false, 0, 0, nullptr, 0, 0x2, 0x3, "music (default true)"},
    {"sound", "reverse_stereo", 32, T::BoolBit, false, 0, 0, nullptr, 0, 0x4, 0x3,
     "swap the left and right channel (default false)"},
    {"sound", "effects_volume", 36, T::Volume, false, 0, 0, nullptr, 0, 0, 0, "sound effects volume"},
    {"sound", "music_volume", 44, T::Volume, false, 0, 0, nullptr, 0, 0, 0, "music volume"},
    {"sound", "movie_volume", 40, T::Volume, false, 0, 0, nullptr, 0, 0, 0, "movie volume"},
    {"sound", "movie_alternate_volume", 76, T::Volume, false, 0, 0, nullptr, 0, 0, 0, "second movie volume"},
    {"game", "speed_percent", 68, T::Unsigned, true, 80, 120, nullptr, 0, 0, 0, "game speed in percent (default 100)"},
    {"game", "scroll_step", 72, T::Signed, true, 8, 128, nullptr, 0, 0, 0, "map scroll speed (default 32)"},
    {"game", "map_mouse_options", 64, T::BitSet, false, 0, 0, nullptr, 0, 0, 0,
     "bits: 0x1 automatic zoom off, 0x2 automatic rotation off, 0x4 right button does not scroll / side panel "
     "hidden (default 0x0)"},
    {"game", "link_panel_options", 92, T::BitSet, false, 0, 0, nullptr, 0, 0, 0,
     "bits: 0x1 link rotation with zoom, 0x2 link rotation with tilt, 0x4 hide panel (default 0x0)"},
    // A name holds kNetNameCharacters characters wherever it goes (the
    // field's 20 units end with a terminator).
    {"game", "player_name", 96, T::Text, false, 0, 0, nullptr, 0, 0, 0, "player name, at most 19 characters"},
    {"game", "game_name", 136, T::Text, false, 0, 0, nullptr, 0, 0, 0,
     "name of a hosted network game, at most 19 characters"},
    {"game", "language", 56, T::Language, true, 0, 999, nullptr, 0, 0, 0,
     "text language: auto (default; from the system locale, the first of LC_ALL, LC_MESSAGES and LANG that is "
     "set), de, en, fr, it or es (another telephone country code as a number); the game's own texts are German "
     "for de, English otherwise"},
    {"game", "pathing", 80, T::Enum, false, 0, 0, WORDS(kPathingWords), 0, 0,
     "unit pathfinding and movement in single player: improved (default; units drive curves, wait for and give way "
     "to each other) or original (exactly the original game's movement); a network game always agrees on one mode"},
    {"game", "objective_overlay", 84, T::Enum, false, 0, 0, WORDS(kOnOffWords), 0, 0,
     "objective box at the top left of the game (the mission objective and its progress): on (default) or off"},
    {"game", "autosave", 88, T::Enum, false, 0, 0, WORDS(kOnOffWords), 0, 0,
     "save a single player game every minute of play to save\\autosave.sve (always the same file): on (default) or "
     "off"},
    {"game", "original_qorvane", 200, T::Enum, false, 0, 0, WORDS(kOffOnWords), 0, 0,
     "\"Original Qorvane\": off (default) or on; on plays like the original game: every open-qorvane addition "
     "(pathing, objective box, autosave, campaign map, movie loudness, own maps, key bindings) behaves as in the "
     "original, their own settings are kept for when it is off again; bug and crash fixes stay"},
    {"game", "record_games", 204, T::Enum, false, 0, 0, WORDS(kOffOnWords), 0, 0,
     "record every single player game for bug reports to recordings\\<date>_<time>_<level>.oqr (the newest 10, at "
     "most 200 MB together): off (default) or on; off while \"Original Qorvane\" is on"},
    {"game", "hd_font", 208, T::Enum, false, 0, 0, WORDS(kOffOnWords), 0, 0,
     "Vulkan (DirectX 12 on Windows) at UI scale 2 and 3: the game font redrawn in high resolution instead of its pixels scaled "
     "up (same sizes and line breaks): off (default) or on; off while \"Original Qorvane\" is on"},
    {"network", "players", 60, T::Unsigned, true, 2, 8, nullptr, 0, 0, 0,
     "player count of a hosted network game (default 4)"},
};
static_assert(kNetNameCharacters == 19, "the comments of player_name and game_name give the names' limit");

#undef WORDS

// The table's sections in the order of their first rows.
static const char* const kTableSections[] = {"display", "graphics", "sound", "game", "network"};

struct LanguageWord {
    const char* word;
    uint32_t code;
};
// Used in both directions: Value turns a word into its code, languageWord turns the code back. A
// code that is not listed, such as 351, is still accepted within 0..999 and is written as a
// number.
static const LanguageWord kLanguageWords[] = {{"auto", 0}, {"de", 49}, {"en", 44}, {"fr", 33}, {"it", 39}, {"es", 34}};

// Folds ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// names must match exactly. Both names must be NUL-terminated; when one ends first, its 0 differs
// from the other's letter and the loop stops there.
bool Settings_SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The counterpart of Settings_SameName for a slice of the ini text, which has no terminator of its
// own. The length is compared first, so "o" or "only" does not match "on".
static bool sameWord(std::string_view text, const char* word) {
    size_t length = strlen(word);
    if (text.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = text[i], y = word[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The mask bits of every word that the byte range touches, even in part: offset 96 with 40 bytes
// gives words 24 to 33, and offset 2 with 4 bytes gives words 0 and 1. Words past the block add no
// bit.
uint64_t Settings_WordBits(uint32_t offset, uint32_t size) {
    // Without this, offset 0 with size 0 would make offset + size - 1 wrap to a huge number and
    // mark the whole block.
    if (size == 0) return 0;
    uint64_t bits = 0;
    for (uint32_t word = offset / 4; word <= (offset + size - 1) / 4 && word < kSettingsWords; ++word) {
        bits |= uint64_t{1} << word;
    }
    return bits;
}

static uint32_t rowBytes(const SettingsKeyRow& row) { return row.type == T::Text ? kSettingsTextBytes : 4; }

static uint64_t rowBits(const SettingsKeyRow& row) { return Settings_WordBits(row.offset, rowBytes(row)); }

// Gives the first row at the offset. Where rows share a word, as the sound switches do at 32, that
// is the "effects" row, so the result does not identify one switch.
const SettingsKeyRow* Settings_RowAt(uint32_t offset) {
    for (const SettingsKeyRow& row : SettingsKeyTable) {
        if (row.offset == offset) return &row;
    }
    return nullptr;
}

// A range in the row comes first; otherwise the type decides: 0..32768 for a volume, 0..1 for a
// Bool, and 0..wordCount - 1 for an Enum, so 0..2 for the three renderers. The remaining types
// without a range of their own pass unchecked, which is why a BoolBit accepts 2 as on while a Bool
// refuses it.
bool SettingsKeyRow_CheckRange(const SettingsKeyRow* row, int64_t value) {
    int64_t min = 0, max = 0;
    bool checked = true;
    if (row->hasRange) {
        min = row->min, max = row->max;
    } else {
        switch (row->type) {
        case T::Volume: max = 32768; break;
        case T::Enum: max = static_cast<int64_t>(row->wordCount) - 1; break;
        case T::Bool: max = 1; break;
        default: checked = false; break;
        }
    }
    if (!checked || (value >= min && value <= max)) return true;
    Log_Write("settings: [%s] %s = %lld not %lld..%lld, default used", row->section, row->key,
              static_cast<long long>(value), static_cast<long long>(min), static_cast<long long>(max));
    return false;
}

// ---------------------------------------------------------------------------
// Reading

static std::string_view trim(std::string_view text) {
    // Carriage returns and line feeds count as blanks too, so a slice that still holds part of a
    // line end compares cleanly.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// 0 not UTF-16, 1 little-endian, 2 big-endian; *skip the byte-order mark.
static int utf16Kind(const unsigned char* bytes, uint32_t length, uint32_t* skip) {
    *skip = 0;
    // The comma expression sets *skip first and then returns the kind after it.
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return *skip = 2, 1;
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return *skip = 2, 2;
    // Without a mark, at most the first 64 bytes are judged, rounded down to whole units. Fewer
    // than two units are too little to decide on and count as not UTF-16.
    uint32_t probe = (length < 64 ? length : 64) & ~1u;
    if (probe < 4) return 0;
    bool little = true, big = true;
    for (uint32_t i = 0; i < probe; i += 2) {
        // Each probed unit must be a character below 256 with a zero high byte. "[d" as 5B 00 64
        // 00 stays little-endian, 00 5B 00 64 stays big-endian, and plain "[dis" fails both. One
        // character above 255 within the probe also rules both out, so such a text needs its
        // byte-order mark.
        if (bytes[i] == 0 || bytes[i + 1] != 0) little = false;
        if (bytes[i] != 0 || bytes[i + 1] == 0) big = false;
    }
    return little ? 1 : big ? 2 : 0;
}

// UTF-16 to UTF-8 up to the first NUL unit; an unpaired surrogate becomes U+FFFD.
static std::string utf16ToUtf8(const unsigned char* bytes, uint32_t length, bool bigEndian) {
    std::string out;
    // An odd last byte is half a unit and is dropped.
    uint32_t count = length / 2;
    auto unit = [&](uint32_t i) -> uint32_t {
        return bigEndian ? (uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]) : (uint32_t{bytes[2 * i + 1]} << 8 | bytes[2 * i]);
    };
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t u = unit(i);
        if (u == 0) break;
        // A high surrogate needs a low one right behind it; the test of i + 1 keeps the look-ahead
        // inside the text. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
        // the second unit is then skipped because it is already used.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            Text_AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            Text_AppendUtf8(out, 0xFFFD);
        } else {
            Text_AppendUtf8(out, u);
        }
    }
    return out;
}

// A number of the ini text: an optional sign, then decimal digits or "0x"
// and hexadecimal digits, 1 to 63 characters, at most 0xFFFFFFFF; a minus
// negates it in 32 bits.
static bool parseNumber(std::string_view text, uint32_t* out) {
    if (text.empty() || text.size() > 63) return false;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    uint32_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches a lone sign and a bare "0x", which have no digit left at this point.
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        value = value * base + digit;
        // Tested after each digit, so the 64-bit value stays far from overflowing however many
        // digits follow: at most 0xFFFFFFFF * 16 + 15 is ever formed.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return true;
}

// Words come first, then any number parseNumber takes. The number is passed on as it is, not
// reduced to 0 or 1; what becomes of a 2 is decided by the range check and by the row's type.
static bool parseBool(std::string_view text, uint32_t* out) {
    for (const char* word : {"true", "yes", "on"}) {
        if (sameWord(text, word)) return *out = 1, true;
    }
    for (const char* word : {"false", "no", "off"}) {
        if (sameWord(text, word)) return *out = 0, true;
    }
    return parseNumber(text, out);
}

// "50%", "50.5%", "50,5%": up to five digits, optionally one decimal.
static bool parsePercent(std::string_view text, uint64_t* out) {
    if (text.empty() || text.back() != '%') return false;
    text.remove_suffix(1);
    uint64_t whole = 0, tenth = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        whole = whole * 10 + static_cast<uint64_t>(text[digits] - '0');
        ++digits;
    }
    // The digits are counted before the limit is applied, and a longer run is refused here
    // whatever the sum has become. Five digits and a decimal give at most 999999 tenths, whose
    // result still fits the 32-bit word Value casts it to; the range check then refuses what lies
    // above 32768.
    if (digits == 0 || digits > 5) return false;
    std::string_view rest = text.substr(digits);
    if (!rest.empty()) {
        // The rest must be exactly a point or comma and one digit. "50.%", "50.55%" and "50 %" all
        // fail, and since parseNumber refuses the percent sign too, the key keeps its default.
        if (rest.size() != 2 || (rest[0] != '.' && rest[0] != ',') || rest[1] < '0' || rest[1] > '9') return false;
        tenth = static_cast<uint64_t>(rest[1] - '0');
    }
    *out = ((whole * 10 + tenth) * 32768 + 500) / 1000;
    return true;
}

// Decodes UTF-8 into at most 20 units of a zeroed 40-byte field. A byte that
// starts no valid sequence, or whose sequence is cut, stands for itself; a
// decoded NUL ends the text, and so does a character that would not fit.
static void storeText(uint8_t* field, std::string_view text) {
    // Cleared first, so a shorter text leaves zeros behind it instead of the tail of the previous
    // one; appendText relies on the first zero unit as the end.
    memset(field, 0, kSettingsTextBytes);
    char16_t units[kSettingsTextBytes / 2 + 1];
    const uint32_t n = Text_Utf8OrBytesToWide(text.data(), text.size(), units, kSettingsTextBytes / 2 + 1);
    memcpy(field, units, n * sizeof(char16_t));
}

// The text value: between double quotes when a closing quote is followed only
// by blanks or a comment, else the whole trimmed value.
static std::string_view textValue(std::string_view value) {
    // An unquoted text is taken whole, including any ';' or '#', because those may be part of a
    // name. Only quotes allow a comment to follow on the same line.
    if (value.empty() || value[0] != '"') return value;
    for (size_t q = 1; q < value.size(); ++q) {
        if (value[q] != '"') continue;
        std::string_view rest = trim(value.substr(q + 1));
        // A quote followed by anything else is part of the text: "Max "M" Ray" yields Max "M" Ray,
        // since just the last quote is followed by nothing. That is why appendText can write
        // quotes without escaping them.
        if (rest.empty() || rest[0] == ';' || rest[0] == '#') return value.substr(1, q - 1);
    }
    return value;
}

namespace {

// A line-by-line state machine for one parse: Header sets kind_ and the matching section field,
// and Line sends the lines that follow to the table, an extension or the kept lines. Accepted
// values go straight into the block and set their bit in mask_; a word whose bit stays clear must
// be taken as not loaded. The views point into the caller's text, so that text must live until Run
// returns; whatever outlives it is copied into strings.
class IniReader {
public:
    IniReader(SettingsBlock* block, SettingsKeptKeys* kept) : block_(block), kept_(kept) {}

    // Splits at either "\r" or "\n", so all common line ends work; "\r\n" just yields an extra
    // empty line, which Line skips. The last line needs no line end, because a missing one is
    // taken to be at the text's end.
    uint64_t Run(std::string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = text.size();
            Line(trim(text.substr(start, end - start)));
            start = end + 1;
        }
        // Width and height stand or fall together, so that a good height is not paired with a
        // default width: "width = 100" with "height = 1080" reports neither. This waits until all
        // lines are read, because the partner may come later and set its bit again. The words in
        // the block keep what was stored; only the bits go.
        if (widthOrHeightRejected_) mask_ &= ~(Settings_WordBits(4, 4) | Settings_WordBits(8, 4));
        return mask_;
    }

private:
    // None holds before the first header and Ignored after a broken one; in both, key lines are
    // dropped. Table, Extension and Foreign say who owns the lines of the current section.
    enum class Kind { None, Table, Extension, Foreign, Ignored };

    void Line(std::string_view line) {
        if (line.empty()) return;
        if (line[0] == ';' || line[0] == '#') {
            // Held rather than kept at once, because what the comment belongs to is known only at
            // the next key. Comments in an extension section are dropped, since that section's
            // text is produced by its own write callback.
            if (kind_ == Kind::Table) held_.emplace_back(line);
            else if (kind_ == Kind::Foreign) Keep(foreign_, line);
            return;
        }
        if (line[0] == '[') {
            Header(line);
            return;
        }
        size_t equals = line.find('=');
        switch (kind_) {
        case Kind::Foreign: Keep(foreign_, line); return;
        case Kind::Extension:
            // The value goes on untrimmed, as Extension trims it after cutting the comment.
            if (equals != std::string_view::npos) Extension(trim(line.substr(0, equals)), line.substr(equals + 1));
            return;
        case Kind::Table:
            if (equals != std::string_view::npos) TableKey(line, trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
            return;
        default: return;
        }
    }

    void Header(std::string_view line) {
        // Comments at the end of a section with no unknown key below them end here, so they cannot
        // attach to a key of the next section.
        held_.clear();
        size_t close = line.find(']');
        if (close == std::string_view::npos) {
            Log_Write("settings: section header %.*s without ']', its keys are ignored", static_cast<int>(line.size()),
                      line.data());
            kind_ = Kind::Ignored;
            return;
        }
        name_ = std::string(trim(line.substr(1, close - 1)));
        // Table sections are looked up before the extensions, so an extension registered under a
        // name such as "game" would get no lines. section_ is set to the table's own spelling,
        // which TableKey can compare exactly even when the file says "[GAME]".
        for (const char* section : kTableSections) {
            if (Settings_SameName(section, name_.c_str())) {
                kind_ = Kind::Table;
                section_ = section;
                return;
            }
        }
        for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
            if (Settings_SameName(SettingsExtensions[i].name, name_.c_str())) {
                kind_ = Kind::Extension;
                extension_ = i;
                return;
            }
        }
        kind_ = Kind::Foreign;
        // Stays -1 when the budget has no room for the header; Keep then drops the section's
        // lines, so that none of them lands under another section.
        foreign_ = -1;
        // The header costs what its line would.
        if (Fits(name_.size() + 2)) {
            kept_->sections.push_back({name_, 0, {}});
            foreign_ = static_cast<int>(kept_->sections.size() - 1);
        }
    }

    // Not a mere test: a success also charges the line to the budget, so call it once for each
    // line that is really stored. "foo = 1" costs 7 + 2 bytes, the 2 for its line end. After a
    // refusal a shorter line may still fit, but the log entry is written once.
    bool Fits(size_t lineLength) {
        if (kept_->bytes + lineLength + 2 <= kSettingsKeptBytesLimit) {
            kept_->bytes += static_cast<uint32_t>(lineLength + 2);
            return true;
        }
        if (!overflowLogged_) {
            Log_Write("settings: more than %u bytes of unknown keys and sections, the rest is not kept",
                      kSettingsKeptBytesLimit);
            overflowLogged_ = true;
        }
        return false;
    }

    void Keep(int section, std::string_view line) {
        if (section < 0 || !Fits(line.size())) return;
        kept_->sections[static_cast<size_t>(section)].lines.emplace_back(line);
    }

    // An unknown key of a table section, with the comments held back above it.
    void KeepUnknown(std::string_view line) {
        int index = -1;
        // Reuses the entry made for an earlier unknown key, so two "[game]" blocks in the file end
        // up as one group of kept lines below that section.
        for (size_t i = 0; i < kept_->sections.size(); ++i) {
            if (kept_->sections[i].kind == 1 && Settings_SameName(kept_->sections[i].name.c_str(), name_.c_str())) {
                index = static_cast<int>(i);
            }
        }
        if (index < 0) {
            kept_->sections.push_back({name_, 1, {}});
            index = static_cast<int>(kept_->sections.size() - 1);
        }
        // Comments first, then the key, to keep their order in the file. Each is charged on its
        // own, so near the limit some of them may be dropped and others kept.
        for (const std::string& comment : held_) Keep(index, comment);
        held_.clear();
        Keep(index, line);
    }

    void Extension(std::string_view key, std::string_view value) {
        size_t comment = value.find_first_of(";#");
        if (comment != std::string_view::npos) value = value.substr(0, comment);
        // Copied because the callback expects NUL-terminated strings and the views are not. Both
        // strings are gone when the call returns, so a callback that needs them longer must copy
        // them.
        std::string keyText(key), valueText(trim(value));
        SettingsExtensions[extension_].read(keyText.c_str(), valueText.c_str());
    }

    void TableKey(std::string_view line, std::string_view key, std::string_view value) {
        const SettingsKeyRow* row = nullptr;
        bool olderLanguage = false;
        for (const SettingsKeyRow& candidate : SettingsKeyTable) {
            // Two spellings on purpose: section_ comes from kTableSections and is compared
            // exactly, while the key is as typed in the file and matches in any case.
            if (strcmp(candidate.section, section_) == 0 && sameWord(key, candidate.key)) {
                row = &candidate;
                break;
            }
        }
        // An alias outside the table that stores into the same word as "language". It is resolved
        // here so that it is not kept as an unknown key and written a second time.
        if (row == nullptr && strcmp(section_, "game") == 0 && sameWord(key, "language_country_code")) {
            row = Settings_RowAt(kSettingsLanguage);
            olderLanguage = true;
        }
        if (row == nullptr) {
            KeepUnknown(line);
            return;
        }
        // Comments above a known key are let go, as the writer puts the row's own comment there;
        // keeping them would add a copy with every save.
        held_.clear();
        // Makes the order in the file irrelevant: an alias after "language" is skipped here, and
        // one before it is overwritten when "language" is read.
        if (olderLanguage && languageSeen_) return;  // language always wins
        if (row->type == T::Language && !olderLanguage) languageSeen_ = true;
        Value(*row, olderLanguage ? "language_country_code" : row->key, value);
    }

    // Remembers a refused width or height for the end of Run. The flag is not cleared again, so a
    // later valid duplicate does not bring the pair back.
    void Reject(const SettingsKeyRow& row) {
        if (row.offset == kSettingsWidth || row.offset == kSettingsHeight) widthOrHeightRejected_ = true;
    }

    // Stores one value of a known key: cut the comment, refuse a minus, parse by type, check the
    // range, then write the word and its bit. A return before the last step leaves the block and
    // the mask untouched. When a key occurs twice, the later accepted value replaces the earlier.
    void Value(const SettingsKeyRow& row, const char* key, std::string_view value) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(block_->words);
        // Text leaves before the comment is cut and before the minus is tested, since a name may
        // contain ';' or start with '-'. An empty value is stored too and counts as present.
        if (row.type == T::Text) {
            storeText(bytes + row.offset, textValue(value));
            mask_ |= rowBits(row);
            return;
        }
        size_t comment = value.find_first_of(";#");
        if (comment != std::string_view::npos) value = trim(value.substr(0, comment));
        if (!value.empty() && value[0] == '-' && row.type != T::Signed) {
            Log_Write("settings: [%s] %s = %.*s is negative, default used", row.section, key,
                      static_cast<int>(value.size()), value.data());
            Reject(row);
            return;
        }
        uint32_t number = 0;
        // 64 bits wide so that both readings fit: 4294967295 stays a large positive number for
        // unsigned types, while a Signed "-5", parsed to 0xFFFFFFFB, is checked as -5.
        int64_t checked = 0;
        bool read = false;
        switch (row.type) {
        case T::Signed:
            read = parseNumber(value, &number);
            checked = static_cast<int32_t>(number);
            break;
        case T::Bool:
        case T::BoolBit: read = parseBool(value, &number); checked = number; break;
        case T::Volume: {
            uint64_t percent = 0;
            if (parsePercent(value, &percent)) {
                read = true;
                checked = static_cast<int64_t>(percent);
                number = static_cast<uint32_t>(percent);
            } else {
                read = parseNumber(value, &number);
                checked = number;
            }
            break;
        }
        case T::Enum:
            // Words are tried before numbers, so a word made of digits, like the "1" of ui_scale,
            // is matched as a word. Otherwise the number is taken as the index: "renderer = 1"
            // selects d3d12.
            for (uint32_t i = 0; i < row.wordCount && !read; ++i) {
                if (sameWord(value, row.words[i])) number = i, read = true;
            }
            if (!read) read = parseNumber(value, &number);
            checked = number;
            break;
        case T::Language:
            for (const LanguageWord& word : kLanguageWords) {
                if (!read && sameWord(value, word.word)) number = word.code, read = true;
            }
            if (!read) read = parseNumber(value, &number);
            checked = number;
            break;
        default: read = parseNumber(value, &number); checked = number; break;
        }
        if (!read) return;  // unreadable: the default stays, without a word
        if (!SettingsKeyRow_CheckRange(&row, checked)) {
            Reject(row);
            return;
        }
        uint32_t& word = block_->words[row.offset / 4];
        if (row.type == T::BoolBit) {
            // The first switch read for a shared word starts it from the row's default, not from
            // what the block held. With "music = off" alone the word becomes 0x3 and then 0x1, so
            // effects stay on. Later switches must find the bit set, or each would undo the one
            // before.
            if ((sharedWordsStarted_ & rowBits(row)) == 0) {
                word = row.wordDefault;
                sharedWordsStarted_ |= rowBits(row);
            }
            word = number != 0 ? (word | row.bit) : (word & ~row.bit);
        } else {
            word = number;
        }
        mask_ |= rowBits(row);
    }

    SettingsBlock* block_;
    SettingsKeptKeys* kept_;
    uint64_t mask_ = 0;
    uint64_t sharedWordsStarted_ = 0;
    Kind kind_ = Kind::None;
    const char* section_ = nullptr;
    std::string name_;
    uint32_t extension_ = 0;
    // Index into kept_->sections and not a pointer, because adding a section may move the vector's
    // elements.
    int foreign_ = -1;
    std::vector<std::string> held_;
    bool languageSeen_ = false;
    bool widthOrHeightRejected_ = false;
    bool overflowLogged_ = false;
};

}  // namespace

// Words the text does not set keep what the caller had in the block, so the returned mask has to
// be respected. The kept lines of an earlier parse are dropped, and the extensions are reset
// before the first line can reach their read callback.
uint64_t Settings_ParseIni(const char* text, uint32_t length, SettingsBlock* block, SettingsKeptKeys* kept) {
    kept->sections.clear();
    kept->bytes = 0;
    Settings_ResetExtensions();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t skip = 0;
    int kind = utf16Kind(bytes, length, &skip);
    // Declared outside the branch because view may point into it until Run is done.
    std::string converted;
    std::string_view view(text, length);
    if (kind != 0) {
        converted = utf16ToUtf8(bytes + skip, length - skip, kind == 2);
        Log_Write("settings: ini text is UTF-16, converted (written back as UTF-8)");
        view = converted;
    }
    // Left in place, the mark would sit before the first '[' and that header would not be
    // recognised, losing the keys below it.
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    IniReader reader(block, kept);
    uint64_t mask = reader.Run(view);
    Settings_FinishExtensions();
    return mask;
}

// ---------------------------------------------------------------------------
// Writing

static void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// For short pieces only: the output is cut at 63 characters. The longest format here, the volume
// line, has 53 at 100.0 %; the long row comments are appended directly instead.
static void appendFormat(std::string& out, const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, static_cast<size_t>(n < 64 ? n : 63));
}

// The text field as UTF-8 in double quotes: surrogate pairs joined, an
// unpaired surrogate as its own three bytes.
static void appendText(std::string& out, const uint8_t* field) {
    char16_t units[20];
    memcpy(units, field, sizeof units);
    out.push_back('"');
    // Stops at the first zero unit or after 20, since a completely filled field has no terminator.
    for (uint32_t i = 0; i < 20 && units[i] != 0; ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < 20 && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            Text_AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            Text_AppendUtf8(out, u);
        }
    }
    out.push_back('"');
}

static const char* languageWord(uint32_t code) {
    for (const LanguageWord& word : kLanguageWords) {
        if (word.code == code) return word.word;
    }
    return nullptr;
}

// Spells a value in a form Value can parse: words where the row has them, else a number. A volume
// falls to the default case and is written as its raw number, because a percentage with one
// decimal would not give every value back exactly.
static void appendValue(std::string& out, const SettingsKeyRow& row, const SettingsBlock* block) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block->words);
    const uint32_t value = block->words[row.offset / 4];
    switch (row.type) {
    case T::Signed: appendFormat(out, "%d", static_cast<int32_t>(value)); break;
    case T::BitSet: appendFormat(out, "0x%X", value); break;
    case T::Bool:
        if (value > 1) appendFormat(out, "%u", value);
        else out += value == 1 ? "true" : "false";
        break;
    case T::BoolBit: out += (value & row.bit) != 0 ? "true" : "false"; break;
    case T::Enum:
        if (value < row.wordCount) out += row.words[value];
        else appendFormat(out, "%u", value);
        break;
    case T::Text: appendText(out, bytes + row.offset); break;
    case T::Language:
        if (const char* word = languageWord(value)) out += word;
        else appendFormat(out, "%u", value);
        break;
    default: appendFormat(out, "%u", value); break;
    }
}

// The order is fixed: table sections with their kept lines, extension sections, then foreign
// sections. Everything is built in a string first, so the buffer's size matters only at the final
// copy. `kept` may be null.
uint32_t Settings_FormatIni(const SettingsBlock* block, uint64_t mask, const SettingsKeptKeys* kept, char* buffer,
                            uint32_t capacity) {
    if (capacity == 0) return 0;
    std::string out =
        "; Zovu Qorvane settings. The game rewrites this file when a setting changes in its menus.\r\n"
        "; A missing key means the game's default; unknown keys and sections are kept as they are.\r\n";
    for (const char* section : kTableSections) {
        bool header = false;
        for (const SettingsKeyRow& row : SettingsKeyTable) {
            // All words of a row must be present, which for a name means ten bits. The sound
            // switches share one bit, so setting one of them writes all three.
            if (strcmp(row.section, section) != 0 || (mask & rowBits(row)) != rowBits(row)) continue;
            // The header waits for the first line below it, so a section with nothing to say does
            // not appear at all. The kept lines further down use the same flag and add the header
            // if no row did.
            if (!header) {
                out += "\r\n[";
                out += section;
                out += "]\r\n";
                header = true;
            }
            const uint32_t value = block->words[row.offset / 4];
            if (row.type == T::Language) {
                out += "; the text language for Zovu Qorvane 1.0.7 and older, as telephone country code (0 = from "
                       "the system locale); language below takes precedence\r\n";
                // The same code is written twice, here as a number and below as "language" with
                // its word; on the next load TableKey lets "language" win.
                appendFormat(out, "%s = %u\r\n", "language_country_code", value);
            }
            if (row.type == T::Volume) {
                // The percentage to one decimal, in whole numbers: value * 1000 / 32768 gives
                // tenths, and 16384 is half a divisor for rounding. For 16548, f is 16564384, f /
                // 327680 is 50 and f >> 15 is 505, so the line says 50.5 %. parsePercent turns
                // "50.5%" into the same 16548.
                const uint64_t f = uint64_t{value} * 1000 + 16384;
                const uint64_t percent = f / 327680;
                const uint64_t tenth = (f >> 15) - percent * 10;
                out += "; ";
                out += row.comment;
                appendFormat(out, ", 0..32768 = 0..100 %% (default 32768); here %llu.%llu %%\r\n",
                             static_cast<unsigned long long>(percent), static_cast<unsigned long long>(tenth));
            } else {
                out += "; ";
                out += row.comment;
                out += "\r\n";
            }
            out += row.key;
            out += " = ";
            appendValue(out, row, block);
            out += "\r\n";
        }
        if (kept == nullptr) continue;
        for (const SettingsKeptSection& keptSection : kept->sections) {
            if (keptSection.kind != 1 || !Settings_SameName(keptSection.name.c_str(), section)) continue;
            for (const std::string& line : keptSection.lines) {
                if (!header) {
                    out += "\r\n[";
                    out += section;
                    out += "]\r\n";
                    header = true;
                }
                out += line;
                out += "\r\n";
            }
        }
    }
    std::string sectionText;
    for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
        // Refilled with zeros for each extension, so nothing of the previous section's text
        // remains when a callback writes less than it reports.
        sectionText.assign(kSettingsTextCapacity, '\0');
        uint32_t length = SettingsExtensions[i].write(sectionText.data(), kSettingsTextCapacity);
        // A length of 0 means the extension has nothing to write, and one above 65535 leaves its
        // whole section out. Within the range, strnlen still stops at an earlier NUL, so no zero
        // byte gets into the file.
        if (length >= 1 && length <= 0xFFFF) {
            out += "\r\n[";
            out += SettingsExtensions[i].name;
            out += "]\r\n";
            out.append(sectionText.data(), strnlen(sectionText.data(), length));
        }
    }
    if (kept != nullptr) {
        for (const SettingsKeptSection& keptSection : kept->sections) {
            if (keptSection.kind != 0) continue;
            bool registered = false;
            for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
                if (Settings_SameName(SettingsExtensions[i].name, keptSection.name.c_str())) registered = true;
            }
            // A section kept as foreign may have been registered as an extension after the load.
            // Its text was then written above, and writing the kept lines as well would give the
            // file two sections of one name.
            if (registered) continue;
            out += "\r\n[";
            out += keptSection.name;
            out += "]\r\n";
            for (const std::string& line : keptSection.lines) {
                out += line;
                out += "\r\n";
            }
        }
    }
    // One byte is reserved for the terminator, which the returned length does not count. A result
    // of capacity - 1 means that the text just fitted or was cut, possibly in the middle of a
    // line.
    const uint32_t length = out.size() < capacity - 1 ? static_cast<uint32_t>(out.size()) : capacity - 1;
    memcpy(buffer, out.data(), length);
    buffer[length] = 0;
    return length;
}
