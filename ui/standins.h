// The UI toolkit's services the start-up chain needs, and stand-ins of UI
// parts not built yet.
#pragma once
#include <cstdint>

#include "ui/node.h"

void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindings_SetLanguage(bool english);
void KeyBindingsPanel_RefreshIfAttached();

// Tooltips: the hovered node (null none) and the calls of the pointer, the
// tick and the redraw. Stand-ins: no tooltip is shown yet.
extern UiNode* UiTooltipHoveredNode;
void UiTooltip_PointerMoved(int32_t y, int32_t x);
void UiTooltip_Tick();
void UiTooltip_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft);

// The image button whose popup waits for the next press (null none).
extern UiNode* UiImageButtonPending;
// One animation step of the sprite buttons in a page's tree. Stand-in: no
// sprite button kind exists yet.
void UiSpriteButton_AnimateTree(UiNode* root);
