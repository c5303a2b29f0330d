// Player emblems: the file name made from the player's name, and loading a
// 64 x 64 PCX picture from the data folder, refusing anything else without
// touching the emblem.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "ui/emblem.h"

namespace {

// The plain cast gives valid UTF-8 only for ASCII, which all names compared here are.
std::string Utf8(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

TEST(EmblemNameTest, LeavesOutPathAndWildcardCharacters) {
    struct Case {
        const char16_t* name;
        const char* file;
    };
    // Unwanted characters are dropped, not replaced, so "C:/x" becomes "Cx". A name with nothing
    // left gives an empty string and not a bare ".pcx".
    const Case cases[] = {
        {u"a.b/c", "abc.pcx"},
        {u"..\\..\\etc:passwd", "etcpasswd.pcx"},
        {u"C:/x", "Cx.pcx"},
        {u"\"*?<>|", ""},
        {u"", ""},
        {u"Player One", "Player One.pcx"},
        // Only the 20 units of the name field are read.
        {u"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst.pcx"},
    };
    for (const Case& c : cases) {
        // The five extra units hold ".pcx" and the terminating zero after a name of full length.
        char16_t file[kUiEmblemNameUnits + 5];
        UiEmblem_FileName(file, c.name);
        EXPECT_EQ(Utf8(file), c.file) << Utf8(c.name);
    }
}

class EmblemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        // A buffer that already exists is used as it is. ownBuffer_ notes that this fixture
        // allocated one, so TearDown frees only that one and clears the pointer for the next test.
        if (FileIoBuffer == nullptr) {
            ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);
            ownBuffer_ = true;
        }
        ASSERT_TRUE(root_.Enter("emblem"));
    }
    void TearDown() override {
        root_.Leave();
        if (ownBuffer_) {
            ArenaHooks.Free(FileIoBuffer);
            FileIoBuffer = nullptr;
        }
    }
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(root_.path() + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static PcxImage Picture(uint32_t width, uint32_t height) {
        PcxImage image;
        image.width = width;
        image.height = height;
        // Adding i / 64 makes the rows of a 64-wide picture all start differently: row 1 starts at
        // 64 * 7 + 1 = 449, stored as 193. With i * 7 alone the rows would repeat every four, and
        // a misplaced row could pass.
        for (uint32_t i = 0; i < width * height; ++i) image.indices.push_back(static_cast<uint8_t>(i * 7 + i / 64));
        for (uint32_t i = 0; i < 256; ++i) image.palette[i] = (i << 16) | ((255 - i) << 8) | ((i * 3) & 0xFF);
        return image;
    }
    TempDataRoot root_;
    bool ownBuffer_ = false;
};

TEST_F(EmblemTest, A64By64PictureIsReadByteForByte) {
    PcxImage image = Picture(64, 64);
    Write("abc.pcx", PcxFile_Build(image));
    PlayerEmblem emblem;
    std::memset(&emblem, 0xCC, sizeof emblem);
    ASSERT_EQ(UiEmblem_LoadPcx(&emblem, u"a.b/c"), 0u);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t colour = image.palette[i];
        // The emblem holds the low byte of a colour first: entry 1 is 0x01FE03 and must read 03,
        // FE, 01.
        ASSERT_EQ(emblem.palette[3 * i], colour & 0xFF) << i;
        ASSERT_EQ(emblem.palette[3 * i + 1], (colour >> 8) & 0xFF) << i;
        ASSERT_EQ(emblem.palette[3 * i + 2], (colour >> 16) & 0xFF) << i;
    }
    EXPECT_EQ(std::memcmp(emblem.pixels, image.indices.data(), sizeof emblem.pixels), 0);
}

TEST_F(EmblemTest, AnythingElseIsRefusedAndTheEmblemKeepsItsBytes) {
    Write("wide.pcx", PcxFile_Build(Picture(64, 32)));
    Write("big.pcx", PcxFile_Build(Picture(65, 64)));
    Write("junk.pcx", Bytes(300, 0x5A));
    Bytes truncated = PcxFile_Build(Picture(64, 64));
    // The half that stays lacks the 256-colour palette, which a PCX file keeps at its end.
    truncated.resize(truncated.size() / 2);
    Write("short.pcx", truncated);
    // A dot-free name that would climb out is cleaned into a plain file name.
    Write("etcpasswd.pcx", Bytes(10, 0));
    // "..." and "" clean down to no file name, while "../../etc/passwd" finds the ten-byte file
    // above, too short for a PCX header.
    const char16_t* names[] = {u"wide", u"big", u"junk", u"short", u"missing", u"../../etc/passwd", u"...", u""};
    for (const char16_t* name : names) {
        PlayerEmblem emblem;
        std::memset(&emblem, 0xCC, sizeof emblem);
        EXPECT_EQ(UiEmblem_LoadPcx(&emblem, name), 1u) << Utf8(name);
        bool unchanged = true;
        // Comparing the whole struct also catches a load that fails after filling only the palette
        // or some pixels.
        for (size_t i = 0; i < sizeof emblem; ++i) unchanged = unchanged && reinterpret_cast<uint8_t*>(&emblem)[i] == 0xCC;
        EXPECT_TRUE(unchanged) << Utf8(name);
    }
}

}  // namespace
