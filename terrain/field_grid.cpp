// The field grid's load check, world-to-cell conversion, point queries, cell
// initialisation and the editor's clean copy.
#include "terrain/field_grid.h"

#include <cstring>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/package.h"

// Turns world points into positions on the slanted cell lattice and reads terrain values there,
// and prepares, checks and saves the block that holds the cells. The point queries all start from
// FieldGrid_WorldToCell: one family blends three corners found by findCorners, the other rounds to
// one cell through FieldGrid_NearestCellAt. Set-up writes the edge bits that findCorners later
// tests, and draws from the shared random sequence, so the order and number of its draws matter.
// The height queries share one signature, which lets a table pick one by movement kind.
uint32_t TerrainSurfacePacketBits;

// Keeps the hook callable before a renderer installs its own function, so a caller needs no null
// test.
static void noCameraInvalidate(WorldContext*) {}
CameraInvalidateFn CameraHook_Invalidate = noCameraInvalidate;

// ---------------------------------------------------------------------------
// Load

bool FieldGrid_ValidateLoadedImage(const FieldGridHeader* grid, uint32_t loadedSize) {
    // Must come first: width, height and asset size may be read only once the block is known to
    // hold a whole header.
    if (loadedSize < kFieldGridHeaderBytes) {
        Log_Write("FieldGrid_ValidateLoadedImage: rejected field grid of %u bytes (no header)", loadedSize);
        return false;
    }
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    // The 4 stands for the header, which takes the space of four cells. A 4x4 grid needs (16 + 4)
    // x 128 = 2560 bytes.
    const uint64_t needed = (uint64_t{width} * height + 4) * kFieldCellBytes;
    if (width <= 3 || height <= 3 || loadedSize < grid->assetSize || grid->assetSize < needed) {
        Log_Write("FieldGrid_ValidateLoadedImage: rejected field grid %ux%u (asset size %u, loaded %u bytes)", width,
                  height, grid->assetSize, loadedSize);
        return false;
    }
    return true;
}

// On success the caller owns the returned block and *error is left untouched.
FieldGridHeader* FieldGrid_LoadValidated(const char16_t* path, uint32_t* error) {
    uint32_t size = 0;
    uint32_t loadError = 0;
    void* block = Package_LoadEntry(path, &size, &loadError);
    if (block == nullptr) {
        Log_Write("FieldGrid_LoadValidated failed: \"%ls\" (error 0x%08X)", path, loadError);
        if (error != nullptr) *error = loadError;
        return nullptr;
    }
    auto* grid = static_cast<FieldGridHeader*>(block);
    if (!FieldGrid_ValidateLoadedImage(grid, size)) {
        // The grid is the block itself, so nothing may read it after this call; the validator has
        // already logged the sizes.
        Package_FreeEntry(block);
        if (error != nullptr) *error = kFieldGridRejected;
        return nullptr;
    }
    return grid;
}

// ---------------------------------------------------------------------------
// World to cell

// Bits 21..52 (or 20..51) of a signed 64-bit product as a 32-bit value.
static inline uint32_t productBits(int64_t value, int64_t factor, int shift) {
    // The shift rounds towards minus infinity, and the cast then keeps the low 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>((value * factor) >> shift));
}

// Inverts the lattice. yq is half the row in 20.12, and because each row shifts x by half a column
// step, subtracting it leaves the column. The factors round slightly low: the point of cell (1,
// 0), y = -1999 and x = 1152, gives yq = 2047, row 4094 and column 0. A lattice point can thus
// land just below its own index.
uint64_t FieldGrid_WorldToCell(int32_t y, int32_t x) {
    const uint32_t yq = productBits(y, -2148556, 21);
    // Unsigned: far points wrap, as every peer computes them.
    const uint32_t column = productBits(x, 1863324, 20) - yq;
    // Doubling leaves the lowest bit of the row clear, so row fractions are even.
    const uint32_t row = yq * 2u;
    return (uint64_t{row} << 32) | column;
}

// ---------------------------------------------------------------------------
// Interpolating queries

namespace {

// The corners of the parallelogram that holds a point and the weights of its
// triangle; valid only when `inside` is true.
struct CellCorners {
    // a is cell (row, column), b the next column, c the next row, and d the cell diagonally
    // opposite a.
    const FieldCell* a;
    const FieldCell* b;
    const FieldCell* c;
    const FieldCell* d;
    // Fractions of a cell in 1/4096 steps along the column (u) and the row (v).
    int32_t u, v;
    bool upper;  // triangle B, D, C (else A, B, C)
};

// Writes `out` only after every check has passed, so a failed call leaves it unset.
bool findCorners(int32_t y, int32_t x, const FieldGridHeader* grid, CellCorners* out) {
    if (grid == nullptr) return false;
    const uint64_t cell = FieldGrid_WorldToCell(y, x);
    const int32_t column = FieldGrid_ColumnOf(cell);
    const int32_t row = FieldGrid_RowOf(cell);
    // The arithmetic shift rounds down: a column of -1 becomes index -1 and is refused below,
    // where a division would give 0.
    const int32_t ci = column >> 12;
    const int32_t ri = row >> 12;
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    if (ci < 0 || ri < 0 || static_cast<uint32_t>(ci) >= width || static_cast<uint32_t>(ri) >= height) return false;
    // The far corner must exist too: a file's edge bits are not trusted to
    // keep the neighbour reads inside the block.
    if (static_cast<uint64_t>(ci) + 1 >= width || static_cast<uint64_t>(ri) + 1 >= height) return false;
    const FieldCell* cells = FieldGrid_Cells(grid);
    const FieldCell* a = cells + (static_cast<size_t>(ri) * width + static_cast<size_t>(ci));
    const FieldCell* d = a + width + 1;
    // With the edge bits FieldGrid_InitCells sets, this shuts out the whole outer ring of
    // parallelograms. In a 4x4 grid only the one from cell (1, 1) to cell (2, 2) answers.
    if ((a->flags & FieldCellEdgeBits) != 0 || (d->flags & FieldCellEdgeBits) != 0) return false;
    out->a = a;
    out->b = a + 1;
    out->c = a + width;
    out->d = d;
    out->u = column & 0xFFF;
    out->v = row & 0xFFE;
    // On the diagonal, u + v = 4096, both triangles give b and c the same weights and the third
    // corner none, so the surface has no step there.
    out->upper = out->u + out->v > 4095;
    return true;
}

// One interpolation of a per-corner value; 64-bit products, arithmetic shift.
inline int32_t interpolate(const CellCorners& k, int64_t va, int64_t vb, int64_t vc, int64_t vd) {
    const int64_t u = k.u;
    const int64_t v = k.v;
    int64_t sum;
    // The three weights add up to 4096 in either triangle. With u = 1024, v = 512 and corner
    // values a = 100, b = 200, c = 300, the sum is 614400 and the result 150.
    if (!k.upper) {
        sum = u * vb + v * vc + (4096 - u - v) * va;
    } else {
        sum = (u + v - 4096) * vd + (4096 - v) * vb + (4096 - u) * vc;
    }
    // Rounds down for negative sums too, so a sum of -1 yields -1, not 0.
    return static_cast<int32_t>(static_cast<uint64_t>(sum >> 12));
}

inline int32_t groundOf(const CellCorners& k) { return interpolate(k, k.a->ground, k.b->ground, k.c->ground, k.d->ground); }
inline int32_t waterOf(const CellCorners& k) { return interpolate(k, k.a->water, k.b->water, k.c->water, k.d->water); }

// Ground plus water delta of a cell, wrapping in 32 bits.
inline int64_t levelOf(const FieldCell* cell) {
    return static_cast<int32_t>(static_cast<uint32_t>(cell->ground) + static_cast<uint32_t>(cell->water));
}

}  // namespace

bool FieldGrid_GroundHeightAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out) {
    CellCorners k;
    if (!findCorners(y, x, grid, &k)) {
        *out = 0;
        return false;
    }
    *out = groundOf(k);
    return true;
}

// Adds ground and water at each corner before blending, so rounding happens once.
bool FieldGrid_WaterLevelAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out) {
    CellCorners k;
    if (!findCorners(y, x, grid, &k)) {
        *out = 0;
        return false;
    }
    *out = interpolate(k, levelOf(k.a), levelOf(k.b), levelOf(k.c), levelOf(k.d));
    return true;
}

bool FieldGrid_HeightAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out) {
    CellCorners k;
    if (!findCorners(y, x, grid, &k)) {
        *out = 0;
        return false;
    }
    // Ground and water are rounded separately here, so the sum can be one lower than
    // FieldGrid_WaterLevelAt gives at the same point.
    const int32_t ground = groundOf(k);
    const int32_t water = waterOf(k);
    *out = water >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(ground) + static_cast<uint32_t>(water)) : ground;
    return true;
}

// A result of 0 can mean either a failed lookup or a true delta of 0; callers that must tell them
// apart need one of the height queries.
int32_t FieldGrid_WaterDeltaAt(int32_t y, int32_t x, const FieldGridHeader* grid) {
    CellCorners k;
    if (!findCorners(y, x, grid, &k)) return 0;
    return waterOf(k);
}

// Blends the corner normals with the weights interpolate uses: each weight serves as the length of
// its normal's vector, and the direction of the sum is the tilt.
bool FieldGrid_HeightAndTiltAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* height, uint32_t* tilt) {
    CellCorners k;
    if (!findCorners(y, x, grid, &k)) return false;
    const FieldCell* corners[3];
    int32_t weights[3];
    if (!k.upper) {
        corners[0] = k.b, weights[0] = k.u;
        corners[1] = k.c, weights[1] = k.v;
        corners[2] = k.a, weights[2] = 4096 - k.u - k.v;
    } else {
        corners[0] = k.d, weights[0] = k.u + k.v - 4096;
        corners[1] = k.b, weights[1] = 4096 - k.v;
        corners[2] = k.c, weights[2] = 4096 - k.u;
    }
    // Unsigned, so that the additions wrap instead of overflowing.
    uint32_t sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < 3; ++i) {
        FixedVector n;
        const uint32_t normal = corners[i]->groundNormal;
        FixedMath_VectorFromAngles(&n, normal >> 16, normal & 0xFFFF, weights[i]);
        sx += static_cast<uint32_t>(n.x);
        sy += static_cast<uint32_t>(n.y);
        sz += static_cast<uint32_t>(n.z);
    }
    // The high word of the result goes to the upper half of the tilt and the low word to the lower
    // half, the packing of groundNormal. Level ground with azimuth 0 gives 0x40000000.
    const uint64_t angles = FixedMath_AnglesOfComponents(static_cast<int32_t>(sz), static_cast<int32_t>(sy),
                                                         static_cast<int32_t>(sx));
    *height = groundOf(k);
    *tilt = (static_cast<uint32_t>(angles >> 32) << 16) | (static_cast<uint32_t>(angles) & 0xFFFF);
    return true;
}

// ---------------------------------------------------------------------------
// Nearest-cell queries

const FieldCell* FieldGrid_NearestCellAt(int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr) return nullptr;
    const uint64_t cell = FieldGrid_WorldToCell(y, x);
    // Adding half a cell rounds to the nearest index and absorbs the low rounding of the
    // conversion: row 4094 becomes 6142 and index 1. The sum is unsigned because the column or row
    // may lie near the 32-bit limit.
    const int32_t ci = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_ColumnOf(cell)) + 2048u) >> 12;
    const int32_t ri = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_RowOf(cell)) + 2048u) >> 12;
    // Points up to half a cell before the first row or column still count: -2048 rounds to index
    // 0, -2049 to -1.
    if (ci < 0 || ri < 0 || static_cast<uint32_t>(ci) >= grid->width || static_cast<uint32_t>(ri) >= grid->height) {
        return nullptr;
    }
    return FieldGrid_Cells(grid) + (static_cast<size_t>(ri) * grid->width + static_cast<size_t>(ci));
}

// The query takes y first, but the point is filled x first.
bool FieldGrid_CellPointAt(int32_t y, int32_t x, const FieldGridHeader* grid, FixedVector* point) {
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, grid);
    if (cell == nullptr) {
        *point = {x, y, 0};
        return false;
    }
    *point = {cell->x, cell->y, cell->ground};
    return true;
}

bool FieldGrid_CellSurfacePointAt(int32_t y, int32_t x, const FieldGridHeader* grid, FixedVector* point) {
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, grid);
    if (cell == nullptr) {
        *point = {x, y, 0};
        return false;
    }
    *point = {cell->x, cell->y, static_cast<int32_t>(levelOf(cell))};
    return true;
}

int32_t FieldGrid_CellWaterDeltaAt(int32_t y, int32_t x, const FieldGridHeader* grid) {
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, grid);
    // May be negative on a dry cell; it is not clamped.
    return cell == nullptr ? 0 : cell->water;
}

// ---------------------------------------------------------------------------
// Cell set-up

static inline uint32_t patternOf(const FieldCell* cell) {
    // Packs the low four bits of each coordinate into 0..255. Cell (0, 1) at x = 2305, y = 0 gives
    // 16; cell (1, 0) at x = 1152, y = -1999 gives 1.
    return ((static_cast<uint32_t>(cell->x) & 15) << 4) + (static_cast<uint32_t>(cell->y) & 15);
}

void FieldGrid_InitCells(FieldGridHeader* grid) {
    grid->runtimeFlags |= kFieldGridChanged;
    // Keeps the shift count below 32. With 0 bits the mask is 0 and every cell gets packet 0; with
    // 3 bits packets run from 0 to 7.
    const uint32_t bits = TerrainSurfacePacketBits & 31;
    const uint32_t packetMask = (uint32_t{1} << bits) - 1;
    const size_t count = static_cast<size_t>(grid->width) * grid->height;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0; i < count; ++i) {
        FieldCell* cell = cells + i;
        // Clears the four edge bits and the run mark; the edge bits are set again after the loop.
        cell->flags &= 0x77FF1FFFu;
        // Both draws are made for every cell, whatever the mask, so the random sequence does not
        // depend on the packet table. The first picks the packet, the second the variant; swapping
        // them would change both.
        const uint32_t first = Random_Next();
        cell->claimingRuntime = 0;
        cell->flags &= ~kFieldCellVariantMask;
        cell->surfacePacket = first & packetMask;
        cell->pattern = patternOf(cell);
        const uint32_t second = Random_Next();
        cell->tint = 0xFFFFFFFFu;
        // Takes bits 8 to 10 of the draw in place; the old variant was cleared above, so the OR
        // cannot mix the two.
        cell->flags |= second & kFieldCellVariantMask;
    }
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    // Without this, height - 1 or width - 1 would wrap to a huge index.
    if (width == 0 || height == 0) return;
    // Bits are added with OR because a corner cell belongs to two edges: cell (0, 0) ends up with
    // both top and left.
    for (uint32_t c = 0; c < width; ++c) {
        FieldGrid_Cell(grid, 0, c)->flags |= kFieldCellEdgeTop;
        FieldGrid_Cell(grid, height - 1, c)->flags |= kFieldCellEdgeBottom;
    }
    for (uint32_t r = 0; r < height; ++r) {
        FieldGrid_Cell(grid, r, 0)->flags |= kFieldCellEdgeLeft;
        FieldGrid_Cell(grid, r, width - 1)->flags |= kFieldCellEdgeRight;
    }
}

// Draws no random numbers and leaves flags, packets and tints alone, unlike FieldGrid_InitCells.
void FieldGrid_RefreshCellPattern(FieldGridHeader* grid) {
    grid->runtimeFlags |= kFieldGridChanged;
    const size_t count = static_cast<size_t>(grid->width) * grid->height;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0; i < count; ++i) cells[i].pattern = patternOf(cells + i);
}

void FieldGrid_FillCellValue(uint32_t value, FieldGridHeader* grid) {
    const size_t count = static_cast<size_t>(grid->width) * grid->height;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0; i < count; ++i) cells[i].tint = value;
}

// All clearing happens in a temporary arena block, so the live grid stays as it is.
bool FieldGrid_MakeCleanCopy(const FieldGridHeader* grid, uint32_t* error, const char16_t* path) {
    const uint32_t size = grid->assetSize;
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(size, &block); result != 0) {
        if (error != nullptr) *error = result;
        return false;
    }
    memcpy(block, grid, size);
    auto* copy = static_cast<FieldGridHeader*>(block);
    // Rebuilt from zero by the loop, so materials no longer used by a cell drop out.
    copy->materialFlags = 0;
    const size_t count = static_cast<size_t>(copy->width) * copy->height;
    FieldCell* cells = FieldGrid_Cells(copy);
    for (size_t i = 0; i < count; ++i) {
        FieldCell* cell = cells + i;
        auto* bytes = reinterpret_cast<uint8_t*>(cell);
        // Elevation 0x4000 with azimuth 0: straight up.
        cell->groundNormal = 0x40000000;
        // Offsets 12 to 31 hold the ground point's screen and view values; the next call does the
        // same for the water surface at 44 to 63, stopping short of x at 64.
        memset(bytes + 12, 0, 20);
        memset(bytes + 44, 0, 20);
        // Covers 84 to 107, from the pattern to the display padding, and ends right before
        // claimingRuntime. The byte ranges must follow any change to the cell layout.
        memset(bytes + 84, 0, 24);
        memset(cell->visibility, 0, sizeof cell->visibility);
        cell->surfacePacket = 0;
        // Keeps the material, both resource bits, the edge bits and the two editor markers. The
        // variant, the run mark, bits 16 to 26 and the saved mark go.
        cell->flags &= 0xE80078FFu;
        // The claiming runtime is a run-time address and the claim word must
        // be zero in a file: a copy keeping them would fail the map checks.
        cell->claimingRuntime = 0;
        cell->claim = 0;
        // Masking with 31 keeps the shift within the 32-bit word; a cell of material 5 sets bit 5.
        copy->materialFlags |= uint32_t{1} << (cell->flags & 31);
    }
    const uint32_t result = FileSystem_WriteFileAtomic(size, copy, path);
    // The write is over, so the block is freed before its result is examined, covering success and
    // failure alike.
    ArenaHooks.Free(block);
    if (result != 0) {
        if (error != nullptr) *error = result;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Height functions by movement kind

uint32_t FieldHeightFunctionTable[kFieldHeightFunctionCount];

static uint32_t codeAddress(FieldHeightFn function) {
    return Ptr32_FromPointer(reinterpret_cast<const void*>(function));
}

// Kinds 0, 2 and 3 share the ground function; the index is the movement kind, so the order is
// fixed.
void FieldGrid_InitHeightFunctionTable() {
    FieldHeightFunctionTable[0] = codeAddress(FieldGrid_GroundHeightAt);
    FieldHeightFunctionTable[1] = codeAddress(FieldGrid_WaterLevelAt);
    FieldHeightFunctionTable[2] = codeAddress(FieldGrid_GroundHeightAt);
    FieldHeightFunctionTable[3] = codeAddress(FieldGrid_GroundHeightAt);
    FieldHeightFunctionTable[4] = codeAddress(FieldGrid_HeightAt);
}

// Runs before main, like the other tables that keep code addresses.
[[maybe_unused]] static const bool heightFunctionsReady = (FieldGrid_InitHeightFunctionTable(), true);

FieldHeightFn FieldHeightFunction_ForKind(uint32_t kind) {
    // The bound must be tested before the table is indexed.
    if (kind >= kFieldHeightFunctionCount) return nullptr;
    // Reverses codeAddress, turning the stored 32-bit address back into a function pointer.
    return reinterpret_cast<FieldHeightFn>(Ptr32_ToPointer<void>(FieldHeightFunctionTable[kind]));
}
