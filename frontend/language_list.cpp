// The language drop-down of the graphics and game options page: the list of
// the languages the loaded text pages offer, led by the automatic choice,
// the button's caption in slot text 0x7F0030, and the panel kind that closes
// the list on a press beside its entries and on Esc.
//
// The drop-down is open while it is linked into the page as the next sibling
// of the language group node, closed while that link is none.
#include <algorithm>

#include "core/startup.h"
#include "data/text_resource.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/panels.h"
#include "ui/window_frame.h"

uint32_t LanguageListCount = 1;
uint32_t LanguageListCodes[kLanguageListEntries];

namespace {

constexpr uint32_t kTextAutomatic = 0x7F002F;
constexpr uint32_t kCaptionUnits = 64;
constexpr uint32_t kLanguageFrameCorner = 19;  // the panel frame's corners are placed with this image's size
constexpr int32_t kLanguageEntryHeight = 22;

UiNode* node(UiNode* root, uint32_t offset) { return OptionsNode(root, offset); }
UiNode* entry(UiNode* root, uint32_t i) { return node(root, kOptionsLanguageEntryFirst + kOptionsCell * i); }
UiNode* group(UiNode* root) { return node(root, kOptionsLanguageGroup); }
UiNode* dropDown(UiNode* root) { return node(root, kOptionsLanguageDropDown); }

bool focusInside(UiNode* root) {
    const uint32_t drop = UiNode_Link(dropDown(root));
    for (UiNode* n = UiNode_At(UiFocusNode); n != nullptr; n = UiNode_At(n->parent)) {
        if (UiNode_Link(n) == drop) return true;
    }
    return false;
}

void close(UiNode* root) {
    group(root)->nextSibling = kUiNone;
    if (focusInside(root)) UiFocus_Set(node(root, kOptionsLanguageButton));
    UiNode_Invalidate(node(root, kOptionsAdvancedPage));
}

// Appends a text without its leading formatting unit, cut at the caption's 63 units.
void append(char16_t* out, uint32_t& n, const char16_t* text) {
    if (text == nullptr) return;
    if (static_cast<int16_t>(*text) < 0) ++text;
    while (*text != 0 && n + 1 < kCaptionUnits) out[n++] = *text++;
    out[n] = 0;
}

const char16_t* nameOf(uint32_t code) {
    const int32_t id = TextResource_PunctuationId(code);
    return id < 0 ? nullptr : TextResource_Get(static_cast<TextId>(id));
}

}  // namespace

bool LanguageList_IsOpen(UiNode* root) {
    return root != nullptr && group(root)->nextSibling == UiNode_Link(dropDown(root));
}

void LanguageList_Toggle(UiNode* anyNode) {
    UiNode* root = OptionsRoot(anyNode);
    if (root == nullptr) return;
    if (LanguageList_IsOpen(root)) {
        close(root);
        return;
    }
    uint32_t codes[5] = {};
    const uint32_t c = std::min(TextLanguage_ListAvailable(codes, 5), 5u);
    LanguageListCodes[0] = 0;
    UiButton_Of(entry(root, 0))->text = kTextAutomatic;
    for (uint32_t i = 1; i <= c; ++i) {
        LanguageListCodes[i] = codes[i - 1];
        const int32_t id = TextResource_PunctuationId(codes[i - 1]);
        UiButton_Of(entry(root, i))->text = id < 0 ? kUiNone : static_cast<uint32_t>(id);
    }
    LanguageListCount = c + 1;
    for (uint32_t i = 0; i < kLanguageListEntries; ++i) {
        UiNode* e = entry(root, i);
        if (i < LanguageListCount) {
            e->state &= ~kUiDisabled;
        } else {
            e->state |= kUiDisabled;
            LanguageListCodes[i] = 0;
        }
    }
    // The entries start 3 pixels inside the list's frame, 24 pixels apart;
    // the list ends 52 + 24 x c pixels below its anchor, or lower when the
    // frame's borders need the room.
    const int32_t border = UiWindowImage_Height(kLanguageFrameCorner);
    for (uint32_t i = 0; i < kLanguageListEntries; ++i) {
        UiNode* e = entry(root, i);
        e->topOffset = border + 3 + 24 * static_cast<int32_t>(i);
        e->bottomOffset = e->topOffset + kLanguageEntryHeight;
    }
    const int32_t used = border + 3 + 24 * static_cast<int32_t>(c + 1) + border;
    UiNode* inner = node(root, kOptionsLanguageInner);
    inner->bottomOffset = inner->topOffset + std::max(52 - 14 + 24 * static_cast<int32_t>(c), used);
    LanguageList_Refresh(root);
    dropDown(root)->nextSibling = kUiNone;
    group(root)->nextSibling = UiNode_Link(dropDown(root));
    UiNode* page = node(root, kOptionsAdvancedPage);
    UiNode_CallLayout(page);
    UiFocus_Set(dropDown(root));
    UiNode_Invalidate(page);
}

void LanguageList_Pick(UiNode* picked) {
    UiNode* root = OptionsRoot(picked);
    if (root == nullptr) return;
    for (uint32_t i = 0; i < LanguageListCount && i < kLanguageListEntries; ++i) {
        if (entry(root, i) != picked) continue;
        if (LanguageListCodes[i] != TextLanguage_RequestedCode()) Language_Switch(LanguageListCodes[i]);
        break;
    }
    if (LanguageList_IsOpen(root)) close(root);
    DisplaySettings_RefreshOptions(root);
}

void LanguageList_Refresh(UiNode* root) {
    if (root == nullptr) return;
    char16_t caption[kCaptionUnits] = {};
    uint32_t n = 0;
    const uint32_t requested = TextLanguage_RequestedCode();
    const char16_t* current = nameOf(TextLanguage_CurrentCode());
    if (requested != 0) {
        const char16_t* name = nameOf(requested);
        append(caption, n, name != nullptr ? name : current);
    } else {
        append(caption, n, TextResource_Get(kTextAutomatic));
        if (current != nullptr) {
            append(caption, n, u" (");
            append(caption, n, current);
            append(caption, n, u")");
        }
    }
    TextResource_SetSlotText(caption);
    for (uint32_t i = 0; i < kLanguageListEntries; ++i) {
        const bool on = i < LanguageListCount && LanguageListCodes[i] == requested;
        UiNode* e = entry(root, i);
        e->kindFlags = on ? (e->kindFlags | kUiButtonOn) : (e->kindFlags & ~kUiButtonOn);
    }
    UiNode_Invalidate(group(root));
}

void LanguageList_Close(UiNode* root) {
    if (LanguageList_IsOpen(root)) close(root);
}

// --- the drop-down's kind ---------------------------------------------------------------

void OptionsPanel_PrimaryPress(int32_t, int32_t, int32_t, UiNode* panel) {
    UiAction_Enqueue(kOptionsActionLanguageToggle, panel);
}

uint8_t OptionsPanel_KeyForward(uint32_t modifiers, uint32_t key, UiNode* panel) {
    if (!UiKey_IsEscapeAlone(modifiers, key)) return 1;
    UiAction_Enqueue(kOptionsActionLanguageToggle, panel);
    return 0;
}

namespace {

UiNodeRoutines optionsPanelRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiPanel_Draw;
    r.primaryPress = OptionsPanel_PrimaryPress;
    r.key = OptionsPanel_KeyForward;
    return r;
}

}  // namespace

UiNodeClass OptionsPanelClass = UiKind_Class(optionsPanelRoutines());

// --- the entries ---------------------------------------------------------------------------

namespace {

// An entry is picked also while it is checked (the requested language
// closes the list that way), so the press does not go through the option
// button's activation, which ignores a checked button.
void entryPress(int32_t, int32_t, int32_t, UiNode* e) {
    if ((e->state & kUiDisabled) != 0) return;
    UiButton_Click(e);
    UiAction_Enqueue(UiButton_Of(e)->actionId, e);
}

uint8_t entryKey(uint32_t, uint32_t key, UiNode* e) {
    if (key != kUiKeySpace || (e->state & kUiDisabled) != 0 || UiFocusNode != UiNode_Link(e)) return 1;
    entryPress(0, 0, 0, e);
    return 0;
}

UiNodeRoutines entryRoutines() {
    UiNodeRoutines r = OptionsPage_OptionRoutines(UiOptionButton_Draw);
    r.primaryPress = entryPress;
    r.key = entryKey;
    return r;
}

}  // namespace

UiNodeClass LanguageEntryClass = UiKind_Class(entryRoutines());
