// The credits slide show: opening (checks of "gfx\panel\credits.gfx", the
// mask and work buffer from the arena, page 1 of the outer page stack), the
// tick (fade, picture steps, the wipes of the fourteen phases), leaving
// (action 0x2048), and the view's place in the frontend template.
//
// Timing: with t the ticks before a tick, n = t + 20; every 100th n (first at
// t = 80) the next picture starts and the mask is cleared; between those the
// wipe of phase n / 100 marks mask bytes, and every marked byte grows by 31 a
// tick up to 255 (nine ticks from marking to full). Both indexes stop at the
// last picture (13, or the file's last), which then stays on screen.
//
// The clear, the whole-picture fill and the fade work in blocks of 64, 16 and
// 32 bytes; a remainder of the mask smaller than a block is never touched
// (so a mask whose size is no multiple of 64 keeps its last bytes).
//
// The roll: the view's own draw runs the cross-fade kind's draw and then
// lays the roll's lines over it at the position the clock gives, clipped to
// the view. Nothing of a roll is kept between frames: each draw puts every
// line anew over a picture drawn anew.
#include "frontend/credits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "platform/input.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"

namespace {

constexpr const char16_t* kCreditsPath = u"gfx\\panel\\credits.gfx";

uint64_t steadyNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void selectCursor(uint32_t shape) {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
}

// Marks the bytes [from, to) of one row: 0 becomes 1, larger values stay.
void markRun(uint8_t* row, int64_t from, int64_t to) {
    for (int64_t x = from; x < to; ++x) row[x] = std::max<uint8_t>(row[x], 1);
}

// The largest s with s * s <= v (v >= 0).
int64_t floorSqrt(int64_t v) {
    int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (s > 0 && s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

struct Mask {
    uint8_t* bytes;
    int64_t width, height;
    uint8_t* row(int64_t y) const { return bytes + y * width; }
    // Marks x in [from, to) of row y, cut to the picture.
    void mark(int64_t y, int64_t from, int64_t to) const {
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, width);
        if (from < to) markRun(row(y), from, to);
    }
};

// The pixels with dx^2 + dy^2 <= r^2.
void disc(const Mask& m, int64_t cx, int64_t cy, int64_t r) {
    for (int64_t y = std::max<int64_t>(0, cy - r); y <= std::min(m.height - 1, cy + r); ++y) {
        int64_t dx = floorSqrt(r * r - (y - cy) * (y - cy));
        m.mark(y, cx - dx, cx + dx + 1);
    }
}

// The pixels with dx^2 + dy^2 >= r^2. A radius below zero is an empty disc:
// everything is marked (squared, it would instead leave a disc of |r| out).
void outsideDisc(const Mask& m, int64_t cx, int64_t cy, int64_t r) {
    r = std::max<int64_t>(r, 0);
    for (int64_t y = 0; y < m.height; ++y) {
        int64_t rest = r * r - (y - cy) * (y - cy);
        if (rest <= 0) {
            m.mark(y, 0, m.width);
            continue;
        }
        // Inside: dx^2 < rest, that is |dx| < s with s the smallest s*s >= rest.
        int64_t s = floorSqrt(rest);
        if (s * s < rest) ++s;
        m.mark(y, 0, cx - s + 1);
        m.mark(y, cx + s, m.width);
    }
}

// Band b: rows 15 b .. 15 b + 14.
void band(const Mask& m, int64_t b) {
    for (int64_t y = 15 * b; y < std::min(m.height, 15 * b + 15); ++y) m.mark(y, 0, m.width);
}

void fillBlocks(uint8_t* mask, uint64_t size) {
    uint64_t end = size / kCreditsFillBlock * kCreditsFillBlock;
    for (uint64_t k = 0; k < end; ++k) mask[k] = std::max<uint8_t>(mask[k], 1);
}

void fadeBlocks(uint8_t* mask, uint64_t size) {
    uint64_t end = size / kCreditsFadeBlock * kCreditsFadeBlock;
    for (uint64_t k = 0; k < end; ++k) {
        uint8_t b = mask[k];
        mask[k] = b == 0 ? 0 : (b >= 224 ? 255 : static_cast<uint8_t>(b + 31));
    }
}

void clearBlocks(uint8_t* mask, uint64_t size) {
    std::memset(mask, 0, size / kCreditsClearBlock * kCreditsClearBlock);
}

void clearFields(CreditsNode* c) {
    c->view.asset = c->view.imageA = c->view.imageB = 0;
    c->view.mask = c->view.workBuffer = 0;
    c->ticks = 0;
}

UiNode* viewOf(UiNode* root) { return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendCreditsView); }
UiNode* outerStackOf(UiNode* root) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendOuterStack);
}

// Step 7 of opening: nothing kept, cursor 0.
void closeAfterFailure(UiNode* view, void* asset, void* mask, void* work) {
    if (asset != nullptr) GraphicsTextureSource_Release(asset);
    if (mask != nullptr) ArenaHooks.Free(mask);
    if (work != nullptr) ArenaHooks.Free(work);
    clearFields(Credits_Of(view));
    selectCursor(0);
}

void startRoll() {
    CreditsRoll = {};
    CreditsRoll.running = true;
    CreditsRoll.startNs = Credits_Clock != nullptr ? Credits_Clock() : 0;
    CreditsRoll.drawnPosition = -1;
}

// The roll's lines over the view: laid out from the view's bottom edge
// (position 0) upwards by the position, each centred; the last line's
// middle reaches the view's middle at the end position.
void drawRoll(const int32_t clip[4], const UiNode* view) {
    char16_t* lines[kCreditsRollLines];
    const uint32_t page = kCreditsRollText >> 8, first = kCreditsRollText & 0xFF;
    const uint32_t strings = TextPage_StringCount(page);
    const uint32_t wanted = strings > first ? std::min(strings - first, kCreditsRollLines) : 0;
    uint32_t count = 0;
    while (count < wanted && TextResource_Lookup(kCreditsRollText + count, &lines[count])) ++count;
    CreditsRoll.drawnLines = count;
    if (count == 0) return;
    const uint32_t flags = kTextFlagCentre;
    const auto fontHeight = static_cast<int32_t>(RichText_Measure(flags, u"Ag") >> 32);
    const int64_t lineHeight = std::max(1, fontHeight + fontHeight / 2);
    const int64_t height = view->bottom - view->top;
    CreditsRoll.endPosition = (height / 2 + int64_t{count - 1} * lineHeight + lineHeight / 2) * 256;
    const uint64_t now = Credits_Clock != nullptr ? Credits_Clock() : CreditsRoll.startNs;
    const int64_t position = Credits_RollPosition(now >= CreditsRoll.startNs ? now - CreditsRoll.startNs : 0,
                                                  static_cast<int32_t>(height), CreditsRoll.endPosition);
    CreditsRoll.drawnPosition = position;
    const int32_t cut[4] = {std::min(clip[0], view->bottom), std::min(clip[1], view->right),
                            std::max(clip[2], view->top), std::max(clip[3], view->left)};
    if (cut[0] <= cut[2] || cut[1] <= cut[3]) return;
    const int64_t centre = (int64_t{view->left} + view->right) / 2;
    int64_t top = view->bottom - position / 256;
    for (uint32_t i = 0; i < count; ++i, top += lineHeight) {
        if (top + lineHeight <= cut[2]) continue;
        if (top >= cut[0]) break;
        if (lines[i][0] == 0) continue;
        RichText_DrawClipped(cut[0], cut[1], cut[2], cut[3], flags, lines[i],
                             static_cast<int32_t>(top + (lineHeight - fontHeight) / 2), static_cast<int32_t>(centre));
    }
}

void queueLeave(int32_t, int32_t, int32_t, UiNode* node) {
    UiAction_Enqueue(reinterpret_cast<UiCrossFadeImage*>(node)->action, node);
}

// The cross-fade kind's routines with the roll drawn over its pictures.
UiNodeRoutines creditsRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = Credits_Draw;
    r.primaryPress = queueLeave;
    r.secondaryPress = queueLeave;
    r.key = UiCrossFadeImage_Key;
    return r;
}

}  // namespace

uint64_t (*Credits_Clock)() = steadyNanoseconds;
CreditsRollState CreditsRoll;
UiNodeClass CreditsViewClass = UiKind_Class(creditsRoutines());

int64_t Credits_RollPosition(uint64_t elapsedNs, int32_t viewHeight, int64_t endPosition) {
    // 256 x height / divisor units a second, worked out in whole seconds
    // and the rest so that no product overflows.
    const uint64_t perSecond = uint64_t{256} * static_cast<uint32_t>(std::max(viewHeight, 0)) / kCreditsRollSpeedDivisor;
    const uint64_t seconds = elapsedNs / 1000000000u, rest = elapsedNs % 1000000000u;
    const uint64_t cap = static_cast<uint64_t>(std::max<int64_t>(endPosition, 0));
    if (perSecond != 0 && seconds >= cap / perSecond + 1) return static_cast<int64_t>(cap);
    const uint64_t position = seconds * perSecond + rest * perSecond / 1000000000u;
    return static_cast<int64_t>(std::min(position, cap));
}

void Credits_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiCrossFadeImage_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
    CreditsNode* c = Credits_Of(node);
    if (c->view.asset == 0 || !CreditsRoll.running || (node->state & kUiDisabled) != 0) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    drawRoll(clip, node);
}

void Credits_Wipe(uint8_t* bytes, uint32_t width, uint32_t height, uint32_t phase, uint32_t p) {
    const Mask m{bytes, width, height};
    const int64_t r = 28 * int64_t{p};
    switch (phase) {
    case 1: disc(m, 160, 80, r); break;
    case 2: {
        const int64_t k = m.width + m.height - 40 * int64_t{p};
        for (int64_t y = 0; y < m.height; ++y) m.mark(y, k - y + 1, m.width);
        break;
    }
    case 3:
    case 7:
        for (int64_t y = 0; y < m.height; ++y) m.mark(y, 0, 40 * int64_t{p} - y);
        break;
    case 4:
    case 9:
        if (p <= 24) band(m, 24 - int64_t{p});
        break;
    case 5:
        if (p >= 1 && p <= 24) band(m, int64_t{p} - 1);
        break;
    case 6: disc(m, 160, 280, r); break;
    case 8: disc(m, 320, 32, r); break;
    case 10:
    case 13: disc(m, 320, 180, r); break;
    case 11: outsideDisc(m, 320, 180, m.width + m.height - r); break;
    case 12: fillBlocks(bytes, uint64_t{width} * height); break;
    default: break;
    }
}

void Credits_Open(UiNode* root) {
    UiNode* view = viewOf(root);
    CreditsNode* c = Credits_Of(view);
    selectCursor(6);
    clearFields(c);
    uint32_t error = 0;
    void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr
                      ? GraphicsAssetSlots.LoadTextureSource(kCreditsPath, &error)
                      : nullptr;
    if (asset == nullptr) {
        Log_Write("credits: %ls did not load (error %u); the credits stay closed", kCreditsPath, error);
        closeAfterFailure(view, nullptr, nullptr, nullptr);
        return;
    }
    const uint32_t count = GfxAsset_ImageCount(asset);
    GfxImageEntry first{};
    if (count != 0) first = GfxAsset_Row(asset, 0);
    const auto width = static_cast<uint32_t>(first.pixelWidth), height = static_cast<uint32_t>(first.pixelHeight);
    if (width < 1 || width > kCreditsMaxSide || height < kCreditsMinHeight || height > kCreditsMaxSide) {
        Log_Write("credits: rejected credits.gfx, subresource 0 is %ux%u (needs 1..%u x %u..%u)", width, height,
                  kCreditsMaxSide, kCreditsMinHeight, kCreditsMaxSide);
        closeAfterFailure(view, asset, nullptr, nullptr);
        return;
    }
    for (uint32_t i = 1; i < std::min(count, kCreditsPictures); ++i) {
        GfxImageEntry row = GfxAsset_Row(asset, i);
        if (row.pixelWidth != first.pixelWidth || row.pixelHeight != first.pixelHeight) {
            Log_Write("credits: rejected credits.gfx, subresource %u is %ux%u pixels, subresource 0 %ux%u", i,
                      static_cast<uint32_t>(row.pixelWidth), static_cast<uint32_t>(row.pixelHeight), width, height);
            closeAfterFailure(view, asset, nullptr, nullptr);
            return;
        }
    }
    const uint32_t size = width * height;  // at most 16384 x 16384 = 2^28
    void* mask = nullptr;
    void* work = nullptr;
    uint32_t status = ArenaHooks.Alloc(size, &mask);
    if (status == 0) status = ArenaHooks.Alloc(size, &work);
    if (status != 0) {
        Log_Write("credits: no room in the arena for two %u-byte buffers (error %u); the credits stay closed", size,
                  status);
        closeAfterFailure(view, asset, mask, nullptr);
        return;
    }
    c->view.asset = Ptr32_FromPointer(asset);
    c->view.mask = Ptr32_FromPointer(mask);
    c->view.workBuffer = Ptr32_FromPointer(work);
    UiPointer_FlushCapture();
    // The whole of both buffers starts clear: the block-wise clear of the
    // ticks leaves remainders alone, and the cross-fade writes the work
    // buffer only in multiples of 8 bytes, so arena bytes would be drawn.
    std::memset(mask, 0, size);
    std::memset(work, 0, size);
    UiPageStack_ShowPage(1, outerStackOf(root));
    CursorShowCount.fetch_sub(1);
    startRoll();
}

void Credits_Tick(UiNode* node) {
    CreditsNode* c = Credits_Of(node);
    const uint32_t t = c->ticks;
    c->ticks = t + 1;
    uint8_t* mask = Ptr32_ToPointer<uint8_t>(c->view.mask);
    void* asset = Ptr32_ToPointer<void>(c->view.asset);
    if (mask == nullptr || asset == nullptr) return;
    const GfxImageEntry first = GfxAsset_Row(asset, 0);
    const auto width = static_cast<uint32_t>(first.pixelWidth), height = static_cast<uint32_t>(first.pixelHeight);
    const uint64_t size = uint64_t{width} * height;
    fadeBlocks(mask, size);
    const uint64_t n = uint64_t{t} + 20;
    const auto progress = static_cast<uint32_t>(n % 100);
    const uint64_t phase = n / 100;
    if (progress == 0) {
        const uint32_t last = std::min(GfxAsset_ImageCount(asset), kCreditsPictures) - 1;
        if (c->view.imageA != 0) c->view.imageB = std::min(c->view.imageB + 1, last);
        c->view.imageA = std::min(c->view.imageA + 1, last);
        clearBlocks(mask, size);
        return;
    }
    if (phase <= 13) Credits_Wipe(mask, width, height, static_cast<uint32_t>(phase), progress);
}

void Credits_Release(UiNode* node) {
    CreditsNode* c = Credits_Of(node);
    if (c->view.asset != 0) CursorShowCount.fetch_add(1);
    if (void* asset = Ptr32_ToPointer<void>(c->view.asset); asset != nullptr) GraphicsTextureSource_Release(asset);
    if (void* mask = Ptr32_ToPointer<void>(c->view.mask); mask != nullptr) ArenaHooks.Free(mask);
    if (void* work = Ptr32_ToPointer<void>(c->view.workBuffer); work != nullptr) ArenaHooks.Free(work);
    clearFields(c);
    CreditsRoll = {};
}

void Credits_Leave(UiNode* node) {
    // A second press queued before the first was handled finds the credits
    // closed: the cursor counter is raised once only.
    if (Credits_Of(node)->view.asset == 0) return;
    if (UiNode* stack = UiNode_At(node->parent)) UiPageStack_ShowPage(0, stack);
    Credits_Release(node);
    selectCursor(0);
}

void Credits_BuildTemplate(uint8_t* bytes) {
    auto* node = reinterpret_cast<UiNode*>(bytes + kFrontendCreditsView);
    node->classTable = Ptr32_FromPointer(&CreditsViewClass);
    node->state |= kUiFocusable;
    CreditsNode* c = Credits_Of(node);
    clearFields(c);
    c->view.action = kCreditsAction;
}

void Credits_FillActionPage(uint32_t* page) {
    page[kCreditsAction & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(Credits_Leave));
}
