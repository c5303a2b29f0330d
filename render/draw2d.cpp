// Draw2d dispatch: the software, recording and both sets of the nine 2D
// slots, and the draw-command list the recording sets append to.
#include "render/draw2d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "data/image_assets.h"
#include "render/primitives.h"

// The slot set in force: 1 records commands, 2 draws in software and records, and other values
// draw in software only. DrawDispatch_SelectMode sets it together with the slots.
// DrawCommandList_RecordSceneRect reads it directly, because that call does not go through a slot.
uint8_t Draw2dMode;
// Describes the last block of column-run commands: where it starts in the list, how many commands
// it has and which x would extend it. It is usable only while armed and while that block is still
// the tail of the list.
ColumnRunMergeState ColumnRunMerge;
// Copied into each affine command as it is recorded, so a later change does not reach commands
// already in the list.
uint32_t AffineImageRevision;
// Called with a command's list index once its fields are filled in; null means no hook. The
// pointer it receives goes stale when a later append grows the storage.
void (*DrawCommandTextureHook)(uint32_t index, DrawCommand* command);

namespace {

// The list: contiguous records in drawing order; storage doubles when full
// and stays allocated when the list is emptied.
DrawCommand* commands;
// Commands at indices below this are live; the storage beyond it holds leftovers that
// DrawCommandList_Append zeroes before reuse.
uint32_t commandCount;
uint32_t commandCapacity;

// Grey-scale pixel buffers, reused by position from frame to frame.
std::vector<std::vector<uint32_t>>* greyBuffers;
// Buffers below this position belong to commands of the current list and must keep their contents
// until the list is cleared.
uint32_t greyBuffersUsed;

// Compares addresses, not contents: a copy of ScreenSurface counts as another target and is drawn
// in software even in recording mode.
bool isScreen(const RasterSurface* target) { return target == &ScreenSurface; }
int32_t screenW() { return static_cast<int32_t>(ScreenSurface.width); }
int32_t screenH() { return static_cast<int32_t>(ScreenSurface.height); }

// The index comes from pointer subtraction, so the command must lie in the list's current storage,
// not in a copy.
void callTextureHook(DrawCommand* command) {
    if (DrawCommandTextureHook != nullptr) {
        DrawCommandTextureHook(static_cast<uint32_t>(command - commands), command);
    }
}

// Stores left, top, right, bottom in that order, with right and bottom exclusive. Callers do their
// sums in 64 bits and narrow only here.
void setRect(int32_t rect[4], int64_t left, int64_t top, int64_t right, int64_t bottom) {
    rect[0] = static_cast<int32_t>(left);
    rect[1] = static_cast<int32_t>(top);
    rect[2] = static_cast<int32_t>(right);
    rect[3] = static_cast<int32_t>(bottom);
}

// An image command whose stored pixels cover left..right x top..bottom: the
// image's own size for the blits, any size for the stretched draw (the GPU
// maps the whole image onto the destination either way).
void appendImageRect(uint8_t variant, int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                     int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t colour, uint32_t image,
                     const void* asset, const GfxImageEntry& row) {
    // The clip is the intersection of the caller's clip, the screen and the destination, while the
    // destination itself stays uncut. Cutting it would squeeze the whole image into the visible
    // part. An image 100 wide at x = -10 on a 640-wide screen gets dest -10..90 and clip 0..90.
    int64_t cl = std::max<int64_t>({clipLeft, 0, left}), ct = std::max<int64_t>({clipTop, 0, top});
    int64_t cr = std::min<int64_t>({clipRight, screenW(), right});
    int64_t cb = std::min<int64_t>({clipBottom, screenH(), bottom});
    if (cr <= cl || cb <= ct) return;
    DrawCommand* command = DrawCommandList_Append(0, variant);
    command->asset = asset;
    command->image = image;
    command->paletteBank = row.bank;
    setRect(command->dest, left, top, right, bottom);
    command->srcSize[0] = row.pixelWidth;
    command->srcSize[1] = row.pixelHeight;
    setRect(command->clip, cl, ct, cr, cb);
    // Only the modulated variant carries the caller's colour; the others get opaque white whatever
    // was passed, so callers may hand in 0.
    command->colour = variant == 2 ? colour : 0xFFFFFFFFu;
    // The hook runs last because it may look at any field of the command.
    callTextureHook(command);
}

void appendImage(uint8_t variant, int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                 int32_t x, uint32_t colour, uint32_t image, const void* asset) {
    GfxImageEntry row;
    if (!GfxAsset_FindImage(asset, image, &row)) return;
    // The image's own origin shifts it from the requested position; the sums are 64-bit so that a
    // position near the int32 limits cannot overflow before clipping.
    const int64_t left = int64_t{x} + row.originX, top = int64_t{y} + row.originY;
    appendImageRect(variant, clipBottom, clipRight, clipTop, clipLeft, left, top, left + row.pixelWidth,
                    top + row.pixelHeight, colour, image, asset, row);
}

// A stretched image is a plain image command with its destination rectangle;
// nothing for an empty rectangle or an image without pixels, as in software.
void appendImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t bottom,
                          int32_t right, int32_t top, int32_t left, uint32_t image, const void* asset) {
    GfxImageEntry row;
    // The order of the tests matters: row is filled in only when the lookup succeeds, so its size
    // may be read only after that.
    if (right <= left || bottom <= top || !GfxAsset_FindImage(asset, image, &row) || row.pixelWidth <= 0 ||
        row.pixelHeight <= 0) {
        return;
    }
    // Unlike appendImage, this adds no image origin: the destination is exactly the caller's
    // rectangle.
    appendImageRect(0, clipBottom, clipRight, clipTop, clipLeft, left, top, right, bottom, 0, image, asset, row);
}

void appendFill(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom, int32_t clipRight,
                int32_t clipTop, int32_t clipLeft, uint32_t colour) {
    // Alpha is the top byte of the colour. Zero would show nothing and is dropped, 0xFF selects
    // variant 3, and anything between selects variant 0; 0x80FF0000 has alpha 0x80 and so becomes
    // variant 0.
    uint32_t alpha = colour >> 24;
    if (alpha == 0) return;
    int64_t l = std::max<int64_t>({clipLeft, 0, left}), t = std::max<int64_t>({clipTop, 0, top});
    int64_t r = std::min<int64_t>({clipRight, screenW(), right}), b = std::min<int64_t>({clipBottom, screenH(), bottom});
    if (r <= l || b <= t) return;
    DrawCommand* command = DrawCommandList_Append(1, alpha == 0xFF ? 3 : 0);
    // A flat fill has no image to map, so the destination can be cut to the visible part, and dest
    // and clip are the same rectangle.
    setRect(command->dest, l, t, r, b);
    setRect(command->clip, l, t, r, b);
    command->colour = colour;
}

void appendAffine(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart, int32_t vStart,
                  int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow, int32_t dvPerRow, const void* asset) {
    GfxImageEntry row;
    // The affine draw uses image 0 of the asset. Empty sizes are refused before the lookup.
    if (height < 1 || width < 1 || !GfxAsset_FindImage(asset, 0, &row)) return;
    int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    int64_t cl = std::max<int64_t>(x, 0), ct = std::max<int64_t>(y, 0);
    int64_t cr = std::min<int64_t>(right, screenW()), cb = std::min<int64_t>(bottom, screenH());
    if (cr <= cl || cb <= ct) return;
    DrawCommand* command = DrawCommandList_Append(4, 3);
    command->asset = asset;
    command->image = 0;
    command->paletteBank = -1;
    // The start and step values below are stored as passed, not advanced for columns or rows the
    // clip cuts off, so the destination must keep its full, unclipped corner and size.
    setRect(command->dest, x, y, right, bottom);
    setRect(command->clip, cl, ct, cr, cb);
    // The order here is the layout of the command's affine array: start, step per column, step per
    // row, each as a u, v pair. Whoever reads the command depends on it.
    const int32_t values[6] = {uStart, vStart, duPerColumn, dvPerColumn, duPerRow, dvPerRow};
    memcpy(command->affine, values, sizeof values);
    command->revision = AffineImageRevision;
    callTextureHook(command);
}

void appendImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, const void* asset) {
    // The magic is checked before the count is read, and the count before the row, so a foreign
    // asset or a bad index ends here.
    if (!GfxAsset_HasMagic(asset) || image >= GfxAsset_ImageCount(asset)) return;
    GfxImageEntry row = GfxAsset_Row(asset, image);
    // Only images without a palette bank (-1) are recorded, since the command points straight at
    // their pixels as 32-bit values. The width limit keeps the pitch within a signed 32-bit value:
    // 0x1FFFFFFF * 4 is 0x7FFFFFFC.
    if (row.bank != -1 || width < 2 || height < 1 || row.pixelWidth == 0 || row.pixelHeight == 0 ||
        row.pixelHeight < 0 || row.pixelWidth < 0 || static_cast<uint32_t>(row.pixelWidth) > 0x1FFFFFFF) {
        return;
    }
    int64_t w = screenW(), h = screenH();
    // Bounds are tested on linear pixel offsets, not per edge: the end of the last row must lie
    // within w * h. On 640 x 480, y = 470 with height 20 and width 640 at x = 0 ends at 300800 +
    // 12160 + 640 = 313600, past 307200, so nothing is recorded. A draw that only crosses the
    // right edge can pass and is clipped when appended.
    int64_t start = int64_t{y} * w + x;
    if (start < 0 || start + (int64_t{height} - 1) * w + (width & ~1) > w * h) return;
    // The clip uses the width rounded down to even while the destination keeps the full width:
    // width 101 is scaled as 101 columns but shows at most 100. The pixels are not copied, so the
    // asset must stay in memory while the command is in use.
    DrawCommandList_AppendScaledImage(x, y, width, height, width & ~1, GfxAsset_Pixels(asset, row), row.pixelWidth,
                                      row.pixelHeight, static_cast<uint32_t>(row.pixelWidth) * 4);
}

// The nonzero runs of a column-runs call and their sum; false when the call
// records nothing.
bool checkRuns(int32_t y, int32_t runCount, const int32_t* runLengths, uint32_t* nonzero) {
    if (runCount <= 0) return false;
    int64_t sum = 0;
    *nonzero = 0;
    for (int32_t i = 0; i < runCount; ++i) {
        // One negative length rejects the whole call. The count in *nonzero is then incomplete and
        // must not be used.
        if (runLengths[i] < 0) return false;
        sum += runLengths[i];
        if (runLengths[i] != 0) ++*nonzero;
    }
    // The sum is 64-bit, and the end of the last run must fit in an int32, so later row positions
    // can be narrowed without loss. A call whose runs are all zero records nothing.
    return sum != 0 && int64_t{y} + sum <= 0x7FFFFFFF;
}

// Each call covers one pixel column. When it repeats the runs of the column just left of it, the
// earlier rectangles are widened instead of new ones being added: 64 equal neighbouring columns of
// 3 runs cost 3 commands, not 192.
void appendColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths, const uint32_t* runColours) {
    uint32_t nonzero = 0;
    if (!checkRuns(y, runCount, runLengths, &nonzero)) return;
    int64_t w = screenW(), h = screenH();
    ColumnRunMergeState& merge = ColumnRunMerge;
    // The block must still be the tail of the list. If another command followed it, widening the
    // block would place this column beneath that command, although it was drawn later. The index
    // sum is 64-bit so that it cannot wrap.
    if (merge.armed && x == merge.nextColumn && nonzero == merge.count &&
        uint64_t{merge.firstIndex} + merge.count == commandCount && x >= 0 && x < w) {
        bool match = true;
        int64_t s = y;
        uint32_t k = 0;
        for (int32_t i = 0; i < runCount && match; ++i) {
            // Zero-length runs never got a command, so k advances only for the others. As nonzero
            // equals merge.count, k stays inside the block.
            if (runLengths[i] == 0) continue;
            const DrawCommand& command = commands[merge.firstIndex + k++];
            // Stored rows are already cut to the screen, so the new run is cut the same way before
            // comparing. On a 480-high screen, runs ending at 500 and at 600 both compare as 480
            // and still match.
            match = command.dest[1] == std::max<int64_t>(s, 0) && command.dest[3] == std::min<int64_t>(s + runLengths[i], h) &&
                    command.dest[2] == x && command.colour == (runColours[i] | 0xFF000000u);
            s += runLengths[i];
        }
        // Widening starts only after every run has matched, so a mismatch halfway leaves the
        // earlier commands untouched.
        if (match) {
            for (uint32_t i = 0; i < merge.count; ++i) {
                commands[merge.firstIndex + i].dest[2] = x + 1;
                commands[merge.firstIndex + i].clip[2] = x + 1;
            }
            merge.nextColumn = x + 1;
            return;
        }
    }
    // Disarmed before anything is appended, so that an early return below cannot leave the state
    // describing an older block.
    merge.armed = false;
    uint32_t first = commandCount;
    int64_t s = y;
    for (int32_t i = 0; i < runCount; ++i) {
        if (runLengths[i] == 0) continue;
        int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(s, 0);
        int64_t r = std::min<int64_t>(int64_t{x} + 1, w), b = std::min<int64_t>(s + runLengths[i], h);
        if (r <= l || b <= t) return;
        DrawCommand* command = DrawCommandList_Append(1, 3);
        setRect(command->dest, l, t, r, b);
        setRect(command->clip, l, t, r, b);
        // Alpha is forced to opaque; the match test above applies the same OR, and the two must
        // stay alike or equal columns would stop merging.
        command->colour = runColours[i] | 0xFF000000u;
        s += runLengths[i];
    }
    // Reached only when each nonzero run has appended one command, which makes the count
    // comparable with nonzero on the next call. x is on the screen here, so x + 1 cannot overflow.
    merge = {true, first, commandCount - first, x + 1};
}

// Both images must be palette images, and the target must be the screen. A refusal does not mean
// nothing is drawn: the recording slot falls back to software, and the both slot has already
// drawn.
bool greyRecordable(int32_t height, int32_t width, uint32_t imageA, uint32_t imageB, const void* asset,
                    const RasterSurface* target) {
    return isScreen(target) && GfxAsset_ArePaletteImages(asset, imageA, imageB) && height >= 2 && height <= 16384 &&
           width >= 2 && width <= 16384;
}

void appendGreyScale(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer, const uint8_t* mask,
                     uint32_t imageA, uint32_t imageB, const void* asset) {
    // As the software draw: no record of a work buffer the cross-fade left alone.
    if (!SoftwareTexture_CrossFadeFits(asset, imageA, imageB)) return;
    SoftwareTexture_CrossFade(workBuffer, mask, imageA, imageB, asset);
    GfxImageEntry b = GfxAsset_Row(asset, imageB);
    // The size comes from imageB; the work buffer is read as one byte per pixel of that image.
    uint64_t count = uint64_t{static_cast<uint32_t>(b.pixelWidth)} * static_cast<uint32_t>(b.pixelHeight);
    if (greyBuffers == nullptr) greyBuffers = new std::vector<std::vector<uint32_t>>();
    // Growing the outer vector moves the inner ones, but their heap storage stays where it is, so
    // pixel pointers in commands already recorded remain valid.
    if (greyBuffersUsed == greyBuffers->size()) greyBuffers->emplace_back();
    std::vector<uint32_t>& buffer = (*greyBuffers)[greyBuffersUsed++];
    // The result goes into a buffer of its own because the command keeps only a pointer, and the
    // next call may overwrite workBuffer before the list is drawn.
    buffer.assign(count, 0);
    // Each byte is inverted and copied into the three colour channels by the multiplication, with
    // full alpha: 0 gives 0xFFFFFFFF, 255 gives 0xFF000000, and 0x40 gives 0xFFBFBFBF.
    for (uint64_t k = 0; k < count; ++k) buffer[k] = 0xFF000000u | (255u - workBuffer[k]) * 0x010101u;
    DrawCommandList_AppendScaledImage(x, y, width, height, width, buffer.data(), b.pixelWidth, b.pixelHeight,
                                      static_cast<uint32_t>(b.pixelWidth) * 4);
}

// The lists are positional and must follow the member order of Draw2dSlotTable. The plain and
// half-RGB image functions have the same signature, so swapping them would compile without
// complaint.
void installSet(uint8_t mode) {
    Draw2dSlotTable& s = Draw2dSlots;
    if (mode == 1) {
        s = {DrawCommandList_RecordImage,       DrawCommandList_RecordImageHalfRgb,
             DrawCommandList_RecordImageModulated, DrawCommandList_RecordImageScaled,
             DrawCommandList_RecordFillRect,    DrawCommandList_RecordAffineImage,
             DrawCommandList_RecordColumnRuns,  DrawCommandList_RecordGreyScaleScaled,
             DrawCommandList_RecordImageStretched};
    } else if (mode == 2) {
        s = {Draw2dBoth_DrawImage,     Draw2dBoth_DrawImageHalfRgb,   Draw2dBoth_DrawImageModulated,
             Draw2dBoth_DrawImageScaled, Draw2dBoth_FillRect,         Draw2dBoth_DrawAffineImage,
             Draw2dBoth_DrawColumnRuns, Draw2dBoth_DrawGreyScaleScaled, Draw2dBoth_DrawImageStretched};
    } else {
        s = {SoftwareRenderer_DrawImage,      SoftwareRenderer_DrawImageHalfRgb,   SoftwareRenderer_DrawImageModulated,
             SoftwareRenderer_DrawImageScaled, SoftwareRenderer_FillRect,          SoftwareRenderer_DrawAffineImage,
             SoftwareRenderer_DrawColumnRuns, SoftwareTexture_DrawGreyScaleScaled, SoftwareRenderer_DrawImageStretched};
    }
}

// The slots hold the software set from load, so a draw before the first
// mode draws nothing instead of calling a null slot; the list's storage and
// the pool are released at process exit.
struct DrawCommandListRegisterExitRelease {
    DrawCommandListRegisterExitRelease() {
        // Draw2dMode is zero at load, so the set installed here agrees with it.
        installSet(0);
        std::atexit([] {
            DrawCommandList_Free();
            GreyScaleBufferPool_Free();
        });
    }
} drawCommandListRegisterExitRelease;

}  // namespace

// Selecting a mode empties the list, even when the mode does not change, so fetch and use recorded
// commands before calling this.
void DrawDispatch_SelectMode(uint8_t mode) {
    Draw2dMode = mode;
    DrawCommandList_Clear();
    installSet(mode);
}

// Reinstalls the current set after the slots were changed, without touching the commands already
// recorded.
void DrawDispatch_RefreshSlots() { installSet(Draw2dMode); }

uint8_t DrawDispatch_GetMode() { return Draw2dMode; }

// The pointer leads into the live storage: it holds until an append has to grow the list or the
// list is freed. An empty list gives null, even if storage is allocated.
DrawCommand* DrawCommandList_Get(uint32_t* count) {
    *count = commandCount;
    return commandCount == 0 ? nullptr : commands;
}

// The grey buffers are released for reuse along with the commands that point at them. The merge
// must be disarmed too: with a stale block of 3 at index 0, any three new commands would satisfy
// the tail test. No memory is freed.
void DrawCommandList_Clear() {
    commandCount = 0;
    greyBuffersUsed = 0;
    ColumnRunMerge.armed = false;
}

// Makes the next column start a new block of commands even if it would match its neighbour.
void DrawCommandList_EndRunMerge() { ColumnRunMerge.armed = false; }

// The returned pointer is valid only until the next append, which may move the whole list.
// Capacity goes 1, 2, 4, 8 and so on.
DrawCommand* DrawCommandList_Append(uint8_t kind, uint8_t variant) {
    if (commandCount == commandCapacity) {
        uint32_t capacity = commandCapacity == 0 ? 1 : commandCapacity * 2;
        // The new block is obtained before the old one is released, so the list is intact if the
        // allocation throws. Records move by memcpy, so DrawCommand must remain trivially
        // copyable.
        auto* grown = static_cast<DrawCommand*>(::operator new(sizeof(DrawCommand) * capacity));
        if (commandCount != 0) memcpy(grown, commands, sizeof(DrawCommand) * commandCount);
        ::operator delete(commands);
        commands = grown;
        commandCapacity = capacity;
    }
    DrawCommand* command = &commands[commandCount++];
    // Storage is reused from frame to frame, so old fields are wiped; what a caller leaves unset
    // is zero or null, except the colour, which starts as opaque white.
    memset(command, 0, sizeof *command);
    command->kind = kind;
    command->variant = variant;
    command->colour = 0xFFFFFFFFu;
    return command;
}

// clipWidth may be smaller than width: it limits what is shown, while width sets the scale. Only
// the pointer to the pixels is stored, so the caller must keep them alive and unchanged until the
// list has been used.
void DrawCommandList_AppendScaledImage(int32_t x, int32_t y, int32_t width, int32_t height, int32_t clipWidth,
                                       const void* pixels, int32_t srcWidth, int32_t srcHeight, uint32_t pitch) {
    int64_t cl = std::max<int64_t>(x, 0), ct = std::max<int64_t>(y, 0);
    int64_t cr = std::min<int64_t>(int64_t{x} + clipWidth, screenW()), cb = std::min<int64_t>(int64_t{y} + height, screenH());
    if (cr <= cl || cb <= ct) return;
    DrawCommand* command = DrawCommandList_Append(5, 3);
    setRect(command->dest, x, y, int64_t{x} + width, int64_t{y} + height);
    setRect(command->clip, cl, ct, cr, cb);
    command->srcSize[0] = srcWidth;
    command->srcSize[1] = srcHeight;
    command->pixels = pixels;
    command->pitch = pitch;
    callTextureHook(command);
}

// Gives the scene its place in drawing order among the 2D commands. Being an append, it also ends
// any column merge, since the run block is no longer the tail. It does nothing in mode 0 or when
// the rectangle is off the screen.
void DrawCommandList_RecordSceneRect(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    if (Draw2dMode == 0) return;
    int64_t l = std::max(left, 0), t = std::max(top, 0);
    int64_t r = std::min(right, screenW()), b = std::min(bottom, screenH());
    if (r <= l || b <= t) return;
    DrawCommand* command = DrawCommandList_Append(3, 3);
    setRect(command->dest, l, t, r, b);
    setRect(command->clip, l, t, r, b);
    command->colour = 0;
}

// The capacity is reset with the pointer, so a later append starts again with a fresh allocation.
void DrawCommandList_Free() {
    ::operator delete(commands);
    commands = nullptr;
    commandCount = commandCapacity = 0;
}

// Grey-scale commands point into these buffers, so none of them may be used afterwards; the exit
// handler frees the list first.
void GreyScaleBufferPool_Free() {
    delete greyBuffers;
    greyBuffers = nullptr;
    greyBuffersUsed = 0;
}

uint32_t GreyScaleBufferPool_Used() { return greyBuffersUsed; }
// Clearing the list keeps the buffers, so this is the largest number one list has needed since the
// pool was created.
uint32_t GreyScaleBufferPool_Size() { return greyBuffers == nullptr ? 0 : static_cast<uint32_t>(greyBuffers->size()); }

bool GfxAsset_ArePaletteImages(const void* asset, uint32_t imageA, uint32_t imageB) {
    if (!GfxAsset_HasMagic(asset) || imageA >= GfxAsset_ImageCount(asset) || imageB >= GfxAsset_ImageCount(asset)) {
        return false;
    }
    // Rows are read only once both indices are known to be in range.
    return GfxAsset_Row(asset, imageA).bank != -1 && GfxAsset_Row(asset, imageB).bank != -1;
}

// Recording set: a target other than the screen still draws in software.
uint8_t DrawCommandList_RecordImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                    int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    if (!isScreen(target)) return SoftwareRenderer_DrawImage(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target);
    appendImage(0, clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset);
    // A recorded image reports 0 even when clipping dropped it; only the software paths pass on a
    // result of their own.
    return 0;
}

uint8_t DrawCommandList_RecordImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    if (!isScreen(target)) {
        return SoftwareRenderer_DrawImageHalfRgb(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target);
    }
    appendImage(1, clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset);
    return 0;
}

uint8_t DrawCommandList_RecordImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                             int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                             RasterSurface* target) {
    if (!isScreen(target)) {
        return SoftwareRenderer_DrawImageModulated(clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image, asset,
                                                   target);
    }
    appendImage(2, clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image, asset);
    return 0;
}

void DrawCommandList_RecordImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                       RasterSurface* target) {
    if (!isScreen(target)) return SoftwareRenderer_DrawImageScaled(height, width, y, x, image, asset, target);
    // Nothing is returned, so a caller cannot tell a recorded draw from one refused by the checks.
    appendImageScaled(height, width, y, x, image, asset);
}

void DrawCommandList_RecordImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                          void* asset, RasterSurface* target) {
    if (!isScreen(target)) {
        return SoftwareRenderer_DrawImageStretched(clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left,
                                                   image, asset, target);
    }
    appendImageStretched(clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left, image, asset);
}

void DrawCommandList_RecordFillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                                    int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                                    RasterSurface* target) {
    if (!isScreen(target)) {
        return SoftwareRenderer_FillRect(bottom, right, top, left, clipBottom, clipRight, clipTop, clipLeft, colour,
                                         target);
    }
    appendFill(bottom, right, top, left, clipBottom, clipRight, clipTop, clipLeft, colour);
}

void DrawCommandList_RecordAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart,
                                       int32_t vStart, int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow,
                                       int32_t dvPerRow, void* asset, RasterSurface* target) {
    if (!isScreen(target)) {
        return SoftwareRenderer_DrawAffineImage(y, x, height, width, uStart, vStart, duPerColumn, dvPerColumn, duPerRow,
                                                dvPerRow, asset, target);
    }
    appendAffine(y, x, height, width, uStart, vStart, duPerColumn, dvPerColumn, duPerRow, dvPerRow, asset);
}

void DrawCommandList_RecordColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                                      const uint32_t* runColours, RasterSurface* target) {
    if (!isScreen(target)) return SoftwareRenderer_DrawColumnRuns(y, x, runCount, runLengths, runColours, target);
    appendColumnRuns(y, x, runCount, runLengths, runColours);
}

void DrawCommandList_RecordGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                           const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                           RasterSurface* target) {
    // Covers more than other targets: a screen draw with unsuitable images or sizes also goes to
    // software, and then leaves no command in the list.
    if (!greyRecordable(height, width, imageA, imageB, asset, target)) {
        return SoftwareTexture_DrawGreyScaleScaled(height, width, y, x, workBuffer, mask, imageA, imageB, asset,
                                                   target);
    }
    appendGreyScale(height, width, y, x, workBuffer, mask, imageA, imageB, asset);
}

// Both set: the software primitive first, then the record for the screen.
uint8_t Draw2dBoth_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                             int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    // The caller gets the software result; recording does not alter it.
    uint8_t result = SoftwareRenderer_DrawImage(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target);
    if (isScreen(target)) appendImage(0, clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset);
    return result;
}

uint8_t Draw2dBoth_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                    int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    uint8_t result =
        SoftwareRenderer_DrawImageHalfRgb(clipBottom, clipRight, clipTop, clipLeft, y, x, image, asset, target);
    if (isScreen(target)) appendImage(1, clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset);
    return result;
}

uint8_t Draw2dBoth_DrawImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                      int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                      RasterSurface* target) {
    uint8_t result = SoftwareRenderer_DrawImageModulated(clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image,
                                                         asset, target);
    if (isScreen(target)) appendImage(2, clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image, asset);
    return result;
}

void Draw2dBoth_DrawImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                RasterSurface* target) {
    SoftwareRenderer_DrawImageScaled(height, width, y, x, image, asset, target);
    if (isScreen(target)) appendImageScaled(height, width, y, x, image, asset);
}

void Draw2dBoth_DrawImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                   int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                   void* asset, RasterSurface* target) {
    SoftwareRenderer_DrawImageStretched(clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left, image, asset,
                                        target);
    if (isScreen(target)) {
        appendImageStretched(clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left, image, asset);
    }
}

void Draw2dBoth_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                         int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour, RasterSurface* target) {
    SoftwareRenderer_FillRect(bottom, right, top, left, clipBottom, clipRight, clipTop, clipLeft, colour, target);
    if (isScreen(target)) appendFill(bottom, right, top, left, clipBottom, clipRight, clipTop, clipLeft, colour);
}

void Draw2dBoth_DrawAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart, int32_t vStart,
                                int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow, int32_t dvPerRow,
                                void* asset, RasterSurface* target) {
    SoftwareRenderer_DrawAffineImage(y, x, height, width, uStart, vStart, duPerColumn, dvPerColumn, duPerRow, dvPerRow,
                                     asset, target);
    if (isScreen(target)) {
        appendAffine(y, x, height, width, uStart, vStart, duPerColumn, dvPerColumn, duPerRow, dvPerRow, asset);
    }
}

void Draw2dBoth_DrawColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                               const uint32_t* runColours, RasterSurface* target) {
    // Software draws each column on its own; merging neighbours affects only the command list.
    SoftwareRenderer_DrawColumnRuns(y, x, runCount, runLengths, runColours, target);
    if (isScreen(target)) appendColumnRuns(y, x, runCount, runLengths, runColours);
}

void Draw2dBoth_DrawGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                    const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                    RasterSurface* target) {
    // appendGreyScale runs the cross-fade again on the same workBuffer after the software draw has
    // finished with it, then copies the outcome to the pool.
    SoftwareTexture_DrawGreyScaleScaled(height, width, y, x, workBuffer, mask, imageA, imageB, asset, target);
    if (greyRecordable(height, width, imageA, imageB, asset, target)) {
        appendGreyScale(height, width, y, x, workBuffer, mask, imageA, imageB, asset);
    }
}
