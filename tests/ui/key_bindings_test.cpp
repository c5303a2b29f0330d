// Key bindings: the [keys] text forms and their round trips, the display
// texts in both languages, the probes and the clash rule, the changing
// operations (refusals, reserved keys, fixed rows, the first row keeping a
// contested key), the original mode, the listeners, and held actions
// through SDL key events and the window's pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arena.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "tests/fixtures/ui_panel_nodes.h"
#include "tests/ui/live_input.h"
#include "ui/edit_field.h"
#include "ui/key_bindings.h"

namespace {

// Each modifier owns two bits, and a mask naming just one of them is widened to both: 0x10 on Q
// formats as Alt+Q and a probe made with 0x10 carries 0x30. Combinations are plain ORs, so
// Ctrl+Shift is 0x0C | 0x03 = 0x0F and all three together are 0x3F.
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
// Pass letters in lower case: 'q' gives 0x30071, while the formatted text shows a capital Q.
// Digits use the same range, so L('1') is 0x30031, the code the group rows hold for 1..8.
constexpr uint32_t L(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t F(uint32_t n) { return 0x20000u + n; }
// Indices into the binding table, so a row inserted or moved there shifts these and the bare row
// numbers in the cases below.
constexpr uint8_t kPause = 5, kObjectiveToggle = 16, kGroupSelect = 17, kGroupStore = 19, kStop = 21;
constexpr uint8_t kCameraLeft = 27, kCameraRight = 28, kMenuLeave = 41;

std::string Ini(KeyBindingKey key, uint32_t count = 1) {
    char buffer[64] = {};
    uint32_t length = 0;
    if (!KeyName_FormatIni(key, count, buffer, sizeof buffer, &length)) return "<none>";
    return std::string(buffer, length);
}
// The keys joined with ", " as they stand in a [keys] value. A reserved key is left out, so this
// text can be shorter than what Current or Display give.
std::string RowIni(uint32_t row) {
    char buffer[256];
    const uint32_t length = KeyBindings_FormatRowIni(row, buffer, sizeof buffer);
    return std::string(buffer, length);
}
std::u16string Display(uint32_t row) {
    char16_t buffer[256];
    const uint32_t length = KeyBindingRow_FormatDisplay(row, buffer, 256);
    return std::u16string(buffer, length);
}
// Reads the player's own keys, not the effective ones, so it does not show what the original mode
// puts in their place. The list ends at the first code 0, or at the end of the array when the row
// is full.
std::vector<KeyBindingKey> Current(uint32_t row) {
    std::vector<KeyBindingKey> keys;
    for (const KeyBindingKey& k : KeyBindings_Row(row).current) {
        if (k.code == 0) break;
        keys.push_back(k);
    }
    return keys;
}

// The binding table, the language and the original mode are global, so every test has to start
// from the defaults in English and leave them behind again.
class KeyBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The arena and the settings outlive a single test: they are created by whichever test
        // comes first and must not be made twice.
        if (!MemoryArena_Exists()) MemoryArena_Create();
        if (Settings_Block() == nullptr) Settings_Load();
        KeyBindings_ResetAll();
        KeyBindings_SetLanguage(true);
        Settings_SetOriginalMode(false);
    }
    void TearDown() override {
        KeyBindings_ResetAll();
        KeyBindings_SetLanguage(true);
    }
};

TEST_F(KeyBindingsTest, EveryKeyFormParsesAndFormatsBackInOneSpelling) {
    // count is the number of consecutive keys the binding stands for: 1 for an ordinary row, 8 for
    // a group row, whose single key 1 covers 1 to 8.
    struct Case {
        const char* text;
        uint32_t count;
        KeyBindingKey key;
        const char* canonical;
    };
    // Modifiers are read in any order and case but written as Ctrl, Alt, Shift.
    // "alt+shift+ctrl+F12" collects 0x30 | 0x03 | 0x0C = 0x3F and comes back as
    // "Ctrl+Alt+Shift+F12". A plus at the end can belong to the key itself, as in "Alt+Num+", and
    // with count 8 a lone "1" is short for "1..8".
    const Case cases[] = {
        {"ctrl+shift+s", 1, {L('s'), 0x0F}, "Ctrl+Shift+S"},
        {"Shift+Ctrl+S", 1, {L('s'), 0x0F}, "Ctrl+Shift+S"},
        {"  CTRL+SHIFT+S \t\r\n", 1, {L('s'), 0x0F}, "Ctrl+Shift+S"},
        {"alt+shift+ctrl+F12", 1, {F(12), 0x3F}, "Ctrl+Alt+Shift+F12"},
        {"f9", 1, {F(9), 0}, "F9"},
        {"F1", 1, {F(1), 0}, "F1"},
        {"F10", 1, {F(10), 0}, "F10"},
        {"q", 1, {L('q'), 0}, "Q"},
        {"7", 1, {L('7'), 0}, "7"},
        {"esc", 1, {0x10000, 0}, "Esc"},
        {"ENTER", 1, {0x10001, 0}, "Enter"},
        {"Tab", 1, {0x10002, 0}, "Tab"},
        {"backspace", 1, {0x10003, 0}, "Backspace"},
        {"space", 1, {0x20, 0}, "Space"},
        {"Print", 1, {0x10004, 0}, "Print"},
        {"Pause", 1, {0x10005, 0}, "Pause"},
        {"Insert", 1, {0x10007, 0}, "Insert"},
        {"Delete", 1, {0x10006, 0}, "Delete"},
        {"home", 1, {0x10010, 0}, "Home"},
        {"End", 1, {0x10018, 0}, "End"},
        {"pageup", 1, {0x10012, 0}, "PageUp"},
        {"PageDown", 1, {0x1001A, 0}, "PageDown"},
        {"Up", 1, {0x10011, 0}, "Up"},
        {"Down", 1, {0x10019, 0}, "Down"},
        {"Left", 1, {0x10014, 0}, "Left"},
        {"Right", 1, {0x10016, 0}, "Right"},
        {"num5", 1, {0x10015, 0}, "Num5"},
        {"Num*", 1, {0x2A, 0}, "Num*"},
        {"num/", 1, {0x2F, 0}, "Num/"},
        {"Alt+Num+", 1, {0x2B, kAlt}, "Alt+Num+"},
        {"Num-", 1, {0x2D, 0}, "Num-"},
        {"1..8", 8, {0x30031, 0}, "1..8"},
        {"alt+1", 8, {0x30031, kAlt}, "Alt+1..8"},
        {"Ctrl+Shift+1..8", 8, {0x30031, 0x0F}, "Ctrl+Shift+1..8"},
    };
    for (const Case& c : cases) {
        KeyBindingKey key{};
        ASSERT_TRUE(KeyBindings_ParseKey(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.count, &key))
            << c.text;
        EXPECT_EQ(key.code, c.key.code) << c.text;
        EXPECT_EQ(key.mask, c.key.mask) << c.text;
        EXPECT_EQ(Ini(key, c.count), c.canonical) << c.text;
        // The canonical form parses to the same key.
        KeyBindingKey again{};
        ASSERT_TRUE(KeyBindings_ParseKey(c.canonical, static_cast<uint32_t>(std::strlen(c.canonical)), c.count,
                                         &again));
        EXPECT_TRUE(again == key) << c.canonical;
    }
    // The pseudo keys and characters have [keys] forms of their own.
    EXPECT_EQ(Ini({0x7F000001, kCtrl}), "Ctrl+Arrows");
    // These two names go one way only: they can be written, but the parser refuses "Arrows" and
    // "anykey" as malformed, so a text cannot bind a pseudo key.
    EXPECT_EQ(Ini({0x7F000002, 0}), "AnyKey");
    EXPECT_EQ(Ini({0x71, 0x10}), "Alt+Q") << "a character letter, its mask normalised";
    // A gap in the navigation codes, between PageUp at 0x10012 and Left at 0x10014: a code without
    // a name is refused, not written as a number.
    EXPECT_EQ(Ini({0x10013, 0}), "<none>");
}

TEST_F(KeyBindingsTest, MalformedKeysAreRefused) {
    // Blanks are trimmed around a whole key but not inside it, hence "ctrl+ s" and "Num 5" fail.
    // Function keys run from 1 to 12 without a leading zero. The count decides about ranges:
    // "1..8" is wrong for an ordinary row, and a group row takes nothing that starts at another
    // digit or ends early.
    const struct {
        const char* text;
        uint32_t count;
    } cases[] = {
        {"F0", 1},     {"F13", 1},   {"F01", 1},      {"ctrl+", 1},   {"Ctrl+", 1},  {"Arrows", 1},
        {"anykey", 1}, {"", 1},      {"   ", 1},      {"ab", 1},      {"!", 1},      {"1..8", 1},
        {"2", 8},      {"1..7", 8},  {"1..", 8},      {"ctrl-s", 1},  {"s\x01", 1},  {"Fn", 1},
        {"F1x", 1},    {"Num 5", 1}, {"ctrl+ s", 1},
    };
    for (const auto& c : cases) {
        // Filled with values no parse would produce, so that a refused text that still wrote its
        // output shows up.
        KeyBindingKey key{0xAB, 0xCD};
        EXPECT_FALSE(KeyBindings_ParseKey(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.count, &key))
            << "'" << c.text << "'";
        EXPECT_EQ(key.code, 0xABu) << "nothing written for " << c.text;
    }
    // Lists: none in any case, pieces joined with ",", too many or a bad piece fail.
    KeyBindingKey keys[5];
    // The result is the number of keys, so 0 is a valid answer meaning the row is deliberately
    // empty, and -1 is the failure. Callers have to tell the two apart.
    EXPECT_EQ(KeyBindings_ParseKeyList(" NoNe ", 1, keys, 5), 0);
    EXPECT_EQ(KeyBindings_ParseKeyList("ctrl+p, F9", 1, keys, 5), 2);
    EXPECT_TRUE(keys[0] == (KeyBindingKey{L('p'), kCtrl}));
    EXPECT_TRUE(keys[1] == (KeyBindingKey{F(9), 0}));
    // Six keys for five places fail as a whole; the list is not cut to the first five.
    EXPECT_EQ(KeyBindings_ParseKeyList("P, Q, R, S, T, U", 1, keys, 5), -1);
    EXPECT_EQ(KeyBindings_ParseKeyList("P,,Q", 1, keys, 5), -1);
    // One bad piece spoils the list, even though the P before it is fine.
    EXPECT_EQ(KeyBindings_ParseKeyList("P, F13", 1, keys, 5), -1);
    // Esc parses but is never bindable.
    KeyBindingKey esc{};
    ASSERT_TRUE(KeyBindings_ParseKey("Esc", 3, 1, &esc));
    EXPECT_EQ(KeyBindings_CheckKey(kPause, esc), kKeyBindingNotAllowed);
}

TEST_F(KeyBindingsTest, DisplayTextsFollowTheLanguage) {
    // Puts the keypad star on pause for its case below: on screen it is a bare "*", where the
    // [keys] text says "Num*".
    ASSERT_EQ(KeyBindings_SetKey(kPause, {0x2A, 0}), kKeyBindingAccepted);
    // Display texts join the keys with " / " and include reserved keys, so menu_leave shows Alt+F4
    // here. The hidden row 56 gives an empty text.
    const struct {
        uint32_t row;
        std::u16string english, german;
    } cases[] = {
        {kGroupStore, u"Ctrl+1..8 / Alt+1..8", u"Strg+1..8 / Alt+1..8"},
        {20, u"Ctrl+Shift+1..8 / Alt+Shift+1..8", u"Strg+Umschalt+1..8 / Alt+Umschalt+1..8"},
        {kStop, u"S / Alt+Shift+S", u"S / Alt+Umschalt+S"},
        {45, u"Arrow keys / Page Up / Page Down / Home / End", u"Pfeiltasten / Bild auf / Bild ab / Pos1 / Ende"},
        {48, u"Any key", u"Beliebige Taste"},
        {15, u"Backspace", u"R\u00fccktaste"},
        {9, u"Enter", u"Eingabe"},
        {kPause, u"*", u"*"},
        {49, u"Alt+Q", u"Alt+Q"},
        {kMenuLeave, u"Alt+Q / Alt+F4", u"Alt+Q / Alt+F4"},
        {37, u"Num 5", u"Num 5"},
        {56, u"", u""},
    };
    for (const auto& c : cases) {
        KeyBindings_SetLanguage(true);
        EXPECT_EQ(Display(c.row), c.english) << c.row;
        KeyBindings_SetLanguage(false);
        EXPECT_EQ(Display(c.row), c.german) << c.row;
    }
    // The text stops at the buffer and stays terminated.
    char16_t small[6];
    // The result counts the characters written, without the terminator: of "S / Alt+Shift+S" six
    // places hold five characters and the closing zero. It does not tell how long the full text
    // would have been.
    EXPECT_EQ(KeyBindingRow_FormatDisplay(kStop, small, 6), 5u);
    EXPECT_EQ(std::u16string(small), u"S / A");
    // The language goes on to the texts of the key bindings.
    KeyBindings_SetLanguage(false);
    EXPECT_EQ(std::u16string(TextResource_Get(0x7F0032)), u"Tastenbelegung");
    KeyBindings_SetLanguage(true);
    EXPECT_EQ(std::u16string(TextResource_Get(0x7F0032)), u"Key bindings");
    EXPECT_EQ(KeyBindings_GroupHeadingText(2), 0x7F0035u);
    // A group without a heading of its own falls back to 0x7F0033, two below the text of group 2,
    // instead of reading past the headings.
    EXPECT_EQ(KeyBindings_GroupHeadingText(9), 0x7F0033u);
}

TEST_F(KeyBindingsTest, ProbesTakeMatchModeAndPriorityFromTheTableGroup) {
    // The group alone decides how tolerant a key is about extra modifiers. Group 1 is the one with
    // priority 0, and an unknown group such as 200 is treated like group 7: exact, priority 1.
    const struct {
        uint32_t group;
        uint8_t mode, priority;
    } groups[] = {{0, kKeyMatchShiftTolerant, 1}, {4, kKeyMatchShiftTolerant, 1}, {1, kKeyMatchExact, 0},
                  {3, kKeyMatchExact, 1},         {2, kKeyMatchSubset, 2},        {5, kKeyMatchSubset, 2},
                  {6, kKeyMatchSubset, 2},        {7, kKeyMatchExact, 1},         {200, kKeyMatchExact, 1}};
    for (const auto& g : groups) {
        const KeyBindingProbe p = KeyBindingProbe_Make({L('a'), 0x10}, 1, g.group);
        EXPECT_EQ(p.mode, g.mode) << g.group;
        EXPECT_EQ(p.priority, g.priority) << g.group;
        EXPECT_EQ(p.mask, kAlt) << "normalised";
    }
    auto probe = [](uint32_t code, uint32_t mask, uint32_t group, uint32_t count = 1) {
        return KeyBindingProbe_Make({code, mask}, count, group);
    };
    // Whether an extra modifier clashes depends on both groups. Shift+S against S clashes when
    // both are in group 0, since S also fires with Shift there, but not when Shift+S is in group
    // 1, whichever of the two is asked first. The same S in groups 0 and 1 clashes either way.
    // Ranges compare codes: 0x30031 with count 8 reaches 0x30038, so 5 (0x30035) is inside and 9
    // (0x30039) is just outside.
    const struct {
        KeyBindingProbe a, b;
        bool clash;
        const char* what;
    } cases[] = {
        {probe(L('s'), 0, 0), probe(L('s'), 0, 1), true, "in-game S against unit-order S"},
        {probe(L('s'), 0, 1), probe(L('s'), 0, 0), true, "unit-order S against in-game S"},
        {probe(L('s'), kShift, 1), probe(L('s'), 0, 0), false, "unit-order Shift+S yields to nothing"},
        {probe(L('s'), 0, 0), probe(L('s'), kShift, 1), false, "in-game S leaves Shift+S to the unit orders"},
        {probe(L('s'), kShift, 1), probe(L('s'), 0, 1), false, "exact: Shift+S is not S"},
        {probe(L('s'), kShift, 0), probe(L('s'), 0, 0), true, "shift-tolerant: S fires with Shift"},
        {probe(L('s'), kAlt, 0), probe(L('s'), 0, 0), false, "Alt must match"},
        {probe(0x10014, kCtrl, 0), probe(0x10014, 0, 2), true, "subset: camera Left fires with Ctrl"},
        {probe(0x10014, 0, 0), probe(0x7F000001, 0, 6), true, "Arrows stand for Left"},
        {probe(0x10014, 0, 0), probe(0x7F000001, kCtrl, 6), false, "Ctrl+Arrows do not fire on Left"},
        {probe(0x10012, 0, 0), probe(0x7F000001, 0, 6), false, "Arrows are not PageUp"},
        {probe(L('a'), 0, 0), probe(0x7F000002, 0, 5), false, "AnyKey never clashes"},
        {probe(0, 0, 0), probe(0, 0, 0), false, "code 0 never clashes"},
        {probe(L('5'), kAlt, 3), probe(0x30031, kAlt, 1, 8), true, "a group row's range holds 5"},
        {probe(L('9'), kAlt, 3), probe(0x30031, kAlt, 1, 8), false, "but not 9"},
        {probe(L('2'), 0, 3), probe(0x30031, 0, 1, 0), false, "count 0 counts as 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyBinding_Conflicts(c.a, c.b), c.clash) << c.what;
}

TEST_F(KeyBindingsTest, CheckAndSetAnswerTheRowInUseOrARefusal) {
    // A key in use answers with the row that holds it: the row index shifted up by 8, with 1 in
    // the low byte. S on pause gives 21 << 8 | 1 = 0x1501, which names stop. A clash with the
    // hidden row is answered as not allowed instead, so its index is not given away.
    const struct {
        uint32_t row;
        KeyBindingKey key;
        KeyBindingResult result;
    } cases[] = {
        {kPause, {L('s'), 0}, static_cast<KeyBindingResult>(21 << 8 | 1)},
        {kPause, {L('x'), kCtrl | kAlt}, kKeyBindingNotAllowed},  // a hidden row's key
        {kPause, {F(4), kAlt}, kKeyBindingNotAllowed},
        {kPause, {0x10002, 0x10}, kKeyBindingNotAllowed},  // Alt+Tab
        {kMenuLeave, {F(4), kAlt}, kKeyBindingAccepted},    // its reserved key
        {kStop, {F(4), kAlt}, kKeyBindingNotAllowed},
        {kPause, {0x10000, 0}, kKeyBindingNotAllowed},
        {kPause, {0x10000, kCtrl}, kKeyBindingNotAllowed},
        {0, {F(9), 0}, kKeyBindingUnchangeable},
        {51, {F(9), 0}, kKeyBindingUnchangeable},
        {56, {F(9), 0}, kKeyBindingNotAllowed},
        {kPause, {F(9), 0}, kKeyBindingAccepted},
        {kPause, {L('g'), 0}, static_cast<KeyBindingResult>(6 << 8 | 1)},
        {kCameraLeft, {L('j'), 0}, kKeyBindingAccepted},
        {kCameraLeft, {0x10016, kCtrl}, static_cast<KeyBindingResult>(28 << 8 | 1)},
        {kGroupSelect, {L('7'), kAlt}, static_cast<KeyBindingResult>(19 << 8 | 1)},  // any code becomes 1..8
        {kMenuLeave, {L('q'), kAlt}, kKeyBindingAccepted},  // Alt+Q of leave_game is in the game only
    };
    for (const auto& c : cases) {
        // The check is a dry run of the set and must give the same answer, so it is asked first,
        // while the table still holds the defaults.
        EXPECT_EQ(KeyBindings_CheckKey(c.row, c.key), c.result) << c.row << " " << std::hex << c.key.code;
        const uint32_t changes = KeyBindings_ChangeCount();
        EXPECT_EQ(KeyBindings_SetKey(c.row, c.key), c.result) << c.row << " " << std::hex << c.key.code;
        // Checked for refusals only, because an accepted key need not raise the count: Alt+Q is
        // already menu_leave's default, so setting it changes nothing.
        if (c.result != kKeyBindingAccepted) { EXPECT_EQ(KeyBindings_ChangeCount(), changes) << "refused: unchanged"; }
        // Each case is judged against the defaults; a key accepted in one case would otherwise be
        // in use for the next.
        KeyBindings_ResetAll();
    }
    // Alt+Q on menu_leave replaces its keys and keeps Alt+F4 last; setting
    // the same again changes nothing.
    ASSERT_TRUE(KeyBindings_SetKey(kMenuLeave, {L('x'), kCtrl}) == kKeyBindingAccepted);
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{L('x'), kCtrl}, {F(4), kAlt}}));
    uint32_t changes = KeyBindings_ChangeCount();
    ASSERT_EQ(KeyBindings_SetKey(kMenuLeave, {L('q'), kAlt}), kKeyBindingAccepted);
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{L('q'), kAlt}, {F(4), kAlt}}));
    EXPECT_EQ(KeyBindings_ChangeCount(), changes + 1);
    EXPECT_EQ(KeyBindings_SetKey(kMenuLeave, {L('q'), kAlt}), kKeyBindingAccepted);
    EXPECT_EQ(KeyBindings_ChangeCount(), changes + 1) << "no change, no notification";
    // Cleared, menu_leave keeps Alt+F4 and is written "none".
    ASSERT_TRUE(KeyBindings_ClearRow(kMenuLeave));
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{F(4), kAlt}}));
    // The reserved key still works and is displayed, but the row's own list is empty, and that is
    // what gets written.
    EXPECT_EQ(RowIni(kMenuLeave), "none");
    EXPECT_EQ(Display(kMenuLeave), u"Alt+F4");
    EXPECT_FALSE(KeyBindings_ClearRow(0));
    EXPECT_FALSE(KeyBindings_ClearRow(56));
    // The [keys] values.
    KeyBindings_ResetAll();
    // Alt+F4 is not written, since KeyBindings_SetRowKeys puts the reserved key back by itself.
    EXPECT_EQ(RowIni(kMenuLeave), "Alt+Q");
    EXPECT_EQ(RowIni(kStop), "S, Alt+Shift+S");
    EXPECT_EQ(RowIni(kGroupStore), "Ctrl+1..8, Alt+1..8");
    EXPECT_TRUE(KeyBindings_AllDefault());
    changes = KeyBindings_ChangeCount();
    KeyBindings_ResetAll();
    EXPECT_EQ(KeyBindings_ChangeCount(), changes) << "nothing to reset, no notification";
    // Ctrl+Alt is a free combination for 1..8: the defaults of the other group rows use Ctrl or
    // Alt alone, or either of them with Shift.
    ASSERT_EQ(KeyBindings_SetKey(kGroupSelect, {L('1'), kCtrl | kAlt}), kKeyBindingAccepted);
    EXPECT_FALSE(KeyBindings_AllDefault());
    KeyBindings_ResetRow(kGroupSelect);
    EXPECT_TRUE(KeyBindings_AllDefault());
}

TEST_F(KeyBindingsTest, SetRowKeysChecksItsKeysAndUnbindInvalidKeepsTheFirstRow) {
    const KeyBindingKey six[6] = {{L('p'), 0}, {L('q'), 0}, {L('r'), 0}, {L('s'), 0}, {L('t'), 0}, {L('u'), 0}};
    EXPECT_FALSE(KeyBindings_SetRowKeys(kPause, six, 6));
    // Accepted although S belongs to stop. Setting a whole row checks the keys themselves but not
    // clashes with other rows; KeyBindings_UnbindInvalid settles those afterwards.
    EXPECT_TRUE(KeyBindings_SetRowKeys(kPause, six, 5));
    const KeyBindingKey fiveAndReserved[5] = {{L('a'), 0}, {L('b'), 0}, {L('c'), 0}, {L('d'), 0}, {L('e'), 0}};
    EXPECT_FALSE(KeyBindings_SetRowKeys(kMenuLeave, fiveAndReserved, 5)) << "no place left for Alt+F4";
    // Five keys fit here because one of them is the reserved key, recognised although its mask has
    // just one Alt bit. It is moved to the end with the full mask: four others plus Alt+F4 make
    // five.
    const KeyBindingKey withReserved[5] = {{L('a'), 0}, {F(4), 0x20}, {L('b'), 0}, {L('c'), 0}, {L('d'), 0}};
    EXPECT_TRUE(KeyBindings_SetRowKeys(kMenuLeave, withReserved, 5));
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{
                                       {L('a'), 0}, {L('b'), 0}, {L('c'), 0}, {L('d'), 0}, {F(4), kAlt}}));
    const KeyBindingKey esc[1] = {{0x10000, 0}};
    EXPECT_FALSE(KeyBindings_SetRowKeys(2, esc, 1));
    EXPECT_FALSE(KeyBindings_SetRowKeys(0, six, 1)) << "fixed";
    // Stricter than KeyBindings_SetKey, which turns any code on a group row into 1..8: here the
    // key must already be the 1 that starts the range.
    const KeyBindingKey notOne[1] = {{L('2'), 0}};
    EXPECT_FALSE(KeyBindings_SetRowKeys(kGroupSelect, notOne, 1));
    // A repeated key is dropped and the rest keep their order, so three keys become two.
    const KeyBindingKey dup[3] = {{L('p'), 0}, {L('p'), 0}, {F(9), 0}};
    EXPECT_TRUE(KeyBindings_SetRowKeys(kPause, dup, 3));
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{L('p'), 0}, {F(9), 0}}));

    // Unbinding after a load: stop keeps S (earlier row), stop_movement loses
    // it; pause loses Ctrl+Alt+X (a hidden row's) as not allowed; the
    // defaults themselves never clash.
    KeyBindings_ResetAll();
    // The report callback is optional, and the result is the number of keys taken away.
    EXPECT_EQ(KeyBindings_UnbindInvalid(nullptr), 0u);
    const KeyBindingKey s[1] = {{L('s'), 0}};
    ASSERT_TRUE(KeyBindings_SetRowKeys(22, s, 1));
    const KeyBindingKey cheat[2] = {{L('x'), kCtrl | kAlt}, {F(9), 0}};
    ASSERT_TRUE(KeyBindings_SetRowKeys(kPause, cheat, 2));
    // Static because the callback captures nothing and so reaches only static data. It is cleared
    // first, as it would keep its entries if the test ran again in the same process.
    static std::vector<std::pair<int, int>> reports;
    reports.clear();
    EXPECT_EQ(KeyBindings_UnbindInvalid([](uint8_t row, uint8_t other, const KeyBindingRow* record) {
                  EXPECT_EQ(record, &KeyBindings_Row(row));
                  reports.emplace_back(row, other);
              }),
              2u);
    // Reports come in row order, 5 before 22, each with the row the key was lost to. Only the
    // offending key goes, so pause keeps F9, while stop_movement is left empty and does not get
    // its default back.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{kPause, 56}, {22, kStop}}));
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{F(9), 0}}));
    EXPECT_TRUE(Current(22).empty());
    EXPECT_EQ(Current(kStop).size(), 2u);
}

TEST_F(KeyBindingsTest, OriginalModeUsesTheDefaultsAndDropsTheAdditions) {
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    EXPECT_EQ(Display(kPause), u"F9");
    // The mode switches which keys are effective without touching the stored ones, which is why F9
    // is back on pause as soon as the mode is off.
    Settings_SetOriginalMode(true);
    EXPECT_EQ(Display(kPause), u"P");
    // A row added to the original game has no effective keys in this mode: the list starts with
    // code 0 and the display text is empty.
    EXPECT_EQ(KeyBindingRow_EffectiveKeys(KeyBindings_Row(kObjectiveToggle))[0].code, 0u);
    EXPECT_EQ(Display(kObjectiveToggle), u"");
    Settings_SetOriginalMode(false);
    EXPECT_EQ(Display(kPause), u"F9");
    EXPECT_EQ(Display(kObjectiveToggle), u"Z");
    // Lookups by name and index.
    uint8_t row = 0;
    EXPECT_TRUE(KeyBindings_FindRow("MENU_leave", &row));
    EXPECT_EQ(row, kMenuLeave);
    // Names are compared without regard to case but in full, so a shortened name finds nothing.
    EXPECT_FALSE(KeyBindings_FindRow("menu_leav", &row));
    EXPECT_EQ(std::string(KeyBindings_RowName(55)), "faction_setup_ready");
    EXPECT_EQ(std::string(KeyBindings_RowName(56)), "");
    // An index outside the table answers with row 0, so a bad index still gives a valid reference.
    // Row 56 exists but is left out of the count and has no name.
    EXPECT_EQ(&KeyBindings_Row(200), &KeyBindings_Row(0));
    EXPECT_EQ(KeyBindings_RowCount(), 56u);
}

TEST_F(KeyBindingsTest, ListenersAreFourAtMostAndCalledOncePerChange) {
    // The listeners are lambdas without captures, so they record their calls in a static string,
    // one letter each, which shows both who was called and in what order.
    static std::string calls;
    calls.clear();
    const KeyBindingListener l[5] = {[] { calls += "a"; }, [] { calls += "b"; }, [] { calls += "c"; },
                                     [] { calls += "d"; }, [] { calls += "e"; }};
    // Other code's listeners are out of the way while this test runs.
    std::vector<KeyBindingListener> added;
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(KeyBindings_AddChangeListener(l[i])) << "the places are free";
        added.push_back(l[i]);
    }
    EXPECT_FALSE(KeyBindings_AddChangeListener(l[4])) << "a fifth is refused";
    // An existing entry is looked for before a free place, so this succeeds with all four places
    // taken, and "abcd" below shows that b is not called twice.
    EXPECT_TRUE(KeyBindings_AddChangeListener(l[1])) << "already registered";
    const uint32_t changes = KeyBindings_ChangeCount();
    KeyBindings_NotifyChanged();
    EXPECT_EQ(calls, "abcd");
    EXPECT_EQ(KeyBindings_ChangeCount(), changes + 1);
    KeyBindings_RemoveChangeListener(l[1]);
    calls.clear();
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    EXPECT_EQ(calls, "acd");
    // Removing b left its place open and did not move c and d up, so e goes between a and c.
    EXPECT_TRUE(KeyBindings_AddChangeListener(l[4]));
    calls.clear();
    // Resetting the whole table is a single change: each listener hears of it once, however many
    // rows go back.
    KeyBindings_ResetAll();
    EXPECT_EQ(calls, "aecd") << "the freed place, in place order";
    // The list is global, so nothing may stay registered after the test. Removing b a second time
    // does no harm.
    for (KeyBindingListener x : l) KeyBindings_RemoveChangeListener(x);
    EXPECT_FALSE(KeyBindings_AddChangeListener(nullptr));
}

// Held actions read the keys the window's pump noted.
class KeyBindingsHeldTest : public LiveInputTest {
protected:
    // The live input fixture is not relied on to restore the bindings, so the camera keys set here
    // are put back first.
    void TearDown() override {
        KeyBindings_ResetAll();
        LiveInputTest::TearDown();
    }
};

TEST_F(KeyBindingsHeldTest, ALetterRowIsNotHeldWhileTypingAnArrowRowIs) {
    OpenPage({UiEditFieldNode("field", &UiEditFieldClass, {100, 100, 300, 120}, 0, 0x3110, 16, u"", kSampleField)});
    // Camera left gets a letter while camera right stays on its arrow key, so one test covers both
    // kinds of key.
    ASSERT_EQ(KeyBindings_SetKey(kCameraLeft, {L('j'), 0}), kKeyBindingAccepted);
    KeyEvent(SDL_SCANCODE_J, true);
    KeyEvent(SDL_SCANCODE_RIGHT, true);
    // KeyEvent alone does not make a key held: the state is noted when a frame runs the pump, so
    // each batch of events needs a frame before it is asked about.
    Frames(1);
    UiFocus_Set(nullptr);
    EXPECT_TRUE(KeyBindings_IsActionHeld(kCameraLeft));
    EXPECT_TRUE(KeyBindings_IsActionHeld(kCameraRight));
    // The same two keys stay down and no frame runs in between, so any difference in the answers
    // below comes from the focus alone.
    UiFocus_Set(N("field"));
    ASSERT_EQ(UiFocusNode, Ptr32_FromPointer(N("field")));
    EXPECT_FALSE(KeyBindings_IsActionHeld(kCameraLeft)) << "typing a j does not move the camera";
    EXPECT_TRUE(KeyBindings_IsActionHeld(kCameraRight)) << "an arrow key still does";
    KeyEvent(SDL_SCANCODE_RIGHT, false);
    KeyEvent(SDL_SCANCODE_J, false);
    Frames(1);
    UiFocus_Set(nullptr);
    EXPECT_FALSE(KeyBindings_IsActionHeld(kCameraLeft));
    EXPECT_FALSE(KeyBindings_IsActionHeld(kCameraRight));
    // Modifiers: the key's mask must be held; more is fine (subset rows).
    ASSERT_EQ(KeyBindings_SetKey(kCameraLeft, {L('j'), kCtrl}), kKeyBindingAccepted);
    // J alone is not enough once the binding asks for Ctrl, although J without modifiers held the
    // camera before.
    KeyEvent(SDL_SCANCODE_J, true);
    Frames(1);
    EXPECT_FALSE(KeyBindings_IsActionHeld(kCameraLeft));
    // The left Ctrl satisfies a mask that has both Ctrl bits set, so either side's key will do.
    // Shift is the extra modifier that must not get in the way.
    KeyEvent(SDL_SCANCODE_LCTRL, true);
    KeyEvent(SDL_SCANCODE_LSHIFT, true);
    Frames(1);
    EXPECT_TRUE(KeyBindings_IsActionHeld(kCameraLeft));
    // Everything is released and pumped so that no held key is carried out of the test.
    for (SDL_Scancode k : {SDL_SCANCODE_J, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL}) KeyEvent(k, false);
    Frames(1);
    EXPECT_FALSE(KeyBindings_IsActionHeld(56));
}

}  // namespace
