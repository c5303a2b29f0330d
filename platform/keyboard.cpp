// Keyboard input: SDL key events to engine key numbers (Windows virtual-key
// codes), modifiers and lock keys, the key ring and the key states, and typed
// text converted to Windows-1252 (characters the code page lacks as their
// own UTF-16 unit).
#include <SDL3/SDL.h>

#include <cstring>

#include "core/log.h"
#include "core/text.h"
#include "platform/input.h"

// Shift, Ctrl and Alt bits follow the held keys, while the lock bits flip on each press. appendKey
// copies the value into each ring entry, so a reader gets the modifiers as they were at the key
// press, not at the time of reading. Regaining focus rebuilds it from SDL's lock state alone,
// which drops held modifiers.
uint32_t KeyModifierState;
// Bits of the lock keys that are physically down now, as opposed to the locks that are switched
// on.
uint32_t KeyLockLatch;
// Empty when read equals write, so one of the 64 slots stays free and at most 63 keys wait.
KeyQueue KeyRing;
uint32_t KeyQueueDropped;
// Four banks of 128, one per code kind (the upper 16 bits of a key code), indexed by kind * 128 +
// value.
uint8_t KeyStates[512];
// Per scancode, the engine number sent at the press; 0 means no press is on record.
uint32_t HeldKeys[512];
// Set by each key press to decide whether the text event that follows it may enter the ring.
uint8_t TextGate;

static SDL_Keycode liveLayoutKey(SDL_Scancode scancode, SDL_Keymod modifiers) {
    return SDL_GetKeyFromScancode(scancode, modifiers, false);
}
// Layout lookups in SdlKey_IsAltGr go through this pointer, so another layout can take the place
// of the live one.
SDL_Keycode (*KeyboardLayoutHook_KeyFor)(SDL_Scancode scancode, SDL_Keymod modifiers) = liveLayoutKey;

namespace {

constexpr uint32_t kKeyShift = 16, kKeyCtrl = 17, kKeyAlt = 18, kKeyCapsLock = 20, kKeyNumLock = 144,
                   kKeyScrollLock = 145;

// Keypad 1..9, 0 and period without Num Lock: the navigation keys.
constexpr uint32_t kKeypadNavigation[11] = {35, 40, 34, 37, 12, 39, 36, 38, 33, 45, 46};

// Returns 0 for anything but a lock key; Keyboard_KeyDown and Keyboard_KeyUp use that as their
// test.
uint32_t lockBit(uint32_t number) {
    switch (number) {
    case kKeyCapsLock: return kModCapsLock;
    case kKeyNumLock: return kModNumLock;
    case kKeyScrollLock: return kModScrollLock;
    default: return 0;
    }
}

void appendKey(uint32_t code) {
    uint32_t next = (KeyRing.write + 1) & 63;
    // A full ring keeps what it holds and drops the new key.
    if (next == KeyRing.read) {
        ++KeyQueueDropped;
        // Only the first 8 losses are logged, though the count goes on, so a reader that has
        // stalled cannot flood the log.
        if (KeyQueueDropped <= 8) {
            Log_Write("KeyQueue_Push: key ring full, key 0x%X dropped (%u so far)", code, KeyQueueDropped);
        }
        return;
    }
    KeyRing.entries[KeyRing.write] = {code, KeyModifierState};
    KeyRing.write = next;
}

}  // namespace

uint32_t SdlKey_ToEngineKey(const SDL_KeyboardEvent& event) {
    // Letters follow the layout: the key labelled A gives 65 wherever it sits.
    if (event.key >= SDLK_A && event.key <= SDLK_Z) return event.key - SDLK_A + 'A';
    uint32_t s = event.scancode;
    bool numLock = (event.mod & SDL_KMOD_NUM) != 0;
    // Reached when the layout gives no Latin letter, as on a Cyrillic one: the key's position on a
    // US keyboard then decides.
    if (s >= 4 && s <= 29) return s - 4 + 'A';
    if (s >= 30 && s <= 38) return s - 30 + '1';
    if (s >= 58 && s <= 69) return s - 58 + 112;
    // Keypad 4 is scancode 92: with Num Lock 92 - 89 + 97 = 100, without it table entry 3, which
    // is 37 (left).
    if (s >= 89 && s <= 97) return numLock ? s - 89 + 97 : kKeypadNavigation[s - 89];
    switch (s) {
    case 39: return '0';
    case 40: case 88: return 13;
    case 41: return 27;
    case 42: return 8;
    case 43: return 9;
    case 44: return 32;
    case 45: return 189;
    case 46: return 187;
    case 47: return 219;
    case 48: return 221;
    case 49: case 50: return 220;
    case 51: return 186;
    case 52: return 222;
    case 53: return 192;
    case 54: return 188;
    case 55: return 190;
    case 56: return 191;
    case 57: return kKeyCapsLock;
    case 70: return 44;
    case 71: return kKeyScrollLock;
    case 72: return 19;
    case 73: return 45;
    case 74: return 36;
    case 75: return 33;
    case 76: return 46;
    case 77: return 35;
    case 78: return 34;
    case 79: return 39;
    case 80: return 37;
    case 81: return 40;
    case 82: return 38;
    case 83: return kKeyNumLock;
    case 84: return 111;
    case 85: return 106;
    case 86: return 109;
    case 87: return 107;
    case 98: return numLock ? 96 : kKeypadNavigation[9];
    case 99: return numLock ? 110 : kKeypadNavigation[10];
    case 100: return 226;
    case 101: return 93;
    case 116: return 43;
    case 119: return 41;
    case 224: case 228: return kKeyCtrl;
    case 225: case 229: return kKeyShift;
    case 226: case 230: return kKeyAlt;
    case 227: return 91;
    case 231: return 92;
    default: return 0;
    }
}

// True only for a right Alt on a layout where AltGr changes some key. The scan covers letters,
// digits, punctuation and the extra key 100, and skips 40 to 44 (Enter, Escape, Backspace, Tab,
// Space).
bool SdlKey_IsAltGr(const SDL_KeyboardEvent& event) {
    if (event.scancode != SDL_SCANCODE_RALT) return false;
    // SDL answers an unmapped modifier state with the key's plain value, so a
    // layout has AltGr only where the AltGr value differs from the plain one.
    auto altGrGivesKey = [](uint32_t scancode) {
        auto s = static_cast<SDL_Scancode>(scancode);
        SDL_Keycode withAltGr = KeyboardLayoutHook_KeyFor(s, SDL_KMOD_MODE);
        return withAltGr != SDLK_UNKNOWN && withAltGr != KeyboardLayoutHook_KeyFor(s, SDL_KMOD_NONE);
    };
    for (uint32_t s = 4; s <= 39; ++s) {
        if (altGrGivesKey(s)) return true;
    }
    for (uint32_t s = 45; s <= 56; ++s) {
        if (altGrGivesKey(s)) return true;
    }
    return altGrGivesKey(100);
}

void SdlInput_KeyDown(const SDL_KeyboardEvent& event) {
    uint32_t number = SdlKey_ToEngineKey(event);
    if (number == 0) {
        TextGate = 1;
        return;
    }
    // AltGr counts as Ctrl plus Alt, as Windows reports it; SdlInput_KeyUp takes both back.
    if (SdlKey_IsAltGr(event)) Keyboard_KeyDown(kKeyCtrl);
    // The release must undo the number that was pressed. Keypad 5 pressed with Num Lock is 101,
    // but 12 once Num Lock is off; 12 has no key code, so its state would stay down.
    if (event.scancode < 512) HeldKeys[event.scancode] = number;
    Keyboard_KeyDown(number);
    if (number <= 27) {
        TextGate = (number == 8 || number == 9 || number == 13 || number == 19 || number == 27) ? 0 : 1;
    } else {
        // Space and the keypad operators already enter the ring as plain characters through
        // Keyboard_MapKeyCode, so letting their text through would queue them twice. Letters,
        // digits and punctuation pass.
        TextGate = (number > 46 && (number < 96 || number > 123)) ? 1 : 0;
    }
    // Ctrl+C gives 67 - 64 = 3, which KeyQueue_Push turns into 'c' (99) while the Ctrl bit is set.
    // It follows the key's own entry, 0x30063. Ctrl with Alt is left out.
    if ((event.mod & SDL_KMOD_CTRL) != 0 && (event.mod & SDL_KMOD_ALT) == 0 && number >= 'A' && number <= 'Z') {
        KeyQueue_Push(number - 64);
    }
}

void SdlInput_KeyUp(const SDL_KeyboardEvent& event) {
    uint32_t number = 0;
    if (event.scancode < 512) {
        number = HeldKeys[event.scancode];
        HeldKeys[event.scancode] = 0;
    }
    // No press is on record after a focus change cleared HeldKeys, so the number is worked out
    // afresh.
    if (number == 0) number = SdlKey_ToEngineKey(event);
    if (number == 0) return;
    if (SdlKey_IsAltGr(event)) Keyboard_KeyUp(kKeyCtrl);
    Keyboard_KeyUp(number);
}

void SdlInput_TextInput(const SDL_TextInputEvent& event) {
    if (TextGate != 1 || event.text == nullptr) return;
    // A malformed sequence decodes as the replacement character, which has no
    // key value: it is dropped, as is a character beyond the first plane.
    const size_t length = strlen(event.text);
    for (size_t i = 0; i < length;) {
        const Utf8Character c = Text_DecodeUtf8(event.text + i, length - i);
        i += c.bytes;
        const uint32_t character = Text_FontUnit(c.valid ? c.code : 0xFFFD);
        if (character != 0) KeyQueue_Push(character);
    }
}

// Modifier and lock keys change only KeyModifierState and never enter the ring. Other keys with a
// code are queued on every call, repeats included, and marked down even if the full ring dropped
// them.
void Keyboard_KeyDown(uint32_t number) {
    switch (number) {
    case kKeyShift: KeyModifierState |= kModShift; return;
    case kKeyCtrl: KeyModifierState |= kModCtrl; return;
    case kKeyAlt: KeyModifierState |= kModAlt; return;
    default: break;
    }
    if (uint32_t bit = lockBit(number); bit != 0) {
        if ((KeyLockLatch & bit) != 0) return;  // still held: key repeat
        KeyLockLatch |= bit;
        KeyModifierState ^= bit;
        return;
    }
    uint32_t code = 0;
    if (!Keyboard_MapKeyCode(number, &code)) return;
    appendKey(code);
    // Key A is 0x30061, so its state is at 3 * 128 + 97 = 481; the test keeps the index below 512.
    if ((code & 0xFFFF) < 128 && (code >> 16) <= 3) KeyStates[(code >> 16) * 128 + (code & 0xFFFF)] = 1;
}

void Keyboard_KeyUp(uint32_t number) {
    switch (number) {
    case kKeyShift: KeyModifierState &= ~(kModShift | kModCapsLock); return;  // releasing Shift ends Caps Lock
    case kKeyCtrl: KeyModifierState &= ~kModCtrl; return;
    case kKeyAlt: KeyModifierState &= ~kModAlt; return;
    default: break;
    }
    // Releasing a lock key only re-arms it for the next press; the lock itself stays as it is.
    if (uint32_t bit = lockBit(number); bit != 0) {
        KeyLockLatch &= ~bit;
        return;
    }
    uint32_t code = 0;
    if (!Keyboard_MapKeyCode(number, &code)) return;
    if ((code & 0xFFFF) < 128 && (code >> 16) <= 3) KeyStates[(code >> 16) * 128 + (code & 0xFFFF)] = 0;
}

// The upper half of the code is the kind: 0 plain characters, 1 control and navigation keys, 2
// function keys (F1 is 0x20001), 3 letters and digits. Typed 'a' (97) thus differs from key A
// (0x30061). Keypad digits share codes with the navigation keys: 37 and 100 both give 0x10014.
// Without a match, the result is false and *code is left untouched.
bool Keyboard_MapKeyCode(uint32_t number, uint32_t* code) {
    uint32_t result = 0;
    if (number >= 'A' && number <= 'Z') {
        result = 0x30000 | (number + 32);
    } else if (number >= '0' && number <= '9') {
        result = 0x30000 | number;
    } else if (number >= 112 && number <= 123) {
        result = 0x20000 | (number - 111);
    } else {
        switch (number) {
        case 27: result = 0x10000; break;
        case 13: case 108: result = 0x10001; break;
        case 9: result = 0x10002; break;
        case 8: result = 0x10003; break;
        case 42: case 44: result = 0x10004; break;
        case 19: case 43: result = 0x10005; break;
        case 46: case 110: result = 0x10006; break;
        case 45: case 96: result = 0x10007; break;
        case 36: case 103: result = 0x10010; break;
        case 38: case 104: result = 0x10011; break;
        case 33: case 105: result = 0x10012; break;
        case 37: case 100: result = 0x10014; break;
        case 41: case 101: result = 0x10015; break;
        case 39: case 102: result = 0x10016; break;
        case 35: case 97: result = 0x10018; break;
        case 40: case 98: result = 0x10019; break;
        case 34: case 99: result = 0x1001A; break;
        case 32: result = ' '; break;
        case 106: result = '*'; break;
        case 107: result = '+'; break;
        case 109: result = '-'; break;
        case 111: result = '/'; break;
        default: return false;
        }
    }
    *code = result;
    return true;
}

bool Keyboard_IsKeyDown(uint32_t code) {
    uint32_t kind = code >> 16, value = code & 0xFFFF;
    // Codes outside the table read as not down.
    if (kind > 3 || value >= 128) return false;
    return KeyStates[kind * 128 + value] != 0;
}

void Keyboard_ClearKeyStates() {
    for (uint8_t& state : KeyStates) state = 0;
}

void KeyQueue_Push(uint32_t character) {
    uint32_t code = character;
    if (character <= 26 && (KeyModifierState & kModCtrl) != 0) code = character + 96;
    appendKey(code);
}

// Takes the oldest entry; on an empty ring both outputs keep their old values.
bool KeyQueue_Pop(uint32_t* code, uint32_t* modifiers) {
    if (KeyRing.read == KeyRing.write) return false;
    const KeyQueueEntry& entry = KeyRing.entries[KeyRing.read];
    *code = entry.code;
    *modifiers = entry.modifiers;
    KeyRing.read = (KeyRing.read + 1) & 63;
    return true;
}

// Discards waiting keys only; KeyStates and the modifiers stay.
void KeyQueue_Flush() { KeyRing.write = KeyRing.read; }
