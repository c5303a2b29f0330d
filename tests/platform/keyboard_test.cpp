// Keyboard input: SDL key events (key, scancode, modifiers) to queue entries
// and key states, the lock keys, typed text in Windows-1252 (other
// characters of one UTF-16 unit as they are), the full ring, AltGr through a
// layout of the test's own, and focus changes.
#include <SDL3/SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/input.h"
#include "tests/platform/platform_support.h"

namespace {

// One key event as a test writes it; send() turns it into the SDL event that matches its
// direction.
struct Key {
    bool down;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
};

Key Down(SDL_Scancode s, SDL_Keycode k, SDL_Keymod m = SDL_KMOD_NONE) { return {true, s, k, m}; }
Key Up(SDL_Scancode s, SDL_Keycode k, SDL_Keymod m = SDL_KMOD_NONE) { return {false, s, k, m}; }

// Calls the input handlers directly, without SDL's event queue. Fields not set here stay zero, so
// a second Down for a held key arrives without SDL's repeat flag; the lock key test counts on
// repeats being told by the held state alone.
void send(const Key& key) {
    SDL_KeyboardEvent event{};
    event.type = key.down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.scancode = key.scancode;
    event.key = key.key;
    event.mod = key.mod;
    event.down = key.down;
    if (key.down) {
        SdlInput_KeyDown(event);
    } else {
        SdlInput_KeyUp(event);
    }
}

// The text goes in a block of exactly its bytes and the NUL, so that a read
// past the end is caught.
void type(const char* text) {
    const size_t bytes = strlen(text) + 1;
    std::unique_ptr<char[]> block(new char[bytes]);
    memcpy(block.get(), text, bytes);
    SDL_TextInputEvent event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text = block.get();
    SdlInput_TextInput(event);
}

// Pops until the queue reports empty, so entries come out in queue order and a second call returns
// only what was pushed in between.
std::vector<KeyQueueEntry> drain() {
    std::vector<KeyQueueEntry> out;
    uint32_t code = 0, modifiers = 0;
    while (KeyQueue_Pop(&code, &modifiers)) out.push_back({code, modifiers});
    return out;
}

// A US layout without AltGr (every modifier state gives the plain key, as
// SDL answers unmapped states), and a German one whose AltGr+Q gives '@'.
SDL_Keycode usLayout(SDL_Scancode scancode, SDL_Keymod) {
    // Relies on SDL numbering the letter scancodes in a row: C lies two after A and gives 'a' + 2
    // = 'c'. The digits 1 to 9 work the same way, but SDL places 0 after 9, so it needs its own
    // line.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'a' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    return scancode == SDL_SCANCODE_MINUS ? '-' : SDLK_UNKNOWN;
}
SDL_Keycode germanLayout(SDL_Scancode scancode, SDL_Keymod mod) {
    // SDL_KMOD_MODE is SDL's bit for AltGr. This is the one key where the two layouts differ, and
    // so the only sign of AltGr that the code under test can find.
    if (scancode == SDL_SCANCODE_Q && (mod & SDL_KMOD_MODE) != 0) return '@';
    return usLayout(scancode, mod);
}
SDL_Keycode noKeys(SDL_Scancode, SDL_Keymod) { return SDLK_UNKNOWN; }

// Input state is global, so it is reset on both sides of each test. The US layout is put back
// before each one too, because the AltGr test installs others.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdlInput_Reset();
        KeyboardLayoutHook_KeyFor = usLayout;
    }
    void TearDown() override { SdlInput_Reset(); }
};

// A KeyCode holds its kind above bit 16 and its code below: 0x30061 is kind 3 with code 0x61, the
// letter 'a'. Each case sends its keys from a fresh state, then compares the queue, the held keys
// and the text gate.
TEST_F(KeyboardTest, KeyEventsBecomeQueueEntriesAndKeyStates) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        // Entries in the order they must come out, each a KeyCode or character with the modifier
        // bits of that moment.
        std::vector<KeyQueueEntry> queued;
        std::vector<uint32_t> down;  // KeyCodes held afterwards
        // TextGate after the last key: 1 lets the text that follows into the queue, 0 keeps it
        // out.
        uint8_t gate;
    };
    // In the modifier column Shift is 0x03, Ctrl 0x0C and Alt 0x30, so Ctrl+Alt gives 0x3C.
    // Key-ups add no entry. The last two cases release a key whose meaning changed while it was
    // held: the state to clear is the one set at key-down, or the key would stay held for good.
    const Case cases[] = {
        {"a letter", {Down(SDL_SCANCODE_A, 'a')}, {{0x30061, 0}}, {0x30061}, 1},
        {"French layout: the key labelled A sits at Q", {Down(SDL_SCANCODE_Q, 'a')}, {{0x30061, 0}}, {0x30061}, 1},
        {"layout key without a letter: the scancode decides", {Down(SDL_SCANCODE_Q, 0x2C)}, {{0x30071, 0}}, {0x30071}, 1},
        {"digit", {Down(SDL_SCANCODE_7, '7')}, {{0x30037, 0}}, {0x30037}, 1},
        {"keypad 8 with Num Lock", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8, SDL_KMOD_NUM)}, {{0x10011, 0}}, {0x10011}, 0},
        {"keypad 8 without Num Lock is Up", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8)}, {{0x10011, 0}}, {0x10011}, 0},
        {"keypad 5 without Num Lock (key 12) has no KeyCode", {Down(SDL_SCANCODE_KP_5, SDLK_KP_5)}, {}, {}, 1},
        {"keypad 0 with Num Lock is Insert", {Down(SDL_SCANCODE_KP_0, SDLK_KP_0, SDL_KMOD_NUM)}, {{0x10007, 0}}, {0x10007}, 0},
        {"keypad period without Num Lock is Delete", {Down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)}, {{0x10006, 0}}, {0x10006}, 0},
        {"keypad star", {Down(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY)}, {{'*', 0}}, {'*'}, 0},
        {"keypad Enter", {Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {{0x10001, 0}}, {0x10001}, 0},
        {"Backspace closes the text gate", {Down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {{0x10003, 0}}, {0x10003}, 0},
        {"Escape", {Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {{0x10000, 0}}, {0x10000}, 0},
        {"F5", {Down(SDL_SCANCODE_F5, SDLK_F5)}, {{0x20005, 0}}, {0x20005}, 0},
        {"Space is a character without text", {Down(SDL_SCANCODE_SPACE, SDLK_SPACE)}, {{' ', 0}}, {' '}, 0},
        {"minus has no KeyCode but opens the gate", {Down(SDL_SCANCODE_MINUS, SDLK_MINUS)}, {}, {}, 1},
        {"a key without a number opens the gate", {Down(SDL_SCANCODE_F13, SDLK_F13)}, {}, {}, 1},
        {"key-up clears the state", {Down(SDL_SCANCODE_A, 'a'), Up(SDL_SCANCODE_A, 'a')}, {{0x30061, 0}}, {}, 1},
        {"Shift queues nothing", {Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)}, {}, {}, 1},
        {"Shift+A carries the Shift bits",
         {Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), Down(SDL_SCANCODE_A, 'a', SDL_KMOD_LSHIFT)},
         {{0x30061, 0x03}},
         {0x30061},
         1},
        {"Ctrl+C queues the letter and then the character 'c'",
         {Down(SDL_SCANCODE_LCTRL, SDLK_LCTRL), Down(SDL_SCANCODE_C, 'c', SDL_KMOD_LCTRL)},
         {{0x30063, 0x0C}, {'c', 0x0C}},
         {0x30063},
         1},
        {"Ctrl+Alt+C queues no character",
         {Down(SDL_SCANCODE_LCTRL, SDLK_LCTRL), Down(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LCTRL),
          Down(SDL_SCANCODE_C, 'c', static_cast<SDL_Keymod>(SDL_KMOD_LCTRL | SDL_KMOD_LALT))},
         {{0x30063, 0x3C}},
         {0x30063},
         1},
        {"the key noted at key-down is released although the layout changed",
         {Down(SDL_SCANCODE_Q, 'a'), Up(SDL_SCANCODE_Q, 'q')},
         {{0x30061, 0}},
         {},
         1},
        {"keypad 8 released after Num Lock went off",
         {Down(SDL_SCANCODE_KP_8, SDLK_KP_8, SDL_KMOD_NUM), Up(SDL_SCANCODE_KP_8, SDLK_KP_8)},
         {{0x10011, 0}},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlInput_Reset();
        for (const Key& key : c.keys) send(key);
        std::vector<KeyQueueEntry> queued = drain();
        // Stops here on a wrong count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(queued.size(), c.queued.size());
        for (size_t i = 0; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].code, c.queued[i].code) << i;
            EXPECT_EQ(queued[i].modifiers, c.queued[i].modifiers) << i;
        }
        int held = 0;
        // Counts the held keys among all 4 * 128 = 512 states. An equal count together with every
        // expected key being down means that no other key is held, which checking the expected
        // keys alone would not show.
        for (uint32_t kind = 0; kind < 4; ++kind) {
            for (uint32_t code = 0; code < 128; ++code) held += Keyboard_IsKeyDown(kind << 16 | code) ? 1 : 0;
        }
        EXPECT_EQ(held, static_cast<int>(c.down.size()));
        for (uint32_t code : c.down) EXPECT_TRUE(Keyboard_IsKeyDown(code)) << std::hex << code;
        EXPECT_EQ(TextGate, c.gate);
    }
}

// The states lie in one flat table, indexed by kind * 128 + code, so 0x3007F is 3 * 128 + 127 =
// 511, the last one used here. Both ends are set by hand to show that the limits themselves still
// answer.
TEST_F(KeyboardTest, KeyStatesAnswerOnlyForKindsUpToThreeAndCodesBelow128) {
    KeyStates[0] = 1;
    KeyStates[511] = 1;
    EXPECT_TRUE(Keyboard_IsKeyDown(0));
    EXPECT_TRUE(Keyboard_IsKeyDown(0x3007F));
    EXPECT_FALSE(Keyboard_IsKeyDown(0x40000));
    EXPECT_FALSE(Keyboard_IsKeyDown(0x30080));
    // Code 0x17F is too large for kind 1, but its flat index would be 128 + 383 = 511, a state set
    // above. Without a check on the code this would answer true.
    EXPECT_FALSE(Keyboard_IsKeyDown(0x1007F + 0x100));
}

// The steps share one running state, so each expected value builds on the steps before it and
// their order matters.
TEST_F(KeyboardTest, LockKeysToggleOncePerPressAndShiftEndsCapsLock) {
    const Key capsDown = Down(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), capsUp = Up(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK);
    struct Step {
        Key key;
        // The whole of KeyModifierState after the step, not just the bits it changed.
        uint32_t modifiers;
    };
    const Step steps[] = {
        {capsDown, kModCapsLock},
        {capsDown, kModCapsLock},  // key repeat
        {capsDown, kModCapsLock},
        {capsUp, kModCapsLock},
        {capsDown, 0},  // pressed again: off
        {capsUp, 0},
        {capsDown, kModCapsLock},
        {capsUp, kModCapsLock},
        {Down(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), kModCapsLock | kModShift},
        {Up(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), 0},  // releasing Shift ends Caps Lock
        {Down(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), kModNumLock},
        {Down(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK), kModNumLock | kModScrollLock},
        {Up(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), kModNumLock | kModScrollLock},
        {Down(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), kModScrollLock},
        {Down(SDL_SCANCODE_RALT, SDLK_RALT), kModScrollLock | kModAlt},
        {Down(SDL_SCANCODE_RCTRL, SDLK_RCTRL), kModScrollLock | kModAlt | kModCtrl},
        {Up(SDL_SCANCODE_RALT, SDLK_RALT), kModScrollLock | kModCtrl},
    };
    int i = 0;
    for (const Step& step : steps) {
        send(step.key);
        EXPECT_EQ(KeyModifierState, step.modifiers) << "step " << i++;
    }
    // Lock and modifier keys change only the modifier state; none of the steps may leave an entry
    // in the queue.
    EXPECT_TRUE(drain().empty());
}

TEST_F(KeyboardTest, TypedTextArrivesInWindows1252) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<uint32_t> queued;
    };
    // The euro sign, U+20AC, has code 0x80 in Windows-1252, while the arrow U+2192 is not in it
    // and keeps its own number. Malformed bytes are skipped without losing the text after them: in
    // "\xE2\x28\xA1" the lead byte fails at 0x28, which then counts as '(' in its own right, and
    // the stray 0xA1 is dropped. Some literals are split in two because a hex escape would
    // otherwise swallow a following letter such as 'b'.
    const Case cases[] = {
        {"ASCII", "Hi!", {'H', 'i', '!'}},
        {"Latin-1", "\xC3\xA9\xC3\xBF", {0xE9, 0xFF}},
        {"euro sign", "\xE2\x82\xAC", {0x80}},
        {"curved quotes", "\xE2\x80\x9C\xE2\x80\x9D", {0x93, 0x94}},
        {"outside the code page: the character itself", "\xE2\x86\x92\xE4\xB8\xAD\xC5\x91", {0x2192, 0x4E2D, 0x151}},
        {"the replacement character", "\xEF\xBF\xBD" "g", {'g'}},
        {"C1 controls are not in the code page", "\xC2\x81", {}},
        {"cut short", "a\xC3", {'a'}},
        {"bad lead byte", "\xFF" "b", {'b'}},
        {"overlong slash", "\xC0\xAF" "c", {'c'}},
        {"surrogate", "\xED\xA0\x80" "d", {'d'}},
        {"bad continuation", "\xE2\x28\xA1" "e", {'(', 'e'}},
        {"four-byte character", "\xF0\x9F\x98\x80" "f", {'f'}},
        {"a three-byte lead at the end", "g\xE2", {'g'}},
        {"a four-byte character cut at the end", "h\xF0\x9F\x98", {'h'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlInput_Reset();
        // No key is sent here, so the gate that a key-down would have opened is opened by hand.
        TextGate = 1;
        type(c.text);
        std::vector<KeyQueueEntry> queued = drain();
        ASSERT_EQ(queued.size(), c.queued.size());
        for (size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i].code, c.queued[i]) << i;
    }
}

// Backspace closes the gate, so the first "x" is lost. The X key queues its own KeyCode and opens
// the gate again, so the second "x" arrives: three entries in all.
TEST_F(KeyboardTest, TextFollowsOnlyKeysThatOpenTheGate) {
    send(Down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    type("x");
    send(Down(SDL_SCANCODE_X, 'x'));
    type("x");
    std::vector<KeyQueueEntry> queued = drain();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].code, 0x10003u);
    EXPECT_EQ(queued[1].code, 0x30078u);
    EXPECT_EQ(queued[2].code, static_cast<uint32_t>('x'));
}

// The ring holds 63 entries, so of 70 pushes the last 7 are dropped. The first one lost is number
// 63, code 0x100 + 63 = 0x13F, as its log line says. Rising codes make a lost or reordered entry
// show.
TEST_F(KeyboardTest, AFullRingKeepsItsKeysAndDropsTheNewOnes) {
    LogCapture log;
    for (uint32_t i = 0; i < 70; ++i) KeyQueue_Push(0x100 + i);
    EXPECT_EQ(KeyQueueDropped, 7u);
    std::vector<KeyQueueEntry> queued = drain();
    ASSERT_EQ(queued.size(), 63u);
    for (uint32_t i = 0; i < 63; ++i) EXPECT_EQ(queued[i].code, 0x100 + i);
    EXPECT_EQ(log.CountStartingWith("KeyQueue_Push: key ring full, key 0x"), 7u);
    EXPECT_TRUE(log.Has("KeyQueue_Push: key ring full, key 0x13F dropped (1 so far)"));

    // The ring works on after wrapping.
    KeyQueue_Push('z');
    queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].code, static_cast<uint32_t>('z'));
    KeyQueue_Push('y');
    KeyQueue_Flush();
    EXPECT_TRUE(drain().empty());
}

TEST_F(KeyboardTest, AltGrPressesCtrlOnLayoutsThatHaveIt) {
    struct Case {
        const char* name;
        SDL_Keycode (*layout)(SDL_Scancode, SDL_Keymod);
        SDL_Scancode scancode;
        uint32_t modifiersDown;
    };
    const Case cases[] = {
        {"German layout, right Alt", germanLayout, SDL_SCANCODE_RALT, kModAlt | kModCtrl},
        {"German layout, left Alt", germanLayout, SDL_SCANCODE_LALT, kModAlt},
        {"US layout, right Alt", usLayout, SDL_SCANCODE_RALT, kModAlt},
        {"no keymap at all", noKeys, SDL_SCANCODE_RALT, kModAlt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlInput_Reset();
        KeyboardLayoutHook_KeyFor = c.layout;
        // The key is SDLK_RALT even for the left Alt case, so only the scancode can tell the two
        // sides apart.
        send(Down(c.scancode, SDLK_RALT));
        EXPECT_EQ(KeyModifierState, c.modifiersDown);
        send(Up(c.scancode, SDLK_RALT));
        // The release must also take away the Ctrl bits that AltGr added, since no Ctrl key-up
        // will come to clear them.
        EXPECT_EQ(KeyModifierState, 0u);
    }
}

TEST_F(KeyboardTest, FocusGainedDropsKeysAndKeepsOnlyTheLockStates) {
    // Focus gain empties the queue through this hook, which the test points at the real flush.
    InputHook_FlushKeys = KeyQueue_Flush;
    send(Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
    send(Down(SDL_SCANCODE_A, 'a'));
    ASSERT_TRUE(Keyboard_IsKeyDown(0x30061));
    // Stands for the modifiers SDL reports when the focus returns. Shift is included to show that
    // only the lock states are taken over from it.
    SDL_SetModState(static_cast<SDL_Keymod>(SDL_KMOD_NUM | SDL_KMOD_CAPS | SDL_KMOD_LSHIFT));
    SdlInput_FocusGained();
    // SDL's modifier state is global to the process and would otherwise reach later tests.
    SDL_SetModState(SDL_KMOD_NONE);
    EXPECT_EQ(KeyModifierState, kModNumLock | kModCapsLock);
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(Keyboard_IsKeyDown(0x30061));
    // The held-key table was cleared: the key-up maps the event itself.
    EXPECT_EQ(HeldKeys[SDL_SCANCODE_A], 0u);
    InputHook_FlushKeys = nullptr;
}

}  // namespace
