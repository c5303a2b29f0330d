// The session players' references to world objects.
#include "world/lobby.h"

#include "world/selection.h"

void Lobby_ClearTargetsOfObject(ModelRuntime* runtime) { SelectionBlocks_ForgetTarget(runtime); }
