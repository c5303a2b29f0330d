// In-game key dispatch: the in-game command table (page key fallback: menus,
// chat, saving, pause, speed, side panel, screenshot, cheats) and the
// unit-orders table (the game view's key hook: control groups, stop orders,
// camera jumps, alerts, view toggles), their filling from the key bindings,
// the alert jumps, the info line and the key-bindings overlay shown over the
// game view.
#pragma once

#include <cstdint>

#include "session/session_state.h"
#include "ui/key_commands.h"

struct UiNode;

inline constexpr uint32_t kInGameKeyDefaultRows = 15;
inline constexpr uint32_t kInGameKeyCapacity = 60;
inline constexpr uint32_t kInGameUiKeyDefaultRows = 64;
inline constexpr uint32_t kInGameUiKeyCapacity = 231;
// Rows 0..capacity - 1 and the end row.
extern KeyCommandRow InGameKeyTable[kInGameKeyCapacity + 1];
extern KeyCommandRow InGameUiKeyTable[kInGameUiKeyCapacity + 1];

// The info label's text id (+84 of kInGameInfoLabel) runs through these.
inline constexpr uint32_t kInfoLineFirst = 274, kInfoLineLast = 279;

// The fills (15 default rows, group 0; 64 default rows, group 1), run by
// every refill of the key command tables: the rows that did not fit.
uint32_t InGameKeys_RegisterBindings();
uint32_t InGameUiKeys_RegisterBindings();

// The in-game page's key fallback (keys no focused node took).
void InGame_DispatchKey(uint32_t modifiers, uint32_t key, UiNode* root);
// The game view's key hook: 1 when no row matches (not taken), else 0.
uint8_t InGameUi_DispatchKey(uint32_t modifiers, uint32_t key, UiNode* view, uint32_t extra);

// The alert button's actions (0x100D, 0x100E) and the keys' alert jumps; the
// node is not used (the running game's in-game record is).
void AlertJump_Go(UiNode* node);
void AlertJump_Back(UiNode* node);
// Steps a node's info-line text id (+84) through 274..279, after 279 274.
void InfoLine_Step(UiNode* node);

// The key-bindings overlay over the game view: opened from a node of the
// in-game page, closed by its panel's close button, at session end, or
// before it opens again.
void KeyBindingsOverlay_Open(UiNode* node);
void KeyBindingsOverlay_Close();
void KeyBindingsOverlay_CloseIfOpen();
bool KeyBindingsOverlay_IsOpen();
UiNode* KeyBindingsOverlay_Node();
