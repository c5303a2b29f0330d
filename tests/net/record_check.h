// The check of one record run through the dispatcher, for the random-record
// test and the fuzz target: whatever ran must belong to the record's row, get
// the record's player and words, meet the row's argument kinds and pass the
// peer rules as the game state stood.
#pragma once

#include <string>
#include <vector>

#include "core/standin_calls.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "tests/net/command_rows.h"
#include "world/selection.h"

// "" when the handler calls after NetCommand_Execute(record) in the table of
// `inGame` are what the record's row allows; otherwise what went wrong.
inline std::string CommandRecord_RunViolation(bool inGame, const CommandRecord& record,
                                              const std::vector<StandInCall>& calls) {
    using namespace command_rows;
    if (calls.empty()) return "";
    if (calls.size() != 1) return "more than one handler ran";
    const uint32_t code = record.word0 >> 8, player = record.word0 & 0xFF;
    const RowText* text = inGame ? kInGame : kFrontend;
    const int rowCount = inGame ? kInGameCommandRows : kFrontendCommandRows;
    const RowText* row = nullptr;
    for (int i = 0; i < rowCount; ++i) {
        if (static_cast<uint32_t>(text[i].code) == code) row = &text[i];
    }
    if (row == nullptr) return "a code without a row ran";
    if (row->handler == nullptr) return "a queue function ran as a handler";
    const StandInCall& call = calls[0];
    if (std::string(call.handler) != row->handler) return std::string("another row's handler ran: ") + call.handler;
    if (call.player != player || call.a != record.a || call.b != record.b || call.c != record.c) {
        return "the handler got other arguments than words 0, 3, 2, 1";
    }
    if (inGame && PlayerSelectionBlockTable[player] == nullptr) return "ran for a player without a player block";
    if (row->kinds[0] != N && (!NetCommand_CheckArgument(row->kinds[0], call.a) ||
                               !NetCommand_CheckArgument(row->kinds[1], call.b) ||
                               !NetCommand_CheckArgument(row->kinds[2], call.c))) {
        return "ran with an argument its kind refuses";
    }
    if (!inGame) {
        for (uint32_t hostOnly :
             {0x2C0u, 0x300u, 0x460u, 0x920u, 0xB70u, 0xE70u, 0xF50u, 0x10D0u, 0x11F0u, 0x12A0u, 0x12F0u}) {
            if (code == hostOnly && player != 0) return "a host control ran for a client";
        }
        return "";
    }
    if (code == 0x310 && !((call.a == 0 && call.b == 0x1000 && call.c == 0 && player == 0) ||
                           (call.a == 0 && call.b == 0 && call.c == 0x800))) {
        return "a flag change no player may ask for ran";
    }
    if (code == 0x150 && (call.c & 2) != 0 && NetMode_Networked()) return "ended a network game for all";
    if (code == 0x31C0 && (player != (NetLocalPlayerId & 0xFF) || RecorderMode == kRecorderReplaying)) {
        return "saved the level on another machine or in a replay";
    }
    return "";
}
