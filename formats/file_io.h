// Whole-file reading and replacing of the format library. These use the
// operating system's files directly, not the engine's file slots; failures
// are std::runtime_error with the path in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "formats/format_error.h"

// Reads the whole file; no size limit (callers apply theirs first).
ByteVector File_ReadAll(const std::filesystem::path& path);

// Writes `size` bytes to "<path>.tmp", flushes it to disk and renames it over
// `path`, creating missing parent folders first. A failed rename leaves the
// old target untouched; a temporary file left by a failure stays.
void File_WriteReplace(const std::filesystem::path& path, const uint8_t* data, size_t size);
