// The save page on a temporary save folder: rows read from the listed files
// (an unreadable one, a title without its NUL, live commands) sorted newest
// first with the new-save row last and selected; the name rule; saving over
// and deleting name only the listed file, whatever title the file carries;
// a failed save is reported and the page stays open; the description of a
// save and of a campaign save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/save_page.h"
#include "ingame/terrain_editor.h"
#include "ingame/window_layouts.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/save_list_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/ingame/panels_support.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/scroll_list.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLevelTitles = 8752;
// Texts of the page: the new-save row, the empty description, the campaign
// description (placeholder 1 the title, 0 the campaign), two level titles
// and a campaign's name.
char16_t newSaveText[] = u"New save";
char16_t noDescription[] = u"-";
char16_t levelOne[] = u"XLevel one";
char16_t levelTwo[] = u"XLevel two";
char16_t campaignName[] = u"The campaign";
char16_t campaignDescription[16];

void RegisterTexts() {
    static bool done = false;
    if (done) return;
    done = true;
    // Command 24 with its stream address (two units) and placeholder id (two units).
    const char16_t description[] = {0x8018, 0, 0, 1, 0, u' ', u'/', u' ', 0x8018, 0, 0, 0, 0, 0};
    std::copy(std::begin(description), std::end(description), campaignDescription);
    ASSERT_TRUE(TextResource_Register(8529, newSaveText));
    ASSERT_TRUE(TextResource_Register(8541, noDescription));
    ASSERT_TRUE(TextResource_Register(8542, campaignDescription));
    ASSERT_TRUE(TextResource_Register(kLevelTitles + 1, levelOne));
    ASSERT_TRUE(TextResource_Register(kLevelTitles + 2, levelTwo));
    ASSERT_TRUE(TextResource_Register(8736 + 3, campaignName));
}

// What the page's writer, the error report and the delete slot were given.
std::vector<std::u16string> written;
uint32_t writerAnswer = 0;
std::vector<uintptr_t> reported;
std::vector<std::u16string> deleted;
decltype(FileHook_Delete) realDelete = nullptr;

uint32_t FakeWriter(const char16_t* path, uint32_t autosave) {
    EXPECT_EQ(autosave, 0u);
    written.emplace_back(path);
    return writerAnswer;
}

class SavePageTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        FileServices_Ready();
        ASSERT_TRUE(data_.Enter("savepage"));
        fs::create_directories(Folder());
        RegisterTexts();
        UiFrame_AllocateBuffers();
        savedSlots_ = SavePageSlots;
        SavePageSlots.Savegame_Save = FakeWriter;
        savedReport_ = ErrorHook_Report;
        // Only a report with its flag set reaches the player (a clear flag shows nothing).
        ErrorHook_Report = [](uintptr_t error, uint32_t flag) -> uintptr_t {
            if ((flag & 0xFF) != 0) reported.push_back(error);
            return error;
        };
        realDelete = FileHook_Delete;
        FileHook_Delete = [](uint32_t unused, const char16_t* path) {
            deleted.emplace_back(path);
            return realDelete(unused, path);
        };
        written.clear();
        reported.clear();
        deleted.clear();
        writerAnswer = 0;
    }
    void TearDown() override {
        SavePage_ReleaseRows();
        FileHook_Delete = realDelete;
        ErrorHook_Report = savedReport_;
        SavePageSlots = savedSlots_;
        UiFrame_FreeBuffers();
        data_.Leave();
        PanelTest::TearDown();
    }
    std::string Folder() const { return data_.path() + "/save"; }
    void Save(const std::string& name, const ListedSaveSpec& spec) {
        ASSERT_TRUE(Bytes_WriteFile(Folder() + "/" + name, ListedSave_Build(spec)));
    }
    std::u16string EnginePathOf(const std::string& name) const { return EnginePath(Folder() + "/" + name); }

    UiNode* List() { return Node(kSavePageList); }
    UiListBox* Box() { return UiListBox_Of(List()); }
    const uint8_t* Row(uint32_t i) { return Ptr32_ToPointer<const uint8_t>(Ptr32_ToPointer<const uint32_t>(Box()->rows)[i]); }
    std::u16string TitleOf(uint32_t i) { return reinterpret_cast<const char16_t*>(Row(i)); }
    uint32_t WordOf(uint32_t i, uint32_t offset) { return AssetBytes_Get32(Row(i), offset); }
    bool Enabled(uint32_t offset) { return (Node(offset)->state & kUiDisabled) == 0; }
    uint32_t Label() { return reinterpret_cast<UiLabel*>(Node(kSavePageLabel))->text; }
    void Fill() { SavePage_Fill(Node(kSavePage)); }
    void Choose(uint32_t row) {
        UiListBox_SelectRow(row, List());
        SavePage_SelectRow(List());
    }
    void Type(const std::u16string& name) {
        auto* field = reinterpret_cast<UiEditField*>(Node(kSavePageNameField));
        char16_t* text = UiEditField_Text(field);
        std::fill(text, text + field->capacity, char16_t{0});
        std::copy(name.begin(), name.end(), text);
        UiEditField_UpdateHasText(field);
        SavePage_CheckName(&field->node);
    }

    TempDataRoot data_;
    SavePageSlotTable savedSlots_{};
    ErrorHookFn savedReport_ = nullptr;
};

TEST_F(SavePageTest, RowsAreTheListedFilesNewestFirstWithTheNewSaveRowLastAndSelected) {
    Save("alpha.sve", {.title = u"Alpha", .levelNumber = 1, .date = 2026 << 16 | 3 << 8 | 1, .time = 10});
    Save("beta.sve", {.title = u"Beta", .levelNumber = 2, .date = 2026 << 16 | 5 << 8 | 2, .time = 9});
    Save("gamma.sve", {.title = u"Gamma", .levelNumber = 2, .date = 2026 << 16 | 3 << 8 | 1, .time = 11});
    Save("short.sve", {.title = u"Short", .keepBytes = 300});
    // A title filling its field without a NUL, with a live insert command.
    std::u16string crafted(60, u'w');
    crafted[3] = 0x8018;
    Save("crafted.sve", {.title = crafted, .date = 1, .time = 1});
    LogCapture log;
    Fill();
    ASSERT_EQ(SavePage_RowCount(), 6u);
    ASSERT_EQ(Box()->rowCount, 6u);
    // Newest first by the date and time words; the unreadable save has key 0.
    EXPECT_EQ(TitleOf(0), u"Beta");
    EXPECT_EQ(TitleOf(1), u"Gamma");
    EXPECT_EQ(TitleOf(2), u"Alpha");
    EXPECT_EQ(TitleOf(4), u"");
    EXPECT_EQ(TitleOf(5), u"New save");
    EXPECT_EQ(UiListBox_SelectedRow(List(), nullptr), 5u);
    EXPECT_EQ(std::u16string(SavePage_FileOfRecord(Row(0))), u"beta.sve");
    EXPECT_EQ(SavePage_FileOfRecord(Row(5)), nullptr) << "the new-save row names no file";
    // Text ids moved into the text ranges; the unreadable row has none.
    EXPECT_EQ(WordOf(0, 112), kLevelTitles + 2);
    EXPECT_EQ(WordOf(0, 144), 0xFFFFFFFFu) << "no campaign";
    EXPECT_EQ(WordOf(4, 112), 0xFFFFFFFFu);
    EXPECT_EQ(WordOf(4, 144), 0xFFFFFFFFu);
    EXPECT_EQ(std::u16string(SavePage_FileOfRecord(Row(4))), u"short.sve");
    EXPECT_TRUE(log.Has("save page: catalog record of a save could not be read (error 6)"));
    // The crafted title: cut at 55 units, the command removed with its data.
    const std::u16string cleaned = TitleOf(3);
    EXPECT_LE(cleaned.size(), 55u);
    EXPECT_EQ(cleaned.find(char16_t{0x8018}), std::u16string::npos);
    EXPECT_EQ(cleaned.substr(0, 3), u"www");
    // The page: shown, the name field up, save and delete off, no description.
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 5u);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kSavePageNameStack)), 1u);
    EXPECT_FALSE(Enabled(11332));
    EXPECT_FALSE(Enabled(11524));
    EXPECT_EQ(Label(), 8541u);

    // An empty folder: only the new-save row.
    for (const auto& entry : fs::directory_iterator(Folder())) fs::remove(entry.path());
    Fill();
    EXPECT_EQ(SavePage_RowCount(), 1u);
    EXPECT_EQ(TitleOf(0), u"New save");
    EXPECT_EQ(UiListBox_SelectedRow(List(), nullptr), 0u);
}

// More saves than the window shows: the list sits in its scrolling box,
// which shows a bar and scrolls to every row; the selected last row (the new
// save) is shown when the page opens, the wheel over the rows takes the box
// back to the first, and the list's Home and End keys select the first
// row and then the last, which shows again. The rows fit
// the box's view beside the bar.
TEST_F(SavePageTest, TheListScrollsToItsLastRow) {
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 24; ++i) Save("s" + std::to_string(i) + ".sve", {.title = u"Save", .date = 1, .time = uint32_t(i)});
#pragma GCC diagnostic pop
    InGameWindows_LayOut(reinterpret_cast<uint8_t*>(Node(0)), nullptr);
    Layout(kScreenW, kScreenH);
    Fill();
    ASSERT_EQ(Box()->rowCount, 25u);
    UiNode* box = Node(kSavePageListBox);
    const UiScrollList* scroll = UiScrollList_Of(box);
    ASSERT_EQ(List()->parent, Ptr32_FromPointer(box));
    ASSERT_NE(box->kindFlags & kUiScrollBarRight, 0u) << "the rows need a scroll bar";
    const int32_t viewTop = box->top + scroll->insetY, viewBottom = viewTop + scroll->viewHeight;
    const int32_t h = Box()->rowHeight;
    const auto rowTop = [&](uint32_t row) { return List()->top + h * static_cast<int32_t>(row); };
    const auto shown = [&](uint32_t row) { return rowTop(row) >= viewTop && rowTop(row) + h <= viewBottom; };
    EXPECT_GT(25 * h, scroll->viewHeight) << "more rows than the box shows";
    EXPECT_TRUE(shown(24)) << "the selected new-save row";
    EXPECT_FALSE(shown(0));
    EXPECT_LE(List()->right, box->left + scroll->insetX + scroll->viewWidth) << "the rows fit beside the bar";

    UiNode_CallPointer(kUiSlotWheel, 30, rowTop(24), List()->left + 4, List());
    EXPECT_TRUE(shown(0)) << "the wheel scrolled back to the first row";
    EXPECT_EQ(List()->top, viewTop);
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyPageDown, List()), 0u) << "from the last row: taken, nothing moves";
    EXPECT_TRUE(shown(0));
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyHome, List()), 0u);
    EXPECT_EQ(UiListBox_SelectedRow(List(), nullptr), 0u);
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyEnd, List()), 0u);
    EXPECT_EQ(UiListBox_SelectedRow(List(), nullptr), 24u);
    EXPECT_TRUE(shown(24)) << "End scrolled to the last row";
    EXPECT_FALSE(shown(0));
}

// The rows' dates read in the texts' language, as the scenario selection
// lists them, whatever the locale of the machine that saved; a save whose
// date words are no date keeps the text it holds.
TEST_F(SavePageTest, DatesAreInTheLanguageOfTheTexts) {
    Save("new.sve", {.title = u"New", .date = 2026 << 16 | 12 << 8 | 14, .time = 18 << 16 | 40 << 8,
                     .dateText = u"14.12.2026, 18:40"});
    Save("old.sve", {.title = u"Old", .date = 2026 << 16 | 12 << 8 | 13, .time = 9 << 16 | 5 << 8,
                     .dateText = u"12/13/2026, 9:05AM"});
    Save("odd.sve", {.title = u"Odd", .date = 0, .time = 0, .dateText = u"kept"});
    const struct {
        uint32_t language;
        std::u16string newer, older;
    } cases[] = {{44, u"12/14/2026, 6:40PM", u"12/13/2026, 9:05AM"}, {49, u"14.12.2026, 18:40", u"13.12.2026, 09:05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TextLanguage_Select(c.language);
        Fill();
        ASSERT_EQ(SavePage_RowCount(), 4u);
        const auto dateOf = [&](uint32_t row) { return std::u16string(reinterpret_cast<const char16_t*>(Row(row) + 192)); };
        ASSERT_EQ(TitleOf(0), u"New");
        EXPECT_EQ(dateOf(0), c.newer);
        EXPECT_EQ(dateOf(1), c.older);
        EXPECT_EQ(dateOf(2), u"kept");
    }
    TextLanguage_Select(44);
}

TEST_F(SavePageTest, TheNameRuleEnablesTheSaveButton) {
    const struct {
        std::u16string name;
        bool valid;
    } names[] = {
        {u"", false},         {u"Mine", true},       {u"with space", true}, {u"a.b", false},   {u"a/b", false},
        {u"a\\b", false},     {u"a:b", false},       {u"a*", false},        {u"?", false},     {u"<a", false},
        {u"a>", false},       {u"\"a\"", false},     {u"a|b", false},       {u"..", false},    {u"\u00e9t\u00e9", true},
        {u"a\u0007", false},  {u"a\u8018", false},
    };
    Fill();
    for (const auto& n : names) {
        SCOPED_TRACE(std::string(n.name.begin(), n.name.end()));
        EXPECT_EQ(SaveName_IsValid(n.name.c_str()), n.valid);
        Type(n.name);
        EXPECT_EQ(Enabled(11332), n.valid);
    }
}

TEST_F(SavePageTest, SavingOverAndDeletingNameOnlyTheListedFile) {
    // The file "real.sve" carries a title that climbs out of the folder.
    Save("real.sve", {.title = u"..\\..\\x", .levelNumber = 1, .date = 5});
    Save("other.sve", {.title = u"real", .levelNumber = 1, .date = 4});
    ASSERT_TRUE(Bytes_WriteFile(data_.path() + "/x.sve", Bytes(16, 1)));
    Fill();
    ASSERT_EQ(TitleOf(0), u"..\\..\\x");
    Choose(0);
    EXPECT_TRUE(Enabled(11332));
    EXPECT_TRUE(Enabled(11524));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kSavePageNameStack)), 0u) << "the description";
    SavePage_Save(Node(11332));
    EXPECT_EQ(written, (std::vector<std::u16string>{EnginePathOf("real.sve")}));
    EXPECT_TRUE(reported.empty()) << "a written save shows no box";
    // Deleting: only real.sve goes; the list is read again.
    SavePage_Delete(Node(11524));
    EXPECT_EQ(deleted, (std::vector<std::u16string>{EnginePathOf("real.sve")}));
    EXPECT_FALSE(fs::exists(Folder() + "/real.sve"));
    EXPECT_TRUE(fs::exists(Folder() + "/other.sve"));
    EXPECT_TRUE(fs::exists(data_.path() + "/x.sve"));
    EXPECT_EQ(SavePage_RowCount(), 2u);
    EXPECT_EQ(TitleOf(0), u"real");
    // The new-save row: the typed name; delete does nothing there.
    deleted.clear();
    written.clear();
    Choose(1);
    SavePage_Delete(Node(11524));
    EXPECT_TRUE(deleted.empty());
    Type(u"Mine");
    SavePage_Save(Node(11332));
    EXPECT_EQ(written, (std::vector<std::u16string>{EnginePathOf("Mine.sve")}));
    // An activated save row is saved over at once.
    written.clear();
    UiListBox_SelectRow(0, List());
    List()->kindFlags |= kUiListConfirmed;
    SavePage_SelectRow(List());
    EXPECT_EQ(written, (std::vector<std::u16string>{EnginePathOf("other.sve")}));
}

// The save-over button saves over an existing save only: disabled while the
// new-save row is selected (whatever the name field holds), enabled on a
// save's row, where its press writes that save's file.
TEST_F(SavePageTest, SaveOverSavesOverTheSelectedSaveAndIsDisabledOnTheNewSaveRow) {
    Save("first.sve", {.title = u"First", .levelNumber = 1, .date = 5});
    Save("second.sve", {.title = u"Second", .levelNumber = 1, .date = 4});
    Fill();
    ASSERT_EQ(SavePage_RowCount(), 3u);
    EXPECT_FALSE(Enabled(kSavePageOverButton)) << "the page opens on the new-save row";
    const struct {
        const char* what;
        uint32_t row;
        std::u16string typed;
        bool enabled;
        std::vector<std::string> written;
    } cases[] = {
        {"the new-save row, no name", 2, u"", false, {}},
        {"the new-save row, a valid name", 2, u"Mine", false, {}},
        {"the newest save", 0, u"Mine", true, {"first.sve"}},
        {"the older save", 1, u"", true, {"second.sve"}},
        {"the new-save row again", 2, u"Mine", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Choose(c.row);
        Type(c.typed);
        EXPECT_EQ(Enabled(kSavePageOverButton), c.enabled);
        EXPECT_TRUE(Enabled(kSavePageList)) << "the list keeps taking presses";
        written.clear();
        // The button's press runs its action as a click does.
        SavePage_SelectRow(Node(kSavePageOverButton));
        std::vector<std::u16string> expected;
        for (const std::string& file : c.written) expected.push_back(EnginePathOf(file));
        EXPECT_EQ(written, expected);
        EXPECT_TRUE(reported.empty());
    }
}

// Save on the new-save row under the name of an existing save (whatever
// the case of the typed name) asks first: the answer no (and a page without
// anyone to ask) writes nothing and keeps the page open, yes writes the
// file; a name no save has asks nothing. The question names the save.
TEST_F(SavePageTest, ANewSaveUnderAnExistingNameIsWrittenOnlyWhenReplacingIsConfirmed) {
    Save("mine.sve", {.title = u"Mine", .levelNumber = 1, .date = 5});
    static std::vector<std::u16string> asked;
    static uint8_t answer = 0;
    asked.clear();
    UiNode* options = Node(kInGameOptionsButton);
    const struct {
        const char* what;
        std::u16string typed;
        bool askSlot;
        uint8_t answer;
        bool asks, writes;
    } cases[] = {
        {"the answer no", u"mine", true, 0, true, false},
        {"another case, the answer no", u"MINE", true, 0, true, false},
        {"nobody to ask", u"mine", false, 1, false, false},
        {"the answer yes", u"mine", true, 1, true, true},
        {"a new name", u"other", true, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        written.clear();
        answer = c.answer;
        auto ask = [](const char16_t* question, uint32_t yes, uint32_t no) -> uint8_t {
            EXPECT_EQ(yes, kCaptionReplace);
            EXPECT_EQ(no, kCaptionCancel);
            asked.emplace_back(question);
            return answer;
        };
        SavePageSlots.Ask = c.askSlot ? +ask : nullptr;
        Fill();
        UiButton_SetChecked(1, options);
        UiPageStack_ShowPage(5, Node(kInGameWindowStack));
        Choose(SavePage_RowCount() - 1);
        Type(c.typed);
        SavePage_Save(Node(11332));
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks && !asked.empty()) {
            EXPECT_NE(asked[0].find(u"\"" + c.typed + u"\""), std::u16string::npos) << "it names the save";
        }
        EXPECT_EQ(written.size(), c.writes ? 1u : 0u);
        EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), c.writes ? 0u : 5u);
        EXPECT_TRUE(reported.empty());
    }
}

TEST_F(SavePageTest, AFailedSaveIsReportedAndThePageStaysOpen) {
    Save("one.sve", {.title = u"One", .levelNumber = 1, .date = 5});
    UiNode* options = Node(kInGameOptionsButton);
    Fill();
    Choose(0);
    UiButton_SetChecked(1, options);
    UiPageStack_ShowPage(5, Node(kInGameWindowStack));
    writerAnswer = 8;
    SavePage_Save(Node(11332));
    EXPECT_EQ(reported, (std::vector<uintptr_t>{8}));
    EXPECT_NE(options->kindFlags & kUiButtonOn, 0u) << "the options window stays";
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 5u);
    // Written: no box, the options button released and the window closed.
    writerAnswer = 0;
    SavePage_Save(Node(11332));
    EXPECT_EQ(reported, (std::vector<uintptr_t>{8}));
    EXPECT_EQ(options->kindFlags & kUiButtonOn, 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 0u);
    // The new-save row with an invalid name writes nothing and reports the refusal.
    written.clear();
    reported.clear();
    Choose(1);
    Type(u"a.b");
    SavePage_Save(Node(11332));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(reported, (std::vector<uintptr_t>{kErrorRejected}));
}

TEST_F(SavePageTest, DescriptionsOfSavesAndCampaignSaves) {
    Save("plain.sve", {.title = u"Plain", .levelNumber = 1, .date = 9});
    Save("campaign.sve", {.title = u"Campaign", .levelNumber = 2, .campaignWord = 3, .date = 8});
    Save("far.sve", {.title = u"Far", .levelNumber = 0x10000, .date = 7});
    Save("farcampaign.sve", {.title = u"Far campaign", .levelNumber = 1, .campaignWord = 0xFFFF, .date = 6});
    Fill();
    Choose(0);
    EXPECT_EQ(Label(), kLevelTitles + 1);
    EXPECT_EQ(levelOne[0], 0x8000) << "colour command 0 over the title's first unit";
    Choose(1);
    EXPECT_EQ(Label(), 8542u);
    EXPECT_EQ(RichText_DataWord(campaignDescription + 1), Ptr32_FromPointer(levelTwo)) << "placeholder 1 the title";
    EXPECT_EQ(RichText_DataWord(campaignDescription + 9), Ptr32_FromPointer(campaignName)) << "placeholder 0 the campaign";
    // Ids above 0xFFFF: nothing shown, logged at every selection.
    LogCapture log;
    Choose(2);
    EXPECT_EQ(Label(), 8541u);
    Choose(2);
    EXPECT_EQ(log.CountStartingWith("save page: title text id 0x00012230 of a save is out of range"), 2u);
    Choose(3);
    EXPECT_EQ(Label(), 8541u);
    EXPECT_TRUE(log.Has("save page: description text id 0x0001221F of a save is out of range; no description shown"));
    EXPECT_EQ(log.CountStartingWith("save page: title text id 0x0001221F"), 0u) << "the id named for what it is";
}

}  // namespace
