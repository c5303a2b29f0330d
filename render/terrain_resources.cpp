// The terrain's visual resources, in the order a level start meets them:
// the tables and slots, the grid checks, the two level-start loaders, the
// soil sets, the tables and palettes, the packet table file check, the wave
// table, and the release at level unload.
#include "render/terrain_resources.h"

#include <bit>
#include <cstring>

#include "core/log.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "session/session.h"
#include "terrain/field_waves.h"

// Loads, checks and frees the global terrain assets of one level. Both level-start loaders first
// copy the two base paths into stack buffers and check the grid, and open files only when that
// succeeds. The buffers are then rewritten in place, letter by letter and extension by extension,
// to name each file in turn. Each result goes into a global as soon as it is accepted, so a load
// that stops halfway still leaves its pieces where TerrainVisualResources_Free finds them. The
// loaders overwrite these globals without releasing old contents, so the release has to run
// between two loads.
TerrainPacketRecord* SoilPacketTable;
uint32_t SoilPacketTableSize;
TerrainPacketRecord* SurfacePacketTable;
uint32_t SurfacePacketTableSize;
void* TerrainSoilTextureSets[kTerrainSoilSlots];
void* TerrainSurfaceTextureSet;
void* TerrainSoilPalette;
void* TerrainSurfacePalette;

namespace {

// The extension is packed with its first letter in the lowest byte: "gfx" is 0x67, 0x66, 0x78,
// which gives 0x00786667. The top byte stays 0.
constexpr uint32_t kExtensionGfx = 'g' | ('f' << 8) | ('x' << 16);
constexpr uint32_t kExtensionPal = 'p' | ('a' << 8) | ('l' << 16);
constexpr uint32_t kExtensionDat = 'd' | ('a' << 8) | ('t' << 16);
// Path_ReplaceExtension works within this many units.
constexpr uint32_t kPathUnits = 256;
// The path buffers: the base, a letter, ".gfx" and the 0 fit well inside.
constexpr uint32_t kPathBufferUnits = 272;

}  // namespace

void* const* TerrainVisualResources_SoilTextureSets() { return TerrainSoilTextureSets; }

const TerrainPacketRecord* SoilPacketTable_Record(uint32_t material, uint32_t variant, uint32_t record) {
    // The sum is formed in 64 bits, so a huge material number cannot wrap back into the table.
    // Material 2, variant 3, record 1 gives 4096 + 768 + 32 = 4896, which is record 153 and needs
    // a table of at least 4928 bytes.
    const uint64_t offset = uint64_t{material} * kSoilPacketMaterialBytes + uint64_t{variant} * kSoilPacketVariantBytes +
                            uint64_t{record} * kTerrainPacketRecordBytes;
    // Variant and record have limits of their own because an excess would still land inside the
    // table: variant 8 of material 0 has the same offset as variant 0 of material 1.
    if (SoilPacketTable == nullptr || variant >= kSoilPacketMaterialBytes / kSoilPacketVariantBytes ||
        record >= kSoilPacketRecordsPerVariant || offset + kTerrainPacketRecordBytes > SoilPacketTableSize) {
        return nullptr;
    }
    // The division is exact, as each term of the offset is a multiple of 32.
    return SoilPacketTable + offset / kTerrainPacketRecordBytes;
}

const TerrainPacketRecord* SurfacePacketTable_Record(uint32_t index) {
    // The count rounds down, so a partial record at the end of the table is not reachable.
    if (SurfacePacketTable == nullptr || index >= SurfacePacketTable_Count()) return nullptr;
    return SurfacePacketTable + index;
}

bool TerrainPalette_TextureId(const void* palette, uint32_t index, uint32_t* textureId) {
    // The entry count comes from the asset itself. On false, *textureId keeps its old value, so a
    // caller has to test the result before using it.
    if (palette == nullptr || index >= ImageAsset_Word(palette, kPalEntryCountOffset)) return false;
    *textureId = ImageAsset_Word(palette, kImageAssetHeaderBytes + uint64_t{index} * kPalEntryBytes + 4);
    return true;
}

// ---------------------------------------------------------------------------
// Level start

static bool fail(uint32_t* error, uint32_t code) {
    // Callers that do not want the code may pass null. The constant false result lets them write
    // the failure as a single return statement.
    if (error != nullptr) *error = code;
    return false;
}

static bool checkGrid(const FieldGridHeader* grid) {
    if (grid == nullptr || grid->magic != kFieldGridMagic || grid->converterVersion != kFieldGridConverterVersion) {
        // A null grid reaches this line too, so the log prints zeros in place of reading its
        // header.
        Log_Write("TerrainVisualResources: rejected field grid (magic 0x%08X, converter version 0x%08X)",
                  grid == nullptr ? 0u : grid->magic, grid == nullptr ? 0u : grid->converterVersion);
        return false;
    }
    return FieldGrid_ValidateLoadedImage(grid, grid->assetSize);
}

// Copies a base path of at most 255 units into a buffer of kPathBufferUnits;
// its length, or -1 (logged) when there is none or it is longer.
static int32_t copyBase(char16_t* buffer, const char16_t* base, const char* what) {
    // Clearing the whole buffer supplies the terminating 0, since the copy below moves only the
    // counted units.
    std::memset(buffer, 0, kPathBufferUnits * sizeof(char16_t));
    // The scan reads units 0 to 255 at most. A base of 255 units ends at its terminator with
    // length 255, while a longer one stops at 256 and is refused.
    uint32_t length = 0;
    while (base != nullptr && length <= kTerrainBasePathUnits && base[length] != 0) ++length;
    if (base == nullptr || length > kTerrainBasePathUnits) {
        Log_Write("TerrainVisualResources: the %s base path is missing or longer than %u units; level rejected", what,
                  kTerrainBasePathUnits);
        return -1;
    }
    std::memcpy(buffer, base, length * sizeof(char16_t));
    return static_cast<int32_t>(length);
}

// The two path buffers of a load and the soil base's length.
struct BasePaths {
    char16_t surface[kPathBufferUnits];
    char16_t soil[kPathBufferUnits];
    // Index in `soil` where the base ends: the set letter is written there, and a 0 written there
    // brings back the bare base.
    uint32_t suffix;
};

// Copies both bases and checks the grid; false (error 56) when either fails.
static bool takeInputs(BasePaths* paths, const char16_t* surfaceBase, const char16_t* soilBase,
                       const FieldGridHeader* grid, uint32_t* error) {
    const int32_t suffix = copyBase(paths->soil, soilBase, "soil");
    // The tests run left to right and stop at the first failure, so one cause is logged although
    // all of them share one error code. `suffix` is set only when all pass.
    if (suffix < 0 || copyBase(paths->surface, surfaceBase, "surface") < 0 || !checkGrid(grid)) {
        return fail(error, kFieldGridRejected);
    }
    paths->suffix = static_cast<uint32_t>(suffix);
    return true;
}

static bool loadFiles(BasePaths* paths, const FieldGridHeader* grid, uint32_t* error) {
    // The textures come first because that step also sets the expected progress total. It leaves a
    // letter and an extension in the soil buffer, which the table step cuts off at `suffix`.
    return TerrainVisualResources_LoadTextures(paths->soil, paths->suffix, grid->materialFlags, error) &&
           TerrainVisualResources_LoadTables(paths->surface, paths->soil, paths->suffix, error);
}

bool TerrainVisualResources_LoadForLevel(const char16_t* surfaceBase, const char16_t* soilBase,
                                         FieldGridHeader* grid, uint32_t* error) {
    BasePaths paths;
    if (!takeInputs(&paths, surfaceBase, soilBase, grid, error) || !loadFiles(&paths, grid, error)) return false;
    // The cells can be set up only after the files are loaded: FieldGrid_InitCells reads
    // TerrainSurfacePacketBits, which comes from the surface table's header.
    FieldGrid_InitCells(grid);
    LoadingProgress_Tick();
    // Seeding precedes the step, so the step works on this level's waves and not on what the
    // previous level left.
    TerrainWaveTable_Build();
    LoadingProgress_Tick();
    FieldWaves_Step();
    return true;
}

// The edge bits a cell at (row, column) of a width x height grid carries.
static uint32_t edgeBitsOf(uint32_t row, uint32_t column, uint32_t width, uint32_t height) {
    // The tests are independent, so a corner cell gets two bits, and the cell of a one-column grid
    // gets both left and right.
    uint32_t bits = 0;
    if (column == 0) bits |= kFieldCellEdgeLeft;
    if (row == 0) bits |= kFieldCellEdgeTop;
    if (column == width - 1) bits |= kFieldCellEdgeRight;
    if (row == height - 1) bits |= kFieldCellEdgeBottom;
    return bits;
}

bool TerrainVisualResources_LoadForSavedField(const char16_t* surfaceBase, const char16_t* soilBase,
                                              FieldGridHeader* grid, uint32_t* error) {
    BasePaths paths;
    if (!takeInputs(&paths, surfaceBase, soilBase, grid, error)) return false;
    // The interpolating queries skip edge cells instead of checking their
    // neighbours, so a saved grid must carry exactly the edge bits of its places.
    const uint32_t width = grid->width, height = grid->height;
    // This pass runs before any file is loaded, and the first wrong cell ends it. In a grid larger
    // than one row and column, cell (0,0) must carry exactly left and top, and an inner cell none
    // of the four.
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            const uint32_t found = FieldGrid_Cell(grid, row, column)->flags & FieldCellEdgeBits;
            const uint32_t expected = edgeBitsOf(row, column, width, height);
            if (found != expected) {
                Log_Write("TerrainVisualResources: rejected saved field, cell (%u,%u) has edge bits 0x%08X instead of "
                          "0x%08X",
                          column, row, found, expected);
                return fail(error, kFieldGridRejected);
            }
        }
    }
    if (!loadFiles(&paths, grid, error)) return false;
    FieldGrid_RefreshCellPattern(grid);
    LoadingProgress_Tick();
    TerrainWaveTable_Build();
    LoadingProgress_Tick();
    // A saved index past this level's table would draw from beyond it.
    const uint32_t count = SurfacePacketTable_Count();
    // Masking always lands inside the table, because loading made sure that it holds at least
    // 2^bits records. With 10 bits and 1200 records, a saved index of 1500 becomes 1500 & 1023 =
    // 476, while 1100 is below the count and stays as it is.
    const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << (TerrainSurfacePacketBits & 31)) - 1);
    uint32_t changed = 0;
    const size_t cells = static_cast<size_t>(width) * height;
    FieldCell* cell = FieldGrid_Cells(grid);
    for (size_t i = 0; i < cells; ++i, ++cell) {
        // The saved mark is cleared on every cell, whether or not its packet index needs a change.
        cell->flags &= ~kFieldCellSavedMark;
        if (cell->surfacePacket >= count) {
            cell->surfacePacket &= mask;
            ++changed;
        }
    }
    // One summary line replaces a message per cell, which could flood the log on a large grid.
    if (changed != 0) {
        Log_Write("TerrainVisualResources: %u saved cells had a surface packet index outside the %u-packet table",
                  changed, count);
    }
    FieldWaves_Step();
    return true;
}

// ---------------------------------------------------------------------------
// Files

static void* loadTextureSet(const char16_t* path, uint32_t* error) {
    // A filled slot takes the place of the built-in loader. The release hook is tested separately,
    // so whoever fills one slot must make sure that the release in effect can handle its sets.
    return GraphicsAssetSlots.LoadTextureSet != nullptr ? GraphicsAssetSlots.LoadTextureSet(path, error)
                                                        : GraphicsTextureSet_Load(path, error);
}

static void releaseTextureSet(void* set) {
    if (set == nullptr) return;
    if (GraphicsAssetSlots.ReleaseTextureSet != nullptr) {
        GraphicsAssetSlots.ReleaseTextureSet(set);
    } else {
        GraphicsTextureSet_Release(set);
    }
}

static void releasePalette(void* palette) {
    if (palette == nullptr) return;
    // The handler is stored as an integer, with 0 for none, and is turned back into a function
    // pointer here. It belongs to a different table than the LoadPalette hook, so the two have to
    // be kept matching.
    if (PaletteKindHandlers.release != 0) {
        reinterpret_cast<void (*)(void*)>(static_cast<uintptr_t>(PaletteKindHandlers.release))(palette);
    } else {
        GraphicsPaletteAsset_Release(palette);
    }
}

static bool loadFailed(const char16_t* path, uint32_t code, uint32_t* error) {
    Log_Write("TerrainVisualResources: loading \"%ls\" failed (error 0x%08X)", path, code);
    return fail(error, code);
}

bool TerrainVisualResources_LoadTextures(char16_t* soilPath, uint32_t suffix, uint32_t mask, uint32_t* error) {
    // Each required set accounts for two ticks, one before and one after its load. A mask with
    // three bits set gives 10 + 2 x 3 = 16. Optional sets do not tick.
    LoadingProgress.expected = 10 + 2 * static_cast<uint32_t>(std::popcount(mask));
    // The mask shift sits in the loop header so that it also happens on `continue`; bit 0
    // therefore always belongs to letter i.
    for (uint32_t i = 0; i < kTerrainSoilLetters; ++i, mask >>= 1) {
        // Writing the letter and a 0 cuts off the previous round's extension. With base "soil" and
        // suffix 4, the buffer goes from "soila.gfx" to "soilb" before the extension is added
        // again.
        soilPath[suffix] = static_cast<char16_t>(u'a' + i);
        soilPath[suffix + 1] = 0;
        const bool required = (mask & 1) != 0;
        // A name that does not fit cannot be loaded: an optional set stays empty.
        if (Path_ReplaceExtension(kExtensionGfx, soilPath, kPathUnits) != 0) {
            if (required) return loadFailed(soilPath, kFieldGridRejected, error);
            continue;
        }
        if (!required) {
            // A missing optional set is not an error: no code is requested, and a null result
            // simply leaves the slot empty.
            TerrainSoilTextureSets[i] = loadTextureSet(soilPath, nullptr);
            continue;
        }
        LoadingProgress_Tick();
        uint32_t result = 0;
        void* set = loadTextureSet(soilPath, &result);
        // A loader that returns null without a code gets kErrorBadGfx, so a failure is never
        // reported as error 0.
        if (set == nullptr) return loadFailed(soilPath, result == 0 ? kErrorBadGfx : result, error);
        TerrainSoilTextureSets[i] = set;
        LoadingProgress_Tick();
    }
    return true;
}

void* TerrainVisualResources_LoadPacketTable(const char16_t* path, bool testCount, uint32_t* size, uint32_t* error) {
    uint32_t bytes = 0, result = 0;
    void* file = Package_LoadEntry(path, &bytes, &result);
    if (file == nullptr) {
        loadFailed(path, result, error);
        return nullptr;
    }
    // The bit count's shift is done in 64 bits: in 32 bits a count of 27 or
    // more wraps to a tiny requirement that any table passes.
    const bool rejected =
        bytes < kTerrainPacketTableHeaderBytes ||
        (testCount && bytes - kTerrainPacketTableHeaderBytes <
                          (uint64_t{kTerrainPacketRecordBytes} << (*static_cast<const uint32_t*>(file) & 31)));
    // A bit count of 10 asks for 32 << 10 = 32768 bytes of records, so a file of 32800 bytes
    // passes and one of 32799 does not. The header length is tested first, because a shorter file
    // would wrap the subtraction and has no complete header to read.
    if (rejected) {
        Log_Write("TerrainVisualResources: rejected packet table \"%ls\" of %u bytes", path, bytes);
        // The caller receives only null from here on, so the file has to be freed now.
        Package_FreeEntry(file);
        fail(error, kFieldGridRejected);
        return nullptr;
    }
    *size = bytes - kTerrainPacketTableHeaderBytes;
    // This is the start of the file, not its first record: the caller still needs the header, and
    // the release needs this address.
    return file;
}

static TerrainPacketRecord* recordsOf(void* file) {
    return reinterpret_cast<TerrainPacketRecord*>(static_cast<uint8_t*>(file) + kTerrainPacketTableHeaderBytes);
}

static void* fileOf(TerrainPacketRecord* records) {
    // Undoes recordsOf for the release. Null is passed through, since subtracting the header from
    // it would produce a bogus address to free.
    return records == nullptr ? nullptr : reinterpret_cast<uint8_t*>(records) - kTerrainPacketTableHeaderBytes;
}

// Replaces the extension of a path buffer; a name that does not fit fails the load.
static bool withExtension(uint32_t extension, char16_t* path, uint32_t* error) {
    if (Path_ReplaceExtension(extension, path, kPathUnits) == 0) return true;
    return loadFailed(path, kFieldGridRejected, error);
}

static bool loadPalette(char16_t* path, void** out, uint32_t* error) {
    if (!withExtension(kExtensionPal, path, error)) return false;
    uint32_t result = 0;
    *out = GraphicsAssetSlots.LoadPalette != nullptr ? GraphicsAssetSlots.LoadPalette(path, &result)
                                                     : GraphicsPaletteAsset_Load(path, &result);
    // The slot behind `out` is already assigned at this point, so after a failure it holds null.
    if (*out == nullptr) return loadFailed(path, result == 0 ? kErrorBadPalette : result, error);
    LoadingProgress_Tick();
    return true;
}

bool TerrainVisualResources_LoadTables(char16_t* surfacePath, char16_t* soilPath, uint32_t suffix, uint32_t* error) {
    if (!withExtension(kExtensionDat, surfacePath, error)) return false;
    uint32_t size = 0;
    void* file = TerrainVisualResources_LoadPacketTable(surfacePath, true, &size, error);
    if (file == nullptr) return false;
    // Stored before the remaining files are tried, so that a later failure does not lose the
    // table.
    SurfacePacketTable = recordsOf(file);
    SurfacePacketTableSize = size;
    // Uses the same & 31 as the size test in the table loader; a different mask here would break
    // the guarantee of 2^bits records.
    TerrainSurfacePacketBits = *static_cast<const uint32_t*>(file) & 31;
    LoadingProgress_Tick();

    if (!withExtension(kExtensionGfx, surfacePath, error)) return false;
    uint32_t result = 0;
    TerrainSurfaceTextureSet = loadTextureSet(surfacePath, &result);
    if (TerrainSurfaceTextureSet == nullptr) return loadFailed(surfacePath, result == 0 ? kErrorBadGfx : result, error);
    LoadingProgress_Tick();
    if (!loadPalette(surfacePath, &TerrainSurfacePalette, error)) return false;

    // Drops the letter and extension left by the texture loop, so the palette is named after the
    // bare base. The same cut below removes ".pal" before ".dat" is added.
    soilPath[suffix] = 0;
    if (!loadPalette(soilPath, &TerrainSoilPalette, error)) return false;
    soilPath[suffix] = 0;
    if (!withExtension(kExtensionDat, soilPath, error)) return false;
    // No count test for the soil table: a file with only a header is accepted with size 0, and
    // SoilPacketTable_Record then answers null for everything.
    file = TerrainVisualResources_LoadPacketTable(soilPath, false, &size, error);
    if (file == nullptr) return false;
    SoilPacketTable = recordsOf(file);
    SoilPacketTableSize = size;
    LoadingProgress_Tick();
    return true;
}

// ---------------------------------------------------------------------------
// Waves and release

void TerrainWaveTable_Build() {
    for (FieldWave& wave : FieldWaves) {
        // Separate statements fix the order of the draws. A call takes 4 x 256 = 1024 numbers from
        // the generator, so changing that count shifts what later callers draw.
        const uint32_t r1 = Random_Next();
        const uint32_t r2 = Random_Next();
        const uint32_t r3 = Random_Next();
        const uint32_t r4 = Random_Next();
        // The step size is 512 to 639, and the top bit of the next draw picks its sign. With r1 =
        // 0x00450013 the step is 0x245 = 581, and the amplitude below is 0x93 = 147, within its
        // range of 128 to 159.
        uint32_t lowStep = ((r1 >> 16) & 0x7F) | 0x200;
        if (static_cast<int32_t>(r2) < 0) lowStep = 0u - lowStep;
        uint32_t highStep = ((r3 >> 16) & 0x7F) | 0x200;
        if (static_cast<int32_t>(r4) < 0) highStep = 0u - highStep;
        wave.amplitude1 = static_cast<int32_t>((r1 & 0x1F) | 0x80);
        wave.amplitude2 = static_cast<int32_t>((r3 & 0x1F) | 0x80);
        wave.offsetX = wave.offsetY = wave.height = 0;
        wave.phase = (r2 & 0xFFFF) | (r4 << 16);
        // Two signed 16-bit steps share the word. The low one is masked because a negative step
        // has its upper bits set and would overwrite the high half: -581 is stored as 0xFDBB.
        wave.speed = (lowStep & 0xFFFF) | (highStep << 16);
    }
}

void TerrainVisualResources_Free() {
    // Only the letter slots are walked, as the loaders here never fill slots 26 to 37.
    for (uint32_t i = 0; i < kTerrainSoilLetters; ++i) {
        releaseTextureSet(TerrainSoilTextureSets[i]);
        TerrainSoilTextureSets[i] = nullptr;
    }
    releaseTextureSet(TerrainSurfaceTextureSet);
    releasePalette(TerrainSoilPalette);
    releasePalette(TerrainSurfacePalette);
    Package_FreeEntry(fileOf(SoilPacketTable));
    Package_FreeEntry(fileOf(SurfacePacketTable));
    // Clearing the pointers is what makes a second call harmless, and the zero sizes make the
    // record lookups answer null until the next load.
    TerrainSurfaceTextureSet = TerrainSoilPalette = TerrainSurfacePalette = nullptr;
    SoilPacketTable = SurfacePacketTable = nullptr;
    SoilPacketTableSize = SurfacePacketTableSize = 0;
    TerrainSurfacePacketBits = 0;
}
