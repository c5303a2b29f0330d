// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/world_object.h"

static void markDrawn(WorldObject* object, int depth) {
    if (object == nullptr || depth > 64) return;
    object->flags |= kObjectDrawn;
    uint32_t children = object->childCount < 6 ? object->childCount : 6;
    for (uint32_t i = 0; i < children; ++i) markDrawn(Ptr32_ToPointer<WorldObject>(object->children[i]), depth + 1);
}
void ModelRender_QueueModel(WorldObject* object) { markDrawn(object, 0); }
void ModelRender_QueueModelUnculled(WorldObject* object) { markDrawn(object, 0); }

void DynamicLights_TransformToView() {}
void DynamicLights_Add(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) {}
void TerrainProjectedGrid_TransformShadeAndQueue(void*, void*) {}
void ShadowTexture_BeginFrame() {}
void ShadowTexture_Build(WorldObject*, void*) {}
void ShadowTexture_EndFrame() {}
void GameViewOverlay_DrawAll(void*) {}
void Movie_Rewind() {}
