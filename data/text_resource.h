// Text resources: every text id resolved to a rich-text stream, from the
// built-in tables, the custom-map project, the registered ids and the STR
// text pages, in that order; the language state; the slot texts.
//
// An STR page ("str" data file) holds one block per language; the block of
// the language in force is bound to the page, and a language switch rebinds
// every page. Parsing binds each insert command to the default text "-" and
// turns its four digit units into the placeholder id, in place, so the texts
// handed out are ready to bind and draw. Page assets are never freed: texts
// registered from a page, and bindings into it, stay valid for the run.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

using TextId = uint32_t;
inline constexpr TextId kTextIdNone = 0xFFFFFFFFu;
inline constexpr uint32_t kTextPageRejected = 51;
inline constexpr uint32_t kTextPageCount = 256;
inline constexpr uint32_t kTextPageMaxLocales = 8;
inline constexpr uint32_t kRegisteredTextCapacity = 4096;

// Language codes (telephone country codes).
inline constexpr uint32_t kLanguageGerman = 49;
inline constexpr uint32_t kLanguageEnglish = 44;
inline constexpr uint32_t kLanguageFrench = 33;
inline constexpr uint32_t kLanguageItalian = 39;
inline constexpr uint32_t kLanguageSpanish = 34;

// The empty text handed out for a missing id. It is made empty again every
// time it is handed out; a caller that writes into a text (a colour command
// over its first unit) takes a copy (TextResource_Copy).
extern char16_t EmptyText[2];
// "-": what an unbound insert shows.
extern const char16_t PlaceholderDefaultText[2];

// A block of an STR page: its head, then the offset table, then the strings.
struct StrLocaleBlock {
    uint32_t size;       // bytes of the block; the next block follows
    uint32_t count;      // strings
    uint32_t language;   // telephone country code
    uint32_t unused;
    // uint32_t offsets[count], from the block's start
};
static_assert(sizeof(StrLocaleBlock) == 16);

// Page bindings: the bound block and the page's whole asset, as 32-bit
// addresses (0: none).
struct TextPageBinding {
    uint32_t block;
    uint32_t asset;
};
extern TextPageBinding TextPageBindings[kTextPageCount];
// The parsed blocks of each page with their language codes, in file order.
struct TextPageLocaleList {
    uint32_t blocks[kTextPageMaxLocales];
    uint32_t codes[kTextPageMaxLocales];
    uint32_t count;
};
extern TextPageLocaleList TextPageLocales[kTextPageCount];

// The custom-map project's texts, asked after the built-in ranges: true with
// the text when the project claims the id. Empty: no project.
using CustomMapLookupTextFn = bool (*)(TextId id, char16_t** text);
extern CustomMapLookupTextFn CustomMapHook_LookupText;

// The strings of the block bound to `page` (0 when none is bound): a
// caller that reads an open-ended run of a page's strings asks this first
// rather than probing past the end, which logs a missing text.
uint32_t TextPage_StringCount(uint32_t page);
// True with the text of `id`; on failure `*text` is not to be used.
bool TextResource_Lookup(TextId id, char16_t** text);
// The text of `id`, or EmptyText.
char16_t* TextResource_Get(TextId id);
// Copies the text of `id` (EmptyText's when missing) into `out`, at most
// capacity - 1 units and a NUL, never cutting a command from its data;
// the units copied.
uint32_t TextResource_Copy(TextId id, uint32_t capacityUnits, char16_t* out);
// The text of an engine error number (page 0), or null: the error-text slot.
const char16_t* TextResource_ErrorText(uint32_t error);

// Loads an STR page from the game data into page `page` (0 to 255) and
// parses it. True with the bound block's address in *out; false with the
// load's error or 51 (malformed: logged, the asset freed) in *out.
bool TextPage_Load(uint32_t page, const char16_t* path, uintptr_t* out);
// The same for an asset already loaded (an arena block that the page takes
// over, freed when rejected).
bool TextPage_Parse(uint32_t page, const char16_t* path, void* asset, uint32_t size, uintptr_t* out);
// The start-up hook's form: 0, or the load's error or 51.
uint32_t TextPage_LoadForStartup(uint32_t page, const char16_t* path);
// Checks one block's strings between `block` and `end` and rewrites their
// insert, continue and command-26 digits in place. Null on success (*outEnd
// := just past the last string's NUL, at least the offset table's end),
// else "string table", "unterminated string" or "truncated record".
const char* StrTable_Parse(void* block, const void* end, const void** outEnd);

// Language.
// Selects a language for all pages (0: the system locale's) and rebinds them.
void TextLanguage_Select(uint32_t code);
// Rebinds the pages loaded so far to the language a page loaded now would
// bind (the requested or settings' code, else the system's), selecting none:
// for pages loaded before the settings that name the language.
void TextLanguage_BindLoadedPages();
// The code of page 33's bound block; without page 33 the requested or
// settings' code, else the system locale's.
uint32_t TextLanguage_CurrentCode();
bool TextLanguage_IsGerman();
// The requested code when one was selected, else the settings' code.
uint32_t TextLanguage_RequestedCode();
// The codes 49, 44, 33, 39, 34 that page 33 offers, in that order, at most `max`.
uint32_t TextLanguage_ListAvailable(uint32_t* out, uint32_t max);
// The built-in id of a language's name, or -1 (also known to the in-game
// interface as TextResource_PunctuationId).
int32_t TextLanguage_NameId(uint32_t code);
inline int32_t TextResource_PunctuationId(uint32_t code) { return TextLanguage_NameId(code); }
// The system locale's language as a country code (the locale slot's, 0 when unknown).
uint32_t TextLanguage_SystemCode();
// English key-binding labels when set, German ones when clear.
void TextResource_SetKeyBindingEnglish(bool english);

// Registered ids. False when the table is full (nothing is stored).
bool TextResource_Register(TextId id, char16_t* text);
// Registers the sixteen texts of an add-on level package's text page
// (loaded as page 48): 0, or 1 when the page does not load, a text is
// missing or the table is full.
uint32_t TextResource_RegisterLevelTexts(uint32_t levelNumber, const char16_t* path);

// Slot texts.
TextId TextResource_SetSlotText(const char16_t* text);
// 0x7F0028 + index, or -1 for an index above 5.
TextId TextResource_SetIndexedSlotText(uint32_t index, const char16_t* text);
char16_t* TextResource_WidenToSlot(const char* text);
// Fills slot 0x7F0026 or 0x7F0027 from a template text with "%u" (the
// number) and "%s" (the rich text flattened, leading blanks dropped).
TextId TextResource_FormatSlotText(TextId slot, TextId templateId, uint32_t number, const char16_t* richText);

// The built-in title of a special campaign name while page 34 is German, or -1.
int32_t TextResource_SpecialLevelTitleId(const char16_t* name);

// Start-up hook forms: bind a placeholder or the command-26 address in the
// text of an id.
void RichText_BindPlaceholderOfId(TextId id, uint32_t placeholder, const char16_t* stream);
void RichText_BindCode26PointersOfId(TextId id, void* address);

// Test support: forgets every page, registration, slot text, language
// choice and once-only log flag.
void TextResource_ResetForTests();
