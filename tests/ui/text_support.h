// Shared set-up of the text tests: the renderer test base with the two
// fixture fonts in FontSlot (32-bit font 0, palette font 1), the run-time
// buffer, the image-asset slots, and a recorder of the glyph and image draws.
#pragma once

#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "tests/fixtures/font_files.h"
#include "tests/render/render_support.h"
#include "ui/font.h"
#include "ui/richtext_layout.h"

// One recorded draw: a glyph (modulated) or an inline image.
struct RecordedDraw {
    bool modulated;
    int32_t y, x;
    uint32_t colour;
    uint32_t image;
    const void* asset;
    int32_t clip[4];  // bottom, right, top, left
    bool operator==(const RecordedDraw&) const = default;
};

class TextTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        savedFonts_[0] = FontSlot[0];
        savedFonts_[1] = FontSlot[1];
        glyphs0 = FontGlyphs_Make(128, 12);
        glyphs1 = FontGlyphs_Make(128, 15);
        FontSlot[0] = Asset(FontFile_Build(glyphs0, false));
        FontSlot[1] = Asset(FontFile_Build(glyphs1, true));
        savedBuffer_ = RichTextRuntimeBuffer;
        RichTextRuntimeBuffer = static_cast<char16_t*>(Block(kRichTextRuntimeUnits * 2));
        RichTextRuntimeBuffer[0] = 0;
        FontInvalidIndexLogged = false;
        RichTextNullStreamLogged = false;
        TextDrawState = {0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
        draws().clear();
    }
    void TearDown() override {
        FontSlot[0] = savedFonts_[0];
        FontSlot[1] = savedFonts_[1];
        RichTextRuntimeBuffer = savedBuffer_;
        GraphicsAssetSlots = savedAssetSlots_;
        RenderTest::TearDown();
    }

    // Replaces the image draws with the recorder (DrawDispatch_SelectMode puts the real ones back).
    static void Record() {
        Draw2dSlots.DrawImageModulated = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x,
                                            uint32_t colour, uint32_t image, void* asset, RasterSurface*) -> uint8_t {
            draws().push_back({true, y, x, colour, image, asset, {cb, cr, ct, cl}});
            return 0;
        };
        Draw2dSlots.DrawImage = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x,
                                   uint32_t image, void* asset, RasterSurface*) -> uint8_t {
            draws().push_back({false, y, x, 0, image, asset, {cb, cr, ct, cl}});
            return 0;
        };
    }
    static std::vector<RecordedDraw>& draws() {
        static std::vector<RecordedDraw> list;
        return list;
    }
    // The glyph draws (x, y) without shadows, in order.
    static std::vector<std::pair<int32_t, int32_t>> GlyphPositions(uint32_t skipColour = 0x7F000000) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const RecordedDraw& d : draws()) {
            if (d.modulated && d.colour != skipColour) out.push_back({d.x, d.y});
        }
        return out;
    }

    // A copy of a text in an arena block (its address fits a 32-bit field).
    char16_t* Low(const std::u16string& text) {
        auto* copy = static_cast<char16_t*>(Block((text.size() + 1) * 2));
        std::copy(text.begin(), text.end(), copy);
        copy[text.size()] = 0;
        return copy;
    }

    int32_t Advance(char16_t c, int font = 0) const { return (font ? glyphs1 : glyphs0)[c].advance; }
    int32_t Height(char16_t c, int font = 0) const { return (font ? glyphs1 : glyphs0)[c].height; }

    std::vector<FontGlyph> glyphs0, glyphs1;

private:
    GraphicsAssetSlotTable savedAssetSlots_{};
    void* savedFonts_[2]{};
    char16_t* savedBuffer_ = nullptr;
};

// Text building: commands and their data.
inline char16_t Cmd(uint32_t code) { return static_cast<char16_t>(0x8000 | code); }
inline std::u16string WithWord(std::u16string text, uint32_t code, uint32_t a, uint32_t b) {
    text += Cmd(code);
    text += static_cast<char16_t>(a & 0xFFFF);
    text += static_cast<char16_t>(a >> 16);
    text += static_cast<char16_t>(b & 0xFFFF);
    text += static_cast<char16_t>(b >> 16);
    return text;
}
inline std::u16string WithPointer(std::u16string text, uint32_t code, const void* pointer, uint32_t value) {
    return WithWord(std::move(text), code, pointer == nullptr ? 0 : Ptr32_FromPointer(pointer), value);
}
// Code 6 with the colour's digits in the order blue, green, red, alpha (high digit first).
inline std::u16string WithColour(std::u16string text, uint32_t argb) {
    text += Cmd(6);
    for (int shift : {4, 0, 12, 8, 20, 16, 28, 24}) text += static_cast<char16_t>(u'0' + ((argb >> shift) & 0xF));
    return text;
}
