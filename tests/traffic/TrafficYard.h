// The traffic yard of the tests laid over the staged art library as level 1: a folder of links to the
// built library, with the yard's level graphic, background and map in place of level 1's.
#pragma once

#include <filesystem>
#include <string>

namespace trafficyard {

namespace fs = std::filesystem;

// Links every entry of `from` into `to`, except the names in `except`.
inline void linkAll(const fs::path& from, const fs::path& to, std::initializer_list<const char*> except = {}) {
    fs::create_directories(to);
    for (auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        bool skip = false;
        for (const char* x : except) skip = skip || name == x;
        if (!skip) fs::create_symlink(e.path(), to / name);
    }
}

// Real folders for every folder of `from` below `to`, and a hard link (or a copy) of every file: the
// library names a picture by its path below png/, which a symbolic link would leave.
inline void linkTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (auto& e : fs::directory_iterator(from)) {
        if (e.is_directory())
            linkTree(e.path(), to / e.path().filename());
        else {
            std::error_code ec;
            fs::create_hard_link(fs::canonical(e.path()), to / e.path().filename(), ec);
            if (ec) fs::copy_file(e.path(), to / e.path().filename());
        }
    }
}

// Builds the overlaid library in `out` (which must not exist yet) and returns it.
inline fs::path compose(const fs::path& out) {
    const fs::path shipped = HAULERBAY_ASSET_DIR;
    const fs::path yard = HAULERBAY_TRAFFIC_YARD;
    linkAll(shipped, out, {"art", "png", "levels"});
    linkAll(shipped / "art", out / "art", {"symbols"});
    linkAll(shipped / "art" / "symbols", out / "art" / "symbols", {"level1.json"});
    fs::create_symlink(yard / "art" / "symbols" / "level1.json", out / "art" / "symbols" / "level1.json");
    linkTree(shipped / "png", out / "png");
    linkTree(yard / "png", out / "png");
    linkAll(shipped / "levels", out / "levels", {"level1.tmj"});
    fs::create_symlink(yard / "levels" / "level1.tmj", out / "levels" / "level1.tmj");
    return out;
}

}  // namespace trafficyard
