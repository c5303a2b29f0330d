// Stand-ins: no custom-map project is ever active, so no file is served from
// one; and the project check accepts every non-empty project file without
// reading it (see CustomMap_CheckCached).
#include "custommaps/standins.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "core/files.h"
#include "custommaps/catalog.h"
#include "custommaps/check.h"
#include "os/files.h"

bool CustomMap_ServeFile(const char16_t*, const void**, uint32_t*) { return false; }

bool CustomMap_PathOfRow(uint32_t, char16_t*, uint32_t) { return false; }

// Stand-in of the project check: a non-empty maps\<name>.qvmap passes with
// the name as its default title and a zero level record; an empty or missing
// one fails with "empty project". Kept per key while the file's size and
// write time stay the same, as the check cache keeps its records.
CustomMapCheck& CustomMap_CheckCached(const std::string& name) {
    static std::map<std::string, CustomMapCheck> cache;
    CustomMapCheck& check = cache[CustomMap_LowerName(name)];
    std::u16string engine = std::u16string(DataRootPath) + u"\\maps\\" + std::u16string(name.begin(), name.end()) +
                            u".qvmap";
    std::string bytes(kFilePathUnits, '\0'), native;
    std::error_code ec;
    uint64_t size = 0, time = 0;
    if (FileSystem_PathToBytes(engine.c_str(), bytes.data(), kFilePathUnits) &&
        OsFile_NativePath(bytes.c_str(), &native)) {
        size = std::filesystem::file_size(native, ec);
        if (!ec) time = static_cast<uint64_t>(std::filesystem::last_write_time(native, ec).time_since_epoch().count());
    }
    if (ec) size = time = 0;
    if (check.ok && check.fileSize == size && check.writeTime == time) return check;
    check = CustomMapCheck{};
    check.fileSize = size;
    check.writeTime = time;
    check.ok = size > 0;
    if (!check.ok) {
        check.error = "empty project";
        return check;
    }
    std::vector<char16_t>& title = check.texts.slots[0].title;
    title.push_back(0x8001);
    title.insert(title.end(), name.begin(), name.end());
    title.push_back(0);
    return check;
}
