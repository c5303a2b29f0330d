// In-game key dispatch and key tables.
//
// In order: the default rows of both tables and their fills; the in-game
// command keys (the page's key fallback); the unit-orders keys (the game
// view's key hook) with the camera jumps and the cheat keys; the alert jumps;
// the info line; the key-bindings overlay.
//
// Keys change shared game state only through the command senders (queued in
// a network game, run for the local player in a local one). The exceptions
// are the cheat keys, which act only in a local game: a cheat bit restored
// from a savegame into a network game would otherwise change one peer alone.
#include "ingame/keys.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "data/asset_common.h"
#include "data/screenshot.h"
#include "ingame/game_speed.h"
#include "ingame/chat.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/objectives_overlay.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/ingame_commands.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "render/camera.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/key_bindings_panel.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
constexpr uint32_t kKeyOne = 0x30031;
constexpr uint32_t letter(char c) { return 0x30000u + static_cast<uint8_t>(c); }

// Game flag bits the keys read or toggle.
constexpr uint32_t kFlagInputBlocked = 0x101;
constexpr uint32_t kFlagCheatMode = 0x40000;

// View node bits (state and kind flags).
constexpr uint32_t kViewDisabled = 0x08;
constexpr uint32_t kViewCameraLocked = 0x10;
constexpr uint32_t kViewFreeCamera = 0x40000;


const KeyCommandRow kInGameDefaults[kInGameKeyDefaultRows] = {
    {letter('q'), kAlt, 1},         {0x10001, 0, 2},           {letter('c'), 0, 3},
    {0x10000, 0, 4},                {0x20001, 0, 5},           {0x20002, 0, 6},
    {0x20004, kAlt, 7},             {letter('p'), 0, 8},       {letter('g'), kAlt, 9},
    {letter('g'), 0, 10},           {0x10002, 0, 11},          {letter('p'), kAlt, 12},
    {letter('x'), kCtrl | kAlt, 13}, {letter('e'), kCtrl | kAlt, 14}, {letter('z'), kCtrl | kAlt, 15},
};

// The unit-orders defaults: the four control-group actions on 1..8 with
// their modifier sets, then one row per further key.
struct UiDefaults {
    KeyCommandRow rows[kInGameUiKeyDefaultRows];
    UiDefaults() : rows{} {
        uint32_t n = 0;
        const KeyCommandRow groups[6] = {{kKeyOne, 0, 1},    {kKeyOne, kShift, 2},         {kKeyOne, kCtrl, 3},
                                         {kKeyOne, kAlt, 3}, {kKeyOne, kCtrl | kShift, 4}, {kKeyOne, kAlt | kShift, 4}};
        for (const KeyCommandRow& group : groups) {
            for (uint32_t i = 0; i < 8; ++i) rows[n++] = {group.key + i, group.modifiers, group.action};
        }
        const KeyCommandRow singles[16] = {
            {0x20, 0, 5},           {0x10003, 0, 6},           {0x20, kAlt, 7},           {0x10015, 0, 8},
            {letter('b'), 0, 9},    {letter('s'), 0, 10},      {letter('s'), kShift | kAlt, 10},
            {letter('s'), kShift, 11}, {letter('s'), kAlt, 12}, {letter('f'), 0, 13},     {letter('a'), 0, 14},
            {letter('d'), kAlt, 15}, {letter('c'), kAlt, 16},  {letter('o'), 0, 17},      {letter('v'), kCtrl | kAlt, 18},
            {letter('i'), kCtrl, 19},
        };
        for (const KeyCommandRow& row : singles) rows[n++] = row;
    }
};
const UiDefaults kUiDefaults;

uint8_t* rootBytes(UiNode* root) { return reinterpret_cast<uint8_t*>(root); }
UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
uint32_t& wordAt(uint8_t* root, uint32_t offset) { return *reinterpret_cast<uint32_t*>(root + offset); }
UiNode* viewOf(uint8_t* root) { return nodeAt(root, kInGameGameView); }
WorldContext* worldOf(uint8_t* root) { return reinterpret_cast<WorldContext*>(root + kInGameGameView); }
uint32_t localFaction(uint8_t* root) { return worldOf(root)->viewFaction & 7; }
FieldGridHeader* gridOf(uint8_t* root) { return Ptr32_ToPointer<FieldGridHeader>(worldOf(root)->fieldGrid); }

// --- in-game command keys ---

// An edit field's cursor, selection and text emptied.
void clearEditField(UiNode* node) {
    auto* field = reinterpret_cast<UiEditField*>(node);
    field->caret = field->selectionStart = field->selectionEnd = 0;
    std::memset(reinterpret_cast<uint8_t*>(node) + sizeof(UiEditField), 0, 96);
    UiEditField_UpdateHasText(field);
}

// The chat recipients' option group read again: the checked option's list is
// shown afresh (factions, players or everybody).
void rereadRecipients(uint8_t* root) {
    UiNode* options[3] = {nodeAt(root, kChatOptionFactions), nodeAt(root, kChatOptionPlayers),
                          nodeAt(root, kChatOptionEverybody)};
    UiNode* checked = nullptr;
    uint32_t index = 0;
    if (UiOptionGroup_FindChecked(&checked, &index, 3, options) == 0) return;
    if (index == 0) {
        ChatPanel_ShowFactionRecipients(checked);
    } else if (index == 1) {
        ChatPanel_ShowPlayerRecipients(checked);
    } else {
        ChatPanel_ShowAllRecipients(checked);
    }
}

void openChatLine(uint8_t* root) {
    UiPageStack_ShowPage(1, nodeAt(root, kInGameChatLineStack));
    UiNode* field = nodeAt(root, kInGameChatInput);
    clearEditField(field);
    if (NetMode_Networked()) rereadRecipients(root);
    UiFocus_Set(field);
}

void toggleMessageWindow(uint8_t* root) {
    if (!NetMode_Networked()) return;
    UiNode* stack = nodeAt(root, kInGameWindowStack);
    UiNode* view = viewOf(root);
    if (UiPageStack_CurrentPage(stack) == 1) {
        UiPageStack_ShowPage(0, stack);
        view->state &= ~kViewDisabled;
        return;
    }
    UiPageStack_ShowPage(1, stack);
    view->state |= kViewDisabled;
    UiFocus_Withdraw(view);
    UiFocus_WithdrawFromSubtree(view);
    clearEditField(nodeAt(root, kChatPanelField));
    rereadRecipients(root);
}

// The options button pressed: checked, and its callback (the options page) run.
UiNode* pressOptions(uint8_t* root) {
    UiNode* button = nodeAt(root, kInGameOptionsButton);
    UiButton_SetChecked(1, button);
    InGameOptionsPage_Refresh(button);
    return button;
}

// Tab: the side panel hidden when it shows, shown when it is hidden, as the
// options window's side-panel box does it.
void toggleSidePanel(uint8_t* root) {
    InGameOptions_SetSidePanelHidden(root, UiPageStack_CurrentPage(nodeAt(root, kInGamePanelStack)) == 0);
}

// The page head of a stack's page, or null.
UiNode* pageHead(UiNode* stack, uint32_t page) {
    return page < UiPageStack_Count(stack) ? UiNode_At(UiPageStack_Heads(stack)[page]) : nullptr;
}

// Esc over an open window closes it the way its own close button does: the
// options window through the unchecked options button, the objectives window
// through its close, the upgrade page through its close (which gives the
// building back its research), the chat window through its close. The
// pages the options window opens (graphics, sound, the save page and the
// quit window) go back one page, to the options window, as their back
// buttons do. True when a window (or the chat line) was open.
// True when the chat line or a window over the game view shows.
bool windowShown(uint8_t* root) {
    return UiPageStack_CurrentPage(nodeAt(root, kInGameChatLineStack)) == 1 ||
           UiPageStack_CurrentPage(nodeAt(root, kInGameWindowStack)) != kWindowNone;
}

bool closeShownWindow(uint8_t* root) {
    UiNode* line = nodeAt(root, kInGameChatLineStack);
    if (UiPageStack_CurrentPage(line) == 1) {
        UiPageStack_ShowPage(0, line);
        return true;
    }
    UiNode* stack = nodeAt(root, kInGameWindowStack);
    UiNode* shown = pageHead(stack, UiPageStack_CurrentPage(stack));
    switch (UiPageStack_CurrentPage(stack)) {
    case kWindowNone:
        return false;
    case 1:
        ChatPanel_Close(shown);
        return true;
    case kWindowUpgrade:
        UpgradePage_StartClick(shown);
        return true;
    case kWindowObjectives:
        ObjectivesWindow_CloseClick(shown);
        return true;
    case kWindowGraphics:
    case kWindowSound:
    case kWindowSave:
    case kWindowQuit:
        pressOptions(root);
        return true;
    default: {
        UiNode* button = nodeAt(root, kInGameOptionsButton);
        UiButton_SetChecked(0, button);
        InGameOptionsPage_Refresh(button);
        // A page the options button does not hold closes all the same.
        if (UiPageStack_CurrentPage(stack) != kWindowNone) InGameWindow_Close(root);
        return true;
    }
    }
}


// Cheat keys 13..15: only with the cheat mode on and in a local game.
void cheat(uint32_t action, uint8_t* root) {
    if ((GameFlagWord & kFlagCheatMode) == 0 || NetMode_Networked()) return;
    FactionRecord& faction = Factions.records[localFaction(root)];
    if (action == 13) {
        faction.stockA += 16000;
    } else if (action == 14) {
        faction.freeEnergy += 1600;
        faction.generatorCapacity += 1600;
    } else {
        GameFlagWord ^= kGameFlagFastProduction;
    }
}

// --- unit-orders keys ---

// The view's camera onto a point, keeping yaw, pitch and distance.
void cameraOnto(UiNode* view, int32_t x, int32_t y, int32_t z) { Camera_OrbitToPoint(x, y, z, view); }

// The army and runtime of a root world object of the view's list; null for
// other objects.
Army* armyOfObject(const WorldObject* object, ModelRuntime** runtimeOut) {
    if (object->kind != kObjectModelNode) return nullptr;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    if (runtime == nullptr || runtime->root != Ptr32_FromPointer(object)) return nullptr;
    if (runtimeOut != nullptr) *runtimeOut = runtime;
    return Ptr32_ToPointer<Army>(runtime->army);
}

// The first own root object for which `accept` holds, or null.
template <class Accept>
WorldObject* firstOwnObject(uint8_t* root, Accept accept) {
    const uint32_t faction = localFaction(root);
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(worldOf(root)->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        ModelRuntime* runtime = nullptr;
        const Army* army = armyOfObject(object, &runtime);
        if (army != nullptr && army->faction == faction && accept(object, runtime)) return object;
    }
    return nullptr;
}

void cameraOntoHeadquarters(uint8_t* root) {
    WorldObject* hq = firstOwnObject(root, [](const WorldObject*, const ModelRuntime* runtime) {
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        return definition != nullptr && AssetBytes_Get32(definition, 76) == 11;
    });
    if (hq != nullptr) cameraOnto(viewOf(root), hq->matrix.m[9], hq->matrix.m[10], hq->matrix.m[11]);
}

// The node of the subtree (root first, tree order) whose action id is `id`.
UiNode* findById(UiNode* node, uint32_t id, uint32_t depth = 0) {
    if (node == nullptr || depth > 64) return nullptr;
    if (*reinterpret_cast<const uint32_t*>(reinterpret_cast<uint8_t*>(node) + 80) == id) return node;
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        if (UiNode* found = findById(child, id, depth + 1)) return found;
    }
    return nullptr;
}

// The upgrade key: only while the view is enabled and the selection info
// shows one own army (page 1), whose upgrade button clicks as it toggles.
void upgradeKey(uint8_t* root) {
    UiNode* view = viewOf(root);
    UiNode* info = nodeAt(root, kInGameInfoStack);
    if ((view->state & kViewDisabled) != 0 || UiPageStack_CurrentPage(info) != 1) return;
    UiNode* button = findById(pageHead(info, 1), 0x1010);
    if (button != nullptr) UiButton_Click(button);
    UpgradePage_Toggle(button != nullptr ? button : view);
}

void occupancyCheat(uint8_t* root) {
    if (NetMode_Networked() || (GameFlagWord & kFlagCheatMode) == 0) return;
    const bool wasSet = (GameFlagWord & kGameFlagMapRevealed) != 0;
    GameFlagWord ^= kGameFlagMapRevealed;
    FieldGridHeader* grid = gridOf(root);
    if (grid == nullptr) return;
    const uint32_t faction = localFaction(root);
    if (wasSet) {
        FieldVisibility_HideAll(faction, grid);
    } else {
        FieldVisibility_RevealAll(faction, grid);
    }
    FieldVisibility_ResetDisplay(faction, grid);
}

bool movesListSelection(uint32_t key) {
    return key == kUiKeyUp || key == kUiKeyDown || key == kUiKeyPageUp || key == kUiKeyPageDown || key == kUiKeyHome ||
           key == kUiKeyEnd;
}

// --- overlay ---

UiNode overlayNode;
bool overlayOpen = false;
uint32_t overlayFocusBefore = kUiNone;

// The overlay's place. Over the objectives window (whose tab opens it) it
// takes the room of the window's pages: inside the window's frame, below
// its tab row and above its close button, so that the tabs and the close
// button stay in reach. Else it lies inside the game view's stack (clear of
// the side panel) and the screen, with a margin of 8 pixels, at most
// 632 x 334, centred on the view.
struct OverlayPlace {
    int32_t left, top, width, height;
};
OverlayPlace overlayPlace(uint8_t* bytes, const UiNode* root) {
    if (UiPageStack_CurrentPage(nodeAt(bytes, kInGameWindowStack)) == kWindowObjectives) {
        const UiNode* pages = nodeAt(bytes, kObjectivesPages);
        const int32_t left = std::max(pages->left, root->left), right = std::min(pages->right, root->right);
        const int32_t top = std::max(pages->top, root->top), bottom = std::min(pages->bottom, root->bottom);
        return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    constexpr int32_t kMargin = 8, kMostWidth = 632, kMostHeight = 334;
    const UiNode* stack = nodeAt(bytes, kInGameGameViewStack);
    const int32_t left = std::max(stack->left, root->left) + kMargin, right = std::min(stack->right, root->right) - kMargin;
    const int32_t top = std::max(stack->top, root->top) + kMargin;
    const int32_t bottom = std::min(stack->bottom, root->bottom) - kMargin;
    OverlayPlace place{};
    place.width = std::clamp(right - left, 0, kMostWidth);
    place.height = std::clamp(bottom - top, 0, kMostHeight);
    place.left = left + (right - left - place.width) / 2;
    place.top = top + (bottom - top - place.height) / 2;
    return place;
}

bool inSubtree(uint32_t link, const UiNode* top) {
    for (UiNode* node = UiNode_At(link); node != nullptr; node = UiNode_At(node->parent)) {
        if (node == top) return true;
        if (node->parent == 0) break;
    }
    return false;
}

}  // namespace

KeyCommandRow InGameKeyTable[kInGameKeyCapacity + 1];
KeyCommandRow InGameUiKeyTable[kInGameUiKeyCapacity + 1];
// Until the first registration the tables hold their default rows.
static void fillDefaults(const KeyCommandRow* defaults, uint32_t count, KeyCommandRow* table, uint32_t capacity) {
    for (uint32_t i = 0; i < capacity; ++i) table[i] = i < count ? defaults[i] : KeyCommandRow{kKeyCommandUnbound, 0, 0};
    table[capacity] = {0, 0, 0};
}
static const bool keyTablesReady = [] {
    fillDefaults(kInGameDefaults, kInGameKeyDefaultRows, InGameKeyTable, kInGameKeyCapacity);
    fillDefaults(kUiDefaults.rows, kInGameUiKeyDefaultRows, InGameUiKeyTable, kInGameUiKeyCapacity);
    return true;
}();

// The two in-game instances of the key command tables' filling rule.
uint32_t InGameKeys_RegisterBindings() {
    return KeyCommandTable_Fill(0, kInGameDefaults, kInGameKeyDefaultRows, InGameKeyTable, kInGameKeyCapacity);
}
uint32_t InGameUiKeys_RegisterBindings() {
    return KeyCommandTable_Fill(1, kUiDefaults.rows, kInGameUiKeyDefaultRows, InGameUiKeyTable, kInGameUiKeyCapacity);
}

void InGame_DispatchKey(uint32_t modifiers, uint32_t key, UiNode* rootNode) {
    if (overlayOpen || rootNode == nullptr) return;
    uint8_t* root = rootBytes(rootNode);
    // Enter in the save page's name field is the field's: it saves as the
    // save button does (while the name is valid), and never opens the chat
    // line over the window.
    if (key == kUiKeyEnter && modifiers == 0 && UiFocusNode == UiNode_Link(nodeAt(root, kSavePageNameField))) {
        UiNode* save = nodeAt(root, kSavePageSaveButton);
        if ((save->state & kUiDisabled) == 0) UiAction_Enqueue(kSavePageSaveId, save);
        return;
    }
    // The keys that move a list's selection move the save list's while the
    // save page shows (the name field keeps Home and End while it has the
    // focus): the list scrolls to the row they select.
    if (UiPageStack_CurrentPage(nodeAt(root, kInGameWindowStack)) == kWindowSave && movesListSelection(key) &&
        UiNode_CallKey(modifiers, key, nodeAt(root, kSavePageList)) == 0) {
        return;
    }
    const KeyCommandRow* row = KeyCommandTable_Find(InGameKeyTable, modifiers, key, true);
    if (row == nullptr) return;
    switch (row->action) {
    case 1:
        // The host leaves too, as its quit window's Leave does: its clients
        // go on alone.
        NetLockstep_LeaveGame();
        break;
    case 2:
        openChatLine(root);
        break;
    case 3:
        toggleMessageWindow(root);
        break;
    case 4:
        // Esc walks a shown window back (or closes it) only alone: held
        // with Shift (which the table lets through) it opens the options
        // window when none shows and leaves a shown window where it is.
        if (key == kUiKeyEscape && !UiKey_IsEscapeAlone(modifiers, key)) {
            if (!windowShown(root)) pressOptions(root);
        } else if (!closeShownWindow(root)) {
            pressOptions(root);
        }
        break;
    case 5: {
        UiNode* button = nodeAt(root, kInGameObjectivesButton);
        UiButton_SetChecked(1, button);
        ObjectivesWindow_Toggle(button);
        break;
    }
    case 6:
        if (NetMode_Networked()) break;
        pressOptions(root);
        SavePage_Fill(pageHead(nodeAt(root, kInGameWindowStack), 5));
        break;
    case 7:
        pressOptions(root);
        QuitWindow_Open(nodeAt(root, kInGameQuitButton));
        break;
    case 8:
        NetCommand_IssueInGame<SessionCommand_TogglePause>(0, 0, 0);
        break;
    case 9:
    case 10:
        NetCommand_IssueInGame<SessionCommand_ChangeSpeed>(0, 0, row->action == 9 ? 0xFFFFFFFFu : 1u);
        break;
    case 11:
        toggleSidePanel(root);
        break;
    case 12:
        Screenshot_Save();
        break;
    case 13:
    case 14:
    case 15:
        cheat(row->action, root);
        break;
    case 16:
        ObjectivesOverlay_Toggle();
        break;
    default:
        break;
    }
}

uint8_t InGameUi_DispatchKey(uint32_t modifiers, uint32_t key, UiNode* view, uint32_t) {
    const KeyCommandRow* row = KeyCommandTable_Find(InGameUiKeyTable, modifiers, key, false);
    if (row == nullptr) return 1;
    if (InGamePageRoot == nullptr) return 0;
    uint8_t* root = InGamePageRoot;
    if (view == nullptr) view = viewOf(root);
    const uint32_t action = row->action;
    const uint32_t faction = localFaction(root);
    const bool ordersBlocked = (GameFlagWord & kFlagInputBlocked) != 0;
    if (ordersBlocked && ((action >= 1 && action <= 4) || (action >= 10 && action <= 15))) return 0;
    if ((action == 10 || action == 11 || action == 12 || action == 15) && Selection_HasOtherFaction(faction)) return 0;
    switch (action) {
    case 1:
    case 2:
    case 3:
    case 4: {
        // A group key rebound outside the digits names no group 0..7: ignored.
        const uint32_t group = key - kKeyOne;
        if (group > 7) break;
        static const uint32_t kFlags[4] = {0, 2, 1, 3};
        NetCommand_IssueInGame<SelectionCommand_ApplyControlGroup>(faction, kFlags[action - 1], group);
        break;
    }
    case 5:
        AlertJump_Go(view);
        break;
    case 6:
        AlertJump_Back(view);
        break;
    case 7: {
        const int32_t x = static_cast<int32_t>(wordAt(root, kInGameAlertPosition));
        const int32_t y = static_cast<int32_t>(wordAt(root, kInGameAlertPosition + 4));
        if (x == 0 && y == 0) break;
        FixedVector point{};
        FieldGrid_CellPointAt(y, x, gridOf(root), &point);
        cameraOnto(view, point.x, point.y, point.z);
        break;
    }
    case 8: {
        int32_t x = 0, y = 0, z = 0;
        if (Selection_AveragePosition(&x, &y, &z)) cameraOnto(view, x, y, z);
        break;
    }
    case 9:
        cameraOntoHeadquarters(root);
        break;
    case 10:
        NetCommand_IssueStop(0, 0, 0);
        break;
    case 11:
        NetCommand_IssueStopMovement(0, 0, 0);
        break;
    case 12:
        NetCommand_IssueCancelAttack(0, 0, 0);
        break;
    case 13:
        upgradeKey(root);
        break;
    case 14:
        NetCommand_IssueInGame<SelectionCommand_SelectAirports>(0, 0, 0);
        break;
    case 15:
        NetCommand_IssueSelfDestruct(0, 0, 0);
        break;
    case 16:
        view->kindFlags ^= kViewFreeCamera;
        break;
    case 17:
        wordAt(root, kInGameLocalGameWord) ^= 0x08;
        break;
    case 18:
        occupancyCheat(root);
        break;
    case 19:
        InfoLine_Step(nodeAt(root, kInGameInfoLabel));
        break;
    default:
        break;
    }
    return 0;
}

// --- alert jumps ---

void AlertJump_Back(UiNode*) {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr || AlertJump_Mode() != kAlertJumpAtAlert) return;
    UiNode* view = viewOf(root);
    AlertJump_SetMode(kAlertJumpNone);
    view->kindFlags &= ~kViewCameraLocked;
    Camera_RestoreState(view);
}

void AlertJump_Go(UiNode* node) {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    const uint32_t mode = AlertJump_Mode();
    if (mode == kAlertJumpAtAlert) {
        AlertJump_Back(node);
        return;
    }
    if (mode != kAlertJumpOffered) return;
    UiNode* view = viewOf(root);
    if ((view->kindFlags & kViewCameraLocked) == 0) Camera_SaveState(view);
    // Words 2..7 of the last alert: x, y, view value, view word, 0, kind.
    uint32_t last[6];
    AlertList_LastAlert(last);
    const int32_t x = static_cast<int32_t>(last[0]);
    const int32_t y = static_cast<int32_t>(last[1]);
    const uint32_t viewValue = last[2];
    const uint32_t kind = last[5];
    if (kind == 2) {
        WorldObject* building = firstOwnObject(root, [&](const WorldObject* object, const ModelRuntime*) {
            return object->matrix.m[9] == x && object->matrix.m[10] == y;
        });
        if (building != nullptr) {
            ModelRuntime* runtime = nullptr;
            const Army* army = armyOfObject(building, &runtime);
            const auto runtimeRef = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(runtime) - ModelRuntimePoolOrigin);
            NetCommand_IssueInGame<SelectionCommand_SelectBuilding>(0, runtimeRef, SelectionRef_OfArmy(army));
        }
        AlertJump_SetMode(kAlertJumpNone);
        return;
    }
    if (kind == 3) {
        wordAt(root, kInGameAlertPosition) = static_cast<uint32_t>(x);
        wordAt(root, kInGameAlertPosition + 4) = static_cast<uint32_t>(y);
    } else if (kind != 1) {
        return;
    }
    FixedVector point{};
    FieldGrid_CellPointAt(y, x, gridOf(root), &point);
    const CameraRecord* camera = Camera_Of(view);
    Camera_SetOrbit(camera->pitch, viewValue, camera->targetDistance, point.z, point.y, point.x, view);
    AlertJump_SetMode(kAlertJumpAtAlert);
    view->kindFlags &= ~kViewCameraLocked;
}

void InfoLine_Step(UiNode* node) {
    if (node == nullptr) return;
    uint32_t& value = *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(node) + 84);
    value = (value >= kInfoLineFirst && value < kInfoLineLast) ? value + 1 : kInfoLineFirst;
    UiNode_Invalidate(node);
}

// --- key-bindings overlay ---

void KeyBindingsOverlay_Open(UiNode* node) {
    if (overlayOpen) KeyBindingsOverlay_Close();
    if (node == nullptr) return;
    UiNode* root = UiNode_Root(node);
    uint8_t* bytes = rootBytes(root);
    overlayFocusBefore = UiFocusNode;
    overlayNode = UiNode{};
    overlayNode.nextSibling = overlayNode.firstChild = kUiNone;
    overlayNode.parent = UiNode_Link(root);
    overlayNode.classTable = Ptr32_FromPointer(&KeyBindingsOverlayClass);
    const OverlayPlace place = overlayPlace(bytes, root);
    const int32_t width = place.width, height = place.height;
    overlayNode.left = place.left;
    overlayNode.top = place.top;
    overlayNode.right = overlayNode.left + width;
    overlayNode.bottom = overlayNode.top + height;
    overlayNode.width = width;
    overlayNode.height = height;
    // Anchored as placed (offsets from the root, no fractions), so that a
    // layout of the root keeps it where it is.
    overlayNode.leftOffset = overlayNode.left - root->left;
    overlayNode.topOffset = overlayNode.top - root->top;
    overlayNode.rightOffset = overlayNode.right - root->left;
    overlayNode.bottomOffset = overlayNode.bottom - root->top;
    uint32_t* link = &root->firstChild;
    while (*link != kUiNone && *link != 0) link = &UiNode_At(*link)->nextSibling;
    *link = UiNode_Link(&overlayNode);
    overlayOpen = true;
    // The panel fills the overlay: centred on it, half its size to each side.
    KeyBindingsPanel_Attach(&overlayNode, -(width / 2), -(height / 2), width - width / 2, height - height / 2, 7,
                            [](uintptr_t) { KeyBindingsOverlay_Close(); }, 0);
    Log_Write("in-game key bindings overlay: open");
    UiNode_Invalidate(&overlayNode);
}

void KeyBindingsOverlay_Close() {
    if (!overlayOpen) return;
    UiNode* panel = KeyBindingsPanel_Node();
    if (panel != nullptr && panel->parent == UiNode_Link(&overlayNode)) KeyBindingsPanel_DetachIfAttached();
    if (inSubtree(UiCaptureNode, &overlayNode)) UiPointer_ClearCapture();
    const bool focusHere = UiFocusNode == kUiNone || inSubtree(UiFocusNode, &overlayNode);
    if (focusHere && UiFocusNode != kUiNone) UiFocus_Set(nullptr);
    UiNode* root = UiNode_At(overlayNode.parent);
    const uint32_t self = UiNode_Link(&overlayNode);
    for (uint32_t* link = &root->firstChild; *link != kUiNone && *link != 0; link = &UiNode_At(*link)->nextSibling) {
        if (*link == self) {
            *link = overlayNode.nextSibling;
            break;
        }
    }
    overlayOpen = false;
    if (focusHere && overlayFocusBefore != kUiNone) UiFocus_Set(UiNode_At(overlayFocusBefore));
    overlayFocusBefore = kUiNone;
    Log_Write("in-game key bindings overlay: closed");
    // The objectives window's Keys tab gives its mark back to the shown page's.
    ObjectivesWindow_MarkShownTab();
    UiNode_Invalidate(root);
}

void KeyBindingsOverlay_CloseIfOpen() {
    if (overlayOpen) KeyBindingsOverlay_Close();
}

bool KeyBindingsOverlay_IsOpen() { return overlayOpen; }
UiNode* KeyBindingsOverlay_Node() { return overlayOpen ? &overlayNode : nullptr; }

// One child of the root and what lies in it at the point: the child's own
// answer, null when the child does not hold the point (a page stack whose
// shown page does not reach it answers null too).
static UiNode* hitChild(int32_t y, int32_t x, UiNode* child) {
    const bool candidate = (child->state & kUiHitAll) != 0 ||
                           (child->left <= x && x < child->right && child->top <= y && y < child->bottom);
    if (!candidate || (child->state & kUiDisabled) != 0) return nullptr;
    if (UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(child->firstChild))) return hit;
    return UiNode_CallHitTest(y, x, child);
}

UiNode* InGameRoot_HitTest(int32_t y, int32_t x, UiNode* root) {
    UiNode* overlay = KeyBindingsOverlay_Node();
    if (overlay != nullptr && overlay->parent == UiNode_Link(root) && x >= overlay->left && x < overlay->right &&
        y >= overlay->top && y < overlay->bottom) {
        return UiNode_CallHitTest(y, x, overlay);
    }
    // The root's children are drawn in chain order (the game view first, the
    // windows over it, the top stack with the side panel and the results, the
    // chat line last): the point goes to the topmost that holds it.
    UiNode* children[16];
    uint32_t count = 0;
    for (UiNode* child = UiNode_At(root->firstChild); child != nullptr && count < 16;
         child = UiNode_At(child->nextSibling)) {
        if (child != overlay) children[count++] = child;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(root);
    UiNode* view = reinterpret_cast<UiNode*>(bytes + kInGameGameView);
    for (uint32_t i = count; i-- > 0;) {
        // The objectives box lies over the game view, under the windows.
        if (children[i] == reinterpret_cast<UiNode*>(bytes + kInGameGameViewStack) &&
            ObjectivesOverlay.page == bytes && (view->state & kUiDisabled) == 0) {
            if (UiNode* box = ObjectivesOverlay_HitTest(y, x, &ObjectivesOverlay.node); box != nullptr) return box;
        }
        UiNode* hit = SidePanel_PassMovieRoom(y, x, bytes, hitChild(y, x, children[i]));
        // The notice box (a picture and its label) only shows a notice: the
        // pointer goes through it to what lies under it.
        if (hit == nullptr || hit == reinterpret_cast<UiNode*>(bytes + kInGameNoticeBox) ||
            hit == reinterpret_cast<UiNode*>(bytes + kInGameNoticeLabel)) {
            continue;
        }
        // The labels and the text block over the game view only show text
        // (and fill the view until the HUD sizes them): the view takes the
        // pointer.
        for (uint32_t offset : {9092u, 9184u, 9276u, 9368u}) {
            if (hit == reinterpret_cast<UiNode*>(bytes + offset)) return view;
        }
        return hit;
    }
    return root;
}
