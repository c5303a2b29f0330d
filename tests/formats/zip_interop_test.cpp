// Interoperability of the map-project ZIP form: archives written by libzip
// and by Python's zipfile module (stored, deflated, streamed with data
// descriptors, with a directory entry) read alike, and the archives we write
// pass zipfile's own test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <zip.h>

#include "formats/file_io.h"
#include "formats/map_project.h"
#include "tests/formats/format_test_support.h"

namespace {

// The files every archive of these tests holds.
std::vector<MapProjectFile> SampleFiles() {
    std::vector<uint8_t> level(50000);
    // The product wraps modulo 2^32, which is well defined for uint32_t, and the mask keeps each
    // byte in 0..15: indexes 0, 1 and 2 give 0, 11 and 7. The Python writer repeats this formula,
    // so both must change together.
    for (uint32_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(((i * 2654435761u) >> 13) & 15);
    return {{"map.ini", BytesOf("[map]\nformat=1\ndisplay_name=Interop\n")},
            {"maps/level.lev", level},
            {"empty.txt", {}}};
}

// The count of exactly 3 also proves that a "maps/" directory entry in the archive does not become
// a project entry. The ASSERT leaves only this helper, so the calling test carries on with its
// next archive.
void ExpectSampleProject(const MapProject& project) {
    ASSERT_EQ(project.entries.size(), 3u);
    for (const MapProjectFile& file : SampleFiles()) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(MapProject_FindEntry(project, file.path), file.bytes);
    }
    EXPECT_EQ(MapProject_ParseManifest(project).at("display_name"), "Interop");
}

std::vector<uint8_t> WriteWithLibzip(const std::filesystem::path& path, int32_t method) {
    int error = 0;
    // ZIP_TRUNCATE matters because the calling test writes both methods to the same path; without
    // it the second round would open the first round's archive.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // This copy has to live until zip_close: the sources below only point into its byte vectors
    // (last argument 0, so libzip does not free them), and libzip reads them when it closes the
    // archive.
    std::vector<MapProjectFile> files = SampleFiles();
    zip_dir_add(archive, "maps", ZIP_FL_ENC_UTF_8);
    for (const MapProjectFile& file : files) {
        zip_source_t* source = zip_source_buffer(archive, file.bytes.data(), file.bytes.size(), 0);
        zip_int64_t index = zip_file_add(archive, file.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
    }
    // The archive reaches the disk only here, so the file can be read back only afterwards.
    EXPECT_EQ(zip_close(archive), 0);
    return File_ReadAll(path);
}

TEST(ZipInteropTest, ReadsArchivesOfLibzip) {
    TempFolder temp;
    for (int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
        SCOPED_TRACE(method);
        std::vector<uint8_t> bytes = WriteWithLibzip(temp.path() / "libzip.zip", method);
        ExpectSampleProject(MapProject_ReadArchive(bytes));
    }
}

#ifdef QORVANE_PYTHON3

// Python integers do not wrap, hence the explicit % 2**32. The Unseekable wrapper stops zipfile
// from going back to fill in sizes and CRC in the local header, so it writes them after the data
// instead.
const char* kPythonWriter = R"PY(
import io, sys, zipfile
out = sys.argv[1]
level = bytes((((i * 2654435761) % 2**32) >> 13) & 15 for i in range(50000))
files = [("map.ini", b"[map]\nformat=1\ndisplay_name=Interop\n"), ("maps/level.lev", level), ("empty.txt", b"")]
for name, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(out + "/" + name + ".zip", "w", method) as z:
        z.writestr(zipfile.ZipInfo("maps/"), b"")
        for path, data in files:
            z.writestr(path, data)

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def seekable(self): return False
with open(out + "/streamed.zip", "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files:
            with z.open(path, "w") as entry:
                entry.write(data)
)PY";

// An uncaught exception or failed assert in the script gives a nonzero result. The shell splits
// the command at spaces, so the paths must not contain any.
int RunPython(const std::filesystem::path& script, const std::string& args) {
    std::string command = std::string(QORVANE_PYTHON3) + " " + script.string() + " " + args;
    return std::system(command.c_str());
}

TEST(ZipInteropTest, ReadsArchivesOfPythonZipfile) {
    TempFolder temp;
    std::filesystem::path script = temp.path() / "write.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python runs it.
    std::ofstream(script) << kPythonWriter;
    ASSERT_EQ(RunPython(script, temp.path().string()), 0);
    for (const char* name : {"stored.zip", "deflated.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = File_ReadAll(temp.path() / name);
        if (std::string(name) == "streamed.zip") {
            // Byte 6 is the low byte of the first local header's flags; bit 3 (0x08) announces a
            // data descriptor.
            EXPECT_NE(bytes[6] & 0x08, 0) << "the streamed archive uses data descriptors";
        }
        ExpectSampleProject(MapProject_LoadFile(temp.path() / name));
    }
}

TEST(ZipInteropTest, OurArchivesPassZipfilesTest) {
    TempFolder temp;
    std::vector<MapProjectFile> files = SampleFiles();
    // The mixed-case backslash path must come out as "gfx/big.gfx" in the check script.
    files.push_back({"Gfx\\Big.GFX", std::vector<uint8_t>(3u << 20, 0x5A)});
    MapProject_WriteArchive(temp.path() / "ours.qvmap", files);
    MapProject_WriteArchive(temp.path() / "empty.qvmap", {});
    std::filesystem::path script = temp.path() / "check.py";
    std::ofstream(script) << R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    names = sorted(z.namelist())
    assert names == ["empty.txt", "gfx/big.gfx", "map.ini", "maps/level.lev"], names
    assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
    assert z.read("gfx/big.gfx") == b"\x5a" * (3 << 20)
with zipfile.ZipFile(sys.argv[2]) as z:
    assert z.testzip() is None and z.namelist() == []
)PY";
    EXPECT_EQ(RunPython(script, (temp.path() / "ours.qvmap").string() + " " + (temp.path() / "empty.qvmap").string()), 0);
}

#else
// Without Python the suite fails instead of silently skipping these checks.
TEST(ZipInteropTest, NeedsPython) { FAIL() << "python3 was not found when the tests were configured (tools/setup.sh installs it)"; }
#endif

}  // namespace
