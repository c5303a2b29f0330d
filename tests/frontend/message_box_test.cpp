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
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/str_page.h"
#include "tests/fixtures/ui_template.h"
#include "tests/fixtures/window_files.h"
#include "ui/font.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"
#include "tests/frontend/frontend_support.h"
#include "ui/button.h"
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
    r.key = UiButton_Key;  // Enter and Esc by the button's flags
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
    // Presses the button of the open box (its rectangle's middle); the
    // question's second button at `offset` kMessageBoxSecondButton.
    static void pressButton(uint32_t offset = 180) {
        UiNode* button = reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + offset);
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

// With the sample's window graphics and font: the text keeps a gap from the
// frame on its three sides and ends above the button, the button keeps
// clear of the frame, and the text's lines fit the text's box; at the small
// and the large screen, for an English line and a long German text.
TEST_F(MessageBoxTest, TheTextAndTheButtonKeepClearOfTheFrame) {
    void* graphics = nullptr;
    const Bytes set = WindowSetFile_BuildSample();
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(set.size()), &graphics), 0u);
    std::memcpy(graphics, set.data(), set.size());
    void* font = nullptr;
    const Bytes fontFile = FontFile_Build(FontGlyphs_Legible(kWindowSampleLineHeight), false);
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(fontFile.size()), &font), 0u);
    std::memcpy(font, fontFile.data(), fontFile.size());
    void* savedGraphics = UiWindowGraphics;
    void* savedFont = FontSlot[0];
    const RasterSurface savedScreen = ScreenSurface;
    UiWindowGraphics = graphics;
    FontSlot[0] = font;
    // The text's measure runs in the layout's buffer, which the UI's start
    // takes; this test starts no UI.
    char16_t* savedRuntime = RichTextRuntimeBuffer;
    void* runtime = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(kRichTextRuntimeUnits * 2, &runtime), 0u);
    RichTextRuntimeBuffer = static_cast<char16_t*>(runtime);
    RichTextRuntimeBuffer[0] = 0;
    int32_t side = 0, band = 0;
    for (uint32_t image = 16; image <= 23; ++image) {
        side = std::max(side, WindowTile_Width(image));
        band = std::max(band, WindowTile_Height(image));
    }
    static const char16_t english[] = u"The level \"level\\x.lev\" is damaged.";
    static const char16_t german[] =
        u"Der Spielstand \"Insel\" kann nicht geladen werden: er ist besch\u00e4digt oder unvollst\u00e4ndig. "
        u"Bitte einen anderen Spielstand w\u00e4hlen oder das Level neu beginnen.";
    const struct {
        uint32_t width, height;
    } screens[] = {{640, 480}, {1024, 768}};
    for (const auto& screen : screens) {
        for (const char16_t* text : {english, german}) {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                         (text == english ? ", English" : ", German"));
            ScreenSurface.width = screen.width;
            ScreenSurface.height = screen.height;
            static UiNode box, textNode, button;
            script = [](int n) {
                if (n != 2) return;
                uint8_t* block = static_cast<uint8_t*>(MessageBox_Block());
                box = *reinterpret_cast<UiNode*>(block);
                textNode = *reinterpret_cast<UiNode*>(block + 88);
                button = *reinterpret_cast<UiNode*>(block + 180);
                pressButton();
            };
            frame = 0;
            ErrorHook_Report(reinterpret_cast<uintptr_t>(text), 1);
            const int32_t lines = static_cast<int32_t>(
                RichText_BeginStream(0x20001, text, textNode.right - textNode.left) >> 32);
            EXPECT_GT(lines, 0);
            EXPECT_GE(textNode.left - box.left, side + 4) << "a gap at the left";
            EXPECT_GE(box.right - textNode.right, side + 4) << "a gap at the right";
            EXPECT_GE(textNode.top - box.top, band + 4) << "a gap at the top";
            EXPECT_GE(textNode.bottom - textNode.top, lines) << "the text's lines fit its box";
            EXPECT_GE(button.top, textNode.bottom + 4) << "the text ends above the button";
            EXPECT_LE(button.right, box.right - side) << "the button clear of the frame at the right";
            EXPECT_LE(button.bottom, box.bottom - band) << "and at the bottom";
        }
    }
    ScreenSurface = savedScreen;
    UiWindowGraphics = savedGraphics;
    RichTextRuntimeBuffer = savedRuntime;
    MemoryArena_Free(runtime);
    FontSlot[0] = savedFont;
    MemoryArena_Free(graphics);
    MemoryArena_Free(font);
}

// The focus goes back to the control that held it when the box opened: the
// page below gets its focus back, not its first control.
TEST_F(MessageBoxTest, AfterOkTheFocusIsWhereItWasBefore) {
    // A page of two controls, the focus on the second.
    UiTemplateNode first{"first", Ptr32_FromPointer(&buttonClass), {10, 10, 90, 30}, {0, 0, 0, 0}, kUiTabStop};
    UiTemplateNode second{"second", Ptr32_FromPointer(&buttonClass), {10, 40, 90, 60}, {0, 0, 0, 0}, kUiTabStop};
    UiTemplateNode root{"page", Ptr32_FromPointer(&panelClass), {0, 0, 0, 0}, {0, 0, 0x80000000u, 0x80000000u}};
    root.kindWords = {0, 0};
    root.children = {first, second};
    const UiTemplate page = UiTemplate_Build(root);
    void* block = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(page.bytes.size()), &block), 0u);
    std::memcpy(block, page.bytes.data(), page.bytes.size());
    static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, nullptr, nullptr, nullptr, nullptr);
    UiNode* pageRoot = static_cast<UiNode*>(block);
    UiPage_Open(&handlers, pageRoot);
    UiNode* focused = reinterpret_cast<UiNode*>(static_cast<uint8_t*>(block) + page.offsets.at("second"));
    UiFocus_Set(focused);
    script = [](int n) {
        if (n == 2) pressButton();
    };
    ErrorHook_Report(20, 1);
    EXPECT_EQ(UiTopPage, UiNode_Link(pageRoot));
    EXPECT_EQ(UiNode_At(UiFocusNode), focused) << "the focus went to another control";
    UiPage_Close(pageRoot);
    MemoryArena_Free(block);
}

// A question: its two buttons side by side inside the box (yes left, no
// right), the no button holding the focus and answering Esc and Enter; only
// the yes button's press answers yes, also after Esc held with Shift, Ctrl
// or Alt, which answers nothing (a box closed without a press, as when its
// page is closed by other means, answers no: a save is not replaced
// unasked). No box can ask while one is open.
TEST_F(MessageBoxTest, AQuestionAnswersYesOnlyByItsFirstButton) {
    static char16_t yes[] = u"Replace", no[] = u"Cancel", question[] = u"Replace the save?";
    constexpr uint32_t kYes = 0x7E5400, kNo = 0x7E5401;
    char16_t* registered = nullptr;
    if (!TextResource_Lookup(kYes, &registered)) { ASSERT_TRUE(TextResource_Register(kYes, yes)); }
    if (!TextResource_Lookup(kNo, &registered)) { ASSERT_TRUE(TextResource_Register(kNo, no)); }
    auto at = [](uint32_t offset) { return reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + offset); };
    const struct {
        const char* what;
        uint32_t pressed;  // 0: the key below
        uint32_t key;      // 0 with no button: the box's page closed
        uint8_t answer;
        bool heldEscFirst;  // Esc held with Shift, Ctrl and Alt first, the press two frames later
    } cases[] = {
        {"the first button", 180, 0, 1, false},
        {"the second button", kMessageBoxSecondButton, 0, 0, false},
        {"Esc", 0, kUiKeyEscape, 0, false},
        {"Enter", 0, kUiKeyEnter, 0, false},
        {"the box closed without a press", 0, 0, 0, false},
        {"the first button after Esc held with modifiers", 180, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame = 0;
        shownTexts.clear();
        script = [&](int n) {
            // The press after Esc held with modifiers comes frames later,
            // when an Esc taken would have answered already.
            if (n == 4 && c.heldEscFirst) pressButton(c.pressed);
            if (n != 2) return;
            const UiNode* box = at(0);
            const UiNode* first = at(180);
            const UiNode* second = at(kMessageBoxSecondButton);
            EXPECT_LT(first->right, second->left) << "the buttons side by side";
            EXPECT_GE(first->left, box->left);
            EXPECT_LE(second->right, box->right);
            EXPECT_EQ(first->bottom, second->bottom);
            EXPECT_EQ(UiNode_At(UiFocusNode), second) << "the no button holds the focus";
            EXPECT_EQ(reinterpret_cast<uint32_t*>(const_cast<UiNode*>(first) + 1)[1], kYes);
            EXPECT_EQ(reinterpret_cast<uint32_t*>(const_cast<UiNode*>(second) + 1)[1], kNo);
            EXPECT_EQ(MessageBox_Ask(question, kYes, kNo), 0u) << "a box is open: no second one asks";
            if (c.heldEscFirst) {
                for (uint32_t modifiers : {0x01u, 0x0Cu, 0x30u}) UiInput_DispatchKey(kUiKeyEscape, modifiers);
            } else if (c.pressed != 0) {
                pressButton(c.pressed);
            } else if (c.key != 0) {
                UiInput_DispatchKey(c.key, 0);
            } else {
                UiPage_Close(at(0));
            }
        };
        EXPECT_EQ(MessageBox_Ask(question, kYes, kNo), c.answer);
        ASSERT_FALSE(shownTexts.empty());
        EXPECT_EQ(shownTexts.back(), u"Replace the save?");
        EXPECT_EQ(UiTopPage, kUiNone) << "the answer closed the box";
    }
    // A report after a question shows its one button again.
    script = [](int n) {
        if (n == 2) {
            const UiNode* text = reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + 88);
            EXPECT_EQ(UiNode_At(text->nextSibling), reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + 180));
            pressButton();
        }
    };
    frame = 0;
    ErrorHook_Report(20, 1);
    EXPECT_EQ(MessageBoxPressCount, 1u);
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
