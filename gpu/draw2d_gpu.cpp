// The GPU's 2D drawing (see draw2d_gpu.h): set-up and release of the seven
// pipelines and two samplers, the batching of the frame's draw commands, the
// vertex upload and the draw of one batch.
#include "gpu/draw2d_gpu.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "gpu/shaders.h"
#include "gpu/ui_texture_pages.h"
#include "render/draw2d.h"

// State shared by set-up, upload and draw. A non-null device marks a set as present: the upload
// and the draw return early without one, and Gpu2d_Release acts just for that device.
Gpu2dResources Gpu2d;

// The order is fixed by the kGpu2d indexes: Gpu2d_Setup builds pipelines[i] from entry i, and
// Gpu2d_Draw looks it up by the same number. Commands of kind 0 also use their variant, 0 to 3, as
// an index here. Entries 3 and 6 share a shader and differ in sampling, and Gpu2d_Draw takes the
// linear sampler from kGpu2dMinimap upwards, so moving an entry changes how it samples.
const Gpu2dPipelineEntry Gpu2dPipelineTable[kGpu2dPipelineCount] = {
    {"Ui2dSkip0Main", 1, false, true},      {"Ui2dHalfRgbMain", 1, false, true}, {"Ui2dModulatedMain", 1, false, true},
    {"Ui2dOpaqueMain", 1, false, false},    {"Ui2dFillMain", 0, false, true},    {"Ui2dMinimapMain", 1, true, false},
    {"Ui2dOpaqueMain", 1, true, false},
};

namespace {

// Size of the first vertex buffer. Gpu2d_CreateVertexBuffer doubles it until the list fits, so a
// list of 200,000 bytes gets 262,144. Starting from a fixed size and doubling keeps a slowly
// growing list from needing a new buffer each frame.
constexpr uint32_t kFirstVertexBytes = 0x10000;

// Works on a half-made set too, because each handle is checked for null first; Gpu2d_Setup relies
// on that when a step in the middle fails.
void releaseAll(SDL_GPUDevice* device) {
    for (SDL_GPUGraphicsPipeline*& pipeline : Gpu2d.pipelines) {
        if (pipeline != nullptr) SDL_ReleaseGPUGraphicsPipeline(device, pipeline);
        pipeline = nullptr;
    }
    if (Gpu2d.nearest != nullptr) SDL_ReleaseGPUSampler(device, Gpu2d.nearest);
    if (Gpu2d.linear != nullptr) SDL_ReleaseGPUSampler(device, Gpu2d.linear);
    if (Gpu2d.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(device, Gpu2d.vertexBuffer);
    if (Gpu2d.vertexUpload != nullptr) SDL_ReleaseGPUTransferBuffer(device, Gpu2d.vertexUpload);
    // Resetting the whole struct also empties the `uploaded` list and the counters. If the list
    // survived, a buffer made later could be taken to hold vertices it never received.
    Gpu2d = Gpu2dResources{};
}

// Clamping matters because appendScaled and appendAffine can place corner coordinates up to about
// half a step outside the image. At the border of the texture these repeat the edge texel instead
// of wrapping to the opposite side. The clamp acts on the whole texture, not on one image's region
// within it.
SDL_GPUSampler* createSampler(SDL_GPUDevice* device, bool linear, const char* name) {
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = linear ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
    info.mag_filter = info.min_filter;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    return GpuLogged_CreateSampler(device, &info, name);
}

// The shaders stay the caller's to release. The pipeline is tied to one target format and has no
// depth target, so it fits the passes that beginPass in frame.cpp opens, which have one colour
// target and no depth.
SDL_GPUGraphicsPipeline* createPipeline(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUShader* vertex,
                                        SDL_GPUShader* fragment, const Gpu2dPipelineEntry& entry) {
    SDL_GPUVertexBufferDescription buffer{};
    buffer.slot = 0;
    buffer.pitch = sizeof(Gpu2dVertex);
    buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    // Location, slot, format and byte offset: position at 0, texture coordinate at 8, colour at
    // 16, flags at 20. The offsets must follow the layout of Gpu2dVertex. Colour and flags reach
    // the shader as whole 32-bit integers, not as normalised floats.
    SDL_GPUVertexAttribute attributes[4] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 8},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT, 16},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT, 20},
    };
    SDL_GPUColorTargetDescription target{};
    target.format = format;
    // Without blending the zeroed state stays, and the fragment's output replaces what the target
    // held.
    if (entry.blend) {
        target.blend_state.enable_blend = true;
        // Ordinary alpha blending with colours that are not premultiplied: a source alpha of 0.25
        // gives a quarter of the source plus three quarters of the target.
        target.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        target.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
        // Alpha has a source factor of one, so an opaque target stays opaque: 0.25 + 1 * 0.75 = 1.
        // With the colour's factor it would fall to 0.0625 + 0.75 = 0.8125.
        target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    }
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertex;
    info.fragment_shader = fragment;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 4;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // With culling off, the winding of the corner tables has no influence on whether a quad shows.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    info.target_info.has_depth_stencil_target = false;
    return GpuLogged_CreateGraphicsPipeline(device, &info, entry.fragmentEntry);
}

// A new batch unless the last one is no marker and has the texture and pipeline.
UiDrawItem& batchFor(SDL_GPUTexture* texture, uint8_t pipeline) {
    // The reference points into the vector and dies with the next push_back. Callers may hold it
    // while they append vertices, since those go to another list, but must not ask for a second
    // batch before they have added their count.
    std::vector<UiDrawItem>& batches = GpuFrame.batches;
    // Looking at the last batch alone keeps the draw order. Quads with textures A, A, B, A make
    // three batches; joining the last A to the first would draw it below B.
    if (batches.empty() || batches.back().sceneMarker != 0 || batches.back().texture != texture ||
        batches.back().pipeline != pipeline) {
        UiDrawItem item{};
        item.texture = texture;
        item.pipeline = pipeline;
        // The batch starts where the vertex list ends now, so it has to be requested before its
        // vertices are appended. Its vertices then lie in one unbroken range from firstVertex on.
        item.firstVertex = static_cast<uint32_t>(GpuFrame.vertices.size());
        batches.push_back(item);
    }
    return batches.back();
}

// Six vertices of the rectangle (x0, y0)-(x1, y1) in the order of every quad.
void appendCorners(const int32_t rect[4], const float u[2], const float v[2], uint32_t colour, uint32_t flag) {
    // Commands are in game pixels and vertices in target pixels: at scale 2 an edge at 10 lands at
    // 20. GpuRenderer_Frame sets targetScale before it builds the batches; a value below 1 counts
    // as 1.
    float scale = static_cast<float>(GpuRenderer.targetScale < 1 ? 1 : GpuRenderer.targetScale);
    // Each pair is column and row, 0 for left or top and 1 for right or bottom. The two triangles
    // share the diagonal from the top right to the bottom left corner.
    static const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : kCorners) {
        Gpu2dVertex vertex{};
        vertex.position[0] = static_cast<float>(rect[c[0] == 0 ? 0 : 2]) * scale;
        vertex.position[1] = static_cast<float>(rect[c[1] == 0 ? 1 : 3]) * scale;
        vertex.texCoord[0] = u[c[0]];
        vertex.texCoord[1] = v[c[1]];
        vertex.colour = colour;
        vertex.flags = flag;
        GpuFrame.vertices.push_back(vertex);
    }
}

// Rectangles are half-open, so ones that just touch do not meet: 0 to 10 and 10 to 20 give left 10
// and right 10, hence false. An empty or inverted input gives false as well, so after true both
// inputs have a positive size. `out` is written in either case and may be inverted after false.
bool intersect(const int32_t a[4], const int32_t b[4], int32_t out[4]) {
    out[0] = std::max(a[0], b[0]);
    out[1] = std::max(a[1], b[1]);
    out[2] = std::min(a[2], b[2]);
    out[3] = std::min(a[3], b[3]);
    return out[0] < out[2] && out[1] < out[3];
}

// Draws an image through a fixed-point affine walk, with 4096 standing for one texel. affine[0]
// and [1] are the start in u and v, [2] and [3] the step per column, [4] and [5] the step per row.
// The caller has made sure that the texture exists and that its width and height are above zero,
// as both are divisors here.
void appendAffine(const DrawCommand& c, const UiTextureRef& ref) {
    int32_t rect[4];
    if (!intersect(c.dest, c.clip, rect)) return;
    UiDrawItem& batch = batchFor(ref.texture, kGpu2dMinimap);
    // The walk's texel under each destination pixel's centre, in texture units.
    double uPerTexel = (static_cast<double>(ref.right) - ref.left) / ref.width;
    double vPerTexel = (static_cast<double>(ref.bottom) - ref.top) / ref.height;
    // Four separate corners are needed because a turned image changes u along a column and v along
    // a row. The mapping is linear over the rectangle, so interpolating within the two triangles
    // gives the same texels whichever diagonal they share.
    float u[2][2], v[2][2];  // [column corner][row corner]
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            // Corners lie half a pixel outside the pixel centres at which the GPU interpolates.
            // Taking 0.5 off here makes the centre of destination pixel n work out as step n of
            // the walk. The offsets count from the unclipped destination, so clipping does not
            // shift the image.
            double dx = rect[i == 0 ? 0 : 2] - c.dest[0] - 0.5;
            double dy = rect[j == 0 ? 1 : 3] - c.dest[1] - 0.5;
            // The added 0.5 aims at the texel's centre. With a step of 4096 and a start of 0, the
            // left edge gives -0.5 + 0.5 = 0 and the centre of the first pixel gives 0.5, the
            // middle of texel 0, so the linear sampler does not mix in a neighbour.
            double tu = (c.affine[2] * dx + c.affine[0] + c.affine[4] * dy) / 4096.0 + 0.5;
            double tv = (c.affine[3] * dx + c.affine[1] + c.affine[5] * dy) / 4096.0 + 0.5;
            u[i][j] = static_cast<float>(tu * uPerTexel + ref.left);
            v[i][j] = static_cast<float>(tv * vPerTexel + ref.top);
        }
    }
    // Corner order and scaling match appendCorners, which cannot serve here because it takes one u
    // per column and one v per row.
    float scale = static_cast<float>(GpuRenderer.targetScale < 1 ? 1 : GpuRenderer.targetScale);
    static const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& k : kCorners) {
        Gpu2dVertex vertex{};
        vertex.position[0] = static_cast<float>(rect[k[0] == 0 ? 0 : 2]) * scale;
        vertex.position[1] = static_cast<float>(rect[k[1] == 0 ? 1 : 3]) * scale;
        vertex.texCoord[0] = u[k[0]][k[1]];
        vertex.texCoord[1] = v[k[0]][k[1]];
        vertex.colour = 0xFFFFFFFFu;
        vertex.flags = 0xFFFFFFFFu;
        GpuFrame.vertices.push_back(vertex);
    }
    batch.vertexCount += 6;
}

// Takes the reference by value because its edges are rewritten. They are moved so that the plain
// linear mapping of Gpu2d_AppendQuad hits the positions of the software walk, and the clipping is
// left to that function.
void appendScaled(const DrawCommand& c, UiTextureRef ref) {
    int64_t destWidth = static_cast<int64_t>(c.dest[2]) - c.dest[0];
    int64_t destHeight = static_cast<int64_t>(c.dest[3]) - c.dest[1];
    int64_t srcWidth = c.srcSize[0], srcHeight = c.srcSize[1];
    // Counted before clipping, so a fully hidden image counts as well. GpuRenderer_Frame takes the
    // difference over one build for its statistics.
    ++Gpu2d.imageRegions;
    // Steps in 8.8 source texels, as the software scale walks them.
    double sx = destWidth < 2 ? 0.0 : static_cast<double>((srcWidth - 1) * 256 / (destWidth - 1)) / 256.0;
    // The integer division truncates on purpose, to get the same step as the walk: 100 source
    // texels over 50 pixels give 99 * 256 / 49 = 517, or 2.0195 texels per pixel. One destination
    // pixel would make the divisor zero, so its step is 0; a height of 1 does get here, a width of
    // 1 does not.
    double sy = destHeight < 2 ? 0.0 : static_cast<double>((srcHeight - 1) * 256 / (destHeight - 1)) / 256.0;
    double du = (static_cast<double>(ref.right) - ref.left) / static_cast<double>(srcWidth);
    double dv = (static_cast<double>(ref.bottom) - ref.top) / static_cast<double>(srcHeight);
    double left = ref.left, top = ref.top;
    // The texel at destination position p is step * (p - 0.5) + 0.5, taken at p = width for the
    // right edge and p = 0 for the left. With the step of 2.0195 for 100 texels over 50 pixels,
    // the first pixel's centre gives 0.5 and the last one's 49 * 2.0195 + 0.5 = 99.46, close to
    // the middle of the last texel.
    ref.right = static_cast<float>((sx * (static_cast<double>(destWidth) - 0.5) + 0.5) * du + left);
    ref.left = static_cast<float>((0.5 - sx * 0.5) * du + left);
    ref.bottom = static_cast<float>((sy * (static_cast<double>(destHeight) - 0.5) + 0.5) * dv + top);
    ref.top = static_cast<float>((0.5 - sy * 0.5) * dv + top);
    // The unclipped destination is passed on, since the new edges belong to its full width and
    // height.
    Gpu2d_AppendQuad(c.dest, c.clip, &ref, 0xFFFFFFFFu, 0, kGpu2dScaled);
}

// A grid of one image's tiles (as a tiled blit records them: rows top to
// bottom, each left to right, every tile at the image's size, edge to edge,
// with one colour and variant, each clipped by one rectangle) is drawn as a
// few quads over the image repeated in one cached texture, in blocks of at
// most this many texels a side.
constexpr int32_t kTiledBlockTexels = 512;
// Shorter runs go through Gpu2d_BuildBatches as ordinary quads.
constexpr uint32_t kTiledRunMinimum = 4;

// Compares all that one quad must share over its tiles except place and clip: tileAt checks the
// place, and appendTiledRun the clips. `a` is known to be of kind 0, so just b's kind is tested.
bool sameTile(const DrawCommand& a, const UiTextureRef& ra, const DrawCommand& b, const UiTextureRef& rb) {
    return b.kind == 0 && b.variant == a.variant && b.asset == a.asset && b.image == a.image &&
           b.paletteBank == a.paletteBank && b.colour == a.colour && rb.texture == ra.texture && rb.left == ra.left &&
           rb.top == ra.top && rb.right == ra.right && rb.bottom == ra.bottom && rb.width == ra.width &&
           rb.height == ra.height;
}

// The part of a command's destination its clip lets through; false when none.
bool visiblePart(const DrawCommand& c, int32_t out[4]) { return intersect(c.dest, c.clip, out); }

// The tiles from command `first` on that form a grid (columns x rows, at
// least kTiledRunMinimum tiles) whose clips are one rectangle, drawn as
// blocks of the repeated image clipped by it; returns the number of commands
// taken, 0 when they form no such grid.
uint32_t appendTiledRun(const DrawCommand* commands, uint32_t count, const UiTextureRef* references,
                        uint32_t referenceCount, uint32_t first) {
    // A tile counts when it has both a command and a reference, so the shorter list sets the end.
    const uint32_t limit = std::min(count, referenceCount);
    const DrawCommand& a = commands[first];
    const UiTextureRef& ra = references[first];
    const int64_t w = int64_t{a.dest[2]} - a.dest[0], h = int64_t{a.dest[3]} - a.dest[1];
    // The repeated texture holds the image at its own size, so a stretched tile cannot join a run.
    // The test for positive sizes also protects the divisions by w and h further down.
    if (w != ra.width || h != ra.height || w <= 0 || h <= 0 || a.asset == nullptr) return 0;
    // The index is tested first, which keeps the reads inside both arrays. Positions are computed
    // in 64 bits, so a grid near the end of the 32-bit range cannot wrap round and match by
    // accident.
    auto tileAt = [&](uint32_t k, int64_t left, int64_t top) {
        return k < limit && sameTile(a, ra, commands[k], references[k]) && commands[k].dest[0] == left &&
               commands[k].dest[1] == top && commands[k].dest[2] == left + w && commands[k].dest[3] == top + h;
    };
    // The first row runs as far as each tile touches the one before: tiles of width 32 at x = 0,
    // 32 and 64 followed by one back at 0 give three columns. A single column is a valid grid too.
    uint32_t columns = 1;
    while (tileAt(first + columns, a.dest[0] + w * columns, a.dest[1])) ++columns;
    uint32_t rows = 1;
    // Counts whole rows. With three columns and eleven tiles, rows ends at 3 and nine tiles are
    // taken; the other two stay in the list for the caller's next step.
    for (;; ++rows) {
        bool whole = true;
        for (uint32_t c = 0; c < columns && whole; ++c) {
            whole = tileAt(first + rows * columns + c, a.dest[0] + w * c, a.dest[1] + h * rows);
        }
        if (!whole) break;
    }
    const uint32_t taken = columns * rows;
    if (taken < kTiledRunMinimum) return 0;
    // One clip for all: the box around what each tile shows must show of
    // every tile exactly what its own clip does.
    int32_t clip[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // Tiles that are wholly clipped away add nothing to the box. When that holds for the entire
    // grid, the box stays inverted, the quads below are dropped by their clip, and the commands
    // still count as taken.
    for (uint32_t k = first; k < first + taken; ++k) {
        int32_t shown[4];
        if (!visiblePart(commands[k], shown)) continue;
        clip[0] = std::min(clip[0], shown[0]);
        clip[1] = std::min(clip[1], shown[1]);
        clip[2] = std::max(clip[2], shown[2]);
        clip[3] = std::max(clip[3], shown[3]);
    }
    // Two tiles at 0 to 32 and 32 to 64, the first clipped at 20 and the second whole, have a box
    // from 0 to 64. It would uncover 20 to 32 of the first, so the run is refused. The caller then
    // draws the first tile alone and tries again from the next command.
    for (uint32_t k = first; k < first + taken; ++k) {
        int32_t own[4], boxed[4];
        const bool ownShown = visiblePart(commands[k], own), boxShown = intersect(commands[k].dest, clip, boxed);
        if (ownShown != boxShown || (ownShown && !std::equal(own, own + 4, boxed))) return 0;
    }
    // As many whole images as fit into 512 texels, and at least one: a width of 60 gives 8
    // columns, so a grid of 20 columns is cut into blocks of 8, 8 and 4. An image wider than 512
    // would give 0 and stall the loop without the lower bound.
    const auto blockColumns = static_cast<uint32_t>(std::max<int64_t>(kTiledBlockTexels / w, 1));
    const auto blockRows = static_cast<uint32_t>(std::max<int64_t>(kTiledBlockTexels / h, 1));
    // Going block by block changes the order in which tiles are drawn. That has no visible effect,
    // since the tiles lie edge to edge and do not overlap.
    for (uint32_t row = 0; row < rows; row += blockRows) {
        const uint32_t down = std::min(blockRows, rows - row);
        for (uint32_t column = 0; column < columns; column += blockColumns) {
            const uint32_t across = std::min(blockColumns, columns - column);
            UiTextureRef block{};
            // A block of one image needs no repeated texture. That case and a failed caching both
            // fall through to the loop over single tiles.
            if (across * down > 1 &&
                UiTexturePages_CacheTiledImage(a.asset, a.image, a.paletteBank, across, down, &block)) {
                // The narrowing casts lose nothing: these edges are edges of tiles in the grid,
                // which tileAt has compared with 32-bit destinations.
                const int32_t dest[4] = {static_cast<int32_t>(a.dest[0] + w * column),
                                         static_cast<int32_t>(a.dest[1] + h * row),
                                         static_cast<int32_t>(a.dest[0] + w * (column + across)),
                                         static_cast<int32_t>(a.dest[1] + h * (row + down))};
                Gpu2d_AppendQuad(dest, clip, &block, a.colour, a.paletteBank != -1 ? 1u : 0u, a.variant);
                continue;
            }
            // Draws the block's tiles as plain quads, each with its own clip. The first tile's
            // reference serves them all because sameTile found them equal, and commands are
            // indexed row by row as they were recorded.
            for (uint32_t r = row; r < row + down; ++r) {
                for (uint32_t c = column; c < column + across; ++c) {
                    const DrawCommand& tile = commands[first + r * columns + c];
                    Gpu2d_AppendQuad(tile.dest, tile.clip, &ra, tile.colour, tile.paletteBank != -1 ? 1u : 0u,
                                     tile.variant);
                }
            }
        }
    }
    return taken;
}

}  // namespace

// --- set-up and release ------------------------------------------------------------------

SDL_GPUShader* Gpu2d_PickShaderBlob(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entryName,
                                    SDL_GPUShaderStage stage, uint32_t samplerCount, uint32_t uniformBufferCount) {
    return GpuShader_CreateAs(device, format, entryName, stage, samplerCount, uniformBufferCount);
}

// An earlier set is released first, with the device it was made on, so calling this again is fine
// and a null device leaves nothing set up. The result is all or nothing: if any shader, sampler or
// pipeline fails, what was made before it goes too.
bool Gpu2d_Setup(SDL_GPUDevice* device, SDL_GPUTextureFormat targetFormat) {
    if (Gpu2d.device != nullptr) Gpu2d_Release(Gpu2d.device);
    if (device == nullptr) return false;
    SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device);
    // SPIR-V comes first when the device takes both formats.
    SDL_GPUShaderFormat format = (formats & SDL_GPU_SHADERFORMAT_SPIRV) != 0   ? SDL_GPU_SHADERFORMAT_SPIRV
                                 : (formats & SDL_GPU_SHADERFORMAT_DXBC) != 0 ? SDL_GPU_SHADERFORMAT_DXBC
                                                                              : SDL_GPU_SHADERFORMAT_INVALID;
    if (format == SDL_GPU_SHADERFORMAT_INVALID) {
        Log_Write("GPU 2D: the device takes neither SPIR-V nor DXBC shaders");
        return false;
    }
    Gpu2d.device = device;
    // One vertex shader serves all the pipelines. Its one uniform buffer is the slot that
    // Gpu2d_Draw fills with the target's size factors.
    SDL_GPUShader* vertex = Gpu2d_PickShaderBlob(device, format, "Ui2dVertexMain", SDL_GPU_SHADERSTAGE_VERTEX, 0, 1);
    Gpu2d.nearest = createSampler(device, false, "2D nearest");
    Gpu2d.linear = createSampler(device, true, "2D linear");
    bool ok = vertex != nullptr && Gpu2d.nearest != nullptr && Gpu2d.linear != nullptr;
    for (uint32_t i = 0; i < kGpu2dPipelineCount && ok; ++i) {
        const Gpu2dPipelineEntry& entry = Gpu2dPipelineTable[i];
        SDL_GPUShader* fragment = Gpu2d_PickShaderBlob(device, format, entry.fragmentEntry,
                                                       SDL_GPU_SHADERSTAGE_FRAGMENT, entry.samplerCount, 0);
        if (fragment == nullptr) {
            ok = false;
            break;
        }
        Gpu2d.pipelines[i] = createPipeline(device, targetFormat, vertex, fragment, entry);
        // The pipeline keeps what it needs, so the shader can go at once. Doing this before
        // looking at the result means a failed pipeline does not leak its shader.
        SDL_ReleaseGPUShader(device, fragment);
        ok = Gpu2d.pipelines[i] != nullptr;
    }
    if (vertex != nullptr) SDL_ReleaseGPUShader(device, vertex);
    if (!ok) {
        // The error text is read before the clean-up makes further SDL calls.
        Log_Write("GPU 2D: setup failed (%s)", SDL_GetError());
        releaseAll(device);
        return false;
    }
    return true;
}

// A second call does nothing, since the first one cleared the stored device. A device other than
// the one set up is ignored too.
void Gpu2d_Release(SDL_GPUDevice* device) {
    if (device == nullptr || device != Gpu2d.device) return;
    releaseAll(device);
}

// --- batching ----------------------------------------------------------------------------

void Gpu2d_AppendQuad(const int32_t destination[4], const int32_t clip[4], const UiTextureRef* reference,
                      uint32_t colour, uint32_t flag, uint8_t pipeline) {
    int32_t rect[4];
    // This also turns away an empty destination, so the two spans used as divisors below are above
    // zero.
    if (!intersect(destination, clip, rect)) return;
    float u[2] = {0, 0}, v[2] = {0, 0};
    SDL_GPUTexture* texture = nullptr;
    if (reference != nullptr) {
        texture = reference->texture;
        double spanX = static_cast<double>(destination[2]) - destination[0];
        double spanY = static_cast<double>(destination[3]) - destination[1];
        double du = (static_cast<double>(reference->right) - reference->left) / spanX;
        double dv = (static_cast<double>(reference->bottom) - reference->top) / spanY;
        // The coordinates are measured from the unclipped destination, so a clip cuts the image
        // instead of squeezing it. With a destination of 0 to 100 and u from 0 to 0.5, a clip that
        // starts at 20 gives u = 20 * 0.005 = 0.1 on the left, while the right stays at 0.5.
        u[0] = static_cast<float>(reference->left + (rect[0] - destination[0]) * du);
        u[1] = static_cast<float>(reference->left + (rect[2] - destination[0]) * du);
        v[0] = static_cast<float>(reference->top + (rect[1] - destination[1]) * dv);
        v[1] = static_cast<float>(reference->top + (rect[3] - destination[1]) * dv);
    }
    // A quad without a reference has a null texture, so neighbouring fills share one batch. The
    // batch is fetched before the corners are appended, since it records the list's present end as
    // its start.
    UiDrawItem& batch = batchFor(texture, pipeline);
    appendCorners(rect, u, v, colour, flag);
    batch.vertexCount += 6;
}

// Adds to the lists without clearing them, which GpuRenderer_Frame does beforehand. It also relies
// on targetScale being that of the current frame target. Commands that fail their checks are
// skipped without a message.
void Gpu2d_BuildBatches(const DrawCommand* commands, uint32_t count, const UiTextureRef* references,
                        uint32_t referenceCount) {
    for (uint32_t i = 0; i < count; ++i) {
        const DrawCommand& c = commands[i];
        const UiTextureRef* ref = references != nullptr && i < referenceCount ? &references[i] : nullptr;
        bool textured = ref != nullptr && ref->texture != nullptr;
        bool destination = c.dest[0] < c.dest[2] && c.dest[1] < c.dest[3];
        switch (c.kind) {
        case 0:
            // The variant becomes the pipeline index as it stands; a value above 3 would select
            // the fill, minimap or scaled pipeline.
            if (textured && destination && c.variant <= 3) {
                if (uint32_t taken = appendTiledRun(commands, count, references, referenceCount, i); taken != 0) {
                    // The loop's own step adds the last one: a run of 12 at command 5 sets i to
                    // 16, and the walk goes on at 17.
                    i += taken - 1;
                    break;
                }
                Gpu2d_AppendQuad(c.dest, c.clip, ref, c.colour, c.paletteBank != -1 ? 1u : 0u, c.variant);
            }
            break;
        case 1:
            // No check of the destination is needed here, as Gpu2d_AppendQuad drops an empty one.
            Gpu2d_AppendQuad(c.dest, c.clip, nullptr, c.colour, 0, kGpu2dFill);
            break;
        // For this kind the clip is the scene's rectangle, by which GpuRenderer_Frame finds the
        // matching record. The marker also closes the batch before it, so quads recorded after the
        // scene are drawn over it.
        case 3: {
            UiDrawItem marker{};
            marker.sceneMarker = 1;
            marker.firstVertex = static_cast<uint32_t>(GpuFrame.vertices.size());
            marker.sceneX = c.clip[0];
            marker.sceneY = c.clip[1];
            marker.sceneWidth = c.clip[2] - c.clip[0];
            marker.sceneHeight = c.clip[3] - c.clip[1];
            GpuFrame.batches.push_back(marker);
            break;
        }
        case 4:
            if (textured && ref->width > 0 && ref->height > 0) appendAffine(c, *ref);
            break;
        case 5:
            // appendScaled computes its steps from srcSize but its texture units from the
            // reference, so the two sizes have to agree.
            if (textured && static_cast<int64_t>(ref->width) == c.srcSize[0] &&
                static_cast<int64_t>(ref->height) == c.srcSize[1] && c.dest[2] - c.dest[0] > 1 && destination) {
                appendScaled(c, *ref);
            }
            break;
        default:
            break;
        }
    }
}

// --- upload and draw ---------------------------------------------------------------------------

bool Gpu2d_CreateVertexBuffer(SDL_GPUCommandBuffer* commands, const Gpu2dVertex* vertices, uint32_t count) {
    // Opens a copy pass, so no other pass may be open on the command buffer. True means the list
    // can be drawn, or that there was nothing to upload.
    SDL_GPUDevice* device = Gpu2d.device;
    if (device == nullptr || commands == nullptr) return false;
    if (count == 0) return true;
    if (vertices == nullptr) return false;
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(Gpu2dVertex);
    // Both buffers are replaced together because vertexBytes stands for the size of each. They are
    // kept while the list fits, even when it gets much shorter.
    if (Gpu2d.vertexBuffer == nullptr || Gpu2d.vertexBytes < bytes) {
        // SDL puts off the real release until the GPU has finished with the buffer, so a frame
        // still in flight is not disturbed.
        if (Gpu2d.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(device, Gpu2d.vertexBuffer);
        if (Gpu2d.vertexUpload != nullptr) SDL_ReleaseGPUTransferBuffer(device, Gpu2d.vertexUpload);
        Gpu2d.vertexBuffer = nullptr;
        Gpu2d.vertexUpload = nullptr;
        Gpu2d.vertexBytes = 0;
        uint64_t size = kFirstVertexBytes;
        while (size < bytes) size *= 2;
        // Sizes are 32-bit numbers: a larger need fails instead of doubling on.
        if (size > 0xFFFFFFFFull) {
            SDL_SetError("more than 4 GiB of vertices");
        } else {
            SDL_GPUBufferCreateInfo info{};
            info.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
            info.size = static_cast<Uint32>(size);
            Gpu2d.vertexBuffer = GpuLogged_CreateBuffer(device, &info, "2D vertex buffer");
            SDL_GPUTransferBufferCreateInfo upload{};
            upload.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
            upload.size = static_cast<Uint32>(size);
            if (Gpu2d.vertexBuffer != nullptr) {
                Gpu2d.vertexUpload = GpuLogged_CreateTransferBuffer(device, &upload, "2D vertices");
            }
        }
        // This one test covers an excessive size and a failure of either buffer, since the
        // transfer buffer is tried last. vertexBytes is 0 by now, so the next call starts over.
        if (Gpu2d.vertexUpload == nullptr) {
            Log_Write("GPU 2D: vertex buffer of %u bytes failed (%s)",
                      bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes), SDL_GetError());
            if (Gpu2d.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(device, Gpu2d.vertexBuffer);
            Gpu2d.vertexBuffer = nullptr;
            return false;
        }
        Gpu2d.vertexBytes = static_cast<uint32_t>(size);
        // The new buffer is still empty. Without this, a list equal to the previous one would
        // count as uploaded and the draw would read undefined data.
        Gpu2d.uploaded.clear();
    }
    // The counts are compared first, so memcmp stays within both lists.
    if (Gpu2d.uploaded.size() == count && memcmp(Gpu2d.uploaded.data(), vertices, static_cast<size_t>(bytes)) == 0) {
        return true;
    }
    // Mapping with cycling lets SDL hand out fresh memory when an earlier upload is still being
    // read, so there is no wait and no overwriting.
    void* mapped = GpuLogged_MapTransferBuffer(device, Gpu2d.vertexUpload, true, "2D vertices");
    if (mapped == nullptr) return false;
    memcpy(mapped, vertices, static_cast<size_t>(bytes));
    SDL_UnmapGPUTransferBuffer(device, Gpu2d.vertexUpload);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTransferBufferLocation source{Gpu2d.vertexUpload, 0};
    SDL_GPUBufferRegion target{Gpu2d.vertexBuffer, 0, static_cast<Uint32>(bytes)};
    // Cycling the vertex buffer protects earlier draws in the same way. It may discard the old
    // content, which is fine because the whole list is written again.
    SDL_UploadToGPUBuffer(copy, &source, &target, true);
    SDL_EndGPUCopyPass(copy);
    Gpu2d.uploaded.assign(vertices, vertices + count);
    ++Gpu2d.vertexUploads;
    return true;
}

void Gpu2d_Draw(SDL_GPURenderPass* pass, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture,
                uint32_t firstVertex, uint32_t vertexCount, const SDL_Rect* scissor, uint8_t pipeline,
                uint32_t targetWidth, uint32_t targetHeight) {
    // Bad arguments make the call do nothing. The null vertex buffer is an ordinary case, as no
    // buffer exists before the first list with vertices; a missing texture is accepted for the
    // fill pipeline alone.
    if (Gpu2d.device == nullptr || pass == nullptr || commands == nullptr || Gpu2d.vertexBuffer == nullptr ||
        pipeline >= kGpu2dPipelineCount || (texture == nullptr && pipeline != kGpu2dFill) || targetWidth == 0 ||
        targetHeight == 0 || scissor == nullptr || vertexCount < 3) {
        return;
    }
    // The scissor is cut to the target in 64 bits, so x + w cannot overflow. For example x = -10
    // with w = 50 becomes 0 to 40.
    int64_t x0 = std::max<int64_t>(scissor->x, 0), y0 = std::max<int64_t>(scissor->y, 0);
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(scissor->x) + scissor->w, targetWidth);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(scissor->y) + scissor->h, targetHeight);
    if (x1 <= x0 || y1 <= y0) return;
    // The viewport spans the whole target whatever the scissor is, so vertex positions keep their
    // meaning as target pixels.
    SDL_GPUViewport viewport{0, 0, static_cast<float>(targetWidth), static_cast<float>(targetHeight), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    SDL_Rect clipped{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    SDL_SetGPUScissor(pass, &clipped);
    SDL_BindGPUGraphicsPipeline(pass, Gpu2d.pipelines[pipeline]);
    // The fill entry has no sampler in the table, so nothing is bound for it.
    if (pipeline != kGpu2dFill) {
        SDL_GPUTextureSamplerBinding binding{texture, pipeline >= kGpu2dMinimap ? Gpu2d.linear : Gpu2d.nearest};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    }
    // Factors from pixels to clip space, which is two units across: a width of 640 gives 0.003125,
    // and 640 times that is 2.
    float target[4] = {2.0f / static_cast<float>(targetWidth), 2.0f / static_cast<float>(targetHeight), 0, 0};
    SDL_PushGPUVertexUniformData(commands, 0, target, sizeof target);
    SDL_GPUBufferBinding buffer{Gpu2d.vertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &buffer, 1);
    // The count is rounded down to whole triangles.
    SDL_DrawGPUPrimitives(pass, vertexCount - vertexCount % 3, 1, firstVertex, 0);
}
