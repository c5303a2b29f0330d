// The window graphics: the image set "engine\win.gfx" that frames, title
// bars, boxes and bubbles are drawn from, its companion "engine\winclass.gfx",
// and the tiling of its images relative to a node.
#pragma once

#include <cstdint>

#include "ui/node.h"

extern void* UiWindowGraphics;
extern void* UiWindowClassGraphics;
extern const char16_t* const UiWindowGraphicsPaths[2];

// Loads both sets through the load-source slot; a failure ends the program
// through ErrorHook_Fatal with its error number (false then).
bool UiWindowGraphics_Load();
// Tile an image of the window graphics over a rectangle relative to the
// node's left and top onto the screen surface; the column form is one tile
// wide, the row form one tile high.
void UiWindowGraphics_TileRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t image,
                               int32_t bottom, int32_t right, int32_t top, int32_t left, const UiNode* node);
void UiWindowGraphics_TileColumn(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 uint32_t image, int32_t bottom, int32_t top, int32_t left, const UiNode* node);
void UiWindowGraphics_TileRow(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t image,
                              int32_t right, int32_t top, int32_t left, const UiNode* node);
