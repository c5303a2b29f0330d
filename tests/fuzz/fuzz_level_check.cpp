// Fuzz target of the strict level and field-grid checks. An input starts
// with a mode byte:
// - even: patches on a valid level and field grid pair (59 x 59): records of
//   five bytes, a 24-bit position (bit 23 picks the field grid, the rest is
//   taken modulo the image's size) and a 16-bit value written there; a final
//   odd byte cuts the image it names by up to 255 bytes;
// - odd: the rest is a level checked on its own against a grid whose sides
//   come from its first two bytes, and a field grid checked with the valid
//   level.
// Every check must end with a result and a terminated message that matches it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "custommaps/level_check.h"
#include "tests/custommaps/custom_map_support.h"

namespace {

struct Pair {
    Bytes level, field;
};

const Pair& ValidPair() {
    static const Pair pair = [] {
        LevelFileSpec level = CustomMapLevel_ValidSpec();
        level.conditions[1] = LevelScript_Expression({0, 253, 252});
        return Pair{LevelFile_Write(level), FieldFile_Build(CustomMapField_ValidSpec())};
    }();
    return pair;
}

void Check(bool ok, const char* message) {
    const size_t length = strnlen(message, 256);
    if (length == 256 || ok != (length == 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        const Pair& p = ValidPair();
        Bytes raw = {1};
        raw.insert(raw.end(), p.level.begin(), p.level.end());
        // Patches: the prefix size, the field grid's path offset, a cell's height.
        const Bytes patches = {0, 220, 0x00, 0x00, 0x00, 0x09, 176, 0x00, 0x00, 0x02, 0x08, 0x48, 0x02, 0x80, 0x00, 0x02};
        const std::vector<Bytes> seeds = {{0}, patches, raw};
        for (size_t i = 0; i < seeds.size(); ++i) {
            Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    char message[256];
    if ((data[0] & 1) == 0) {
        Pair p = ValidPair();
        size_t i = 1;
        for (; i + 5 <= size; i += 5) {
            const uint32_t position = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
            Bytes& image = (position & 0x800000) != 0 ? p.field : p.level;
            const size_t at = (position & 0x7FFFFF) % (image.size() - 1);
            image[at] = data[i + 3];
            image[at + 1] = data[i + 4];
        }
        if (i < size) {
            Bytes& image = (data[i] & 1) != 0 ? p.field : p.level;
            image.resize(image.size() - data[i] / 2);
        }
        Check(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), p.field.data(), p.field.size(), message,
                                           sizeof message),
              message);
        return 0;
    }
    // The rest in a block of exactly its size, so a read past it is found.
    std::vector<uint8_t> rest(data + 1, data + size);
    const uint32_t width = size > 2 ? data[1] : 59, height = size > 2 ? data[2] : 59;
    message[0] = 'x';
    const bool ok = LevelCheck_ValidateLevel(rest.data(), rest.size(), width, height, message, sizeof message);
    if (!ok) Check(ok, message);
    const Pair& p = ValidPair();
    Check(LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), rest.data(), rest.size(), message,
                                       sizeof message),
          message);
    return 0;
}
