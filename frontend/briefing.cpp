// The mission briefing page: page 12 of the frontend page template, its
// entries in the frontend's action page, and its initialization (request 8).
//
// The window (600 x 400, centred, as the faction setup's: at 640 x 480 the
// 40 rows above it hold a line of the message window) holds the title across
// its top, the looping briefing movie at the left and the scroll box of the briefing text
// beside it, the computer-level label and slider and the speed slider under
// them, and the four start controls along the bottom. Every node sits at its
// fixed offset; links are offsets until the copy is relocated. The picture
// of the movie lies 100 bytes before the computer-level label: its last
// word (the letterbox width) is never read, as the picture is not
// letterboxed.
#include "frontend/briefing.h"

#include <cstring>

#include "core/log.h"
#include "core/lobby_players.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/movie_slots.h"
#include "frontend/net_game_page.h"
#include "frontend/scene_view.h"
#include "frontend/template_builder.h"
#include "net/commands.h"
#include "render/movie_player.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"
#include "world/faction.h"

static_assert(kBriefingComputerSlider + offsetof(UiSlider, value) == kBriefingComputerValue);

FrontendMovieSlotTable FrontendMovieSlots = {Movie_Open, Movie_NextFrame, Movie_Close, Movie_Rewind};

namespace {

constexpr int32_t kWindowWidth = 600, kWindowHeight = 400;
constexpr int32_t kMargin = 12;
constexpr int32_t kMovieRight = kMargin + 320, kMovieTop = 44, kMovieBottom = kMovieTop + 240;
constexpr int32_t kButtonTop = 364, kButtonBottom = 388, kButtonWidth = 110;
constexpr uint32_t kHalf = 0x40000000u;
// Kind flag of a hidden button; state flag of a disabled one.
constexpr uint32_t kHidden = kUiButtonHideWhenDisabled;

bool speedLogged, recordLogged, movieNumberLogged;

using Page = FrontendTemplateBuilder;

UiNode* at(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}
uint32_t* wordAt(UiNode* root, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(root) + offset);
}

// Shows a button (state 0x08 and kind 0x400 cleared) or hides it (both set).
void show(UiNode* button, bool shown) {
    if (shown) {
        button->state &= ~kUiDisabled;
        button->kindFlags &= ~kHidden;
    } else {
        button->state |= kUiDisabled;
        button->kindFlags |= kHidden;
    }
}
void enable(UiNode* node, bool enabled) {
    if (enabled) {
        node->state &= ~kUiDisabled;
    } else {
        node->state |= kUiDisabled;
    }
}

// The local player's session record; record 0 (logged once) when the list
// lacks it.
uint32_t localRecord() {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].playerId == NetLocalPlayerId) return i;
    }
    if (!recordLogged) {
        recordLogged = true;
        Log_Write("FrontendMissionBriefingPage_Initialize: no session record of the local player %u, record 0 used",
                  NetLocalPlayerId);
    }
    return 0;
}

// The held campaign's header, when the loaded record holds one.
const CampaignRecordHeader* campaignHeader() {
    if (FrontendCampaignRecord == nullptr || FrontendCampaignRecordSize < sizeof(CampaignRecordHeader)) return nullptr;
    return static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord);
}

// The briefing movie "flm\lev0000.flm" of the level: opened without
// soundtrack arguments, its first frame the movie word. A level number
// beyond the path's four digits gives no movie.
void openMovie(UiNode* root, uint32_t level) {
    uint32_t* word = wordAt(root, kFrontendMovieWord);
    *word = 0;
    if (level > 9999) {
        if (!movieNumberLogged) {
            movieNumberLogged = true;
            Log_Write("FrontendMissionBriefingPage_Initialize: level number %u has no briefing movie path", level);
        }
        return;
    }
    char16_t path[] = u"flm\\lev0000.flm";
    for (uint32_t i = 0, n = level; i < 4; ++i, n /= 10) path[10 - i] = static_cast<char16_t>(u'0' + n % 10);
    MovieInfo info{};
    uint32_t error = 0;
    if (!FrontendMovieSlots.Open(kMovieNoCdPath, path, &info, &error)) return;
    void* frame = nullptr;
    uint32_t code = 0;
    if (FrontendMovieSlots.NextFrame(&frame, &code) && frame != nullptr) {
        *word = Ptr32_FromPointer(frame);
    } else {
        Log_Write("FrontendMissionBriefingPage_Initialize: briefing movie gave no frame (end code %u)", code);
    }
}

// The briefing text's content size is its measure at the block's width plus
// 6 pixels each way; the scroll box is laid out again and scrolled to the top.
void layOutText(UiNode* root) {
    auto* block = reinterpret_cast<UiTextBlock*>(at(root, kBriefingTextBlock));
    const uint64_t size = RichText_BeginStream(block->textFlags, TextResource_Get(block->text), block->wrapWidth);
    block->node.rightOffset = static_cast<int32_t>(static_cast<uint32_t>(size)) + 6;
    block->node.bottomOffset = static_cast<int32_t>(size >> 32) + 6;
    UiNode* box = at(root, kBriefingScrollBox);
    UiNode_CallLayout(box);
    UiScrollList* list = UiScrollList_Of(box);
    list->scrollX = list->scrollY = 0;
    UiScrollList_ApplyScroll(box);
}

}  // namespace

void FrontendLevelTitle_Bind(uint32_t levelNumber, uint32_t pageTitle) {
    char16_t* title = TextResource_Get(kLevelTitleTextBase + levelNumber);
    if (title != nullptr && title != EmptyText && RichText_IsCommand(title[0]) && RichText_Code(title[0]) <= 3) {
        title[0] = 0x8000;
    }
    RichText_BindPlaceholder(0, title, TextResource_Get(pageTitle));
}

void MissionBriefingPage_Release(UiNode* root) {
    if (FrontendMovieSlots.Close != nullptr) FrontendMovieSlots.Close();
    if (root != nullptr) *wordAt(root, kFrontendMovieWord) = 0;
}

void MissionBriefingPage_ResetMessages() { speedLogged = recordLogged = movieNumberLogged = false; }

void FrontendMissionBriefingPage_Initialize(UiNode* root) {
    if (root == nullptr) return;
    const bool client = NetMode_IsClient(), host = NetMode_IsHost();
    if (!client) {
        // The strength slider starts from the stored percent, and the game
        // from what it shows: the host sends it to every peer (a local game
        // takes it at once). A client's slider shows what the host sends.
        uint32_t stored = 0;
        const uint32_t percent = Lobby_StoredComputerPercent(&stored);
        if (percent != stored && !speedLogged) {
            speedLogged = true;
            Log_Write("FrontendMissionBriefingPage_Initialize: speed_percent %u outside %u..%u, %u used", stored,
                      kComputerPercentMinimum, kComputerPercentMaximum, percent);
        }
        reinterpret_cast<UiSlider*>(at(root, kBriefingComputerSlider))->value = static_cast<int32_t>(percent);
        FrontendCommand_Send<LobbyCommand_SetComputerLevel>(0, 0, percent);
    }
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(kBriefingMainPage, stack);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }

    const auto* level = static_cast<const LevelImage*>(FrontendLevelImage);
    const uint32_t number = level != nullptr ? level->levelNumber : 0;
    const uint32_t faction = LobbyPlayers[localRecord()].faction;
    reinterpret_cast<UiTextBlock*>(at(root, kBriefingTextBlock))->text = kBriefingTextBase + 16 * number + faction;
    FrontendLevelTitle_Bind(number, kBriefingTitleText);
    openMovie(root, number);

    // The start controls.
    const bool campaign = FrontendCampaignRecord != nullptr, prepared = FrontendLevelPrepared != 0;
    // Back (a client's Leave) and discard share their place: one of them is
    // always there, so that every player has a way out.
    const bool start = !campaign && !prepared;
    const bool discard = campaign || prepared;
    show(at(root, kBriefingStart), start);
    reinterpret_cast<UiLabel*>(at(root, kBriefingStart))->text = client ? kNetPageLeaveText : kFrontendBackText;
    show(at(root, kBriefingDiscard), discard);
    reinterpret_cast<UiLabel*>(at(root, kBriefingDiscard))->text = client ? kNetPageLeaveText : kFrontendBackText;
    show(at(root, kBriefingThird), false);
    const uint32_t players = LobbyPlayers_Used();
    enable(at(root, kBriefingReady), !(host && players > 1));
    for (uint32_t i = 0; i < players; ++i) LobbyPlayers[i].syncArrivals = 0;

    layOutText(root);

    // The computer level: offered on a campaign's first level (or outside a
    // campaign) while a playable faction has no player.
    UiNode_CallById(kUiSlotEnableById, kBriefingActionComputerLevel, root);
    if (client) UiNode_CallById(kUiSlotDisableById, kBriefingActionComputerLevel, root);
    uint32_t free = 0;
    for (uint32_t f = 1; f <= 7; ++f) {
        if (Factions.playState[f] != 1) continue;
        bool taken = false;
        for (uint32_t i = 0; i < players; ++i) taken = taken || LobbyPlayers[i].faction == f;
        free += taken ? 0 : 1;
    }
    const CampaignRecordHeader* header = campaignHeader();
    const bool laterLevel = campaign && (header == nullptr || header->currentLevel != header->firstLevel);
    UiNode* label = at(root, kBriefingComputerLabel);
    if (laterLevel || free == 0) {
        enable(label, false);
        UiNode_CallById(kUiSlotDisableById, kBriefingActionComputerLevel, root);
    } else {
        enable(label, true);
    }
    UiNode_Invalidate(root);
}

void MissionBriefingPage_BuildTemplate(uint8_t* bytes) {
    Page p{bytes};
    UiNode* window = p.place(kBriefingPage, &UiPanelClass, kFrontendMainStack,
                             {-kWindowWidth / 2, -kWindowHeight / 2, kWindowWidth / 2, kWindowHeight / 2});
    window->leftFraction = window->topFraction = window->rightFraction = window->bottomFraction = kHalf;
    window->kindFlags = kUiPanelBackground | kUiPanelFrame;

    p.label(kBriefingTitle, &UiLabelClass, kBriefingPage, {kMargin, 14, kWindowWidth - kMargin, 34},
            kBriefingTitleText, kUiLabelCentre);
    UiNode* picture = p.picture(kBriefingMoviePicture, kBriefingPage, {kMargin, kMovieTop, kMovieRight, kMovieBottom});
    picture->kindFlags = kUiPictureScaled;
    // The scroll box beside the movie and its text block, whose right and
    // bottom offsets are the content's size.
    p.place(kBriefingScrollBox, &UiScrollListClass, kBriefingPage,
            {kMovieRight + 12, kMovieTop, kWindowWidth - kMargin, kMovieBottom});
    // The block keeps its wrap width: drawn without the flag it takes its
    // node's width (the content's), and each later opening would wrap the
    // text wider.
    UiNode* block = p.place(kBriefingTextBlock, &UiTextBlockClass, kBriefingScrollBox, {0, 0, 0, 0});
    block->kindFlags |= kUiTextBlockKeepWrap;
    reinterpret_cast<UiTextBlock*>(block)->wrapWidth = kWindowWidth - kMargin - kMovieRight - 12 - 24;
    reinterpret_cast<UiTextBlock*>(block)->text = kBriefingTextBase;
    p.chain(kBriefingScrollBox, {kBriefingTextBlock});

    p.label(kBriefingComputerLabel, &UiLabelClass, kBriefingPage, {kMargin, 304, 200, 324}, kFactionPresentText, 0);
    auto* computer = reinterpret_cast<UiSlider*>(
        p.place(kBriefingComputerSlider, &UiSliderClass, kBriefingPage, {210, 300, 460, 322}));
    *computer = UiSlider{computer->node, kComputerPercentMinimum, kComputerPercentMaximum, kComputerPercentDefault,
                         1, kBriefingActionComputerLevel, 0};

    // Start and discard, both captioned Back, are never shown together: they
    // share the bottom-left place, so that Back stands in one spot on every
    // visit (before a game and after it).
    p.button(kBriefingStart, &UiPushButtonClass, kBriefingPage,
             {kMargin, kButtonTop, kMargin + kButtonWidth, kButtonBottom}, kBriefingActionStart, kFrontendBackText,
             kUiButtonCancel | kHidden);
    p.button(kBriefingDiscard, &UiPushButtonClass, kBriefingPage,
             {kMargin, kButtonTop, kMargin + kButtonWidth, kButtonBottom}, kBriefingActionDiscard, kFrontendBackText,
             kUiButtonCancel | kHidden);
    p.button(kBriefingThird, &UiPushButtonClass, kBriefingPage,
             {3 * kMargin + 2 * kButtonWidth, kButtonTop, 3 * (kMargin + kButtonWidth), kButtonBottom},
             kBriefingActionThird, kFrontendBackText, kHidden);
    p.button(kBriefingReady, &UiPushButtonClass, kBriefingPage,
             {kWindowWidth - kMargin - kButtonWidth, kButtonTop, kWindowWidth - kMargin, kButtonBottom},
             kBriefingActionReady, kFrontendStartText, kUiButtonDefault);
    for (uint32_t b : {kBriefingStart, kBriefingDiscard, kBriefingThird}) p.at(b)->state |= kUiDisabled;

    p.chain(kBriefingPage, {kBriefingTitle, kBriefingMoviePicture, kBriefingScrollBox, kBriefingComputerLabel,
                            kBriefingComputerSlider, kBriefingStart, kBriefingDiscard, kBriefingThird,
                            kBriefingReady});
    // The window is page 12's head; the main stack's chain of heads is its own.
    window->nextSibling = kUiNone;
}

// A client's button (Leave, before a game and after it) leaves the session
// for that client alone: the host and the other clients stay on their
// briefing and go on without it. True when it left.
static bool clientLeaves() {
    if (!NetMode_IsClient()) return false;
    MissionBriefingPage_Release(FrontendRoot);
    NetGamePage_LeaveByPlayer("the briefing's Leave");
    return true;
}

void MissionBriefingPage_Back(UiNode* node) {
    // The host and a local player take every peer back to the menu.
    if (!clientLeaves()) Lobby_SendStartSession(node);
}

void MissionBriefingPage_Discard(UiNode* node) {
    // Only the host's (or a local player's) discard ends the level for everybody.
    if (!clientLeaves()) Lobby_SendDiscardBundle(node);
}

void MissionBriefingPage_FillActionPage(uint32_t* page) {
    auto put = [page](uint32_t id, void (*handler)(UiNode*)) {
        page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
    };
    put(kBriefingActionStart, MissionBriefingPage_Back);
    put(kBriefingActionDiscard, MissionBriefingPage_Discard);
    put(kBriefingActionReady, Lobby_PressStart);
}
