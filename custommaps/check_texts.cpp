// The texts of a checked custom map: rich-text lines flattened to plain text
// or to text with style commands only, the manifest's UTF-8 names decoded,
// and the six language slots with their titles, description lines and the
// author line.
#include <string>

#include "custommaps/check.h"
#include "custommaps/project.h"

namespace {

constexpr char16_t kTitleCommand = 0x8001;
constexpr char16_t kLineBreak = 0x8012;
constexpr size_t kTitleUnits = 64;
// Eight units more than a title keeps, so up to eight leading spaces can be stripped and a full 64
// units still remain.
constexpr size_t kTitleScanUnits = 72;
constexpr size_t kLineUnits = 1024;

// The data units that follow a command of each code.
uint32_t dataUnits(uint32_t code) {
    // These counts must match the stored format: a command missing here has its data units read as
    // text by CustomMapText_Flatten.
    if (code == 6) return 8;
    if (code >= 20 && code <= 22) return 2;
    if (code >= 24 && code <= 26) return 4;
    return 0;
}

// Lines of the language code, else those of code 0, else none.
const std::vector<std::u16string>* linesFor(const CustomMapContent& content, uint32_t code) {
    // The returned pointer refers into `content.texts`, so it is good only while `content` lives
    // unchanged.
    auto it = content.texts.find(code);
    if (it == content.texts.end()) it = content.texts.find(0);
    return it == content.texts.end() ? nullptr : &it->second;
}

std::u16string lineAt(const std::vector<std::u16string>& lines, size_t index) {
    // An index past the end reads as an empty line, so a project may hold fewer lines than the
    // slots have room for.
    return index < lines.size() ? lines[index] : std::u16string();
}

std::vector<char16_t> terminated(const std::u16string& units) {
    std::vector<char16_t> out(units.begin(), units.end());
    out.push_back(0);
    return out;
}

}  // namespace

void CustomMapText_Flatten(const std::u16string& line, bool keepCommands, size_t limit, std::u16string& out) {
    // The limit counts units appended by this call, not units read, and `out` is extended without
    // being cleared.
    size_t appended = 0;
    auto append = [&](char16_t unit) {
        out.push_back(unit);
        ++appended;
    };
    for (size_t i = 0; i < line.size() && line[i] != 0 && appended < limit; ++i) {
        const char16_t unit = line[i];
        if ((unit & 0x8000) != 0) {
            // The top bit marks a command and the low five bits are its code: 0x8012 gives 18, the
            // line break.
            const uint32_t code = unit & 0x1F;
            if (const uint32_t skip = dataUnits(code); skip != 0) {
                // With code 6 at index 3 of a 10-unit line, 6 units are left but 8 are needed, so
                // the walk ends there.
                if (line.size() - i - 1 < skip) break;
                i += skip;
            } else if (code == 18) {
                append(keepCommands ? kLineBreak : u' ');
            } else if (keepCommands && (code <= 5 || code == 16 || code == 17)) {
                // Rebuilt from the code alone, which clears the bits between: 0x8021 comes out as
                // 0x8001.
                append(static_cast<char16_t>(0x8000 + code));
            }
            continue;
        }
        if (unit == 0x000A) {
            append(keepCommands ? kLineBreak : u' ');
        } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
            continue;
        } else {
            append(unit >= 0x100 ? u'?' : unit);
        }
    }
}

bool CustomMapText_FromUtf8(const std::string& utf8, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra;
        uint32_t code;
        if (lead < 0x80) {
            extra = 0, code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07;
        } else {
            return false;  // a continuation byte or 11111xxx
        }
        // The sequence must fit in what is left of the string, or the loop below would read past
        // its end.
        if (utf8.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        i += extra + 1;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) continue;
        // A full title does not end the loop, so invalid bytes after the 64th unit still make the
        // result false.
        if (out.size() < kTitleUnits) out.push_back(code >= 0x100 ? u'?' : static_cast<char16_t>(code));
    }
    return true;
}

void CustomMapText_BuildBlock(const CustomMapContent& content, const std::string& name, CustomMapTextBlock& block) {
    std::u16string display, author;
    // A failed decode can leave the units before the bad byte in the output; clearing them makes
    // an invalid name count as absent.
    if (!CustomMapText_FromUtf8(content.displayName, display)) display.clear();
    if (!CustomMapText_FromUtf8(content.author, author)) author.clear();
    for (uint32_t s = 0; s < kCustomMapLanguageSlotCount; ++s) {
        CustomMapLanguageSlot& slot = block.slots[s];
        slot = CustomMapLanguageSlot{};
        const std::vector<std::u16string>* lines = linesFor(content, kCustomMapLanguageCodes[s]);
        std::u16string flat;
        if (display.empty() && lines != nullptr) CustomMapText_Flatten(lineAt(*lines, 0), false, kTitleScanUnits, flat);
        const size_t first = flat.find_first_not_of(u' ');
        const std::u16string stripped = first == std::u16string::npos ? u"" : flat.substr(first, kTitleUnits);
        if (s == 0) {
            std::u16string title(1, kTitleCommand);
            title += !display.empty() ? display : stripped;
            // Size 1 means only the command is there, so the file name becomes the title and slot
            // 0 has one in every case.
            if (title.size() == 1) title.append(name.begin(), name.end());
            slot.title = terminated(title);
        } else if (!stripped.empty()) {
            slot.title = terminated(kTitleCommand + stripped);
        }
        for (uint32_t k = 0; k < kCustomMapTextLines; ++k) {
            std::u16string line;
            if (lines != nullptr && k + 1 < kCustomMapTextLines) {
                CustomMapText_Flatten(lineAt(*lines, k + 1), true, kLineUnits, line);
            }
            // The author goes below the first description line after a blank line, or stands alone
            // when that line is empty. It is added after flattening, so it does not count toward
            // kLineUnits.
            if (k == 0 && !author.empty()) {
                if (!line.empty()) line += std::u16string{kLineBreak, kLineBreak};
                line += s == 1 ? u"Autor: " : u"Author: ";
                line += author;
            }
            // An empty text leaves the vector empty rather than holding a lone 0, which is how a
            // slot shows that it has no such line.
            if (!line.empty()) slot.lines[k] = terminated(line);
        }
    }
}
