// The end of a level run: result screens, unlocking and saving, and the one teardown of a level run.
#include <cmath>

#include "app/Main.h"
#include "level/Stars.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "platform/display/SymbolLibrary.h"
#include "traffic/Traffic.h"
#include "view/Viewport.h"
#include "platform/core/Clock.h"
#include "promo/AddCoins.h"

using platform::EventType;

void Main::silenceTruck() {
    if (accIsPlaying) accelerationStop();
    if (carIsActive) {
        carIsActive = false;
        engineStop();
    }
}

void Main::showResults() {
    silenceTruck();
    resetLevel();
    // Won only with life above 0.
    bool won = MasinaCuRemorca::life > 0;
    // The level clock's time in seconds, with its fraction, for the score report.
    double elapsed = (platform::Clock::now() - initialTime) / 1000.0;
    auto report = [&] {
        if (sendHighScore)
            AddCoins::sendMessagetoURL(static_cast<int>(currentLevel), levelScore(highS, elapsed),
                                       static_cast<int>(HIGHSCORE_ID));
    };
    if (won && currentLevel == totalLevels) {
        hookButtons(addStage("Congratulations"), {"playAgain", "moreg"});
        report();
        Save();
    } else if (won) {
        if (currentLevel == selectableLevel && selectableLevel < totalLevels) selectableLevel += 1;
        if (currentLevel < totalLevels) currentLevel += 1;
        if (selectableCar < 3 && selectableLevel == carAvailability[static_cast<size_t>(selectableCar)]) {
            selectableCar += 1;
            currentCar = selectableCar;
        }
        auto s = addStage("Win");
        hookButtons(s, {"nextLevel", "moreg"});
        if (auto t = s->text("time")) t->text = raceTime(initialTime);
        // Frame n of the stars shows n gold stars.
        if (auto stars = s->clip("stars")) stars->gotoAndStop(Stars::forLife(MasinaCuRemorca::life));
        // The level reported is the next one: currentLevel has moved on already.
        report();
        Save();
    } else {
        hookButtons(addStage("Lost"), {"restart", "moreg"});
    }
    levelEndAds();
}

void Main::resetLevel() {
    // The HUD and the camera let go of the level run first.
    unhookButtons(interfata, {"moreg", "reset"});
    unhookButtons(interfata, {"pauseBtn"}, "doPause");
    unhookButtons(interfata, {"soundBtn"}, "soundToggle");
    if (viewport) viewport->unsubscribe();
    // The truck stops and the traffic retires while their graphics are still on the stage. The
    // cyclists are not retired one by one: they go with the stage and the world below.
    if (masina) masina->kill();
    traffic::retire(botiArray);
    auto& st = platform::stage();
    st.keyDownHandlers.remove(this, "keyPressed_handler");
    st.keyUpHandlers.remove(this, "keyReleased_handler");
    removeEventListener(EventType::EnterFrame, "Update");
    levelRunning = false;
    // The level container, the HUD, the touch controls and any popup.
    removeAllChilds(*this);
    interfata.reset();
    // Terrain, truck, trailer, wheels, cyclists and barriers: one by one, so their end contacts are reported.
    PhysicsWorld::destroyAllBodies(_world);
    // Only the level being played keeps its background in memory.
    platform::SymbolLibrary::instance().release(heldPictures_);
    heldPictures_.clear();
}
