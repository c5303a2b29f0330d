// The icon file parser and the window icon (see window_icon.h). The file is
// outside input: every offset and size is checked in 64-bit arithmetic
// against the file before a byte of it is read.
#include "platform/window_icon.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/files.h"
#include "core/log.h"
#include "os/files.h"

// Turns the icon file's bytes into ARGB images and gives them to SDL as the window's icon.
// applyIcon loads the bytes, IconFile_Parse passes the entries that are not PNG to decodeBitmap,
// and the pick and alternate functions then work on indices into the resulting vector. The primary
// image becomes the surface for SDL_SetWindowIcon, and the other sizes must be attached to it
// before that call. No state is kept between calls.
static constexpr const char* kIconFileName = "qorvane.ico";
static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Builds the value low byte first, so neither the host's byte order nor the pointer's alignment
// matters: bytes 0x34 0x12 give 0x1234. The caller must have checked that the bytes exist.
static uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more would
// be shifted into the sign bit.
static uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Decodes one bitmap entry of `size` bytes; false when it is broken.
static bool decodeBitmap(const uint8_t* data, uint64_t size, IconImage* image) {
    // The header fields read below end at byte 35 and the shortest accepted header has 40 bytes,
    // so this one test covers all the fixed reads.
    if (size <= 39) return false;
    uint32_t headerSize = read32(data);
    int32_t width = static_cast<int32_t>(read32(data + 4));
    int32_t storedHeight = static_cast<int32_t>(read32(data + 8));
    uint32_t bits = read16(data + 14);
    uint32_t compression = read32(data + 16);
    uint32_t coloursUsed = read32(data + 32);
    if (headerSize <= 39 || headerSize > size) return false;
    // The lower limits also refuse negative values, which matters for the height because the rows
    // are read bottom-up below. The upper limits cap an image at 1024 x 1024 pixels.
    if (width < 1 || width > 1024 || storedHeight < 1 || storedHeight > 2048 || compression != 0) return false;
    // The stored height counts the colour rows and the mask rows together, so 64 means a 32-row
    // image. A stored height of 1 would halve to zero and is kept as 1.
    int32_t height = storedHeight == 1 ? 1 : storedHeight / 2;

    uint64_t paletteCount = 0;
    if (bits == 1 || bits == 4 || bits == 8) {
        // Zero colours used stands for the full palette of the depth: 16 entries at 4 bits. The
        // limit of 256 matches the palette array below. At 24 and 32 bits the count stays 0 and
        // the pixels start right after the header.
        paletteCount = coloursUsed != 0 ? coloursUsed : 1u << bits;
        if (paletteCount > 256) return false;
    } else if (bits != 24 && bits != 32) {
        return false;
    }
    uint64_t colourStart = headerSize + paletteCount * 4;
    // Rows are padded to whole 4-byte units: 17 pixels at 24 bits are 408 bits, which round up to
    // 13 units or 52 bytes.
    uint64_t rowBytes = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    uint64_t colourEnd = colourStart + rowBytes * static_cast<uint64_t>(height);
    // With this check passed, the palette and colour reads below stay inside the entry. The mask
    // is not covered and gets its own check later.
    if (colourEnd > size) return false;

    uint32_t palette[256] = {};
    for (uint64_t i = 0; i < paletteCount; ++i) {
        const uint8_t* entry = data + headerSize + i * 4;
        // Entries are stored blue, green, red and a fourth byte that is ignored; the colour is
        // made opaque here.
        palette[i] = 0xFF000000u | static_cast<uint32_t>(entry[2]) << 16 | static_cast<uint32_t>(entry[1]) << 8 | entry[0];
    }
    image->width = width;
    image->height = height;
    image->bitsPerPixel = static_cast<int32_t>(bits);
    image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // The last stored row is the top of the picture, so output row 0 reads stored row height -
        // 1.
        const uint8_t* row = data + colourStart + static_cast<uint64_t>(height - 1 - y) * rowBytes;
        uint32_t* out = image->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 32) {
                const uint8_t* p = row + static_cast<size_t>(x) * 4;
                out[x] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                         static_cast<uint32_t>(p[1]) << 8 | p[0];
                if (p[3] != 0) anyAlpha = true;
            } else if (bits == 24) {
                const uint8_t* p = row + static_cast<size_t>(x) * 3;
                out[x] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            } else {
                uint64_t bit = static_cast<uint64_t>(x) * bits;
                uint32_t byte = row[bit / 8];
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 gives
                // bit 12, so byte 1 with shift 0, the low half; x = 2 gives shift 4, the high
                // half.
                uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A file may declare fewer palette entries than the depth can index; an index past
                // them becomes opaque black.
                out[x] = index < paletteCount ? palette[index] : 0xFF000000u;
            }
        }
    }
    // One nonzero alpha byte is enough to trust the alpha channel, and the mask is then ignored.
    // If all are zero the channel is unused, and keeping it would make the whole image invisible,
    // so the mask decides as for the other depths.
    if (bits == 32 && anyAlpha) return true;

    uint64_t maskRowBytes = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
    // The mask has one bit per pixel in rows padded like the colour rows: 48 pixels take 8 bytes.
    // An entry cut off before the end of its mask is still accepted and becomes fully opaque.
    bool maskFits = colourEnd + maskRowBytes * static_cast<uint64_t>(height) <= size;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = maskFits ? data + colourEnd + static_cast<uint64_t>(height - 1 - y) * maskRowBytes : nullptr;
        uint32_t* out = image->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            bool transparent = row != nullptr && ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
            out[x] = (out[x] & 0x00FFFFFFu) | (transparent ? 0u : 0xFF000000u);
        }
    }
    return true;
}

// Fails only on a bad file header or a directory that does not fit. A broken or PNG entry is
// counted and skipped, so true can come with an empty image list, which the caller has to test
// for.
bool IconFile_Parse(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images, IconParseCounters* counters) {
    *counters = {};
    images->clear();
    uint64_t fileSize = bytes.size();
    if (fileSize <= 5) return false;
    const uint8_t* file = bytes.data();
    uint32_t count = read16(file + 4);
    if (read16(file) != 0 || read16(file + 2) != 1 || count == 0) return false;
    // The directory is 6 bytes plus 16 for each entry, so two entries need at least 38 bytes.
    if (fileSize < 6 + 16 * static_cast<uint64_t>(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = file + 6 + 16 * static_cast<size_t>(i);
        uint64_t size = read32(entry + 8);
        uint64_t offset = read32(entry + 12);
        // offset + size in 64 bits: an entry must lie wholly inside the file.
        if (offset + size > fileSize || size <= 7) {
            ++counters->broken;
            continue;
        }
        const uint8_t* data = file + offset;
        // Entries under 8 bytes were refused above, so the comparison cannot read past the entry.
        if (memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
            ++counters->png;
            continue;
        }
        IconImage image{};
        if (!decodeBitmap(data, size, &image)) {
            ++counters->broken;
            continue;
        }
        images->push_back(std::move(image));
    }
    return true;
}

// Goes through the list once, keeping the best so far. Sides of 16, 48 and 32 pick 48 over 16
// because it reaches 32, then 32 over 48 because it is smaller. An empty list also gives 0, so the
// caller must rule that out before indexing.
size_t IconImages_PickPrimary(const std::vector<IconImage>& images) {
    size_t best = 0;
    for (size_t i = 1; i < images.size(); ++i) {
        const IconImage& a = images[i];
        const IconImage& b = images[best];
        if (a.width == b.width && a.height == b.height) {
            // Between images of the same size the deeper one wins, and the earlier one stays on a
            // tie.
            if (a.bitsPerPixel > b.bitsPerPixel) best = i;
            continue;
        }
        int32_t sideA = std::max(a.width, a.height), sideB = std::max(b.width, b.height);
        // Different shapes with the same larger side, such as 32x16 and 32x32, are not ranked; the
        // earlier one stays.
        if (sideA == sideB) continue;
        bool wins;
        if (sideA >= 32 && sideB >= 32) {
            wins = sideA < sideB;
        } else if (sideA < 32 && sideB < 32) {
            wins = sideA > sideB;
        } else {
            // One side reaches 32 and the other does not: the one that does wins, whichever came
            // first.
            wins = sideA >= 32;
        }
        if (wins) best = i;
    }
    return best;
}

std::vector<size_t> IconImages_Alternates(const std::vector<IconImage>& images, size_t primary) {
    std::vector<size_t> chosen;
    if (primary >= images.size()) return chosen;
    const IconImage& main = images[primary];
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        // Skips the primary itself and also its copies in other depths.
        if (image.width == main.width && image.height == main.height) continue;
        auto same = std::find_if(chosen.begin(), chosen.end(), [&](size_t k) {
            return images[k].width == image.width && images[k].height == image.height;
        });
        if (same == chosen.end()) {
            chosen.push_back(i);
        } else if (image.bitsPerPixel > images[*same].bitsPerPixel) {
            *same = i;
        }
    }
    // Equal areas such as 16x32 and 32x16 keep the order in which their sizes were first met.
    std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
        return static_cast<int64_t>(images[a].width) * images[a].height <
               static_cast<int64_t>(images[b].width) * images[b].height;
    });
    return chosen;
}

SDL_Surface* IconImage_ToSurface(const IconImage& image) {
    // The pixel count is checked because the row copies below rely on it. The caller owns the
    // returned surface and must destroy it.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateSurface(image.width, image.height, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    for (int32_t y = 0; y < image.height; ++y) {
        // Copies row by row because the surface's pitch may be larger than width * 4.
        memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * static_cast<size_t>(surface->pitch),
               image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width),
               static_cast<size_t>(image.width) * 4);
    }
    return surface;
}

// The file through the file slots once they are installed; before that (the
// window is made before the file services start) through SDL, with the path
// matched without regard to case as the slots would: the game directory came
// from a case-insensitive file system, so "Qorvane.ICO" is found as well.
std::vector<uint8_t> IconFile_Load(const std::string& path) {
    std::string latin1;
    bool engineForm = OsText_Utf8ToLatin1(path, &latin1);
    if (engineForm && FileHook_Open != nullptr) {
        std::u16string wide(latin1.begin(), latin1.end());
        // Where char is signed, the byte 0xE9 widens to 0xFFE9; the mask brings it back to 0x00E9.
        for (char16_t& unit : wide) unit = static_cast<char16_t>(unit & 0xFF);
        std::optional<std::vector<uint8_t>> bytes = FileSystem_ReadWholeFile(wide.c_str());
        return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
    }
    std::string native;
    // A path that does not convert to Latin-1, or has no native form, goes to SDL unchanged.
    if (!engineForm || !OsFile_NativePath(latin1.c_str(), &native)) native = path;
    size_t size = 0;
    void* data = SDL_LoadFile(native.c_str(), &size);
    if (data == nullptr) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    SDL_free(data);
    return bytes;
}

static void applyIcon(SDL_Window* window) {
    std::string path;
    std::vector<uint8_t> bytes;
    if (const char* base = SDL_GetBasePath(); base != nullptr) {
        path = std::string(base) + kIconFileName;
        bytes = IconFile_Load(path);
    }
    if (bytes.empty()) {
        // The second try uses the bare name, which is looked up from the current directory. An
        // empty file counts as missing in both tries.
        path = kIconFileName;
        bytes = IconFile_Load(path);
    }
    if (bytes.empty()) {
        Log_Write("window icon: no %s in the game directory, default icon", kIconFileName);
        return;
    }
    std::vector<IconImage> images;
    IconParseCounters counters{};
    if (!IconFile_Parse(bytes, &images, &counters)) {
        Log_Write("window icon: %s is no icon file, default icon", path.c_str());
        return;
    }
    if (images.empty()) {
        Log_Write("window icon: %s has no usable image (%d PNG, %d broken), default icon", path.c_str(), counters.png,
                  counters.broken);
        return;
    }
    size_t primary = IconImages_PickPrimary(images);
    SDL_Surface* surface = IconImage_ToSurface(images[primary]);
    if (surface == nullptr) {
        Log_Write("window icon: no surface (%s), default icon", SDL_GetError());
        return;
    }
    std::string sizes;
    for (size_t index : IconImages_Alternates(images, primary)) {
        SDL_Surface* alternate = IconImage_ToSurface(images[index]);
        if (alternate == nullptr) continue;
        bool added = SDL_AddSurfaceAlternateImage(surface, alternate);
        // SDL holds its own reference to an added alternate, so ours is dropped whether or not the
        // call succeeded.
        SDL_DestroySurface(alternate);
        // GCC 12 reports an overlapping copy inside the standard library's
        // insertion of a literal in front of a temporary string; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        if (added) sizes += " " + std::to_string(images[index].width) + "x" + std::to_string(images[index].height);
#pragma GCC diagnostic pop
    }
    if (!SDL_SetWindowIcon(window, surface)) {
        Log_Write("window icon: SDL_SetWindowIcon failed (%s), default icon", SDL_GetError());
    } else {
        const IconImage& main = images[primary];
        Log_Write("window icon: %s, %dx%d %d-bit, alternate sizes:%s%s", path.c_str(), main.width, main.height,
                  main.bitsPerPixel, sizes.empty() ? " none" : sizes.c_str(),
                  counters.png != 0 || counters.broken != 0 ? " (some images skipped)" : "");
    }
    SDL_DestroySurface(surface);
}

void WindowIcon_Apply(SDL_Window* window) {
    // Only running out of memory is caught here, so that a missing icon does not stop the start of
    // the program.
    try {
        applyIcon(window);
    } catch (const std::bad_alloc&) {
        Log_Write("window icon: out of memory, default icon");
    }
}
