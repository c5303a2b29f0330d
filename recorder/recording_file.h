// The recording file (".oqr"): a plain sequence of blocks, each a uint32
// payload length, the payload's CRC-32 and the payload. The first block is
// the header, the second the checkpoint savegame, then one block per event
// (command, step, save) and last the End event with the count and a running
// hash of every event block before it. A file that stops without its End
// block (the program was killed or crashed) reads up to its last whole block.
//
// Events carry the 25 state words delta-coded against the previous event
// (the header's words for the first one) and the state hashes before and
// after them. Writer and reader report failures as an English text that the
// caller logs; they never log themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/files.h"

inline constexpr uint32_t kRecorderStateWordCount = 25;
inline constexpr uint32_t kRecordingHeaderLimit = 4096;
inline constexpr uint32_t kRecordingCheckpointLimit = 0x10000000;
inline constexpr uint32_t kRecordingEventLimit = 256;
inline constexpr uint32_t kRecordingEndBytes = 29;
inline constexpr uint32_t kRecordingPlayerLimit = 8;
inline constexpr uint64_t kRecordingFileLimit = 0x80000000ull;
inline constexpr uint32_t kRecordingIoPiece = 0x1000000;
inline constexpr uint64_t kRecordingHashBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kRecordingHashPrime = 0x100000001b3ull;

enum RecordingEventKind : uint8_t {
    kRecordingCommand = 1,
    kRecordingStep = 2,
    kRecordingSave = 3,
    kRecordingEnd = 4,
};

// Results of RecordingFile_ReadEvent.
enum RecordingReadResult : int {
    kRecordingReadEvent = 0,    // an event of kind 1 to 3
    kRecordingReadEnd = 1,      // a valid End event
    kRecordingReadNoEnd = 2,    // the recording stops without a clean end
    kRecordingReadDamaged = 3,  // the recording is damaged
};

struct RecordingHeader {
    std::string buildId;      // at most 256 bytes
    std::string buildConfig;  // at most 256 bytes
    std::string levelName;    // at most 256 bytes
    std::string startTime;    // at most 64 bytes
    uint64_t assetFingerprint = 0;
    uint32_t assetFileCount = 0;
    uint32_t seed = 0;
    uint32_t pathingMode = 0;
    uint32_t startMessages = 0;
    // (player id, faction) of each session player record; at most 8.
    std::vector<std::pair<uint32_t, uint32_t>> players;
    uint32_t words[kRecorderStateWordCount] = {};
    uint64_t stateHash = 0;
};

// One event as passed to the writer and returned by the reader. An End event
// comes back as kind 4 with its final state hash in hashAfter and its count,
// running hash and ended-early flag in the three end fields.
struct RecordingEvent {
    uint8_t kind = 0;
    uint32_t words[kRecorderStateWordCount] = {};
    uint64_t hashBefore = 0;
    uint64_t hashAfter = 0;
    uint32_t command[4] = {};  // code << 8 | player, then a, b, c (command events)
    uint64_t endCount = 0;
    uint64_t endRunningHash = 0;
    uint32_t endedEarly = 0;
};

struct RecordingWriter {
    OsFileHandle file = 0;
    std::vector<uint8_t> buffer;  // encoded blocks not yet written
    uint32_t previousWords[kRecorderStateWordCount] = {};
    uint64_t previousHashAfter = 0;
    uint64_t eventCount = 0;
    uint64_t runningHash = kRecordingHashBasis;
    uint64_t bytesWritten = 0;

    RecordingWriter() = default;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    // Writes what is buffered and closes the file.
    ~RecordingWriter();
};

struct RecordingReader {
    // The whole file; an ordinary heap block (never stored in a 32-bit field).
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
    uint32_t previousWords[kRecorderStateWordCount] = {};
    uint64_t previousHashAfter = 0;
    uint64_t eventCount = 0;
    uint64_t runningHash = kRecordingHashBasis;

    RecordingReader() = default;
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;
    ~RecordingReader();
};

// Creates the file at `path` (UTF-8, a native path) only when it does not
// exist yet, others may read it meanwhile, and writes the header and
// checkpoint blocks.
bool RecordingFile_Create(RecordingWriter* writer, const char* path, const RecordingHeader& header,
                          const uint8_t* checkpoint, size_t checkpointBytes, std::string* error);
// Encodes one event of kind 1, 2 or 3 and appends its block; steps and saves
// write the buffer to the file at once, commands wait for the next of them.
bool RecordingFile_AppendEvent(RecordingWriter* writer, const RecordingEvent& event, std::string* error);
// Appends the End event, writes everything and closes the file (also when the
// write failed).
bool RecordingFile_Finish(RecordingWriter* writer, uint64_t finalHash, uint32_t endedEarly, std::string* error);
// Writes what is buffered (a failure is ignored) and closes the file; nothing
// when no file is open.
void RecordingFile_Close(RecordingWriter* writer);
// Writes the buffer in pieces of at most 16 MiB; on a failure the written
// front is dropped and the rest stays buffered.
bool RecordingFile_Flush(RecordingWriter* writer, std::string* error);
// Appends one block (length, CRC-32, payload) to the buffer.
bool RecordingFile_AppendBlock(RecordingWriter* writer, const uint8_t* payload, size_t size, std::string* error);

// Reads the whole file, checks and decodes the header and hands back the
// checkpoint bytes.
bool RecordingFile_Open(RecordingReader* reader, const char* path, RecordingHeader* header,
                        std::vector<uint8_t>* checkpoint, std::string* error);
// Frees the file's bytes and empties the reader.
void RecordingReader_Clear(RecordingReader* reader);
// The next event: one of RecordingReadResult; every result but 0 and 1 fills
// the error text (2 says where the recording stops).
int RecordingFile_ReadEvent(RecordingReader* reader, RecordingEvent* event, std::string* error);

// The encoder's byte-vector routines.
void RecordingBuffer_PutFixed(std::vector<uint8_t>* out, uint64_t value, int bytes);  // 4 or 8 bytes
void RecordingBuffer_PutVarint(std::vector<uint8_t>* out, uint64_t value);
void RecordingBuffer_PutBytes(std::vector<uint8_t>* out, const void* bytes, size_t size);  // varint length, bytes

// A string at `*at` of at most `limit` bytes; false when it is malformed, runs
// past `end` or is longer.
bool RecordingReader_GetString(const uint8_t** at, const uint8_t* end, size_t limit, std::string* out);
// A varint of at most 10 bytes; false when it runs past `end` or its bits
// pass 64.
bool RecordingReader_GetVarint(const uint8_t** at, const uint8_t* end, uint64_t* out);

// The standard reflected CRC-32 (0 for no bytes), continued from `crc`.
uint32_t RecordingCrc32_Update(uint32_t crc, const uint8_t* bytes, size_t size);

// The payload of one event as the writer encodes it against the previous
// words and hash after (at most 162 bytes); the benchmark and the fuzz
// target use it.
size_t RecordingEvent_Encode(const RecordingEvent& event, const uint32_t* previousWords, uint64_t previousHashAfter,
                             uint8_t* out);
// Decodes a payload of kind 1 to 3; false when it is malformed.
bool RecordingEvent_Decode(const uint8_t* payload, size_t size, const uint32_t* previousWords,
                           uint64_t previousHashAfter, RecordingEvent* event);
