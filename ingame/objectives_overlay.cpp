// The objectives overlay and the autosave notice.
//
// In order: the record and its class; attach and detach (the node is linked
// after the game view, with the view's page stack as parent, so it draws over
// the view); the text copy; the tick with the goal cache; the toggle and the
// notice; the layout with the texts wrapped to the box's room; drawing; hit
// test, press and release.
//
// The texts the box shows come from the level's goal record or from
// ObjectivesOverlay_SetTexts; both pass through the copy, which turns line
// breaks into blanks and command units into "?", so nothing in them can act
// as a rich-text command when the box draws them.
#include "ingame/objectives_overlay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/text_resource.h"
#include "ingame/ingame_page.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"
#include "world/world_object.h"

ObjectivesOverlayRecord ObjectivesOverlay;
UiNodeClass ObjectivesOverlayClass;

namespace {

constexpr uint64_t kMillisecond = 1000000;
constexpr uint64_t kRefreshInterval = 500 * kMillisecond;
constexpr uint64_t kNoticeFull = 3000 * kMillisecond;
constexpr uint64_t kNoticeEnd = 3700 * kMillisecond;
constexpr uint32_t kPrefixFlags = 0x10000;
constexpr uint32_t kTextFlags = 0;
constexpr uint32_t kNoticeGlyphs = 96;
// Game flag bits read here.
constexpr uint32_t kFlagPaused = 0x1;
constexpr uint32_t kFlagLabelsOff = 0x200;
// The game view's kind flag of the terrain editor mode.
constexpr uint32_t kViewEditor = 0x400000;
// Page words and nodes of the in-game page the overlay reads.
constexpr uint32_t kEndMovieFrameWord = 556;
constexpr uint32_t kHudLabels[2] = {9184, 9276};
constexpr uint32_t kHudTextBlock = 9368;

uint64_t steadyNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t now() { return ObjectivesOverlay_Clock != nullptr ? ObjectivesOverlay_Clock() : 0; }

UiNode* nodeAt(uint8_t* page, uint32_t offset) { return reinterpret_cast<UiNode*>(page + offset); }
uint32_t wordAt(const uint8_t* page, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, page + offset, 4);
    return value;
}

bool attachedToCurrent() { return ObjectivesOverlay.page != nullptr && ObjectivesOverlay.page == InGamePageRoot; }

void redraw() {
    if (ObjectivesOverlay.page != nullptr) UiNode_Invalidate(&ObjectivesOverlay.node);
}

bool boxAllowed() { return OriginalMode_IsOff() && ObjectivesOverlay_IsEnabled(); }

// The node takes the game view area (the view's page stack).
void followView() {
    if (ObjectivesOverlay.page == nullptr) return;
    const UiNode* stack = nodeAt(ObjectivesOverlay.page, kInGameGameViewStack);
    UiNode& n = ObjectivesOverlay.node;
    n.left = stack->left;
    n.top = stack->top;
    n.right = stack->right;
    n.bottom = stack->bottom;
    n.width = stack->right - stack->left;
    n.height = stack->bottom - stack->top;
}

void clearTextsAndCaches() {
    std::memset(ObjectivesOverlay.text, 0, sizeof ObjectivesOverlay.text);
    std::memset(&ObjectivesOverlay.layout, 0, sizeof ObjectivesOverlay.layout);
    std::memset(&ObjectivesOverlay.goal, 0, sizeof ObjectivesOverlay.goal);
    ObjectivesOverlay.goalValid = 0;
    ObjectivesOverlay.nextRefresh = 0;
    ObjectivesOverlay.noticeOn = 0;
}

// A text as the box keeps it: at most 127 units, breaks and other control
// units as blanks, command units as "?", the rest of the buffer zero.
void copyText(const char16_t* text, char16_t out[kObjectivesOverlayUnits]) {
    std::memset(out, 0, kObjectivesOverlayUnits * sizeof(char16_t));
    if (text == nullptr) return;
    for (uint32_t i = 0; i + 1 < kObjectivesOverlayUnits && text[i] != 0; ++i) {
        const char16_t unit = text[i];
        out[i] = unit < 32 ? u' ' : ((unit & 0x8000) != 0 ? u'?' : unit);
    }
}

// Whether a label or the text block over the game view shows, by the
// in-game label rules: none while labels are off, 0x800 only while paused, a disabled
// block never, a speed label (0x1000) only from speed 2 on.
bool overlayTextShows(const UiNode* node, bool label) {
    if ((GameFlagWord & kFlagLabelsOff) != 0) return false;
    if ((node->kindFlags & 0x800) != 0 && (GameFlagWord & kFlagPaused) == 0) return false;
    if (!label && (node->state & kUiDisabled) != 0) return false;
    if (label && (node->kindFlags & 0x1000) != 0 && TickStep < 2) return false;
    // Nothing to show (no text yet: the HUD has not filled it) is no obstacle.
    if (wordAt(reinterpret_cast<const uint8_t*>(node), 84) == 0) return false;
    return node->right > node->left && node->bottom > node->top;
}

bool overlapsColumns(const UiNode* node, int32_t left, int32_t right) { return node->left < right && left < node->right; }

uint32_t languageGerman() { return TextLanguage_IsGerman() ? 1u : 0u; }

}  // namespace

uint64_t (*ObjectivesOverlay_Clock)() = steadyNanoseconds;

namespace {

const bool classReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiNode_RelocateChildren;
    r.draw = ObjectivesOverlay_Draw;
    r.layout = UiNode_LayoutChildren;
    r.primaryPress = ObjectivesOverlay_Press;
    r.primaryRelease = ObjectivesOverlay_Release;
    r.hitTest = ObjectivesOverlay_HitTest;
    UiNodeClass_Fill(&ObjectivesOverlayClass, r);
    ObjectivesOverlay.node.nextSibling = ObjectivesOverlay.node.firstChild = ObjectivesOverlay.node.parent = kUiNone;
    ObjectivesOverlay.node.classTable = Ptr32_FromPointer(&ObjectivesOverlayClass);
    return true;
}();

}  // namespace

// --- attach and detach ---

void ObjectivesOverlay_Attach(void* pageRecord) {
    (void)classReady;
    auto* page = static_cast<uint8_t*>(pageRecord);
    if (page == nullptr) return;
    // Only an opened page: a template copy still holds offsets for links (and
    // a page left as zeros has no game view to sit beside).
    UiNode* view = nodeAt(page, kInGameGameView);
    if (reinterpret_cast<const UiNode*>(page)->classTable == 0 || view->width == -1) return;
    if (ObjectivesOverlay.page != nullptr) ObjectivesOverlay_Detach(ObjectivesOverlay.page);
    UiNode& n = ObjectivesOverlay.node;
    n.classTable = Ptr32_FromPointer(&ObjectivesOverlayClass);
    n.firstChild = kUiNone;
    n.nextSibling = view->nextSibling;
    n.parent = view->parent;
    view->nextSibling = UiNode_Link(&n);
    n.leftFraction = n.topFraction = 0;
    n.rightFraction = n.bottomFraction = 0x80000000u;
    n.leftOffset = n.topOffset = n.rightOffset = n.bottomOffset = 0;
    n.state = 0;
    n.kindFlags = 0;
    ObjectivesOverlay.page = page;
    followView();
    clearTextsAndCaches();
    ++ObjectivesOverlay.attachCount;
    ObjectivesOverlay.shown = 1;
    ObjectivesOverlay.pressed = 0;
    ObjectivesOverlay.lastShown = 0;
    ObjectivesOverlay.lastShownTime = 0;
}

void ObjectivesOverlay_Detach(void* pageRecord) {
    auto* page = static_cast<uint8_t*>(pageRecord);
    if (page == nullptr || page != ObjectivesOverlay.page) return;
    UiNode& n = ObjectivesOverlay.node;
    const uint32_t link = UiNode_Link(&n);
    // Unlink from the sibling chain that starts at the game view.
    for (UiNode* node = nodeAt(page, kInGameGameView); node != nullptr; node = UiNode_At(node->nextSibling)) {
        if (node->nextSibling == link) {
            node->nextSibling = n.nextSibling;
            break;
        }
    }
    n.nextSibling = kUiNone;
    n.parent = kUiNone;
    ObjectivesOverlay.pressed = 0;
    clearTextsAndCaches();
    ObjectivesOverlay.page = nullptr;
}

// --- texts ---

void ObjectivesOverlay_SetTexts(const char16_t* text1, const char16_t* text2) {
    char16_t next[2][kObjectivesOverlayUnits];
    copyText(text1, next[0]);
    copyText(text2, next[1]);
    if (std::memcmp(next, ObjectivesOverlay.text, sizeof next) == 0) return;
    std::memcpy(ObjectivesOverlay.text, next, sizeof next);
    ObjectivesOverlay.layout.valid = 0;
    redraw();
}

// --- tick ---

void ObjectivesOverlay_Tick() {
    if (!attachedToCurrent()) return;
    uint8_t* page = ObjectivesOverlay.page;
    followView();
    const uint64_t time = now();
    // 1. The editor hides the box.
    const bool editor = (nodeAt(page, kInGameGameView)->kindFlags & kViewEditor) != 0;
    const uint32_t shown = editor ? 0 : 1;
    if (shown != ObjectivesOverlay.shown) {
        ObjectivesOverlay.shown = shown;
        redraw();
    }
    // 2.-4. Whether the box may show; the notice's fade.
    const bool allowed = boxAllowed();
    if (ObjectivesOverlay.noticeOn != 0) {
        if (ObjectivesOverlay_NoticeAlpha(time - ObjectivesOverlay.noticeStart) == 0) ObjectivesOverlay.noticeOn = 0;
        redraw();
    }
    if ((allowed ? 1u : 0u) != ObjectivesOverlay.lastShown) {
        ObjectivesOverlay.lastShown = allowed ? 1 : 0;
        ObjectivesOverlay.lastShownTime = time;
        redraw();
    }
    // 5. Nothing more while the box cannot show.
    if (!allowed || editor) return;
    // 6. The goal record: built again when its keys changed, else refreshed
    // every half second.
    const uint32_t faction = reinterpret_cast<WorldContext*>(page + kInGameGameView)->viewFaction & 7;
    const uint32_t language = Language_ChangeCount();
    const bool keysChanged = ObjectivesOverlay.goalValid == 0 ||
                             ObjectivesOverlay.goalAttach != ObjectivesOverlay.attachCount ||
                             ObjectivesOverlay.goalLevel != LevelRecord || ObjectivesOverlay.goalFaction != faction ||
                             ObjectivesOverlay.goalLanguage != language;
    if (keysChanged) {
        MissionGoals_Build(&ObjectivesOverlay.goal, LevelRecord != nullptr ? &LevelRecord->script : nullptr, faction);
        ObjectivesOverlay.goalValid = 1;
        ObjectivesOverlay.goalAttach = ObjectivesOverlay.attachCount;
        ObjectivesOverlay.goalLevel = LevelRecord;
        ObjectivesOverlay.goalFaction = faction;
        ObjectivesOverlay.goalLanguage = language;
    } else if (time < ObjectivesOverlay.nextRefresh) {
        return;
    }
    // 7. The texts.
    ObjectivesOverlay.nextRefresh = time + kRefreshInterval;
    char16_t status[kMissionGoalLineUnits + 1] = {};
    if (ObjectivesOverlay.goal.state == 0 ||
        !MissionGoals_FormatStatus(&ObjectivesOverlay.goal, status, kMissionGoalLineUnits)) {
        status[0] = 0;
    }
    char16_t line[kMissionGoalLineUnits + 1] = {};
    std::memcpy(line, ObjectivesOverlay.goal.line, sizeof ObjectivesOverlay.goal.line);
    ObjectivesOverlay_SetTexts(line, status);
}

// --- setting, toggle and notice ---

bool ObjectivesOverlay_IsEnabled() { return Settings_GetU32(0, kSettingsObjectiveOverlay) != 1; }

bool ObjectivesOverlay_Toggle() {
    if (!OriginalMode_IsOff()) return false;
    Settings_SetObjectiveOverlay(!ObjectivesOverlay_IsEnabled());
    redraw();
    return boxAllowed();
}

void ObjectivesOverlay_ShowAutosaveNotice(uint32_t textId) {
    ObjectivesOverlay.noticeOn = 1;
    ObjectivesOverlay.noticeText = textId;
    ObjectivesOverlay.noticeStart = now();
    redraw();
}

uint32_t ObjectivesOverlay_NoticeAlpha(uint64_t elapsed) {
    if (elapsed < kNoticeFull) return 255;
    if (elapsed >= kNoticeEnd) return 0;
    const uint64_t ms = elapsed / kMillisecond;
    return static_cast<uint32_t>((3700 - ms) * 255 / 700);
}

// --- layout ---

int32_t ObjectivesOverlay_FitText(const char16_t* text, int32_t width, uint32_t flags,
                                  char16_t out[kObjectivesOverlayUnits]) {
    std::memset(out, 0, kObjectivesOverlayUnits * sizeof(char16_t));
    return RichText_FitLine(flags, text, width, out, kObjectivesOverlayUnits);
}

uint32_t ObjectivesOverlay_WrapText(const char16_t* text, int32_t width, uint32_t flags,
                                    char16_t rows[kObjectivesOverlayTextRows][kObjectivesOverlayUnits],
                                    int32_t widths[kObjectivesOverlayTextRows]) {
    std::memset(rows, 0, kObjectivesOverlayTextRows * kObjectivesOverlayUnits * sizeof(char16_t));
    std::fill(widths, widths + kObjectivesOverlayTextRows, 0);
    std::vector<std::vector<char16_t>> wrapped;
    RichText_WrapRows(flags, text, width, kObjectivesOverlayTextRows, &wrapped);
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(wrapped.size(), kObjectivesOverlayTextRows));
    for (uint32_t r = 0; r < count; ++r) {
        const size_t units = std::min<size_t>(wrapped[r].size(), kObjectivesOverlayUnits) - 1;
        std::copy(wrapped[r].begin(), wrapped[r].begin() + static_cast<ptrdiff_t>(units), rows[r]);
        widths[r] = static_cast<int32_t>(static_cast<uint32_t>(RichText_Measure(flags, rows[r])));
    }
    return count;
}

bool ObjectivesOverlay_Layout(int32_t* rect, ObjectivesOverlayLayoutCache* cache) {
    if (cache == nullptr) cache = &ObjectivesOverlay.layout;
    if (!attachedToCurrent() || ObjectivesOverlay.shown == 0 || ObjectivesOverlay.text[0][0] == 0 || !boxAllowed())
        return false;
    uint8_t* page = ObjectivesOverlay.page;
    if ((GameFlagWord & kFlagLabelsOff) != 0 || wordAt(page, kEndMovieFrameWord) != 0) return false;
    const uint32_t window = UiPageStack_CurrentPage(nodeAt(page, kInGameWindowStack));
    if (window >= 3 && window <= 8) return false;
    const UiNode* view = nodeAt(page, kInGameGameViewStack);
    const int32_t viewWidth = view->right - view->left;
    // 1. The width budget less the frame.
    int32_t budget = viewWidth < 322 ? 160 : std::min(viewWidth / 2, 480);
    const int32_t fw = UiWindowImage_Width(kObjectivesOverlayFrame);
    const int32_t fh = UiWindowImage_Height(kObjectivesOverlayFrame);
    budget -= 2 * fw;
    // 2. The prefix and the wrapped texts, kept while budget and language stay.
    const uint32_t german = languageGerman();
    if (cache->valid == 0 || cache->budget != budget || cache->german != german) {
        std::memset(cache, 0, sizeof *cache);
        const char16_t* prefix = german != 0 ? u"Ziel: " : u"Objective: ";
        std::memcpy(cache->prefix, prefix, std::char_traits<char16_t>::length(prefix) * sizeof(char16_t));
        const uint64_t size = RichText_Measure(kPrefixFlags, cache->prefix);
        cache->prefixWidth = static_cast<int32_t>(static_cast<uint32_t>(size));
        cache->prefixHeight = static_cast<int32_t>(size >> 32);
        // Each text wraps into lines of the room beside the prefix; only one
        // too long for three lines is cut.
        const int32_t room = std::max(0, budget - cache->prefixWidth - 12);
        for (uint32_t k = 0; k < 2; ++k) {
            cache->rowCount[k] =
                ObjectivesOverlay_WrapText(ObjectivesOverlay.text[k], room, kTextFlags, cache->rows[k], cache->rowWidth[k]);
        }
        cache->budget = budget;
        cache->german = german;
        cache->valid = 1;
    }
    int32_t widest = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        for (uint32_t r = 0; r < cache->rowCount[k]; ++r) widest = std::max(widest, cache->rowWidth[k][r]);
    }
    // 3. Columns.
    const int32_t left = view->left + 6;
    const int32_t right = left + cache->prefixWidth + widest + 2 * fw + 12;
    // 4. Below the message window and the HUD texts that share its columns.
    int32_t top = view->top + 6;
    const UiNode* messages = nodeAt(page, kInGameMessageWindow);
    if (reinterpret_cast<const UiMessageLinesPanel*>(messages)->lineCount != 0 &&
        overlapsColumns(messages, left, right)) {
        top = std::max(top, messages->bottom + 6);
    }
    const UiNode* block = nodeAt(page, kHudTextBlock);
    if (overlayTextShows(block, false) && overlapsColumns(block, left, right)) top = std::max(top, block->bottom + 6);
    for (uint32_t offset : kHudLabels) {
        const UiNode* label = nodeAt(page, offset);
        if (overlayTextShows(label, true) && overlapsColumns(label, left, right)) top = std::max(top, label->bottom + 6);
    }
    // 5. Height: the lines, 2 pixels apart, and the frame.
    const int32_t lines = static_cast<int32_t>(std::max(1u, cache->rowCount[0] + cache->rowCount[1]));
    const int32_t bottom = top + lines * cache->prefixHeight + (lines - 1) * 2 + 2 * (fh + 3);
    // 6. Only inside the view.
    if (bottom > view->bottom || right > view->right) return false;
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
    return true;
}

// --- drawing ---

namespace {

// The notice's glyph run: up to 96 glyphs of the text (command units
// skipped), bottoms on the line above the view's lower edge, raised above
// the chat line and the info label where they share its columns; drawn
// with a black halo in all eight directions, then in colour set 0, both at
// the fading alpha. Nothing when the run leaves the clip.
void drawNotice(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint8_t* page) {
    char16_t* text = nullptr;
    if (!TextResource_Lookup(ObjectivesOverlay.noticeText, &text) || text == nullptr) return;
    if (FontSlot[0] == nullptr) return;
    const uint32_t alpha = ObjectivesOverlay_NoticeAlpha(now() - ObjectivesOverlay.noticeStart);
    if (alpha == 0) return;
    char16_t glyphs[kNoticeGlyphs];
    uint32_t count = 0;
    for (uint32_t i = 0; text[i] != 0 && count < kNoticeGlyphs; ++i) {
        if ((text[i] & 0x8000) != 0 || text[i] < 32) continue;
        glyphs[count++] = text[i];
    }
    if (count == 0) return;
    const TextDrawStateRecord saved = TextDrawState;
    TextDrawState.font = 0;
    TextDrawState.shadow = 0;
    int32_t width = 0, height = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t h = 0;
        width += static_cast<int32_t>(Font_GlyphMetrics(glyphs[i], &h));
        height = std::max(height, static_cast<int32_t>(h));
    }
    const UiNode* view = nodeAt(page, kInGameGameViewStack);
    const int32_t left = view->left + 6;
    const int32_t right = left + width;
    int32_t baseline = view->bottom - 6;
    const UiNode* chat = nodeAt(page, kInGameChatInput);
    if (UiPageStack_CurrentPage(nodeAt(page, kInGameChatLineStack)) == 1 && overlapsColumns(chat, left, right)) {
        baseline = std::min(baseline, chat->top - 6);
    }
    const UiNode* info = nodeAt(page, kInGameInfoLabel);
    if (overlayTextShows(info, true) && overlapsColumns(info, left, right)) baseline = std::min(baseline, info->top - 6);
    // The halo reaches one pixel past the glyphs on every side.
    if (left - 1 < clipLeft || right + 1 > clipRight || baseline - height - 1 < clipTop || baseline + 1 > clipBottom) {
        TextDrawState = saved;
        return;
    }
    const uint32_t halo = (alpha * 192 / 255) << 24;
    const uint32_t colour = (alpha << 24) | (TextColourSets[0] & 0xFFFFFF);
    int32_t x = left;
    for (uint32_t i = 0; i < count; ++i) {
        TextDrawState.colour = halo;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                Font_DrawGlyph(clipBottom, clipRight, clipTop, clipLeft, glyphs[i], baseline + dy, x + dx);
            }
        }
        TextDrawState.colour = colour;
        x += static_cast<int32_t>(Font_DrawGlyph(clipBottom, clipRight, clipTop, clipLeft, glyphs[i], baseline, x));
    }
    TextDrawState = saved;
}

}  // namespace

void ObjectivesOverlay_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode*) {
    if (ObjectivesOverlay.page == nullptr) return;
    uint8_t* page = ObjectivesOverlay.page;
    if (!UiWidget_LockSurface()) return;
    // 1. The autosave notice.
    if (ObjectivesOverlay.noticeOn != 0 && (GameFlagWord & kFlagLabelsOff) == 0 &&
        wordAt(page, kEndMovieFrameWord) == 0) {
        drawNotice(clipBottom, clipRight, clipTop, clipLeft, page);
    }
    // 2. The box.
    int32_t box[4];
    if (ObjectivesOverlay_Layout(box, nullptr)) {
        const ObjectivesOverlayLayoutCache& c = ObjectivesOverlay.layout;
        const int32_t fw = UiWindowImage_Width(kObjectivesOverlayFrame);
        const int32_t fh = UiWindowImage_Height(kObjectivesOverlayFrame);
        if (Draw2dSlots.FillRect != nullptr) {
            Draw2dSlots.FillRect(box[3] - 1, box[2] - 1, box[1] + 1, box[0] + 1, clipBottom, clipRight, clipTop, clipLeft,
                                 kObjectivesOverlayFill, &ScreenSurface);
        }
        const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
        UiBorder_Draw(box, ObjectivesOverlay.pressed != 0 ? kObjectivesOverlayFramePressed : kObjectivesOverlayFrame,
                      clip);
        const int32_t textBottom = std::min(clipBottom, box[3]);
        const int32_t textRight = std::min(clipRight, box[2] - (fw + 6));
        const int32_t textTop = std::max(clipTop, box[1]);
        const int32_t textLeft = std::max(clipLeft, box[0]);
        if (textRight > textLeft && textBottom > textTop) {
            // The prefix on the first line; the objective's lines, then the
            // status line's, beside it, each a prefix height and 2 pixels lower.
            const int32_t x = box[0] + fw + 6;
            int32_t y = box[1] + fh + 3;
            RichText_DrawClipped(textBottom, textRight, textTop, textLeft, kPrefixFlags, c.prefix, y, x);
            for (uint32_t k = 0; k < 2; ++k) {
                for (uint32_t r = 0; r < c.rowCount[k]; ++r) {
                    RichText_DrawClipped(textBottom, textRight, textTop, textLeft, kTextFlags, c.rows[k][r], y,
                                         x + c.prefixWidth);
                    y += c.prefixHeight + 2;
                }
            }
        }
    }
    UiWidget_UnlockSurface();
}

// --- pointer ---

namespace {

bool inBox(int32_t y, int32_t x) {
    int32_t box[4];
    return ObjectivesOverlay_Layout(box, nullptr) && box[0] <= x && x < box[2] && box[1] <= y && y < box[3];
}

}  // namespace

UiNode* ObjectivesOverlay_HitTest(int32_t y, int32_t x, UiNode* node) { return inBox(y, x) ? node : nullptr; }

void ObjectivesOverlay_Press(int32_t, int32_t, int32_t, UiNode*) {
    ObjectivesOverlay.pressed = 1;
    redraw();
}

void ObjectivesOverlay_Release(int32_t, int32_t y, int32_t x, UiNode*) {
    const bool wasPressed = ObjectivesOverlay.pressed != 0;
    ObjectivesOverlay.pressed = 0;
    redraw();
    if (!wasPressed || !attachedToCurrent() || !inBox(y, x)) return;
    UiNode* button = nodeAt(ObjectivesOverlay.page, kInGameObjectivesButton);
    UiButton_SetChecked(1, button);
    UiButton_Click(button);
    UiAction_Enqueue(kObjectivesWindowAction, button);
}
