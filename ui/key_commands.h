// Key command tables: the flat tables of (key, modifiers, action) rows that
// the key dispatchers of the game, the unit orders and the frontend look keys
// up in, the two rules by which a row matches a pressed key, and the filling
// rule that builds a table from its default rows and the key bindings.
//
// A table is `capacity` rows followed by one end row (key 0); a row with key
// 0xFFFFFFFF (unbound or free) matches nothing.
#pragma once

#include <cstdint>

struct KeyCommandRow {
    uint32_t key;        // KeyCode (kind << 16 | code); 0 ends the table
    uint32_t modifiers;  // 0x03 Shift, 0x0C Ctrl, 0x30 Alt
    uint32_t action;     // action number of the table's dispatcher
};
static_assert(sizeof(KeyCommandRow) == 12);

inline constexpr uint32_t kKeyCommandUnbound = 0xFFFFFFFFu;

// The exact rule (unit orders, frontend): Shift held if and only if the row
// has it; Alt rows need Alt and exactly the row's Ctrl; Ctrl rows need Ctrl
// without Alt; other rows neither. Bits outside 0x3F (lock keys) are ignored.
bool KeyCommandRow_Matches(const KeyCommandRow& row, uint32_t modifiers, uint32_t key);
// The shift-tolerant rule (in-game commands): as the exact rule, except that
// a row without Shift matches with or without it.
bool KeyCommandRow_MatchesShiftTolerant(const KeyCommandRow& row, uint32_t modifiers, uint32_t key);
// The first row up to the end row that matches by the chosen rule; null when none.
const KeyCommandRow* KeyCommandTable_Find(const KeyCommandRow* table, uint32_t modifiers, uint32_t key,
                                          bool shiftTolerant);

// Fills `table` (capacity rows and the end row) for key-binding table group
// `group`: the default rows translated to the keys in effect, then the
// further keys of the group's rows that are not fixed, then free rows and the
// end row. Answers the number of rows that did not fit.
uint32_t KeyCommandTable_Fill(uint32_t group, const KeyCommandRow* defaults, uint32_t defaultCount,
                              KeyCommandRow* table, uint32_t capacity);

// The fill functions of the three tables (in-game commands, unit orders,
// frontend), called in this order by every refill; the program installs
// them (the tables belong to the in-game interface and the frontend). An
// empty slot is skipped. Each answers the rows that did not fit.
extern uint32_t (*KeyCommandTableFills[3])();
// Refills the three tables; logs the sum of the rows that did not fit when
// it is not 0.
void KeyBindings_RefillCommandTables();
// Adds the refill as a listener of the key bindings and of the original
// mode, then refills once. Called once at start-up.
void KeyBindings_RegisterCommandTables();
