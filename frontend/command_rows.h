// The (code, handler) pairs of the frontend and in-game command tables, and
// their registration with the network layer, which holds the tables but
// sits below the handlers.
#pragma once

#include "net/commands.h"

extern const CommandRowSource FrontendCommandRowSources[kFrontendCommandRows];
extern const CommandRowSource InGameCommandRowSources[kInGameCommandRows];

// Hands both row lists and the in-game leave sender to
// NetCommandTables_Register. The program's wiring calls it first, before any
// command can be sent or received; a test program that runs commands calls
// it before main (tests/command_tables_on.cpp). Safe from any static
// initializer: the rows are constant data.
void CommandRows_Register();
