// Runs the built haulerbay binary in a fresh temporary folder and collects its exit, output and dumps.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace rungame {

namespace fs = std::filesystem;

// A folder of its own for one run, removed afterwards.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> n{0};
        path_ = fs::temp_directory_path() /
                ("hbg-run-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

private:
    fs::path path_;
};

struct Result {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out, err;
    std::vector<nlohmann::json> dumps;
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Lines of stdout that are not a JSON dump; a script run should print nothing else.
    std::vector<std::string> strayLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (!nlohmann::json::parse(l, nullptr, false).is_object()) lines.push_back(l);
        return lines;
    }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the binary in `dir` with exactly these arguments (no shell), its output kept in files there.
inline Result runArgs(const std::vector<std::string>& args, const TempDir& dir) {
    Result r;
    std::vector<std::string> all{HAULERBAY_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path outFile = dir / "stdout.txt", errFile = dir / "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Relative paths in a script (screenshots) land in the run's own folder.
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // The game has no sound device here; the dummy driver keeps it quiet and quick.
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SDL_AUDIODRIVER=", 0) != 0) envs.push_back(*e);
    envs.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "cannot start " + all[0];
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] == '{') r.dumps.push_back(nlohmann::json::parse(l, nullptr, false));
    return r;
}

// Runs a script file headless in `dir`, with the data folder inside it.
inline Result runScriptFile(const fs::path& file, const TempDir& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--headless", "--script", file.string(), "--data-dir", (dir / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runArgs(args, dir);
}

// The scripts that the tests keep under tests/.
inline fs::path testScript(const std::string& rel) { return fs::path(HAULERBAY_SOURCE_DIR) / "tests" / rel; }

// Writes `script` into `dir` and runs it headless with its own data folder.
inline Result runScript(const std::string& script, const TempDir& dir, std::vector<std::string> extra = {}) {
    fs::path file = dir / "run.script";
    std::ofstream(file) << script;
    return runScriptFile(file, dir, std::move(extra));
}

// A PNG's size from its header, or {0, 0} when the file is not a PNG.
inline std::pair<uint32_t, uint32_t> pngSize(const fs::path& p) {
    std::string s = slurp(p);
    static const char sig[] = "\x89PNG\r\n\x1a\n";
    if (s.size() < 24 || s.compare(0, 8, std::string(sig, 8)) != 0 || s.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](size_t i) {
        return (uint32_t(uint8_t(s[i])) << 24) | (uint32_t(uint8_t(s[i + 1])) << 16) |
               (uint32_t(uint8_t(s[i + 2])) << 8) | uint32_t(uint8_t(s[i + 3]));
    };
    return {be(16), be(20)};
}

// A decoded picture as 0xRRGGBB values, row by row; empty when it cannot be read.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline Picture loadPicture(const fs::path& p) {
    Picture pic;
    SDL_Surface* s = IMG_Load(p.c_str());
    if (!s) return pic;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) return pic;
    pic.w = rgba->w;
    pic.h = rgba->h;
    pic.px.resize(static_cast<size_t>(pic.w) * pic.h);
    for (int y = 0; y < pic.h; ++y) {
        auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch;
        for (int x = 0; x < pic.w; ++x)
            pic.px[static_cast<size_t>(y) * pic.w + x] =
                (uint32_t(row[4 * x]) << 16) | (uint32_t(row[4 * x + 1]) << 8) | row[4 * x + 2];
    }
    SDL_FreeSurface(rgba);
    return pic;
}

}  // namespace rungame
