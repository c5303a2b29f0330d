// The computer player's acting half (see computer_player.h): the scan of the
// terrain the faction has seen into scored site lists, the placement of one
// requested building per plan round, the deposit tests with their guard
// probes, the survival check, and the orders of fighters, builders and the
// attack group.
//
// The scan reads the field and the path grid as flat row-major arrays, so a
// neighbour at the left or right edge lies in the adjacent row; a path read
// outside the grid reads as bit 31 (outside), which the tests reject.
// Distances are Manhattan unless named otherwise, all in 64 bits; a missing
// nearest object counts as infinitely far.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "world/army.h"
#include "world/army_movement.h"
#include "world/computer_player.h"
#include "world/effects.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/runtime_common.h"
#include "world/target_acquisition.h"
#include "world/tech_tree.h"
#include "world/world_snapshot.h"

namespace {

// A quarter of the 64-bit maximum leaves headroom to add or subtract coordinates and tuning words
// without overflow. The placement searches also compare with this exact value to tell "nothing
// found" from a real distance.
constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 4;

// Model definition words.
constexpr uint32_t kDefClass = 76;
constexpr uint32_t kDefFootprint = 220;
constexpr uint32_t kDefBuildEffect = 400;
// Read from the building that already stands, not from the one to be placed: KeepRadiusHolds
// compares a cell's distance with it.
constexpr uint32_t kDefKeepRadius = 412;
constexpr uint32_t kDefMobile = 24;
constexpr uint32_t kDefClearance = 608;
constexpr uint32_t kDefTerrain = 612;

// A cell with either flag is a deposit. Ai_AddDepositSite then tells the two apart and picks id
// 330 or 332.
constexpr uint32_t kDepositFlags = kFieldCellResource0 | kFieldCellResource1;
constexpr uint32_t kGuardAsset = 333;
constexpr uint32_t kProbeTrials = 4;
// A builder with nothing left to build walks this far along its heading.
constexpr int32_t kBuilderWander = 11525;
// A parked builder wakes within this reach of its destination on both axes.
constexpr int64_t kBuilderWakeReach = 6914;
// Army flag words of the orders.
constexpr uint32_t kOrderSkipBits = 0x13;
// One of the three bits of kOrderSkipBits (0, 1 and 4). Ai_DirectArmies passes over an army with
// this bit whatever its timer says, while the other two hold it back only until the timer has run
// down.
constexpr uint32_t kOrderDoNotDisturb = 0x2;
constexpr uint32_t kBuilderParked = 0x100;
constexpr uint32_t kAttackGroupBit = 1;
// Written to army->ai with an order. Ai_DirectArmies counts it down once per call while a skip bit
// is set: 8 gives seven skipped calls (8 to 7, down to 2 to 1), and the eighth gives orders again.
constexpr uint32_t kOrderTimer = 8;

int32_t Get(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }

FieldGridHeader* GridOf(WorldContext* world) {
    return world != nullptr ? Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid) : nullptr;
}

ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
const ModelDefinition* DefinitionAt(uint32_t runtime) {
    const ModelRuntime* r = RuntimeAt(runtime);
    return r != nullptr ? ModelRuntime_Definition(r) : nullptr;
}
Army* ArmyOfRuntime(uint32_t runtime) {
    const ModelRuntime* r = RuntimeAt(runtime);
    return r != nullptr ? Ptr32_ToPointer<Army>(r->army) : nullptr;
}

// An army without a node reads as (0, 0), so a caller that cares has to test the node itself.
void ArmyPoint(const Army* army, int32_t* x, int32_t* y) {
    const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    *x = node != nullptr ? node->matrix.m[9] : 0;
    *y = node != nullptr ? node->matrix.m[10] : 0;
}

// The nearest Manhattan distance from (x, y) to a runtime of the list (kFar for none).
int64_t NearestOf(const AiList<AiListEntry>& list, int64_t x, int64_t y, bool withRuntimeOnly = true,
                  uint32_t except = 0) {
    int64_t best = kFar;
    for (const AiListEntry& e : list) {
        int32_t ex = 0, ey = 0;
        // With the default `except` of 0 this also drops entries that carry no runtime, such as
        // wishes. A builder passes its own runtime here, as otherwise its nearest own unit would
        // be itself.
        if (e.runtime == except || (withRuntimeOnly && !AiRuntime_Point(e.runtime, &ex, &ey))) continue;
        best = std::min(best, Ai_Manhattan(x, y, ex, ey));
    }
    return best;
}

// The nearest own unit's destination.
int64_t NearestDestination(int64_t x, int64_t y) {
    // Measures to where the own units are heading, not to where they stand, so a place that a unit
    // is already on its way to counts as taken up.
    int64_t best = kFar;
    for (const AiListEntry& e : AiWork.ownUnits) {
        const Army* army = ArmyOfRuntime(e.runtime);
        if (army != nullptr) best = std::min(best, Ai_Manhattan(x, y, army->destination[0], army->destination[1]));
    }
    return best;
}

// Widens the tuning word to 64 bits, so that the products in the score formulas are formed in 64
// bits as well.
int64_t Ki(uint32_t offset) { return AiKi(offset); }

void Trace(const char* what, uint32_t faction, int64_t a, int64_t b = 0, int64_t c = 0) {
    if (AiTraceHook != nullptr) AiTraceHook(what, faction, a, b, c);
}

// n = ceil(c / ki 112).
uint32_t GuardsFor(int32_t c) {
    // Rounds up without floating point. With a step of 100, c = 250 gives 349 / 100 = 3, c = 200
    // gives 299 / 100 = 2 and c = 0 gives 0. A step of 0 goes through Ai_Divide, which logs it and
    // yields 0 instead of trapping.
    const int64_t step = Ki(112);
    if (step == 0) return static_cast<uint32_t>(Ai_Divide(c, 0, "ki 112"));
    return static_cast<uint32_t>((int64_t{c} + step - 1) / step);
}

// Path-cell words of the scan.
struct ScanGrid {
    // Without a path grid these defaults stay, so Word reports bit 31 for every cell and the scan
    // finds no site at all.
    const PathCell* cells = nullptr;
    int64_t width = 0, count = 0;
    uint32_t Word(int64_t row, int64_t column) const {
        const int64_t i = row * width + column;
        return cells == nullptr || i < 0 || i >= count ? kPathOutside : cells[i].word;
    }
    // ORs the six path cells around field cell (r, c), whose own path cell is (4r + 1, 4c + 2); s
    // is the row step and d the column step. For r = 2, c = 3, s = 3, d = 4 the centre is (9, 14)
    // and the cells read are (6, 14), (6, 18), (9, 10), (9, 18), (12, 10) and (12, 14). A bit in
    // the result means that at least one of them has it. The centre is not included, so callers
    // that need it OR it in.
    uint32_t Hexagon(int64_t r, int64_t c, int64_t s, int64_t d) const {
        const int64_t pr = 4 * r + 1, pc = 4 * c + 2;
        return Word(pr - s, pc) | Word(pr - s, pc + d) | Word(pr, pc - d) | Word(pr, pc + d) | Word(pr + s, pc - d) |
               Word(pr + s, pc);
    }
};

// True when (x, y) lies strictly inside the keep radius of at least one own building, measured by
// Chebyshev distance. Both building site lists go through this test, so without own buildings they
// stay empty.
bool KeepRadiusHolds(int64_t x, int64_t y) {
    for (const AiListEntry& e : AiWork.ownBuildings) {
        int32_t bx = 0, by = 0;
        const ModelDefinition* d = DefinitionAt(e.runtime);
        if (d == nullptr || !AiRuntime_Point(e.runtime, &bx, &by)) continue;
        if (Ai_Chebyshev(x, y, bx, by) < Get(d, kDefKeepRadius)) return true;
    }
    return false;
}

}  // namespace

bool AiCell_Point(WorldContext* world, uint32_t cell, int32_t* x, int32_t* y) {
    FieldGridHeader* grid = GridOf(world);
    // The product is formed in 64 bits so that it cannot wrap. On false the outputs keep their old
    // values, which is why callers start them at 0 and test the result.
    if (grid == nullptr || uint64_t{cell} >= uint64_t{grid->width} * grid->height) return false;
    const FieldCell& c = FieldGrid_Cells(grid)[cell];
    *x = c.x;
    *y = c.y;
    return true;
}

// --- the scan ---

void Ai_ScanTerrain(uint32_t k, WorldContext* world) {
    AiWorkBuffers& w = AiWork;
    uint32_t masks = 0;
    // Unused slots keep all bits set. Such a mask lets through just a word of 0, which any real
    // mask would let through too, so the test loop can run over all four slots without a count.
    for (uint32_t& m : w.passMasks) m = 0xFFFFFFFFu;
    for (const AiListEntry& e : w.ownUnits) {
        const ModelDefinition* d = DefinitionAt(e.runtime);
        // Units that cannot move say nothing about passable ground. Once four different masks are
        // stored, further units are ignored, which also keeps the write below inside the array.
        if (d == nullptr || Get(d, kDefMobile) == 0 || masks == 4) continue;
        const int32_t clearance = Get(d, kDefClearance), terrain = Get(d, kDefTerrain);
        // The two values become unsigned shift counts below, where a negative one would turn into
        // a huge count.
        if (clearance < 0 || terrain < 0) continue;
        const uint32_t mask = PathMask_Shift(256, static_cast<uint32_t>(clearance)) |
                              PathMask_Shift(0x1000000, static_cast<uint32_t>(terrain)) | kPathOutside;
        // Searches the filled part of the array first, so units with the same clearance and
        // terrain share one slot and do not use up the four.
        if (std::find(w.passMasks, w.passMasks + masks, mask) == w.passMasks + masks) w.passMasks[masks++] = mask;
    }
    // With no usable mobile unit, gathering points are still found by a default mask that rejects
    // bits 31, 28 and 8.
    if (masks == 0) w.passMasks[0] = 0x90000100;

    // Set before the loop because the Ai_Add functions receive only a cell number and look up its
    // point through this world.
    w.world = world;
    FieldGridHeader* grid = GridOf(world);
    // The faction number indexes the visibility bytes of a cell and must stay below 8.
    if (grid == nullptr || k >= 8) return;
    const int64_t width = grid->width, height = grid->height;
    const FieldCell* cells = FieldGrid_Cells(grid);
    ScanGrid path;
    if (PathGrid_Exists()) {
        path.cells = ActivePathGrid.cells;
        path.width = ActivePathGrid.width;
        path.count = int64_t{ActivePathGrid.width} * ActivePathGrid.height;
    }
    // The first and last rows are left out because the neighbour indices reach one row up and one
    // row down. With them gone, even the corner columns give indices inside the array, so all
    // columns can be scanned.
    for (int64_t r = 1; r + 1 < height; ++r) {
        for (int64_t c = 0; c < width; ++c) {
            const int64_t i = r * width + c;
            // The same six-cell shape as ScanGrid::Hexagon: above, above right, left, right, below
            // left and below.
            const int64_t neighbours[6] = {i - width, i - width + 1, i - 1, i + 1, i + width - 1, i + width};
            const FieldCell& cell = cells[i];
            const uint32_t v = cell.visibility[k];
            const uint32_t word = path.Word(4 * r + 1, 4 * c + 2);
            const uint32_t index = static_cast<uint32_t>(i);
            // Gathering points lie on the edge of what the faction has seen: the cell has a
            // visibility bit of 0xF9 (all but bits 1 and 2) while at least one neighbour has none.
            if ((word & kPathOutside) == 0 && (v & 0xF9) != 0) {
                bool unseen = false;
                for (int64_t n : neighbours) unseen |= (cells[n].visibility[k] & 0xF9) == 0;
                if (unseen) {
                    const uint32_t h = path.Hexagon(r, c, 3, 3) | word;
                    bool passes = false;
                    // One fitting mask is enough: the point has to be passable, centre and ring
                    // together, for at least one kind of own unit.
                    for (uint32_t m : w.passMasks) passes |= (h & m) == 0;
                    if (passes) Ai_AddGatheringPoint(index);
                }
            }
            // Staging points ask for visibility bit 4 in particular, not for any bit of 0xF9, and
            // never lie on a deposit.
            if ((v & 0x10) != 0 && (word & 0x80000100) == 0 && (cell.flags & kDepositFlags) == 0) {
                const uint32_t h = path.Hexagon(r, c, 3, 4) | word;
                // Bit 31 always rejects. Of bits 24, 25 and 28 at least one must be clear over the
                // whole ring and centre: a word with 24 and 28 set but 25 clear passes by the
                // second test, a word with all three set fails.
                if ((h & 0x81000000) == 0 || (h & 0x82000000) == 0 || (h & 0x90000000) == 0) Ai_AddStagingPoint(index);
            }
            // From here on only deposit and building sites are at stake. They need a seen cell
            // whose path word has bits 28..31 and 8..13 clear.
            if ((v & 0xF9) == 0 || (word & 0xF0003F00) != 0) continue;
            const uint32_t h34 = path.Hexagon(r, c, 3, 4);
            // As an unsigned comparison this rejects a ring in which any of the bits 28..31 is
            // set.
            if (h34 >= 0x10000000) continue;
            const uint32_t h68 = path.Hexagon(r, c, 6, 8);
            // Stricter than the test above by bits 14 and 15. Deposit sites and the full building
            // list need it, the short list does not.
            const bool open = (word & 0xF000FF00) == 0;
            if ((cell.flags & kDepositFlags) != 0) {
                if (open && h68 < 0x10000000) Ai_AddDepositSite(index);
                // A deposit cell ends here even when it was not accepted, so it can never become
                // an ordinary building site.
                continue;
            }
            bool nearDeposit = false;
            for (int64_t n : neighbours) nearDeposit |= (cells[n].flags & kDepositFlags) != 0;
            // Cells next to a deposit enter neither building list, which keeps the buildings
            // placed from those lists from being centred right beside it.
            if (nearDeposit) continue;
            // The short list takes the looser cells and serves PlaceNearHeadquarters. The full
            // list serves the guards and the buildings near an alert and also wants the wider ring
            // (6, 8) free of bits 28..30.
            Ai_AddShortBuildingSite(index);
            if (open && (h68 & 0x70000000) == 0) Ai_AddBuildingSite(index);
        }
    }
}

namespace {

WorldContext* ScanWorld() { return AiWork.world; }

bool CellPoint(uint32_t cell, int32_t* x, int32_t* y) { return AiCell_Point(ScanWorld(), cell, x, y); }

// A point of the list within `reach` (Chebyshev) of (x, y).
bool PointNear(const AiList<AiPoint>& list, int64_t x, int64_t y, int64_t reach) {
    // A point exactly at `reach` still counts as near. This thins the lists out: the first point
    // in scan order stays and later ones around it are dropped, whatever their score would have
    // been.
    for (const AiPoint& p : list) {
        if (Ai_Chebyshev(x, y, p.x, p.y) <= reach) return true;
    }
    return false;
}

}  // namespace

void Ai_AddGatheringPoint(uint32_t cell) {
    int32_t x = 0, y = 0;
    if (!CellPoint(cell, &x, &y) || PointNear(AiWork.gatheringPoints, x, y, Ki(128))) return;
    // Add would refuse the entry anyway; testing here saves the three list searches for each
    // remaining cell once the list is full.
    if (AiWork.gatheringPoints.count >= AiWork.gatheringPoints.capacity) return;
    const int64_t building = NearestOf(AiWork.ownBuildings, x, y);
    const int64_t threat = NearestOf(AiWork.enemyThreats, x, y);
    const int64_t destination = NearestDestination(x, y);
    // Adds up nearness to an own building, distance from threats and distance from places where
    // own units already go. The caps make a missing object harmless: with no threat the distance
    // is kFar and counts as Ki(144), and with no own building the first term is 0. For Ki(132) =
    // 1000 and a building 400 away, the first term is 600 x Ki(148).
    const int64_t score = std::max<int64_t>(0, Ki(132) - building) * Ki(148) + Ki(160) * std::min(threat, Ki(144)) +
                          std::min(destination, Ki(136)) * Ki(152);
    // The score is computed in 64 bits but stored in 32, so it is clamped instead of wrapping to a
    // wrong sign.
    AiWork.gatheringPoints.Add({x, y, static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX)), cell});
}

void Ai_AddStagingPoint(uint32_t cell) {
    int32_t x = 0, y = 0;
    if (!CellPoint(cell, &x, &y) || PointNear(AiWork.stagingPoints, x, y, Ki(192))) return;
    if (AiWork.stagingPoints.count >= AiWork.stagingPoints.capacity) return;
    const int64_t building = NearestOf(AiWork.ownBuildings, x, y);
    const int64_t threat = NearestOf(AiWork.enemyThreats, x, y);
    // Unlike a gathering point, a staging point gains by being near an own unit's destination.
    // With Ki(200) = 500, a destination 200 away adds 300 x Ki(216) and one 700 away adds nothing.
    // Without own units the value is far below 0 and the term drops out.
    const int64_t near = Ki(200) - NearestDestination(x, y);
    int64_t score = std::max<int64_t>(0, Ki(196) - building) * Ki(212) + Ki(224) * std::min(threat, Ki(208));
    if (near >= 0) score += near * Ki(216);
    AiWork.stagingPoints.Add({x, y, static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX)), cell});
}

void Ai_AddDepositSite(uint32_t cell) {
    WorldContext* world = ScanWorld();
    int32_t x = 0, y = 0;
    if (!AiCell_Point(world, cell, &x, &y)) return;
    for (const AiListEntry& e : AiWork.ownBuildings) {
        const ModelDefinition* d = DefinitionAt(e.runtime);
        int32_t ex = 0, ey = 0, ez = 0;
        // Keeps deposit buildings away from the exit point of own class 13 buildings. A building
        // for which no exit point can be found does not block anything.
        if (d == nullptr || Get(d, kDefClass) != 13 || !Factory_ExitPoint(RuntimeAt(e.runtime), &ex, &ey, &ez)) continue;
        const int64_t dx = int64_t{ex} - x, dy = int64_t{ey} - y;
        // Compares squares, so no root is needed: a straight-line distance of 8192 or less rejects
        // the deposit. The factors are 64-bit because squared coordinate differences do not fit in
        // 32 bits.
        if (dx * dx + dy * dy <= int64_t{8192} * 8192) return;
    }
    const uint32_t flags = FieldGrid_Cells(GridOf(world))[cell].flags;
    // A cell with both resource flags counts as 330.
    const uint32_t id = (flags & kFieldCellResource0) != 0 ? 330 : 332;
    for (const AiListEntry& e : AiWork.ownBuildings) {
        int32_t bx = 0, by = 0;
        // A deposit with an own building of the matching id within Ki(320) counts as served
        // already.
        if (e.id == id && AiRuntime_Point(e.runtime, &bx, &by) && Ai_Chebyshev(x, y, bx, by) <= Ki(320)) return;
    }
    const int64_t score = std::max<int64_t>(0, Ki(324) - NearestOf(AiWork.ownBuildings, x, y));
    const int32_t clamped = static_cast<int32_t>(std::min<int64_t>(score, INT32_MAX));
    // About a third of the service radius: Ki(320) = 3000 gives 255000 / 256 = 996.
    const int64_t merge = Ki(320) * 85 / 256;
    for (AiDepositSite& site : AiWork.depositSites) {
        int32_t sx = 0, sy = 0;
        if (site.id != id || !AiCell_Point(world, site.cell, &sx, &sy) || Ai_Chebyshev(x, y, sx, sy) > merge) continue;
        // Cells this close with the same id share one entry, which moves to the cell with the
        // higher score; on a tie the earlier cell stays. The return below applies in both cases,
        // so a weaker cell is dropped and not added as a site of its own.
        if (clamped > site.score) {
            site.cell = cell;
            site.score = clamped;
        }
        return;
    }
    AiWork.depositSites.Add({cell, id, clamped});
}

void Ai_AddBuildingSite(uint32_t cell) {
    int32_t x = 0, y = 0;
    // The list fills in scan order, and once it is full the cells of later rows are left out.
    // Testing the count first skips the search through the own buildings for them.
    if (AiWork.buildingSites.count >= AiWork.buildingSites.capacity || !CellPoint(cell, &x, &y)) return;
    if (KeepRadiusHolds(x, y)) AiWork.buildingSites.Add(cell);
}

void Ai_AddShortBuildingSite(uint32_t cell) {
    int32_t x = 0, y = 0;
    if (AiWork.shortSites.count >= AiWork.shortSites.capacity || !CellPoint(cell, &x, &y)) return;
    if (KeepRadiusHolds(x, y)) AiWork.shortSites.Add(cell);
}

// --- placement ---

namespace {

bool Passes(uint32_t flags, int32_t extra, int32_t x, int32_t y, uint32_t id, uint32_t k, WorldContext* world,
            int32_t* out = nullptr) {
    // Callers pass x first; the placement check wants y first, and the swap happens here. `flags`
    // selects the kind of check, and `out`, where given, receives the value that GuardsFor turns
    // into a number of guards.
    return ArmyPlacement_Check(flags, extra, 0, y, x, id, k, world, out);
}

// The footprint test of a placement near the headquarters: the path cells at
// the point and at the footprint radius on both axes lie inside the grid, off
// steep ground and deep water and outside the nearest ring of every static
// object.
bool FootprintFree(int32_t x, int32_t y, uint32_t id, uint32_t k) {
    const ArmyAssetRecord* asset = ArmyAsset_Find(id);
    const ArmyTreeNode* root = asset != nullptr ? Ptr32_ToPointer<ArmyTreeNode>(AssetBytes_Get32(asset, 12)) : nullptr;
    // The footprint depends on the faction's own model of the asset. If the asset, its root node
    // or that model is missing, the place counts as not free.
    const ModelDefinition* d = root != nullptr ? FactionModel_Find(k, const_cast<ArmyTreeNode*>(root)) : nullptr;
    if (d == nullptr || !PathGrid_Exists()) return false;
    const int64_t radius = Get(d, kDefFootprint);
    const int64_t offsets[5][2] = {{0, 0}, {radius, 0}, {-radius, 0}, {0, radius}, {0, -radius}};
    for (const auto& o : offsets) {
        int32_t row = 0, column = 0;
        // The sums are 64-bit and clamped, so a point near the limit of the coordinates cannot
        // wrap around to the other side of the map.
        PathGrid_CellOfPoint(static_cast<int32_t>(std::clamp<int64_t>(y + o[1], INT32_MIN, INT32_MAX)),
                             static_cast<int32_t>(std::clamp<int64_t>(x + o[0], INT32_MIN, INT32_MAX)), &row, &column);
        // The order matters: the cell may be read only after PathGrid_Contains has accepted its
        // row and column.
        if (!PathGrid_Contains(row, column) || (PathGrid_Cell(row, column)->word & 0xF0000100) != 0) return false;
    }
    return true;
}

// Creates the building, starts its construction and takes the request off.
bool Build(uint32_t id, int32_t x, int32_t y, uint32_t angle, uint32_t k, WorldContext* world) {
    uint32_t error = 0;
    Army* army = Army_Create(4, angle, y, x, k, id, world, &error);
    // On failure nothing has been changed in the faction record, so the ready entry stays and a
    // later round can try again.
    if (army == nullptr) return false;
    ModelRuntime* runtime = RuntimeAt(army->runtime);
    WorldObject* root = runtime != nullptr ? Ptr32_ToPointer<WorldObject>(runtime->root) : nullptr;
    if (runtime != nullptr) ModelRuntime_Word(runtime, 88) = 0;
    if (root != nullptr) {
        // The transforms are brought up to date before anything uses them: the effect below takes
        // its position from the root's matrix.
        ModelNode_UpdateTransforms(root);
        ModelClass_Settle(army, world);
        Effect_Create(kEffectOwnerRuntime, Ptr32_FromPointer(runtime), static_cast<uint32_t>(root->heading),
                      static_cast<uint32_t>(root->pitch), static_cast<uint32_t>(root->roll), root->matrix.m[11],
                      root->matrix.m[10], root->matrix.m[9],
                      Ptr32_ToPointer<EffectDefinition>(AssetBytes_Get32(ModelRuntime_Definition(runtime), kDefBuildEffect)),
                      world);
    }
    FactionRecord& record = Factions.records[k];
    // The stored count is capped at 64 before it serves as an index into the ready list.
    const uint32_t count = std::min(record.readyCount, 64u);
    for (uint32_t i = 0; i < count; ++i) {
        const void* asset = Ptr32_ToPointer<const void>(record.readyList[i]);
        if (asset == nullptr || AssetBytes_Get32(asset, 8) != id) continue;
        // Removes the first entry with this id and closes the gap, keeping the order. From [A, B,
        // C] without B the copy makes [A, C, C], and clearing the last slot gives [A, C, 0] with a
        // count of 2. A second entry of the same id stays for another building.
        std::copy(record.readyList + i + 1, record.readyList + count, record.readyList + i);
        record.readyList[count - 1] = 0;
        record.readyCount = count - 1;
        break;
    }
    ++record.buildingsBuilt;
    Trace("place", k, id, x, y);
    return true;
}

bool PlaceNearHeadquarters(uint32_t id, uint32_t k, WorldContext* world) {
    // This and PlaceNearBuildingAlert exclude each other: one works only while the building alert
    // timer is 0, the other only while it runs.
    if (Factions.records[k].buildingAlertTimer != 0) return false;
    int32_t hx = 0, hy = 0;
    const bool hasHeadquarters = AiRuntime_Point(AiWork.headquarters, &hx, &hy);
    int64_t best = kFar;
    int32_t bestX = 0, bestY = 0;
    for (uint32_t cell : AiWork.shortSites) {
        // Drawn before any test, so the number of draws equals the length of the list whatever the
        // tests say. Moving it below a `continue` would change the random sequence of the
        // simulation.
        const uint32_t r = RandomHook_Next() & 0xFFFF;
        int32_t x = 0, y = 0;
        if (!AiCell_Point(world, cell, &x, &y)) continue;
        // The draw adds 0..65535 to the distance, so the nearest site is favoured but not certain:
        // 20000 with a draw of 5000 beats 10000 with a draw of 40000. Without a headquarters the
        // draw alone decides.
        const int64_t distance = (hasHeadquarters ? Ai_Manhattan(x, y, hx, hy) : 0) + r;
        // The comparison comes first because it is cheap; the placement and footprint checks then
        // run only for a site that would become the new best.
        if (distance >= best || !Passes(1, 0, x, y, id, k, world) || !FootprintFree(x, y, id, k)) continue;
        best = distance;
        bestX = x;
        bestY = y;
    }
    return best != kFar && Build(id, bestX, bestY, 0, k, world);
}

bool PlaceOnDeposit(uint32_t id, uint32_t k, WorldContext* world) {
    for (const AiDepositSite& site : AiWork.depositSites) {
        int32_t x = 0, y = 0;
        // Takes the first deposit in list order that passes, not the one with the best score.
        if (site.id != id || !AiCell_Point(world, site.cell, &x, &y) || !Passes(0, 0, x, y, id, k, world)) continue;
        return Build(id, x, y, 0, k, world);
    }
    return false;
}

// The nearest site of the full list to (x, y) where kind 1 of `id` passes.
bool NearestBuildingSite(int64_t x, int64_t y, uint32_t id, uint32_t k, WorldContext* world, int32_t* sx, int32_t* sy) {
    int64_t best = kFar;
    for (uint32_t cell : AiWork.buildingSites) {
        int32_t cx = 0, cy = 0;
        if (!AiCell_Point(world, cell, &cx, &cy)) continue;
        const int64_t d = Ai_Manhattan(x, y, cx, cy);
        // On equal distances the earlier cell in the list stays. sx and sy are written only for a
        // passing cell, so they mean something only when the result is true.
        if (d >= best || !Passes(1, 0, cx, cy, id, k, world)) continue;
        best = d;
        *sx = cx;
        *sy = cy;
    }
    return best != kFar;
}

bool PlaceGuard(uint32_t depositId, uint32_t id, uint32_t k, WorldContext* world) {
    for (const AiDepositSite& site : AiWork.depositSites) {
        int32_t x = 0, y = 0, gx = 0, gy = 0;
        if (site.id != depositId || !AiCell_Point(world, site.cell, &x, &y)) continue;
        // Mind the sense of the result: 0 means that guards are wanted here and can stand close
        // enough. Any other value moves on to the next deposit.
        if (Ai_DepositNeedsGuards(site, k, world) != 0) continue;
        // Only the first such deposit is tried. If no site passes for it, the search ends and
        // Ai_PlaceRequestedBuildings goes on to its next choice.
        return NearestBuildingSite(x, y, id, k, world, &gx, &gy) && Build(id, gx, gy, 0, k, world);
    }
    return false;
}

bool PlaceNearBuildingAlert(uint32_t id, uint32_t k, WorldContext* world) {
    const FactionRecord& record = Factions.records[k];
    if (record.buildingAlertTimer == 0) return false;
    int64_t best = kFar;
    int32_t bestX = 0, bestY = 0;
    for (uint32_t cell : AiWork.buildingSites) {
        int32_t x = 0, y = 0;
        // Wants a gap of at least 8192 to every own building.
        if (!AiCell_Point(world, cell, &x, &y) || NearestOf(AiWork.ownBuildings, x, y) < 8192) continue;
        const int64_t threat = NearestOf(AiWork.enemyThreats, x, y);
        int64_t total = 0;
        // kFar here means that no threat with a position is known. Plain enemy units then stand
        // in, with a wider limit (32768 instead of 20480) but half the weight. With neither, each
        // site is skipped and nothing is placed.
        if (threat == kFar) {
            const int64_t unit = NearestOf(AiWork.enemyUnits, x, y);
            if (unit > 0x8000) continue;
            total = 2 * unit;
        } else {
            if (threat > 20480) continue;
            total = 4 * threat;
        }
        // The smallest total wins. A site 5000 from a threat and 3000 from the alert costs 4 x
        // 5000 + 3000 = 23000; one 2000 from the threat and 9000 from the alert costs 17000 and is
        // preferred.
        total += Ai_Manhattan(x, y, record.buildingAlertPlace[0], record.buildingAlertPlace[1]);
        if (total >= best || !Passes(1, 0, x, y, id, k, world)) continue;
        best = total;
        bestX = x;
        bestY = y;
    }
    return best != kFar && Build(id, bestX, bestY, 0, k, world);
}

}  // namespace

bool Ai_PlaceRequestedBuildings(uint32_t k, WorldContext* world) {
    if (k >= 8) return false;
    const uint32_t count = AiWork.requests.count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = AiWork.requests.entries[i].id;
        bool placed = false;
        if (id == 300) {
            // While a 330 is still pending, the 300 waits and later requests get their turn.
            placed = !Ai_HasPending(330) && PlaceNearHeadquarters(id, k, world);
        } else if (id == 330 || id == 332) {
            placed = PlaceOnDeposit(id, k, world);
        } else if (id == 331) {
            placed = PlaceNearHeadquarters(id, k, world);
        } else if (id == kGuardAsset) {
            // Guards go to a 330 deposit first, then to a 332 deposit, and near the headquarters
            // only when neither could be served.
            placed = PlaceGuard(330, id, k, world) || PlaceGuard(332, id, k, world) || PlaceNearHeadquarters(id, k, world);
        } else if (id >= 340) {
            // These have no fallback near the headquarters, so the request stays open until a
            // building alert is running.
            placed = PlaceNearBuildingAlert(id, k, world);
        } else if (ArmyAsset_Find(id) != nullptr) {
            placed = PlaceNearHeadquarters(id, k, world);
        }
        // Stops at the first success: one call places at most one building, and requests earlier
        // in the list go first.
        if (placed) return true;
    }
    return false;
}

// --- deposit tests ---

uint32_t Ai_ProbeGuards(const AiDepositSite& site, uint32_t k, WorldContext* world) {
    int32_t x = 0, y = 0;
    // 1 is the answer for "no guard can stand there", so a cell without a point counts as a failed
    // probe.
    if (!AiCell_Point(world, site.cell, &x, &y)) return 1;
    // Everything the trial armies change is put back when the probe ends:
    // four trial armies take far fewer than 256 free records of each pool.
    WorldSnapshot snapshot(world, 256);
    // The snapshot is declared before this list and lives until the function returns, so the trial
    // armies are destroyed while it still stands and the world is put back afterwards.
    std::vector<Army*> trials;
    uint32_t result = 1;
    for (uint32_t trial = 0; trial < kProbeTrials; ++trial) {
        int32_t gx = 0, gy = 0;
        // The search runs anew for each trial with the earlier trial guards still in the world, so
        // they can take part in the placement check.
        if (!NearestBuildingSite(x, y, kGuardAsset, k, world, &gx, &gy)) break;
        uint32_t error = 0;
        Army* army = Army_Create(1, 0, gy, gx, k, kGuardAsset, world, &error);
        if (army == nullptr) break;
        trials.push_back(army);
        int32_t ax = 0, ay = 0;
        ArmyPoint(army, &ax, &ay);
        // The army's real position is measured, not the site that was asked for. One guard
        // strictly closer than Ki(112) settles the probe with 0.
        if (Ai_Manhattan(ax, ay, x, y) < Ki(112)) {
            result = 0;
            break;
        }
    }
    for (Army* army : trials) {
        // Set before the destruction so that a trial guard, which was never really in the game,
        // leaves no remains.
        if (ModelRuntime* runtime = RuntimeAt(army->runtime); runtime != nullptr) runtime->state |= kRuntimeNoRemains;
        Army_Destroy(world, army);
    }
    return result;
}

uint32_t Ai_DepositNeedsGuards(const AiDepositSite& site, uint32_t k, WorldContext* world) {
    int32_t x = 0, y = 0, c = 0;
    if (!AiCell_Point(world, site.cell, &x, &y)) return 1;
    if (!Passes(7, static_cast<int32_t>(Ki(324)), x, y, site.id, k, world, &c) || c == 0) return 1;
    // Up to four guards are acceptable, the number that the probe tries. With Ki(112) = 1000, c =
    // 4000 needs 4 and goes on to the probe, while c = 4001 needs 5 and gives 1.
    if (Passes(4, 0, x, y, site.id, k, world) || GuardsFor(c) > 4) return 1;
    return Ai_ProbeGuards(site, k, world);
}

uint32_t Ai_DepositUsable(const AiDepositSite& site, uint32_t k, WorldContext* world) {
    int32_t x = 0, y = 0, c = 0;
    if (!AiCell_Point(world, site.cell, &x, &y)) return 1;
    if (!Passes(3, static_cast<int32_t>(Ki(324)), x, y, site.id, k, world, &c)) return 1;
    // The probe's answer is turned round here: its 0 becomes 1 and its 1 becomes 0. From five
    // guards on, the result is 0 without a probe.
    if (GuardsFor(c) < 5) return Ai_ProbeGuards(site, k, world) == 0 ? 1 : 0;
    return 0;
}

bool Ai_GuardCount(const AiDepositSite& site, uint32_t k, WorldContext* world, uint32_t* count) {
    int32_t x = 0, y = 0, c = 0;
    *count = 0;
    if (!AiCell_Point(world, site.cell, &x, &y)) return false;
    const bool kind3 = Passes(3, static_cast<int32_t>(Ki(324)), x, y, site.id, k, world, &c);
    const bool kind0 = Passes(0, 0, x, y, site.id, k, world);
    // Three outcomes: true with a count above 0 when kind 3 passes with a nonzero c but kind 0
    // does not, true with a count of 0 when the site passes otherwise, and false when both kinds
    // fail. Ai_DirectBuilder treats all three differently.
    if (kind3 && c != 0 && !kind0) {
        *count = GuardsFor(c);
        return true;
    }
    return kind3 || kind0;
}

// --- survival ---

namespace {

bool Armed(const ModelRuntime* runtime) {
    if (runtime == nullptr || runtime->attachmentCount == 0) return false;
    // With a single attachment that one is tested, with several the second one; the runtime is
    // armed if a child hangs there.
    return runtime->attachments[runtime->attachmentCount == 1 ? 0 : 1].child != 0;
}

}  // namespace

void Ai_CheckSurvival(uint32_t k, WorldContext* world) {
    static_cast<void>(world);
    if (k >= 8) return;
    bool alive = false;
    uint32_t count = 0;
    for (const AiListEntry& e : AiWork.ownBuildings) {
        if (e.runtime == 0) continue;
        // One building with an id below 340 keeps the faction alive by itself. The ids 340..379
        // only count 2 points each towards the limit below.
        if (e.id < 340) alive = true;
        if (e.id >= 340 && e.id <= 379) count += 2;
    }
    for (const AiListEntry& e : AiWork.ownUnits) count += e.runtime != 0 && Armed(RuntimeAt(e.runtime));
    // Each armed unit adds 1 point. One building of 340..379 alone gives 2 and is not enough; with
    // one armed unit it gives 3 and the faction lives on.
    alive = alive || count >= 3;
    uint32_t& word = AiFaction_AliveWord(Factions.records[k]);
    if (alive) {
        word |= 1;
        return;
    }
    // Bit 0 remembers that the faction was alive in some earlier round. Without this test a
    // faction that has not yet received its first buildings would be shut down at the start.
    if ((word & 1) == 0) return;
    // A faction that was alive and no longer is loses what it has left: all armies behind both
    // lists are deactivated.
    for (const auto* list : {&AiWork.ownBuildings, &AiWork.ownUnits}) {
        for (const AiListEntry& e : *list) {
            if (Army* army = ArmyOfRuntime(e.runtime); army != nullptr) ModelRuntime_Deactivate(nullptr, army);
        }
    }
}

// --- orders ---

namespace {

void OrderMove(Army* army, int64_t x, int64_t y) {
    // A move order takes the army out of the running attack, so it may join the next attack group.
    army->word148 &= ~kAttackGroupBit;
    army->ai = kOrderTimer;
    Army_OrderMoveTo(static_cast<int32_t>(y), static_cast<int32_t>(x), army);
    Trace("order", army->faction, ArmyPool_IndexOf(army), x, y);
}

void JoinAttackGroup(Army* army) {
    // An army already launched is not collected again. The bit is set in Ai_LaunchAttack, not
    // here, so an army whose group never starts stays available in the next round.
    if ((army->word148 & kAttackGroupBit) != 0) return;
    AiWork.attackGroup.Add(Ptr32_FromPointer(army));
}

// An army launched at a target that has left the game since (its slot freed
// or taken by another army) is free for the next attack again: otherwise it
// would stand where its target fell for the rest of the game.
void ReleaseFinishedAttack(Army* army) {
    if ((army->word148 & kAttackGroupBit) == 0) return;
    const Army* target = Ptr32_ToPointer<Army>(army->assigned);
    if (target != nullptr && target->node != 0 && target->faction != army->faction) return;
    army->word148 &= ~kAttackGroupBit;
}

// (weight x ((max(0, reach - distance) x factor + extra) >> 12).
int64_t Attraction(int64_t weight, int64_t reach, int64_t distance, int64_t factor, int64_t extra) {
    // The shift divides by 4096 before the weight is applied, so sums below 4096 count as 0. With
    // weight 2, reach 10000, distance 6000, factor 4 and extra 384: 4000 x 4 + 384 = 16384,
    // shifted 4, result 8.
    return weight * ((std::max<int64_t>(0, reach - distance) * factor + extra) >> 12);
}

}  // namespace

void Ai_DirectArmies(uint32_t k, WorldContext* world) {
    // The group is collected afresh on each call and holds plain links to armies, so
    // Ai_LaunchAttack has to use it before those armies can change.
    AiWork.attackGroup.count = 0;
    for (const AiListEntry& e : AiWork.ownUnits) {
        Army* army = ArmyOfRuntime(e.runtime);
        const ModelDefinition* definition = DefinitionAt(e.runtime);
        if (army == nullptr || definition == nullptr) continue;
        // The timer matters only while a skip bit is set; an army with none of the bits gets new
        // orders whatever its timer holds.
        if ((army->flags & kOrderSkipBits) != 0) {
            if ((army->flags & kOrderDoNotDisturb) != 0) continue;
            const int32_t timer = static_cast<int32_t>(army->ai);
            if (timer > 1) {
                army->ai = static_cast<uint32_t>(timer - 1);
                continue;
            }
            if (timer == 1) army->ai = 0;
        }
        // Must come before the orders: it clears the attack bit that would otherwise keep
        // JoinAttackGroup from taking the army.
        ReleaseFinishedAttack(army);
        const int32_t cls = Get(definition, kDefClass);
        // Class 18 builds; classes 1..3, 17 and 19 fight. Units of other classes get no orders
        // here.
        if (cls == 18) {
            Ai_DirectBuilder(army, k, world);
        } else if (cls == 17 || cls == 19 || (cls >= 1 && cls <= 3)) {
            Ai_DirectFighter(definition, army, k, world);
        }
    }
}

// Weighs three pulls against each other: g towards a gathering point, h towards an alert and a
// towards the enemy. The strongest decides between a move order and a place in the attack group.
void Ai_DirectFighter(const ModelDefinition*, Army* army, uint32_t k, WorldContext*) {
    if (k >= 8) return;
    const FactionRecord& record = Factions.records[k];
    int32_t ax = 0, ay = 0;
    ArmyPoint(army, &ax, &ay);
    int64_t g = 0;
    AiPoint* gathering = nullptr;
    for (AiPoint& p : AiWork.gatheringPoints) {
        // Measured from the army's destination, not its position, so an army on its way stays
        // drawn to the area it is heading for. The point's own score enters as the extra amount.
        const int64_t v = Attraction(army->gatherWeight, Ki(140),
                                     Ai_Manhattan(army->destination[0], army->destination[1], p.x, p.y), Ki(156), p.score);
        if (gathering == nullptr || v > g) {
            g = v;
            gathering = &p;
        }
    }
    int64_t h = 0;
    if (record.buildingAlertTimer != 0) {
        h = Attraction(army->alertWeight, Ki(204),
                       Ai_Manhattan(ax, ay, record.buildingAlertPlace[0], record.buildingAlertPlace[1]), Ki(220), 0);
    }
    if (record.unitAlertTimer != 0) {
        h = std::max(h, Attraction(army->alertWeight, Ki(204),
                                   Ai_Manhattan(ax, ay, record.unitAlertPlace[0], record.unitAlertPlace[1]), Ki(220), 0));
    }
    int64_t a = 0;
    // Enemy units are looked at only when there is no target at all, and their pull is cut to
    // three quarters.
    if (AiWork.enemyTargets.count != 0) {
        for (const AiTarget& t : AiWork.enemyTargets) {
            a = std::max(a, Attraction(army->attackWeight, Ki(268), Ai_Manhattan(ax, ay, t.x, t.y), Ki(284), 0));
        }
    } else {
        for (const AiListEntry& e : AiWork.enemyUnits) {
            int32_t ex = 0, ey = 0;
            if (!AiRuntime_Point(e.runtime, &ex, &ey)) continue;
            a = std::max(a, Attraction(army->attackWeight, Ki(268), Ai_Manhattan(ax, ay, ex, ey), Ki(284), 0) * 3 / 4);
        }
    }
    // Nothing to gather for and no alert: the army joins the attack even when no enemy is known.
    if (g == 0 && h == 0) {
        JoinAttackGroup(army);
    } else if (gathering != nullptr && g >= h && g >= a) {
        // Clearing the score makes the point less attractive to the fighters handled after this
        // one in the same round, so they spread over several points.
        gathering->score = 0;
        OrderMove(army, gathering->x, gathering->y);
    } else if (h >= a) {
        const int32_t* place = record.buildingAlertTimer != 0 ? record.buildingAlertPlace : record.unitAlertPlace;
        OrderMove(army, place[0], place[1]);
    } else {
        JoinAttackGroup(army);
    }
}

void Ai_DirectBuilder(Army* army, uint32_t k, WorldContext* world) {
    if (army == nullptr || k >= 8) return;
    if ((army->flags & kBuilderParked) != 0) {
        const uint32_t counter = ((army->flags >> 8) & 0xFF) | 1;
        army->flags = (army->flags & ~0xFF00u) | counter << 8;
        int32_t x = 0, y = 0;
        ArmyPoint(army, &x, &y);
        // Both axes are tested separately, so the reach is a square around the destination. The
        // differences are 64-bit and cannot overflow.
        if (std::llabs(int64_t{x} - army->destination[0]) <= kBuilderWakeReach &&
            std::llabs(int64_t{y} - army->destination[1]) <= kBuilderWakeReach) {
            Army_Reactivate(army);
        }
        // A parked builder gets no other order in this round, even when it has just been woken.
        return;
    }
    // The requests and deposit sites below belong to the faction they were collected for; with
    // another faction's lists the builder would be sent to the wrong places.
    if (AiKiData == nullptr || AiWork.faction != k) return;
    int32_t stepX = 0, stepY = 0;
    if (!Army_StepTowardsTarget(world, army, &stepX, &stepY)) return;
    int32_t ax = 0, ay = 0;
    ArmyPoint(army, &ax, &ay);
    if (AiWork.requests.count == 0) {
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
        // The result packs x into the low and y into the high 32 bits. Each half is cast to a
        // signed number before it is added, as the step can point in a negative direction.
        const uint64_t packed = FixedMath_PolarToXY(static_cast<uint32_t>(node->heading), kBuilderWander);
        OrderMove(army, int64_t{ax} + static_cast<int32_t>(packed), int64_t{ay} + static_cast<int32_t>(packed >> 32));
        return;
    }
    const AiDepositSite* best = nullptr;
    int64_t bestValue = 0;
    for (const AiDepositSite& site : AiWork.depositSites) {
        int32_t x = 0, y = 0;
        if (!AiCell_Point(world, site.cell, &x, &y)) continue;
        const int64_t threat = NearestOf(AiWork.enemyThreats, x, y);
        // Skips deposits with an enemy unit or threat closer than Ki(356). Without enemies both
        // distances are kFar and the site stays.
        if (std::min(threat, NearestOf(AiWork.enemyUnits, x, y)) < Ki(356)) continue;
        uint32_t guards = 0;
        if (!Ai_GuardCount(site, k, world, &guards)) continue;
        // Returns instead of trying the next site: a deposit that needs no guards can be built on
        // from where things stand, so the builder is not sent anywhere.
        if (guards == 0) return;
        // The same holds when a trial guard can stand close enough. The probe creates armies and
        // restores the world, so it comes last and only for up to four guards.
        if (guards <= 4 && Ai_ProbeGuards(site, k, world) == 0) return;
        int64_t value = int64_t{site.score} * Ki(340);
        if (threat < Ki(336)) value += Ki(352) * threat;
        // The builder itself is left out of the search. With Ki(328) = 1000 and another own unit
        // 400 away, own is -600, and subtracting Ki(344) x -600 adds 600 x Ki(344) to the value.
        const int64_t own = NearestOf(AiWork.ownUnits, x, y, true, Ptr32_FromPointer(RuntimeAt(army->runtime))) - Ki(328);
        if (own < 0) value -= Ki(344) * own;
        const int64_t reach = Ki(332) - Ai_Manhattan(x, y, ax, ay);
        if (reach >= 0) value += Ki(348) * reach;
        if (site.id == 330) value *= 2;
        // The more buildings of this kind exist, the less another is worth: 900 stays 900 with
        // none built and becomes 2700 / 6 = 450 with three.
        value = value * 3 / (3 + Ai_BuiltCount(site.id));
        // The best value starts at 0, so a site worth 0 or less is never chosen and the builder
        // then keeps its present order.
        if (value > bestValue) {
            bestValue = value;
            best = &site;
        }
    }
    int32_t x = 0, y = 0;
    if (best != nullptr && AiCell_Point(world, best->cell, &x, &y)) OrderMove(army, x, y);
}

namespace {

constexpr uint32_t kPadClass = 22;
constexpr uint32_t kPadSlots = 120;      // 13 words: the aircraft design of each slot
constexpr uint32_t kPadSlotCount = 13;
// Three words per design, 12 bytes apart: the designs use 184..195, 196..207 and 208..219, which
// ends right where the pending bytes begin.
constexpr uint32_t kPadOrders = 184;     // per aircraft design k: target x, y, approach heading
constexpr uint32_t kPadPending = 220;    // per aircraft design k: launches pending (a byte)
constexpr uint32_t kFirstAircraft = 240;  // the designs 240, 242 and 244

// The faction's pads send their aircraft along with an attack: a pad with no
// mission pending gets one launch for every aircraft of each design in its
// slots (as the pad command of a player gives them), at the attacked army's
// place, approached along the line from the pad to it.
void SendPadsAlong(const Army* target, uint32_t k) {
    int32_t tx = 0, ty = 0;
    ArmyPoint(target, &tx, &ty);
    // Pads are found by their class, whatever their design's id: in the own
    // buildings' list and in the own units'.
    std::vector<AiListEntry> own(AiWork.ownBuildings.begin(), AiWork.ownBuildings.end());
    own.insert(own.end(), AiWork.ownUnits.begin(), AiWork.ownUnits.end());
    for (const AiListEntry& e : own) {
        ModelRuntime* pad = RuntimeAt(e.runtime);
        const ModelDefinition* definition = DefinitionAt(e.runtime);
        int32_t px = 0, py = 0;
        if (pad == nullptr || definition == nullptr || Get(definition, kDefClass) != static_cast<int32_t>(kPadClass) ||
            !AiRuntime_Point(e.runtime, &px, &py)) {
            continue;
        }
        uint8_t* pending = reinterpret_cast<uint8_t*>(pad) + kPadPending;
        // One pending launch of any design holds back the whole pad, so orders not yet carried out
        // are not overwritten.
        if ((pending[0] | pending[1] | pending[2]) != 0) continue;
        uint32_t counts[3] = {};
        for (uint32_t slot = 0; slot < kPadSlotCount; ++slot) {
            const int32_t design = ModelRuntime_Word(pad, kPadSlots + 4 * slot);
            // Index a stands for design 240 + 2a. Slots holding 240, 240 and 244 give the counts
            // {2, 0, 1}; other designs are not counted.
            for (uint32_t a = 0; a < 3; ++a) counts[a] += design == static_cast<int32_t>(kFirstAircraft + 2 * a) ? 1 : 0;
        }
        if (counts[0] + counts[1] + counts[2] == 0) continue;
        // Taken in 64 bits and clamped because the angle function accepts 32-bit values, which the
        // difference of two coordinates can exceed.
        const int64_t dx = std::clamp<int64_t>(int64_t{tx} - px, INT32_MIN, INT32_MAX);
        const int64_t dy = std::clamp<int64_t>(int64_t{ty} - py, INT32_MIN, INT32_MAX);
        const uint32_t heading =
            static_cast<uint32_t>(FixedMath_Atan2(static_cast<int32_t>(dy), static_cast<int32_t>(dx))) & 0xFFFF;
        for (uint32_t a = 0; a < 3; ++a) {
            if (counts[a] == 0) continue;
            // At most 13 slots are counted, so the number fits in the byte.
            pending[a] = static_cast<uint8_t>(counts[a]);
            ModelRuntime_Word(pad, kPadOrders + 12 * a) = tx;
            ModelRuntime_Word(pad, kPadOrders + 12 * a + 4) = ty;
            ModelRuntime_Word(pad, kPadOrders + 12 * a + 8) = static_cast<int32_t>(heading);
        }
        Trace("mission", k, ArmyPool_IndexOf(Ptr32_ToPointer<Army>(pad->army)), tx, ty);
    }
}

}  // namespace

void Ai_LaunchAttack() {
    const AiList<uint32_t>& group = AiWork.attackGroup;
    // A single army does not attack alone; it is collected again in a later round.
    if (group.count < 2) return;
    int64_t health = 0;
    for (uint32_t link : group) health += Army_HealthFraction(Ptr32_ToPointer<Army>(link)) >> 4;
    // The sum must reach 512. Armies that contribute 256 each attack in pairs, while with 200 each
    // it takes three (600).
    if (health <= 511) return;
    // The lists hold links that may have gone stale since they were collected. Before a runtime is
    // read, its address must lie in the pool and on the start of a record; after that its
    // definition, root, army and node must all still be there.
    auto valid = [](uint32_t runtime) -> Army* {
        if (ModelRuntimePoolBase == nullptr || runtime == 0) return nullptr;
        const uintptr_t base = reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
        const uintptr_t at = reinterpret_cast<uintptr_t>(Ptr32_ToPointer<void>(runtime));
        if (at < base || at >= base + uint64_t{kModelRuntimePoolCount} * sizeof(ModelRuntime) ||
            (at - base) % sizeof(ModelRuntime) != 0) {
            return nullptr;
        }
        const ModelRuntime* r = RuntimeAt(runtime);
        Army* army = Ptr32_ToPointer<Army>(r->army);
        if (r->definition == 0 || r->root == 0 || army == nullptr || army->node == 0) return nullptr;
        return army;
    };
    Army* target = nullptr;
    int32_t bestPriority = std::numeric_limits<int32_t>::min();
    auto consider = [&](uint32_t runtime) {
        Army* army = valid(runtime);
        if (army == nullptr) return;
        const int32_t priority = TargetClassPriority_Of(static_cast<uint32_t>(Get(DefinitionAt(runtime), kDefClass)));
        // With >= the last of several equal candidates wins: priorities 3, 5, 5 choose the third.
        if (priority >= bestPriority) {
            bestPriority = priority;
            target = army;
        }
    };
    if (AiWork.enemyTargets.count != 0) {
        for (const AiTarget& t : AiWork.enemyTargets) consider(t.runtime);
    } else {
        // Without enemy targets, the first 256 enemy units stand in for them.
        for (uint32_t i = 0; i < std::min<uint32_t>(AiWork.enemyUnits.count, 256); ++i) {
            consider(AiWork.enemyUnits.entries[i].runtime);
        }
    }
    if (target == nullptr) return;
    for (uint32_t link : group) {
        Army* army = Ptr32_ToPointer<Army>(link);
        // The attack sets off a chase towards the target. A goal kept from
        // the army's last move order (the factory's send-off, a gathering
        // move) or a path request made in the last ticks lets the chase be
        // skipped, which would leave the army standing with a target out of
        // its sight and reach for good: it then drives to the target's place.
        army->flags &= ~kArmyKeepGoal;
        Army_AttackTarget(target, army);
        // No chase was started, so the army is sent to the target's present position by a plain
        // move order.
        if ((army->flags & kArmyChase) == 0) {
            int32_t tx = 0, ty = 0;
            ArmyPoint(target, &tx, &ty);
            Army_OrderMoveTo(ty, tx, army);
        }
        army->ai = kOrderTimer;
        army->mode |= kArmyModeChanged;
        army->gen = 32;
        // Cleared a second time because the move order just above may have left a goal to keep.
        army->flags &= ~kArmyKeepGoal;
        // The bit and the assigned target belong together: the bit keeps the army out of new
        // groups, and ReleaseFinishedAttack reads the target to decide when to clear it.
        army->word148 |= kAttackGroupBit;
        army->assigned = Ptr32_FromPointer(target);
        Trace("attack", army->faction, ArmyPool_IndexOf(army), ArmyPool_IndexOf(target));
    }
    // Runs once per attack, after all armies have their orders; the pads aim at the same target.
    SendPadsAlong(target, AiWork.faction);
}
