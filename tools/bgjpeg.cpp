// bgjpeg: turns a level background rendered as PNG into the JPEG the game ships. A yard's ground is
// noise-textured asphalt, grass and concrete, which PNG cannot squeeze; as JPEG a 2000 x 2000
// background is about a sixth of the size and decodes faster. Backgrounds have no transparency.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bgjpeg IN.png OUT.jpg QUALITY\n");
        return 2;
    }
    char* end = nullptr;
    long quality = std::strtol(argv[3], &end, 10);
    if (!end || *end || quality < 1 || quality > 100) {
        std::fprintf(stderr, "bgjpeg: QUALITY takes 1 to 100, not '%s'\n", argv[3]);
        return 2;
    }
    SDL_Surface* in = IMG_Load(argv[1]);
    if (!in) {
        std::fprintf(stderr, "bgjpeg: cannot read %s: %s\n", argv[1], IMG_GetError());
        return 1;
    }
    // Written beside the target and renamed, so a failed run never leaves half a picture.
    std::string tmp = std::string(argv[2]) + ".tmp";
    int rc = IMG_SaveJPG(in, tmp.c_str(), static_cast<int>(quality));
    SDL_FreeSurface(in);
    if (rc != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "bgjpeg: cannot write %s: %s\n", argv[2], IMG_GetError());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
