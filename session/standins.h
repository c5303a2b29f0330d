// The session services the start-up chain needs.
#pragma once
#include <cstdint>
void LevelPackage_MountAndRegisterTexts(const char16_t* name);
// Stand-in of the sync-point command (player, 0, 0, 0); records its call.
void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
