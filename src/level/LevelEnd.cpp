// The end of a level run: result screens, unlocking and saving, and the teardown without a result.
#include <cmath>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "view/Viewport.h"

using platform::Event;
using platform::EventType;

namespace {
void hook(Main& m, const std::shared_ptr<platform::Clip>& screen, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (auto b = screen->getChildByName(n))
            b->addEventListener(EventType::Click, "buttonClick", [&m](Event& e) { m.buttonClick(e); });
}

void stopLevelHandlers(Main& m) {
    auto& st = platform::stage();
    st.keyDownHandlers.remove(&m, "keyPressed_handler");
    st.keyUpHandlers.remove(&m, "keyReleased_handler");
    m.removeEventListener(EventType::EnterFrame, "Update");
    m.levelRunning = false;
}
}  // namespace

void Main::silenceTruck() {
    if (accIsPlaying) {
        SoundCues::stop("acc");
        accIsPlaying = false;
    }
    if (carIsActive) {
        carIsActive = false;
        SoundCues::stop("engineLoop");
    }
}

void Main::showResults() {
    // 1, 2.
    silenceTruck();
    // 3. The truck; 4. traffic retires with its classes.
    if (masina) masina->kill();
    // 5.
    stopLevelHandlers(*this);
    // 6.
    removeAllChilds(*this);
    interfata.reset();
    // 7.
    PhysicsWorld::destroyAllBodies(_world);
    // 8. Won only with life above 0.
    bool won = MasinaCuRemorca::life > 0;
    if (won && currentLevel == totalLevels) {
        auto s = addStage("Congratulations");
        hook(*this, s, {"playAgain", "moreg"});
        Save();
    } else if (won) {
        if (currentLevel == selectableLevel && selectableLevel < totalLevels) selectableLevel += 1;
        if (currentLevel < totalLevels) currentLevel += 1;
        if (selectableCar < 3 && selectableLevel == carAvailability[static_cast<size_t>(selectableCar)]) {
            selectableCar += 1;
            currentCar = selectableCar;
        }
        auto s = addStage("Win");
        hook(*this, s, {"nextLevel", "moreg"});
        if (auto t = s->text("time")) t->text = raceTime(initialTime);
        Save();
    } else {
        auto s = addStage("Lost");
        hook(*this, s, {"restart", "moreg"});
    }
    // 9. Advertising joins with the ad service.
}

void Main::resetLevel() {
    // 1.
    if (interfata) {
        for (const char* n : {"moreg", "reset"})
            if (auto b = interfata->getChildByName(n)) b->removeEventListener(EventType::Click, "buttonClick");
        if (auto b = interfata->getChildByName("pauseBtn")) b->removeEventListener(EventType::Click, "doPause");
        if (auto b = interfata->getChildByName("soundBtn")) b->removeEventListener(EventType::Click, "soundToggle");
    }
    if (viewport) viewport->unsubscribe();
    // 2.
    stopLevelHandlers(*this);
    // 3.
    removeAllChilds(*this);
    interfata.reset();
    // 4.
    if (masina) masina->kill();
    // 5. Traffic retires with its classes. 6.
    PhysicsWorld::destroyAllBodies(_world);
}
