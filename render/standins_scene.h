// Stand-ins of the renderer's scene services that the scene view draws
// through, until the code behind them exists. The view node is
// passed as void*: its layout belongs to the scene view kind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;
struct Army;

// The object frame of one army in a given rectangle (bottom, right, top,
// left) with the info sprites and layout swapped in for the call, as the
// highlighted object is drawn, for the object portrait. Stand-in: records its
// call and draws nothing.
void GameViewOverlay_DrawHighlightedInRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t bottom, int32_t right, int32_t top, int32_t left, Army* army);
void Movie_Rewind();
