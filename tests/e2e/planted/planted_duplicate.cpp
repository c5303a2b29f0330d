// Linked into a copy of the program for the end-to-end test of the command
// tables' self-check: before main, a row of the in-game table is given
// another row's handler for as long as one self-check takes, so the check
// finds a duplicate as it would in a broken table. Its lines are held until
// start-up knows the program's folder; the test finds them in the game
// directory's log. The row is restored at once, so the program runs on
// intact tables.
#include "frontend/command_rows.h"
#include "net/commands.h"

static bool plantDuplicate() {
    // The tables are filled here as the wiring fills them; the wiring's own
    // registration in main fills them again (silently: they are intact then).
    CommandRows_Register();
    // Row 39 (0x1570) with row 36's handler derives 0x12D0, and the fixed
    // pair for 0x1570 then finds no handler: two lines.
    const CommandHandlerFn saved = InGameCommandTable[39].handler;
    InGameCommandTable[39].handler = InGameCommandTable[36].handler;
    NetCommandTables_SelfCheck();
    InGameCommandTable[39].handler = saved;
    return true;
}

static const bool planted = plantDuplicate();
