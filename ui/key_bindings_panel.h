// The key bindings panel: a small node tree in static storage (frame, a
// scrolling box holding the list of actions, a Defaults and a Back button)
// attached as the last child of a host node, at most one at a time. A left
// click on an action captures the next key with its modifiers, a right click
// removes the action's keys, Defaults restores every default key, Back hands
// control back to the host. Changes go straight into the key bindings; a
// status line reports each. Main thread only.
#pragma once

#include <cstdint>

#include "ui/node.h"

// Attach flags.
inline constexpr uint32_t kKeyPanelCentre = 0x01;  // the rectangle is relative to the host's centre
inline constexpr uint32_t kKeyPanelInset = 0x02;   // contents inset by 12 pixels, frame and background drawn
inline constexpr uint32_t kKeyPanelTitle = 0x04;   // the title above the list

inline constexpr uint32_t kKeyPanelActionDefaults = 0x3000;
inline constexpr uint32_t kKeyPanelActionBack = 0x3001;
inline constexpr uint32_t kKeyPanelMaxRows = 64;

using KeyBindingsPanelBackFn = void (*)(uintptr_t data);

// One display row: 0 blank, 1 heading, 2 action (binding row 56 for the others).
struct KeyBindingsPanelRow {
    uint8_t type;
    uint8_t heading;
    uint8_t row;
};

// A key capture: the row's code count, the key recorded (0 none yet) with
// its mask, and the modifiers seen before a key was recorded.
struct KeyCaptureState {
    bool active;
    uint8_t count;
    uint32_t key;
    uint32_t mask;
    uint32_t modifiersSeen;
};

// Builds the panel into host (null does nothing; an attached panel is
// detached first) at the rectangle, relative to the host's top-left or, with
// kKeyPanelCentre, to its centre; Back calls back(data).
void KeyBindingsPanel_Attach(UiNode* host, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t flags,
                             KeyBindingsPanelBackFn back, uintptr_t data);
// Ends a capture, drops the panel's references from the toolkit's state
// (pointer capture, tooltip, pending press, focus), unlinks it and forgets
// the back callback.
void KeyBindingsPanel_Detach();
void KeyBindingsPanel_DetachIfAttached();
// Rebuilds the rows, enables Defaults by the original mode and lays out.
void KeyBindingsPanel_Refresh();
void KeyBindingsPanel_RefreshIfAttached();
bool KeyBindingsPanel_IsAttached();
// The root node while attached, else null.
UiNode* KeyBindingsPanel_Node();
// Ends a capture when the keyboard focus has left the list; true while a
// capture still runs (the in-game page tick calls it every frame).
bool KeyBindingsPanel_CancelCaptureOnFocusLoss();
// Handler page 0x30 (0x3000 Defaults, 0x3001 Back).
const uint32_t* KeyBindingsPanel_ActionPage();
void KeyBindingsPanel_Defaults(UiNode* node);
void KeyBindingsPanel_Back(UiNode* node);

// Whether a key may be captured: any special key, function key, letter or
// digit, and the characters space, "*", "+", "-", "/".
bool KeyCode_IsCapturable(uint32_t code);

// State for the hosts and tests.
const KeyCaptureState& KeyBindingsPanel_Capture();
uint8_t KeyBindingsPanel_CaptureRow();  // 56 none
const char16_t* KeyBindingsPanel_StatusText();
bool KeyBindingsPanel_StatusShowsHint();
bool KeyBindingsPanel_StatusIsError();
uint32_t KeyBindingsPanel_RowCount();
const KeyBindingsPanelRow* KeyBindingsPanel_Rows();
int32_t KeyBindingsPanel_RowHeight();
// Where display row `index` draws: its key cell's rectangle (right and
// bottom exclusive, the border's bottom band may reach below it) and the top
// of the row's text line (the key's and the action's name), in screen
// coordinates of the laid-out list.
struct KeyBindingsPanelRowPlace {
    int32_t cellLeft, cellTop, cellRight, cellBottom;
    int32_t textTop;
};
KeyBindingsPanelRowPlace KeyBindingsPanel_RowPlace(uint32_t index);
int32_t KeyBindingsPanel_KeyColumnWidth();
// The nodes: 0 root, 1 scroll box, 2 list, 3 Defaults, 4 Back.
UiNode* KeyBindingsPanel_Part(uint32_t index);

extern UiNodeClass KeyBindingsPanelFrameClass;
extern UiNodeClass KeyBindingsPanelListClass;
