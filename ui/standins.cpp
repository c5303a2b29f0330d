// Stand-ins of the UI toolkit: the key-binding language goes to the text
// resources, the key bindings table holds its rows with their default keys,
// and the key bindings panel is an empty node, until the key bindings exist.
#include "ui/standins.h"

#include <cstring>

#include "core/log.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/panels.h"

void KeyBindings_RegisterCommandTables() { KeyBindings_RefillCommandTables(); }
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool english) { TextResource_SetKeyBindingEnglish(english); }
void KeyBindingsPanel_RefreshIfAttached() {}

namespace {

constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
constexpr uint32_t kFixed = 0x1, kHidden = 0x2, kAdditions = 0x4;

constexpr uint32_t letter(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t function(uint32_t n) { return 0x20000u + n; }

struct DefaultRow {
    uint32_t group, count, flags, action;
    uint32_t keyCount;
    uint32_t keys[5][2];  // code, modifiers
};

// Rows 0..55 of the key bindings table: table group, codes per key, flags,
// action number, default keys.
const DefaultRow kRows[kKeyBindingRowCount] = {
    {0, 1, kFixed, 4, 1, {{0x10000, 0}}},                          // game_menu: Esc
    {0, 1, 0, 5, 1, {{function(1), 0}}},                           // objectives: F1
    {0, 1, 0, 6, 1, {{function(2), 0}}},                           // save: F2
    {0, 1, kFixed, 7, 1, {{function(4), kAlt}}},                   // quit_menu: Alt+F4
    {0, 1, 0, 1, 1, {{letter('q'), kAlt}}},                        // leave_game: Alt+Q
    {0, 1, 0, 8, 1, {{letter('p'), 0}}},                           // pause: P
    {0, 1, 0, 10, 1, {{letter('g'), 0}}},                          // faster: G
    {0, 1, 0, 9, 1, {{letter('g'), kAlt}}},                        // slower: Alt+G
    {0, 1, 0, 11, 1, {{0x10002, 0}}},                              // side_panel: Tab
    {0, 1, 0, 2, 1, {{0x10001, 0}}},                               // chat: Enter
    {0, 1, 0, 3, 1, {{letter('c'), 0}}},                           // message_window: C
    {1, 1, 0, 17, 1, {{letter('o'), 0}}},                          // score_overview: O
    {1, 1, 0, 19, 1, {{letter('i'), kCtrl}}},                      // info_line: Ctrl+I
    {0, 1, 0, 12, 1, {{letter('p'), kAlt}}},                       // screenshot: Alt+P
    {1, 1, 0, 5, 1, {{0x20, 0}}},                                  // notification_go: Space
    {1, 1, 0, 6, 1, {{0x10003, 0}}},                               // notification_back: Backspace
    {0, 1, kAdditions, 16, 1, {{letter('z'), 0}}},                 // objective_toggle: Z
    {1, 8, 0, 1, 1, {{letter('1'), 0}}},                           // group_select: 1..8
    {1, 8, 0, 2, 1, {{letter('1'), kShift}}},                      // group_select_add
    {1, 8, 0, 3, 2, {{letter('1'), kCtrl}, {letter('1'), kAlt}}},  // group_store
    {1, 8, 0, 4, 2, {{letter('1'), kCtrl | kShift}, {letter('1'), kAlt | kShift}}},  // group_store_add
    {1, 1, 0, 10, 2, {{letter('s'), 0}, {letter('s'), kAlt | kShift}}},             // stop
    {1, 1, 0, 11, 1, {{letter('s'), kShift}}},                     // stop_movement
    {1, 1, 0, 12, 1, {{letter('s'), kAlt}}},                       // cancel_attack
    {1, 1, 0, 15, 1, {{letter('d'), kAlt}}},                       // self_destruct
    {1, 1, 0, 14, 1, {{letter('a'), 0}}},                          // select_airports
    {1, 1, 0, 13, 1, {{letter('f'), 0}}},                          // upgrade_page
    {2, 1, 0, 0, 1, {{0x10014, 0}}},                               // camera_left
    {2, 1, 0, 0, 1, {{0x10016, 0}}},                               // camera_right
    {2, 1, 0, 0, 1, {{0x10011, 0}}},                               // camera_up
    {2, 1, 0, 0, 1, {{0x10019, 0}}},                               // camera_down
    {2, 1, 0, 0, 1, {{0x10012, 0}}},                               // camera_tilt_minus
    {2, 1, 0, 0, 1, {{0x1001A, 0}}},                               // camera_tilt_plus
    {2, 1, 0, 0, 1, {{0x10007, 0}}},                               // camera_rotate_minus
    {2, 1, 0, 0, 1, {{0x10006, 0}}},                               // camera_rotate_plus
    {2, 1, 0, 0, 1, {{0x10010, 0}}},                               // camera_zoom_in
    {2, 1, 0, 0, 1, {{0x10018, 0}}},                               // camera_zoom_out
    {1, 1, 0, 8, 1, {{0x10015, 0}}},                               // camera_selection: Num5
    {1, 1, 0, 9, 1, {{letter('b'), 0}}},                           // camera_hq: B
    {1, 1, 0, 7, 1, {{0x20, kAlt}}},                               // camera_notification: Alt+Space
    {1, 1, 0, 16, 1, {{letter('c'), kAlt}}},                       // camera_free: Alt+C
    {3, 1, 0, 1, 2, {{letter('q'), kAlt}, {function(4), kAlt}}},   // menu_leave
    {6, 1, kFixed, 0, 1, {{0x10002, 0}}},                          // ui_next_control: Tab
    {6, 1, kFixed, 0, 1, {{0x20, 0}}},                             // ui_press_button: Space
    {6, 1, kFixed, 0, 2, {{0x10001, 0}, {0x10000, 0}}},            // ui_confirm_cancel
    {6, 1, kFixed, 0, 5, {{0x7F000001, 0}, {0x10012, 0}, {0x1001A, 0}, {0x10010, 0}, {0x10018, 0}}},  // ui_list
    {6, 1, kFixed, 0, 2, {{0x7F000001, 0}, {0x7F000001, kCtrl}}},  // ui_slider
    {5, 1, kFixed, 0, 1, {{0x10000, 0}}},                          // intro_skip_all: Esc
    {5, 1, kFixed, 0, 1, {{0x7F000002, 0}}},                       // intro_skip: AnyKey
    {4, 1, kFixed, 1, 1, {{0x71, kAlt}}},                          // end_movie_skip
    {4, 1, kFixed, 2, 1, {{0x70, kCtrl}}},                         // end_movie_screenshot
    {0, 1, kFixed | kHidden, 13, 1, {{letter('x'), kCtrl | kAlt}}},  // cheat_xenite
    {0, 1, kFixed | kHidden, 14, 1, {{letter('e'), kCtrl | kAlt}}},  // cheat_energy
    {0, 1, kFixed | kHidden, 15, 1, {{letter('z'), kCtrl | kAlt}}},  // cheat_fast_build
    {1, 1, kFixed | kHidden, 18, 1, {{letter('v'), kCtrl | kAlt}}},  // cheat_occupancy
    {3, 1, kFixed | kHidden, 2, 1, {{function(1), kCtrl}}},        // faction_setup_ready
};

// The rows' action names, in the same order.
const char* const kRowNames[kKeyBindingRowCount] = {
    "game_menu", "objectives", "save", "quit_menu", "leave_game", "pause", "faster", "slower", "side_panel", "chat",
    "message_window", "score_overview", "info_line", "screenshot", "notification_go", "notification_back",
    "objective_toggle", "group_select", "group_select_add", "group_store", "group_store_add", "stop", "stop_movement",
    "cancel_attack", "self_destruct", "select_airports", "upgrade_page", "camera_left", "camera_right", "camera_up",
    "camera_down", "camera_tilt_minus", "camera_tilt_plus", "camera_rotate_minus", "camera_rotate_plus",
    "camera_zoom_in", "camera_zoom_out", "camera_selection", "camera_hq", "camera_notification", "camera_free",
    "menu_leave", "ui_next_control", "ui_press_button", "ui_confirm_cancel", "ui_list", "ui_slider", "intro_skip_all",
    "intro_skip", "end_movie_skip", "end_movie_screenshot", "cheat_xenite", "cheat_energy", "cheat_fast_build",
    "cheat_occupancy", "faction_setup_ready",
};

// Every modifier pair with a bit held gets both bits.
uint32_t heldPairs() {
    uint32_t held = 0;
    for (uint32_t pair : {kShift, kCtrl, kAlt}) held |= (KeyModifierState & pair) != 0 ? pair : 0;
    return held;
}

}  // namespace

KeyBindingRow KeyBindingRows[kKeyBindingRowCount];
void KeyBindings_ResetStandIn() {
    for (uint32_t r = 0; r < kKeyBindingRowCount; ++r) {
        const DefaultRow& d = kRows[r];
        KeyBindingRow row{r, d.group, d.action, d.flags, d.keyCount, {}, d.keyCount, {}};
        for (uint32_t k = 0; k < d.keyCount; ++k) {
            row.defaults[k] = {d.keys[k][0], d.keys[k][1], d.count};
            row.effective[k] = row.defaults[k];
        }
        KeyBindingRows[r] = row;
    }
}
static const bool keyBindingRowsReady = (KeyBindings_ResetStandIn(), true);

const KeyBindingKey* KeyBindingRow_EffectiveKeys(const KeyBindingRow& row, uint32_t* count) {
    if (OriginalMode_IsOff()) {
        *count = row.effectiveCount < 8 ? row.effectiveCount : 8;
        return row.effective;
    }
    *count = (row.flags & kAdditions) != 0 ? 0 : row.defaultCount;
    return row.defaults;
}

bool KeyBindings_IsActionHeld(uint32_t row) {
    if (row >= kKeyBindingRowCount) return false;
    const UiNode* focus = UiNode_At(UiFocusNode);
    const bool typing = focus != nullptr && focus->classTable == Ptr32_FromPointer(&UiEditFieldClass);
    const uint32_t held = heldPairs();
    uint32_t count = 0;
    const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(KeyBindingRows[row], &count);
    for (uint32_t k = 0; k < count && keys[k].code != 0; ++k) {
        const KeyBindingKey& key = keys[k];
        if (typing && (key.code < 0x10000 || (key.code >> 16) == 3)) continue;
        if ((key.modifiers & ~held) != 0) continue;
        for (uint32_t i = 0; i < key.count; ++i) {
            if (Keyboard_IsKeyDown(key.code + i)) return true;
        }
    }
    return false;
}

uint32_t (*KeyCommandTableFills[3])();
void KeyBindings_RefillCommandTables() {
    uint32_t dropped = 0;
    for (auto fill : KeyCommandTableFills) dropped += fill != nullptr ? fill() : 0;
    if (dropped != 0) Log_Write("key bindings: %u key command records did not fit into the tables", dropped);
}

// The empty panel: a plain panel node linked as the host's last child.
static UiNode panelNode;
static KeyBindingsPanelCloseFn panelClose;
static uintptr_t panelArgument;
static UiNode* panelHost;

void KeyBindingsPanel_Attach(UiNode* host, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t,
                             KeyBindingsPanelCloseFn close, uintptr_t argument) {
    KeyBindingsPanel_DetachIfAttached();
    if (host == nullptr) return;
    panelNode = UiNode{};
    panelNode.nextSibling = panelNode.firstChild = kUiNone;
    panelNode.parent = UiNode_Link(host);
    panelNode.classTable = Ptr32_FromPointer(&UiPanelClass);
    panelNode.leftOffset = left;
    panelNode.topOffset = top;
    panelNode.rightOffset = right;
    panelNode.bottomOffset = bottom;
    panelNode.rightFraction = panelNode.bottomFraction = 0x80000000u;
    uint32_t* link = &host->firstChild;
    while (*link != kUiNone && *link != 0) link = &UiNode_At(*link)->nextSibling;
    *link = UiNode_Link(&panelNode);
    panelHost = host;
    panelClose = close;
    panelArgument = argument;
    UiNode_LayoutChildren(host);
}

void KeyBindingsPanel_DetachIfAttached() {
    if (panelHost == nullptr) return;
    const uint32_t self = UiNode_Link(&panelNode);
    for (uint32_t* link = &panelHost->firstChild; *link != kUiNone && *link != 0;
         link = &UiNode_At(*link)->nextSibling) {
        if (*link == self) {
            *link = panelNode.nextSibling;
            break;
        }
    }
    if (UiFocusNode == self) UiFocus_Set(nullptr);
    panelHost = nullptr;
    panelClose = nullptr;
    panelArgument = 0;
}

bool KeyBindingsPanel_IsAttached() { return panelHost != nullptr; }
UiNode* KeyBindingsPanel_Node() { return panelHost != nullptr ? &panelNode : nullptr; }

int32_t KeyBindings_RowOfName(const char* name) {
    for (uint32_t row = 0; row < kKeyBindingRowCount; ++row) {
        if (std::strcmp(kRowNames[row], name) == 0) return static_cast<int32_t>(row);
    }
    return -1;
}
