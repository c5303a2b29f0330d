// Stand-ins of the world's command handlers: each records its call.
#include "world/standins.h"

#include "core/standin_calls.h"

void* PlayerSelectionBlockTable[256];

QORVANE_WORLD_HANDLERS(QORVANE_COMMAND_STANDIN)
