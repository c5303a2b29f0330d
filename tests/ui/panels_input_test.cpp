// Edit fields, map views, cross-fade images and image tiles driven end to
// end through SDL's event queue, the window's pump, the input layer's rings
// and UiFrame_Run: typed characters and editing keys with their modifiers,
// selection drags, the caret's blink on UI ticks, an unterminated buffer,
// presses on the map, the cross-fade's keys and presses, and a tile that the
// pointer passes through while its child takes it.
#include <algorithm>
#include <cstring>

#include "core/fixedmath.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/ui_panel_nodes.h"
#include "tests/ui/live_input.h"
#include "ui/edit_field.h"
#include "ui/font.h"
#include "ui/panels.h"

namespace {

constexpr uint32_t kAction = 0x3110;
constexpr SDL_Scancode kCtrlKey = SDL_SCANCODE_LCTRL, kShiftKey = SDL_SCANCODE_LSHIFT, kAltKey = SDL_SCANCODE_LALT;

class PanelsInputTest : public LiveInputTest {
protected:
    void SetUp() override {
        LiveInputTest::SetUp();
        savedFont_ = FontSlot[0];
        FontSlot[0] = Asset(FontFile_Build(FontGlyphs_Make(256, 12), false));
    }
    // A copy of a file in an arena block.
    void* Asset(const Bytes& file) {
        void* block = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        std::memcpy(block, file.data(), file.size());
        blocks_.push_back(block);
        return block;
    }
    void TearDown() override {
        FontSlot[0] = savedFont_;
        LiveInputTest::TearDown();
    }
    // A page with one edit field at (100, 100) .. (300, 120).
    UiEditField* OpenField(uint32_t flags, uint32_t capacity, const std::u16string& text) {
        OpenPage({UiEditFieldNode("field", &UiEditFieldClass, {100, 100, 300, 120}, flags, kAction, capacity, text,
                                  kSampleField)});
        return reinterpret_cast<UiEditField*>(N("field"));
    }
    static std::u16string TextOf(UiEditField* f) {
        const char16_t* text = UiEditField_Text(f);
        uint32_t n = 0;
        while (n + 1 < f->capacity && text[n] != 0) ++n;
        return std::u16string(text, n);
    }
    static void SetText(UiEditField* f, const std::u16string& text, uint32_t caret) {
        std::fill(UiEditField_Text(f), UiEditField_Text(f) + f->capacity, u'\0');
        std::copy(text.begin(), text.end(), UiEditField_Text(f));
        f->caret = f->selectionStart = f->selectionEnd = caret;
        UiEditField_UpdateHasText(f);
    }
    // A key with held modifier keys (pressed in order, released in reverse).
    // The events carry the modifiers held, as SDL's do.
    static void Chord(std::vector<SDL_Scancode> keys, const char* text = nullptr) {
        SDL_Keymod held = SDL_KMOD_NONE;
        for (SDL_Scancode k : keys) {
            SDL_Event event{};
            event.type = SDL_EVENT_KEY_DOWN;
            event.key.scancode = k;
            event.key.down = true;
            event.key.mod = held;
            Push(event);
            if (k == kCtrlKey) held |= SDL_KMOD_LCTRL;
            if (k == kShiftKey) held |= SDL_KMOD_LSHIFT;
            if (k == kAltKey) held |= SDL_KMOD_LALT;
        }
        if (text != nullptr) {
            SDL_Event event{};
            event.type = SDL_EVENT_TEXT_INPUT;
            event.text.text = text;
            Push(event);
        }
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) KeyEvent(*k, false);
        Frames(2);
    }
    void* savedFont_ = nullptr;
};

// One step of an edit-field case: typed text, or a key with modifiers.
struct Input {
    const char* text;  // typed characters (null: a key)
    std::vector<SDL_Scancode> keys;
};
Input Typed(const char* text) { return {text, {}}; }
Input Keys(std::vector<SDL_Scancode> keys, const char* text = nullptr) {
    Input i{nullptr, std::move(keys)};
    if (text != nullptr) i.text = text;
    return i;
}

constexpr SDL_Scancode kCtrl = kCtrlKey, kShift = kShiftKey, kAlt = kAltKey;

TEST_F(PanelsInputTest, EditFieldKeys) {
    constexpr int kKeep = -1;  // the caret as relocation left it
    struct Case {
        const char* what;
        uint32_t flags, capacity;
        std::u16string text;
        int caret;  // collapsed caret set by the page, or kKeep
        std::vector<Input> inputs;
        std::u16string after;
        uint32_t caretAfter, startAfter, endAfter;
        size_t actions, clicks;
        std::vector<uint32_t> fallback;  // keys no node took
    };
    const uint32_t sound = kUiEditSound;
    const Case cases[] = {
        {"capacity 20 holding 19: an insertion drops the last unit", sound, 20, u"abcdefghijklmnopqrs", 5,
         {Typed("X")}, u"abcdeXfghijklmnopqr", 6, 6, 6, 1, 1, {}},
        {"capacity 20 holding 19 at the end: nothing to insert, still taken", sound, 20, u"abcdefghijklmnopqrs", 19,
         {Typed("X")}, u"abcdefghijklmnopqrs", 19, 19, 19, 1, 1, {}},
        {"a relocated text is selected whole: one key replaces it", sound, 20, u"abc", kKeep, {Typed("z")}, u"z", 1, 1,
         1, 1, 1, {}},
        {"Ctrl+Left over one space to its word's end", 0, 20, u"ab cd", 5, {Keys({kCtrl, SDL_SCANCODE_LEFT})}, u"ab cd",
         2, 2, 2, 1, 0, {}},
        {"Ctrl+Left stops at a word after two spaces", 0, 20, u"ab  cd", 6, {Keys({kCtrl, SDL_SCANCODE_LEFT})},
         u"ab  cd", 4, 4, 4, 1, 0, {}},
        {"Ctrl+Left over a run of spaces", 0, 20, u"ab   cd", 5, {Keys({kCtrl, SDL_SCANCODE_LEFT})}, u"ab   cd", 2, 2,
         2, 1, 0, {}},
        {"Ctrl+Left at 0 is taken without a move", 0, 20, u"ab cd", 0, {Keys({kCtrl, SDL_SCANCODE_LEFT})}, u"ab cd", 0,
         0, 0, 1, 0, {}},
        {"Ctrl+Right past the word and one space", 0, 20, u"ab cd", 1, {Keys({kCtrl, SDL_SCANCODE_RIGHT})}, u"ab cd",
         3, 3, 3, 1, 0, {}},
        {"Ctrl+Right stops before two spaces", 0, 20, u"ab  cd", 0, {Keys({kCtrl, SDL_SCANCODE_RIGHT})}, u"ab  cd", 2,
         2, 2, 1, 0, {}},
        {"Ctrl+Right over spaces, and to the end", 0, 20, u"ab  cd", 2,
         {Keys({kCtrl, SDL_SCANCODE_RIGHT}), Keys({kCtrl, SDL_SCANCODE_RIGHT})}, u"ab  cd", 6, 6, 6, 2, 0, {}},
        {"Ctrl+Shift+Left selects the word move", 0, 20, u"ab cd", 5, {Keys({kCtrl, kShift, SDL_SCANCODE_LEFT})},
         u"ab cd", 2, 2, 5, 1, 0, {}},
        {"Ctrl+A is not taken", 0, 20, u"ab", 2, {Keys({kCtrl, SDL_SCANCODE_A})}, u"ab", 2, 2, 2, 0, 0,
         {0x30061, u'a'}},
        {"Ctrl+1 inserts 1", 0, 20, u"ab", 2, {Keys({kCtrl, SDL_SCANCODE_1}, "1")}, u"ab1", 3, 3, 3, 1, 0, {0x30031}},
        {"Alt+1 is not taken", 0, 20, u"ab", 2, {Keys({kAlt, SDL_SCANCODE_1}, "1")}, u"ab", 2, 2, 2, 0, 0,
         {0x30031, u'1'}},
        {"the at sign goes in even with Alt", 0, 20, u"ab", 2, {Keys({kAlt, SDL_SCANCODE_F13}, "@")}, u"ab@", 3, 3, 3,
         1, 0, {}},
        {"a letter key alone is taken without effect", 0, 20, u"ab", 2, {Keys({SDL_SCANCODE_Q})}, u"ab", 2, 2, 2, 0, 0,
         {}},
        {"Tab is not taken", 0, 20, u"ab", 2, {Keys({SDL_SCANCODE_TAB})}, u"ab", 2, 2, 2, 0, 0, {kUiKeyTab}},
        {"ActionOnEnter: typing queues nothing, Enter once", kUiEditActionOnEnter | sound, 20, u"", 0,
         {Typed("a"), Typed("b"), Keys({SDL_SCANCODE_RETURN})}, u"ab", 2, 2, 2, 1, 3, {}},
        {"an action per change, Enter not taken", sound, 20, u"", 0,
         {Typed("a"), Typed("b"), Keys({SDL_SCANCODE_RETURN})}, u"ab", 2, 2, 2, 2, 2, {0x10001}},
        {"Escape clears with EscapeClears, also with ActionOnEnter", kUiEditEscapeClears | kUiEditActionOnEnter | sound,
         20, u"abc", 2, {Keys({SDL_SCANCODE_ESCAPE})}, u"", 0, 0, 0, 1, 1, {}},
        {"Escape without EscapeClears is not taken", 0, 20, u"abc", 2, {Keys({SDL_SCANCODE_ESCAPE})}, u"abc", 2, 2, 2,
         0, 0, {0x10000}},
        {"Backspace and Delete in the middle", 0, 20, u"abcd", 2,
         {Keys({SDL_SCANCODE_BACKSPACE}), Keys({SDL_SCANCODE_DELETE})}, u"ad", 1, 1, 1, 2, 0, {}},
        {"Backspace at 0 and Delete at the end change nothing", 0, 20, u"ab", 0,
         {Keys({SDL_SCANCODE_BACKSPACE}), Keys({SDL_SCANCODE_END}), Keys({SDL_SCANCODE_DELETE})}, u"ab", 2, 2, 2, 3, 0,
         {}},
        {"Delete removes the selection", 0, 20, u"abcdef", kKeep,
         {Keys({SDL_SCANCODE_HOME}), Keys({kShift, SDL_SCANCODE_RIGHT}), Keys({kShift, SDL_SCANCODE_RIGHT}),
          Keys({SDL_SCANCODE_DELETE})},
         u"cdef", 0, 0, 0, 4, 0, {}},
        {"Shift+End selects to the end, Shift+Home back over the start", 0, 20, u"abcdef", 2,
         {Keys({kShift, SDL_SCANCODE_END}), Keys({kShift, SDL_SCANCODE_HOME})}, u"abcdef", 0, 0, 2, 2, 0, {}},
        {"Insert switches to overwrite", 0, 20, u"abcd", 1, {Keys({SDL_SCANCODE_INSERT}), Typed("X")}, u"aXcd", 2, 2, 2,
         2, 0, {}},
        {"Left and Right collapse the selection to the caret", 0, 20, u"abcd", kKeep,
         {Keys({SDL_SCANCODE_LEFT}), Keys({SDL_SCANCODE_RIGHT}), Keys({SDL_SCANCODE_RIGHT})}, u"abcd", 2, 2, 2, 3, 0,
         {}},
        {"German letters from their keys: umlauts and sharp s go in", 0, 20, u"", 0,
         {Keys({kShift, SDL_SCANCODE_G}, "G"), Keys({SDL_SCANCODE_R}, "r"), Keys({SDL_SCANCODE_LEFTBRACKET}, "\u00fc"),
          Keys({SDL_SCANCODE_MINUS}, "\u00df"), Keys({SDL_SCANCODE_E}, "e")},
         u"Gr\u00fc\u00dfe", 5, 5, 5, 5, 0, {0x30067}},
        {"typed text alone: every character of the font", 0, 20, u"", 0, {Typed("Gr\u00fc\u00dfe \u00c4\u00d6\u00dc")},
         u"Gr\u00fc\u00dfe \u00c4\u00d6\u00dc", 9, 9, 9, 9, 0, {}},
        {"a letter typed with AltGr (Ctrl+Alt) goes in", 0, 20, u"", 0,
         {Keys({kCtrl, kAlt, SDL_SCANCODE_Y}, "\u00fc")}, u"\u00fc", 1, 1, 1, 1, 0, {0x30079}},
        {"a character the font has no glyph for is not taken", 0, 20, u"a", 1, {Typed("\u0151")}, u"a", 1, 1, 1, 0,
         0, {0x151}},
        {"read-only takes no key", kUiEditReadOnly, 20, u"ab", 2, {Typed("x"), Keys({SDL_SCANCODE_BACKSPACE})}, u"ab",
         2, 2, 2, 0, 0, {u'x', 0x10003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiEditField* f = OpenField(c.flags, c.capacity, c.text);
        ASSERT_EQ(UiFocusNode, UiNode_Link(&f->node));
        if (c.caret != kKeep) SetText(f, c.text, static_cast<uint32_t>(c.caret));
        actions.clear();
        clicks.clear();
        fallbackKeys.clear();
        for (const Input& input : c.inputs) {
            if (input.keys.empty()) {
                Text(input.text);
            } else {
                Chord(input.keys, input.text);
            }
        }
        EXPECT_EQ(TextOf(f), c.after);
        EXPECT_EQ(f->caret, c.caretAfter);
        EXPECT_EQ(f->selectionStart, c.startAfter);
        EXPECT_EQ(f->selectionEnd, c.endAfter);
        EXPECT_EQ(actions, std::vector<std::string>(c.actions, "field"));
        EXPECT_EQ(clicks, Sounds(c.clicks));
        EXPECT_EQ(fallbackKeys, c.fallback);
        EXPECT_EQ((f->node.kindFlags & kUiEditHasText) != 0, !c.after.empty());
        // The buffer's last unit is never written by an edit.
        EXPECT_EQ(UiEditField_Text(f)[c.capacity - 1], 0);
        UiPage_CloseAll();
    }
}

TEST_F(PanelsInputTest, EditFieldSelectionDragsBothWaysAndScrollsToTheCaret) {
    UiEditField* f = OpenField(kUiEditSound, 32, u"abcdef");
    // Advances: a 5, b 6, c 7, d 3, e 4, f 5 (sums 5, 11, 18, 21, 25, 30).
    clicks.clear();
    MoveTo(110, 109);  // 9 pixels in: the first sum reaching 9 is b's
    Button(true);
    Frames(1);
    EXPECT_EQ(f->caret, 1u);
    EXPECT_NE(f->node.kindFlags & kUiEditSelecting, 0u);
    MoveTo(110, 120);  // 20: d
    Frames(1);
    EXPECT_EQ((std::array<uint32_t, 3>{f->caret, f->selectionStart, f->selectionEnd}), (std::array<uint32_t, 3>{3, 1, 3}));
    MoveTo(110, 102);  // back past the press: a
    Frames(1);
    EXPECT_EQ((std::array<uint32_t, 3>{f->caret, f->selectionStart, f->selectionEnd}), (std::array<uint32_t, 3>{0, 0, 1}));
    MoveTo(110, 400);  // past the text: its end
    Frames(1);
    EXPECT_EQ((std::array<uint32_t, 3>{f->caret, f->selectionStart, f->selectionEnd}), (std::array<uint32_t, 3>{6, 1, 6}));
    Button(false);
    Frames(1);
    EXPECT_EQ(f->node.kindFlags & kUiEditSelecting, 0u);
    EXPECT_EQ(clicks, Sounds(2));  // press and release
    // Moves after the release select nothing.
    MoveTo(110, 105);
    Frames(1);
    EXPECT_EQ(f->caret, 6u);

    // A narrow field scrolls to keep the caret in view: typing at the end of
    // a long text shifts it left; Home brings it back to 0.
    UiPage_CloseAll();
    OpenPage({UiEditFieldNode("field", &UiEditFieldClass, {100, 100, 140, 120}, 0, kAction, 32, u"")});
    f = reinterpret_cast<UiEditField*>(N("field"));
    Text("abcdefghij");
    int32_t caretWidth = WindowTile_Width(138);
    int32_t textWidth = 0;
    for (char16_t c : std::u16string(u"abcdefghij")) textWidth += 3 + c % 5;
    EXPECT_EQ(f->scroll, textWidth - 40 + caretWidth);
    Key(SDL_SCANCODE_HOME);
    EXPECT_EQ(f->scroll, 0);

    // The fit test measures the whole text: 20 units of 3 pixels in a field
    // of 60 (16 of them and the caret would fit) keep the caret in view.
    UiPage_CloseAll();
    OpenPage({UiEditFieldNode("field", &UiEditFieldClass, {100, 100, 160, 120}, 0, kAction, 32, u"")});
    f = reinterpret_cast<UiEditField*>(N("field"));
    Text("dddddddddddddddddddd");
    EXPECT_EQ(f->scroll, 20 * 3 - 60 + caretWidth);
}

TEST_F(PanelsInputTest, TheCaretBlinksEveryEightUiTicksWhileFocused) {
    UiEditField* f = OpenField(0, 20, u"ab");
    std::vector<int> changes;
    bool shown = (f->node.kindFlags & kUiEditCaretShown) != 0;
    for (int tick = 1; tick <= 20; ++tick) {
        UiTickCounter = 1;
        Frames(1);
        bool now = (f->node.kindFlags & kUiEditCaretShown) != 0;
        if (now != shown) changes.push_back(tick);
        shown = now;
    }
    EXPECT_EQ(changes, (std::vector<int>{1, 9, 17}));
    // Without the focus the caret does not change.
    UiFocus_Set(nullptr);
    uint32_t flags = f->node.kindFlags;
    for (int tick = 0; tick < 10; ++tick) {
        UiTickCounter = 1;
        Frames(1);
    }
    EXPECT_EQ(f->node.kindFlags & kUiEditCaretShown, flags & kUiEditCaretShown);
}

TEST_F(PanelsInputTest, AnUnterminatedBufferIsNeverReadPastTheNode) {
    // The field is the template's last record and ends its arena block, so
    // reading one unit past its buffer is an error under AddressSanitizer.
    constexpr uint32_t kCapacity = 30;
    UiEditField* f = OpenField(kUiEditFramed, kCapacity, u"");
    std::fill(UiEditField_Text(f), UiEditField_Text(f) + kCapacity, u'w');  // a page wrote 30 units, no 0
    f->caret = f->selectionStart = f->selectionEnd = 40;                   // and a caret past them
    UiEditField_UpdateHasText(f);
    Key(SDL_SCANCODE_END);
    EXPECT_EQ(f->caret, kCapacity - 1);
    Text("x");  // no room
    Chord({kCtrl, SDL_SCANCODE_LEFT});
    EXPECT_EQ(f->caret, 0u);
    Click(110, 299);
    EXPECT_EQ(f->caret, 27u) << f->scroll;
    UiEditField_Layout(&f->node);
    Key(SDL_SCANCODE_DELETE);  // the unit the page left in the last place moves in; the last becomes 0
    EXPECT_EQ(TextOf(f).size(), kCapacity - 1);
    EXPECT_EQ(UiEditField_Text(f)[kCapacity - 1], 0);
    Key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(TextOf(f).size(), kCapacity - 2);
    // Drawn: the text up to its limit.
    GraphicsAssetSlots.LockSurface = nullptr;
    UiEditField_Draw(480, 640, 0, 0, &f->node);
}

TEST_F(PanelsInputTest, EditFieldsAreDisabledAndEnabledByTheirActionId) {
    // Without TabStop a field becomes Focusable at relocation.
    OpenPage({UiEditFieldNode("first", &UiEditFieldClass, {100, 100, 300, 120}, 0, kAction, 20, u"ab"),
              UiEditFieldNode("second", &UiEditFieldClass, {100, 130, 300, 150}, 0, 0x3111, 20, u"", 0, 0)});
    UiNode* first = N("first");
    UiNode* second = N("second");
    EXPECT_NE(second->state & kUiFocusable, 0u);
    ASSERT_EQ(UiFocusNode, UiNode_Link(first));
    UiNodes_DisableById(0x3111, first);  // not its id
    EXPECT_EQ(first->state & kUiDisabled, 0u);
    UiNodes_DisableById(kAction, first);
    EXPECT_NE(first->state & kUiDisabled, 0u);
    EXPECT_NE(UiFocusNode, UiNode_Link(first));
    UiFocus_Set(first);
    Text("x");  // a disabled field takes no key
    EXPECT_EQ(TextOf(reinterpret_cast<UiEditField*>(first)), u"ab");
    UiNodes_EnableById(kAction, first);
    EXPECT_EQ(first->state & kUiDisabled, 0u);
    UiFocus_Set(first);
    Text("x");
    EXPECT_EQ(TextOf(reinterpret_cast<UiEditField*>(first)), u"x");
}

// Map view, cross-fade image and image tile -----------------------------------------------

TEST_F(PanelsInputTest, MapViewPressesStoreTheMapPositionUnderThePointer) {
    FixedMath_BuildSineTable();
    void* map = Asset(MapImageFile_Build(16, 16));
    struct Case {
        const char* what;
        uint32_t angle;
        UiMapWalk walk;  // worked out by hand from the table constants
        int32_t y, x;
    };
    const Case cases[] = {
        {"at the centre", 0, {-4196, 8392, -7279, 0}, 140, 250},
        {"off the centre", 0, {-4196, 8392, -7279, 0}, 150, 260},
        {"up and left, a quarter turn", 0x4000, {7278, 0, -4196, 8392}, 101, 203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t mapX = 9000 << 12, mapY = 7000 << 12;
        OpenPage({UiMapViewNode("map", &UiMapViewClass, {200, 100, 300, 180}, mapX, mapY, 4096, c.angle, map, kAction)});
        auto* view = reinterpret_cast<UiMapView*>(N("map"));
        actions.clear();
        Click(c.y, c.x);
        int64_t dx = c.x - 250, dy = c.y - 140;  // from the centre (250, 140)
        EXPECT_EQ(view->pressX, mapX + c.walk.duPerColumn * dx + c.walk.duPerRow * dy);
        EXPECT_EQ(view->pressY, mapY + c.walk.dvPerColumn * dx + c.walk.dvPerRow * dy);
        EXPECT_EQ(actions, std::vector<std::string>{"map"});
        UiPage_CloseAll();
    }
}

TEST_F(PanelsInputTest, CrossFadeImagesQueueTheirActionOnPressesAndKeys) {
    UiTemplateNode fade = UiKindNode("fade", &UiCrossFadeImageClass, {10, 10, 110, 90}, 0, {0, 1, 0, kAction, 0, 0},
                                     kUiTabStop);
    UiTemplateNode after = UiKindNode("after", &UiCrossFadeImageClass, {200, 10, 300, 90}, 0, {0, 1, 0, 0x3111, 0, 0},
                                      kUiTabStop);
    OpenPage({fade, after});
    ASSERT_EQ(UiFocusNode, UiNode_Link(N("fade")));
    Click(50, 50);
    Click(50, 50, SDL_BUTTON_RIGHT);
    Key(SDL_SCANCODE_SPACE);
    Key(SDL_SCANCODE_ESCAPE);
    Text("q");
    EXPECT_EQ(actions, std::vector<std::string>(5, "fade"));
    EXPECT_TRUE(fallbackKeys.empty());
    // Tab moves the focus on and queues nothing.
    actions.clear();
    Key(SDL_SCANCODE_TAB);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(fallbackKeys.empty());
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("after")));
}

TEST_F(PanelsInputTest, ATileLetsThePointerThroughWhileItsChildTakesIt) {
    UiTemplateNode child = TestNode("child", &LoggedClass, {10, 10, 40, 40});
    child.kindWords = {0, 0, 0x3112};
    UiTemplateNode tile = UiImageNode("tile", &UiImageTileClass, {50, 50, 150, 150}, 0x03, 0, 0, nullptr, 0xFF000000u);
    tile.children = {child};
    OpenPage({tile});
    CallLog().clear();
    Click(100, 100);  // on the tile only: the page takes it
    Click(75, 75);    // on the child
    std::vector<std::string> presses;
    for (const std::string& line : CallLog()) {
        if (line.rfind("PrimaryPress", 0) == 0) presses.push_back(line);
    }
    EXPECT_EQ(presses, (std::vector<std::string>{"PrimaryPress page 0,100,100", "PrimaryPress child 0,75,75"}));
    EXPECT_EQ(actions, std::vector<std::string>{"child"});
    EXPECT_EQ(UiNode_CallHitTest(100, 100, N("tile")), nullptr);
}

}  // namespace
