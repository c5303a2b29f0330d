// The icon button: a push button with an icon beside its caption, in the
// left quarter with a translucent shadow. It acts, hits and takes keys as
// the push button does. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

struct UiIconButton {
    UiNode node;
    uint32_t actionId;
    uint32_t iconAsset;       // address of the icon's gfx asset, 0 none
    uint32_t iconImage;
    int8_t shadowOffsets[4];  // x, y of the icon shadow normally, x, y when On (the push button's click-sample word)
    uint32_t text;            // TextId of the caption
    uint32_t textFlags;
};
static_assert(sizeof(UiIconButton) == 104);
static_assert(offsetof(UiIconButton, iconAsset) == 84);
static_assert(offsetof(UiIconButton, shadowOffsets) == 92);
static_assert(offsetof(UiIconButton, text) == 96);
static_assert(offsetof(UiIconButton, textFlags) == 100);

extern UiNodeClass UiIconButtonClass;

void UiIconButton_Relocate(uint32_t base, UiNode* node);
void UiIconButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
