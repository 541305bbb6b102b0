// Fuzzes the symbol-file loader: any text as a symbol file must load (and then every symbol builds and
// steps through its frames) or be refused with an ArtError, and nothing else.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/display/SymbolLibrary.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("hbg-fuzz-symbols-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d / "art" / "symbols");
        fs::create_directories(d / "png");
        return d;
    }();
    std::ofstream(dir / "art" / "symbols" / "s.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto& lib = platform::SymbolLibrary::instance();
    try {
        lib.load(dir);
        for (const auto& name : lib.symbolNames()) {
            auto clip = lib.create(name);
            for (int f = 1; f <= clip->totalFrames() && f <= 50; ++f) clip->gotoAndStop(f);
        }
    } catch (const platform::ArtError&) {
    }
    return 0;
}
