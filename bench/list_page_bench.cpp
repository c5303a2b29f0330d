// A 1920 x 1080 page drawn and presented, beside an empty frame (the screen
// cleared and presented) in the same run: a scrolling box
// of 1,400 x 1,040 (both frames, background tiles, a vertical bar) holding a 1,024-row, five-column list (one column
// right-aligned, row 500 selected and scrolled into view), a framed edit
// field with text and eight gauges, over the fixture window set with a
// legible 12-pixel font. Each iteration times one empty frame and one page
// frame; the counters give median and 99th percentile in ms and as a share
// of a 60 Hz frame (16.7 ms), and the page's cost over the empty frame.
// The run checks that every visible row of the list drew text, that the
// field and gauges drew, and that every frame reached the window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/present.h"
#include "render/driver.h"
#include "render/raster.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/list_rows.h"
#include "tests/fixtures/ui_template.h"
#include "tests/fixtures/window_files.h"
#include "ui/edit_field.h"
#include "ui/font.h"
#include "ui/kind_support.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kRows = 1024, kRecordBytes = 160, kSelected = 500;
constexpr int32_t kBoxLeft = 20, kBoxTop = 20, kBoxRight = 1420, kBoxBottom = 1060;
constexpr int32_t kFieldLeft = 1460, kFieldTop = 40, kFieldRight = 1900, kFieldBottom = 66;
constexpr int32_t kGaugeTop = 100, kGaugePitch = 40, kGauges = 8;

UiNodeClass pageClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    return UiKind_Class(r);
}();

std::u16string rowText(uint32_t row, uint32_t column) {
    static const char16_t* const words[] = {u"Harbour", u"Ridge", u"Delta", u"Outpost", u"Summit", u"Crossing"};
    std::u16string t = words[(row + column) % 6];
    t += u' ';
    for (uint32_t v = row * 7 + column * 131 + 1; v != 0; v /= 10) t.insert(t.begin() + long(t.size()), u'0' + v % 10);
    return t;
}

UiTemplateNode kindNode(UiNodeClass* cls, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t flags,
                        std::vector<uint32_t> words) {
    return UiTemplate_KindNode(Ptr32_FromPointer(cls), {left, top, right, bottom}, flags, std::move(words));
}

// UTF-16 text packed into kind words, `units` units with the terminator.
std::vector<uint32_t> packed(const std::u16string& text, uint32_t units) {
    std::vector<uint32_t> words(units / 2, 0);
    for (size_t i = 0; i < text.size() && i + 1 < units; ++i) words[i / 2] |= uint32_t{text[i]} << (16 * (i % 2));
    return words;
}

struct ListPage {
    BenchScreen screen{kWidth, kHeight};  // the software renderer's tables
    BenchBlocks blocks;
    UiNode* root = nullptr;
    UiNode* list = nullptr;
    UiNode* box = nullptr;

    void* copy(const Bytes& bytes) {
        void* block = blocks.Take(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        return block;
    }

    ListPage() {
        UiWindowGraphics = copy(WindowSetFile_Build());
        FontSlot[0] = FontSlot[1] = copy(FontFile_Build(FontGlyphs_Legible(12), false));
        std::vector<GfxImageSpec> gaugeImages;
        for (uint32_t i = 0; i < 22; ++i) {
            uint32_t colour = 0xFF000000u | (i * 11 + 30) << 16 | (200 - i * 7) << 8 | (i * 5);
            gaugeImages.push_back(GfxImage_Argb(2 + int32_t(i % 3), 12, std::vector<uint32_t>((2 + i % 3) * 12, colour)));
        }
        const uint32_t gaugeAsset = Ptr32_FromPointer(copy(GfxFile_Build({}, gaugeImages)));

        UiTemplateNode page = kindNode(&pageClass, 0, 0, int32_t(kWidth), int32_t(kHeight), 0, {});
        page.name = "page";
        UiTemplateNode columns = UiTemplate_ColumnList(
            "list", Ptr32_FromPointer(&UiColumnListClass), 0, 0x3101,
            {{300, 0}, {280, 32}, {260, 64}, {240, 96}, {-240, 128}});
        page.children.push_back(UiTemplate_ScrollBox("box", Ptr32_FromPointer(&UiScrollListClass),
                                                     {kBoxLeft, kBoxTop, kBoxRight, kBoxBottom},
                                                     kUiScrollAllowBottom | kUiScrollAllowRight | kUiScrollTile122 |
                                                         kUiScrollOuterFrame | kUiScrollInnerFrame,
                                                     {columns}));
        std::vector<uint32_t> field = {0xFFFFFFFFu, 0, 64, 11, 11, 11, 0};
        for (uint32_t w : packed(u"Commander 7", 64)) field.push_back(w);
        page.children.push_back(kindNode(&UiEditFieldClass, kFieldLeft, kFieldTop, kFieldRight, kFieldBottom,
                                         kUiEditFramed | kUiEditBackground, field));
        for (int32_t i = 0; i < kGauges; ++i) {
            std::vector<uint32_t> words = {uint32_t(i * 13 + 5), 100, gaugeAsset, 0};
            words.resize(16, 0);  // the value and maximum texts
            words.push_back(4);   // initial scale
            words.push_back(uint32_t(60 + i * 5));  // marker
            words.resize(24, 0);
            int32_t top = kGaugeTop + i * kGaugePitch;
            page.children.push_back(kindNode(&UiGaugeClass, kFieldLeft, top, kFieldRight, top + 12,
                                             i % 2 == 0 ? kUiGaugeTwoSided : kUiGaugeMarker, words));
        }
        UiTemplate t = UiTemplate_Build(page);
        root = static_cast<UiNode*>(copy(t.bytes));
        list = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + t.offsets.at("list"));
        box = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + t.offsets.at("box"));

        std::vector<ListRowSpec> specs;
        for (uint32_t row = 0; row < kRows; ++row) {
            ListRowSpec spec;
            for (uint32_t column = 0; column < 5; ++column) spec.texts.push_back({column * 32, rowText(row, column)});
            specs.push_back(spec);
        }
        void* rows = blocks.Take(ListRows_Bytes(kRows, kRecordBytes));
        static const UiPageHandlers handlers{};
        UiPage_Open(&handlers, root);
        UiListBox_SetRows(kRows, ListRows_Build(specs, kRecordBytes, rows), list);
        UiListBox_SelectRow(kSelected, list);
        UiPage_Close(root);  // placed and laid out; the chain stays as it was
    }
};

// Rows of the list's view whose band holds more than one colour in the
// first column (the text drawn over the box's background).
uint32_t rowsWithText(const uint32_t* pixels, const UiListBox* list, UiScrollList* box, uint32_t* visible) {
    const int32_t viewTop = box->node.top;
    const int32_t viewBottom = viewTop + int32_t(UiScrollList_ViewSize(&box->node) >> 32);
    uint32_t drawn = 0;
    *visible = 0;
    for (int32_t top = list->node.top; top + list->rowHeight <= viewBottom; top += list->rowHeight) {
        if (top < viewTop) continue;
        ++*visible;
        std::set<uint32_t> colours;
        for (int32_t y = top; y < top + list->rowHeight; ++y) {
            for (int32_t x = list->node.left; x < list->node.left + 300; ++x) colours.insert(pixels[y * kWidth + x]);
        }
        drawn += colours.size() > 1 ? 1 : 0;
    }
    return drawn;
}

void BM_UiListPageFrameBesideEmptyFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ListPage page;
    BenchWindow window(kWidth, kHeight);
    if (!window.ok) {
        run.Fail("no window or display mode");
        return;
    }
    const uint32_t presentedBefore = PresentedFrameCount.load();
    std::vector<double> empty, full;
    auto timed = [](auto&& frame) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Each frame starts from a black screen, cleared through the 2D fill as
    // the program clears it: the frame buffer in software, the frame target
    // on the GPU (which keeps its content from frame to frame and never reads
    // the frame buffer).
    auto clear = [] {
        Draw2dSlots.FillRect(int32_t(kHeight), int32_t(kWidth), 0, 0, int32_t(kHeight), int32_t(kWidth), 0, 0,
                             0xFF000000u, &ScreenSurface);
    };
    auto emptyFrame = [&] {
        clear();
        Display_Present(&ScreenSurface);
    };
    auto pageFrame = [&] {
        clear();
        UiNode_CallDraw(int32_t(kHeight), int32_t(kWidth), 0, 0, page.root);
        Display_Present(&ScreenSurface);
    };
    for (auto _ : state) {
        empty.push_back(timed(emptyFrame));
        full.push_back(timed(pageFrame));
    }
    if (PresentedFrameCount.load() - presentedBefore != 2 * state.iterations()) {
        run.Fail("not every frame was presented");
    }
    // The presented frames as the display captures them; untouched pixels are
    // black. An empty frame after a page frame shows nothing of the page.
    std::vector<uint32_t> shown(size_t{kWidth} * kHeight, 0);
    auto capture = [&] {
        if (!BenchFrame_Capture(kWidth, kHeight, &shown)) run.Fail("the frame could not be captured");
    };
    emptyFrame();
    capture();
    if (std::any_of(shown.begin(), shown.end(), [](uint32_t p) { return p != 0; })) {
        run.Fail("the empty frame kept the page's pixels");
    }
    pageFrame();
    capture();
    BenchFrame_Keep("list_page", shown, kWidth, kHeight);
    auto* pixels = shown.data();
    uint32_t visible = 0;
    const uint32_t rows = rowsWithText(pixels, UiListBox_Of(page.list),
                                       UiScrollList_Of(page.box), &visible);
    uint64_t changed = 0;
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) changed += pixels[i] != 0 ? 1 : 0;
    uint64_t fieldAndGauges = 0;
    for (int32_t y = kFieldTop; y < kGaugeTop + kGauges * kGaugePitch; ++y) {
        for (int32_t x = kFieldLeft; x < kFieldRight; ++x) fieldAndGauges += pixels[y * kWidth + x] != 0 ? 1 : 0;
    }
    if (visible < 70 || rows != visible) run.Fail("a visible row of the list drew no text");
    if (fieldAndGauges == 0) run.Fail("the edit field and the gauges drew nothing");
    const BenchPercentiles e = BenchTimes_Percentiles(empty), f = BenchTimes_Percentiles(full);
    const double frame = 1000.0 / 60.0;
    state.counters["rows_drawn"] = rows;
    state.counters["pixels_changed"] = double(changed);
    state.counters["empty_median_ms"] = e.median;
    state.counters["empty_p99_ms"] = e.p99;
    state.counters["empty_median_pct"] = 100.0 * e.median / frame;
    state.counters["empty_p99_pct"] = 100.0 * e.p99 / frame;
    state.counters["page_median_ms"] = f.median;
    state.counters["page_p99_ms"] = f.p99;
    state.counters["page_median_pct"] = 100.0 * f.median / frame;
    state.counters["page_p99_pct"] = 100.0 * f.p99 / frame;
    state.counters["page_over_empty"] = f.median / e.median;
}
BENCHMARK(BM_UiListPageFrameBesideEmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
