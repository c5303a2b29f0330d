#include "tests/frontend/e2e/drawn_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/service_slots.h"
#include "data/image_assets.h"
#include "ui/font.h"

namespace {

struct Glyph {
    const void* asset;
    int32_t top, x;
    uint32_t character;
    bool blank;
    int32_t inkLeft, inkRight, bottom;
    int32_t boxRight;  // x + the image's width, blanks too
    bool shown, cut;
    int32_t inkTop, inkBottom;  // the rows its ink covers (equal: none)
};

// True when image `image` of a font asset covers no pixel: every 32-bit
// pixel's alpha, or every palette entry's colour alpha, is 0.
bool inkless(const void* asset, uint32_t image) {
    GfxImageEntry row{};
    if (!GfxAsset_HasMagic(asset) || !GfxAsset_FindImage(asset, image, &row)) return true;
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    const uint32_t* bank = row.bank >= 0 ? GfxAsset_Bank(asset, row.bank) : nullptr;
    const size_t count = static_cast<size_t>(std::max(row.pixelWidth, 0)) * static_cast<size_t>(std::max(row.pixelHeight, 0));
    for (size_t i = 0; i < count; ++i) {
        uint32_t colour = 0;
        if (bank != nullptr) {
            colour = bank[2 * size_t{pixels[i]}];
        } else {
            std::memcpy(&colour, pixels + 4 * i, 4);
        }
        if ((colour >> 24) != 0) return false;
    }
    return true;
}

// The rows of image `image` of a font asset that hold ink: the first and
// one past the last, from the image's top (0, 0 for none); kept per image.
std::pair<int32_t, int32_t> inkRows(const void* asset, uint32_t image) {
    static std::map<std::pair<const void*, uint32_t>, std::pair<int32_t, int32_t>> known;
    const auto key = std::make_pair(asset, image);
    if (const auto it = known.find(key); it != known.end()) return it->second;
    std::pair<int32_t, int32_t> rows{0, 0};
    GfxImageEntry row{};
    if (GfxAsset_HasMagic(asset) && GfxAsset_FindImage(asset, image, &row)) {
        const uint8_t* pixels = GfxAsset_Pixels(asset, row);
        const uint32_t* bank = row.bank >= 0 ? GfxAsset_Bank(asset, row.bank) : nullptr;
        const int32_t w = std::max(row.pixelWidth, 0), h = std::max(row.pixelHeight, 0);
        bool any = false;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                uint32_t colour = 0;
                if (bank != nullptr) {
                    colour = bank[2 * size_t{pixels[i]}];
                } else {
                    std::memcpy(&colour, pixels + 4 * i, 4);
                }
                if ((colour >> 24) == 0) continue;
                rows = any ? std::make_pair(rows.first, y + 1) : std::make_pair(y, y + 1);
                any = true;
            }
        }
        // The image's rows start at its origin below the glyph's top.
        if (any) rows = {rows.first + row.originY, rows.second + row.originY};
    }
    known.emplace(key, rows);
    return rows;
}

std::vector<Glyph> glyphs;
decltype(Draw2dSlots.DrawImageModulated) chained;

uint8_t record(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y, int32_t x,
               uint32_t colour, uint32_t image, void* asset, RasterSurface* target) {
    // The shadow pass draws in its own colour; the glyph itself in the text colour.
    // A glyph that starts outside its clip shows nothing of itself.
    const bool shown = clipLeft < clipRight && clipTop < clipBottom && x < clipRight && y < clipBottom;
    // Beside the clip on a line it shows: left out at the clip's side.
    const bool beside = clipLeft < clipRight && clipTop < clipBottom && y < clipBottom && y >= clipTop && x >= clipRight;
    if ((shown || beside) && asset != nullptr && (asset == FontSlot[0] || asset == FontSlot[1]) &&
        colour == TextDrawState.colour) {
        const bool space = image == u' ' || image == 0xA0;
        GfxImageEntry row{};
        const bool found = GfxAsset_HasMagic(asset) && GfxAsset_FindImage(asset, image, &row);
        const int32_t inkLeft = x + (found ? row.originX : 0);
        const int32_t inkRight = inkLeft + (found && !space ? row.pixelWidth : 0);
        const int32_t bottom = y + (found ? row.frameHeight : 0);
        const bool cut = beside || (!space && inkRight > inkLeft && (inkRight > clipRight || inkLeft < clipLeft));
        const int32_t boxRight = inkLeft + (found ? row.pixelWidth : 0);
        const std::pair<int32_t, int32_t> rows = space ? std::make_pair(0, 0) : inkRows(asset, image);
        glyphs.push_back({asset, y, x, image, !space && inkless(asset, image), inkLeft, inkRight, bottom, boxRight, shown, cut,
                          y + rows.first, y + rows.second});
    }
    return chained(clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image, asset, target);
}

}  // namespace

void DrawnText_Chain() {
    if (Draw2dSlots.DrawImageModulated == record || Draw2dSlots.DrawImageModulated == nullptr) return;
    chained = Draw2dSlots.DrawImageModulated;
    Draw2dSlots.DrawImageModulated = record;
}

std::vector<DrawnRun> DrawnText_Take() {
    std::vector<DrawnRun> runs;
    const Glyph* last = nullptr;
    for (const Glyph& g : glyphs) {
        // A glyph drawn again within a pixel of itself is a halo pass.
        if (last != nullptr && g.asset == last->asset && g.character == last->character && std::abs(g.x - last->x) <= 1 &&
            std::abs(g.top - last->top) <= 1) {
            continue;
        }
        // A new line, a new text elsewhere or another font starts a run.
        // A glyph whose ink starts inside the ink the run has reached is drawn
        // over it: another text.
        const bool over = !runs.empty() && g.inkRight > g.inkLeft && runs.back().right > runs.back().left &&
                          g.inkLeft < runs.back().right;
        const bool joins = last != nullptr && g.asset == last->asset && g.x > last->x && g.x - last->x <= 40 &&
                           std::abs(g.top - last->top) <= 8 && !over;
        if (!joins) runs.push_back({"", g.x, g.top, g.inkLeft, g.inkLeft, g.bottom, {}, false, false, {}, 0, 0, {}});
        DrawnRun& run = runs.back();
        run.cut = run.cut || g.cut;
        last = &g;
        if (!g.shown) continue;
        run.text.push_back(g.character < 0x80 ? static_cast<char>(g.character) : '?');
        run.ellipsis = run.ellipsis || g.character == 0x2026 || g.character == 133 ||
                       (run.text.size() >= 3 && run.text.compare(run.text.size() - 3, 3, "...") == 0);
        run.glyphs.push_back({g.inkLeft, g.boxRight});
        run.centres.push_back(g.inkRight > g.inkLeft ? (g.inkLeft + g.inkRight) / 2 : g.x);
        if (g.blank) run.blank.push_back(g.character);
        if (g.inkRight > g.inkLeft) {
            // The box starts at the first glyph with ink (a leading blank has none).
            const bool first = run.right <= run.left;
            run.left = first ? g.inkLeft : std::min(run.left, g.inkLeft);
            run.right = std::max(run.right, g.inkRight);
        }
        if (g.inkBottom > g.inkTop) {
            const bool first = run.inkBottom <= run.inkTop;
            run.inkTop = first ? g.inkTop : std::min(run.inkTop, g.inkTop);
            run.inkBottom = first ? g.inkBottom : std::max(run.inkBottom, g.inkBottom);
        }
        run.bottom = std::max(run.bottom, g.bottom);
    }
    glyphs.clear();
    return runs;
}

bool DrawnText_IsPlaceholder(const std::string& run) {
    static const char* const kPages[] = {"error", "winclass", "help",     "hilfe",  "menue",
                                         "level", "inhalt",   "tastatur", "techno", "neterror"};
    for (const char* page : kPages) {
        const std::string name = std::string(page) + " ";
        for (size_t at = run.find(name); at != std::string::npos; at = run.find(name, at + 1)) {
            const bool wordStart = at == 0 || !std::isalpha(static_cast<unsigned char>(run[at - 1]));
            // The refused network's message box names the system's number
            // as "socket error 98": a real text.
            const bool socketError = at >= 7 && run.compare(at - 7, 7, "socket ") == 0;
            const size_t digit = at + name.size();
            if (wordStart && !socketError && digit < run.size() && std::isdigit(static_cast<unsigned char>(run[digit]))) {
                return true;
            }
        }
    }
    return false;
}
