/*
 * Builds the page the in-game benchmarks draw, in two stages. The session's constructor hands its
 * base a callback that fills a folder with the level, box models and panel images. Once that
 * session runs, its root is overwritten with the page template, relocated, sized and laid out, and
 * the view is aimed in a separate call. Page setup works in place on the root, so a failure
 * halfway leaves it changed.
 */
#include "bench/ingame_page_rig.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "session/session_state.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/panel_files.h"
#include "tests/sim/sim_harness.h"
#include "ui/page.h"

InGameBenchSession::InGameBenchSession()
    : BenchSession("bench-hud", [](const std::string& dir) {
          if (!SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), BenchPack_Field(),
                                        TechFile_Write()) ||
              !SimDirectory_WriteBoxNodes(dir, 250, 300, 0xFFA08060u)) {
              return false;
          }
          std::filesystem::create_directories(dir + "/gfx/panel");
          for (const GameFile& file : PanelFixture_SampleFiles()) {
              // Drops ten characters, the length of "gfx/panel/", so "gfx/panel/a.b" lands in the
              // folder as "a.b"; substr throws on a shorter path.
              if (!Bytes_WriteFile(dir + "/gfx/panel/" + file.path.substr(10), file.bytes)) return false;
          }
          return true;
      }) {}

bool InGameBench_MakePage(uint8_t* root, uint32_t width, uint32_t height) {
    constexpr uint32_t kViewHead = 76;  // the view's head (links, class, anchors, state) comes from the template
    // Saved before the template copy overwrites them: bytes 76 to 415 of the view, 340 in all.
    std::vector<uint8_t> view(root + kInGameGameView + kViewHead, root + kInGameGameView + 416);
    InGamePageTemplate_SetGameViewClass(&SceneViewClass);
    std::memcpy(root, InGamePageTemplate(), kInGameTemplateBytes);
    std::memcpy(root + kInGameGameView + kViewHead, view.data(), view.size());
    InGameBench_Node(root, kInGameGameView)->width = -1;
    uint32_t error = 0;
    if (!InGamePanels_LoadGraphics(root, &error)) return false;
    UiNode* page = InGameBench_Node(root, 0);
    const uint32_t base = Ptr32_FromPointer(root);
    page->width = 0;
    // The template's link is an offset from the root; adding the base turns it into an address.
    page->firstChild += base;
    UiNode_CallRelocate(base, page);
    UiNode* top = InGameBench_Node(root, kInGameTopStack);
    // Picks the third head before the layout call below, so that page is the one laid out.
    top->firstChild = UiPageStack_Heads(top)[2];
    page->left = page->top = 0;
    page->right = page->width = static_cast<int32_t>(width);
    page->bottom = page->height = static_cast<int32_t>(height);
    UiNode_CallLayout(page);
    return MinimapImage_Create(root) == 0;
}

WorldContext* InGameBench_AimGameView(uint8_t* root) {
    // Both pointers name the same bytes, seen as world and as view node.
    auto* world = reinterpret_cast<WorldContext*>(root + kInGameGameView);
    auto* v = reinterpret_cast<SceneViewNode*>(world);
    v->node.kindFlags |= kViewTerrainPass | kViewSelectionOverlay;
    BenchPack_AimView(world, v);
    return world;
}

uint8_t* InGameBench_OpenPage(const InGameBenchSession& session, BenchRun& run, uint32_t width, uint32_t height) {
    uint8_t* root = InGamePageRoot;
    if (!session.ok || root == nullptr) {
        run.Fail("the session did not start");
        return nullptr;
    }
    if (!InGameBench_MakePage(root, width, height)) {
        run.Fail("the page's graphics or minimap did not load");
        return nullptr;
    }
    return root;
}
