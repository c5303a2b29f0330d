// PCX: decoding pictures written by the fixture writer (odd widths, bytes of
// 192 and above), the rejections as a table, encoding 8-bit and 32-bit gfx
// images checked byte for byte and by an independent reader, and the
// exchange with a standard image tool where one is installed.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "data/pcx.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

class PcxTest : public ImageTest {};

PcxImage Pattern(uint32_t width, uint32_t height) {
    PcxImage image;
    image.width = width;
    image.height = height;
    for (uint32_t i = 0; i < width * height; ++i) {
        // Runs, lone bytes and bytes of 192 and above.
        uint32_t x = i % width;
        image.indices.push_back(static_cast<uint8_t>(x < width / 2 ? 200 + (i / width) % 50 : (i * 37) % 256));
    }
    for (uint32_t i = 0; i < 256; ++i) image.palette[i] = (i << 16) | ((255 - i) << 8) | (i ^ 0x5A);
    return image;
}

TEST_F(PcxTest, DecodesPicturesOfOddAndEvenWidths) {
    for (uint32_t width : {1u, 2u, 3u, 63u, 64u, 65u, 127u, 130u}) {
        SCOPED_TRACE(width);
        PcxImage image = Pattern(width, 5);
        Bytes file = PcxFile_Build(image);
        PcxPicture picture{};
        ASSERT_TRUE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, 5u);
        ASSERT_NE(picture.pixels, nullptr);
        EXPECT_EQ(Bytes(picture.pixels, picture.pixels + width * 5), image.indices);
        for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(picture.palette[i], 0xFF000000u | image.palette[i]) << i;
        PcxPicture_ReleasePixels(&picture);
        EXPECT_EQ(picture.pixels, nullptr);
        PcxPicture_ReleasePixels(&picture);
    }
    // Bounds that do not start at 0 and lines longer than the picture.
    PcxImage wide = Pattern(5, 3);
    wide.bytesPerLine = 70;
    Bytes file = PcxFile_Build(wide);
    file[4] = 10;  // xmin 10, xmax 14
    file[8] = 14;
    PcxPicture picture{};
    ASSERT_TRUE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
    EXPECT_EQ(picture.width, 5u);
    EXPECT_EQ(Bytes(picture.pixels, picture.pixels + 15), wide.indices);
    PcxPicture_ReleasePixels(&picture);
    ExpectArenaAsAtStart();
}

TEST_F(PcxTest, RejectionTable) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        std::string log;
    };
    auto base = [] {
        PcxImage image = Pattern(7, 4);
        return PcxFile_Build(image);
    };
    const Case cases[] = {
        {"896 bytes", [](Bytes& b) { b.resize(896); }, ""},
        {"manufacturer 11", [](Bytes& b) { b[0] = 11; }, ""},
        {"encoding 0", [](Bytes& b) { b[2] = 0; }, ""},
        {"4 bits per pixel", [](Bytes& b) { b[3] = 4; }, ""},
        {"3 planes", [](Bytes& b) { b[65] = 3; }, ""},
        {"no palette marker", [](Bytes& b) { b[b.size() - 769] = 11; }, ""},
        {"xmax before xmin", [](Bytes& b) { b[4] = 9; }, ""},
        {"65536 x 65536 pixels",
         [](Bytes& b) {
             b[8] = b[9] = b[10] = b[11] = 0xFF;
         },
         ""},
        {"fewer bytes per line than pixels", [](Bytes& b) { b[66] = 6; },
         "Pcx_DecodeIndexed8: rejected 7x4 picture with 6 bytes per line"},
        {"a run past the line's end", [](Bytes& b) { b[128] = 0xC0 | 9; }, ""},
        {"data running out",
         [](Bytes& b) {
             // Lines of 64 bytes need at least 2 data bytes each (8 in all),
             // which are there, but they decode to half a line.
             b[66] = 64;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        Bytes file = base();
        c.change(file);
        PcxPicture picture{};
        picture.pixels = reinterpret_cast<uint8_t*>(&picture);  // must come back null
        EXPECT_FALSE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
        EXPECT_EQ(picture.pixels, nullptr);
        if (c.log.empty()) {
            EXPECT_TRUE(CapturedLog.empty()) << CapturedLog.front();
        } else {
            EXPECT_TRUE(LogHas(c.log)) << (CapturedLog.empty() ? "no log" : CapturedLog.front());
        }
        ExpectArenaAsAtStart();
    }
}

// Bytes per line 63 and height 10 need at least 10 data bytes: 9 are refused
// before decoding, 10 single-run lines decode.
TEST_F(PcxTest, DataBytesMustBeAbleToFillThePicture) {
    for (uint32_t dataBytes : {9u, 10u}) {
        Bytes file(128, 0);
        file[0] = 10;
        file[2] = 1;
        file[3] = 8;
        file[8] = 62;  // width 63
        file[10] = 9;  // height 10
        file[65] = 1;
        file[66] = 63;
        for (uint32_t i = 0; i < dataBytes; ++i) file.push_back(0xC0 | 63);
        // Every run byte takes its value from the next byte: 10 runs need 20
        // bytes, so the 10-byte form is refused later, while decoding.
        file.push_back(12);
        file.resize(file.size() + 768, 0);
        CapturedLog.clear();
        PcxPicture picture{};
        EXPECT_FALSE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
        bool refusedEarly = LogHas("Pcx_DecodeIndexed8: rejected 63x10 picture, " + std::to_string(dataBytes) +
                                   " data bytes cannot fill it");
        EXPECT_EQ(refusedEarly, dataBytes == 9);
    }
    ExpectArenaAsAtStart();
}

// The encoded bytes of a gfx asset's image 0 (an arena block, freed here).
Bytes Encode(const Bytes& gfx, uint32_t* error = nullptr) {
    void* asset = ImageTest::InArena(gfx);
    void* data = nullptr;
    uint32_t size = 0, status = 0;
    bool ok = Pcx_EncodeImage(asset, &data, &size, &status);
    ArenaHooks.Free(asset);
    if (error != nullptr) *error = status;
    if (!ok) return {};
    Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    ArenaHooks.Free(data);
    return out;
}

TEST_F(PcxTest, EncodesAThreePixelLineWithItsPaddingAndPalette) {
    GfxBank bank = GfxBank_Ramp(0xFF);
    Bytes file = Encode(GfxFile_Build({bank}, {GfxImage_Indexed(3, 1, 0, {1, 2, 200})}));
    ASSERT_EQ(file.size(), 128u + 4 + 769);
    const uint8_t header[] = {10, 5, 1, 8, 0, 0, 0, 0, 2, 0, 0, 0, 72, 0, 72, 0};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(header, header + 16));
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(file[66], 4);  // bytes per line: 3 rounded up to even
    EXPECT_EQ(file[68], 1);
    for (size_t i = 16; i < 128; ++i) {
        if (i != 65 && i != 66 && i != 68) {
            EXPECT_EQ(file[i], 0) << i;
        }
    }
    // 1, 2, then 200 and its copy in the padding byte as one run of two.
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 133), (Bytes{1, 2, 0xC2, 200, 12}));
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(file[133 + 3 * i], (bank[i] >> 16) & 0xFF);
        EXPECT_EQ(file[134 + 3 * i], (bank[i] >> 8) & 0xFF);
        EXPECT_EQ(file[135 + 3 * i], bank[i] & 0xFF);
    }
}

TEST_F(PcxTest, RunsEndAtSixtyThreeAndLoneHighBytesAreRuns) {
    struct Case {
        Bytes line;
        Bytes encoded;
    };
    Bytes hundred(100, 7);
    const Case cases[] = {
        {hundred, {255, 7, 229, 7}},
        {{200, 5}, {193, 200, 5}},
        {{191, 192}, {191, 193, 192}},
        {{9, 9, 9, 4}, {195, 9, 4}},
    };
    for (const Case& c : cases) {
        auto width = static_cast<int32_t>(c.line.size());
        Bytes file = Encode(GfxFile_Build({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(width, 1, 0, c.line)}));
        ASSERT_GE(file.size(), 128 + c.encoded.size());
        EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + static_cast<long>(c.encoded.size())), c.encoded);
        EXPECT_EQ(file[128 + c.encoded.size()], 12);
    }
}

TEST_F(PcxTest, EncodeDecodeRoundTripsAtOddWidths) {
    for (int32_t width : {1, 3, 5, 63, 65, 127, 129}) {
        SCOPED_TRACE(width);
        Bytes indices;
        for (int32_t i = 0; i < width * 4; ++i) indices.push_back(static_cast<uint8_t>(i % 3 == 0 ? 250 : i * 11));
        GfxBank bank = GfxBank_Ramp(0xFF);
        Bytes file = Encode(GfxFile_Build({bank}, {GfxImage_Indexed(width, 4, 0, indices)}));
        ASSERT_FALSE(file.empty());
        PcxPicture picture{};
        ASSERT_TRUE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
        EXPECT_EQ(picture.width, static_cast<uint32_t>(width));
        EXPECT_EQ(Bytes(picture.pixels, picture.pixels + width * 4), indices);
        EXPECT_EQ(picture.palette[77], 0xFF000000u | (bank[77] & 0xFFFFFF));
        PcxPicture_ReleasePixels(&picture);
    }
    ExpectArenaAsAtStart();
}

// 32-bit images become three planes (red, green, blue); the stored rectangle
// lies at its origin in the frame and the rest of the frame is black.
TEST_F(PcxTest, ThirtyTwoBitImagesEncodeAsThreePlanes) {
    GfxImageSpec image = GfxImage_Argb(3, 2, {0xFF102030u, 0x80C0C0C0u, 0x00FFFFFFu, 0xFF010203u, 0xFFFE0000u, 0xFF00FF00u});
    image.frameWidth = 5;
    image.frameHeight = 4;
    image.originX = 1;
    image.originY = 1;
    Bytes file = Encode(GfxFile_Build({}, {image}));
    PcxContent content;
    std::string error;
    ASSERT_TRUE(PcxFile_Read(file, &content, &error)) << error;
    EXPECT_EQ(content.planes, 3u);
    EXPECT_EQ(content.width, 5u);
    EXPECT_EQ(content.height, 4u);
    EXPECT_EQ(content.bytesPerLine, 6u);
    const std::vector<uint32_t> expected = {
        0, 0,        0,        0,        0,  //
        0, 0x102030, 0xC0C0C0, 0xFFFFFF, 0,  //
        0, 0x010203, 0xFE0000, 0x00FF00, 0,  //
        0, 0,        0,        0,        0};
    EXPECT_EQ(content.pixels, expected);
    // No palette follows three planes; the 8-bit decoder refuses the file.
    PcxPicture picture{};
    EXPECT_FALSE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture));
}

// A rectangle reaching out of its frame is clipped to the frame.
TEST_F(PcxTest, RectangleOutsideTheFrameIsClipped) {
    GfxImageSpec image = GfxImage_Indexed(4, 4, 0, Bytes(16, 9));
    image.frameWidth = 2;
    image.frameHeight = 2;
    image.originX = 1;
    image.originY = -1;
    Bytes file = Encode(GfxFile_Build({GfxBank_Ramp(0xFF)}, {image}));
    PcxContent content;
    std::string error;
    ASSERT_TRUE(PcxFile_Read(file, &content, &error)) << error;
    EXPECT_EQ(content.pixels, (std::vector<uint32_t>{0, 9, 0, 9}));

    // An empty rectangle of 2^28 rows far above its frame costs nothing: only
    // rows inside the frame are visited.
    GfxImageSpec tall = GfxImage_Argb(0, 0, {});
    tall.frameWidth = 3;
    tall.frameHeight = 1;
    tall.originY = -256;
    tall.pixelHeight = 0x10000001;
    file = Encode(GfxFile_Build({}, {tall}));
    ASSERT_TRUE(PcxFile_Read(file, &content, &error)) << error;
    EXPECT_EQ(content.pixels, (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(PcxTest, EncodeFailuresTable) {
    GfxImageSpec zeroWidth = GfxImage_Argb(0, 1, {});
    GfxImageSpec zeroHeight = GfxImage_Argb(1, 0, {});
    GfxImageSpec tooWide = GfxImage_Argb(0, 1, {});
    tooWide.frameWidth = 65535;
    Bytes notGfx = PalFile_Build({});
    Bytes broken = GfxFile_Build({}, {GfxImage_Argb(1, 1, {0})});
    Bytes_PutU32(broken, 512 + 12, 0x10000);  // pixels far past the size
    struct Case {
        const char* name;
        Bytes gfx;
    };
    const Case cases[] = {
        {"frame width 0", GfxFile_Build({}, {zeroWidth})},
        {"frame height 0", GfxFile_Build({}, {zeroHeight})},
        {"width beyond 16-bit bounds", GfxFile_Build({}, {tooWide})},
        {"no images", GfxFile_Build({}, {})},
        {"not gfx", notGfx},
        {"fails the check", broken},
    };
    for (const Case& c : cases) {
        uint32_t error = 0;
        EXPECT_TRUE(Encode(c.gfx, &error).empty()) << c.name;
        EXPECT_EQ(error, 20u) << c.name;
    }
    void* data = reinterpret_cast<void*>(1);
    uint32_t size = 1, error = 0;
    EXPECT_FALSE(Pcx_EncodeImage(nullptr, &data, &size, &error));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(error, 20u);
    ExpectArenaAsAtStart();
}

// --- a standard image tool ----------------------------------------------------------

bool ToolAvailable(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

std::string RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

// The pixels of a picture as the tool reads them (0xRRGGBB); empty when the
// tool's answer is not a plain PPM of the given size.
std::vector<uint32_t> ReadBackRgb(const std::string& path, uint32_t width, uint32_t height) {
    std::istringstream in(RunTool("convert " + path + " -compress none ppm:-"));
    std::string magic;
    uint32_t w = 0, h = 0, maximum = 0;
    in >> magic >> w >> h >> maximum;
    std::vector<uint32_t> pixels;
    if (magic != "P3" || w != width || h != height || maximum != 255) return pixels;
    for (uint32_t i = 0; i < w * h; ++i) {
        uint32_t r = 0, g = 0, b = 0;
        in >> r >> g >> b;
        pixels.push_back(r << 16 | g << 8 | b);
    }
    return pixels;
}

// A PCX written by Pcx_EncodeImage opens in ImageMagick with its size and
// colours; a palette PCX written by ImageMagick decodes to the same pixels.
TEST_F(PcxTest, ExchangesPicturesWithAStandardImageTool) {
    if (!ToolAvailable("identify") || !ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    GfxBank bank = GfxBank_Ramp(0xFF);
    Bytes indices;
    for (int i = 0; i < 7 * 3; ++i) indices.push_back(static_cast<uint8_t>(i * 12));
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/paletted.pcx", Encode(GfxFile_Build({bank}, {GfxImage_Indexed(7, 3, 0, indices)}))));
    std::vector<uint32_t> argb;
    for (int i = 0; i < 5 * 2; ++i) argb.push_back(0xFF000000u | static_cast<uint32_t>(i * 0x102030));
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/rgb.pcx", Encode(GfxFile_Build({}, {GfxImage_Argb(5, 2, argb)}))));

    EXPECT_EQ(RunTool("identify -format '%w %h' " + dir_ + "/paletted.pcx"), "7 3");
    EXPECT_EQ(RunTool("identify -format '%w %h' " + dir_ + "/rgb.pcx"), "5 2");
    // The colours ImageMagick reads back, as a plain PPM.
    std::vector<uint32_t> expected;
    for (uint8_t index : indices) expected.push_back(bank[index] & 0xFFFFFF);
    EXPECT_EQ(ReadBackRgb(dir_ + "/paletted.pcx", 7, 3), expected);
    expected.clear();
    for (uint32_t colour : argb) expected.push_back(colour & 0xFFFFFF);
    EXPECT_EQ(ReadBackRgb(dir_ + "/rgb.pcx", 5, 2), expected);

    // A picture of 9 x 4 pixels in four colours, written as a plain PPM,
    // converted to a palette PCX by the tool and decoded here.
    const uint32_t colours[4] = {0x102030, 0xF0E0D0, 0x00FF80, 0xC8C8C8};
    std::ofstream ppm(dir_ + "/in.ppm");
    ppm << "P3\n9 4\n255\n";
    std::vector<uint32_t> rgb;
    for (int i = 0; i < 36; ++i) {
        uint32_t c = colours[(i * 7 / 3) % 4];
        rgb.push_back(c);
        ppm << ((c >> 16) & 0xFF) << ' ' << ((c >> 8) & 0xFF) << ' ' << (c & 0xFF) << '\n';
    }
    ppm.close();
    std::string out = RunTool("convert " + dir_ + "/in.ppm -type Palette " + dir_ + "/tool.pcx");
    Bytes file = Bytes_ReadFile(dir_ + "/tool.pcx");
    ASSERT_FALSE(file.empty()) << out;
    PcxPicture picture{};
    ASSERT_TRUE(Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(file.size()), &picture)) << out;
    ASSERT_EQ(picture.width, 9u);
    ASSERT_EQ(picture.height, 4u);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(picture.palette[picture.pixels[i]] & 0xFFFFFF, rgb[i]) << i;
    PcxPicture_ReleasePixels(&picture);
}

}  // namespace
