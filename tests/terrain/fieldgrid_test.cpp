// The field grid: the load check with its log lines, loading through the
// package loader (served, packed and missing files), world-to-cell, the
// interpolating and nearest-cell queries on planar fixtures, refusals at the
// edges and on files whose edge bits lie, the tilt, cell initialisation, the
// clean copy and the height function table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/random.h"
#include "data/package.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/package_file.h"
#include "tests/terrain/field_support.h"

namespace {

namespace fs = std::filesystem;

// The file the custom-map hook serves to the loader in these tests.
Bytes servedFile;
// Gate for the custom-map hook. The fixture sets it for each test and clears it afterwards; a test
// that wants the path to be looked up elsewhere, as a missing or a packed file, clears it first,
// and ServeField then declines the path.
bool serving = false;
// Answers for exactly one path and returns false for others. It hands out the buffer of servedFile
// itself, not a copy, so servedFile must not be reassigned or resized while a load may still be
// reading from it.
bool ServeField(const char16_t* path, const void** data, uint32_t* length) {
    if (!serving || std::u16string(path) != u"level\\test.fld") return false;
    *data = servedFile.data();
    *length = static_cast<uint32_t>(servedFile.size());
    return true;
}

// Gives each test a fresh temporary folder for the packages and grids it writes, and installs
// ServeField so that a file built in memory can pass through the real package loader. The clean
// copy tests derive from it for the same folder and path helper.
class FieldGridLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT inside a called function leaves just that function. The macro makes
        // SetUp stop as well, so that no test body is run on file services that did not start.
        ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a string literal.
        char pattern[] = "/tmp/qorvane-field-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        CustomMapHook_ServeFile = ServeField;
        serving = true;
    }
    // Packages are unmounted before the folder is removed, because a test may have mounted one
    // that lies inside it. The hook is a global and is reset here so that later tests do not get
    // served the leftover file. The error code overload lets a failed removal pass without an
    // exception.
    void TearDown() override {
        Packages_UnmountAll();
        serving = false;
        CustomMapHook_ServeFile = nullptr;
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // An engine path (backslashes) under the test folder.
    std::u16string Engine(const std::string& name) const { return EnginePath(dir_ + "/" + name); }
    std::string dir_;
};

// Each case is checked twice: by calling the validation on the built bytes, then by loading the
// same bytes through the hook. The second way also covers the error code, the log line and the
// return of the arena memory.
TEST_F(FieldGridLoadTest, LoadCheckTable) {
    const std::string noHeader = "FieldGrid_ValidateLoadedImage: rejected field grid of 511 bytes (no header)";
    auto sized = [](uint32_t w, uint32_t h) {
        FieldFileSpec spec;
        spec.width = w;
        spec.height = h;
        return spec;
    };
    // A 4 x 4 image has 16 cells of 128 bytes and a header of 512 bytes, which is four more cell
    // sizes: (16 + 4) * 128 = 2560 bytes. The sizes in the expected log lines derive from this
    // number.
    const uint32_t full4 = (4 * 4 + 4) * 128;
    struct Case {
        const char* name;
        FieldFileSpec spec;
        int64_t cutTo;  // >= 0: the file cut to this many bytes
        bool accepted;
        std::string line;
    };
    FieldFileSpec shortFile = sized(4, 4);
    shortFile.sizeChange = -1;  // asset size still the full image
    // File and asset size agree at 2559 here, so comparing the two with each other finds nothing.
    // The refusal has to come from comparing them with the 2560 bytes that the sides require.
    FieldFileSpec shortBoth = sized(4, 4);
    shortBoth.sizeChange = -1;
    shortBoth.assetSize = full4 - 1;
    FieldFileSpec assetAbove = sized(4, 4);
    assetAbove.assetSize = full4 + 128;
    FieldFileSpec hugeSides = sized(4, 4);
    hugeSides.widthField = 65536;
    hugeSides.heightField = 65537;  // the product passes 2^32; in 32 bits it would cover 4 cells
    FieldFileSpec longer = sized(4, 4);
    longer.sizeChange = 256;  // more loaded than the asset size: accepted
    // The sizes are consistent, (3 * 100 + 4) * 128 = 38912 for both, so this case is refused for
    // its side of 3 alone. Together with the accepted 4 x 4 case it pins the smallest allowed
    // width at 4.
    FieldFileSpec threeWide = sized(3, 100);
    const std::vector<Case> cases = {
        {"511 bytes", sized(4, 4), 511, false, noHeader},
        {"3 x 100", threeWide, -1, false,
         "FieldGrid_ValidateLoadedImage: rejected field grid 3x100 (asset size 38912, loaded 38912 bytes)"},
        {"4 x 4", sized(4, 4), -1, true, ""},
        {"4 x 4 with more bytes loaded", longer, -1, true, ""},
        {"one byte short", shortFile, -1, false,
         "FieldGrid_ValidateLoadedImage: rejected field grid 4x4 (asset size 2560, loaded 2559 bytes)"},
        {"one byte short, asset size too", shortBoth, -1, false,
         "FieldGrid_ValidateLoadedImage: rejected field grid 4x4 (asset size 2559, loaded 2559 bytes)"},
        {"asset size above the loaded size", assetAbove, -1, false,
         "FieldGrid_ValidateLoadedImage: rejected field grid 4x4 (asset size 2688, loaded 2560 bytes)"},
        {"sides past 2^32", hugeSides, -1, false,
         "FieldGrid_ValidateLoadedImage: rejected field grid 65536x65537 (asset size 2560, loaded 2560 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servedFile = FieldFile_Build(c.spec);
        // The cut comes after the build, so the header fields still describe a full grid. At 511
        // bytes the header itself is incomplete, which is why the expected line names no sides.
        if (c.cutTo >= 0) servedFile.resize(static_cast<size_t>(c.cutTo));
        EXPECT_EQ(FieldGrid_ValidateLoadedImage(reinterpret_cast<const FieldGridHeader*>(servedFile.data()),
                                                static_cast<uint32_t>(servedFile.size())),
                  c.accepted);
        // The capture starts after the direct validation call, which logs its own rejection. The
        // comparison further down can therefore demand exactly one line, the one from the load.
        LogCapture log;
        // Measured before the load and compared at the end of the case. An accepted grid is given
        // back by the test with Package_FreeEntry; a rejected one must have been freed by the load
        // function, since the caller gets no pointer to free.
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        uint32_t error = 0xDEAD;
        FieldGridHeader* grid = FieldGrid_LoadValidated(u"level\\test.fld", &error);
        if (c.accepted) {
            ASSERT_NE(grid, nullptr);
            // The comparison runs over the whole served size, so in the case with 256 extra bytes
            // those must arrive too and are not trimmed to the asset size.
            EXPECT_EQ(memcmp(grid, servedFile.data(), servedFile.size()), 0);
            EXPECT_TRUE(log.Lines().empty());
            Package_FreeEntry(grid);
        } else {
            EXPECT_EQ(grid, nullptr);
            EXPECT_EQ(error, kFieldGridRejected);
            EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
            // Null error pointer: the same rejection, nothing written.
            EXPECT_EQ(FieldGrid_LoadValidated(u"level\\test.fld", nullptr), nullptr);
        }
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

// The loader is first asked directly to learn which error it gives for this path.
// FieldGrid_LoadValidated must then pass on that same number instead of replacing it with its own
// rejection code, and must accept a null error pointer on this route as well.
TEST_F(FieldGridLoadTest, LoaderFailurePassesItsErrorAndLogsThePath) {
    serving = false;
    uint32_t size = 0, loaderError = 0;
    ASSERT_EQ(Package_LoadEntry(u"level\\none.fld", &size, &loaderError), nullptr);
    ASSERT_NE(loaderError, 0u);
    LogCapture log;
    uint32_t error = 0;
    EXPECT_EQ(FieldGrid_LoadValidated(u"level\\none.fld", &error), nullptr);
    EXPECT_EQ(error, loaderError);
    char expected[128];
    snprintf(expected, sizeof expected, "FieldGrid_LoadValidated failed: \"level\\none.fld\" (error 0x%08X)", loaderError);
    EXPECT_TRUE(log.Has(expected));
    EXPECT_EQ(FieldGrid_LoadValidated(u"level\\none.fld", nullptr), nullptr);
}

// Stores the sample grid in a package with method 2 and loads it by its entry path. The result
// must equal the original byte for byte, header included, so the method has to be lossless for all
// 446080 bytes of the 59 x 59 grid.
TEST_F(FieldGridLoadTest, PackedWithTheFieldGridMethod) {
    serving = false;
    const Bytes field = FieldFile_Sample();
    PackageSpec spec;
    spec.entries = {PackageEntrySpec_Make(u"level\\sample.fld", field, 2)};
    ASSERT_TRUE(Bytes_WriteFile(dir_ + "/level.pck", PackageFile_Build(spec)));
    uint64_t handle = 0;
    // The package was written under its plain path and is mounted through the engine form of the
    // same path. The mount is left for TearDown to undo.
    ASSERT_TRUE(Package_MountFirstFree(Engine("level.pck").c_str(), &handle));
    uint32_t error = 0;
    FieldGridHeader* grid = FieldGrid_LoadValidated(u"level\\sample.fld", &error);
    ASSERT_NE(grid, nullptr) << error;
    EXPECT_EQ(grid->width, 59u);
    EXPECT_EQ(grid->height, 59u);
    EXPECT_EQ(memcmp(grid, field.data(), field.size()), 0);
    Package_FreeEntry(grid);
}

// --- world to cell ------------------------------------------------------

TEST(FieldGridWorldToCell, PinnedValuesIncludingExtremes) {
    // The result packs two 32-bit numbers, the column in the low half and the row in the high
    // half, each with 12 fraction bits. Rows grow as y falls: y = -1999 gives row 0xFFE, which is
    // 4094 of the 4096 units of one row. Negative positions appear in two's complement, so
    // 0xFFFFF000 is row -1.
    struct Case {
        int32_t y, x;
        uint32_t column, row;
    };
    const Case cases[] = {
        {0, 0, 0x0, 0x0},
        {-1999, 1152, 0x0, 0xFFE},  // the lattice point of cell (1, 0)
        {1999, -1152, 0x0, 0xFFFFF000},
        {-1, -1, 0xFFFFFFFD, 0x2},
        {INT32_MAX, INT32_MAX, 0x66980FFD, 0xF9B9A002},
        {INT32_MIN, INT32_MIN, 0x9967F000, 0x06466000},
        {INT32_MIN, INT32_MAX, 0x6051AFFE, 0x06466000},
        {INT32_MAX, INT32_MIN, 0x9FAE4FFF, 0xF9B9A002},
        {0, INT32_MIN, 0x1C8B2000, 0x0},
        {INT32_MIN, 0, 0x7CDCD000, 0x06466000},
    };
    for (const Case& c : cases) {
        const uint64_t cell = FieldGrid_WorldToCell(c.y, c.x);
        EXPECT_EQ(static_cast<uint32_t>(cell), c.column) << c.y << ", " << c.x;
        EXPECT_EQ(static_cast<uint32_t>(cell >> 32), c.row) << c.y << ", " << c.x;
    }
}

// The column tolerance has to cover a drift that grows with the row: at row 133 and column 135 it
// is about 0.92 * 133 + 0.02 * 135 = 125 units, well inside 300. The row error does not grow, so 4
// units are enough there.
TEST(FieldGridWorldToCell, LatticePointsLieWithinOneCellUnitOfTheirIndex) {
    for (uint32_t r = 0; r < 139; r += 7) {
        for (uint32_t c = 0; c < 139; c += 5) {
            const uint64_t cell = FieldGrid_WorldToCell(FieldLattice_Y(r), FieldLattice_X(r, c));
            EXPECT_NEAR(FieldGrid_ColumnOf(cell), static_cast<int64_t>(c) * 4096, 300) << r << ", " << c;
            EXPECT_NEAR(FieldGrid_RowOf(cell), static_cast<int64_t>(r) * 4096, 4) << r << ", " << c;
        }
    }
}

// --- interpolating queries -----------------------------------------------

TEST(FieldGridQueries, LatticePointsGiveTheirCellsHeightWithinOneUnit) {
    // The water is positive at each cell because x is not negative on the lattice. The top height
    // is therefore the water surface throughout, and one expected value serves both the level and
    // the top.
    FieldFileSpec spec = PlaneSpec(31, 29);
    spec.water = [](const FieldCellPlace& p) { return 200 + p.x / 128; };
    FieldImage image(spec);
    // The conversion puts a lattice point slightly short of its index, so the point of cell (r, c)
    // is answered from the parallelogram of cell (r - 1, c - 1). Starting at 1 would fall into row
    // 0 or column 0, which the queries refuse; 2 is the first index that works.
    for (uint32_t r = 2; r + 2 < spec.height; ++r) {
        for (uint32_t c = 2; c + 2 < spec.width; ++c) {
            const WorldPoint p = LatticePoint(r, c);
            const FieldCell* cell = image.cell(r, c);
            int32_t ground = 0, level = 0, top = 0;
            ASSERT_TRUE(FieldGrid_GroundHeightAt(p.y, p.x, image.grid(), &ground)) << r << ", " << c;
            EXPECT_NEAR(ground, cell->ground, 1) << r << ", " << c;
            ASSERT_TRUE(FieldGrid_WaterLevelAt(p.y, p.x, image.grid(), &level));
            EXPECT_NEAR(level, cell->ground + cell->water, 1);
            ASSERT_TRUE(FieldGrid_HeightAt(p.y, p.x, image.grid(), &top));
            EXPECT_NEAR(top, cell->ground + cell->water, 2);
            EXPECT_NEAR(FieldGrid_WaterDeltaAt(p.y, p.x, image.grid()), cell->water, 1);
        }
    }
}

// The fractions put points on both sides of the cell's diagonal: 0.45 + 0.45 = 0.9 lies in the
// lower triangle and 0.55 + 0.55 = 1.1 in the upper one. Both triangles must reproduce the same
// plane, so one formula serves for all sixteen points, with 3 units left for rounding.
TEST(FieldGridQueries, PlaneIsInterpolatedInsideItsTriangles) {
    FieldImage image(PlaneSpec());
    for (double fu : {0.1, 0.45, 0.55, 0.9}) {
        for (double fv : {0.1, 0.45, 0.55, 0.9}) {
            const WorldPoint p = PointIn(6, 7, fu, fv);
            int32_t ground = 0;
            ASSERT_TRUE(FieldGrid_GroundHeightAt(p.y, p.x, image.grid(), &ground));
            EXPECT_NEAR(ground, PlaneHeight(p.x, p.y), 3) << fu << ", " << fv;
        }
    }
}

// On a cell that is no plane the two triangles give different heights: the
// lower one (corners a, b, c) holds the points with u + v up to 4095, the
// upper one (b, c, d) those from 4096. Only d is raised here, so the lower
// triangle reads 0 and the upper one d's share (u + v - 4096) / 4096.
TEST(FieldGridQueries, TheTrianglesMeetBetweenSums4095And4096) {
    FieldFileSpec spec;
    // The raised cell (7, 8) is corner d of cell (6, 7). Its height of 4096 * 100 makes each unit
    // of u + v above 4096 worth exactly 100, so a sum of 4097 reads 100 and 4098 reads 200, and a
    // diagonal off by one unit shows plainly.
    spec.ground = [](const FieldCellPlace& p) { return p.row == 7 && p.column == 8 ? 4096 * 100 : 0; };
    FieldImage image(spec);
    struct Case {
        int32_t sum;  // u + v
        int32_t ground;
    };
    const Case cases[] = {{4094, 0}, {4095, 0}, {4096, 0}, {4097, 100}, {4098, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        // A world point of cell (6, 7) with this sum, searched near the cell's middle.
        bool found = false;
        // One step in x moves the column by about 4096 / 2305 = 1.8 units, so a single sweep skips
        // some sums. Shifting y as well changes the row fraction and fills the gaps.
        for (int32_t dy = 0; dy < 8 && !found; ++dy) {
            for (int32_t dx = -300; dx <= 300 && !found; ++dx) {
                const WorldPoint p = PointIn(6, 7, 0.5, 0.5);
                const uint64_t cell = FieldGrid_WorldToCell(p.y - dy, p.x + dx);
                const int32_t column = FieldGrid_ColumnOf(cell), row = FieldGrid_RowOf(cell);
                // The cell is tested along with the sum, since a neighbouring cell can produce the
                // same sum from its own fractions. The row fraction enters with its lowest bit
                // cleared.
                if ((column >> 12) != 7 || (row >> 12) != 6 || (column & 0xFFF) + (row & 0xFFE) != c.sum) continue;
                found = true;
                int32_t ground = -1;
                ASSERT_TRUE(FieldGrid_GroundHeightAt(p.y - dy, p.x + dx, image.grid(), &ground));
                EXPECT_EQ(ground, c.ground);
            }
        }
        // Without this check a sum that the search does not reach would let the case pass with no
        // height compared.
        EXPECT_TRUE(found);
    }
}

// On a 15 x 15 grid the interpolating queries answer for rows and columns 1 to 12. Index 0 and 14
// are edge cells, and 13 is refused because its far corner is an edge cell. Constant water of 300
// makes the interpolated delta exact, while 0 is what that query returns when it refuses.
TEST(FieldGridQueries, EdgeRefusalsForEveryInterpolatingQuery) {
    FieldFileSpec spec = PlaneSpec();
    spec.water = [](const FieldCellPlace&) { return 300; };
    FieldImage image(spec);
    // Normals that the tilt can read.
    FieldShading_ComputeAllNormals(image.grid());
    const uint32_t last = 14;
    struct Case {
        uint32_t row, column;
        bool answered;
    };
    const Case cases[] = {
        {0, 5, false},           // first row
        {5, 0, false},           // first column
        {last, 5, false},        // last row
        {5, last, false},        // last column
        {last - 1, 5, false},    // its far corner is in the last row
        {5, last - 1, false},    // its far corner is in the last column
        {last - 1, last - 1, false},
        {0, 0, false},
        {1, 1, true},
        {last - 2, last - 2, true},
        {6, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.row << ", " << c.column);
        const WorldPoint p = PointIn(c.row, c.column);
        // The start value differs from both a plausible height and 0, so the checks below prove
        // that a refusing query writes 0 itself. It is set again before each query, since the one
        // before has overwritten it.
        int32_t out = 12345;
        EXPECT_EQ(FieldGrid_GroundHeightAt(p.y, p.x, image.grid(), &out), c.answered);
        if (!c.answered) {
            EXPECT_EQ(out, 0);
        }
        out = 12345;
        EXPECT_EQ(FieldGrid_WaterLevelAt(p.y, p.x, image.grid(), &out), c.answered);
        if (!c.answered) {
            EXPECT_EQ(out, 0);
        }
        out = 12345;
        EXPECT_EQ(FieldGrid_HeightAt(p.y, p.x, image.grid(), &out), c.answered);
        if (!c.answered) {
            EXPECT_EQ(out, 0);
        }
        EXPECT_EQ(FieldGrid_WaterDeltaAt(p.y, p.x, image.grid()), c.answered ? 300 : 0);
        // These start values serve the opposite purpose to those above: the combined query must
        // leave both outputs as they were when it refuses, so a caller can keep its previous
        // height and tilt.
        int32_t height = 777;
        uint32_t tilt = 888;
        EXPECT_EQ(FieldGrid_HeightAndTiltAt(p.y, p.x, image.grid(), &height, &tilt), c.answered);
        if (!c.answered) {
            EXPECT_EQ(height, 777);  // outputs untouched on failure
            EXPECT_EQ(tilt, 888u);
        }
    }
    // Far outside, both signs.
    for (WorldPoint p : {WorldPoint{INT32_MAX, INT32_MAX}, WorldPoint{INT32_MIN, INT32_MIN}, WorldPoint{5000, -9000}}) {
        // The last of the three points lies only about two and a half rows and columns before the
        // origin, so its index is a small negative number. The other two give huge or wrapped
        // indices. All must be refused by the range check.
        int32_t out = 1;
        EXPECT_FALSE(FieldGrid_HeightAt(p.y, p.x, image.grid(), &out));
        EXPECT_EQ(out, 0);
    }
    int32_t out = 1;
    EXPECT_FALSE(FieldGrid_GroundHeightAt(0, 0, nullptr, &out));
}

// With water below the ground the top height falls back to the ground, while the level query still
// reports the buried surface and the delta stays negative. Callers can therefore tell how far
// below the ground the water lies.
TEST(FieldGridQueries, DryCellHeightIsGroundAndWaterLevelBelow) {
    FieldFileSpec spec = PlaneSpec();
    spec.water = [](const FieldCellPlace&) { return -500; };
    FieldImage image(spec);
    const WorldPoint p = PointIn(5, 6, 0.2, 0.6);
    int32_t ground = 0, top = 0, level = 0;
    ASSERT_TRUE(FieldGrid_GroundHeightAt(p.y, p.x, image.grid(), &ground));
    ASSERT_TRUE(FieldGrid_HeightAt(p.y, p.x, image.grid(), &top));
    ASSERT_TRUE(FieldGrid_WaterLevelAt(p.y, p.x, image.grid(), &level));
    EXPECT_EQ(top, ground);
    EXPECT_NEAR(level, ground - 500, 1);
    EXPECT_LT(level, ground);
    EXPECT_EQ(FieldGrid_WaterDeltaAt(p.y, p.x, image.grid()), -500);
}

// A file whose edge bits lie (none, or scattered inside) and a grid queried
// before its cells were initialised: every query near and past the border
// stays inside the block (AddressSanitizer watches the exact-size buffer).
TEST(FieldGridQueries, LyingEdgeBitsNeverReadOutsideTheBlock) {
    for (FieldEdges edges : {FieldEdges::None, FieldEdges::Scattered}) {
        FieldFileSpec spec = PlaneSpec(9, 7);
        spec.edges = edges;
        FieldImage image(spec);
        // The normals are computed on the same lying bits, so this pass has to stay inside the
        // block as well, and the tilt query afterwards has normals to read.
        FieldShading_ComputeAllNormals(image.grid());
        for (int32_t r = -1; r <= 8; ++r) {
            for (int32_t c = -1; c <= 10; ++c) {
                // The same fraction is used along both axes, giving sums of 0.1, 1.0 and 1.9, so
                // that each triangle is visited. The loops run from one cell before the grid to
                // beyond its last row and column.
                for (double f : {0.05, 0.5, 0.95}) {
                    const int32_t y = static_cast<int32_t>(FieldLattice_Y(0) - (r + f) * 1999);
                    const int32_t x = static_cast<int32_t>((c + f) * 2305 + (r + f) * 1152);
                    int32_t out = 0;
                    const bool answered = FieldGrid_GroundHeightAt(y, x, image.grid(), &out);
                    FieldGrid_WaterLevelAt(y, x, image.grid(), &out);
                    FieldGrid_HeightAt(y, x, image.grid(), &out);
                    FieldGrid_WaterDeltaAt(y, x, image.grid());
                    uint32_t tilt = 0;
                    FieldGrid_HeightAndTiltAt(y, x, image.grid(), &out, &tilt);
                    FixedVector point;
                    FieldGrid_CellPointAt(y, x, image.grid(), &point);
                    FieldGrid_CellSurfacePointAt(y, x, image.grid(), &point);
                    FieldGrid_CellWaterDeltaAt(y, x, image.grid());
                    // Never a parallelogram whose far corner is missing.
                    if (answered) {
                        // With lying edge bits a cell whose far corner is in the last row or
                        // column may be answered, unlike in the test of the refusals. What must
                        // hold is that the corner exists: in a grid 9 wide, column 7 passes
                        // because column 8 is there, and column 8 must not.
                        const uint64_t cell = FieldGrid_WorldToCell(y, x);
                        EXPECT_LT((FieldGrid_ColumnOf(cell) >> 12) + 1, 9);
                        EXPECT_LT((FieldGrid_RowOf(cell) >> 12) + 1, 7);
                    }
                }
            }
        }
    }
}

TEST(FieldGridQueries, TiltOfAPlaneIsItsNormal) {
    FixedMath_BuildSineTable();
    FieldFileSpec spec = PlaneSpec();
    spec.ground = [](const FieldCellPlace& p) { return SteepHeight(p.x, p.y); };
    FieldImage image(spec);
    FieldShading_ComputeAllNormals(image.grid());
    // A packed normal holds the elevation in its high 16 bits, with 0x4000 for straight up, and
    // the azimuth in its low 16 bits. On a plane the interpolated tilt should give back this same
    // value, so one cell's normal is the reference for all points.
    const uint32_t normal = image.cell(6, 7)->groundNormal;
    // Every inner cell of a plane has the same normal, tilted away from up.
    EXPECT_EQ(image.cell(3, 3)->groundNormal, normal);
    EXPECT_LT(normal >> 16, 0x4000u);
    for (double f : {0.2, 0.5, 0.8}) {
        // The second fraction is chosen to put the points just past the diagonal: the sums are
        // 1.02, 1.05 and 1.08, so the three tilts come from different places in the upper
        // triangle.
        const WorldPoint p = PointIn(6, 7, f, 1 - f * 0.9);
        int32_t height = 0;
        uint32_t tilt = 0;
        ASSERT_TRUE(FieldGrid_HeightAndTiltAt(p.y, p.x, image.grid(), &height, &tilt));
        // The weighted sum of short vectors loses a little of the elevation.
        EXPECT_NEAR(static_cast<int32_t>(tilt >> 16), static_cast<int32_t>(normal >> 16), 8);
        EXPECT_NEAR(static_cast<int32_t>(tilt & 0xFFFF), static_cast<int32_t>(normal & 0xFFFF), 2);
        int32_t ground = 0;
        FieldGrid_GroundHeightAt(p.y, p.x, image.grid(), &ground);
        EXPECT_EQ(height, ground);
    }
    // Flat ground: straight up.
    FieldImage flat(FieldFileSpec{});
    FieldShading_ComputeAllNormals(flat.grid());
    EXPECT_EQ(flat.cell(5, 5)->groundNormal, 0x40000000u);
}

// --- nearest-cell queries -------------------------------------------------

TEST(FieldGridQueries, CellPointOnEdgeCellsAndOutside) {
    // Nearest-cell queries read a single cell and need no far corner, so the corners of the grid
    // are answered here though the interpolating queries refuse them. The water value, ten times
    // the row plus the column, differs for each cell, so picking a wrong neighbour shows.
    FieldFileSpec spec = PlaneSpec(9, 7);
    spec.water = [](const FieldCellPlace& p) { return static_cast<int32_t>(p.row * 10 + p.column); };
    FieldImage image(spec);
    struct Case {
        int32_t row, column;
        bool inside;
    };
    const Case cases[] = {{0, 0, true}, {0, 8, true}, {6, 0, true}, {6, 8, true}, {3, 4, true},
                          {-1, 0, false}, {0, -1, false}, {7, 3, false}, {3, 9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << ", " << c.column);
        // Near the lattice point, nudged by a third of a cell toward (+x, -y).
        const int32_t y = -1999 * c.row - 600;
        // The shift by y = -600 and x = 700 is about 0.30 of a row and, after taking off the slant
        // of the rows, 0.15 of a column. Both are below one half, so rounding must return to the
        // cell itself.
        const int32_t x = 2305 * c.column + 1152 * c.row + 700;
        FixedVector point{1, 2, 3};
        EXPECT_EQ(FieldGrid_CellPointAt(y, x, image.grid(), &point), c.inside);
        FixedVector surface{1, 2, 3};
        EXPECT_EQ(FieldGrid_CellSurfacePointAt(y, x, image.grid(), &surface), c.inside);
        if (c.inside) {
            const FieldCell* cell = image.cell(c.row, c.column);
            EXPECT_EQ(point.x, cell->x);
            EXPECT_EQ(point.y, cell->y);
            EXPECT_EQ(point.z, cell->ground);
            EXPECT_EQ(surface.z, cell->ground + cell->water);
            EXPECT_EQ(FieldGrid_CellWaterDeltaAt(y, x, image.grid()), cell->water);
        } else {
            // Outside the grid the point is still written: it keeps the asked x and y and gets
            // height 0, so the start values 1, 2, 3 must be gone even though the query returns
            // false.
            EXPECT_EQ(point.x, x);
            EXPECT_EQ(point.y, y);
            EXPECT_EQ(point.z, 0);
            EXPECT_EQ(surface.z, 0);
            EXPECT_EQ(FieldGrid_CellWaterDeltaAt(y, x, image.grid()), 0);
        }
    }
    // Negative coordinates that round into the grid are inside.
    FixedVector point;
    // This point is at about row -0.25 and column -0.27. Rounding to the nearest cell gives (0,
    // 0); cutting down to the lower index would give -1 and refuse it.
    ASSERT_TRUE(FieldGrid_CellPointAt(500, -900, image.grid(), &point));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    EXPECT_FALSE(FieldGrid_CellPointAt(0, 0, nullptr, &point));
}

// --- cell set-up ----------------------------------------------------------

TEST(FieldGridInitCells, SameSeedSameCellsTwoDrawsPerCellEdgeBitsOnTheBorder) {
    FieldFileSpec spec = PlaneSpec(11, 7);
    spec.edges = FieldEdges::Scattered;
    // The flags start with bits that the set-up has to clear or replace and others it has to keep.
    // All three variant bits are set, so merging the random bits in without clearing first would
    // be noticed.
    spec.flags = [](const FieldCellPlace& p) -> uint32_t {
        return (p.column % 3) | 0x8000 | 0x700 | (p.row % 2 ? kFieldCellWaterBarrier : 0);
    };
    FieldImage first(spec), second(spec);
    // Only the first grid gets stale claims. That both grids still end up equal shows that the
    // result does not depend on what this field held before.
    for (uint32_t i = 0; i < 77; ++i) FieldGrid_Cells(first.grid())[i].claimingRuntime = 0x1234;
    TerrainSurfacePacketBits = 3;
    Random_Seed(4711);
    FieldGrid_InitCells(first.grid());
    // The first number after the set-up marks how far the random sequence has moved. Below, 2 * 11
    // * 7 = 154 draws from the same seed must lead to this same number.
    const uint32_t after = Random_Next();
    Random_Seed(4711);
    FieldGrid_InitCells(second.grid());
    EXPECT_EQ(first.bytes, second.bytes) << "same seed, same cells";

    Random_Seed(4711);
    for (int i = 0; i < 2 * 11 * 7; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after) << "exactly 2 x w x h draws";

    // The sequence is replayed a third time alongside the cells. This works only because the
    // set-up goes row by row and takes two draws per cell: the first picks the surface packet, the
    // second the variant bits. Changing the order or count would change the look of each grid made
    // from a given seed.
    Random_Seed(4711);
    EXPECT_NE(first.grid()->runtimeFlags & kFieldGridChanged, 0u);
    for (uint32_t r = 0; r < 7; ++r) {
        for (uint32_t c = 0; c < 11; ++c) {
            const FieldCell* cell = first.cell(r, c);
            const uint32_t draw1 = Random_Next();
            const uint32_t draw2 = Random_Next();
            // The expected bits are built from the position alone, so the scattered bits of the
            // file must be gone. A corner cell carries two, for example top and left at (0, 0).
            uint32_t edges = 0;
            if (r == 0) edges |= kFieldCellEdgeTop;
            if (r == 6) edges |= kFieldCellEdgeBottom;
            if (c == 0) edges |= kFieldCellEdgeLeft;
            if (c == 10) edges |= kFieldCellEdgeRight;
            EXPECT_EQ(cell->flags & FieldCellEdgeBits, edges) << r << ", " << c;
            EXPECT_EQ(cell->flags & 0x8000u, 0u);
            EXPECT_EQ(cell->flags & 0xFFu, c % 3);
            EXPECT_EQ(cell->flags & kFieldCellWaterBarrier, r % 2 ? kFieldCellWaterBarrier : 0u);
            EXPECT_EQ(cell->flags & kFieldCellVariantMask, draw2 & 0x700);
            // With TerrainSurfacePacketBits at 3 the packet is the low three bits of the draw, a
            // number from 0 to 7.
            EXPECT_EQ(cell->surfacePacket, draw1 & 7);
            EXPECT_EQ(cell->tint, 0xFFFFFFFFu);
            EXPECT_EQ(cell->claimingRuntime, 0u);
            EXPECT_EQ(cell->pattern, ((static_cast<uint32_t>(cell->x) & 15) << 4) | (static_cast<uint32_t>(cell->y) & 15));
        }
    }
    // The bit count is a global, so it is put back for the tests that run later in the same
    // process.
    TerrainSurfacePacketBits = 0;
}

TEST(FieldGridInitCells, RefreshPatternAndFillValue) {
    FieldImage image(PlaneSpec(6, 5));
    for (uint32_t i = 0; i < 30; ++i) FieldGrid_Cells(image.grid())[i].pattern = 0xABCD;
    FieldGrid_RefreshCellPattern(image.grid());
    EXPECT_EQ(image.grid()->runtimeFlags, kFieldGridChanged);
    // The pattern joins the low four bits of x and of y. Cell (3, 4) lies at x = 12676 and y =
    // -5997, whose low bits are 4 and 3, so its pattern is 0x43. The cast to unsigned keeps the
    // masking of the negative y well defined.
    EXPECT_EQ(image.cell(3, 4)->pattern,
              ((static_cast<uint32_t>(FieldLattice_X(3, 4)) & 15) << 4) | (static_cast<uint32_t>(FieldLattice_Y(3)) & 15));
    FieldGrid_FillCellValue(0xFF808080u, image.grid());
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(FieldGrid_Cells(image.grid())[i].tint, 0xFF808080u);
}

// --- clean copy -----------------------------------------------------------

class FieldGridCleanCopyTest : public FieldGridLoadTest {};

TEST_F(FieldGridCleanCopyTest, KeptAndClearedFields) {
    FieldFileSpec spec = PlaneSpec(5, 4);
    spec.water = [](const FieldCellPlace& p) { return static_cast<int32_t>(p.column) - 2; };
    spec.flags = [](const FieldCellPlace& p) -> uint32_t { return 3 + p.row; };
    FieldImage image(spec);
    FieldGridHeader* grid = image.grid();
    // All bits are set beforehand so that the copy must rebuild the mask from its cells. The rows
    // carry materials 3 to 6, which gives 8 + 16 + 32 + 64 = 0x78 in the saved file.
    grid->materialFlags = 0xFFFFFFFFu;
    grid->runtimeFlags = 1;
    for (uint32_t i = 0; i < 20; ++i) {
        FieldCell& cell = FieldGrid_Cells(grid)[i];
        // The fills put recognisable values into the fields that a running game changes, so that a
        // cleared field can be told from one that was zero before. The flags lie between the two
        // filled ranges and are changed separately, keeping the material number and the edge bits
        // intact.
        memset(&cell, 0x5A, 64);  // packet, tint, normal, work fields
        cell.flags |= 0xFFFFFF00u & ~FieldCellEdgeBits;
        memset(reinterpret_cast<uint8_t*>(&cell) + 84, 0x77, 24);
        cell.claimingRuntime = 0x12345678;
        memset(cell.visibility, 0x81, 8);
        cell.surfaceNormal = 0x3FFF0123;
        cell.claim = 9;
    }
    // The snapshot is taken after the cells were made dirty. It serves both to show that the live
    // grid stays untouched and as the source of the values the copy must keep.
    const Bytes before = image.bytes;
    const std::u16string path = Engine("saved.fld");
    uint32_t error = 0;
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    ASSERT_TRUE(FieldGrid_MakeCleanCopy(grid, &error, path.c_str())) << error;
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    EXPECT_EQ(image.bytes, before) << "the grid itself is not changed";
    const Bytes saved = Bytes_ReadFile(dir_ + "/saved.fld");
    ASSERT_EQ(saved.size(), before.size());
    // Header: material flags collected again (3, 4, 5, 6), the rest kept.
    EXPECT_EQ(Bytes_GetU32(saved, 176), 0x78u);
    EXPECT_EQ(Bytes_GetU32(saved, 180), 1u);
    EXPECT_EQ(memcmp(saved.data(), before.data(), 176), 0);
    for (uint32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const size_t at = 512 + i * 128;
        auto word = [&](const Bytes& b, size_t offset) { return Bytes_GetU32(b, at + offset); };
        struct Field {
            size_t offset;
            bool kept;     // else the value below
            uint32_t value;
        };
        // Offsets are bytes within a 128-byte cell. A kept word is compared with the dirty
        // original, a cleared one with its fixed value; 0x40000000 at offset 8 is the straight-up
        // normal that flat ground gets.
        const Field fields[] = {
            {0, false, 0},            {4, true, 0},        {8, false, 0x40000000}, {12, false, 0},  {28, false, 0},
            {32, true, 0},            {40, true, 0},       {44, false, 0},         {60, false, 0},  {64, true, 0},
            {68, true, 0},            {72, true, 0},       {76, true, 0},          {84, false, 0},  {88, false, 0},
            {92, false, 0},           {96, false, 0},      {100, false, 0},        {104, false, 0}, {108, false, 0},
            {112, false, 0},          {116, false, 0},     {120, true, 0},         {124, false, 0},
        };
        for (const Field& f : fields) {
            EXPECT_EQ(word(saved, f.offset), f.kept ? word(before, f.offset) : f.value) << "offset " << f.offset;
        }
        // The flags word is neither kept nor cleared as a whole. The mask lets the material byte
        // through and drops, among others, the variant bits 0x700, which the cell set-up draws
        // anew.
        EXPECT_EQ(word(saved, 80), word(before, 80) & 0xE80078FFu);
    }
    // A write that fails reports its error and frees the copy.
    error = 0;
    // The folder in this path does not exist, so the write fails after the success case has shown
    // that the same grid can be copied. The memory check then covers the failure route.
    EXPECT_FALSE(FieldGrid_MakeCleanCopy(grid, &error, Engine("missing/folder/x.fld").c_str()));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

// --- height functions -----------------------------------------------------

TEST(FieldGridHeightFunctions, TableByMovementKind) {
    // Kind 1 follows the water level, kind 4 the higher of ground and water, and the other three
    // the ground. The list must have an entry for each kind below kFieldHeightFunctionCount, or
    // the loop reads past it.
    const FieldHeightFn expected[] = {FieldGrid_GroundHeightAt, FieldGrid_WaterLevelAt, FieldGrid_GroundHeightAt,
                                      FieldGrid_GroundHeightAt, FieldGrid_HeightAt};
    for (uint32_t kind = 0; kind < kFieldHeightFunctionCount; ++kind) {
        EXPECT_EQ(FieldHeightFunction_ForKind(kind), expected[kind]) << kind;
        // The table stores function addresses as 32-bit numbers, so the expected pointer is
        // narrowed in the same way before comparing.
        EXPECT_EQ(FieldHeightFunctionTable[kind], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(expected[kind])));
    }
    // The first kind after the table gives null, so a caller with an unchecked kind has to test
    // the result before calling it.
    EXPECT_EQ(FieldHeightFunction_ForKind(5), nullptr);
}

}  // namespace

namespace {

// Ground rising toward +x tilts the ground normal toward -x (azimuth
// 0x8000); the surface normal takes ground plus the raw water delta, dry
// (negative) deltas included, so a level water surface over that slope is
// straight up.
TEST(FieldShadingNormals, GroundAndSurfaceNormals) {
    FixedMath_BuildSineTable();
    FieldFileSpec spec;
    spec.width = 7;
    spec.height = 6;
    // Ground and water add up to 40000 at each cell, which makes the surface level while the
    // ground below it slopes. The two normals must therefore differ, and one computed from the
    // wrong heights would be caught.
    spec.ground = [](const FieldCellPlace& p) { return p.x; };
    spec.water = [](const FieldCellPlace& p) { return 40000 - p.x; };  // level at 40000, dry where x > 40000
    FieldImage image(spec);
    FieldShading_ComputeAllNormals(image.grid());
    for (uint32_t r = 1; r < 5; ++r) {
        for (uint32_t c = 1; c < 6; ++c) {
            const FieldCell* cell = image.cell(r, c);
            const int32_t azimuth = static_cast<int32_t>(cell->groundNormal & 0xFFFF);
            EXPECT_NEAR(azimuth, 0x8000, 64) << r << ", " << c;
            // Ground that rises one unit per unit of x leans the normal by 45 degrees, which is
            // 0x2000 where 0x4000 is straight up. The bounds leave half of that on either side.
            EXPECT_GT(cell->groundNormal >> 16, 0x1000u);
            EXPECT_LT(cell->groundNormal >> 16, 0x3000u);
            EXPECT_EQ(cell->surfaceNormal, 0x40000000u) << r << ", " << c;
        }
    }
    EXPECT_EQ(image.cell(0, 3)->groundNormal, 0u);  // edge cells keep theirs
    EXPECT_EQ(image.cell(3, 6)->surfaceNormal, 0u);
}

}  // namespace

namespace {

// The sample directory's field keeps every constraint of a delivered file.
TEST(FieldSampleFile, MeetsTheFileConstraints) {
    const Bytes bytes = FieldFile_Sample();
    const auto* grid = reinterpret_cast<const FieldGridHeader*>(bytes.data());
    EXPECT_EQ(grid->magic, kFieldGridMagic);
    EXPECT_EQ(grid->formatVersion, 1u);
    EXPECT_EQ(grid->converterVersion, 0x60006u);
    EXPECT_EQ(grid->width, 59u);
    EXPECT_EQ(grid->height, 59u);
    EXPECT_EQ(grid->assetSize, bytes.size());
    // The size is 3481 cells plus the four cell sizes of the header, 3485 * 128 = 446080 bytes,
    // and the file has nothing after its last cell.
    EXPECT_EQ(bytes.size(), (59u * 59 + 4) * 128);
    EXPECT_LT(grid->runtimeFlags, 2u);
    // Materials occupy bits 0 to 25 of this mask, which matches the limit of 25 that each cell's
    // material number is held to below.
    EXPECT_EQ(grid->materialFlags & 0xFC000000u, 0u);
    bool wet = false;
    for (uint32_t r = 0; r < 59; ++r) {
        for (uint32_t c = 0; c < 59; ++c) {
            // Cells are stored row by row, so the index is the row times the width plus the
            // column. The checks on the cell use ASSERT, so the first bad one ends the test
            // instead of flooding the output.
            const FieldCell* cell = FieldGrid_Cells(grid) + r * 59 + c;
            ASSERT_EQ(cell->x, FieldLattice_X(r, c));
            ASSERT_EQ(cell->y, FieldLattice_Y(r));
            ASSERT_LE(std::abs(cell->ground), 0x20000);
            ASSERT_LE(std::abs(cell->water), 0x80000);
            ASSERT_EQ(cell->flags & kFieldCellRendererBits, 0u);
            ASSERT_LE(cell->flags & 0xFF, 25u);
            // The limit of 25 has to be asserted before this line, because shifting a 32-bit one
            // by 32 or more is undefined. The header mask must name each material that a cell
            // uses.
            ASSERT_NE(grid->materialFlags & (1u << (cell->flags & 0xFF)), 0u);
            const bool border = r == 0 || c == 0 || r == 58 || c == 58;
            ASSERT_EQ((cell->flags & FieldCellEdgeBits) != 0, border);
            ASSERT_EQ(cell->display, 0);
            ASSERT_EQ(cell->claimingRuntime, 0u);
            ASSERT_EQ(cell->claim, 0u);
            ASSERT_EQ(memcmp(cell->visibility, "\0\0\0\0\0\0\0\0", 8), 0);
            wet = wet || cell->water > 0;
        }
    }
    // Dry cells are allowed one by one, but the sample must hold water somewhere, or tests that
    // rely on it for water would have nothing to work on.
    EXPECT_TRUE(wet);
}

}  // namespace
