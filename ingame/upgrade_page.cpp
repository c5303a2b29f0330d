// The upgrade page's rows (see upgrade_page.h): opening, filling the rows
// and the description, a row pressed, and the start.
//
// The texts handed to the rows and the description are bound into the text
// resources' own streams (placeholders) and flattened into buffers of this
// file, which live as long as the program.
#include "ingame/upgrade_page.h"

#include <algorithm>
#include <cstring>

#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"

uint32_t UpgradePageChosen;

namespace {

constexpr uint32_t kTextHeader = 8572;
constexpr uint32_t kTextHeadingChosen = 8574;
constexpr uint32_t kTextNoChoice = 8575;
constexpr uint32_t kTextHeadingNone = 8576;
constexpr uint32_t kTextRow = 8577;
constexpr uint32_t kTechnologyNames = 0x300000;  // name 0x300000 + 2 t, description the next id
constexpr uint32_t kModelNames = 0x18004F;       // + the model's name index
constexpr uint32_t kResearchRunning = 0x40;
constexpr uint32_t kResearchHeld = 0x80;
constexpr uint32_t kRowTextBytes = 384;
constexpr uint32_t kDesignPicture = 28;
constexpr int32_t kDescriptionMargin = 6;
// A row's text: font 1, colour set 4, inset from the row's corner.
constexpr uint32_t kRowTextColour = 4;
constexpr int32_t kRowTextInset = 2;
// The cost's colours: entry 5 of the text colour table while the faction
// cannot pay, else entry 0.
constexpr uint32_t kCostShortColour = 5;
constexpr uint32_t kCostColour = 0;

char16_t rowTexts[kUpgradeRows][kRowTextBytes / 2];
// Streams bound into the row and description texts.
char16_t costText[32];
char16_t valueTexts[2][24];
// The technology each row showed at the last fill (0: none), known once the
// page has been filled since it opened: a checked row whose technology
// changes (its research ended and the line's next level took its place, the
// unit became another model) loses its check, so that an upgrade is only
// ever chosen by the player's click on it.
uint32_t shownTechnology[kUpgradeRows];
bool shownKnown;

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
uint32_t& wordAt(uint8_t* root, uint32_t offset) { return *reinterpret_cast<uint32_t*>(root + offset); }
UiNode* rowButton(uint8_t* root, uint32_t r) { return nodeAt(root, kUpgradeRowBase + 8 + kUpgradeRowStride * r); }
uint32_t& rowLabel(uint8_t* root, uint32_t r) { return wordAt(root, kUpgradeRowBase + kUpgradeRowStride * r); }
uint32_t& rowTextPointer(uint8_t* root, uint32_t r) { return wordAt(root, kUpgradeRowBase + 4 + kUpgradeRowStride * r); }
uint32_t& rowTechnology(uint8_t* root, uint32_t r) {
    return wordAt(root, kUpgradeRowPanels + kUpgradeRowPanelStride * r + 88);
}

void rowButtons(uint8_t* root, UiNode* nodes[kUpgradeRows]) {
    for (uint32_t r = 0; r < kUpgradeRows; ++r) nodes[r] = rowButton(root, r);
}

void setEnabled(UiNode* node, uint32_t id, bool enabled) {
    UiNode_CallById(enabled ? kUiSlotEnableById : kUiSlotDisableById, id, node);
}

// The first selected army with its runtime and model, or false.
struct Selected {
    Army* army;
    ModelRuntime* runtime;
    const ModelDefinition* model;
};
bool firstSelected(Selected* out) {
    Army* army = Selection_First();
    ModelRuntime* runtime = army != nullptr ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : nullptr;
    const ModelDefinition* model = runtime != nullptr ? Ptr32_ToPointer<const ModelDefinition>(runtime->definition) : nullptr;
    if (model == nullptr) return false;
    *out = {army, runtime, model};
    return true;
}

uint32_t upgradeEntry(const ModelDefinition* model, uint32_t k) {
    return AssetBytes_Get32(model, kModelUpgradeList + 4 * k);
}

// The row of the model's running research (the first entry of the list
// that names it), or -1 when none runs or the list does not name it.
int32_t runningRow(const Selected& s) {
    // Technology 0 stands for none in the list.
    if ((s.runtime->state & kResearchRunning) == 0 || s.runtime->researchTech == 0) return -1;
    for (uint32_t k = 0; k < kModelUpgradeEntries; ++k) {
        if (upgradeEntry(s.model, k) == s.runtime->researchTech) return static_cast<int32_t>(k % kUpgradeRows);
    }
    return -1;
}

// A number as a plain stream.
void formatNumber(char16_t* out, uint32_t value) { Text_FormatNumber(kFormatTerminate, 0, 10, 1, value, out); }

// The cost in colour entry `entry`: the colour saved, set (command 6 with its
// eight digit units, blue first), the number, the colour restored.
void formatColouredCost(uint32_t cost, uint32_t entry) {
    const uint32_t colour = TextColourSets[entry & 7];
    uint32_t at = 0;
    costText[at++] = kRichTextCommandBit | 4;
    costText[at++] = kRichTextCommandBit | kRichTextFormat6;
    for (uint32_t shift : {0u, 8u, 16u, 24u}) {
        const uint32_t byte = (colour >> shift) & 0xFF;
        costText[at++] = static_cast<char16_t>(0x30 + (byte >> 4));
        costText[at++] = static_cast<char16_t>(0x30 + (byte & 0xF));
    }
    formatNumber(costText + at, cost);
    at += Text_Length(costText + at);
    costText[at++] = kRichTextCommandBit | 5;
    costText[at] = 0;
}

// The description block's size from its text laid out at its wrap width, 6
// pixels added each way; the box laid out again and scrolled to the top. The
// text wraps at the list's whole width (less the block's margin) where it
// fits the list's height, so that no line breaks with room left on it; a
// taller text, beside which the list shows its scroll bar, wraps at the
// width left of the bar (as it does before the list is first laid out). The
// hint shown while no row is chosen is measured alike: a block smaller than
// the text it draws would leave lines that a redraw of the box around it
// does not reach.
void placeDescription(uint8_t* root, uint32_t textId, bool relayout) {
    UiTextBlock* block = reinterpret_cast<UiTextBlock*>(nodeAt(root, kUpgradeDescription));
    block->text = textId;
    const UiNode* list = nodeAt(root, kUpgradeScrollBox);
    const char16_t* text = TextResource_Get(textId);
    uint64_t size = 0;
    if (list->right > list->left && list->bottom > list->top) {
        const int32_t whole = list->right - list->left - kDescriptionMargin;
        size = RichText_BeginStream(block->textFlags, text, whole);
        block->wrapWidth = whole;
    }
    if (size == 0 || kDescriptionMargin + static_cast<int32_t>(size >> 32) > list->bottom - list->top) {
        block->wrapWidth = kUpgradeDescriptionWrap;
        size = RichText_BeginStream(block->textFlags, text, block->wrapWidth);
    }
    block->node.rightOffset = kDescriptionMargin + static_cast<int32_t>(size & 0xFFFFFFFFu);
    block->node.bottomOffset = kDescriptionMargin + static_cast<int32_t>(size >> 32);
    if (!relayout) return;
    UiNode* box = nodeAt(root, kUpgradeScrollBox);
    UiScrollList_Layout(box);
    UiScrollList_ScrollToRect(0, 0, 0, 0, box);
}

}  // namespace

void UpgradePage_Refresh(WorldContext* world) {
    uint8_t* root = InGamePanels_RootOf(world);
    if (root == nullptr) return;
    UiNode* view = nodeAt(root, kInGameGameView);
    view->state |= kUiDisabled;
    UiFocus_WithdrawFromSubtree(view);
    UiNode* rows[kUpgradeRows];
    rowButtons(root, rows);
    for (UiNode* row : rows) UiButton_SetChecked(0, row);
    Selected s{};
    if (firstSelected(&s) && (s.runtime->state & (kResearchRunning | kResearchHeld)) != 0) {
        for (uint32_t k = 0; k < kModelUpgradeEntries; ++k) {
            if (upgradeEntry(s.model, k) != s.runtime->researchTech) continue;
            UiButton_SetChecked(1, rows[k % kUpgradeRows]);
            break;
        }
    }
    UpgradePageChosen = 0;
    shownKnown = false;
    UpgradePage_RefreshRows(root);
}

void UpgradePage_RefreshRows(void* rootRecord) {
    uint8_t* root = InGamePanels_RootOf(rootRecord);
    Selected s{};
    if (root == nullptr || !firstSelected(&s)) return;
    const uint32_t faction = s.army->faction;
    // 1. Start button, header and icon.
    UiNode* start = nodeAt(root, kUpgradeStartButton);
    setEnabled(start, kUpgradeStartId, (s.runtime->state & kResearchRunning) == 0);
    char16_t* modelName = TextResource_Get(kModelNames + AssetBytes_Get32(s.model, 8));
    reinterpret_cast<UiLabel*>(nodeAt(root, kUpgradeHeaderLabel))->text = kTextHeader;
    RichText_BindPlaceholder(0, modelName, TextResource_Get(kTextHeader));
    const ArmyAssetRecord* design = ArmyAsset_Find(s.army->asset);
    wordAt(root, kUpgradeIconWord) = design != nullptr ? AssetBytes_Get32(design, kDesignPicture) : 0;
    // 2. and 3. The rows: downward, so each row ends with the lowest
    // researchable entry of its column.
    UiNode* rows[kUpgradeRows];
    rowButtons(root, rows);
    for (uint32_t r = 0; r < kUpgradeRows; ++r) setEnabled(rows[r], kUpgradeFirstRowId + r, false);
    bool offered = false;
    // A row: its technology, its name as the label, its text (the name and
    // the value in `value`, bound into `textId`), enabled.
    const auto fillRow = [&](uint32_t r, uint32_t technology, uint32_t textId, const char16_t* value) {
        rowTechnology(root, r) = technology;
        const uint32_t nameId = kTechnologyNames + 2 * technology;
        rowLabel(root, r) = nameId;
        char16_t* text = TextResource_Get(textId);
        RichText_BindPlaceholder(0, TextResource_Get(nameId), text);
        RichText_BindPlaceholder(1, value, text);
        RichText_FlattenToUtf16(kRowTextBytes, rowTexts[r], text, nullptr);
        rowTextPointer(root, r) = Ptr32_FromPointer(rowTexts[r]);
        setEnabled(rows[r], kUpgradeFirstRowId + r, true);
    };
    for (uint32_t k = kModelUpgradeEntries; k-- > 0;) {
        const uint32_t technology = upgradeEntry(s.model, k);
        if (!TechTree_CanResearch(technology, faction)) continue;
        offered = true;
        formatNumber(valueTexts[0], TechTree_Row(technology).researchValue32 / 16);
        fillRow(k % kUpgradeRows, technology, kTextRow, valueTexts[0]);
    }
    // The research this unit runs keeps its row while it runs (no other
    // building of the faction may start it, so the walk above passes it
    // by), with the share done in place of the price.
    const bool researching = (s.runtime->state & kResearchRunning) != 0;
    if (const int32_t r = runningRow(s); r >= 0) {
        const uint64_t duration = s.runtime->researchDuration;
        const uint64_t done = std::min<uint64_t>(s.runtime->researchProgress, duration);
        formatNumber(valueTexts[1], duration == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(done * 100 / duration, 99)));
        fillRow(static_cast<uint32_t>(r), s.runtime->researchTech, kCaptionUpgradeResearching, valueTexts[1]);
        offered = true;
    }
    // A checked row whose technology changed since the last fill is no
    // longer the player's choice.
    for (uint32_t r = 0; r < kUpgradeRows; ++r) {
        const uint32_t technology = (rows[r]->state & kUiDisabled) == 0 ? rowTechnology(root, r) : 0;
        if (shownKnown && technology != shownTechnology[r]) UiButton_SetChecked(0, rows[r]);
        shownTechnology[r] = technology;
    }
    shownKnown = true;
    // 4. The checked row's description, or 5. none.
    UiNode* checked = nullptr;
    uint32_t index = 0;
    UiButton* startButton = UiButton_Of(start);
    if (UiOptionGroup_FindChecked(&checked, &index, kUpgradeRows, rows) != 0) {
        const uint32_t technology = (rowLabel(root, index) - kTechnologyNames) / 2;
        const TechnologyRow& row = TechTree_Row(technology);
        startButton->text = kTextHeadingChosen;
        const int64_t balance = Faction_IsValid(faction) ? Factions.records[faction].stockA : 0;
        const bool cannotPay = balance < static_cast<int64_t>(row.researchValue32);
        formatColouredCost(row.researchValue32 / 16, cannotPay ? kCostShortColour : kCostColour);
        formatNumber(valueTexts[0], row.researchValue36 / 16);
        // The research time in seconds with its unit (a figure in the
        // technology's own unit of 32 ticks could name none).
        Hud_FormatSeconds(row.duration, valueTexts[1], sizeof valueTexts[1]);
        const uint32_t descriptionId = kTechnologyNames + 2 * technology + 1;
        char16_t* description = TextResource_Get(descriptionId);
        RichText_BindPlaceholder(0, costText, description);
        RichText_BindPlaceholder(1, valueTexts[0], description);
        RichText_BindPlaceholder(2, valueTexts[1], description);
        const bool changed = technology != UpgradePageChosen;
        UpgradePageChosen = technology;
        placeDescription(root, descriptionId, changed);
        // The grey start button says why while the unit researches.
        if (researching) startButton->text = kCaptionUpgradeStartResearching;
        return;
    }
    UpgradePageChosen = 0;
    startButton->text = researching ? uint32_t{kCaptionUpgradeStartResearching} : kTextHeadingNone;
    PlayerSelectionBlock* block =
        SelectionBlock_Of(reinterpret_cast<WorldContext*>(root + kInGameGameView)->localPlayer);
    if (block == nullptr || (block->heldResearchBit & kResearchHeld) == 0) setEnabled(start, kUpgradeStartId, false);
    // The hint asks for a choice only where a row offers one.
    placeDescription(root, offered ? kTextNoChoice : kCaptionUpgradesNoneLeft, true);
}

void UpgradePage_RowPressed(UiNode* button) {
    uint8_t* root = InGamePanels_RootOf(button);
    if (root == nullptr) return;
    UiNode* rows[kUpgradeRows];
    rowButtons(root, rows);
    // The running research's row is no choice to take back: a press on it
    // keeps it checked, showing its description.
    Selected s{};
    const int32_t running = firstSelected(&s) ? runningRow(s) : -1;
    if (running >= 0 && button == rows[running]) UiButton_SetChecked(1, button);
    if ((button->kindFlags & kUiButtonOn) != 0) UiOptionGroup_Check(kUpgradeRows, button, rows);
    UpgradePage_RefreshRows(root);
}

namespace {

// Both ways out of the page: the game view enabled again, the window stack
// at its empty page; the first selected unit's model (false: none).
bool closePage(UiNode* button, uint8_t** root, Selected* s) {
    *root = InGamePanels_RootOf(button);
    if (*root == nullptr) return false;
    nodeAt(*root, kInGameGameView)->state &= ~kUiDisabled;
    UiPageStack_ShowPage(0, nodeAt(*root, kInGameWindowStack));
    return firstSelected(s);
}

uint32_t runtimeReference(const Selected& s) {
    return static_cast<uint32_t>(reinterpret_cast<uint8_t*>(s.runtime) - ModelRuntimePoolOrigin);
}

}  // namespace

void UpgradePage_StartChosen(UiNode* button) {
    uint8_t* root = nullptr;
    Selected s{};
    if (!closePage(button, &root, &s)) return;
    UiNode* rows[kUpgradeRows];
    rowButtons(root, rows);
    uint32_t index = 0;
    const uint32_t technology =
        UiOptionGroup_FindChecked(nullptr, &index, kUpgradeRows, rows) != 0 ? rowTechnology(root, index) : 0;
    NetCommand_IssueInGame<BuildingCommand_StartUpgrade>(0, technology, runtimeReference(s));
}

void UpgradePage_StartClick(UiNode* button) {
    uint8_t* root = nullptr;
    Selected s{};
    // b = -1: the research bit the page took aside goes back to the building.
    if (closePage(button, &root, &s)) {
        NetCommand_IssueInGame<BuildingCommand_StartUpgrade>(0, 0xFFFFFFFFu, runtimeReference(s));
    }
}

void UpgradeRow_Press(int32_t, int32_t, int32_t, UiNode* node) {
    if ((node->state & kUiDisabled) != 0) return;
    node->kindFlags ^= kUiButtonOn;
    UiAction_Enqueue(UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
}

void UpgradeRow_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if ((node->state & kUiDisabled) != 0 || !UiKind_LockSurface()) return;
    const auto* row = reinterpret_cast<const uint8_t*>(node);
    void* asset = Ptr32_ToPointer<void>(AssetBytes_Get32(row, 84));
    const uint32_t image = AssetBytes_Get32(row, 88) + ((node->kindFlags & kUiButtonOn) != 0 ? 1 : 0);
    if (asset != nullptr && Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, node->top, node->left, image, asset, &ScreenSurface);
    }
    // The row's text (name and cost) lies in the buffer the word before the row names.
    uint32_t textWord = 0;
    std::memcpy(&textWord, row - 4, 4);
    if (const auto* text = Ptr32_ToPointer<const char16_t>(textWord); text != nullptr) {
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, TextFlags_Make(kRowTextColour, 1), text,
                             node->top + kRowTextInset, node->left + kRowTextInset);
    }
    UiKind_UnlockSurface();
}

UiNodeClass UpgradeRowClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UpgradeRow_Draw;
    r.primaryPress = UpgradeRow_Press;
    r.hitTest = UiPushButton_HitTest;
    r.key = UiButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return UiKind_Class(r);
}();

void UpgradePage_PrepareTemplate(uint8_t* bytes) {
    nodeAt(bytes, kUpgradeStartButton)->classTable = Ptr32_FromPointer(&UiPushButtonClass);
    for (uint32_t r = 0; r < kUpgradeRows; ++r) rowButton(bytes, r)->classTable = Ptr32_FromPointer(&UpgradeRowClass);
    UiButton_Of(nodeAt(bytes, kUpgradeCloseButton))->text = kCaptionClose;
    // The rows' panels only keep their technology (+88): they fill the
    // window unplaced, and would take the pointer from the controls after
    // them; disabled, they are neither hit nor drawn.
    for (uint32_t r = 0; r < kUpgradeRows; ++r) {
        nodeAt(bytes, kUpgradeRowPanels + kUpgradeRowPanelStride * r)->state |= kUiDisabled;
    }
    // The description keeps its wrap width: it is measured at that width
    // and sized to the result, and a drawing that took the block's own
    // width as its wrap width would wrap the text at whatever that was.
    UiTextBlock* description = reinterpret_cast<UiTextBlock*>(nodeAt(bytes, kUpgradeDescription));
    description->node.kindFlags |= kUiTextBlockKeepWrap;
    description->wrapWidth = kUpgradeDescriptionWrap;
}
