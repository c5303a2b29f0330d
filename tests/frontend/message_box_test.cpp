// The message box with stand-in kinds of its own (panel, text block, push
// button): the transparent flag, the texts it shows, presses outside, the
// button ending the nested loop, a nested report and a failed install.
#include <cstring>
#include <deque>
#include <functional>

#include "core/arena.h"
#include "core/errors.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/str_page.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"

namespace {

UiNodeClass panelClass, textClass, buttonClass;
std::vector<std::u16string> shownTexts;
const bool kindsReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    UiNodeClass_Fill(&panelClass, r);
    r.draw = [](int32_t, int32_t, int32_t, int32_t, UiNode* node) {
        const char16_t* text = Ptr32_ToPointer<const char16_t>(reinterpret_cast<uint32_t*>(node + 1)[1]);
        char16_t flat[256] = {};
        uint32_t bytes = 0;
        if (text != nullptr) RichText_FlattenToUtf16(sizeof flat, flat, text, &bytes);
        shownTexts.push_back(flat);
    };
    UiNodeClass_Fill(&textClass, r);
    r.draw = [](int32_t, int32_t, int32_t, int32_t, UiNode*) {};
    r.primaryPress = [](int32_t, int32_t, int32_t, UiNode* node) {
        UiAction_Enqueue(*reinterpret_cast<uint32_t*>(node + 1), node);
    };
    UiNodeClass_Fill(&buttonClass, r);
    return true;
}();

std::deque<PointerEvent> events;
std::function<void(int)> script;
int frame;

class MessageBoxTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        savedKinds_ = MessageBoxKinds;
        MessageBoxKinds = {&panelClass, &textClass, &buttonClass};
        savedButton_ = UiNeighbourSlots.MessageBox_ButtonPressed;
        UiNeighbourSlots.MessageBox_ButtonPressed = MessageBox_ButtonPressed;
        PointerHook_NextEvent = [](PointerEvent* e) {
            if (events.empty()) return false;
            *e = events.front();
            events.pop_front();
            return true;
        };
        PresentHook = [](RasterSurface*) {
            ++frame;
            if (script) script(frame);
            if (frame > 100) UiPage_CloseAll();
        };
        events.clear();
        shownTexts.clear();
        frame = 0;
        script = nullptr;
        ErrorHook_Report = fakeReport();
        MessageBox_Install();
        ASSERT_NE(MessageBox_Block(), nullptr);
    }
    void TearDown() override {
        UiNeighbourSlots.MessageBox_ButtonPressed = savedButton_;
        MessageBoxKinds = savedKinds_;
        script = nullptr;
        FrontendTest::TearDown();
    }
    static ErrorHookFn fakeReport() { return ErrorHook_Report; }
    // Presses the button of the open box (its rectangle's middle).
    static void pressButton() {
        UiNode* button = reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + 180);
        int32_t x = (button->left + button->right) / 2, y = (button->top + button->bottom) / 2;
        events.push_back({1, 1, x, y, 0});
        events.push_back({4, 0, x, y, 0});
    }
    decltype(UiNeighbourSlots.MessageBox_ButtonPressed) savedButton_{};
    MessageBoxKindTables savedKinds_{};
};

TEST_F(MessageBoxTest, WithTheFlagClearTheSlotIsTransparent) {
    EXPECT_EQ(ErrorHook_Report(42, 0), 42u);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(UiTopPage, kUiNone);
}

TEST_F(MessageBoxTest, AnErrorNumberShowsItsTextWithTheDetailTexts) {
    for (SampleTextPage& page : SampleTextPages()) {
        if (page.page == 0) WriteFiles({{page.path, page.bytes, "", 0}});
    }
    uintptr_t out = 0;
    ASSERT_TRUE(TextPage_Load(0, u"texte\\error.str", &out));
    TextLanguage_Select(44);
    ErrorDetail_SetAscii(0, "level\\x.lev");
    script = [](int n) {
        if (n == 2) pressButton();
    };
    EXPECT_EQ(ErrorHook_Report(57, 1), 57u);
    ASSERT_FALSE(shownTexts.empty());
    EXPECT_EQ(shownTexts.back(), u"The level \"level\\x.lev\" is damaged.");
    EXPECT_EQ(MessageBoxPressCount, 1u);
    EXPECT_EQ(UiTopPage, kUiNone) << "the button closed the box";
}

// The button's caption is text 256; where that text is missing the button
// still says "OK" rather than nothing.
TEST_F(MessageBoxTest, TheButtonSaysOkWhereItsTextIsMissing) {
    auto caption = [] {
        const uint32_t id = reinterpret_cast<uint32_t*>(static_cast<UiNode*>(static_cast<void*>(
                                static_cast<uint8_t*>(MessageBox_Block()) + 180)) + 1)[1];
        return std::u16string(TextResource_Get(id));
    };
    std::u16string shown;
    script = [&](int n) {
        if (n == 1) shown = caption();
        if (n == 2) pressButton();
    };
    uintptr_t out = 0;
    TextResource_ResetForTests();
    ErrorHook_Report(300, 1);
    EXPECT_EQ(shown, u"OK");
    // A page of our own whose button text differs from the fallback's.
    WriteFiles({{"texte\\winclass.str", StrPage_Write({{44, {u"Fine"}}, {49, {u"Fine"}}}), "", 0}});
    ASSERT_TRUE(TextPage_Load(1, u"texte\\winclass.str", &out));
    frame = 0;
    ErrorHook_Report(300, 1);
    EXPECT_EQ(shown, u"Fine") << "the page's own text once it is there";
    TextResource_ResetForTests();
}

// A savegame that cannot be started: the box names it by its title, never
// by a path in or around the game folder, in the language of the texts, and
// the cause goes to the log.
TEST(MessageBoxSaveFailure, NamesTheSaveByItsTitleAndLogsTheCause) {
    const struct {
        const char16_t* path;
        uint32_t language;
        const char16_t* text;
    } cases[] = {
        {u"/home/player/game\\save\\Mission 3.sve", 44,
         u"The savegame \"Mission 3\" cannot be loaded: it is damaged or incomplete."},
        {u"save/head only.SVE", 44, u"The savegame \"head only\" cannot be loaded: it is damaged or incomplete."},
        {u"C:\\spiele\\save\\Insel.sve", 49,
         u"Der Spielstand \"Insel\" kann nicht geladen werden: er ist besch\u00e4digt oder unvollst\u00e4ndig."},
    };
    for (const auto& c : cases) {
        TextLanguage_Select(c.language);
        LogCapture log;
        EXPECT_TRUE(MessageBox_IsSavePath(c.path));
        EXPECT_EQ(std::u16string(MessageBox_SaveFailureText(c.path, 1)), c.text);
        const std::u16string wide(c.path);
        EXPECT_TRUE(log.Has("message box: the savegame \"" + std::string(wide.begin(), wide.end()) +
                            "\" could not be started (error 0x00000001)"));
    }
    TextLanguage_Select(44);
    EXPECT_FALSE(MessageBox_IsSavePath(u"level\\x.lev"));
    EXPECT_FALSE(MessageBox_IsSavePath(u"sve"));
}

TEST_F(MessageBoxTest, OwnTextsAndLargeNumbers) {
    static const char16_t own[] = u"Something of our own";
    script = [](int n) {
        if (n == 2) pressButton();
    };
    ErrorHook_Report(reinterpret_cast<uintptr_t>(own), 1);
    ASSERT_FALSE(shownTexts.empty());
    EXPECT_EQ(shownTexts.back(), own);
    shownTexts.clear();
    frame = 0;
    ErrorHook_Report(300, 1);  // 256 and above, not an address: a number
    ASSERT_FALSE(shownTexts.empty());
    EXPECT_EQ(shownTexts.back(), u"error 300");
}

// Every box sits at the screen's centre, whatever its text's height, and
// its button inside it.
TEST_F(MessageBoxTest, TheBoxIsCentredOnTheScreen) {
    static const char16_t shortText[] = u"Short.";
    static const char16_t longText[] =
        u"A long text that wraps over several lines of the box, so that the box grows by the height of all of them "
        u"together and still keeps its middle at the middle of the screen, above and below alike.";
    for (const char16_t* text : {shortText, longText}) {
        static UiNode box;
        static UiNode button;
        script = [](int n) {
            if (n != 2) return;
            box = *static_cast<UiNode*>(MessageBox_Block());
            button = *reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + 180);
            pressButton();
        };
        frame = 0;
        ErrorHook_Report(reinterpret_cast<uintptr_t>(text), 1);
        const int32_t width = static_cast<int32_t>(ScreenSurface.width), height = static_cast<int32_t>(ScreenSurface.height);
        EXPECT_NEAR(box.left + box.right, width, 1) << "centred across";
        EXPECT_NEAR(box.top + box.bottom, height, 1) << "centred up and down";
        EXPECT_EQ(box.right - box.left, 320);
        EXPECT_GE(box.bottom - box.top, 44);
        EXPECT_GE(button.left, box.left);
        EXPECT_LE(button.bottom, box.bottom);
    }
}

TEST_F(MessageBoxTest, PressesOutsideAreSwallowedOnlyTheButtonEndsTheLoop) {
    Enter(1);
    uint32_t requestBefore = FrontendRequest;
    int pressedAt = 0;
    script = [&](int n) {
        if (n == 2) {
            // On the main menu's models and title: swallowed by the box.
            events.push_back({1, 1, 5, 5, 0});
            events.push_back({4, 0, 5, 5, 0});
        }
        if (n == 4) {
            EXPECT_NE(UiTopPage, UiNode_Link(FrontendRoot)) << "the box is still on top";
            pressButton();
            pressedAt = n;
        }
    };
    ErrorHook_Report(20, 1);
    EXPECT_EQ(frame, pressedAt + 1);
    EXPECT_EQ(FrontendRequest, requestBefore);
    EXPECT_EQ(UiTopPage, UiNode_Link(FrontendRoot)) << "the frontend page is on top again";
}

TEST_F(MessageBoxTest, AReportWhileABoxIsOpenIsOnlyLogged) {
    LogCapture log;
    uint8_t before[kMessageBoxTemplateBytes];
    script = [&](int n) {
        if (n == 2) {
            std::memcpy(before, MessageBox_Block(), sizeof before);
            EXPECT_EQ(ErrorHook_Report(18, 1), 18u);
            EXPECT_EQ(std::memcmp(before, MessageBox_Block(), sizeof before), 0);
        }
        if (n == 3) pressButton();
    };
    ErrorHook_Report(20, 1);
    EXPECT_EQ(log.CountStartingWith("MessageBox_Show: a message box is open"), 1u);
    EXPECT_EQ(frame, 4);
}

TEST(MessageBoxInstall, WithoutItsKindsOrArenaTheSlotKeepsItsDefault) {
    ErrorHookFn before = ErrorHook_Report;
    MessageBoxKindTables kinds = MessageBoxKinds;
    MessageBoxKinds = {};
    MessageBox_Install();
    EXPECT_EQ(ErrorHook_Report, before);
    MessageBoxKinds = kinds;
}

}  // namespace
