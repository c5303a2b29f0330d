// Game-view overlays: small software frames against expected images that a
// slow, obvious reference composes from the fixture sprites (solid
// rectangles, each image in a colour of its own) by the rules of the layout:
// object frames of every kind (other faction, control group, gauges, progress
// bars, pips), short layouts, the dragged rectangle, the cell overlays, the
// dispatch of a scene view node (game flag 0x8000, a disabled view), a
// failing lock, and the selection info panel's resources that load the files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "core/fixedmath.h"
#include "data/sprite_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "frontend/scene_view.h"
#include "ingame/selection_info.h"
#include "render/game_view_overlay.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/standins_scene.h"
#include "render/terrain_draw.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/overlay_files.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/sprite_geometry.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/ui/text_support.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr int32_t kW = 128, kH = 96;
// Fresh surfaces start filled with this opaque colour, so a pixel that still equals it was not
// covered by a sprite.
constexpr uint32_t kBackground = 0xFF102030u;
// SetUp stores this as the view's own faction. Units made with it can get a gauge or a group
// number, while those of faction 5 stand for somebody else's and get plain corners.
constexpr uint32_t kViewFaction = 2;

struct Point {
    int32_t x, y;
};

// The reference: paints the sprites' rectangles into an expected surface.
struct Reference {
    RasterSurface* surface;
    // Initialised in the order bottom, right, top, left, the same order in which the drawing calls
    // take their first four arguments; {90, 120, 10, 10} therefore allows x 10..119 and y 10..89.
    OverlayClip clip;
    // Chooses the sprite colours: 0 for the select sprites, 1 for the info sprites. A test that
    // switches it must switch the layout along with it.
    uint32_t set = 0;
    std::vector<std::pair<int32_t, int32_t>> sizes = OverlaySprites_SampleSizes();
    std::vector<OverlayLayoutElement> layout;
    // The length of the layout file in bytes, kept beside the parsed elements because a file may
    // be cut in the middle of an element. Has needs both to decide what exists.
    size_t layoutBytes = 0;
    // Applied to a sprite's colour just before it is painted. It changes nothing by default; the
    // disabled-view test puts its dimming function here, so the same reference geometry serves
    // both.
    std::function<uint32_t(uint32_t)> shade = [](uint32_t c) { return c; };

    // An image past the table counts as 0 x 0, so it paints nothing and adds nothing to an
    // advance, and no caller needs a range check of its own.
    std::pair<int32_t, int32_t> Size(uint32_t image) const {
        return image < sizes.size() ? sizes[image] : std::pair<int32_t, int32_t>{0, 0};
    }
    // Right and bottom are exclusive. The rectangle is cut to the clip and to the surface, which
    // makes any coordinates acceptable, and an empty or reversed one runs no loop. The 64-bit
    // bounds keep a position plus a size from wrapping.
    void Fill(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t colour) {
        auto* px = Ptr32_ToPointer<uint32_t>(surface->pixels);
        for (int64_t y = std::max<int64_t>({top, clip.top, 0}); y < std::min<int64_t>({bottom, clip.bottom, kH}); ++y) {
            for (int64_t x = std::max<int64_t>({left, clip.left, 0}); x < std::min<int64_t>({right, clip.right, kW}); ++x) {
                px[y * kW + x] = colour;
            }
        }
    }
    // The vertical position comes before the horizontal one, here and in the other helpers, as in
    // the drawing calls under test. Swapping them still compiles.
    void Sprite(uint32_t image, int32_t y, int32_t x) {
        auto [w, h] = Size(image);
        if (w > 0 && h > 0) Fill(x, y, int64_t{x} + w, int64_t{y} + h, shade(OverlaySprite_Colour(set, image)));
    }
    // The halves are rounded down: a 4 x 3 image centred on (20, 30) starts at (18, 29), so an odd
    // size has its middle pixel on the point.
    void Centred(uint32_t image, int32_t y, int32_t x) {
        auto [w, h] = Size(image);
        Sprite(image, y - (h >> 1), x - (w >> 1));
    }
    // A row of tiles one image high, or a column one image wide.
    void Row(uint32_t image, int32_t top, int32_t left, int32_t right) {
        // One fill stands for the whole row of tiles. That works because each image is a solid
        // colour, so neither the seams nor a last tile cut short can be seen.
        auto [w, h] = Size(image);
        if (w > 0 && h > 0) Fill(left, top, right, int64_t{top} + h, shade(OverlaySprite_Colour(set, image)));
    }
    void Column(uint32_t image, int32_t left, int32_t top, int32_t bottom) {
        auto [w, h] = Size(image);
        if (w > 0 && h > 0) Fill(left, top, int64_t{left} + w, bottom, shade(OverlaySprite_Colour(set, image)));
    }
    // An element counts only when its 16 bytes lie wholly in the file after the 4-byte head. With
    // 43 bytes, element 1 ends at 36 and exists, while element 2 would end at 52 and does not.
    bool Has(uint32_t e) const { return 4 + 16 * size_t{e} + 16 <= layoutBytes && e < layout.size(); }
    // Gives the point where the neighbouring bars begin or end. The element's offset is added in
    // both directions; flag 4 keeps the image's width out of x, and flag 8 keeps its height out of
    // y.
    Point Advance(const OverlayLayoutElement& e, int32_t y, int32_t x) const {
        auto [w, h] = Size(e.image);
        return {x + e.dx + ((e.flags & 4) ? 0 : w), y + e.dy + ((e.flags & 8) ? 0 : h)};
    }
    // Paints the element and returns its advanced point. A missing element hands the given point
    // back unchanged, so the bars then start at the bare corner.
    Point Element(uint32_t n, int32_t y, int32_t x) {
        if (!Has(n)) return {x, y};
        const auto& e = layout[n];
        Sprite(e.image, y + e.dy, x + e.dx);
        return Advance(e, y, x);
    }
    // The level image is painted over the base image at the same place, so the order of the two
    // calls matters. Only the base image's size moves the returned point. With base image 70, m =
    // 17 paints image 87 on top.
    Point Gauge(uint32_t n, int32_t y, int32_t x, uint32_t m) {
        if (!Has(n)) return {x, y};
        const auto& e = layout[n];
        Sprite(e.image, y + e.dy, x + e.dx);
        Sprite(e.image + m, y + e.dy, x + e.dx);
        return Advance(e, y, x);
    }
    Point Number(uint32_t n, int32_t y, int32_t x, const char16_t* text) {
        if (!Has(n)) return {x, y};
        const auto& e = layout[n];
        Sprite(e.image, y + e.dy, x + e.dx);
        // The measure packs the height into the upper 32 bits and the width into the lower 32,
        // which is why the two are taken apart when the text is centred below.
        const uint64_t m = RichText_Measure(0x1000000, text);
        auto [w, h] = Size(e.image);
        // The text call is given no target surface, so the global screen is exchanged for the
        // reference's own while the text is drawn. It has to be put back afterwards, because the
        // tests still compare the real one.
        const RasterSurface screen = ScreenSurface;
        ScreenSurface = *surface;
        RichText_DrawClipped(clip.bottom, clip.right, clip.top, clip.left, 0x1000000, text,
                             y + e.dy + (h - int32_t(m >> 32)) / 2, x + e.dx + (w - int32_t(uint32_t(m))) / 2);
        ScreenSurface = screen;
        return Advance(e, y, x);
    }
    // A bar whose middle is filled to round(v x length / scale) pixels.
    void Bar(uint32_t n, int32_t y, int32_t xEnd, int32_t xStart, int64_t scale, int64_t value) {
        if (!Has(n)) return;
        const auto& e = layout[n];
        const uint32_t i = e.image;
        const int32_t top = y + e.dy;
        // The images follow each other from i: left cap, empty middle, right cap, then seven level
        // images i + 3 to i + 9. The filled part runs between the caps. The element's dy is used
        // but not its dx, since the corners already fix both ends.
        const int32_t start = xStart + Size(i).first, end = xEnd - Size(i + 2).first;
        Sprite(i, top, xStart);
        Sprite(i + 2, top, end);
        // These values stand when the scale is 0: the middle is completely filled with the highest
        // level image, and the divisions below are not reached.
        int64_t filled = end - start, level = 6;
        if (scale != 0) {
            // Holding the value within 0..scale keeps the fill inside the middle and the level
            // within 0..6, whatever the model data says.
            const int64_t v = std::clamp<int64_t>(value, 0, scale);
            // Integer rounding in which an exact half goes down. For 2048 of 4096 over 55 pixels
            // this is (225280 + 4095) / 8192 = 27, and the level is (24576 + 4095) / 8192 = 3,
            // which selects image i + 6.
            filled = (2 * v * (end - start) + scale - 1) / (2 * scale);
            level = (2 * v * 6 + scale - 1) / (2 * scale);
        }
        Row(i + 3 + uint32_t(level), top, start, int32_t(start + filled));
        Row(i + 1, top, int32_t(start + filled), end);
    }
    // The bar without a value: a cap at each end and image i + 1 between them. It takes the end
    // before the start, like Bar.
    void PlainBar(uint32_t n, int32_t y, int32_t xEnd, int32_t xStart) {
        if (!Has(n)) return;
        const auto& e = layout[n];
        Sprite(e.image, y + e.dy, xStart);
        Sprite(e.image + 2, y + e.dy, xEnd - Size(e.image + 2).first);
        Row(e.image + 1, y + e.dy, xStart + Size(e.image).first, xEnd - Size(e.image + 2).first);
    }
    // The vertical counterpart of the plain bar. Its ends come from the advanced corner points, so
    // only the element's dx is applied and its dy is ignored.
    void SideBar(uint32_t n, int32_t yEnd, int32_t yStart, int32_t x) {
        if (!Has(n)) return;
        const auto& e = layout[n];
        Sprite(e.image, yStart, x + e.dx);
        Sprite(e.image + 2, yEnd - Size(e.image + 2).second, x + e.dx);
        Column(e.image + 1, x + e.dx, yStart + Size(e.image).second, yEnd - Size(e.image + 2).second);
    }
    void Pips(uint32_t n, int32_t yEnd, int32_t yStart, int32_t x, int32_t count, int32_t filled) {
        if (!Has(n)) return;
        const auto& e = layout[n];
        const uint32_t i = e.image;
        const int32_t left = x + e.dx;
        // t and b enclose the space still free between the two caps. The steps below shrink it
        // from either end, and whatever remains is tiled by the last line.
        int32_t t = yStart + Size(i).second, b = yEnd - Size(i + 2).second;
        Sprite(i, yStart, left);
        Sprite(i + 2, b, left);
        const int32_t emptyH = Size(i + 3).second, fullH = Size(i + 4).second;
        const bool withEmpty = (e.flags & 0x400) != 0;
        // The room is worked out with the height of an empty pip even for full ones. With flag
        // 0x400 it covers the whole count, without it only the filled pips.
        const int64_t needed = t + int64_t{emptyH} * (withEmpty ? count : filled);
        // This has to come before the loops. It turns away counts that do not fit as well as pip
        // images without height, so a huge number from model data cannot make the loops long; the
        // free space is then simply tiled.
        if (b < needed || emptyH < 1 || fullH < 1) return Column(i + 1, left, t, b);
        // With empty pips shown, the full ones stop at the count and the remainder is never
        // negative: 4 filled of 2 gives 2 full and 0 empty. Without them, the filled number is
        // used as it is.
        const int32_t full = withEmpty ? std::min(filled, count) : filled;
        const int32_t empty = withEmpty ? std::max(count - filled, 0) : 0;
        // Flag 0x100 stacks the pips downwards from the upper cap, full ones first. Otherwise they
        // are stacked upwards, so the full ones stand at the bottom with the empty ones above.
        if (e.flags & 0x100) {
            for (int k = 0; k < full; ++k, t += fullH) Sprite(i + 4, t, left);
            for (int k = 0; k < empty; ++k, t += emptyH) Sprite(i + 3, t, left);
        } else {
            if (!(e.flags & 0x200)) {
                // Without flag 0x200 half of the spare room goes below the pips, which centres
                // them. With t = 32, b = 60 and 18 pixels of pips, needed is 50, so tiles cover
                // 55..59, the pips end at 55, and the last line tiles 32..36.
                const int32_t lower = b - int32_t((b - needed) / 2);
                Column(i + 1, left, lower, b);
                b = lower;
            }
            for (int k = 0; k < full; ++k) Sprite(i + 4, b -= fullH, left);
            for (int k = 0; k < empty; ++k) Sprite(i + 3, b -= emptyH, left);
        }
        Column(i + 1, left, t, b);
    }
};

// The common fixture. SetUp saves the overlay globals, then installs sample sprites, layouts, text
// functions and counting lock functions over a zeroed page; TearDown puts the saved globals back.
// Tests draw through the real code into the screen, paint the same scene with the Reference from
// Expected, and compare the two images.
class OverlayTest : public TextTest {
public:
    void SetUp() override {
        TextTest::SetUp();
        FixedMath_BuildSineTable();
        // The ten globals are listed in this order in three places: here, in the std::tie of
        // TearDown, and in the type of saved_. Several share a type, so exchanging two of them in
        // one list would compile and restore the wrong values.
        saved_ = {SelectionOverlaySprites, InfoOverlaySprites, SelectionOverlayLayout, InfoOverlayLayout,
                  OverlayCurrentSprites, OverlayCurrentLayout, OverlayTextSlots, InGamePageRoot, GameFlagWord,
                  TerrainSurfaceDryMask};
        // Kept as raw bytes of the whole structure, because tests write control groups into the
        // faction records and those must not reach the next test.
        savedFactions_.assign(reinterpret_cast<uint8_t*>(&Factions), reinterpret_cast<uint8_t*>(&Factions) + sizeof Factions);
        SelectionOverlaySprites = Asset(OverlaySprites_Build(0, OverlaySprites_SampleSizes()));
        InfoOverlaySprites = Asset(OverlaySprites_Build(1, OverlaySprites_SampleSizes()));
        // Must follow the select sprites' assignment, since SetLayout copies that pointer into the
        // current pair.
        SetLayout(OverlayLayout_Sample(0));
        Bytes info = OverlayLayoutFile_Build(OverlayLayout_Sample(1));
        InfoOverlayLayout = {static_cast<const uint8_t*>(Asset(info)), uint32_t(info.size())};
        OverlayTextSlots = {RichText_Measure, RichText_DrawClipped};
        // An answer of 0 lets the drawing go on; a test sets lockAnswer to 1 to make the lock
        // fail. Locks and unlocks are counted apart, so a test can tell whether a refused lock was
        // wrongly released.
        GraphicsAssetSlots.LockSurface = [] { ++locks; return lockAnswer; };
        GraphicsAssetSlots.UnlockSurface = [] { ++unlocks; };
        locks = unlocks = 0;
        lockAnswer = 0;
        GameFlagWord = 0;
        // The highest value at which field-cell marks still use the ground points. One case raises
        // it to get the surface points.
        TerrainSurfaceDryMask = 0x00FFFFFF;
        InGamePageRoot = static_cast<uint8_t*>(Block(kInGameTemplateBytes));
        memset(InGamePageRoot, 0, kInGameTemplateBytes);
        world()->viewFaction = kViewFaction;
        screen = Screen(kW, kH, kBackground);
        GameViewOverlay_UseImageSlots(false);
    }
    void TearDown() override {
        std::tie(SelectionOverlaySprites, InfoOverlaySprites, SelectionOverlayLayout, InfoOverlayLayout,
                 OverlayCurrentSprites, OverlayCurrentLayout, OverlayTextSlots, InGamePageRoot, GameFlagWord,
                 TerrainSurfaceDryMask) = saved_;
        memcpy(&Factions, savedFactions_.data(), sizeof Factions);
        GameViewOverlay_UseImageSlots(false);
        TextTest::TearDown();
    }
    // The world context is not an object of its own here but a view into the page block at the
    // game view's offset, so it is valid only after SetUp has allocated and cleared that block.
    static WorldContext* world() { return reinterpret_cast<WorldContext*>(InGamePageRoot + kInGameGameView); }

    // The select layout (cut to `size` bytes) as the current one.
    void SetLayout(const std::vector<OverlayLayoutElement>& elements, size_t size = SIZE_MAX) {
        layout_ = elements;
        Bytes bytes = OverlayLayoutFile_Build(elements, size);
        SelectionOverlayLayout = {static_cast<const uint8_t*>(Asset(bytes)), uint32_t(bytes.size())};
        OverlayCurrentSprites = SelectionOverlaySprites;
        OverlayCurrentLayout = SelectionOverlayLayout;
    }
    // Starts a new background surface with the select layout as it stands now, so a later
    // SetLayout does not affect a Reference already made. Without a clip argument the whole 128 x
    // 96 surface may be painted.
    Reference Expected(OverlayClip clip = {kH, kW, 0, 0}) {
        Reference r{Surface(kW, kH, kBackground), clip, 0, OverlaySprites_SampleSizes(), {}, 0};
        r.layout = layout_;
        r.layoutBytes = SelectionOverlayLayout.size;
        return r;
    }

    // An army of `faction` with its runtime and definition (class `cls`, maximum health 4096).
    struct Unit {
        Army* army;
        ModelRuntime* runtime;
        uint8_t* definition;
    };
    // Links army, runtime and definition through 32-bit pointers and clears them first, so any
    // word a case does not set reads as 0. The default health of 2048 is half the maximum, and the
    // frame tests write those two numbers into their bottom bar; changing the default means
    // changing them too.
    Unit MakeUnit(uint32_t faction, uint32_t kind, int32_t cls, int32_t health = 2048) {
        Unit u{static_cast<Army*>(Block(sizeof(Army))), static_cast<ModelRuntime*>(Block(sizeof(ModelRuntime))),
               static_cast<uint8_t*>(Block(640))};
        memset(u.army, 0, sizeof(Army));
        memset(u.runtime, 0, sizeof(ModelRuntime));
        memset(u.definition, 0, 640);
        u.army->faction = faction;
        u.army->assetWord = kind;
        u.army->runtime = Ptr32_FromPointer(u.runtime);
        u.runtime->definition = Ptr32_FromPointer(u.definition);
        u.runtime->health = health;
        AssetBytes_Put32(u.definition, 76, uint32_t(cls));
        AssetBytes_Put32(u.definition, 96, 4096);
        return u;
    }
    // A first attachment of class `cls` whose definition word +48 is `scale`.
    Unit Attach(Unit& parent, int32_t cls, uint32_t scale) {
        Unit child = MakeUnit(parent.army->faction, 0, cls, 4096);
        AssetBytes_Put32(child.definition, 48, scale);
        parent.runtime->attachmentCount = 1;
        parent.runtime->attachments[0].child = Ptr32_FromPointer(child.runtime);
        return child;
    }
    static void Word(void* record, uint32_t offset, uint32_t value) { AssetBytes_Put32(record, offset, value); }

    RasterSurface* screen = nullptr;
    std::vector<OverlayLayoutElement> layout_;
    // Static because the lock functions are lambdas without a capture and can reach only static
    // data. SetUp therefore has to reset them for each test.
    static inline int locks, unlocks;
    static inline uint32_t lockAnswer;

private:
    std::tuple<void*, void*, OverlayLayoutFile, OverlayLayoutFile, void*, OverlayLayoutFile, OverlayTextSlotTable,
               uint8_t*, uint32_t, uint32_t>
        saved_;
    std::vector<uint8_t> savedFactions_;
};

// --- object frames ----------------------------------------------------------------

struct FrameCase {
    const char* name;
    // Adjusts the unit after it is made and before it is drawn. It may be null, which the test
    // checks before calling.
    std::function<void(OverlayTest*, OverlayTest::Unit&)> setUp;
    uint32_t faction = kViewFaction;
    uint32_t kind = 0;
    int32_t cls = 0;
    // What the frame must show.
    uint32_t gauge = 0;  // 0: the plain corner; else the gauge's level image m
    // The control group number, counted from 1, that should stand at the upper right corner; 0
    // expects the plain corner there.
    uint32_t group = 0;
    enum Top { kPlain, kProgress } top = kPlain;
    int64_t topScale = 0, topValue = 0;
    bool sides = true;
    // Below 0 the reference paints no pip columns. Otherwise capacity and number are totals for
    // both sides, and the test splits them.
    int32_t pipCapacity = -1, pipNumber = 0;
    int32_t bottom = 70;
    std::vector<OverlayLayoutElement> layout = OverlayLayout_Sample(0);
    size_t layoutBytes = SIZE_MAX;
};

// GoogleTest finds this by overload and prints the case's name instead of the structure's raw
// bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// Both pip gauges on image `image` (from 176 on, the pip images lie past the asset: size 0).
std::vector<OverlayLayoutElement> WithPipImage(uint32_t image) {
    auto e = OverlayLayout_Sample(0);
    // A pip column takes its pips from image + 3 (empty) and image + 4 (full), so 176 leads to 179
    // and 180.
    e[15].image = e[16].image = image;
    return e;
}

// Each entry names only what differs from the defaults in FrameCase, in the order of its fields,
// as designated initialisers require. The set-up writes the model data, and the remaining fields
// state by hand what that data must show.
const FrameCase kFrameCases[] = {
    {.name = "another faction: plain corners and top bar, no group number, no gauge",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         // Index 2 is group 3. The group and the energy use would bring a number and a gauge for a
         // unit of the viewer's faction; here they must have no effect.
         Factions.records[5].controlGroups[2][0] = Ptr32_FromPointer(u.army);
         u.runtime->energyUse = 100;
     },
     .faction = 5},
    {.name = "control group 3 shows element 11 with the number",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) { Factions.records[kViewFaction].controlGroups[2][5] = Ptr32_FromPointer(u.army); },
     .group = 3},
    {.name = "forced gauge with scale 0 shows image + 17; progress of a class-11 unit",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         // Word 184 forces the gauge, words 104 and 100 are the scale and value of the progress
         // bar. The energy use stays 0, so the gauge's scale is 0. For 50 of 200 the level is 1.5,
         // which rounds down to 1.
         OverlayTest::Word(u.runtime, 184, 1);
         OverlayTest::Word(u.runtime, 104, 200);
         OverlayTest::Word(u.runtime, 100, 50);
     },
     .kind = 1, .cls = 11, .gauge = 17, .top = FrameCase::kProgress, .topScale = 200, .topValue = 50},
    {.name = "gauge with value equal to the scale shows image + 17",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) { u.runtime->energyUse = 100; },
     .gauge = 17},
    {.name = "gauge with value 0 shows image + 1",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         // The energy use remains the gauge's scale while the unpowered state takes its value to
         // 0, which separates this case from the one with no scale at all.
         u.runtime->energyUse = 100;
         u.runtime->state = kRuntimeUnpowered;
     },
     .gauge = 1},
    {.name = "research shows the progress bar",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         u.runtime->state = kRuntimeResearchRequested;
         u.runtime->researchDuration = 1000;
         u.runtime->researchProgress = 250;
     },
     .top = FrameCase::kProgress, .topScale = 1000, .topValue = 250},
    {.name = "kind 2 with a class-5 attachment: scale - its word 36",
     .setUp = [](OverlayTest* t, OverlayTest::Unit& u) {
         // The scale 300 lies in the attachment's definition and the 100 in its runtime, so the
         // bar should show 300 - 100 = 200.
         OverlayTest::Unit child = t->Attach(u, 5, 300);
         OverlayTest::Word(child.runtime, 36, 100);
     },
     .kind = 2, .top = FrameCase::kProgress, .topScale = 300, .topValue = 200},
    {.name = "kind 3 with a class-9 attachment: scale - max(word 128, smallest unsigned of 96..124)",
     .setUp = [](OverlayTest* t, OverlayTest::Unit& u) {
         OverlayTest::Unit child = t->Attach(u, 9, 400);
         // The eight words get their top bit set, so a signed comparison would pick one of them as
         // the smallest. Read unsigned, the 50 written next is the smallest; the larger of 50 and
         // 80 is 80, and 400 - 80 gives 320.
         for (uint32_t o = 96; o <= 124; o += 4) OverlayTest::Word(child.runtime, o, 0x90000000u + o);
         OverlayTest::Word(child.runtime, 108, 50);
         OverlayTest::Word(child.runtime, 128, 80);
     },
     .kind = 3, .top = FrameCase::kProgress, .topScale = 400, .topValue = 320},
    {.name = "kind 3 whose largest word is at most 0 shows a full bar",
     .setUp = [](OverlayTest* t, OverlayTest::Unit& u) {
         OverlayTest::Unit child = t->Attach(u, 9, 400);
         // The words 96 to 124 are still 0, so the larger of -5 and 0 is 0. Taken as unsigned, -5
         // would be a huge number instead.
         OverlayTest::Word(child.runtime, 128, uint32_t(-5));
     },
     .kind = 3, .top = FrameCase::kProgress, .topScale = 400, .topValue = 400},
    {.name = "kind 4 class 22 busy: forced gauge, progress and pips, no sides",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         // Word 172 makes the class-22 unit busy, which brings the forced gauge and the progress
         // bar. Five pips with three filled split into 3 with 2 filled on the left and 2 with 1
         // filled on the right.
         OverlayTest::Word(u.runtime, 172, 1);
         OverlayTest::Word(u.runtime, 104, 90);
         OverlayTest::Word(u.runtime, 100, 60);
         OverlayTest::Word(u.definition, 196, 5);
         OverlayTest::Word(u.runtime, 108, 3);
     },
     .kind = 4, .cls = 22, .gauge = 17, .top = FrameCase::kProgress, .topScale = 90, .topValue = 60, .sides = false,
     .pipCapacity = 5, .pipNumber = 3},
    {.name = "kind 4 class 22 idle: the default frame and pips",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         OverlayTest::Word(u.definition, 196, 4);
         OverlayTest::Word(u.runtime, 108, 1);
     },
     .kind = 4, .cls = 22, .sides = false, .pipCapacity = 4, .pipNumber = 1},
    {.name = "pips without room show only the tiled middle",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         OverlayTest::Word(u.definition, 196, 13);
         OverlayTest::Word(u.runtime, 108, 13);
     },
     .kind = 4, .cls = 22, .sides = false, .pipCapacity = 13, .pipNumber = 13, .bottom = 45},
    {.name = "a pip image lower than a pixel draws only the middle, whatever the number",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         OverlayTest::Word(u.definition, 196, 4);
         // Each side would have 0x3FFFFFFF pips to draw. The limit on draw calls in the test
         // catches a loop that follows this number.
         OverlayTest::Word(u.runtime, 108, 0x7FFFFFFE);
     },
     .kind = 4, .cls = 22, .sides = false, .pipCapacity = 4, .pipNumber = 0x7FFFFFFE, .layout = WithPipImage(176)},
    {.name = "more filled than counted pips: the full ones up to the count, no empty ones",
     .setUp = [](OverlayTest*, OverlayTest::Unit& u) {
         OverlayTest::Word(u.definition, 196, 4);
         OverlayTest::Word(u.runtime, 108, 8);
     },
     .kind = 4, .cls = 22, .sides = false, .pipCapacity = 4, .pipNumber = 8},
    {.name = "a short layout: elements past its end draw nothing and advance by nothing",
     .setUp = nullptr, .faction = 5, .layoutBytes = 4 + 16 * 2 + 7},
    {.name = "a layout ending inside the bars", .setUp = nullptr, .faction = 5, .layoutBytes = 4 + 16 * 5},
};

class OverlayFrameTest : public OverlayTest, public ::testing::WithParamInterface<FrameCase> {};

// Draws one case with the real code through a counting draw function, then builds the same frame
// with the Reference: corners first, then the bars between them, then the pips. Both are cut by
// the same clip, which is smaller than the surface.
TEST_P(OverlayFrameTest, FrameEqualsTheReference) {
    const FrameCase& c = GetParam();
    SetLayout(c.layout, c.layoutBytes);
    Unit u = MakeUnit(c.faction, c.kind, c.cls);
    if (c.setUp) c.setUp(this, u);
    const int32_t left = 30, top = 30, right = 90, bottom = c.bottom;
    const OverlayClip clip{90, 120, 10, 10};
    // Every image draw is counted: numbers from model data must not make the frame long.
    static int draws;
    // Static because the draw slot takes a lambda without a capture. It outlives one case, so the
    // count has to start again here.
    draws = 0;
    Draw2dSlots.DrawImage = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x, uint32_t image,
                               void* asset, RasterSurface* target) -> uint8_t {
        ++draws;
        return SoftwareRenderer_DrawImage(cb, cr, ct, cl, y, x, image, asset, target);
    };
    GameViewOverlay_DrawObject(clip.bottom, clip.right, clip.top, clip.left, bottom, right, top, left, u.army);
    EXPECT_LT(draws, 200);
    DrawDispatch_SelectMode(0);

    Reference r = Expected(clip);
    r.layout = c.layout;
    // The corners come first because their advanced points limit everything after them: p0 and p1
    // the top bar, p2 and p3 the bottom bar, and their y values the sides and pips. Element 18
    // replaces corner 0 when there is a gauge, and element 11 replaces corner 1 for a group
    // number.
    const Point p0 = c.gauge != 0 ? r.Gauge(18, top, left, c.gauge) : r.Element(0, top, left);
    const Point p1 = c.group != 0 ? r.Number(11, top, right, u"3") : r.Element(1, top, right);
    const Point p2 = r.Element(2, bottom, left);
    const Point p3 = r.Element(3, bottom, right);
    if (c.top == FrameCase::kPlain) r.PlainBar(4, top, p1.x, p0.x);
    if (c.top == FrameCase::kProgress) r.Bar(22, top, p1.x, p0.x, c.topScale, c.topValue);
    r.Bar(25, bottom, p3.x, p2.x, 4096, 2048);
    if (c.sides) {
        r.SideBar(5, p2.y, p0.y, left);
        r.SideBar(6, p3.y, p1.y, right);
    }
    if (c.pipCapacity >= 0) {
        const int32_t n = c.pipCapacity, k = c.pipNumber;
        // The odd pip goes to the left side: a capacity of 5 with 3 filled gives 3 and 2 here, and
        // 2 and 1 on the right.
        r.Pips(15, p2.y, p0.y, left, n - n / 2, k - k / 2);
        r.Pips(16, p3.y, p1.y, right, n / 2, k / 2);
    }
    ExpectImage(screen, Pixels(r.surface));
}

// The test names carry the index in the table, so an entry inserted in the middle renames those
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, OverlayFrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return "case" + std::to_string(info.index); });

// The reference's own numbers, checked by hand once.
TEST_F(OverlayTest, HalfHealthFillsHalfTheMiddleWithLevelImageIPlus6) {
    Unit u = MakeUnit(5, 0, 0, 2048);
    GameViewOverlay_DrawObject(kH, kW, 0, 0, 70, 90, 30, 30, u.army);
    // Corners 2 and 3 advance to x 31 and 90; the caps are 2 wide, so the
    // middle is x 33..87 (55 pixels); 2048/4096 of it is 27.5, rounded down.
    const auto px = Pixels(screen);
    auto at = [&](int x, int y) { return px[size_t(y) * kW + x]; };
    // The 27 filled pixels are x 33..59, so 60 is the first empty one. Image 106 is base 100 + 3 +
    // level 3; 101 is the empty middle, and 100 and 102 are the caps.
    for (int x = 33; x < 60; ++x) EXPECT_EQ(at(x, 71), OverlaySprite_Colour(0, 106)) << x;
    for (int x = 60; x < 88; ++x) EXPECT_EQ(at(x, 72), OverlaySprite_Colour(0, 101)) << x;
    EXPECT_EQ(at(31, 71), OverlaySprite_Colour(0, 100));
    EXPECT_EQ(at(89, 72), OverlaySprite_Colour(0, 102));
    EXPECT_EQ(at(60, 73), kBackground);
}

TEST_F(OverlayTest, GaugeLevelsByHand) {
    Unit u = MakeUnit(kViewFaction, 0, 0);
    // Pixel (24, 24) lies under the level image, while (31, 31) belongs to the base image alone.
    // The lambda copies the screen on each call, so it sees the latest draw.
    const auto px = [&] { return Pixels(screen)[24 * kW + 24]; };
    u.runtime->energyUse = 100;  // value = scale
    GameViewOverlay_DrawObject(kH, kW, 0, 0, 70, 90, 30, 30, u.army);
    EXPECT_EQ(px(), OverlaySprite_Colour(0, 87));
    EXPECT_EQ(Pixels(screen)[31 * kW + 31], OverlaySprite_Colour(0, 70));
    u.runtime->state = kRuntimeUnpowered;  // value 0
    // Drawn over the first frame without clearing: the base image covers the old level image
    // before the new one is painted.
    GameViewOverlay_DrawObject(kH, kW, 0, 0, 70, 90, 30, 30, u.army);
    EXPECT_EQ(px(), OverlaySprite_Colour(0, 71));
}

TEST_F(OverlayTest, GroupNumberTextIsCentredOnItsImage) {
    Unit u = MakeUnit(kViewFaction, 0, 0);
    Factions.records[kViewFaction].controlGroups[2][0] = Ptr32_FromPointer(u.army);
    static std::vector<std::tuple<std::u16string, int32_t, int32_t>> texts;
    // The list is static so that the lambda without a capture can reach it, and it is emptied for
    // that reason. The lambda passes the call on, so the number is still drawn.
    texts.clear();
    OverlayTextSlots.DrawClipped = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, uint32_t flags,
                                      const char16_t* text, int32_t top, int32_t x) {
        texts.emplace_back(text, top, x);
        return RichText_DrawClipped(cb, cr, ct, cl, flags, text, top, x);
    };
    GameViewOverlay_DrawObject(kH, kW, 0, 0, 70, 90, 30, 30, u.army);
    // Element 11 sits at (30 - 14, 90 - 2) and is 16 x 16.
    const uint64_t m = RichText_Measure(0x1000000, u"3");
    const int32_t w = int32_t(uint32_t(m)), h = int32_t(m >> 32);
    ASSERT_GT(w, 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::make_tuple(std::u16string(u"3"), 16 + ((16 - h) >> 1), 88 + ((16 - w) >> 1)));
}

// --- the dragged rectangle --------------------------------------------------------

// The frame of the drag from (100, 50) to (40, 80): just outside x 40..100 and
// y 50..80, every piece 4 x 3 like image 164.
void DragFrame(Reference& r) {
    // The pieces lie outside the rectangle, so the upper left one starts at (40 - 4, 50 - 3) =
    // (36, 47). Images 164 to 171 run from left to right and top to bottom: three for the top, two
    // for the sides, three for the bottom.
    r.Sprite(164, 47, 36);
    r.Sprite(166, 47, 100);
    r.Sprite(169, 80, 36);
    r.Sprite(171, 80, 100);
    r.Row(165, 47, 40, 100);
    r.Row(170, 80, 40, 100);
    r.Column(167, 36, 50, 80);
    r.Column(168, 100, 50, 80);
}

TEST_F(OverlayTest, DraggedRectangleIsFramedJustOutside) {
    // After the clip come the end point and then the start point, each with y before x. This drag
    // runs to the left, so the drawing has to order the x values itself.
    GameViewOverlay_DrawRectCorners(kH, kW, 0, 0, 80, 40, 50, 100);  // from (100, 50) to (40, 80)
    Reference r = Expected();
    DragFrame(r);
    ExpectImage(screen, Pixels(r.surface));
    const auto px = Pixels(screen);
    EXPECT_EQ(px[48 * kW + 70], OverlaySprite_Colour(0, 165));
    EXPECT_EQ(px[65 * kW + 37], OverlaySprite_Colour(0, 167));
    EXPECT_EQ(px[65 * kW + 70], kBackground);
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(unlocks, 1);

    const auto before = Pixels(screen);
    // A rectangle without height or width must leave the screen alone, not draw its corner pieces
    // on top of each other.
    GameViewOverlay_DrawRectCorners(kH, kW, 0, 0, 80, 40, 80, 100);  // no height
    GameViewOverlay_DrawRectCorners(kH, kW, 0, 0, 80, 40, 50, 40);   // no width
    EXPECT_EQ(Pixels(screen), before);
}

// --- cell overlays ----------------------------------------------------------------

class CellOverlayTest : public OverlayTest {
public:
    void SetUp() override {
        OverlayTest::SetUp();
        grid = MakeGrid();
    }
    // A 9 x 9 grid whose cells carry their lattice points (ground 100 per
    // row, water 300 in column 2) and the screen points of a last transform.
    FieldGridHeader* MakeGrid() {
        const uint32_t n = 9;
        auto* g = static_cast<FieldGridHeader*>(Block((n * n + 4) * kFieldCellBytes));
        memset(g, 0, (n * n + 4) * kFieldCellBytes);
        g->magic = kFieldGridMagic;
        g->width = g->height = n;
        for (uint32_t r = 0; r < n; ++r) {
            for (uint32_t c = 0; c < n; ++c) {
                FieldCell* cell = FieldGrid_Cell(g, r, c);
                // Neighbouring rows are shifted by about half a column, so a cell's x depends on
                // its row as well. The marker tests repeat this formula to find their expected
                // points.
                cell->x = int32_t(2305 * c + 1152 * r);
                cell->y = -1999 * int32_t(r);
                cell->ground = 100 * int32_t(r);
                cell->water = c == 2 ? 300 : 0;
                // The two screen points of a cell differ on purpose-made values, ground at offset
                // 12 and surface at 44, so a mark drawn at the wrong one shows up in the image.
                Screen(cell, 12, int32_t(10 + 12 * c), int32_t(6 + 9 * r));
                Screen(cell, 44, int32_t(11 + 12 * c), int32_t(3 + 9 * r));
            }
        }
        return g;
    }
    // Stores a point in 20.12 fixed point, x at the offset and y four bytes later. The name hides
    // the inherited Screen that makes a surface, which is why the tests of this class call that
    // one as OverlayTest::Screen.
    static void Screen(FieldCell* cell, uint32_t offset, int32_t x, int32_t y) {
        Word(cell, offset, uint32_t(x) << 12);
        Word(cell, offset + 4, uint32_t(y) << 12);
    }
    static std::pair<int32_t, int32_t> At(const FieldCell* cell, uint32_t offset) {
        return {int32_t(AssetBytes_Get32(cell, offset)) >> 12, int32_t(AssetBytes_Get32(cell, offset + 4)) >> 12};
    }
    FieldCell* Cell(uint32_t r, uint32_t c) { return FieldGrid_Cell(grid, r, c); }
    FieldGridHeader* grid = nullptr;
};

TEST_F(CellOverlayTest, EachCellOverlayMarksItsCells) {
    struct Case {
        const char* name;
        std::function<void(CellOverlayTest*)> setUp;
        std::function<void(FieldGridHeader*)> draw;
        // The marks: (row, column, screen point offset, sprite).
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> marks;
    };
    // Each case sets cell flags, calls one overlay and lists the marks it should leave. Several
    // also flag a cell that must stay unmarked, such as (5, 1) in the first, whose bit 0x200000
    // keeps it out. Where a cell has two marks they share a centre, so their order in the list is
    // the order of painting.
    const Case cases[] = {
        {"field-cell marks on every fourth cell from 1, the ground points",
         [](CellOverlayTest* t) { t->Cell(5, 1)->flags |= 0x200000; },
         [](FieldGridHeader* g) { GameViewOverlay_DrawFieldCellMarks(kH, kW, 0, 0, g); },
         {{1, 1, 12, 174}, {1, 5, 12, 174}, {5, 5, 12, 174}}},
        {"field-cell marks on the surface points while the dry mask is above 0xFFFFFF",
         [](CellOverlayTest*) { TerrainSurfaceDryMask = 0x7FFFFFFF; },
         [](FieldGridHeader* g) { GameViewOverlay_DrawFieldCellMarks(kH, kW, 0, 0, g); },
         {{1, 1, 44, 174}, {1, 5, 44, 174}, {5, 1, 44, 174}, {5, 5, 44, 174}}},
        {"flag marks: 175 for 0x20000000, 176 for 0x40000000, both for both, surface in front only",
         [](CellOverlayTest* t) {
             t->Cell(2, 3)->flags |= 0x20000000;
             t->Cell(4, 6)->flags |= 0x40000000;
             t->Cell(7, 1)->flags |= 0x60000000;
             t->Cell(6, 6)->flags |= 0x60000000 | 0x4000000;
         },
         [](FieldGridHeader* g) { GameViewOverlay_DrawCellFlagMarks(kH, kW, 0, 0, g); },
         {{2, 3, 44, 175}, {4, 6, 44, 176}, {7, 1, 44, 175}, {7, 1, 44, 176}}},
        {"player marks of kind 1: 177 for 0x1000, 178 for 0x800",
         [](CellOverlayTest* t) {
             t->Cell(1, 2)->flags |= 0x800;
             t->Cell(3, 3)->flags |= 0x1000;
             t->Cell(5, 7)->flags |= 0x1800;
             t->Cell(6, 2)->flags |= 0x1000 | 0x200000;
         },
         [](FieldGridHeader* g) { GameViewOverlay_DrawPlayerCellMarks(kH, kW, 0, 0, 1, g); },
         {{1, 2, 12, 178}, {3, 3, 12, 177}, {5, 7, 12, 177}, {5, 7, 12, 178}}},
        {"player marks of kind 0: 177 for 0x800, 178 for 0x1000",
         [](CellOverlayTest* t) {
             t->Cell(1, 2)->flags |= 0x800;
             t->Cell(3, 3)->flags |= 0x1000;
         },
         [](FieldGridHeader* g) { GameViewOverlay_DrawPlayerCellMarks(kH, kW, 0, 0, 0, g); },
         {{1, 2, 12, 177}, {3, 3, 12, 178}}},
        {"player marks of a kind past the resource bits: both bits give 178",
         [](CellOverlayTest* t) { t->Cell(1, 2)->flags |= 0x800; },
         [](FieldGridHeader* g) { GameViewOverlay_DrawPlayerCellMarks(kH, kW, 0, 0, 200, g); },
         {{1, 2, 12, 178}}},
        {"marked cells: run mark without the not-in-front bit",
         [](CellOverlayTest* t) {
             t->Cell(2, 2)->flags |= 0x8000;
             t->Cell(4, 4)->flags |= 0x8000 | 0x200000;
         },
         [](FieldGridHeader* g) { GameViewOverlay_DrawMarkedCells(kH, kW, 0, 0, g); },
         {{2, 2, 12, 175}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new grid, screen and dry mask for each case, since the previous one changed them. The
        // member has to be replaced before the set-up runs, because Cell reads it.
        grid = MakeGrid();
        screen = OverlayTest::Screen(kW, kH, kBackground);
        TerrainSurfaceDryMask = 0x00FFFFFF;
        c.setUp(this);
        c.draw(grid);
        Reference r = Expected();
        for (auto [row, column, offset, sprite] : c.marks) {
            auto [x, y] = At(Cell(row, column), offset);
            r.Centred(sprite, y, x);
        }
        ExpectImage(screen, Pixels(r.surface));
    }
}

TEST_F(CellOverlayTest, CellAndGroundMarkersProjectTheCellPoints) {
    View_SetClipRect(kH, kW, 0, 0);
    View_SetCamera(2, 0xFC00, 0xC000, 2048, 2500, 8000, 8000);
    View_SetProjection(kH, kW, 0, 0);
    View_BuildFrustumPlanes();
    // Follows the same path by hand: lattice point, view matrix, projection. The result holds x in
    // the lower and y in the upper 32 bits, both in 20.12. It relies on the camera calls above,
    // and the depth check makes sure the point lies in front of the camera.
    auto projected = [&](uint32_t r, uint32_t c, int32_t height) {
        FixedVector point{int32_t(2305 * c + 1152 * r), -1999 * int32_t(r), height}, view;
        FixedMath_TransformPoint(&view, &point, &ViewState.viewMatrix);
        EXPECT_GT(view.z, 16) << view.x << " " << view.y;
        const uint64_t s = View_ProjectPoint(&view);
        return std::make_pair(int32_t(uint32_t(s)) >> 12, int32_t(uint32_t(s >> 32)) >> 12);
    };
    // {column, row} in 20.12: cell (1, 2), cell (4, 3) given off its point, and one outside the grid.
    const int32_t cells[] = {2 << 12, 1 << 12, (3 << 12) + 300, (4 << 12) - 200, 40 << 12, 3 << 12};
    GameViewOverlay_DrawCellMarkers(kH, kW, 0, 0, 3, cells, grid);
    Reference r = Expected();
    for (auto [row, column] : {std::pair{1u, 2u}, std::pair{4u, 3u}}) {
        auto [x, y] = projected(row, column, 100 * int32_t(row));
        // Without this the comparison could pass with both markers off the screen and two empty
        // images.
        EXPECT_TRUE(x >= 0 && x < kW && y >= 0 && y < kH) << x << ", " << y;
        r.Centred(173, y, x);
    }
    ExpectImage(screen, Pixels(r.surface));

    // The ground marker at a world point: the ground, or with the surface flag the water surface.
    for (uint32_t surface : {0u, 1u}) {
        screen = OverlayTest::Screen(kW, kH, kBackground);
        const int32_t y = -1999 * 3 + 100, x = 2305 * 2 + 1152 * 3 - 50;  // nearest cell (3, 2), water 300
        GameViewOverlay_DrawGroundMarker(kH, kW, 0, 0, surface, y, x, grid);
        Reference g = Expected();
        // Row 3 has ground 300, and column 2 adds 300 of water, so the surface flag raises the
        // marker from height 300 to 600. The point given is 50 and 100 units off that cell.
        auto [sx, sy] = projected(3, 2, 300 + (surface != 0 ? 300 : 0));
        g.Centred(172, sy, sx);
        ExpectImage(screen, Pixels(g.surface));
    }
    const auto before = Pixels(screen);
    GameViewOverlay_DrawGroundMarker(kH, kW, 0, 0, 0, 50000, -50000, grid);  // outside the grid
    GameViewOverlay_DrawCellMarkers(kH, kW, 0, 0, 0, cells, grid);           // an empty list
    EXPECT_EQ(Pixels(screen), before);
}

// --- the scene view's dispatch ----------------------------------------------------

class OverlayDispatchTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        node = static_cast<SceneViewNode*>(Block(sizeof(SceneViewNode)));
        memset(node, 0, sizeof *node);
        // The node asks for the dragged rectangle alone, with press and drag points that match
        // DragFrame. Tests that want other overlays replace these flags.
        node->node.kindFlags = kViewRectCorners;
        node->primaryPressX = 100;
        node->primaryPressY = 50;
        node->dragX = 40;
        node->dragY = 80;
        node->groundDepth = 0x7FFFFFFF;
    }
    // The dragged rectangle of the node as the reference draws it.
    Reference Rectangle() {
        Reference r = Expected();
        DragFrame(r);
        return r;
    }
    SceneViewNode* node = nullptr;
};

TEST_F(OverlayDispatchTest, GameFlag8000SkipsEveryOverlay) {
    GameFlagWord = 0x8000;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    EXPECT_EQ(Pixels(screen), std::vector<uint32_t>(size_t(kW) * kH, kBackground));
    // No lock at all means the flag is checked before the surface is touched.
    EXPECT_EQ(locks, 0);
    GameFlagWord = 0;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    ExpectImage(screen, Pixels(Rectangle().surface));
}

TEST_F(OverlayDispatchTest, ADisabledViewDrawsHalfRgbAndPutsTheNormalPairBack) {
    // The half-RGB colour of each sprite over the background, as the primitive draws one pixel.
    RasterSurface* one = Surface(1, 1, kBackground);
    // Finds the sprite by its colour, since the shade function receives nothing else, and lets the
    // half-RGB primitive paint one pixel of it. The pixel is set back to the background first,
    // because the result is meant for a sprite drawn over it.
    auto halfRgb = [&](uint32_t colour) {
        for (uint32_t image = 0; image < 179; ++image) {
            if (OverlaySprite_Colour(0, image) != colour) continue;
            Ptr32_ToPointer<uint32_t>(one->pixels)[0] = kBackground;
            Draw2dSlots.DrawImageHalfRgb(1, 1, 0, 0, 0, 0, image, SelectionOverlaySprites, one);
            return Ptr32_ToPointer<uint32_t>(one->pixels)[0];
        }
        return colour;
    };
    node->node.state = kUiDisabled;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    Reference dimmed = Expected();
    dimmed.shade = halfRgb;
    DragFrame(dimmed);
    // Makes sure that dimming changes the colour at all; otherwise a view drawn normally would
    // pass as well.
    EXPECT_NE(halfRgb(OverlaySprite_Colour(0, 165)), OverlaySprite_Colour(0, 165));
    ExpectImage(screen, Pixels(dimmed.surface));
    // The normal pair is back: the same node enabled draws the plain colours.
    screen = Screen(kW, kH, kBackground);
    node->node.state = 0;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    ExpectImage(screen, Pixels(Rectangle().surface));
}

TEST_F(OverlayDispatchTest, AFailingLockDrawsNothing) {
    lockAnswer = 1;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    GameViewOverlay_DrawRectCorners(kH, kW, 0, 0, 80, 40, 50, 100);
    EXPECT_EQ(Pixels(screen), std::vector<uint32_t>(size_t(kW) * kH, kBackground));
    // Both entry points try the lock themselves, hence 2. A lock that failed is not held, so there
    // must be no unlock.
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(unlocks, 0);
}

TEST_F(OverlayDispatchTest, FlagsChooseTheOverlaysAndTheMarkedCellsNeedGameFlag40) {
    const uint32_t n = 9;
    auto* grid = static_cast<FieldGridHeader*>(Block((n * n + 4) * kFieldCellBytes));
    memset(grid, 0, (n * n + 4) * kFieldCellBytes);
    grid->magic = kFieldGridMagic;
    grid->width = grid->height = n;
    FieldCell* cell = FieldGrid_Cell(grid, 2, 3);
    // The cell qualifies for both overlays, the run mark and the player mark. The first draw must
    // show only image 177, because the marked cells wait for game flag 0x40; the second adds 175
    // on top.
    cell->flags = 0x8000 | kFieldCellResource0;
    Word(cell, 12, 20u << 12);
    Word(cell, 16, 30u << 12);
    node->terrain = Ptr32_FromPointer(grid);
    node->node.kindFlags = kViewTerrainPass | kViewPlayerCellMarks;
    node->playerNumber = 0;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    Reference r = Expected();
    r.Centred(177, 30, 20);
    ExpectImage(screen, Pixels(r.surface));
    GameFlagWord = 0x40;
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    r.Centred(175, 30, 20);
    ExpectImage(screen, Pixels(r.surface));

    // Every overlay at once reads the grid and the node and writes neither:
    // nothing the simulation keeps changes.
    const Bytes gridBefore(reinterpret_cast<uint8_t*>(grid), reinterpret_cast<uint8_t*>(grid) + (n * n + 4) * 128);
    const Bytes nodeBefore(reinterpret_cast<uint8_t*>(node), reinterpret_cast<uint8_t*>(node) + sizeof *node);
    auto* cells = static_cast<int32_t*>(Block(12));  // {column, row} and the count
    cells[0] = 3 << 12;
    cells[1] = 2 << 12;
    cells[2] = 1;
    // The node holds pointers to the list and to its count, not the count itself. Both lie in the
    // same 12-byte block: one pair, column 3 and row 2, and then the 1.
    node->cellMarkerArgs[0] = Ptr32_FromPointer(cells);
    node->cellMarkerArgs[1] = Ptr32_FromPointer(cells + 2);
    node->node.kindFlags = 0x4000 | 0x400 | 0x80 | 0x200000 | 0x100000 | 0x800000 | 0x1000000 | 0x2000000;
    node->groundDepth = 100;
    // Taken after the last field is set, because this is the state the draw must leave untouched.
    // The last check only confirms that the fields set in between are part of the snapshot.
    const Bytes nodeArmed(reinterpret_cast<uint8_t*>(node), reinterpret_cast<uint8_t*>(node) + sizeof *node);
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(grid), reinterpret_cast<uint8_t*>(grid) + (n * n + 4) * 128), gridBefore);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(node), reinterpret_cast<uint8_t*>(node) + sizeof *node), nodeArmed);
    EXPECT_NE(nodeArmed, nodeBefore);
}

// The plain frame (another faction's, health 2048) around bounds {left, top, right, bottom}.
void PlainFrame(Reference& r, const int32_t* b) {
    const int32_t left = b[0], top = b[1], right = b[2], bottom = b[3];
    const Point p0 = r.Element(0, top, left), p1 = r.Element(1, top, right);
    const Point p2 = r.Element(2, bottom, left), p3 = r.Element(3, bottom, right);
    r.PlainBar(4, top, p1.x, p0.x);
    r.Bar(25, bottom, p3.x, p2.x, 4096, 2048);
    r.SideBar(5, p2.y, p0.y, left);
    r.SideBar(6, p3.y, p1.y, right);
}

// The selected armies that are shown get the select frame; the highlighted
// army, when the selection lacks it, the info frame (sprites and layout of
// the info pair); the rectangles are the screen bounds of their model trees.
TEST_F(OverlayDispatchTest, SelectionAndHighlightedFramesAroundTheModels) {
    View_SetClipRect(kH, kW, 0, 0);
    View_SetCamera(2, 0xFC00, 0x4000, 2048, 600, -9000, 0);
    View_SetProjection(kH, kW, 0, 0);
    SpriteGeometrySpec box;
    box.id = 6;
    box.records.resize(1);
    box.records[0].parts = {SpriteGeometry_Box({-400, -400, 0}, {400, 400, 800}, 0xFFFFFFFF)};
    Bytes spriteFile = SpriteGeometry_Write(box);
    auto* sprite = static_cast<uint8_t*>(Asset(spriteFile));
    ASSERT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(sprite), uint32_t(spriteFile.size())), 0u);
    // Saves the globals when it is created and restores them when the test ends, including an
    // early return from a failed ASSERT. It must therefore stand before the first of them is
    // changed.
    struct Restore {
        Army* pool = ArmyPool;
        void* block = PlayerSelectionBlockTable[0];
        SelectionServiceSlotTable slots = SelectionServiceSlots;
        ~Restore() {
            SpriteAsset_ClearList();
            ArmyPool = pool;
            PlayerSelectionBlockTable[0] = block;
            SelectionServiceSlots = slots;
        }
    } restore;
    ArmyPool = static_cast<Army*>(Block(kArmyPoolBytes));
    memset(ArmyPool, 0, kArmyPoolBytes);
    auto* block = static_cast<PlayerSelectionBlock*>(Block(sizeof(PlayerSelectionBlock)));
    memset(block, 0, sizeof *block);
    PlayerSelectionBlockTable[0] = block;
    world()->localPlayer = 0;
    SelectionServiceSlots.World = Session_World;  // as the session installs it
    // Armies 1 (shown, selected), 2 (selected, not shown: bits 0x18 both set), 3 (shown, highlighted).
    const int32_t xs[4] = {0, -1800, 0, 1800};
    // Indexed by army, with entry 0 unused. One of the bits 0x4 and 0x8 is allowed on a shown
    // model; only both bits of 0x18 together hide it.
    const uint32_t rootFlags[4] = {0, 0x4, 0x18, 0x8};
    for (int k = 1; k <= 3; ++k) {
        // The unit is copied into the pool, and the selection points at the pool entry, so the
        // model node has to be set on the copy.
        ArmyPool[k] = *MakeUnit(5, 0, 0).army;
        auto* root = static_cast<WorldObject*>(Block(sizeof(WorldObject)));
        memset(root, 0, sizeof *root);
        root->matrix.m[0] = root->matrix.m[4] = root->matrix.m[8] = 0x10000000;
        root->matrix.m[9] = xs[k];
        root->mesh = Ptr32_FromPointer(sprite);
        root->flags = rootFlags[k];
        ArmyPool[k].node = Ptr32_FromPointer(root);
    }
    // Slots 3 and 7 leave empty entries before and between the armies, which the drawing has to
    // pass over without stopping.
    block->selection[3] = Ptr32_FromPointer(&ArmyPool[1]);
    block->selection[7] = Ptr32_FromPointer(&ArmyPool[2]);
    node->node.kindFlags = kViewSelectionOverlay;
    node->highlighted = Ptr32_FromPointer(&ArmyPool[3]);
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);

    Reference r = Expected();
    for (int k : {1, 3}) {
        // The bounds start inside out so that the first projected point replaces them all. If
        // nothing is projected they stay that way, and the two assertions below catch it.
        int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
        ModelRender_ScreenBounds(b, Ptr32_ToPointer<WorldObject>(ArmyPool[k].node));
        ASSERT_LT(b[0], b[2]);
        ASSERT_LT(b[1], b[3]);
        // The highlighted army takes sprites and layout from the info pair, so both are switched
        // together before its frame is painted.
        r.set = k == 3 ? 1 : 0;
        r.layout = OverlayLayout_Sample(r.set);
        PlainFrame(r, b);
    }
    ExpectImage(screen, Pixels(r.surface));
    EXPECT_EQ(OverlayCurrentSprites, SelectionOverlaySprites) << "the select pair is current again";

    // A highlighted army that is selected gets no second frame.
    const auto before = Pixels(screen);
    node->highlighted = Ptr32_FromPointer(&ArmyPool[1]);
    screen = Screen(kW, kH, kBackground);
    GameViewOverlay_DrawAll(kH, kW, 0, 0, node);
    Reference selectedOnly = Expected();
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
    ModelRender_ScreenBounds(b, Ptr32_ToPointer<WorldObject>(ArmyPool[1].node));
    PlainFrame(selectedOnly, b);
    ExpectImage(screen, Pixels(selectedOnly.surface));
    // Confirms that the frame around army 3 was there before and is gone now, so the comparison
    // above does not just repeat the earlier picture.
    EXPECT_NE(Pixels(screen), before);
}

// --- the selection info panel's resources ------------------------------------------

TEST_F(OverlayTest, PanelResourcesLoadTheFourFilesOrNone) {
    FileServices_Ready();
    TempDataRoot root;
    ASSERT_TRUE(root.Enter("overlay"));
    std::map<std::string, Bytes> files;
    for (GameFile& f : GameDirectory_StartFiles()) {
        // Searching backwards from position 0 tests for a prefix. Only the files of the two
        // overlay pairs are written, and they are kept by path so that each can be removed and put
        // back later.
        if (f.path.rfind("gfx\\panel\\select", 0) == 0 || f.path.rfind("gfx\\panel\\info", 0) == 0) {
            std::string path = root.path() + "/" + f.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            ASSERT_TRUE(Bytes_WriteFile(path, f.bytes));
            files[path] = f.bytes;
        }
    }
    ASSERT_EQ(files.size(), 4u);
    // Emptied first, so that whatever is found afterwards must have come from the load and not
    // from SetUp.
    SelectionOverlaySprites = InfoOverlaySprites = OverlayCurrentSprites = nullptr;
    SelectionOverlayLayout = InfoOverlayLayout = OverlayCurrentLayout = {};
    uint32_t error = 0;
    ASSERT_TRUE(SelectionInfoPanel_InitResources(&error));
    EXPECT_EQ(OverlayCurrentSprites, SelectionOverlaySprites);
    // A 4-byte head and 26 elements of 16 bytes, 420 in all; element 25, the health bar, is the
    // last.
    EXPECT_EQ(InfoOverlayLayout.size, 4u + 26 * 16);
    Unit u = MakeUnit(5, 0, 0);
    GameViewOverlay_DrawObject(kH, kW, 0, 0, 70, 90, 30, 30, u.army);
    EXPECT_EQ(Pixels(screen)[27 * kW + 26], OverlaySprite_Colour(0, 0)) << "the loaded select pair draws";
    SelectionInfoPanel_FreeResources();
    EXPECT_EQ(SelectionOverlaySprites, nullptr);

    // Each file missing in turn: false with the error, nothing left loaded.
    for (auto& [path, bytes] : files) {
        std::filesystem::remove(path);
        // The arena's free total is compared before and after the failed load, which shows that
        // files loaded before the missing one were released again.
        uint32_t freeAtStart = ArenaHooks.TotalFree();
        error = 0;
        EXPECT_FALSE(SelectionInfoPanel_InitResources(&error)) << path;
        EXPECT_NE(error, 0u);
        EXPECT_EQ(SelectionOverlaySprites, nullptr);
        EXPECT_EQ(InfoOverlayLayout.bytes, nullptr);
        EXPECT_EQ(ArenaHooks.TotalFree(), freeAtStart) << path;
        // Put back so that the next round has exactly one file missing.
        ASSERT_TRUE(Bytes_WriteFile(path, bytes));
    }
}

}  // namespace
