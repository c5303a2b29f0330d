// Bounded fields, tags, fixed UTF-16 fields and whole-file reading and replacing.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/binary_view.h"
#include "formats/file_io.h"
#include "tests/formats/format_test_support.h"

namespace {

// The view holds four bytes, so a 32-bit field fits at offset 0 alone and a 16-bit field at offset
// 2 at the latest. The bytes 78 56 34 12 must read as 0x12345678, which fixes the byte order as
// little-endian.
TEST(BinaryViewTest, ReadsAndWritesInsideTheViewOnly) {
    std::vector<uint8_t> bytes = {0x78, 0x56, 0x34, 0x12};
    BinaryView view = BinaryView_Of(bytes);
    EXPECT_EQ(BinaryView_ReadU32(view, 0), 0x12345678u);
    EXPECT_EQ(BinaryView_ReadU16(view, 2), 0x1234u);
    // The two largest offsets catch a bounds check that adds before it compares: 2^64 - 2 plus 4
    // wraps to 2, and 2^64 - 1 plus 4 wraps to 3, both of which look like ends inside a view of
    // four bytes.
    struct Case {
        uint64_t offset;
        const char* what;
    } cases[] = {{1, "offset 1"}, {3, "offset 3"}, {5, "above the size"}, {~0ull - 1, "huge offset"}, {~0ull, "maximum"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatErrorOf([&] { BinaryView_ReadU32(view, c.offset); }), "binary field exceeds input bounds");
        EXPECT_EQ(FormatErrorOf([&] { BinaryView_WriteU32(BinaryWriteView_Of(bytes), c.offset, 1); }),
                  "binary field exceeds input bounds");
    }
    EXPECT_EQ(FormatErrorOf([&] { BinaryView_ReadU16(view, 3); }), "binary field exceeds input bounds");
    // Here the length is what wraps: 2 plus 2^64 - 1 gives 1, which is below the size of 4.
    EXPECT_EQ(FormatErrorOf([&] { BinaryView_CheckRange(4, 2, ~0ull); }), "binary field exceeds input bounds");
    // An empty range that starts exactly at the end is still inside.
    EXPECT_EQ(FormatErrorOf([&] { BinaryView_CheckRange(4, 4, 0); }), "no exception");
    BinaryView_WriteU32(BinaryWriteView_Of(bytes), 0, 0xA1B2C3D4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    // A 16-bit write changes two bytes and must leave D4 C3 from the write before it.
    BinaryView_WriteU16(BinaryWriteView_Of(bytes), 2, 0x0102);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xD4, 0xC3, 0x02, 0x01}));
}

// The first character goes into the lowest byte: 'p' is 0x70, 'c' 0x63 and 'k' 0x6B, which gives
// 0x6B6370. A shorter text leaves the upper bytes zero, and characters after the fourth are
// ignored.
TEST(FourCcTest, TagsFromAndToText) {
    EXPECT_EQ(FourCc_FromText("pck"), 0x6B6370u);
    EXPECT_EQ(FourCc_FromText("abcdef"), FourCc_FromText("abcd"));
    EXPECT_EQ(FourCc_FromText(""), 0u);
    EXPECT_EQ(FourCc_ToText(0x6B6370), "pck");
    EXPECT_EQ(FourCc_ToText(FourCc_FromText("abcd")), "abcd");
    EXPECT_EQ(FourCc_ToText(0x00610062), "b");  // stops at the first zero byte
}

// Writes `text` into a field of `capacity` bytes inside a 64-byte buffer
// filled with 0xEE, returning the message (or "no exception") and the buffer.
std::string WriteField(uint64_t capacity, const std::string& text, std::vector<uint8_t>* buffer) {
    // The field starts at offset 8, so untouched filler lies on both sides of it and a write
    // outside the field shows. Refilling the buffer keeps one case from seeing the bytes of
    // another.
    buffer->assign(64, 0xEE);
    return FormatErrorOf([&] { Utf8_ToUtf16Field(BinaryWriteView_Of(*buffer), 8, capacity, text); });
}

// The capacity counts bytes and includes a closing zero unit: "ab" needs 6, and even "a" does not
// fit into 2. Two kinds of refusal differ in what they leave behind: a bad text or one that is too
// long leaves the field zeroed, while an odd or zero capacity leaves the buffer as it was. A
// character above U+FFFF takes two units, so U+1F600 becomes D83D DE00, stored as 3D D8 00 DE. A
// zero inside the text is written like any other character.
TEST(Utf16FieldTest, WritesTextAsAFixedField) {
    struct Case {
        uint64_t capacity;
        std::string text;
        std::string error;
        std::vector<uint8_t> field;  // expected field bytes when written
    } cases[] = {
        {2, "", "no exception", {0, 0}},
        {2, "a", "UTF-16 value exceeds fixed field", {0, 0}},
        {6, "ab", "no exception", {'a', 0, 'b', 0, 0, 0}},
        {4, "ab", "UTF-16 value exceeds fixed field", {0, 0, 0, 0}},
        {5, "ab", "invalid UTF-16 field capacity", {}},
        {0, "", "invalid UTF-16 field capacity", {}},
        {6, "\xF0\x9F\x98\x80", "no exception", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {8, "\xC3\xA9\xE2\x82\xAC", "no exception", {0xE9, 0, 0xAC, 0x20, 0, 0, 0, 0}},
        {8, "\xED\xA0\x80", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xF4\x90\x80\x80", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        // Overlong forms: a smuggled NUL and a smuggled "/".
        {8, "a\xC0\x80" "b", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xC0\xAF", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xE0\x80\xAF", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xF0\x80\x80\xAF", "invalid UTF-8 code point", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\x80", "invalid UTF-8 lead byte", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xF8\x88\x80\x80\x80", "invalid UTF-8 lead byte", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xE2\x82", "truncated UTF-8 sequence", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, "\xE2\x28\xA1", "invalid UTF-8 continuation byte", {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, std::string("a\0b", 3), "no exception", {'a', 0, 0, 0, 'b', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " in " + std::to_string(c.capacity));
        std::vector<uint8_t> buffer;
        EXPECT_EQ(WriteField(c.capacity, c.text, &buffer), c.error);
        // An empty expected field marks the cases whose capacity is refused.
        if (c.field.empty()) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));  // a refused capacity touches nothing
            continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 8 + c.capacity), c.field);
        // The bytes just before and just after the field must still hold the filler.
        EXPECT_EQ(buffer[7], 0xEE);
        EXPECT_EQ(buffer[8 + c.capacity], 0xEE);
    }
    // The whole capacity has to lie inside the view, not just the text: "a" with its zero unit
    // would fit into bytes 6 to 9, but a field of 6 bytes at offset 6 ends at 12, past the 10
    // there are.
    std::vector<uint8_t> small(10, 0);
    EXPECT_EQ(FormatErrorOf([&] { Utf8_ToUtf16Field(BinaryWriteView_Of(small), 6, 6, "a"); }),
              "binary field exceeds input bounds");
}

// Reading stops at the first zero unit or at the end of the field, and surrogates must come as a
// high one followed by a low one. In the last case the odd byte is dropped first, so the high
// surrogate D83D stands alone and counts as truncated.
TEST(Utf16FieldTest, ReadsAFieldAsUtf8) {
    struct Case {
        std::vector<uint8_t> field;
        std::string text;
        std::string error;
    } cases[] = {
        {{'a', 0, 'b', 0, 0, 0, 'c', 0}, "ab", "no exception"},
        {{'a', 0, 'b', 0, 'c'}, "ab", "no exception"},  // odd last byte ignored
        {{'a', 0, 'b', 0}, "ab", "no exception"},       // no zero unit: to the end
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80", "no exception"},
        {{0xE9, 0, 0xAC, 0x20}, "\xC3\xA9\xE2\x82\xAC", "no exception"},
        {{0x00, 0xDE, 0, 0}, "", "unexpected UTF-16 low surrogate"},
        {{'a', 0, 0x3D, 0xD8}, "", "truncated UTF-16 surrogate pair"},
        {{0x3D, 0xD8, 'a', 0}, "", "invalid UTF-16 surrogate pair"},
        {{0x3D, 0xD8, 0x00}, "", "truncated UTF-16 surrogate pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        std::string text;
        EXPECT_EQ(FormatErrorOf([&] { text = Utf16Field_ToUtf8(BinaryView_Of(c.field), 0, c.field.size()); }), c.error);
        // The text is compared only when reading succeeded, since after an exception nothing was
        // assigned to it.
        if (c.error == "no exception") {
            EXPECT_EQ(text, c.text);
        }
    }
    // The offset 2^64 - 1 plus the length 2 wraps to 1, so a plain sum would seem to fit into four
    // bytes.
    std::vector<uint8_t> four(4, 0);
    EXPECT_EQ(FormatErrorOf([&] { Utf16Field_ToUtf8(BinaryView_Of(four), ~0ull, 2); }), "binary field exceeds input bounds");
}

// The text mixes UTF-8 sequences of one to four bytes and ends with U+10FFFF, the last code point
// there is. It takes 17 units, or 36 bytes with the closing zero, so reading all 128 bytes back
// also has to stop at that zero.
TEST(Utf16FieldTest, RoundTripsEveryPlane) {
    std::string text = "Karte \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
    std::vector<uint8_t> buffer(128, 0);
    Utf8_ToUtf16Field(BinaryWriteView_Of(buffer), 0, 128, text);
    EXPECT_EQ(Utf16Field_ToUtf8(BinaryView_Of(buffer), 0, 128), text);
}

// Reads through the standard library, so that the checks on a file's content do not depend on
// File_ReadAll. A file that cannot be opened gives an empty text.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileIoTest, ReadAllAndWriteReplace) {
    TempFolder temp;
    std::filesystem::path target = temp.path() / "out" / "sub" / "x.bin";
    const uint8_t first[] = {1, 2, 3};
    // Neither "out" nor "sub" exists yet, so the write has to create the missing parent folders.
    File_WriteReplace(target, first, sizeof first);
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "out" / "sub"));
    EXPECT_EQ(File_ReadAll(target), (std::vector<uint8_t>{1, 2, 3}));
    // The data goes through a file named like the target plus ".tmp" in the same folder, and a
    // successful replace leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "out" / "sub" / "x.bin.tmp"));

    File_WriteReplace(target, nullptr, 0);  // an empty buffer gives an empty file
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(File_ReadAll(target).empty());

    // The FormatError handler comes first, because handlers are tried in order and the one for
    // std::runtime_error would also take any type derived from it.
    try {
        File_ReadAll(temp.path() / "missing.bin");
        FAIL() << "no exception";
    } catch (const qorvane::FormatError&) {
        FAIL() << "a file error is not a FormatError";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open file: " + (temp.path() / "missing.bin").string());
    }
}

TEST(FileIoTest, FailuresKeepTheOldFileAndLeaveTheTemporaryFile) {
    TempFolder temp;
    // The temporary path is taken by a folder: creating it fails.
    std::filesystem::path target = temp.path() / "x.bin";
    {
        std::ofstream(target) << "old";
    }
    // A folder of that name stops the temporary file from being opened for writing, so the failure
    // comes before the target is touched.
    std::filesystem::create_directory(temp.path() / "x.bin.tmp");
    const uint8_t data[] = {'n', 'e', 'w'};
    try {
        File_WriteReplace(target, data, sizeof data);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create file: " + (temp.path() / "x.bin.tmp").string());
    }
    EXPECT_EQ(ReadText(target), "old");

    // The rename fails (the target is a folder): the temporary file stays and
    // the target is never deleted to make room.
    std::filesystem::path folder = temp.path() / "b" / "x.bin";
    std::filesystem::create_directories(folder);
    try {
        File_WriteReplace(folder, data, sizeof data);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The system's own reason follows the prefix and its wording can vary, so the test asks
        // only that there is one.
        std::string prefix = "cannot replace file: " + folder.string() + ": ";
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The temporary file was complete before the rename was tried, so the new data can still be
    // recovered from it.
    EXPECT_EQ(ReadText(temp.path() / "b" / "x.bin.tmp"), "new");
}

}  // namespace

// The library allocates through the global operator new, which the program's
// low-memory allocator serves: this test binary links it as the program does
// (referring to it takes it in), so every test here runs on it.
#include "core/lowmemory.h"
#include "formats/pck_archive.h"

namespace {

// One buffer is small and the other takes 3 MiB. Both must end below 2^31, and both vectors are
// still alive when the statistics are read, so the large pool must count at least the bytes of the
// second.
TEST(FormatAllocatorTest, BuffersComeFromTheProgramsAllocator) {
    std::vector<uint8_t> small = PckArchive_Build({{"a.dat", std::vector<uint8_t>(64, 1), 0}});
    std::vector<uint8_t> large = PckArchive_Build({{"b.dat", std::vector<uint8_t>(3u << 20, 2), 0}});
    EXPECT_LT(reinterpret_cast<uintptr_t>(small.data()) + small.size(), 0x80000000u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(large.data()) + large.size(), 0x80000000u);
    LowMemoryStats stats = LowMemory_Stats();
    EXPECT_GE(stats.largeCommitted, large.size());
}

}  // namespace
