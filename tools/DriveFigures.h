// What a drive through a level asks of the player, measured from the game itself frame by frame: how
// long it runs, how many reversing manoeuvres it takes, how many road users it passes close to, and the
// tightest gap it leaves to a wall. The autopilot prints these after each drive, and a test measures
// every shipped replay with them to check that the levels get harder one after another.
#pragma once

#include <cstddef>
#include <set>
#include <utility>

class Main;

struct DriveFigures {
    int frames = 0;          // the host's frame count when the level run ended
    int reversing = 0;       // reversing manoeuvres
    std::size_t met = 0;     // road users that came within MET_DISTANCE of the chassis or the trailer, each
                             // counted once however often it comes round
    double clearance = 1e9;  // smallest gap between the rig's chassis or trailer and the terrain, px
    double tightX = 0, tightY = 0;  // where the chassis was when that gap was measured, px
    int tightFrame = 0;             // and on which frame
};

class DriveMeter {
public:
    static constexpr double MET_DISTANCE = 150;     // px
    static constexpr double REVERSE_SPEED = 15;     // px/s backwards before a stretch counts as reversing
    static constexpr double REVERSE_DISTANCE = 60;  // px driven backwards before it counts as a manoeuvre

    // Once per frame while the level runs, before the frame is run.
    void sample(Main& m);
    // The frame on which the level run ended.
    void ended(int frames) { figures_.frames = frames; }
    DriveFigures figures() const;

private:
    DriveFigures figures_;
    // Road users met so far, by their place in the level's lists: a car that leaves the yard comes back
    // as a new object in the same place, and is still the same road user.
    std::set<std::pair<int, std::size_t>> met_;
    bool reversing_ = false;   // inside a stretch of backward motion
    double backwards_ = 0;     // px driven backwards in the current stretch
    bool counted_ = false;     // the current stretch is already counted
    int frame_ = 0;            // frames sampled so far
};

// The smallest gap between the rig's solid parts (chassis and trailer) and the terrain, in px; 1e9
// when there is no rig.
double wallClearance(Main& m);
