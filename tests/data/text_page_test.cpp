// The text-page loading that start-up needs before the text resources exist:
// a page is loaded whole through the package lookup and checked for its
// magic, and the fatal path's error texts are read from page 0 with every
// offset checked against the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "data/standins.h"
#include "tests/fixtures/data_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> logLines;
void CaptureLog(const char* line) { logLines.push_back(line); }

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

class TextPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        char pattern[] = "/tmp/qorvane-text-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        DataRoot[0] = 0;
        logLines.clear();
        LogHook_Capture = CaptureLog;
    }
    void TearDown() override {
        LogHook_Capture = nullptr;
        ASSERT_EQ(chdir("/"), 0);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
};

TEST_F(TextPageTest, LoadChecksTheFileAndLogsFailures) {
    EXPECT_EQ(TextPage_Load(0, u"texte\\error.str"), 1u);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], "text page 0x00 \"texte\\error.str\": load failed 0x00000001");
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/other.str", Bytes(600, 'x')));
    EXPECT_EQ(TextPage_Load(0, u"texte\\other.str"), 51u) << "no text page";
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/short.str", Bytes{'s', 't', 'r', 0}));
    EXPECT_EQ(TextPage_Load(0, u"texte\\short.str"), 51u) << "shorter than its header";
}

TEST_F(TextPageTest, ErrorTextsComeFromTheEnglishBlock) {
    StrBlock german{49, {u"Fehler null", u"Datei fehlt"}};
    StrBlock english{44, {u"error zero", u"file missing"}};
    Bytes page = StrPage_Write({german, english});
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/error.str", page));
    ASSERT_EQ(TextPage_Load(0, u"texte\\error.str"), 0u);
    EXPECT_EQ(Narrow(TextPage_LookupErrorText(1)), "file missing");
    EXPECT_EQ(TextPage_LookupErrorText(2), nullptr) << "beyond the block's count";
    EXPECT_EQ(TextPage_LookupErrorText(256), nullptr);

    // Without an English block the first one answers.
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/error.str", StrPage_Write({german})));
    ASSERT_EQ(TextPage_Load(0, u"texte\\error.str"), 0u);
    EXPECT_EQ(Narrow(TextPage_LookupErrorText(0)), "Fehler null");

    // Offsets that point past the page, and a last string without its end,
    // give no text.
    Bytes broken = StrPage_Write({english});
    Bytes_PutU32(broken, 512 + 16, 0x7FFFFFF0);  // string 0's offset
    broken.resize(broken.size() - 2);            // string 1 loses its NUL
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/error.str", broken));
    ASSERT_EQ(TextPage_Load(0, u"texte\\error.str"), 0u);
    EXPECT_EQ(TextPage_LookupErrorText(0), nullptr);
    EXPECT_EQ(TextPage_LookupErrorText(1), nullptr);
    Bytes noBlocks = StrPage_Write({english});
    Bytes_PutU32(noBlocks, 512 + 4, 0xFFFFFFFF);  // a count whose table passes the end
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/texte/error.str", noBlocks));
    ASSERT_EQ(TextPage_Load(0, u"texte\\error.str"), 0u);
    EXPECT_EQ(TextPage_LookupErrorText(200), nullptr);
}

}  // namespace
