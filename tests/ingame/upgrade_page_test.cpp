// The upgrade page's rows on a relocated in-game page: the four levels of
// one upgrade line in one row, the running upgrade's row checked on
// opening, the chosen row's description with its cost in the colour the
// balance gives, and the start command with and without a chosen row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/upgrade_page.h"
#include "tests/ingame/panels_support.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kStartUpgrade = 0x1700;
constexpr uint32_t kLine[4] = {20, 21, 22, 23};  // one upgrade line's four levels
constexpr uint32_t kOther = 40;                  // an upgrade of another row
constexpr uint32_t kModel = 60;

// Texts: the header and row templates, the technologies' names and
// descriptions (inserts 0, 1, 2), the model's name.
char16_t header[] = {0x8018, 0, 0, 0, 0, 0};
char16_t rowTemplate[] = {0x8018, 0, 0, 0, 0, u':', 0x8018, 0, 0, 1, 0, 0};
char16_t names[64][8];
char16_t descriptions[64][20];
char16_t modelName[] = u"Works";
// The hint while no row is chosen: wider than the description's wrap width
// on one line.
char16_t hint[] = u"Choose one of the upgrades in the rows at the left to read what it costs and how long it takes.";

void RegisterTexts() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_TRUE(TextResource_Register(8572, header));
    ASSERT_TRUE(TextResource_Register(8577, rowTemplate));
    ASSERT_TRUE(TextResource_Register(0x18004F + kModel, modelName));
    ASSERT_TRUE(TextResource_Register(8575, hint));
    for (uint32_t t = 0; t < 64; ++t) {
        names[t][0] = u'T';
        names[t][1] = static_cast<char16_t>(u'0' + t / 10);
        names[t][2] = static_cast<char16_t>(u'0' + t % 10);
        const char16_t description[] = {0x8018, 0, 0, 0, 0, u' ', 0x8018, 0, 0, 1, 0, u' ', 0x8018, 0, 0, 2, 0, 0};
        std::copy(std::begin(description), std::end(description), descriptions[t]);
        ASSERT_TRUE(TextResource_Register(0x300000 + 2 * t, names[t]));
        ASSERT_TRUE(TextResource_Register(0x300000 + 2 * t + 1, descriptions[t]));
    }
}

// The stream an insert command of a text is bound to (0: none).
const char16_t* Bound(const char16_t* text, uint32_t placeholder) {
    for (const char16_t* unit = text; *unit != 0; unit += RichText_IsCommand(*unit) ? 1 + RichText_DataUnits(*unit) : 1) {
        if (*unit == 0x8018 && unit[3] == placeholder) return Ptr32_ToPointer<const char16_t>(RichText_DataWord(unit + 1));
    }
    return nullptr;
}

class UpgradePageTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        RegisterTexts();
        // The line at entries 2, 9, 16 and 23 (row 2), another upgrade at entry 5 (row 5).
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (uint32_t level = 0; level < 4; ++level) list.push_back({456 + 4 * (2 + 7 * level), kLine[level]});
        list.push_back({456 + 4 * 5, kOther});
        model_ = AddModel(kModel, 4, 0, 0, list);
        for (uint32_t level = 1; level < 4; ++level) {
            Tech(kLine[level]).prerequisites[0] = 1u << kLine[level - 1];
        }
        for (uint32_t t : {20u, 21u, 22u, 23u, 40u}) {
            Tech(t).researchValue32 = 160 * t;
            Tech(t).researchValue36 = 16 * (t + 1);
            Tech(t).duration = 32 * (t + 2);
        }
        AddDesign(77, 1, kModel, Picture(0xFF806040), 16);
        building_ = AddArmy(kLocal, model_, 77);
        Select({building_});
    }
    void Own(uint32_t t) { Factions.records[kLocal].technologies[t >> 5] |= 1u << (t & 31); }
    UiNode* RowButton(uint32_t r) { return Node(5444 + 104 * r); }
    bool RowEnabled(uint32_t r) { return (RowButton(r)->state & kUiDisabled) == 0; }
    uint32_t RowTechnology(uint32_t r) { return Word(6164 + 92 * r + 88); }
    uint32_t RowLabel(uint32_t r) { return Word(5436 + 104 * r); }
    std::u16string RowText(uint32_t r) { return Ptr32_ToPointer<const char16_t>(Word(5440 + 104 * r)); }
    bool StartEnabled() { return (Node(kUpgradeStartButton)->state & kUiDisabled) == 0; }
    uint32_t Heading() { return Word(5340 + 84); }
    void Press(uint32_t r) {
        UiButton_SetChecked(1, RowButton(r));
        UpgradePage_RowPressed(RowButton(r));
    }
    uint32_t RuntimeRef() {
        return static_cast<uint32_t>(reinterpret_cast<uint8_t*>(RuntimeOf(building_)) - ModelRuntimePoolOrigin);
    }

    ModelDefinition* model_ = nullptr;
    Army* building_ = nullptr;
};

TEST_F(UpgradePageTest, EachRowShowsTheFirstLevelOfItsLineNotYetOwnedNorUnderResearch) {
    Own(20);
    UpgradePage_Refresh(View());
    EXPECT_NE(Node(kInGameGameView)->state & kUiDisabled, 0u) << "the game view waits under the page";
    EXPECT_TRUE(RowEnabled(2));
    EXPECT_EQ(RowTechnology(2), 21u);
    EXPECT_EQ(RowLabel(2), 0x300000u + 42);
    EXPECT_EQ(RowText(2), u"T21:210") << "name and cost / 16";
    EXPECT_TRUE(RowEnabled(5));
    EXPECT_EQ(RowTechnology(5), kOther);
    for (uint32_t r : {0u, 1u, 3u, 4u, 6u}) EXPECT_FALSE(RowEnabled(r)) << r;
    EXPECT_EQ(Word(4 * 1723), AssetBytes_Get32(ArmyAsset_Find(77), 28));
    EXPECT_EQ(Bound(header, 0), modelName) << "the header names the model";
    // Under research by another of the faction's buildings: the line waits.
    Army* other = AddArmy(kLocal, model_);
    RuntimeOf(other)->state = 0x40;
    RuntimeOf(other)->researchTech = 21;
    UpgradePage_RefreshRows(root_);
    EXPECT_FALSE(RowEnabled(2));
    RuntimeOf(other)->state = 0;
    // Owned levels move the row on, the last one empties it.
    Own(21);
    UpgradePage_RefreshRows(root_);
    EXPECT_EQ(RowTechnology(2), 22u);
    Own(22);
    UpgradePage_RefreshRows(root_);
    EXPECT_EQ(RowTechnology(2), 23u);
    Own(23);
    UpgradePage_RefreshRows(root_);
    EXPECT_FALSE(RowEnabled(2));
}

TEST_F(UpgradePageTest, TheChosenRowsCostIsRedExactlyWhenTheBalanceIsBelowIt) {
    Own(20);
    UpgradePage_Refresh(View());
    EXPECT_EQ(UpgradePageChosen, 0u);
    EXPECT_EQ(Heading(), 8576u);
    for (int32_t balance : {160 * 21 - 1, 160 * 21, 160 * 21 + 1}) {
        SCOPED_TRACE(balance);
        Factions.records[kLocal].stockA = balance;
        Press(2);
        EXPECT_EQ(UpgradePageChosen, 21u);
        EXPECT_EQ(Heading(), 8574u);
        EXPECT_EQ(Word(7044 + 84), 0x300000u + 43) << "the description";
        const char16_t* cost = Bound(descriptions[21], 0);
        ASSERT_NE(cost, nullptr);
        // Colour saved, command 6 with the colour's digits, the number, colour restored.
        const uint32_t colour = TextColourSets[balance < 160 * 21 ? 5 : 0];
        std::u16string expected = {0x8004, 0x8006};
        for (uint32_t shift : {0u, 8u, 16u, 24u}) {
            expected += static_cast<char16_t>(u'0' + ((colour >> (shift + 4)) & 0xF));
            expected += static_cast<char16_t>(u'0' + ((colour >> shift) & 0xF));
        }
        expected += u"210";
        expected += char16_t{0x8005};
        EXPECT_EQ(std::u16string(cost), expected);
        EXPECT_EQ(std::u16string(Bound(descriptions[21], 1)), u"22");
        // 736 ticks: 36.8 seconds of the game's clock, with the unit joined
        // by the blank no line breaks at.
        EXPECT_EQ(std::u16string(Bound(descriptions[21], 2)), u"37\x8010s");
        EXPECT_GT(Node(7044)->rightOffset, 6) << "the block takes the text's size";
    }
    // The row pressed again unchecks it: no choice, the hint in its place.
    UiButton_SetChecked(0, RowButton(2));
    UpgradePage_RowPressed(RowButton(2));
    EXPECT_EQ(UpgradePageChosen, 0u);
    EXPECT_EQ(Word(7044 + 84), 8575u);
}

// The description and the hint wrap at the list's whole width (less the
// block's margin) where they fit the list's height, so that no line breaks
// with room left on it; where they are taller, and before the list is laid
// out, beside the list's scroll bar. The block takes the size of what it
// draws (a hint in a 6 x 6 block, drawn at its node's width, was wrapped
// one word per line), and drawing it keeps its wrap width.
TEST_F(UpgradePageTest, TheHintAndTheDescriptionWrapAtTheListsWidth) {
    Own(20);
    const int32_t lineHeight = static_cast<int32_t>(RichText_Measure(0, u"W") >> 32);
    ASSERT_GT(lineHeight, 0);
    UiNode* list = Node(kUpgradeScrollBox);
    auto placeList = [&](int32_t height) { list->left = 0, list->top = 0, list->right = kUpgradeListWidth, list->bottom = height; };
    // A list two lines high: the hint is taller, beside the bar.
    placeList(2 * lineHeight);
    UpgradePage_Refresh(View());
    auto* block = reinterpret_cast<UiTextBlock*>(Node(kUpgradeDescription));
    ASSERT_EQ(Word(kUpgradeDescription + 84), 8575u);
    EXPECT_EQ(block->wrapWidth, kUpgradeDescriptionWrap);
    EXPECT_EQ(block->node.rightOffset, kUpgradeDescriptionWrap + 6);
    auto lines = [&] { return (block->node.bottomOffset - 6) / lineHeight; };
    EXPECT_EQ(block->node.bottomOffset - 6, lines() * lineHeight) << "whole lines";
    const int32_t words = static_cast<int32_t>(std::count(std::begin(hint), std::end(hint), u' ')) + 1;
    EXPECT_GT(lines(), 1) << "wider than the wrap width on one line";
    EXPECT_LT(lines() * 3, words) << "wrapped at the wrap width, not word by word";
    const int32_t besideTheBar = lines();
    const struct {
        const char* what;
        int32_t listHeight, wrap;
    } cases[] = {
        {"a list as high as the text needs: its whole width", 200, kUpgradeListWidth - 6},
        {"a list lower than the text: beside its bar", 2 * lineHeight, kUpgradeDescriptionWrap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        placeList(c.listHeight);
        UpgradePage_RefreshRows(root_);
        EXPECT_EQ(block->wrapWidth, c.wrap);
        EXPECT_EQ(block->node.rightOffset, c.wrap + 6) << "the block as wide as its wrap";
        if (c.wrap > kUpgradeDescriptionWrap) {
            EXPECT_LE(lines(), besideTheBar) << "no more lines than beside the bar";
        }
        UiNode_CallLayout(list);
        UiNode_CallDraw(480, 640, 0, 0, list);
        EXPECT_EQ(block->wrapWidth, c.wrap) << "drawing kept the wrap width";
        EXPECT_LE(block->node.right - list->left, kUpgradeListWidth) << "inside the list";
        if (c.wrap == kUpgradeDescriptionWrap) {
            EXPECT_LE(block->node.right - list->left, kUpgradeListWidth - 24) << "clear of the bar";
        }
    }
    // A chosen row's description alike, in the list as high as it needs.
    placeList(200);
    Press(2);
    EXPECT_EQ(Word(kUpgradeDescription + 84), 0x300000u + 43);
    EXPECT_EQ(block->node.rightOffset, kUpgradeListWidth);
    EXPECT_EQ((block->node.bottomOffset - 6) % lineHeight, 0);
}

// The rows a class gets, by its list, what its faction owns and its
// balance; with them the start button (usable only with a row chosen, or
// without one while the player's block holds a taken-aside research) and
// the close button (always usable).
TEST_F(UpgradePageTest, TheRowsOfAClassFollowItsListWhatIsOwnedAndTheBalance) {
    using List = std::vector<std::pair<uint32_t, uint32_t>>;
    List line;  // the line 20..23 in row 2, 40 in row 5
    for (uint32_t level = 0; level < 4; ++level) line.push_back({456 + 4 * (2 + 7 * level), kLine[level]});
    line.push_back({456 + 4 * 5, kOther});
    const struct Case {
        const char* name;
        List list;
        std::vector<uint32_t> owned;
        int32_t balance;
        std::vector<std::pair<uint32_t, uint32_t>> rows;  // (row, technology) shown
        bool red;  // the first shown row's cost, once chosen, in the colour of a balance too low
    } cases[] = {
        {"a class with upgrades", line, {20}, 1000000, {{2, 21}, {5, kOther}}, false},
        {"a class without upgrades", {}, {}, 1000000, {}, false},
        {"a class whose upgrades are all bought", line, {20, 21, 22, 23, kOther}, 1000000, {}, false},
        {"a class whose upgrades are all unaffordable", line, {20}, 0, {{2, 21}, {5, kOther}}, true},
        {"the last level of a line left", line, {20, 21, 22, kOther}, 1000000, {{2, 23}}, false},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(Factions.records[kLocal].technologies), std::end(Factions.records[kLocal].technologies), 0u);
        Own(0);
        for (uint32_t t : c.owned) Own(t);
        Factions.records[kLocal].stockA = c.balance;
        Army* army = AddArmy(kLocal, AddModel(id++, 1, 0, 0, c.list), 77);
        Select({army});
        block_->heldResearchBit = 0;
        UpgradePage_Refresh(View());
        std::vector<std::pair<uint32_t, uint32_t>> shown;
        for (uint32_t r = 0; r < 7; ++r) {
            if (RowEnabled(r)) shown.push_back({r, RowTechnology(r)});
        }
        EXPECT_EQ(shown, c.rows);
        // No row chosen: the hint (that none is left where no row offers
        // one), the start button grey with its caption for no choice,
        // close usable.
        EXPECT_EQ(Word(kUpgradeDescription + 84), c.rows.empty() ? uint32_t{kCaptionUpgradesNoneLeft} : 8575u);
        EXPECT_EQ(Heading(), 8576u);
        EXPECT_FALSE(StartEnabled());
        EXPECT_EQ(Node(kUpgradeCloseButton)->state & kUiDisabled, 0u);
        // A research taken aside by the pick makes the start button usable
        // without a row: it leaves with no upgrade, dropping that research.
        block_->heldResearchBit = 0x80;
        UpgradePage_RefreshRows(root_);
        EXPECT_TRUE(StartEnabled());
        block_->heldResearchBit = 0;
        if (c.rows.empty()) continue;
        Press(c.rows[0].first);
        EXPECT_EQ(UpgradePageChosen, c.rows[0].second);
        EXPECT_TRUE(StartEnabled()) << "a row chosen, affordable or not";
        EXPECT_EQ(Node(kUpgradeCloseButton)->state & kUiDisabled, 0u);
        const char16_t* cost = Bound(descriptions[c.rows[0].second], 0);
        ASSERT_NE(cost, nullptr);
        const uint32_t colour = TextColourSets[c.red ? 5 : 0];
        EXPECT_EQ(cost[2], static_cast<char16_t>(u'0' + ((colour >> 4) & 0xF))) << "the colour's first digit";
        EXPECT_EQ(cost[3], static_cast<char16_t>(u'0' + (colour & 0xF)));
        // While the chosen research runs, start waits; close does not.
        RuntimeOf(army)->state = 0x40;
        UpgradePage_RefreshRows(root_);
        EXPECT_FALSE(StartEnabled());
        EXPECT_EQ(Node(kUpgradeCloseButton)->state & kUiDisabled, 0u);
        RuntimeOf(army)->state = 0;
    }
}

// The close button (action 0x1011) is a push button of the page with its
// caption; it closes the page, gives the game view back and hands the
// picked model its taken-aside research (b = -1).
TEST_F(UpgradePageTest, TheCloseButtonClosesThePageAndGivesTheResearchBack) {
    UiNode* close = Node(kUpgradeCloseButton);
    EXPECT_EQ(close->classTable, Ptr32_FromPointer(&UiPushButtonClass));
    EXPECT_EQ(UiButton_Of(close)->actionId, kUpgradeCloseId);
    EXPECT_EQ(UiButton_Of(close)->text, kCaptionClose);
    EXPECT_EQ(UiNode_At(close->parent), Node(5152)) << "on the upgrade page";
    NetModeFlags = 2;
    UiPageStack_ShowPage(2, Node(kInGameWindowStack));
    UpgradePage_Refresh(View());
    UpgradePage_StartClick(close);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 0u);
    EXPECT_EQ(Node(kInGameGameView)->state & kUiDisabled, 0u);
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kStartUpgrade, 0, 0xFFFFFFFFu, RuntimeRef()}}));
}

TEST_F(UpgradePageTest, StartSendsTheCheckedRowsTechnologyOrZero) {
    Own(20);
    NetModeFlags = 2;
    UpgradePage_Refresh(View());
    // No row: the start button stays off unless the block holds the research bit.
    EXPECT_FALSE(StartEnabled());
    block_->heldResearchBit = 0x80;
    UpgradePage_RefreshRows(root_);
    EXPECT_TRUE(StartEnabled());
    UiPageStack_ShowPage(2, Node(kInGameWindowStack));
    UpgradePage_StartChosen(Node(kUpgradeStartButton));
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kStartUpgrade, 0, 0, RuntimeRef()}}));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 0u) << "the page closed";
    EXPECT_EQ(Node(kInGameGameView)->state & kUiDisabled, 0u);
    // A checked row: its technology.
    UpgradePage_Refresh(View());
    Press(5);
    EXPECT_TRUE(StartEnabled());
    UpgradePage_StartChosen(Node(kUpgradeStartButton));
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kStartUpgrade, 0, kOther, RuntimeRef()}}));
    // Without a selected army nothing is sent.
    Select({});
    UpgradePage_StartChosen(Node(kUpgradeStartButton));
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(UpgradePageTest, OpeningChecksTheRunningUpgradesRowAndTheStartWaitsForIt) {
    Own(20);
    RuntimeOf(building_)->state = 0x40;
    RuntimeOf(building_)->researchTech = kOther;
    UpgradePage_Refresh(View());
    EXPECT_NE(RowButton(5)->kindFlags & kUiButtonOn, 0u);
    EXPECT_EQ(RowButton(2)->kindFlags & kUiButtonOn, 0u);
    EXPECT_FALSE(StartEnabled()) << "research runs";
    // Pressing row 2 checks it alone.
    Press(2);
    EXPECT_EQ(RowButton(5)->kindFlags & kUiButtonOn, 0u);
    EXPECT_NE(RowButton(2)->kindFlags & kUiButtonOn, 0u);
    EXPECT_EQ(UpgradePageChosen, 21u);
}

}  // namespace

namespace {

// A row draws its image (the next one while checked) and its text; a press
// checks or unchecks it and queues its action.
TEST_F(UpgradePageTest, RowsDrawTheirImageAndTextAndTogglePressed) {
    Own(20);
    UpgradePage_Refresh(View());
    UiNode* row = RowButton(2);
    ASSERT_EQ(row->classTable, Ptr32_FromPointer(&UpgradeRowClass));
    void* tech = Asset(GfxFile_Build({}, {GfxImage_Argb(30, 12, std::vector<uint32_t>(360, 0xFF205080)),
                                          GfxImage_Argb(30, 12, std::vector<uint32_t>(360, 0xFF80A020))}));
    AssetBytes_Put32(row, 84, Ptr32_FromPointer(tech));
    AssetBytes_Put32(row, 88, 0);
    row->left = 4, row->top = 3, row->right = 34, row->bottom = 15;
    constexpr int32_t kW = 40, kH = 20;
    auto frame = [&](bool expected, uint32_t image) {
        Screen(kW, kH, 0xFF000000);
        if (expected) {
            Draw2dSlots.DrawImage(kH, kW, 0, 0, 3, 4, image, tech, &ScreenSurface);
            RichText_DrawClipped(kH, kW, 0, 0, TextFlags_Make(4, 1), Low(u"T21:210"), 5, 6);
        } else {
            UpgradeRow_Draw(kH, kW, 0, 0, row);
        }
        return Pixels(&ScreenSurface);
    };
    EXPECT_EQ(frame(false, 0), frame(true, 0));
    UiButton_SetChecked(1, row);
    EXPECT_EQ(frame(false, 0), frame(true, 1));
    // A disabled row is not drawn.
    row->state |= kUiDisabled;
    EXPECT_EQ(frame(false, 0), std::vector<uint32_t>(kW * kH, 0xFF000000));
    row->state &= ~kUiDisabled;
    // Presses toggle the checked bit and queue the row's action.
    UiFrame_AllocateBuffers();
    UpgradeRow_Press(0, 0, 0, row);
    EXPECT_EQ(row->kindFlags & kUiButtonOn, 0u);
    UpgradeRow_Press(0, 0, 0, row);
    EXPECT_NE(row->kindFlags & kUiButtonOn, 0u);
    EXPECT_EQ(UiActionQueue_Count(), 2u);
    UiFrame_FreeBuffers();
}

}  // namespace

namespace {

// A research the unit runs keeps its row while it runs: the row names it
// with the share done, stays checked (a press on it does not take it back),
// and start waits, saying so. When it ends the line's next level takes the
// row, unchosen: no row checked, start grey, the hint, until the player
// clicks one. A row the player chose while it ran stays chosen.
TEST_F(UpgradePageTest, ARunningResearchKeepsItsRowAndItsEndChoosesNothing) {
    const struct {
        const char* name;
        bool otherChosen;  // the player chooses row 5 while the research runs
    } cases[] = {{"left as opened", false}, {"another row chosen meanwhile", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(Factions.records[kLocal].technologies), std::end(Factions.records[kLocal].technologies), 0u);
        Own(0);
        Own(20);
        Factions.records[kLocal].stockA = 1000000;
        ModelRuntime* runtime = RuntimeOf(building_);
        runtime->state = 0x40;
        runtime->researchTech = 21;
        runtime->researchDuration = 100;
        runtime->researchProgress = 40;
        UpgradePage_Refresh(View());
        ASSERT_TRUE(RowEnabled(2)) << "the running research's row shows";
        EXPECT_EQ(RowTechnology(2), 21u);
        // 40 of 100 ticks done.
        EXPECT_EQ(RowText(2), u"T21: 40%");
        EXPECT_TRUE(RowEnabled(5)) << "the other upgrade is offered";
        EXPECT_NE(RowButton(2)->kindFlags & kUiButtonOn, 0u);
        EXPECT_EQ(UpgradePageChosen, 21u) << "its description shows";
        EXPECT_FALSE(StartEnabled());
        EXPECT_EQ(Heading(), uint32_t{kCaptionUpgradeStartResearching});
        // A press on it keeps it checked.
        UpgradeRow_Press(0, 0, 0, RowButton(2));
        UpgradePage_RowPressed(RowButton(2));
        EXPECT_NE(RowButton(2)->kindFlags & kUiButtonOn, 0u);
        EXPECT_EQ(UpgradePageChosen, 21u);
        if (c.otherChosen) Press(5);
        // The page's tick follows the research.
        runtime->researchProgress = 99;
        UpgradePage_RefreshRows(root_);
        EXPECT_EQ(RowText(2), u"T21: 99%");
        EXPECT_EQ(Heading(), uint32_t{kCaptionUpgradeStartResearching});
        // It ends: the next level in its row, not chosen.
        runtime->state = 0;
        Own(21);
        UpgradePage_RefreshRows(root_);
        EXPECT_TRUE(RowEnabled(2));
        EXPECT_EQ(RowTechnology(2), 22u);
        EXPECT_EQ(RowText(2), u"T22:220");
        EXPECT_EQ(RowButton(2)->kindFlags & kUiButtonOn, 0u) << "the next level comes up unchosen";
        if (c.otherChosen) {
            EXPECT_EQ(UpgradePageChosen, kOther) << "the player's choice stays";
            EXPECT_TRUE(StartEnabled());
            EXPECT_EQ(Heading(), 8574u);
        } else {
            EXPECT_EQ(UpgradePageChosen, 0u);
            EXPECT_FALSE(StartEnabled());
            EXPECT_EQ(Heading(), 8576u);
            EXPECT_EQ(Word(kUpgradeDescription + 84), 8575u) << "the hint";
            // A click chooses it.
            Press(2);
            EXPECT_EQ(UpgradePageChosen, 22u);
            EXPECT_TRUE(StartEnabled());
        }
        runtime->researchTech = 0;
    }
}

}  // namespace
