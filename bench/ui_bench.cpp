// The UI frame and hit tests on a page of 1,000 nodes, 8 levels deep: one
// UiFrame_Run that routes 255 queued pointer moves (each a page hit test and
// a PointerOver) and redraws the page, and single hit tests at scattered
// points. A 60 Hz frame lasts 16.7 ms. The nodes draw nothing of their own
// (the redraw walks the tree; the 2D primitives have their own benchmarks).
// And a page of 64 widgets drawn in software. Each run opens its page in its
// own arena and closes it again, and checks that the frame took every move,
// the hit tests found nodes, the mailbox kept its order and the widgets drew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/renderer.h"
#include "gpu/ui_texture_pages.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/pointer_queue.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/ui_template.h"
#include "tests/fixtures/window_files.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/mailbox.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/slider.h"
#include "ui/window_graphics.h"

namespace {

UiNodeClass benchClass;

void fillBenchClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    UiNodeClass_Fill(&benchClass, r);
}

UiTemplateNode benchNode(uint32_t index, uint32_t count) {
    UiTemplateNode node{};
    node.classTable = Ptr32_FromPointer(&benchClass);
    node.fractions[0] = static_cast<uint32_t>((uint64_t{0x80000000u} * index) / count);
    node.fractions[2] = static_cast<uint32_t>((uint64_t{0x80000000u} * (index + 1)) / count);
    node.fractions[1] = 0;
    node.fractions[3] = 0x80000000u;
    node.offsets[1] = 1;  // each level a pixel lower, so the levels differ
    return node;
}

// 1,000 nodes below the root, breadth first: three children per node on the
// first three levels, two below, until the count is reached on level 8.
UiTemplateNode buildTree() {
    struct Slot {
        UiTemplateNode* node;
        int depth;
    };
    UiTemplateNode root = benchNode(0, 1);
    root.fractions[2] = 0;
    root.fractions[3] = 0;
    root.offsets[0] = 0;
    root.offsets[1] = 0;
    root.offsets[2] = 640;
    root.offsets[3] = 480;
    int count = 1;
    // Children vectors must not move once pointers into them are kept: each
    // node gets its three children at once.
    std::vector<Slot> queue{{&root, 0}};
    for (size_t i = 0; i < queue.size() && count < 1001; ++i) {
        Slot slot = queue[i];
        if (slot.depth == 8) continue;
        int children = std::min(slot.depth < 3 ? 3 : 2, 1001 - count);
        slot.node->children.reserve(3);
        for (int c = 0; c < children; ++c) slot.node->children.push_back(benchNode(c, children));
        count += children;
        for (UiTemplateNode& child : slot.node->children) queue.push_back({&child, slot.depth + 1});
    }
    return root;
}

void measure(UiNode* node, int depth, int* nodes, int* deepest) {
    ++*nodes;
    *deepest = std::max(*deepest, depth);
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        measure(child, depth + 1, nodes, deepest);
    }
}

// The page of 1,000 nodes open for one run over a 640 x 480 screen, with the
// pointer ring as the frame's event source; closed again when it goes (the
// run puts the screen and the hooks back).
struct BenchPage {
    BenchBlocks blocks;
    UiNode* root = nullptr;
    int nodes = 0;
    int depth = 0;

    BenchPage() {
        fillBenchClass();
        UiTemplate t = UiTemplate_Build(buildTree());
        void* block = blocks.Take(t.bytes.size());
        std::memcpy(block, t.bytes.data(), t.bytes.size());
        root = static_cast<UiNode*>(block);
        ScreenSurface = {640, 480, 4, 0};
        static const UiPageHandlers handlers{};
        UiPage_Open(&handlers, root);
        measure(root, 0, &nodes, &depth);
        PointerHook_NextEvent = PointerQueue_Read;
        InputHook_ReadKey = nullptr;
        PresentHook = nullptr;
        WindowHook_PumpEvents = nullptr;
    }
    ~BenchPage() {
        UiPage_Close(root);
        PointerEventRing.read = PointerEventRing.write = 0;
    }
};

void BM_UiFrameWith255Moves(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchPage page;
    state.counters["nodes"] = page.nodes - 1;
    state.counters["depth"] = page.depth;
    uint32_t seed = 12345;
    uint64_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MouseRing& ring = PointerEventRing;
        ring.read = ring.write = 0;
        for (int i = 0; i < 255; ++i) {
            seed = seed * 1103515245u + 12345u;
            int32_t x = static_cast<int32_t>((seed >> 8) % 640), y = static_cast<int32_t>((seed >> 20) % 480);
            ring.entries[ring.write] = {0, 0, x, y, 0, 0};
            ring.write = (ring.write + 1) & 255;
        }
        state.ResumeTiming();
        UiFrame_Run();
        left += (PointerEventRing.write - PointerEventRing.read) & 255;
    }
    if (left != 0) run.Fail("a frame left pointer moves in the ring");
}
BENCHMARK(BM_UiFrameWith255Moves)->Unit(benchmark::kMicrosecond);

void BM_UiHitTest(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchPage page;
    uint32_t seed = 777;
    uint64_t found = 0, below = 0;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        int32_t x = static_cast<int32_t>((seed >> 8) % 640), y = static_cast<int32_t>((seed >> 20) % 480);
        UiNode* node = UiNode_CallHitTest(y, x, page.root);
        benchmark::DoNotOptimize(std::as_const(node));
        found += node != nullptr ? 1 : 0;
        below += node != nullptr && node != page.root ? 1 : 0;
    }
    // The root covers the page: every point lies in it, most in a node below.
    if (found != static_cast<uint64_t>(state.iterations()) || below == 0) run.Fail("a hit test missed the page or found only the root");
}
BENCHMARK(BM_UiHitTest);

void BM_UiRedrawWalk(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchPage page;
    for (auto _ : state) UiRedraw_DrawPages();
}
BENCHMARK(BM_UiRedrawWalk)->Unit(benchmark::kMicrosecond);

// The mailbox ring across two threads: a writer thread files as the mailbox
// timer does (try-lock, receive 256 bytes and a 16-byte sender into the write
// slot, keep it), waiting while the ring is full; the measured thread takes.
// One item is one message filed and taken. Beside it a plain copy of the 384
// bytes that every take copies.
void BM_UiMailboxFileAndTake(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    UiMailbox_AllocateBuffers();
    UiMailbox_Clear();
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        uint8_t packet[256];
        uint8_t sender[16] = {2, 0, 0x03, 0xA1, 127, 0, 0, 1};
        std::memset(packet, 0x5A, sizeof packet);
        uint32_t sequence = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (!UiMailboxWriter_TryLock()) continue;
            if ((UiMailboxRing.writeIndex + 1) % kUiMailboxSlots != UiMailboxRing.readIndex) {
                uint8_t* message = nullptr;
                uint8_t* address = nullptr;
                UiMailboxWriter_Slot(&message, &address);
                ++sequence;
                std::memcpy(packet + 16, &sequence, sizeof sequence);
                std::memcpy(message, packet, sizeof packet);
                std::memcpy(address, sender, sizeof sender);
                UiMailboxWriter_Advance();
            }
            UiMailboxWriter_Unlock();
        }
    });
    uint32_t expected = 1, outOfOrder = 0;
    for (auto _ : state) {
        const uint8_t* message = nullptr;
        const uint8_t* address = nullptr;
        while (UiMailbox_Take(&message, &address) == 0) {
        }
        uint32_t sequence;
        std::memcpy(&sequence, message + 16, sizeof sequence);
        outOfOrder += sequence != expected++ ? 1 : 0;
    }
    stop = true;
    writer.join();
    UiMailbox_FreeBuffers();
    state.SetItemsProcessed(state.iterations());
    if (outOfOrder != 0) run.Fail("messages were taken out of their order or lost");
}
BENCHMARK(BM_UiMailboxFileAndTake)->UseRealTime();

void BM_Memcpy384(benchmark::State& state) {
    alignas(64) static uint8_t source[384], destination[384];
    std::memset(source, 0x5A, sizeof source);
    uint8_t* from = source;
    uint8_t* to = destination;
    for (auto _ : state) {
        benchmark::DoNotOptimize(from);
        benchmark::DoNotOptimize(to);
        std::memcpy(to, from, sizeof source);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy384);

}  // namespace

// A page of 64 widgets drawn in software at 640 x 480: 16 push buttons, 16
// check boxes, 16 labels and 16 sliders over the fixture window set (small
// solid tiles, so frames are many blits) with a legible 12-pixel font. The
// counter "of60Hz" is the share of a 60 Hz frame (16.7 ms) one draw takes.
namespace {

UiTemplateNode widgetNode(UiNodeClass* cls, int32_t left, int32_t top, int32_t width, int32_t height, uint32_t kind,
                          std::vector<uint32_t> words) {
    return UiTemplate_KindNode(Ptr32_FromPointer(cls), {left, top, left + width, top + height}, kind, std::move(words));
}

// The widget page of one run, laid out over its screen, window graphics and
// font (the run puts the slots back and forgets the caption).
struct WidgetPage {
    BenchScreen screen{640, 480};
    BenchBlocks blocks;
    UiNode* root = nullptr;
    int widgets = 0;

    WidgetPage() {
        Bytes windows = WindowSetFile_Build();
        UiWindowGraphics = blocks.Take(windows.size());
        memcpy(UiWindowGraphics, windows.data(), windows.size());
        Bytes font = FontFile_Build(FontGlyphs_Legible(12), false);
        FontSlot[0] = FontSlot[1] = blocks.Take(font.size());
        memcpy(FontSlot[0], font.data(), font.size());
        static char16_t caption[] = u"Options";
        TextResource_Register(0x7E5701, caption);

        UiTemplateNode page{};
        page.classTable = Ptr32_FromPointer(&benchClass);
        page.offsets[2] = 640;
        page.offsets[3] = 480;
        fillBenchClass();
        for (int i = 0; i < 16; ++i) {
            int32_t column = (i % 4) * 160, row = (i / 4) * 120;
            page.children.push_back(widgetNode(&UiPushButtonClass, column + 8, row + 8, 144, 24,
                                               i % 3 == 0 ? kUiButtonDefault : 0, {0x3110, 0x7E5701, 0, 0, 0, 0}));
            page.children.push_back(widgetNode(&UiOptionButtonClass, column + 8, row + 40, 144, 16,
                                               kUiButtonToggles | kUiButtonToggleMode | (i % 2 != 0 ? kUiButtonOn : 0),
                                               {0x3111, 0x7E5701, 0, 0, 0, 0}));
            page.children.push_back(widgetNode(&UiLabelClass, column + 8, row + 62, 144, 16, kUiLabelCentre,
                                               {0, 0x7E5701, 0}));
            page.children.push_back(widgetNode(&UiSliderClass, column + 8, row + 90, 144, 12, 0,
                                               {0, 0x8000, static_cast<uint32_t>(i) * 0x800, 0x800, 0x3112, 0}));
        }
        UiTemplate t = UiTemplate_Build(page);
        void* block = blocks.Take(t.bytes.size());
        memcpy(block, t.bytes.data(), t.bytes.size());
        root = static_cast<UiNode*>(block);
        widgets = 64;
        static const UiPageHandlers handlers{};
        UiPage_Open(&handlers, root);
        UiPage_Close(root);  // placed and laid out; the chain stays as it was
    }
    ~WidgetPage() { TextResource_ResetForTests(); }
};

void BM_UiWidgetPageDraw(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    WidgetPage page;
    memset(page.screen.pixels(), 0, 640 * 480 * 4);
    state.counters["widgets"] = page.widgets;
    for (auto _ : state) UiNode_CallDraw(480, 640, 0, 0, page.root);
    state.counters["of60Hz"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < 640 * 480; ++i) drawn += page.screen.pixels()[i] != 0 ? 1 : 0;
    if (drawn == 0) run.Fail("the widgets drew nothing");
}
BENCHMARK(BM_UiWidgetPageDraw)->Unit(benchmark::kMicrosecond);

// The same page for the GPU: recorded into the draw list, each image command
// resolved to its place in the UI texture pages, and batched (no device:
// pages get stand-in textures, nothing is uploaded).
SDL_GPUTexture* benchTexture(SDL_GPUDevice*, uint32_t, uint32_t) {
    static uintptr_t next = 0x1000;
    next += 0x10;
    return reinterpret_cast<SDL_GPUTexture*>(next);
}
void benchRelease(SDL_GPUDevice*, SDL_GPUTexture*) {}

void BM_UiWidgetPageRecordAndBatch(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    WidgetPage page;
    UiTexturePagesCallTable saved = UiTexturePagesCalls;
    UiTexturePagesCalls = {benchTexture, benchRelease};
    UiTexturePages_Start(reinterpret_cast<SDL_GPUDevice*>(uintptr_t{0x800}));
    DrawDispatch_SelectMode(1);
    DrawCommandTextureHook = UiTexturePages_DrawCommandHook;
    uint32_t commands = 0;
    size_t batches = 0;
    for (auto _ : state) {
        UiNode_CallDraw(480, 640, 0, 0, page.root);
        DrawCommandList_EndRunMerge();
        const DrawCommand* list = DrawCommandList_Get(&commands);
        GpuFrame.vertices.clear();
        GpuFrame.batches.clear();
        Gpu2d_BuildBatches(list, commands, GpuFrame.references.data(),
                           static_cast<uint32_t>(GpuFrame.references.size()));
        batches = GpuFrame.batches.size();
        UiTexturePages_EndFrame();
        GpuFrame.references.clear();
        DrawCommandList_Clear();
    }
    state.counters["commands"] = commands;
    state.counters["batches"] = static_cast<double>(batches);
    state.counters["of60Hz"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (commands == 0 || batches == 0) run.Fail("the widgets recorded nothing");
    DrawCommandTextureHook = nullptr;
    DrawDispatch_SelectMode(0);
    UiTexturePages_Stop(nullptr);
    UiTexturePagesCalls = saved;
    GpuFrame.vertices.clear();
    GpuFrame.batches.clear();
}
BENCHMARK(BM_UiWidgetPageRecordAndBatch)->Unit(benchmark::kMicrosecond);

// The page as a whole GPU frame on a Vulkan window at 640 x 480 (under X:
// Mesa's software driver): recording, resolution, batching, upload, drawing
// and the present, with at most three frames in flight. Fails without a device.
void BM_UiWidgetPageGpuFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    GpuRenderer_InstallSlots();
    {
        BenchWindow window(640, 480);
        if (!window.ok || !GpuRenderer_DrawsScenes()) {
            run.Fail("no Vulkan window drawing the frame itself");
        } else {
            WidgetPage page;
            DrawDispatch_SelectMode(1);
            uint32_t failures = GpuRenderer.failures;
            for (auto _ : state) {
                UiNode_CallDraw(480, 640, 0, 0, page.root);
                GpuRenderer_Frame(nullptr);
            }
            SDL_WaitForGPUIdle(GpuRenderer.device);
            state.counters["of60Hz"] =
                benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
            state.SetLabel(SDL_GetGPUDeviceDriver(GpuRenderer.device));
            if (GpuRenderer.failures != failures) run.Fail("a frame failed");
        }
    }
    GpuRendererSlots = {};
}
BENCHMARK(BM_UiWidgetPageGpuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
