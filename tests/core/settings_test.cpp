// The settings file: the ini reader's table of values and types, encodings,
// kept keys and sections, the byte-exact writer, loading (no file, the older
// binary file, size limits, the program's folder), saving (only after a
// change, atomically, a failure reported once), the accessors, extension
// sections and the original-mode switch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/settings.h"
#include "tests/fixtures/read_only_folder.h"

namespace {

// Drives the settings module from ini text in memory up to files on disk. The parsing tests fill a
// SettingsBlock and get back a mask with one bit per 32-bit word that was read; the writing tests
// turn block, mask and kept lines into text again. The file tests run Settings_Load, a setter and
// Settings_Save in that order inside a scratch folder, then look at the files and at the log
// lines. Those lines collect in this list through a hook that the fixture installs, so a test
// clears it before the step whose messages it compares.
std::vector<std::string> logLines;

// A file that cannot be opened gives an empty string and no error, so a caller that depends on the
// content has to check for that itself. Binary mode keeps the bytes as they are, which the
// comparisons of line ends need.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call reads it. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads a text field of the block. The offset counts bytes, and the scan stops after 20 units
// because a name that fills all 40 bytes has no terminating zero behind it.
std::u16string Units(const SettingsBlock& block, uint32_t offset) {
    const char16_t* units = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(block.words) + offset);
    size_t n = 0;
    while (n < 20 && units[n] != 0) ++n;
    return std::u16string(units, n);
}

// Mask bit of the word at a byte offset: offset 56 is word 14, so bit 14. The offset must stay
// below 256, as the mask has 64 bits for 64 words.
uint64_t Bit(uint32_t offset) { return uint64_t{1} << (offset / 4); }

// The words covering `size` bytes from `offset`.
uint64_t Bits(uint32_t offset, uint32_t size) {
    uint64_t bits = 0;
    // The last byte is included, hence the minus one: 40 bytes from offset 96 end at byte 135, so
    // words 24 to 33 are set, ten bits. Without it the range would run into word 34, which belongs
    // to the next field.
    for (uint32_t word = offset / 4; word <= (offset + size - 1) / 4; ++word) bits |= uint64_t{1} << word;
    return bits;
}

// Gives each test its own folder tree and puts the process-wide state back afterwards. The
// subfolder work becomes the current directory and program becomes DataRoot, the two places where
// the module looks for its files.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qorvane-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/work");
        std::filesystem::create_directories(dir_ + "/program");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        ASSERT_EQ(chdir((dir_ + "/work").c_str()), 0);
        // The whole array is saved, not just the text up to its zero, so that TearDown can restore
        // it exactly.
        memcpy(savedDataRoot_, DataRoot, sizeof DataRoot);
        std::string root = dir_ + "/program";
        // Widening byte by byte is enough because the scratch path is plain ASCII.
        std::u16string wide(root.begin(), root.end());
        // Cleared first, so that a root shorter than the previous one is still followed by zeros
        // and no tail of the old path remains.
        std::fill(std::begin(DataRoot), std::end(DataRoot), 0);
        std::copy(wide.begin(), wide.end(), DataRoot);
        // The arena is shared by the tests of the process: the first one to need it creates it,
        // and TearDown leaves it in place.
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        Settings_Release();  // a block and language another test left are not this test's
        Settings_ResetRegistrations();
        logLines.clear();
        // The lambda captures nothing, so that it can serve as a plain function pointer; this is
        // why the list it fills is a global.
        LogHook_Capture = [](const char* line) { logLines.emplace_back(line); };
    }

    void TearDown() override {
        LogHook_Capture = nullptr;
        // The block goes back to the arena while Settings_Block still returns it, that is, before
        // Settings_Release. The check for null covers tests that never loaded.
        if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
        Settings_Release();
        Settings_ResetRegistrations();
        // A folder that is still read-only would keep remove_all from deleting what lies in it, so
        // this comes before the removal.
        ReadOnlyFolder_Undo(dir_ + "/work", immutable_);
        // The process leaves the scratch folder before it is deleted; otherwise the getcwd in the
        // next SetUp would fail.
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        memcpy(DataRoot, savedDataRoot_, sizeof DataRoot);
        std::filesystem::remove_all(dir_);
    }

    // Files in the current directory, which the module finds under their bare names.
    std::string Work(const char* name) const { return dir_ + "/work/" + name; }
    // Files below DataRoot, which are looked for when the current directory has none.
    std::string Program(const char* name) const { return dir_ + "/program/" + name; }

    // Parses ini text into a fresh block.
    uint64_t Parse(const std::string& text, SettingsBlock* block, SettingsKeptKeys* kept = nullptr) {
        // Stands in when the caller does not care about unknown keys, so the reader always gets a
        // place to put them.
        SettingsKeptKeys local;
        *block = {};
        // The block was cleared just before, so words that the text does not set are zero and two
        // parsed blocks can be compared as a whole. The length is passed separately because the
        // text may hold NUL bytes.
        return Settings_ParseIni(text.data(), static_cast<uint32_t>(text.size()), block, kept ? kept : &local);
    }

    // Formats into a buffer of the module's own text limit. The string is cut at the returned
    // length and not at the first NUL, so a NUL in a kept line would show up in a comparison.
    std::string Format(const SettingsBlock& block, uint64_t mask, const SettingsKeptKeys* kept = nullptr) {
        std::vector<char> buffer(kSettingsTextCapacity);
        uint32_t length = Settings_FormatIni(&block, mask, kept, buffer.data(), kSettingsTextCapacity);
        return std::string(buffer.data(), length);
    }

    std::string dir_;
    std::string savedCwd_;
    // Must be as large as DataRoot itself, since both copies use sizeof DataRoot.
    char16_t savedDataRoot_[kDataRootUnits];
    // Filled by ReadOnlyFolder_Make and handed to ReadOnlyFolder_Undo in TearDown; it stays false
    // in tests that never make the folder read-only.
    bool immutable_ = false;
};

// ---------------------------------------------------------------------------
// Reading values

struct ValueCase {
    const char* text;
    // Byte offset of the setting in the block; the word index is a quarter of it.
    uint32_t offset;
    // Whether the word's bit must be set in the mask that the parser returns.
    bool present;
    // Compared only when the word is present; rows with an absent word carry a 0 that means
    // nothing.
    uint32_t value;
    // The exact lines expected, so an empty list demands silence.
    std::vector<std::string> log;
};

// The rows show three outcomes. A readable value in range sets its word, an unreadable one is
// ignored without a message, and a readable one out of range is refused with a log line.
// Percentages are scaled to 32768 and rounded: 50.5% is 16547.84 and gives 16548, while 100.1%
// gives 32801 and so fails the range check. Width and height count as a pair, so a bad width also
// removes a good height.
TEST_F(SettingsTest, ParsesEveryTypeAndRange) {
    const std::vector<ValueCase> cases = {
        {"[display]\nwidth = 800", 4, true, 800, {}},
        {"[Display]\r\nWIDTH=0x320", 4, true, 800, {}},
        {"[display]\nwidth = +800 ; the width", 4, true, 800, {}},
        {"[display]\nwidth = 800 # the width", 4, true, 800, {}},
        {"[display]\n  width\t=\t800  ", 4, true, 800, {}},
        {"[display]\nwidth = 700\nwidth = 900", 4, true, 900, {}},  // a later line wins
        {"[display]\nwidth = abc", 4, false, 0, {}},                // unreadable: silently ignored
        {"[display]\nwidth = 800x", 4, false, 0, {}},
        {"[display]\nwidth = 0x", 4, false, 0, {}},
        {"[display]\nwidth =", 4, false, 0, {}},
        {"[display]\nwidth = 4294967296", 4, false, 0, {}},
        {"[display]\nwidth = 320\nheight = 600", 8, false, 0,
         {"settings: [display] width = 320 not 640..16384, default used"}},  // drops the pair
        {"[display]\nheight = 600\nwidth = -800", 8, false, 0,
         {"settings: [display] width = -800 is negative, default used"}},
        {"[display]\nadapter = 16", 0, false, 0, {"settings: [display] adapter = 16 not 0..15, default used"}},
        {"[display]\nbits_per_pixel = 16", 12, true, 16, {}},
        {"[display]\nrenderer = D3D12", 176, true, 1, {}},
        {"[display]\nrenderer = 2", 176, true, 2, {}},
        {"[display]\nrenderer = 3", 176, false, 0, {"settings: [display] renderer = 3 not 0..2, default used"}},
        {"[display]\nrenderer = opengl", 176, false, 0, {}},
        {"[display]\ndisplay_mode = window", 180, true, 2, {}},
        {"[graphics]\nshading = yes", 28, true, 1, {}},
        {"[graphics]\nshading = OFF", 28, true, 0, {}},
        {"[graphics]\nshading = 2", 28, false, 0, {"settings: [graphics] shading = 2 not 0..1, default used"}},
        {"[graphics]\nmodel_detail = 16384", 52, true, 16384, {}},
        {"[graphics]\nmodel_detail = 1000", 52, false, 0,
         {"settings: [graphics] model_detail = 1000 not 16384..262144, default used"}},
        {"[graphics]\nui_scale = 3", 188, true, 3, {}},
        {"[graphics]\nui_scale = Auto", 188, true, 0, {}},
        {"[graphics]\nframe_limit = 1001", 196, false, 0,
         {"settings: [graphics] frame_limit = 1001 not 0..1000, default used"}},
        {"[graphics]\ndraw_threads = 8", 212, true, 8, {}},
        {"[graphics]\ndraw_threads = 65", 212, false, 0,
         {"settings: [graphics] draw_threads = 65 not 0..64, default used"}},
        {"[sound]\neffects_volume = 50%", 36, true, 16384, {}},
        {"[sound]\neffects_volume = 50.5%", 36, true, 16548, {}},
        {"[sound]\neffects_volume = 50,5%", 36, true, 16548, {}},
        {"[sound]\neffects_volume = 100%", 36, true, 32768, {}},
        {"[sound]\neffects_volume = 0%", 36, true, 0, {}},
        {"[sound]\neffects_volume = 100.1%", 36, false, 0,
         {"settings: [sound] effects_volume = 32801 not 0..32768, default used"}},
        {"[sound]\neffects_volume = 50.55%", 36, false, 0, {}},
        {"[sound]\nmusic_volume = 1234", 44, true, 1234, {}},
        {"[sound]\nmovie_volume = 32769", 40, false, 0,
         {"settings: [sound] movie_volume = 32769 not 0..32768, default used"}},
        {"[game]\nscroll_step = 16", 72, true, 16, {}},
        {"[game]\nscroll_step = -8", 72, false, 0, {"settings: [game] scroll_step = -8 not 8..128, default used"}},
        {"[game]\nspeed_percent = 79", 68, false, 0, {"settings: [game] speed_percent = 79 not 80..120, default used"}},
        {"[game]\nmap_mouse_options = 0x5", 64, true, 5, {}},
        {"[game]\nlink_panel_options = 0xFFFFFFFF", 92, true, 0xFFFFFFFF, {}},
        {"[game]\nmap_mouse_options = -1", 64, false, 0,
         {"settings: [game] map_mouse_options = -1 is negative, default used"}},
        {"[game]\nlanguage = de", 56, true, 49, {}},
        {"[game]\nlanguage = 7", 56, true, 7, {}},
        {"[game]\nlanguage = auto", 56, true, 0, {}},
        {"[game]\nlanguage = 1000", 56, false, 0, {"settings: [game] language = 1000 not 0..999, default used"}},
        {"[game]\nlanguage = fr\nlanguage_country_code = 49", 56, true, 33, {}},  // language wins
        {"[game]\nlanguage_country_code = 49\nlanguage = fr", 56, true, 33, {}},
        {"[game]\nlanguage_country_code = it", 56, true, 39, {}},
        {"[game]\npathing = original", 80, true, 1, {}},
        {"[game]\noriginal_qorvane = on", 200, true, 1, {}},
        {"[game]\nhd_font = 1", 208, true, 1, {}},
        {"[network]\nplayers = 9", 60, false, 0, {"settings: [network] players = 9 not 2..8, default used"}},
        {"[network]\nplayers = 8", 60, true, 8, {}},
        {"width = 800", 4, false, 0, {}},                         // before any section header
        {"[display\nwidth = 800", 4, false, 0, {"settings: section header [display without ']', its keys are ignored"}},
        {"[display]\nwidth 800", 4, false, 0, {}},                // no equals sign
        {"[graphics]\nwidth = 800", 4, false, 0, {}},             // another section's key
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Messages from the previous row would otherwise be counted against this one.
        logLines.clear();
        SettingsBlock block;
        uint64_t mask = Parse(c.text, &block);
        EXPECT_EQ((mask & Bit(c.offset)) != 0, c.present);
        if (c.present) {
            EXPECT_EQ(block.words[c.offset / 4], c.value);
        }
        EXPECT_EQ(logLines, c.log);
    }
}

// Three keys share the word at offset 32: effects is bit 0x1, music 0x2 and reverse_stereo 0x4.
// The first of them to appear starts the word at 0x3 and each key then changes its own bit. With
// effects off, music off and reverse_stereo on, the word goes from 3 to 2, to 0 and to 4.
TEST_F(SettingsTest, SoundBitsShareOneWord) {
    struct Case {
        const char* text;
        uint32_t word;
    };
    const Case cases[] = {
        {"[Sound]\neffects = no", 0x2},  // music stays on: the word starts from 0x3
        {"[sound]\nmusic = false", 0x1},
        {"[sound]\nreverse_stereo = true", 0x7},
        {"[sound]\neffects = off\nmusic = off\nreverse_stereo = on", 0x4},
        {"[sound]\nreverse_stereo = 5", 0x7},  // any number but 0 sets the bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SettingsBlock block;
        uint64_t mask = Parse(c.text, &block);
        // However many of the three keys the text has, just the one bit of their common word may
        // be set.
        EXPECT_EQ(mask, Bit(32));
        EXPECT_EQ(block.words[8], c.word);
    }
}

// A text field holds 20 UTF-16 units. Of 26 letters the first 20 stay, up to T. After 19 letters
// an emoji needs two units where one is free, so it is dropped whole and no half of a surrogate
// pair is stored. With quotes, the last quote on the line closes the text and those between belong
// to it.
TEST_F(SettingsTest, ParsesTexts) {
    struct Case {
        const char* line;
        std::u16string name;
    };
    const Case cases[] = {
        {"player_name = \"Red Team\" ; our name", u"Red Team"},
        {"player_name = \"Red Team\"   ", u"Red Team"},
        {"player_name = Red Team", u"Red Team"},
        {"player_name = \"  spaced  \"", u"  spaced  "},
        {"player_name = \"Red \"Team\"\"", u"Red \"Team\""},
        {"player_name = \"open", u"\"open"},
        {"player_name = a;b", u"a;b"},  // a text is not cut at ';' without quotes
        {"player_name = -=Red=-", u"-=Red=-"},
        {"player_name = J\xC3\xB6rg \xE2\x82\xAC", u"J\u00F6rg \u20AC"},
        {"player_name = bad\xFF\xC3 end", u"bad\u00FF\u00C3 end"},  // stray bytes stand for themselves
        {"player_name = \xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"player_name = a\xED\xA0\x80z", u"a\xD800z"},  // an unpaired surrogate, as the writer puts it
        {"player_name = ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ABCDEFGHIJKLMNOPQRST"},
        {"player_name = ABCDEFGHIJKLMNOPQRS\xF0\x9F\x98\x80", u"ABCDEFGHIJKLMNOPQRS"},  // the pair would not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SettingsBlock block;
        uint64_t mask = Parse(std::string("[game]\n") + c.line, &block);
        // All ten words of the field count as present even for a name of three units, because the
        // field is stored and written as one piece.
        EXPECT_EQ(mask, Bits(96, 40));
        EXPECT_EQ(Units(block, 96), c.name);
    }
}


// ---------------------------------------------------------------------------
// Encodings and kept lines

const char kPlainIni[] =
    "; a comment\r\n"
    "[display]\r\n"
    "width = 1024\r\n"
    "height = 768\r\n"
    "[game]\r\n"
    "player_name = \"J\xC3\xB6rg\"\r\n"
    "language = en\r\n";

// Builds the UTF-16 input for the encoding tests from UTF-8 text, in either byte order and with or
// without the byte order mark.
std::string Utf16(const std::string& utf8, bool bigEndian, bool mark) {
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            units.push_back(c);
            i += 1;
        } else {  // two-byte sequences only in these texts
            // Five bits come from the first byte and six from the second: C3 B6 gives 3 << 6 |
            // 0x36, which is 0xF6, the letter ö.
            units.push_back(static_cast<char16_t>((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F)));
            i += 2;
        }
    }
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        // For ö the big-endian bytes are 00 F6 and the little-endian ones F6 00. The strings are
        // built from byte lists because a zero byte would end a C string.
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST_F(SettingsTest, ReadsUtf8AndUtf16Alike) {
    SettingsBlock expected;
    // The plain UTF-8 text sets the standard: every other encoding of it must give this mask and
    // this block.
    const uint64_t expectedMask = Parse(kPlainIni, &expected);
    EXPECT_EQ(expectedMask, Bit(4) | Bit(8) | Bits(96, 40) | Bit(56));
    EXPECT_EQ(Units(expected, 96), u"J\u00F6rg");
    struct Case {
        const char* what;
        std::string text;
        bool converted;
    };
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + std::string(kPlainIni), false},
        {"UTF-16 little-endian with a mark", Utf16(kPlainIni, false, true), true},
        {"UTF-16 big-endian with a mark", Utf16(kPlainIni, true, true), true},
        {"UTF-16 little-endian without a mark", Utf16(kPlainIni, false, false), true},
        {"UTF-16 big-endian without a mark", Utf16(kPlainIni, true, false), true},
        {"UTF-16 ends at its first NUL unit", Utf16(kPlainIni, false, true) + std::string("\0\0", 2) + Utf16("[display]\r\nwidth = 2048\r\n", false, false), true},
    };
    // In the last case a second width of 2048 follows the NUL unit. If the reader went on past it,
    // the later line would win and the block would differ from the expected 1024.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logLines.clear();
        SettingsBlock block;
        EXPECT_EQ(Parse(c.text, &block), expectedMask);
        EXPECT_EQ(memcmp(block.words, expected.words, sizeof block.words), 0);
        std::vector<std::string> log;
        if (c.converted) log.push_back("settings: ini text is UTF-16, converted (written back as UTF-8)");
        EXPECT_EQ(logLines, log);
    }
    // An unpaired surrogate becomes U+FFFD.
    std::string broken = Utf16("[game]\r\nplayer_name = ab", false, true) + std::string("\x00\xD8", 2) + Utf16("c\r\n", false, false);
    SettingsBlock block;
    Parse(broken, &block);
    // The bytes 00 D8 are the unit D800 in little-endian order, a high surrogate, and the letter c
    // after it is no low one. Unpaired units are thus replaced when UTF-16 is converted, whereas
    // the same unit spelled in UTF-8 bytes is kept.
    EXPECT_EQ(Units(block, 96), u"ab\uFFFDc");
}

// A comment line belongs to the key below it: it is kept with an unknown key and dropped with a
// known one or at the next section header. In a foreign section every line is kept, even one
// without an equals sign.
TEST_F(SettingsTest, UnknownKeysAndForeignSectionsSurvive) {
    const std::string text =
        "; top comment, dropped\r\n"
        "[game]\r\n"
        "; about foo\r\n"
        "# and more\r\n"
        "foo = 1\r\n"
        "; about speed, dropped with the known key\r\n"
        "speed_percent = 90\r\n"
        "; dangling, dropped by the next section\r\n"
        "[mine]\r\n"
        "; kept comment\r\n"
        "a = b\r\n"
        "no equals sign here\r\n"
        "[Display]\r\n"
        "Mode = tv\r\n"
        "[GAME]\r\n"
        "bar=2\r\n";
    SettingsBlock block;
    SettingsKeptKeys kept;
    uint64_t mask = Parse(text, &block, &kept);
    EXPECT_EQ(mask, Bit(68));
    // Four headers give three sections, because [GAME] is matched to [game] without regard to case
    // and adds its line there. Sections are listed in the order they first appear.
    ASSERT_EQ(kept.sections.size(), 3u);
    EXPECT_EQ(kept.sections[0].name, "game");
    EXPECT_EQ(kept.sections[0].kind, 1);
    EXPECT_EQ(kept.sections[0].lines, (std::vector<std::string>{"; about foo", "# and more", "foo = 1", "bar=2"}));
    EXPECT_EQ(kept.sections[1].name, "mine");
    EXPECT_EQ(kept.sections[1].kind, 0);
    EXPECT_EQ(kept.sections[1].lines, (std::vector<std::string>{"; kept comment", "a = b", "no equals sign here"}));
    EXPECT_EQ(kept.sections[2].name, "Display");
    EXPECT_EQ(kept.sections[2].lines, (std::vector<std::string>{"Mode = tv"}));

    // The writer uses its own order, not the file's: display comes before game, and the foreign
    // section goes last. Within a section the known keys precede the kept lines.
    const std::string written = Format(block, mask, &kept);
    const std::string expected =
        "; Zovu Qorvane settings. The game rewrites this file when a setting changes in its menus.\r\n"
        "; A missing key means the game's default; unknown keys and sections are kept as they are.\r\n"
        "\r\n[display]\r\n"
        "Mode = tv\r\n"
        "\r\n[game]\r\n"
        "; game speed in percent (default 100)\r\n"
        "speed_percent = 90\r\n"
        "; about foo\r\n"
        "# and more\r\n"
        "foo = 1\r\n"
        "bar=2\r\n"
        "\r\n[mine]\r\n"
        "; kept comment\r\n"
        "a = b\r\n"
        "no equals sign here\r\n";
    EXPECT_EQ(written, expected);
    // And they survive a second round.
    SettingsBlock again;
    SettingsKeptKeys keptAgain;
    // The comments that the writer adds do not pile up: those at the top stand before any section,
    // and the one above speed_percent goes with a known key, so the reader drops them and the
    // writer adds them once more.
    EXPECT_EQ(Parse(written, &again, &keptAgain), mask);
    EXPECT_EQ(Format(again, mask, &keptAgain), expected);
}

// The 2000 lines have at most 28 characters each and together pass 50000 bytes, well over the
// limit of 32768.
TEST_F(SettingsTest, KeptLinesAreLimitedTo32KiB) {
    std::string text = "[big]\n";
    for (int i = 0; i < 2000; ++i) text += "line" + std::to_string(i) + " = some text to keep\n";
    SettingsBlock block;
    SettingsKeptKeys kept;
    Parse(text, &block, &kept);
    EXPECT_LE(kept.bytes, kSettingsKeptBytesLimit);
    // Lines are kept until the next one does not fit, so the total ends less than 40 bytes below
    // the limit. This rules out a reader that discards the whole section once it grows too large.
    EXPECT_GT(kept.bytes, kSettingsKeptBytesLimit - 40);
    ASSERT_EQ(kept.sections.size(), 1u);
    EXPECT_LT(kept.sections[0].lines.size(), 2000u);
    // One message stands for all the refused lines.
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: more than 32768 bytes of unknown keys and sections, the rest is not kept"});
}

// ---------------------------------------------------------------------------
// Writing

SettingsBlock FullBlock() {
    // A block with a valid value for every key, mostly different from the defaults, so that a word
    // lost on the way shows. Starting from zeros also ends both texts, which are copied without
    // their terminator.
    SettingsBlock block = {};
    // Takes byte offsets like the mask helpers, so the numbers below match those in the parsing
    // tables.
    auto set = [&](uint32_t offset, uint32_t value) { block.words[offset / 4] = value; };
    set(0, 1), set(4, 1024), set(8, 768), set(12, 32), set(176, 2), set(180, 1);
    set(28, 1), set(16, 64), set(20, 128), set(24, 16), set(48, 1), set(52, 65536), set(184, 1), set(188, 2);
    set(192, 1), set(196, 144), set(212, 4);
    set(32, 0x5), set(36, 16384), set(44, 32768), set(40, 0), set(76, 16548);
    set(68, 110), set(72, 48), set(64, 0x5), set(92, 0x3);
    const char16_t name[] = u"J\u00F6rg \U0001F600";
    memcpy(reinterpret_cast<uint8_t*>(block.words) + 96, name, sizeof name - 2);
    const char16_t game[] = u"Red \"Team\"";
    memcpy(reinterpret_cast<uint8_t*>(block.words) + 136, game, sizeof game - 2);
    set(56, 49), set(80, 1), set(84, 0), set(88, 1), set(200, 0), set(204, 1), set(208, 0), set(60, 6);
    return block;
}

TEST_F(SettingsTest, WritesTheGoldenFile) {
    const SettingsBlock block = FullBlock();
    const std::string written = Format(block, ~uint64_t{0});
    const std::string golden = ReadFile(std::string(QORVANE_TEST_DATA) + "/settings_golden.ini");
    // A missing data file reads as an empty string; the check reports that directly and spares the
    // reader a long text difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(written, golden);
}

// The comments speak of what the program does here: no default "from
// Windows", the locale's variables named. A file saved with the earlier
// comments (which named Windows's defaults) reads to the same block as one
// saved now: only comment words changed.
TEST_F(SettingsTest, CommentsSpeakOfLinuxAndFilesWithTheEarlierCommentsStillRead) {
    const SettingsBlock block = FullBlock();
    const std::string written = Format(block, ~uint64_t{0});
    EXPECT_EQ(written.find("from Windows"), std::string::npos);
    EXPECT_EQ(written.find("Vulkan / DirectX 12"), std::string::npos);
    EXPECT_NE(written.find("auto (default; from the system locale, the first of LC_ALL, LC_MESSAGES and LANG"),
              std::string::npos);
    EXPECT_NE(written.find("(0 = from the system locale)"), std::string::npos);
    EXPECT_NE(written.find("d3d12 is for Windows: on Linux it is never offered"), std::string::npos);
    // Collects the words that some key covers: ten for a text, one for each other type. The block
    // is written with every mask bit set, but words without a key cannot appear in the ini text,
    // so the parser can give back these alone.
    uint64_t keyed = 0;
    for (const SettingsKeyRow& row : SettingsKeyTable) keyed |= Bits(row.offset, row.type == SettingsValueType::Text ? 40 : 4);
    for (const char* file : {"settings_golden.ini", "settings_windows_comments.ini"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(std::string(QORVANE_TEST_DATA) + "/" + file);
        ASSERT_FALSE(text.empty());
        SettingsBlock read;
        EXPECT_EQ(Parse(text, &read), keyed);
        for (uint32_t word = 0; word < kSettingsWords; ++word) {
            // Shifting the mask by the word number picks that word's bit. Words without a key are
            // skipped, as nothing in the file could carry them.
            if ((keyed >> word & 1) != 0) { EXPECT_EQ(read.words[word], block.words[word]) << "word " << word; }
        }
        // Written again, either file has today's comments.
        EXPECT_EQ(Format(read, keyed), written);
    }
}

// Writer and reader have to agree on every type, so each value that the writer puts out must be
// accepted unchanged when it is read.
TEST_F(SettingsTest, FormatThenParseGivesTheBlockBack) {
    const SettingsBlock block = FullBlock();
    const std::string written = Format(block, ~uint64_t{0});
    SettingsBlock read;
    uint64_t mask = Parse(written, &read);
    uint64_t keyed = 0;
    for (const SettingsKeyRow& row : SettingsKeyTable) keyed |= Bits(row.offset, row.type == SettingsValueType::Text ? 40 : 4);
    EXPECT_EQ(mask, keyed);
    for (uint32_t word = 0; word < kSettingsWords; ++word) {
        if ((keyed >> word & 1) != 0) {
            EXPECT_EQ(read.words[word], block.words[word]) << "word " << word;
        }
    }
    // A range message here would mean that the writer put out a value which the reader refuses.
    EXPECT_TRUE(logLines.empty());
}

TEST_F(SettingsTest, WritesOnlyTheMaskAndCutsAtTheCapacity) {
    const SettingsBlock block = FullBlock();
    const std::string header =
        "; Zovu Qorvane settings. The game rewrites this file when a setting changes in its menus.\r\n"
        "; A missing key means the game's default; unknown keys and sections are kept as they are.\r\n";
    // With an empty mask no section header appears either: a section is written when it has
    // something in it.
    EXPECT_EQ(Format(block, 0), header);
    EXPECT_EQ(Format(block, Bit(60)),
              header + "\r\n[network]\r\n; player count of a hosted network game (default 4)\r\nplayers = 6\r\n");
    // A text is written only when all its ten words are in the mask.
    EXPECT_EQ(Format(block, Bits(96, 36)), header);
    // Values of the block that no reader accepts are still written as numbers.
    SettingsBlock odd = {};
    odd.words[28 / 4] = 7;    // a bool above 1
    odd.words[176 / 4] = 9;   // an enum out of range
    odd.words[56 / 4] = 81;   // a language without a word
    std::string text = Format(odd, Bit(28) | Bit(176) | Bit(56));
    EXPECT_NE(text.find("\r\nshading = 7\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nrenderer = 9\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nlanguage_country_code = 81\r\n"), std::string::npos);
    // The language word has two keys. A code without a word of its own is written as the number 81
    // under both.
    EXPECT_NE(text.find("\r\nlanguage = 81\r\n"), std::string::npos);

    // One byte more than the capacity of 10 passed below. It keeps its # and so shows that nothing
    // was written past the limit.
    char small[11];
    memset(small, '#', sizeof small);
    // Of ten bytes one goes to the terminating NUL, so nine characters are stored and 9 is
    // returned.
    EXPECT_EQ(Settings_FormatIni(&block, 0, nullptr, small, 10), 9u);
    EXPECT_EQ(std::string(small), header.substr(0, 9));
    EXPECT_EQ(small[10], '#');
    EXPECT_EQ(Settings_FormatIni(&block, 0, nullptr, small, 0), 0u);
    // With capacity 0 not even a NUL is written, so the semicolon from the call before is still
    // there.
    EXPECT_EQ(small[0], ';');
}

// ---------------------------------------------------------------------------
// Loading and saving

TEST_F(SettingsTest, NoFileGivesDefaultsAndNoSaveUntilASetterRuns) {
    Settings_Load();
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: no qorvane.ini or qorvane.dat, defaults"});
    ASSERT_NE(Settings_Block(), nullptr);
    EXPECT_EQ(Settings_PresentMask(), 0u);
    // The first argument is the default, returned as long as the word is not in the mask. With no
    // file, each getter gives back what its caller passed.
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 640u);
    EXPECT_EQ(Settings_GetU32(3, kSettingsSoundFlags), 3u);
    EXPECT_TRUE(OriginalMode_IsOff());
    EXPECT_EQ(PathingMode.mode, kPathingImproved);
    // A load that found nothing counts no change, so merely starting the program leaves no file
    // behind.
    Settings_Save();
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini")));
    EXPECT_FALSE(std::filesystem::exists(Program("qorvane.ini")));

    // A value set on a first run reads back at once and reaches the file.
    Settings_SetU32(800, kSettingsWidth);
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 800u);
    Settings_Save();
    const std::string written = ReadFile(Work("qorvane.ini"));
    EXPECT_NE(written.find("\r\n[display]\r\n; screen width in pixels (default 640)\r\nwidth = 800\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nlanguage = auto\r\n"), std::string::npos);  // the language word is always written
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini.tmp")));
    // A successful save sets the count back to zero, which keeps the next save from writing the
    // same text again.
    EXPECT_EQ(Settings_ChangeCount(), 0u);
    Settings_Load();
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 800u);
    EXPECT_EQ(logLines.back(), "settings: loaded qorvane.ini");
}

TEST_F(SettingsTest, SavesOnlyAfterAChange) {
    WriteFile(Work("qorvane.ini"), "[display]\nwidth = 1024\n");
    Settings_Load();
    // The file is swapped behind the module's back. Any write would replace the marker, so finding
    // it later proves that Settings_Save did nothing.
    WriteFile(Work("qorvane.ini"), "marker");
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), "marker");  // nothing changed: not written
    Settings_SetU32(1024, kSettingsWidth);                  // the same value
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), "marker");
    // Forces a write although no value differs, for callers whose data lies outside the block,
    // such as a registered section.
    Settings_MarkChanged();
    Settings_Save();
    EXPECT_NE(ReadFile(Work("qorvane.ini")).find("width = 1024"), std::string::npos);
}

TEST_F(SettingsTest, CurrentDirectoryFirstThenTheProgramsFolder) {
    WriteFile(Program("qorvane.ini"), "[display]\nwidth = 1280\n");
    Settings_Load();
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 1280u);
    std::u16string path(Settings_FilePath());
    // The path joins DataRoot and the file name with a backslash, the engine's own separator; the
    // file layer still finds the file, as the load above shows.
    EXPECT_EQ(std::string(path.begin(), path.end()), dir_ + "/program\\qorvane.ini");
    Settings_SetU32(1600, kSettingsWidth);
    // The save goes to the file that was loaded, so no second copy appears in the current
    // directory.
    Settings_Save();
    EXPECT_NE(ReadFile(Program("qorvane.ini")).find("width = 1600"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini")));

    // With a file in both places the current directory wins at the next load, and the path
    // reported changes with it.
    WriteFile(Work("qorvane.ini"), "[display]\nwidth = 800\n");
    Settings_Load();
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 800u);
    EXPECT_EQ(std::u16string(Settings_FilePath()), u"qorvane.ini");
}

TEST_F(SettingsTest, FileOfOneMebibyteAndOneByteMore) {
    std::string text = "[display]\nwidth = 1024\n";
    while (text.size() < kSettingsFileLimit) text += "; padding of the settings file\n";
    // The loop overshoots by up to one line, and this cuts the text to exactly 1048576 bytes. The
    // cut falls in the padding, so what is left of the last line is still a comment.
    text.resize(kSettingsFileLimit);
    WriteFile(Work("qorvane.ini"), text);
    Settings_Load();
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: loaded qorvane.ini"});
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 1024u);

    // One byte more: not read, but kept. Defaults hold, the older file is
    // not migrated over it, and nothing is written until a setting changes;
    // then the file is set aside as qorvane.ini.bad before the new one.
    WriteFile(Program("qorvane.dat"), std::string(200, '\0'));
    WriteFile(Work("qorvane.ini"), text + ";");
    logLines.clear();
    Settings_Load();
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: \"qorvane.ini\" cannot be used (it holds 1048577 bytes, "
                                                 "more than 1048576); it is kept, defaults hold, and it is set "
                                                 "aside as qorvane.ini.bad when a setting changes"});
    // The width of 1024 at the top of the file must not come through: a file over the limit is not
    // read in part.
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 640u);
    // Loading an unusable file counts no change, so these saves must neither replace it nor set it
    // aside.
    Settings_Save();
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), text + ";") << "no change: the file stays as it is";
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini.bad")));
    Settings_SetU32(800, kSettingsWidth);
    // This first save after a change moves the player's file to the .bad name and then writes the
    // new one.
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini.bad")), text + ";") << "every line of the old file kept";
    EXPECT_NE(ReadFile(Work("qorvane.ini")).find("width = 800"), std::string::npos);
    EXPECT_EQ(logLines.back(), "settings: \"qorvane.ini\" set aside as \"qorvane.ini.bad\"");
    // A second change in the same run, without a load between: the new file
    // is written over as usual, and the set-aside file is still the player's.
    Settings_SetU32(900, kSettingsWidth);
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini.bad")), text + ";") << "the player's file, not the one written since";
    EXPECT_NE(ReadFile(Work("qorvane.ini")).find("width = 900"), std::string::npos);
    // The new file loads; the next save writes over it as usual.
    logLines.clear();
    // Once the new file has loaded, the module no longer treats it as unusable, so the save below
    // must leave the .bad file alone.
    Settings_Load();
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: loaded qorvane.ini"});
    Settings_SetU32(1024, kSettingsWidth);
    Settings_Save();
    EXPECT_EQ(ReadFile(Work("qorvane.ini.bad")), text + ";");
    EXPECT_NE(ReadFile(Work("qorvane.ini")).find("width = 1024"), std::string::npos);
}

// Makes an image of the older file, which is the block's raw words with no header. The byte count
// may be at most 256; a smaller one cuts the image off, in the middle of a word if need be.
std::string OlderFile(uint32_t bytes, uint32_t width, uint32_t height) {
    SettingsBlock block = {};
    block.words[1] = width, block.words[2] = height, block.words[3] = 16;
    block.words[4] = 32, block.words[5] = 64, block.words[6] = 16, block.words[7] = 1;
    block.words[8] = 0x1, block.words[9] = 20000, block.words[13] = 65536, block.words[14] = 49, block.words[15] = 4;
    // Words 20 to 22 lie at offsets 80 to 88, where pathing and its neighbours are stored now.
    // They are set to 1 so that a migration that took them over would be noticed.
    block.words[17] = 100, block.words[18] = 32, block.words[20] = 1, block.words[21] = 1, block.words[22] = 1;
    const char16_t name[] = u"Old Name";
    memcpy(reinterpret_cast<uint8_t*>(block.words) + 96, name, sizeof name);
    return std::string(reinterpret_cast<const char*>(block.words), bytes);
}

TEST_F(SettingsTest, MigratesTheOlderBinaryFile) {
    WriteFile(Program("qorvane.dat"), OlderFile(256, 800, 600));  // only 200 bytes are read
    Settings_Load();
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "settings: migrated 200 bytes of qorvane.dat, qorvane.ini follows on the next save"});
    EXPECT_EQ(Settings_LoadedSize(), 200u);
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 800u);
    EXPECT_EQ(Settings_GetU32(480, kSettingsHeight), 600u);
    EXPECT_EQ(Settings_GetU32(0, kSettingsBitsPerPixel), 32u);  // an older 16 is read as 32
    EXPECT_EQ(Settings_GetU32(3, kSettingsSoundFlags), 1u);
    EXPECT_EQ(Settings_RequestedLanguage(), 49u);
    // The words of the later additions are not taken from the older file.
    EXPECT_EQ(Settings_GetU32(7, kSettingsPathing), 7u);
    // The default of 7 differs from the 1 in the file, so getting 7 back proves that the word is
    // absent and not just equal to its usual default.
    EXPECT_EQ(Settings_GetU32(7, kSettingsObjectiveOverlay), 7u);
    EXPECT_EQ(Settings_GetU32(7, kSettingsAutosave), 7u);
    EXPECT_EQ(PathingMode.mode, kPathingImproved);
    const char16_t fallback[20] = u"fallback";
    const char16_t* name = static_cast<const char16_t*>(Settings_GetBytes(40, fallback, kSettingsPlayerName));
    EXPECT_EQ(std::u16string(name), u"Old Name");
    // Migration itself counts as a change, so the save below writes the ini file without any
    // setter having run.
    EXPECT_GT(Settings_ChangeCount(), 0u);

    Settings_Save();  // qorvane.ini follows; the older file stays
    const std::string written = ReadFile(Work("qorvane.ini"));
    EXPECT_NE(written.find("width = 800\r\n"), std::string::npos);
    EXPECT_NE(written.find("player_name = \"Old Name\"\r\n"), std::string::npos);
    EXPECT_NE(written.find("language = de\r\n"), std::string::npos);
    EXPECT_EQ(written.find("pathing"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Program("qorvane.dat")));
}

TEST_F(SettingsTest, MigrationChecksRangesAndShortFiles) {
    // Width 320 is below the minimum of 640. The older file goes through the same range checks as
    // the ini text, with the same message.
    WriteFile(Work("qorvane.dat"), OlderFile(200, 320, 600));
    Settings_Load();
    EXPECT_EQ(logLines.front(), "settings: [display] width = 320 not 640..16384, default used");
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 640u);
    EXPECT_EQ(Settings_GetU32(480, kSettingsHeight), 480u);  // the pair goes together

    // Ten bytes hold words 0 and 1 and half of word 2. The width at offset 4 is complete, while
    // the height at offset 8 is cut and stays absent.
    WriteFile(Work("qorvane.dat"), OlderFile(10, 800, 600));
    Settings_Load();
    EXPECT_EQ(Settings_LoadedSize(), 10u);
    EXPECT_EQ(Settings_PresentMask(), Bit(0) | Bit(4));  // two whole words
    EXPECT_EQ(Settings_RequestedLanguage(), 49u);         // kept from before: under 60 bytes it is not read
    EXPECT_EQ(Settings_GetU32(480, kSettingsHeight), 480u);
}

// These checks come after the reader's own, as the log shows: the loaded line is first. A grid of
// 64 and a texture of 64 are each allowed, but not together, so both fall back to 32 and 64.
TEST_F(SettingsTest, ChecksAfterLoading) {
    WriteFile(Work("qorvane.ini"),
              "[display]\nbits_per_pixel = 16\n[graphics]\nshading_grid_half_size = 64\nshading_texture_size = 64\n"
              "shading_depth = 40\n[game]\npathing = original\n");
    Settings_Load();
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "settings: loaded qorvane.ini",
                            "settings: shading_grid_half_size 64 / shading_texture_size 64 not 32/64, 64/128 or "
                            "128/256, defaults used",
                            "settings: shading_depth 40 not 1..32, default used"}));
    EXPECT_EQ(Settings_GetU32(0, kSettingsBitsPerPixel), 32u);
    EXPECT_NE(Settings_WrittenMask() & Bit(12), 0u);
    // Only the change of bits_per_pixel from 16 to 32 counts, since it is stored as a new value.
    // The refused shading values just go absent and would not cause a save on their own.
    EXPECT_EQ(Settings_ChangeCount(), 1u);
    EXPECT_EQ(Settings_GetU32(32, kSettingsShadingGridHalfSize), 32u);
    EXPECT_EQ(Settings_GetU32(64, kSettingsShadingTextureSize), 64u);
    EXPECT_EQ(Settings_GetU32(16, kSettingsShadingDepth), 16u);
    EXPECT_EQ(PathingMode.mode, kPathingOriginal);

    // A valid pair stays.
    WriteFile(Work("qorvane.ini"), "[graphics]\nshading_grid_half_size = 128\nshading_texture_size = 256\n");
    logLines.clear();
    Settings_Load();
    EXPECT_EQ(logLines.size(), 1u);
    EXPECT_EQ(Settings_GetU32(32, kSettingsShadingGridHalfSize), 128u);
    // The new file has no pathing key, so the mode set by the previous load must go back to its
    // default.
    EXPECT_EQ(PathingMode.mode, kPathingImproved);
}

// A folder named as the temporary file: the write cannot start, the old
// file stays byte for byte and the folder is left as it was.
TEST_F(SettingsTest, SaveWithAFolderInTheWayOfTheTemporaryFileKeepsTheOldFile) {
    const std::string old = "[display]\r\nwidth = 1024\r\n; kept as it is\r\n";
    WriteFile(Work("qorvane.ini"), old);
    Settings_Load();
    std::filesystem::create_directory(Work("qorvane.ini.tmp"));
    logLines.clear();
    Settings_SetU32(1280, kSettingsWidth);
    Settings_Save();
    ASSERT_EQ(logLines.size(), 1u);
    // Finding the text at position 0 is a test for the prefix. The error number after it depends
    // on the system and is left open.
    EXPECT_EQ(logLines[0].rfind("settings: writing qorvane.ini failed (error 0x", 0), 0u) << logLines[0];
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), old);
    EXPECT_TRUE(std::filesystem::is_directory(Work("qorvane.ini.tmp")));
    EXPECT_TRUE(std::filesystem::is_empty(Work("qorvane.ini.tmp"))) << "nothing was written into it";
    size_t entries = 0;
    // Counts what really lies in the folder, so a temporary file under any other name would be
    // found too. The two expected entries are qorvane.ini and the folder in the way.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/work")) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2u) << "no stray file beside the two";
    std::filesystem::remove(Work("qorvane.ini.tmp"));
}

// The rename that replaces the file fails: the old file stays byte for
// byte, the written temporary file goes, one line is logged.
TEST_F(SettingsTest, SaveWhoseRenameFailsKeepsTheOldFileAndLeavesNoStrayFile) {
    const std::string old = "[display]\r\nwidth = 1024\r\n; kept as it is\r\n";
    WriteFile(Work("qorvane.ini"), old);
    Settings_Load();
    // Static, so that the lambda can reach it without a capture. It is set to zero below because
    // its value would outlive a repeated run of the test.
    static uint32_t renames = 0;
    renames = 0;
    FileHook_Move = [](const char16_t*, const char16_t*) -> uint32_t {
        ++renames;
        // A result other than 0 tells the caller that the move failed.
        return 1;
    };
    logLines.clear();
    Settings_SetU32(1280, kSettingsWidth);
    Settings_Save();
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would inherit the failing hook.
    FileHook_Move = FileSystem_MoveFile;
    EXPECT_EQ(renames, 1u);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].rfind("settings: writing qorvane.ini failed (error 0x", 0), 0u) << logLines[0];
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), old);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/work")) entries += entry.exists() ? 1 : 0;
    // One entry means that the temporary file, which had been written by the time of the move, was
    // removed again.
    EXPECT_EQ(entries, 1u) << "no stray file beside qorvane.ini";
}

TEST_F(SettingsTest, SaveInAReadOnlyFolderKeepsTheOldFileAndLogsOnce) {
    WriteFile(Work("qorvane.ini"), "[display]\nwidth = 1024\n");
    Settings_Load();
    // Some systems and users cannot be kept from writing to a folder. There the save would succeed
    // and the test would prove nothing, so it is skipped.
    if (!ReadOnlyFolder_Make(dir_ + "/work", &immutable_)) GTEST_SKIP() << "no way to make a folder read-only here";
    logLines.clear();
    Settings_SetU32(1280, kSettingsWidth);
    Settings_Save();
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "settings: writing qorvane.ini failed (error 0x00000001), the old file is kept"});
    EXPECT_EQ(ReadFile(Work("qorvane.ini")), "[display]\nwidth = 1024\n");
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini.tmp")));
    EXPECT_GT(Settings_ChangeCount(), 0u);  // still to be written
    // The change is still pending, so the write is tried again and fails again, but without a
    // second message.
    Settings_Save();
    EXPECT_EQ(logLines.size(), 1u);  // once per process
}

TEST_F(SettingsTest, TextTooLargeIsNotWritten) {
    Settings_Load();
    ASSERT_TRUE(Settings_RegisterSection(
        "huge", [](const char*, const char*) {},
        [](char* buffer, uint32_t capacity) {
            // The section's writer uses all the room it is given except for one byte, which makes
            // the complete text count as too long.
            memset(buffer, 'x', capacity - 1);
            return capacity - 1;
        },
        nullptr, nullptr));
    logLines.clear();
    // Needed because a save without a pending change returns before it formats anything.
    Settings_MarkChanged();
    Settings_Save();
    Settings_Save();
    EXPECT_EQ(logLines, std::vector<std::string>{"settings: qorvane.ini text does not fit 65536 bytes, not written"});
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini")));
}

// ---------------------------------------------------------------------------
// Accessors, setters, sections, original mode

TEST_F(SettingsTest, AccessorsWithoutABlockAndOutOfBounds) {
    // The allocator is replaced for a single load, which then ends without a block, and is put
    // back at once for the second load further down.
    uint32_t (*alloc)(uint32_t, void**) = ArenaHooks.Alloc;  // an arena without room
    ArenaHooks.Alloc = [](uint32_t, void**) { return uint32_t{kErrorArenaFull}; };
    Settings_Load();
    ArenaHooks.Alloc = alloc;
    EXPECT_EQ(Settings_Block(), nullptr);
    // Without a block, setters and the change mark do nothing and getters return the caller's
    // default, so callers need no check of their own.
    Settings_SetU32(5, 0);
    EXPECT_EQ(Settings_GetU32(9, 0), 9u);
    Settings_MarkChanged();
    EXPECT_EQ(Settings_ChangeCount(), 0u);
    Settings_Save();
    EXPECT_FALSE(std::filesystem::exists(Work("qorvane.ini")));

    Settings_Load();
    // The last whole word: 252 plus 4 is 256, the size of the block.
    Settings_SetU32(5, 252);
    EXPECT_EQ(Settings_GetU32(9, 252), 5u);
    Settings_SetU32(5, 253);  // would reach past the block
    EXPECT_EQ(Settings_GetU32(9, 253), 9u);
    EXPECT_EQ(Settings_GetU32(9, 256), 9u);
    // In 32 bits this offset plus 4 wraps round to 3 and would pass a plain comparison of the sum
    // with 256.
    EXPECT_EQ(Settings_GetU32(9, 0xFFFFFFFF), 9u);

    const char16_t name[20] = u"Blue";
    const char16_t fallback[20] = u"fallback";
    // For an absent field the caller's own pointer comes back, not a copy; for a stored one the
    // pointer differs, as checked below.
    EXPECT_EQ(Settings_GetBytes(40, fallback, kSettingsGameName), fallback);
    uint32_t before = Settings_ChangeCount();
    Settings_SetBytes(40, name, kSettingsGameName);
    EXPECT_EQ(Settings_ChangeCount(), before + 1);
    const void* stored = Settings_GetBytes(40, fallback, kSettingsGameName);
    EXPECT_NE(stored, fallback);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(stored)), u"Blue");
    Settings_SetBytes(3, name, 0);    // under one word: nothing
    Settings_SetBytes(8, name, 252);  // past the block: nothing
    // The two refused calls must not count as changes: 3 bytes are less than a word, and 8 bytes
    // from 252 would end at 260.
    EXPECT_EQ(Settings_ChangeCount(), before + 1);
    EXPECT_EQ(Settings_GetBytes(8, fallback, 252), fallback);
}

// Pathing, objective overlay and autosave are stored inverted, so switching them off writes a 1,
// while recording and the HD font store 1 for on. Each getter is given the opposite of the
// expected value as its default, so an absent word cannot pass.
TEST_F(SettingsTest, DedicatedSetters) {
    Settings_Load();
    Settings_SetImprovedPathing(false);
    EXPECT_EQ(Settings_GetU32(0, kSettingsPathing), 1u);
    EXPECT_EQ(PathingMode.mode, kPathingOriginal);
    Settings_SetImprovedPathing(true);
    EXPECT_EQ(Settings_GetU32(1, kSettingsPathing), 0u);
    EXPECT_EQ(PathingMode.mode, kPathingImproved);
    Settings_SetObjectiveOverlay(false);
    EXPECT_EQ(Settings_GetU32(0, kSettingsObjectiveOverlay), 1u);
    Settings_SetAutosave(false);
    EXPECT_EQ(Settings_GetU32(0, kSettingsAutosave), 1u);
    Settings_SetRecordGames(true);
    EXPECT_EQ(Settings_GetU32(0, kSettingsRecordGames), 1u);
    Settings_SetHdFont(true);
    EXPECT_EQ(Settings_GetU32(0, kSettingsHdFont), 1u);
    uint32_t changes = Settings_ChangeCount();
    Settings_SetHdFont(true);  // unchanged: no change counted
    EXPECT_EQ(Settings_ChangeCount(), changes);
    Settings_SetLanguage(33);
    EXPECT_EQ(Settings_GetU32(0, kSettingsLanguage), 33u);
    EXPECT_EQ(Settings_RequestedLanguage(), 33u);
    Settings_Save();
    const std::string written = ReadFile(Work("qorvane.ini"));
    for (const char* line : {"pathing = improved\r\n", "objective_overlay = off\r\n", "autosave = off\r\n",
                             "record_games = on\r\n", "hd_font = on\r\n", "language = fr\r\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

// Shared by the callbacks below, which are captureless lambdas used as function pointers.
std::vector<std::string> sectionCalls;

TEST_F(SettingsTest, ExtensionSections) {
    auto read = [](const char* key, const char* value) { sectionCalls.push_back(std::string("read ") + key + "=" + value); };
    auto write = [](char* buffer, uint32_t capacity) -> uint32_t {
        return static_cast<uint32_t>(snprintf(buffer, capacity, "fire = space\r\nstop = s\r\n"));
    };
    auto reset = [] { sectionCalls.push_back("reset"); };
    auto finish = [] { sectionCalls.push_back("finish"); };
    EXPECT_FALSE(Settings_RegisterSection(nullptr, read, write, reset, finish));
    EXPECT_FALSE(Settings_RegisterSection("keys", nullptr, write, reset, finish));
    EXPECT_FALSE(Settings_RegisterSection("keys", read, nullptr, reset, finish));
    EXPECT_TRUE(Settings_RegisterSection("keys", read, write, nullptr, nullptr));
    // Names are compared without case, so this replaces the callbacks of the first registration
    // and takes no new place. With two, three and four all four places are used, and five is
    // refused.
    EXPECT_TRUE(Settings_RegisterSection("KEYS", read, write, reset, finish));  // the same section, new callbacks
    EXPECT_TRUE(Settings_RegisterSection("two", read, [](char*, uint32_t) { return uint32_t{0}; }, nullptr, nullptr));
    EXPECT_TRUE(Settings_RegisterSection("three", read, [](char*, uint32_t) { return uint32_t{0}; }, nullptr, nullptr));
    EXPECT_TRUE(Settings_RegisterSection("four", read, [](char*, uint32_t) { return uint32_t{0}; }, nullptr, nullptr));
    EXPECT_FALSE(Settings_RegisterSection("five", read, write, nullptr, nullptr));

    sectionCalls.clear();
    Settings_Load();  // no file: reset and finish only
    EXPECT_EQ(sectionCalls, (std::vector<std::string>{"reset", "finish"}));

    WriteFile(Work("qorvane.ini"),
              "[Keys]\nfire = f ; the fire key\n# a comment\nno equals\n stop=  x  \n[display]\nwidth = 800\n"
              "[other]\nkeep = me\n");
    sectionCalls.clear();
    Settings_Load();
    // Reset comes before the first key and finish after the last. The reader hands over trimmed
    // keys and values without the trailing comment, and passes on neither comment lines nor lines
    // without an equals sign.
    EXPECT_EQ(sectionCalls, (std::vector<std::string>{"reset", "read fire=f", "read stop=x", "finish"}));
    Settings_MarkChanged();
    Settings_Save();
    const std::string written = ReadFile(Work("qorvane.ini"));
    // The section's text comes from its write callback and not from the loaded lines, so fire is
    // now space. It is written under keys in lower case, ahead of the foreign sections.
    const std::string tail = "\r\n[keys]\r\nfire = space\r\nstop = s\r\n\r\n[other]\r\nkeep = me\r\n";
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
}

std::vector<std::string> listenerCalls;

TEST_F(SettingsTest, OriginalModeAndItsListeners) {
    EXPECT_TRUE(OriginalMode_IsOff());  // no block: the additions are on
    OriginalMode_AddListener([](bool on) { listenerCalls.push_back(std::string("first ") + (on ? "on" : "off")); });
    OriginalMode_AddListener([](bool on) { listenerCalls.push_back(std::string("second ") + (on ? "on" : "off")); });
    // A null listener is ignored: the calls checked below are those of the first two alone.
    OriginalMode_AddListener(nullptr);

    Settings_Load();
    logLines.clear();
    listenerCalls.clear();
    OriginalMode_Apply(true);
    EXPECT_TRUE(OriginalMode_IsOn());
    EXPECT_EQ(listenerCalls, (std::vector<std::string>{"first on", "second on"}));
    // The second call still writes a log line, which is why on appears twice below, but the
    // listeners hear of changes only.
    OriginalMode_Apply(true);  // no change: no calls
    EXPECT_EQ(listenerCalls.size(), 2u);
    OriginalMode_Apply(false);
    EXPECT_EQ(listenerCalls.back(), "second off");
    EXPECT_EQ(logLines, (std::vector<std::string>{"original mode: [game] original_qorvane = on",
                                                  "original mode: [game] original_qorvane = on",
                                                  "original mode: [game] original_qorvane = off"}));
    // A word whose upper bytes are set does not read 1: the setting stays off.
    Settings_SetU32(0x100, kSettingsOriginalMode);
    logLines.clear();
    listenerCalls.clear();
    OriginalMode_Apply(true);
    EXPECT_TRUE(OriginalMode_IsOff());
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "original mode: [game] original_qorvane = off (overridden by OPEN_QORVANE_ORIGINAL)"});
    EXPECT_TRUE(listenerCalls.empty());

    logLines.clear();
    static OriginalModeListener more[] = {[](bool) {}, [](bool) {}, [](bool) {}, [](bool) {}, [](bool) {},
                                          [](bool) {}, [](bool) {}};
    // Seven more after the two above make nine. A single message therefore means that eight fit
    // and the ninth was refused.
    for (OriginalModeListener listener : more) OriginalMode_AddListener(listener);
    EXPECT_EQ(logLines, (std::vector<std::string>{"original mode: listener table full, a listener is not called"}));
}

}  // namespace

namespace {

// Mutated ini texts: the reader takes anything without harm, and what it
// writes back reads the same way again (the written file is a fixed point
// after one round).
TEST_F(SettingsTest, MutatedTextsReadSafelyAndRoundTrip) {
    const std::string golden = ReadFile(std::string(QORVANE_TEST_DATA) + "/settings_golden.ini") +
                               "\r\n[game]\r\n; note\r\nfoo = 1\r\n[mine]\r\nx=y\r\n";
    ASSERT_GT(golden.size(), 100u);
    // A fixed seed repeats the same 3000 texts on every run, so a failure can be reproduced.
    std::mt19937 random(4242);
    auto fragment = [&](bool withQuotes) {
        static const std::string pieces[] = {"=", ";", "#",  "[", "]", "\n", "\r\n", "-", "0x", "9", "%",
                                             " ", "\xC3", "\xFF", "\xED\xA0\x80", "on", "a", std::string("\0", 1), "\""};
        // The quote is the last piece in the list, so lowering the count by one leaves it out.
        size_t count = sizeof pieces / sizeof pieces[0] - (withQuotes ? 0 : 1);
        return pieces[random() % count];
    };
    uint64_t keyed = 0;
    for (const SettingsKeyRow& row : SettingsKeyTable) keyed |= Bits(row.offset, row.type == SettingsValueType::Text ? 40 : 4);
    for (int round = 0; round < 3000; ++round) {
        const bool withQuotes = round % 2 == 1;
        std::string text = golden;
        for (int edit = 0, edits = 1 + static_cast<int>(random() % 8); edit < edits; ++edit) {
            // The remainder needs a text that is not empty. The line that puts an x into an
            // emptied text after each edit keeps this true for the next one.
            size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text.insert(at, fragment(withQuotes)); break;
            // Removes 1 to 12 bytes; erase stops at the end of the text when fewer are left.
            case 1: text.erase(at, 1 + random() % 12); break;
            default: text[at] = fragment(withQuotes)[0]; break;
            }
            // GCC 12 reads the standard library's assignment of a literal to a string
            // as a write past its end; the string holds it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
            if (text.empty()) text = "x";
#pragma GCC diagnostic pop
        }
        SettingsBlock block;
        SettingsKeptKeys kept;
        uint64_t mask = Parse(text, &block, &kept);
        // Damaged text may lose settings, but it must never mark a word that has no key.
        ASSERT_EQ(mask & ~keyed, 0u);
        ASSERT_LE(kept.bytes, kSettingsKeptBytesLimit);
        if (withQuotes) continue;  // a quote inside a name may read back shorter: only safety is checked
        const std::string written = Format(block, mask, &kept);
        SettingsBlock again;
        SettingsKeptKeys keptAgain;
        // The first round may drop or tidy lines. After that, reading the written text must give
        // the same mask, and writing it again the same bytes.
        ASSERT_EQ(Parse(written, &again, &keptAgain), mask) << text;
        ASSERT_EQ(Format(again, mask, &keptAgain), written) << text;
    }
}

}  // namespace

namespace {

TEST_F(SettingsTest, Utf16FileIsWrittenBackAsUtf8) {
    WriteFile(Work("qorvane.ini"), Utf16(kPlainIni, false, true));
    Settings_Load();
    // The conversion is reported before the load, because the text is converted while it is being
    // parsed.
    EXPECT_EQ(logLines, (std::vector<std::string>{"settings: ini text is UTF-16, converted (written back as UTF-8)",
                                                  "settings: loaded qorvane.ini"}));
    EXPECT_EQ(Settings_GetU32(640, kSettingsWidth), 1024u);
    Settings_SetU32(1280, kSettingsWidth);
    Settings_Save();
    const std::string written = ReadFile(Work("qorvane.ini"));
    EXPECT_EQ(written.rfind("; Zovu Qorvane settings.", 0), 0u);
    EXPECT_NE(written.find("width = 1280\r\n"), std::string::npos);
    EXPECT_NE(written.find("player_name = \"J\xC3\xB6rg\"\r\n"), std::string::npos);
}

}  // namespace

namespace {

// The options' sliders on both sides are built from one scale table: each
// scale lies exactly within its ini key's range (a slider never writes a
// value the next load refuses), its range is a whole number of steps, and
// a value outside the scale shows at its nearer end.
TEST_F(SettingsTest, SliderScalesLieWithinTheirKeysRanges) {
    const struct {
        uint32_t offset;
        int32_t minimum, maximum, step;
    } expected[] = {
        {kSettingsScrollStep, 8, 128, 1},
        {kSettingsModelDetail, 16384, 262144, 4096},
        {kSettingsEffectsVolume, 0, 32768, 2048},
        {kSettingsMovieVolume, 0, 32768, 2048},
        {kSettingsMusicVolume, 0, 32768, 2048},
        {kSettingsMovieAlternateVolume, 0, 32768, 2048},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.offset);
        const SettingsSliderScale* scale = Settings_SliderScale(e.offset);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->offset, e.offset);
        EXPECT_EQ(scale->minimum, e.minimum);
        EXPECT_EQ(scale->maximum, e.maximum);
        EXPECT_EQ(scale->step, e.step);
        // Model detail, for example, spans 245760 in steps of 4096, which makes 60 whole steps. A
        // remainder would leave the maximum out of reach.
        EXPECT_EQ((scale->maximum - scale->minimum) % scale->step, 0);
        const SettingsKeyRow* row = nullptr;
        for (const SettingsKeyRow& r : SettingsKeyTable) {
            if (r.offset == e.offset) row = &r;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(SettingsKeyRow_CheckRange(row, scale->minimum));
        EXPECT_TRUE(SettingsKeyRow_CheckRange(row, scale->maximum));
        // Widened to 64 bits so that one below a minimum of 0 is passed as -1 and does not wrap to
        // a large number.
        EXPECT_FALSE(SettingsKeyRow_CheckRange(row, int64_t{scale->minimum} - 1));
        EXPECT_FALSE(SettingsKeyRow_CheckRange(row, int64_t{scale->maximum} + 1));
        // The value is held within the scale but not rounded to a step: 16385 stays 16385 for
        // model detail, although its step is 4096.
        EXPECT_EQ(Settings_SliderValue(static_cast<uint32_t>(scale->minimum) + 1, e.offset), scale->minimum + 1);
        EXPECT_EQ(Settings_SliderValue(static_cast<uint32_t>(scale->maximum) + 1, e.offset), scale->maximum);
        // The stored word is taken as unsigned, so all bits set is a very large value and shows at
        // the maximum, not at the minimum as -1 would.
        EXPECT_EQ(Settings_SliderValue(0xFFFFFFFFu, e.offset), scale->maximum);
    }
    EXPECT_EQ(Settings_SliderValue(0, kSettingsScrollStep), 8);
    EXPECT_EQ(Settings_SliderValue(4096, kSettingsModelDetail), 16384);
    // A setting without a slider has no scale; its value shows as it is.
    EXPECT_EQ(Settings_SliderScale(kSettingsWidth), nullptr);
    EXPECT_EQ(Settings_SliderValue(12345, kSettingsWidth), 12345);
}

// The two camera-link boxes exclude each other; with both links on, both
// boxes stay usable so that either can be undone.
TEST_F(SettingsTest, LinkBoxesExcludeEachOtherUnlessBothAreOn) {
    // Bit 0x1 is the zoom link and 0x2 the tilt link. A box is disabled when the other link is on
    // and its own is off. Higher bits play no part: 6 is 4 plus 2 and behaves like 2, and 4 alone
    // behaves like 0.
    const struct {
        uint32_t links;
        bool zoom, tilt;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}, {4, true, true}, {6, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        EXPECT_EQ(Settings_LinkBoxEnabled(c.links, 0x1), c.zoom);
        EXPECT_EQ(Settings_LinkBoxEnabled(c.links, 0x2), c.tilt);
    }
}

}  // namespace
