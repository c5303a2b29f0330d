// Stand-ins of the audio services: SDL's audio subsystem is started and
// stopped, the looping-sound table is taken from the arena, and no sample is
// loaded yet (a sample load succeeds with no sound behind its handle). The
// mixer, the sound-driver slots and the sample decoder come with the audio
// subsystem.
#include "audio/standins.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "core/arena.h"

void* LoopingSoundTable;
static bool audioStarted;

uint32_t SdlAudio_Init() {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return 1;
    audioStarted = true;
    return 0;
}

void SdlAudio_Shutdown() {
    if (!audioStarted) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
}

bool LoopingSounds_AllocateTable(uint32_t* error) {
    if (uint32_t result = ArenaHooks.Alloc(6144, &LoopingSoundTable); result != 0) {
        *error = result;
        return false;
    }
    memset(LoopingSoundTable, 0, 6144);
    return true;
}

bool SoundSample_LoadFile(const char16_t*, uint64_t* handle, uint32_t*) {
    *handle = 0;
    return true;
}
