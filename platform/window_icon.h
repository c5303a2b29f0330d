// The window icon from "qorvane.ico" in the game directory: the icon file's
// directory is read and its bitmap images decoded here (PNG images are
// skipped and counted); the main image and the other sizes go to SDL. Any
// problem leaves the default icon and is logged; nothing here is fatal.
// Main thread, once at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

struct IconImage {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    std::vector<uint32_t> pixels;  // width x height ARGB, top row first
};

struct IconParseCounters {
    int32_t png;     // PNG images skipped
    int32_t broken;  // entries that could not be decoded
};

void WindowIcon_Apply(SDL_Window* window);
// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> IconFile_Load(const std::string& path);
// False when the bytes are no icon file; else the decoded images and the counts.
bool IconFile_Parse(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images, IconParseCounters* counters);
// The smallest image whose larger side reaches 32, or the largest when none does.
size_t IconImages_PickPrimary(const std::vector<IconImage>& images);
// One image per other size (the most bits per pixel), smallest area first.
std::vector<size_t> IconImages_Alternates(const std::vector<IconImage>& images, size_t primary);
// A new ARGB8888 surface with the image's pixels, or null.
SDL_Surface* IconImage_ToSurface(const IconImage& image);
