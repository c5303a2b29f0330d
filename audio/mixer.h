// The SDL audio mixer: the real sound driver behind SoundDriverTable.
//
// One SDL playback stream of signed 16-bit stereo at 22,050 frames a second.
// Every loaded sample is kept decoded; a sample has up to eight voices; SDL's
// audio thread mixes all playing voices in floating point once per request of
// the stream. The mixer lock guards the sample map, the voice set, the entries
// and every voice field; only the mixing step touches the two buffers. The
// current mixer is reached through an atomic pointer that changes only in
// SdlAudio_Init and SdlAudio_Shutdown on the main thread, and a mixer's stream
// is destroyed (which ends its callbacks) before anything it reads is freed.
//
// Voice handles are numbers given out once per mixer (1, 2, 3, ...), never an
// address that a later record could reuse: a voice handle of a released
// sample stays unknown for the life of the mixer. A reused voice record of a
// sample keeps its handle.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr uint32_t kMixerFrameRate = 22050;
inline constexpr uint32_t kVoicesPerSample = 8;
inline constexpr uint32_t kSoundSampleTableSlots = 256;

// A decoded sound: 16-bit signed values interleaved left then right, one pair
// per frame at 22,050 frames a second. Shared (atomic count) by its entry and
// every voice of it; the last share frees it.
struct Sample {
    int16_t* values;
    uint64_t valueCount;
};
using SampleShare = std::shared_ptr<Sample>;

// Allocates the value array of a new Sample (test slot; default the
// low-memory allocator). Null when there is no memory.
extern void* (*SampleHook_AllocateValues)(uint64_t bytes);
// A Sample of `valueCount` values (uninitialised), or null without memory.
Sample* Sample_Create(uint64_t valueCount);
void Sample_Destroy(Sample* sample);
inline uint64_t Sample_Frames(const Sample* sample) { return sample->valueCount / 2; }

struct SoundVoice {
    const int16_t* pcm;  // the Sample's values the voice plays
    SampleShare owner;   // keeps that Sample alive
    uint64_t position;   // next frame to play
    uint8_t playing;     // 1 while the voice plays
    uint8_t loop;        // 1 when the voice restarts at its end
    float leftGain;
    float rightGain;
    uint64_t handle;     // the voice handle given to callers
};

struct SdlAudioSampleEntry {
    uint64_t handle;  // the sample handle (the map's key)
    const int16_t* pcm;
    SampleShare owner;
    SoundVoice* voice[kVoicesPerSample];  // filled from 0 upwards, null where none was made yet
};

// The 64-byte arena block whose address is the sample handle; slot i holds
// the address of voice record i. Nothing reads the slots back.
struct SoundSampleHandle {
    uint64_t voice[kVoicesPerSample];
};
static_assert(sizeof(SoundSampleHandle) == 64);

struct SdlAudioMixer;

// 256 slots of sample handles in the arena, 0 = free; null while no mixer exists.
extern uint64_t* SoundSampleTable;

// Volume steps in millibels for index min(volume >> 8, 128).
extern const int32_t SoundVolumeMillibels[129];

// Starts SDL audio, the stream, the sample table and the decoder tables and
// installs the nine operations. 0 also when it gives up with a logged line and
// leaves the silent driver; otherwise the arena's error number.
uint32_t SdlAudio_Init();
// The same without opening an audio device: the mixer, the sample table, the
// decoder tables and the nine operations, mixed only by SdlAudio_MixRequest
// (tests, benchmarks, tools). Same results as SdlAudio_Init.
uint32_t SdlAudio_InitWithoutDevice();
// Destroys the stream and the mixer, frees the sample table and writes the
// silent defaults back. Nothing happens to a driver that never started.
void SdlAudio_Shutdown();
// Runs at process exit: destroys a mixer that still exists.
void SdlAudio_ExitCleanup();

// The operations behind the slots (arguments as in SoundDriverSlotTable).
bool SdlAudio_Play(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);
bool SdlAudio_PlayLooped(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice);
void SdlAudio_SetVoiceVolume(uint32_t firstVolume, uint32_t secondVolume, uint64_t voice);
bool SdlAudio_IsVoiceDone(uint64_t voice);
void SdlAudio_StopVoice(uint64_t voice);
void SdlAudio_StopAllVoices();
void SdlAudio_ReleaseSample(uint64_t sample);
// PrepareMovieSoundtrack: raises a movie soundtrack quieter than -18 dBFS
// (at most by 4.0, a soft limiter keeping it below full scale); never makes
// one quieter. Handles stay the same; logs what it measured and did.
void SdlAudio_MovieLoudness(uint64_t sample);

// A share of a sample's decoded sound (null when the mixer does not know the
// handle), taken under the mixer lock.
SampleShare SdlAudio_ShareSample(uint64_t sample);
// Points the sample's entry and every voice of it at `replacement` in one
// step under the mixer lock (voices keep their positions: the length must be
// the same); false when the sample is gone or no longer plays `measured`.
bool SdlAudio_SwitchSample(uint64_t sample, const int16_t* measured, const SampleShare& replacement);

// Starts a voice of the sample (loop 0 or 1) from its first frame: the first
// record that is not playing is reused, a new one made while fewer than eight
// exist; false (voice handle 0) when all eight play or the sample is unknown.
bool SdlAudio_StartVoice(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint8_t loop, uint64_t* voice);
// leftGain from the second volume, rightGain from the first.
void SdlAudio_VolumesToGains(uint32_t firstVolume, uint32_t secondVolume, SoundVoice* voice);
// The gain of one volume: 0 below index 1, else 10^(millibels / 2000).
float SdlAudio_VolumeGain(uint32_t volume);

// Registers a decoded sound with the current mixer (taking the handle block
// from the arena): 0 and the handle, or the arena's error (detail text 102).
uint32_t SdlAudio_RegisterSample(Sample* sample, uint64_t* handle);

// The mixing step of one stream request of `additionalBytes` bytes: mixes
// additionalBytes / 4 frames of every playing voice and returns the clipped
// 16-bit output (valid until the next request), its frame count in *frames.
// Null when the request is empty or no mixer exists. Called on SDL's audio
// thread by the stream callback, and directly where no device is open.
const int16_t* SdlAudio_MixRequest(int32_t additionalBytes, uint32_t* frames);

struct SDL_AudioStream;
// SDL's stream callback: mixes the request and puts it into the stream.
void SdlAudio_StreamCallback(void* userData, SDL_AudioStream* stream, int additional, int total);

// Figures for tests: whether a mixer exists, how many voices it holds.
bool SdlAudio_HasMixer();
uint32_t SdlAudio_VoiceCount();
