// Shared pieces of the text tests: texts kept at addresses that fit the
// 32-bit fields of rich-text commands, commands built with real addresses,
// a log capture, and a fixture that gives every test fresh text resources,
// an arena and a private folder to load pages from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/settings.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "tests/fixtures/str_page.h"

namespace text_test {

// Static storage lies below 2 GB in this program (it is linked without
// position independence); the stack does not, so texts that a command
// points at live here.
inline char16_t pool[1 << 18];
inline size_t poolUsed = 0;

// A copy of `text` (with its NUL, and a spare NUL behind it) in the pool.
inline char16_t* Keep(const std::u16string& text) {
    if (poolUsed + text.size() + 2 > sizeof pool / sizeof pool[0]) poolUsed = 0;
    char16_t* at = pool + poolUsed;
    std::memcpy(at, text.data(), text.size() * 2);
    at[text.size()] = 0;
    at[text.size() + 1] = 0;
    poolUsed += text.size() + 2;
    return at;
}

// A command with four data units: a 32-bit address and a 32-bit value.
inline std::u16string Command(uint32_t code, const void* address, uint32_t value) {
    uint32_t field = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    return {static_cast<char16_t>(0x8000 + code), static_cast<char16_t>(field & 0xFFFF),
            static_cast<char16_t>(field >> 16), static_cast<char16_t>(value & 0xFFFF),
            static_cast<char16_t>(value >> 16)};
}
inline std::u16string Insert(const void* stream, uint32_t placeholder = 0) { return Command(24, stream, placeholder); }
inline std::u16string Continue(const void* stream, uint32_t placeholder = 0) {
    return Command(25, stream, placeholder);
}
inline std::u16string Unit(char16_t unit) { return std::u16string(1, unit); }

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}

// The system locale's language as the tests set it.
inline uint32_t systemLanguage = 0;
inline uint32_t FakeCountryCode() { return systemLanguage; }

inline std::vector<std::string> logLines;
inline void CaptureLog(const char* line) { logLines.push_back(line); }

// Fresh text resources for every test, the log captured, a private folder as
// the current directory with DataRoot empty, the settings' language 0, and
// the system locale's language in `systemLanguage` (0).
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        char pattern[] = "/tmp/qorvane-text-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        DataRoot[0] = 0;
        TextResource_ResetForTests();
        Settings_SetLanguage(0);
        savedCountryCode_ = LocaleHook_CountryCode;
        systemLanguage = 0;
        LocaleHook_CountryCode = FakeCountryCode;
        logLines.clear();
        LogHook_Capture = CaptureLog;
    }
    void TearDown() override {
        LogHook_Capture = nullptr;
        LocaleHook_CountryCode = savedCountryCode_;
        TextResource_ResetForTests();
        Settings_SetLanguage(0);
        ASSERT_EQ(chdir("/"), 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Parses `bytes` as page `page` from an arena copy of exactly their size,
    // as the loader gives it (a read past the page is reported); the result and *out.
    static bool Parse(uint32_t page, const Bytes& bytes, uintptr_t* out = nullptr, const char16_t* path = u"x.str") {
        void* asset = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &asset), 0u);
        std::memcpy(asset, bytes.data(), bytes.size());
        uintptr_t ignored = 0;
        return TextPage_Parse(page, path, asset, static_cast<uint32_t>(bytes.size()), out != nullptr ? out : &ignored);
    }

    // The text of `id`, narrowed, or "<missing>".
    static std::string Text(TextId id) {
        char16_t* text = nullptr;
        return TextResource_Lookup(id, &text) ? Narrow(text) : "<missing>";
    }

    void WriteFile(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + path, bytes)); }

    std::string dir_;
    uint32_t (*savedCountryCode_)() = nullptr;
};

}  // namespace text_test
