// The key bindings panel: one full redraw in software of the panel attached
// on a 640 x 480 and a 1920 x 1080 host, one binding change (the key set, the
// three key command tables refilled, the settings file written, the panel
// refreshed) and, beside them, an empty UI frame. The counter "of60Hz" is
// the share of a 60 Hz frame (16.7 ms) one iteration takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/files.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "ingame/keys.h"
#include "frontend/frontend.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/window_files.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_ini.h"
#include "ui/key_bindings_panel.h"
#include "ui/key_commands.h"
#include "ui/panels.h"
#include "ui/window_graphics.h"

uint32_t FrontendKeys_RegisterBindings();

namespace {

void of60Hz(benchmark::State& state) {
    state.counters["of60Hz"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A host as large as the screen with the panel attached as the in-game
// overlay attaches it (centred, inset, titled), over the fixture window set
// and a legible 12-pixel font.
struct PanelHost {
    BenchScreen screen;
    BenchBlocks blocks;
    // Static: node links are 32-bit, and a stack address does not fit one.
    static inline UiNode host;
    PanelHost(uint32_t width, uint32_t height) : screen(width, height) {
        Bytes windows = WindowSetFile_Build();
        UiWindowGraphics = blocks.Take(windows.size());
        std::memcpy(UiWindowGraphics, windows.data(), windows.size());
        Bytes font = FontFile_Build(FontGlyphs_Legible(12), false);
        FontSlot[0] = FontSlot[1] = blocks.Take(font.size());
        std::memcpy(FontSlot[0], font.data(), font.size());
        host = UiNode{};
        host.parent = host.nextSibling = host.firstChild = kUiNone;
        host.classTable = Ptr32_FromPointer(&UiPanelClass);
        host.right = static_cast<int32_t>(width);
        host.bottom = static_cast<int32_t>(height);
        host.width = host.right;
        host.height = host.bottom;
        const int32_t w = host.right - 16 < 632 ? host.right - 16 : 632, h = host.bottom - 16 < 334 ? host.bottom - 16 : 334;
        KeyBindingsPanel_Attach(&host, -w / 2, -h / 2, w - w / 2, h - h / 2, 7, nullptr, 0);
    }
    ~PanelHost() { KeyBindingsPanel_DetachIfAttached(); }
};

void BM_KeyPanelRedraw(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const auto width = static_cast<uint32_t>(state.range(0)), height = static_cast<uint32_t>(state.range(1));
    PanelHost panel(width, height);
    std::memset(panel.screen.pixels(), 0, size_t{width} * height * 4);
    UiNode* root = KeyBindingsPanel_Node();
    for (auto _ : state) UiNode_CallDraw(root->bottom, root->right, root->top, root->left, root);
    of60Hz(state);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < width * height; ++i) drawn += panel.screen.pixels()[i] != 0 ? 1 : 0;
    if (drawn == 0) run.Fail("the panel drew nothing");
}
BENCHMARK(BM_KeyPanelRedraw)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The change a click in the panel makes: pause between F9 and F10, each
// refilling the three tables, writing qorvane.ini (in a temporary folder)
// and refreshing the attached panel.
void BM_KeyBindingChange(benchmark::State& state) {
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    TempDataRoot root;
    if (!root.Enter("keybench")) return run.Fail("no temporary folder");
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(root.path().c_str()) != 0) return run.Fail("no folder change");
    FileSystem_InstallSlots();
    Settings_ResetRegistrations();
    KeyBindings_RegisterIniSection();
    Settings_Load();
    KeyCommandTableFills[0] = InGameKeys_RegisterBindings;
    KeyCommandTableFills[1] = InGameUiKeys_RegisterBindings;
    KeyCommandTableFills[2] = FrontendKeys_RegisterBindings;
    KeyBindings_RegisterCommandTables();
    {
        PanelHost panel(640, 480);
        uint32_t key = 9;
        for (auto _ : state) {
            key = key == 9 ? 10 : 9;
            if (KeyBindings_SetKey(5, {0x20000u + key, 0}) != kKeyBindingAccepted) run.Fail("refused");
        }
        of60Hz(state);
        if (!std::filesystem::exists(root.path() + "/qorvane.ini")) run.Fail("no settings file written");
    }
    KeyBindings_RemoveChangeListener(KeyBindings_RefillCommandTables);
    KeyBindings_RemoveChangeListener(KeyBindings_SaveOnChange);
    for (auto& fill : KeyCommandTableFills) fill = nullptr;
    KeyBindings_ResetAll();
    Settings_Release();
    Settings_ResetRegistrations();
    if (chdir(cwd) != 0) run.Fail("no way back");
}
BENCHMARK(BM_KeyBindingChange)->Unit(benchmark::kMicrosecond);

// An empty UI frame: no page open, nothing queued, nothing to redraw.
void BM_EmptyUiFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    for (auto _ : state) UiFrame_Run();
    of60Hz(state);
}
BENCHMARK(BM_EmptyUiFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
