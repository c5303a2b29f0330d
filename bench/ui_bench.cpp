// The UI frame and hit tests on a page of 1,000 nodes, 8 levels deep: one
// UiFrame_Run that routes 255 queued pointer moves (each a page hit test and
// a PointerOver) and redraws the page, and single hit tests at scattered
// points. A 60 Hz frame lasts 16.7 ms. The nodes draw nothing of their own
// (the redraw walks the tree; the 2D primitives have their own benchmarks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/service_slots.h"
#include "platform/input.h"
#include "render/pointer_queue.h"
#include "tests/fixtures/ui_template.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/mailbox.h"
#include "ui/page.h"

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

struct BenchPage {
    void* block = nullptr;
    UiNode* root = nullptr;
    int nodes = 0;
    int depth = 0;
};

void measure(UiNode* node, int depth, BenchPage& page) {
    ++page.nodes;
    page.depth = std::max(page.depth, depth);
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        measure(child, depth + 1, page);
    }
}

BenchPage openBenchPage() {
    static bool ready = false;
    static BenchPage page;
    if (ready) return page;
    if (!MemoryArena_Exists()) MemoryArena_Create();
    fillBenchClass();
    UiTemplate t = UiTemplate_Build(buildTree());
    MemoryArena_Alloc(static_cast<uint32_t>(t.bytes.size()), &page.block);
    std::memcpy(page.block, t.bytes.data(), t.bytes.size());
    page.root = static_cast<UiNode*>(page.block);
    ScreenSurface = {640, 480, 4, 0};
    static const UiPageHandlers handlers{};
    UiPage_Open(&handlers, page.root);
    measure(page.root, 0, page);
    PointerHook_NextEvent = PointerQueue_Read;
    InputHook_ReadKey = nullptr;
    PresentHook = nullptr;
    WindowHook_PumpEvents = nullptr;
    ready = true;
    return page;
}

void BM_UiFrameWith255Moves(benchmark::State& state) {
    BenchPage page = openBenchPage();
    state.counters["nodes"] = page.nodes - 1;
    state.counters["depth"] = page.depth;
    uint32_t seed = 12345;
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
    }
}
BENCHMARK(BM_UiFrameWith255Moves)->Unit(benchmark::kMicrosecond);

void BM_UiHitTest(benchmark::State& state) {
    BenchPage page = openBenchPage();
    uint32_t seed = 777;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        int32_t x = static_cast<int32_t>((seed >> 8) % 640), y = static_cast<int32_t>((seed >> 20) % 480);
        benchmark::DoNotOptimize(UiNode_CallHitTest(y, x, page.root));
    }
}
BENCHMARK(BM_UiHitTest);

void BM_UiRedrawWalk(benchmark::State& state) {
    openBenchPage();
    for (auto _ : state) UiRedraw_DrawPages();
}
BENCHMARK(BM_UiRedrawWalk)->Unit(benchmark::kMicrosecond);

// The mailbox ring across two threads: a writer thread files as the mailbox
// timer does (try-lock, receive 256 bytes and a 16-byte sender into the write
// slot, keep it), waiting while the ring is full; the measured thread takes.
// One item is one message filed and taken. Beside it a plain copy of the 384
// bytes that every take copies.
void BM_UiMailboxFileAndTake(benchmark::State& state) {
    if (!MemoryArena_Exists()) MemoryArena_Create();
    if (UiMailboxRing.messages == nullptr) UiMailbox_AllocateBuffers();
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
    for (auto _ : state) {
        const uint8_t* message = nullptr;
        const uint8_t* address = nullptr;
        while (UiMailbox_Take(&message, &address) == 0) {
        }
        benchmark::DoNotOptimize(message[16]);
    }
    stop = true;
    writer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UiMailboxFileAndTake)->UseRealTime();

void BM_Memcpy384(benchmark::State& state) {
    alignas(64) static uint8_t source[384], destination[384];
    std::memset(source, 0x5A, sizeof source);
    for (auto _ : state) {
        std::memcpy(destination, source, sizeof source);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy384);

}  // namespace
