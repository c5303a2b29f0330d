// Writes the seed corpus of every fuzz target into FOLDER/<target>/, or of
// the one target named into FOLDER itself, made with the project's own
// writers: fuzz_seeds FOLDER [TARGET]
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/file_io.h"
#include "formats/images.h"
#include "formats/map_project.h"
#include "formats/pck_archive.h"
#include "formats/str_resource.h"
#include "tests/fixtures/huffman_stream.h"
#include "tests/fixtures/zip_writer.h"

namespace fs = std::filesystem;

// The target named on the command line; empty: every target.
static std::string onlyTarget;

// Where a target's seeds go; empty when they are not wanted.
static fs::path FolderOf(const fs::path& root, const std::string& target) {
    // With a target named, its seeds go straight into the root and all other targets get an empty
    // path, which Put takes as nothing to write.
    if (onlyTarget.empty()) return root / target;
    return onlyTarget == target ? root : fs::path();
}

static void Put(const fs::path& folder, const std::string& name, const ByteVector& bytes) {
    if (folder.empty()) return;
    File_WriteReplace(folder / name, bytes.data(), bytes.size());
}

// Stores the low byte first, so 512 becomes 00 02 00 00. There is no bounds check: at + 4 must not
// pass the end of the vector.
static void PutLe32(ByteVector& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

static RgbaImage Picture(uint32_t w, uint32_t h) {
    RgbaImage image{w, h, ByteVector(size_t(w) * h * 4)};
    // 37 is odd, so the product takes all 256 byte values before it repeats; the cast keeps the
    // low byte, as 7 * 37 = 259 gives 3.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    return image;
}

// An archive of one entry with a method and a payload of the caller's.
static ByteVector PackedArchive(const std::string& path, uint32_t method, uint32_t unpacked, const ByteVector& payload) {
    // The entry is built empty, then its record, which starts at 512, is patched to describe the
    // payload appended behind it. The payload is stored as given, so unpacked and method must
    // match how the caller encoded it.
    ByteVector out = PckArchive_Build({{path, {}, 0}});
    PutLe32(out, 512 + 496, unpacked);
    PutLe32(out, 512 + 504, static_cast<uint32_t>(payload.size()));
    PutLe32(out, 512 + 508, method);
    out.insert(out.end(), payload.begin(), payload.end());
    // The total size goes in last, because out.size() counts the payload only after the insert.
    PutLe32(out, 4, static_cast<uint32_t>(out.size()));
    return out;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER [TARGET]\n");
        return 2;
    }
    fs::path root = argv[1];
    if (argc == 3) onlyTarget = argv[2];
    ByteVector tga = Tga_Encode(Picture(8, 4));
    ByteVector ini = {'[', 'm', 'a', 'p', ']', '\n', 'f', 'o', 'r', 'm', 'a', 't', '=', '1', '\n', 'a', '=', '%', '4', '1', '\n'};

    fs::path maps = FolderOf(root, "map_project");
    // This writer does not go through Put, so it needs its own check: an empty folder would leave
    // the relative path written.zip, in the current directory.
    if (!maps.empty()) MapProject_WriteArchive(maps / "written.zip", {{"map.ini", ini}, {"textures/terrain/a.tga", tga}, {"maps/x.lev", {1, 2, 3}}});
    ZipFixtureEntry stored, deflated, streamed;
    stored.name = "map.ini";
    stored.data = ini;
    deflated.name = "Maps\\Level.LEV";
    deflated.data = ByteVector(300, 7);
    deflated.method = 8;
    streamed.name = "gfx/";
    streamed.dataDescriptor = true;
    Put(maps, "fixture.zip", ZipFixture_Build({stored, deflated, streamed}));
    // The 34 bytes of text are padded with two zeros to 36, a multiple of 4, before they are
    // packed.
    ByteVector project = {'Q', 'O', 'R', 'V', 'A', 'N', 'E', '_', 'M', 'A', 'P', '_', 'E', 'D', 'I', 'T', 'O', 'R', '_',
                          'P', 'R', 'O', 'J', 'E', 'C', 'T', '_', 'V', '1', '\n', 'k', '=', 'v', '\n'};
    while (project.size() % 4) project.push_back(0);
    Put(maps, "legacy.pck", PckArchive_Build({{"editor/project.txt", project}, {"maps/x.lev", {1, 2, 3, 4}}}));

    fs::path pck = FolderOf(root, "pck_archive");
    Put(pck, "stored.pck", PckArchive_Build({{"a.dat", {1, 2, 3, 4}}, {"gfx\\b.gfx", ByteVector(64, 9)}}));
    ByteVector text(6000);  // above 4095: both decoding paths
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("aaab  cdddddde"[i % 14]);
    Put(pck, "huffman.pck", PackedArchive("t.txt", 0, static_cast<uint32_t>(text.size()), HuffmanStream_Encode(text.data(), text.size())));
    // A 512-byte header and six records of 128 bytes, agreeing with the 3 and 2 written at 184 and
    // 188.
    ByteVector grid(512 + 128 * 6, 0);
    PutLe32(grid, 184, 3);
    PutLe32(grid, 188, 2);
    // The word at 72 of each record differs, from 0 in the first to 20480 in the last.
    for (size_t c = 0; c < 6; ++c) PutLe32(grid, 512 + 128 * c + 72, static_cast<uint32_t>(c * 4096));
    Put(pck, "field.pck", PackedArchive("x.fld", 2, static_cast<uint32_t>(grid.size()), HuffmanStream_EncodeFieldGrid(grid)));

    fs::path str = FolderOf(root, "str_resource");
    Put(str, "custom.str", StrResource_Encode(StrResource_BuildCustomMapTexts("Test")));
    StrResourceView two = StrResource_BuildCustomMapTexts("Zwei");
    // The second string is one four-byte UTF-8 sequence, which takes a surrogate pair in UTF-16.
    two.blocks.push_back(StrResourceBlock{49, 0, {StrText_EncodeUtf16(" Karte \xC3\xA4"), StrText_EncodeUtf16("\xF0\x9F\x98\x80")}});
    Put(str, "two.str", StrResource_Encode(two));

    fs::path tgaFolder = FolderOf(root, "tga");
    Put(tgaFolder, "encoded.tga", tga);
    ByteVector rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20, 0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    Put(tgaFolder, "rle.tga", rle);

    fs::path gfx = FolderOf(root, "gfx");
    Put(gfx, "direct.gfx", Gfx_Encode(Picture(6, 5)));
    // Header, 256 entries of 8 bytes, a record of eight words at 2560, and 12 last bytes that stay
    // zero.
    ByteVector palette(512 + 2048 + 32 + 12, 0);
    PutLe32(palette, 0, 0x786667);
    PutLe32(palette, 176, 1);
    PutLe32(palette, 180, 1);
    PutLe32(palette, 184, 512 + 2048);
    // The multiplication repeats k in the three low bytes: k = 0x12 gives 0xFF121212. The second
    // word of each entry stays zero.
    for (uint32_t k = 0; k < 256; ++k) PutLe32(palette, 512 + 8 * k, 0xFF000000u | k * 0x10101u);
    uint32_t r = 512 + 2048;
    // The list is evaluated once, before r advances, so r + 32 is 2592, the first byte after the
    // record.
    for (uint32_t v : {5u, 4u, 0u, r + 32, 1u, 1u, 4u, 3u}) PutLe32(palette, r, v), r += 4;
    Put(gfx, "palette.gfx", palette);

    fs::path pal = FolderOf(root, "pal");
    ByteVector colours(512 + 8 * 4, 0);
    PutLe32(colours, 0, 0x6C6170);
    PutLe32(colours, 176, 4);
    Put(pal, "four.pal", colours);

    fs::path utf = FolderOf(root, "utf");
    // The last text holds an overlong sequence, which is invalid UTF-8. Files are named by byte
    // length (5, 9 and 4), so a new text needs a different length or it replaces one.
    for (const char* t : {"plain", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC0\x80z"}) {
        std::string s(t);
        Put(utf, "text" + std::to_string(s.size()), ByteVector(s.begin(), s.end()));
    }
    Put(utf, "field", {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0});
    return 0;
}
