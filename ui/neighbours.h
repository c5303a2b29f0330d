// What the UI core calls of the subsystems above it (the frontend, the
// custom-maps page, the message box, the in-game interface). They sit later
// in the build order, so the UI reaches them only through this slot table,
// filled by the program's wiring; an empty slot does nothing (a query answers
// false).
#pragma once

#include <cstdint>

#include "ui/node.h"

// The transfer state the lobby's transfer gauge shows.
struct UiTransferGaugeSource {
    uint32_t (*NetModeFlags)();           // bits in core/net_mode.h
    uint32_t (*SessionPlayerCount)();     // players of the session, the host included
    uint32_t (*IncomingTotal)();          // client: size of the awaited payload
    uint32_t (*IncomingRemaining)();      // client: bytes still missing
    uint32_t (*OutgoingSize)();           // host: size of the offered payload, 0 none
    uint32_t (*PlayerReceivedBytes)(uint32_t player);  // host: what session player 1..7 reported
};

// A tooltip its node's owner gives (UiNeighbourSlots.BuildLists_Tooltip):
// the text, and where the bubble stands when `beside` is set: beside the
// rectangle (left, top, right, bottom; screen coordinates), level with the
// node's middle, and above or below a second rectangle it keeps clear of
// when `clear` is set (ui/tooltip.h).
struct UiTooltipGiven {
    const char16_t* text;
    uint8_t beside;
    int32_t left, top, right, bottom;
    uint8_t clear;
    int32_t clearLeft, clearTop, clearRight, clearBottom;
};

struct UiNeighbourSlotTable {
    // Remembers the pointer position for the main menu's title link.
    void (*MainMenu_TrackPointer)(int32_t y, int32_t x);
    // True when the main menu is shown and the point lies on its title link
    // (the press is then used up).
    uint8_t (*MainMenu_TitleLinkClick)(int32_t y, int32_t x);
    // Draws the main menu's title while the main menu is shown.
    void (*MainMenu_DrawTitle)();
    // True when the custom-maps page is shown and the point lies on its editor link.
    uint8_t (*CustomMapsPage_EditorLinkClick)(int32_t y, int32_t x);
    // Draws the custom-maps page's hint text while that page is shown.
    void (*CustomMapsPage_DrawText)();
    // Handler of action id 1: the message box's button.
    void (*MessageBox_ButtonPressed)(UiNode* node);
    // Allocates the message box's page buffer and installs the service.
    void (*MessageBox_Install)();
    // The in-game hover choice of the info panel (0 none); null when absent.
    uint64_t* HoverInfoDefinition;
    // Rebuilds the HUD from the selection and the hover choice.
    void (*Hud_Refresh)();
    // The tooltip of an in-game build-list entry, whose record leaves no word
    // before it free for the toolkit's text and whose bubble stands beside
    // the lists: nonzero with `given` filled (the text lives until the next
    // call); 0 for any other node, whose own word and place then serve.
    uint8_t (*BuildLists_Tooltip)(const UiNode* node, UiTooltipGiven* given);
    // Where the bubble of another node of the in-game panels stands (the
    // side panel's controls: beside the panel, clear of its status lines
    // and money bars): nonzero with the place in `given` (its text null; the
    // node's own word serves); 0 where the toolkit's place serves.
    uint8_t (*InGame_TooltipPlace)(const UiNode* node, UiTooltipGiven* given);

    // The network's 125 Hz mailbox timer callback (SDL's timer thread), added
    // by Ui_Init once the mailbox ring exists and removed by Ui_Shutdown.
    void (*UiTransferMailbox_ReceiveChunk)();
    // What the transfer gauge reads of the transfer state. The timer thread
    // writes the counts; each reader is one atomic load.
    UiTransferGaugeSource TransferGauge;
    // The in-game menu's leave command (a, b, c as the command carries them)
    // and the refresh of the in-game options page.
    void (*NetCommand_IssueLeaveGame)(uint32_t a, uint32_t b, uint32_t c);
    void (*InGameOptionsPage_Refresh)(UiNode* options);
};
extern UiNeighbourSlotTable UiNeighbourSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_UI_NEIGHBOUR_SLOTS(SLOT, KEPT)                                                                        \
    SLOT(MainMenu_TrackPointer) SLOT(MainMenu_TitleLinkClick) SLOT(MainMenu_DrawTitle)                                \
    SLOT(CustomMapsPage_EditorLinkClick) SLOT(CustomMapsPage_DrawText) SLOT(MessageBox_ButtonPressed)                 \
    SLOT(MessageBox_Install) SLOT(HoverInfoDefinition) SLOT(Hud_Refresh) SLOT(BuildLists_Tooltip)                     \
    SLOT(InGame_TooltipPlace) SLOT(UiTransferMailbox_ReceiveChunk) SLOT(TransferGauge.NetModeFlags)                   \
    SLOT(TransferGauge.SessionPlayerCount) SLOT(TransferGauge.IncomingTotal) SLOT(TransferGauge.IncomingRemaining)    \
    SLOT(TransferGauge.OutgoingSize) SLOT(TransferGauge.PlayerReceivedBytes) SLOT(NetCommand_IssueLeaveGame)          \
    SLOT(InGameOptionsPage_Refresh)
