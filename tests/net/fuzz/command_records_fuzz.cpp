// Fuzz target of the dispatcher: every input is a run of 20-byte steps, each
// setting the game state the checks read and then executing one record. What
// runs must belong to the record's row and meet its kinds and the peer rules
// (the same check as the random-record test); a violation traps.
//
// A step: byte 0 bits 0-1 the game mode flags, bit 2 a replay playing, bit 3
// no field grid, bit 4 the in-game table (else the frontend's), bit 5 the
// code taken as a row index of that table, bits 6 and 7 words 1 and 2 taken
// as an index into the boundary values below; byte 1 the local player's id
// (bit 7 clear: word 3 taken as such an index too); byte 2 the level list's
// row count (bit 7: no row array), byte 3 the campaign and save lists' (low
// and high nibble; 0xF: no row array); then the record's four words,
// little-endian.
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes seed inputs into DIR: each
// row of both tables with arguments in range from players 0 and 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/net/net_support.h"
#include "tests/net/record_check.h"
#include "terrain/field_grid.h"

namespace {

constexpr size_t kStepBytes = 20;
// The values at the kinds' and the rules' edges (grid 40 x 24).
constexpr uint32_t kBoundaryValues[] = {
    0, 1, 2, 6, 7, 8, 127, 128, 129, 255, 256, 289, 1 + 288 * 1023, 1 + 288 * 1024, 513, 1 + 512 * 8191,
    1 + 512 * 8192, 0x800, 0x1000, 0x1800, 3, 4, 0xFFFFF000, 0xFFFFEFFF, 24u << 12, 25u << 12, 40u << 12,
    41u << 12, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
FieldGridHeader grid;
// As many rows as the largest count a step sets (byte 2's low seven bits):
// the program is never handed a list longer than the rows behind it.
uint32_t listRows[128];
static_assert(std::size(listRows) > 0x7F);
PlayerSelectionBlock playerBlock;

uint32_t Word(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A value the kind accepts with the state the seeds set (grid 40 x 24, lists of 3 rows).
uint32_t InRange(uint8_t kind) {
    switch (kind) {
        case 4: case 5: return 1 + 288 * 3;
        case 6: return 1 + 512 * 2;
        case 8: return 23u << 12;
        case 9: return 39u << 12;
        case 10: return 4;
        default: return 1;
    }
}

void WriteSeeds(const std::string& folder) {
    using namespace command_rows;
    int index = 0;
    for (bool inGame : {false, true}) {
        const RowText* text = inGame ? kInGame : kFrontend;
        const int rows = inGame ? kInGameCommandRows : kFrontendCommandRows;
        for (int r = 0; r < rows; ++r) {
            std::vector<uint8_t> seed;
            for (uint32_t player : {0u, 1u}) {
                seed.push_back(static_cast<uint8_t>(1 | (inGame ? 0x10 : 0)));
                seed.push_back(static_cast<uint8_t>(player | 0x80));
                seed.push_back(3);
                seed.push_back(0x33);
                const uint8_t* kinds = text[r].kinds;
                const bool checked = kinds[0] != N;
                PutWord(seed, static_cast<uint32_t>(text[r].code) << 8 | player);
                PutWord(seed, checked ? InRange(kinds[2]) : 0);
                PutWord(seed, checked ? InRange(kinds[1]) : 0);
                PutWord(seed, checked ? InRange(kinds[0]) : 0);
            }
            const std::string path = folder + "/seed-" + std::to_string(index++);
            if (FILE* file = fopen(path.c_str(), "wb")) {
                fwrite(seed.data(), 1, seed.size(), file);
                fclose(file);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogHook_Capture = [](const char*) {};
    grid.width = 40;
    grid.height = 24;
    PlayerSelectionBlockTable[0] = PlayerSelectionBlockTable[1] = &playerBlock;
    if (const char* folder = getenv("QORVANE_FUZZ_SEEDS"); folder != nullptr) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandInCalls_Clear();
    for (size_t at = 0; at + kStepBytes <= size; at += kStepBytes) {
        const uint8_t* step = data + at;
        NetModeFlags = step[0] & 3;
        RecorderMode = (step[0] & 4) != 0 ? kRecorderReplaying : kRecorderOff;
        UseLevelFieldGrid((step[0] & 8) != 0 ? nullptr : &grid);
        const bool inGame = (step[0] & 0x10) != 0;
        NetLocalPlayerId = step[1] & 0x7F;
        ScenarioLevelList = {(step[2] & 0x80) != 0 ? nullptr : listRows, static_cast<uint32_t>(step[2] & 0x7F)};
        ScenarioCampaignList = {(step[3] & 0x0F) == 0x0F ? nullptr : listRows, static_cast<uint32_t>(step[3] & 0x0F)};
        ScenarioSaveList = {(step[3] >> 4) == 0x0F ? nullptr : listRows, static_cast<uint32_t>(step[3] >> 4)};
        CommandRecord record{Word(step + 4), Word(step + 8), Word(step + 12), Word(step + 16)};
        auto boundary = [](uint32_t word) { return kBoundaryValues[word % std::size(kBoundaryValues)]; };
        if ((step[0] & 0x40) != 0) record.c = boundary(record.c);
        if ((step[0] & 0x80) != 0) record.b = boundary(record.b);
        if ((step[1] & 0x80) == 0) record.a = boundary(record.a);
        if ((step[0] & 0x20) != 0) {
            const int rows = inGame ? kInGameCommandRows : kFrontendCommandRows;
            const command_rows::RowText* text = inGame ? command_rows::kInGame : command_rows::kFrontend;
            record.word0 = static_cast<uint32_t>(text[(record.word0 >> 8) % rows].code) << 8 | (record.word0 & 0xFF);
        }
        NetCommand_Execute(inGame ? kNetInGameTableBase : kNetFrontendTableBase,
                           inGame ? kNetInGameTableLimit : kNetFrontendTableLimit, &record);
        const std::string violation = CommandRecord_RunViolation(inGame, record, StandInCalls_Take());
        if (!violation.empty()) {
            fprintf(stderr, "command 0x%X from player %u (%s table), words 0x%X 0x%X 0x%X: %s\n", record.word0 >> 8,
                    record.word0 & 0xFF, inGame ? "in-game" : "frontend", record.a, record.b, record.c,
                    violation.c_str());
            __builtin_trap();
        }
    }
    return 0;
}
