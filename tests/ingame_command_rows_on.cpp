// Linked into the test programs of the in-game interface: the in-game command
// table and the leave sender are registered before main, as the program's
// wiring registers them first thing at start-up; the frontend table, whose
// handlers lie above this layer, stays without handlers. The call writes
// constant-initialised data only, so the order among static initializers
// does not matter.
#include "ingame/command_rows.h"

static const CommandRowSource noFrontendRows[kFrontendCommandRows] = {};
static const bool inGameCommandRowsOn =
    (NetCommandTables_Register({noFrontendRows, InGameCommandRowSources, NetCommand_IssueLeaveGame}), true);
