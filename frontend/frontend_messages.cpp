// The frontend's message window (see frontend_messages.h): posting, the
// press that drops older lines, and the window's node in the template.
#include "frontend/frontend_messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "core/ptr32.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "ui/basic_kinds.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/window_frame.h"

namespace {

uint32_t* listOf(UiNode* root) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(root) + kFrontendMessageList);
}
uint32_t* listOfWindow(UiNode* window) { return &reinterpret_cast<UiMessageLinesPanel*>(window)->lineCount; }

// The window's top and its bottom with room for its five lines.
constexpr int32_t kWindowTop = 8, kWindowBottom = 100;
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
uint32_t shownPage = kNoPage;   // the page the last page tick found
uint32_t postedPage = kNoPage;  // the page the page's lines were posted on
// The stamps of the page's lines (a line is known by its stamp) and when
// each was posted (FrontendMessagesClock).
uint32_t pageStamps[8];
uint64_t pageTimes[8];
uint32_t pageStampCount;
// The time of a line carried over to the page after its own: it goes with
// that page, however young.
constexpr uint64_t kCarriedOver = ~uint64_t{0};
// The stamps of the lines posted while a network session went on (its chat,
// joins and leaves), newest last in a ring as long as the shared lines.
uint32_t sessionStamps[8];
uint32_t sessionStampNext;

uint32_t currentPage() {
    UiNode* stack = Frontend_MainStack();
    return stack != nullptr ? UiPageStack_CurrentPage(stack) : kNoPage;
}

uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

uint64_t (*FrontendMessagesClock)() = steadyMs;

void FrontendMessages_Clear() {
    for (uint32_t i = 0; i < 8; ++i) UiMessageLines_DropOldest();
    if (FrontendRoot != nullptr) UiMessageLines_Collect(kFrontendMessagesShown, listOf(FrontendRoot));
    postedPage = kNoPage;
    pageStampCount = 0;
    std::fill(std::begin(sessionStamps), std::end(sessionStamps), 0u);
}

void FrontendMessages_EndSession() {
    const auto ofSession = [](uint32_t stamp) {
        return std::find(std::begin(sessionStamps), std::end(sessionStamps), stamp) != std::end(sessionStamps);
    };
    bool dropped = false;
    for (uint32_t& stamp : UiMessageLineStamps) {
        if (stamp == 0 || !ofSession(stamp)) continue;
        stamp = 0;
        dropped = true;
    }
    std::fill(std::begin(sessionStamps), std::end(sessionStamps), 0u);
    if (dropped && FrontendRoot != nullptr) UiMessageLines_Collect(kFrontendMessagesShown, listOf(FrontendRoot));
}

void FrontendMessages_PostForPage(uint32_t id, const char16_t* name) {
    const uint32_t page = currentPage();
    if (page != postedPage) pageStampCount = 0;
    postedPage = page;
    // The line takes the clock's value as its stamp (collecting then advances the clock).
    if (pageStampCount < std::size(pageStamps)) {
        pageTimes[pageStampCount] = FrontendMessagesClock();
        pageStamps[pageStampCount++] = UiMessageClock;
    }
    FrontendMessages_PostWithName(id, name);
}

void FrontendMessages_FollowPage(uint32_t page) {
    if (page == shownPage) return;
    if (shownPage != kNoPage && postedPage == shownPage && pageStampCount != 0) {
        // While a session goes on, its pages move on by themselves (the
        // start, the host's choices): a line shown for less than the time it
        // takes to read goes on with the page that follows, and goes when
        // that one is left (a line posted just before, as a session starts,
        // would otherwise flash by). Pages the player moves on (no session)
        // take their lines along; so do the others.
        const uint64_t now = FrontendMessagesClock();
        const bool carry = NetMode_Networked();
        uint32_t kept = 0;
        bool dropped = false;
        for (uint32_t k = 0; k < pageStampCount; ++k) {
            if (carry && pageTimes[k] != kCarriedOver && now - pageTimes[k] < kFrontendMessagesReadableMs) {
                pageStamps[kept] = pageStamps[k];
                pageTimes[kept++] = kCarriedOver;
                continue;
            }
            for (uint32_t& stamp : UiMessageLineStamps) {
                if (stamp != 0 && stamp == pageStamps[k]) {
                    stamp = 0;
                    dropped = true;
                }
            }
        }
        if (dropped && FrontendRoot != nullptr) UiMessageLines_Collect(kFrontendMessagesShown, listOf(FrontendRoot));
        pageStampCount = kept;
        postedPage = kept != 0 ? page : kNoPage;
    }
    shownPage = page;
}

namespace {

// The window the shown page puts on the screen: the page's head, or where
// the head is a page stack or a host that fills the screen, the node it
// shows (its first child) in turn. Null when the page shows nothing.
const UiNode* shownWindow(const UiNode* root, uint32_t page) {
    const uint32_t head = page < std::size(kFrontendMainPageHeads) ? kFrontendMainPageHeads[page] : kUiNone;
    if (head == kUiNone) return nullptr;
    const auto* n = reinterpret_cast<const UiNode*>(reinterpret_cast<const uint8_t*>(root) + head);
    for (int depth = 0; n != nullptr && depth < 8; ++depth) {
        const bool stack = n->classTable == Ptr32_FromPointer(&UiPageStackClass);
        const bool fills = n->left <= root->left && n->top <= root->top && n->right >= root->right && n->bottom >= root->bottom;
        if (!stack && !fills) return n->bottom > n->top ? n : nullptr;
        n = UiNode_At(n->firstChild);
    }
    return nullptr;
}

// A message line's rows: the font's line.
int32_t lineRows() {
    uint32_t line = 0;
    Font_GlyphMetricsForFlags(0, u'A', &line);
    return std::max(1, static_cast<int32_t>(line));
}
// The window's margin above and below its lines: its frame, or the few
// pixels of the compact look.
int32_t marginRows(bool compact) { return compact ? kUiMessageLinesCompactPad : UiWindowImage_Height(114); }
// The lines a window of `rows` rows shows.
int32_t linesIn(int32_t rows, bool compact) { return std::max(0, (rows - 2 * marginRows(compact)) / lineRows()); }

// The page window moved down to make room above it for the compact window
// (FrontendMessages_FitToPage): the node, in which page copy, by how many
// rows, and the top offset the move gave it; undone when the fitting
// changes, and forgotten where the node no longer holds that offset (a new
// page copy, made where the last one lay).
struct PageShift {
    UiNode* root = nullptr;
    UiNode* node = nullptr;
    int32_t rows = 0;
    int32_t movedTop = 0;
} pageShift;

void shiftPage(UiNode* node, int32_t rows) {
    node->topOffset += rows;
    node->bottomOffset += rows;
}

}  // namespace

void FrontendMessages_FitToPage(UiNode* root, uint32_t page) {
    if (root == nullptr) return;
    auto* window = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendMessageWindow);
    // A shift made in another page copy (the frontend was left) is gone with it.
    if (pageShift.root != root || (pageShift.node != nullptr && pageShift.node->topOffset != pageShift.movedTop)) {
        pageShift = {};
    }
    int32_t top = kWindowTop, bottom = kWindowBottom;
    bool compact = false;
    UiNode* shifted = nullptr;
    int32_t shift = 0;
    if (UiNode* shown = const_cast<UiNode*>(shownWindow(root, page))) {
        // The shown window's rows without a shift made for an earlier fitting.
        const int32_t moved = pageShift.node == shown ? pageShift.rows : 0;
        const int32_t shownTop = shown->top - moved, shownBottom = shown->bottom - moved;
        // The rows above the page's window, and those below it down to the
        // chat line (while a network session shows it at the bottom) or
        // the screen's last rows.
        const auto* chat = reinterpret_cast<const UiNode*>(reinterpret_cast<const uint8_t*>(root) + kFrontendChatStack);
        int32_t floor = root->bottom - kWindowTop;
        if (UiPageStack_CurrentPage(const_cast<UiNode*>(chat)) == 1 && chat->top >= shownBottom) {
            floor = std::min(floor, chat->top);
        }
        const int32_t aboveBottom = std::min(kWindowBottom, std::max(shownTop, kWindowTop));
        const int32_t belowTop = shownBottom, belowBottom = std::min(floor, belowTop + (kWindowBottom - kWindowTop));
        // The side that holds more of the lines (the top on a tie); with
        // room for no line on either side the window shows nothing.
        if (belowBottom - belowTop > aboveBottom - kWindowTop && linesIn(belowBottom - belowTop, false) >= 1) {
            top = belowTop;
            bottom = belowBottom;
        } else {
            bottom = aboveBottom;
        }
        // Where that side holds fewer of the lines listed than three (a
        // page that fills a small screen), the window takes every row above
        // the page's window, drawn compact, when they hold more; where even
        // they hold fewer than three, the page's window moves down into the
        // rows free below it (to the chat line) as far as the lines need.
        // The window never lies over the page's window, its frame included.
        const auto listed = static_cast<int32_t>(std::min(listOf(root)[0], kFrontendMessagesShown));
        const int32_t wanted = std::min(listed, 3);
        if (linesIn(bottom - top, false) < wanted) {
            const int32_t needed = wanted * lineRows() + 2 * marginRows(true);
            const int32_t down = std::max(0, std::min(needed - shownTop, floor - shownBottom));
            if (linesIn(shownTop + down, true) > linesIn(bottom - top, false)) {
                top = 0;
                bottom = shownTop + down;
                compact = true;
                shifted = shown;
                shift = down;
            }
        }
    }
    const bool pageMoves = pageShift.node != (shift != 0 ? shifted : nullptr) || pageShift.rows != shift;
    if (pageMoves) {
        if (pageShift.node != nullptr) shiftPage(pageShift.node, -pageShift.rows);
        if (shift != 0) shiftPage(shifted, shift);
        pageShift = shift != 0 ? PageShift{root, shifted, shift, shifted->topOffset} : PageShift{};
    }
    const uint32_t kind = (window->kindFlags & ~kUiMessageLinesCompact) | (compact ? kUiMessageLinesCompact : 0);
    if (!pageMoves && window->topOffset == top && window->bottomOffset == bottom && window->kindFlags == kind) return;
    window->topOffset = top;
    window->bottomOffset = bottom;
    window->kindFlags = kind;
    UiNode_CallLayout(root);
    UiRedraw_InvalidateAllPages();
}

void FrontendMessages_Post(const char16_t* richText) {
    // The line takes the clock's value as its stamp, as in PostForPage.
    if (NetMode_Networked()) sessionStamps[sessionStampNext++ % std::size(sessionStamps)] = UiMessageClock;
    UiMessageLines_Add(richText);
    if (FrontendRoot != nullptr) UiMessageLines_Collect(kFrontendMessagesShown, listOf(FrontendRoot));
}

void FrontendMessages_PostWithName(uint32_t id, const char16_t* name) {
    // The bound stream must stay where the text points until it is flattened
    // (by the post itself); a static buffer keeps a 32-bit address.
    // The whole record is copied: a command's data units may be 0.
    static char16_t cleaned[kFrontendMessagesNameUnits];
    if (name != nullptr) std::memcpy(cleaned, name, sizeof cleaned);
    cleaned[kFrontendMessagesNameUnits - 1] = 0;
    RichText_CleanUntrusted(cleaned, kFrontendMessagesNameUnits);
    char16_t* text = TextResource_Get(id);
    RichText_BindPlaceholder(0, cleaned, text);
    FrontendMessages_Post(text);
}

void FrontendMessages_DropOld(UiNode* window) {
    uint32_t* list = listOfWindow(window);
    // Collecting keeps at most five lines and forgets older ones, so the
    // count below is what the window shows.
    UiMessageLines_Collect(kFrontendMessagesShown, list);
    if (list[0] == 0) return;
    while (list[0] > 4) {
        UiMessageLines_DropOldest();
        UiMessageLines_Collect(kFrontendMessagesShown, list);
    }
    UiMessageLines_DropOldest();
    UiMessageLines_Collect(kFrontendMessagesShown, list);
}

void FrontendMessages_BuildTemplate(uint8_t* bytes) {
    auto* node = reinterpret_cast<UiNode*>(bytes + kFrontendMessageWindow);
    node->nextSibling = node->firstChild = kUiNone;
    node->parent = 0;
    node->classTable = Ptr32_FromPointer(&UiMessageLinesPanelClass);
    node->left = node->top = node->right = node->bottom = -1;
    // 416 pixels wide, centred, 8 pixels below the top, 92 high (five
    // lines), less where a page's window starts higher.
    node->leftFraction = node->rightFraction = 0x40000000u;
    node->leftOffset = -208;
    node->rightOffset = 208;
    node->topFraction = node->bottomFraction = 0;
    node->topOffset = kWindowTop;
    node->bottomOffset = kWindowBottom;
    node->width = node->height = -1;
    auto* panel = reinterpret_cast<UiMessageLinesPanel*>(node);
    panel->cursor = 0;
    panel->action = kFrontendMessagesAction;
    panel->lineCount = 0;
    // The chat-line stack is the root's last child before the window.
    reinterpret_cast<UiNode*>(bytes + kFrontendChatStack)->nextSibling = kFrontendMessageWindow;
}

void FrontendMessages_FillActionPage(uint32_t* page) {
    page[kFrontendMessagesAction & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(FrontendMessages_DropOld));
}
