// STR text resources: strict parser, language selection, builder and encoder.
//
// Block prefixes (16 + 4 x count), offsets and block ends are computed in 64
// bits and checked against the file before any string is copied.
#include "formats/str_resource.h"

#include <cstring>

using qorvane::FormatError;

// Turns the raw bytes into a view that owns copies, so the result outlives the input. Each block
// is checked in full, size and offset table, before its strings are copied, and any mismatch
// throws instead of returning a partial view. The select, text and edit functions work on this
// view, and StrResource_Encode turns it back into bytes.
StrResourceView StrResource_Parse(BinaryView bytes) {
    if (bytes.size < 512 || BinaryView_ReadU32(bytes, 0) != kStrMagic) throw FormatError("invalid STR text-resource magic");
    if (BinaryView_ReadU32(bytes, 4) != bytes.size) throw FormatError("STR allocation size mismatch");
    StrResourceView view;
    // The header is kept whole, so fields that nothing here reads survive a parse and encode round
    // trip.
    view.header.assign(bytes.data, bytes.data + 512);
    uint64_t count = BinaryView_ReadU32(bytes, 176);
    // Each block takes at least 16 bytes and the header equals 32 such units, so this caps the
    // reserve below. A 560-byte file gives 35 - 32 = 3 blocks at most. The size check above keeps
    // the subtraction from going below zero.
    if (count > bytes.size / 16 - 32) throw FormatError("STR locale count exceeds asset capacity");
    view.blocks.reserve(count);
    uint64_t b = 512;
    for (uint64_t k = 0; k < count; ++k) {
        if (b > bytes.size || bytes.size - b < 16) throw FormatError("STR locale block prefix exceeds asset bounds");
        uint64_t blockSize = BinaryView_ReadU32(bytes, b);
        uint64_t n = BinaryView_ReadU32(bytes, b + 4);
        uint64_t prefix = 16 + 4 * n;
        // A size of at least the prefix also means at least 16, so the walk moves forward on every
        // pass. It bounds n by the real file size too, before the reserve. With n = 3 the prefix
        // is 28, the smallest size accepted.
        if (blockSize < prefix || blockSize > bytes.size - b || blockSize % 4 != 0) {
            throw FormatError("STR locale block has invalid size");
        }
        StrResourceBlock block;
        block.language = BinaryView_ReadU32(bytes, b + 8);
        block.secondWord = BinaryView_ReadU32(bytes, b + 12);
        block.strings.reserve(n);
        uint64_t previous = 0;
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t offset = BinaryView_ReadU32(bytes, b + 16 + 4 * i);
            // Even offsets, with a block size that is a multiple of 4, give every string a whole
            // number of 16-bit units.
            if (offset < prefix || offset >= blockSize || offset % 2 != 0) {
                throw FormatError("STR string offset is outside its locale block");
            }
            // Ordered offsets guarantee start <= end in the copy loop. Equal offsets pass and give
            // a string of zero bytes.
            if (offset < previous) throw FormatError("STR string offsets are not ordered");
            previous = offset;
        }
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t start = BinaryView_ReadU32(bytes, b + 16 + 4 * i);
            // Lengths are not stored: a string runs to the next one's offset, the last to the
            // block's end, so padding is part of it. With offsets 24 and 32 in a 40-byte block,
            // both strings are 8 bytes.
            uint64_t end = i + 1 < n ? BinaryView_ReadU32(bytes, b + 16 + 4 * (i + 1)) : blockSize;
            block.strings.emplace_back(bytes.data + b + start, bytes.data + b + end);
        }
        view.blocks.push_back(std::move(block));
        b += blockSize;
    }
    // Refuses bytes left over after the last counted block.
    if (b != bytes.size) throw FormatError("STR locale-block walk did not end at allocation boundary");
    return view;
}

std::vector<uint32_t> StrResource_LocaleCodes(const StrResourceView& view) {
    std::vector<uint32_t> codes;
    for (const StrResourceBlock& block : view.blocks) codes.push_back(block.language);
    return codes;
}

// Returns a reference into the view, valid only while its block list is unchanged. When a language
// occurs twice, the first block wins.
const StrResourceBlock& StrResource_SelectBlock(const StrResourceView& view, uint32_t language) {
    if (view.blocks.empty()) throw FormatError("STR asset has no locale blocks");
    for (const StrResourceBlock& block : view.blocks) {
        if (block.language == language) return block;
    }
    for (const StrResourceBlock& block : view.blocks) {
        if (block.language == kStrLanguageEnglish) return block;
    }
    return view.blocks.front();
}

uint32_t StrResource_StringCount(const StrResourceView& view, uint32_t language) {
    const StrResourceBlock& block = StrResource_SelectBlock(view, language);
    if (block.strings.size() > 0xFFFFFFFFull) throw FormatError("STR string count exceeds 32-bit field");
    return static_cast<uint32_t>(block.strings.size());
}

// The fallback picks a whole block, not a single string: an index missing from the asked
// language's block throws even if the English block has it.
static const ByteVector& StringAt(const StrResourceView& view, uint32_t index, uint32_t language) {
    const StrResourceBlock& block = StrResource_SelectBlock(view, language);
    if (index >= block.strings.size()) throw FormatError("STR string index exceeds selected locale block");
    return block.strings[index];
}

std::string StrResource_GetText(const StrResourceView& view, uint32_t index, uint32_t language) {
    const ByteVector& bytes = StringAt(view, index, language);
    return Utf16Field_ToUtf8(BinaryView_Of(bytes), 0, bytes.size());
}

std::u16string StrResource_GetUnits(const StrResourceView& view, uint32_t index, uint32_t language) {
    const ByteVector& bytes = StringAt(view, index, language);
    std::u16string units;
    // Units are put together low byte first; the bound skips a lone last byte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return units;
}

std::string StrResource_TitleWithoutLead(const StrResourceView& view, uint32_t language) {
    std::string text = StrResource_GetText(view, 0, language);
    // Removes one space at most, the one StrResource_SetCompatibilityString puts in front of
    // string 0.
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

bool StrResource_HasLeadingSpace(const StrResourceView& view, uint32_t language) {
    std::string text = StrResource_GetText(view, 0, language);
    return !text.empty() && text.front() == ' ';
}

ByteVector StrText_EncodeUtf16(std::string_view text) {
    // A UTF-8 byte yields at most one 2-byte unit, so 4 bytes for each leaves ample room, and the
    // zero fill supplies the terminator the scan looks for.
    ByteVector buffer(4 * static_cast<uint64_t>(text.size()) + 8, 0);
    Utf8_ToUtf16Field(BinaryWriteView_Of(buffer), 0, buffer.size(), text);
    size_t end = 0;
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        if (buffer[i] == 0 && buffer[i + 1] == 0) {
            // The cut falls just after the first zero unit. "ab" ends at 6 bytes and is padded to
            // 8; "abc" ends at 8 and needs no padding; empty text becomes 4 zero bytes.
            end = i + 2;
            break;
        }
    }
    if (end == 0) throw FormatError("failed to terminate generated UTF-16 text resource string");
    buffer.resize(end);
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    return buffer;
}

// Only grows: blocks that already have enough strings stay as they are, and others gain empty
// ones.
void StrResource_EnsureStringCount(StrResourceView& builder, uint32_t count) {
    for (StrResourceBlock& block : builder.blocks) {
        while (block.strings.size() < count) block.strings.push_back(StrText_EncodeUtf16(""));
    }
}

// Writes the same text into every block, whatever its language, filling any gap below the index
// with empty strings.
void StrResource_SetText(StrResourceView& builder, uint32_t index, std::string_view text) {
    StrResource_EnsureStringCount(builder, index + 1);
    ByteVector encoded = StrText_EncodeUtf16(text);
    for (StrResourceBlock& block : builder.blocks) block.strings[index] = encoded;
}

void StrResource_CopyString(StrResourceView& builder, uint32_t index, const StrResourceView& source,
                            uint32_t sourceIndex) {
    StrResource_EnsureStringCount(builder, index + 1);
    for (StrResourceBlock& block : builder.blocks) {
        // Each block takes the string of its own language where the source has it, else that of
        // the fallback block. The raw bytes are copied without re-encoding. If a later block
        // throws, earlier ones are already changed.
        const StrResourceBlock& from = StrResource_SelectBlock(source, block.language);
        if (sourceIndex >= from.strings.size()) throw FormatError("source STR compatibility string is missing");
        block.strings[index] = from.strings[sourceIndex];
    }
}

void StrResource_SetCompatibilityString(StrResourceView& builder, std::string_view text) {
    // GCC 12 reports an overlapping copy inside the standard library's
    // insertion of a literal in front of a temporary string; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    ByteVector encoded = StrText_EncodeUtf16(" " + std::string(text));
#pragma GCC diagnostic pop
    for (StrResourceBlock& block : builder.blocks) {
        // Unlike StrResource_SetText, this replaces string 0 but never creates it.
        if (block.strings.empty()) throw FormatError("STR locale block lacks compatibility string 0");
        block.strings[0] = encoded;
    }
}

StrResourceView StrResource_BuildCustomMapTexts(std::string_view title) {
    StrResourceView view;
    view.header.assign(512, 0);
    // The total size at 4 stays zero here, because StrResource_Encode writes it.
    BinaryWriteView header = BinaryWriteView_Of(view.header);
    BinaryView_WriteU32(header, 0, kStrMagic);
    BinaryView_WriteU32(header, 8, 1);
    BinaryView_WriteU32(header, 12, 0);
    BinaryView_WriteU32(header, 176, 1);
    StrResourceBlock block;
    block.language = kStrLanguageEnglish;
    // GCC 12 reports an overlapping copy inside the standard library's
    // insertion of a literal in front of a temporary string; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    block.strings.push_back(StrText_EncodeUtf16(" " + std::string(title)));
#pragma GCC diagnostic pop
    block.strings.push_back(StrText_EncodeUtf16(title));
    for (int i = 2; i <= 8; ++i) block.strings.push_back(StrText_EncodeUtf16("Scenario"));
    for (int i = 9; i <= 15; ++i) block.strings.push_back(StrText_EncodeUtf16("Custom map objective"));
    view.blocks.push_back(std::move(block));
    return view;
}

ByteVector StrResource_Encode(const StrResourceView& view) {
    if (view.header.size() != 512 || view.blocks.empty()) throw FormatError("STR asset is incomplete");
    ByteVector out(view.header);
    BinaryView_WriteU32(BinaryWriteView_Of(out), 0, kStrMagic);
    // Magic, block count and total size are rewritten from the actual content, so stale values in
    // the kept header do no harm.
    BinaryView_WriteU32(BinaryWriteView_Of(out), 176, static_cast<uint32_t>(view.blocks.size()));
    for (const StrResourceBlock& block : view.blocks) {
        // Stricter than the parser, which accepts a block with a count of zero.
        if (block.strings.empty()) throw FormatError("STR locale block has no strings");
        uint64_t prefix = 16 + 4 * static_cast<uint64_t>(block.strings.size());
        if (prefix > 0xFFFFFFFFull) throw FormatError("STR offset table is too large");
        // Kept as an index, and the write view is made anew for each write, because growing the
        // vector can move its bytes.
        uint64_t start = out.size();
        out.resize(start + prefix, 0);
        BinaryView_WriteU32(BinaryWriteView_Of(out), start + 4, static_cast<uint32_t>(block.strings.size()));
        BinaryView_WriteU32(BinaryWriteView_Of(out), start + 8, block.language);
        BinaryView_WriteU32(BinaryWriteView_Of(out), start + 12, block.secondWord);
        for (size_t i = 0; i < block.strings.size(); ++i) {
            // The table was reserved above and is filled as strings are appended. Two strings of 8
            // and 4 bytes give a prefix of 24, offsets 24 and 32, and a block size of 36.
            uint64_t offset = out.size() - start;
            if (offset > 0xFFFFFFFFull) throw FormatError("STR string offset exceeds 32-bit field");
            BinaryView_WriteU32(BinaryWriteView_Of(out), start + 16 + 4 * i, static_cast<uint32_t>(offset));
            // Parsed strings may have a length that is not a multiple of 4, so padding is applied
            // again here to keep the block size one the parser accepts.
            out.insert(out.end(), block.strings[i].begin(), block.strings[i].end());
            while (out.size() % 4 != 0) out.push_back(0);
        }
        uint64_t blockSize = out.size() - start;
        if (blockSize > 0xFFFFFFFFull) throw FormatError("STR locale block exceeds 32-bit size");
        BinaryView_WriteU32(BinaryWriteView_Of(out), start, static_cast<uint32_t>(blockSize));
    }
    if (out.size() > 0xFFFFFFFFull) throw FormatError("STR asset exceeds 32-bit allocation size");
    // Written last, once the length is final; the parser requires it to equal the byte count.
    BinaryView_WriteU32(BinaryWriteView_Of(out), 4, static_cast<uint32_t>(out.size()));
    return out;
}
