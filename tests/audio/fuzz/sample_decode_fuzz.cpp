// Fuzz target of the .sam decoder (clang's libFuzzer; built with
// -DQORVANE_FUZZ=ON and run by hand through tools/fuzz.sh). Every
// input is loaded through the SDL driver's LoadSample slot on a mixer without
// a device; an accepted sample is played, mixed and released, and every block
// is also unpacked on its own against the input's end.
//
// With QORVANE_FUZZ_SEEDS=DIR set, the start writes a few valid files made by
// the fixture writer into DIR, so that a corpus there starts from real samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/mixer.h"
#include "audio/sample_codec.h"
#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "tests/fixtures/sam_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryArena_Create();
    FixedMath_BuildSineTable();
    if (SdlAudio_InitWithoutDevice() != 0) abort();
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        SamBlock mixed{};
        for (int k = 0; k < 256; ++k) mixed[k] = static_cast<int16_t>(((k * 37) % 4096 - 2048) >> (k % 4 * 3));
        const std::vector<Bytes> seeds = {
            SamWriter_Build({mixed}),
            SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(440.0, 9000, 700))),
            SamWriter_Build({SamBlock{}, mixed}),
        };
        for (size_t i = 0; i < seeds.size(); ++i) Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i) + ".sam", seeds[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFF) return 0;
    uint64_t handle = 0x5EED;
    const uint32_t error = SoundDriver_LoadSample(data, static_cast<uint32_t>(size), &handle);
    if (error == 0) {
        uint64_t voice = 0;
        if (!SoundDriver_PlayLooped(0x8000, 0x4000, handle, &voice)) abort();
        uint32_t frames = 0;
        SdlAudio_MixRequest(4 * 700, &frames);
        SoundDriver_ReleaseSample(handle);
        if (!SoundDriver_IsVoiceDone(voice)) abort();
    } else if (handle != 0x5EED) {
        abort();  // a rejection leaves the handle untouched
    }
    // The block reader on its own: never past the end, sizes whole words.
    int16_t coefficients[256];
    const uint8_t* end = data + size;
    for (const uint8_t* block = data; block < end;) {
        const uint32_t blockSize = SampleCodec_UnpackBlock(coefficients, block, end);
        if (blockSize < 32 || blockSize > 480 || blockSize % 4 != 0) abort();
        if (blockSize > static_cast<size_t>(end - block)) break;
        block += blockSize;
    }
    return 0;
}
