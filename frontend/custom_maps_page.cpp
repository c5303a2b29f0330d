// The custom maps page's map-editor link: drawn after every page while the
// scenario selection shows the custom-map placeholder row with its hint, and
// taking a left press within 2 pixels of its text, which opens the map
// editor's web page.
//
// The link stands below the hint in the description block; when Back and
// Start lie too close under it, it moves between them into Start's row.
#include <algorithm>

#include "core/log.h"
#include "core/service_slots.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"

namespace {

UiNode* at(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}

// The description block when the link is to be shown, else null.
UiTextBlock* shownBlock() {
    UiNode* root = FrontendRoot;
    if (root == nullptr || UiTopPage != UiNode_Link(root)) return nullptr;
    UiNode* outer = at(root, kFrontendOuterStack);
    UiNode* main = at(root, kFrontendMainStack);
    UiNode* sub = at(root, kScenarioSubPages);
    if (UiPageStack_CurrentPage(outer) != 0 || UiPageStack_CurrentPage(main) != 10 ||
        UiPageStack_CurrentPage(sub) != 1) {
        return nullptr;
    }
    UiListBox* list = UiListBox_Of(at(root, kScenarioLevelList));
    if (list->rows == 0) return nullptr;
    const uint32_t row = UiListBox_SelectedRow(&list->node, nullptr);
    if (row >= list->rowCount || !ScenarioSelection_IsPlaceholderRow(Ptr32_ToPointer<uint32_t>(list->rows)[row])) {
        return nullptr;
    }
    auto* block = reinterpret_cast<UiTextBlock*>(at(root, kScenarioLevelDescription));
    if ((block->node.state & kUiDisabled) != 0 || (block->node.kindFlags & kUiTextIsStream) != 0 ||
        block->text != kCustomMapsHintId) {
        return nullptr;
    }
    return block;
}

bool inside(const CustomMapsLinkLayout& l, int32_t y, int32_t x) {
    return x >= l.left - 2 && x < l.left + l.width + 2 && y >= l.top - 2 && y < l.top + l.height + 2;
}

}  // namespace

bool CustomMapsPage_LinkLayout(CustomMapsLinkLayout* layout) {
    UiTextBlock* block = shownBlock();
    if (block == nullptr) return false;
    const UiNode* node = &block->node;
    const int32_t width = (node->kindFlags & kUiTextBlockKeepWrap) != 0 ? block->wrapWidth : node->width;
    const uint64_t hint = RichText_BeginStream(block->textFlags & ~0xFFFFu, TextResource_Get(kCustomMapsHintId), width);
    const int32_t hintHeight = static_cast<int32_t>(hint >> 32);
    const uint32_t flags = (block->textFlags & ~0xFFFFFFu) | 0x10000u;
    uint32_t lineHeight = 0;
    Font_GlyphMetricsForFlags(flags, u' ', &lineHeight);
    const int32_t line = static_cast<int32_t>(lineHeight);
    const int32_t textWidth =
        static_cast<int32_t>(RichText_Measure(flags, TextResource_Get(kCustomMapsLinkId)) & 0xFFFFFFFFu);
    layout->left = node->left;
    layout->top = node->top + hintHeight + line / 4;
    layout->width = textWidth;
    layout->height = line;
    layout->textFlags = flags;
    const UiNode* back = at(FrontendRoot, kScenarioBack);
    const UiNode* start = at(FrontendRoot, kScenarioStart);
    if (std::min(back->top, start->top) < layout->top + line + 2) {
        layout->left = (start->left + back->right - textWidth) / 2;
        layout->top = start->top + (start->bottom - line - start->top) / 2;
    }
    return true;
}

void CustomMapsPage_DrawText() {
    CustomMapsLinkLayout l{};
    if (!CustomMapsPage_LinkLayout(&l)) return;
    if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
    const int32_t bottom = static_cast<int32_t>(ScreenSurface.height), right = static_cast<int32_t>(ScreenSurface.width);
    RichText_DrawClipped(bottom, right, 0, 0, l.textFlags, TextResource_Get(kCustomMapsLinkId), l.top, l.left);
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

uint8_t CustomMapsPage_EditorLinkClick(int32_t y, int32_t x) {
    CustomMapsLinkLayout l{};
    if (!CustomMapsPage_LinkLayout(&l) || !inside(l, y, x)) return 0;
    Log_Write("custom maps: map editor link clicked, opening %s", kMapEditorAddress);
    if (MainMenuHook_OpenUrl != nullptr) MainMenuHook_OpenUrl(kMapEditorAddress);
    return 1;
}
