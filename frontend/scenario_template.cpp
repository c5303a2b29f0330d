// Page 10 of the frontend page template, the scenario selection, and the
// page's entries in the frontend's action handler page.
//
// The page is a framed window centred on the screen (520 x 420): the four
// tabs across its top, the sub-page stack below them (saves, levels and
// custom maps, campaigns: each a scrolling box with its column list and a
// description under it), Back and Start along its bottom. Every node sits at
// its fixed offset; its links are offsets until the copy is relocated. The
// two description labels start 4 bytes before the offsets the layout names
// for them, so that their text words lie at 8428 and 9372 (a label's text
// is its word at +84).
#include <cstring>
#include <initializer_list>

#include "core/ptr32.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "frontend/template_builder.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"

namespace {

constexpr int32_t kWindowWidth = 520, kWindowHeight = 420;
constexpr int32_t kMargin = 12;
constexpr int32_t kStackTop = 40, kStackBottom = 368;
constexpr int32_t kBoxHeight = 230;
constexpr int32_t kButtonWidth = 110, kButtonTop = 384, kButtonBottom = 408;
constexpr uint32_t kNone = kUiNone;

// Captions: the tab and button texts of the game's menu page.
constexpr uint32_t kSavesTabText = 8536, kLevelsTabText = 8537, kCampaignsTabText = 8538;

struct Page : FrontendTemplateBuilder {
    void button(uint32_t offset, const UiNodeClass* cls, std::initializer_list<int32_t> rect, uint32_t action,
                uint32_t text, uint32_t flags) {
        FrontendTemplateBuilder::button(offset, cls, kScenarioPage, rect, action, text, flags);
    }
    // A scrolling box filling the width of a sub-page with its column list.
    void listBox(uint32_t box, uint32_t list, int32_t top, uint32_t action,
                 std::initializer_list<UiListColumn> columns) {
        UiNode* b = place(box, &UiScrollListClass, kScenarioSubPages, {0, top, kWindowWidth - 2 * kMargin, kBoxHeight});
        b->kindFlags = kUiScrollAllowBottom | kUiScrollAllowRight | kUiScrollTile122 | kUiScrollOuterFrame |
                       kUiScrollInnerFrame;
        UiScrollList* s = UiScrollList_Of(b);
        s->stepX = s->stepY = 8;
        b->firstChild = list;
        UiNode* l = place(list, &UiColumnListClass, box, {0, 0, 0, 0});
        l->kindFlags = kUiListTypeAhead;
        l->state = kUiTabStop;
        UiListBox* lb = UiListBox_Of(l);
        lb->actionId = action;
        lb->word100 = static_cast<uint32_t>(columns.size());
        uint32_t i = 0;
        for (const UiListColumn& c : columns) lb->columns[i++] = c;
    }
    void text(uint32_t offset, const UiNodeClass* cls, uint32_t parent, std::initializer_list<int32_t> rect,
              uint32_t id) {
        label(offset, cls, parent, rect, id);
    }
};

}  // namespace

void ScenarioSelectionPage_BuildTemplate(uint8_t* bytes) {
    Page p{bytes};
    constexpr uint32_t half = 0x40000000u;
    UiNode* window = p.place(kScenarioPage, &UiPanelClass, kFrontendMainStack,
                             {-kWindowWidth / 2, -kWindowHeight / 2, kWindowWidth / 2, kWindowHeight / 2});
    window->leftFraction = window->topFraction = window->rightFraction = window->bottomFraction = half;
    window->kindFlags = kUiPanelBackground | kUiPanelFrame;

    // The tab group across the top, then Back and Start along the bottom.
    const int32_t tabWidth = (kWindowWidth - 2 * kMargin) / 4;
    const uint32_t tabs[4] = {kScenarioSavesTab, kScenarioLevelsTab, kScenarioCampaignsTab, kScenarioCustomMapsTab};
    const uint32_t tabActions[4] = {kScenarioActionSavesTab, kScenarioActionLevelsTab, kScenarioActionCampaignsTab,
                                    kScenarioActionCustomMapsTab};
    const uint32_t tabTexts[4] = {kSavesTabText, kLevelsTabText, kCampaignsTabText, kCustomMapsTabCaptionId};
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t left = kMargin + tabWidth * static_cast<int32_t>(i);
        p.button(tabs[i], &ScenarioTabClass, {left, 14, left + tabWidth - 4, 30}, tabActions[i], tabTexts[i], 0);
    }
    p.at(kScenarioCustomMapsTab)->state |= kUiDisabled;  // enabled by Open where custom maps are on
    p.button(kScenarioBack, &UiPushButtonClass, {kMargin, kButtonTop, kMargin + kButtonWidth, kButtonBottom},
             kScenarioActionBack, kFrontendBackText, kUiButtonCancel);
    p.button(kScenarioStart, &UiPushButtonClass,
             {kWindowWidth - kMargin - kButtonWidth, kButtonTop, kWindowWidth - kMargin, kButtonBottom},
             kScenarioActionStart, kFrontendStartText, kUiButtonDefault);

    // The sub-pages.
    UiNode* stack = p.place(kScenarioSubPages, &UiPageStackClass, kScenarioPage,
                            {kMargin, kStackTop, kWindowWidth - kMargin, kStackBottom});
    stack->kindFlags = 3;
    const uint32_t heads[3] = {kScenarioSaveBox, kScenarioLevelBox, kScenarioCampaignBox};
    std::memcpy(UiPageStack_Heads(stack), heads, sizeof heads);
    stack->firstChild = heads[0];
    const int32_t width = kWindowWidth - 2 * kMargin, below = kBoxHeight + 8;
    const int32_t bottom = kStackBottom - kStackTop;
    // 0: savegames.
    p.listBox(kScenarioSaveBox, kScenarioSaveList, 0, kScenarioActionSaveList, {{256, 0}, {201, 192}});
    p.text(kScenarioSaveDescription, &UiLabelClass, kScenarioSubPages, {0, below, width, bottom},
           kScenarioEmptyDescriptionId);
    p.chain(kNone, {kScenarioSaveBox, kScenarioSaveDescription});
    // 1: levels and custom maps, under their heading.
    p.text(kScenarioLevelHeading, &UiLabelClass, kScenarioSubPages, {0, 0, width, 16}, kScenarioLevelHeadingId);
    p.listBox(kScenarioLevelBox, kScenarioLevelList, 18, kScenarioActionLevelList,
              {{192, 116}, {92, 84}, {92, 132}, {48, 64}, {33, 72}});
    p.text(kScenarioLevelDescription, &UiTextBlockClass, kScenarioSubPages, {0, below, width, bottom},
           kScenarioEmptyDescriptionId);
    p.chain(kNone, {kScenarioLevelBox, kScenarioLevelHeading, kScenarioLevelDescription});
    // 2: campaigns (the list form; the campaign tab form replaces the head).
    p.listBox(kScenarioCampaignBox, kScenarioCampaignList, 0, kScenarioActionCampaignList,
              {{377, 84}, {48, 64}, {32, 72}});
    p.text(kScenarioCampaignDescription, &UiLabelClass, kScenarioSubPages, {0, below, width, bottom},
           kScenarioEmptyDescriptionId);
    p.chain(kNone, {kScenarioCampaignBox, kScenarioCampaignDescription});

    p.chain(kScenarioPage, {kScenarioSavesTab, kScenarioLevelsTab, kScenarioCampaignsTab, kScenarioCustomMapsTab,
                            kScenarioSubPages, kScenarioBack, kScenarioStart});
    // The window is page 10's head; the main stack's chain of heads is its own.
    window->nextSibling = kNone;
    // The campaign tab form, page 2's other head.
    CampaignTab_BuildTemplate(bytes);
}

void ScenarioSelectionPage_FillActionPage(uint32_t* page) {
    auto put = [page](uint32_t id, void (*handler)(UiNode*)) {
        page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
    };
    put(kScenarioActionBack, ScenarioSelectionPage_Back);
    put(kScenarioActionSavesTab, ScenarioSelectionPage_ShowSavesTab);
    put(kScenarioActionLevelsTab, ScenarioSelectionPage_ShowLevelsTab);
    put(kScenarioActionCampaignsTab, ScenarioSelectionPage_ShowCampaignsTab);
    put(kScenarioActionStart, ScenarioSelectionPage_StartSelected);
    put(kScenarioActionSaveList, ScenarioSelectionPage_SaveRowClick);
    put(kScenarioActionLevelList, ScenarioSelectionPage_LevelRowClick);
    put(kScenarioActionCampaignList, ScenarioSelectionPage_CampaignRowClick);
    put(kScenarioActionCustomMapsTab, ScenarioSelectionPage_ShowCustomMapsTab);
    put(kCampaignTabAction, CampaignTab_ButtonPressed);
    // The tab handlers again in tab order, and the show-list commands, where
    // Open finds them by tab index.
    put(0x2052, ScenarioSelectionPage_ShowSavesTab);
    put(0x2053, ScenarioSelectionPage_ShowLevelsTab);
    put(0x2054, ScenarioSelectionPage_ShowCampaignsTab);
    page[0x55] = Ptr32_FromPointer(reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowSaveList));
    page[0x56] = Ptr32_FromPointer(reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowLevelList));
    page[0x57] = Ptr32_FromPointer(reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowCampaignTab));
}
