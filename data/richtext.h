// Rich-text streams: UTF-16 texts in which a unit with bit 15 set is a
// command whose low 5 bits give its code. Commands insert other streams
// (24), continue in another stream (25), mark spaces (16) and line breaks
// (18), and carry formatting data for the UI's text drawing (6, 20 to 22,
// 26). The units that follow a data-carrying command are data, never
// characters, whatever their value: 0 there does not end the text.
//
// Every walk here follows inserts at most 64 deep and at most
// kRichTextMaxFollows inserts and continues in all, so texts that insert or
// continue into each other end; a null stream address is an empty stream.
// Nothing allocates. Main thread only: bindings live in the texts themselves.
#pragma once

#include <cstdint>

inline constexpr char16_t kRichTextCommandBit = 0x8000;
inline constexpr uint32_t kRichTextMaxDepth = 64;
inline constexpr uint32_t kRichTextMaxFollows = 1024;
inline constexpr uint32_t kRichTextRuntimeUnits = 8192;

enum RichTextCode : uint32_t {
    kRichTextFormat6 = 6,     // 8 data units
    kRichTextSpace = 16,
    kRichTextLineBreak = 18,
    kRichTextFormat20 = 20,   // 20, 21 and 22: 2 data units
    kRichTextFormat22 = 22,
    kRichTextInsert = 24,     // stream address (2 units), placeholder id (2 units)
    kRichTextContinue = 25,   // stream address (2 units), placeholder id (2 units)
    kRichTextCode26 = 26,     // address (2 units), value (2 units)
};

inline bool RichText_IsCommand(char16_t unit) { return (unit & kRichTextCommandBit) != 0; }
inline uint32_t RichText_Code(char16_t unit) { return unit & 0x1F; }
// The data units that follow a command unit: 8, 2, 4 or 0.
uint32_t RichText_DataUnits(char16_t command);
// The 32-bit value in two data units (low half first).
inline uint32_t RichText_DataWord(const char16_t* units) {
    return static_cast<uint32_t>(units[0]) | static_cast<uint32_t>(units[1]) << 16;
}

// Sets the stream address of every insert and continue of `text` whose
// placeholder id is `placeholder`; only the text itself is walked. The
// address goes through Ptr32. Returns 0.
uint32_t RichText_BindPlaceholder(uint32_t placeholder, const void* stream, char16_t* text);
// Sets the address of every command 26 of `text`. Returns 0.
uint32_t RichText_BindCode26Pointers(const void* address, char16_t* text);

// 8-bit text: characters below 256 as bytes (others dropped), 16 a blank, 18
// CR LF, formatting data skipped, inserts and continues followed, other
// commands dropped. One byte stays for the NUL. When something does not fit,
// or the walk goes too deep or follows too many streams, the last written
// byte becomes the NUL and the result is false (counted form: 20); else the
// counted form gives the bytes used with the NUL.
bool RichText_FlattenToBytes(uint32_t capacity, char* buffer, const char16_t* text);
uint32_t RichText_FlattenToBytesCounted(uint32_t capacity, char* buffer, const char16_t* text);

// UTF-16 with the formatting commands kept (6, 20 to 22 and 26 with their
// data, other commands as the bare unit 0x8000 + code), inserts and
// continues followed. Capacity in bytes. A command is written whole or not
// at all. When something does not fit the last written character or command
// gives way to the NUL and the result is false. `outBytes` (may be null):
// the bytes written without the NUL.
bool RichText_FlattenToUtf16(uint32_t capacity, char16_t* buffer, const char16_t* text, uint32_t* outBytes);

// The UI's text drawing buffer: the UI sets the pointer (8192 units) before
// the first call; the read position is where its drawing starts.
extern char16_t* RichTextRuntimeBuffer;
extern uint32_t RichTextRuntimeReadPosition;
// Writes `text` from the start of the run-time buffer with inserts and
// continues resolved, keeping the codes 0 to 6, 8 to 18 and 26, dropping the
// others with their data; when full, further characters are dropped. Ends
// with a NUL and resets the read position. Nothing without a buffer.
void RichTextCommandStream_FlattenNestedToRuntimeBuffer(const char16_t* text);

// Makes a text that never passed the STR parser (custom-map texts, savegame
// titles, catalog rows, names from peers) safe to draw and flatten, in
// place, within `capacityUnits`: inserts and continues are removed with
// their data, the address of a command 26 is cleared, a command whose data
// would pass the capacity ends the text there, and the text is terminated
// inside the capacity. Returns the units before the NUL.
uint32_t RichText_CleanUntrusted(char16_t* text, uint32_t capacityUnits);
