// The slider: sets an integer between a minimum and a maximum, horizontal
// or vertical, dragged by its thumb, stepped by the arrow keys and the
// wheel; it queues its action on every change. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

inline constexpr uint32_t kUiSliderVertical = 0x01;
inline constexpr uint32_t kUiSliderDragging = 0x02;
inline constexpr uint32_t kUiSliderSound = 0x04;
inline constexpr uint32_t kUiSliderReversed = 0x08;  // the maximum lies at the left or at the bottom

struct UiSlider {
    UiNode node;
    int32_t minimum;
    int32_t maximum;
    int32_t value;  // the page reads and writes it
    int32_t step;   // per key press and per wheel step
    uint32_t actionId;
    uint32_t clickSample;
};
static_assert(sizeof(UiSlider) == 104);
static_assert(offsetof(UiSlider, minimum) == 80);
static_assert(offsetof(UiSlider, value) == 88);
static_assert(offsetof(UiSlider, actionId) == 96);
static_assert(offsetof(UiSlider, clickSample) == 100);

extern UiNodeClass UiSliderClass;

void UiSlider_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiSlider_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiSlider_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiSlider_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t UiSlider_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiSlider_DisableIfId(uint32_t id, UiNode* node);
void UiSlider_EnableIfId(uint32_t id, UiNode* node);
void UiSlider_Wheel(int32_t wheel, int32_t y, int32_t x, UiNode* node);

