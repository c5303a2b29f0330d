// Key bindings.
//
// In order: the 56-row table and the key name tables; lookups and the keys
// in effect; the [keys] and display text forms; the bindability and clash
// rules; the changing operations; the change listeners and the language.
//
// The current keys start empty and are filled from the defaults by the first
// operation that reads or changes a row (once per run).
#include "ui/key_bindings.h"

#include <cstring>

#include "core/settings.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "ui/edit_field.h"
#include "ui/input.h"

namespace {

// Holds a static table whose rows carry default keys and current keys; lookups, text forms and
// changes work on a row's index. KeyBindings_SetKey is the checked path: it tests one key against
// the rules and the other rows, stores it and notifies. KeyBindings_SetRowKeys stores a list after
// checking its keys alone, and KeyBindings_UnbindInvalid then drops what clashes; these two do not
// notify, so their caller has to call KeyBindings_NotifyChanged. Clashes are judged on probes,
// which add to a key how its row matches modifiers and which row is served first.
constexpr uint32_t kShift = kKeyMaskShift, kCtrl = kKeyMaskCtrl, kAlt = kKeyMaskAlt;
constexpr uint8_t kFixed = kKeyBindingFixed, kHidden = kKeyBindingHidden, kAdditions = kKeyBindingAdditions;

// The high half of a code is its kind and the low half its value: L('q') is 0x30071 and F(2) is
// 0x20002. Naming, parsing and the bindability rule take codes apart this way.
constexpr uint32_t L(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t F(uint32_t n) { return 0x20000u + n; }
constexpr uint32_t kEnter = 0x10001, kBackspace = 0x10003, kInsert = 0x10007, kDelete = 0x10006;
constexpr uint32_t kHome = 0x10010, kUp = 0x10011, kPageUp = 0x10012, kLeft = 0x10014, kNum5 = 0x10015;
constexpr uint32_t kRight = 0x10016, kEnd = 0x10018, kDown = 0x10019, kPageDown = 0x1001A, kSpace = 0x20;

// The row's display text: rows 0..15 from 0x7F0037, objective_toggle's text
// came last (0x7F0072), rows 17..50 follow on from 0x7F0047.
constexpr uint32_t T(uint32_t row) { return row < 16 ? 0x7F0037 + row : 0x7F0037 + row - 1; }
// Used by the hidden rows, which have no display text.
constexpr uint32_t kNoText = 0xFFFFFFFFu;

struct K {
    uint32_t code, mask;
};
// Defaults fill the slots from the front and the rest stay at code 0, which keyCount takes as the
// end. The copy has no bounds check, so a row may list at most kKeyBindingKeys defaults.
KeyBindingRow row(const char* name, uint8_t context, uint8_t heading, uint8_t group, uint8_t count, uint8_t flags,
                  uint32_t action, uint32_t text, std::initializer_list<K> defaults, K reserved = {0, 0}) {
    KeyBindingRow r{name, context, heading, group, count, flags, action, text, {}, {}, {reserved.code, reserved.mask}};
    uint32_t i = 0;
    for (const K& k : defaults) r.defaults[i++] = {k.code, k.mask};
    return r;
}

// A row's position is its identity: T() is given the row's own index by hand, and clash results
// report the index. Order also decides who keeps a shared key in KeyBindings_UnbindInvalid, where
// the earlier row wins. A count of 8, as in group_select, makes one key stand for eight
// consecutive codes.
KeyBindingRow rows[kKeyBindingRows] = {
    row("game_menu", 0, 0, 0, 1, kFixed, 4, T(0), {{kKeyEsc, 0}}),
    row("objectives", 0, 0, 0, 1, 0, 5, T(1), {{F(1), 0}}),
    row("save", 0, 0, 0, 1, 0, 6, T(2), {{F(2), 0}}),
    row("quit_menu", 0, 0, 0, 1, kFixed, 7, T(3), {{kKeyF4, kAlt}}),
    row("leave_game", 0, 0, 0, 1, 0, 1, T(4), {{L('q'), kAlt}}),
    row("pause", 0, 0, 0, 1, 0, 8, T(5), {{L('p'), 0}}),
    row("faster", 0, 0, 0, 1, 0, 10, T(6), {{L('g'), 0}}),
    row("slower", 0, 0, 0, 1, 0, 9, T(7), {{L('g'), kAlt}}),
    row("side_panel", 0, 0, 0, 1, 0, 11, T(8), {{kKeyTab, 0}}),
    row("chat", 0, 0, 0, 1, 0, 2, T(9), {{kEnter, 0}}),
    row("message_window", 0, 0, 0, 1, 0, 3, T(10), {{L('c'), 0}}),
    row("score_overview", 0, 0, 1, 1, 0, 17, T(11), {{L('o'), 0}}),
    row("info_line", 0, 0, 1, 1, 0, 19, T(12), {{L('i'), kCtrl}}),
    row("screenshot", 0, 0, 0, 1, 0, 12, T(13), {{L('p'), kAlt}}),
    row("notification_go", 0, 0, 1, 1, 0, 5, T(14), {{kSpace, 0}}),
    row("notification_back", 0, 0, 1, 1, 0, 6, T(15), {{kBackspace, 0}}),
    row("objective_toggle", 0, 0, 0, 1, kAdditions, 16, 0x7F0072, {{L('z'), 0}}),
    row("group_select", 0, 1, 1, 8, 0, 1, T(17), {{kKeyOne, 0}}),
    row("group_select_add", 0, 1, 1, 8, 0, 2, T(18), {{kKeyOne, kShift}}),
    row("group_store", 0, 1, 1, 8, 0, 3, T(19), {{kKeyOne, kCtrl}, {kKeyOne, kAlt}}),
    row("group_store_add", 0, 1, 1, 8, 0, 4, T(20), {{kKeyOne, kCtrl | kShift}, {kKeyOne, kAlt | kShift}}),
    row("stop", 0, 1, 1, 1, 0, 10, T(21), {{L('s'), 0}, {L('s'), kAlt | kShift}}),
    row("stop_movement", 0, 1, 1, 1, 0, 11, T(22), {{L('s'), kShift}}),
    row("cancel_attack", 0, 1, 1, 1, 0, 12, T(23), {{L('s'), kAlt}}),
    row("self_destruct", 0, 1, 1, 1, 0, 15, T(24), {{L('d'), kAlt}}),
    row("select_airports", 0, 1, 1, 1, 0, 14, T(25), {{L('a'), 0}}),
    row("upgrade_page", 0, 1, 1, 1, 0, 13, T(26), {{L('f'), 0}}),
    row("camera_left", 0, 2, 2, 1, 0, 0, T(27), {{kLeft, 0}}),
    row("camera_right", 0, 2, 2, 1, 0, 0, T(28), {{kRight, 0}}),
    row("camera_up", 0, 2, 2, 1, 0, 0, T(29), {{kUp, 0}}),
    row("camera_down", 0, 2, 2, 1, 0, 0, T(30), {{kDown, 0}}),
    row("camera_tilt_minus", 0, 2, 2, 1, 0, 0, T(31), {{kPageUp, 0}}),
    row("camera_tilt_plus", 0, 2, 2, 1, 0, 0, T(32), {{kPageDown, 0}}),
    row("camera_rotate_minus", 0, 2, 2, 1, 0, 0, T(33), {{kInsert, 0}}),
    row("camera_rotate_plus", 0, 2, 2, 1, 0, 0, T(34), {{kDelete, 0}}),
    row("camera_zoom_in", 0, 2, 2, 1, 0, 0, T(35), {{kHome, 0}}),
    row("camera_zoom_out", 0, 2, 2, 1, 0, 0, T(36), {{kEnd, 0}}),
    row("camera_selection", 0, 2, 1, 1, 0, 8, T(37), {{kNum5, 0}}),
    row("camera_hq", 0, 2, 1, 1, 0, 9, T(38), {{L('b'), 0}}),
    row("camera_notification", 0, 2, 1, 1, 0, 7, T(39), {{kSpace, kAlt}}),
    row("camera_free", 0, 2, 1, 1, 0, 16, T(40), {{L('c'), kAlt}}),
    row("menu_leave", 1, 3, 3, 1, 0, 1, T(41), {{L('q'), kAlt}, {kKeyF4, kAlt}}, {kKeyF4, kAlt}),
    row("ui_next_control", 3, 3, 6, 1, kFixed, 0, T(42), {{kKeyTab, 0}}),
    row("ui_press_button", 3, 3, 6, 1, kFixed, 0, T(43), {{kSpace, 0}}),
    row("ui_confirm_cancel", 3, 3, 6, 1, kFixed, 0, T(44), {{kEnter, 0}, {kKeyEsc, 0}}),
    row("ui_list", 3, 3, 6, 1, kFixed, 0, T(45),
        {{kKeyArrows, 0}, {kPageUp, 0}, {kPageDown, 0}, {kHome, 0}, {kEnd, 0}}),
    row("ui_slider", 3, 3, 6, 1, kFixed, 0, T(46), {{kKeyArrows, 0}, {kKeyArrows, kCtrl}}),
    row("intro_skip_all", 3, 3, 5, 1, kFixed, 0, T(47), {{kKeyEsc, 0}}),
    row("intro_skip", 3, 3, 5, 1, kFixed, 0, T(48), {{kKeyAnyKey, 0}}),
    row("end_movie_skip", 2, 3, 4, 1, kFixed, 1, T(49), {{0x71, kAlt}}),
    row("end_movie_screenshot", 2, 3, 4, 1, kFixed, 2, T(50), {{0x70, kCtrl}}),
    row("cheat_xenite", 0, 0, 0, 1, kFixed | kHidden, 13, kNoText, {{L('x'), kCtrl | kAlt}}),
    row("cheat_energy", 0, 0, 0, 1, kFixed | kHidden, 14, kNoText, {{L('e'), kCtrl | kAlt}}),
    row("cheat_fast_build", 0, 0, 0, 1, kFixed | kHidden, 15, kNoText, {{L('z'), kCtrl | kAlt}}),
    row("cheat_occupancy", 0, 0, 1, 1, kFixed | kHidden, 18, kNoText, {{L('v'), kCtrl | kAlt}}),
    row("faction_setup_ready", 1, 3, 3, 1, kFixed | kHidden, 2, kNoText, {{F(1), kCtrl}}),
};

// Key names: the [keys] name and the display texts.
struct KeyName {
    // The full code including its kind, compared as a whole by nameOf.
    uint32_t code;
    const char* ini;
    const char16_t* german;  // null: the character itself
    const char16_t* english;
};
const KeyName kNames[] = {
    {kKeyEsc, "Esc", u"Esc", u"Esc"},
    {kEnter, "Enter", u"Eingabe", u"Enter"},
    {kKeyTab, "Tab", u"Tab", u"Tab"},
    {kBackspace, "Backspace", u"R\u00fccktaste", u"Backspace"},
    {kSpace, "Space", u"Leertaste", u"Space"},
    {0x10004, "Print", u"Druck", u"Print"},
    {0x10005, "Pause", u"Pause", u"Pause"},
    {kInsert, "Insert", u"Einfg", u"Insert"},
    {kDelete, "Delete", u"Entf", u"Delete"},
    {kHome, "Home", u"Pos1", u"Home"},
    {kEnd, "End", u"Ende", u"End"},
    {kPageUp, "PageUp", u"Bild auf", u"Page Up"},
    {kPageDown, "PageDown", u"Bild ab", u"Page Down"},
    {kUp, "Up", u"Pfeil auf", u"Up"},
    {kDown, "Down", u"Pfeil ab", u"Down"},
    {kLeft, "Left", u"Pfeil links", u"Left"},
    {kRight, "Right", u"Pfeil rechts", u"Right"},
    {kNum5, "Num5", u"Num 5", u"Num 5"},
    {0x2A, "Num*", nullptr, nullptr},
    {0x2F, "Num/", nullptr, nullptr},
    {0x2B, "Num+", nullptr, nullptr},
    {0x2D, "Num-", nullptr, nullptr},
    {kKeyArrows, "Arrows", u"Pfeiltasten", u"Arrow keys"},
    {kKeyAnyKey, "AnyKey", u"Beliebige Taste", u"Any key"},
};

// Null for a code outside the list, such as the letter keys made by L(); iniCode then builds the
// name from the value.
const KeyName* nameOf(uint32_t code) {
    for (const KeyName& n : kNames) {
        if (n.code == code) return &n;
    }
    return nullptr;
}

// False until table() has copied the defaults. Code that reads current keys has to go through
// table(), since before that they are all zero.
bool ready;
// A null slot is free; removing a listener leaves a gap that the next one added can fill.
KeyBindingListener listeners[kKeyBindingMaxListeners];
uint32_t changeCount;
bool english;
// An empty key list: its first code is 0, so keyCount answers 0.
const KeyBindingKey kNoKeys[kKeyBindingKeys] = {};

// The first use of the table fills the current keys from the defaults.
KeyBindingRow* table() {
    // The flag makes the copy happen once, so later calls do not overwrite changed keys.
    if (!ready) {
        ready = true;
        for (KeyBindingRow& r : rows) std::memcpy(r.current, r.defaults, sizeof r.current);
    }
    return rows;
}

// Converts A to Z alone, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The first text is given by its length and need not be terminated; the second must be. Differing
// lengths fail at once, so a mere prefix does not match.
bool equalNoCase(const char* a, uint32_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isTrimmed(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

void trim(const char*& text, uint32_t& length) {
    while (length > 0 && isTrimmed(text[0])) ++text, --length;
    while (length > 0 && isTrimmed(text[length - 1])) --length;
}

// Keys are packed at the front of the array, so the first code 0 ends the list even if something
// stood behind it.
uint32_t keyCount(const KeyBindingKey* keys) {
    uint32_t n = 0;
    while (n < kKeyBindingKeys && keys[n].code != 0) ++n;
    return n;
}

// Masks are compared bit for bit, so both keys should have been through KeyMask_Normalise.
bool sameKey(const KeyBindingKey& a, const KeyBindingKey& b) { return a.code == b.code && a.mask == b.mask; }

// Contexts 1 and 3 overlap, and otherwise a context meets just itself. Alt+Q can therefore be the
// default of leave_game in context 0 and of menu_leave in context 1.
bool contextsOverlap(uint8_t a, uint8_t b) { return a == b || (a == 1 && b == 3) || (a == 3 && b == 1); }

// --- text output ---

// Appends one unit or a NUL-terminated text, keeping the buffer terminated
// and stopping at its size.
template <typename Unit>
void appendUnit(Unit* buffer, uint32_t size, uint32_t* length, Unit c) {
    // The size counts the terminator: a buffer of 8 takes 7 units, and further ones are dropped
    // without a sign to the caller.
    if (*length + 1 < size) {
        buffer[(*length)++] = c;
        buffer[*length] = 0;
    }
}
template <typename Unit>
void appendUnits(Unit* buffer, uint32_t size, uint32_t* length, const Unit* text) {
    while (*text != 0) appendUnit(buffer, size, length, *text++);
}
void appendText(char* buffer, uint32_t size, uint32_t* length, const char* text) {
    appendUnits(buffer, size, length, text);
}
void appendAscii(char16_t* buffer, uint32_t size, uint32_t* length, const char* text) {
    while (*text != 0) appendUnit<char16_t>(buffer, size, length, static_cast<char16_t>(*text++));
}

// The [keys] form of a code without its modifiers; null when it has none.
bool iniCode(uint32_t code, char out[4], const char** name) {
    *name = nullptr;
    if (const KeyName* n = nameOf(code)) {
        *name = n->ini;
        return true;
    }
    // Codes without a listed name are written from their value into out, and name stays null to
    // tell the caller so.
    const uint32_t kind = code >> 16, value = code & 0xFFFF;
    if (kind == 2 && value >= 1 && value <= 12) {
        out[0] = 'F';
        // Value 12 gives '1' and then '2'; value 4 gives '4' and an early terminator. The longest
        // form, F plus two digits and the terminator, fills the four characters.
        out[1] = static_cast<char>(value >= 10 ? '1' : '0' + value);
        out[2] = value >= 10 ? static_cast<char>('0' + value - 10) : 0;
        out[3] = 0;
        return true;
    }
    // Kinds 0 and 3 are written alike, so 0x71 and L('q') both become "Q". The parser answers kind
    // 3 for that text.
    if ((kind == 0 || kind == 3) && ((value >= '0' && value <= '9') || (value >= 'a' && value <= 'z'))) {
        out[0] = static_cast<char>(value >= 'a' ? value - 32 : value);
        out[1] = 0;
        return true;
    }
    return false;
}

// The display form of a code without its modifiers.
bool displayCode(uint32_t code, char16_t* buffer, uint32_t size, uint32_t* length) {
    if (const KeyName* n = nameOf(code)) {
        const char16_t* text = english ? n->english : n->german;
        if (text != nullptr) {
            appendUnits(buffer, size, length, text);
        } else {
            // A listed key without display text, such as "Num*", shows its code as the character.
            appendUnit<char16_t>(buffer, size, length, static_cast<char16_t>(code));
        }
        return true;
    }
    char ascii[4];
    const char* unused = nullptr;
    // nameOf has already failed for this code, so iniCode cannot answer through the name and a
    // success means ascii is filled.
    if (!iniCode(code, ascii, &unused)) return false;
    appendAscii(buffer, size, length, ascii);
    return true;
}

// --- rules ---

bool triggered(const KeyBindingProbe& x, uint32_t m) {
    // Tells whether binding x fires while the modifiers m are held.
    switch (x.mode) {
    case kKeyMatchExact:
        return m == x.mask;
    case kKeyMatchSubset:
        // Everything the key asks for must be held, and further modifiers do no harm.
        return (x.mask & ~m) == 0;
    default:
        // Bits 0x3C must agree exactly. Bits 0x03 must be held if the key asks for them, but are
        // tolerated if it does not.
        return (m & 0x3C) == (x.mask & 0x3C) && (x.mask & 0x03 & ~m) == 0;
    }
}

// The codes a probe stands for; none for code 0 and AnyKey.
uint32_t codesOf(const KeyBindingProbe& p, uint32_t out[8]) {
    if (p.code == 0 || p.code == kKeyAnyKey) return 0;
    if (p.code == kKeyArrows) {
        out[0] = kLeft, out[1] = kRight, out[2] = kUp, out[3] = kDown;
        return 4;
    }
    // A count of 0 is taken as 1, and the cap of 8 keeps the codes within the caller's array.
    uint32_t n = p.count == 0 ? 1 : (p.count > 8 ? 8 : p.count);
    for (uint32_t i = 0; i < n; ++i) out[i] = p.code + i;
    return n;
}

// The row a clash with `key` on `r` lies on, checking other rows that
// `include` accepts; kKeyBindingNoRow when none.
template <typename Include>
uint8_t clashingRow(uint32_t r, const KeyBindingKey& key, Include include) {
    // Looks at the current keys, not the effective ones, and answers the first clashing row in
    // table order.
    const KeyBindingRow* t = table();
    const KeyBindingProbe probe = KeyBindingProbe_Make(key, t[r].count, t[r].tableGroup);
    for (uint32_t other = 0; other < kKeyBindingRows; ++other) {
        if (other == r || !contextsOverlap(t[other].context, t[r].context) || !include(other)) continue;
        for (uint32_t k = 0; k < keyCount(t[other].current); ++k) {
            const KeyBindingProbe b = KeyBindingProbe_Make(t[other].current[k], t[other].count, t[other].tableGroup);
            if (KeyBinding_Conflicts(probe, b)) return static_cast<uint8_t>(other);
        }
    }
    return kKeyBindingNoRow;
}

KeyBindingKey normalised(KeyBindingKey key) { return {key.code, KeyMask_Normalise(key.mask)}; }

}  // namespace

// --- the table ---

uint32_t KeyBindings_RowCount() { return kKeyBindingRows; }
// An index out of range answers row 0, so the reference is valid in either case.
const KeyBindingRow& KeyBindings_Row(uint32_t row) { return table()[row < kKeyBindingRows ? row : 0]; }
const char* KeyBindings_RowName(uint32_t row) { return row < kKeyBindingRows ? rows[row].name : ""; }

// Ignores case. rowOut may be null for a plain existence test and is left alone when no row
// matches. Names do not depend on the filled keys, so rows is read directly.
bool KeyBindings_FindRow(const char* name, uint8_t* rowOut) {
    if (name == nullptr) return false;
    const auto length = static_cast<uint32_t>(std::strlen(name));
    for (uint32_t r = 0; r < kKeyBindingRows; ++r) {
        if (equalNoCase(name, length, rows[r].name)) {
            if (rowOut != nullptr) *rowOut = static_cast<uint8_t>(r);
            return true;
        }
    }
    return false;
}

// A heading above 3 falls back to the text of heading 0.
uint32_t KeyBindings_GroupHeadingText(uint32_t heading) { return 0x7F0033 + (heading <= 3 ? heading : 0); }

const KeyBindingKey* KeyBindingRow_EffectiveKeys(const KeyBindingRow& row) {
    table();
    // Unless OriginalMode_IsOff holds, the defaults apply and a row flagged as an addition has no
    // keys. The current keys stay stored and count again once it holds.
    if (OriginalMode_IsOff()) return row.current;
    return (row.flags & kAdditions) != 0 ? kNoKeys : row.defaults;
}

bool KeyBindings_IsActionHeld(uint32_t row) {
    if (row >= kKeyBindingRows) return false;
    const UiNode* focus = UiNode_At(UiFocusNode);
    // While an edit field has the focus, keys of kinds 0 and 3 belong to the text being typed and
    // are skipped below; cursor and function keys still count.
    const bool typing = focus != nullptr && focus->classTable == Ptr32_FromPointer(&UiEditFieldClass);
    const uint32_t held = KeyMask_Normalise(KeyModifierState);
    const KeyBindingRow& r = table()[row];
    const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(r);
    for (uint32_t k = 0; k < keyCount(keys); ++k) {
        const KeyBindingKey& key = keys[k];
        if (typing && (key.code < 0x10000 || (key.code >> 16) == 3)) continue;
        // Extra modifiers are ignored here, whatever the row's matching mode: a plain Left counts
        // as held with Ctrl down too.
        if ((key.mask & ~held) != 0) continue;
        uint32_t codes[8];
        // codesOf reads just the code and the count, so mode and priority can be 0. For the arrows
        // code one of the four keys is enough; AnyKey yields no codes and so is not reported as
        // held.
        const uint32_t n = codesOf(KeyBindingProbe{key.code, key.mask, r.count, 0, 0}, codes);
        for (uint32_t i = 0; i < n; ++i) {
            if (Keyboard_IsKeyDown(codes[i])) return true;
        }
    }
    return false;
}

// --- text forms ---

uint32_t KeyMask_Normalise(uint32_t mask) {
    uint32_t out = 0;
    // One bit of a pair sets the whole pair, so masks that differ in which bit of the pair was
    // held become equal. Bits outside the three pairs are dropped.
    for (uint32_t pair : {kShift, kCtrl, kAlt}) out |= (mask & pair) != 0 ? pair : 0;
    return out;
}

bool KeyBindings_ParseKey(const char* text, uint32_t length, uint32_t count, KeyBindingKey* keyOut) {
    if (text == nullptr) return false;
    trim(text, length);
    uint32_t mask = 0;
    // Passes repeat until one takes nothing, so prefixes may come in any order: "shift+ctrl+q"
    // loses "shift+" in the first pass and "ctrl+" in the second. Blanks between a prefix and the
    // key are not skipped and make the parse fail.
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& prefix : {std::pair{"ctrl+", kCtrl}, std::pair{"alt+", kAlt}, std::pair{"shift+", kShift}}) {
            const auto n = static_cast<uint32_t>(std::strlen(prefix.first));
            // The length test comes first because the text need not be terminated at this point.
            if (n <= length && equalNoCase(text, n, prefix.first)) {
                mask |= prefix.second;
                text += n;
                length -= n;
                taken = true;
            }
        }
    }
    uint32_t code = 0;
    if (count > 1) {
        // A counted row accepts "1" or the full range, "1..8" for a count of 8. The last digit is
        // a single character, hence the limit of 9.
        const char range[5] = {'1', '.', '.', static_cast<char>('0' + count), 0};
        if (count <= 9 && ((length == 1 && text[0] == '1') || (length == 4 && std::memcmp(text, range, 4) == 0))) {
            code = kKeyOne;
        }
    } else {
        for (const KeyName& n : kNames) {
            // Arrows and AnyKey can be written out for fixed rows but are refused as input.
            if (n.code != kKeyArrows && n.code != kKeyAnyKey && equalNoCase(text, length, n.ini)) code = n.code;
        }
        if (code == 0 && length == 1) {
            const char c = lower(text[0]);
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) code = L(c);
        }
        if (code == 0 && length >= 2 && length <= 3 && (text[0] == 'F' || text[0] == 'f') && text[1] >= '1' &&
            text[1] <= '9') {
            uint32_t number = static_cast<uint32_t>(text[1] - '0');
            // "F12" gives 1 * 10 + 2 = 12. "F1x" becomes 0 and "F13" gives 13, and the range test
            // below turns both down.
            if (length == 3) number = text[2] >= '0' && text[2] <= '9' ? number * 10 + (text[2] - '0') : 0;
            if (number >= 1 && number <= 12) code = F(number);
        }
    }
    // Empty text and unknown names end here, with keyOut untouched.
    if (code == 0) return false;
    if (keyOut != nullptr) *keyOut = {code, mask};
    return true;
}

int32_t KeyBindings_ParseKeyList(const char* text, uint32_t count, KeyBindingKey* keysOut, uint32_t max) {
    if (text == nullptr) return -1;
    auto length = static_cast<uint32_t>(std::strlen(text));
    trim(text, length);
    // "none" is a valid empty list and answers 0, unlike an empty text, which fails as a key and
    // answers -1.
    if (equalNoCase(text, length, "none")) return 0;
    uint32_t n = 0;
    for (uint32_t start = 0;;) {
        uint32_t end = start;
        while (end < length && text[end] != ',') ++end;
        KeyBindingKey key{};
        // One bad item fails the whole list, as does one more than max. Keys parsed before it are
        // already in keysOut, so the caller must not use them after -1. A trailing comma leaves an
        // empty last item and fails too.
        if (n >= max || !KeyBindings_ParseKey(text + start, end - start, count, &key)) return -1;
        keysOut[n++] = key;
        if (end >= length) break;
        start = end + 1;
    }
    return static_cast<int32_t>(n);
}

bool KeyName_FormatIni(KeyBindingKey key, uint32_t count, char* buffer, uint32_t size, uint32_t* length) {
    char ascii[4];
    const char* name = nullptr;
    if (!iniCode(key.code, ascii, &name)) return false;
    const uint32_t mask = KeyMask_Normalise(key.mask);
    if (mask & kCtrl) appendText(buffer, size, length, "Ctrl+");
    if (mask & kAlt) appendText(buffer, size, length, "Alt+");
    if (mask & kShift) appendText(buffer, size, length, "Shift+");
    appendText(buffer, size, length, name != nullptr ? name : ascii);
    if (count > 1) {
        // The last key of the range is count - 1 codes on. If it has no name, the first key's text
        // is already in the buffer, so a caller has to undo it after false.
        if (!iniCode(key.code + count - 1, ascii, &name)) return false;
        appendText(buffer, size, length, "..");
        appendText(buffer, size, length, name != nullptr ? name : ascii);
    }
    return true;
}

uint32_t KeyBindings_FormatRowIni(uint32_t row, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    uint32_t length = 0;
    if (row >= kKeyBindingRows) return 0;
    const KeyBindingRow& r = table()[row];
    bool any = false;
    // Writes the current keys even when the defaults are in effect, so stored changes are not lost
    // from this text.
    for (uint32_t k = 0; k < keyCount(r.current); ++k) {
        // The reserved key is left out because KeyBindingRow_SetKeys puts it back: menu_leave by
        // default is written as "Alt+Q" and regains Alt+F4 when set from that.
        if (r.reserved.code != 0 && sameKey(r.current[k], r.reserved)) continue;
        const uint32_t before = length;
        if (any) appendText(buffer, size, &length, ", ");
        if (!KeyName_FormatIni(r.current[k], r.count, buffer, size, &length)) {
            // Takes back the separator together with any partly written key.
            length = before;
            buffer[length] = 0;
            continue;
        }
        any = true;
    }
    // Matches the word KeyBindings_ParseKeyList reads as an empty list, so a cleared row survives
    // writing and reading.
    if (!any) appendText(buffer, size, &length, "none");
    return length;
}

bool KeyName_FormatDisplay(KeyBindingKey key, uint32_t count, char16_t* buffer, uint32_t size, uint32_t* length) {
    const uint32_t mask = KeyMask_Normalise(key.mask);
    // Modifiers come in the same order as in the [keys] form. They are written before the code is
    // tested, so the buffer may hold them when the answer is false.
    if (mask & kCtrl) appendUnits(buffer, size, length, english ? u"Ctrl+" : u"Strg+");
    if (mask & kAlt) appendUnits(buffer, size, length, u"Alt+");
    if (mask & kShift) appendUnits(buffer, size, length, english ? u"Shift+" : u"Umschalt+");
    if (!displayCode(key.code, buffer, size, length)) return false;
    if (count > 1) {
        appendUnits(buffer, size, length, u"..");
        if (!displayCode(key.code + count - 1, buffer, size, length)) return false;
    }
    return true;
}

uint32_t KeyBindingRow_FormatDisplay(uint32_t row, char16_t* buffer, uint32_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    if (row >= kKeyBindingRows) return 0;
    const KeyBindingRow& r = table()[row];
    // Shows the keys in effect, unlike the [keys] form: for stop the defaults read "S /
    // Alt+Shift+S" in English.
    const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(r);
    uint32_t length = 0;
    for (uint32_t k = 0; k < keyCount(keys); ++k) {
        if (k > 0) appendUnits(buffer, size, &length, u" / ");
        // One key without a display form blanks the whole row, so no partial list is shown.
        if (!KeyName_FormatDisplay(keys[k], r.count, buffer, size, &length)) {
            buffer[0] = 0;
            return 0;
        }
    }
    return length;
}

// --- rules ---

bool KeyCode_IsBindable(KeyBindingKey key, uint32_t count) {
    // For a counted row just the modifiers can differ; the keys must start at kKeyOne.
    if (count > 1) return key.code == kKeyOne;
    const uint32_t mask = KeyMask_Normalise(key.mask);
    // Alt+F4 and Alt+Tab are keys of the windowing system. Callers compare with a row's reserved
    // key before asking here, which is how menu_leave can hold Alt+F4.
    if ((mask & kAlt) != 0 && (key.code == kKeyF4 || key.code == kKeyTab)) return false;
    const uint32_t kind = key.code >> 16, value = key.code & 0xFFFF;
    switch (kind) {
    case 0:
        // Letters and digits are bindable as kind 3 and not as plain characters, so 0x71 is
        // refused while L('q') passes.
        return value == ' ' || value == '*' || value == '+' || value == '-' || value == '/';
    case 1:
        // The values 0x13 and 0x17 between these ranges are not bindable.
        return (value >= 1 && value <= 7) || value == 0x10 || value == 0x11 || value == 0x12 ||
               (value >= 0x14 && value <= 0x16) || (value >= 0x18 && value <= 0x1A);
    case 2:
        return value >= 1 && value <= 12;
    case 3:
        return (value >= '0' && value <= '9') || (value >= 'a' && value <= 'z');
    default:
        return false;
    }
}

KeyBindingProbe KeyBindingProbe_Make(KeyBindingKey key, uint32_t count, uint32_t group) {
    // Group 3 and unknown groups keep these starting values: an exact match at priority 1. Group 1
    // stays exact but gets priority 0, which KeyBinding_Conflicts excuses in some pairings with
    // priority 1.
    KeyBindingProbe p{key.code, KeyMask_Normalise(key.mask), static_cast<uint8_t>(count), kKeyMatchExact, 1};
    if (group == 0 || group == 4) {
        p.mode = kKeyMatchShiftTolerant;
    } else if (group == 1) {
        p.priority = 0;
    } else if (group == 2 || group == 5 || group == 6) {
        p.mode = kKeyMatchSubset;
        p.priority = 2;
    }
    return p;
}

bool KeyBinding_Conflicts(const KeyBindingProbe& a, const KeyBindingProbe& b) {
    uint32_t codesA[8], codesB[8];
    const uint32_t na = codesOf(a, codesA), nb = codesOf(b, codesB);
    bool common = false;
    for (uint32_t i = 0; i < na && !common; ++i) {
        for (uint32_t j = 0; j < nb && !common; ++j) common = codesA[i] == codesB[j];
    }
    if (!common) return false;
    // Asks whether pressing a's key would also fire b. That is no clash if a has priority 0 and b
    // priority 1. Ctrl+Left clashes with camera_left, as its subset match fires with Ctrl held
    // too.
    if (triggered(b, a.mask) && !(a.priority == 0 && b.priority == 1)) return true;
    if (a.priority == 3) return false;
    // The same question the other way round. Two rows with the same code and mask clash even at
    // priorities 0 and 1, because one of the two directions is not excused.
    return triggered(a, b.mask) && !(b.priority == 0 && a.priority == 1);
}

// --- changes ---

KeyBindingResult KeyBindings_CheckKey(uint32_t row, KeyBindingKey key) {
    if (row >= kKeyBindingRows) return kKeyBindingNotAllowed;
    const KeyBindingRow* t = table();
    const KeyBindingRow& r = t[row];
    // Fixed rows are turned down before the key is looked at.
    if ((r.flags & kFixed) != 0) return kKeyBindingUnchangeable;
    key = normalised(key);
    // The caller may pass a different digit for a counted row; just its modifiers are used.
    if (r.count > 1) key.code = kKeyOne;
    // Tested before bindability, which would refuse a reserved key such as Alt+F4.
    if (r.reserved.code != 0 && sameKey(key, r.reserved)) return kKeyBindingAccepted;
    if (!KeyCode_IsBindable(key, r.count)) return kKeyBindingNotAllowed;
    const uint8_t other = clashingRow(row, key, [](uint32_t) { return true; });
    if (other == kKeyBindingNoRow) return kKeyBindingAccepted;
    // A clash with a hidden row is answered as not allowed, so the row is not named to the caller.
    if ((t[other].flags & kHidden) != 0) return kKeyBindingNotAllowed;
    // The status is the low byte and the clashing row the next one, so row 10 adds 0x0A00. Callers
    // must mask with 0xFF before comparing the status.
    return static_cast<KeyBindingResult>(other << 8 | kKeyBindingStatusInUse);
}

KeyBindingResult KeyBindings_SetKey(uint32_t row, KeyBindingKey key) {
    const KeyBindingResult result = KeyBindings_CheckKey(row, key);
    if ((result & 0xFF) != 0) return result;
    // KeyBindings_CheckKey adjusted its own copy, so the same two steps are repeated on the key
    // that gets stored.
    key = normalised(key);
    if (table()[row].count > 1) key.code = kKeyOne;
    // The new key replaces the row's whole list, apart from the reserved key. Setting a key that
    // leaves the list as it was is accepted without a notification.
    if (KeyBindingRow_SetKeys(row, &key, 1)) KeyBindings_NotifyChanged();
    return result;
}

// The raw store behind the other operations: it tests neither fixed rows nor clashes and does not
// notify. Keys should be normalised already. The answer tells whether the stored list differs,
// where a different order counts as a change.
bool KeyBindingRow_SetKeys(uint32_t row, const KeyBindingKey* keys, uint32_t n) {
    if (row >= kKeyBindingRows) return false;
    KeyBindingRow& r = table()[row];
    // Unused slots must be zero, both as the end mark and for the memcmp against the old list.
    KeyBindingKey list[kKeyBindingKeys] = {};
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n && taken < kKeyBindingKeys; ++i) {
        if (keys[i].code == 0 || (r.reserved.code != 0 && sameKey(keys[i], r.reserved))) continue;
        bool duplicate = false;
        for (uint32_t j = 0; j < taken && !duplicate; ++j) duplicate = sameKey(list[j], keys[i]);
        if (!duplicate) list[taken++] = keys[i];
    }
    // The reserved key goes last and needs a free slot; KeyBindings_SetRowKeys refuses lists that
    // would leave none.
    if (r.reserved.code != 0 && taken < kKeyBindingKeys) list[taken++] = r.reserved;
    const bool changed = std::memcmp(list, r.current, sizeof list) != 0;
    std::memcpy(r.current, list, sizeof list);
    return changed;
}

bool KeyBindings_ClearRow(uint32_t row) {
    if (row >= kKeyBindingRows || (table()[row].flags & kFixed) != 0) return false;
    // A null list is fine with n 0, as it is not read. A reserved key remains, so menu_leave keeps
    // Alt+F4.
    KeyBindingRow_SetKeys(row, nullptr, 0);
    KeyBindings_NotifyChanged();
    return true;
}

void KeyBindings_ResetRow(uint32_t row) {
    if (row >= kKeyBindingRows) return;
    KeyBindingRow& r = table()[row];
    std::memcpy(r.current, r.defaults, sizeof r.current);
    // Notifies even if the row already had its defaults, whereas KeyBindings_ResetAll does so just
    // after a real change.
    KeyBindings_NotifyChanged();
}

void KeyBindings_ResetAll() {
    bool changed = false;
    for (KeyBindingRow* r = table(); r != rows + kKeyBindingRows; ++r) {
        // The comparison has to come before the copy, which would make both lists equal.
        changed |= std::memcmp(r->current, r->defaults, sizeof r->current) != 0;
        std::memcpy(r->current, r->defaults, sizeof r->current);
    }
    if (changed) KeyBindings_NotifyChanged();
}

bool KeyBindings_AllDefault() {
    // Going through table() matters: unfilled current keys would differ from the defaults.
    for (const KeyBindingRow* r = table(); r != rows + kKeyBindingRows; ++r) {
        if (std::memcmp(r->current, r->defaults, sizeof r->current) != 0) return false;
    }
    return true;
}

bool KeyBindings_SetRowKeys(uint32_t row, const KeyBindingKey* keys, uint32_t n) {
    if (row >= kKeyBindingRows || n > kKeyBindingKeys) return false;
    const KeyBindingRow& r = table()[row];
    if ((r.flags & kFixed) != 0) return false;
    KeyBindingKey list[kKeyBindingKeys];
    uint32_t equalReserved = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Keys are collected in a local list first, so a refused key leaves the row as it was.
        list[i] = normalised(keys[i]);
        if (r.reserved.code != 0 && sameKey(list[i], r.reserved)) {
            ++equalReserved;
        } else if (!KeyCode_IsBindable(list[i], r.count)) {
            return false;
        }
    }
    // Counts the slots the list needs once the reserved key is added. A full list without the
    // reserved key is one too many; a full list that contains it fits.
    if (n + (r.reserved.code != 0 ? 1 : 0) - equalReserved > kKeyBindingKeys) return false;
    KeyBindingRow_SetKeys(row, list, n);
    return true;
}

// Goes through the rows in table order and writes each one back before moving on, so later rows
// are tested against cleaned ones. Answers the number of keys dropped; the caller has to notify.
uint32_t KeyBindings_UnbindInvalid(KeyBindingReportFn report) {
    KeyBindingRow* t = table();
    uint32_t dropped = 0;
    for (uint32_t row = 0; row < kKeyBindingRows; ++row) {
        KeyBindingRow& r = t[row];
        if ((r.flags & kFixed) != 0) continue;
        KeyBindingKey kept[kKeyBindingKeys];
        uint32_t n = 0;
        for (uint32_t k = 0; k < keyCount(r.current); ++k) {
            const KeyBindingKey key = r.current[k];
            uint8_t other = kKeyBindingNoRow;
            bool drop = false;
            if (r.reserved.code != 0 && sameKey(key, r.reserved)) {
                drop = false;
            } else if (!KeyCode_IsBindable(key, r.count)) {
                drop = true;
            } else {
                // Tests against earlier rows and fixed rows alone. Of two changeable rows with the
                // same key the earlier keeps it, instead of both losing it.
                other = clashingRow(row, key, [&](uint32_t o) { return o < row || (t[o].flags & kFixed) != 0; });
                drop = other != kKeyBindingNoRow;
                // The key is still dropped, but the report gets no row, so a hidden one is not
                // named.
                if (drop && (t[other].flags & kHidden) != 0) other = kKeyBindingNoRow;
            }
            if (!drop) {
                kept[n++] = key;
                continue;
            }
            ++dropped;
            // The report runs before the row is written back, so r still shows the old keys. It
            // must leave them alone, because the loop is reading them.
            if (report != nullptr) report(static_cast<uint8_t>(row), other, &r);
        }
        KeyBindingRow_SetKeys(row, kept, n);
    }
    return dropped;
}

// --- change state ---

bool KeyBindings_AddChangeListener(KeyBindingListener listener) {
    if (listener == nullptr) return false;
    for (KeyBindingListener l : listeners) {
        // Adding a listener twice succeeds but keeps one entry, so it is called once per change
        // and one removal is enough.
        if (l == listener) return true;
    }
    for (KeyBindingListener& l : listeners) {
        if (l == nullptr) {
            l = listener;
            return true;
        }
    }
    // No slot is free; the listener was not added.
    return false;
}

void KeyBindings_RemoveChangeListener(KeyBindingListener listener) {
    for (KeyBindingListener& l : listeners) {
        if (l == listener) l = nullptr;
    }
}

void KeyBindings_NotifyChanged() {
    // The count goes up first, so a listener that asks for it sees the new number. A listener may
    // remove itself during the call, since that just empties its slot.
    ++changeCount;
    for (KeyBindingListener l : listeners) {
        if (l != nullptr) l();
    }
}

uint32_t KeyBindings_ChangeCount() { return changeCount; }

void KeyBindings_SetLanguage(bool englishOn) {
    // Display texts formatted from now on use the new language. Listeners are not told, so texts
    // already shown have to be formatted again by the caller.
    english = englishOn;
    TextResource_SetKeyBindingEnglish(englishOn);
}

bool KeyBindings_IsEnglish() { return english; }
