// The KARTE=" option: the command line names a level that the scenario
// selection starts on its first visit.
//
// The option's value is scanned within the option list's bounds, widened into
// a buffer of one level name (32 units with its NUL) and consumed by turning
// its first letter into a lower-case k, so that later visits no longer find
// it. A value that does not fit a name matches no row; one with a control
// character, without its closing quote or with text after it is ignored.
#include <cstring>

#include "core/commandline.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/scenario_catalog.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "ui/list_box.h"

namespace {

constexpr uint32_t kOptionLength = 7;        // KARTE="
constexpr uint32_t kNameUnits = kScenarioRowNameBytes / 2;
// The scan gives up this many characters past the option's first letter.
constexpr uint32_t kScanLimit = 0x400005;

bool tooLongLogged;

// The value widened into `value` (kNameUnits units); false when the option
// is to be ignored. *fits := whether the value with its dot fits a name.
bool readValue(const char* option, char16_t* value, bool* fits) {
    // The parts lie in the option list; nothing past its end is read.
    const char* end = CommandLineOptionList + sizeof CommandLineOptionList;
    const bool inList = option >= CommandLineOptionList && option < end;
    const char* start = option + kOptionLength;
    const char* quote = nullptr;
    for (const char* p = start; (!inList || p < end) && static_cast<uint32_t>(p - option) < kScanLimit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            quote = p;
            break;
        }
        if (c <= 31) return false;  // a control character (the entry's NUL among them)
    }
    if (quote == nullptr || quote[1] != 0) return false;
    const uint32_t length = static_cast<uint32_t>(quote - start);
    // Widened with room for the dot the extension rule may append (it asks
    // for room for a dot, three letters and the NUL past the name).
    char16_t wide[kNameUnits + 4] = {};
    *fits = length < kNameUnits;
    const uint32_t copied = *fits ? length : 0;
    for (uint32_t i = 0; i < copied; ++i) wide[i] = static_cast<unsigned char>(start[i]);
    if (*fits) {
        // Everything after the last dot goes; without a dot one is appended.
        Path_ReplaceExtension(0, wide, kNameUnits + 4);
        uint32_t units = 0;
        while (wide[units] != 0) ++units;
        *fits = units < kNameUnits;
    }
    if (!*fits && !tooLongLogged) {
        tooLongLogged = true;
        Log_Write("scenario selection: KARTE=\" names %u characters, more than a level name holds; no level matches",
                  length);
    }
    std::memcpy(value, wide, kNameUnits * sizeof(char16_t));
    if (!*fits) value[0] = 0;
    return true;
}

// The first row of the level list whose name equals the value (NUL
// included), skipping the placeholder; the list's row count when none does.
uint32_t findRow(const char16_t* value) {
    UiListBox* list = UiListBox_Of(ScenarioSelection_Node(kScenarioLevelList));
    if (list == nullptr || list->rows == 0) return 0xFFFFFFFFu;
    const uint32_t* rows = Ptr32_ToPointer<uint32_t>(list->rows);
    for (uint32_t i = 0; i < list->rowCount; ++i) {
        if (ScenarioSelection_IsPlaceholderRow(rows[i])) continue;
        const char16_t* name = Ptr32_ToPointer<char16_t>(rows[i]);
        uint32_t k = 0;
        while (k < kNameUnits && name[k] == value[k] && value[k] != 0) ++k;
        if (k < kNameUnits && name[k] == value[k]) return i;
    }
    return 0xFFFFFFFFu;
}

}  // namespace

bool ScenarioSelection_RunMapOption(UiNode* root) {
    if (CommandLineHook_FindOption == nullptr) return false;
    char* option = const_cast<char*>(CommandLineHook_FindOption(kOptionLength, "KARTE=\""));
    if (option == nullptr) return false;
    char16_t value[kNameUnits] = {};
    bool fits = false;
    if (!readValue(option, value, &fits)) return false;
    option[0] = 'k';  // found on the first visit only
    if (fits) {
        if (uint32_t row = findRow(value); row != 0xFFFFFFFFu) {
            ScenarioSelection_StartLevelRow(root, row);
            return true;
        }
    }
    if (NetMode_Networked() || !OriginalMode_IsOff()) return false;
    ScenarioSelectionPage_BuildLevelList(1);
    if (fits) {
        if (uint32_t row = findRow(value); row != 0xFFFFFFFFu) {
            ScenarioSelection_StartLevelRow(root, row);
            return true;
        }
    }
    ScenarioSelectionPage_BuildLevelList(0);
    ScenarioSelectionCommand_SelectLevel(NetLocalPlayerId & 0xFF, 0, 0, 0);
    return false;
}

void ScenarioSelection_ResetMapOptionMessages() { tooLongLogged = false; }
