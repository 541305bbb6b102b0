// The level select screen's behaviour: the tiles of the levels, their locks, the highlight and the tile taps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/ScreenBehaviour.h"

class LevelSelect : public ScreenBehaviour {
public:
    // Attaches the behaviour to a "LevelSelect" clip made by addStage. Its set-up runs as soon as the
    // clip is on the stage (at once if it already is); leaving the stage ends it.
    static std::shared_ptr<LevelSelect> attach(const std::shared_ptr<platform::Clip>& art);

    // Where a tile tap enters the level setup; the game's is Main::instance()->initiateGame.
    static std::function<void(int)> startLevel;

    // The level number in a tile's instance name: "level" and then one or two decimal digits
    // ("level15" -> 15). 0 when the name carries none.
    static int levelNumber(const std::string& tileName);

    // A tap on an open tile: empties this screen and starts the tile's level.
    void tileTap(const std::string& tileName);

    // A tap on a locked tile's lock: it shakes, and clicks when sound is on.
    static void shakeLock(const std::shared_ptr<platform::DisplayObject>& padlock);

    // Tile `level`n inside `container`.
    std::shared_ptr<platform::Clip> tile(int n) const;

private:
    friend class ScreenBehaviour;
    LevelSelect() = default;
    void start() override;
    void end() override;
    std::vector<std::weak_ptr<platform::Clip>> openTiles_;
    std::vector<std::weak_ptr<platform::DisplayObject>> locks_;
};
