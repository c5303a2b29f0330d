// Key bindings: the fixed table of the 56 keyboard actions of the game, its
// menus and its movies, with each action's default and current keys; the
// text forms of keys (the [keys] form of the settings file, and the display
// form in English or German); the rules for which keys may be bound and when
// two bindings clash; the operations that change bindings; and the change
// listeners through which the key command tables, the settings file and the
// key bindings panel follow every change.
//
// A key is a KeyCode (kind << 16 | code) with a modifier mask of whole pairs
// (0x03 Shift, 0x0C Ctrl, 0x30 Alt). A row index is 8-bit; every operation
// treats an index above 55 as no row. Main thread only.
#pragma once

#include <cstdint>

// Key kinds and pseudo keys.
inline constexpr uint32_t kKeyEsc = 0x10000;
inline constexpr uint32_t kKeyTab = 0x10002;
inline constexpr uint32_t kKeyF4 = 0x20004;
inline constexpr uint32_t kKeyOne = 0x30031;           // "1", standing for 1..count on group rows
inline constexpr uint32_t kKeyArrows = 0x7F000001;     // Left, Right, Up, Down
inline constexpr uint32_t kKeyAnyKey = 0x7F000002;
inline constexpr uint32_t kKeyMaskShift = 0x03, kKeyMaskCtrl = 0x0C, kKeyMaskAlt = 0x30;

inline constexpr uint32_t kKeyBindingRows = 56;
inline constexpr uint8_t kKeyBindingNoRow = 56;
inline constexpr uint32_t kKeyBindingKeys = 5;
// Row flags.
inline constexpr uint8_t kKeyBindingFixed = 0x01;      // its keys cannot be changed
inline constexpr uint8_t kKeyBindingHidden = 0x02;     // not shown, not written, not read
inline constexpr uint8_t kKeyBindingAdditions = 0x04;  // no keys in original mode

struct KeyBindingKey {
    uint32_t code;  // KeyCode; 0 ends a key list
    uint32_t mask;  // normalised modifier pairs
    bool operator==(const KeyBindingKey&) const = default;
};

struct KeyBindingRow {
    const char* name;    // the [keys] key
    uint8_t context;     // 0 game, 1 frontend, 2 end movie, 3 menus and movies (1 and 3 overlap)
    uint8_t heading;     // panel group 0..3
    uint8_t tableGroup;  // 0 in-game, 1 unit orders, 2 camera, 3 frontend, 4 end movie, 5 intro, 6 dialogs
    uint8_t count;       // consecutive codes one key stands for (8 on the group rows)
    uint8_t flags;
    uint32_t action;  // action number inside the table group
    uint32_t text;    // display name TextId (0xFFFFFFFF for hidden rows)
    KeyBindingKey current[kKeyBindingKeys];
    KeyBindingKey defaults[kKeyBindingKeys];
    KeyBindingKey reserved;  // always stays bound (code 0 = none)
};

// What two bindings are compared by.
enum KeyMatchMode : uint8_t { kKeyMatchExact = 0, kKeyMatchSubset = 1, kKeyMatchShiftTolerant = 2 };
struct KeyBindingProbe {
    uint32_t code;
    uint32_t mask;
    uint8_t count;
    uint8_t mode;
    uint8_t priority;
};

// Status in the low byte, a row in the high byte (56 = none).
using KeyBindingResult = uint16_t;
inline constexpr KeyBindingResult kKeyBindingAccepted = 0x3800;
inline constexpr KeyBindingResult kKeyBindingNotAllowed = 0x3802;
inline constexpr KeyBindingResult kKeyBindingUnchangeable = 0x3803;
inline constexpr uint8_t kKeyBindingStatusInUse = 1;

// --- the table ---

uint32_t KeyBindings_RowCount();  // 56
// The row (row 0 for an index above 55).
const KeyBindingRow& KeyBindings_Row(uint32_t row);
// The action name (an empty text above 55).
const char* KeyBindings_RowName(uint32_t row);
// The row of an action name, whole and without regard to letter case.
bool KeyBindings_FindRow(const char* name, uint8_t* rowOut);
// The heading text id of a panel group: 0x7F0033 + heading, 0x7F0033 for any other value.
uint32_t KeyBindings_GroupHeadingText(uint32_t heading);
// The key list in effect (up to five keys, ended by a code 0 when shorter):
// the current keys while the original mode is off, else the defaults, or an
// empty list for a row of the additions.
const KeyBindingKey* KeyBindingRow_EffectiveKeys(const KeyBindingRow& row);
// Whether a key in effect for the row is held now with every modifier of its
// mask. With the keyboard focus in an edit field, characters, letters and
// digits do not count.
bool KeyBindings_IsActionHeld(uint32_t row);

// --- text forms ---

// Every pair with a bit set gets both bits; bits outside 0x3F are dropped.
uint32_t KeyMask_Normalise(uint32_t mask);
// One key in [keys] form ("Ctrl+Shift+S", "1..8", "F9"); count is the row's.
bool KeyBindings_ParseKey(const char* text, uint32_t length, uint32_t count, KeyBindingKey* keyOut);
// A [keys] value: "none" gives 0 keys, else the keys joined with ","; -1 when
// a piece fails or there are more than max.
int32_t KeyBindings_ParseKeyList(const char* text, uint32_t count, KeyBindingKey* keysOut, uint32_t max);
// Appends the [keys] form of one key at buffer[*length] (kept NUL-terminated,
// stopping at size); false for a code without one.
bool KeyName_FormatIni(KeyBindingKey key, uint32_t count, char* buffer, uint32_t size, uint32_t* length);
// The row's [keys] value: its current keys but the reserved key joined with
// ", ", or "none". Answers the length.
uint32_t KeyBindings_FormatRowIni(uint32_t row, char* buffer, uint32_t size);
// The display text of the keys in effect, joined with " / ", in the display
// language; empty when a key has no display form. NUL-terminated; answers
// its length in units.
uint32_t KeyBindingRow_FormatDisplay(uint32_t row, char16_t* buffer, uint32_t size);
// One key's display text appended at buffer[*length]; false without one.
bool KeyName_FormatDisplay(KeyBindingKey key, uint32_t count, char16_t* buffer, uint32_t size, uint32_t* length);

// --- rules ---

// Whether a key may be bound to a row with `count` codes per key (Esc never;
// Alt+F4 and Alt+Tab never; group rows only "1").
bool KeyCode_IsBindable(KeyBindingKey key, uint32_t count);
// The probe of a key on a row of table group `group`.
KeyBindingProbe KeyBindingProbe_Make(KeyBindingKey key, uint32_t count, uint32_t group);
// Whether binding A clashes with the existing binding B.
bool KeyBinding_Conflicts(const KeyBindingProbe& a, const KeyBindingProbe& b);

// --- changes ---

KeyBindingResult KeyBindings_CheckKey(uint32_t row, KeyBindingKey key);
// Checks, then makes the key the row's only key (its reserved key stays);
// notifies when the keys changed.
KeyBindingResult KeyBindings_SetKey(uint32_t row, KeyBindingKey key);
// Stores keys in order without duplicates and without the reserved key (at
// most five), the reserved key last; answers whether the row changed.
bool KeyBindingRow_SetKeys(uint32_t row, const KeyBindingKey* keys, uint32_t n);
bool KeyBindings_ClearRow(uint32_t row);
void KeyBindings_ResetRow(uint32_t row);
void KeyBindings_ResetAll();
bool KeyBindings_AllDefault();
// The settings' setter: checks count, fixed rows and bindability; no notification.
bool KeyBindings_SetRowKeys(uint32_t row, const KeyBindingKey* keys, uint32_t n);
// Drops every key of a changeable row that is not allowed or clashes with an
// earlier row or a fixed row; report(row, otherRow, record) once per dropped
// key (otherRow 56 for not allowed or a hidden row). Answers the count.
using KeyBindingReportFn = void (*)(uint8_t row, uint8_t otherRow, const KeyBindingRow* record);
uint32_t KeyBindings_UnbindInvalid(KeyBindingReportFn report);

// --- change state ---

using KeyBindingListener = void (*)();
inline constexpr uint32_t kKeyBindingMaxListeners = 4;
bool KeyBindings_AddChangeListener(KeyBindingListener listener);
void KeyBindings_RemoveChangeListener(KeyBindingListener listener);
void KeyBindings_NotifyChanged();
uint32_t KeyBindings_ChangeCount();
// The display language (non-zero English), handed on to the text resources.
void KeyBindings_SetLanguage(bool english);
bool KeyBindings_IsEnglish();
