// PNG encoding with libpng at zlib's fastest level: a 1080p screenshot in tens of milliseconds
// instead of the hundreds the default level takes, for files about a third larger.
#include "platform/render/PngWriter.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace platform {

namespace {
// Writes a surface to a PNG file, dropping the alpha channel when every pixel is opaque. writePng
// converts the pixels to ARGB8888 if needed, scans their alpha, and owns the file, the libpng
// structs and the row buffer; encode only borrows them, so an error jump out of libpng skips no
// cleanup.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The pitch is in bytes and may exceed width * 4, so the row is found through a byte pointer.
const uint32_t* rowOf(const SDL_Surface* s, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch);
}

// libpng reports errors by longjmp back here; nothing set before the jump is changed after it.
bool encode(png_structp png, png_infop info, FILE* out, const SDL_Surface* argb, bool opaque, uint8_t* line) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, argb->w, argb->h, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < argb->h; ++y) {
        const uint32_t* r = rowOf(argb, y);
        uint8_t* o = line;
        for (int x = 0; x < argb->w; ++x) {
            // The PNG wants bytes in R, G, B, A order: 0x80112233 is written as 11 22 33 80.
            uint32_t p = r[x];
            *o++ = uint8_t(p >> 16);
            *o++ = uint8_t(p >> 8);
            *o++ = uint8_t(p);
            if (!opaque) *o++ = uint8_t(p >> 24);
        }
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    return true;
}
}  // namespace

bool writePng(SDL_Surface* surface, const std::filesystem::path& file) {
    if (!surface || surface->w < 1 || surface->h < 1) return false;
    SDL_Surface* argb = surface->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return false;
    // Holds only a converted copy; for the caller's own surface it is null and frees nothing.
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> converted(argb == surface ? nullptr : argb, SDL_FreeSurface);
    if (SDL_MUSTLOCK(argb)) SDL_LockSurface(argb);
    bool opaque = true;
    for (int y = 0; y < argb->h && opaque; ++y) {
        // ANDing the row keeps the alpha bits that all its pixels share: one pixel with alpha 0x80
        // leaves 0x80000000, and the scan stops after that row.
        uint32_t all = 0xff000000u;
        const uint32_t* r = rowOf(argb, y);
        for (int x = 0; x < argb->w; ++x) all &= r[x];
        opaque = all == 0xff000000u;
    }
    std::vector<uint8_t> line(size_t(argb->w) * (opaque ? 3 : 4));
    std::unique_ptr<FILE, FileCloser> out(std::fopen(file.string().c_str(), "wb"));
    png_structp png = out ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && encode(png, info, out.get(), argb, opaque, line.data());
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (SDL_MUSTLOCK(argb)) SDL_UnlockSurface(argb);
    if (ok && out) ok = std::fflush(out.get()) == 0 && !std::ferror(out.get());
    // Buffered data can still fail to reach the disk at closing, so that result counts too. fclose
    // stands first in the test so that it runs even after a failure, and release keeps FileCloser
    // from closing the file twice.
    if (out) ok = std::fclose(out.release()) == 0 && ok;
    return ok;
}

}  // namespace platform
