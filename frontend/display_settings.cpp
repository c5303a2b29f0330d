// The display settings page (page 0 of page 6's nested stack) and the
// graphics and game options page (page 0 of the stack inside it).
//
// In order: the two button kinds whose captions take their insert words; the
// choices being edited; listing the resolutions; open and refresh; the
// choose handlers; Apply with its rollback and the relayout after a new
// mode; the options page with the UI-scale report and its handlers.
//
// The renderer, resolution and window mode are only choices until Apply
// sets them together through the set-mode chain. The cursor show count is
// taken once before every set-mode call and given back once afterwards,
// whichever way the call went, so it ends where it started.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "frontend/scene_view.h"
#include "ingame/objectives_overlay.h"
#include "platform/display.h"
#include "platform/present.h"
#include "session/autosave.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "ui/window_graphics.h"

// The pending choice, shared by the display page's handlers and kept between visits; opening the
// page overwrites it from the state in use. The `listed` field is of another kind: it is the
// number of resolution buttons linked by the last listing, and it bounds the loops that walk those
// buttons.
DisplaySettingsChoice DisplaySettingsChosen = {0, 640, 480, 32, 0, 0};

namespace {

constexpr uint32_t kDepth = 32;
constexpr uint32_t kReportNone = 0xFFFFFFFFu;
constexpr uint32_t kTextGpuOnly = 0x7F0016, kTextReport = 0x7F0017;
// Indexed by button position. The options page searches it by value to find the button to check,
// and the choose handler reads it by index, so the order here must match the order of the buttons.
constexpr uint32_t kFrameLimits[4] = {0, 60, 120, 144};

// The resolution buttons beyond the template's ten: copies of the first
// button in storage of their own (addresses below 4 GB in this program).
alignas(8) uint8_t extraButtons[kOptionsMaxResolutions - kOptionsTemplateResolutionButtons][sizeof(UiButton)];

// The kept number texts of the resolution buttons: two per button.
char16_t numberTexts[kOptionsMaxResolutions][2][8];

// The remainder keeps at most five digits, so digits and terminator take six of the eight units in
// either buffer. Listed sizes stay below 65536 and pass unchanged: 1920 gives "1920".
void formatNumber(uint32_t value, char16_t* out) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%u", value % 100000u);
    uint32_t n = 0;
    for (; digits[n] != '\0'; ++n) out[n] = static_cast<char16_t>(digits[n]);
    out[n] = 0;
}

uint32_t resolutionIndex(const UiNode* node);

// The extra buttons are copies of button 0 and share its caption text, so the numbers are bound
// right before the draw; bound earlier, the caption would carry those of whichever button was
// bound last. Formatting into the button's own pair of buffers keeps one button's digits from
// being overwritten by another's.
void drawResolution(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiButton* button = UiButton_Of(node);
    char16_t* text = UiWidget_Text(button->text);
    const uint32_t i = resolutionIndex(node);
    // For this button kind the two inserts are plain numbers, width then height, and not pointers
    // as on the renderer buttons.
    formatNumber(button->inserts[0], numberTexts[i][0]);
    formatNumber(button->inserts[1], numberTexts[i][1]);
    RichText_BindPlaceholder(0, numberTexts[i][0], text);
    RichText_BindPlaceholder(1, numberTexts[i][1], text);
    UiOptionButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

void drawRenderer(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // Buttons beyond the renderer list show nothing; a renderer the chosen
    // resolution lacks stays visible, greyed.
    UiButton* button = UiButton_Of(node);
    if (button->inserts[0] == 0) return;
    char16_t* text = UiWidget_Text(button->text);
    // Both inserts are 32-bit pointers stored when the page was opened, to the renderer's name and
    // its kind text, so those strings must outlive the buttons that show them.
    RichText_BindPlaceholder(0, Ptr32_ToPointer<const void>(button->inserts[0]), text);
    RichText_BindPlaceholder(1, Ptr32_ToPointer<const void>(button->inserts[1]), text);
    UiOptionButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

UiNode* node(UiNode* root, uint32_t offset) { return OptionsNode(root, offset); }

UiNode* rendererButton(UiNode* root, uint32_t i) { return node(root, kOptionsRendererFirst + kOptionsCell * i); }
UiNode* windowModeButton(UiNode* root, uint32_t i) { return node(root, kOptionsWindowModeFirst + kOptionsCell * i); }

uint32_t rendererButtonCount() {
    // The result is used as a bound for reading the name table and for filling buttons, hence the
    // smallest of the three limits; without a table there are no renderers.
    return RendererNameTable == nullptr ? 0 : std::min({RendererNameCount, kRendererNameCapacity, kOptionsRendererButtons});
}

// The mode in use: the renderer in use at the stored size.
bool runningMode(uint32_t renderer, uint32_t width, uint32_t height) {
    return renderer == DisplayOptions_RendererIndex() && width == Settings_GetU32(640, kSettingsWidth) &&
           height == Settings_GetU32(480, kSettingsHeight);
}

// A size the renderer does not offer. The mode in use is always offered: a
// window may run at a size no full-screen mode of the display has.
bool lacks(uint32_t renderer, uint32_t width, uint32_t height) {
    // The mode list takes height before width, the reverse of this function's own parameters;
    // swapping them would compile without complaint.
    return DisplayModeList_Lacks(renderer, kDepth, height, width) && !runningMode(renderer, width, height);
}

// Choices from the state in use.
void chooseCurrent() {
    // `listed` is left alone here because it describes the buttons now linked, not a choice.
    DisplaySettingsChosen.renderer = DisplayOptions_RendererIndex();
    DisplaySettingsChosen.windowMode = DisplayOptions_WindowMode();
    DisplaySettingsChosen.width = Settings_GetU32(640, kSettingsWidth);
    DisplaySettingsChosen.height = Settings_GetU32(480, kSettingsHeight);
    DisplaySettingsChosen.depth = kDepth;
}

void setSceneFlagByWidth() {
    UiNode* view = Frontend_SceneView();
    if (view == nullptr) return;
    // Reads the live surface, so it has to run after a new mode is set. A width of 640 sets the
    // not-drawn flag, 800 clears it.
    if (ScreenSurface.width <= 640) {
        view->kindFlags |= kViewNotDrawn;
    } else {
        view->kindFlags &= ~kViewNotDrawn;
    }
}

// The two halves of one pair. Apply and the UI-scale handler take; the relayout after a mode
// change gives back, or Apply itself when the mode was refused. A new path through set-mode must
// keep them matched.
void giveCursorBack() { CursorShowCount.fetch_add(1); }
void takeCursor() { CursorShowCount.fetch_sub(1); }

// Callers must cope with this returning: with no hook installed nothing happens here and they run
// on.
void fatal(uint32_t error) {
    if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
}

}  // namespace

// Starts from the default routines and replaces press, key, enabling by id and drawing. The draw
// routine is the one difference between the button kinds made from it.
UiNodeRoutines OptionsPage_OptionRoutines(decltype(UiNodeRoutines::draw) draw) {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.primaryPress = UiOptionButton_PressIfEnabled;
    r.key = UiOptionButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    r.draw = draw;
    return r;
}

UiNodeClass DisplaySettingsResolutionClass = UiNodeClass_Make(OptionsPage_OptionRoutines(drawResolution));
UiNodeClass DisplaySettingsRendererClass = UiNodeClass_Make(OptionsPage_OptionRoutines(drawRenderer));

namespace {

// Finds the button's position from its address alone, by testing the two storage ranges, whose
// strides differ: sizeof(UiButton) for the extra buttons and kOptionsCell for the template's. The
// third extra button lies two strides in, so it is 10 + 2 = 12.
uint32_t resolutionIndex(const UiNode* n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(n);
    if (bytes >= extraButtons[0] && bytes < extraButtons[0] + sizeof extraButtons) {
        return kOptionsTemplateResolutionButtons + static_cast<uint32_t>((bytes - extraButtons[0]) / sizeof(UiButton));
    }
    if (FrontendRoot != nullptr) {
        const auto* first = reinterpret_cast<const uint8_t*>(node(FrontendRoot, kOptionsResolutionFirst));
        if (bytes >= first && bytes < first + kOptionsCell * kOptionsTemplateResolutionButtons) {
            return static_cast<uint32_t>((bytes - first) / kOptionsCell);
        }
    }
    // A node outside both ranges falls back to the buffers of button 0, so the index stays inside
    // the number texts.
    return 0;
}

}  // namespace

// The inverse of the address lookup above. Null is returned from kOptionsMaxResolutions on; the
// loops in this page stop at the listed count, which is capped at that number, and so use the
// result without a test.
UiNode* DisplaySettings_ResolutionButton(UiNode* root, uint32_t n) {
    if (n < kOptionsTemplateResolutionButtons) return node(root, kOptionsResolutionFirst + kOptionsCell * n);
    if (n < kOptionsMaxResolutions) {
        return reinterpret_cast<UiNode*>(extraButtons[n - kOptionsTemplateResolutionButtons]);
    }
    return nullptr;
}

// With the count at zero, a refresh touches no resolution button until the list is built again.
// The template's own buttons are not cleared here.
void DisplaySettings_ForgetButtons() {
    std::memset(extraButtons, 0, sizeof extraButtons);
    DisplaySettingsChosen.listed = 0;
}

// --- listing ------------------------------------------------------------------------

void DisplaySettings_ListResolutions(UiNode* root) {
    // Collects the sizes as packed keys, sorts them, drops repeats, then rebuilds the list's child
    // chain from the buttons it needs. The checks and greying are left to the refresh that has to
    // follow.
    if (root == nullptr) return;
    uint32_t keys[kDisplayModeListCapacity];
    uint32_t count = 0;
    // Capped at the size of the key array, which the loop below fills without a further test.
    const uint32_t modes = DisplayModeList == nullptr ? 0 : std::min(DisplayModeCount, kDisplayModeListCapacity);
    for (uint32_t i = 0; i < modes; ++i) {
        const DisplayModeRecord& m = DisplayModeList[i];
        // Sizes above 16 bits are skipped because they would spill out of their half of the key.
        if (m.bitsPerPixel != kDepth || m.width > 0xFFFF || m.height > 0xFFFF) continue;
        // Width in the upper half makes a plain numeric sort order by width, then height:
        // 1920x1080 becomes 0x07800438 and lands after 800x600, 0x03200258.
        keys[count++] = m.width << 16 | m.height;
    }
    // The size in use is listed too, also when no display mode has it.
    const uint32_t width = Settings_GetU32(640, kSettingsWidth), height = Settings_GetU32(480, kSettingsHeight);
    // Appended without looking for it first, since the duplicate removal below drops a repeat. The
    // count test keeps the write inside the array when the modes have already filled it.
    if (width <= 0xFFFF && height <= 0xFFFF && count < kDisplayModeListCapacity) keys[count++] = width << 16 | height;
    std::sort(keys, keys + count);
    count = static_cast<uint32_t>(std::unique(keys, keys + count) - keys);
    // When there are more sizes than buttons, the smallest go: with three too many, `first` is 3
    // and the listing begins at the fourth key.
    const uint32_t first = count > kOptionsMaxResolutions ? count - kOptionsMaxResolutions : 0;
    const uint32_t listed = count - first;

    UiNode* list = node(root, kOptionsResolutionList);
    UiNode* model = DisplaySettings_ResolutionButton(root, 0);
    uint32_t previous = kUiNone;
    // The chain is rebuilt from empty, so template buttons beyond the new count drop out of the
    // list, and an empty listing leaves no children.
    list->firstChild = kUiNone;
    for (uint32_t n = 0; n < listed; ++n) {
        UiNode* button = DisplaySettings_ResolutionButton(root, n);
        if (n >= kOptionsTemplateResolutionButtons) {
            // The copy brings along button 0's links, offsets, inserts and state, so it must come
            // before the assignments below. Focus and disabled are cleared, or a focused first
            // button would yield several focused copies.
            std::memcpy(button, model, sizeof(UiButton));
            button->state &= ~(kUiFocused | kUiDisabled);
        }
        button->parent = UiNode_Link(list);
        button->nextSibling = kUiNone;
        // Rows are 24 high below a margin of 3: button 2 spans 51 to 75. The list's bottom offset
        // further down adds 6 for the margins at both ends, so ten rows give 246.
        button->topOffset = 3 + 24 * static_cast<int32_t>(n);
        button->bottomOffset = button->topOffset + 24;
        // Clears a check left from an earlier listing, when this button may have stood for another
        // size.
        button->kindFlags &= ~kUiButtonOn;
        UiButton_Of(button)->actionId = kOptionsActionResolution;
        UiButton_Of(button)->inserts[0] = keys[first + n] >> 16;
        UiButton_Of(button)->inserts[1] = keys[first + n] & 0xFFFF;
        if (previous == kUiNone) {
            list->firstChild = UiNode_Link(button);
        } else {
            UiNode_At(previous)->nextSibling = UiNode_Link(button);
        }
        previous = UiNode_Link(button);
    }
    list->bottomOffset = 24 * static_cast<int32_t>(listed) + 6;
    // The layout runs after the links and offsets are final, since it works from them.
    UiNode_CallLayout(node(root, kOptionsResolutionBox));
    // Logged on a changed count, so reopening the page with an equally long list adds no line.
    if (listed != DisplaySettingsChosen.listed) {
        // An empty list needs its own branch: `keys[count - 1]` would index before the array.
        if (listed == 0) {
            Log_Write("display settings: %u resolutions listed, %ux%u .. %ux%u", 0u, 0u, 0u, 0u, 0u);
        } else {
            Log_Write("display settings: %u resolutions listed, %ux%u .. %ux%u", listed, keys[first] >> 16,
                      keys[first] & 0xFFFF, keys[count - 1] >> 16, keys[count - 1] & 0xFFFF);
        }
    }
    DisplaySettingsChosen.listed = listed;
}

// --- open and refresh -------------------------------------------------------------------

void DisplaySettings_Open(UiNode* anyNode) {
    // The order matters: the buttons get their inserts, the list is built, the choice is reset to
    // the mode in use, and then the refresh sets the check marks. The scroll search at the end
    // looks for that mark and would find nothing if it ran sooner.
    UiNode* root = OptionsRoot(anyNode);
    if (root == nullptr) return;
    OptionsPage_ShowMainPage(6);
    UiPageStack_ShowPage(0, node(root, kOptionsDisplayStack));
    const uint32_t renderers = rendererButtonCount();
    for (uint32_t i = 0; i < kOptionsRendererButtons; ++i) {
        UiButton* b = UiButton_Of(rendererButton(root, i));
        // Zero marks a button without a renderer; the draw routine tests for it and returns before
        // reading either pointer.
        b->inserts[0] = i < renderers ? Ptr32_FromPointer(RendererNameTable[i].name) : 0;
        b->inserts[1] = i < renderers ? Ptr32_FromPointer(DisplayOptions_RendererKind(i)) : 0;
    }
    DisplaySettings_ListResolutions(root);
    chooseCurrent();
    DisplaySettings_Refresh(root);
    // The checked resolution in the middle of the box; none checked (the mode
    // in use is not listed): the top of the list.
    UiNode* box = node(root, kOptionsResolutionBox);
    UiScrollList* scroll = UiScrollList_Of(box);
    scroll->scrollY = 0;
    for (uint32_t n = 0; n < DisplaySettingsChosen.listed; ++n) {
        UiNode* b = DisplaySettings_ResolutionButton(root, n);
        if ((b->kindFlags & kUiButtonOn) != 0) {
            const auto viewHeight = static_cast<int32_t>(UiScrollList_ViewSize(box) >> 32);
            // The scroll value is the content's offset within the view. With a view 200 high,
            // button 10 has its top at 243, so (200 - 24) / 2 - 243 = -155 puts the row's top at
            // 88, the middle.
            scroll->scrollY = (viewHeight - 24) / 2 - b->topOffset;
            break;
        }
    }
    // Stands outside the loop so that the reset to zero takes effect too when no button is
    // checked.
    UiScrollList_ApplyScroll(box);
    UiNode_Invalidate(box);
}

void DisplaySettings_Refresh(UiNode* root) {
    // Brings the page in line with the pending choice without changing it. Resolutions are tested
    // against the chosen renderer and renderers against the chosen size, so picking one of the two
    // regreys the other group.
    if (root == nullptr) return;
    const DisplaySettingsChoice& c = DisplaySettingsChosen;
    for (uint32_t n = 0; n < c.listed; ++n) {
        UiNode* b = DisplaySettings_ResolutionButton(root, n);
        const uint32_t w = UiButton_Of(b)->inserts[0], h = UiButton_Of(b)->inserts[1];
        // The first argument holds the flags to set, the second the mask of flags to keep; passing
        // 0 therefore clears disabled and leaves the other state flags as they were.
        UiNode_CallSetStateFlags(lacks(c.renderer, w, h) ? kUiDisabled : 0, ~kUiDisabled, b);
        b->kindFlags = (w == c.width && h == c.height) ? (b->kindFlags | kUiButtonOn) : (b->kindFlags & ~kUiButtonOn);
    }
    const uint32_t renderers = rendererButtonCount();
    UiNode* group[kOptionsRendererButtons];
    for (uint32_t i = 0; i < kOptionsRendererButtons; ++i) {
        group[i] = rendererButton(root, i);
        // The bound is tested first, so `lacks` is not asked about a button with no renderer
        // behind it.
        const bool off = i >= renderers || lacks(i, c.width, c.height);
        UiNode_CallSetStateFlags(off ? kUiDisabled : 0, ~kUiDisabled, group[i]);
    }
    UiOptionGroup_Check(kOptionsRendererButtons, c.renderer < kOptionsRendererButtons ? group[c.renderer] : nullptr,
                        group);
    UiNode* modes[3];
    for (uint32_t i = 0; i < 3; ++i) {
        modes[i] = windowModeButton(root, i);
        OptionsPage_SetEnabled(root, kOptionsActionWindowModeFirst + i, true);
    }
    UiOptionGroup_Check(3, c.windowMode < 3 ? modes[c.windowMode] : nullptr, modes);
    // Apply is offered when renderer, window mode, width or height differs from what is in use.
    // Depth is left out of the comparison because this page uses the one constant.
    const bool inUse = c.renderer == DisplayOptions_RendererIndex() && c.windowMode == DisplayOptions_WindowMode() &&
                       c.width == Settings_GetU32(640, kSettingsWidth) && c.height == Settings_GetU32(480, kSettingsHeight);
    OptionsPage_SetEnabled(root, kOptionsActionApply, !inUse);
    UiNode_Invalidate(node(root, kOptionsDisplayPage));
}

// --- choose ------------------------------------------------------------------------------

void DisplaySettings_ChooseResolution(UiNode* button) {
    if (button == nullptr) return;
    // The size comes from the inserts that the listing stored, not from the action id, which the
    // resolution buttons share.
    DisplaySettingsChosen.width = UiButton_Of(button)->inserts[0];
    DisplaySettingsChosen.height = UiButton_Of(button)->inserts[1];
    DisplaySettings_Refresh(OptionsRoot(button));
}

void DisplaySettings_ChooseRenderer(UiNode* button) {
    if (button == nullptr) return;
    // The index is the distance from the first action id, so the renderer buttons' ids must run
    // consecutively in list order; the window modes rely on the same rule.
    DisplaySettingsChosen.renderer = UiButton_Of(button)->actionId - kOptionsActionRendererFirst;
    DisplaySettings_Refresh(OptionsRoot(button));
}

void DisplaySettings_ChooseWindowMode(UiNode* button) {
    if (button == nullptr) return;
    DisplaySettingsChosen.windowMode = UiButton_Of(button)->actionId - kOptionsActionWindowModeFirst;
    DisplaySettings_Refresh(OptionsRoot(button));
}

// --- apply --------------------------------------------------------------------------------

namespace {

// The index of the renderer in use in the renderer list (the chosen one when
// none is listed).
uint32_t rendererInUseIndex(uint32_t fallback) {
    // Bounded by the fixed 3 as well as by the stored count, so a larger count does not lengthen
    // the scan.
    for (uint32_t i = 0; i < DisplayState.rendererCount && i < 3; ++i) {
        if (DisplayState.rendererList[i] == RendererInUse) return i;
    }
    return fallback;
}

}  // namespace

void DisplaySettings_Apply(UiNode* anyNode) {
    UiNode* root = OptionsRoot(anyNode);
    if (root == nullptr || GraphicsDriverSlots.SetMode == nullptr) return;
    // The whole previous state is read before the first request, since the rollback needs values
    // that the steps below may change.
    const uint32_t previousRenderer = DisplayOptions_RendererIndex();
    const uint32_t previousWidth = Settings_GetU32(640, kSettingsWidth);
    const uint32_t previousHeight = Settings_GetU32(480, kSettingsHeight);
    const int32_t previousMode = DisplayOptions_CurrentWindowMode();
    const DisplaySettingsChoice c = DisplaySettingsChosen;
    // The window mode is requested ahead of the call because set-mode takes the requested one
    // along; it has no parameter for it.
    DisplayOptions_RequestWindowMode(c.windowMode);
    takeCursor();
    uint32_t error = 0;
    // Nonzero means the mode was set. Settings are written inside this branch alone, so a refused
    // size is not stored. Depth and height come before width in the argument list.
    if (GraphicsDriverSlots.SetMode(c.renderer, kDepth, c.height, c.width, &error) != 0) {
        // The renderer is looked up again after the call and that result is stored, so the
        // settings and the page name the one really in use, even if it is not the one asked for.
        const uint32_t inUse = rendererInUseIndex(c.renderer);
        DisplayOptions_SetRenderer(inUse);
        DisplayOptions_SetWindowMode(c.windowMode);
        DisplaySettingsChosen.renderer = inUse;
        Settings_SetU32(c.width, kSettingsWidth);
        Settings_SetU32(c.height, kSettingsHeight);
        Settings_SetU32(kDepth, kSettingsBitsPerPixel);
        // Comes after the stores, because its refresh compares the choice with the stored values
        // to grey Apply. It also gives the cursor count back, so this branch must not do so a
        // second time.
        DisplaySettings_AfterModeChange(root);
        return;
    }
    // The display refused: the previous mode again, with its own window mode
    // requested first (else the restored mode would take the refused one).
    DisplayOptions_RequestWindowMode(previousMode < 0 ? 0 : static_cast<uint32_t>(previousMode));
    // A separate error word, so that the report further down still carries the reason for the
    // first refusal.
    uint32_t again = 0;
    // With the previous mode refused as well there is no mode left to fall back to, hence the
    // fatal error rather than a report.
    if (GraphicsDriverSlots.SetMode(previousRenderer, kDepth, previousHeight, previousWidth, &again) == 0) {
        fatal(again);
    }
    giveCursorBack();
    if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 1);
    // The settings still hold the old mode, so the refused choice is dropped and the refresh shows
    // the mode in use, with Apply greyed.
    chooseCurrent();
    DisplaySettings_Refresh(root);
}

// Expects that the caller has taken the cursor count once and that the new mode is already set.
// The relayout comes first so that the refresh works on a page laid out for the new size.
void DisplaySettings_AfterModeChange(UiNode* root) {
    UiPage_RelayoutAll();
    if (GraphicsAssetSlots.RemapPalettes != nullptr) {
        for (void* asset : {MenuGraphics, UiWindowGraphics}) {
            if (asset != nullptr) GraphicsAssetSlots.RemapPalettes(asset);
        }
    }
    giveCursorBack();
    DisplaySettings_Refresh(root);
    setSceneFlagByWidth();
}

// --- the graphics and game options page ------------------------------------------------------

namespace {

// Identifies the pressed button by comparing addresses with the group's cells. A node outside the
// group yields `count`, which the handlers test for and then store nothing.
uint32_t groupIndex(UiNode* button, uint32_t first, uint32_t count) {
    UiNode* root = OptionsRoot(button);
    for (uint32_t k = 0; k < count; ++k) {
        if (node(root, first + kOptionsCell * k) == button) return k;
    }
    return count;
}

void checkIn(UiNode* root, uint32_t first, uint32_t count, uint32_t chosen) {
    // Room for four, so `count` must not exceed 4; the callers pass 2 or 4. A `chosen` at or
    // beyond the count checks none of the buttons.
    UiNode* nodes[4];
    for (uint32_t k = 0; k < count; ++k) nodes[k] = node(root, first + kOptionsCell * k);
    UiOptionGroup_Check(count, chosen < count ? nodes[chosen] : nullptr, nodes);
}

void setBox(UiNode* root, uint32_t offset, bool on) { UiButton_SetChecked(on ? 1 : 0, node(root, offset)); }

// The five additions that the original mode switches off, with their two captions.
struct Addition {
    // `offset` locates the box whose caption is swapped, while `action` is the id through which it
    // is enabled, so both must refer to the same box.
    uint32_t offset, action, caption, originalCaption;
};
constexpr Addition kAdditions[5] = {
    {kOptionsPathingBox, kOptionsActionPathing, 0x7F0078, 0x7F007E},
    {kOptionsOverlayBox, kOptionsActionOverlay, 0x7F013F, 0x7F007F},
    {kOptionsAutosaveBox, kOptionsActionAutosave, 0x7F0079, 0x7F0080},
    {kOptionsRecordBox, kOptionsActionRecord, 0x7F0085, 0x7F0086},
    {kOptionsHdFontBox, kOptionsActionHdFont, 0x7F0087, 0x7F0088},
};

}  // namespace

// Returns null, with the buffer untouched, when the chosen scale is the active one and nothing
// needs saying. Chosen 3 with 2 active gives "UI scale: 3x chosen, 2x active (resolution too
// small)". Zero, the automatic choice, is tested first, or it would fall into the last wording as
// "0x chosen".
const char* DisplaySettings_UiScaleReport(uint32_t chosen, uint32_t active, bool german, char* buffer, uint32_t size) {
    // Latin-1: the slot text widens byte by byte.
    if (chosen == 0) {
        std::snprintf(buffer, size, german ? "UI-Skalierung Auto: %ux aktiv" : "UI scale auto: %ux active", active);
    } else if (active < chosen) {
        // A hex escape runs on for as long as hex digits follow. Here the letters h and s end it;
        // a reworded text with a letter from a to f next would need the literal split.
        std::snprintf(buffer, size,
                      german ? "UI-Skalierung: %ux gew\xE4hlt, %ux aktiv (Aufl\xF6sung zu klein)"
                             : "UI scale: %ux chosen, %ux active (resolution too small)",
                      chosen, active);
    } else if (active == chosen) {
        return nullptr;
    } else {
        std::snprintf(buffer, size, german ? "UI-Skalierung: %ux gew\xE4hlt, %ux aktiv" : "UI scale: %ux chosen, %ux active",
                      chosen, active);
    }
    return buffer;
}

void DisplaySettings_OpenOptions(UiNode* anyNode) {
    UiNode* root = OptionsRoot(anyNode);
    if (root == nullptr) return;
    // The language list is closed before the pages change; the stacks are then switched from the
    // outside in.
    LanguageList_Close(root);
    OptionsPage_ShowMainPage(6);
    UiPageStack_ShowPage(1, node(root, kOptionsDisplayStack));
    UiPageStack_ShowPage(0, node(root, kOptionsInnerStack));
    DisplaySettings_RefreshOptions(root);
}

void DisplaySettings_RefreshOptions(UiNode* root) {
    // Unlike the display page, this one has no pending choice: its controls are set again from the
    // values in force, so a handler can store its value and call this.
    if (root == nullptr) return;
    checkIn(root, kOptionsRasterFirst, 2, DisplayOptions_IsExactRasterization() ? 1 : 0);
    // The stored scale serves directly as the button index, 0 being automatic.
    checkIn(root, kOptionsUiScaleFirst, 4, DisplayOptions_UiScale());
    const uint32_t limit = FramePacing_FrameLimit();
    // Starts one past the last button, so a limit that is not in the table, such as 75, leaves the
    // whole group unchecked.
    uint32_t limitButton = 4;
    for (uint32_t k = 0; k < 4; ++k) {
        if (kFrameLimits[k] == limit) limitButton = k;
    }
    checkIn(root, kOptionsFrameLimitFirst, 4, limitButton);
    setBox(root, kOptionsVsyncBox, FramePacing_Vsync());
    setBox(root, kOptionsPathingBox, PathingMode.mode == kPathingImproved);
    setBox(root, kOptionsOverlayBox, ObjectivesOverlay_IsEnabled());
    setBox(root, kOptionsAutosaveBox, Autosave_IsEnabled());
    setBox(root, kOptionsRecordBox, Settings_GetU32(0, kSettingsRecordGames) == 1);
    setBox(root, kOptionsHdFontBox, Settings_GetU32(0, kSettingsHdFont) == 1);
    setBox(root, kOptionsOriginalBox, OriginalMode_IsOn());
    const bool original = OriginalMode_IsOn();
    for (const Addition& a : kAdditions) {
        // The boxes are greyed and recaptioned but their check marks, set above, still follow the
        // stored settings.
        OptionsPage_SetEnabled(root, a.action, !original);
        UiButton_Of(node(root, a.offset))->text = original ? a.originalCaption : a.caption;
    }
    auto* report = reinterpret_cast<UiLabel*>(node(root, kOptionsUiScaleReport));
    if (!DisplayOptions_IsGpuActive()) {
        report->text = kTextGpuOnly;
    } else {
        char text[96];
        // A negative scale is raised to 0 before the cast; -1 would otherwise be reported as
        // 4294967295.
        const auto active = static_cast<uint32_t>(std::max(DisplayOptions_CurrentUiScale(), 0));
        if (DisplaySettings_UiScaleReport(DisplayOptions_UiScale(), active, TextLanguage_IsGerman(), text,
                                          sizeof text) == nullptr) {
            report->text = kReportNone;
        } else {
            // The buffer is local to this branch, so the text is copied into the shared slot and
            // the label refers to it by id.
            TextResource_WidenToSlot(text);
            report->text = kTextReport;
        }
    }
    LanguageList_Refresh(root);
    UiNode_Invalidate(node(root, kOptionsAdvancedPage));
}

void DisplaySettings_ChooseRasterization(UiNode* button) {
    // The refresh runs even if no button matched, which puts the check back on the value in force.
    const uint32_t k = groupIndex(button, kOptionsRasterFirst, 2);
    if (k < 2) DisplayOptions_SetRasterization(k);
    DisplaySettings_RefreshOptions(OptionsRoot(button));
}

void DisplaySettings_ChooseUiScale(UiNode* button) {
    UiNode* root = OptionsRoot(button);
    const uint32_t k = groupIndex(button, kOptionsUiScaleFirst, 4);
    if (k < 4) DisplayOptions_SetUiScale(k);
    // The mode is set again just when the scale in force differs from the chosen one and the GPU
    // renderer is active; otherwise storing the choice is enough.
    if (DisplayOptions_IsGpuActive() && DisplayOptions_UiScaleDiffers() && GraphicsDriverSlots.SetMode != nullptr) {
        // The count is taken before the set-mode call, as Apply does: the
        // relayout afterwards gives it back.
        takeCursor();
        uint32_t error = 0;
        if (GraphicsDriverSlots.SetMode(DisplayOptions_RendererIndex(), kDepth, DisplayOptions_ModeHeight(),
                                        DisplayOptions_ModeWidth(), &error) == 0) {
            // There is no rollback as in Apply. If the fatal hook returns, the relayout below
            // still runs and gives the cursor count back.
            fatal(error);
        }
        DisplaySettings_AfterModeChange(root);
    }
    // The relayout refreshed the display page; this call updates the options page, including the
    // report, which compares the scale chosen with the one now active.
    DisplaySettings_RefreshOptions(root);
}

void DisplaySettings_ChooseFrameLimit(UiNode* button) {
    const uint32_t k = groupIndex(button, kOptionsFrameLimitFirst, 4);
    // Stores the limit itself and not the index: button 2 gives 120.
    if (k < 4) FramePacing_SetFrameLimit(kFrameLimits[k]);
    DisplaySettings_RefreshOptions(OptionsRoot(button));
}

namespace {

// A check box of the page: the setter takes its checked state, then the page
// is refreshed.
void setAndRefresh(void (*set)(bool), UiNode* box) {
    set(OptionsPage_Checked(box));
    // Comes after the setter, so the box ends up showing the stored state even where that differs
    // from what was clicked.
    DisplaySettings_RefreshOptions(OptionsRoot(box));
}

}  // namespace

void DisplaySettings_SetVsync(UiNode* box) { setAndRefresh(FramePacing_SetVsync, box); }
void DisplaySettings_SetImprovedPathing(UiNode* box) { setAndRefresh(Settings_SetImprovedPathing, box); }
void DisplaySettings_SetObjectiveOverlay(UiNode* box) { setAndRefresh(Settings_SetObjectiveOverlay, box); }
void DisplaySettings_SetAutosave(UiNode* box) { setAndRefresh(Settings_SetAutosave, box); }
// The refresh that follows matters most here: it greys or frees the five additions and swaps their
// captions.
void DisplaySettings_SetOriginalMode(UiNode* box) { setAndRefresh(OriginalMode_Apply, box); }
void DisplaySettings_SetRecordGames(UiNode* box) { setAndRefresh(Settings_SetRecordGames, box); }
void DisplaySettings_SetHdFont(UiNode* box) { setAndRefresh(Settings_SetHdFont, box); }
