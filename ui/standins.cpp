// Stand-ins of the UI toolkit: the key-binding language goes to the text
// resources and the other key-binding services do nothing; tooltips, image
// button popups and sprite-button animation do nothing until their kinds
// exist. The widget kinds, fonts and key bindings come with the UI toolkit.
#include "ui/standins.h"

#include "data/text_resource.h"

void KeyBindings_RegisterCommandTables() {}
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool english) { TextResource_SetKeyBindingEnglish(english); }
void KeyBindingsPanel_RefreshIfAttached() {}

UiNode* UiTooltipHoveredNode;
void UiTooltip_PointerMoved(int32_t, int32_t) {}
void UiTooltip_Tick() {}
void UiTooltip_Draw(int32_t, int32_t, int32_t, int32_t) {}

UiNode* UiImageButtonPending;
void UiSpriteButton_AnimateTree(UiNode*) {}
