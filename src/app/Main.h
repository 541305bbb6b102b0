// Main: the game's one controller object and the stage root, holding the game-wide state.
#pragma once

#include <box2d/box2d.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/SoundCues.h"
#include "level/LevelTable.h"
#include "platform/display/DisplayObject.h"
#include "platform/display/Stage.h"

class custom_contact_listener;
class MasinaCuRemorca;
class Viewport;
class ViewportScroll;
class MasinaPeDrum;
class Senzor;
class MenuNavigator;
class GamepadInput;
namespace platform {
class KeyValueStore;
class BackgroundWriter;
}

class Main : public platform::Clip {
public:
    // ---- Settings ----
    static constexpr int STAGEWIDTH = 700;
    static constexpr int STAGEHEIGHT = 525;
    static constexpr int world_scale = 30;
    static inline const std::string ANDROID_DEVICE = "android";
    static inline const std::string iOS_DEVICE = "ios";
    static inline std::string TYPE_DEVICE = "android";
    static inline const std::string CATEGORY_0 = "strategy";
    static inline const std::string CATEGORY_1 = "hunting-shooting";
    static inline const std::string CATEGORY_2 = "car-bike";
    static inline const std::string CATEGORY_3 = "platformer";
    static inline std::string TYPE_CATEGORY = "car-bike";
    static inline const std::string TRACK_ID = "123";
    static inline std::string gameName = "HaulerBayGala";
    const double HIGHSCORE_ID = 7125;
    bool sendHighScore = false;
    double highS = 1000;
    double totalLevels = LevelTable::LEVEL_COUNT;
    double nrcars = 14;
    static inline double nrmasina = 3;
    static inline std::array<double, 3> carAvailability = {1, 5, 10};
    double timeStep = 1.0 / 30.0;
    double velocityIterations = 8;
    double positionIterations = 3;
    double nointernetscreenStartLevel = 3;
    double timeP = 7;
    double fpsP = 50;

    // ---- Display values, measured once at start-up ----
    static inline int STAGEWIDTHScale = 700;
    static inline int STAGEOFFSETTO0 = 0;

    // ---- Game-wide state ----
    static inline double currentLevel = 1;
    double selectableLevel = 1;
    static inline double currentCar = 1;
    static inline double selectableCar = 1;
    static inline double visibleCar = 1;
    static inline bool soundOn = true;
    static inline bool pauzaOn = false;
    static inline bool exitScreenPop = false;
    bool stageFocus = true;
    static inline double steeringWheel = 0;
    static inline bool isUp = false, isDown = false, isLeft = false, isRight = false, spacePress = false,
                       directionPedal = false;
    static inline bool hitIsPlaying = false;
    static inline std::shared_ptr<platform::Clip> interfata;
    static inline std::shared_ptr<platform::Clip> bigAdContainer;
    static inline b2World* _world = nullptr;
    static inline std::vector<b2Body*> dinamicObjects;
    std::shared_ptr<custom_contact_listener> contact_listener;
    std::shared_ptr<platform::KeyValueStore> saveData;
    // Saves are written here, off the frame loop; only this worker touches saveData once it runs.
    std::shared_ptr<platform::BackgroundWriter> saveWriter;
    std::shared_ptr<platform::Clip> pausedRecipient;
    std::vector<double> nrParcari;

    // ---- Level run ----
    std::shared_ptr<platform::Container> levelContainer;
    std::shared_ptr<platform::Clip> levelGraphics;
    std::shared_ptr<MasinaCuRemorca> masina;
    std::shared_ptr<platform::DisplayObject> playerCar;
    std::vector<std::string> phases;
    int currentPhase = 0;
    std::string gamePhase;
    int parkingNumber = 1;
    double initialTime = 0;
    bool carIsActive = false;
    bool accIsPlaying = false;
    platform::Rect dreptunghi{350, 262, 1, 1};
    std::shared_ptr<Viewport> viewport;
    std::vector<std::shared_ptr<MasinaPeDrum>> botiArray;
    std::vector<std::shared_ptr<MasinaPeDrum>> biciclistiArray;
    std::vector<std::shared_ptr<Senzor>> senzori;
    std::vector<std::string> textArray;
    bool fromClick = false;
    // What a hit shows: the life the HUD last showed, and the frames left of the red flash of the
    // life text and heart and of the red screen edge (a heavy hit).
    double hudShownLife = 0;
    int lifeFlashFrames = 0, edgePulseFrames = 0;
    uint32_t lifeTextColor = 0xffffffff;
    static constexpr int HIT_FLASH_FRAMES = 12;  // 0.4 s
    static constexpr double HEAVY_HIT = 10;
    // True while a level run is going (from its setup to its end or teardown).
    bool levelRunning = false;

    // ---- Keyboard and gamepad reach of the menus, and the gamepad's driving ----
    std::unique_ptr<MenuNavigator> navigator;
    std::unique_ptr<GamepadInput> gamepad;

    // ---- Preloader ----
    double loadingTime = 0;
    std::optional<double> percent;

    // The one Main of the process (the stage root), once constructed.
    static Main* instance() { return instance_; }

    Main();
    ~Main() override;

    void startPreloader();
    void onProgress(double bytesLoaded, double bytesTotal);
    void updatePreloader();
    void startFrame(bool first = true);
    // Ends the preloader at once and runs the start frame (headless level starts).
    void skipPreloader();
    // Takes the preloader's art off the stage root, as the timeline leaving frame 1 does.
    void removePreloaderScreen();
    void initiateOnce();
    void onNetworkChange();
    void uae();

    // Pause, focus loss and the back key.
    void doPause();
    void onDeactivate();
    void onActivate();
    void onBackBtn(platform::KeyEvent& e);

    // Sound cues (src/audio/Cues.cpp). Each cue has one current channel; stopping the cue stops it.
    bool soundisplaying = false;
    double pauseMusicPosition = 0;
    SoundCues::Playback musicChannel = 0, engineChannel = 0, accChannel = 0, hitChannel = 0;
    // Starts the music from pauseMusicPosition, when it is not playing and sound is on; it restarts
    // from 0 whenever it ends by itself.
    void playMusic();
    // Remembers the music's position and stops it, without a restart.
    void stopMusic();
    void engineStart();
    void engineStop();
    // The acceleration plays once from 0, then goes on as its continuation.
    void accelerationStart();
    void accelerationContinuation();
    // Stops the acceleration and clears accIsPlaying.
    void accelerationStop();
    void impactSound();
    // Pause, focus loss, sound off and exit: the music stops where it is, and every sound with it.
    void silenceAll();
    // Forgets the exit popup and the pause screen (with their buttons) before the stage root is cleared
    // from outside the screen flow, so that no popup or pause state outlives what it showed.
    void dropOverlays();

    // Saved progress.
    void Save();
    void Load();
    // Returns once every save asked for so far is on disk.
    void waitForSaves();

    // Screens.
    std::shared_ptr<platform::Clip> addStage(const std::string& name);
    static void removeAllChilds(platform::Container& container);
    void buttonClick(platform::Event& e);
    void buttonClickNoInternet(platform::Event& e);
    // Why level n cannot be set up (no level graphic, no start or background, no terrain); empty when it can.
    static std::string levelProblem(int level);
    // The pictures of level n's background, decoded when it starts and released when its run ends.
    static std::vector<std::string> levelPictures(int level);
    void buttonClickLevelError(platform::Event& e);
    // Whether the latest fetch of the promotion feed delivered it (the promotion panel's holder sets it).
    bool isOnline = false;
    void showInstructions();
    void showGarage();
    void showLevelSelect();
    void openStorePage();
    // Hooks the named buttons of `screen` to a click handler kept under `key`: the button dispatcher
    // unless another handler is given. An absent button is skipped.
    void hookButtons(const std::shared_ptr<platform::Container>& screen, std::initializer_list<const char*> names,
                     const char* key = "buttonClick", platform::Listener handler = {});
    // Takes off what hookButtons put on, from `screen` or from the stage root's child `screenName`.
    void unhookButtons(const std::shared_ptr<platform::Container>& screen, std::initializer_list<const char*> names,
                       const char* key = "buttonClick");
    void unhookButtons(const std::string& screenName, std::initializer_list<const char*> names,
                       const char* key = "buttonClick");
    // The pause screen's resume and menu buttons.
    void unhookPauseScreen();

    // Level run.
    void initiateGame(int level);
    void initiateEveryTime();
    void ordoneazaObiectePeStage();
    void constructLevel(b2World* world);
    void Update();
    void parcheazaTir();
    void changeVisibleThings(int n);
    // The number of parking spots of the current level (from `nrParcari`; 2 for a level it lacks).
    int spotCount() const;
    bool checkParking(int n);
    // The parking check's tests on spot n, one by one: the spot exists, the chassis is nearly still,
    // its centre is inside the 15 px box, and its heading and the trailer's are within bounds.
    struct ParkingTests {
        bool spot = false, slow = false, place = false, heading = false;
        bool parked() const { return spot && slow && place && heading; }
    };
    ParkingTests parkingTests(int n) const;
    // The current bay's footprint of the rig: its crosshair is green while the place test passes,
    // its outline while the heading test does. Placed on spot n by changeVisibleThings.
    std::shared_ptr<platform::Clip> bayFootprint;
    void placeFootprint(int n);
    void showFootprint();
    void onScroll(const ViewportScroll& e);
    void showResults();
    // Stops the acceleration cue and the engine loop before a level run ends.
    void silenceTruck();
    // The one teardown of a level run, for the level end, the HUD's reset and the pause menu: the
    // HUD's and the camera's handlers, the truck, the level's handlers, the stage root's children and
    // every body of the world go.
    void resetLevel();

    // HUD and instruction panel.
    void updateInterface();
    // The red flash of a loss of life; once per running frame, from updateInterface.
    void showHits();
    std::string raceTime(double start) const;
    static std::vector<std::string> textArrayFor(int level);
    void showText();
    void hideText();
    void tw2finish();
    void hideInstructions();
    void processSound();

    // Keyboard.
    void keyPressed_handler(platform::KeyEvent& e);
    void keyReleased_handler(platform::KeyEvent& e);
    static void resetKeys();

    // Ads: the banner flag, the banner with the title and the menus, the level end's step and the
    // service's four events.
    static inline bool adsExiste = false;
    void addAds();
    void levelEndAds();
    void onInterstitialReceived();
    void onInterstitialPresented();
    void onInterstitialDismissed();
    void onInterstitialLeftApplication();
    // Opens an address outside the game (browser or store), noting it in the event log.
    static void openExternal(const std::string& url);

    // Events for the headless dump ("save", "sound ...", "open <url>", ...).
    static void logEvent(const std::string& e);
    static std::vector<std::string> takeEvents();

private:
    static inline Main* instance_ = nullptr;
    std::vector<std::string> heldPictures_;  // the background pictures of the level run
};
