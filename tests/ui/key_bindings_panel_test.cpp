// The key bindings panel driven end to end: SDL events through the window's
// pump, the input layer's rings, UiFrame_Run and 20 Hz UI ticks, on a host
// node of a page as the options page attaches it. Captures (modifier then
// key, Esc, refused keys, a key in use, a modifier alone on a group row),
// right clicks, Defaults and Back, fixed rows, the rows and headings, the
// ends of a capture (a click elsewhere, a focus loss, a detach) and the
// original mode.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/service_slots.h"
#include "core/settings.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "tests/fixtures/font_files.h"
#include "tests/ingame/expected_frame.h"
#include "tests/fixtures/log_capture.h"
#include "tests/ui/live_input.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_panel.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "ui/tooltip.h"

namespace {

constexpr uint32_t L(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t F(uint32_t n) { return 0x20000u + n; }
constexpr uint8_t kGameMenu = 0, kPause = 5, kGroupSelect = 17, kStop = 21, kMenuLeave = 41;

class KeyBindingsPanelTest : public LiveInputTest {
protected:
    void SetUp() override {
        LiveInputTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        Settings_SetOriginalMode(false);
        savedFont_ = FontSlot[0];
        Bytes font = FontFile_Build(FontGlyphs_Make(128, 12), false);
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(font.size()), &block), 0u);
        std::memcpy(block, font.data(), font.size());
        blocks_.push_back(block);
        FontSlot[0] = block;
        KeyBindings_ResetAll();
        KeyBindings_SetLanguage(true);
        backCalls = 0;
        backData = 0;
        host_ = OpenPage({TestNode("host", &UiPanelClass, {0, 0, 640, 480})});
        ASSERT_NE(N("host"), nullptr);
    }
    void TearDown() override {
        KeyBindingsPanel_DetachIfAttached();
        KeyBindings_ResetAll();
        Settings_SetOriginalMode(false);
        FontSlot[0] = savedFont_;
        LiveInputTest::TearDown();
    }
    // Attached as the options page attaches it.
    void Attach() {
        KeyBindingsPanel_Attach(N("host"), -304, -132, 304, 152, 1, Back, 0x5150);
        ASSERT_TRUE(KeyBindingsPanel_IsAttached());
    }
    static void Back(uintptr_t data) {
        ++backCalls;
        backData = data;
    }
    static UiNode* List() { return KeyBindingsPanel_Part(2); }
    static UiNode* Box() { return KeyBindingsPanel_Part(1); }
    static uint32_t IndexOf(uint8_t row) {
        for (uint32_t i = 0; i < KeyBindingsPanel_RowCount(); ++i) {
            if (KeyBindingsPanel_Rows()[i].type == 2 && KeyBindingsPanel_Rows()[i].row == row) return i;
        }
        return 0xFFFFFFFFu;
    }
    // Scrolls the row into view and clicks it.
    void ClickRow(uint8_t row, int button = SDL_BUTTON_LEFT) { ClickIndex(IndexOf(row), button); }
    void ClickIndex(uint32_t index, int button = SDL_BUTTON_LEFT) {
        const int32_t h = KeyBindingsPanel_RowHeight();
        const int32_t top = static_cast<int32_t>(index) * h;
        UiScrollList_ScrollToRect(top + h, 10, top, 0, Box());
        Click(List()->top + top + h / 2, List()->left + 20, button);
    }
    static void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            UiTickCounter = 1;
            Frames(1);
        }
    }
    // Presses the keys in order, ticking between, then releases them in
    // reverse and ticks until the capture settles.
    static void Chord(std::vector<SDL_Scancode> keys) {
        for (SDL_Scancode k : keys) {
            KeyEvent(k, true);
            Frames(1);
            Tick();
        }
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
            KeyEvent(*k, false);
            Frames(1);
            Tick();
        }
    }
    static std::u16string Status() { return KeyBindingsPanel_StatusText(); }
    static std::vector<KeyBindingKey> Current(uint32_t row) {
        std::vector<KeyBindingKey> keys;
        for (const KeyBindingKey& k : KeyBindings_Row(row).current) {
            if (k.code == 0) break;
            keys.push_back(k);
        }
        return keys;
    }
    static inline int backCalls = 0;
    static inline uintptr_t backData = 0;
    UiNode* host_ = nullptr;
    void* savedFont_ = nullptr;
};

TEST_F(KeyBindingsPanelTest, AttachBuildsFiftyOneActionRowsUnderFourHeadings) {
    LogCapture log;
    Attach();
    uint32_t actions = 0, headings = 0, blanks = 0;
    for (uint32_t i = 0; i < KeyBindingsPanel_RowCount(); ++i) {
        const KeyBindingsPanelRow& r = KeyBindingsPanel_Rows()[i];
        actions += r.type == 2;
        headings += r.type == 1;
        blanks += r.type == 0;
        if (r.type == 2) {
            EXPECT_EQ(KeyBindings_Row(r.row).flags & kKeyBindingHidden, 0) << int(r.row);
        } else {
            EXPECT_EQ(r.row, kKeyBindingNoRow);
        }
    }
    EXPECT_EQ(actions, 51u);
    EXPECT_EQ(headings, 4u);
    EXPECT_EQ(blanks, 3u);
    EXPECT_EQ(KeyBindingsPanel_Rows()[0].type, 1);
    EXPECT_EQ(KeyBindingsPanel_Rows()[18].type, 0) << "a blank row before the second heading";
    EXPECT_EQ(KeyBindingsPanel_Rows()[19].type, 1);
    EXPECT_EQ(KeyBindingsPanel_Rows()[19].heading, 1);
    // Placed on the host's centre; the list focused; the page's last child.
    UiNode* root = KeyBindingsPanel_Node();
    EXPECT_EQ(root->left, 16);
    EXPECT_EQ(root->top, 108);
    EXPECT_EQ(root->right, 624);
    EXPECT_EQ(root->bottom, 392);
    EXPECT_TRUE(log.Has("key bindings panel: attached (16,108)-(624,392), 58 rows"));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(List()));
    EXPECT_EQ(UiNode_At(N("host")->firstChild), root);
    // The key cell's borders of the fixture's tiles (4 pixels at the top, 3
    // and 3 below it at the bottom) around the 12-pixel line, a pixel of
    // room on either side, the cell a pixel off the row's top and bottom.
    EXPECT_EQ(KeyBindingsPanel_RowHeight(), 2 + 4 + 1 + 12 + 1 + 3 + 3);
    EXPECT_EQ(List()->bottomOffset, 58 * KeyBindingsPanel_RowHeight());
    EXPECT_EQ(UiAction_InstalledPage(0x30), KeyBindingsPanel_ActionPage());
    EXPECT_EQ(KeyBindingsPanel_Part(3)->state & kUiDisabled, 0u);
    EXPECT_TRUE(KeyBindingsPanel_StatusShowsHint());
    // Buttons at the root's bottom corners, 112 x 24.
    const UiNode* defaults = KeyBindingsPanel_Part(3);
    const UiNode* back = KeyBindingsPanel_Part(4);
    EXPECT_EQ(defaults->left, 16);
    EXPECT_EQ(defaults->right, 128);
    EXPECT_EQ(defaults->bottom, 392);
    EXPECT_EQ(defaults->top, 368);
    EXPECT_EQ(back->right, 624);
    EXPECT_EQ(back->left, 512);
    EXPECT_EQ(Box()->bottom, 392 - 56);
    // A null host does nothing.
    KeyBindingsPanel_Attach(nullptr, 0, 0, 10, 10, 0, nullptr, 0);
    EXPECT_EQ(KeyBindingsPanel_Node(), root);
}

TEST_F(KeyBindingsPanelTest, CtrlThenSOnStopBindsCtrlS) {
    Attach();
    {
        LogCapture log;
        ClickRow(kStop);
        EXPECT_TRUE(log.Has("key bindings panel: capture stop"));
    }
    EXPECT_TRUE(KeyBindingsPanel_Capture().active);
    EXPECT_EQ(KeyBindingsPanel_CaptureRow(), kStop);
    LogCapture log;
    Chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_S});
    EXPECT_FALSE(KeyBindingsPanel_Capture().active);
    EXPECT_EQ(Current(kStop), (std::vector<KeyBindingKey>{{L('s'), 0x0C}}));
    EXPECT_EQ(Status(), u"Stop: Ctrl+S");
    EXPECT_FALSE(KeyBindingsPanel_StatusIsError());
    EXPECT_TRUE(log.Has("key bindings panel: stop: Stop: Ctrl+S"));
    // In German, Strg+S.
    KeyBindings_SetLanguage(false);
    ClickRow(kStop);
    Chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_S});
    EXPECT_EQ(Status(), u"Anhalten: Strg+S");
    EXPECT_TRUE(log.Has("key bindings panel: stop: Anhalten: Strg+S"));
}

TEST_F(KeyBindingsPanelTest, CaptureOutcomes) {
    struct Case {
        const char* what;
        uint8_t row;
        std::vector<SDL_Scancode> keys;
        std::u16string status;
        bool error;
        std::vector<KeyBindingKey> after;
        uint8_t cleared = kKeyBindingNoRow;  // a row whose keys are removed first
    };
    const Case cases[] = {
        {"Ctrl+Esc is captured, then refused", kPause, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_ESCAPE}, u"Key not allowed",
         true, {{L('p'), 0}}},
        {"Alt+F4 is not allowed", kPause, {SDL_SCANCODE_LALT, SDL_SCANCODE_F4}, u"Key not allowed", true,
         {{L('p'), 0}}},
        {"S is used by stop", kPause, {SDL_SCANCODE_S}, u"Key already in use: Stop", true, {{L('p'), 0}}},
        {"Alt alone on a group row is Alt+1..8, at the defaults group_store's", kGroupSelect, {SDL_SCANCODE_LALT},
         u"Key already in use: Store the selection as a group", true, {{0x30031, 0}}},
        {"Alt alone on a group row binds Alt+1..8", kGroupSelect, {SDL_SCANCODE_LALT},
         u"Select a group: Alt+1..8", false, {{0x30031, 0x30}}, 19},
        {"F9 on pause", kPause, {SDL_SCANCODE_F9}, u"Pause on/off: F9", false, {{F(9), 0}}},
        {"a modifier alone on a plain row is forgotten, the key then binds", kPause,
         {SDL_SCANCODE_LSHIFT}, u"", false, {{L('p'), 0}}},
    };
    Attach();
    for (const Case& c : cases) {
        KeyBindings_ResetAll();
        if (c.cleared != kKeyBindingNoRow) { ASSERT_TRUE(KeyBindings_ClearRow(c.cleared)); }
        ClickRow(c.row);
        ASSERT_TRUE(KeyBindingsPanel_Capture().active) << c.what;
        Chord(c.keys);
        if (c.status.empty()) {
            EXPECT_TRUE(KeyBindingsPanel_Capture().active) << c.what;
            EXPECT_TRUE(KeyBindingsPanel_StatusShowsHint()) << c.what;
            Chord({SDL_SCANCODE_ESCAPE});
        } else {
            EXPECT_FALSE(KeyBindingsPanel_Capture().active) << c.what;
            EXPECT_EQ(Status(), c.status) << c.what;
            EXPECT_EQ(KeyBindingsPanel_StatusIsError(), c.error) << c.what;
        }
        EXPECT_EQ(Current(c.row), c.after) << c.what;
    }
    // Esc alone cancels: the hint again, nothing changed.
    ClickRow(kPause);
    LogCapture log;
    Chord({SDL_SCANCODE_ESCAPE});
    EXPECT_FALSE(KeyBindingsPanel_Capture().active);
    EXPECT_TRUE(KeyBindingsPanel_StatusShowsHint());
    EXPECT_TRUE(log.Has("key bindings panel: capture cancelled"));
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{L('p'), 0}}));
    EXPECT_TRUE(fallbackKeys.empty()) << "the panel took every key while capturing";
}

TEST_F(KeyBindingsPanelTest, RightClickRemovesDefaultsRestoresAndBackCallsTheHost) {
    Attach();
    LogCapture log;
    ClickRow(kMenuLeave, SDL_BUTTON_RIGHT);
    EXPECT_EQ(Status(), u"Key removed: Back to the main menu (leave the campaign or network game)");
    EXPECT_FALSE(KeyBindingsPanel_StatusIsError());
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{F(4), 0x30}})) << "the reserved key stays";
    char16_t display[64];
    KeyBindingRow_FormatDisplay(kMenuLeave, display, 64);
    EXPECT_EQ(std::u16string(display), u"Alt+F4");
    EXPECT_TRUE(log.Has("key bindings panel: menu_leave: Key removed: Back to the main menu (leave the campaign or "
                        "network game)"));
    // A right click on a fixed row removes nothing.
    ClickRow(kGameMenu, SDL_BUTTON_RIGHT);
    EXPECT_EQ(Current(kGameMenu).size(), 1u);
    // Defaults through its button.
    const UiNode* defaults = KeyBindingsPanel_Part(3);
    Click((defaults->top + defaults->bottom) / 2, (defaults->left + defaults->right) / 2);
    EXPECT_TRUE(KeyBindings_AllDefault());
    EXPECT_EQ(Status(), u"Default keys restored");
    EXPECT_TRUE(log.Has("key bindings panel: defaults: Default keys restored"));
    // Back through its button: the host's callback with its data.
    const UiNode* back = KeyBindingsPanel_Part(4);
    Click((back->top + back->bottom) / 2, (back->left + back->right) / 2);
    EXPECT_EQ(backCalls, 1);
    EXPECT_EQ(backData, 0x5150u);
    EXPECT_TRUE(log.Has("key bindings panel: back"));
}

TEST_F(KeyBindingsPanelTest, FixedRowsAndPressesElsewhereCaptureNothing) {
    Attach();
    ClickRow(kGameMenu);
    EXPECT_FALSE(KeyBindingsPanel_Capture().active) << "fixed";
    ClickRow(45);
    EXPECT_FALSE(KeyBindingsPanel_Capture().active) << "ui_list, fixed";
    // A click on a heading ends a running capture silently.
    ClickRow(kPause);
    ASSERT_TRUE(KeyBindingsPanel_Capture().active);
    LogCapture log;
    ClickIndex(0);
    EXPECT_FALSE(KeyBindingsPanel_Capture().active);
    EXPECT_TRUE(log.Lines().empty());
    // A focus loss ends it too, at the next frame.
    ClickRow(kPause);
    ASSERT_TRUE(KeyBindingsPanel_CancelCaptureOnFocusLoss());
    UiFocus_Set(nullptr);
    EXPECT_FALSE(KeyBindingsPanel_CancelCaptureOnFocusLoss());
    EXPECT_EQ(KeyBindingsPanel_CaptureRow(), kKeyBindingNoRow);
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{L('p'), 0}}));
}

TEST_F(KeyBindingsPanelTest, DetachClearsEveryReferenceAndAQueuedBackReachesNothing) {
    Attach();
    ClickRow(kPause);
    ASSERT_TRUE(KeyBindingsPanel_Capture().active);
    UiNode* list = List();
    UiCaptureNode = Ptr32_FromPointer(list);
    UiCaptureButton = 0;
    UiTooltip.hoveredNode = Ptr32_FromPointer(KeyBindingsPanel_Part(4));
    UiImageButtonPending = KeyBindingsPanel_Part(3);
    UiAction_Enqueue(kKeyPanelActionBack, KeyBindingsPanel_Part(4));
    LogCapture log;
    KeyBindingsPanel_Detach();
    EXPECT_TRUE(log.Has("key bindings panel: detached"));
    EXPECT_FALSE(KeyBindingsPanel_IsAttached());
    EXPECT_FALSE(KeyBindingsPanel_Capture().active);
    EXPECT_EQ(UiCaptureNode, kUiNone);
    EXPECT_EQ(UiTooltip.hoveredNode, 0u);
    EXPECT_EQ(UiImageButtonPending, nullptr);
    EXPECT_NE(UiFocusNode, Ptr32_FromPointer(list));
    EXPECT_EQ(UiNode_At(N("host")->firstChild), nullptr);
    Frames(1);
    EXPECT_EQ(backCalls, 0) << "the Back queued before the detach reaches no host";
    EXPECT_FALSE(log.Has("key bindings panel: back"));
    // Defaults after a detach changes nothing.
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    KeyBindingsPanel_Defaults(nullptr);
    EXPECT_FALSE(KeyBindings_AllDefault());
}

TEST_F(KeyBindingsPanelTest, OriginalModeLocksEditing) {
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    Settings_SetOriginalMode(true);
    ASSERT_TRUE(OriginalMode_IsOn());
    Attach();
    EXPECT_NE(KeyBindingsPanel_Part(3)->state & kUiDisabled, 0u) << "Defaults disabled";
    ClickRow(kPause);
    EXPECT_FALSE(KeyBindingsPanel_Capture().active);
    ClickRow(kPause, SDL_BUTTON_RIGHT);
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{F(9), 0}}));
    KeyBindingsPanel_Defaults(nullptr);
    EXPECT_FALSE(KeyBindings_AllDefault());
    Settings_SetOriginalMode(false);
    KeyBindingsPanel_Refresh();
    EXPECT_EQ(KeyBindingsPanel_Part(3)->state & kUiDisabled, 0u);
    // A change of the bindings refreshes the attached panel.
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(10), 0}), kKeyBindingAccepted);
}

}  // namespace

namespace {

// Every key row's texts stand in the middle of its key cell, between the
// cell border's top band and its bottom band (each from the tiles UiBorder
// draws), in English and German, on the small and the large host; no cell's
// border reaches into the next row's cell.
TEST_F(KeyBindingsPanelTest, KeyTextsStandInTheMiddleOfTheirCells) {
    const int32_t font = 12;
    for (bool english : {true, false}) {
        for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{640, 480}, {1024, 768}}) {
            SCOPED_TRACE(std::string(english ? "English " : "German ") + std::to_string(width) + "x" +
                         std::to_string(height));
            KeyBindings_SetLanguage(english);
            N("host")->right = width;
            N("host")->bottom = height;
            Attach();
            int32_t checked = 0;
            for (uint32_t i = 0; i < KeyBindingsPanel_RowCount(); ++i) {
                if (KeyBindingsPanel_Rows()[i].type != 2) continue;
                const KeyBindingsPanelRowPlace place = KeyBindingsPanel_RowPlace(i);
                for (uint32_t base : {148u, 156u, 164u}) {
                    const int32_t corner = WindowTile_Height(base);
                    const int32_t topBand = std::max({corner, WindowTile_Height(base + 1), WindowTile_Height(base + 4)});
                    const int32_t insideTop = place.cellTop + topBand, insideBottom = place.cellBottom - corner;
                    const int32_t above = place.textTop - insideTop, below = insideBottom - (place.textTop + font);
                    EXPECT_GE(above, 1) << "row " << i << ": the text's line reaches the cell's top band";
                    EXPECT_GE(below, 1) << "row " << i << ": the text's line reaches the cell's bottom band";
                    EXPECT_LE(std::abs(above - below), 1) << "row " << i << ": the text is not in the middle";
                    const int32_t low = std::max({WindowTile_Height(base + 2), WindowTile_Height(base + 3),
                                                  WindowTile_Height(base + 7)});
                    if (i + 1 < KeyBindingsPanel_RowCount()) {
                        EXPECT_LE(place.cellBottom - corner + low, KeyBindingsPanel_RowPlace(i + 1).cellTop)
                            << "row " << i << ": the border's bottom band reaches the next cell";
                    }
                }
                ++checked;
            }
            EXPECT_EQ(checked, 51);
            KeyBindingsPanel_DetachIfAttached();
        }
    }
    KeyBindings_SetLanguage(true);
}

// A panel too narrow for the longest names and key texts on one line (the
// objectives window's Keys tab on a small screen): every name and every key
// text wraps at words into the lines its row has room for, so that none is
// cut; every row takes the same height, the list as many rows as it shows.
TEST_F(KeyBindingsPanelTest, LongNamesAndKeyTextsWrapIntoTheirRows) {
    const int32_t font = 12;
    int32_t topBand = 0, bottomBand = 0;
    for (uint32_t base : {148u, 156u, 164u}) {
        topBand = std::max({topBand, WindowTile_Height(base), WindowTile_Height(base + 1), WindowTile_Height(base + 4)});
        bottomBand = std::max(bottomBand, WindowTile_Height(base));
    }
    for (bool english : {true, false}) {
        for (int32_t half : {150, 220, 304}) {
            SCOPED_TRACE(std::string(english ? "English, " : "German, ") + std::to_string(2 * half) + " wide");
            KeyBindings_SetLanguage(english);
            KeyBindingsPanel_Attach(N("host"), -half, -150, half, 150, kKeyPanelCentre | kKeyPanelInset, Back, 0);
            ASSERT_TRUE(KeyBindingsPanel_IsAttached());
            const int32_t height = KeyBindingsPanel_RowHeight();
            EXPECT_EQ(List()->bottomOffset, static_cast<int32_t>(KeyBindingsPanel_RowCount()) * height);
            const uint32_t nameLines = static_cast<uint32_t>((height - 2) / font);
            uint32_t wrapped = 0;
            for (uint32_t i = 0; i < KeyBindingsPanel_RowCount(); ++i) {
                const KeyBindingsPanelRow& r = KeyBindingsPanel_Rows()[i];
                if (r.type != 2) continue;
                const KeyBindingsPanelRowPlace place = KeyBindingsPanel_RowPlace(i);
                const char16_t* name = UiWidget_Text(KeyBindings_Row(r.row).text);
                const int32_t nameWidth = place.cellLeft - 8 - (List()->left + 6);
                EXPECT_LE(RichText_RowsNeeded(0, name, nameWidth, nameLines), nameLines)
                    << "row " << i << ": its name does not fit " << nameLines << " lines of " << nameWidth;
                char16_t keys[256];
                if (KeyBindingRow_FormatDisplay(r.row, keys, 256) == 0) continue;
                const int32_t inside = place.cellBottom - bottomBand - (place.cellTop + topBand) - 2;
                const uint32_t keyLines = static_cast<uint32_t>(inside / font);
                const int32_t keyWidth = place.cellRight - 2 - (place.cellLeft + 6);
                EXPECT_LE(RichText_RowsNeeded(0, keys, keyWidth, keyLines), keyLines)
                    << "row " << i << ": its keys do not fit " << keyLines << " lines of " << keyWidth;
                wrapped += RichText_RowsNeeded(0, name, nameWidth, 3) > 1 || RichText_RowsNeeded(0, keys, keyWidth, 3) > 1;
            }
            if (half < 304) { EXPECT_GT(wrapped, 0u) << "a panel this narrow wraps some rows"; }
            KeyBindingsPanel_DetachIfAttached();
        }
    }
    KeyBindings_SetLanguage(true);
}

// The panel's frames on a 640 x 480 page against expected images beside this
// file (PCX, three planes), drawn in software with the fixture window set and
// a legible 12-pixel font. QORVANE_KEY_PANEL_WRITE_EXPECTED=1 writes them
// anew instead (look at them before committing them).
class KeyBindingsPanelFrameTest : public KeyBindingsPanelTest {
protected:
    static constexpr uint32_t kW = 640, kH = 480;
    void SetUp() override {
        KeyBindingsPanelTest::SetUp();
        savedRamp_ = ColourRamp;
        savedFormat_ = ScreenPixelFormat;
        savedScreen_ = ScreenSurface;
        savedSecondFont_ = FontSlot[1];
        SoftwareRenderer_InitBlendTables();
        ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
        ColourRamp = ramp_;
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        DrawDispatch_SelectMode(0);
        GraphicsAssetSlots.LockSurface = [] { return 0u; };
        const Bytes font = FontFile_Build(FontGlyphs_Legible(12), false);
        FontSlot[0] = FontSlot[1] = Take(font);
        screen_ = static_cast<RasterSurface*>(Take(Bytes(16 + size_t{kW} * kH * 4, 0)));
        *screen_ = {kW, kH, 4, Ptr32_FromPointer(screen_ + 1)};
    }
    void TearDown() override {
        ScreenSurface = savedScreen_;
        ScreenPixelFormat = savedFormat_;
        ColourRamp = savedRamp_;
        FontSlot[1] = savedSecondFont_;
        KeyBindingsPanelTest::TearDown();
    }
    void* Take(const Bytes& bytes) {
        void* block = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
        blocks_.push_back(block);
        return block;
    }
    // Draws the host and the panel on a dark screen and compares the frame.
    void ExpectFrame(const std::string& name) {
        auto* pixels = reinterpret_cast<uint32_t*>(screen_ + 1);
        std::fill(pixels, pixels + size_t{kW} * kH, 0xFF203040u);
        ScreenSurface = *screen_;
        UiNode* root = KeyBindingsPanel_Node();
        ASSERT_NE(root, nullptr);
        UiNode_CallDraw(root->bottom, root->right, root->top, root->left, root);
        const std::vector<uint32_t> frame(pixels, pixels + size_t{kW} * kH);
        const std::string path = std::string(QORVANE_UI_TEST_DATA) + "/" + name + "_expected.pcx";
        const char* write = std::getenv("QORVANE_KEY_PANEL_WRITE_EXPECTED");
        if (write != nullptr && write[0] != 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectedFrame_Write(frame, kW, kH, path));
            FAIL() << "expected image written to " << path;
        }
        ExpectedFrame_Compare(frame, kW, kH, path);
    }
    uint32_t ramp_[768]{};
    uint32_t* savedRamp_ = nullptr;
    ScreenPixelFormatRecord savedFormat_{};
    RasterSurface savedScreen_{};
    RasterSurface* screen_ = nullptr;
    void* savedSecondFont_ = nullptr;
};

// In English: Ctrl+S bound on stop, its row and the status line; then a
// capture on pause with its hint.
TEST_F(KeyBindingsPanelFrameTest, EnglishBoundRowStatusAndCaptureHint) {
    Attach();
    ClickRow(kStop);
    Chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_S});
    ASSERT_EQ(Status(), u"Stop: Ctrl+S");
    ExpectFrame("key_panel_bound");
    ClickRow(kPause);
    ASSERT_TRUE(KeyBindingsPanel_Capture().active);
    ExpectFrame("key_panel_capturing");
}

// In German in a panel as narrow as the objectives window's Keys tab on a
// small screen: long names and key texts on two lines in their rows.
TEST_F(KeyBindingsPanelFrameTest, GermanNamesAndKeysWrappedInANarrowPanel) {
    KeyBindings_SetLanguage(false);
    KeyBindingsPanel_Attach(N("host"), -220, -150, 220, 150, kKeyPanelCentre | kKeyPanelInset | kKeyPanelTitle, Back, 0);
    ASSERT_TRUE(KeyBindingsPanel_IsAttached());
    // Scrolled to the group rows, whose key texts are the longest.
    const uint32_t row = IndexOf(kGroupSelect);
    const int32_t h = KeyBindingsPanel_RowHeight();
    UiScrollList_ScrollToRect(static_cast<int32_t>(row + 4) * h, 10, static_cast<int32_t>(row) * h, 0, Box());
    ExpectFrame("key_panel_german_narrow");
}

// In German: Alt+F4 refused on pause, the status in the error colour.
TEST_F(KeyBindingsPanelFrameTest, GermanRefusedKeyInTheErrorColour) {
    KeyBindings_SetLanguage(false);
    Attach();
    ClickRow(kPause);
    Chord({SDL_SCANCODE_LALT, SDL_SCANCODE_F4});
    ASSERT_TRUE(KeyBindingsPanel_StatusIsError());
    ExpectFrame("key_panel_german_refused");
}

}  // namespace
