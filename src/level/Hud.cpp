// The HUD texts and the instruction panel that slides in after each parking spot.
#include <cmath>
#include <cstdio>

#include "app/Main.h"
#include "physics/MasinaCuRemorca.h"
#include "platform/core/Clock.h"
#include "platform/tween/Tween.h"

using platform::Ease;
using platform::TweenProperty;

namespace {
std::shared_ptr<platform::Clip> panel() {
    if (!Main::interfata) return nullptr;
    auto loc = Main::interfata->clip("loctext");
    return loc ? loc->clip("interior") : nullptr;
}
}  // namespace

std::string Main::raceTime(double start) const {
    double elapsed = platform::Clock::now() - start;
    long long s = static_cast<long long>(std::floor(elapsed / 1000.0));
    long long m = static_cast<long long>(std::floor(s / 60.0));
    long long r = s - 60 * m;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, r);
    return buf;
}

void Main::updateInterface() {
    if (!interfata) return;
    // Halves go up: 69.5 gives 70 and -2.5 gives -2.
    long long life = static_cast<long long>(std::floor(MasinaCuRemorca::life + 0.5));
    if (auto t = interfata->text("life")) t->text = "Life: " + std::to_string(life);
    if (auto t = interfata->text("level")) t->text = "Level: " + std::to_string(static_cast<long long>(currentLevel));
    if (auto t = interfata->text("time")) t->text = "Time: " + raceTime(initialTime);
    showHits();
}

void Main::showHits() {
    const double life = MasinaCuRemorca::life;
    const double loss = hudShownLife - life;
    hudShownLife = life;
    if (loss > 0) {
        lifeFlashFrames = HIT_FLASH_FRAMES;
        if (loss >= HEAVY_HIT) edgePulseFrames = HIT_FLASH_FRAMES;
    }
    // The text is red through the flash; the heart and the edge fade out over it.
    if (auto t = interfata->text("life")) t->format.color = lifeFlashFrames > 0 ? 0xff3b30ff : lifeTextColor;
    if (auto heart = interfata->getChildByName("lifeHeart")) {
        heart->setVisible(lifeFlashFrames > 0);
        heart->setAlpha(static_cast<double>(lifeFlashFrames) / HIT_FLASH_FRAMES);
    }
    if (auto edge = interfata->getChildByName("edgePulse")) {
        edge->setVisible(edgePulseFrames > 0);
        edge->setAlpha(static_cast<double>(edgePulseFrames) / HIT_FLASH_FRAMES);
        // The HUD is not scaled for wide screens: the glow stretches to the visible width.
        edge->setX(STAGEOFFSETTO0);
        edge->setScaleX(static_cast<double>(STAGEWIDTHScale) / STAGEWIDTH);
    }
    if (lifeFlashFrames > 0) --lifeFlashFrames;
    if (edgePulseFrames > 0) --edgePulseFrames;
}

std::vector<std::string> Main::textArrayFor(int level) {
    const std::string load = "Using the forklift, load the trailer. Press CONTROL to lift a car";
    const std::string park = "Park the forklift on the indicated area";
    if (level == 6 || level == 8) return {"", load, park, "Drive to the next parking space "};
    if (level == 7) return {"", load, park, "Drive to the next parking space to unload the cars"};
    return {"", load, park};
}

void Main::showText() {
    auto in = panel();
    if (!in) return;
    if (!in->visible()) {
        in->setVisible(true);
        if (auto txt = in->text("instructiuni"))
            txt->text = currentPhase >= 0 && currentPhase < static_cast<int>(textArray.size()) ? textArray[currentPhase] : "";
        platform::Tweener::instance().slide(in, TweenProperty::Y, 0, -100, 1.0, Ease::Linear);
    } else {
        // Up or rising: fall, then rise again with the text of the phase current by then.
        hideText();
    }
}

void Main::hideText() {
    auto in = panel();
    if (!in) return;
    platform::Tweener::instance().slide(in, TweenProperty::Y, -100, 0, 1.0, Ease::Linear, [this] { tw2finish(); });
}

void Main::tw2finish() {
    auto in = panel();
    if (!in) return;
    in->setVisible(false);
    if (fromClick) {
        fromClick = false;
    } else {
        showText();
    }
}

void Main::hideInstructions() {
    auto in = panel();
    if (!in || !in->visible()) return;
    fromClick = true;
    hideText();
}

void Main::processSound() {
    if (interfata)
        if (auto sb = interfata->clip("soundBtn")) sb->play();
    // The music goes on where it stopped; one-shot cues of the past stay silent.
    if (!soundOn) {
        soundOn = true;
        playMusic();
        if (carIsActive) engineStart();
    } else {
        soundOn = false;
        silenceAll();
    }
}
