// Linked into the test programs at the frontend's layer that run commands:
// the command tables and the leave sender are registered before main, as the
// program's wiring registers them first thing at start-up (the recorder's
// wraps of local commands, above this layer, stay empty: nothing records).
// The call writes constant-initialised data only, so the order among static
// initializers does not matter.
#include "frontend/command_rows.h"

static const bool commandRowsOn = (CommandRows_Register(), true);
