// The terrain editor's work per pointer move, on the packed ground-unit level
// (a 139 x 139 field, 1,024 units), against one 60 Hz frame (16.7 ms):
//   - a rectangle drag across the whole field: every move unmarks the old
//     rectangle and marks the new one row by row (up to 278 run commands,
//     run at once through the selection handlers of a local game; the marks
//     stop at 4,096 cells), the corner alternating between the far corner
//     and the cell before it;
//   - the place-mode cursor query: a trial army of a design made, checked
//     and taken away again with everything it touched put back;
// each beside the same moves with empty senders (a network game's full
// queue takes nothing), or for the cursor the delete-mode query, which
// makes no army. Run on one core (taskset -c 7).
#include <benchmark/benchmark.h>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/sim/sim_harness.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

struct PackSession : BenchSession {
    PackSession()
        : BenchSession("bench-editor", [](const std::string& dir) {
              return SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), BenchPack_Field(),
                                              TechFile_Write());
          }) {}
};

struct Point {
    int32_t y, x;
};
Point CellPoint(int32_t row, int32_t column) {
    Point p{};
    InGamePage_CellToWorld(column << 12, row << 12, &p.x, &p.y);
    return p;
}

// Editor mode for the run: the flag the edit and placement commands ask
// for; the state and the senders' mode put back afterwards.
struct EditorScope {
    uint32_t flags = GameFlagWord;
    EditorScope() {
        TerrainEditor_ResetState();
        GameFlagWord |= kGameFlagTerrainEditor;
    }
    ~EditorScope() {
        GameFlagWord = flags;
        NetModeFlags = 0;
        NetCommandQueue_ResetInGame();
        TerrainEditor_ResetState();
    }
};

// Range 0: 0 local (the handlers run), 1 empty senders.
void BM_EditorRectangleDragMove(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    PackSession session;
    EditorScope editor;
    if (!session.ok) return run.Fail("the session did not start");
    UiNode* view = reinterpret_cast<UiNode*>(Session_World());
    TerrainEditorState.tool = 0;
    TerrainEditorState.heightSubTool = 3;
    const Point anchor = CellPoint(0, 0), corners[2] = {CellPoint(138, 138), CellPoint(137, 137)};
    TerrainEditorInput_PrimaryPress(1000, anchor.y, anchor.x, 0x7FFFFFFF, 0, view);
    const bool empty = state.range(0) == 1;
    NetModeFlags = empty ? 1 : 0;
    uint32_t move = 0;
    std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
        const Point& corner = corners[move++ & 1];
        TerrainEditorInput_PrimaryDrag(1000, corner.y, corner.x, 0x7FFFFFFF, 0, view);
        if (empty) NetCommandQueue_ResetInGame();
    });
    const PlayerSelectionBlock* block = SelectionBlock_Of(Session_World()->localPlayer);
    if (!empty && (block == nullptr || block->markedCount != 4096)) run.Fail("the drag did not mark 4,096 cells");
    BenchPercentiles p = BenchTimes_Percentiles(ms);
    BenchTimes_ReportFrame(state, p);
    state.SetLabel(empty ? "empty senders" : "local game, handlers run");
}
BENCHMARK(BM_EditorRectangleDragMove)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

// Range 0: 0 the place-mode query (a trial army), 1 the delete-mode query.
void BM_EditorPlaceCursorQuery(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    PackSession session;
    EditorScope editor;
    if (!session.ok) return run.Fail("the session did not start");
    UiNode* view = reinterpret_cast<UiNode*>(Session_World());
    TerrainEditorState.tool = 3;
    TerrainEditorState.unitMode = state.range(0) == 0 ? 0 : 1;
    TerrainEditorState.unitDesign = 1;
    const Point points[2] = {CellPoint(30, 30), CellPoint(31, 33)};
    uint32_t move = 0, cursor = 0;
    std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
        const Point& p = points[move++ & 1];
        cursor = TerrainEditorInput_CursorForPointer(1000, p.y, p.x, 0x7FFFFFFF, 0, view);
    });
    if (state.range(0) == 0 && cursor != 23) run.Fail("the design does not fit where the cursor was asked");
    BenchPercentiles p = BenchTimes_Percentiles(ms);
    BenchTimes_ReportFrame(state, p);
    state.SetLabel(state.range(0) == 0 ? "place mode, trial army" : "delete mode, no army");
}
BENCHMARK(BM_EditorPlaceCursorQuery)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
