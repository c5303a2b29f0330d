// The recording file: the byte encoders (fixed integers, varints, strings,
// zigzag deltas), the block checksum, the header, the event payloads, the
// writer (create, append, flush, finish, close) and the reader (open, read
// event). Every count and length read from a file is checked before use: a
// recording is outside input (bug reports carry them).
#include "recorder/recording_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"

// ---- Encoders ---------------------------------------------------------------

void RecordingBuffer_PutFixed(std::vector<uint8_t>* out, uint64_t value, int bytes) {
    // The lowest byte goes first whatever the machine's own byte order: 0x1234 in 4 bytes becomes
    // 34 12 00 00. Bits above the given byte count are dropped.
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each byte carries seven bits, lowest group first, and its top bit says that another byte
// follows. 300 (0x12C) gives AC, then 300 >> 7 = 2 gives 02; zero still takes one byte.
void RecordingBuffer_PutVarint(std::vector<uint8_t>* out, uint64_t value) {
    while (value >= 0x80) {
        // Setting bit 7 over a value bit loses nothing: the shift by seven leaves that bit as the
        // lowest of the next group.
        out->push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out->push_back(static_cast<uint8_t>(value));
}

// The length goes first as a varint, the form RecordingReader_GetString takes apart; an empty
// input leaves a single zero byte.
void RecordingBuffer_PutBytes(std::vector<uint8_t>* out, const void* bytes, size_t size) {
    RecordingBuffer_PutVarint(out, size);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), p, p + size);
}

// The same encoding as RecordingBuffer_PutVarint, but into raw memory and without a bounds check,
// so the caller must have room: up to 5 bytes for a 32-bit value and 10 for a 64-bit one. Returns
// the next free position, which lets calls be chained.
static uint8_t* putVarint(uint8_t* out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
    return out;
}

static uint8_t* putFixed(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// Puts the value together byte by byte, so neither the alignment of `p` nor the machine's byte
// order matters. The caller must have checked that `bytes` bytes are there.
static uint64_t readFixed(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

// A varint holds at most 10 bytes; the 10th may only carry bit 0 (bit 63 of
// the value): more would pass 64 bits and be lost.
bool RecordingReader_GetVarint(const uint8_t** at, const uint8_t* end, uint64_t* out) {
    uint64_t value = 0;
    // Reading goes through a copy of the position; `*at` and `*out` change on success alone, so a
    // refused varint leaves the caller where it was.
    const uint8_t* p = *at;
    for (int i = 0; i < 10; ++i) {
        if (p >= end) return false;
        const uint8_t byte = *p++;
        if (i == 9 && byte > 1) return false;
        // Low groups come first: AC 02 gives 0x2C, then 2 << 7 = 256 is added, which makes 300.
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            *at = p;
            *out = value;
            return true;
        }
    }
    return false;
}

bool RecordingReader_GetString(const uint8_t** at, const uint8_t* end, size_t limit, std::string* out) {
    const uint8_t* p = *at;
    uint64_t length = 0;
    if (!RecordingReader_GetVarint(&p, end, &length)) return false;
    // The length is compared with the bytes that remain instead of being added to `p`, since a
    // huge length could carry the pointer past the end of the buffer or wrap it. The limit also
    // bounds what the string may allocate.
    if (length > limit || length > static_cast<uint64_t>(end - p)) return false;
    out->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    *at = p + length;
    return true;
}

// Start with 0 and pass the previous result to continue over further bytes; the outcome is the
// same as for one call over all of them. A size of zero returns `crc` unchanged.
uint32_t RecordingCrc32_Update(uint32_t crc, const uint8_t* bytes, size_t size) {
    // zlib's table-driven CRC-32 is the standard reflected one; pieces keep
    // each call's length within its 32-bit count.
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(size, 0x40000000));
        crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        size -= piece;
    }
    return crc;
}

// The result depends on the order of the bytes as well as their values. Writer and reader both
// fold event payloads without the block's length and checksum, starting from kRecordingHashBasis,
// and so must reach the same value.
static uint64_t foldHash(uint64_t hash, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kRecordingHashPrime;
    return hash;
}

// Maps a change in either direction to a small number, which keeps its varint short: 5 to 6 gives
// 2, 5 to 4 gives 1, 5 to 3 gives 3. The subtraction is unsigned, so it wraps instead of
// overflowing.
static uint32_t zigzag(uint32_t oldValue, uint32_t newValue) {
    const int32_t d = static_cast<int32_t>(newValue - oldValue);
    // The shift left is done unsigned because of the sign bit; `d >> 31` is all ones for a
    // negative difference and zero otherwise, which flips the bits of negative ones.
    return (static_cast<uint32_t>(d) << 1) ^ static_cast<uint32_t>(d >> 31);
}

// Undoes zigzag: for r = 1 the bracket is 0 ^ 0xFFFFFFFF, and adding that to the old value wraps
// to one less.
static uint32_t unzigzag(uint32_t oldValue, uint32_t r) { return oldValue + ((r >> 1) ^ (0u - (r & 1))); }

// Writes the kind byte, a mask of the changed words, their deltas, `hashBefore` where needed,
// `hashAfter` and, for a command, its words. Nothing checks the room in `out`: it must hold the
// case where every word changed and both hashes are stored. RecordingEvent_Decode reads the same
// order, so the two must change together.
size_t RecordingEvent_Encode(const RecordingEvent& event, const uint32_t* previousWords, uint64_t previousHashAfter,
                             uint8_t* out) {
    uint8_t* p = out;
    // When the state hash is still what the previous event left, bit 7 of the kind byte says so
    // and the 8 bytes of `hashBefore` are left out. Kinds therefore have to fit in seven bits.
    const bool sameHash = event.hashBefore == previousHashAfter;
    *p++ = static_cast<uint8_t>((event.kind & 0x7F) | (sameHash ? 0x80 : 0));
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kRecorderStateWordCount; ++i) {
        // Bit i stands for word i; unchanged words cost nothing beyond their zero bit. If just
        // words 0 and 2 differ, the mask is 5 and two deltas follow, in rising word order.
        if (event.words[i] != previousWords[i]) mask |= 1u << i;
    }
    p = putVarint(p, mask);
    for (uint32_t i = 0; i < kRecorderStateWordCount; ++i) {
        if ((mask >> i) & 1) p = putVarint(p, zigzag(previousWords[i], event.words[i]));
    }
    if (!sameHash) p = putFixed(p, event.hashBefore, 8);
    p = putFixed(p, event.hashAfter, 8);
    if (event.kind == kRecordingCommand) {
        for (uint32_t word : event.command) p = putFixed(p, word, 4);
    }
    return static_cast<size_t>(p - out);
}

// Needs the same previous words and hash that the encoder had, otherwise the deltas give wrong
// values without any error. On false, `*event` may already be partly filled.
bool RecordingEvent_Decode(const uint8_t* payload, size_t size, const uint32_t* previousWords,
                           uint64_t previousHashAfter, RecordingEvent* event) {
    const uint8_t* p = payload;
    const uint8_t* end = payload + size;
    if (size == 0) return false;
    const uint8_t kindByte = *p++;
    event->kind = kindByte & 0x7F;
    if (event->kind < kRecordingCommand || event->kind > kRecordingSave) return false;
    uint64_t mask = 0;
    // A bit beyond the last state word has no delta to belong to, so such a mask is refused
    // instead of ignored.
    if (!RecordingReader_GetVarint(&p, end, &mask) || mask >= (1ull << kRecorderStateWordCount)) return false;
    for (uint32_t i = 0; i < kRecorderStateWordCount; ++i) {
        event->words[i] = previousWords[i];
        if (((mask >> i) & 1) == 0) continue;
        uint64_t r = 0;
        // Deltas are 32-bit; a larger varint is refused here because the cast below would cut it
        // silently.
        if (!RecordingReader_GetVarint(&p, end, &r) || r > 0xFFFFFFFFull) return false;
        event->words[i] = unzigzag(previousWords[i], static_cast<uint32_t>(r));
    }
    const size_t hashes = (kindByte & 0x80) != 0 ? 8 : 16;
    const size_t commands = event->kind == kRecordingCommand ? 16 : 0;
    // What is left must be exactly the hashes and the command: a command with its own `hashBefore`
    // needs 16 + 16 = 32 bytes. This one test covers the fixed reads below and also refuses
    // surplus bytes at the end.
    if (static_cast<size_t>(end - p) != hashes + commands) return false;
    if ((kindByte & 0x80) != 0) {
        event->hashBefore = previousHashAfter;
    } else {
        event->hashBefore = readFixed(p, 8);
        p += 8;
    }
    event->hashAfter = readFixed(p, 8);
    p += 8;
    // The other kinds store no command words, so these are set to zero and the caller sees no
    // leftovers from an earlier event.
    for (uint32_t i = 0; i < 4; ++i) event->command[i] = commands != 0 ? static_cast<uint32_t>(readFixed(p + 4 * i, 4)) : 0;
    return true;
}

// ---- Header -----------------------------------------------------------------

static const uint8_t kMagic[8] = {'O', 'Q', 'R', 'E', 'C', '1', 0, 0};
// Limits in bytes, in the order of the `strings` arrays of encodeHeader and decodeHeader: build
// id, build configuration, level name, start time. All three lists must keep the same order.
static constexpr size_t kStringLimits[4] = {256, 256, 256, 64};

// `out` must come in empty, since the closing size test measures the whole vector. It may be
// partly filled when the answer is false.
static bool encodeHeader(const RecordingHeader& header, std::vector<uint8_t>* out) {
    const std::string* strings[4] = {&header.buildId, &header.buildConfig, &header.levelName, &header.startTime};
    // A string over the reader's limit would make a file that no reader takes.
    for (int i = 0; i < 4; ++i) {
        if (strings[i]->size() > kStringLimits[i]) return false;
    }
    if (header.players.size() > kRecordingPlayerLimit) return false;
    out->insert(out->end(), kMagic, kMagic + 8);
    // The format version, which RecordingFile_Open compares with 1 before it decodes anything
    // else. A changed field layout needs another number, or old files would be decoded by the
    // wrong layout.
    RecordingBuffer_PutFixed(out, 1, 4);
    for (const std::string* s : strings) RecordingBuffer_PutBytes(out, s->data(), s->size());
    RecordingBuffer_PutFixed(out, header.assetFingerprint, 8);
    RecordingBuffer_PutVarint(out, header.assetFileCount);
    RecordingBuffer_PutFixed(out, header.seed, 4);
    RecordingBuffer_PutVarint(out, header.pathingMode);
    RecordingBuffer_PutVarint(out, header.startMessages);
    RecordingBuffer_PutVarint(out, header.players.size());
    for (const auto& [id, faction] : header.players) {
        RecordingBuffer_PutVarint(out, id);
        RecordingBuffer_PutVarint(out, faction);
    }
    // Fixed width, not varints: the header then ends in a part of known length, which decodeHeader
    // uses to check that nothing is missing or left over.
    for (uint32_t word : header.words) RecordingBuffer_PutFixed(out, word, 4);
    RecordingBuffer_PutFixed(out, header.stateHash, 8);
    // RecordingFile_Open refuses a header block above this limit, so it is refused before it is
    // written.
    return out->size() <= kRecordingHeaderLimit;
}

// Fields after the magic and the version; false when one is damaged.
static bool decodeHeader(const uint8_t* p, const uint8_t* end, RecordingHeader* header) {
    // The strings are read straight into the caller's header, which can therefore be partly
    // overwritten when a later field fails.
    std::string* strings[4] = {&header->buildId, &header->buildConfig, &header->levelName, &header->startTime};
    for (int i = 0; i < 4; ++i) {
        if (!RecordingReader_GetString(&p, end, kStringLimits[i], strings[i])) return false;
    }
    uint64_t value = 0;
    if (end - p < 8) return false;
    header->assetFingerprint = readFixed(p, 8);
    p += 8;
    if (!RecordingReader_GetVarint(&p, end, &value)) return false;
    header->assetFileCount = static_cast<uint32_t>(value);
    if (end - p < 4) return false;
    header->seed = static_cast<uint32_t>(readFixed(p, 4));
    p += 4;
    if (!RecordingReader_GetVarint(&p, end, &value)) return false;
    header->pathingMode = static_cast<uint32_t>(value);
    if (!RecordingReader_GetVarint(&p, end, &value)) return false;
    header->startMessages = static_cast<uint32_t>(value);
    // The count is bounded before the loop, so a damaged one cannot make the list grow without
    // limit. `value` stays the loop's bound; the pairs are read into variables of their own.
    if (!RecordingReader_GetVarint(&p, end, &value) || value > kRecordingPlayerLimit) return false;
    header->players.clear();
    for (uint64_t i = 0; i < value; ++i) {
        uint64_t id = 0;
        uint64_t faction = 0;
        if (!RecordingReader_GetVarint(&p, end, &id) || !RecordingReader_GetVarint(&p, end, &faction)) return false;
        header->players.emplace_back(static_cast<uint32_t>(id), static_cast<uint32_t>(faction));
    }
    // Exactly the state words and the 8-byte state hash must remain; the reads below rely on this
    // and check nothing themselves.
    if (static_cast<size_t>(end - p) != 4 * kRecorderStateWordCount + 8) return false;
    for (uint32_t& word : header->words) {
        word = static_cast<uint32_t>(readFixed(p, 4));
        p += 4;
    }
    header->stateHash = readFixed(p, 8);
    return true;
}

// ---- Writer -----------------------------------------------------------------

static void fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

static void succeed(std::string* error) {
    // Clears the text of an earlier failure, so a caller that reuses the string does not see an
    // old message after a success.
    if (error != nullptr) error->clear();
}

// Destroying an open writer saves the buffered blocks but adds no End event; the reader then
// reports a recording without a clean end. RecordingFile_Finish has to be called first for a
// complete one.
RecordingWriter::~RecordingWriter() { RecordingFile_Close(this); }

// A block is a 4-byte payload length, the payload's CRC-32 in 4 bytes and the payload. It is only
// gathered in memory here; RecordingFile_Flush brings it to the file. `payload` must not point
// into the writer's own buffer, which may move as it grows.
bool RecordingFile_AppendBlock(RecordingWriter* writer, const uint8_t* payload, size_t size, std::string* error) {
    if (writer->file == 0) {
        fail(error, "the recording is not open");
        return false;
    }
    std::vector<uint8_t>& out = writer->buffer;
    RecordingBuffer_PutFixed(&out, size, 4);
    RecordingBuffer_PutFixed(&out, RecordingCrc32_Update(0, payload, size), 4);
    out.insert(out.end(), payload, payload + size);
    succeed(error);
    return true;
}

bool RecordingFile_Flush(RecordingWriter* writer, std::string* error) {
    size_t done = 0;
    const size_t total = writer->buffer.size();
    while (done < total) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(total - done, kRecordingIoPiece));
        // A closed file with bytes waiting counts as a failed write. A result of 0 does too, as
        // the loop would otherwise never end.
        const int64_t n = writer->file == 0 ? -1 : OsFile_Write(writer->file, writer->buffer.data() + done, piece);
        if (n <= 0) {
            // Drops just the part that reached the file, so a later flush goes on at the right
            // byte: with 100 bytes waiting and 60 written before the failure, 40 stay and
            // `bytesWritten` grows by 60.
            writer->buffer.erase(writer->buffer.begin(), writer->buffer.begin() + static_cast<ptrdiff_t>(done));
            writer->bytesWritten += done;
            fail(error, "writing the recording failed (disk full?)");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    writer->bytesWritten += total;
    writer->buffer.clear();
    succeed(error);
    return true;
}

bool RecordingFile_Create(RecordingWriter* writer, const char* path, const RecordingHeader& header,
                          const uint8_t* checkpoint, size_t checkpointBytes, std::string* error) {
    if (writer->file != 0) {
        fail(error, "a recording is already open");
        return false;
    }
    // Tested before the file is created, so a refused checkpoint leaves no file behind.
    // RecordingFile_Open applies the same bounds.
    if (checkpointBytes == 0 || checkpointBytes > kRecordingCheckpointLimit) {
        fail(error, "the checkpoint is empty or too large");
        return false;
    }
    bool exists = false;
    writer->file = OsFile_CreateNewNative(path, &exists);
    if (writer->file == 0) {
        fail(error, exists ? "the recording file exists already" : "the recording file cannot be created");
        return false;
    }
    // A writer may be used again after an earlier recording; its buffer and totals must not run
    // into the new file.
    writer->buffer.clear();
    writer->bytesWritten = 0;
    writer->eventCount = 0;
    writer->runningHash = kRecordingHashBasis;
    std::vector<uint8_t> payload;
    if (!encodeHeader(header, &payload)) {
        OsFile_Close(writer->file);
        writer->file = 0;
        fail(error, "the recording header is too large");
        return false;
    }
    // The first event is encoded against the header's words and hash. RecordingFile_Open starts
    // the reader from the same values, which is what makes the first deltas decodable.
    std::memcpy(writer->previousWords, header.words, sizeof writer->previousWords);
    writer->previousHashAfter = header.stateHash;
    // The results need no check: appending is refused for a closed file alone, and this one is
    // open.
    RecordingFile_AppendBlock(writer, payload.data(), payload.size(), nullptr);
    RecordingFile_AppendBlock(writer, checkpoint, checkpointBytes, nullptr);
    // Header and checkpoint go to the file before any event is accepted, so a recording that
    // breaks off later still has what RecordingFile_Open requires.
    if (!RecordingFile_Flush(writer, error)) {
        OsFile_Close(writer->file);
        writer->file = 0;
        writer->buffer.clear();
        return false;
    }
    return true;
}

bool RecordingFile_AppendEvent(RecordingWriter* writer, const RecordingEvent& event, std::string* error) {
    if (writer->file == 0) {
        fail(error, "the recording is not open");
        return false;
    }
    if (event.kind < kRecordingCommand || event.kind > kRecordingSave) {
        fail(error, "invalid event kind");
        return false;
    }
    uint8_t payload[kRecordingEventLimit];
    const size_t size = RecordingEvent_Encode(event, writer->previousWords, writer->previousHashAfter, payload);
    if (!RecordingFile_AppendBlock(writer, payload, size, error)) return false;
    // The new base for the next event's deltas. This has to follow the encoding, which still needs
    // the old words, and the successful append, so that the base matches the blocks in the buffer.
    std::memcpy(writer->previousWords, event.words, sizeof writer->previousWords);
    writer->previousHashAfter = event.hashAfter;
    writer->eventCount += 1;
    writer->runningHash = foldHash(writer->runningHash, payload, size);
    // Commands wait in the buffer until a later flush, while the other kinds are written at once
    // together with the commands before them. If that write fails, the event is already counted
    // and still buffered: appending it again would record it twice.
    if (event.kind != kRecordingCommand) return RecordingFile_Flush(writer, error);
    succeed(error);
    return true;
}

bool RecordingFile_Finish(RecordingWriter* writer, uint64_t finalHash, uint32_t endedEarly, std::string* error) {
    if (writer->file == 0) {
        fail(error, "the recording is not open");
        return false;
    }
    uint8_t payload[kRecordingEndBytes];
    uint8_t* p = payload;
    *p++ = kRecordingEnd;
    // The count and running hash cover the events before this block, not the End event itself. The
    // fields start at bytes 1, 9, 17 and 25, the offsets RecordingFile_ReadEvent uses.
    p = putFixed(p, writer->eventCount, 8);
    p = putFixed(p, writer->runningHash, 8);
    p = putFixed(p, finalHash, 8);
    putFixed(p, endedEarly, 4);
    RecordingFile_AppendBlock(writer, payload, sizeof payload, nullptr);
    const bool written = RecordingFile_Flush(writer, error);
    // The file is closed even when the write failed, so finishing cannot be tried a second time.
    OsFile_Close(writer->file);
    writer->file = 0;
    return written;
}

void RecordingFile_Close(RecordingWriter* writer) {
    // Makes closing harmless after RecordingFile_Finish or a repeated close, and lets the
    // destructor call it in any state.
    if (writer->file == 0) return;
    RecordingFile_Flush(writer, nullptr);
    OsFile_Close(writer->file);
    writer->file = 0;
    writer->buffer.clear();
    writer->buffer.shrink_to_fit();
}

// ---- Reader -----------------------------------------------------------------

void RecordingReader_Clear(RecordingReader* reader) {
    // The bytes come from malloc in RecordingFile_Open, hence free; a null pointer is fine, so a
    // reader that never opened a file can be cleared too.
    std::free(reader->bytes);
    reader->bytes = nullptr;
    reader->size = 0;
    reader->position = 0;
    std::memset(reader->previousWords, 0, sizeof reader->previousWords);
    reader->previousHashAfter = 0;
    reader->eventCount = 0;
    reader->runningHash = kRecordingHashBasis;
}

RecordingReader::~RecordingReader() { RecordingReader_Clear(this); }

// The block at `at` of at most `limit` payload bytes, whole and with a good
// checksum: its payload and length.
static bool wholeBlock(const RecordingReader* reader, size_t at, uint32_t limit, const uint8_t** payload,
                       uint32_t* length) {
    // `at` must not lie beyond the size, or the unsigned subtraction would wrap. The callers pass
    // 0 or the end of a block already found whole.
    if (reader->size - at < 8) return false;
    const uint8_t* p = reader->bytes + at;
    *length = static_cast<uint32_t>(readFixed(p, 4));
    const uint32_t crc = static_cast<uint32_t>(readFixed(p + 4, 4));
    // The length is held against what is left after the 8-byte prefix; subtracting avoids a sum
    // that might wrap.
    if (*length > limit || *length > reader->size - at - 8) return false;
    *payload = p + 8;
    return RecordingCrc32_Update(0, *payload, *length) == crc;
}

bool RecordingFile_Open(RecordingReader* reader, const char* path, RecordingHeader* header,
                        std::vector<uint8_t>* checkpoint, std::string* error) {
    RecordingReader_Clear(reader);
    const OsFileHandle file = OsFile_OpenSharedNative(path);
    if (file == 0) {
        fail(error, "the recording cannot be opened");
        return false;
    }
    uint64_t size = 0;
    // Header and checkpoint each have an 8-byte block prefix, so a file under 16 bytes cannot hold
    // both.
    if (!OsFile_Size(file, &size) || size < 16 || size > kRecordingFileLimit) {
        OsFile_Close(file);
        fail(error, "the recording is empty or larger than 2 GB");
        return false;
    }
    // An ordinary heap block: the file's bytes are never stored in a 32-bit
    // field, so they may lie anywhere.
    reader->bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (reader->bytes == nullptr) {
        OsFile_Close(file);
        fail(error, "no memory for the recording");
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, kRecordingIoPiece));
        const int64_t n = OsFile_Read(file, reader->bytes + done, piece);
        // A read that stops early is no error yet: the size becomes what arrived, and the block
        // checks treat the rest as cut off.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    OsFile_Close(file);
    reader->size = done;

    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // The 12 bytes are the magic and the version; the length is tested before memcmp touches them.
    if (!wholeBlock(reader, 0, kRecordingHeaderLimit, &payload, &length) || length < 12 ||
        std::memcmp(payload, kMagic, 8) != 0) {
        RecordingReader_Clear(reader);
        fail(error, "not an open-qorvane recording (.oqr) or its header is damaged");
        return false;
    }
    if (readFixed(payload + 8, 4) != 1) {
        RecordingReader_Clear(reader);
        fail(error, "the recording has another format version");
        return false;
    }
    if (!decodeHeader(payload + 12, payload + length, header)) {
        RecordingReader_Clear(reader);
        fail(error, "the recording header is damaged");
        return false;
    }
    const size_t checkpointAt = 8 + static_cast<size_t>(length);
    if (!wholeBlock(reader, checkpointAt, kRecordingCheckpointLimit, &payload, &length) || length == 0) {
        RecordingReader_Clear(reader);
        fail(error, "the recording's checkpoint is missing or damaged");
        return false;
    }
    try {
        // The caller gets its own copy, which stays valid after the reader is cleared.
        checkpoint->assign(payload, payload + length);
    } catch (const std::bad_alloc&) {
        RecordingReader_Clear(reader);
        fail(error, "no memory for the recording");
        return false;
    }
    reader->position = checkpointAt + 8 + length;
    std::memcpy(reader->previousWords, header->words, sizeof reader->previousWords);
    reader->previousHashAfter = header->stateHash;
    reader->eventCount = 0;
    reader->runningHash = kRecordingHashBasis;
    succeed(error);
    return true;
}

// Answers "no end" for a recording that merely stops and "damaged" for one whose contents are
// wrong; the events returned before either remain usable. Up to the checksum test a failure leaves
// the position alone, so another call gives the same answer.
int RecordingFile_ReadEvent(RecordingReader* reader, RecordingEvent* event, std::string* error) {
    const unsigned long long count = reader->eventCount;
    const size_t left = reader->size - reader->position;
    auto result = [&](int code, const std::string& text) {
        if (error != nullptr) *error = text;
        return code;
    };
    if (left == 0) return result(kRecordingReadNoEnd, Log_Format("recording ends at event %llu (no clean end)", count));
    if (left < 8) {
        return result(kRecordingReadNoEnd,
                      Log_Format("recording ends at event %llu (no clean end, %u bytes of a cut-off block)", count,
                                 static_cast<unsigned>(left)));
    }
    const uint8_t* block = reader->bytes + reader->position;
    const uint32_t length = static_cast<uint32_t>(readFixed(block, 4));
    // Tested before the cut-off case, so an impossible length counts as damage and not as a
    // missing tail. Zero is impossible because a payload has at least its kind byte.
    if (length == 0 || length > kRecordingEventLimit) {
        return result(kRecordingReadDamaged,
                      Log_Format("recording damaged after event %llu (block length %u)", count, length));
    }
    // With 30 bytes left, 22 remain after the prefix, so a block of 40 was cut off.
    if (length > left - 8) {
        return result(kRecordingReadNoEnd,
                      Log_Format("recording ends at event %llu (no clean end, last block cut off)", count));
    }
    const uint8_t* payload = block + 8;
    if (RecordingCrc32_Update(0, payload, length) != static_cast<uint32_t>(readFixed(block + 4, 4))) {
        // A bad checksum in a block that ends exactly with the file is taken for an unfinished
        // last write; with more bytes behind it, it is damage.
        if (length == left - 8) {
            return result(kRecordingReadNoEnd,
                          Log_Format("recording ends at event %llu (no clean end, last block incomplete)", count));
        }
        return result(kRecordingReadDamaged, Log_Format("recording damaged after event %llu (checksum)", count));
    }
    reader->position += 8 + length;
    const uint8_t kindByte = payload[0];
    if ((kindByte & 0x7F) == kRecordingEnd) {
        // The length comes first, which keeps the fixed reads inside the payload. Count and
        // running hash reveal whole blocks that were lost, repeated or swapped, which the checksum
        // of each single block cannot show.
        if (length == kRecordingEndBytes && readFixed(payload + 1, 8) == count &&
            readFixed(payload + 9, 8) == reader->runningHash) {
            *event = RecordingEvent{};
            event->kind = kRecordingEnd;
            event->endCount = count;
            event->endRunningHash = reader->runningHash;
            event->hashAfter = readFixed(payload + 17, 8);
            event->endedEarly = static_cast<uint32_t>(readFixed(payload + 25, 4));
            succeed(error);
            return kRecordingReadEnd;
        }
        return result(kRecordingReadDamaged,
                      Log_Format("the End event after event %llu does not match the events before it", count));
    }
    const uint8_t kind = kindByte & 0x7F;
    if (kind < kRecordingCommand || kind > kRecordingSave) {
        return result(kRecordingReadDamaged,
                      Log_Format("unknown event kind %u after event %llu", static_cast<unsigned>(kindByte), count));
    }
    // Decoding goes into a local, so the caller's event stays untouched when the payload turns out
    // malformed.
    RecordingEvent decoded;
    if (!RecordingEvent_Decode(payload, length, reader->previousWords, reader->previousHashAfter, &decoded)) {
        return result(kRecordingReadDamaged, Log_Format("malformed event after event %llu", count));
    }
    *event = decoded;
    // The same steps as in RecordingFile_AppendEvent, after a successful decode: skipping one
    // would shift later deltas or make the End event's comparison fail.
    std::memcpy(reader->previousWords, decoded.words, sizeof reader->previousWords);
    reader->previousHashAfter = decoded.hashAfter;
    reader->eventCount += 1;
    reader->runningHash = foldHash(reader->runningHash, payload, length);
    succeed(error);
    return kRecordingReadEvent;
}
