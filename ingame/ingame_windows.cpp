// The windows over the game view and the end-of-level pages.
//
// In order: the window stack with the pause a window holds in a local game;
// the end movie's skip and the results page; the objectives window with its
// tabs; the upgrade page's toggle; the quit window; and the one entry that
// runs these handlers and the options window's by action id.
//
// The pause: opening a window in a local game sets 0x4001 (and 0x400 when
// the game was paused) unless a window holds the pause already (0x4000), so
// nested windows keep the state the first one saved. Closing gives the pause
// back only while a window holds it: a close without one (a leave button, a
// game turned local while its window was open) never resumes a game that
// was paused by the pause key.
#include "ingame/ingame_windows.h"

#include <cstring>

#include "core/settings.h"
#include "data/text_resource.h"
#include "ingame/ingame_commands.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/keys.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "net/commands.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "world/army.h"
#include "world/lobby.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kFlagPaused = 0x1;
constexpr uint32_t kFlagInputBlocked = 0x100;
constexpr uint32_t kFlagEndMovie = 0x800;
constexpr uint32_t kFlagResultsLeft = 0x1000;

// Nodes of the in-game page.
constexpr uint32_t kObjectivesStack = 4260;
constexpr uint32_t kObjectivesClose = 3876;
constexpr uint32_t kObjectivesBoxes[3] = {4352, 4588, 4916};
constexpr uint32_t kBoxTextBlock = 144;  // the text block inside each scroll box
constexpr uint32_t kResultsTabs[3] = {1412, 1508, 1604};
constexpr uint32_t kResultsGraphs = 940;
constexpr uint32_t kResultsModes[2] = {1892, 1988};
constexpr uint32_t kResultsModeWords[4] = {1108, 1232, 1356, 936};
// The objectives text of a level and faction.
constexpr uint32_t kObjectivesTextBase = 0x230017;

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
UiNode* viewOf(uint8_t* root) { return nodeAt(root, kInGameGameView); }
UiNode* windowStack(uint8_t* root) { return nodeAt(root, kInGameWindowStack); }
uint32_t localFaction(uint8_t* root) { return reinterpret_cast<WorldContext*>(root + kInGameGameView)->viewFaction & 7; }

// Checks the node among a group of the page and answers its index (the
// group's checked index when the node is not one of them).
uint32_t checkInGroup(uint8_t* root, UiNode* chosen, const uint32_t* offsets, uint32_t n) {
    UiNode* nodes[3];
    for (uint32_t i = 0; i < n; ++i) nodes[i] = nodeAt(root, offsets[i]);
    UiOptionGroup_Check(n, chosen, nodes);
    return UiOptionGroup_CheckedIndex(n, nodes);
}

// A text block's content size from its text at its width, 6 pixels added in
// each direction; then its scroll box laid out and scrolled to the top.
void sizeObjectivesBox(uint8_t* root, uint32_t boxOffset) {
    UiNode* box = nodeAt(root, boxOffset);
    auto* block = reinterpret_cast<UiTextBlock*>(root + boxOffset + kBoxTextBlock);
    const char16_t* text = TextResource_Get(block->text);
    const uint64_t size = RichText_BeginStream(block->textFlags, text, block->wrapWidth);
    UiNode& n = block->node;
    n.leftFraction = n.topFraction = n.rightFraction = n.bottomFraction = 0;
    n.leftOffset = n.topOffset = 0;
    n.rightOffset = static_cast<int32_t>(static_cast<uint32_t>(size)) + 6;
    n.bottomOffset = static_cast<int32_t>(size >> 32) + 6;
    UiNode_CallLayout(box);
    UiScrollList* list = UiScrollList_Of(box);
    list->scrollX = list->scrollY = 0;
    UiScrollList_ApplyScroll(box);
}

// The third tab (notes) shows only while its page has a text to show: a
// level whose data gives the page no text hides the tab rather than offer
// an empty page. A hidden tab that was checked hands the window to the
// first tab.
void showNotesTabWithText(uint8_t* root) {
    const auto* notes = reinterpret_cast<UiTextBlock*>(root + kObjectivesBoxes[2] + kBoxTextBlock);
    const bool given = notes->text != 0 && notes->text != kTextIdNone;  // 0: error 0, no text of its own
    const char16_t* text = given ? TextResource_Get(notes->text) : nullptr;
    UiNode* rootNode = reinterpret_cast<UiNode*>(root);
    if (text != nullptr && text[0] != 0) {
        UiNodes_EnableById(0x1023, rootNode);
        return;
    }
    UiNodes_DisableById(0x1023, rootNode);
    UiNode* tabs[3];
    for (uint32_t i = 0; i < 3; ++i) tabs[i] = nodeAt(root, InGame_ObjectivesTab(i));
    if (UiOptionGroup_CheckedIndex(3, tabs) == 2) {
        UiOptionGroup_Check(3, tabs[0], tabs);
        UiPageStack_ShowPage(0, nodeAt(root, kObjectivesStack));
    }
}

}  // namespace

// The tab of the page the objectives window shows is the marked one (the
// first tab when the stack shows no page of its own yet).
static void markShownObjectivesTab(uint8_t* root) {
    UiNode* tabs[3];
    for (uint32_t i = 0; i < 3; ++i) tabs[i] = nodeAt(root, InGame_ObjectivesTab(i));
    uint32_t page = UiPageStack_CurrentPage(nodeAt(root, kObjectivesStack));
    if (page >= 3) {
        page = 0;
        UiPageStack_ShowPage(0, nodeAt(root, kObjectivesStack));
    }
    UiOptionGroup_Check(3, tabs[page], tabs);
}

void ObjectivesWindow_MarkShownTab() {
    uint8_t* root = InGameWindow_RootOf(nullptr);
    if (root != nullptr && UiPageStack_CurrentPage(windowStack(root)) == kWindowObjectives) markShownObjectivesTab(root);
}

namespace {

// The node a handler takes when the action page gives none.
UiNode* ownNode(uint8_t* root, int id) {
    switch (id) {
    case 0x1003: return nodeAt(root, kInGameOptionsButton);
    case 0x101C: return nodeAt(root, kResultsTabs[0]);
    case 0x101F: return nodeAt(root, kInGameObjectivesButton);
    case 0x1020: return nodeAt(root, kObjectivesClose);
    case 0x1021: return nodeAt(root, InGame_ObjectivesTab(0));
    case 0x1022: return nodeAt(root, InGame_ObjectivesTab(1));
    case 0x1023: return nodeAt(root, InGame_ObjectivesTab(2));
    case 0x1026: return nodeAt(root, kResultsModes[0]);
    case 0x1200: return nodeAt(root, kInGameQuitButton);
    default: return reinterpret_cast<UiNode*>(root);
    }
}

}  // namespace

// --- the window stack and its pause ---

uint8_t* InGameWindow_RootOf(const UiNode* node) {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr || reinterpret_cast<const UiNode*>(root)->classTable == 0) return nullptr;
    (void)node;
    return root;
}

void InGameWindow_Open(uint8_t* root, uint32_t page) {
    // The key bindings overlay belongs to the objectives window, whose tab
    // opens it: a window opened in its place takes it along.
    KeyBindingsOverlay_CloseIfOpen();
    UiNode* view = viewOf(root);
    view->state |= kUiDisabled;
    UiFocus_Withdraw(view);
    UiFocus_WithdrawFromSubtree(view);
    UiPageStack_ShowPage(page, windowStack(root));
    if (!NetMode_Networked() && (GameFlagWord & kFlagWindowHoldsPause) == 0) {
        const uint32_t before = (GameFlagWord & kFlagPaused) != 0 ? kFlagWindowPausedBefore : 0;
        GameFlagWord |= kFlagWindowHoldsPause | kFlagPaused | before;
    }
}

void InGameWindow_Close(uint8_t* root) {
    KeyBindingsOverlay_CloseIfOpen();
    UiPageStack_ShowPage(kWindowNone, windowStack(root));
    viewOf(root)->state &= ~kUiDisabled;
    // The view takes the keys again (unless something else holds the focus).
    UiFocus_Offer(viewOf(root));
    if (NetMode_Networked() || (GameFlagWord & kFlagWindowHoldsPause) == 0) return;
    if ((GameFlagWord & kFlagWindowPausedBefore) != 0) {
        GameFlagWord &= ~(kFlagWindowHoldsPause | kFlagWindowPausedBefore);
    } else {
        GameFlagWord &= ~(kFlagWindowHoldsPause | kFlagPaused);
    }
}

void InGamePages_Show(uint32_t page) {
    if (uint8_t* root = InGameWindow_RootOf(nullptr); root != nullptr) UiPageStack_ShowPage(page, windowStack(root));
}

// --- end movie and results page ---

void EndMovie_SkipClick(UiNode*) { NetCommand_IssueInGame<SessionCommand_ChangeGameFlags>(0, 0, kFlagEndMovie); }

void ResultsPage_ContinueClick(UiNode*) {
    // A client reports itself ready to the host; the host (through the
    // command path) and a local game set the flag that ends the results loop.
    if (NetMode_IsClient()) {
        NetCommandQueue_PushInGame(0x470, 0, 0, 0);
        return;
    }
    NetCommand_IssueInGame<SessionCommand_ChangeGameFlags>(0, kFlagResultsLeft, 0);
}

void GameViewWidget_SetEnabled(uint32_t id, bool enabled) {
    uint8_t* root = InGameWindow_RootOf(nullptr);
    if (root == nullptr) return;
    UiNode_CallById(enabled ? kUiSlotEnableById : kUiSlotDisableById, id, reinterpret_cast<UiNode*>(root));
}

void ResultsPage_GraphTabClick(UiNode* tab) {
    uint8_t* root = InGameWindow_RootOf(tab);
    if (root == nullptr) return;
    const uint32_t index = checkInGroup(root, tab, kResultsTabs, 3);
    if (index < 3) UiPageStack_ShowPage(index, nodeAt(root, kResultsGraphs));
}

void ResultsPage_GraphModeClick(UiNode* option) {
    uint8_t* root = InGameWindow_RootOf(option);
    if (root == nullptr) return;
    const uint32_t mode = checkInGroup(root, option, kResultsModes, 2);
    if (mode >= 2) return;
    for (uint32_t offset : kResultsModeWords) std::memcpy(root + offset, &mode, 4);
}

// --- objectives window ---

void ObjectivesWindow_Toggle(UiNode* button) {
    uint8_t* root = InGameWindow_RootOf(button);
    if (root == nullptr) return;
    if (button == nullptr) button = nodeAt(root, kInGameObjectivesButton);
    if (UiButton_IsChecked(button) == 0) {
        InGameWindow_Close(root);
        return;
    }
    UiButton_SetChecked(0, nodeAt(root, kInGameOptionsButton));
    const uint32_t level = LevelRecord != nullptr ? LevelRecord->levelNumber : 0;
    const uint32_t text = kObjectivesTextBase + 16 * level + localFaction(root);
    reinterpret_cast<UiTextBlock*>(root + kObjectivesBoxes[0] + kBoxTextBlock)->text = text;
    // Open first (the view disabled, page 8 shown and laid out), then size
    // the boxes' contents.
    InGameWindow_Open(root, kWindowObjectives);
    for (uint32_t box : kObjectivesBoxes) sizeObjectivesBox(root, box);
    markShownObjectivesTab(root);
    showNotesTabWithText(root);
}

void ObjectivesWindow_CloseClick(UiNode* node) {
    uint8_t* root = InGameWindow_RootOf(node);
    if (root == nullptr) return;
    UiNode* button = nodeAt(root, kInGameObjectivesButton);
    UiButton_SetChecked(0, button);
    InGameOptionsPage_Refresh(button);
}

// The first and third tabs show their pages: the key bindings overlay that
// the second tab opened over the pages goes.
void ObjectivesTabs_FirstClick(UiNode* tab) {
    KeyBindingsOverlay_CloseIfOpen();
    InGameMenu_SelectFirstTab(tab);
}

void ObjectivesTabs_ThirdClick(UiNode* tab) {
    KeyBindingsOverlay_CloseIfOpen();
    InGameMenu_SelectThirdTab(tab);
}

void ObjectivesTabs_SecondClick(UiNode* tab) {
    uint8_t* root = InGameWindow_RootOf(tab);
    if (root == nullptr) return;
    UiNode* tabs[3];
    for (uint32_t i = 0; i < 3; ++i) tabs[i] = nodeAt(root, InGame_ObjectivesTab(i));
    if (OriginalMode_IsOff()) {
        // The overlay shows over the first page; the Keys tab stays marked
        // while it shows, so that the objectives tab takes a press (its
        // close marks the shown page's tab again).
        UiPageStack_ShowPage(0, nodeAt(root, kObjectivesStack));
        KeyBindingsOverlay_Open(tab != nullptr ? tab : tabs[1]);
        UiOptionGroup_Check(3, tabs[1], tabs);
        return;
    }
    UiOptionGroup_Check(3, tabs[1], tabs);
    UiPageStack_ShowPage(1, nodeAt(root, kObjectivesStack));
}

// --- upgrade page ---

void UpgradePage_Toggle(UiNode* node) {
    uint8_t* root = InGameWindow_RootOf(node);
    if (root == nullptr || (GameFlagWord & (kFlagPaused | kFlagInputBlocked)) != 0) return;
    viewOf(root)->state &= ~kUiDisabled;
    if (UiPageStack_CurrentPage(windowStack(root)) == kWindowUpgrade) {
        UiPageStack_ShowPage(kWindowNone, windowStack(root));
        UiFocus_Offer(viewOf(root));
        return;
    }
    UiPageStack_ShowPage(kWindowUpgrade, windowStack(root));
    Army* army = Selection_First();
    ModelRuntime* runtime = army != nullptr ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : nullptr;
    if (runtime == nullptr) return;
    UpgradePage_Refresh(reinterpret_cast<WorldContext*>(root + kInGameGameView));
    const auto reference = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(runtime) - ModelRuntimePoolOrigin);
    NetCommand_IssueInGame<BuildingCommand_PickForUpgrade>(0, 0, reference);
}

// --- quit window ---

void QuitWindow_Open(UiNode* node) {
    uint8_t* root = InGameWindow_RootOf(node);
    if (root == nullptr) return;
    UiPageStack_ShowPage(kWindowQuit, windowStack(root));
    UiNode* rootNode = reinterpret_cast<UiNode*>(root);
    // A network game cannot be ended for all from here, only left; a local
    // game has no network game to leave (leaving it would drop the game
    // without its results).
    if (NetMode_Networked()) {
        UiNodes_DisableById(0x1027, rootNode);
        UiNodes_EnableById(0x101D, rootNode);
    } else {
        UiNodes_EnableById(0x1027, rootNode);
        UiNodes_DisableById(0x101D, rootNode);
    }
    if ((GameFlagWord & kFlagInputBlocked) != 0) {
        UiNodes_DisableById(0x101E, rootNode);
    } else {
        UiNodes_EnableById(0x101E, rootNode);
    }
}

// --- the entry by id ---

bool InGameWindows_Handle(int id, UiNode* node) {
    using Handler = void (*)(UiNode*);
    Handler handler = nullptr;
    switch (id) {
    case 0x1003: handler = InGameOptionsPage_Refresh; break;
    case 0x1009: handler = EndMovie_SkipClick; break;
    case 0x1010: handler = UpgradePage_Toggle; break;
    case 0x101B: handler = ResultsPage_ContinueClick; break;
    case 0x101C: handler = ResultsPage_GraphTabClick; break;
    case 0x101F: handler = ObjectivesWindow_Toggle; break;
    case 0x1020: handler = ObjectivesWindow_CloseClick; break;
    case 0x1021: handler = ObjectivesTabs_FirstClick; break;
    case 0x1022: handler = ObjectivesTabs_SecondClick; break;
    case 0x1023: handler = ObjectivesTabs_ThirdClick; break;
    case 0x1026: handler = ResultsPage_GraphModeClick; break;
    default:
        if (id >= 0x1200 && id <= 0x121B) {
            const uint32_t address = InGameOptionsPage_CallbackTable()[id & 0xFF];
            handler = address == 0 ? nullptr : reinterpret_cast<Handler>(static_cast<uintptr_t>(address));
            if (handler == nullptr) return false;
            break;
        }
        return false;
    }
    uint8_t* root = InGameWindow_RootOf(node);
    if (root == nullptr) return true;
    handler(node != nullptr ? node : ownNode(root, id));
    return true;
}
