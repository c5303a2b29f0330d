// Opening movies: one table of fixture files, loose and packed, with their
// results, log lines and the arena's free size after each failure; the
// search order; the soundtrack over a recording sound driver.

#include <gtest/gtest.h>

#include <functional>

#include "core/settings.h"
#include "tests/fixtures/log_capture.h"
#include "tests/render/movie_support.h"

namespace {

// Builds FLM files from an FlmSpec, lays them down loose or in a package, opens them with
// Movie_Open and checks the result, error number, log line, sound calls and free arena size. One
// movie is open at a time, held in the global CurrentMovie, so it has to be closed before free
// memory is compared with the value from before the open. MovieSound records the driver's calls in
// order, and counts depend on what the list held before. The random seed, mounted packages,
// MovieCdPath, settings, file hooks and FileIoBuffer are global as well, so the tests set up the
// ones they depend on.
Bytes Track(uint8_t tag, size_t size = 64) { return Bytes(size, tag); }

// The table's log lines rest on these sizes: 256 bytes of video and one soundtrack of 64 bytes,
// which starts at 768, that is 512 + 256. Changing the movie's size or its frames would change the
// numbers in those lines.
FlmSpec SmallMovie() {
    FlmSpec spec = RandomMovie(16, 16, 2, 3);
    spec.soundtracks = {Track(0xA0)};
    return spec;
}

// A row edits a fresh SmallMovie through change before the file is built. The last two fields have
// defaults, so a row names them only when the frame rate or the number of loads differs.
struct OpenCase {
    const char* name;
    std::function<void(FlmSpec&)> change;
    uint32_t error;     // 0: opens
    std::string line;   // "" : no line expected; "%u" in it: the entry's bytes
    uint32_t frameRate = 10;
    size_t loads = 1;   // soundtracks loaded
};

// The file's size is known only after it is built, so a row writes %u and the number is filled in
// here. Only the first %u is replaced, and a line without one comes back unchanged.
std::string WithSize(std::string line, size_t size) {
    const size_t at = line.find("%u");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(size));
    return line;
}

TEST_F(MovieFixture, OpenTable) {
    // Rows come in pairs around the limits: sides of 4 and 4096 open, 3 and 4097 are refused, and
    // 14 soundtracks load one while 15 load none. The video size 0xFFFFFE01 is chosen because
    // adding the 512 in front of the video gives 1 in 32 bits, which would pass a careless size
    // check. Refusals of the file's content all give error 48, so the log line is what tells them
    // apart.
    const OpenCase cases[] = {
        {"a good movie", [](FlmSpec&) {}, 0, ""},
        {"wrong magic", [](FlmSpec& s) { s.magic = "flx"; }, 48,
         "Movie_Open: \"flm\\test.flm\" has no FLM header (magic 0x00786C66, version 0x00020001); movie skipped"},
        {"wrong version", [](FlmSpec& s) { s.version = 0x20002; }, 48,
         "Movie_Open: \"flm\\test.flm\" has no FLM header (magic 0x006D6C66, version 0x00020002); movie skipped"},
        {"width 3", [](FlmSpec& s) { s.width = 3; }, 48,
         "Movie_Open: invalid FLM header (3x16 pixels, 256 video bytes, entry %u bytes); movie skipped"},
        {"height 4097", [](FlmSpec& s) { s.height = 4097; }, 48,
         "Movie_Open: invalid FLM header (16x4097 pixels, 256 video bytes, entry %u bytes); movie skipped"},
        {"width 4 and height 4096", [](FlmSpec& s) { s.width = 4; s.height = 4096; }, 0, ""},
        {"width 4096 and height 4", [](FlmSpec& s) { s.width = 4096; s.height = 4; }, 0, ""},
        {"video bytes past 32 bits", [](FlmSpec& s) { s.videoBytes = 0xFFFFFE01u; }, 48,
         "Movie_Open: invalid FLM header (16x16 pixels, 4294966785 video bytes, entry %u bytes); movie skipped"},
        {"shorter than its header says", [](FlmSpec& s) { s.videoBytes = 8192; s.soundtracks.clear(); }, 48,
         "Movie_Open: invalid FLM header (16x16 pixels, 8192 video bytes, entry %u bytes); movie skipped", 10, 0},
        {"no soundtrack", [](FlmSpec& s) { s.soundtracks.clear(); }, 0, "", 10, 0},
        {"three soundtracks", [](FlmSpec& s) { s.soundtracks = {Track(1), Track(2), Track(3)}; }, 0, ""},
        {"fourteen soundtracks", [](FlmSpec& s) { s.soundtracks.assign(14, Track(4)); }, 0, ""},
        {"fifteen soundtracks play silently", [](FlmSpec& s) { s.soundtrackCount = 15; }, 0, "", 10, 0},
        {"a soundtrack past the end", [](FlmSpec& s) { s.soundtrackSizes = std::array<uint32_t, 14>{65}; }, 48,
         "Movie_Open: soundtrack 0 (65 bytes at 768) lies past the end (%u bytes); movie skipped", 10, 0},
        {"a soundtrack offset that wraps 32 bits",
         [](FlmSpec& s) {
             // Soundtrack 1 starts at 768 + 0xFFFFFFF0 = 4294968048. Cut to 32 bits that is 752,
             // and 752 + 64 would lie inside the file, so the row passes only if the offset is
             // summed in 64 bits.
             s.soundtracks = {Track(1), Track(2)};
             s.soundtrackCount = 2;
             s.soundtrackSizes = std::array<uint32_t, 14>{0xFFFFFFF0u, 64};
         },
         48, "Movie_Open: soundtrack 1 (64 bytes at 4294968048) lies past the end (%u bytes); movie skipped", 10, 0},
        // Seed 11 picks soundtrack 3 of 5: the two before it sum past 32 bits.
        {"soundtrack offsets whose sum wraps 32 bits",
         [](FlmSpec& s) {
             // The offset is 768 + 0x80000000 + 0x80000000 + 0x10 = 4294968080, which 32 bits
             // would turn into 784. Soundtrack 0 does not fit in the file either, yet the line
             // names 3: the picked soundtrack is the one reported.
             s.soundtracks.assign(5, Track(5));
             s.soundtrackSizes = std::array<uint32_t, 14>{0x80000000u, 0x80000000u, 0x10, 64, 64};
         },
         48, "Movie_Open: soundtrack 3 (64 bytes at 4294968080) lies past the end (%u bytes); movie skipped", 10, 0},
        {"frame rate 0", [](FlmSpec& s) { s.frameRate = 0; }, 0, "", 1},
        {"frame rate 5000", [](FlmSpec& s) { s.frameRate = 5000; }, 0, "", 1000},
    };
    for (bool packed : {false, true}) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (packed ? " (packed)" : " (loose)"));
            FlmSpec spec = SmallMovie();
            c.change(spec);
            const Bytes file = FlmWriter_Build(spec);
            // Packages are searched before the data root, so one left mounted from an earlier test
            // would hide the loose file. In the packed round the loose file may stay, because the
            // package wins.
            Packages_UnmountAll();
            if (packed) {
                WritePackage({PackageEntrySpec_Make(u"flm\\test.flm", file, 1)});
            } else {
                WriteLoose("flm/test.flm", file);
            }
            MovieSound::calls.clear();
            // Movie_Open draws the soundtrack from the shared generator. Seeding before each open
            // makes the same pick for a row whatever ran before it, and the soundtrack numbers in
            // the expected lines depend on it.
            Random_Seed(11);
            // Measured after the package is written, so that whatever mounting takes is not
            // counted against the movie.
            const uint32_t freeBefore = ArenaHooks.TotalFree();
            LogCapture log;
            MovieInfo info{};
            // A value no row expects shows that Movie_Open stores the error on success too, where
            // it has to become 0.
            uint32_t error = 12345;
            const bool opened = Movie_Open(kMovieNoCdPath | 1, u"flm\\test.flm", &info, &error);
            EXPECT_EQ(opened, c.error == 0);
            EXPECT_EQ(error, c.error);
            if (opened) {
                EXPECT_EQ(info.frameRate, c.frameRate);
                // The frame size is one 64-bit value with the width in the low half and the height
                // in the high half; 0 means that no movie is open.
                EXPECT_EQ(Movie_GetFrameSize(), uint64_t{spec.width} | uint64_t{spec.height} << 32);
                Movie_Close();
                EXPECT_EQ(Movie_GetFrameSize(), 0u);
            } else {
                EXPECT_EQ(CurrentMovie.load(), nullptr);
            }
            // Holds on both paths: a refused open gives back all it took, and Movie_Close does so
            // for an opened one.
            EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
            // A refused movie must not have loaded a soundtrack, whatever the row's loads field
            // says.
            const size_t loads = c.error == 0 ? c.loads : 0;
            EXPECT_EQ(MovieSound::Count("load"), loads);
            EXPECT_EQ(MovieSound::Count("release"), loads) << "every loaded soundtrack is released";
            if (!c.line.empty()) {
                const std::string line = WithSize(c.line, file.size());
                EXPECT_TRUE(log.Has(line)) << line << "\n first line: " << (log.Lines().empty() ? "" : log.Lines()[0]);
            } else if (c.error == 0) {
                // The lines about a frame rate out of range are left out of this check, since two
                // rows that open use such rates.
                EXPECT_EQ(log.CountStartingWith("Movie_Open: invalid"), 0u);
                EXPECT_EQ(log.CountStartingWith("Movie_Open: soundtrack"), 0u);
            }
        }
    }
    // A loose file shorter than the header: refused with the read's error, logged.
    Packages_UnmountAll();
    WriteLoose("flm/test.flm", Bytes(100, 0x66));
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    LogCapture log;
    MovieInfo info{};
    uint32_t error = 0;
    EXPECT_FALSE(Movie_Open(kMovieNoCdPath | 1, u"flm\\test.flm", &info, &error));
    // The number comes from the failed read and is not fixed here; it only has to be non-zero and
    // to appear in the line built below.
    EXPECT_NE(error, 0u);
    EXPECT_EQ(CurrentMovie.load(), nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    char line[128];
    snprintf(line, sizeof line, "Movie_Open: \"flm\\test.flm\" is shorter than an FLM header (error 0x%X); movie skipped",
             error);
    EXPECT_TRUE(log.Has(line)) << line;
}

TEST_F(MovieFixture, FrameRateOutsideItsRangeIsLoggedOnce) {
    FlmSpec spec = SmallMovie();
    spec.frameRate = 0;
    WriteLoose("a.flm", FlmWriter_Build(spec));
    // The line may have been written by an earlier test of this process; it
    // is never written twice.
    LogCapture log;
    // Both opens get the rate 1, though at most one of them may log: the correction happens each
    // time, the line does not.
    for (int n = 0; n < 2; ++n) {
        MovieInfo info{};
        uint32_t error = 0;
        ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", &info, &error));
        EXPECT_EQ(info.frameRate, 1u);
        Movie_Close();
    }
    // At most one rather than exactly one, because the table test also opens a movie with rate 0
    // and may have used up the line.
    EXPECT_LE(log.CountStartingWith("Movie_Open: frame rate 0 outside 1..1000; 1 used"), 1u);
}

TEST_F(MovieFixture, PathsLeavingTheGameFolderAreRefused) {
    WriteLoose("a.flm", FlmWriter_Build(SmallMovie()));
    // A full path to a file that does exist: it is refused for being absolute, not for being
    // missing.
    const std::u16string inside = EnginePath(Under("a.flm"));
    const std::u16string paths[] = {u"..\\a.flm", u"flm\\..\\..\\a.flm", u"c:\\a.flm", inside};
    for (const std::u16string& path : paths) {
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(Movie_Open(kMovieNoCdPath, path.c_str(), nullptr, &error));
        // A movie that is not found gives error 1 as well, so the log line is needed to show that
        // the path itself was refused.
        EXPECT_EQ(error, 1u);
        const std::string narrow(path.begin(), path.end());
        EXPECT_TRUE(log.Has("Movie_Open: \"" + narrow + "\" leaves the game folder; refused")) << narrow;
    }
}

TEST_F(MovieFixture, SearchOrderIsMoviePathThenPackagesThenDataRoot) {
    // Each copy of x.flm has its own width, 8, 12 or 16, so the width of the opened movie tells
    // which place it came from.
    auto movieOfWidth = [](uint32_t width) {
        FlmSpec spec = RandomMovie(width, 8, 1, width);
        return FlmWriter_Build(spec);
    };
    WriteLoose("cd/flm/x.flm", movieOfWidth(8));
    WriteLoose("flm/x.flm", movieOfWidth(12));
    WritePackage({PackageEntrySpec_Make(u"flm\\x.flm", movieOfWidth(16), 1)});
    const std::u16string cd = EnginePath(Under("cd"));
    // The size counts 16-bit units; one more is copied for the terminator, and times 2 makes it
    // bytes.
    std::memcpy(MovieCdPath, cd.c_str(), (cd.size() + 1) * 2);
    auto widthOpened = [](uint32_t flags) {
        uint32_t error = 0;
        // 0 stands for a failed open, which no copy's width can be confused with.
        if (!Movie_Open(flags, u"flm\\x.flm", nullptr, &error)) return 0u;
        // The cast keeps the low 32 bits, where the width is.
        const uint32_t width = static_cast<uint32_t>(Movie_GetFrameSize());
        Movie_Close();
        return width;
    };
    EXPECT_EQ(widthOpened(1), 8u) << "the movie path first";
    EXPECT_EQ(widthOpened(kMovieNoCdPath | 1), 16u) << "bit 31 skips it: the package";
    Packages_UnmountAll();
    EXPECT_EQ(widthOpened(kMovieNoCdPath), 12u) << "then the data root";
    // MovieCdPath is global and flag 0 below does not skip it, so it is emptied before the search
    // for a file that exists nowhere.
    MovieCdPath[0] = 0;
    uint32_t error = 0;
    EXPECT_FALSE(Movie_Open(0, u"flm\\missing.flm", nullptr, &error));
    EXPECT_EQ(error, 1u);
}

TEST_F(MovieFixture, OpenOverOpenClosesTheOldMovie) {
    WriteLoose("a.flm", FlmWriter_Build(SmallMovie()));
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    LogCapture log;
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
    // With one movie open this is the expected level after the second open too; a lower value
    // there would mean that the first movie's memory was kept.
    const uint32_t freeOne = ArenaHooks.TotalFree();
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
    EXPECT_TRUE(log.Has("Movie_Open: a movie is already open; it is closed first"));
    EXPECT_EQ(ArenaHooks.TotalFree(), freeOne);
    // One release after two opens belongs to the first movie, whose soundtrack goes when the
    // second open closes it.
    EXPECT_EQ(MovieSound::Count("release"), 1u);
    Movie_Close();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

TEST_F(MovieFixture, FramesEndWithTheBufferedByteCount) {
    FlmSpec spec = RandomMovie(16, 16, 3, 5);
    // Four frames are stored but three are counted, so the 24 bytes of the last are still buffered
    // when the movie ends.
    spec.frames.push_back(Bytes(24, 0));  // past the counted frames
    spec.frameCount = 3;
    WriteLoose("a.flm", FlmWriter_Build(spec));
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
    void* frame = nullptr;
    uint32_t bytes = 0;
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(Movie_NextFrame(&frame, &bytes));
    // The frame handed out is the movie's own record, not a copy, so it is valid only while the
    // movie stays open.
    EXPECT_EQ(frame, CurrentMovie.load());
    EXPECT_FALSE(Movie_NextFrame(&frame, &bytes));
    // When Movie_NextFrame returns false, the byte count carries other information: the 24 unread
    // bytes at the end of the movie, and 48 when no movie is open.
    EXPECT_EQ(bytes, 24u);
    Movie_Close();
    EXPECT_FALSE(Movie_NextFrame(&frame, &bytes));
    EXPECT_EQ(bytes, 48u);
}

TEST_F(MovieFixture, RecordIsAGfxAssetOfTheFrame) {
    FlmSpec spec = RandomMovie(8, 4, 1, 9);
    WriteLoose("a.flm", FlmWriter_Build(spec));
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
    void* frame = nullptr;
    ASSERT_TRUE(Movie_NextFrame(&frame, nullptr));
    // The asset functions work straight on the frame pointer, so the record has to start with a
    // valid asset header.
    EXPECT_TRUE(GfxAsset_HasMagic(frame));
    GfxImageEntry row{};
    ASSERT_TRUE(GfxAsset_FindImage(frame, 0, &row));
    EXPECT_EQ(row.frameWidth, 8);
    EXPECT_EQ(row.frameHeight, 4);
    EXPECT_EQ(row.bank, -1);
    // The first frame is compared with a decode over zeros, so blocks it skips must be zero in the
    // record as well.
    std::vector<uint32_t> expected(32, 0);
    Movie_DecodeFrame4x4Delta(4, 8, expected.data(), spec.frames[0].data(), spec.frames[0].data() + spec.frames[0].size());
    EXPECT_EQ(std::memcmp(GfxAsset_Pixels(frame, row), expected.data(), 128), 0);
    // The picture takes 8 * 4 * 4 = 128 bytes after 544 bytes of record, 672 in all.
    EXPECT_EQ(static_cast<MovieRecord*>(frame)->size, 544u + 8 * 4 * 4);
}

// ---- The soundtrack ---------------------------------------------------------

TEST_F(MovieFixture, SoundtrackIsPickedPlayedAndRestarted) {
    FlmSpec spec = RandomMovie(16, 16, 3, 4);
    // The three soundtracks differ in content and length, so a wrong offset or a wrong size shows
    // up as different data.
    spec.soundtracks = {Track(1), Track(2, 80), Track(3, 96)};
    WriteLoose("a.flm", FlmWriter_Build(spec));
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        MovieSound::calls.clear();
        Random_Seed(seed);
        // Repeats the draw that Movie_Open makes, the low 16 bits modulo the number of
        // soundtracks. The generator is then seeded again so that Movie_Open gets the same number;
        // any draw added before the pick would break this.
        const uint32_t pick = (Random_Next() & 0xFFFF) % 3;
        Random_Seed(seed);
        ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
        ASSERT_EQ(MovieSound::Count("load"), 1u);
        EXPECT_EQ(MovieSound::calls[0].data, spec.soundtracks[pick]);
        Movie_Close();
    }
    MovieSound::calls.clear();
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
    const uint64_t sample = MovieSound::calls[0].handle;
    EXPECT_EQ(MovieSound::Count("play"), 0u) << "nothing plays before the first frame";
    ASSERT_TRUE(Movie_NextFrame(nullptr, nullptr));
    // The second frame must not start the sound again, so one play is expected after two frames.
    ASSERT_TRUE(Movie_NextFrame(nullptr, nullptr));
    ASSERT_EQ(MovieSound::Count("play"), 1u);
    // This refers into the recorded calls, so it is read before Movie_Rewind adds another one.
    const SoundCall& play = MovieSound::calls.back();
    EXPECT_EQ(play.handle, sample);
    EXPECT_EQ(play.first, 0x6000u);
    EXPECT_EQ(play.second, 0x6000u);
    Movie_Rewind();
    EXPECT_EQ(MovieSound::calls.back().what, "stop");
    // The stop goes to the voice that play started, not to the sample handle returned by the load.
    EXPECT_EQ(MovieSound::calls.back().handle, MovieSound::nextVoice);
    Movie_SetSoundVolume(0x1000);
    // Rewinding only stops the sound; the next frame starts it again, now with the volume set in
    // between.
    ASSERT_TRUE(Movie_NextFrame(nullptr, nullptr));
    EXPECT_EQ(MovieSound::Count("play"), 2u);
    EXPECT_EQ(MovieSound::calls.back().first, 0x1000u);
    Movie_Close();
    // The release comes last, so a voice is not left to be stopped after its sample is gone.
    EXPECT_EQ(MovieSound::calls.back().what, "release");
}

TEST_F(MovieFixture, PrepareIsCalledOnlyOutsideOriginalMode) {
    WriteLoose("a.flm", FlmWriter_Build(SmallMovie()));
    // The settings block has to exist before the mode can be read or changed, and an earlier test
    // may not have loaded it.
    if (Settings_Block() == nullptr) Settings_Load();
    // The mode is shared by the whole process, so the value found here is put back at the end.
    const bool saved = OriginalMode_IsOn();
    for (bool original : {false, true}) {
        Settings_SetOriginalMode(original);
        MovieSound::calls.clear();
        ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, nullptr));
        EXPECT_EQ(MovieSound::Count("prepare"), original ? 0u : 1u);
        Movie_Close();
    }
    Settings_SetOriginalMode(saved);
}

}  // namespace

namespace {

TEST_F(MovieFixture, AFileWhosePositionCannotBeAskedFailsWithSeekError) {
    WriteLoose("a.flm", FlmWriter_Build(SmallMovie()));
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    // The hook stands in for the real position query and returns 0, which Movie_Open has to report
    // as error 9 after giving back what it took.
    FileHook_Tell = [](FileHandle, int32_t* position) -> uint32_t {
        *position = 0;
        return 0;
    };
    uint32_t error = 0;
    EXPECT_FALSE(Movie_Open(kMovieNoCdPath, u"a.flm", nullptr, &error));
    // Puts the real file functions back before the checks, so that later tests do not run with the
    // replaced hook.
    FileSystem_InstallSlots();
    EXPECT_EQ(error, 9u);
    EXPECT_EQ(CurrentMovie.load(), nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

}  // namespace

namespace {

TEST_F(MovieFixture, AMovieOpenedBeforeTheFileBufferExistsFailsWithALine) {
    // Loose and packed alike: nothing is read or kept, the line says why.
    WriteLoose("a.flm", FlmWriter_Build(SmallMovie()));
    WritePackage({PackageEntrySpec_Make(u"flm\\b.flm", FlmWriter_Build(SmallMovie()), 1)});
    // Both files are written before the buffer pointer is taken away. The pointer is kept because
    // the same buffer has to be put back after the loop.
    void* const buffer = FileIoBuffer;
    FileIoBuffer = nullptr;
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    for (const char16_t* path : {u"a.flm", u"flm\\b.flm"}) {
        LogCapture log;
        uint32_t error = 0;
        EXPECT_FALSE(Movie_Open(kMovieNoCdPath, path, nullptr, &error));
        EXPECT_EQ(error, 6u);
        const std::u16string wide(path);
        const std::string narrow(wide.begin(), wide.end());
        EXPECT_TRUE(log.Has("Movie_Open: \"" + narrow + "\" opened before the file services' I/O buffer exists; not opened"))
            << narrow;
        EXPECT_EQ(CurrentMovie.load(), nullptr);
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        EXPECT_EQ(MovieSound::Count("load"), 0u);
    }
    // The checks in the loop do not leave the test when they fail, so this line is reached and
    // later tests find their buffer.
    FileIoBuffer = buffer;
    // With the buffer back both open.
    for (const char16_t* path : {u"a.flm", u"flm\\b.flm"}) {
        EXPECT_TRUE(Movie_Open(kMovieNoCdPath, path, nullptr, nullptr));
        Movie_Close();
    }
}

}  // namespace
