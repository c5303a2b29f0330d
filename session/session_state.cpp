// The session's shared state words.
#include "session/session_hooks.h"
#include "session/session_state.h"

// Defines the globals that session code shares, such as the level-end words Session_LoadSaved
// resets before the build.
uint32_t GameFlagWord = 0;
char16_t CurrentLevelPath[256];
char16_t SessionTitle[32];
uint8_t* InGamePageRoot = nullptr;
InGamePageHandlerRecord InGamePageHandlers{};
uint32_t TextureQualityWord = 0;
int32_t LevelEndSelection = -1;
uint32_t LevelWonFlag = 0;
uint32_t LevelWinnerMask = 0;
const char16_t* EndMoviePath = nullptr;
// A hook may be null, so Session_LoadSaved tests each one before calling it.
SessionHookTable SessionHooks;
