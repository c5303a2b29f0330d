// Positional and looping sound: the listener matrix, the two channel volumes
// of a world sound, the looping-sound pass over a recording fake driver, and
// the loader of .sam files.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "audio/positional.h"
#include "audio_support.h"
#include "core/errors.h"
#include "core/files.h"
#include "data/package.h"
#include "tests/fixtures/package_file.h"

namespace {

// Checks how a listener pose and a sound's position turn into two channel volumes, and how rows of
// looping sounds turn those volumes into driver calls. The fixtures stack: one saves and restores
// the shared volume and driver globals, the next adds a row table and fakes that log their calls
// as text, and one test puts the real driver back to read mixed output. Volumes are written to a
// row first, and voices start, change or stop when the update pass runs, so tests arrange, update,
// then read the log. A last fixture loads samples by path from a scratch directory.
constexpr double kQ28 = 268435456.0;

// A full turn is 65536 units, and the mask drops whole turns first: 0x4000 gives pi / 2 and
// 0x14000 gives the same.
double Radians(uint32_t angle) { return (angle & 0xFFFF) * 2.0 * M_PI / 65536.0; }

class PositionalTest : public AudioTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so the saved copies hold the state it leaves behind.
        // TearDown undoes this in reverse and restores them before the base fixture is taken down.
        AudioTest::SetUp();
        savedVolumes_ = SoundVolumes;
        savedDriver_ = SoundDriverTable;
        // 0x8000 is full scale. A sound's volume is multiplied by this word and shifted right by
        // 15, so here it passes through unchanged.
        SoundEffectsVolume = 0x8000;
        SoundReverseStereo = 0;
        // FromListener assumes this pose, the origin with both angles 0. A test that moves the
        // listener cannot use it for positions.
        PositionalSound_SetListener(0, 0, 0, 0, 0);
    }
    void TearDown() override {
        SoundVolumes = savedVolumes_;
        SoundDriverTable = savedDriver_;
        AudioTest::TearDown();
    }
    SoundVolumeGlobals savedVolumes_{};
    SoundDriverSlotTable savedDriver_{};
};

TEST_F(PositionalTest, EffectsVolumeAndReverseStereoAreTheSoundVolumesWords) {
    SoundEffectsVolume = 0x1234;
    SoundReverseStereo = 0xFFFFFFFF;
    EXPECT_EQ(SoundVolumes.effects, 0x1234u);
    EXPECT_EQ(SoundVolumes.reverseStereoMask, 0xFFFFFFFFu);
    // Equal values could also come from two copies kept in step. Equal addresses prove that the
    // name is the struct's own word, so restoring SoundVolumes restores it too.
    EXPECT_EQ(&SoundEffectsVolume, &SoundVolumes.effects);
}

TEST_F(PositionalTest, ListenerMatrixFollowsTheCamerasClosedFormRows) {
    struct Case {
        // Coordinates run z, y, x, the order SetListener takes them, while FixedVector is filled
        // x, y, z. The second case therefore stands at x 300, y -200, z 100.
        uint32_t pitch, yaw;
        int32_t z, y, x;
    } cases[] = {{0, 0, 0, 0, 0},          {0x1000, 0x2000, 100, -200, 300}, {0xF000, 0x4000, -5, 7, 11},
                 {0x3000, 0xC123, 0, 0, 0}, {0x2345, 0x8000, 4000, 0, -9000}, {0xE000, 0x6789, -1, -1, -1}};
    for (const Case& c : cases) {
        PositionalSound_SetListener(c.pitch, c.yaw, c.z, c.y, c.x);
        const double sy = std::sin(Radians(c.yaw)), cy = std::cos(Radians(c.yaw));
        const double sp = std::sin(Radians(c.pitch)), cp = std::cos(Radians(c.pitch));
        // Each row is one listener axis in world coordinates. With both angles 0 the rows are (0,
        // -1, 0), (0, 0, -1) and (1, 0, 0), so the world offset (1000, -500, 250) used below
        // becomes (500, -250, 1000).
        const double rows[9] = {sy, -cy, 0, cy * sp, sy * sp, -cp, cp * cy, cp * sy, sp};
        for (int i = 0; i < 9; ++i) {
            // Matrix entries are integers with 28 fraction bits, so 0x10000000 stands for 1.0 and
            // the division brings them to the scale of the sines.
            EXPECT_NEAR(SoundListenerMatrix.m[i] / kQ28, rows[i], 1e-6) << "pitch " << c.pitch << " yaw " << c.yaw << " m" << i;
        }
        // A world point goes to R (p - listener).
        const double p[3] = {c.x + 1000.0, c.y - 500.0, c.z + 250.0};
        FixedVector world{c.x + 1000, c.y - 500, c.z + 250};
        FixedVector v;
        FixedMath_TransformPoint(&v, &world, &SoundListenerMatrix);
        // The listener's position cancels out, leaving the same offset in each case. A wrong
        // translation in the code under test would shift the result far beyond the tolerance of 2.
        const double d[3] = {p[0] - c.x, p[1] - c.y, p[2] - c.z};
        const int32_t out[3] = {v.x, v.y, v.z};
        for (int r = 0; r < 3; ++r) {
            const double expected = rows[3 * r] * d[0] + rows[3 * r + 1] * d[1] + rows[3 * r + 2] * d[2];
            EXPECT_NEAR(out[r], expected, 2.0) << "row " << r;
        }
    }
}

// The listener at the origin with pitch and yaw 0 looks along world +x; its
// x axis is world -y, so listener space (x, y, z) is world (-y, -z, x).
FixedVector FromListener(int32_t lx, int32_t lz) { return {lz, -lx, 0}; }

TEST_F(PositionalTest, ComputeGivesTwoChannelVolumes) {
    // Loudness falls with the cosine of a quarter turn scaled by distance / range. At 500 of 1000
    // the angle is 45 degrees, so 0x6000 becomes about 17378. At 999 of 1000 only about 50 of
    // 0x8000 is left, under the threshold that 256 fails and 257 passes. The cut to 0x8000 comes
    // after the fall-off: 0x12000 at 500 is still about 52133 and is cut.
    struct Case {
        const char* name;
        uint32_t range, volume;
        FixedVector position;
        uint32_t reverse;
        bool audible;
        double first, second;  // expected, within 2
    } cases[] = {
        {"distance 0", 1000, 0x8000, FromListener(0, 0), 0, true, 0x8000, 0x8000},
        {"distance range - 1", 1000, 0x8000, FromListener(0, 999), 0, false, 0, 0},
        {"range 0", 0, 0x8000, FromListener(0, 0), 0, false, 0, 0},
        {"straight ahead", 1000, 0x6000, FromListener(0, 500), 0, true, 0x6000 * M_SQRT1_2, 0x6000 * M_SQRT1_2},
        {"straight behind", 1000, 0x6000, FromListener(0, -500), 0, true, 0x6000 * M_SQRT1_2, 0x6000 * M_SQRT1_2},
        // Heading 0x4000 (+x): the first (right) channel is lowered to 0, heard on the left.
        {"heading 0x4000", 1000, 0x8000, FromListener(500, 0), 0, true, 0, 0x8000 * M_SQRT1_2},
        {"heading 0x4000 reversed", 1000, 0x8000, FromListener(500, 0), 0xFFFFFFFF, true, 0x8000 * M_SQRT1_2, 0},
        {"heading 0xC000", 1000, 0x8000, FromListener(-500, 0), 0, true, 0x8000 * M_SQRT1_2, 0},
        // Heading 0x2000: far = g cos^2(45 degrees) = g / 2 on the first channel;
        // d = 424 (integer root of 180,000) gives the fall-off angle 6946.
        {"heading 0x2000", 1000, 0x8000, FromListener(300, 300), 0, true, 0x8000 * std::cos(Radians(6946)) / 2,
         0x8000 * std::cos(Radians(6946))},
        {"cut at 0x8000", 1000, 0xFFFF, FromListener(0, 0), 0, true, 0x8000, 0x8000},
        {"cut one side", 1000, 0x12000, FromListener(500, 0), 0, true, 0, 0x8000},
        {"g of 256 is too quiet", 1000, 256, FromListener(0, 0), 0, false, 0, 0},
        {"g of 257 plays", 1000, 257, FromListener(0, 0), 0, true, 257, 257},
    };
    for (const Case& c : cases) {
        SoundReverseStereo = c.reverse;
        // The odd starting values make a channel that is never written miss its expected volume by
        // far, even where that volume is 0.
        uint32_t first = 0xDEAD, second = 0xBEEF;
        EXPECT_EQ(PositionalSound_Compute(c.range, c.volume, &c.position, &first, &second), c.audible) << c.name;
        if (c.audible) {
            EXPECT_NEAR(first, c.first, 2.0) << c.name;
            EXPECT_NEAR(second, c.second, 2.0) << c.name;
        }
    }
    // Every audible result stays within 256 < g <= 0x8000 on the near channel.
    for (int32_t d = 0; d < 1000; d += 37) {
        uint32_t first = 0, second = 0;
        FixedVector p = FromListener(d / 2, d);
        if (PositionalSound_Compute(1000, 0x8000, &p, &first, &second)) {
            EXPECT_GT(std::max(first, second), 256u) << d;
            EXPECT_LE(std::max(first, second), 0x8000u) << d;
        }
    }
}

// A fake driver that records its calls.
std::vector<std::string> calls;
uint64_t nextSample;
uint64_t nextVoice;
bool refusePlay;
uint32_t failLoad;

// Lower case without prefix or padding, so 0x1000 reads "1000" and 0 reads "0". The expected logs
// are compared as exact strings and depend on this form.
std::string Hex(uint64_t v) {
    char text[32];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// The fakes capture nothing and keep their state in the variables above, which outlive a test.
// Resetting them here makes the first sample of a test 0x1000 and its first voice 0x500, two
// ranges that are easy to tell apart in a log.
void InstallRecordingDriver() {
    calls.clear();
    nextSample = 0x1000;
    nextVoice = 0x500;
    refusePlay = false;
    failLoad = 0;
    SoundDriverTable.LoadSample = [](const void*, uint32_t size, uint64_t* handle) -> uint32_t {
        // Logged before the failure check, so a refused load still shows up. On failure the handle
        // is not written and no sample number is used up.
        calls.push_back("load " + std::to_string(size));
        if (failLoad != 0) return failLoad;
        *handle = nextSample++;
        return 0;
    };
    SoundDriverTable.ReleaseSample = [](uint64_t sample) { calls.push_back("release " + Hex(sample)); };
    SoundDriverTable.Play = [](uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
        // The suffix shows whether the caller asked for the voice back. The one-shot expectations
        // below lack it, which pins that PositionalSound_Play passes no voice pointer.
        calls.push_back("play " + Hex(first) + " " + Hex(second) + " " + Hex(sample) + (voice ? " voice" : ""));
        return true;
    };
    SoundDriverTable.PlayLooped = [](uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
        // A refused start is logged as well, writes voice 0 and does not advance nextVoice. The
        // row therefore still counts as stopped, and the next start that succeeds gets the next
        // number in sequence.
        calls.push_back("loop " + Hex(first) + " " + Hex(second) + " " + Hex(sample));
        *voice = refusePlay ? 0 : nextVoice++;
        return !refusePlay;
    };
    SoundDriverTable.SetVolume = [](uint32_t first, uint32_t second, uint64_t voice) {
        calls.push_back("volume " + Hex(first) + " " + Hex(second) + " " + Hex(voice));
    };
    SoundDriverTable.StopVoice = [](uint64_t voice) { calls.push_back("stop " + Hex(voice)); };
}

class LoopingSoundTest : public PositionalTest {
protected:
    void SetUp() override {
        PositionalTest::SetUp();
        uint32_t error = 0;
        // A failure here leaves SetUp, and gtest then skips the test body, so no test walks a null
        // table.
        ASSERT_TRUE(LoopingSounds_AllocateTable(&error));
        InstallRecordingDriver();
    }
    void TearDown() override {
        // The table belongs to the test. Clearing the pointer after the free keeps a later test
        // from reaching the old rows.
        ArenaHooks.Free(LoopingSoundTable);
        LoopingSoundTable = nullptr;
        PositionalTest::TearDown();
    }
};

TEST_F(LoopingSoundTest, UpdateStartsAdjustsAndStopsVoicesByTheRowsVolumes) {
    LoopingSoundRow* rows[4];
    for (LoopingSoundRow*& row : rows) row = LoopingSound_Create("x", 1);
    for (int i = 0; i < 4; ++i) {
        // Rows are handed out from the lowest index, and the sample numbers follow them. That is
        // how the logs below are read: sample 1002 belongs to row 2.
        ASSERT_EQ(rows[i], &LoopingSoundTable[i]);
        EXPECT_EQ(rows[i]->sample, 0x1000u + i);
    }
    // The steps share the rows and build on each other, so their order matters. Row 2 keeps the
    // volumes 0 and 0x300 from the second step, which is why "volume 0 300 501" appears in the
    // third and fourth although neither touches it.
    struct Step {
        const char* name;
        void (*arrange)(LoopingSoundRow** rows);
        std::vector<std::string> calls;
        uint64_t voices[4];
    } steps[] = {
        {"all silent: nothing", [](LoopingSoundRow**) {}, {}, {0, 0, 0, 0}},
        {"audible rows start looping",
         [](LoopingSoundRow** r) {
             r[0]->firstVolume = 0x100;
             r[0]->secondVolume = 0x200;
             r[2]->firstVolume = 0;  // heading 0x4000: only the second channel
             r[2]->secondVolume = 0x300;
         },
         {"loop 100 200 1000", "loop 0 300 1002"},
         {0x500, 0, 0x501, 0}},
        {"playing rows get their new volumes, a refused start retries",
         [](LoopingSoundRow** r) {
             r[0]->firstVolume = 0x8000;
             r[3]->firstVolume = 0x10;
             refusePlay = true;
         },
         {"volume 8000 200 500", "volume 0 300 501", "loop 10 0 1003"},
         {0x500, 0, 0x501, 0}},
        {"silent playing rows stop; the refused one starts now",
         [](LoopingSoundRow** r) {
             refusePlay = false;
             // A voice stops when both volumes are 0; row 2, with one channel at 0, plays on. Row
             // 3 still holds 0x10 from the step before and now gets voice 0x502, because the
             // refusal used up no number.
             r[0]->firstVolume = r[0]->secondVolume = 0;
         },
         {"stop 500", "volume 0 300 501", "loop 10 0 1003"},
         {0, 0, 0x501, 0x502}},
        {"mute all stops every voice", [](LoopingSoundRow**) { LoopingSounds_MuteAll(); }, {"stop 501", "stop 502"},
         {0, 0, 0, 0}},
    };
    for (const Step& step : steps) {
        calls.clear();
        step.arrange(rows);
        LoopingSounds_Update();
        EXPECT_EQ(calls, step.calls) << step.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i]->voice, step.voices[i]) << step.name << " row " << i;
    }
}

TEST_F(LoopingSoundTest, The257thLoopIsRefusedAndItsSampleReleased) {
    for (uint32_t i = 0; i < kLoopingSoundRows; ++i) ASSERT_NE(LoopingSound_Create("abc", 3), nullptr) << i;
    calls.clear();
    EXPECT_EQ(LoopingSound_Create("abc", 3), nullptr);
    // The sample is loaded before the lack of a free row is noticed, so the refusal has to give it
    // back or it would leak. Handles 0x1000 to 0x10FF sit in the 256 rows, and the extra one is
    // 0x1100.
    EXPECT_EQ(calls, (std::vector<std::string>{"load 3", "release " + Hex(0x1000 + 256)}));
    // A failed load takes no row and releases nothing.
    LoopingSound_Destroy(&LoopingSoundTable[7]);
    calls.clear();
    failLoad = 74;
    // Row 7 is free at this point, so the null result can come only from the failed load. The last
    // create must then get exactly row 7, which proves that the failure did not take it.
    EXPECT_EQ(LoopingSound_Create("abc", 3), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"load 3"}));
    failLoad = 0;
    EXPECT_EQ(LoopingSound_Create("abc", 3), &LoopingSoundTable[7]);
}

TEST_F(LoopingSoundTest, DestroyReleasesAndFreesTheRow) {
    LoopingSoundRow* row = LoopingSound_Create("x", 1);
    row->firstVolume = 5;
    // This pass gives the row a voice, so the row is destroyed while playing.
    LoopingSounds_Update();
    calls.clear();
    LoopingSound_Destroy(row);
    // No "stop" is logged: destroying a row relies on the driver's release to end the voice. A
    // driver whose release left voices running would break this.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 1000"}));
    EXPECT_EQ(row->sample, 0u);
    EXPECT_EQ(row->voice, 0u);
    EXPECT_EQ(row->firstVolume, 0u);
    LoopingSound_Destroy(nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(LoopingSoundTest, PositionalVolumesAreScaledByTheEffectsVolume) {
    LoopingSoundRow* row = LoopingSound_Create("x", 1);
    const FixedVector here = FromListener(0, 0);
    const FixedVector side = FromListener(500, 0);
    const FixedVector far = FromListener(0, 5000);
    const uint64_t sample = 0x4321;
    calls.clear();
    PositionalSound_Play(1000, 0x8000, &here, &sample);
    SoundEffectsVolume = 0x4000;
    // Half effects volume turns 0x8000 into 0x4000, and 45 degrees of fall-off leaves 11585, or
    // 0x2d41, on the second channel.
    PositionalSound_Play(1000, 0x8000, &side, &sample);
    PositionalSound_Play(1000, 0x8000, &far, &sample);    // out of range
    PositionalSound_Play(1000, 0x8000, &here, nullptr);   // no handle
    PositionalSound_Play(1000, 1, &here, &sample);        // (1 x 0x4000) >> 15 = 0
    EXPECT_EQ(calls, (std::vector<std::string>{"play 8000 8000 4321", "play 0 2d41 4321"}));

    PositionalSound_SetLoopingVolumes(1000, 0x8000, &side, row);
    EXPECT_EQ(row->firstVolume, 0u);
    EXPECT_NEAR(row->secondVolume, 0x4000 * M_SQRT1_2, 2);
    // 77 marks a value from an earlier pass. An inaudible sound does not write the row, so a loop
    // that moves out of range goes quiet only if LoopingSounds_MuteAll cleared the volumes first.
    row->firstVolume = row->secondVolume = 77;
    PositionalSound_SetLoopingVolumes(1000, 0x8000, &far, row);  // inaudible: unchanged
    EXPECT_EQ(row->firstVolume, 77u);
    PositionalSound_SetLoopingVolumes(1000, 0x8000, &here, nullptr);
}

// Every loop stops on the pass after the effects are switched off.
TEST_F(LoopingSoundTest, EffectsVolumeZeroStopsEveryLoopOnTheNextPass) {
    const FixedVector here = FromListener(0, 0);
    for (int i = 0; i < 5; ++i) {
        LoopingSoundRow* row = LoopingSound_Create("x", 1);
        PositionalSound_SetLoopingVolumes(1000, 0x8000, &here, row);
    }
    LoopingSounds_Update();
    for (int i = 0; i < 5; ++i) EXPECT_NE(LoopingSoundTable[i].voice, 0u);
    SoundEffectsVolume = 0;
    calls.clear();
    // This is the order of a whole pass: clear the volumes, recompute them, update. With effects
    // at 0 the recomputation finds each sound inaudible and leaves the zeros, which the update
    // turns into stops.
    LoopingSounds_MuteAll();
    for (int i = 0; i < 5; ++i) PositionalSound_SetLoopingVolumes(1000, 0x8000, &here, &LoopingSoundTable[i]);
    LoopingSounds_Update();
    EXPECT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i], "stop " + Hex(0x500 + i));
        EXPECT_EQ(LoopingSoundTable[i].voice, 0u);
    }
}

TEST_F(PositionalTest, AllocateTableReportsTheArenasError) {
    // The fake fails without touching the output pointer. Its number must come back through error
    // unchanged.
    ArenaHooks.Alloc = [](uint32_t, void**) { return 18u; };
    uint32_t error = 0;
    EXPECT_FALSE(LoopingSounds_AllocateTable(&error));
    EXPECT_EQ(error, 18u);
}

// The loop pass on the real mixer: a loop plays while it is audible, stops
// when it falls silent and starts again from its first frame.
TEST_F(LoopingSoundTest, LoopsPlayOnTheMixerWhileAudible) {
    SoundDriverTable = savedDriver_;
    ASSERT_EQ(SdlAudio_InitWithoutDevice(), 0u);
    const std::vector<uint8_t> bytes = ConstantSam({1000, 2000});
    LoopingSoundRow* row = LoopingSound_Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(row, nullptr);
    const FixedVector side = FromListener(500, 0);
    PositionalSound_SetLoopingVolumes(1000, 0x8000, &side, row);
    LoopingSounds_Update();
    ASSERT_NE(row->voice, 0u);
    std::vector<int16_t> out = Mix(300);
    // Volume pairs put the right channel first, but mixed frames put the left sample first, so
    // out[0] follows secondVolume and out[1] follows firstVolume.
    EXPECT_EQ(out[0], static_cast<int16_t>(std::lround(11312 * SdlAudio_VolumeGain(row->secondVolume))));
    EXPECT_EQ(out[1], 0);  // the first (right) channel is silent
    LoopingSounds_MuteAll();
    LoopingSounds_Update();
    EXPECT_EQ(row->voice, 0u);
    EXPECT_EQ(Mix(10), std::vector<int16_t>(20, 0));
    row->firstVolume = row->secondVolume = 0x8000;
    LoopingSounds_Update();
    out = Mix(600);
    EXPECT_EQ(out[0], 11312);                 // from the first frame again
    // Each block decodes to 256 frames, so the loop is 512 long. Frame 300 lies in the second
    // block, and frame 520 is frame 8 of the next round.
    EXPECT_EQ(out[2 * 300], ConstantValue(2000));
    EXPECT_EQ(out[2 * 520], 11312);           // wrapped
    LoopingSound_Destroy(row);
    EXPECT_EQ(SdlAudio_VoiceCount(), 0u);
}

class SampleFileTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        char pattern[] = "/tmp/qorvane-sam-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and is copied
        // to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(savedCwd_, sizeof savedCwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        std::filesystem::create_directories(dir_ + "/Sound");
        if (FileIoBuffer == nullptr) {
            ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);  // the packages' staging buffer
        }
        FileSystem_InstallSlots();
        savedRoot_[0] = DataRoot[0];
        DataRoot[0] = 0;  // paths as given, from the current directory
    }
    void TearDown() override {
        // The process leaves the scratch directory before it is deleted, so later tests do not run
        // from a directory that is gone.
        if (chdir(savedCwd_) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
        std::filesystem::remove_all(dir_);
        DataRoot[0] = savedRoot_[0];
        MixerTest::TearDown();
    }
    std::string dir_;
    // One unit is enough, because SetUp overwrites only the first unit of DataRoot and the rest
    // stays as it was.
    char16_t savedRoot_[1] = {};
    char savedCwd_[4096] = {};
};

// Samples from a mounted package (both packing methods), a loose file, a
// malformed one and a missing one; the entry buffer goes back to the arena on
// every path.
TEST_F(SampleFileTest, LoadsPackagedAndLooseSamplesAndFreesTheBufferOnEveryPath) {
    // The names differ on purpose from the requests below: "sound\good.sam" must find
    // Sound/Good.sam, so the lookup has to cope with both the letter case and the backslash.
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/Sound/Good.sam", ConstantSam({1000})));
    std::vector<uint8_t> bad = ConstantSam({1000});
    bad[12] = 7;  // converter version
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/Sound/bad.sam", bad));
    PackageSpec package;
    package.entries.push_back(PackageEntrySpec_Make(u"sound\\packed0.sam", ConstantSam({1000, 3}), 0));
    package.entries.push_back(PackageEntrySpec_Make(u"sound\\packed1.sam", ConstantSam({1000}), 1));
    package.entries.push_back(PackageEntrySpec_Make(u"sound\\packedbad.sam", bad, 1));
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/sound.pck", PackageFile_Build(package)));
    uint64_t mount = 0;
    // The output word has two meanings: the mounted package's handle on success, the error number
    // on failure, as the message shows.
    ASSERT_TRUE(Package_MountFirstFree(u"sound.pck", &mount)) << "error " << mount;
    struct Case {
        const char16_t* path;
        bool loads;
        uint32_t error;
    } cases[] = {
        {u"sound\\packed0.sam", true, 0},
        {u"Sound\\Packed1.SAM", true, 0},
        {u"sound\\packedbad.sam", false, 74},
        {u"sound\\good.sam", true, 0},
        {u"sound\\bad.sam", false, 74},
        {u"sound\\missing.sam", false, kErrorFileOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        // Measured anew for each case, so a leak is charged to the path that caused it.
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        uint64_t handle = 0;
        uint32_t number = 0;
        EXPECT_EQ(SoundSample_LoadFile(c.path, &handle, &number), c.loads);
        EXPECT_EQ(number, c.error);
        if (c.loads) {
            EXPECT_NE(handle, 0u);
            uint64_t voice = 0;
            EXPECT_TRUE(SoundDriver_Play(0x8000, 0x8000, handle, &voice));
            // One frame is mixed and the sample is then released while its voice still has frames
            // left. The next case that loads expects exactly 11312 again, so nothing of this voice
            // may remain in the mix.
            EXPECT_EQ(Mix(1)[0], 11312);
            // Only the handle block stayed taken.
            SoundDriver_ReleaseSample(handle);
            EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        } else {
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        }
    }
    Package_Unmount(static_cast<FileHandle>(mount));
}

}  // namespace
