// The faction setup page: the three frontend commands that choose a faction,
// switch a computer faction on or off and cycle a colour; the page's widget
// handlers; Open with the bounding of the level's counts; the refresh.
//
// Invariants: a row index is used only inside 0..6 (the command table checks
// a peer's rows by argument kind, the handlers check every row again); a
// faction number indexes only 1..7; a names buffer never takes more than its
// 40 units and always ends with a terminator; in a network game a command
// from a player without a session record changes nothing, the same on every
// peer (all hold the same list).
//
// "Hidden" is a control's kind flag that hides it while disabled (0x400 on
// buttons, 0x40 on labels); "shown" clears it.
#include "frontend/faction_setup.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "frontend/scenario_session.h"
#include "frontend/scene_view.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/level_image.h"
#include "session/session.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "world/faction.h"

char16_t FactionSetupNames[8][kFactionSetupNameUnits];
uint32_t FactionSetupChoiceCounter;

namespace {

constexpr uint32_t kRows = kFactionSetupRowCount;
constexpr uint32_t kNameUnits = 20;
constexpr int32_t kLocalContainerInset = 96;

// One flag for the three commands' row line, one for their unknown sender,
// one for the refresh's faction line.
bool rowLogged;
bool senderLogged;
bool factionLogged;

UiNode* at(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}
UiNode* cell(UiNode* root, FactionSetupColumn column, uint32_t row) {
    return at(root, FactionSetupRowNodes[column][row]);
}

uint32_t playerCount() { return LobbyPlayers_Used(); }

// The record index of a player id: in a network game the record with that
// id, locally record 0; -1 when there is none.
int recordOf(uint32_t player) {
    if (!NetMode_Networked()) return 0;
    for (uint32_t i = 0; i < playerCount(); ++i) {
        if (LobbyPlayers[i].playerId == player) return static_cast<int>(i);
    }
    return -1;
}
int localRecord() { return NetMode_Networked() ? recordOf(NetLocalPlayerId & 0xFF) : 0; }
bool isLocal(uint32_t player) { return player == (NetLocalPlayerId & 0xFF); }

LevelImage* level() { return static_cast<LevelImage*>(FrontendLevelImage); }

bool disabled(const UiNode* n) { return (n->state & kUiDisabled) != 0; }
bool checked(const UiNode* n) { return (n->kindFlags & kUiButtonOn) != 0; }
// The held level's assignable and active faction counts as the page plays
// them (bounded to 1 <= assignable <= active <= 7); false when the level's
// own counts were out of those bounds.
bool boundedCounts(uint32_t* assignable, uint32_t* active) {
    const LevelImage* image = level();
    uint32_t a = image != nullptr ? image->assignableFactionCount : 0;
    uint32_t n = image != nullptr ? image->activeFactionCount : 0;
    const bool valid = !(a == 0 || n > 7 || n < a);
    if (!valid) {
        n = std::min<uint32_t>(n, 7);
        a = std::max<uint32_t>(a, 1);
        if (n < a) a = n = std::max<uint32_t>(n, 1);
    }
    *assignable = a;
    *active = n;
    return valid;
}

bool buttonHidden(const UiNode* n) { return (n->kindFlags & kUiButtonHideWhenDisabled) != 0; }
bool labelHidden(const UiNode* n) { return (n->kindFlags & kUiLabelHideWhenDisabled) != 0; }

void setDisabled(UiNode* n, bool off) {
    if (off) {
        n->state |= kUiDisabled;
        UiFocus_Withdraw(n);
    } else {
        n->state &= ~kUiDisabled;
        UiFocus_Offer(n);
    }
    UiNode_Invalidate(n);
}
void setButtonHidden(UiNode* n, bool hidden) {
    n->kindFlags = hidden ? n->kindFlags | kUiButtonHideWhenDisabled : n->kindFlags & ~kUiButtonHideWhenDisabled;
}
void setLabelHidden(UiNode* n, bool hidden) {
    n->kindFlags = hidden ? n->kindFlags | kUiLabelHideWhenDisabled : n->kindFlags & ~kUiLabelHideWhenDisabled;
}
void setText(UiNode* n, uint32_t id) {
    n->kindFlags &= ~kUiTextIsStream;
    reinterpret_cast<UiLabel*>(n)->text = id;  // buttons, labels and blocks keep it at +84
    UiNode_Invalidate(n);
}
uint32_t textOf(UiNode* n) { return reinterpret_cast<UiLabel*>(n)->text; }

// A row's controls as the template holds them (state and kind flags).
void restoreFromTemplate(UiNode* root, FactionSetupColumn column, uint32_t row) {
    const auto* model = reinterpret_cast<const UiNode*>(FrontendTemplate() + FactionSetupRowNodes[column][row]);
    UiNode* n = cell(root, column, row);
    n->kindFlags = model->kindFlags;
    setDisabled(n, disabled(model));
}

void chooseGroup(UiNode* root, UiNode** nodes) {
    for (uint32_t r = 0; r < kRows; ++r) nodes[r] = cell(root, kFactionColumnChoose, r);
}

// The shared row check of the three commands.
bool rowInRange(uint32_t row, const char* what) {
    if (row < kRows) return true;
    if (!rowLogged) {
        rowLogged = true;
        Log_Write("faction setup: %s row index %d out of range, command dropped", what, static_cast<int32_t>(row));
    }
    return false;
}

// The sender's record in a network game; none changes nothing, logged once
// per run (every peer holds the same list, so every peer drops it alike).
int senderRecord(uint32_t player, const char* what) {
    const int i = recordOf(player);
    if (i < 0) {
        if (!senderLogged) {
            senderLogged = true;
            Log_Write("faction setup: %s from player %u without a session record, command dropped", what, player);
        }
    }
    return i;
}

// Appends the players' names of a network game to their factions' buffers:
// a ready player's name after command 0x8000, one not ready after 0x8001,
// further names joined with ", "; a name of at most 20 units (cleaned, it
// comes from a peer) goes in only while it, its separator and command, and
// the closing unit still fit; the buffer ends with 0x8000 after a player not
// ready, and always with a terminator.
void buildNames() {
    std::memset(FactionSetupNames, 0, sizeof FactionSetupNames);
    uint32_t length[8] = {};
    bool lastReady[8] = {};
    for (uint32_t i = 0; i < playerCount(); ++i) {
        const uint32_t f = LobbyPlayers[i].faction;
        if (f < 1 || f > 7) continue;
        char16_t name[kNameUnits + 1] = {};
        std::memcpy(name, LobbyPlayers[i].name, sizeof LobbyPlayers[i].name);
        name[kNameUnits] = 0;
        const uint32_t units = RichText_CleanUntrusted(name, kNameUnits + 1);
        const bool ready = LobbyPlayers[i].ready != 0;
        const uint32_t separator = length[f] == 0 ? 0 : 2;
        const uint32_t closing = ready ? 0 : 1;
        if (length[f] + separator + 1 + units + closing + 1 > kFactionSetupNameUnits) continue;
        char16_t* out = FactionSetupNames[f] + length[f];
        if (separator != 0) {
            *out++ = u',';
            *out++ = u' ';
        }
        *out++ = ready ? 0x8000 : 0x8001;
        std::memcpy(out, name, units * sizeof(char16_t));
        length[f] += separator + 1 + units;
        lastReady[f] = ready;
    }
    for (uint32_t f = 1; f < 8; ++f) {
        if (length[f] != 0 && !lastReady[f]) FactionSetupNames[f][length[f]++] = 0x8000;
        FactionSetupNames[f][length[f]] = 0;
    }
}

void showNames(UiNode* label, uint32_t faction) {
    label->kindFlags |= kUiTextIsStream;
    label->kindFlags &= ~kUiTextStreamRelative;
    reinterpret_cast<UiLabel*>(label)->text = Ptr32_FromPointer(FactionSetupNames[faction]);
    UiNode_Invalidate(label);
}

}  // namespace

void FactionSetup_ResetMessages() {
    rowLogged = false;
    senderLogged = false;
    factionLogged = false;
}

int32_t FactionSetupPage_RowOf(UiNode* root, FactionSetupColumn column, const UiNode* node) {
    if (root == nullptr || node == nullptr) return -1;
    for (uint32_t r = 0; r < kRows; ++r) {
        if (cell(root, column, r) == node) return static_cast<int32_t>(r);
    }
    return -1;
}

// --- the commands ----------------------------------------------------------------------

void FactionSetup_ChooseFaction(uint32_t player, uint32_t, uint32_t, uint32_t row) {
    if (!rowInRange(row, "choose faction")) return;
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    UiNode* choose = cell(root, kFactionColumnChoose, row);
    // Only a player's faction can be chosen: the level's counts say which,
    // alike on every peer, whether or not its page has opened yet.
    uint32_t a = 0, n = 0;
    boundedCounts(&a, &n);
    if (row >= a) return;
    const int i = senderRecord(player, "choose faction");
    if (i < 0) return;
    if (isLocal(player)) {
        UiNode* group[kRows];
        chooseGroup(root, group);
        UiOptionGroup_Check(kRows, choose, group);
    }
    LobbyPlayers[i].syncArrivals = FactionSetupChoiceCounter++;
    LobbyPlayers[i].faction = row + 1;
    FactionSetupPage_Refresh(root);
}

void FactionSetup_ToggleActive(uint32_t, uint32_t, uint32_t, uint32_t row) {
    if (!rowInRange(row, "toggle active")) return;
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    for (uint32_t i = 0; i < playerCount(); ++i) {
        if (LobbyPlayers[i].faction == row + 1) return;
    }
    Factions.playState[row + 1] = Factions.playState[row + 1] != 0 ? 0 : 1;
    FactionSetupPage_Refresh(root);
}

void FactionSetup_CycleColour(uint32_t player, uint32_t, uint32_t, uint32_t row) {
    if (!rowInRange(row, "cycle colour")) return;
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    const int i = senderRecord(player, "cycle colour");
    if (i < 0) return;
    const bool eighth = (LobbyPlayers[i].playerFlags & 0x1) != 0;
    const uint32_t limit = eighth ? kFactionColourTextLast + 1 : kFactionColourTextLast;
    UiNode* colour = cell(root, kFactionColumnColour, row);
    const uint32_t text = textOf(colour);
    LevelImage* image = level();
    // The name steps while the next one lies below the limit (8570 is the
    // seventh colour's, 8571 the eighth's), so that text and field wrap together.
    if (text + 1 < limit) {
        setText(colour, text + 1);
        if (image != nullptr) image->factions[row].colourBase += 1;
    } else {
        setText(colour, kFactionColourTextFirst);
        if (image != nullptr) image->factions[row].colourBase -= eighth ? 7 : 6;
    }
}

// --- widget handlers ------------------------------------------------------------------

namespace {

template <CommandHandlerFn Handler>
void sendRow(UiNode* node, FactionSetupColumn column) {
    UiNode* root = node == nullptr ? nullptr : UiNode_Root(node);
    const int32_t row = FactionSetupPage_RowOf(root, column, node);
    if (row < 0) return;
    FrontendCommand_Send<Handler>(0, 0, static_cast<uint32_t>(row));
}

}  // namespace

void FactionSetupPage_ChoosePressed(UiNode* node) { sendRow<FactionSetup_ChooseFaction>(node, kFactionColumnChoose); }
void FactionSetupPage_ActivePressed(UiNode* node) { sendRow<FactionSetup_ToggleActive>(node, kFactionColumnActive); }
void FactionSetupPage_ColourPressed(UiNode* node) { sendRow<FactionSetup_CycleColour>(node, kFactionColumnColour); }

void FactionSetupPage_Back(UiNode*) {
    if (NetMode_IsClient()) {
        NetGamePage_LeaveByPlayer("the faction setup's Leave");
        return;
    }
    FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0);
}

void FactionSetupPage_Continue(UiNode*) { FrontendCommand_Send<FrontendScenarioSession_LoadFieldGridOfLevel>(0, 0, 0); }

// --- Open and Refresh ------------------------------------------------------------------

void FactionSetupPage_Open(UiNode* root) {
    if (root == nullptr) return;
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(kFactionSetupMainPage, stack);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }
    LevelImage* image = level();
    uint32_t a = 0, n = 0;
    const bool valid = boundedCounts(&a, &n);
    if (!valid) {
        Log_Write("faction setup: invalid level counts (assignable %u, active %u), bounded",
                  image != nullptr ? image->assignableFactionCount : 0, image != nullptr ? image->activeFactionCount : 0);
    }
    // In a network game the command after which every player held the level
    // assigned the factions and the rows in play on every peer alike; choices
    // that ran before this peer's page opened stay. (Assigned again here, on
    // each peer at its own time, they were lost where they had run already.)
    const bool assign = !NetMode_Networked() || !valid;
    for (uint32_t r = 0; r < kRows; ++r) {
        UiNode* name = cell(root, kFactionColumnName, r);
        UiNode* players = cell(root, kFactionColumnPlayers, r);
        UiNode* buttons[3] = {cell(root, kFactionColumnActive, r), cell(root, kFactionColumnColour, r),
                              cell(root, kFactionColumnChoose, r)};
        if (r < a) {
            if (assign) Factions.playState[r + 1] = 1;
            for (UiNode* b : buttons) {
                setButtonHidden(b, false);
                setDisabled(b, false);
            }
            for (UiNode* l : {name, players}) {
                setLabelHidden(l, false);
                setDisabled(l, false);
            }
        } else if (r < n) {
            if (assign) Factions.playState[r + 1] = 1;
            for (FactionSetupColumn c : {kFactionColumnName, kFactionColumnActive, kFactionColumnColour,
                                         kFactionColumnPlayers}) {
                restoreFromTemplate(root, c, r);
            }
            UiNode* choose = buttons[2];
            UiButton_SetChecked(0, choose);
            setButtonHidden(choose, true);
            setDisabled(choose, true);
        } else {
            if (assign) Factions.playState[r + 1] = 0;
            setText(buttons[0], kFactionAbsentText);
            for (UiNode* b : buttons) {
                setButtonHidden(b, true);
                setDisabled(b, true);
            }
            for (UiNode* l : {name, players}) {
                setLabelHidden(l, true);
                setDisabled(l, true);
            }
        }
        const uint32_t colourBase = image != nullptr ? image->factions[r].colourBase : 0;
        setText(buttons[1], kFactionColourTextFirst + r + colourBase);
        UiButton_SetChecked(0, buttons[2]);
    }
    for (uint32_t i = 0; i < playerCount(); ++i) {
        if (assign || LobbyPlayers[i].faction < 1 || LobbyPlayers[i].faction > a) {
            LobbyPlayers[i].faction = 1 + i % a;
            LobbyPlayers[i].syncArrivals = 0;
        }
        // In a network game the level's load command, which every peer runs
        // at the same point of the lockstep, cleared the ready words: a
        // player's ready that arrived before this peer's page opened stays.
        if (!NetMode_Networked()) LobbyPlayers[i].ready = 0;
        setText(cell(root, kFactionColumnPlayers, LobbyPlayers[i].faction - 1), kFactionPlayerText);
    }
    const int local = localRecord();
    if (local >= 0 && LobbyPlayers[local].faction >= 1 && LobbyPlayers[local].faction <= kRows) {
        UiNode* choose = cell(root, kFactionColumnChoose, LobbyPlayers[local].faction - 1);
        UiButton_SetChecked(1, choose);
        setDisabled(choose, false);
    }
    FactionSetupPage_Refresh(root);

    UiNode* back = at(root, kFactionSetupBack);
    UiNode* next = at(root, kFactionSetupContinue);
    UiNode* ready = at(root, kFactionSetupReady);
    UiNode* rows = at(root, kFactionSetupRows);
    int32_t inset = kLocalContainerInset;
    if (NetMode_Networked()) {
        inset = 0;
        setDisabled(next, true);
        UiButton_SetChecked(0, ready);
        setDisabled(ready, false);
        // Every player has a way out: the host's Back takes every peer back
        // to the menu, a client's leaves the session on its own.
        setButtonHidden(back, false);
        setDisabled(back, false);
        setText(back, NetMode_IsHost() ? kFrontendBackText : kNetPageLeaveText);
        setButtonHidden(next, !NetMode_IsHost());
    } else {
        setDisabled(ready, true);
        setDisabled(next, false);
        setButtonHidden(next, false);
        setButtonHidden(back, false);
        setDisabled(back, false);
        setText(back, kFrontendBackText);
    }
    const auto* model = reinterpret_cast<const UiNode*>(FrontendTemplate() + kFactionSetupRows);
    rows->leftOffset = model->leftOffset + inset;
    rows->rightOffset = model->rightOffset - inset;
    UiNode_CallLayout(root);
    // A local game's rows keep to the middle only as far as the players
    // column keeps room for the player's caption that its row shows.
    if (inset > 0) {
        const UiNode* players = cell(root, kFactionColumnPlayers, 0);
        const char16_t* caption = TextResource_Get(kFactionPlayerText);
        const int32_t wanted = caption != nullptr ? static_cast<int32_t>(RichText_Measure(0, caption) & 0xFFFFFFFFu) : 0;
        const int32_t lacking = wanted - (players->right - players->left);
        if (lacking > 0) {
            const int32_t less = std::min(inset, (lacking + 1) / 2);
            rows->leftOffset -= less;
            rows->rightOffset += less;
            UiNode_CallLayout(root);
        }
    }

    // The page title: text 8588 with the level title as placeholder 0; the
    // title takes the colour command over its first unit only when it starts
    // with one (no letter is lost, the shared empty text is never written).
    FrontendLevelTitle_Bind(image != nullptr ? image->levelNumber : 0, kFactionSetupTitleText);
    UiNode_Invalidate(root);
}

namespace {

void refreshControls(UiNode* root) {
    const int local = localRecord();
    const bool maskOff = NetMode_Networked() && local >= 0 && LobbyPlayers[local].ready != 0;
    const uint32_t F = local >= 0 ? LobbyPlayers[local].faction : 0;
    LevelImage* image = level();
    setText(at(root, kFactionSetupDescription),
            kFactionDescriptionTextBase + 16 * (image != nullptr ? image->levelNumber : 0) + F);
    // The panel's second label names the local player's faction.
    if (F >= 1 && F <= 7) setText(at(root, kFactionSetupPanelLabel), kFactionNameTextBase + F - 1);
    // Every players label starts on its faction's (empty) names buffer.
    std::memset(FactionSetupNames, 0, sizeof FactionSetupNames);
    for (uint32_t r = 0; r < kRows; ++r) showNames(cell(root, kFactionColumnPlayers, r), r + 1);

    for (int32_t r = kRows - 1; r >= 0; --r) {
        UiNode* name = cell(root, kFactionColumnName, r);
        UiNode* colour = cell(root, kFactionColumnColour, r);
        UiNode* active = cell(root, kFactionColumnActive, r);
        UiNode* choose = cell(root, kFactionColumnChoose, r);
        const bool present = Factions.playState[r + 1] == 1;
        if (checked(choose)) {
            // The chosen row's colour: shown, usable unless the local player is ready.
            setButtonHidden(colour, false);
            setDisabled(colour, maskOff);
        } else if (present) {
            setButtonHidden(colour, false);
            setDisabled(colour, NetMode_IsClient() || disabled(name) || maskOff);
        } else {
            setButtonHidden(colour, true);
            setDisabled(colour, true);
        }
        setDisabled(active, true);
        if (present) {
            setText(active, kFactionPresentText);
            setButtonHidden(active, false);
            if (!disabled(name)) setDisabled(active, maskOff);
        } else {
            setText(active, kFactionAbsentText);
            setButtonHidden(active, true);
        }
    }
    for (uint32_t i = 0; i < playerCount(); ++i) {
        const uint32_t f = LobbyPlayers[i].faction;
        if (f < 1 || f > 7) {
            if (!factionLogged) {
                factionLogged = true;
                Log_Write("faction setup: player faction index %d out of range, skipped", static_cast<int32_t>(f));
            }
            continue;
        }
        setText(cell(root, kFactionColumnPlayers, f - 1), kFactionPlayerText);
        // A faction a player holds is not computer-run: its switch (disabled
        // below) names the player in place of the present faction's caption.
        setText(cell(root, kFactionColumnActive, f - 1), kFactionPlayerText);
    }
    if (!NetMode_IsClient()) {
        for (uint32_t r = 0; r < kRows; ++r) {
            if (!labelHidden(cell(root, kFactionColumnName, r))) setDisabled(cell(root, kFactionColumnActive, r), maskOff);
        }
        for (uint32_t i = 0; i < playerCount(); ++i) {
            const uint32_t f = LobbyPlayers[i].faction;
            if (f >= 1 && f <= 7) setDisabled(cell(root, kFactionColumnActive, f - 1), true);
        }
    }

    // A local game has no names and no ready box: the panel hides and the
    // refresh ends here.
    UiNode* panel = at(root, kFactionSetupNetworkPanel);
    if (!NetMode_Networked()) {
        panel->state |= kUiDisabled;
        UiNode_Invalidate(panel);
        return;
    }
    panel->state &= ~kUiDisabled;
    UiNode_Invalidate(panel);
    buildNames();
    for (uint32_t f = 1; f < 8; ++f) {
        if (FactionSetupNames[f][0] != 0) showNames(cell(root, kFactionColumnPlayers, f - 1), f);
    }

    const bool readyChecked = checked(at(root, kFactionSetupReady));
    for (uint32_t r = 0; r < kRows; ++r) {
        UiNode* choose = cell(root, kFactionColumnChoose, r);
        if (!buttonHidden(choose)) setDisabled(choose, readyChecked);
    }
    if (local >= 0 && F >= 1 && F <= 7) {
        for (uint32_t i = 0; i < playerCount(); ++i) {
            if (static_cast<int>(i) == local || LobbyPlayers[i].faction != F) continue;
            if (LobbyPlayers[i].syncArrivals < LobbyPlayers[local].syncArrivals) {
                setDisabled(cell(root, kFactionColumnColour, F - 1), true);
                break;
            }
        }
    }
}

}  // namespace

void FactionSetupPage_Refresh(UiNode* root) {
    if (root == nullptr) return;
    // The refresh disables every row's controls before it enables the usable
    // ones again, and a disabled control hands the focus on: the control that
    // had it (the button just pressed) takes it back when it is usable still.
    UiNode* focused = UiNode_At(UiFocusNode);
    refreshControls(root);
    if (focused != nullptr && UiNode_At(UiFocusNode) != focused && (focused->state & kUiDisabled) == 0) {
        UiFocus_Set(focused);
    }
}
