// Map-project container: the ZIP form through libzip on a memory source, the
// older PCK form, the manifest and the import of edited ground textures.
//
// ZIP entries are taken from the central directory: names raw (no code-page
// conversion), sizes from the entry statistics, stored or deflated only and
// never encrypted. Extraction reads exactly the declared size into a buffer
// of that size, then demands the end of the stream and libzip's CRC check.
#include "formats/map_project.h"

#include <cstring>
#include <memory>

#include <zip.h>
#include <zlib.h>

#include "formats/file_io.h"
#include "formats/images.h"
#include "formats/pck_archive.h"

using qorvane::FormatError;

namespace {

// Turns the bytes of a map project into a map from normalised path to contents, and a list of
// files back into a ZIP. The leading bytes select the ZIP or PCK reader; both fill the same
// MapProject, whose isZip flag then decides which manifest is looked up and how strictly it is
// parsed. The texture import needs both the loaded project and its parsed manifest, so those steps
// come first. Readers, lookups and the writer share one path normaliser, so their keys agree.
constexpr uint64_t kManifestMaxBytes = 512 * 1024;

// Charges one entry's size to the project's budgets before it is extracted.
void ChargeBudget(uint64_t& total, uint64_t size) {
    // The total never passes its limit, so the subtraction cannot wrap, and a huge declared size
    // is never added. With 60 MiB used, an entry of 4 MiB is accepted and one byte more is
    // refused.
    if (size > kMapProjectMaxEntryBytes || size > kMapProjectMaxTotalBytes - total) {
        throw FormatError("map project exceeds the decoded asset size limit");
    }
    total += size;
}

// Drops an archive without writing it: the normal end for the reader, and the cleanup for a
// half-built archive when the writer throws.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// Gives up one reference; libzip frees the source when the last one goes.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Extracts exactly `out.size()` bytes; false when the stream is shorter or
// longer than that, damaged, or fails its CRC check.
bool ExtractExactly(zip_t* archive, zip_uint64_t index, ByteVector& out) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) return false;
    uint64_t done = 0;
    while (done < out.size()) {
        // One call may deliver less than asked, so the loop goes on from `done`. Zero means that
        // the stream ended before the declared size, a negative value a read error. An empty entry
        // skips the loop but still passes through the end check below.
        zip_int64_t n = zip_fread(file.get(), out.data() + done, out.size() - done);
        if (n <= 0) return false;
        done += static_cast<uint64_t>(n);
    }
    // The end of the stream is where libzip checks the CRC and the size.
    uint8_t extra;
    if (zip_fread(file.get(), &extra, 1) != 0) return false;
    // Released first so that the deleter cannot close the file a second time.
    return zip_fclose(file.release()) == 0;
}

// Takes each entry through metadata checks, path validation, budget and extraction in that order.
// One bad entry rejects the whole project, so a partly filled one is never returned.
MapProject ReadZipForm(const ByteVector& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 makes libzip borrow the buffer, so `bytes` must outlive the archive, which is
    // discarded when this function ends.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) throw FormatError("invalid map project ZIP");
    zip_error_init(&error);
    zip_t* raw = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (raw == nullptr) {
        // Only a successful open hands the source to the archive; after a failure it still has to
        // be freed here.
        zip_source_free(source);
        throw FormatError("invalid map project ZIP");
    }
    std::unique_ptr<zip_t, ZipCloser> archive(raw);

    zip_int64_t count = zip_get_num_entries(raw, 0);
    if (count < 0) throw FormatError("invalid map project ZIP");
    if (count > kMapProjectMaxEntries) throw FormatError("too many project ZIP entries");

    MapProject project;
    project.isZip = true;
    uint64_t budget = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        constexpr zip_uint64_t kNeeded =
            ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        // The call can succeed with fields absent, so the valid mask is tested before any of them
        // is used.
        if (zip_stat_index(raw, i, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & kNeeded) != kNeeded || st.name == nullptr) {
            throw FormatError("invalid project ZIP entry");
        }
        size_t nameLength = std::strlen(st.name);
        if (nameLength < 1 || nameLength > 1024) throw FormatError("invalid project ZIP entry");
        const char* name = zip_get_name(raw, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || std::strlen(name) != nameLength) throw FormatError("invalid project ZIP filename");

        std::string_view entryName(name, nameLength);
        bool directory = entryName.back() == '/' || entryName.back() == '\\';
        // A trailing separator marks a folder and is cut once, because validation refuses an empty
        // last component: "textures/" passes as "textures", "textures//" fails. The folder's name
        // is checked, but it takes no slot and no budget.
        if (directory) entryName.remove_suffix(1);
        std::string path = MapProject_ValidateAssetPath(entryName);
        if (directory) continue;

        if ((st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) ||
            st.encryption_method != ZIP_EM_NONE) {
            throw FormatError("unsupported compression or encryption in project ZIP");
        }
        // Charged before the resize below, so a size beyond the limits never reaches the
        // allocation.
        ChargeBudget(budget, st.size);
        auto [slot, added] = project.entries.emplace(path, ByteVector());
        if (!added) throw FormatError("duplicate project ZIP path");
        slot->second.resize(st.size);
        if (!ExtractExactly(raw, static_cast<zip_uint64_t>(i), slot->second)) {
            throw FormatError("invalid or damaged project ZIP entry: " + path);
        }
    }
    return project;
}

// Fills the same MapProject from a PCK archive. Entries are charged by their unpacked size before
// decoding, and paths that become equal after normalisation are refused, although the PCK index
// itself would keep the first.
MapProject ReadLegacyForm(ByteVector bytes) {
    PckArchiveView view = PckArchive_Parse(std::move(bytes), "map project");
    if (view.entries.size() > kMapProjectMaxEntries) throw FormatError("too many legacy project entries");
    MapProject project;
    project.isZip = false;
    uint64_t budget = 0;
    for (const PckEntry& entry : view.entries) {
        ChargeBudget(budget, entry.unpackedSize);
        std::string path = MapProject_ValidateAssetPath(entry.path);
        if (project.entries.count(path) != 0) throw FormatError("duplicate legacy project path");
        ByteVector data = PckArchive_DecodeEntry(view, entry);
        project.entries.emplace(std::move(path), std::move(data));
    }
    return project;
}

// The result is a view into the same text. Line feeds are not stripped, as the callers have
// already split at them.
std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces %XX by the byte it names and copies everything else, broken escapes included: "%41"
// becomes "A", while "%4" and "%zz" stay as they are.
std::string PercentDecode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t j = 0; j < value.size();) {
        if (value[j] == '%' && j + 2 < value.size() && HexDigit(value[j + 1]) >= 0 && HexDigit(value[j + 2]) >= 0) {
            int byte = HexDigit(value[j + 1]) * 16 + HexDigit(value[j + 2]);
            // The manifest parser looks for raw NUL bytes before decoding, so an encoded one has
            // to be caught here.
            if (byte == 0) throw FormatError("NUL in project manifest value");
            out.push_back(static_cast<char>(byte));
            j += 3;
        } else {
            out.push_back(value[j]);
            ++j;
        }
    }
    return out;
}

}  // namespace

uint32_t Crc32_Compute(BinaryView bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = bytes.data;
    uint64_t left = bytes.size;
    while (left > 0) {
        // zlib takes the length as a uInt, so long input is fed in pieces of at most 1 GiB; the
        // running CRC carries over from piece to piece.
        uInt chunk = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// Unifies separators and ASCII case first, so the checks see the form that is returned:
// "Textures\Terrain\A.TGA" gives "textures/terrain/a.tga". Normalising a result again changes
// nothing.
std::string MapProject_ValidateAssetPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (out.empty() || out.size() > 1024) throw FormatError("invalid map project asset path");
    for (char c : out) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // would count as control bytes.
        if (c == ':' || static_cast<uint8_t>(c) < 0x20) throw FormatError("invalid map project asset path");
    }
    size_t start = 0;
    for (;;) {
        size_t end = out.find('/', start);
        std::string_view part = std::string_view(out).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading, trailing or doubled slash yields an empty part, so an absolute path such as
        // "/a" fails here too.
        if (part.empty() || part == "." || part == "..") throw FormatError("invalid map project path component");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

MapProject MapProject_ReadArchive(ByteVector bytes) {
    if (bytes.size() > kMapProjectMaxFileBytes) throw FormatError("map project exceeds 32 MiB");
    // 03 04 begins a local file header, 05 06 the end record that opens an archive without
    // entries. Anything else goes to the PCK parser, which checks its own magic.
    bool zip = bytes.size() > 3 && bytes[0] == 0x50 && bytes[1] == 0x4B &&
               ((bytes[2] == 0x03 && bytes[3] == 0x04) || (bytes[2] == 0x05 && bytes[3] == 0x06));
    if (zip) return ReadZipForm(bytes);
    return ReadLegacyForm(std::move(bytes));
}

MapProject MapProject_LoadFile(const std::filesystem::path& path) {
    if (std::filesystem::file_size(path) > kMapProjectMaxFileBytes) throw FormatError("map project exceeds 32 MiB");
    return MapProject_ReadArchive(File_ReadAll(path));
}

const ByteVector& MapProject_FindEntry(const MapProject& project, std::string_view path) {
    // The query is normalised like the stored keys, so case and separator style do not matter. A
    // malformed path throws the validator's error, not the missing-entry one.
    auto it = project.entries.find(MapProject_ValidateAssetPath(path));
    if (it == project.entries.end()) throw FormatError("missing map project entry: " + std::string(path));
    return it->second;
}

// The first line must identify the format; the later ones are key=value pairs. The ZIP form
// rejects NUL bytes and lines without an equals sign, while the older form ends at its first NUL
// and skips such lines. `lineEnd` becomes npos at the last line, so a final newline is not needed.
MapProjectManifest MapProject_ParseManifest(const MapProject& project) {
    const ByteVector& bytes = MapProject_FindEntry(project, project.isZip ? "map.ini" : "editor/project.txt");
    if (bytes.empty() || bytes.size() > kManifestMaxBytes) throw FormatError("invalid map project manifest size");
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        if (project.isZip) throw FormatError("NUL in map.ini");
        text = text.substr(0, nul);
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    size_t lineEnd = text.find('\n');
    std::string_view first = Trim(text.substr(0, lineEnd));
    bool known = project.isZip ? first == "[map]"
                               : (first == "QORVANE_MAP_EDITOR_PROJECT_V1" || first == "QORVANE_MAP_EDITOR_PROJECT_V2" ||
                                  first == "QORVANE_MAP_EDITOR_PROJECT_V3");
    if (!known) throw FormatError("unsupported map project manifest");

    MapProjectManifest manifest;
    while (lineEnd != std::string_view::npos) {
        size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        std::string_view line = text.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        // Values of the older form are not trimmed, so a CRLF ending would otherwise leave a
        // carriage return in them.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (project.isZip) throw FormatError("invalid map.ini line");
            continue;
        }
        std::string_view key = Trim(line.substr(0, equals));
        if (key.empty()) throw FormatError("empty or duplicate map project key");
        std::string_view value = line.substr(equals + 1);
        if (project.isZip) value = Trim(value);
        // Decoding follows trimming, so encoded blanks survive: in the ZIP form "title = %20x"
        // gives " x". Only the first equals sign splits the line, so a value may contain others.
        std::string decoded = PercentDecode(value);
        if (!manifest.emplace(std::string(key), std::move(decoded)).second) {
            throw FormatError("empty or duplicate map project key");
        }
    }
    if (project.isZip) {
        auto it = manifest.find("format");
        if (it == manifest.end() || it->second != "1") throw FormatError("unsupported map.ini format version");
    }
    return manifest;
}

std::string MapProject_TerrainTexturePath(uint32_t slot) {
    if (slot >= kMapProjectTextureSlots) throw FormatError("invalid terrain texture slot");
    return std::string("textures/terrain/") + static_cast<char>('a' + slot) + ".tga";
}

// A slot is skipped when it has no texture or when the decimal checksum in the manifest equals
// that of the TGA. A texture with no recorded checksum is always imported.
std::map<uint32_t, ByteVector> MapProject_ImportTerrainTextures(const MapProject& project,
                                                                const MapProjectManifest& manifest) {
    std::map<uint32_t, ByteVector> textures;
    if (!project.isZip) return textures;
    for (uint32_t slot = 0; slot < kMapProjectTextureSlots; ++slot) {
        std::string path = MapProject_TerrainTexturePath(slot);
        auto entry = project.entries.find(path);
        if (entry == project.entries.end()) continue;
        const ByteVector& tga = entry->second;
        auto crc = manifest.find("terrain_crc." + std::to_string(slot));
        if (crc != manifest.end()) {
            const std::string& digits = crc->second;
            if (digits.empty()) throw FormatError("invalid terrain texture checksum in map.ini");
            uint64_t value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') throw FormatError("invalid terrain texture checksum in map.ini");
                value = value * 10 + static_cast<uint64_t>(c - '0');
                // Tested after each digit, so the value is at most 0xFFFFFFFF before the next
                // multiplication and cannot overflow 64 bits, however long the text is.
                if (value > 0xFFFFFFFFull) throw FormatError("invalid terrain texture checksum in map.ini");
            }
            if (value == Crc32_Compute(BinaryView_Of(tga))) continue;
        }
        BinaryView view = BinaryView_Of(tga);
        // A TGA header takes 18 bytes, with width and height at 12 and 14. The length is tested
        // first because those reads need the bytes; a picture of another size is refused before it
        // is decoded.
        if (tga.size() < 18 || BinaryView_ReadU16(view, 12) != 256 || BinaryView_ReadU16(view, 14) != 256) {
            throw FormatError("editable ground texture must be 256x256: " + path);
        }
        textures.emplace(slot, Gfx_Encode(Tga_Decode(view)));
    }
    return textures;
}

// An archive without entries: the end-of-central-directory record alone.
static const uint8_t kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};

// Applies the reader's limits and path rules, closes the archive into memory and reads the
// finished bytes back. The disk is touched last, so an earlier failure leaves an existing file as
// it was.
void MapProject_WriteArchive(const std::filesystem::path& path, const std::vector<MapProjectFile>& files) {
    if (files.size() > kMapProjectMaxEntries) throw FormatError("too many map project files");

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> target(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!target) throw FormatError("could not initialize map project ZIP");
    // From here there are two references: the archive uses up one, and `target` keeps the source
    // readable after zip_close.
    zip_source_keep(target.get());  // the archive releases its reference on close
    zip_error_init(&error);
    zip_t* raw = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (raw == nullptr) {
        zip_source_free(target.get());  // the reference kept for the archive
        throw FormatError("could not initialize map project ZIP");
    }
    std::unique_ptr<zip_t, ZipCloser> archive(raw);

    std::map<std::string, bool> written;
    uint64_t budget = 0;
    for (const MapProjectFile& file : files) {
        std::string normalized = MapProject_ValidateAssetPath(file.path);
        if (!written.emplace(normalized, true).second) throw FormatError("duplicate project ZIP path: " + normalized);
        ChargeBudget(budget, file.bytes.size());
        // Borrows the bytes, which are read when zip_close compresses them, so `files` must stay
        // unchanged until then.
        zip_source_t* data = zip_source_buffer(raw, file.bytes.data(), file.bytes.size(), 0);
        if (data == nullptr) throw FormatError("could not add map project entry: " + normalized);
        zip_int64_t index = zip_file_add(raw, normalized.c_str(), data, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // The archive owns the data source only once zip_file_add has succeeded.
            zip_source_free(data);
            throw FormatError("could not add map project entry: " + normalized);
        }
        if (zip_set_file_compression(raw, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
            throw FormatError("could not add map project entry: " + normalized);
        }
    }
    if (zip_close(raw) != 0) throw FormatError("could not finalize map project ZIP");
    // A successful zip_close has freed the archive, so the deleter must be disarmed. After a
    // failed close the archive still exists and the deleter discards it.
    archive.release();

    ByteVector bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.get(), &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
        throw FormatError("could not finalize map project ZIP");
    }
    if (st.size > kMapProjectMaxFileBytes) throw FormatError("map project ZIP exceeds 32 MiB");
    if (st.size == 0) {
        // libzip removes an archive without entries; write its end record.
        bytes.assign(kEmptyZip, kEmptyZip + sizeof kEmptyZip);
    } else {
        bytes.resize(st.size);
        if (zip_source_open(target.get()) != 0) throw FormatError("could not finalize map project ZIP");
        zip_int64_t n = zip_source_read(target.get(), bytes.data(), bytes.size());
        zip_source_close(target.get());
        if (n < 0 || static_cast<uint64_t>(n) != bytes.size()) throw FormatError("could not finalize map project ZIP");
    }
    File_WriteReplace(path, bytes.data(), bytes.size());
}
