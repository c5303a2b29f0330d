// What the recorder needs of the operating system, used directly rather than
// through the engine's file slots: environment variables, the replay option
// of the command line, full paths, whole-file reads and writes, the local
// time as text, the process exit, the session's private temporary folder,
// the pruning of old recordings and the fingerprint of the game's package
// files (with a cache that lives for the whole run).
//
// Paths are native (UTF-8, slashes); texts are UTF-8. Every routine answers
// failure with an empty result or false; only the fingerprint and the
// pruning log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Environment and command line ---------------------------------------
// The value of an environment variable; empty when it is unset, empty, or
// 2,048 UTF-16 units long or longer.
std::string RecorderEnv_Read(const char* name);
// False for an empty value, "0" and "off" in any letter case; true otherwise.
bool RecorderEnv_IsOn(const char* name);
// What follows the first `-REPLAY="` of the program's command line up to the
// next '"' (or the end of the line); empty when the option is absent.
std::string RecorderCmdLine_GetReplayPath();
// The same on a given command-line text.
std::string RecorderCmdLine_GetReplayPathIn(const char* commandLine);

// ---- Files ------------------------------------------------------------------
// The absolute form of a path (against the current folder, "." and ".."
// removed lexically); the path unchanged when it cannot be resolved.
std::string RecorderFile_FullPath(const std::string& path);
// True when the path names an existing file (not a folder).
bool RecorderFile_Exists(const std::string& path);
// The whole file (1 to 0xFFFFFFF bytes); false unless every byte arrived.
bool RecorderFile_ReadAll(const std::string& path, std::vector<uint8_t>* bytes);
// Creates or replaces the file with the bytes; false unless all were written.
bool RecorderFile_WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
// True when the folder was created or exists already.
bool RecorderFile_CreateDirectory(const std::string& path);
// The program file's folder with its trailing '/' (the folder of
// Module_Path: the game folder when the program was started through a link
// placed there); empty when it has none.
std::string RecorderFile_ExeDirectory();

// ---- Texts ------------------------------------------------------------------
// The local time: "%04u-%02u-%02u_%02u-%02u-%02u" (file form) or
// "%04u-%02u-%02u %02u:%02u:%02u" (display form).
std::string RecorderText_LocalTime(bool fileForm);
// UTF-16 to UTF-8 and back; an empty or failed conversion gives "".
std::string RecorderText_ToUtf8(const std::u16string& text);
std::u16string RecorderText_ToUtf16(const std::string& text);

// ---- Process and temporary folder ---------------------------------------
// Ends the process at once with the code (no shutdown, no settings save).
[[noreturn]] void Recorder_ExitProcess(uint32_t code);
// Creates the session's temporary folder, mode 0700, under $XDG_RUNTIME_DIR,
// else $TMPDIR, else /tmp: "open-qorvane-recorder-<pid>-<ms since boot>/".
// Returns its path with the trailing '/', or "" (also when one of that name
// exists already).
std::string Recorder_CreateTempDir();
// Removes the folder's entries that are not folders (a link is removed, not
// followed; nothing is descended into) and then the folder; failures are
// ignored. Nothing for an empty path.
void Recorder_RemoveTempDir(const std::string& folder);

// ---- Pruning ----------------------------------------------------------------
// Keeps the newest recordings ("*.oqr" files of `folder`, by name, newest
// first) while fewer than `maxFiles` - `reserved` are kept and their bytes
// stay within `maxBytes`; deletes the others, each with a log line.
inline constexpr uint32_t kRecorderPruneFiles = 10;
inline constexpr uint64_t kRecorderPruneBytes = 0xC800000;  // 200 MiB
void Recorder_PruneRecordings(const std::string& folder, uint32_t maxFiles, uint32_t reserved, uint64_t maxBytes);

// ---- Asset fingerprint --------------------------------------------------
struct AssetFingerprint {
    uint64_t hash = 0;
    uint32_t fileCount = 0;
};
// The fingerprint of the "*.pck" files (any letter case) of the program's
// folder.
AssetFingerprint Recorder_ComputeAssetFingerprint();
// The same for the package files of `folder` (with its trailing '/').
AssetFingerprint AssetFingerprint_ComputeIn(const std::string& folder);
// The content hash of one file read in pieces of `pieceBytes`: 8-byte
// little-endian words folded at every file offset that is a multiple of 8,
// the remaining bytes at the end; the value does not depend on the piece
// size. False when the file cannot be opened or read to its end.
bool AssetFingerprint_HashFile(const std::string& path, uint32_t pieceBytes, uint64_t* hash);
// Folds whole 8-byte words, then the remaining bytes, into `hash`.
uint64_t AssetFingerprint_Fold(uint64_t hash, const uint8_t* bytes, size_t size);
// Files whose content was read (not taken from the cache) in this run, and
// the cache emptied (tests).
uint64_t AssetFingerprint_ContentReads();
void AssetFingerprint_ClearCache();
