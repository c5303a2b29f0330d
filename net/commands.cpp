// Command records, tables, checks, queues, dispatcher and senders.
#include "net/commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "net/net.h"
#include "net/session_records.h"
#include "session/recorder_slots.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "net/lockstep.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_grid.h"
#include "world/terrain_editor.h"
#include "world/selection.h"
#include "world/diplomacy.h"
#include "world/world_object.h"

uint32_t NetModeFlags;
uint32_t NetLocalPlayerId;

CommandTableRow FrontendCommandTable[kFrontendCommandRows];
CommandTableRow InGameCommandTable[kInGameCommandRows];

// The queue functions hold rows of their own but never run as handlers: the
// rows keep their addresses only, and the dispatcher refuses them
// (isQueueFunction). The cast goes through void (*)(), the type that stands
// for any function, since no call is ever made through the handler's type.
template <typename F>
static CommandHandlerFn asRowHandler(F function) {
    return reinterpret_cast<CommandHandlerFn>(reinterpret_cast<void (*)()>(function));
}

// The tables' (code, handler) pairs come from the registration (see commands.h).
using RowSource = CommandRowSource;

// The leave sender the registration handed over; empty before it.
static void (*registeredLeaveGame)(uint32_t a, uint32_t b, uint32_t c);

// A row's position is also its index into inGameRangeLogged, and a code without a row here runs
// with unchecked arguments. Row {0x1620, {0, 6, 4, 0}} leaves a unchecked, wants b to be 0 or a
// model reference, and c to be 0 or a unit reference. The fourth byte is never read.
const CommandArgumentKindRow InGameCommandArgumentKinds[kInGameArgumentKindRows] = {
    {0x660, {0, 1, 1, 0}},   {0x7E0, {0, 1, 1, 0}},   {0x9A0, {0, 0, 4, 0}},   {0xA00, {0, 0, 4, 0}},
    {0xA60, {4, 4, 4, 0}},   {0xB00, {4, 4, 4, 0}},   {0xBE0, {1, 0, 3, 0}},   {0xDA0, {0, 0, 4, 0}},
    {0xFE0, {0, 0, 1, 0}},   {0x1030, {0, 0, 1, 0}},  {0x12D0, {0, 0, 1, 0}},  {0x14F0, {0, 0, 1, 0}},
    {0x1570, {0, 0, 1, 0}},  {0x1620, {0, 6, 4, 0}},  {0x16B0, {0, 0, 6, 0}},  {0x1700, {0, 7, 6, 0}},
    {0x1D00, {9, 8, 9, 0}},  {0x1D40, {9, 8, 9, 0}},  {0x1D80, {0, 8, 9, 0}},  {0x1F70, {8, 9, 0, 0}},
    {0x2290, {8, 9, 0, 0}},  {0x2DE0, {0, 0, 5, 0}},  {0x2EC0, {0, 0, 1, 0}},  {0x2EF0, {0, 0, 4, 0}},
    {0x3200, {0, 10, 0, 0}},
};

const CommandArgumentKindRow FrontendCommandArgumentKinds[kFrontendArgumentKindRows] = {
    {0x650, {0, 0, 2, 0}},   {0x6F0, {0, 0, 2, 0}},   {0x750, {0, 0, 2, 0}},   {0x920, {0, 0, 11, 0}},
    {0xB70, {0, 0, 12, 0}},  {0x11F0, {0, 0, 13, 0}}, {0x12A0, {0, 0, 11, 0}}, {0x12F0, {0, 0, 12, 0}},
};

// One-shot flags: the range message per kind row, the peer-rule message per
// table row, the other messages once per run.
static std::atomic<bool> inGameRangeLogged[kInGameArgumentKindRows];
static std::atomic<bool> frontendRangeLogged[kFrontendArgumentKindRows];
static std::atomic<bool> inGameRuleLogged[kInGameCommandRows];
static std::atomic<bool> frontendRuleLogged[kFrontendCommandRows];
static std::atomic<bool> noHandlerLogged;
static std::atomic<bool> noPlayerBlockLogged;
static std::atomic<bool> issueByHandlerLogged;
static std::atomic<bool> ownerRuleLogged[kInGameCommandRows][kOwnerRuleCount];

// The queues. The frontend queue's position starts at 0 by static
// initialisation; StaticInit sets the in-game one.
struct CommandQueue {
    // Oldest record first: slots 0 to count - 1 are in use, and count is also the slot the next
    // push fills, so it stays within 0 and the capacity.
    CommandRecord records[kNetCommandQueueCapacity];
    int count;
};
static CommandQueue frontendQueue;
static CommandQueue inGameQueue;

// Lines logged before start-up has set up the log are held here (plain
// zero-initialised storage, usable before main).
static constexpr int kHeldLines = 16;
static constexpr int kHeldLineBytes = 160;
static char heldLines[kHeldLines][kHeldLineBytes];
static int heldLineCount;
// Decides where logOrHold sends a line. Once set it is never cleared, so the held lines are
// written at most once.
static bool startupLogWritten;

// Before start-up has written the log, a line goes into the next free slot, and once all 16 are
// taken further lines are lost. The arguments are formatted at once, so a held line keeps no
// pointer to its caller's data.
static void logOrHold(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (startupLogWritten) {
        Log_WriteV(format, args);
    } else if (heldLineCount < kHeldLines) {
        // The size includes the terminating zero, so a longer line is cut to 159 characters.
        vsnprintf(heldLines[heldLineCount++], kHeldLineBytes, format, args);
    }
    va_end(args);
}

void NetCommandTables_WriteStartupLog() {
    if (startupLogWritten) return;
    startupLogWritten = true;
    // The held text is already formatted. Passing it through "%s" keeps a percent sign in it from
    // being read as a format again.
    for (int i = 0; i < heldLineCount; ++i) Log_Write("%s", heldLines[i]);
    heldLineCount = 0;
}

// An unknown base gives a null table together with a row count of 0, so the callers' loops end
// before they touch the pointer.
static const CommandTableRow* tableOf(uint32_t base, int* rows) {
    if (base == kNetFrontendTableBase) {
        *rows = kFrontendCommandRows;
        return FrontendCommandTable;
    }
    if (base == kNetInGameTableBase) {
        *rows = kInGameCommandRows;
        return InGameCommandTable;
    }
    *rows = 0;
    return nullptr;
}

// The first row with the handler wins. A handler stored in two rows therefore answers the code of
// the earlier one for both, which is what the self-check looks for; -1 means that no row has it.
int32_t NetCommandTable_CodeForHandler(uint32_t base, CommandHandlerFn handler) {
    int rows = 0;
    const CommandTableRow* table = tableOf(base, &rows);
    for (int i = 0; i < rows; ++i) {
        if (table[i].handler == handler) return table[i].code;
    }
    return -1;
}

int NetCommandTables_SelfCheck() {
    int lines = 0;
    const uint32_t bases[2] = {kNetFrontendTableBase, kNetInGameTableBase};
    for (uint32_t base : bases) {
        int rows = 0;
        const CommandTableRow* table = tableOf(base, &rows);
        for (int i = 0; i < rows; ++i) {
            // A round trip from row to handler and back to code. It fails when an earlier row
            // holds the same handler: if rows with codes 0x150 and 0x310 shared one, the second
            // would derive 0x150 and be logged.
            int32_t derived = NetCommandTable_CodeForHandler(base, table[i].handler);
            if (derived != table[i].code) {
                logOrHold("network: command 0x%X (base 0x%08X) derives code 0x%X from its handler",
                          static_cast<uint32_t>(table[i].code), base, static_cast<uint32_t>(derived));
                ++lines;
            }
        }
    }
    // The round trip above can't notice a handler stored under the wrong code, since it compares
    // the table only with itself. These three pairs are compared with codes written out here.
    const RowSource pairs[3] = {
        {0x14F0, ProductionCommand_ReturnPlacement},
        {0x12D0, ProductionCommand_TakeForPlacement},
        {0x1570, ProductionCommand_SellReady},
    };
    for (const RowSource& pair : pairs) {
        int32_t derived = NetCommandTable_CodeForHandler(kNetInGameTableBase, pair.handler);
        if (derived != pair.code) {
            logOrHold("network: in-game command 0x%X derives code 0x%X from its handler",
                      static_cast<uint32_t>(pair.code), static_cast<uint32_t>(derived));
            ++lines;
        }
    }
    return lines;
}

void NetCommandTables_Register(const NetCommandRegistration& registration) {
    inGameQueue.count = 0;
    for (int i = 0; i < kFrontendCommandRows; ++i) {
        FrontendCommandTable[i] = {registration.frontendRows[i].code, registration.frontendRows[i].handler};
    }
    for (int i = 0; i < kInGameCommandRows; ++i) {
        InGameCommandTable[i] = {registration.inGameRows[i].code, registration.inGameRows[i].handler};
    }
    registeredLeaveGame = registration.NetCommand_IssueLeaveGame;
    // These stores must follow the copy loops, which would otherwise overwrite them, and come
    // before the self-check, so that it sees the final handlers. Only the handlers are replaced;
    // the codes stay as the registration gave them.
    FrontendCommandTable[0].handler = asRowHandler(NetCommandQueue_PushFrontend);
    FrontendCommandTable[1].handler = asRowHandler(NetCommandQueue_PopFrontend);
    InGameCommandTable[0].handler = asRowHandler(NetCommandQueue_PushInGame);
    InGameCommandTable[1].handler = asRowHandler(NetCommandQueue_PopInGame);
    InGameCommandTable[2].handler = asRowHandler(NetCommandQueue_IsInGamePending);
    NetCommandTables_SelfCheck();
}

// Compares addresses, not row numbers, so a queue function is refused wherever it stands in a
// table. Its signature differs from a handler's, so it must never be called as one.
static bool isQueueFunction(CommandHandlerFn handler) {
    return handler == asRowHandler(NetCommandQueue_PushFrontend) ||
           handler == asRowHandler(NetCommandQueue_PopFrontend) ||
           handler == asRowHandler(NetCommandQueue_PushInGame) || handler == asRowHandler(NetCommandQueue_PopInGame) ||
           handler == asRowHandler(NetCommandQueue_IsInGamePending);
}

// The row index of a code in its table, or -1.
static int rowOfCode(uint32_t base, uint32_t code) {
    int rows = 0;
    const CommandTableRow* table = tableOf(base, &rows);
    for (int i = 0; i < rows; ++i) {
        if (static_cast<uint32_t>(table[i].code) == code) return i;
    }
    return -1;
}

CommandHandlerFn NetCommandTable_HandlerForCode(uint32_t base, uint32_t limit, uint32_t code) {
    // The sum is made in 64 bits so that a large code can't wrap round to a small one. With the
    // in-game base and limit, codes up to 0x3368 pass this test. A code beyond the limit is
    // refused without a message.
    if (static_cast<uint64_t>(base) + code >= limit) return nullptr;
    int rows = 0;
    const CommandTableRow* table = tableOf(base, &rows);
    int row = rowOfCode(base, code);
    // The row is tested first: for an unknown base the table is null, but the row is then -1 and
    // the table is not read.
    if (row < 0 || isQueueFunction(table[row].handler)) {
        if (!noHandlerLogged.exchange(true)) {
            Log_Write("network: command code 0x%X (base 0x%08X) is no command handler, ignored", code, base);
        }
        return nullptr;
    }
    return table[row].handler;
}

static bool rowListAccepts(const ScenarioListRows& list, uint32_t value) {
    return list.rows != nullptr && value < list.rowCount;
}

// The running session's field grid, or null outside a game or before the
// level's grid is attached.
static const FieldGridHeader* levelFieldGrid() {
    const WorldContext* world = Session_World();
    return world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
}

// Tells whether one argument is within the range of its kind. It only tests and never corrects, so
// a single bad argument makes NetCommand_Execute drop the whole command.
bool NetCommand_CheckArgument(uint32_t kind, uint32_t value) {
    const auto signedValue = static_cast<int32_t>(value);
    switch (kind) {
        case kArgUnchecked: return true;
        case kArgFactionIndex: return value < 8;
        case kArgFactionSetupRow: return value < 7;
        case kArgControlGroupIndex: return value < 8;
        // A reference is 1 plus the index times the 288-byte step, which leaves 0 free for none.
        // 289 is index 1, 290 falls between two entries and is refused, and the highest accepted
        // value is 294625, index 1023.
        case kArgUnitRefOrNone: return value == 0 || ((value - 1) % 288 == 0 && (value - 1) / 288 < 1024);
        case kArgUnitRef: return value != 0 && (value - 1) % 288 == 0 && (value - 1) / 288 < 1024;
        // The same form with a step of 512: 513 is index 1, and the highest accepted value is
        // 4193793, index 8191.
        case kArgModelRefOrNone: return value == 0 || ((value - 1) % 512 == 0 && (value - 1) / 512 < 8192);
        // The comparison is signed, so 0xFFFFFFFF counts as -1 and passes, while 256 is refused.
        case kArgUpgradeIndex: return signedValue <= 255;
        case kArgMapRowCoordinate:
        case kArgMapColumnCoordinate: {
            // Refused while no level's field grid is loaded: there is no bound to check.
            const FieldGridHeader* grid = levelFieldGrid();
            if (grid == nullptr) return false;
            int64_t bound = kind == kArgMapRowCoordinate ? grid->height : grid->width;
            // A coordinate has 4096 steps per cell, so the shift gives the cell. One cell before
            // the grid and the cell equal to the bound are both still accepted: with a height of
            // 128, rows from -4096 to 528383 pass.
            return signedValue >= -4096 && (signedValue >> 12) <= bound;
        }
        case kArgSmoothingPassCount: return value >= 1 && value <= 128;
        // Refused while the list has no row array: its handler would read a
        // row of no list.
        case kArgLevelListRow: return rowListAccepts(ScenarioLevelList, value);
        case kArgCampaignListRow: return rowListAccepts(ScenarioCampaignList, value);
        case kArgSaveListRow: return rowListAccepts(ScenarioSaveList, value);
        // A kind without a case accepts every value, so a new kind needs its own case here before
        // its table row checks anything.
        default: return true;
    }
}

static bool isHostOnlyFrontendCode(uint32_t code) {
    static const uint32_t codes[] = {0x2C0, 0x300, 0x460, 0x920, 0xB70, 0xE70, 0xF50, 0x10D0, 0x11F0, 0x12A0, 0x12F0};
    for (uint32_t c : codes) {
        if (c == code) return true;
    }
    return false;
}

// The peer rules: commands no peer may send as they stand. They read only the
// record and the game mode, so every peer drops the same records.
static bool peerRulesAllow(uint32_t base, int row, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                           uint32_t c) {
    if (base == kNetFrontendTableBase) {
        // Player 0 stands for the host here. The number comes from the record's low byte, not from
        // this machine's own role.
        if (isHostOnlyFrontendCode(code) && player != 0) {
            if (!frontendRuleLogged[row].exchange(true)) {
                Log_Write("network: command 0x%X from player %u is for the host only, dropped", code, player);
            }
            return false;
        }
        return true;
    }
    bool allowed = true;
    switch (code) {
        case 0x310:
            // Exactly two payloads pass: b = 0x1000 with a and c 0, from player 0 only, and c =
            // 0x800 with a and b 0, from any player.
            allowed = (a == 0 && b == 0x1000 && c == 0 && player == 0) || (a == 0 && b == 0 && c == 0x800);
            if (!allowed && !inGameRuleLogged[row].exchange(true)) {
                Log_Write("network: command 0x310 payload 0x%X 0x%X 0x%X from player %u is no flag change a player "
                          "may ask for, dropped",
                          a, b, c, player);
            }
            break;
        case 0x150:
            // Only bit 1 of c matters, and only in a network game: c = 2 or 3 is refused there,
            // while c = 1 passes. In a local game every payload passes.
            allowed = !((c & 2) != 0 && NetMode_Networked());
            if (!allowed && !inGameRuleLogged[row].exchange(true)) {
                Log_Write("network: command 0x150 from player %u would end the game for everyone, refused in a "
                          "network game",
                          player);
            }
            break;
        case 0x31C0:
            // Unlike the other rules, this one compares with the machine's own player id, so peers
            // decide differently: the same record runs on its sender's machine and is skipped on
            // the others.
            allowed = player == (NetLocalPlayerId & 0xFF) && RecorderMode != kRecorderReplaying;
            if (!allowed && !inGameRuleLogged[row].exchange(true)) {
                Log_Write("network: command 0x31C0 from player %u saves the level only on its sender's machine and "
                          "never in a replay, skipped",
                          player);
            }
            break;
        default: break;
    }
    return allowed;
}

// Runs one received or replayed record through every check, from the cheapest lookup to the owner
// rule. Any failed check drops the record before its handler has run, so nothing is half done.
void NetCommand_Execute(uint32_t base, uint32_t limit, const CommandRecord* record) {
    // Word 0 packs both numbers: 0x31002 is code 0x310 from player 2.
    uint32_t code = record->word0 >> 8;
    // Code 0 is what a pop from an empty queue leaves in the packet, so this is the normal case of
    // no command and isn't logged.
    if (code == 0) return;
    uint32_t player = record->word0 & 0xFF;
    CommandHandlerFn handler = NetCommandTable_HandlerForCode(base, limit, code);
    if (handler == nullptr) return;
    const bool inGame = base == kNetInGameTableBase;
    if (inGame && PlayerSelectionBlockTable[player] == nullptr) {
        if (!noPlayerBlockLogged.exchange(true)) {
            Log_Write("network: command 0x%X names player %u without a player block, dropped", code, player);
        }
        return;
    }
    const uint32_t a = record->a, b = record->b, c = record->c;
    const CommandArgumentKindRow* kinds = inGame ? InGameCommandArgumentKinds : FrontendCommandArgumentKinds;
    const int kindRows = inGame ? kInGameArgumentKindRows : kFrontendArgumentKindRows;
    std::atomic<bool>* rangeLogged = inGame ? inGameRangeLogged : frontendRangeLogged;
    for (int i = 0; i < kindRows; ++i) {
        if (kinds[i].code != code) continue;
        if (!NetCommand_CheckArgument(kinds[i].kinds[0], a) || !NetCommand_CheckArgument(kinds[i].kinds[1], b) ||
            !NetCommand_CheckArgument(kinds[i].kinds[2], c)) {
            if (!rangeLogged[i].exchange(true)) {
                Log_Write("network: command 0x%X (base 0x%08X) payload 0x%X 0x%X 0x%X out of range, dropped", code,
                          base, a, b, c);
            }
            return;
        }
        // A code has at most one row that counts: the first match decides, and later rows with the
        // same code would be ignored.
        break;
    }
    // rowOfCode can't answer -1 here, because the handler lookup above has already found this code
    // in the same table. peerRulesAllow relies on that when it uses the row as an index.
    if (!peerRulesAllow(base, rowOfCode(base, code), code, player, a, b, c)) return;
    // The owner check comes after the range checks, so it is given only arguments that have passed
    // their kinds.
    if (inGame && !NetCommand_OwnerAllows(code, player, a, b, c)) return;
    handler(player, a, b, c);
}

bool NetCommand_OwnerAllows(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t faction = 0;
    const uint32_t rule = SelectionCommand_OwnerRule(code, player, a, b, c, GameFlagWord, &faction);
    if (rule == kOwnerAllowed) return true;
    const int row = rowOfCode(kNetInGameTableBase, code);
    // The row and rule tests guard the flag's two indexes. exchange returns the old value, so only
    // the first refusal for a row and rule is logged; the command is refused each time all the
    // same.
    if (row >= 0 && rule < kOwnerRuleCount && !ownerRuleLogged[row][rule].exchange(true)) {
        Log_Write("network: command 0x%X from player %u (faction %u) %s, dropped", code, player, faction,
                  SelectionCommand_OwnerRuleText(rule));
    }
    return false;
}

// Leaves the senders' own flags alone: those belong to the NetCommand_IssueInGame instances and
// are cleared by NetCommand_ForgetSender.
void NetCommand_ResetMessageFlags() {
    for (auto& flag : inGameRangeLogged) flag = false;
    for (auto& flag : frontendRangeLogged) flag = false;
    for (auto& flag : inGameRuleLogged) flag = false;
    for (auto& flag : frontendRuleLogged) flag = false;
    noHandlerLogged = false;
    noPlayerBlockLogged = false;
    issueByHandlerLogged = false;
    for (auto& row : ownerRuleLogged) {
        for (auto& flag : row) flag = false;
    }
}

// Queues.

static void push(CommandQueue& queue, uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    // A full queue drops the new command without a message and keeps the 16 older ones in order.
    if (queue.count >= kNetCommandQueueCapacity) return;
    // The values follow the record's field order, word 0 and then c, b, a, which is the reverse of
    // the parameters.
    queue.records[queue.count++] = {code << 8 | (NetLocalPlayerId & 0xFF), c, b, a};
}

static void pop(CommandQueue& queue, void* packet) {
    // The record goes into bytes 16 to 31, so the packet must have room for at least 32 bytes.
    auto* target = static_cast<uint8_t*>(packet) + 16;
    if (queue.count <= 0) {
        const uint32_t none = 0;
        memcpy(target, &none, 4);
        return;
    }
    memcpy(target, &queue.records[0], sizeof(CommandRecord));
    // The remaining records move down one slot to keep their order. The ranges overlap, which
    // memmove allows and memcpy does not; with one record left the size is 0 and nothing moves.
    memmove(&queue.records[0], &queue.records[1], sizeof(CommandRecord) * static_cast<size_t>(queue.count - 1));
    --queue.count;
}

void NetCommandQueue_PushFrontend(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    push(frontendQueue, code, a, b, c);
}
void NetCommandQueue_PushInGame(uint32_t code, uint32_t a, uint32_t b, uint32_t c) { push(inGameQueue, code, a, b, c); }
void NetCommandQueue_PopFrontend(void* packet) { pop(frontendQueue, packet); }
void NetCommandQueue_PopInGame(void* packet) { pop(inGameQueue, packet); }
void NetCommandQueue_ResetInGame() { inGameQueue.count = 0; }
void NetCommandQueue_ResetFrontend() { frontendQueue.count = 0; }
int NetCommandQueue_FrontendCount() { return frontendQueue.count; }
int NetCommandQueue_InGameCount() { return inGameQueue.count; }

// Tells whether this player has a command of the given kind still queued with the value as any of
// its three arguments. A record already popped into a packet no longer counts.
bool NetCommandQueue_IsInGamePending(uint32_t value, uint32_t handlerBase) {
    if (!NetMode_Networked()) return false;
    // handlerBase is the table base plus the code, not a function pointer: 0x5606A0 less 0x55F130
    // gives code 0x1570. The result is built just as push builds word 0, so the two can be
    // compared whole.
    const uint32_t word0 = (handlerBase - kNetInGameTableBase) << 8 | (NetLocalPlayerId & 0xFF);
    for (int i = 0; i < inGameQueue.count; ++i) {
        const CommandRecord& r = inGameQueue.records[i];
        if (r.word0 == word0 && (r.c == value || r.b == value || r.a == value)) return true;
    }
    return false;
}

// Senders.

// Local game: run at once for the local player, wrapped in the recorder's
// command hooks while it records the session.
// The owner check runs here as on every peer, so a local game and its
// replay decide alike.
static void runLocally(CommandHandlerFn handler, int32_t code, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t player = NetLocalPlayerId & 0xFF;
    // A handler without a row has no code to look up a rule by, so it runs without the owner
    // check.
    if (code != -1 && !NetCommand_OwnerAllows(static_cast<uint32_t>(code), player, a, b, c)) return;
    const RecorderEventSlotTable& recorder = RecorderEventSlots;
    // A missing begin hook counts as not recording: the handler then runs unwrapped and no finish
    // hook is called.
    if (RecorderActiveFlag == 0 || recorder.Recorder_BeginCommand == nullptr) {
        handler(player, a, b, c);
        return;
    }
    CommandRecordToken token{};
    recorder.Recorder_BeginCommand(&token, static_cast<uint32_t>(code), player, a, b, c);
    // The recorder's pending event is closed on every way out of the handler.
    try {
        // The begin hook decides through the token whether the handler runs. The token starts
        // zeroed, so a hook that leaves run at 0 suppresses the call, yet the finish hook still
        // follows.
        if (token.run != 0) handler(player, a, b, c);
    } catch (...) {
        if (recorder.Recorder_FinishCommand != nullptr) recorder.Recorder_FinishCommand(&token);
        throw;
    }
    if (recorder.Recorder_FinishCommand != nullptr) recorder.Recorder_FinishCommand(&token);
}

void NetCommand_IssueWith(CommandHandlerFn handler, NetSenderCodeFn codeOf, std::atomic<bool>* warned, uint32_t a,
                          uint32_t b, uint32_t c) {
    const bool network = NetMode_Networked();
    // The lookup's first answer is cached, -1 included. A sender used before the registration
    // would go on finding no code afterwards, so the tables must be filled before the first send.
    const int32_t code = codeOf();
    if (!network && RecorderActiveFlag == 0) {
        runLocally(handler, code, a, b, c);
        return;
    }
    if (code == -1 && !warned->exchange(true)) {
        Log_Write("network: handler %p is not in the command table of base 0x%08X, command dropped",
                  reinterpret_cast<void*>(handler), kNetInGameTableBase);
    }
    // In a network game the handler is never called from here, so a caller must not expect the
    // command's effect when this returns.
    if (network) {
        if (code != -1) NetCommandQueue_PushInGame(static_cast<uint32_t>(code), a, b, c);
        return;
    }
    runLocally(handler, code, a, b, c);
}

// Serves handlers known only at run time: it searches the table on each call instead of using a
// sender's cached code. Its message flag is shared by all handlers, so only the first unknown one
// is logged.
void NetCommand_IssueByHandler(CommandHandlerFn handler, uint32_t a, uint32_t b, uint32_t c) {
    int32_t code = -1;
    for (const CommandTableRow& row : InGameCommandTable) {
        if (row.handler == handler) {
            code = row.code;
            break;
        }
    }
    if (NetMode_Networked()) {
        if (code != -1) {
            NetCommandQueue_PushInGame(static_cast<uint32_t>(code), a, b, c);
        } else if (!issueByHandlerLogged.exchange(true)) {
            Log_Write("network: handler %p is not in the in-game command table, command dropped",
                      reinterpret_cast<void*>(handler));
        }
        return;
    }
    runLocally(handler, code, a, b, c);
}

// The senders of QORVANE_NET_SENDERS name handlers of the in-game interface;
// they are defined beside them (ingame/command_senders.cpp).

void NetCommand_IssueRegisteredLeaveGame(uint32_t a, uint32_t b, uint32_t c) {
    if (registeredLeaveGame != nullptr) registeredLeaveGame(a, b, c);
}

void NetCommand_IssueReachSyncPoint() { NetCommand_IssueInGame<SessionCommand_ReachSyncPoint>(0, 0, 0); }
