// The node kinds of the in-game page's labels, text blocks and buttons:
// the toolkit's kinds with the in-game visibility rules and the in-game
// press and release slots (ingame_buttons.h). Filled once at start-up.
//
// Visibility (labels and text blocks): nothing while the game flag word has
// 0x200 (labels off); kind flag 0x800 only while the game is paused; a
// disabled text block not at all; a label with kind flag 0x1000 (a speed
// label) only at game speed 2 and above, showing its text id + speed - 2.
// Neither kind is ever hit: the pointer goes to what lies below.
#pragma once

#include <cstdint>

#include "ui/node.h"

inline constexpr uint32_t kGameFlagLabelsOff = 0x200;
inline constexpr uint32_t kInGameLabelOnlyPaused = 0x800;
inline constexpr uint32_t kInGameLabelSpeed = 0x1000;

extern UiNodeClass InGameLabelClass;
extern UiNodeClass InGameTextBlockClass;
extern UiNodeClass InGameButtonClass;
// Fills the three classes (the start-up tables run it before main).
void InGameNodeKinds_StaticInit();

void InGameLabel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// The text blocks' Draw slot.
void InGameButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
