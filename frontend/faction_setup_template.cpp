// Page 11 of the frontend page template, the faction setup, and the page's
// entries in the frontend's action handler page.
//
// The page is a framed window centred on the screen (600 x 400): the title
// across its top; the container of the seven faction rows below it (choose
// option, name, colour button, active button, players), whose left and
// right offsets Open sets (narrower in a local game, where the players
// column stays empty); the network panel with the chosen faction's
// description under the rows; Back, the ready check box and Continue along
// the bottom. Every node sits at its fixed offset; links are offsets until
// the copy is relocated.
#include <cstring>
#include <initializer_list>

#include "core/ptr32.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/template_builder.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/panels.h"

const uint32_t FactionSetupRowNodes[5][kFactionSetupRowCount] = {
    {3264, 3356, 3448, 3540, 3632, 3724, 3816},
    {4580, 4676, 4772, 4868, 4964, 5060, 5156},
    {3908, 4004, 4100, 4196, 4292, 4388, 4484},
    {5252, 5348, 5444, 5540, 5636, 5732, 5828},
    {5924, 6016, 6108, 6200, 6292, 6384, 6476},
};

namespace {

constexpr int32_t kWindowWidth = 600, kWindowHeight = 400;
constexpr int32_t kMargin = 12;
constexpr int32_t kRowsTop = 44, kRowHeight = 26, kRowBox = 22;
constexpr int32_t kPanelTop = kRowsTop + 7 * kRowHeight + 8, kPanelBottom = 352;
// One text line of the network panel (the font's 12 pixels and room for the
// high-resolution font's taller glyphs).
constexpr int32_t kPanelLine = 20;
constexpr int32_t kButtonTop = 364, kButtonBottom = 388, kButtonWidth = 110;
constexpr uint32_t kWhole = 0x80000000u;

using Page = FrontendTemplateBuilder;

}  // namespace

void FactionSetupPage_BuildTemplate(uint8_t* bytes) {
    Page p{bytes};
    constexpr uint32_t half = 0x40000000u;
    UiNode* window = p.place(kFactionSetupPage, &UiPanelClass, kFrontendMainStack,
                             {-kWindowWidth / 2, -kWindowHeight / 2, kWindowWidth / 2, kWindowHeight / 2});
    window->leftFraction = window->topFraction = window->rightFraction = window->bottomFraction = half;
    window->kindFlags = kUiPanelBackground | kUiPanelFrame;

    p.label(kFactionSetupTitle, &UiLabelClass, kFactionSetupPage, {kMargin, 14, kWindowWidth - kMargin, 34},
            kFactionSetupTitleText, kUiLabelCentre);
    p.button(kFactionSetupBack, &UiPushButtonClass, kFactionSetupPage,
             {kMargin, kButtonTop, kMargin + kButtonWidth, kButtonBottom}, kFactionSetupActionBack,
             kFrontendBackText, kUiButtonCancel | kUiButtonHideWhenDisabled);
    p.button(kFactionSetupContinue, &UiPushButtonClass, kFactionSetupPage,
             {kWindowWidth - kMargin - kButtonWidth, kButtonTop, kWindowWidth - kMargin, kButtonBottom},
             kFactionSetupActionContinue, kFactionSetupContinueText, kUiButtonDefault | kUiButtonHideWhenDisabled);
    p.button(kFactionSetupReady, &UiOptionButtonClass, kFactionSetupPage,
             {kWindowWidth / 2 - 60, kButtonTop, kWindowWidth / 2 + 60, kButtonBottom}, kFactionSetupActionReady,
             kFactionSetupReadyText, kUiButtonToggleMode);

    // The rows' container: full width of the window's inside; Open moves its
    // left and right edges in.
    UiNode* rows = p.place(kFactionSetupRows, &UiPanelClass, kFactionSetupPage,
                           {kMargin, kRowsTop, -kMargin, kRowsTop + 7 * kRowHeight});
    rows->rightFraction = kWhole;
    uint32_t children[5 * kFactionSetupRowCount];
    uint32_t n = 0;
    for (uint32_t r = 0; r < kFactionSetupRowCount; ++r) {
        const int32_t top = kRowHeight * static_cast<int32_t>(r), bottom = top + kRowBox;
        p.button(FactionSetupRowNodes[kFactionColumnChoose][r], &UiOptionButtonClass, kFactionSetupRows,
                 {0, top, 26, bottom}, kFactionSetupActionChoose, kFactionSetupEmptyText, 0);
        p.label(FactionSetupRowNodes[kFactionColumnName][r], &UiLabelClass, kFactionSetupRows, {30, top + 4, 140, bottom},
                kFactionNameTextBase + r, 0);
        p.button(FactionSetupRowNodes[kFactionColumnColour][r], &UiPushButtonClass, kFactionSetupRows,
                 {146, top, 246, bottom}, kFactionSetupActionColour, kFactionColourTextFirst + r, 0);
        p.button(FactionSetupRowNodes[kFactionColumnActive][r], &UiPushButtonClass, kFactionSetupRows,
                 {252, top, 352, bottom}, kFactionSetupActionActive, kFactionPresentText, 0);
        UiNode* players = p.label(FactionSetupRowNodes[kFactionColumnPlayers][r], &UiLabelClass, kFactionSetupRows,
                                  {358, top + 4, 0, bottom}, kFactionSetupEmptyText, 0);
        players->rightFraction = kWhole;
        for (uint32_t column : {kFactionColumnChoose, kFactionColumnName, kFactionColumnColour, kFactionColumnActive,
                                kFactionColumnPlayers}) {
            children[n++] = FactionSetupRowNodes[column][r];
        }
    }
    for (uint32_t i = 0; i + 1 < n; ++i) p.at(children[i])->nextSibling = children[i + 1];
    rows->firstChild = children[0];

    // The network panel: hidden with its children while disabled.
    p.label(kFactionSetupNetworkPanel, &UiLabelClass, kFactionSetupPage,
            {kMargin, kPanelTop, kWindowWidth - kMargin, kPanelBottom}, kFactionSetupPanelText,
            kUiLabelHideWhenDisabled);
    // Three bands one under the other: the panel's own caption in its first
    // line, the chosen faction's name in the second, its description below.
    p.label(kFactionSetupPanelLabel, &UiLabelClass, kFactionSetupNetworkPanel,
            {0, kPanelLine, kWindowWidth - 2 * kMargin, 2 * kPanelLine}, kFactionNameTextBase, 0);
    p.label(kFactionSetupDescription, &UiTextBlockClass, kFactionSetupNetworkPanel,
            {0, 2 * kPanelLine + 4, kWindowWidth - 2 * kMargin, kPanelBottom - kPanelTop}, kFactionDescriptionTextBase,
            0);
    p.chain(kFactionSetupNetworkPanel, {kFactionSetupPanelLabel, kFactionSetupDescription});

    p.chain(kFactionSetupPage, {kFactionSetupTitle, kFactionSetupRows, kFactionSetupNetworkPanel, kFactionSetupBack,
                                kFactionSetupReady, kFactionSetupContinue});
    // The window is page 11's head; the main stack's chain of heads is its own.
    window->nextSibling = kUiNone;
}

void FactionSetupPage_FillActionPage(uint32_t* page) {
    auto put = [page](uint32_t id, void (*handler)(UiNode*)) {
        page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
    };
    put(kFactionSetupActionBack, FactionSetupPage_Back);
    put(kFactionSetupActionContinue, FactionSetupPage_Continue);
    put(kFactionSetupActionReady, NetGamePage_ToggleReady);
    put(kFactionSetupActionColour, FactionSetupPage_ColourPressed);
    put(kFactionSetupActionActive, FactionSetupPage_ActivePressed);
    put(kFactionSetupActionChoose, FactionSetupPage_ChoosePressed);
}
