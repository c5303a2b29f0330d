// Span functions, the blend mix and its fallback, packet preparation and the
// edge set-up.
#include "tests/render/raster_support.h"

namespace {

// Spreads a packed colour over four lanes, low byte first, so lane 0 is blue and lane 3 is alpha.
// Each byte is multiplied by 64 (8.6 fixed point) with an empty fraction: 0x80 becomes 0x2000 and
// 0xFF becomes 16320, which still fits a signed 16-bit lane.
RasterLanes Shaded(uint32_t c) {
    RasterLanes l;
    for (int k = 0; k < 4; ++k) l.lane[k] = static_cast<int16_t>(((c >> (8 * k)) & 0xFF) * 64);
    return l;
}
// The same lanes as a flat colour carries them: multiplying by 257 repeats the byte in 16 bits,
// and the shift keeps the top 14. 0xFF becomes 0x3FFF and 0x80 becomes 0x2020. Shifted right by 6
// both forms give the same byte, but here the fraction is filled, so products that truncate come
// out up to one step higher than with Shaded.
RasterLanes Wide(uint32_t c) {
    RasterLanes l;
    for (int k = 0; k < 4; ++k) l.lane[k] = static_cast<int16_t>((((c >> (8 * k)) & 0xFF) * 257) >> 2);
    return l;
}

// One pixel drawn by one span function, with the pixel and depth entry before and after. The
// incoming depth is fixed, so storedDepth alone decides the depth test: 0x500 and 0x400 let the
// pixel through, 0x3FF rejects it.
struct SpanCase {
    const char* name;
    RasterSpanFn fn;
    RasterLanes colour;
    uint32_t texel;  // used by the textured spans
    uint32_t destination;
    uint32_t storedDepth;
    uint32_t expectedPixel;
    // Equals storedDepth where the span must not write depth, either because it has no depth
    // output or because its alpha is under the threshold.
    uint32_t expectedDepth;  // incoming depth is 0x400
};

// The base fixture saves the depth epoch and the number buffer pointers that these tests overwrite
// and restores them in TearDown, so no test passes its settings on to the next.
class RasterSpanTest : public RasterTest {};

// Runs each span function on a single pixel. Cases come in pairs around a limit: alpha 127 against
// 128 for the depth write, equal against nearer stored depth, and the same colour through Shaded
// and Wide to pin the rounding.
TEST_F(RasterSpanTest, EverySpanFunctionWithItsThresholds) {
    SoftwareRenderer_InitBlendTables();
    // Worked example, the textured blend case: white times the texel leaves 0xC0FF8000, and alpha
    // 0xC0 is about 0.75. Red is 0xFF x 0.75 = 0xC0, green 0x80 x 0.75 = 0x60, and blue is the
    // quarter of the destination's 0xFF that remains, 0x40. In the textured alpha cases the
    // threshold applies to the product, which is why vertex alpha 0x80 with a texel alpha of 0xFF
    // ends just below it.
    const SpanCase cases[] = {
        {"colour writes L >> 6, no depth", RasterSpan_Colour, Shaded(0x80402010), 0, 0, 0x500, 0x80402010, 0x500},
        {"colour depth", RasterSpan_ColourDepth, Shaded(0x80402010), 0, 0, 0x500, 0x80402010, 0x400},
        {"equal depth draws", RasterSpan_ColourDepth, Shaded(0x80402010), 0, 0, 0x400, 0x80402010, 0x400},
        {"nearer stored depth wins", RasterSpan_ColourDepth, Shaded(0x80402010), 0, 0x11, 0x3FF, 0x11, 0x3FF},
        {"flat colour", RasterSpan_ColourDepth, Wide(0xFFFFFFFF), 0, 0, 0x500, 0xFFFFFFFF, 0x400},
        {"alpha depth at 127: no depth", RasterSpan_ColourAlphaDepth, Shaded(0x7F402010), 0, 0, 0x500, 0x7F402010,
         0x500},
        {"alpha depth at 128: depth", RasterSpan_ColourAlphaDepth, Shaded(0x80402010), 0, 0, 0x500, 0x80402010, 0x400},
        {"flat alpha 127: no depth", RasterSpan_ColourAlphaDepth, Wide(0x7F402010), 0, 0, 0x500, 0x7F402010, 0x500},
        {"flat alpha 128: depth", RasterSpan_ColourAlphaDepth, Wide(0x80402010), 0, 0, 0x500, 0x80402010, 0x400},
        {"blend leaves alpha 0", RasterSpan_Blend, Shaded(0xFFFFFFFF), 0, 0, 0x500, 0x00FEFEFE, 0x500},
        {"blend half red over blue", RasterSpan_Blend, Shaded(0x80FF0000), 0, 0xFF0000FF, 0x500, 0x007F0080, 0x500},
        {"blend flat half red over blue", RasterSpan_Blend, Wide(0x80FF0000), 0, 0xFF0000FF, 0x500, 0x00800080,
         0x500},
        {"blend alpha depth 127", RasterSpan_BlendAlphaDepth, Shaded(0x7FFF0000), 0, 0, 0x500, 0x007E0000, 0x500},
        {"blend alpha depth 128", RasterSpan_BlendAlphaDepth, Shaded(0x80FF0000), 0, 0xFF0000FF, 0x500, 0x007F0080,
         0x400},
        {"add saturates, alpha too", RasterSpan_Add, Shaded(0xFF808080), 0, 0xFFFFFFFF, 0x500, 0xFFFFFFFF, 0x500},
        {"add", RasterSpan_Add, Shaded(0x40102030), 0, 0x10203040, 0x500, 0x50305070, 0x500},
        {"textured Gouraud white x white: 254", RasterSpan_Textured, Shaded(0xFFFFFFFF), 0xFFFFFFFF, 0, 0x500,
         0xFEFEFEFE, 0x500},
        {"textured flat white x white: 255", RasterSpan_TexturedDepth, Wide(0xFFFFFFFF), 0xFFFFFFFF, 0, 0x500,
         0xFFFFFFFF, 0x400},
        {"textured modulates", RasterSpan_TexturedDepth, Shaded(0xFF808080), 0x80402010, 0, 0x500, 0x7F201008, 0x400},
        {"textured alpha depth: lane 2047 no depth", RasterSpan_TexturedAlphaDepth, Shaded(0x80FFFFFF), 0xFFFFFFFF,
         0, 0x500, 0x7FFEFEFE, 0x500},
        {"textured alpha depth: alpha 129 depth", RasterSpan_TexturedAlphaDepth, Shaded(0x81FFFFFF), 0xFFFFFFFF, 0,
         0x500, 0x80FEFEFE, 0x400},
        {"textured blend leaves alpha 0", RasterSpan_TexturedBlend, Wide(0xFFFFFFFF), 0xC0FF8000, 0xFF0000FF, 0x500,
         0x00C06040, 0x500},
        {"textured blend alpha depth 2047", RasterSpan_TexturedBlendAlphaDepth, Shaded(0x80FFFFFF), 0xFFFFFFFF, 0,
         0x500, 0x007E7E7E, 0x500},
        {"textured blend alpha depth 129", RasterSpan_TexturedBlendAlphaDepth, Shaded(0x81FFFFFF), 0xFFFFFFFF, 0,
         0x500, 0x007F7F7F, 0x400},
        {"textured add saturates", RasterSpan_TexturedAdd, Wide(0xFFFFFFFF), 0x80808080, 0xC0C0C0C0, 0x500,
         0xFFFFFFFF, 0x500},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh locals stand in for the frame, the depth buffer and the texture, so a case cannot
        // see what the previous one wrote.
        uint32_t pixel = c.destination, depth = c.storedDepth, texel = c.texel;
        // A direct 1 x 1 texture: there is no palette, and zero masks reduce any coordinate to
        // texel 0.
        RasterTexture texture{reinterpret_cast<const uint8_t*>(&texel), nullptr, 0, 0, 0};
        RasterSpan span{};
        span.pixel = reinterpret_cast<uint8_t*>(&pixel);
        span.depthEntry = &depth;
        span.count = 1;
        // The pixel pointer moves in bytes and the depth pointer in whole entries, hence 4 here
        // and 1 below for the same one-pixel advance.
        span.pixelStep = 4;
        span.depthStep = 1;
        span.depth = 0x400;
        span.colour = c.colour;
        span.texture = &texture;
        // A span function hands back the span it was given, updated in place; its count has run
        // down to zero by then.
        EXPECT_EQ(c.fn(&span), &span);
        EXPECT_EQ(pixel, c.expectedPixel) << std::hex << pixel;
        EXPECT_EQ(depth, c.expectedDepth) << std::hex << depth;
        EXPECT_EQ(span.count, 0);
    }
}

// Differential test: two copies of the same random row, depths and span go through a span function
// and its scalar form, and must end up identical in memory and in the span's own running values.
TEST_F(RasterSpanTest, TheVectorFormsWriteTheSameBytesAsTheScalarForms) {
    SoftwareRenderer_InitBlendTables();
    // Alpha lanes outside the normal range make the blend read past its weight tables, and some of
    // those rows land in the sine table or the number buffers. All of them are filled so that such
    // reads return something other than zeros.
    FixedMath_BuildSineTable();
    // The fixed seed repeats the same trials on every run, so the span and trial numbers in a
    // failure message are enough to reproduce it.
    std::mt19937 random(31);
    char16_t numbers[2][16];
    for (auto& buffer : numbers) {
        for (char16_t& unit : buffer) unit = static_cast<char16_t>(random());
    }
    // These pointers lead to locals of this test; TearDown replaces them with the saved ones once
    // the test is over.
    RasterBlendNumberBuffers[0] = numbers[0];
    RasterBlendNumberBuffers[1] = numbers[1];
    std::vector<uint32_t> texels(16 * 8);
    for (uint32_t& t : texels) t = random();
    uint8_t indices[16 * 8];
    for (uint8_t& i : indices) i = static_cast<uint8_t>(random());
    // 256 entries of two words each; index 255 reads word 510.
    std::vector<uint32_t> palette(512);
    for (uint32_t& p : palette) p = random();
    const RasterSpanFn spans[] = {RasterSpan_Colour, RasterSpan_ColourDepth, RasterSpan_ColourAlphaDepth,
                                  RasterSpan_Blend, RasterSpan_BlendAlphaDepth, RasterSpan_Add,
                                  RasterSpan_Textured, RasterSpan_TexturedDepth, RasterSpan_TexturedAlphaDepth,
                                  RasterSpan_TexturedBlend, RasterSpan_TexturedAdd,
                                  RasterSpan_TexturedBlendAlphaDepth};
    for (size_t which = 0; which < std::size(spans); ++which) {
        RasterSpanFn fn = spans[which];
        RasterSpanFn scalar = RasterSpan_ScalarForm(fn);
        ASSERT_NE(scalar, nullptr);
        // The trial number picks the variant. Odd trials use 32-bit texels and even ones palette
        // indexes; the shape changes every second trial, so both kinds meet every shape; every
        // fifth trial draws the row on itself.
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(testing::Message() << "span " << which << " trial " << trial);
            // Rows of 40 pixels, long enough to hold a whole texture: some
            // trials draw a row with itself as the texture (each form its own
            // copy), where every texel must be read as the pixels before it
            // left it.
            uint32_t pixels[2][128], depths[2][128];
            for (int i = 0; i < 128; ++i) {
                pixels[0][i] = pixels[1][i] = random();
                // About a quarter of the stored depths are 0x80000000, the point where signed and
                // unsigned comparison disagree. Depths are unsigned, so a signed compare in either
                // form would show up here.
                depths[0][i] = depths[1][i] = random() % 4 ? random() : 0x80000000u;
            }
            // Texture shapes of 128 texels or fewer, wide, square and tall.
            constexpr uint32_t kShapes[][2] = {{4, 3}, {7, 0}, {0, 7}, {3, 3}, {1, 2}};
            const auto& shape = kShapes[(trial / 2) % std::size(kShapes)];
            // The masks are in the 20.12 format of u and v: a width of 16 gives 15 << 12 = 0xF000,
            // which wraps the coordinate and drops its fraction in one step. The last field is
            // log2 of the width, used to turn a row into a texel offset.
            RasterTexture texture{trial % 2 ? reinterpret_cast<const uint8_t*>(texels.data()) : indices,
                                  trial % 2 ? nullptr : palette.data(), ((1u << shape[0]) - 1) << 12,
                                  ((1u << shape[1]) - 1) << 12, shape[0]};
            RasterSpan span{};
            // 0 to 39 pixels: includes the empty span, which must change nothing, and lengths that
            // are no multiple of a vector's width.
            span.count = static_cast<int32_t>(random() % 40);
            bool backwards = random() % 2;
            span.pixelStep = backwards ? -4 : 4;
            span.depthStep = backwards ? -1 : 1;
            span.depth = random();
            // The random shift varies the slope from the full 32-bit range down to -2..1, so some
            // depths wrap around within a span and others barely move.
            span.depthPerPixel = static_cast<int32_t>(random()) >> (random() % 31);
            for (int k = 0; k < 4; ++k) {
                // Mostly in range, sometimes anywhere (the border cases).
                span.colour.lane[k] = static_cast<int16_t>(random() % 3 ? random() % 0x4000 : random());
                // Steps of -256 to 255 add up to almost 10,000 over 39 pixels, so a colour that
                // starts in range can leave it part way along the row.
                span.colourStep.lane[k] = static_cast<int16_t>(static_cast<int32_t>(random() % 512) - 256);
            }
            span.u = static_cast<int32_t>(random());
            span.v = static_cast<int32_t>(random());
            // Up to 128 texels per pixel in either direction, enough to wrap round the longest
            // texture side in a single step.
            span.uStep = static_cast<int32_t>(random()) >> 12;
            span.vStep = static_cast<int32_t>(random()) >> 12;
            const bool onItself = trial % 5 == 0;
            // Two texture records, because a row drawn on itself must read the copy that its own
            // form is changing; a shared one would let the first run alter the second's input.
            RasterTexture own[2] = {texture, texture};
            if (onItself) {
                own[0].pixels = reinterpret_cast<const uint8_t*>(pixels[0]);
                own[1].pixels = reinterpret_cast<const uint8_t*>(pixels[1]);
            }
            span.texture = &own[0];
            // A caller that found the texture apart from the rows says so.
            span.texelsApart = !onItself && random() % 2 ? 1 : 0;
            // Copied before the pointers are set, so that the two spans differ only in the
            // texture, pixel and depth pointers.
            RasterSpan copy = span;
            copy.texture = &own[1];
            // A backward span starts at pixel 39 and, with at most 39 pixels, stays inside the
            // row.
            int start = backwards ? 39 : 0;
            span.pixel = reinterpret_cast<uint8_t*>(&pixels[0][start]);
            span.depthEntry = &depths[0][start];
            copy.pixel = reinterpret_cast<uint8_t*>(&pixels[1][start]);
            copy.depthEntry = &depths[1][start];
            fn(&span);
            scalar(&copy);
            // Compares all 128 words, not just the span's pixels, so a write before its start or
            // beyond its count fails as well.
            ASSERT_EQ(memcmp(pixels[0], pixels[1], sizeof pixels[0]), 0);
            ASSERT_EQ(memcmp(depths[0], depths[1], sizeof depths[0]), 0);
            // The running values left in the span must agree too, or a caller that carries on from
            // them would drift between the two forms.
            EXPECT_EQ(span.depth, copy.depth);
            EXPECT_EQ(span.u, copy.u);
            EXPECT_EQ(memcmp(&span.colour, &copy.colour, sizeof span.colour), 0);
        }
    }
}

// Ranges are half open: one that ends exactly where the texture data begins, or begins where it
// ends, counts as apart, and an empty range is apart wherever it lies.
TEST_F(RasterSpanTest, ATextureIsApartFromARangeThatOnlyTouchesItsTexelsOrPalette) {
    alignas(8) uint8_t memory[4096] = {};
    // 4 x 2 texels of 32 bits at 1024 (32 bytes); 4 x 2 palette indexes at
    // 3000 (8 bytes) with the palette at 100 (2,048 bytes).
    const RasterTexture direct{memory + 1024, nullptr, 3u << 12, 1u << 12, 2};
    // The extent of the data follows from the masks: 3 << 12 and 1 << 12 mean 4 x 2 indexes, bytes
    // 3000 to 3007. The palette is taken as 256 entries of 8 bytes, so bytes 100 to 2147,
    // whichever entries the indexes use.
    const RasterTexture indexed{memory + 3000, reinterpret_cast<const uint32_t*>(memory + 100), 3u << 12, 1u << 12,
                                2};
    struct {
        const char* name;
        const RasterTexture* texture;
        // Offset into memory and length of the range under test, which covers first up to but not
        // including first + bytes.
        uint32_t first, bytes;
        bool apart;
    } cases[] = {
        {"ends where the texels begin", &direct, 1000, 24, true},
        {"ends one byte into the texels", &direct, 1000, 25, false},
        {"begins where the texels end", &direct, 1056, 100, true},
        {"begins at the last texel byte", &direct, 1055, 100, false},
        {"covers the texels", &direct, 0, 4000, false},
        {"empty inside the texels", &direct, 1030, 0, true},
        {"ends where the indexes begin", &indexed, 2900, 100, true},
        {"begins at the last index", &indexed, 3007, 4, false},
        {"begins where the indexes end", &indexed, 3008, 8, true},
        {"ends where the palette begins", &indexed, 50, 50, true},
        {"ends one byte into the palette", &indexed, 50, 51, false},
        {"begins at the palette's last byte", &indexed, 2147, 50, false},
        {"begins where the palette ends", &indexed, 2148, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RasterTexture_ApartFrom(c.texture, memory + c.first, c.bytes), c.apart);
    }
}

TEST_F(RasterSpanTest, SpansStepEveryValueAndTexturesWrapBothWays) {
    // A 2 x 2 texture: columns wrap from -2 to 3, rows from -1 on.
    const uint32_t texels[4] = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
    RasterTexture texture{reinterpret_cast<const uint8_t*>(texels), nullptr, 1u << 12, 1u << 12, 1};
    // The stored depths are the largest value possible, so every pixel passes the depth test.
    uint32_t pixels[6] = {}, depths[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    RasterSpan span{};
    span.pixel = reinterpret_cast<uint8_t*>(&pixels[5]);
    span.depthEntry = &depths[5];
    span.count = 6;
    // Drawn right to left: both pointers step down while u still steps up.
    span.pixelStep = -4;
    span.depthStep = -1;
    span.depth = 100;
    span.depthPerPixel = -3;
    span.colour = Wide(0xFFFFFFFF);
    // Coordinates are 20.12, so 4096 is one texel. Masking with the width wraps negative columns
    // correctly: -2 becomes 0 and -1 becomes 1.
    span.u = -2 * 4096;
    span.uStep = 4096;
    span.v = -1 * 4096;
    span.texture = &texture;
    RasterSpan_TexturedDepth(&span);
    // Right to left: pixel 5 has u = -2, pixel 0 has u = 3; row v = -1 is row 1.
    uint32_t expected[6] = {0xFF000040, 0xFF000030, 0xFF000040, 0xFF000030, 0xFF000040, 0xFF000030};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i], expected[i]) << i;
        EXPECT_EQ(depths[i], static_cast<uint32_t>(100 - 3 * (5 - i))) << i;
    }
    // All values have stepped six times, once per pixel including the last: u from -2 to 4, depth
    // from 100 down by 18.
    EXPECT_EQ(span.u, 4 * 4096);
    EXPECT_EQ(span.depth, 82u);
    // The span stops one pixel before the first: compared as addresses, since a
    // pointer formed there would point outside the array.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(span.pixel), reinterpret_cast<uintptr_t>(pixels) - 4);

    // A palette texture reads the colour word of the entry, not the display colour.
    const uint8_t index = 1;
    // Two words per entry, so index 1 means words 2 and 3, and word 2 is the one expected. The
    // other words hold different colours, so a wrong stride or the wrong half of the entry is
    // noticed.
    const uint32_t palette[4] = {0xFF111111, 0xFF999999, 0xFF123456, 0xFF999999};
    RasterTexture paletted{&index, palette, 0, 0, 0};
    uint32_t pixel = 0, depth = ~0u;
    RasterSpan one{};
    one.pixel = reinterpret_cast<uint8_t*>(&pixel);
    one.depthEntry = &depth;
    one.count = 1;
    one.pixelStep = 4;
    one.depthStep = 1;
    one.colour = Wide(0xFFFFFFFF);
    one.texture = &paletted;
    RasterSpan_Textured(&one);
    EXPECT_EQ(pixel, 0xFF123456u);
}

// Blend weights are found by address: the row is the alpha lane shifted right by 4, and each row
// takes 8 bytes from 0x421720 on. Rows past the 256 real ones run into whatever follows in that
// layout, and RasterBlend_LayoutWord supplies those words.
TEST_F(RasterSpanTest, BlendFallbackReadsTheLayoutRanges) {
    SoftwareRenderer_InitBlendTables();
    FixedMath_BuildSineTable();
    auto word = [](const void* data, uint32_t offset) {
        uint32_t w;
        memcpy(&w, static_cast<const uint8_t*>(data) + offset, 4);
        return w;
    };
    char16_t buffers[2][16] = {};
    // Each unit gets its own value, so a word read from the wrong offset or the wrong buffer
    // cannot match by chance.
    for (int i = 0; i < 16; ++i) {
        buffers[0][i] = static_cast<char16_t>(0x100 + i);
        buffers[1][i] = static_cast<char16_t>(0x200 + i);
    }
    // Null buffers read as zero bytes.
    EXPECT_EQ(RasterBlend_LayoutWord(0x422768), 0u);
    RasterBlendNumberBuffers[0] = buffers[0];
    RasterBlendNumberBuffers[1] = buffers[1];
    // Probes the first and last word of each range and the words just outside. Each weight table
    // is 0x800 bytes long and each number buffer 0x20, so the last word starts 4 bytes before the
    // end.
    struct {
        uint32_t address, expected;
    } cases[] = {
        {0x421720, word(BlendWeightTables.weights3, 0)},
        {0x421F1C, word(BlendWeightTables.weights3, 0x7FC)},
        {0x421F20, word(BlendWeightTables.complements3, 0)},
        {0x42271C, word(BlendWeightTables.complements3, 0x7FC)},
        {0x422720, 0},                                  // the neighbourhood block
        {0x422764, 0},                                  // its last word before the buffers
        {0x422768, word(buffers[0], 0)},                // buffer 0 wins over the block
        {0x422784, word(buffers[0], 0x1C)},
        {0x422788, word(buffers[1], 0)},
        {0x4227A4, word(buffers[1], 0x1C)},
        {0x4227A8, 0},                                  // the block again
        {0x422F1C, 0},
        {0x422F20, 0},                                  // a gap word: in no range
        {0x42469C, 0},
        {0x4246A0, word(SineTable, 0)},
        {0x48469C, word(SineTable, 0x5FFFC)},
        {0x4846A0, 0},
        {0x42171C, 0},
    };
    for (auto c : cases) EXPECT_EQ(RasterBlend_LayoutWord(c.address), c.expected) << std::hex << c.address;

    // Alpha lane 0x1000 (row 256): source weights are complement row 0, the
    // destination's the neighbourhood's zeros.
    RasterLanes s{{0x100, 0x200, 0x300, 0x1000}}, d{{0xFFF, 0x800, 0x10, 0xFFF}};
    RasterLanes out = RasterBlend_Mix(s, d);
    // 0x4040 is the weight in complement row 0. Lane 0x100 gives 0x4040 x 0x400 >> 16 = 257, while
    // the destination adds nothing.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out.lane[k], static_cast<int16_t>((0x4040 * (s.lane[k] * 4)) >> 16)) << k;
    EXPECT_EQ(out.lane[3], 0);
    // A negative alpha lane (-16 = row 4095) reads the sine table, as the reference model does.
    RasterLanes negative{{0x100, 0x200, 0x300, -16}};
    // The expected lanes come from the separate reference model, given the same number buffers,
    // since the sine table words behind them are impractical to write by hand.
    rasterref::Lanes refOut = rasterref::Mix({{0x100, 0x200, 0x300, -16}}, {{0xFFF, 0x800, 0x10, 0xFFF}}, buffers[0],
                                             buffers[1]);
    out = RasterBlend_Mix(negative, d);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out.lane[k], refOut.l[k]) << k;
    // Row 521 takes its source words from number buffer 0, its destination words from a gap.
    RasterLanes fromBuffer{{0x40, 0x40, 0x40, static_cast<int16_t>(521 << 4)}};
    RasterLanes zero{{0, 0, 0, 0}};
    out = RasterBlend_Mix(fromBuffer, zero);
    // Row 521 is 0x1048 bytes in, exactly where number buffer 0 starts, so the offset is 0 and the
    // first two units, 0x100 and 0x101, act as weights. With the lane scaled to 0x40 x 4 = 0x100,
    // each product shifted right by 16 is 1.
    uint32_t low = word(buffers[0], (0x421720 + 8 * 521) - 0x422768);
    EXPECT_EQ(out.lane[0], static_cast<int16_t>((static_cast<int16_t>(low & 0xFFFF) * 0x100) >> 16));
    EXPECT_EQ(out.lane[1], static_cast<int16_t>((static_cast<int16_t>(low >> 16) * 0x100) >> 16));
}

TEST_F(RasterSpanTest, PreparationSortsStablySnapsAndSetsTheFlatFlag) {
    // Preparation adds the epoch to each vertex depth, so it has to be set before the call. Vertex
    // b's 20 becomes 0xFE000014.
    DepthEpoch = 0xFE000000u;
    PacketVertexSpec a{0x5FFF, 0x3800, 10, 0, 0, 0xFF0000FF};
    PacketVertexSpec b{-0x0001, 0x1000, 20, 0, 0, 0xFF00FF00};
    PacketVertexSpec c{0x2123, 0x3000, 0x2000000, 0, 0, 0xFFFF0000};
    // The packet arrives with the flat flag already set; preparation decides it again from the
    // three colours.
    RenderPacket p = Packet_Make(0x8000, a, b, c);
    SoftwareRenderer_SortTriangleVertices(&p);
    // b (y 1.0) first; a and c snap to y 3 but sort on their own y: c, then a.
    EXPECT_EQ(p.vertex[0].colour, 0xFF00FF00u);
    EXPECT_EQ(p.vertex[1].colour, 0xFFFF0000u);
    EXPECT_EQ(p.vertex[2].colour, 0xFF0000FFu);
    EXPECT_EQ(p.vertex[0].screenX, -0x1000);  // rounded down, also below zero
    EXPECT_EQ(p.vertex[1].screenX, 0x2000);
    EXPECT_EQ(p.vertex[2].screenX, 0x5000);
    EXPECT_EQ(p.vertex[1].screenY, 0x3000);
    EXPECT_EQ(p.vertex[2].screenY, 0x3000);
    EXPECT_EQ(p.vertex[0].depth, 0xFE000014u);
    EXPECT_EQ(p.vertex[1].depth, 0xFEFFFFFFu);  // clamped to the band before the epoch
    EXPECT_EQ(p.renderFlags, 0u);               // colours differ: the flat flag goes

    // Equal y keep the packet's order; equal colours set the flag.
    PacketVertexSpec e1{0x1000, 0x2000, 1, 0, 0, 0x80123456}, e2{0x2000, 0x2000, 2, 0, 0, 0x80123456},
        e3{0x3000, 0x1000, 3, 0, 0, 0x80123456};
    // 0x1000 is an unrelated flag that has to survive when the flat flag, 0x8000, is added.
    RenderPacket q = Packet_Make(0x1000, e1, e2, e3);
    DepthEpoch = 0;
    SoftwareRenderer_SortTriangleVertices(&q);
    // With the epoch at 0 the depths still read 1, 2 and 3 and serve as vertex names: e3 is first
    // with its smaller y, then e1 and e2 in their original order.
    EXPECT_EQ(q.vertex[0].depth, 3u);
    EXPECT_EQ(q.vertex[1].depth, 1u);
    EXPECT_EQ(q.vertex[2].depth, 2u);
    EXPECT_EQ(q.renderFlags, 0x9000u);
}

// A coordinate of 0x100000 spans the texture once, so the scale is a right shift by 8 minus log2
// of the size. For 16 texels, 0x100000 >> 4 = 0x10000, which is 16 in 20.12.
TEST_F(RasterSpanTest, TextureCoordinatesScaleForEverySizeAndTextureEntryZeroDrawsUntextured) {
    for (uint32_t log2 = 0; log2 <= 9; ++log2) {
        SCOPED_TRACE(log2);
        int32_t size = 1 << log2;
        // The reference points into a vector that the next Textures call may move, so it is used
        // only within this iteration.
        const PacketTextureSet& set =
            Textures({}, {GfxImage_Argb(size, 2, std::vector<uint32_t>(size_t(size) * 2, 0xFFFFFFFF))});
        // Equal y values keep the vertices in packet order, and three different colours keep the
        // flat flag off, so only the texture flag is left to check.
        PacketVertexSpec a{0, 0, 0, 0x100000, -0x100000, 1}, b{0, 0, 0, 0x80000, 0x40000, 2},
            c{0, 0, 0, -0x123, 0x7FFFFFFF, 3};
        RenderPacket p = Packet_Make(0x10000, a, b, c, set.Entry(0));
        DepthEpoch = 0;
        SoftwareRenderer_SortTriangleVertices(&p);
        EXPECT_EQ(p.renderFlags, 0x10000u);
        // One whole texture becomes size texels in 20.12.
        EXPECT_EQ(p.vertex[0].u, size << 12);
        EXPECT_EQ(p.vertex[1].u, size << 11);
        if (log2 <= 8) {
            // The shift rounds towards minus infinity: at size 1, -0x123 >> 8 is -2, where a
            // division would give -1.
            EXPECT_EQ(p.vertex[2].u, -0x123 >> (8 - log2));
        } else {
            // 512 texels are more than the 256 at which no shift is needed, so the coordinate is
            // doubled instead.
            EXPECT_EQ(p.vertex[2].u, -0x123 * 2);
        }
        EXPECT_EQ(p.vertex[0].v, -(2 << 12));  // the height is 2 texels everywhere
        EXPECT_EQ(p.vertex[2].v, 0x7FFFFFFF >> 7);
    }
    // Asks for texturing without giving a texture entry: the texture flag is dropped and u keeps
    // its packet value instead of being scaled.
    RenderPacket bare = Packet_MakePixels(0x10000, 0, 0, 4, 0, 0, 4, 0xFFFFFFFF);
    bare.vertex[0].u = 0x100000;
    SoftwareRenderer_SortTriangleVertices(&bare);
    EXPECT_EQ(bare.renderFlags, 0x8000u);  // untextured now, flat
    EXPECT_EQ(bare.vertex[0].u, 0x100000);
}

TEST_F(RasterSpanTest, EdgeSetUpOfATriangleWorkedOutByHand) {
    // (0, 0) depth 0 black, (8, 4) depth 0x800 blue, (0, 8) depth 0x400 black.
    PacketVertexSpec a{0, 0, 0, 0, 0, 0}, b{8 << 12, 4 << 12, 0x800, 0, 0, 0xFF}, c{0, 8 << 12, 0x400, 0, 0, 0};
    RenderPacket p = Packet_Make(0, a, b, c);
    RasterEdge e;
    RasterGradients g;
    // The gradients can be checked on row 4, where the long edge is at x = 0 with depth 0x200 and
    // the middle vertex at x = 8 with depth 0x800: 0x600 over 8 pixels is 192 per pixel.
    ASSERT_EQ(RasterEdge_Setup(&p, 0, 0, &e, &g), 1u);
    // dy = 8 rows, inv = 0x1000000 / 0x8000 = 512.
    EXPECT_EQ(e.xStep, 0);
    EXPECT_EQ(e.depthStep, 0x80);  // (0x400 x 512) >> 12
    EXPECT_EQ(e.firstRow, 0);
    // area = -0x8000 x 0x8000 >> 12 = -0x40000; invArea = 2^36 / area = -0x40000.
    // depth: n = (0x400 x 0x4000 - 0x800 x 0x8000) >> 12 = -12288; (n x invArea) >> 24 = 192.
    EXPECT_EQ(g.depth, 192);
    // blue: 255 over 8 pixels in 8.6 = 2040 per pixel.
    EXPECT_EQ(g.colour.lane[0], 2040);
    EXPECT_EQ(g.colour.lane[1], 0);
    EXPECT_EQ(e.colour.lane[0], 0);
    // Flat: wide lanes of vertex 0, no colour steps.
    ASSERT_EQ(RasterEdge_Setup(&p, 1, 0, &e, &g), 1u);
    EXPECT_EQ(g.colour.lane[0], 0);
    // Only the colour is constant in a flat triangle; its depth slopes as before.
    EXPECT_EQ(g.depth, 192);

    // Shapes without any area: zero height leaves no reciprocal for the edge steps, and collinear
    // points leave none for the gradients. Set-up has to report 0 for them so that nothing is
    // drawn from the results.
    struct {
        const char* name;
        RenderPacket packet;
    } degenerate[] = {
        {"one row", Packet_MakePixels(0, 0, 3, 5, 3, 9, 3, 0xFFFFFFFF)},
        {"collinear", Packet_MakePixels(0, 0, 0, 2, 2, 4, 4, 0xFFFFFFFF)},
        {"one point", Packet_MakePixels(0, 1, 1, 1, 1, 1, 1, 0xFFFFFFFF)},
    };
    for (auto& d : degenerate) EXPECT_EQ(RasterEdge_Setup(&d.packet, 0, 0, &e, &g), 0u) << d.name;
}

}  // namespace
