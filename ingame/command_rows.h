// The (code, handler) pairs of the in-game command table, which the program's
// registration hands to the network layer (CommandRows_Register,
// frontend/command_rows.h); the tests of the in-game interface register them
// alone (tests/ingame_command_rows_on.cpp).
#pragma once

#include "net/commands.h"

extern const CommandRowSource InGameCommandRowSources[kInGameCommandRows];
