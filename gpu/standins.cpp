// Stand-ins for the GPU renderer's 3D drawing (see standins.h): recorded calls,
// nothing created, nothing installed.
#include "gpu/standins.h"

#include <cstdarg>
#include <cstdio>

#include "render/draw2d.h"

GpuStandInRecord GpuStandIns;

namespace {

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a line at 159 characters and terminates it, so long arguments cannot overrun
    // the buffer.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    GpuStandIns.calls.emplace_back(line);
}

}  // namespace

bool GpuRenderer_CreateSceneResources() {
    record("GpuRenderer_CreateSceneResources");
    return true;
}
void GpuRenderer_InstallSceneSlots() { record("GpuRenderer_InstallSceneSlots"); }

void GpuRenderer_BeginScene(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    record("GpuRenderer_BeginScene %d %d %d %d", bottom, right, top, left);
}
void GpuRenderer_CollectScene(int32_t bottom, int32_t right, int32_t top, int32_t left, void*) {
    record("GpuRenderer_CollectScene %d %d %d %d", bottom, right, top, left);
}
void GpuRenderer_EndScene() { record("GpuRenderer_EndScene"); }
bool GpuRenderer_DrawScene(SDL_GPUCommandBuffer**, GpuSceneRecord* scene, bool draw) {
    record("GpuRenderer_DrawScene %d %d %d %d %s", scene->x, scene->y, scene->width, scene->height,
           draw ? "draw" : "upload");
    return true;
}
void GpuAtlas_Reset() { record("GpuAtlas_Reset"); }
