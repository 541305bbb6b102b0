// PNG encoding of screenshots, tuned for speed: fast deflate, one cheap row filter.
#pragma once

#include <filesystem>

struct SDL_Surface;

namespace platform {

// Writes the surface (any 32-bit format SDL can convert) as an 8-bit RGB PNG, or RGBA when some pixel
// is not fully opaque. Returns false, leaving whatever was written for the caller to remove, on failure.
bool writePng(SDL_Surface* surface, const std::filesystem::path& file);

}  // namespace platform
