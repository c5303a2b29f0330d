// STR text resources: a 512-byte header ("str", total size at 4, block count
// at 176) and locale blocks, each a table of string offsets and UTF-16
// strings. Texts are handed out by language with the fallback: the asked
// language, else English (44), else the first block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/binary_view.h"

inline constexpr uint32_t kStrMagic = 0x727473;  // "str"
inline constexpr uint32_t kStrLanguageEnglish = 44;
inline constexpr uint32_t kStrLanguageGerman = 49;

struct StrResourceBlock {
    uint32_t language = 0;
    uint32_t secondWord = 0;           // kept and written back
    std::vector<ByteVector> strings;   // raw bytes: units, zero unit, padding
};

// A parsed file, or one being built.
struct StrResourceView {
    ByteVector header;  // 512 bytes
    std::vector<StrResourceBlock> blocks;
};

StrResourceView StrResource_Parse(BinaryView bytes);
std::vector<uint32_t> StrResource_LocaleCodes(const StrResourceView& view);
const StrResourceBlock& StrResource_SelectBlock(const StrResourceView& view, uint32_t language);
uint32_t StrResource_StringCount(const StrResourceView& view, uint32_t language);
// The string as UTF-8, up to its first zero unit.
std::string StrResource_GetText(const StrResourceView& view, uint32_t index, uint32_t language);
// The string's bytes as 16-bit units, terminator and padding included.
std::u16string StrResource_GetUnits(const StrResourceView& view, uint32_t index, uint32_t language);
std::string StrResource_TitleWithoutLead(const StrResourceView& view, uint32_t language);
bool StrResource_HasLeadingSpace(const StrResourceView& view, uint32_t language);

// The bytes of a string as written: UTF-16 units, one zero unit, zero bytes
// up to a multiple of 4.
ByteVector StrText_EncodeUtf16(std::string_view text);

void StrResource_EnsureStringCount(StrResourceView& builder, uint32_t count);
void StrResource_SetText(StrResourceView& builder, uint32_t index, std::string_view text);
void StrResource_CopyString(StrResourceView& builder, uint32_t index, const StrResourceView& source,
                            uint32_t sourceIndex);
void StrResource_SetCompatibilityString(StrResourceView& builder, std::string_view text);
// One English block of 16 strings: " " + title, title, "Scenario" x 7,
// "Custom map objective" x 7.
StrResourceView StrResource_BuildCustomMapTexts(std::string_view title);
ByteVector StrResource_Encode(const StrResourceView& view);
