// Custom-map activation and serving: the active project and its files, the
// serving lookup, activation by name, level path and session start, the
// release, the check whether a finished game's level can be loaded again,
// and the names and paths of custom maps.
//
// Nothing of a project is written to disk: its files live in memory while it
// is active. Only the main thread activates, releases and serves, and only
// between loads, so served bytes stay valid while the loader copies them.
#include "custommaps/activation.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "custommaps/catalog.h"
#include "custommaps/check.h"
#include "data/package.h"
#include "net/commands.h"

namespace {

// The limit on a served path, in units without the ending 0; it also sizes the key buffer in
// CustomMap_ServeFile.
constexpr uint32_t kServePathUnits = 1024;

// Owns the bytes that CustomMap_ServeFile hands out, so replacing or resetting it ends the life of
// each pointer given out before.
std::unique_ptr<ActiveCustomMap> active;

char16_t lowered(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }
// Folds towards "\", while the file keys of a project use "/"; the two forms must not be mixed in
// one comparison.
char16_t folded(char16_t unit) { return unit == u'/' ? u'\\' : lowered(unit); }

// Tests whether path begins with text. Only path is folded, so text must already be lowercase and
// use "\". A path shorter than text stops at its own 0 unit, which differs from the text unit
// there, so nothing past its end is read.
bool matches(const char16_t* path, const char16_t* text) {
    for (uint32_t i = 0; text[i] != 0; ++i) {
        if (folded(path[i]) != text[i]) return false;
    }
    return true;
}

// A path that cannot be turned into a native one, or a file system error, counts as a missing
// file; the error_code overload keeps exists from throwing.
bool fileExists(const std::u16string& engine) {
    std::string native;
    std::error_code ec;
    return CustomMap_NativePath(engine, &native) && std::filesystem::exists(native, ec);
}

}  // namespace

const ActiveCustomMap* CustomMap_ActiveProject() { return active.get(); }

bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* size) {
    if (active == nullptr || path == nullptr) return false;
    char key[kServePathUnits];
    uint32_t n = 0;
    for (; path[n] != 0; ++n) {
        // The length test comes before the write to key, so a path of exactly 1024 units still
        // fits and one more unit is refused. Units above 0x7F are refused because the narrowing to
        // char would lose their high bits.
        if (n == kServePathUnits || path[n] > 0x7F) return false;
        // Gives the spelling the files are stored under: "Maps\Foo.LEV" becomes "maps/foo.lev".
        const char16_t unit = path[n] == u'\\' ? u'/' : lowered(path[n]);
        key[n] = static_cast<char>(unit);
    }
    // The key has no ending 0, so its length must travel with it in the view.
    const auto found = active->files.find(std::string_view(key, n));
    if (found == active->files.end()) return false;
    *data = found->second.data();
    *size = static_cast<uint32_t>(found->second.size());
    return true;
}

void CustomMap_ReleaseProject() {
    if (active == nullptr) return;
    Log_Write("custom map \"%s\": project files released", active->key.c_str());
    active.reset();
}

// Stats the file, keeps the active project if it is the same one, and otherwise checks the file
// and builds a new project from the content that the check returns. Each failure leaves no project
// active.
bool CustomMap_Activate(const std::string& name) {
    const std::string key = CustomMap_LowerName(name);
    OsFileIdentity identity;
    if (!CustomMap_StatProjectFile(name, &identity)) {
        CustomMap_ReleaseProject();
        CustomMap_ForgetCheck(name);
        Log_Write("custom map \"%s\" cannot be loaded: %s.qvmap missing", name.c_str(), name.c_str());
        return false;
    }
    // The identity is compared as well as the key, so a project saved again under the same name is
    // read anew. When both match, the pointers already served stay valid.
    if (active != nullptr && active->key == key && active->identity == identity) return true;
    // Releasing before the check means that a failed check cannot leave the former map's files
    // being served.
    CustomMap_ReleaseProject();
    CustomMapCheck check;
    check.fileSize = identity.size;
    check.writeTime = static_cast<uint64_t>(identity.modifiedNs);
    CustomMapContent content;
    CustomMap_CheckProject(name, check, identity, &content);
    // Stored before the result is looked at, so a failed check is remembered along with its error
    // text.
    CustomMap_StoreCheck(name, check, identity);
    if (!check.ok) {
        Log_Write("custom map \"%s\" cannot be loaded: %s", name.c_str(), check.error.c_str());
        return false;
    }
    auto project = std::make_unique<ActiveCustomMap>();
    project->key = key;
    project->identity = identity;
    project->files = std::move(content.files);
    // The level and the field grid go in after the project's own files, so they replace a file
    // stored under the same key.
    project->files["maps/" + key + ".lev"] = std::move(content.level);
    project->files[content.fieldKey] = std::move(content.fieldGrid);
    Log_Write("custom map \"%s\": %s project, %u files served (field grid %s)", name.c_str(),
              content.isZip ? "ZIP" : "legacy PCK", static_cast<uint32_t>(project->files.size()),
              content.fieldKey.c_str());
    // Set last, when the project is complete.
    active = std::move(project);
    return true;
}

// False means that the path named a custom map which could not be activated; releasing for another
// path counts as success.
bool CustomMap_ActivateByPath(const char16_t* path) {
    std::string name;
    if (path != nullptr && CustomMap_NameFromPath(path, &name)) return CustomMap_Activate(name);
    CustomMap_ReleaseProject();
    return true;
}

// Looser than CustomMap_ActivateByPath: whatever follows the first "." is ignored, so the row form
// "maps\foo." activates foo as well.
bool CustomMap_ActivateForLevel(const char16_t* path) {
    std::string name;
    if (!NetMode_Networked() && path != nullptr && CustomMap_HasMapsPrefix(path) &&
        CustomMap_ReadNameField(path + 5, ".", &name)) {
        return CustomMap_Activate(name);
    }
    CustomMap_ReleaseProject();
    return true;
}

// Asks without activating anything: a custom map is judged by its cached check, another level by
// whether a package or a loose file has it.
bool CustomMap_CanLoadAgain(const char16_t* path) {
    std::string name;
    if (CustomMap_NameFromPath(path, &name)) {
        const CustomMapCheck& check = CustomMap_CheckCached(name);
        if (check.ok) return true;
        Log_Write("custom map \"%s\" cannot be loaded again: %s", name.c_str(), check.error.c_str());
        return false;
    }
    // A path the package loader refuses (absolute, or climbing out of the
    // game folder) is never worth loading again.
    if (!Package_PathLeavesGameFolder(path)) {
        char16_t copy[kFilePathUnits];
        uint32_t n = 0;
        for (; n < kFilePathUnits - 1 && path[n] != 0; ++n) copy[n] = path[n];
        copy[n] = 0;
        FileHandle package = 0;
        if (Package_FindEntry(copy, &package) != nullptr) return true;
        // Without a data root CustomMap_DataRootPath returns the path unchanged, and the next test
        // covers that case.
        if (DataRootPath[0] != 0 && fileExists(CustomMap_DataRootPath(copy))) return true;
        if (fileExists(copy)) return true;
    }
    Log_Write("level \"%ls\" cannot be loaded again: not found", path);
    return false;
}

bool CustomMap_HasMapsPrefix(const char16_t* path) { return path != nullptr && matches(path, u"maps\\"); }

bool CustomMap_ReadNameField(const char16_t* units, const char* stops, std::string* name) {
    const std::string_view stop(stops);
    uint32_t n = 0;
    // Reads up to one unit more than a name may have, so a name that is too long gets a count
    // above the limit and is refused instead of being cut to a valid one.
    while (n < kCustomMapNameUnits + 1 && units[n] != 0 &&
           !(units[n] < 128 && stop.find(static_cast<char>(units[n])) != std::string_view::npos)) {
        ++n;
    }
    if (!CustomMap_IsValidName(units, n)) return false;
    name->assign(units, units + n);
    return true;
}

bool CustomMap_NameFromPath(const char16_t* path, std::string* name) {
    std::string read;
    if (path == nullptr || !CustomMap_HasMapsPrefix(path) || !CustomMap_ReadNameField(path + 5, ".\\/", &read)) {
        return false;
    }
    // A valid name is plain ASCII with one char per unit, so its size is also the number of units
    // to step over.
    const char16_t* tail = path + 5 + read.size();
    // tail[4] is read only after ".lev" matched, so it lies at most on the ending 0; "foo.lev2"
    // fails here.
    if (!matches(tail, u".lev") || tail[4] != 0) return false;
    *name = read;
    return true;
}

bool CustomMap_BuildPath(char16_t* out, uint32_t capacity, const std::string& name) {
    const std::string text = "maps\\" + name + ".";
    // The added 1 is the ending 0: "maps\abc." has 9 units and needs a capacity of 10.
    if (out == nullptr || text.size() + 1 > capacity) return false;
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[text.size()] = 0;
    return true;
}

bool CustomMap_CanonicalPath(char16_t* out, uint32_t capacity, const char16_t* path) {
    std::string name;
    return path != nullptr && CustomMap_HasMapsPrefix(path) && CustomMap_ReadNameField(path + 5, ".", &name) &&
           CustomMap_BuildPath(out, capacity, name);
}

// The previous list is searched too, because a row address taken before the latest scan still
// belongs to a living entry there.
bool CustomMap_PathOfRow(uint32_t row, char16_t* out, uint32_t capacity) {
    for (const std::vector<CustomMapEntry*>* list : {&CustomMap_CurrentList(), &CustomMap_PreviousList()}) {
        for (const CustomMapEntry* entry : *list) {
            if (Ptr32_FromPointer(entry->row) == row) return CustomMap_BuildPath(out, capacity, entry->name);
        }
    }
    return false;
}
