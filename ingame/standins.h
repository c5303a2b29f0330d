// Stand-ins of in-game interface services; each records its call.
#pragma once
#include <cstdint>

// The terrain editor's command handlers (rows 46 and 74).
#include "ingame/terrain_editor.h"

struct UiNode;

// Stand-in of an in-game interface service that the selection commands call
// for the local player; it records its call. (The placement mode and the
// marked count are the game view's: ingame/game_view_input.h.)
// Enables or disables a widget of the game view (the ready report's 4123).
void GameViewWidget_SetEnabled(uint32_t id, bool enabled);
