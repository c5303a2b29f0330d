// The frontend page template: 34,504 bytes and an extension, one tree of nodes whose links are
// offsets inside the template until the copy is relocated. Each node named in
// the layout sits at its fixed offset; the pages' contents come with the
// pages themselves (their heads are plain nodes until then); the four panels
// are the toolkit's panels without background or frame.
#include <algorithm>
#include <cstring>

#include "frontend/campaign_tab.h"
#include "frontend/briefing.h"
#include "frontend/credits.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/options_pages.h"
#include "frontend/scenario_selection.h"
#include "frontend/scene_view.h"
#include "data/text_resource.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"

static_assert(kFrontendTemplateBytes == kOptionsDisplayExtensionHead + kFrontendOptionsExtension);
static_assert(kOptionsDisplayTailHead >= kCampaignTabStatus + sizeof(UiLabel));

const uint32_t kFrontendMainPageHeads[13] = {kUiNone, 18440, 20188, 21380, 22220, 9756, 29088,
                                             14052, 15888, 9380,  7224,  2704,  1420};

// Nodes without a kind of their own draw their children.
static UiNodeClass plainClass;
// The main menu's tooltip: while shown (kind flags 1, a text id in the
// label's text word) on the main menu's page, a box of window images 114 to
// 123 around the text. It
// and the screen-wide panel that holds it take no pointer hits.
static UiNodeClass tooltipClass, tooltipPanelClass;

static void drawTooltip(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const UiLabel* tip = reinterpret_cast<const UiLabel*>(node);
    // It belongs to the main menu's scene at rest or hovered: a click's
    // flight to another view, its request, or another page of the main stack
    // hides it. (A page that covers the scene leaves the last frame's pixels
    // around it, so the frame before a page opens must not hold the tooltip.)
    UiNode* stack = Frontend_MainStack();
    if ((stack != nullptr && UiPageStack_CurrentPage(stack) != 0) || FrontendAnimationRecord.load() > 0 ||
        FrontendRequest != 0) {
        return;
    }
    if (node->kindFlags != 1 || tip->text == 0 || node->right <= node->left || !UiKind_LockSurface()) return;
    int32_t rect[4] = {0, 0, node->width, node->height};
    UiWindowGraphics_DrawBox(clipBottom, clipRight, clipTop, clipLeft, node, 114, rect);
    UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, 123, rect[3], rect[2], rect[1], rect[0], node);
    UiKind_UnlockSurface();
    const int32_t left = std::max(clipLeft, node->left + rect[0]), top = std::max(clipTop, node->top + rect[1]);
    const int32_t right = std::min(clipRight, node->left + rect[2]), bottom = std::min(clipBottom, node->top + rect[3]);
    if (left < right && top < bottom) {
        // The text in the middle of the frame's inside.
        const char16_t* text = TextResource_Get(tip->text);
        const uint64_t size = text != nullptr ? RichText_Measure(0, text) : 0;
        const int32_t width = static_cast<int32_t>(static_cast<uint32_t>(size));
        const int32_t y = RichText_CentredTop(0, static_cast<int32_t>(size >> 32), node->top + rect[1], node->top + rect[3]);
        RichText_DrawClipped(bottom, right, top, left, 0, text, y, node->left + rect[0] + ((rect[2] - rect[0] - width) >> 1));
    }
}

static const bool classesReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    UiNodeClass_Fill(&plainClass, r);
    r.hitTest = UiNode_HitTestChildrenOnly;
    UiNodeClass_Fill(&tooltipPanelClass, r);
    r.draw = drawTooltip;
    r.hitTest = [](int32_t, int32_t, UiNode*) -> UiNode* { return nullptr; };
    UiNodeClass_Fill(&tooltipClass, r);
    return true;
}();

namespace {
struct Builder {
    uint8_t* bytes;
    UiNode* at(uint32_t offset) { return reinterpret_cast<UiNode*>(bytes + offset); }
    // A node filling its parent (or, with zeroSize, an empty rectangle at its corner).
    UiNode* place(uint32_t offset, const UiNodeClass* cls, uint32_t parent, bool zeroSize = false) {
        UiNode* n = at(offset);
        n->nextSibling = n->firstChild = kUiNone;
        n->parent = parent;
        n->classTable = Ptr32_FromPointer(cls);
        n->left = n->top = n->right = n->bottom = -1;
        n->leftOffset = n->topOffset = n->rightOffset = n->bottomOffset = 0;
        n->leftFraction = n->topFraction = 0;
        n->rightFraction = n->bottomFraction = zeroSize ? 0 : 0x80000000u;
        n->width = n->height = -1;
        return n;
    }
    void chain(std::initializer_list<uint32_t> offsets) {
        uint32_t previous = kUiNone;
        for (uint32_t o : offsets) {
            if (previous != kUiNone) at(previous)->nextSibling = o;
            previous = o;
        }
    }
    void stack(uint32_t offset, uint32_t parent, std::initializer_list<uint32_t> heads) {
        UiNode* s = place(offset, &UiPageStackClass, parent);
        s->kindFlags = static_cast<uint32_t>(heads.size());
        uint32_t* words = reinterpret_cast<uint32_t*>(s + 1);
        uint32_t i = 0;
        for (uint32_t h : heads) words[i++] = h;
        s->firstChild = words[0];
    }
};
}  // namespace

static void build(uint8_t* bytes) {
    std::memset(bytes, 0, kFrontendTemplateBytes);
    Builder b{bytes};
    UiNode* root = b.place(0, &plainClass, kUiNone);
    reinterpret_cast<UiPageRoot*>(root)->handlers = 0;
    reinterpret_cast<UiPageRoot*>(root)->pageBelow = kUiNone;
    root->firstChild = kFrontendOuterStack;
    b.stack(kFrontendOuterStack, 0, {kFrontendSceneView, kFrontendCreditsView});
    b.at(kFrontendOuterStack)->nextSibling = kFrontendChatStack;
    b.stack(kFrontendChatStack, 0, {kUiNone, 264});
    b.place(264, &plainClass, kFrontendChatStack, true);
    // Outer page 0: the scene view, the main page stack and two panels.
    b.place(kFrontendSceneView, &SceneViewClass, kFrontendOuterStack);
    // The menu scene's light: a dim ambient and a white light from above and
    // behind the first view (spherical pair, then the directional pair).
    SceneViewNode* scene = SceneView_Of(b.at(kFrontendSceneView));
    const uint32_t lights[4] = {0xFF404040u, 0xFFC0C0C0u, 0xFF404040u, 0xFFC0C0C0u};
    std::memcpy(scene->lightWords, lights, sizeof lights);
    scene->lightAngles[0] = 0x2000;  // heading
    scene->lightAngles[1] = 0xE000;  // elevation: downwards
    b.stack(kFrontendMainStack, kFrontendOuterStack,
            {kUiNone, 18440, 20188, 21380, 22220, 9756, 29088, 14052, 15888, 9380, 7224, 2704, 1420});
    b.place(kFrontendPanelA, &UiPanelClass, kFrontendOuterStack, true);
    b.place(kFrontendPanelB, &tooltipPanelClass, kFrontendOuterStack);
    b.chain({kFrontendSceneView, kFrontendMainStack, kFrontendPanelA, kFrontendPanelB});
    b.place(kFrontendPersistentLabel, &plainClass, kFrontendPanelA, true);
    b.at(kFrontendPanelA)->firstChild = kFrontendPersistentLabel;
    b.place(kFrontendTooltip, &tooltipClass, kFrontendPanelB, true);
    b.at(kFrontendPanelB)->firstChild = kFrontendTooltip;
    // Outer page 1: the credits view and two panels.
    b.place(kFrontendCreditsView, &plainClass, kFrontendOuterStack);
    b.place(kFrontendOuterPanel1a, &UiPanelClass, kFrontendOuterStack, true);
    b.place(kFrontendOuterPanel1b, &UiPanelClass, kFrontendOuterStack, true);
    b.chain({kFrontendCreditsView, kFrontendOuterPanel1a, kFrontendOuterPanel1b});
    // The heads of main pages 1..12.
    for (uint32_t page = 1; page < 13; ++page) b.place(kFrontendMainPageHeads[page], &plainClass, kFrontendMainStack);
    ScenarioSelectionPage_BuildTemplate(bytes);
    Credits_BuildTemplate(bytes);
    FrontendMessages_BuildTemplate(bytes);
    FactionSetupPage_BuildTemplate(bytes);
    OptionsPages_BuildTemplate(bytes);
    MissionBriefingPage_BuildTemplate(bytes);
    NetGamePages_BuildTemplate(bytes);
    // The slider's range (2..8, step 1) and the persistent words start empty.
    reinterpret_cast<uint32_t*>(bytes + kFrontendPlayerCount)[0] = 2;
}

uint8_t* FrontendTemplate() {
    alignas(8) static uint8_t bytes[kFrontendTemplateBytes];
    static const bool built = (build(bytes), true);
    (void)built;
    return bytes;
}
