// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/world_object.h"

void TerrainProjectedGrid_TransformShadeAndQueue(void*, void*) {}
void GameViewOverlay_DrawAll(void*) {}
void Movie_Rewind() {}
