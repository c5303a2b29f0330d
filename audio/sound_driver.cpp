// The sound-driver table and the silent driver it starts with, so that every
// caller runs unchanged when no audio device opens.
#include "audio/sound_driver.h"

uint32_t SilentSound_LoadSample(const void*, uint32_t, uint64_t* sample) {
    *sample = kSilentSampleHandle;
    return 0;
}

void SilentSound_ReleaseSample(uint64_t) {}

bool SilentSound_Play(uint32_t, uint32_t, uint64_t, uint64_t* voice) {
    if (voice != nullptr) *voice = 0;
    return true;
}

bool SilentSound_PlayLooped(uint32_t, uint32_t, uint64_t, uint64_t* voice) {
    if (voice != nullptr) *voice = 0;
    return true;
}

void SilentSound_StopVoice(uint64_t) {}
void SilentSound_SetVolume(uint32_t, uint32_t, uint64_t) {}
void SilentSound_StopAllVoices() {}
void SilentSound_PrepareMovieSoundtrack(uint64_t) {}
// Always true, so a caller that waits for a sound to end does not wait forever.
bool SilentSound_IsVoiceDone(uint64_t) { return true; }

// Entries follow the slot order of the struct; Play and PlayLooped share a signature, so swapping
// them would still compile.
static constexpr SoundDriverSlotTable kSilentDriver = {
    SilentSound_Play,       SilentSound_PrepareMovieSoundtrack, SilentSound_SetVolume,
    SilentSound_IsVoiceDone, SilentSound_StopVoice,             SilentSound_PlayLooped,
    SilentSound_StopAllVoices, SilentSound_ReleaseSample,       SilentSound_LoadSample,
};

// Filled by constant initialization, so the slots are callable even from other files' static
// constructors.
SoundDriverSlotTable SoundDriverTable = kSilentDriver;

void SoundDriver_InstallSilent() { SoundDriverTable = kSilentDriver; }
