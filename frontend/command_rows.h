// The (code, handler) pairs of the frontend command table, and the
// registration of both tables (the in-game table's pairs are the in-game
// interface's, ingame/command_rows.h) with the network layer, which holds the
// tables but sits below the handlers.
#pragma once

#include "ingame/command_rows.h"
#include "net/commands.h"

extern const CommandRowSource FrontendCommandRowSources[kFrontendCommandRows];

// Hands both row lists and the in-game leave sender to
// NetCommandTables_Register. The program's wiring calls it first, before any
// command can be sent or received; a test program that runs commands calls
// it before main (tests/command_tables_on.cpp). Safe from any static
// initializer: the rows are constant data.
void CommandRows_Register();
