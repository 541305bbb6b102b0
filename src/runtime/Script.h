// The script language of the runtimes (commands in DESIGN.md): headless runs go through a script as
// fast as they can, the desktop at the window's pace.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class GameHost;
namespace platform {
class OffscreenRenderer;
}

class ScriptRunner {
public:
    ScriptRunner();
    ~ScriptRunner();
    // Reads the script; false with a message when it cannot be read.
    bool load(const std::string& file, std::string& error);

    struct Step {
        enum Kind { Frames, End, Error } kind;
        long frames;        // Frames: how many frames to run before the next call
        std::string error;  // Error: "<file>:<line>: <message>"
    };
    // Runs the commands from where the last call stopped up to the next wait for frames, the end of the
    // script (or an exit the game asked for), or a bad line. Dumps go to `out`.
    Step run(GameHost& host, std::ostream& out);

private:
    std::string file_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    std::unique_ptr<platform::OffscreenRenderer> renderer_;
};
