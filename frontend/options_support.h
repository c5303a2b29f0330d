// What the options pages' files share: the node of a template offset in the
// live root, the root of a node, the small-screen page change and widget
// enabling by id.
#pragma once

#include <cstdint>

#include "ui/node.h"

inline UiNode* OptionsNode(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}
// The page root a node belongs to (by its parent links); null for null.
UiNode* OptionsRoot(UiNode* node);
// Shows a page of the main page stack; at a screen width of at most 640 the
// menu scene is not drawn behind it.
void OptionsPage_ShowMainPage(uint32_t page);
void OptionsPage_SetEnabled(UiNode* root, uint32_t id, bool enabled);
bool OptionsPage_Checked(UiNode* node);
// The option button's slots with a draw of their own.
UiNodeRoutines OptionsPage_OptionRoutines(void (*draw)(int32_t clipBottom, int32_t clipRight, int32_t clipTop,
                                                       int32_t clipLeft, UiNode* node));
