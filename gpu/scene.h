// 3D scenes on the GPU: the three scene slots collect every render packet
// of a scene as GPU vertices (smooth, or rebuilt row by row from the
// software rasteriser's fixed-point set-up), gather them into draw runs per
// render kind and scissor, stage the textures they use into the texture
// atlas (gpu/atlas.h) and close the scene into a GpuSceneRecord of the
// frame; GpuRenderer_Frame later uploads and draws each record where its
// scene marker stands among the 2D batches.
//
// Collection needs no device: only the depth target decides whether a scene
// is open, and tests open one with GpuSceneTest_Open.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/renderer.h"
#include "render/packets.h"

// A screen box of a kind-3 run's triangle, in normalised device coordinates.
struct GpuSceneBox {
    float minX, minY, maxX, maxY;
};

// Statistics of the scenes since the last statistics line.
struct GpuSceneStatistics {
    uint32_t scenes;
    uint64_t vertices;
    uint64_t runs;
    uint64_t texelsConverted;
    uint64_t collectTicks;
    uint64_t closeTicks;
    uint64_t lastLineTicks;
};

// The open scene's collection state and the resources the scenes draw with.
struct GpuSceneState {
    bool open;
    uint32_t sceneNumber;  // grows with every BeginScene while the renderer runs
    int32_t rect[4];       // x, y, width, height in game pixels
    std::vector<GpuSceneVertex> vertices;
    std::vector<GpuDrawRun> runs;
    std::vector<uint32_t> texels;
    std::vector<GpuAtlasUpload> uploads;
    std::vector<GpuSceneBox> boxes;  // of the last run
    // The game size and scale the open scene converts with (the depth target's).
    uint32_t gameWidth, gameHeight;
    int32_t scale;
    SDL_GPUTexture* depthTarget;
    uint32_t depthWidth, depthHeight;
    int32_t depthScale;
    SDL_GPUSampler* sampler;
    SDL_GPUGraphicsPipeline* pipelines[4];
    SDL_GPUBuffer* vertexBuffer;
    uint64_t vertexBufferSize;
    bool failLogged;  // "drawing a scene failed", once per renderer start
    GpuSceneStatistics stats;
    std::vector<std::string>* drawTrace;  // tests: "x y width height draw|upload" per DrawScene call
};
extern GpuSceneState GpuScene;

// Render kinds of a packet's flags: 0 opaque, 1 blended, 2 additive, 3 blended
// with alpha-tested depth; -1 for the variants no raster handler draws.
int32_t GpuScene_Classify(uint32_t renderFlags);

// The software-exact rebuild of one prepared packet (vertices sorted, cut to
// whole pixels, depth with the epoch, u and v in 20.12 texels): 0, 3, 6 or 9
// vertices appended, on row centres with affine attributes; returns the count.
uint32_t GpuScene_ExactVertices(const RenderPacket& prepared, uint32_t epoch, uint32_t gameWidth, uint32_t gameHeight,
                                const uint16_t region[4], std::vector<GpuSceneVertex>* out);
// The smooth form: one vertex per packet vertex, perspective-correct.
void GpuScene_SmoothVertices(const RenderPacket& packet, uint32_t log2Width, uint32_t log2Height, bool textured,
                             uint32_t gameWidth, uint32_t gameHeight, const uint16_t region[4],
                             std::vector<GpuSceneVertex>* out);
// Adds a packet's vertices (first, count) of a kind to the open scene's runs.
void GpuScene_AddToRuns(int32_t kind, const int32_t scissor[4], uint32_t first, uint32_t count);

// Start steps: the "3D scene" sampler and the atlas, then the three shaders
// and the four pipelines; logs each failure and returns false on any.
bool GpuRenderer_CreateSceneResources();
// Installs BeginScene, CollectScene and EndScene into the graphics driver's slots.
void GpuRenderer_InstallSceneSlots();
// Releases the pipelines, sampler, atlas, depth target and vertex buffer and
// resets the scene and atlas state to their load values.
void GpuRenderer_ReleaseSceneResources();

void GpuRenderer_BeginScene(int32_t bottom, int32_t right, int32_t top, int32_t left);
void GpuRenderer_CollectScene(int32_t bottom, int32_t right, int32_t top, int32_t left, void* packetList);
void GpuRenderer_EndScene();
// Uploads a scene's atlas texels and vertices and, with `draw`, draws its
// runs into the frame target; the command buffer may be replaced by a split.
bool GpuRenderer_DrawScene(SDL_GPUCommandBuffer** commands, GpuSceneRecord* scene, bool draw);

// The scene upload's bytes for its texels and vertices (texels, 4 bytes, the
// vertices); false when they pass 32 bits.
bool GpuScene_UploadBytes(uint64_t texels, uint64_t vertices, uint64_t* bytes);
// The size of a new vertex buffer that holds `bytes` after one of `oldSize`:
// twice the old size, at least 1 MiB, doubled until it holds them; 0 when
// that passes 32 bits.
uint64_t GpuScene_VertexBufferSize(uint64_t oldSize, uint64_t bytes);

// The scene passes draw through a viewport `factor` times the target's size,
// centred on it, with the vertex stage dividing clip-space x and y by the same
// power of two: every vertex lands on the pixel it would have without it, and
// triangles reaching up to (factor - 1) / 2 target sizes past the edges need
// no clipping (a device without a guard band of its own, such as Mesa's
// software one, clips them on its slowest path). 4, 2 or 1, whichever keeps
// the viewport within 8192 pixels a side, which every device takes; 1 for a
// target of an odd side (the corner would lie on half a pixel).
struct GpuSceneViewport {
    float x, y, width, height;
    float clipScale;
};
GpuSceneViewport GpuScene_GuardedViewport(uint32_t targetWidth, uint32_t targetHeight);

// Writes the statistics line for the scenes of the last `elapsed` seconds;
// nothing when no scene was counted.
void GpuScene_LogStatistics(double elapsedSeconds, const char* driver);

// Tests: opens a scene of the rectangle on a game of width x height at the
// scale, without a device (no depth target is made).
void GpuSceneTest_Open(uint32_t width, uint32_t height, int32_t scale, const int32_t rect[4]);
