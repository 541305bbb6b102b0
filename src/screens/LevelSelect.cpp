// The level select: tiles set up from the current and highest unlocked level, and one tap to start a level.
#include "screens/LevelSelect.h"

#include <charconv>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "platform/tween/Tween.h"
#include "level/LevelTable.h"

using platform::Event;
using platform::EventType;

namespace {
const char* const kTileKey = "levelTile";
const char* const kLockKey = "levelLock";

// A quick wobble of the lock about its centre, in degrees, each step a twentieth of a second.
constexpr double SHAKE[] = {-16, 13, -9, 5, 0};
constexpr double SHAKE_STEP = 0.05;

void shakeStep(const std::shared_ptr<platform::DisplayObject>& lock, size_t i, double from) {
    if (i >= std::size(SHAKE)) return;
    std::weak_ptr<platform::DisplayObject> w = lock;
    platform::Tweener::instance().slide(lock, platform::TweenProperty::Rotation, from, SHAKE[i], SHAKE_STEP,
                                        platform::Ease::Linear, [w, i] {
                                            if (auto l = w.lock()) shakeStep(l, i + 1, SHAKE[i]);
                                        });
}
}

std::function<void(int)> LevelSelect::startLevel = [](int level) {
    if (Main* m = Main::instance()) m->initiateGame(level);
};

std::shared_ptr<LevelSelect> LevelSelect::attach(const std::shared_ptr<platform::Clip>& art) {
    return attachTo<LevelSelect>(art);
}

int LevelSelect::levelNumber(const std::string& tileName) {
    static const std::string prefix = "level";
    if (tileName.size() <= prefix.size() || tileName.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string digits = tileName.substr(prefix.size(), 2);
    int n = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err != std::errc() || end != digits.data() + digits.size() || n < 0) return 0;
    return n;
}

std::shared_ptr<platform::Clip> LevelSelect::tile(int n) const {
    auto a = art();
    auto grid = a ? a->container("container") : nullptr;
    return grid ? grid->clip("level" + std::to_string(n)) : nullptr;
}

void LevelSelect::start() {
    // Without the controller (a screen shown on its own) the first-start values apply.
    Main* m = Main::instance();
    const int total = m ? static_cast<int>(m->totalLevels) : LevelTable::LEVEL_COUNT;
    const int open = m ? static_cast<int>(m->selectableLevel) : 1;
    for (int n = 1; n <= total; ++n) {
        auto t = tile(n);
        if (!t) continue;
        t->gotoAndStop(n);
        if (auto highlight = t->getChildByName("select")) highlight->setVisible(n == Main::currentLevel);
    }
    auto self = weakAs<LevelSelect>();
    for (int n = 1; n <= open && n <= total; ++n) {
        auto t = tile(n);
        if (!t) continue;
        if (auto lock = t->getChildByName("lacat")) lock->setVisible(false);
        // One tap target: the tile reports the tap, never one of its pictures or texts.
        t->mouseChildren = false;
        t->buttonMode = true;
        t->useHandCursor = true;
        t->addEventListener(EventType::Click, kTileKey, [self](Event& e) {
            auto s = self.lock();
            if (s && e.currentTarget) s->tileTap(e.currentTarget->name);
        });
        openTiles_.push_back(t);
    }
    // A locked tile takes no taps; its lock does, and shakes (with a click when sound is on).
    for (int n = open + 1; n <= total; ++n) {
        auto t = tile(n);
        auto lock = t ? t->container("lacat") : nullptr;
        auto padlock = lock ? lock->getChildByName("padlock") : nullptr;
        if (!padlock) continue;
        std::weak_ptr<platform::DisplayObject> w = padlock;
        padlock->addEventListener(EventType::Click, kLockKey, [w](Event&) {
            if (auto p = w.lock()) LevelSelect::shakeLock(p);
        });
        locks_.push_back(padlock);
    }
}

void LevelSelect::shakeLock(const std::shared_ptr<platform::DisplayObject>& padlock) {
    // A shake already running goes on; a second tap does not restart it.
    if (platform::Tweener::instance().runningOn(padlock.get(), platform::TweenProperty::Rotation)) return;
    if (Main::soundOn) SoundCues::play("lockClick", 0, 0, 1);
    shakeStep(padlock, 0, padlock->rotation());
}

void LevelSelect::end() {
    for (auto& w : openTiles_)
        if (auto t = w.lock()) t->removeEventListener(EventType::Click, kTileKey);
    openTiles_.clear();
    for (auto& w : locks_)
        if (auto l = w.lock()) l->removeEventListener(EventType::Click, kLockKey);
    locks_.clear();
}

void LevelSelect::tileTap(const std::string& tileName) {
    const int level = levelNumber(tileName);
    if (level <= 0) return;
    // The emptied screen stays on the stage root until the next screen change.
    if (auto a = art()) Main::removeAllChilds(*a);
    if (startLevel) startLevel(level);
}
