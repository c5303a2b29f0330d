// Fuzz target of the STR text pages: any bytes are parsed as a page; a page
// that is taken has every string of every language block looked up, bound
// and flattened in all four ways, so the parser's promise (every text ends
// inside its page, every insert holds a real address) is checked by the
// sanitizers. With QORVANE_FUZZ_SEEDS set to a folder, the sample game's
// pages and a few broken forms are written there first as seeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "os/process.h"
#include "tests/fixtures/str_page.h"

static char16_t runtimeBuffer[kRichTextRuntimeUnits];
static char16_t boundText[] = u"bound";

static void writeSeeds(const char* folder) {
    int n = 0;
    auto put = [&](const Bytes& bytes) { Bytes_WriteFile(std::string(folder) + "/seed" + std::to_string(n++), bytes); };
    for (const SampleTextPage& page : SampleTextPages()) put(page.bytes);
    std::u16string commands = u"a" + StrText_Placeholder(12) + StrText_Placeholder(3, 25) +
                              StrText_Placeholder(7, 26) + std::u16string{0x8006, 1, 0, 3, 4, 5, 6, 7, 8} +
                              std::u16string{0x8014, 0, 9} + StrText_Command(16) + StrText_Command(18) + u"z";
    put(StrPage_Write({{44, {commands, u"", u"x"}}, {49, {commands}}, {33, {u"y"}}}));
    StrPageSpec overlapping{{{44, {u"ab" + StrText_Placeholder(1), u"c"}, {}, {}, {std::nullopt, 16 + 8 + 2}, {}, 0}},
                            {}, {}, {}};
    put(StrPage_Build(overlapping));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OsProcess_SetArgv0("/dev/null/qorvane");  // no log file: every rejected input would log a line
    MemoryArena_Create();
    RichTextRuntimeBuffer = runtimeBuffer;
    if (const char* seeds = getenv("QORVANE_FUZZ_SEEDS"); seeds != nullptr) writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    void* asset = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(size) + 2, &asset) != 0) return 0;
    memcpy(asset, data, size);
    constexpr uint32_t page = 0x22;
    uintptr_t out = 0;
    if (!TextPage_Parse(page, u"fuzz.str", asset, static_cast<uint32_t>(size), &out)) return 0;
    const TextPageLocaleList list = TextPageLocales[page];
    for (uint32_t i = 0; i < list.count; ++i) {
        TextLanguage_Select(list.codes[i]);
        const uint8_t* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(TextPageBindings[page].block));
        uint32_t count;
        memcpy(&count, block + 4, 4);
        for (uint32_t string = 0; string < count && string < 4096; ++string) {
            char16_t* text = nullptr;
            if (!TextResource_Lookup((page << 16) | string, &text)) __builtin_trap();
            char bytes[300];
            char16_t units[300];
            uint32_t written = 0;
            RichText_FlattenToBytes(sizeof bytes, bytes, text);
            RichText_FlattenToBytesCounted(sizeof bytes, bytes, text);
            RichText_FlattenToUtf16(sizeof units, units, text, &written);
            RichTextCommandStream_FlattenNestedToRuntimeBuffer(text);
            RichText_BindPlaceholder(string & 15, boundText, text);
            RichText_BindCode26Pointers(boundText, text);
            RichText_FlattenToBytes(sizeof bytes, bytes, text);
        }
    }
    TextResource_ResetForTests();
    ArenaHooks.Free(asset);
    return 0;
}
