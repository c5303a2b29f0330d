// Stand-ins of the button operations that the sprite, image and in-game
// buttons share with the push buttons, until the push-button kinds land.
// The definitions are weak: the push buttons' own ones replace them.
#pragma once

#include <cstdint>

#include "ui/node.h"

void UiButton_SetChecked(uint32_t flag, UiNode* node);
void UiOptionGroup_Check(uint32_t n, const UiNode* chosen, UiNode* const* nodes);
uint8_t UiButton_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiNode_DisableIfId(uint32_t id, UiNode* node);
void UiNode_EnableIfId(uint32_t id, UiNode* node);
