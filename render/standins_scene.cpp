// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "world/world_object.h"

void ShadowTexture_BeginFrame() {}
void ShadowTexture_Build(WorldObject*, void*) {}
void ShadowTexture_EndFrame() {}
void Movie_Rewind() {}
