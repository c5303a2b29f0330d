// The recording reader on any bytes: the input is written as a file, opened
// and read event by event to its end. Every result must be one of the four,
// every damage a text, and the reader must stay inside the file.
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes seed recordings into DIR
// (an empty one, one of mixed events, one cut inside a block) through the
// project's own writer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/recording_file.h"

namespace {

std::string scratchPath() {
    static const std::string path = "/tmp/qorvane-recording-fuzz-" + std::to_string(getpid()) + ".oqr";
    return path;
}

void writeSeed(const std::string& path, size_t events, size_t cut) {
    RecordingHeader header;
    header.buildId = "fuzz";
    header.levelName = "seed";
    header.players = {{0, 1}, {1, 2}};
    const uint8_t checkpoint[] = {'p', 'c', 'k', 0, 1, 2, 3};
    RecordingWriter writer;
    std::string error;
    std::remove(path.c_str());
    if (!RecordingFile_Create(&writer, path.c_str(), header, checkpoint, sizeof checkpoint, &error)) return;
    RecordingEvent e;
    for (size_t i = 0; i < events; ++i) {
        e.kind = static_cast<uint8_t>(1 + i % 3);
        e.words[0] += 1;
        e.words[1] += 1;
        e.words[5 + i % 20] ^= static_cast<uint32_t>(i * 2654435761u);
        e.hashBefore = i % 2 == 0 ? e.hashAfter : i;
        e.hashAfter = i * 0x9E3779B97F4A7C15ull;
        e.command[0] = static_cast<uint32_t>(0x3F0 << 8 | (i % 8));
        RecordingFile_AppendEvent(&writer, e, &error);
    }
    RecordingFile_Finish(&writer, e.hashAfter, 0, &error);
    if (cut != 0) truncate(path.c_str(), static_cast<off_t>(cut));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = getenv("QORVANE_FUZZ_SEEDS"); folder != nullptr) {
        writeSeed(std::string(folder) + "/empty.oqr", 0, 0);
        writeSeed(std::string(folder) + "/mixed.oqr", 12, 0);
        writeSeed(std::string(folder) + "/cut.oqr", 5, 150);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = scratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    RecordingReader reader;
    RecordingHeader header;
    std::vector<uint8_t> checkpoint;
    std::string error;
    if (!RecordingFile_Open(&reader, path.c_str(), &header, &checkpoint, &error)) {
        if (error.empty()) abort();
        return 0;
    }
    if (header.players.size() > kRecordingPlayerLimit || checkpoint.empty()) abort();
    RecordingEvent event;
    int result = kRecordingReadEvent;
    for (size_t n = 0; n <= size && result == kRecordingReadEvent; ++n) {
        result = RecordingFile_ReadEvent(&reader, &event, &error);
        if (reader.position > reader.size) abort();
    }
    if (result < kRecordingReadEvent || result > kRecordingReadDamaged) abort();
    if ((result == kRecordingReadNoEnd || result == kRecordingReadDamaged) && error.empty()) abort();
    return 0;
}
