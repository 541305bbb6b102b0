// Start-up of the game on the stage, and the order of work within one frame.
#include "runtime/GameHost.h"

#include <SDL.h>

#include <cstdio>
#include <set>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "level/LevelStore.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Quote.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/tween/Tween.h"
#include "platform/ads/SimulatedAds.h"
#include "platform/net/Http.h"
#include "platform/net/LinkOpener.h"
#include "platform/net/PictureLoader.h"
#include "promo/BigAdContainerHolder.h"
#include "promo/PromoSettings.h"

GameHost::GameHost(Options options, bool backgroundDecoding, bool mixerSound)
    : options_(std::move(options)), backgroundDecoding_(backgroundDecoding), mixerSound_(mixerSound) {}

GameHost::~GameHost() {
    platform::PictureLoader::instance().cancelAll();
    platform::Http::instance().cancelAll();
    platform::SymbolLibrary::instance().stopDecodeThread();
    platform::stage().reset();
    main_.reset();
    // The game is over: nothing sounds on, and no completion reaches a later game.
    SoundCues::reset();
}

bool GameHost::start(std::string& error) {
    auto& lib = platform::SymbolLibrary::instance();
    std::string assets = options_.assets.empty() ? std::string(HAULERBAY_ASSET_DIR) : options_.assets;
    try {
        lib.load(assets);
    } catch (const std::exception& e) {
        error = std::string("cannot load the art library: ") + e.what();
        return false;
    }
    for (const char* required : {"preloaderScreen", "TitleScreen"}) {
        if (!lib.has(required)) {
            error = "the art library in " + platform::oneLine(assets) + " has no symbol '" + required + "'";
            return false;
        }
    }
    LevelStore::setAssetDir(assets);
    // Level backgrounds are decoded when their level starts, and the full-screen pictures of the
    // screens when their screen is shown, not all at start-up; each is released when it leaves.
    std::set<std::string> onDemand;
    for (int n = 1; n <= static_cast<int>(LevelStore::LEVEL_COUNT); ++n)
        for (auto& k : Main::levelPictures(n)) onDemand.insert(k);
    for (const char* screen : {"preloaderScreen", "TitleScreen", "Instructions", "Garage", "LevelSelect", "Win", "Lost",
                               "Congratulations"})
        for (auto& k : lib.imagesOf(screen)) {
            const platform::ImageInfo* img = lib.image(k);
            // Logical size is half the picture's pixels: 4 bytes a pixel, 4 pixels a logical pixel.
            if (img && img->w * img->h * 16 >= 4.0 * 1024 * 1024) onDemand.insert(k);
        }
    lib.setOnDemand(onDemand);
    platform::SymbolLibrary::setBackgroundDecoding(backgroundDecoding_);
    const std::filesystem::path sounds = std::filesystem::path(assets) / "sounds";
    if (mixerSound_) SoundCues::useMixer(sounds);
    else SoundCues::useRecording(sounds);
    platform::Random::seed(options_.seed);
    BigAdContainerHolder::seed(options_.seed);
    auto& app = platform::Application::instance();
    app.fullScreenWidth = options_.screenW;
    app.fullScreenHeight = options_.screenH;
    if (!options_.dataDir.empty()) {
        app.dataDir = options_.dataDir;
    } else if (app.dataDir.empty()) {
        char* pref = SDL_GetPrefPath("HaulerBayGala", "HaulerBayGala");
        if (pref) {
            app.dataDir = pref;
            SDL_free(pref);
        } else {
            app.dataDir = ".";
        }
    }
    Main::TYPE_DEVICE = options_.device;
    if (!options_.feedBase.empty()) {
        PromoSettings::feedBase = options_.feedBase;
        while (PromoSettings::feedBase.size() > 8 && PromoSettings::feedBase.back() == '/') PromoSettings::feedBase.pop_back();
    }
    // Every request and every ad call goes into the event log that dumps show.
    platform::Http::instance().onRequest = [](const std::string& url) { Main::logEvent("http GET " + url); };
    if (options_.ads == "simulated") platform::AdService::install(std::make_unique<platform::SimulatedAds>());
    else platform::AdService::install(std::make_unique<platform::NotSupportedAds>());
    platform::AdService::current().onCall = [](const std::string& op) { Main::logEvent("ad " + op); };

    // The loading screen's pictures come first, so it shows while the rest decodes.
    lib.beginDecoding(lib.imagesOf("preloaderScreen"));
    lib.decodeSome(static_cast<int>(lib.imagesOf("preloaderScreen").size()));
    decoding_ = true;
    if (backgroundDecoding_) lib.startDecodeThread();

    main_ = std::make_shared<Main>();
    main_->sendHighScore = options_.scoreReport;
    platform::stage().addChild(main_);
    main_->runCurrentFrameScript();
    return true;
}

void GameHost::frame() {
    ++frames_;
    // Sounds that ended since the last frame: the music restarts, the acceleration continues.
    SoundCues::deliverCompletions();
    // Network completions of the transfers that have moved on since the last frame; never waits.
    platform::Http::instance().poll();
    platform::PictureLoader::instance().poll();
    auto& lib = platform::SymbolLibrary::instance();
    if (decoding_) {
        // A fixed number of pictures per frame keeps headless runs repeatable.
        bool done = backgroundDecoding_ ? lib.collectDecoded() : lib.decodeSome(6);
        platform::LoadProgress::notify(static_cast<double>(lib.bytesLoaded()), static_cast<double>(lib.bytesTotal()));
        if (done) decoding_ = false;
    }
    lib.collectPrefetched();
    auto& st = platform::stage();
    if (st.frameRate > 0) {
        st.tick();
        platform::Tweener::instance().update();
    }
    platform::Timers::instance().update();
}
