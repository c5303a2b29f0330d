// Pages 1 to 4 of the frontend page template, the network game page's
// sub-pages, and the lobby's chat input line.
//
// Each sub-page is a framed window centred across the screen and hung from
// 108 pixels down, under the frontend's message window (the chat lines):
// 1 the session browser (connection, name and address fields, the session
// list, Leave, Browse, Host and Join); 2 the game setup (game name, player
// count and tick interval, Back and Create); 3 the host lobby (the player
// list with its latency column, ready box, player count, kick button,
// computer strength, Leave and Start); 4 the client lobby (the list, the
// ready box and Back).
// The chat input line lies along the screen's bottom edge, shown while the
// game is networked. Every node sits at its fixed offset (frontend/net_game_page.h);
// links are offsets until the copy is relocated.
#include <cstring>
#include <initializer_list>

#include "core/ptr32.h"
#include "data/text_tables.h"
#include "frontend/briefing.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "frontend/template_builder.h"
#include "net/session_lobby.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"

static_assert(uint32_t{kNetSessionList} == uint32_t{kFrontendSessionList});
static_assert(kNetAddressField + sizeof(UiEditField) == kFrontendPersistentEdit);
static_assert(kNetPlayerNameNode + sizeof(UiEditField) == kFrontendPlayerName);
static_assert(kNetSessionNameNode + sizeof(UiEditField) == kFrontendGameName);
static_assert(kNetPlayerCountNode + offsetof(UiSlider, value) == kFrontendPlayerCount);
static_assert(kNetPageNodesEnd <= 29088, "the network pages end before the display settings");
static_assert(kNetChatLineNode + sizeof(UiEditField) + 2 * kNetChatLineUnits == kFrontendCreditsView);

namespace {

// All four windows share one rectangle: none leaves a part of another on
// the screen when the scene behind them is not drawn.
constexpr int32_t kWindowWidth = 600, kWindowTop = 108, kWindowBottom = 428;
constexpr int32_t kMargin = 12, kLabelWidth = 130, kFieldLeft = 150, kFieldRight = 420;
constexpr int32_t kRight = kWindowWidth - kMargin;
constexpr int32_t kButtonWidth = 110, kButtonsTop = kWindowBottom - kWindowTop - 36, kButtonsBottom = kButtonsTop + 24;
constexpr uint32_t kHalf = 0x40000000u, kWhole = 0x80000000u;
constexpr int32_t kChatLineRows = 20;
// The lobbies: the player list, then the row of the ready box (the host's
// player count and kick button beside it), the host's computer strength,
// and the chat input line above the buttons, inside the window on every
// screen.
constexpr int32_t kLobbyListBottom = 172, kLobbyRow = 180;
constexpr int32_t kLobbyChatTop = kLobbyRow + 66, kLobbyChatBottom = kLobbyChatTop + 22;
static_assert(kLobbyChatBottom + 10 <= kButtonsTop, "the chat line lies above the lobby's buttons");

// Captions of the menu text page (0x2100 + string).
enum : uint32_t {
    kTextConnection = 0x2106,
    kTextYourName = 0x2107,
    kTextHostAddress = 0x2108,
    kTextBrowse = 0x2109,
    kTextJoin = 0x210A,
    kTextHost = 0x210B,
    kTextOpenGames = 0x2141,
    kTextGameName = 0x2142,
    kTextPlayers = 0x2143,
    kTextCreate = 0x2145,
    kTextPlayerHeader = 0x2146,
    kTextReady = 0x2147,
    kTextKick = 0x2148,
    kTextStrength = 0x2149,
    kTextHostLobby = 0x214A,
    kTextClientLobby = 0x214B,
    kTextBrowserTitle = 0x214C,
    kTextSetupTitle = 0x214D,
    kTextLatencyHeader = 0x214E,
    kTextTickInterval = 0x214F,
    kTextStart = kFrontendStartText,
    kTextBack = kFrontendBackText,
};

struct Page : FrontendTemplateBuilder {
    // A framed window centred across the screen.
    UiNode* window(uint32_t offset) {
        UiNode* w = place(offset, &UiPanelClass, kFrontendMainStack,
                          {-kWindowWidth / 2, kWindowTop, kWindowWidth / 2, kWindowBottom});
        w->leftFraction = w->rightFraction = kHalf;
        w->kindFlags = kUiPanelBackground | kUiPanelFrame;
        return w;
    }
    // A window with its centred title.
    void titled(uint32_t offset, uint32_t title, uint32_t text) {
        window(offset);
        label(title, &UiLabelClass, offset, {kMargin, 12, kRight, 30}, text, kUiLabelCentre);
    }
    // The caption left of the control in form row `i`.
    void rowLabel(uint32_t offset, uint32_t parent, int32_t i, uint32_t text);
    void push(uint32_t offset, uint32_t parent, std::initializer_list<int32_t> rect, uint32_t action, uint32_t text,
              uint32_t flags = 0) {
        button(offset, &UiPushButtonClass, parent, rect, action, text, flags);
    }
    UiEditField* edit(uint32_t offset, uint32_t parent, std::initializer_list<int32_t> rect, uint32_t action,
                      uint32_t units, uint32_t flags) {
        UiNode* n = place(offset, &UiEditFieldClass, parent, rect);
        n->kindFlags = kUiEditFramed | kUiEditBackground | flags;
        n->state = kUiTabStop;
        auto* f = reinterpret_cast<UiEditField*>(n);
        f->action = action;
        f->capacity = units;
        return f;
    }
    UiSlider* slider(uint32_t offset, uint32_t parent, std::initializer_list<int32_t> rect, uint32_t action,
                     int32_t minimum, int32_t maximum, int32_t value) {
        UiNode* n = place(offset, &UiSliderClass, parent, rect);
        n->state = kUiTabStop;
        auto* s = reinterpret_cast<UiSlider*>(n);
        s->minimum = minimum;
        s->maximum = maximum;
        s->value = value;
        s->step = 1;
        s->actionId = action;
        s->clickSample = 0;
        return s;
    }
    // A scrolling box with its list (a text list, or a column list with
    // `columns`).
    void listBox(uint32_t box, uint32_t list, uint32_t parent, std::initializer_list<int32_t> rect, uint32_t action,
                 std::initializer_list<UiListColumn> columns, bool framed = true) {
        UiNode* b = place(box, &UiScrollListClass, parent, rect);
        b->kindFlags = framed ? kUiScrollAllowBottom | kUiScrollTile122 | kUiScrollOuterFrame | kUiScrollInnerFrame
                              : kUiScrollTile122;
        UiScrollList* s = UiScrollList_Of(b);
        s->stepX = s->stepY = 8;
        b->firstChild = list;
        UiNode* l = place(list, columns.size() == 0 ? &UiTextListClass : &UiColumnListClass, box, {0, 0, 0, 0});
        l->state = kUiTabStop;
        UiListBox* lb = UiListBox_Of(l);
        lb->actionId = action;
        lb->rowHeight = 0;
        if (columns.size() == 0) return;
        lb->word100 = static_cast<uint32_t>(columns.size());
        uint32_t i = 0;
        for (const UiListColumn& c : columns) lb->columns[i++] = c;
    }
    // A label showing a text of the page's own (a stream outside the template).
    void streamLabel(uint32_t offset, uint32_t parent, std::initializer_list<int32_t> rect, const char16_t* text) {
        label(offset, &UiLabelClass, parent, rect, Ptr32_FromPointer(text), kUiTextIsStream);
    }
};

constexpr int32_t row(int32_t i) { return 36 + 28 * i; }

void Page::rowLabel(uint32_t offset, uint32_t parent, int32_t i, uint32_t text) {
    label(offset, &UiLabelClass, parent, {kMargin, row(i) + 3, kMargin + kLabelWidth, row(i) + 21}, text);
}

void buildBrowser(Page& p) {
    const uint32_t parent = kNetBrowserWindow;
    const int32_t w = kWindowWidth, top = kButtonsTop, bottom = kButtonsBottom;
    p.titled(parent, kNetBrowserTitle, kTextBrowserTitle);
    p.rowLabel(kNetConnectionLabel, parent, 0, kTextConnection);
    p.listBox(kNetConnectionBox, kNetConnectionList, parent, {kFieldLeft, row(0), kFieldRight, row(0) + 22},
              kNetPageConnectionList, {}, false);
    p.rowLabel(kNetNameLabel, parent, 1, kTextYourName);
    p.edit(kNetPlayerNameNode, parent, {kFieldLeft, row(1), kFieldRight, row(1) + 22}, kNetPagePlayerNameField,
           kNetNameUnits, 0);
    p.rowLabel(kNetAddressLabel, parent, 2, kTextHostAddress);
    p.edit(kNetAddressField, parent, {kFieldLeft, row(2), kFieldRight, row(2) + 22}, kNetPageAddressField, 64,
           kUiEditActionOnEnter);
    p.label(kNetSessionsLabel, &UiLabelClass, parent, {kMargin, row(3) + 3, kRight, row(3) + 21}, kTextOpenGames);
    // The advertisement's session line and player line.
    p.listBox(kNetSessionBox, kNetSessionList, parent, {kMargin, row(3) + 24, kRight, top - 10}, kNetPageSessionList,
              {{440, kAdvertSessionLine}, {-100, kAdvertPlayerLine}});
    p.push(kNetLeaveNode, parent, {kMargin, top, kMargin + kButtonWidth, bottom}, kNetPageLeaveButton, kNetPageLeaveText,
           kUiButtonCancel);
    p.push(kNetBrowseNode, parent, {w / 2 - 120, top, w / 2 - 10, bottom}, kNetPageBrowseButton, kTextBrowse);
    p.push(kNetHostButtonNode, parent, {w / 2 + 10, top, w / 2 + 120, bottom}, kNetPageHostButton, kTextHost);
    p.push(kNetJoinNode, parent, {kRight - kButtonWidth, top, kRight, bottom}, kNetPageJoinButton, kTextJoin,
           kUiButtonDefault);
    p.chain(parent, {kNetBrowserTitle, kNetConnectionLabel, kNetConnectionBox, kNetNameLabel, kNetPlayerNameNode,
                     kNetAddressLabel, kNetAddressField, kNetSessionsLabel, kNetSessionBox, kNetLeaveNode,
                     kNetBrowseNode, kNetHostButtonNode, kNetJoinNode});
}

void buildSetup(Page& p) {
    const uint32_t parent = kNetSetupWindow;
    p.titled(parent, kNetSetupTitle, kTextSetupTitle);
    p.rowLabel(kNetGameNameLabel, parent, 0, kTextGameName);
    p.edit(kNetSessionNameNode, parent, {kFieldLeft, row(0), kFieldRight, row(0) + 22}, kNetPageSessionNameField,
           kNetNameUnits, 0);
    p.rowLabel(kNetPlayersLabel, parent, 1, kTextPlayers);
    p.slider(kNetPlayerCountNode, parent, {kFieldLeft, row(1) + 2, kFieldRight, row(1) + 20},
             kNetPagePlayerCountSlider, 2, 8, 2);
    p.streamLabel(kNetPlayersValue, parent, {kFieldRight + 12, row(1) + 3, kRight, row(1) + 21},
                  NetGamePage.chosenCountText);
    p.rowLabel(kNetTickLabel, parent, 2, kTextTickInterval);
    p.slider(kNetTickSliderNode, parent, {kFieldLeft, row(2) + 2, kFieldRight, row(2) + 20}, kNetPageTickSlider, 1, 7,
             1);
    p.label(kNetTickValue, &UiLabelClass, parent, {kFieldRight + 12, row(2) + 3, kRight, row(2) + 21},
            kNetTickTextBase + 1);
    p.push(kNetSetupBackNode, parent, {kMargin, kButtonsTop, kMargin + kButtonWidth, kButtonsBottom},
           kNetPageBackToBrowser, kTextBack, kUiButtonCancel);
    p.push(kNetCreateNode, parent, {kRight - kButtonWidth, kButtonsTop, kRight, kButtonsBottom}, kNetPageCreateButton,
           kTextCreate, kUiButtonDefault);
    // Under the form, across the window: what Create needs, drawn only
    // while Create cannot be used (the page enables the line then).
    p.label(kNetCreateHint, &UiLabelClass, parent, {kMargin, row(3) + 3, kRight, row(3) + 21}, kCaptionCreateNeedsName,
            kUiLabelCentre | kUiLabelHideWhenDisabled);
    p.at(kNetCreateHint)->state |= kUiDisabled;
    p.chain(parent, {kNetSetupTitle, kNetGameNameLabel, kNetSessionNameNode, kNetPlayersLabel, kNetPlayerCountNode,
                     kNetPlayersValue, kNetTickLabel, kNetTickSliderNode, kNetTickValue, kNetCreateHint,
                     kNetSetupBackNode, kNetCreateNode});
}

// The lobby's shared part: title, column heads and the player list.
struct LobbyNodes {
    uint32_t window, title, nameHeader, latencyHeader, box, list, ready;
    uint32_t titleText;
};

void buildLobbyList(Page& p, const LobbyNodes& n) {
    // The list's columns: the name, then the latency right-aligned in 80
    // pixels; the heads stand over them.
    constexpr int32_t nameWidth = 400, latencyWidth = 80, cellLeft = kMargin + 10;
    p.titled(n.window, n.title, n.titleText);
    p.label(n.nameHeader, &UiLabelClass, n.window, {cellLeft, 36, cellLeft + nameWidth, 52}, kTextPlayerHeader);
    p.label(n.latencyHeader, &UiLabelClass, n.window,
            {cellLeft + nameWidth, 36, cellLeft + nameWidth + latencyWidth, 52}, kTextLatencyHeader, kUiLabelRight);
    p.listBox(n.box, n.list, n.window, {kMargin, 54, kRight, kLobbyListBottom}, kNetPagePlayerList,
              {{nameWidth, 0}, {-latencyWidth, kNetPlayerRowLatency}});
    p.button(n.ready, &UiOptionButtonClass, n.window, {kMargin, kLobbyRow, kMargin + 150, kLobbyRow + 22},
             kNetPageReadyBox, kTextReady, kUiButtonToggleMode);
}

void buildHostLobby(Page& p) {
    const LobbyNodes n{kNetHostWindow,     kNetHostTitle,     kNetHostNameHeader, kNetHostLatencyHeader,
                       kNetHostPlayerBox,  kNetHostPlayerList, kNetHostReadyNode,  kTextHostLobby};
    buildLobbyList(p, n);
    p.push(kNetHostKickNode, n.window, {kRight - kButtonWidth, kLobbyRow, kRight, kLobbyRow + 22}, kNetPageKickButton,
           kTextKick);
    // The player count between the ready box and the kick button: the
    // lobby's players of the chosen count.
    static char16_t slash[] = u"/";
    constexpr int32_t count = kLobbyRow - 4;
    p.label(kNetHostCountLabel, &UiLabelClass, n.window, {200, count, 256, count + 16}, kTextPlayers);
    p.streamLabel(kNetHostCountValue, n.window, {256, count, 276, count + 16}, NetGamePage.lobbyCountText);
    p.at(kNetHostCountValue)->kindFlags |= kUiLabelRight;
    p.streamLabel(kNetHostCountSlash, n.window, {279, count, 289, count + 16}, slash);
    p.streamLabel(kNetHostChosenValue, n.window, {291, count, 321, count + 16}, NetGamePage.chosenCountText);
    constexpr int32_t strength = kLobbyRow + 34;
    p.label(kNetHostStrengthLabel, &UiLabelClass, n.window, {kMargin, strength + 1, kMargin + 170, strength + 17},
            kTextStrength);
    p.slider(kNetHostStrengthNode, n.window, {kMargin + 176, strength, kRight, strength + 18},
             kBriefingActionComputerLevel, kComputerPercentMinimum, kComputerPercentMaximum, kComputerPercentDefault);
    p.push(kNetHostLeaveNode, n.window, {kMargin, kButtonsTop, kMargin + kButtonWidth, kButtonsBottom},
           kNetPageLeaveButton, kNetPageLeaveText, kUiButtonCancel);
    p.push(kNetHostStartNode, n.window, {kRight - kButtonWidth, kButtonsTop, kRight, kButtonsBottom},
           kNetPageStartControl, kTextStart, kUiButtonDefault);
    p.chain(n.window, {n.title, n.nameHeader, n.latencyHeader, n.box, n.ready, kNetHostCountLabel, kNetHostCountValue,
                       kNetHostCountSlash, kNetHostChosenValue, kNetHostKickNode, kNetHostStrengthLabel,
                       kNetHostStrengthNode, kNetHostLeaveNode, kNetHostStartNode});
}

void buildClientLobby(Page& p) {
    const LobbyNodes n{kNetClientWindow,    kNetClientTitle,      kNetClientNameHeader, kNetClientLatencyHeader,
                       kNetClientPlayerBox, kNetClientPlayerList, kNetClientReadyNode,  kTextClientLobby};
    buildLobbyList(p, n);
    p.push(kNetClientBackNode, n.window, {kMargin, kButtonsTop, kMargin + kButtonWidth, kButtonsBottom},
           kNetPageBackToBrowser, kTextBack, kUiButtonCancel);
    p.chain(n.window, {n.title, n.nameHeader, n.latencyHeader, n.box, n.ready, kNetClientBackNode});
}

// The chat line's place on the page shown (see NetGamePages_PlaceChatLine).
void placeChatStack(UiNode* stack, bool inLobby) {
    stack->leftFraction = stack->rightFraction = kHalf;
    if (inLobby) {
        stack->leftOffset = -kWindowWidth / 2 + kMargin;
        stack->rightOffset = kWindowWidth / 2 - kMargin;
        stack->topFraction = stack->bottomFraction = 0;
        stack->topOffset = kWindowTop + kLobbyChatTop;
        stack->bottomOffset = kWindowTop + kLobbyChatBottom;
    } else {
        stack->leftOffset = -kWindowWidth / 2;
        stack->rightOffset = kWindowWidth / 2;
        stack->topFraction = stack->bottomFraction = kWhole;
        stack->topOffset = -kChatLineRows;
        stack->bottomOffset = 0;
    }
}

// The root's hit test: the chat input line lies over the outer page stack,
// whose scene view covers the whole screen and would take every press; while
// the line is shown, presses on it are its own.
UiNode* rootHitTest(int32_t y, int32_t x, UiNode* root) {
    UiNode* chat = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendChatStack);
    if (chat->firstChild != kUiNone && chat->left <= x && x < chat->right && chat->top <= y && y < chat->bottom) {
        if (UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(chat->firstChild))) return hit;
    }
    return UiNode_HitTest(y, x, root);
}

UiNodeClass rootClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    r.hitTest = rootHitTest;
    return UiNodeClass_Make(r);
}();

}  // namespace

void NetGamePages_BuildTemplate(uint8_t* bytes) {
    Page p{bytes};
    buildBrowser(p);
    buildSetup(p);
    buildHostLobby(p);
    buildClientLobby(p);
    // The heads are pages of the main stack; its chain of heads is its own.
    for (uint32_t head : {kNetBrowserWindow, kNetSetupWindow, kNetHostWindow, kNetClientWindow}) {
        p.at(head)->nextSibling = kUiNone;
    }
    // The chat input line: page 1 of the chat-line stack, inside the lobby's
    // window on the lobby pages, else on the screen's last 20 rows; Enter
    // sends it. The stack covers only the line, so that
    // the pages below it keep their presses. The faction setup and the
    // briefing are centred windows that the lobby's chat goes on over: both
    // 400 rows high, they end 40 rows above the bottom of a screen 480 rows
    // high or more, so the line never lies over their buttons.
    p.at(0)->classTable = Ptr32_FromPointer(&rootClass);
    UiNode* stack = p.at(kFrontendChatStack);
    placeChatStack(stack, false);
    UiEditField* chat = p.edit(kNetChatLineNode, kFrontendChatStack, {0, 0, 0, 0}, kNetPageChatLine, kNetChatLineUnits,
                               kUiEditActionOnEnter);
    chat->node.rightFraction = chat->node.bottomFraction = 0x80000000u;
}

void NetGamePages_PlaceChatLine(UiNode* root, uint32_t page) {
    if (root == nullptr) return;
    UiNode* stack = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendChatStack);
    const bool inLobby = page == kNetHostLobbyPage || page == kNetClientLobbyPage;
    const int32_t before = stack->topOffset;
    const uint32_t fractionBefore = stack->topFraction;
    placeChatStack(stack, inLobby);
    if (stack->topOffset == before && stack->topFraction == fractionBefore) return;
    UiNode_CallLayout(root);
    UiNode_Invalidate(root);
}
