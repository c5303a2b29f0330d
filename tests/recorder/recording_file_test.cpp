// The recording file: golden bytes of the encoders and of the blocks, a
// seeded round trip of every event kind, one table of damaged files with the
// reader's texts, the writer's refusals and a write that fails half-way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recorder/recording_file.h"
#include "tests/recorder/recorder_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixed fields are stored low byte first. The cast comes before the shift because a byte promoted
// to int would overflow at a shift by 24 from 0x80 on. The bounds are the caller's: four bytes
// must exist at `at`.
uint32_t Fixed32(const Bytes& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

uint64_t Fixed64(const Bytes& bytes, size_t at) { return Fixed32(bytes, at) | uint64_t{Fixed32(bytes, at + 4)} << 32; }

// Overwrites four bytes in place and does not grow the buffer, in contrast to
// RecordingBuffer_PutFixed, which appends.
void PutFixed32(Bytes* bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

RecordingHeader SampleHeader() {
    RecordingHeader header;
    header.buildId = "0.1 abc1234";
    header.buildConfig = "g++ 12 Debug";
    header.levelName = "canyon";
    header.startTime = "2026-12-15 15:40:00";
    header.assetFingerprint = 0x1122334455667788ull;
    header.assetFileCount = 321;
    header.seed = 0xDEADBEEF;
    header.pathingMode = 1;
    header.startMessages = 1;
    header.players = {{0, 1}, {3, 2}};
    // Word i starts at 1000 + i, so a word read into the wrong place shows, and the golden deltas
    // can be worked out by hand: word 5 is 1005.
    for (uint32_t i = 0; i < kRecorderStateWordCount; ++i) header.words[i] = 1000 + i;
    header.stateHash = 0xA5A5A5A55A5A5A5Aull;
    return header;
}

// Nine bytes with a zero among them, which code that treated the checkpoint as text would cut
// short. Its block takes 8 + 9 = 17 bytes in the file.
const Bytes kCheckpoint = {'p', 'c', 'k', 0, 1, 2, 3, 4, 5};

class RecordingFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.Make("recording")); }
    std::string PathOf(const std::string& name) const { return dir_.path() + "/" + name; }

    // A recording of `events` finished normally; its bytes.
    Bytes Write(const std::string& name, const RecordingHeader& header, const std::vector<RecordingEvent>& events,
                bool finish = true) {
        RecordingWriter writer;
        std::string error;
        EXPECT_TRUE(RecordingFile_Create(&writer, PathOf(name).c_str(), header, kCheckpoint.data(),
                                         kCheckpoint.size(), &error))
            << error;
        for (const RecordingEvent& event : events) EXPECT_TRUE(RecordingFile_AppendEvent(&writer, event, &error)) << error;
        if (finish) {
            // The End event repeats the last state hash: that of the last event, or the header's
            // when no event was written.
            const uint64_t last = events.empty() ? header.stateHash : events.back().hashAfter;
            EXPECT_TRUE(RecordingFile_Finish(&writer, last, 0, &error)) << error;
        } else {
            RecordingFile_Close(&writer);
        }
        // The file is read after Finish or Close, because events may wait in the writer's buffer
        // until then.
        return Recorder_ReadFileBytes(PathOf(name));
    }

    RecorderTempDir dir_;
};

RecordingEvent Step(const uint32_t* words, uint64_t before, uint64_t after) {
    RecordingEvent e;
    e.kind = kRecordingStep;
    std::memcpy(e.words, words, sizeof e.words);
    e.hashBefore = before;
    e.hashAfter = after;
    return e;
}

// Offset of the first event block (after the header and checkpoint blocks).
size_t FirstEventAt(const Bytes& bytes) {
    // A block is four bytes of length, four of checksum, then the payload, so the next block
    // starts 8 + length further on. The header block is at 0 and the checkpoint block follows it.
    const size_t header = 8 + Fixed32(bytes, 0);
    return header + 8 + Fixed32(bytes, header);
}

TEST(RecordingEncodingTest, VarintsZigzagAndChecksumAreTheStandardForms) {
    // Seven bits go into a byte, the lowest first, with bit 7 set while more follow: 300 is 2 x
    // 128 + 44, so 0x2C with bit 7 gives 0xAC and 0x02 ends it. A full 64-bit value needs nine
    // bytes of seven bits and a tenth for bit 63 alone.
    struct Row {
        uint64_t value;
        Bytes bytes;
    } rows[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Row& row : rows) {
        Bytes out;
        RecordingBuffer_PutVarint(&out, row.value);
        EXPECT_EQ(out, row.bytes) << row.value;
        const uint8_t* at = out.data();
        uint64_t back = 0;
        ASSERT_TRUE(RecordingReader_GetVarint(&at, out.data() + out.size(), &back));
        EXPECT_EQ(back, row.value);
        EXPECT_EQ(at, out.data() + out.size());
    }
    // Ten bytes whose last carries more than bit 63, eleven bytes, and a cut
    // varint are refused.
    const Bytes bad[] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
                         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
                         {0x80}};
    for (const Bytes& b : bad) {
        const uint8_t* at = b.data();
        uint64_t v = 0;
        EXPECT_FALSE(RecordingReader_GetVarint(&at, b.data() + b.size(), &v)) << b.size();
    }
    // Strings: the caller's limit, and a length past the end.
    Bytes s;
    // The string is written as its length, a varint, and its bytes: five bytes here. The limit of
    // 3 refuses it by its length, the end moved back by one because the last byte is missing. The
    // third call succeeds from the same `at`, so a refusal must leave the position where it was.
    RecordingBuffer_PutBytes(&s, "abcd", 4);
    std::string text;
    const uint8_t* at = s.data();
    EXPECT_FALSE(RecordingReader_GetString(&at, s.data() + s.size(), 3, &text));
    EXPECT_FALSE(RecordingReader_GetString(&at, s.data() + s.size() - 1, 4, &text));
    EXPECT_TRUE(RecordingReader_GetString(&at, s.data() + s.size(), 4, &text));
    EXPECT_EQ(text, "abcd");
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the well-known CRC-32 check value of the digits 1 to 9. A result passed back
    // in as the first argument goes on from there, so 4 + 5 bytes give the value of all nine.
    EXPECT_EQ(RecordingCrc32_Update(0, check, 9), 0xCBF43926u);
    EXPECT_EQ(RecordingCrc32_Update(0, check, 0), 0u);
    EXPECT_EQ(RecordingCrc32_Update(RecordingCrc32_Update(0, check, 4), check + 4, 5), 0xCBF43926u);
}

TEST_F(RecordingFileTest, GoldenBytesOfTheFirstEventsAndTheEnd) {
    const RecordingHeader header = SampleHeader();
    uint32_t words[kRecorderStateWordCount];
    std::memcpy(words, header.words, sizeof words);
    // The first event is coded against the header: words 0 and 1 up by one,
    // its hash before the header's hash.
    words[0] += 1;
    words[1] += 1;
    const RecordingEvent first = Step(words, header.stateHash, 0x0102030405060708ull);
    // A command: word 5 to 0xFFFFFFFF, a hash before of its own.
    RecordingEvent second = first;
    second.kind = kRecordingCommand;
    second.words[5] = 0xFFFFFFFF;
    second.hashBefore = 0x99;
    second.hashAfter = 0x98;
    second.command[0] = 0x3F0 << 8 | 1;
    second.command[1] = 2;
    second.command[2] = 3;
    second.command[3] = 4;
    // A save: word 5 from 0xFFFFFFFF to 0 is the delta +1, the varint 2.
    RecordingEvent third = second;
    third.kind = kRecordingSave;
    third.words[5] = 0;
    third.hashBefore = third.hashAfter;
    const Bytes bytes = Write("golden.oqr", header, {first, second, third});

    struct Block {
        Bytes head;     // length bytes and payload start
        size_t length;  // payload bytes
    };
    size_t at = FirstEventAt(bytes);
    auto payloadOf = [&](size_t blockAt) {
        return Bytes(bytes.begin() + blockAt + 8, bytes.begin() + blockAt + 8 + Fixed32(bytes, blockAt));
    };
    const Bytes firstPayload = payloadOf(at);
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4), (Bytes{0x0C, 0x00, 0x00, 0x00}));
    // 0x82 is kind 2 with bit 7, which says that the hash before equals the hash the recording
    // stood at and is not stored. Mask 0x03 names words 0 and 1, each with the delta +1, in zigzag
    // 2. The hash after follows, low byte first.
    EXPECT_EQ(firstPayload, (Bytes{0x82, 0x03, 0x02, 0x02, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(Fixed32(bytes, at + 4), RecordingCrc32_Update(0, firstPayload.data(), firstPayload.size()));
    at += 8 + firstPayload.size();
    // Command: kind 1 without bit 7, mask bit 5, the delta 0xFFFFFFFF - 1005
    // (= -1006, zigzag 2011), both hashes and the four command words.
    const Bytes secondPayload = payloadOf(at);
    // Words 0 and 1 are not in the mask, because this event is coded against the one before it and
    // not against the header. 2011 is 15 x 128 + 91, so the delta takes the bytes 0xDB 0x0F. The
    // lengths add up to 1 + 1 + 2 + 8 + 8 + 16 = 36.
    EXPECT_EQ(secondPayload, (Bytes{0x01, 0x20, 0xDB, 0x0F, 0x99, 0, 0, 0, 0, 0, 0, 0, 0x98, 0, 0, 0, 0, 0, 0, 0,
                                    0x01, 0xF0, 0x03, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
    at += 8 + secondPayload.size();
    const Bytes thirdPayload = payloadOf(at);
    // 0x83 is kind 3 with bit 7, so just the hash after is stored, and no command words follow.
    // Deltas are taken modulo 2^32, which is why going from 0xFFFFFFFF to 0 costs one byte.
    EXPECT_EQ(thirdPayload, (Bytes{0x83, 0x20, 0x02, 0x98, 0, 0, 0, 0, 0, 0, 0}));
    at += 8 + thirdPayload.size();
    // The End: kind 4, the count, FNV-1a over the three payloads, the final
    // hash and the flag; nothing after it.
    uint64_t running = kRecordingHashBasis;
    for (const Bytes* p : {&firstPayload, &secondPayload, &thirdPayload}) {
        // The hash covers the payloads alone, without the lengths and checksums, and runs on from
        // one event to the next, so a missing or swapped block changes it even if each block's own
        // checksum is right.
        for (uint8_t b : *p) running = (running ^ b) * kRecordingHashPrime;
    }
    // 29 = 1 + 8 + 8 + 8 + 4 bytes. After the 8 bytes of length and checksum the kind stands at 8,
    // the count at 9, the running hash at 17, the final hash at 25 and the flag at 33.
    ASSERT_EQ(bytes.size(), at + 8 + 29);
    EXPECT_EQ(Fixed32(bytes, at), 29u);
    EXPECT_EQ(bytes[at + 8], 4);
    EXPECT_EQ(Fixed64(bytes, at + 9), 3u);
    EXPECT_EQ(Fixed64(bytes, at + 17), running);
    EXPECT_EQ(Fixed64(bytes, at + 25), 0x98u);
    EXPECT_EQ(Fixed32(bytes, at + 33), 0u);
}

TEST_F(RecordingFileTest, AnEmptyRecordingEndsWithCountZeroTheBasisAndTheHeadersHash) {
    const RecordingHeader header = SampleHeader();
    const Bytes bytes = Write("empty.oqr", header, {});
    const size_t at = FirstEventAt(bytes);
    ASSERT_EQ(bytes.size(), at + 8 + 29);
    EXPECT_EQ(Fixed64(bytes, at + 9), 0u);
    EXPECT_EQ(Fixed64(bytes, at + 17), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fixed64(bytes, at + 25), header.stateHash);
    // The checkpoint block holds the checkpoint's bytes unchanged.
    const size_t checkpointAt = 8 + Fixed32(bytes, 0);
    EXPECT_EQ(Bytes(bytes.begin() + checkpointAt + 8, bytes.begin() + at), kCheckpoint);

    RecordingReader reader;
    RecordingHeader back;
    Bytes checkpoint;
    std::string error;
    // Open returns the header and the checkpoint and leaves the reader at the first event block,
    // so the first read below already meets the End.
    ASSERT_TRUE(RecordingFile_Open(&reader, PathOf("empty.oqr").c_str(), &back, &checkpoint, &error)) << error;
    EXPECT_EQ(back.buildId, header.buildId);
    EXPECT_EQ(back.buildConfig, header.buildConfig);
    EXPECT_EQ(back.levelName, header.levelName);
    EXPECT_EQ(back.startTime, header.startTime);
    EXPECT_EQ(back.assetFingerprint, header.assetFingerprint);
    EXPECT_EQ(back.assetFileCount, header.assetFileCount);
    EXPECT_EQ(back.seed, header.seed);
    EXPECT_EQ(back.pathingMode, header.pathingMode);
    EXPECT_EQ(back.startMessages, header.startMessages);
    EXPECT_EQ(back.players, header.players);
    EXPECT_EQ(0, std::memcmp(back.words, header.words, sizeof back.words));
    EXPECT_EQ(back.stateHash, header.stateHash);
    EXPECT_EQ(checkpoint, kCheckpoint);
    RecordingEvent end;
    EXPECT_EQ(RecordingFile_ReadEvent(&reader, &end, &error), kRecordingReadEnd) << error;
    EXPECT_EQ(end.kind, kRecordingEnd);
    EXPECT_EQ(end.endCount, 0u);
    EXPECT_EQ(end.endRunningHash, kRecordingHashBasis);
    EXPECT_EQ(end.hashAfter, header.stateHash);
    EXPECT_EQ(end.endedEarly, 0u);
}

// Random events of every kind: words that mostly stay, sometimes jump by any
// amount (wrap-around included), hashes equal to the previous one half of
// the time.
std::vector<RecordingEvent> RandomEvents(uint32_t seed, size_t count, const RecordingHeader& header) {
    // The output of mt19937_64 for a seed is fixed by the C++ standard, unlike that of the
    // library's distributions; plain remainders therefore give the same events on every platform.
    std::mt19937_64 random(seed);
    std::vector<RecordingEvent> events;
    // One event is carried through the loop and changed a little each time, since the writer codes
    // differences from the event before. It starts from the header's words and hash, which the
    // first event is coded against.
    RecordingEvent e;
    std::memcpy(e.words, header.words, sizeof e.words);
    e.hashAfter = header.stateHash;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t r = random();
        e.kind = static_cast<uint8_t>(1 + r % 3);
        e.words[0] += 1;
        e.words[1] += 1;
        // A word takes a new random value in one case of 16 and drops by up to 299 in another; in
        // the other 14 it stays and costs no delta.
        for (uint32_t w = 2; w < kRecorderStateWordCount; ++w) {
            const uint64_t pick = random() % 16;
            if (pick == 0) e.words[w] = static_cast<uint32_t>(random());
            if (pick == 1) e.words[w] -= static_cast<uint32_t>(random() % 300);
        }
        // The choice comes from bit 8 of r, apart from the remainder that picked the kind. An
        // equal hash takes the short form without a stored hash before, any other the long one.
        e.hashBefore = (r >> 8) % 2 == 0 ? e.hashAfter : random();
        e.hashAfter = random();
        for (uint32_t& c : e.command) c = static_cast<uint32_t>(random());
        // Command words are stored for commands alone. The round trip compares them for all kinds,
        // so it demands zeros from the reader for steps and saves, even right after a command.
        if (e.kind != kRecordingCommand) std::memset(e.command, 0, sizeof e.command);
        events.push_back(e);
    }
    return events;
}

TEST_F(RecordingFileTest, ASeededRoundTripOfAHundredThousandEventsOfEveryKind) {
    const RecordingHeader header = SampleHeader();
    const std::vector<RecordingEvent> events = RandomEvents(67, 100000, header);
    Write("round.oqr", header, events);
    RecordingReader reader;
    RecordingHeader back;
    Bytes checkpoint;
    std::string error;
    ASSERT_TRUE(RecordingFile_Open(&reader, PathOf("round.oqr").c_str(), &back, &checkpoint, &error)) << error;
    RecordingEvent e;
    size_t differences = 0;
    for (const RecordingEvent& expected : events) {
        ASSERT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadEvent) << error;
        differences += e.kind != expected.kind || std::memcmp(e.words, expected.words, sizeof e.words) != 0 ||
                       e.hashBefore != expected.hashBefore || e.hashAfter != expected.hashAfter ||
                       std::memcmp(e.command, expected.command, sizeof e.command) != 0;
    }
    EXPECT_EQ(differences, 0u);
    ASSERT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadEnd) << error;
    EXPECT_EQ(e.endCount, events.size());
    EXPECT_EQ(e.hashAfter, events.back().hashAfter);
}

// Re-seals the block at `at` with the right checksum after a change.
void Reseal(Bytes* bytes, size_t at) {
    // The length is read from the block itself, so a test that changes it must do so before this
    // call. The checksum covers the payload and not the length.
    const uint32_t length = Fixed32(*bytes, at);
    PutFixed32(bytes, at + 4, RecordingCrc32_Update(0, bytes->data() + at + 8, length));
}

// The offsets of the event blocks and of the End block.
std::vector<size_t> BlockStarts(const Bytes& bytes) {
    std::vector<size_t> starts;
    for (size_t at = FirstEventAt(bytes); at + 8 <= bytes.size(); at += 8 + Fixed32(bytes, at)) starts.push_back(at);
    return starts;
}

TEST_F(RecordingFileTest, DamagedFilesReadToTheirLastGoodEventWithTheirTexts) {
    const RecordingHeader header = SampleHeader();
    const std::vector<RecordingEvent> events = RandomEvents(5, 6, header);
    const Bytes good = Write("good.oqr", header, events);
    const std::vector<size_t> blocks = BlockStarts(good);  // six events, then the End
    ASSERT_EQ(blocks.size(), 7u);
    const size_t endAt = blocks[6];
    // The file cut after its checkpoint, then one event block of `payload`
    // followed by `zeros` zero bytes.
    auto FirstEventOnly = [&](Bytes* b, Bytes payload, size_t zeros) {
        // A step with bit 7 set needs 8 bytes for its hash after, a command the same 8 and 16 more
        // for its words. The zeros fill this part or miss it on purpose: 9 make a step one byte
        // too long, 8 + 12 leave a command one word short.
        payload.resize(payload.size() + zeros, 0);
        b->resize(blocks[0]);
        RecordingBuffer_PutFixed(b, payload.size(), 4);
        RecordingBuffer_PutFixed(b, RecordingCrc32_Update(0, payload.data(), payload.size()), 4);
        b->insert(b->end(), payload.begin(), payload.end());
    };
    struct Row {
        const char* name;
        std::function<void(Bytes*)> change;
        int result;
        uint64_t eventsRead;
        std::string text;
    };
    // A spoiled last block reads as a recording without a clean end, as a write that was cut off
    // leaves it; a wrong checksum with blocks behind it is damage. A block whose checksum is right
    // but whose content is wrong is damage even in last place. In both cases the events before it
    // are still delivered.
    const Row rows[] = {
        {"good", [](Bytes*) {}, kRecordingReadEnd, 6, ""},
        {"cut 3 bytes into a length", [&](Bytes* b) { b->resize(blocks[4] + 3); }, kRecordingReadNoEnd, 4,
         "recording ends at event 4 (no clean end, 3 bytes of a cut-off block)"},
        {"cut after a block", [&](Bytes* b) { b->resize(blocks[4]); }, kRecordingReadNoEnd, 4,
         "recording ends at event 4 (no clean end)"},
        {"flipped middle byte", [&](Bytes* b) { (*b)[blocks[2] + 10] ^= 0x10; }, kRecordingReadDamaged, 2,
         "recording damaged after event 2 (checksum)"},
        {"last block flipped", [&](Bytes* b) { (*b)[endAt + 20] ^= 1; }, kRecordingReadNoEnd, 6,
         "recording ends at event 6 (no clean end, last block incomplete)"},
        {"last block cut", [&](Bytes* b) { b->resize(endAt + 20); }, kRecordingReadNoEnd, 6,
         "recording ends at event 6 (no clean end, last block cut off)"},
        {"length 0", [&](Bytes* b) { PutFixed32(b, blocks[1], 0); }, kRecordingReadDamaged, 1,
         "recording damaged after event 1 (block length 0)"},
        {"length 257", [&](Bytes* b) { PutFixed32(b, blocks[1], 257); }, kRecordingReadDamaged, 1,
         "recording damaged after event 1 (block length 257)"},
        {"kind 5",
         [&](Bytes* b) {
             (*b)[blocks[3] + 8] = 5;
             // Without the new checksum the reader would stop at the checksum and not get to the
             // kind.
             Reseal(b, blocks[3]);
         },
         kRecordingReadDamaged, 3, "unknown event kind 5 after event 3"},
        // A step payload whose mask is 2^25 (four varint bytes).
        {"mask 2^25", [&](Bytes* b) { FirstEventOnly(b, {0x82, 0x80, 0x80, 0x80, 0x10}, 8); }, kRecordingReadDamaged, 0,
         "malformed event after event 0"},
        // A mask just below: 25 deltas would have to follow.
        {"mask 2^25 - 1 without its deltas", [&](Bytes* b) { FirstEventOnly(b, {0x82, 0xFF, 0xFF, 0xFF, 0x0F}, 8); },
         kRecordingReadDamaged, 0, "malformed event after event 0"},
        {"an 11-byte varint",
         [&](Bytes* b) {
             // Mask 0x01 announces one delta, for word 0, and its varint is too long. In the row
             // after this one the fifth byte 0x10 stands for 16 x 2^28 = 2^32, the first value
             // that 32 bits cannot hold.
             FirstEventOnly(b, {0x82, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 8);
         },
         kRecordingReadDamaged, 0, "malformed event after event 0"},
        {"a delta above 32 bits",
         [&](Bytes* b) { FirstEventOnly(b, {0x82, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10}, 8); },
         kRecordingReadDamaged, 0, "malformed event after event 0"},
        {"a step with a byte too many",
         [&](Bytes* b) { FirstEventOnly(b, {0x82, 0x00}, 9); },
         kRecordingReadDamaged, 0, "malformed event after event 0"},
        {"a command without its last word",
         [&](Bytes* b) { FirstEventOnly(b, {0x81, 0x00}, 8 + 12); },
         kRecordingReadDamaged, 0, "malformed event after event 0"},
        {"a bad End count",
         [&](Bytes* b) {
             (*b)[endAt + 9] ^= 1;
             Reseal(b, endAt);
         },
         kRecordingReadDamaged, 6, "the End event after event 6 does not match the events before it"},
        {"a bad End running hash",
         [&](Bytes* b) {
             (*b)[endAt + 17] ^= 1;
             Reseal(b, endAt);
         },
         kRecordingReadDamaged, 6, "the End event after event 6 does not match the events before it"},
        {"an End too short",
         [&](Bytes* b) {
             b->resize(endAt + 8 + 28);
             // The length goes in first, because Reseal reads it to know how many bytes to sum.
             // The 28 bytes lack the last byte of the flag.
             PutFixed32(b, endAt, 28);
             Reseal(b, endAt);
         },
         kRecordingReadDamaged, 6, "the End event after event 6 does not match the events before it"},
        {"bytes after a valid End", [&](Bytes* b) { b->insert(b->end(), {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         kRecordingReadEnd, 6, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = good;
        row.change(&bytes);
        const std::string path = PathOf(std::string(row.name) + ".oqr");
        Recorder_WriteFileBytes(path, bytes);
        RecordingReader reader;
        RecordingHeader back;
        Bytes checkpoint;
        std::string error;
        ASSERT_TRUE(RecordingFile_Open(&reader, path.c_str(), &back, &checkpoint, &error)) << error;
        RecordingEvent e;
        int result = kRecordingReadEvent;
        uint64_t read = 0;
        while ((result = RecordingFile_ReadEvent(&reader, &e, &error)) == kRecordingReadEvent) {
            EXPECT_EQ(e.hashAfter, events[read].hashAfter);
            read += 1;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(read, row.eventsRead);
        EXPECT_EQ(error, row.text);
    }
}

TEST_F(RecordingFileTest, HeadersAndFilesTheReaderRefuses) {
    const RecordingHeader header = SampleHeader();
    const Bytes good = Write("good.oqr", header, {});
    const size_t headerLength = Fixed32(good, 0);
    const size_t checkpointAt = 8 + headerLength;
    // A header block with 9 player pairs, as no writer makes it.
    auto withPlayers = [&](uint32_t count) {
        Bytes payload;
        RecordingHeader h = header;
        h.players.assign(count, {1, 2});
        // In the file the eight magic bytes are at 8, the version at 16 and the length of the
        // build id at 20, behind the block's length and checksum. Rows below change the bytes at
        // those offsets.
        payload.insert(payload.end(), {'O', 'Q', 'R', 'E', 'C', '1', 0, 0});
        RecordingBuffer_PutFixed(&payload, 1, 4);
        for (const std::string* s : {&h.buildId, &h.buildConfig, &h.levelName, &h.startTime}) {
            RecordingBuffer_PutBytes(&payload, s->data(), s->size());
        }
        RecordingBuffer_PutFixed(&payload, h.assetFingerprint, 8);
        RecordingBuffer_PutVarint(&payload, h.assetFileCount);
        RecordingBuffer_PutFixed(&payload, h.seed, 4);
        RecordingBuffer_PutVarint(&payload, h.pathingMode);
        RecordingBuffer_PutVarint(&payload, h.startMessages);
        RecordingBuffer_PutVarint(&payload, count);
        for (const auto& [id, faction] : h.players) {
            RecordingBuffer_PutVarint(&payload, id);
            RecordingBuffer_PutVarint(&payload, faction);
        }
        for (uint32_t w : h.words) RecordingBuffer_PutFixed(&payload, w, 4);
        RecordingBuffer_PutFixed(&payload, h.stateHash, 8);
        Bytes b;
        RecordingBuffer_PutFixed(&b, payload.size(), 4);
        RecordingBuffer_PutFixed(&b, RecordingCrc32_Update(0, payload.data(), payload.size()), 4);
        b.insert(b.end(), payload.begin(), payload.end());
        b.insert(b.end(), good.begin() + checkpointAt, good.end());
        return b;
    };
    // The first text covers what fails before the block is known to be a recording's header:
    // length, checksum, magic. The second is for a header that passes these but whose fields do
    // not parse.
    const std::string notOurs = "not an open-qorvane recording (.oqr) or its header is damaged";
    const std::string damaged = "the recording header is damaged";
    const std::string checkpoint = "the recording's checkpoint is missing or damaged";
    const std::string sizeText = "the recording is empty or larger than 2 GB";
    struct Row {
        const char* name;
        std::function<Bytes()> make;
        std::string text;
    };
    const Row rows[] = {
        {"15 bytes", [&] { return Bytes(good.begin(), good.begin() + 15); }, sizeText},
        {"8 players", [&] { return withPlayers(8); }, ""},
        {"9 player pairs", [&] { return withPlayers(9); }, damaged},
        {"wrong magic",
         [&] {
             Bytes b = good;
             b[8] = 'X';
             // The new checksum leaves the magic as the one thing wrong; the row after this one
             // skips it and fails on the checksum itself.
             Reseal(&b, 0);
             return b;
         },
         notOurs},
        {"header checksum",
         [&] {
             Bytes b = good;
             b[20] ^= 1;
             return b;
         },
         notOurs},
        {"header length 4097",
         [&] {
             Bytes b = good;
             PutFixed32(&b, 0, 4097);
             return b;
         },
         notOurs},
        {"version 2",
         [&] {
             Bytes b = good;
             b[16] = 2;
             Reseal(&b, 0);
             return b;
         },
         "the recording has another format version"},
        {"a string over its limit",
         [&] {
             Bytes b = good;
             b[20] = 0xFF;  // the build id's length byte: a varint that runs on
             Reseal(&b, 0);
             return b;
         },
         damaged},
        {"a byte after the state hash",
         [&] {
             Bytes b(good.begin(), good.begin() + checkpointAt);
             b.push_back(0);
             PutFixed32(&b, 0, static_cast<uint32_t>(headerLength + 1));
             Reseal(&b, 0);
             b.insert(b.end(), good.begin() + checkpointAt, good.end());
             return b;
         },
         damaged},
        {"no checkpoint", [&] { return Bytes(good.begin(), good.begin() + checkpointAt + 4); }, checkpoint},
        {"checkpoint cut", [&] { return Bytes(good.begin(), good.begin() + checkpointAt + 12); }, checkpoint},
        {"checkpoint checksum",
         [&] {
             Bytes b = good;
             // The two rows above cut the file inside the block's first 8 bytes and after 4 of the
             // 9 checkpoint bytes; here the length is right and a payload byte is wrong.
             b[checkpointAt + 9] ^= 1;
             return b;
         },
         checkpoint},
        {"checkpoint of length 0",
         [&] {
             Bytes b(good.begin(), good.begin() + checkpointAt);
             // Eight zero bytes are a length of 0 and a checksum of 0. That checksum is right,
             // since the CRC of no bytes is 0, so the length alone is refused.
             RecordingBuffer_PutFixed(&b, 0, 8);
             return b;
         },
         checkpoint},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = PathOf(std::string(row.name) + ".oqr");
        Recorder_WriteFileBytes(path, row.make());
        RecordingReader reader;
        RecordingHeader back;
        Bytes bytes;
        // The initial text shows that a successful Open clears the error: the row with eight
        // players expects an empty one.
        std::string error = "untouched";
        const bool opened = RecordingFile_Open(&reader, path.c_str(), &back, &bytes, &error);
        EXPECT_EQ(opened, row.text.empty());
        EXPECT_EQ(error, row.text);
    }
    // Missing, and above 2 GiB (a sparse file).
    RecordingReader reader;
    RecordingHeader back;
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(RecordingFile_Open(&reader, PathOf("missing.oqr").c_str(), &back, &bytes, &error));
    EXPECT_EQ(error, "the recording cannot be opened");
    const std::string big = PathOf("big.oqr");
    Recorder_WriteFileBytes(big, good);
    // One byte above 2 GiB. The front of the file is still a good recording, so the size alone can
    // be the reason.
    std::filesystem::resize_file(big, 0x80000001ull);
    EXPECT_FALSE(RecordingFile_Open(&reader, big.c_str(), &back, &bytes, &error));
    EXPECT_EQ(error, sizeText);
}

TEST_F(RecordingFileTest, TheWriterRefusesWhatNoReaderWouldTake) {
    const RecordingHeader header = SampleHeader();
    std::string error;
    // A file that exists is left untouched.
    const std::string existing = PathOf("existing.oqr");
    Recorder_WriteFileBytes(existing, {'k', 'e', 'e', 'p'});
    {
        RecordingWriter writer;
        EXPECT_FALSE(RecordingFile_Create(&writer, existing.c_str(), header, kCheckpoint.data(), kCheckpoint.size(),
                                          &error));
        EXPECT_EQ(error, "the recording file exists already");
    }
    EXPECT_EQ(Recorder_ReadFileBytes(existing), (Bytes{'k', 'e', 'e', 'p'}));
    struct Row {
        const char* name;
        RecordingHeader header;
        size_t checkpointBytes;
        std::string text;
    };
    RecordingHeader nine = header;
    nine.players.assign(9, {0, 1});
    RecordingHeader longName = header;
    longName.levelName.assign(257, 'x');
    RecordingHeader longTime = header;
    longTime.startTime.assign(65, '1');
    const Row rows[] = {
        {"9 player pairs", nine, kCheckpoint.size(), "the recording header is too large"},
        {"a level name of 257 bytes", longName, kCheckpoint.size(), "the recording header is too large"},
        {"a start time of 65 bytes", longTime, kCheckpoint.size(), "the recording header is too large"},
        {"an empty checkpoint", header, 0, "the checkpoint is empty or too large"},
        {"a checkpoint above 256 MiB", header, kRecordingCheckpointLimit + 1ull, "the checkpoint is empty or too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWriter writer;
        // The large size in the last row has just nine bytes behind it, so Create must judge the
        // size before it reads the checkpoint.
        EXPECT_FALSE(RecordingFile_Create(&writer, PathOf(std::string(row.name) + ".oqr").c_str(), row.header,
                                          kCheckpoint.data(), row.checkpointBytes, &error));
        EXPECT_EQ(error, row.text);
        EXPECT_EQ(writer.file, 0u);
    }
    // A folder that does not exist; an open writer; appends without a file
    // or with kind 0 or 4.
    RecordingWriter writer;
    EXPECT_FALSE(RecordingFile_Create(&writer, PathOf("no/such.oqr").c_str(), header, kCheckpoint.data(),
                                      kCheckpoint.size(), &error));
    EXPECT_EQ(error, "the recording file cannot be created");
    RecordingEvent e;
    e.kind = kRecordingStep;
    EXPECT_FALSE(RecordingFile_AppendEvent(&writer, e, &error));
    EXPECT_EQ(error, "the recording is not open");
    EXPECT_FALSE(RecordingFile_Finish(&writer, 0, 0, &error));
    EXPECT_EQ(error, "the recording is not open");
    ASSERT_TRUE(RecordingFile_Create(&writer, PathOf("open.oqr").c_str(), header, kCheckpoint.data(),
                                     kCheckpoint.size(), &error));
    EXPECT_FALSE(RecordingFile_Create(&writer, PathOf("second.oqr").c_str(), header, kCheckpoint.data(),
                                      kCheckpoint.size(), &error));
    EXPECT_EQ(error, "a recording is already open");
    // Kind 4 is the End, which Finish writes itself, and 0x82 is a step with the bit that the
    // encoder sets in the file; a caller passes the bare kind.
    for (uint8_t kind : {0, 4, 0x82}) {
        e.kind = kind;
        EXPECT_FALSE(RecordingFile_AppendEvent(&writer, e, &error));
        EXPECT_EQ(error, "invalid event kind");
    }
    EXPECT_EQ(writer.eventCount, 0u);
}

TEST_F(RecordingFileTest, ClosingWithoutAnEndKeepsTheBufferedCommandsAndReadsAsNoCleanEnd) {
    const RecordingHeader header = SampleHeader();
    std::vector<RecordingEvent> events = RandomEvents(9, 4, header);
    // The kinds are set by hand because the order matters: a step is written out together with
    // what is buffered, a command waits. With the step third and the command last, one command is
    // left in the buffer for Close to write.
    events[2].kind = kRecordingStep;
    events[3].kind = kRecordingCommand;  // only buffered until the close
    Write("closed.oqr", header, events, false);
    RecordingReader reader;
    RecordingHeader back;
    Bytes checkpoint;
    std::string error;
    ASSERT_TRUE(RecordingFile_Open(&reader, PathOf("closed.oqr").c_str(), &back, &checkpoint, &error));
    RecordingEvent e;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadEvent) << error;
    EXPECT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadNoEnd);
    EXPECT_EQ(error, "recording ends at event 4 (no clean end)");
}

// A file-size limit in a child process makes a step's write fail half-way:
// the written front leaves the buffer, the rest stays, and once the limit is
// lifted the finish writes it with the End event that says "ended early".
TEST_F(RecordingFileTest, AFailingWriteKeepsTheRestBufferedAndFinishesWithTheEndedEarlyFlag) {
    const RecordingHeader header = SampleHeader();
    const std::vector<RecordingEvent> events = RandomEvents(11, 40, header);
    const std::string path = PathOf("limited.oqr");
    // The limit holds for a whole process, so it is set in a child, and the exit code brings the
    // verdict back. Codes 10 to 16 name the check that failed, 100 and up give the index of the
    // event whose append failed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process; ignored, it lets the write over the limit return
        // an error, which the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        RecordingWriter writer;
        std::string error;
        if (!RecordingFile_Create(&writer, path.c_str(), header, kCheckpoint.data(), kCheckpoint.size(), &error)) {
            // _exit skips destructors and exit handlers, so the child neither removes the folder
            // that the parent still needs nor runs the test framework's end.
            _exit(10);
        }
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t old = limit.rlim_cur;
        // The header and the checkpoint are written by now, so 200 bytes are left for events. Just
        // the soft limit changes; it can be raised again up to the hard limit, which the finish
        // depends on.
        limit.rlim_cur = writer.bytesWritten + 200;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        const uint64_t allowed = limit.rlim_cur;
        size_t failedAt = events.size();
        for (size_t i = 0; i < events.size(); ++i) {
            if (!RecordingFile_AppendEvent(&writer, events[i], &error)) {
                if (error != "writing the recording failed (disk full?)") _exit(12);
                // The limit was reached inside this write: what went out left
                // the buffer, the rest is still there.
                if (writer.bytesWritten != allowed) _exit(13);
                failedAt = i;
                break;
            }
        }
        if (failedAt == events.size() || writer.buffer.empty()) _exit(14);
        limit.rlim_cur = old;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(15);
        // The rest of the event whose append failed is still in the buffer, and Finish writes it
        // out; the final hash is therefore that event's and not the one before. The 1 sets the
        // flag.
        if (!RecordingFile_Finish(&writer, events[failedAt].hashAfter, 1, &error)) _exit(16);
        // An exit status has eight bits; with 40 events the highest code is 139.
        _exit(static_cast<int>(100 + failedAt));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_GE(code, 100) << code;
    const size_t failedAt = static_cast<size_t>(code - 100);
    RecordingReader reader;
    RecordingHeader back;
    Bytes checkpoint;
    std::string error;
    ASSERT_TRUE(RecordingFile_Open(&reader, path.c_str(), &back, &checkpoint, &error)) << error;
    RecordingEvent e;
    // The loop includes failedAt: that event must be whole in the file, its front written before
    // the limit and its rest by Finish.
    for (size_t i = 0; i <= failedAt; ++i) {
        ASSERT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadEvent) << i << ' ' << error;
        EXPECT_EQ(e.hashAfter, events[i].hashAfter);
    }
    ASSERT_EQ(RecordingFile_ReadEvent(&reader, &e, &error), kRecordingReadEnd) << error;
    EXPECT_EQ(e.endCount, failedAt + 1);
    EXPECT_EQ(e.endedEarly, 1u);
}

}  // namespace
