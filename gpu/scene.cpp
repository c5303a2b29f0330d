// 3D scenes on the GPU: the scene slots (begin, collect, end), the render
// kinds, smooth and software-exact vertices, draw runs, the scene
// resources made at start (sampler, atlas, shaders, four pipelines), the
// depth target, and the upload and drawing of a closed scene.
//
// Collection never changes the caller's packets: the software-exact form
// prepares a copy, so a list that the software walk still draws (no depth
// target) reaches it unprepared. The software-exact set-up wraps its 64-bit
// products explicitly, as unsigned numbers: slivers and corners far off the
// screen overflow them, and the vertices stay defined (and clipped away).
#include "gpu/scene.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "gpu/atlas.h"
#include "gpu/diagnostics.h"
#include "gpu/shaders.h"
#include "render/driver.h"
#include "render/raster.h"

// Turns lists of triangle packets into GPU scenes in two stages that share GpuScene. During
// collection, BeginScene opens the scene, each CollectScene call appends vertices and draw runs to
// it, and EndScene swaps the lists into a GpuSceneRecord queued in GpuFrame.scenes. Later
// GpuRenderer_DrawScene takes one record, copies its texels and vertices to the GPU in a copy
// pass, then draws its runs into the frame target against the depth target. The pipelines, sampler
// and atlas must exist before that second stage. A scene whose depth target could not be made
// stays closed, and its packets go to the software renderer instead.
GpuSceneState GpuScene;

namespace {

constexpr uint32_t kVertexBufferMinimum = 0x100000;
// The region given to vertices that have no atlas entry. It is copied into the same vertex field
// as a looked-up region, so both sorts of triangle share one vertex layout and can share a run.
constexpr uint16_t kUntextured[4] = {0, 0, 0xFFFF, 0xFFFF};

// 64-bit arithmetic that wraps instead of overflowing.
inline int64_t mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
// Shifting the unsigned form keeps a negative value well defined: -3 shifted by 12 gives -12288.
inline int64_t shl(int64_t a, int bits) { return static_cast<int64_t>(static_cast<uint64_t>(a) << bits); }

// A float of a double, kept inside the float range.
inline float toFloat(double value) {
    // NaN is the one value that differs from itself, and clamp would pass it through. The clamp
    // then keeps the cast defined, since converting a double beyond the float range is not.
    if (!(value == value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -1e30, 1e30));
}

double secondsOf(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// The rectangle (bottom, right, top, left) clamped to the game size: x, y, width, height.
void clampRect(int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t width, uint32_t height,
               int32_t out[4]) {
    // The right and bottom edges are clamped from x0 and y0 upwards, so an inverted or off-screen
    // rectangle gets size 0 and never a negative one. With width 640, left 700 and right 800 give
    // x0 = 640, x1 = 640 and a width of 0.
    int64_t w = width, h = height;
    int64_t x0 = std::clamp<int64_t>(left, 0, w), y0 = std::clamp<int64_t>(top, 0, h);
    int64_t x1 = std::clamp<int64_t>(right, x0, w), y1 = std::clamp<int64_t>(bottom, y0, h);
    out[0] = static_cast<int32_t>(x0);
    out[1] = static_cast<int32_t>(y0);
    out[2] = static_cast<int32_t>(x1 - x0);
    out[3] = static_cast<int32_t>(y1 - y0);
}

// The software-exact attributes: start value, step per row and gradient per pixel.
struct ExactAttribute {
    // The value at a point is start + row * (rows below the first corner) + column * (pixels right
    // of the long edge). The column count is negative when the short edges lie to the left.
    int64_t start, row, column;
};

// x0 and sL are in 4096ths of a pixel, sL being the long edge's x step per row. R0 is a whole row
// number. The colour attributes are in 64ths of a colour step.
struct ExactSetup {
    int64_t x0, sL;
    int64_t R0;
    ExactAttribute z, u, v;
    ExactAttribute colour[4];
};

// Evaluates every attribute on the triangle's plane at one corner. The sums are done in doubles,
// so the large products of a far-off corner lose precision rather than wrap.
GpuSceneVertex exactVertex(const ExactSetup& s, int64_t X, int64_t R, uint32_t gameWidth, uint32_t gameHeight,
                           const uint16_t region[4]) {
    int64_t t = R - s.R0;
    // Pixels from the long edge to where the GPU samples this corner: the
    // position below lies 1/256 pixel right of X, so pixel c's centre samples
    // x = c + 1, the right border that the software's spans take values at.
    double xoff = static_cast<double>(sub(X, add(s.x0, mul(s.sL, t)))) / 4096.0 + 1.0 / 256.0;
    auto at = [&](const ExactAttribute& a) {
        return static_cast<double>(a.start) + static_cast<double>(a.row) * static_cast<double>(t) +
               static_cast<double>(a.column) * xoff;
    };
    GpuSceneVertex v{};
    // Subtracting half a pixel makes the centre of pixel c, at c + 0.5 on the target, fall on
    // software x = c + 1 less the 1/256 shift. For X = 320 * 4096 and a width of 640 the result is
    // (319.5 + 1/256) / 320 - 1, just left of the middle.
    v.position[0] = toFloat(((static_cast<double>(X) / 4096.0 - 0.5 + 1.0 / 256.0) * 2.0) / gameWidth - 1.0);
    // Row R maps to R + 0.5, the centre of pixel row R, so a row's pixels take the attribute
    // values computed for exactly that row. Rows grow downwards and clip space upwards, hence the
    // subtraction from 1.
    v.position[1] = toFloat(1.0 - ((static_cast<double>(R) + 0.5) * 2.0) / gameHeight);
    v.position[2] = toFloat(at(s.z) / 4294967296.0);
    // With w fixed at 1 the GPU interpolates linearly across the screen, which the per-row and
    // per-pixel steps of the set-up assume.
    v.position[3] = 1.0f;
    v.texCoord[0] = toFloat(at(s.u) / 4096.0);
    v.texCoord[1] = toFloat(at(s.v) / 4096.0);
    uint32_t colour = 0;
    for (int k = 0; k < 4; ++k) {
        // Rounds 64ths to the nearest whole step: 6432 / 64 = 100.5 becomes 101. A corner outside
        // the triangle's own vertices can extrapolate below 0 or above 255, so the clamp must come
        // before the unsigned cast.
        double byte = std::floor(at(s.colour[k]) / 64.0 + 0.5);
        colour |= static_cast<uint32_t>(std::clamp(byte, 0.0, 255.0)) << (8 * k);
    }
    v.colour = colour;
    memcpy(v.region, region, sizeof v.region);
    return v;
}

// The comparisons are strict: boxes that merely share a border do not overlap, so neighbouring
// triangles can stay in one run.
bool boxesOverlap(const GpuSceneBox& a, const GpuSceneBox& b) {
    return a.maxX > b.minX && b.maxX > a.minX && a.maxY > b.minY && b.maxY > a.minY;
}

SDL_GPUTexture* createDepthTarget(uint32_t width, uint32_t height) {
    return GpuLogged_CreateTexture2d(GpuRenderer.device, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                     SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height, "3D depth target");
}

// Besides freeing the texture this resets the recorded size and scale, so the comparison in
// BeginScene cannot mistake a missing target for a matching one. Without a device the handle is
// only dropped.
void releaseDepthTarget() {
    if (GpuScene.depthTarget != nullptr && GpuRenderer.device != nullptr) {
        SDL_ReleaseGPUTexture(GpuRenderer.device, GpuScene.depthTarget);
    }
    GpuScene.depthTarget = nullptr;
    GpuScene.depthWidth = GpuScene.depthHeight = 0;
    GpuScene.depthScale = 1;
}

// Converts one packet and files it under a draw run. A packet is skipped without a trace when its
// flags have no render kind, its texture gets no atlas region, or its exact form covers no rows.
void collectPacket(const RenderPacket& packet, const int32_t scissor[4]) {
    bool exact = GpuRenderer.raster == 1;
    RenderPacket prepared;
    const RenderPacket* source = &packet;
    if (exact) {
        prepared = packet;
        SoftwareRenderer_SortTriangleVertices(&prepared);
        source = &prepared;
    }
    int32_t kind = GpuScene_Classify(source->renderFlags);
    if (kind < 0) return;
    // A textured flag without a texture record draws untextured, as in software.
    bool textured = (source->renderFlags & 0x10000u) != 0 && source->textureEntry != 0;
    uint16_t region[4];
    memcpy(region, kUntextured, sizeof region);
    const GraphicsTextureSetImage* texture = nullptr;
    if (textured) {
        texture = Ptr32_ToPointer<const GraphicsTextureSetImage>(source->textureEntry);
        if (!GpuAtlas_Lookup(texture, GpuScene.sceneNumber, region)) return;
    }
    // The start index has to be read before the vertices are appended: GpuScene_AddToRuns extends
    // a run only when the new vertices follow directly after its last one.
    auto first = static_cast<uint32_t>(GpuScene.vertices.size());
    uint32_t count = 3;
    if (exact) {
        count = GpuScene_ExactVertices(prepared, DepthEpoch, GpuScene.gameWidth, GpuScene.gameHeight, region,
                                       &GpuScene.vertices);
        // A count of 0 means nothing was appended, so leaving here creates no empty run.
        if (count == 0) return;
    } else {
        // The smooth form takes the caller's packet, not the sorted copy. The texture pointer is
        // null when untextured, so its sizes are read only behind that test.
        GpuScene_SmoothVertices(packet, textured ? texture->log2Width : 0, textured ? texture->log2Height : 0,
                                textured, GpuScene.gameWidth, GpuScene.gameHeight, region, &GpuScene.vertices);
    }
    GpuScene_AddToRuns(kind, scissor, first, count);
}

}  // namespace

// --- classification, vertices and runs ---------------------------------------------

int32_t GpuScene_Classify(uint32_t renderFlags) {
    // Indexed by bits 12 to 14 of the flags; the result selects the pipeline, and -1 means not
    // drawn. Flag 0x20000 picks the second table: 0x4000 is variant 4 and gives kind 3, while
    // 0x24000 is the same variant and gives kind 1.
    static constexpr int8_t kClear[8] = {0, 1, 2, -1, 3, -1, 3, -1};
    static constexpr int8_t kSet[8] = {1, 1, 2, -1, 1, -1, 1, -1};
    uint32_t variant = (renderFlags >> 12) & 7;
    return (renderFlags & 0x20000u) != 0 ? kSet[variant] : kClear[variant];
}

uint32_t GpuScene_ExactVertices(const RenderPacket& p, uint32_t epoch, uint32_t gameWidth, uint32_t gameHeight,
                                const uint16_t region[4], std::vector<GpuSceneVertex>* out) {
    // The vertices must already be ordered from top to bottom, as the preparation in collectPacket
    // leaves them. The edge from the first to the last vertex is the long edge; the middle vertex
    // splits the triangle into an upper and a lower half. Returns the number of vertices appended.
    const RenderPacketVertex* v = p.vertex;
    int64_t x0 = v[0].screenX, x1 = v[1].screenX, x2 = v[2].screenX;
    int64_t y0 = v[0].screenY, y1 = v[1].screenY, y2 = v[2].screenY;
    int64_t H = y2 - y0;
    // Rejects zero height before it is used as a divisor, and a packet whose last vertex lies
    // above its first.
    if (H < 1) return 0;
    int64_t Hu = y1 - y0, Hl = y2 - y1;
    // H times the distance from the middle vertex to the long edge, shifted down by 12. It is
    // positive when the middle vertex lies left of the long edge and negative when it lies right.
    // A value of 0 is a line or too thin a sliver, and it would divide by zero below.
    int64_t A = sub(mul(x2 - x0, Hu), mul(H, x1 - x0)) >> 12;
    if (A == 0) return 0;
    // Reciprocals, so that each attribute needs multiplications only. For a height of 16 rows H =
    // 65536 and invH = 256; an edge moving 2 pixels (8192) then steps 8192 * 256 >> 12 = 512,
    // which is an eighth of a pixel per row.
    int64_t invH = (int64_t{1} << 24) / H;
    int64_t invA = (int64_t{1} << 36) / A;
    ExactSetup s{};
    s.x0 = x0;
    s.sL = mul(x2 - x0, invH) >> 12;
    s.R0 = y0 >> 12;
    // The row step follows the long edge, so it uses the outer two vertices only. The middle
    // vertex enters through the column gradient: the value on the long edge at its height minus
    // its own value, divided by the signed distance between them. The signs cancel, so one formula
    // serves a middle vertex on either side.
    auto attribute = [&](int64_t a0, int64_t a1, int64_t a2) {
        ExactAttribute a;
        a.start = a0;
        a.row = mul(a2 - a0, invH) >> 12;
        a.column = mul(sub(mul(a2 - a0, Hu), mul(a1 - a0, H)) >> 12, invA) >> 24;
        return a;
    };
    // Depth without the epoch the preparation added.
    s.z = attribute(uint32_t(v[0].depth - epoch), uint32_t(v[1].depth - epoch), uint32_t(v[2].depth - epoch));
    s.u = attribute(v[0].u, v[1].u, v[2].u);
    s.v = attribute(v[0].v, v[1].v, v[2].v);
    // Colours carry 6 fraction bits, hence shifts that differ from those of the other attributes.
    // A channel rising from 0 to 128 over 16 rows has row = 128 * 256 >> 6 = 512, which is 8 steps
    // per row in 64ths.
    for (int k = 0; k < 4; ++k) {
        int64_t c0 = (v[0].colour >> (8 * k)) & 0xFF, c1 = (v[1].colour >> (8 * k)) & 0xFF,
                c2 = (v[2].colour >> (8 * k)) & 0xFF;
        s.colour[k].start = c0 << 6;
        s.colour[k].row = mul(c2 - c0, invH) >> 6;
        s.colour[k].column = mul(sub(mul(shl(c2 - c0, 12), Hu), mul(shl(c1 - c0, 12), H)) >> 12, invA) >> 30;
    }
    // Heights in whole rows. A half less than one row high gets none and is left out below; if
    // both are, the function returns 0.
    int64_t nu = Hu >> 12, nl = Hl >> 12;
    int64_t Rm = s.R0 + nu, Rb = Rm + nl;
    auto corner = [&](int64_t X, int64_t R) { return exactVertex(s, X, R, gameWidth, gameHeight, region); };
    // The long edge's x at row R, and each half's short edge from its top row.
    auto longX = [&](int64_t R) { return add(x0, mul(s.sL, R - s.R0)); };
    // The test on whole rows also keeps the division away from a half of zero height, as in a
    // triangle with a flat top or bottom.
    const int64_t upperStep = nu > 0 ? mul((int64_t{1} << 24) / Hu, x1 - x0) >> 12 : 0;
    const int64_t lowerStep = nl > 0 ? mul((int64_t{1} << 24) / Hl, x2 - x1) >> 12 : 0;
    // The GPU snaps corners to 1/256 pixel, and a pixel is covered when its
    // centre lies inside the edges; the software cuts each row at whole pixels
    // (floor of the edge's x). The corners lie 1/256 pixel right of the edge
    // (corner() adds it), which gives the software's cut on every row whose
    // edge x is more than a snap step short of the next pixel border. An edge
    // that runs just short of whole pixels (a truncated step) would be cut a
    // pixel late, and two triangles sharing it would leave a crack. So a half
    // is drawn in bands of rows, each edge of a band with an offset of its own
    // that keeps every row's x within a pixel of the software's cut, clear of
    // the snap on both sides.
    constexpr int64_t kSnapMargin = 10;  // half a 1/256 step in 4096ths, and a guard
    // 4096 - 20 - 2 = 4074. If the highest fraction is 4095, the lowest in the same band is at
    // least 21, and the offset of -10 moves the two to 4085 and 11, both still clear of a pixel
    // border by more than the margin of 10.
    constexpr int64_t kSpread = 4096 - 2 * kSnapMargin - 2;  // the widest range of fractions one offset serves
    constexpr int64_t kUsualOffset = 16;  // the 1/256 pixel that corner() adds
    // The offset (in 4096ths) for a band whose rows have fractions lo..hi: the
    // usual one, or the largest below it that keeps the highest fraction clear
    // of the next border (never more than 26 4096ths away, so that edges two
    // triangles share still meet between rows on a scaled target).
    auto offsetFor = [&](int64_t lo, int64_t hi) {
        if (lo > hi) return kUsualOffset;  // no row on the screen
        // Up to a fraction of 4069 the usual 16 stands. At 4080 the offset is 5, and at 4095 it is
        // -10, the extreme case.
        return std::min(kUsualOffset, 4096 - kSnapMargin - 1 - hi);
    };
    const int64_t endVisible = gameHeight;
    uint32_t count = 0;
    auto push = [&](const GpuSceneVertex& v) {
        out->push_back(v);
        ++count;
    };
    // Rows [top, bottom) of one half between the long edge and a short edge
    // that starts at shortTop on row top; in the upper half both edges start
    // at the first corner (the apex).
    auto half = [&](int64_t top, int64_t bottom, int64_t shortTop, int64_t shortStep, bool apex) {
        auto shortX = [&](int64_t R) { return add(shortTop, mul(shortStep, R - top)); };
        // A trapezoid of rows [from, to), each edge moved by its offset.
        auto band = [&](int64_t from, int64_t to, int64_t longOffset, int64_t shortOffset) {
            if (from >= to) return;
            // corner() already adds the usual 16 4096ths, so only the difference is applied here.
            // An offset of 16 leaves the edge unmoved.
            auto longCorner = [&](int64_t R) { return corner(add(longX(R), longOffset - kUsualOffset), R); };
            auto shortCorner = [&](int64_t R) { return corner(add(shortX(R), shortOffset - kUsualOffset), R); };
            GpuSceneVertex longTop = longCorner(from), longBottom = longCorner(to), shortBottom = shortCorner(to);
            // At the apex both edges start from the same x, so one triangle is enough, but only
            // while both move by the same offset. With different offsets the two top corners part,
            // and the band needs the full trapezoid.
            if (apex && from == top && longOffset == shortOffset) {
                push(longTop);
                push(longBottom);
                push(shortBottom);
                return;
            }
            // Two triangles that share the diagonal from the long edge's top to the short edge's
            // bottom. The winding depends on which side the short edge lies, which is why the
            // pipelines do not cull.
            push(longTop);
            push(shortCorner(from));
            push(shortBottom);
            push(longTop);
            push(shortBottom);
            push(longBottom);
        };
        // Only rows on the screen are sampled; only they bound the offsets.
        const int64_t scanFrom = std::max<int64_t>(top, 0), scanTo = std::min(bottom, endVisible);
        int64_t from = top;
        int64_t longLo = 4096, longHi = -1, shortLo = 4096, shortHi = -1;
        for (int64_t R = scanFrom; R < scanTo; ++R) {
            const int64_t a = longX(R) & 0xFFF, b = shortX(R) & 0xFFF;
            // The band closes before row R when adding that row would spread either edge's
            // fractions too far; fractions 10 and 4090 span 4080, more than 4074. Row R then
            // starts the next band. It is the closed band's lower border and the new one's upper
            // border, so it is drawn once.
            if (std::max(longHi, a) - std::min(longLo, a) > kSpread ||
                std::max(shortHi, b) - std::min(shortLo, b) > kSpread) {
                band(from, R, offsetFor(longLo, longHi), offsetFor(shortLo, shortHi));
                from = R;
                longLo = longHi = a;
                shortLo = shortHi = b;
                continue;
            }
            longLo = std::min(longLo, a);
            longHi = std::max(longHi, a);
            shortLo = std::min(shortLo, b);
            shortHi = std::max(shortHi, b);
        }
        // The last band runs to the true bottom, even below the screen. A half with no visible row
        // is never split and comes out as a single band with the usual offsets.
        band(from, bottom, offsetFor(longLo, longHi), offsetFor(shortLo, shortHi));
    };
    // Both halves measure the long edge from the first corner, so it runs on unbroken across row
    // Rm. The short edge restarts at the middle vertex.
    if (nu > 0) half(s.R0, Rm, x0, upperStep, true);
    if (nl > 0) half(Rm, Rb, x1, lowerStep, false);
    return count;
}

void GpuScene_SmoothVertices(const RenderPacket& packet, uint32_t log2Width, uint32_t log2Height, bool textured,
                             uint32_t gameWidth, uint32_t gameHeight, const uint16_t region[4],
                             std::vector<GpuSceneVertex>* out) {
    for (const RenderPacketVertex& pv : packet.vertex) {
        // The depth doubles as w, which makes texture and colour interpolate with perspective.
        // Zero would put the vertex at w = 0 and make the divide meaningless, so it becomes 1.
        double w = pv.depth == 0 ? 1.0 : static_cast<double>(pv.depth);
        GpuSceneVertex v{};
        // Position is multiplied by w in advance, so the GPU's divide returns the plain screen
        // position. Depth is treated likewise and ends as depth / 2^32, the scale the exact form
        // uses.
        v.position[0] = toFloat(w * ((pv.screenX / 4096.0 - 0.5) * 2.0 / gameWidth - 1.0));
        v.position[1] = toFloat(w * (1.0 - (pv.screenY / 4096.0 + 0.5) * 2.0 / gameHeight));
        v.position[2] = toFloat(pv.depth / 4294967296.0 * w);
        v.position[3] = toFloat(w);
        if (textured) {
            // A coordinate of 1048576 spans the whole texture. With log2Width 6, u = 524288 gives
            // 524288 * 64 / 1048576 = 32 texels. Untextured vertices keep the zeros of the
            // initialiser.
            v.texCoord[0] = toFloat(pv.u * std::ldexp(1.0, static_cast<int>(log2Width)) / 1048576.0);
            v.texCoord[1] = toFloat(pv.v * std::ldexp(1.0, static_cast<int>(log2Height)) / 1048576.0);
        }
        v.colour = pv.colour;
        memcpy(v.region, region, sizeof v.region);
        out->push_back(v);
    }
}

// Extends the last run when it can, since each run costs at least one draw call. Kind 3 is drawn
// in two passes over the whole run, colour and depth, so a triangle must not join a run in which
// it overlaps another: the second would no longer be tested against the first one's depth.
void GpuScene_AddToRuns(int32_t kind, const int32_t scissor[4], uint32_t first, uint32_t count) {
    GpuSceneBox box{2.0f, 2.0f, -2.0f, -2.0f};
    if (kind == 3) {
        for (uint32_t i = first; i < first + count; ++i) {
            // The divide brings smooth vertices to the same screen-wide -1 to 1 range as exact
            // ones. Both forms write a w of at least 1, so it cannot be zero.
            const float* p = GpuScene.vertices[i].position;
            float x = p[0] / p[3], y = p[1] / p[3];
            box.minX = std::min(box.minX, x);
            box.minY = std::min(box.minY, y);
            box.maxX = std::max(box.maxX, x);
            box.maxY = std::max(box.maxY, y);
        }
    }
    std::vector<GpuDrawRun>& runs = GpuScene.runs;
    if (!runs.empty()) {
        GpuDrawRun& last = runs.back();
        if (last.kind == static_cast<uint32_t>(kind) && memcmp(last.scissor, scissor, sizeof last.scissor) == 0 &&
            last.firstVertex + last.vertexCount == first) {
            if (kind != 3) {
                last.vertexCount += count;
                return;
            }
            // The boxes are those of the last run only, one for each call that added to it. The
            // search is linear, so a long kind 3 run grows slower to extend with each triangle.
            bool overlaps = std::any_of(GpuScene.boxes.begin(), GpuScene.boxes.end(),
                                        [&](const GpuSceneBox& other) { return boxesOverlap(box, other); });
            if (!overlaps) {
                last.vertexCount += count;
                GpuScene.boxes.push_back(box);
                return;
            }
        }
    }
    GpuDrawRun run{static_cast<uint32_t>(kind), {scissor[0], scissor[1], scissor[2], scissor[3]}, first, count};
    runs.push_back(run);
    // A new run starts with an empty set of boxes, because overlap with an earlier run does no
    // harm: that run is drawn completely first.
    GpuScene.boxes.clear();
    if (kind == 3) GpuScene.boxes.push_back(box);
}

// --- resources ----------------------------------------------------------------------

bool GpuRenderer_CreateSceneResources() {
    // On failure the objects already stored in GpuScene stay there, and
    // GpuRenderer_ReleaseSceneResources accepts such a half-built state.
    SDL_GPUDevice* device = GpuRenderer.device;
    SDL_GPUSamplerCreateInfo sampler{};
    sampler.min_filter = SDL_GPU_FILTER_NEAREST;
    sampler.mag_filter = SDL_GPU_FILTER_NEAREST;
    sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    sampler.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    GpuScene.sampler = GpuLogged_CreateSampler(device, &sampler, "3D scene");
    if (GpuScene.sampler == nullptr || !GpuAtlas_Create(device)) return false;

    const char* names[3] = {"VertexMain", "FragmentMain", "FragmentAlphaTestMain"};
    SDL_GPUShader* shaders[3] = {};
    for (int i = 0; i < 3; ++i) {
        shaders[i] = GpuShader_Create(device, GpuRenderer.shaderFormat, names[i]);
        if (shaders[i] == nullptr) {
            Log_Write("SDL_GPU renderer: shader creation failed: %s", SDL_GetError());
            // Entries not reached yet are still null, so the loop frees exactly the shaders made
            // before the failure.
            for (SDL_GPUShader* shader : shaders) {
                if (shader != nullptr) SDL_ReleaseGPUShader(device, shader);
            }
            return false;
        }
    }

    SDL_GPUVertexBufferDescription buffer{0, sizeof(GpuSceneVertex), SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    // The offsets follow GpuSceneVertex: 16 bytes of position, 8 of texture coordinates, 4 of
    // colour, 8 of region, 36 in all. A change to that struct must be repeated here and in the
    // vertex shader. Colour arrives as 0 to 1, the region as plain integers.
    SDL_GPUVertexAttribute attributes[4] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 16},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 24},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_USHORT4, 28},
    };
    bool ok = true;
    // The pipeline index is the render kind: 0 opaque, 1 alpha blended, 2 additive, 3 the depth
    // part of a two-pass draw. A failure does not stop the loop, so every failing pipeline is
    // logged.
    for (int i = 0; i < 4; ++i) {
        SDL_GPUColorTargetBlendState blend{};
        if (i == 1 || i == 2) {
            blend.enable_blend = true;
            blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
            blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
            blend.src_color_blendfactor = i == 1 ? SDL_GPU_BLENDFACTOR_SRC_ALPHA : SDL_GPU_BLENDFACTOR_ONE;
            blend.dst_color_blendfactor = i == 1 ? SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA : SDL_GPU_BLENDFACTOR_ONE;
            // The additive kind leaves the target's alpha as it was, with source factor 0 and
            // destination factor 1. The blended kind accumulates coverage in it.
            blend.src_alpha_blendfactor = i == 1 ? SDL_GPU_BLENDFACTOR_ONE : SDL_GPU_BLENDFACTOR_ZERO;
            blend.dst_alpha_blendfactor = i == 1 ? SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA : SDL_GPU_BLENDFACTOR_ONE;
        } else if (i == 3) {
            // A mask of 0 suppresses all colour output, so this pipeline writes depth alone, and
            // only where the alpha test keeps the fragment. Without the enable flag SDL would
            // ignore the mask and write every channel.
            blend.enable_color_write_mask = true;
            blend.color_write_mask = 0;
        }
        SDL_GPUColorTargetDescription target{};
        target.format = SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
        target.blend_state = blend;
        SDL_GPUGraphicsPipelineCreateInfo info{};
        info.vertex_shader = shaders[0];
        info.fragment_shader = i == 3 ? shaders[2] : shaders[1];
        info.vertex_input_state.vertex_buffer_descriptions = &buffer;
        info.vertex_input_state.num_vertex_buffers = 1;
        info.vertex_input_state.vertex_attributes = attributes;
        info.vertex_input_state.num_vertex_attributes = 4;
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
        info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
        // Equality must pass, because GpuRenderer_DrawScene sometimes draws a kind 3 run's depth
        // first and its colour second, at identical depths.
        info.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
        info.depth_stencil_state.enable_depth_test = true;
        // Blended and additive triangles are tested but leave no depth, so they do not hide what
        // is drawn after them.
        info.depth_stencil_state.enable_depth_write = i == 0 || i == 3;
        info.target_info.color_target_descriptions = &target;
        info.target_info.num_color_targets = 1;
        info.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
        info.target_info.has_depth_stencil_target = true;
        GpuScene.pipelines[i] = GpuLogged_CreateGraphicsPipeline(device, &info, "3D scene");
        if (GpuScene.pipelines[i] == nullptr) {
            Log_Write("SDL_GPU renderer: pipeline %d failed: %s", i, SDL_GetError());
            ok = false;
        }
    }
    // The pipelines no longer need the shader objects once created. All three exist here, because
    // the earlier failure path has already returned.
    for (SDL_GPUShader* shader : shaders) SDL_ReleaseGPUShader(device, shader);
    return ok;
}

// The three slots belong together: CollectScene and EndScene act on the open flag that this
// BeginScene sets.
void GpuRenderer_InstallSceneSlots() {
    GraphicsDriverSlots.BeginScene = GpuRenderer_BeginScene;
    GraphicsDriverSlots.DrawPackets = GpuRenderer_CollectScene;
    GraphicsDriverSlots.EndScene = GpuRenderer_EndScene;
}

void GpuRenderer_ReleaseSceneResources() {
    SDL_GPUDevice* device = GpuRenderer.device;
    if (device != nullptr) {
        for (SDL_GPUGraphicsPipeline*& pipeline : GpuScene.pipelines) {
            if (pipeline != nullptr) SDL_ReleaseGPUGraphicsPipeline(device, pipeline);
            pipeline = nullptr;
        }
        if (GpuScene.sampler != nullptr) SDL_ReleaseGPUSampler(device, GpuScene.sampler);
        if (GpuScene.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(device, GpuScene.vertexBuffer);
    }
    releaseDepthTarget();
    GpuAtlas_Release(device);
    // The trace list belongs to whoever set the pointer, so the pointer is carried across the
    // reset while everything else returns to its starting value.
    std::vector<std::string>* trace = GpuScene.drawTrace;
    GpuScene.open = false;
    GpuScene.sceneNumber = 0;
    memset(GpuScene.rect, 0, sizeof GpuScene.rect);
    GpuScene.vertices.clear();
    GpuScene.runs.clear();
    GpuScene.texels.clear();
    GpuScene.uploads.clear();
    GpuScene.boxes.clear();
    GpuScene.gameWidth = GpuScene.gameHeight = 0;
    GpuScene.scale = 1;
    GpuScene.sampler = nullptr;
    for (SDL_GPUGraphicsPipeline*& pipeline : GpuScene.pipelines) pipeline = nullptr;
    GpuScene.vertexBuffer = nullptr;
    GpuScene.vertexBufferSize = 0;
    GpuScene.failLogged = false;
    GpuScene.stats = GpuSceneStatistics{};
    GpuScene.drawTrace = trace;
}

// --- the scene slots ------------------------------------------------------------------

void GpuRenderer_BeginScene(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    SoftwareRenderer_Clear(bottom, right, top, left);
    int32_t scale = GpuRenderer.uiScale < 1 ? 1 : GpuRenderer.uiScale;
    // The product is formed in 64 bits and a side above 16384 becomes 0, which means no depth
    // target and a closed scene. A width of 2560 at scale 8 would be 20480 and takes that path.
    uint64_t wide = uint64_t{ScreenSurface.width} * static_cast<uint32_t>(scale);
    uint64_t high = uint64_t{ScreenSurface.height} * static_cast<uint32_t>(scale);
    uint32_t width = wide > 0x4000 ? 0 : static_cast<uint32_t>(wide);
    uint32_t height = high > 0x4000 ? 0 : static_cast<uint32_t>(high);
    // The target is rebuilt only when size or scale changes. After a failed creation the pointer
    // is null, so the next scene tries again.
    if (GpuScene.depthTarget == nullptr || GpuScene.depthWidth != width || GpuScene.depthHeight != height ||
        GpuScene.depthScale != scale) {
        releaseDepthTarget();
        if (width != 0 && height != 0 && GpuRenderer.device != nullptr) {
            GpuScene.depthTarget = createDepthTarget(width, height);
            if (GpuScene.depthTarget == nullptr) {
                Log_Write("SDL_GPU renderer: depth target %ux%u failed: %s", width, height, SDL_GetError());
            } else {
                GpuScene.depthWidth = width;
                GpuScene.depthHeight = height;
                GpuScene.depthScale = scale;
            }
        }
    }
    ++GpuScene.sceneNumber;
    GpuScene.open = GpuScene.depthTarget != nullptr;
    // Done between scenes, before the first packet is collected, because vertices already
    // collected carry atlas regions.
    if (GpuAtlas.nextFreeRow > 3072) GpuAtlas_Reset();
    // The texel and upload lists are not cleared with the others. Uploads left by a scene that was
    // never ended go into the next record instead of being lost.
    GpuScene.vertices.clear();
    GpuScene.runs.clear();
    GpuScene.boxes.clear();
    GpuScene.scale = scale;
    GpuScene.gameWidth = width / static_cast<uint32_t>(scale);
    GpuScene.gameHeight = height / static_cast<uint32_t>(scale);
    clampRect(bottom, right, top, left, GpuScene.gameWidth, GpuScene.gameHeight, GpuScene.rect);
}

// Opens a scene without a device or depth target, so collection can be run on its own. The
// rectangle is taken as given, without clamping.
void GpuSceneTest_Open(uint32_t width, uint32_t height, int32_t scale, const int32_t rect[4]) {
    ++GpuScene.sceneNumber;
    GpuScene.open = true;
    GpuScene.vertices.clear();
    GpuScene.runs.clear();
    GpuScene.boxes.clear();
    GpuScene.scale = scale;
    GpuScene.gameWidth = width;
    GpuScene.gameHeight = height;
    memcpy(GpuScene.rect, rect, sizeof GpuScene.rect);
}

void GpuRenderer_CollectScene(int32_t bottom, int32_t right, int32_t top, int32_t left, void* packetList) {
    if (!GpuScene.open) {
        SoftwareRenderer_DrawPacketList(bottom, right, top, left, packetList);
        return;
    }
    uint64_t start = SDL_GetPerformanceCounter();
    auto* list = static_cast<RenderPacketList*>(packetList);
    if (list != nullptr) {
        int32_t rect[4];
        clampRect(bottom, right, top, left, GpuScene.gameWidth, GpuScene.gameHeight, rect);
        int32_t scissor[4];
        // Packets are clipped in target pixels, so the game rectangle is multiplied by the scale:
        // x 10 and width 100 at scale 3 become 30 and 300.
        for (int i = 0; i < 4; ++i) scissor[i] = rect[i] * GpuScene.scale;
        if (scissor[2] > 0 && scissor[3] > 0) {
            // Walking the list moves its cursor, so the caller's position is saved and put back
            // afterwards.
            uint32_t cursor = list->cursor;
            for (RenderPacket* packet = RenderPacketList_First(list); packet != nullptr;
                 packet = RenderPacketList_Next(list)) {
                collectPacket(*packet, scissor);
            }
            list->cursor = cursor;
        }
        // Counts the whole list, including packets that were skipped or clipped away by an empty
        // rectangle.
        RasterPacketCount += RenderPacketList_Count(list);
    }
    GpuScene.stats.collectTicks += SDL_GetPerformanceCounter() - start;
}

void GpuRenderer_EndScene() {
    // A scene handled in software has nothing to close, and a second call in a row does nothing.
    if (!GpuScene.open) return;
    GpuScene.open = false;
    uint64_t start = SDL_GetPerformanceCounter();
    GpuSceneRecord* record = nullptr;
    // A spare record brings vectors that keep their capacity, which avoids fresh allocations in
    // steady running. A new record is owned through the raw pointer in GpuFrame.scenes.
    if (!GpuFrame.spares.empty()) {
        record = GpuFrame.spares.back();
        GpuFrame.spares.pop_back();
    } else {
        record = new GpuSceneRecord{};
    }
    record->x = GpuScene.rect[0];
    record->y = GpuScene.rect[1];
    record->width = GpuScene.rect[2];
    record->height = GpuScene.rect[3];
    // The record's emptied lists become the next scene's collection lists.
    record->vertices.clear();
    record->runs.clear();
    record->texels.clear();
    record->uploads.clear();
    std::swap(record->vertices, GpuScene.vertices);
    std::swap(record->runs, GpuScene.runs);
    std::swap(record->texels, GpuScene.texels);
    std::swap(record->uploads, GpuScene.uploads);
    GpuFrame.scenes.push_back(record);

    GpuSceneStatistics& s = GpuScene.stats;
    uint64_t now = SDL_GetPerformanceCounter();
    ++s.scenes;
    s.vertices += record->vertices.size();
    s.runs += record->runs.size();
    s.closeTicks += now - start;
    // Zero means no interval has begun. The first scene starts it, so the first line appears after
    // 10 seconds of scenes and not at once.
    if (s.lastLineTicks == 0) s.lastLineTicks = now;
    double elapsed = secondsOf(now - s.lastLineTicks);
    if (elapsed >= 10.0) {
        const char* driver = GpuRenderer.device != nullptr ? SDL_GetGPUDeviceDriver(GpuRenderer.device) : nullptr;
        GpuScene_LogStatistics(elapsed, driver != nullptr ? driver : "");
        GpuScene.stats = GpuSceneStatistics{};
        GpuScene.stats.lastLineTicks = now;
    }
}

void GpuScene_LogStatistics(double elapsed, const char* driver) {
    const GpuSceneStatistics& s = GpuScene.stats;
    // Everything below is divided by the scene count.
    if (s.scenes == 0) return;
    double scenes = s.scenes;
    Log_Write("SDL_GPU renderer (%s, %s): %u scenes in %.1f s, per scene: collect %.2f ms, GPU %.2f ms%s, %.0f GPU "
              "triangles, %.0f runs, %.0f texels converted",
              driver, GpuRenderer.raster == 1 ? "software-exact" : "smooth", s.scenes, elapsed,
              secondsOf(s.collectTicks) * 1000.0 / scenes, secondsOf(s.closeTicks) * 1000.0 / scenes, "",
              static_cast<double>(s.vertices) / 3.0 / scenes, static_cast<double>(s.runs) / scenes,
              static_cast<double>(s.texelsConverted) / scenes);
}

// --- upload and drawing ------------------------------------------------------------------

bool GpuScene_UploadBytes(uint64_t texels, uint64_t vertices, uint64_t* bytes) {
    *bytes = texels * 4 + 4 + vertices * sizeof(GpuSceneVertex);
    // The two counts are checked as well as the sum, because an enormous count could wrap the
    // 64-bit product into a small one. The byte total is written even on failure, and the caller
    // puts it in its error text.
    return texels <= 0xFFFFFFFFull && vertices <= 0xFFFFFFFFull && *bytes <= 0xFFFFFFFFull;
}

uint64_t GpuScene_VertexBufferSize(uint64_t oldSize, uint64_t bytes) {
    if (bytes > 0xFFFFFFFFull) return 0;
    // At least doubling keeps reallocations rare as scenes grow. From 1048576, a need of 5000000
    // tries 2097152 and 4194304 and settles on 8388608.
    uint64_t size = std::max<uint64_t>(oldSize * 2, kVertexBufferMinimum);
    while (size < bytes) size *= 2;
    // Doubling can pass 32 bits although the request itself fits: 3000000000 bytes would end at
    // 4294967296, and 0 reports the failure.
    return size > 0xFFFFFFFFull ? 0 : size;
}

GpuSceneViewport GpuScene_GuardedViewport(uint32_t targetWidth, uint32_t targetHeight) {
    constexpr uint32_t kViewportLimit = 8192;
    // The viewport is enlarged around the target's centre and the vertices shrink by the same
    // factor, so pixels stay in place while the clipping borders move outwards. At 1280 x 960 the
    // factor is 4, giving x = -1920 and width 5120: a left edge at -1 becomes -0.25, and 0.375 *
    // 5120 - 1920 = 0. A side of 2560 would need 10240, over the limit, so its factor is 2.
    uint32_t side = std::max(targetWidth, targetHeight);
    // An odd side would put the viewport's corner on half a pixel, which
    // devices may round away.
    uint32_t factor = (targetWidth | targetHeight) % 2 != 0 ? 1 : 4;
    while (factor > 1 && uint64_t{side} * factor > kViewportLimit) factor /= 2;
    float w = static_cast<float>(targetWidth), h = static_cast<float>(targetHeight), k = static_cast<float>(factor);
    return GpuSceneViewport{-(k - 1) * w / 2, -(k - 1) * h / 2, k * w, k * h, 1.0f / k};
}

namespace {

void sceneFailed(GpuSceneRecord* scene) {
    // Logged once until the scene resources are released, so a lasting failure does not fill the
    // log every frame.
    if (!GpuScene.failLogged) {
        GpuScene.failLogged = true;
        Log_Write("SDL_GPU renderer: drawing a scene failed (%s)", SDL_GetError());
    }
    // The record's texels may not have reached the atlas texture, so the atlas must not go on
    // treating them as present.
    if (!scene->uploads.empty()) GpuAtlas_Forget();
}

bool ensureVertexBuffer(uint64_t bytes) {
    if (GpuScene.vertexBuffer != nullptr && GpuScene.vertexBufferSize >= bytes) return true;
    uint64_t size = GpuScene_VertexBufferSize(GpuScene.vertexBufferSize, bytes);
    if (size == 0) {
        SDL_SetError("a 3D vertex buffer of %llu bytes", static_cast<unsigned long long>(bytes));
        return false;
    }
    // SDL delays the real release until submitted work has finished with the buffer, so frames in
    // flight are not disturbed. The size goes to 0 first, so a failed creation leaves no stale
    // capacity behind.
    if (GpuScene.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(GpuRenderer.device, GpuScene.vertexBuffer);
    GpuScene.vertexBufferSize = 0;
    SDL_GPUBufferCreateInfo info{};
    info.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
    info.size = static_cast<uint32_t>(size);
    GpuScene.vertexBuffer = GpuLogged_CreateBuffer(GpuRenderer.device, &info, "3D vertex buffer");
    if (GpuScene.vertexBuffer == nullptr) return false;
    GpuScene.vertexBufferSize = size;
    return true;
}

bool upload(SDL_GPUCommandBuffer* commands, GpuSceneRecord* scene) {
    SDL_GPUDevice* device = GpuRenderer.device;
    uint64_t n = uint64_t{scene->texels.size()} * 4;
    uint64_t m = uint64_t{scene->vertices.size()} * sizeof(GpuSceneVertex);
    uint64_t need = 0;
    if (!GpuScene_UploadBytes(scene->texels.size(), scene->vertices.size(), &need)) {
        SDL_SetError("a 3D scene upload of %llu bytes", static_cast<unsigned long long>(need));
        return false;
    }
    // The narrowing is exact because the byte count has just been checked against 32 bits.
    GpuRenderer.sceneUsage.largestNeed = std::max(GpuRenderer.sceneUsage.largestNeed, static_cast<uint32_t>(need));
    if (!GpuRenderer_EnsureTransferBuffer(&GpuRenderer.sceneUpload, &GpuRenderer.sceneUploadSize, false, need)) {
        return false;
    }
    if (m > 0 && !ensureVertexBuffer(m)) return false;
    // Mapping with cycling gives fresh memory when the buffer is still in use, so earlier scenes'
    // data is not overwritten before the GPU has read it.
    auto* mapped = static_cast<uint8_t*>(
        GpuLogged_MapTransferBuffer(device, GpuRenderer.sceneUpload, true, "3D scene upload"));
    if (mapped == nullptr) return false;
    // Texels come first and vertices start at byte n, which the two copy steps below rely on.
    // Texel offsets therefore need no base added.
    if (n > 0) memcpy(mapped, scene->texels.data(), n);
    if (m > 0) memcpy(mapped + n, scene->vertices.data(), m);
    SDL_UnmapGPUTransferBuffer(device, GpuRenderer.sceneUpload);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (m > 0) {
        SDL_GPUTransferBufferLocation from{GpuRenderer.sceneUpload, static_cast<uint32_t>(n)};
        SDL_GPUBufferRegion to{GpuScene.vertexBuffer, 0, static_cast<uint32_t>(m)};
        // Cycling matters here too: scenes drawn earlier in the same command buffer still refer to
        // the vertex buffer's previous contents.
        SDL_UploadToGPUBuffer(copy, &from, &to, true);
    }
    for (const GpuAtlasUpload& u : scene->uploads) {
        SDL_GPUTextureTransferInfo from{GpuRenderer.sceneUpload, static_cast<uint32_t>(u.texelOffset * 4), u.rowPitch,
                                        u.height};
        SDL_GPUTextureRegion to{};
        to.texture = GpuAtlas.texture;
        to.x = u.x;
        to.y = u.y;
        to.w = u.width;
        to.h = u.height;
        to.d = 1;
        // No cycling for the atlas. It is updated piece by piece, and cycling would lose the
        // regions uploaded before.
        SDL_UploadToGPUTexture(copy, &from, &to, false);
    }
    SDL_EndGPUCopyPass(copy);
    return true;
}

// Used to start a scene and to continue it after a split. A render pass inherits no viewport or
// vertex buffer from the one before, so both are set each time.
SDL_GPURenderPass* beginScenePass(SDL_GPUCommandBuffer* commands, bool resume) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = GpuRenderer.frameTarget;
    colour.load_op = SDL_GPU_LOADOP_LOAD;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = GpuScene.depthTarget;
    depth.clear_depth = 1.0f;
    // A fresh scene clears depth to the farthest value; a resumed one must keep what its first
    // part wrote.
    depth.load_op = resume ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
    // Only the Direct3D 12 path can split a scene over two passes, so only there does the depth
    // have to survive the pass.
    depth.store_op = GpuRenderer.direct3d12 ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, &depth);
    if (pass == nullptr) return nullptr;
    GpuSceneViewport guarded = GpuScene_GuardedViewport(GpuRenderer.targetWidth, GpuRenderer.targetHeight);
    SDL_GPUViewport viewport{guarded.x, guarded.y, guarded.width, guarded.height, 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    // The vertex stage's clip-space scale (the 2D draws push their own uniform
    // into the same slot, so it is pushed for every scene pass).
    float clipScale[4] = {guarded.clipScale, guarded.clipScale, 0, 0};
    SDL_PushGPUVertexUniformData(commands, 0, clipScale, sizeof clipScale);
    SDL_GPUBufferBinding binding{GpuScene.vertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
    return pass;
}

}  // namespace

// Returns false when something failed and true when there was simply nothing to draw. The command
// buffer is passed by pointer because a split submits it and puts a new one in its place. With
// draw false the record is only uploaded, since later scenes may sample the same atlas texels.
bool GpuRenderer_DrawScene(SDL_GPUCommandBuffer** commands, GpuSceneRecord* scene, bool draw) {
    if (GpuScene.drawTrace != nullptr) {
        GpuScene.drawTrace->push_back(std::to_string(scene->x) + " " + std::to_string(scene->y) + " " +
                                      std::to_string(scene->width) + " " + std::to_string(scene->height) +
                                      (draw ? " draw" : " upload"));
    }
    bool hasVertices = !scene->vertices.empty();
    if (hasVertices || !scene->uploads.empty()) {
        // The upload uses a copy pass, which cannot be opened inside a render pass, so it comes
        // first.
        if (!upload(*commands, scene)) {
            sceneFailed(scene);
            return false;
        }
    }
    // Colour and depth targets must match in size within a pass. After a resize the record is
    // skipped for this frame and not counted as a failure.
    if (!draw || !hasVertices || GpuScene.depthTarget == nullptr ||
        GpuScene.depthWidth != GpuRenderer.targetWidth || GpuScene.depthHeight != GpuRenderer.targetHeight) {
        return true;
    }
    SDL_GPURenderPass* pass = beginScenePass(*commands, false);
    if (pass == nullptr) {
        sceneFailed(scene);
        return false;
    }
    SDL_GPUTextureSamplerBinding sampler{GpuAtlas.texture, GpuScene.sampler};
    int32_t bound = -1;
    // The atlas is bound again with every pipeline change and counted as one descriptor write,
    // which feeds the Direct3D 12 budget check.
    auto bind = [&](int32_t pipeline) {
        SDL_BindGPUGraphicsPipeline(pass, GpuScene.pipelines[pipeline]);
        SDL_BindGPUFragmentSamplers(pass, 0, &sampler, 1);
        ++GpuRenderer.descriptorWrites;
        bound = pipeline;
    };
    for (const GpuDrawRun& run : scene->runs) {
        // Asks for room for 2 writes because a kind 3 run may bind twice. Checking before the run
        // means a split never falls between its two passes.
        if (GpuRenderer.direct3d12 && GpuRenderer_BudgetExceeded(GpuRenderer.descriptorWrites, 2)) {
            SDL_EndGPURenderPass(pass);
            if (!GpuRenderer_SubmitFramePart(commands)) return false;
            pass = beginScenePass(*commands, true);
            if (pass == nullptr) return false;
            // The new pass has no pipeline bound, so the next run has to bind one even if its kind
            // is unchanged.
            bound = -1;
        }
        SDL_Rect scissor{run.scissor[0], run.scissor[1], run.scissor[2], run.scissor[3]};
        SDL_SetGPUScissor(pass, &scissor);
        if (run.kind < 3) {
            if (bound != static_cast<int32_t>(run.kind)) bind(static_cast<int32_t>(run.kind));
            SDL_DrawGPUPrimitives(pass, run.vertexCount, 1, run.firstVertex, 0);
        } else if (bound == 3) {
            SDL_DrawGPUPrimitives(pass, run.vertexCount, 1, run.firstVertex, 0);
            bind(1);
            SDL_DrawGPUPrimitives(pass, run.vertexCount, 1, run.firstVertex, 0);
        } else {
            if (bound != 1) bind(1);
            SDL_DrawGPUPrimitives(pass, run.vertexCount, 1, run.firstVertex, 0);
            bind(3);
            SDL_DrawGPUPrimitives(pass, run.vertexCount, 1, run.firstVertex, 0);
        }
    }
    SDL_EndGPURenderPass(pass);
    return true;
}
