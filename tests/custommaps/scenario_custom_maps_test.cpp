// The scenario selection page's custom-maps tab with the custom maps behind
// it: the placeholder row alone when no map is found, sorted last among
// maps, and the map editor's link under the hint.
#include <gtest/gtest.h>

#include <cstring>

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/list_box.h"
#include "ui/panels.h"

namespace {

// Custom rows of a list of our own: two maps, and the placeholder the
// sorting must leave last.
uint8_t customRows[3][260];
// FakeRefresh fills count + 3 entries, so this has room for one incoming row besides the three
// custom ones.
uint32_t customArray[4];
// Appends the custom rows to those passed in and returns a static array, which outlives the call
// but is overwritten by the next one. The reported count covers the two maps; the placeholder's
// address waits one entry past it, announced through outPlaceholder, so a sort of the counted rows
// cannot move it.
uint32_t* FakeRefresh(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder) {
    // Zebra is listed before Alpha, so the alphabetical order expected later has to come from the
    // page's sorting.
    static const char16_t* titles[] = {u"\u8000Zebra", u"\u8000Alpha"};
    for (uint32_t i = 0; i < 2; ++i) {
        std::memset(customRows[i], 0, 260);
        const char16_t* name = i == 0 ? u"zebra." : u"alpha.";
        // Both names are six units long; with the terminator that makes 7 units, or 14 bytes.
        std::memcpy(customRows[i], name, 14);
        const uint32_t address = Ptr32_FromPointer(titles[i]);
        // The unit 0x8019 is followed by the title's address, low half first: 0x12345678 would
        // give 0x8019, 0x5678, 0x1234.
        const char16_t cell[3] = {0x8019, static_cast<char16_t>(address), static_cast<char16_t>(address >> 16)};
        std::memcpy(customRows[i] + 116, cell, 6);
    }
    uint8_t* placeholder = reinterpret_cast<uint8_t*>(customRows[2]);
    std::memset(placeholder, 0, 260);
    // Makes the row's name the single unit 1, which the test reads back as "\x01".
    placeholder[0] = 1;
    // By its letters this title comes before Alpha, so alphabetical order would not put it at the
    // end.
    const uint32_t address = Ptr32_FromPointer(u"\u8002Aaa placeholder");
    const char16_t cell[3] = {0x8019, static_cast<char16_t>(address), static_cast<char16_t>(address >> 16)};
    std::memcpy(placeholder + 116, cell, 6);
    for (uint32_t i = 0; i < count; ++i) customArray[i] = rows[i];
    for (uint32_t i = 0; i < 3; ++i) customArray[count + i] = Ptr32_FromPointer(customRows[i]);
    *outCount = count + 2;
    *outPlaceholder = 1;
    return customArray;
}
bool FakeIsPlaceholder(uint32_t row) { return row == Ptr32_FromPointer(customRows[2]); }

TEST_F(ScenarioPageTest, CustomMapsTabShowsThePlaceholderLastWithTheHint) {
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowCustomMapsTab(Node(kScenarioCustomMapsTab));
    EXPECT_TRUE(Checked(kScenarioCustomMapsTab));
    EXPECT_EQ(SubPage(), 1u);
    EXPECT_EQ(Word(kScenarioLevelHeadingText), 0x7F0304u);
    UiListBox* list = List(kScenarioLevelList);
    ASSERT_EQ(list->rowCount, 1u) << "no map: the placeholder alone";
    EXPECT_TRUE(ScenarioSelection_IsPlaceholderRow(Ptr32_ToPointer<uint32_t>(list->rows)[0]));
    EXPECT_EQ(Flat(CellText(RowAt(list, 0), 116)), "Custom maps: none found");
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), 0x7F0301u) << "the hint";
    EXPECT_FALSE(Enabled(kScenarioStart));
    EXPECT_TRUE(Enabled(kScenarioLevelList));
    // Drops the calls recorded so far, so that the next check sees what Start alone causes.
    StandInCalls_Take();
    // The handler is called directly, past the disabled button, so it has to refuse the
    // placeholder itself.
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_TRUE(StandInCalls_Take().empty()) << "Start on the placeholder does nothing";

    // With maps the placeholder joins after sorting.
    ScenarioCustomMapSlots.RefreshList = FakeRefresh;
    ScenarioCustomMapSlots.IsPlaceholderRow = FakeIsPlaceholder;
    ScenarioSelectionPage_ShowCustomMapsTab(Node(kScenarioCustomMapsTab));
    EXPECT_EQ(Names(kScenarioLevelList), (std::vector<std::string>{"alpha.", "zebra.", "\x01"}));
    EXPECT_TRUE(Enabled(kScenarioStart));
    // The last argument is the row's index after sorting: 2 is the placeholder, 1 is zebra.
    ScenarioSelectionCommand_SelectLevel(0, 0, 0, 2);
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), 0x7F0301u);
    EXPECT_FALSE(Enabled(kScenarioStart));
    ScenarioSelectionCommand_SelectLevel(0, 0, 0, 1);
    EXPECT_TRUE(Enabled(kScenarioStart)) << "a map after the placeholder: Start usable again";
}

TEST_F(ScenarioPageTest, TheEditorLinkTakesPressesWithinTwoPixels) {
    ScenarioSelectionPage_Open(FrontendRoot);
    CustomMapsLinkLayout layout{};
    EXPECT_FALSE(CustomMapsPage_LinkLayout(&layout)) << "a level row is selected";
    EXPECT_EQ(CustomMapsPage_EditorLinkClick(0, 0), 0);
    ScenarioSelectionPage_ShowCustomMapsTab(Node(kScenarioCustomMapsTab));
    ASSERT_TRUE(CustomMapsPage_LinkLayout(&layout));
    UiTextBlock* block = reinterpret_cast<UiTextBlock*>(Node(kScenarioLevelDescription));
    EXPECT_EQ(layout.left, block->node.left);
    EXPECT_GT(layout.top, block->node.top) << "below the hint";
    EXPECT_GT(layout.width, 0);
    EXPECT_GT(layout.height, 0);
    // Right and bottom are the last pixels inside the link. With left 10 and width 5, right is 14,
    // so presses from x = 8 to 16 count and 7 and 17 do not.
    const int32_t top = layout.top, left = layout.left, right = left + layout.width - 1,
                  bottom = top + layout.height - 1;
    // The taken presses lie two pixels out on both axes at once; the refused ones are three out on
    // one axis with the other inside, so that each side is tested by itself.
    const struct {
        int32_t y, x;
        bool taken;
    } presses[] = {{top - 2, left - 2, true},   {top - 3, left, false},    {top, left - 3, false},
                   {bottom + 2, right + 2, true}, {bottom + 3, right, false}, {top, right + 3, false}};
    LogCapture log;
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.y << "," << p.x);
        // Emptied for every press, or an address opened by an earlier one would be counted again.
        OpenedAddresses().clear();
        EXPECT_EQ(CustomMapsPage_EditorLinkClick(p.y, p.x), p.taken ? 1 : 0);
        EXPECT_EQ(OpenedAddresses().size(), p.taken ? 1u : 0u);
        if (p.taken) { EXPECT_EQ(OpenedAddresses()[0], kMapEditorAddress); }
    }
    EXPECT_TRUE(log.Has(std::string("custom maps: map editor link clicked, opening ") + kMapEditorAddress));

    // Back and Start moved up close under the hint: the link goes between them.
    UiNode* back = Node(kScenarioBack);
    UiNode* start = Node(kScenarioStart);
    // Both buttons keep their height and start on the row just after the link's old place: a link
    // at top 100 with height 12 puts them at 112.
    for (UiNode* b : {back, start}) {
        const int32_t height = b->bottom - b->top;
        b->top = top + layout.height;
        b->bottom = b->top + height;
    }
    CustomMapsLinkLayout moved{};
    ASSERT_TRUE(CustomMapsPage_LinkLayout(&moved));
    // Centred in the gap between the buttons: with Back ending at 100, Start beginning at 200 and
    // a width of 40, left is (200 + 100 - 40) / 2 = 130, leaving 30 on either side.
    EXPECT_EQ(moved.left, (start->left + back->right - moved.width) / 2);
    // Centred on Start's height too: top 300, bottom 330 and a link height of 12 give 300 + 18 / 2
    // = 309.
    EXPECT_EQ(moved.top, start->top + (start->bottom - moved.height - start->top) / 2);
}

}  // namespace
