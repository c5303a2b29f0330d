// The sound driver: nine slots through which the whole engine loads, plays
// and releases sounds, and the silent driver that fills them while no audio
// device is open.
//
// Only the main thread calls the slots or switches the table. Handles: a
// sample handle is never 0 for a loaded sample, a voice handle is 0 for none;
// both keep their value when stored in a signed 32-bit field and widened again
// by sign extension. Volumes are 0 (silent) to 0x8000 (full) per output
// channel: the first volume of a call sets the right channel, the second the
// left; values above 0x8000 play at full volume.
#pragma once

#include <cstddef>
#include <cstdint>

struct SoundDriverSlotTable {
    // Starts one voice of the sample at the two volumes; *voice (when given)
    // receives its handle or 0. True when a voice started.
    bool (*Play)(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);
    // Called by the movie player right after loading a soundtrack; the driver
    // may replace the sound with a louder copy. Handles stay valid.
    void (*PrepareMovieSoundtrack)(uint64_t sample);
    // New volumes for a voice; a voice the driver does not hold is ignored.
    void (*SetVolume)(uint32_t firstVolume, uint32_t secondVolume, uint64_t voice);
    // True when the voice ended, was stopped, is unknown or is 0.
    bool (*IsVoiceDone)(uint64_t voice);
    // Ends the voice now; unknown voices and 0 are ignored.
    void (*StopVoice)(uint64_t voice);
    // As Play, the voice repeating until it is stopped.
    bool (*PlayLooped)(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);
    // Ends every voice of every loaded sample.
    void (*StopAllVoices)();
    // Stops and forgets the sample's voices and frees the sample; afterwards
    // neither its handle nor its voice handles may be used. Unknown and 0: ignored.
    void (*ReleaseSample)(uint64_t sample);
    // Decodes a whole .sam file from the caller's bytes (kept only during the
    // call): 0 with a new handle, or an engine error number, the handle untouched.
    uint32_t (*LoadSample)(const void* data, uint32_t size, uint64_t* sample);
};
static_assert(sizeof(SoundDriverSlotTable) == 9 * 8);
static_assert(offsetof(SoundDriverSlotTable, LoadSample) == 64);

extern SoundDriverSlotTable SoundDriverTable;

// The silent driver: accepts every call, loads nothing, plays nothing.
uint32_t SilentSound_LoadSample(const void* data, uint32_t size, uint64_t* sample);  // handle -1, 0
void SilentSound_ReleaseSample(uint64_t sample);
bool SilentSound_Play(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);  // voice 0, true
bool SilentSound_PlayLooped(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);
void SilentSound_StopVoice(uint64_t voice);
void SilentSound_SetVolume(uint32_t firstVolume, uint32_t secondVolume, uint64_t voice);
void SilentSound_StopAllVoices();
void SilentSound_PrepareMovieSoundtrack(uint64_t sample);
bool SilentSound_IsVoiceDone(uint64_t voice);  // true

inline constexpr uint64_t kSilentSampleHandle = ~uint64_t{0};

// Writes the nine silent defaults into SoundDriverTable.
void SoundDriver_InstallSilent();

// Callers reach the driver through these, which go through the table.
inline bool SoundDriver_Play(uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
    return SoundDriverTable.Play(first, second, sample, voice);
}
inline void SoundDriver_PrepareMovieSoundtrack(uint64_t sample) { SoundDriverTable.PrepareMovieSoundtrack(sample); }
inline void SoundDriver_SetVolume(uint32_t first, uint32_t second, uint64_t voice) {
    SoundDriverTable.SetVolume(first, second, voice);
}
inline bool SoundDriver_IsVoiceDone(uint64_t voice) { return SoundDriverTable.IsVoiceDone(voice); }
inline void SoundDriver_StopVoice(uint64_t voice) { SoundDriverTable.StopVoice(voice); }
inline bool SoundDriver_PlayLooped(uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
    return SoundDriverTable.PlayLooped(first, second, sample, voice);
}
inline void SoundDriver_StopAllVoices() { SoundDriverTable.StopAllVoices(); }
inline void SoundDriver_ReleaseSample(uint64_t sample) { SoundDriverTable.ReleaseSample(sample); }
inline uint32_t SoundDriver_LoadSample(const void* data, uint32_t size, uint64_t* sample) {
    return SoundDriverTable.LoadSample(data, size, sample);
}
