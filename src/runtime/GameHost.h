// Brings the game up on the stage and runs its frames; shared by the desktop and headless runtimes.
#pragma once

#include <memory>
#include <string>

#include "runtime/Options.h"

class Main;

class GameHost {
public:
    // `backgroundDecoding`: pictures are decoded on a worker thread (the desktop), rather than a fixed
    // number per frame on the game thread, which keeps headless runs repeatable.
    // `mixerSound`: the sounds are heard through the mixer (the desktop); otherwise they are recorded
    // as "sound ..." events and keep their time on the game clock.
    explicit GameHost(Options options, bool backgroundDecoding = false, bool mixerSound = false);
    ~GameHost();

    // Loads the art, builds Main as the stage root and enters its first frame.
    // On failure returns false with a message in `error`.
    bool start(std::string& error);
    // One frame of the game: art loading, clips, per-frame handlers, slides and timers.
    void frame();
    Main* main() const { return main_.get(); }
    const Options& options() const { return options_; }
    int frames() const { return frames_; }

private:
    Options options_;
    std::shared_ptr<Main> main_;
    bool decoding_ = false;
    bool backgroundDecoding_ = false;
    bool mixerSound_ = false;
    int frames_ = 0;
};
