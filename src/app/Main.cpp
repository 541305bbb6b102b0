// Main: construction, the timed preloader, the start frame and the first-time initialisation.
#include "app/Main.h"

#include <algorithm>

#include <cmath>

#include "app/ProgressStore.h"
#include "platform/store/BackgroundWriter.h"
#include "platform/core/Clock.h"
#include "audio/SoundCues.h"
#include "input/Gamepad.h"
#include "input/MenuNavigator.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "screens/Garage.h"
#include "screens/LevelSelect.h"
#include "platform/core/Application.h"
#include "platform/display/SymbolLibrary.h"
#include "view/DisplayScaling.h"
#include "platform/ads/AdService.h"
#include "promo/BigAdContainerHolder.h"
#include "promo/MobileSmallAd.h"
#include "promo/PromoSettings.h"

using platform::Event;
using platform::EventType;

namespace {
// Holds the one event list that logEvent fills and takeEvents empties. It is built on first use,
// so it exists whenever either is called. Nothing locks it, so both have to be called from the
// same thread.
std::vector<std::string>& eventLog() {
    static std::vector<std::string> log;
    return log;
}
}  // namespace

// The limit is tested before the new entry goes in: with 10001 entries held, the oldest 5000 are
// dropped, 5001 stay, and the new one makes 5002. Dropping thousands at once keeps the costly
// erase at the front of the vector rare.
void Main::logEvent(const std::string& e) {
    auto& log = eventLog();
    // A run without dumps must not grow without bound.
    if (log.size() > 10000) log.erase(log.begin(), log.begin() + 5000);
    log.push_back(e);
}

// The swap hands over the whole list and leaves an empty one behind, so an event is delivered once
// only.
std::vector<std::string> Main::takeEvents() {
    std::vector<std::string> out;
    out.swap(eventLog());
    return out;
}

Main::Main() {
    // Set first, so that Main::instance() already answers while the rest of the construction runs.
    instance_ = this;
    name = "root";
    setTotalFrames(3);
    // The preloader runs on frame 1 and the game proper starts on frame 3. The preloader's art
    // belongs to frame 1: it stays until the timeline leaves that frame, so frame 2 shows nothing.
    addFrameScript(1, [this] { startPreloader(); });
    addFrameScript(2, [this] { removePreloaderScreen(); });
    addFrameScript(3, [this] { startFrame(true); });
    // Show-all scaling is how the renderers map the stage to the window; the display values are
    // measured once, here.
    DisplayScaling::resize();
    platform::Application::instance().keepAwake(true);

    saveWriter = std::make_shared<platform::BackgroundWriter>();
    // The folder is read from the Application at this moment, so dataDir has to be set before Main
    // is constructed.
    saveData = platform::KeyValueStore::open(platform::Application::instance().dataDir, progressStoreName(gameName));

    pausedRecipient = std::make_shared<platform::Clip>();
    pausedRecipient->name = "pausedRecipient";

    navigator = std::make_unique<MenuNavigator>(*this);
    // Has to follow the navigator, which it is given by reference.
    gamepad = std::make_unique<GamepadInput>(*this, *navigator);
}

Main::~Main() {
    // Reverse order of construction: the gamepad was handed a reference to the navigator, so it
    // goes first.
    gamepad.reset();
    navigator.reset();
    platform::LoadProgress::remove(this);
    // The level's world calls back into our contact rules; it goes with us.
    if (_world) PhysicsWorld::release();
    // Cleared only while it still points here, so destroying this object cannot wipe the pointer
    // of a Main constructed after it.
    if (instance_ == this) instance_ = nullptr;
}

// ---- Preloader ----

void Main::startPreloader() {
    // Holds the timeline on frame 1 until updatePreloader lets it play on or skipPreloader jumps
    // ahead.
    stop();
    // timeP times fpsP is the length of the preloader's clock in ticks: 7 * 50 = 350, so each
    // updatePreloader call adds 100 / 350, about 0.286 percent.
    timeP = 7;
    fpsP = 50;
    loadingTime = 0;
    // Empty means that no progress has been reported yet; until then the clock alone decides the
    // frame.
    percent.reset();
    auto& lib = platform::SymbolLibrary::instance();
    // The second test keeps a repeated run of frame 1 from stacking another loading screen on the
    // first.
    if (lib.has("preloaderScreen") && !getChildByName("preloaderScreen")) {
        auto screen = lib.create("preloaderScreen");
        screen->name = "preloaderScreen";
        // Only the logo shows; the bar is the preloader's clock.
        if (auto bar = screen->clip("preloaderBar")) bar->setVisible(false);
        addChild(screen);
    }
    platform::LoadProgress::add(this, [this](double loaded, double total) { onProgress(loaded, total); });
    addEventListener(EventType::EnterFrame, "updatePreloader", [this](Event&) { updatePreloader(); });
}

// Rounds to the nearest whole percent: 2 of 3 bytes give 66.67 + 0.5, floored to 67. A total of
// zero or less leaves the last value as it was and avoids the division.
void Main::onProgress(double bytesLoaded, double bytesTotal) {
    if (bytesTotal <= 0) return;
    percent = std::floor(bytesLoaded / bytesTotal * 100.0 + 0.5);
}

// Shows the smaller of two values, the clock and the reported load, so the preloader ends neither
// before its time nor before the load is nearly done. With the clock at 60 and 40 percent loaded,
// frame 40 shows. With no report, the clock alone reaches frame 99 at about tick 344 of 350. A
// report that stays below 99 holds the preloader here.
void Main::updatePreloader() {
    loadingTime += 100.0 / (timeP * fpsP);
    std::shared_ptr<platform::Clip> bar;
    if (auto screen = container("preloaderScreen")) bar = screen->clip("preloaderBar");
    int frame;
    if (percent && *percent < loadingTime) frame = static_cast<int>(*percent);
    else frame = static_cast<int>(std::ceil(loadingTime));
    if (bar) bar->gotoAndStop(frame);
    // Without the art's bar the clock is the same arithmetic.
    int shown = bar ? bar->currentFrame() : std::clamp(frame, 1, 100);
    // Frame 99 is enough, so the end does not depend on the last percent being reached.
    if (shown >= 99) {
        removeEventListener(EventType::EnterFrame, "updatePreloader");
        platform::LoadProgress::remove(this);
        // The timeline passes frame 2 and stops on frame 3.
        play();
    }
}

// Does by hand what updatePreloader does at its end. The jump to frame 3 passes over frame 2,
// whose script would have removed the loading screen, so that is done here too. On frame 3 it
// returns at once, so the start frame is not run a second time.
void Main::skipPreloader() {
    if (currentFrame() == 3) return;
    removeEventListener(EventType::EnterFrame, "updatePreloader");
    platform::LoadProgress::remove(this);
    removePreloaderScreen();
    gotoAndStop(3);
}

// Reached from frame 2's script and from skipPreloader; when the screen is already gone it does
// nothing.
void Main::removePreloaderScreen() {
    if (auto screen = getChildByName("preloaderScreen")) {
        removeChild(screen.get());
        // The loading screen's full-screen picture is not needed again.
        auto& lib = platform::SymbolLibrary::instance();
        // Only the on-demand pictures are released; the screen's other pictures stay with the
        // library.
        std::vector<std::string> large;
        for (auto& k : lib.imagesOf("preloaderScreen"))
            if (lib.isOnDemand(k)) large.push_back(k);
        lib.release(large);
    }
}

// ---- Start frame ----

void Main::startFrame(bool first) {
    // Stops on frame 3, where the timeline stays while the screens change as children of this
    // root.
    stop();
    if (first) {
        initiateOnce();
        // The promotion panel lies on the stage itself, above the stage root, so no screen change
        // removes it. Play again replaces the earlier panel, whose fetches and pictures go with it.
        auto& lib = platform::SymbolLibrary::instance();
        if (lib.has("mobileBigAd")) {
            // bigAdContainer is static and still points at the old panel after Play again. The
            // panel has to leave its parent and its holder be discarded before the pointer is
            // overwritten below.
            if (bigAdContainer) {
                if (bigAdContainer->parent()) bigAdContainer->parent()->removeChild(bigAdContainer.get());
                BigAdContainerHolder::discard(bigAdContainer.get());
            }
            bigAdContainer = lib.create("mobileBigAd");
            bigAdContainer->name = "mobileBigAd";
            // A new panel starts as not delivered, whatever the fetch of the earlier one had
            // reported.
            isOnline = false;
            platform::stage().addChild(bigAdContainer);
            BigAdContainerHolder::create(bigAdContainer);
        }
        pausedRecipient->addEventListener(EventType::Click, "uae", [this](Event&) { uae(); });
        auto& app = platform::Application::instance();
        app.activateHandlers.add(this, "onActivate", [this] { onActivate(); });
        app.deactivateHandlers.add(this, "onDeactivate", [this] { onDeactivate(); });
        app.deviceKeyDownHandlers.add(this, "onBackBtn", [this](platform::KeyEvent& e) { onBackBtn(e); });
        app.networkChangeHandlers.add(this, "onNetworkChange", [this] { onNetworkChange(); });
    }
    // Comes after initiateOnce, which turns the sound on and sets the music position to 0;
    // playMusic depends on both.
    playMusic();
    auto title = addStage("TitleScreen");
    addAds();
    hookButtons(title, {"playTitle", "moreg"});
}

// Despite its name this runs on every startFrame(true), so at Play again as well. It first puts
// the game-wide state back to its defaults and then lets Load() lay the saved progress over them.
void Main::initiateOnce() {
    auto& ads = platform::AdService::current();
    if (ads.isSupported()) {
        if (TYPE_DEVICE == ANDROID_DEVICE) ads.setKeys(PromoSettings::androidBannerUnit, PromoSettings::androidInterstitialUnit);
        else ads.setKeys(PromoSettings::iosBannerUnit, PromoSettings::iosInterstitialUnit);
        ads.interstitialReceived.add(this, "onInterstitialReceived", [this] { onInterstitialReceived(); });
        ads.interstitialLeftApplication.add(this, "onInterstitialLeftApplication",
                                            [this] { onInterstitialLeftApplication(); });
        ads.interstitialPresented.add(this, "onInterstitialPresented", [this] { onInterstitialPresented(); });
        ads.interstitialDismissed.add(this, "onInterstitialDismissed", [this] { onInterstitialDismissed(); });
    }
    stageFocus = true;
    soundOn = true;
    carIsActive = false;
    currentCar = 1;
    selectableCar = 1;
    nrmasina = 3;
    visibleCar = currentCar;
    carAvailability = {1, 5, 10};
    exitScreenPop = false;
    pauseMusicPosition = 0;
    steeringWheel = 0;
    // The one contact-rule object, installed on the world of every level run.
    contact_listener = std::make_shared<custom_contact_listener>();
    nrParcari.assign(LevelTable::SPOTS.begin(), LevelTable::SPOTS.end());
    currentLevel = 1;
    selectableLevel = 1;
    nrcars = 14;
    totalLevels = LevelTable::LEVEL_COUNT;
    timeStep = 1.0 / 30.0;
    velocityIterations = 8;
    positionIterations = 3;
    // totalLevels is a double, so the division keeps its fraction and floor drops it: 14 levels
    // would give 3.5, so 3.
    nointernetscreenStartLevel = std::floor(totalLevels / 4);
    // Has to stay last: the defaults set above would otherwise overwrite the level and car numbers
    // just loaded.
    Load();
}

// Copies the four numbers into f on the calling thread, so the worker writes the values of this
// moment even if the game changes them before the write runs.
void Main::Save() {
    ProgressFields f{static_cast<int>(currentLevel), static_cast<int>(selectableLevel), static_cast<int>(currentCar),
                     static_cast<int>(selectableCar)};
    // The write (with its fsync) runs on the worker, so the frame that shows the result never waits.
    if (saveData && saveWriter) {
        // The job captures its own shared pointer and not this object, so the store stays alive
        // until the write has run.
        auto store = saveData;
        saveWriter->post([store, f] { saveProgress(*store, f); });
    }
    // Notes that a save was asked for, not that it reached the disk; it is logged even when there
    // is no store.
    logEvent("save");
}

void Main::waitForSaves() {
    if (saveWriter) saveWriter->waitIdle();
}

// Waits for the queued saves first, for two reasons: the worker must not use the store at the same
// time, and the values read must include the latest save. The current numbers go in with f, so a
// field that loadProgress leaves alone keeps its value. Without a store nothing changes.
void Main::Load() {
    if (!saveData) return;
    waitForSaves();
    ProgressFields f{static_cast<int>(currentLevel), static_cast<int>(selectableLevel), static_cast<int>(currentCar),
                     static_cast<int>(selectableCar)};
    loadProgress(*saveData, f);
    currentLevel = f.currentLevel;
    selectableLevel = f.selectableLevel;
    currentCar = f.currentCar;
    selectableCar = f.selectableCar;
}

void Main::onNetworkChange() {
    // There may be no holder for the panel, in which case a network change does nothing.
    if (auto* holder = BigAdContainerHolder::of(bigAdContainer.get())) holder->initAD();
}

void Main::uae() { platform::stage().requestRedraw(); }

// ---- Screens ----

std::shared_ptr<platform::Clip> Main::addStage(const std::string& symbol) {
    auto& lib = platform::SymbolLibrary::instance();
    // A screen's large pictures, decoded only while it is shown (on the desktop's worker).
    std::vector<std::string> large;
    for (auto& k : lib.imagesOf(symbol))
        if (lib.isOnDemand(k)) large.push_back(k);
    // Asked for before the screen is created, so that decoding is under way or done by the time
    // the screen needs its pictures.
    lib.prefetch(large, platform::SymbolLibrary::backgroundDecoding());
    auto screen = lib.create(symbol);
    // The symbol's name becomes the child's name, which is how unhookButtons and getChildByName
    // find the screen later.
    screen->name = symbol;
    // 525 is STAGEHEIGHT, so this screen's origin lies on the bottom edge of the stage.
    if (symbol == "ScreenControl") screen->setY(525);
    // The promotion tile and the social button that the art placed start when the screen shows.
    MobileSmallAd::attachAll(screen);
    addChild(screen);
    return screen;
}

void Main::removeAllChilds(platform::Container& container) {
    // Counts down because each removal shifts the later children; going up would skip every second
    // one.
    for (int i = container.numChildren() - 1; i >= 0; --i) container.removeChildAt(i);
    // The screens are gone, and with them the need for their large pictures; a level's background
    // goes with the end of its run.
    if (&container == instance_) {
        // Reached only when the stage root itself is cleared. Decoded on-demand pictures are
        // released unless heldPictures_ names them, so the running level keeps its background
        // while screens come and go.
        auto& lib = platform::SymbolLibrary::instance();
        std::vector<std::string> unused;
        for (const auto& k : lib.onDemandPictures())
            if (lib.isDecoded(k) && std::find(instance_->heldPictures_.begin(), instance_->heldPictures_.end(), k) ==
                                        instance_->heldPictures_.end())
                unused.push_back(k);
        lib.release(unused);
    }
}

// The key is what unhookButtons needs to take the same handler off again, so both calls have to
// use the same one. An empty handler stands for buttonClick.
void Main::hookButtons(const std::shared_ptr<platform::Container>& screen, std::initializer_list<const char*> names,
                       const char* key, platform::Listener handler) {
    if (!screen) return;
    if (!handler) handler = [this](Event& e) { buttonClick(e); };
    for (const char* n : names)
        if (auto b = screen->getChildByName(n)) b->addEventListener(EventType::Click, key, handler);
}

void Main::unhookButtons(const std::shared_ptr<platform::Container>& screen, std::initializer_list<const char*> names,
                         const char* key) {
    if (!screen) return;
    for (const char* n : names)
        if (auto b = screen->getChildByName(n)) b->removeEventListener(EventType::Click, key);
}

void Main::unhookButtons(const std::string& screenName, std::initializer_list<const char*> names, const char* key) {
    // When the root has no child of that name, the overload above gets a null screen and returns.
    unhookButtons(container(screenName), names, key);
}

// The two buttons are hooked under different keys, so they need separate calls.
void Main::unhookPauseScreen() {
    auto p = clip("Pauza");
    unhookButtons(p, {"resumeB"}, "doPause");
    unhookButtons(p, {"meniu"});
}

void Main::showInstructions() { hookButtons(addStage("Instructions"), {"playInstr", "moreg"}); }

void Main::showGarage() {
    auto s = addStage("Garage");
    Garage::attach(s);
    hookButtons(s, {"select", "moreg"});
}

void Main::showLevelSelect() {
    auto s = addStage("LevelSelect");
    LevelSelect::attach(s);
    hookButtons(s, {"playLevelSelect", "moreg"});
}

void Main::openStorePage() {
    openExternal(TYPE_DEVICE == ANDROID_DEVICE ? PromoSettings::androidStore : PromoSettings::iosStore());
}

void Main::buttonClickNoInternet(Event&) {
    // Buttons are unhooked before the root is cleared, since the lookup by screen name finds only
    // a screen that is still a child of the root. buttonClick keeps the same order.
    unhookButtons("NoInternetScreen", {"playMenuNoInternet"}, "buttonClickNoInternet");
    removeAllChilds(*this);
    showLevelSelect();
}

// Chooses the step by the name of the clicked button, so a button's name in the art has to match a
// branch here. The main path runs from the title to the instructions, the garage, the level select
// and the level; a win leads back to the garage, a loss restarts the level. Clicks are ignored
// while stageFocus is false, and an event without a target gives an empty name that matches
// nothing.
void Main::buttonClick(Event& e) {
    if (!stageFocus) return;
    const std::string n = e.currentTarget ? e.currentTarget->name : std::string();
    if (n == "playTitle") {
        unhookButtons("TitleScreen", {"playTitle", "moreg"});
        removeAllChilds(*this);
        showInstructions();
    } else if (n == "playInstr") {
        unhookButtons("Instructions", {"playInstr"});
        removeAllChilds(*this);
        showGarage();
    } else if (n == "select") {
        removeAllChilds(*this);
        showLevelSelect();
    } else if (n == "playLevelSelect") {
        unhookButtons("LevelSelect", {"playLevelSelect", "moreg"});
        removeAllChilds(*this);
        initiateGame(static_cast<int>(currentLevel));
    } else if (n == "restart") {
        addAds();
        unhookButtons("Lost", {"restart", "moreg"});
        removeAllChilds(*this);
        initiateGame(static_cast<int>(currentLevel));
    } else if (n == "nextLevel") {
        addAds();
        unhookButtons("Win", {"nextLevel", "moreg"});
        removeAllChilds(*this);
        showGarage();
    } else if (n == "playAgain") {
        unhookButtons("Congratulations", {"playAgain", "moreg"});
        removeAllChilds(*this);
        // sound comes back on with the start frame, and the music from its beginning
        silenceAll();
        // initiateOnce resets the progress and then loads it from the store again, so what was
        // saved survives Play again.
        startFrame(true);
    } else if (n == "moreg") {
        openStorePage();
    } else if (n == "reset") {
        addAds();
        // The truck's sounds stop before resetLevel takes down the run they belong to; then the
        // same level is set up anew.
        silenceTruck();
        resetLevel();
        initiateGame(static_cast<int>(currentLevel));
    } else if (n == "meniu") {
        platform::stage().frameRate = 30;
        // pauzaOn is static and is not cleared with the screens, so leaving through the pause menu
        // has to reset it here.
        pauzaOn = false;
        carIsActive = false;
        // Before resetLevel, because that clears the root's children and the pause screen could no
        // longer be found by name.
        unhookPauseScreen();
        resetLevel();
        showGarage();
        if (soundOn) playMusic();
    } else if (n == "yesBtn") {
        unhookButtons("ExitPopup", {"yesBtn", "noBtn"});
        if (soundOn) silenceAll();
        platform::Application::instance().exit();
    } else if (n == "noBtn") {
        exitScreenPop = false;
        initialTime = platform::Clock::now();
        unhookButtons("ExitPopup", {"yesBtn", "noBtn"});
        // Only the popup is taken off; the screen under it stays as it was, so removeAllChilds
        // must not be used here.
        if (auto p = getChildByName("ExitPopup")) removeChild(p.get());
        platform::stage().keyboardFocus = true;
    }
}
