// Stand-in: level packages are not mounted yet.
#include "session/standins.h"

void LevelPackage_MountAndRegisterTexts(const char16_t*) {}

#include "core/standin_calls.h"

QORVANE_COMMAND_STANDIN(SessionCommand_ReachSyncPoint)
