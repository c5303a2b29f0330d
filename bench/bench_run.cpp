// BenchRun: the checks around one run of a benchmark body, the slot tables
// it keeps and puts back, and the search of the program's static data for
// links into a destroyed arena (named from the program file's own symbol
// table, so that file-local and function-local statics are named too).
#include "bench/bench_run.h"

#include <SDL3/SDL.h>
#include <cxxabi.h>
#include <dirent.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "audio/mixer.h"
#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/dllimports.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/worker_pool.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/rom_asset.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "net/udp_transport.h"
#include "platform/input.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/raster.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_region.h"
#include "terrain/field_shading.h"
#include "terrain/path_grid.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/window_graphics.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// The slot tables, hooks and screen records the benchmarks fill (directly or
// through the engine's installers); a run keeps them on entry and puts them
// back when it ends. The in-game page tick's loop state is kept too: the
// program resets it when a game starts, a benchmark session does not, and its
// generator is a random word that may read as a link into the arena.
struct KeptRange {
    void* address;
    size_t bytes;
};
#define KEEP(x) KeptRange{&(x), sizeof(x)}
const KeptRange kKept[] = {
    KEEP(ArenaHooks),          KEEP(FileHook_List),       KEEP(FileHook_MakeDirectory), KEEP(FileHook_Delete),
    KEEP(FileHook_Tell),       KEEP(FileHook_Seek),       KEEP(FileHook_Size),          KEEP(FileHook_Write),
    KEEP(FileHook_Read),       KEEP(FileHook_Close),      KEEP(FileHook_Open),          KEEP(DataRoot),
    KEEP(GraphicsAssetSlots),  KEEP(GraphicsDriverSlots), KEEP(Draw2dSlots),            KEEP(Draw2dMode),
    KEEP(SessionHooks),        KEEP(TickSteps),           KEEP(TickStep),               KEEP(FactionServiceSlots),
    KEEP(StartupHooks),        KEEP(UiNeighbourSlots),    KEEP(NetTransportSlots),      KEEP(NetTransportKindCount),
    KEEP(SoundDriverTable),    KEEP(CursorHook_SelectShape), KEEP(PointerHook_NextEvent), KEEP(TimerHook_Add),
    KEEP(TimerHook_Remove),    KEEP(WindowHook_PumpEvents), KEEP(InputHook_ReadKey),    KEEP(PresentHook),
    KEEP(PresentGuard),        KEEP(TerrainHook_RunningWorld), KEEP(RandomHook_Next),   KEEP(ModelClassHookTable),
    KEEP(InGameCommandTable),  KEEP(PlayerSelectionBlockTable), KEEP(PackageMountTable), KEEP(ScreenSurface),
    KEEP(ScreenWidth),         KEEP(ScreenHeight),        KEEP(ScreenPitch),            KEEP(ColourRamp),
    KEEP(DepthBuffer),         KEEP(DepthBufferEntries),  KEEP(DepthPitch),             KEEP(DepthEpoch),
    KEEP(FontSlot),            KEEP(TextDrawState),       KEEP(UiWindowGraphics),       KEEP(RichTextRuntimeBuffer),
    KEEP(ErrorHook_Report),    KEEP(ErrorHook_Fatal),     KEEP(MouseState),             KEEP(Factions),
    KEEP(RandomPrimaryState),  KEEP(RandomSecondaryState), KEEP(RasterPacketCount),     KEEP(UiWindowClassGraphics),
    KEEP(ViewState),           KEEP(FieldRegionClaimList), KEEP(InGameTick),
};
#undef KEEP

// Static data that holds numbers or dead entries, not links, though its
// words may fall in the arena's range: the blend and affine weight tables
// (16-bit weights in pairs), the low-memory pools' bitmaps, and the energy
// step's consumer list (refilled from its start by every step; the engine
// keeps it file-local), and the technology tree's per-level values (health
// and speed maxima of the designs, and two bit sets of technologies), the
// model list's kept band masks (bit sets of 32 bands) and asset keys
// (compared, never followed) of the last game's slots, and the battle
// scenario's generator state (a random word).
const char* const kNotLinks[] = {
    "BlendWeightTables",
    "AffineWeightTables",
    "(anonymous namespace)::Pools",
    "(anonymous namespace)::consumers",
    "TechTreeLevels",
    "(anonymous namespace)::models",
    "(anonymous namespace)::battleNumbers",
    "(anonymous namespace)::fontInkCache",
};

// Subsystems that must not be running between two runs, in words.
std::string RunningSubsystems() {
    std::string found;
    auto note = [&found](bool running, const char* what) {
        if (!running) return;
        if (!found.empty()) found += ", ";
        found += what;
    };
    note(MemoryArena_Exists(), "the arena");
    note(SdlAudio_HasMixer(), "the mixer");
    note(SDL_WasInit(0) != 0, "SDL");
    note(UiStartCount != 0, "the UI");
    note(UiTopPage != kUiNone, "an open page");
    note(PathGrid_Exists(), "a path grid");
    note(Settings_Block() != nullptr, "the settings block");
    note(InGamePageRoot != nullptr, "a game session");
    note(RenderPacketPool != nullptr, "the render packet pool");
    note(ModelRuntimePoolBase != nullptr, "the model runtime pool");
    note(ArmyPool != nullptr, "an army pool");
    note(RomAssetTable != nullptr, "the ROM asset table");
    note(LoadedModuleCount != 0, "loaded modules");
    return found;
}

uint32_t CountEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    uint32_t n = 0;
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return n;
}

// The process as the first run found it.
struct Baseline {
    bool taken = false;
    uint32_t files = 0;
    uint32_t threads = 0;
};
Baseline baseline;

// --- names of static data, from the program file's symbol table ---

struct Symbol {
    uintptr_t start, end;
    std::string name;
};

const std::vector<Symbol>& ProgramSymbols() {
    static std::vector<Symbol> symbols = [] {
        std::vector<Symbol> out;
        std::ifstream file("/proc/self/exe", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.size() < sizeof(Elf64_Ehdr)) return out;
        Elf64_Ehdr header;
        memcpy(&header, bytes.data(), sizeof header);
        if (header.e_shoff == 0 || header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) return out;
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
        for (const Elf64_Shdr& section : sections) {
            if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
            const Elf64_Shdr& strings = sections[section.sh_link];
            if (section.sh_offset + section.sh_size > bytes.size() || strings.sh_offset + strings.sh_size > bytes.size()) continue;
            for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                memcpy(&symbol, bytes.data() + section.sh_offset + at, sizeof symbol);
                if (ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT || symbol.st_size == 0 || symbol.st_name >= strings.sh_size) continue;
                const char* raw = bytes.data() + strings.sh_offset + symbol.st_name;
                int status = 0;
                char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
                out.push_back({symbol.st_value, symbol.st_value + symbol.st_size, status == 0 ? demangled : raw});
                free(demangled);
            }
        }
        return out;
    }();
    return symbols;
}

std::string NameOf(uintptr_t address) {
    for (const Symbol& symbol : ProgramSymbols()) {
        if (address >= symbol.start && address < symbol.end) {
            return symbol.name + "+" + std::to_string(address - symbol.start);
        }
    }
    char text[32];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(address));
    return text;
}

// --- links into a destroyed arena ---

struct Segment {
    uintptr_t start, end;
};

std::vector<Segment> WritableSegments() {
    std::vector<Segment> segments;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            auto* list = static_cast<std::vector<Segment>*>(out);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0) {
                    list->push_back({info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz});
                }
            }
            return 1;  // the first entry is the program itself
        },
        &segments);
    return segments;
}

// The program's static data as it was when a run began, word by word, one
// list per writable segment. The copy and the comparison read the
// sanitizer's red zones between globals, so they run uninstrumented and read
// through volatile words (a plain copy would be a checked memcpy).
using DataWords = std::vector<std::vector<uint32_t>>;

uintptr_t FirstWord(const Segment& segment) { return (segment.start + 3) & ~uintptr_t{3}; }

[[gnu::no_sanitize_address]] DataWords TakeDataWords() {
    const std::vector<Segment> segments = WritableSegments();
    DataWords words(segments.size());
    for (size_t s = 0; s < segments.size(); ++s) {
        const uintptr_t start = FirstWord(segments[s]);
        words[s].resize((segments[s].end - start) / 4);
        for (size_t i = 0; i < words[s].size(); ++i) words[s][i] = *reinterpret_cast<const volatile uint32_t*>(start + 4 * i);
    }
    return words;
}

// Addresses of words (4-byte links and 8-byte pointers) that the run changed
// and that now hold a value in [low, high): numbers that merely fall in the
// range (a float's 1.0, a fixed-point one) were there before and do not
// count. An aligned pair whose upper half is 0x7F00-0x7FFF is a pointer into
// the shared libraries or a stack (a resolved import, say), not two links:
// its lower half is not read as one.
[[gnu::no_sanitize_address]] std::vector<uintptr_t> ChangedInto(const DataWords& before, uintptr_t low, uintptr_t high) {
    const std::vector<Segment> segments = WritableSegments();
    std::vector<uintptr_t> found;
    for (size_t s = 0; s < segments.size() && s < before.size(); ++s) {
        const uintptr_t start = FirstWord(segments[s]);
        const std::vector<uint32_t>& words = before[s];
        for (size_t i = 0; i < words.size(); ++i) {
            const uintptr_t at = start + 4 * i;
            const uint32_t link = *reinterpret_cast<const volatile uint32_t*>(at);
            bool changed = link != words[i];
            uint32_t upper = 0;
            if (at % 8 == 0 && i + 1 < words.size()) {
                upper = *reinterpret_cast<const volatile uint32_t*>(at + 4);
                changed = changed || upper != words[i + 1];
            }
            if (upper >= 0x7F00 && upper <= 0x7FFF) {
                ++i;  // the pair is one pointer above the low memory
                continue;
            }
            const uint64_t pointer = link | uint64_t{upper} << 32;
            if (changed && ((link >= low && link < high) || (pointer >= low && pointer < high))) found.push_back(at);
        }
    }
    return found;
}

std::string DanglingLinks(const DataWords& before, uintptr_t low, uintptr_t high) {
    std::set<std::string> names;
    for (uintptr_t at : ChangedInto(before, low, high)) {
        std::string name = NameOf(at);
        name = name.substr(0, name.rfind('+'));
        bool link = true;
        for (const char* numbers : kNotLinks) link = link && name != numbers;
        if (link) names.insert(name);
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

uint32_t BenchProcess_OpenFiles() { return CountEntries("/proc/self/fd"); }
uint32_t BenchProcess_Threads() { return CountEntries("/proc/self/task"); }

BenchRun::BenchRun(benchmark::State& state, Arena arena) : state_(state) {
    if (!baseline.taken) {
        baseline = {true, BenchProcess_OpenFiles(), BenchProcess_Threads()};
        ProgramSymbols();  // read once, before any run's figures are taken
    }
    std::string left = RunningSubsystems();
    const uint32_t files = BenchProcess_OpenFiles();
    if (files > baseline.files) left += (left.empty() ? "" : ", ") + std::to_string(files - baseline.files) + " open files";
    if (!left.empty()) {
        ok_ = false;
        Fail("left running by an earlier benchmark: " + left);
        return;
    }
    for (const KeptRange& range : kKept) {
        const auto* bytes = static_cast<const uint8_t*>(range.address);
        kept_.emplace_back(bytes, bytes + range.bytes);
    }
    if (arena != kNoArena) {
        data_ = TakeDataWords();
        MemoryArena_Create();
        ownsArena_ = true;
        wholeArena_ = arena == kWithArena;
        freeAtStart_ = ArenaHooks.TotalFree();
    }
}

BenchRun::~BenchRun() {
    if (!ok_) return;
    if (ownsArena_) {
        const uint32_t free = ArenaHooks.TotalFree();
        if (wholeArena_ && free != freeAtStart_) {
            Fail("the arena: " + std::to_string(freeAtStart_ - free) + " bytes still allocated at the end");
        }
        // Blocks start past the first header: its own address (where the
        // pool starts, and 2^28, fixed-point one, for an arena at 0x10000000)
        // is nobody's link.
        const uintptr_t header = reinterpret_cast<uintptr_t>(MemoryArena_FirstHeader());
        MemoryArena_Destroy();
        for (size_t i = 0; i < std::size(kKept); ++i) memcpy(kKept[i].address, kept_[i].data(), kKept[i].bytes);
        const std::string links = DanglingLinks(data_, header + sizeof(ArenaBlockHeader), header + kArenaReserveBytes);
        if (!links.empty()) Fail("still pointing into the destroyed arena: " + links);
    } else {
        for (size_t i = 0; i < std::size(kKept); ++i) memcpy(kKept[i].address, kept_[i].data(), kKept[i].bytes);
    }
    // The drawing workers a run started (any packet list drawn on more than
    // one core) end with the run, as they do with the display.
    WorkerPool_Stop();
    const std::string running = RunningSubsystems();
    if (!running.empty()) Fail("left running: " + running);
    const uint32_t files = BenchProcess_OpenFiles();
    if (files > baseline.files) Fail(std::to_string(files - baseline.files) + " files or sockets left open");
    if (state_.threads() == 1 && BenchProcess_Threads() > baseline.threads) {
        Fail(std::to_string(BenchProcess_Threads() - baseline.threads) + " threads left running");
    }
}

void BenchRun::Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    state_.SkipWithError(what.c_str());
}
