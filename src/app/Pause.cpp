// Pause, focus loss and regain, and the back key with its exit popup.
#include "app/Main.h"
#include "physics/MasinaCuRemorca.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"

using platform::Event;
using platform::EventType;

void Main::doPause() {
    // Without the input focus the toggle does nothing, as the dispatcher's buttons do. A tap then
    // would take the suspension for a pause and resume it while the frame rate stays 0, and focus
    // regain, which only resumes a suspended game, could never start the game again.
    if (!stageFocus) return;
    if (!pauzaOn) {
        pauzaOn = true;
        carIsActive = false;
        auto p = addStage("Pauza");
        hookButtons(p, {"resumeB"}, "doPause", [this](Event&) { doPause(); });
        hookButtons(p, {"meniu"});
        if (soundOn) silenceAll();
        platform::stage().clickObject(pausedRecipient.get());
        return;
    }
    unhookPauseScreen();
    initialTime = platform::Clock::now();
    pauzaOn = false;
    carIsActive = true;
    if (masina) masina->startCar();
    // The acceleration stays silent until its input is released and pressed again.
    if (soundOn) {
        playMusic();
        engineStart();
    }
    if (auto p = getChildByName("Pauza")) removeChild(p.get());
    platform::stage().keyboardFocus = true;
}

void Main::onDeactivate() {
    if (!stageFocus || pauzaOn) return;
    stageFocus = false;
    pauzaOn = true;
    if (soundOn) silenceAll();
    platform::stage().frameRate = 0;
    platform::stage().clickObject(pausedRecipient.get());
}

void Main::onActivate() {
    if (stageFocus || !pauzaOn) return;
    platform::stage().frameRate = 30;
    stageFocus = true;
    platform::stage().keyboardFocus = true;
    pauzaOn = false;
    initialTime = platform::Clock::now();
    // A held accelerator sounds again at once, as the continuation.
    if (soundOn) {
        playMusic();
        if (carIsActive) engineStart();
        if (accIsPlaying) accelerationContinuation();
    }
}

void Main::onBackBtn(platform::KeyEvent& e) {
    if (e.key != platform::Key::Back) return;
    e.defaultPrevented = true;
    e.stopped = true;
    if (exitScreenPop) return;
    exitScreenPop = true;
    hookButtons(addStage("ExitPopup"), {"yesBtn", "noBtn"});
    platform::stage().keyboardFocus = true;
    platform::stage().clickObject(pausedRecipient.get());
}

void Main::dropOverlays() {
    if (exitScreenPop) {
        unhookButtons("ExitPopup", {"yesBtn", "noBtn"});
        exitScreenPop = false;
    }
    // The pause screen goes; a suspension for lost focus is the device's state and stays until regain.
    if (pauzaOn && stageFocus) {
        unhookPauseScreen();
        pauzaOn = false;
    }
}
