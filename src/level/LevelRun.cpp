// One attempt at a level: the setup, the frame update with its phase machine, and the parking check.
#include <cmath>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "input/ScreenControl.h"
#include "level/LevelStore.h"
#include "physics/BodyInfo.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "view/Viewport.h"

using platform::Event;
using platform::EventType;

namespace {
constexpr double DEG = M_PI / 180.0;

std::shared_ptr<platform::DisplayObject> child(const std::shared_ptr<platform::Clip>& c, const std::string& n) {
    return c ? c->getChildByName(n) : nullptr;
}
}  // namespace

void Main::initiateGame(int level) {
    // 1. Levels above the third need the promotion feed's latest fetch to have succeeded; without a
    //    promotion panel there is no feed to ask, and every level may start.
    if (bigAdContainer && !isOnline && level > nointernetscreenStartLevel) {
        auto screen = addStage("NoInternetScreen");
        if (auto b = screen->getChildByName("playMenuNoInternet"))
            b->addEventListener(EventType::Click, "buttonClickNoInternet",
                                [this](Event& e) { buttonClickNoInternet(e); });
        return;
    }
    // 2.
    currentLevel = level;
    // 3.
    levelContainer = std::make_shared<platform::Container>();
    levelContainer->name = "levelContainer";
    // 4. A new world; the previous one was emptied by the level end or the teardown.
    PhysicsWorld::create(contact_listener.get());
    // 5.
    auto& lib = platform::SymbolLibrary::instance();
    levelGraphics = lib.create("Level" + std::to_string(level));
    levelGraphics->name = "graphics";
    levelContainer->addChild(levelGraphics);
    // 6. The truck on its start marker.
    auto start = levelGraphics->getChildByName("pozitieMasina");
    b2Vec2 pos(static_cast<float>(start ? start->x() / world_scale : 0),
               static_cast<float>(start ? start->y() / world_scale : 0));
    double angle = start ? start->rotation() * DEG : 0;
    masina = std::make_shared<MasinaCuRemorca>(_world, world_scale, levelContainer);
    masina->setProperties(static_cast<int>(currentCar), pos, angle);
    // 7, 8. Traffic and barriers come from the markers; their classes join the game later, so
    //       the scan recognises the markers and creates nothing yet.
    botiArray.clear();
    senzori.clear();
    biciclistiArray.clear();
    // 9.
    constructLevel(_world);
    // 10, 11.
    double scale = static_cast<double>(STAGEWIDTHScale) / STAGEWIDTH;
    levelContainer->setScaleX(scale);
    levelContainer->setScaleY(scale);
    levelContainer->setX(STAGEOFFSETTO0);
    addChild(levelContainer);
    // 12. HUD.
    if (lib.has("Interfata")) {
        interfata = addStage("Interfata");
        for (const char* b : {"moreg", "reset"})
            if (auto btn = interfata->getChildByName(b))
                btn->addEventListener(EventType::Click, "buttonClick", [this](Event& e) { buttonClick(e); });
    } else {
        interfata.reset();
    }
    // 13. Touch controls.
    if (lib.has("ScreenControl")) ScreenControl::attach(addStage("ScreenControl"));
    // 14. HUD, continued.
    if (interfata) {
        if (!soundOn)
            if (auto sb = interfata->clip("soundBtn")) sb->gotoAndStop(2);
        if (auto loc = interfata->clip("loctext")) {
            if (auto in = loc->clip("interior")) {
                in->setVisible(false);
                in->mouseChildren = false;
                in->buttonMode = true;
                in->useHandCursor = true;
                in->addEventListener(EventType::Click, "hideInstructions", [this](Event&) { hideInstructions(); });
            }
        }
        if (auto sb = interfata->clip("soundBtn"))
            sb->addEventListener(EventType::Click, "soundToggle", [this](Event&) { processSound(); });
        if (auto pb = interfata->clip("pauseBtn")) {
            pb->buttonMode = true;
            pb->useHandCursor = true;
            pb->addEventListener(EventType::Click, "doPause", [this](Event&) { doPause(); });
        }
    }
    fromClick = false;
    // 15.
    playerCar = masina->newCar;
    // 16.
    initiateEveryTime();
    // 17. Chassis, right front, right rear, left rear, left front.
    for (b2Body* b : {masina->bodyB, masina->rightWheel, masina->rightRearWheel, masina->leftRearWheel,
                      masina->leftWheel})
        dinamicObjects.push_back(b);
    // 18. Keyboard.
    auto& st = platform::stage();
    st.keyboardFocus = true;
    st.keyDownHandlers.add(this, "keyPressed_handler", [this](platform::KeyEvent& e) { keyPressed_handler(e); });
    st.keyUpHandlers.add(this, "keyReleased_handler", [this](platform::KeyEvent& e) { keyReleased_handler(e); });
    // 19.
    addEventListener(EventType::EnterFrame, "Update", [this](Event&) { Update(); });
    levelRunning = true;
    // 20.
    ordoneazaObiectePeStage();
    // 21.
    viewport->updateViewportFirst();
}

void Main::initiateEveryTime() {
    accIsPlaying = false;
    initialTime = platform::Clock::now();
    MasinaCuRemorca::life = 70;
    resetKeys();
    parkingNumber = 1;
    changeVisibleThings(1);
    carIsActive = false;
    dreptunghi = {350, 262, 1, 1};
    int spots = static_cast<int>(currentLevel) < static_cast<int>(nrParcari.size())
                    ? static_cast<int>(nrParcari[static_cast<int>(currentLevel)])
                    : 2;
    phases.assign(spots, "parcheazaTir");
    phases.push_back("finishLevel");
    textArray = textArrayFor(static_cast<int>(currentLevel));
    currentPhase = 0;
    gamePhase = phases[0];
    directionPedal = true;
    viewport = std::make_shared<Viewport>(dreptunghi, levelContainer, playerCar, STAGEWIDTHScale, STAGEHEIGHT);
    viewport->subscribe([this](const ViewportScroll& e) { onScroll(e); });
    viewport->updateViewport();
}

void Main::onScroll(const ViewportScroll& e) {
    if (!levelContainer) return;
    levelContainer->setX(levelContainer->x() + e.x);
    levelContainer->setY(levelContainer->y() + e.y);
}

void Main::ordoneazaObiectePeStage() {
    auto* trailer = bodyInfo(MasinaCuRemorca::remorcaMasina);
    if (!trailer || !trailer->graphic || !masina) return;
    int truckIndex = levelContainer->getChildIndex(masina->newCar.get());
    if (truckIndex >= 0) levelContainer->setChildIndex(trailer->graphic.get(), truckIndex);
}

void Main::constructLevel(b2World* world) { LevelStore::constructLevel(world, static_cast<unsigned>(currentLevel)); }

void Main::Update() {
    // 1.
    if (pauzaOn || exitScreenPop) return;
    // 2.
    if (gamePhase == "parcheazaTir") {
        parcheazaTir();
    } else if (gamePhase == "finishLevel") {
        showResults();
        return;
    }
    // 3 to 5: traffic, barriers and cyclists join with their classes.
    // 6.
    updateInterface();
    // 7.
    if (MasinaCuRemorca::life < 0) {
        showResults();
        return;
    }
    // 8.
    if (viewport) viewport->updateViewport();
    // 9 to 11.
    PhysicsWorld::step(timeStep, static_cast<int>(velocityIterations),
                              static_cast<int>(positionIterations));
}

void Main::parcheazaTir() {
    // 1. Start of the phase.
    if (!carIsActive) {
        if (soundOn) SoundCues::play("engineLoop", 0, 9999, 1);
        masina->startCar();
        carIsActive = true;
    }
    // 2. Cues.
    if (!masina->parcat && soundOn) {
        if (custom_contact_listener::hit && !hitIsPlaying) {
            hitIsPlaying = true;
            SoundCues::play("hit", 0, 0, 1);
        }
        if ((isUp || isDown) && !accIsPlaying) {
            accIsPlaying = true;
            SoundCues::play("acc", 0, 0, 1);
        } else if (!isUp && !isDown && accIsPlaying) {
            SoundCues::stop("acc");
            accIsPlaying = false;
        }
    } else if (masina->parcat) {
        if (accIsPlaying) {
            SoundCues::stop("acc");
            accIsPlaying = false;
        }
    }
    // 3. Parking test.
    if (checkParking(parkingNumber)) {
        if (auto spot = child(levelGraphics, "parcare" + std::to_string(parkingNumber))) spot->setVisible(false);
        masina->parcat = true;
        resetKeys();
        currentPhase += 1;
        parkingNumber += 1;
        changeVisibleThings(parkingNumber);
        gamePhase = phases[std::min<size_t>(currentPhase, phases.size() - 1)];
        showText();
        masina->kill();
        carIsActive = false;
        if (soundOn) SoundCues::stop("engineLoop");
        if (accIsPlaying) {
            SoundCues::stop("acc");
            accIsPlaying = false;
        }
    }
    // 4. The flags go to the truck last, so a parking frame hands over the cleared ones.
    masina->getKeys(isUp, isDown, isLeft, isRight, spacePress);
}

void Main::changeVisibleThings(int n) {
    int count = static_cast<int>(currentLevel) < static_cast<int>(nrParcari.size())
                    ? static_cast<int>(nrParcari[static_cast<int>(currentLevel)])
                    : 2;
    for (int i = 1; i <= count + 1; ++i) {
        if (auto s = child(levelGraphics, "parcare" + std::to_string(i))) s->setVisible(false);
        if (auto a = child(levelGraphics, "sageti" + std::to_string(i))) a->setVisible(false);
    }
    if (auto s = child(levelGraphics, "parcare" + std::to_string(n))) s->setVisible(true);
    if (auto a = child(levelGraphics, "sageti" + std::to_string(n))) a->setVisible(true);
}

bool Main::checkParking(int n) {
    auto S = child(levelGraphics, "parcare" + std::to_string(n));
    if (!S || !masina || !masina->newCar || !MasinaCuRemorca::remorcaMasina) return false;
    auto* trailerInfo = bodyInfo(MasinaCuRemorca::remorcaMasina);
    if (!trailerInfo || !trailerInfo->graphic) return false;
    const auto& T = *masina->newCar;
    const auto& R = *trailerInfo->graphic;
    b2Vec2 v = masina->bodyB->GetLinearVelocity();
    // Signed comparisons: a component of -3 passes.
    if (!(v.x < 0.5 && v.y < 0.5)) return false;
    if (!(S->x() - 15 < T.x() && T.x() < S->x() + 15 && S->y() - 15 < T.y() && T.y() < S->y() + 15)) return false;
    double s = S->rotation(), t = T.rotation(), r = R.rotation();
    bool parked = false;
    if (s - 6 < t && t < s + 6) {
        parked = s - 10 < r && r < s + 10;
    } else if (t > 175 || t < -175) {
        double as = std::fabs(s), at = std::fabs(t), ar = std::fabs(r);
        if (as - 5 < at && at < as + 5) parked = as - 10 < ar && ar < as + 10;
    }
    if (!parked) return false;
    masina->bodyB->SetLinearVelocity(b2Vec2(0, 0));
    for (b2Body* w : {masina->leftWheel, masina->rightWheel}) {
        w->SetLinearVelocity(b2Vec2(0, 0));
        w->SetAngularVelocity(0);
    }
    return true;
}
