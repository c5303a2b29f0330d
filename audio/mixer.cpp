// The SDL audio mixer: start-up and shutdown, sample registration, the voice
// operations behind the sound-driver slots, and the mixing step that SDL's
// audio thread runs for every request of the stream.
#include "audio/mixer.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "audio/sample_codec.h"
#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/text.h"
#include "os/diagnostics.h"

// Mixes registered 16-bit stereo sounds into one SDL stream. Start builds a mixer, publishes it
// through currentMixer and puts its functions into SoundDriverTable; registering a sound gives it
// an arena block whose address is its handle, and starting it picks one of its voice records.
// SDL's thread comes in through SdlAudio_StreamCallback and adds up the playing voices under the
// lock the other calls take. Sample entries own their voices, while the voices map only finds them
// by number. The stream must be destroyed before its mixer is unpublished and freed, because that
// ends the callbacks.
struct SdlAudioMixer {
    // Guards both maps, the voice records and the handle counter. The two buffers are used outside
    // it, so only the thread that runs SdlAudio_MixRequest may touch them.
    std::mutex lock;
    SDL_AudioStream* stream = nullptr;  // owned; null without a device
    bool ownsAudioSubsystem = false;    // SDL's audio subsystem was started for this mixer
    // Keyed by the address of the sample's arena block; the mixer frees the entries.
    std::unordered_map<uint64_t, SdlAudioSampleEntry*> samples;
    std::unordered_map<uint64_t, SoundVoice*> voices;  // every live voice record by its handle
    std::vector<float> mixBuffer;
    std::vector<int16_t> outputBuffer;
    // Starts at 1, so 0 can stand for "no voice" in SdlAudio_StartVoice.
    uint64_t nextVoiceHandle = 1;
};

// Null means there is no mixer, and the operations below then do nothing or report failure. It is
// written with release and read with acquire, so a thread that sees the pointer also sees the
// finished mixer.
static std::atomic<SdlAudioMixer*> currentMixer;
// Lists the keys of registered samples, with 0 marking a free slot. Playing does not use it:
// voices are found through the mixer's maps.
uint64_t* SoundSampleTable;

// Voice handles are numbers below 2^31, so they survive a signed 32-bit field.
static constexpr uint64_t kLastVoiceHandle = 0x7FFFFFFF;

// Loudness in hundredths of a decibel for the steps 0 to 128. Each halving of the step costs 1000:
// step 128 is 0, step 64 is -1000 and step 32 is -2000. Step 0 breaks the pattern and stands for
// silence.
const int32_t SoundVolumeMillibels[129] = {
    -10000, -7000, -6000, -5415, -5000, -4678, -4415, -4193, -4000, -3830, -3678, -3540, -3415, -3300, -3193,
    -3093,  -3000, -2913, -2830, -2752, -2678, -2608, -2541, -2476, -2415, -2356, -2300, -2245, -2193, -2142,
    -2093,  -2046, -2000, -1956, -1913, -1871, -1830, -1791, -1752, -1715, -1678, -1642, -1608, -1574, -1541,
    -1508,  -1476, -1445, -1415, -1385, -1356, -1328, -1300, -1272, -1245, -1219, -1193, -1167, -1142, -1117,
    -1093,  -1069, -1046, -1023, -1000, -978,  -956,  -934,  -913,  -891,  -871,  -850,  -830,  -810,  -791,
    -771,   -752,  -733,  -715,  -696,  -678,  -660,  -642,  -625,  -608,  -591,  -574,  -557,  -541,  -524,
    -508,   -492,  -476,  -461,  -445,  -430,  -415,  -400,  -385,  -371,  -356,  -342,  -328,  -314,  -300,
    -286,   -272,  -259,  -245,  -232,  -219,  -206,  -193,  -180,  -167,  -154,  -142,  -130,  -117,  -105,
    -93,    -81,   -69,   -57,   -46,   -34,   -23,   -11,   0,
};

static void* AllocateValues(uint64_t bytes) { return LowMemory_Alloc(static_cast<size_t>(bytes), false); }
// A replacement must return memory that LowMemory_Free accepts, because Sample_Destroy releases
// the values with it.
void* (*SampleHook_AllocateValues)(uint64_t bytes) = AllocateValues;

// The count is in 16-bit values, two for each stereo frame. Three values ask for 6 bytes; none
// asks for 1 byte, so a null result can only mean that memory ran out. The caller owns the sample
// until it hands it to SdlAudio_RegisterSample.
Sample* Sample_Create(uint64_t valueCount) {
    auto* sample = static_cast<Sample*>(LowMemory_Alloc(sizeof(Sample), true));
    if (sample == nullptr) return nullptr;
    sample->valueCount = valueCount;
    sample->values = static_cast<int16_t*>(SampleHook_AllocateValues(valueCount * 2 > 0 ? valueCount * 2 : 1));
    if (sample->values == nullptr) {
        LowMemory_Free(sample);
        return nullptr;
    }
    return sample;
}

void Sample_Destroy(Sample* sample) {
    if (sample == nullptr) return;
    // The values go first, because their address is stored in the record freed next.
    LowMemory_Free(sample->values);
    LowMemory_Free(sample);
}

// Every slot call and the mixing step read the current mixer through this.
static SdlAudioMixer* Mixer() { return currentMixer.load(std::memory_order_acquire); }

static void DestroyEntry(SdlAudioSampleEntry* entry) {
    // Unused slots are null, which delete accepts. The voices map must not be searched for these
    // voices afterwards, so callers erase them first or clear the map right after.
    for (SoundVoice* voice : entry->voice) delete voice;
    // Drops the entry's share of the sound. The values are freed here only if nobody else holds a
    // share.
    delete entry;
}

// Stops the mixer's stream first (SDL_DestroyAudioStream waits for a running
// callback and no callback runs afterwards), then frees what it read.
static void DestroyMixer(SdlAudioMixer* mixer) {
    if (mixer == nullptr) return;
    if (mixer->stream != nullptr) {
        SDL_DestroyAudioStream(mixer->stream);
        mixer->stream = nullptr;
    }
    for (auto& [handle, entry] : mixer->samples) DestroyEntry(entry);
    mixer->samples.clear();
    mixer->voices.clear();
    // Undoes just the start that Start made. SDL counts the starts of a subsystem, so another user
    // of SDL audio keeps it running.
    if (mixer->ownsAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete mixer;
}

// Filled by position: the order must match the members of SoundDriverSlotTable.
static constexpr SoundDriverSlotTable kSdlDriver = {
    SdlAudio_Play,       SdlAudio_MovieLoudness, SdlAudio_SetVoiceVolume, SdlAudio_IsVoiceDone,  SdlAudio_StopVoice,
    SdlAudio_PlayLooped, SdlAudio_StopAllVoices, SdlAudio_ReleaseSample,  SdlAudio_DecodeSample,
};

// Builds the new mixer completely before it touches an existing one, so a failure leaves the old
// mixer in service. A missing device, stream or decoder table gives 0 and silence; only a failed
// allocation of the mixer or the sample table is returned as an error.
static uint32_t Start(bool openDevice) {
    if (openDevice && !SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        Log_Write("SDL audio: %s (running silent)", SDL_GetError());
        return 0;
    }
    auto* mixer = new (std::nothrow) SdlAudioMixer;
    if (mixer == nullptr) {
        // No mixer exists yet that could undo the SDL start, so it is undone by hand. After the
        // next assignment DestroyMixer takes care of it.
        if (openDevice) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kErrorArenaFull;
    }
    mixer->ownsAudioSubsystem = openDevice;
    if (openDevice) {
        // Two channels of 16 bits make 4 bytes a frame, the number SdlAudio_MixRequest and the
        // callback calculate with. A change of format has to reach them too.
        const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, static_cast<int>(kMixerFrameRate)};
        mixer->stream =
            SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, SdlAudio_StreamCallback, nullptr);
        if (mixer->stream == nullptr) {
            Log_Write("SDL audio: no playback stream: %s (running silent)", SDL_GetError());
            DestroyMixer(mixer);
            return 0;
        }
    }
    void* table = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(kSoundSampleTableSlots * 8, &table); error != 0) {
        DestroyMixer(mixer);
        return error;
    }
    if (uint32_t error = SampleCodec_BuildTables(); error != 0) {
        Log_Write("SDL audio: no memory for the sample decoder tables (error %08X, running silent)", error);
        ArenaHooks.Free(table);
        DestroyMixer(mixer);
        return 0;
    }
    memset(table, 0, kSoundSampleTableSlots * 8);
    // A mixer that already existed goes first, with its stream and its table.
    if (SdlAudioMixer* old = Mixer(); old != nullptr) {
        // The old stream ends while its mixer is still published, because a running callback may
        // be using that mixer. Only then is the pointer cleared and the memory freed.
        if (old->stream != nullptr) {
            SDL_DestroyAudioStream(old->stream);
            old->stream = nullptr;
        }
        currentMixer.store(nullptr, std::memory_order_release);
        DestroyMixer(old);
        ArenaHooks.Free(SoundSampleTable);
    }
    SoundSampleTable = static_cast<uint64_t*>(table);
    currentMixer.store(mixer, std::memory_order_release);
    SoundDriverTable = kSdlDriver;
    // SDL opens the device stream paused. It is resumed last, so the first callback already finds
    // the published mixer.
    if (mixer->stream != nullptr) SDL_ResumeAudioStreamDevice(mixer->stream);
    return 0;
}

uint32_t SdlAudio_Init() { return Start(true); }
uint32_t SdlAudio_InitWithoutDevice() { return Start(false); }

void SdlAudio_Shutdown() {
    if (SdlAudioMixer* mixer = Mixer(); mixer != nullptr) {
        if (mixer->stream != nullptr) {
            SDL_DestroyAudioStream(mixer->stream);
            mixer->stream = nullptr;
        }
        // Cleared before the mixer is freed, so later calls find null and not a dangling pointer.
        currentMixer.store(nullptr, std::memory_order_release);
        DestroyMixer(mixer);
    }
    ArenaHooks.Free(SoundSampleTable);
    SoundSampleTable = nullptr;
    SoundDriver_InstallSilent();
}

void SdlAudio_ExitCleanup() {
    // The exchange takes the mixer out in one step, so it is destroyed once; after a normal
    // shutdown it is already null and nothing is left to do.
    SdlAudioMixer* mixer = currentMixer.exchange(nullptr);
    if (mixer == nullptr) return;
    // When SDL's audio subsystem is already gone, so is the stream with it.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        mixer->stream = nullptr;
        mixer->ownsAudioSubsystem = false;
    }
    DestroyMixer(mixer);
}

// The variable exists for its initialiser, which registers the cleanup before main runs.
static const int exitCleanupRegistered = std::atexit(SdlAudio_ExitCleanup);

static void SetDetailNumber(int64_t number) { TextHook_FormatNumber(0x40, 0, 10, 1, number, ErrorDetailText[0]); }

// A new voice record of the entry's sound, not playing, with its handle; null
// when memory or handles run out. Under the mixer lock.
static SoundVoice* CreateVoice(SdlAudioMixer* mixer, SdlAudioSampleEntry* entry) {
    // Numbers are not reused, so a handle kept after its sample was released cannot hit a newer
    // voice.
    if (mixer->nextVoiceHandle > kLastVoiceHandle) return nullptr;
    // Copies the entry's share, so the sound stays in memory as long as the voice points into it.
    auto* voice = new (std::nothrow) SoundVoice{entry->pcm, entry->owner, 0, 0, 0, 1.0f, 1.0f, 0};
    if (voice == nullptr) return nullptr;
    try {
        voice->handle = mixer->nextVoiceHandle;
        mixer->voices.emplace(voice->handle, voice);
    } catch (const std::bad_alloc&) {
        delete voice;
        return nullptr;
    }
    // Advanced only after the voice is listed, so a failed attempt uses up no number.
    ++mixer->nextVoiceHandle;
    return voice;
}

// Takes over the decoded sound in every case: each failure path frees it, directly or through its
// share, so the caller must not. The handle is written only on success.
uint32_t SdlAudio_RegisterSample(Sample* decoded, uint64_t* handle) {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) {
        Sample_Destroy(decoded);
        SetDetailNumber(102);
        return kErrorRejected;
    }
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(sizeof(SoundSampleHandle), &block); error != 0) {
        Sample_Destroy(decoded);
        SetDetailNumber(102);
        return error;
    }
    memset(block, 0, sizeof(SoundSampleHandle));
    const uint64_t key = reinterpret_cast<uintptr_t>(block);
    SampleShare share;
    try {
        share = SampleShare(decoded, Sample_Destroy);
    } catch (const std::bad_alloc&) {
        ArenaHooks.Free(block);  // the share's constructor freed the sound
        SetDetailNumber(102);
        return kErrorArenaFull;
    }
    // If the allocation fails, the initialisers are not run and the share is not moved. It then
    // still owns the sound and frees it on return.
    auto* entry = new (std::nothrow) SdlAudioSampleEntry{key, decoded->values, std::move(share), {}};
    if (entry == nullptr) {
        ArenaHooks.Free(block);
        SetDetailNumber(102);
        return kErrorArenaFull;
    }
    bool listed = false;
    {
        std::lock_guard<std::mutex> guard(mixer->lock);
        // The first voice is made at registration, so the first start of a sound needs no
        // allocation. The block repeats the voice's address from the entry, and
        // SdlAudio_StartVoice does the same for later voices.
        SoundVoice* voice = CreateVoice(mixer, entry);
        if (voice != nullptr) {
            entry->voice[0] = voice;
            static_cast<SoundSampleHandle*>(block)->voice[0] = reinterpret_cast<uintptr_t>(voice);
            try {
                listed = mixer->samples.emplace(key, entry).second;
            } catch (const std::bad_alloc&) {
            }
            // The voice must leave the map before DestroyEntry deletes it, or the mixer would keep
            // a pointer to freed memory.
            if (!listed) mixer->voices.erase(voice->handle);
        }
    }
    if (!listed) {
        DestroyEntry(entry);
        ArenaHooks.Free(block);
        SetDetailNumber(102);
        return kErrorArenaFull;
    }
    if (SoundSampleTable != nullptr) {
        for (uint32_t i = 0; i < kSoundSampleTableSlots; ++i) {
            // Takes the first free slot. When the table is full the sample is simply not listed
            // here, yet it plays normally.
            if (SoundSampleTable[i] == 0) {
                SoundSampleTable[i] = key;
                break;
            }
        }
    }
    *handle = key;
    return 0;
}

// Call it under the mixer lock. A stale or unknown handle gives null, since the number is looked
// up and not used as an address.
static SoundVoice* FindVoice(SdlAudioMixer* mixer, uint64_t handle) {
    auto found = mixer->voices.find(handle);
    return found == mixer->voices.end() ? nullptr : found->second;
}

float SdlAudio_VolumeGain(uint32_t volume) {
    // The high byte picks the step, and larger volumes stop at 128. A volume of 0x4000 gives step
    // 64, -1000 hundredths, and so a gain of 10 to the power -0.5, about 0.316; 0x8000 gives 1.
    int32_t millibels = SoundVolumeMillibels[std::min(volume >> 8, 128u)];
    // Only step 0 lies this low, so volumes under 256 are fully silent and not just very quiet.
    if (millibels < -9999) return 0.0f;
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

void SdlAudio_VolumesToGains(uint32_t firstVolume, uint32_t secondVolume, SoundVoice* voice) {
    // The order is crossed: the second volume feeds the left channel and the first the right.
    voice->leftGain = SdlAudio_VolumeGain(secondVolume);
    voice->rightGain = SdlAudio_VolumeGain(firstVolume);
}

bool SdlAudio_StartVoice(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint8_t loop, uint64_t* voice) {
    if (voice != nullptr) *voice = 0;
    SdlAudioMixer* mixer = Mixer();
    if (sample == 0 || mixer == nullptr) return false;
    std::lock_guard<std::mutex> guard(mixer->lock);
    auto found = mixer->samples.find(sample);
    if (found == mixer->samples.end()) return false;
    SdlAudioSampleEntry* entry = found->second;
    SoundVoice* chosen = nullptr;
    // Takes the first slot that is empty or idle, so idle records are reused before new ones are
    // made. With slots 0 and 1 playing and slot 2 empty, a new voice goes into slot 2. A reused
    // record keeps its handle.
    for (uint32_t i = 0; i < kVoicesPerSample; ++i) {
        if (entry->voice[i] == nullptr) {
            chosen = CreateVoice(mixer, entry);
            if (chosen == nullptr) return false;
            entry->voice[i] = chosen;
            // The number is used as an address only after the map has confirmed that it is a
            // registered sample.
            reinterpret_cast<SoundSampleHandle*>(static_cast<uintptr_t>(sample))->voice[i] =
                reinterpret_cast<uintptr_t>(chosen);
            break;
        }
        if (!entry->voice[i]->playing) {
            chosen = entry->voice[i];
            break;
        }
    }
    if (chosen == nullptr) return false;  // all eight voices play
    // A start plays the sound from its first frame, also on a record stopped part-way.
    chosen->position = 0;
    chosen->playing = 1;
    chosen->loop = loop;
    SdlAudio_VolumesToGains(firstVolume, secondVolume, chosen);
    if (voice != nullptr) *voice = chosen->handle;
    return true;
}

bool SdlAudio_Play(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice) {
    return SdlAudio_StartVoice(firstVolume, secondVolume, sample, 0, voice);
}

bool SdlAudio_PlayLooped(uint32_t firstVolume, uint32_t secondVolume, uint64_t sample, uint64_t* voice) {
    return SdlAudio_StartVoice(firstVolume, secondVolume, sample, 1, voice);
}

void SdlAudio_SetVoiceVolume(uint32_t firstVolume, uint32_t secondVolume, uint64_t voice) {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) return;
    std::lock_guard<std::mutex> guard(mixer->lock);
    if (SoundVoice* record = FindVoice(mixer, voice); record != nullptr) {
        SdlAudio_VolumesToGains(firstVolume, secondVolume, record);
    }
}

void SdlAudio_StopVoice(uint64_t voice) {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) return;
    std::lock_guard<std::mutex> guard(mixer->lock);
    if (SoundVoice* record = FindVoice(mixer, voice); record != nullptr) record->playing = 0;
}

bool SdlAudio_IsVoiceDone(uint64_t voice) {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) return true;
    std::lock_guard<std::mutex> guard(mixer->lock);
    SoundVoice* record = FindVoice(mixer, voice);
    // An unknown voice counts as done, as does a missing mixer, so code that waits for a sound to
    // end does not wait forever.
    return record == nullptr || !record->playing;
}

// Ends every voice the mixer holds, also of samples that found no free slot
// in the 256-slot sample table.
void SdlAudio_StopAllVoices() {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) return;
    std::lock_guard<std::mutex> guard(mixer->lock);
    // The records stay listed and can be started again.
    for (auto& [handle, voice] : mixer->voices) voice->playing = 0;
}

void SdlAudio_ReleaseSample(uint64_t sample) {
    SdlAudioMixer* mixer = Mixer();
    if (sample == 0 || mixer == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(mixer->lock);
        auto found = mixer->samples.find(sample);
        if (found == mixer->samples.end()) return;
        SdlAudioSampleEntry* entry = found->second;
        for (SoundVoice* voice : entry->voice) {
            // Handles are withdrawn before DestroyEntry deletes the voices, all under the lock, so
            // no mixing step can meet a deleted voice.
            if (voice != nullptr) mixer->voices.erase(voice->handle);
        }
        mixer->samples.erase(found);
        DestroyEntry(entry);
    }
    ArenaHooks.Free(reinterpret_cast<void*>(static_cast<uintptr_t>(sample)));
    if (SoundSampleTable != nullptr) {
        for (uint32_t i = 0; i < kSoundSampleTableSlots; ++i) {
            if (SoundSampleTable[i] == sample) {
                SoundSampleTable[i] = 0;
                break;
            }
        }
    }
}

SampleShare SdlAudio_ShareSample(uint64_t sample) {
    SdlAudioMixer* mixer = Mixer();
    if (sample == 0 || mixer == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(mixer->lock);
    auto found = mixer->samples.find(sample);
    // Returns a share of its own, so the caller can read the values without the lock even if the
    // sample is released meanwhile.
    return found == mixer->samples.end() ? nullptr : found->second->owner;
}

bool SdlAudio_SwitchSample(uint64_t sample, const int16_t* measured, const SampleShare& replacement) {
    SdlAudioMixer* mixer = Mixer();
    if (sample == 0 || mixer == nullptr || replacement == nullptr) return false;
    std::lock_guard<std::mutex> guard(mixer->lock);
    auto found = mixer->samples.find(sample);
    // Switches only if the sample still has the values the caller looked at. If another switch
    // came first, the addresses differ and nothing changes.
    if (found == mixer->samples.end() || found->second->pcm != measured) return false;
    SdlAudioSampleEntry* entry = found->second;
    entry->pcm = replacement->values;
    entry->owner = replacement;  // shares are copied, never allocated: nothing throws here
    for (SoundVoice* voice : entry->voice) {
        if (voice == nullptr) continue;
        // Voices keep their position, so a playing sound goes on at the same frame of the
        // replacement. MixVoice handles a position beyond a shorter one.
        voice->pcm = replacement->values;
        voice->owner = replacement;
    }
    return true;
}

// Adds one voice into the mix buffer from output frame 0. Under the mixer lock.
static void MixVoice(SoundVoice* voice, float* mix, uint32_t frames) {
    const uint64_t n = Sample_Frames(voice->owner.get());
    if (voice->position >= n) {
        voice->position = 0;
        if (!voice->loop) {
            voice->playing = 0;
            return;
        }
        // An empty looped sound has no frame to read, so it adds nothing.
        if (n == 0) return;
    }
    const int16_t* pcm = voice->pcm;
    const float left = voice->leftGain;
    const float right = voice->rightGain;
    uint64_t position = voice->position;
    for (uint32_t f = 0; f < frames; ++f) {
        mix[2 * f] += static_cast<float>(pcm[2 * position]) * left;
        mix[2 * f + 1] += static_cast<float>(pcm[2 * position + 1]) * right;
        // With 100 frames, position 90 and a request for 20, a looped voice plays the last 10,
        // starts over and ends at position 10. A voice without loop stops after its 10 and leaves
        // the rest of the buffer to the others.
        if (++position == n) {
            position = 0;
            if (!voice->loop) {
                voice->playing = 0;
                break;
            }
        }
    }
    voice->position = position;
}

const int16_t* SdlAudio_MixRequest(int32_t additionalBytes, uint32_t* frames) {
    *frames = 0;
    SdlAudioMixer* mixer = Mixer();
    if (additionalBytes <= 0 || mixer == nullptr) return nullptr;
    // A request of 4096 bytes gives 1024 frames, or 2048 values. Fewer than 4 bytes hold no whole
    // frame and give null.
    const uint32_t count = static_cast<uint32_t>(additionalBytes) / 4;
    if (count == 0) return nullptr;
    mixer->mixBuffer.assign(size_t{count} * 2, 0.0f);  // keeps its capacity
    float* mix = mixer->mixBuffer.data();
    {
        std::lock_guard<std::mutex> guard(mixer->lock);
        for (auto& [handle, entry] : mixer->samples) {
            for (SoundVoice* voice : entry->voice) {
                if (voice != nullptr && voice->playing) MixVoice(voice, mix, count);
            }
        }
    }
    // Runs after the lock is released, so other threads wait only for the mixing itself. The
    // returned pointer holds until the next request, which reuses this buffer.
    mixer->outputBuffer.resize(size_t{count} * 2);
    int16_t* out = mixer->outputBuffer.data();
    for (size_t i = 0; i < size_t{count} * 2; ++i) {
        // Round half away from zero, then clip: voices simply add up.
        float value = std::round(mix[i]);
        // Two voices at 30000 with full gain add up to 60000 and are cut to 32767; without this
        // the conversion to 16 bits would be undefined.
        if (value > 32767.0f) value = 32767.0f;
        if (value < -32768.0f) value = -32768.0f;
        out[i] = static_cast<int16_t>(value);
    }
    *frames = count;
    return out;
}

void SdlAudio_StreamCallback(void*, SDL_AudioStream* stream, int additional, int) {
    // SDL's audio thread mixes here: a stack overflow must still reach the
    // crash report.
    OsThread_EnsureAltStack();
    uint32_t frames = 0;
    // Without a mixer, or for a request under one frame, nothing is put into the stream.
    if (const int16_t* output = SdlAudio_MixRequest(additional, &frames); output != nullptr) {
        SDL_PutAudioStreamData(stream, output, static_cast<int>(frames * 4));
    }
}

bool SdlAudio_HasMixer() { return Mixer() != nullptr; }

uint32_t SdlAudio_VoiceCount() {
    SdlAudioMixer* mixer = Mixer();
    if (mixer == nullptr) return 0;
    std::lock_guard<std::mutex> guard(mixer->lock);
    // Counts records, not sounding voices: a sample that was registered but never played already
    // adds one.
    return static_cast<uint32_t>(mixer->voices.size());
}
