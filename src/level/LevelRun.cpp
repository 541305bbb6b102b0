// One attempt at a level: the setup, the frame update with its phase machine, and the parking check.
#include <cmath>
#include <iostream>

#include "app/Main.h"
#include "input/ScreenControl.h"
#include "level/LevelStore.h"
#include "physics/BodyInfo.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "traffic/Traffic.h"
#include "view/Viewport.h"

using platform::Event;
using platform::EventType;

namespace {
constexpr double DEG = M_PI / 180.0;

std::shared_ptr<platform::DisplayObject> child(const std::shared_ptr<platform::Clip>& c, const std::string& n) {
    return c ? c->getChildByName(n) : nullptr;
}
}  // namespace

std::vector<std::string> Main::levelPictures(int level) {
    auto& lib = platform::SymbolLibrary::instance();
    std::vector<std::string> out;
    auto def = lib.def("Level" + std::to_string(level));
    if (!def) return out;
    for (const auto& c : def->children) {
        if (c.name != "bg") continue;
        if (c.type == "image") out.push_back(c.src);
        if (c.type == "symbol")
            for (auto& k : lib.imagesOf(c.symbol)) out.push_back(k);
    }
    return out;
}

std::string Main::levelProblem(int level) {
    auto& lib = platform::SymbolLibrary::instance();
    const std::string name = "Level" + std::to_string(level);
    if (level < 1 || level > static_cast<int>(LevelStore::LEVEL_COUNT)) return "there is no level " + std::to_string(level);
    if (!lib.has(name)) return "the art library has no symbol '" + name + "'";
    auto def = lib.def(name);
    for (const char* required : {"pozitieMasina", "bg"}) {
        bool found = false;
        for (const auto& c : def->children) found = found || c.name == required;
        if (!found) return "the level graphic '" + name + "' has no child '" + required + "'";
    }
    const std::string& terrain = LevelStore::problem(static_cast<unsigned>(level));
    if (!terrain.empty()) return "its map: " + terrain;
    return "";
}

void Main::buttonClickLevelError(Event&) {
    unhookButtons("LevelErrorScreen", {"playMenuLevelError"}, "buttonClickLevelError");
    removeAllChilds(*this);
    showLevelSelect();
}

void Main::initiateGame(int level) {
    // Levels above the third need the promotion feed's latest fetch to have succeeded; without a
    // promotion panel there is no feed to ask, and every level may start.
    if (bigAdContainer && !isOnline && level > nointernetscreenStartLevel) {
        hookButtons(addStage("NoInternetScreen"), {"playMenuNoInternet"}, "buttonClickNoInternet",
                    [this](Event& e) { buttonClickNoInternet(e); });
        return;
    }
    // A level whose art or map is missing or broken is refused before anything changes, so the
    // progress and `currentLevel` stay as they were and the player can pick another level.
    std::string problem = levelProblem(level);
    if (!problem.empty()) {
        std::cerr << "level " << level << " cannot be played: " << problem << "\n";
        if (platform::SymbolLibrary::instance().has("LevelErrorScreen")) {
            hookButtons(addStage("LevelErrorScreen"), {"playMenuLevelError"}, "buttonClickLevelError",
                        [this](Event& e) { buttonClickLevelError(e); });
        } else {
            removeAllChilds(*this);
            showLevelSelect();
        }
        return;
    }
    currentLevel = level;
    // The background decodes (on the desktop's worker) while the rest of the level is set up.
    auto& pictures = platform::SymbolLibrary::instance();
    heldPictures_ = levelPictures(level);
    pictures.prefetch(heldPictures_, platform::SymbolLibrary::backgroundDecoding());
    levelContainer = std::make_shared<platform::Container>();
    bayFootprint.reset();
    levelContainer->name = "levelContainer";
    // A new world; the previous one was emptied by the teardown.
    PhysicsWorld::create(contact_listener.get());
    auto& lib = platform::SymbolLibrary::instance();
    levelGraphics = lib.create("Level" + std::to_string(level));
    levelGraphics->name = "graphics";
    // A background that is a clip of its own (level 10's `lvlbg10`) draws cached as a bitmap: a hint only.
    if (auto bgClip = std::dynamic_pointer_cast<platform::Clip>(levelGraphics->getChildByName("bg")))
        bgClip->cacheAsBitmap = true;
    levelContainer->addChild(levelGraphics);
    // The truck on its start marker.
    auto start = levelGraphics->getChildByName("pozitieMasina");
    b2Vec2 pos(static_cast<float>(start ? start->x() / world_scale : 0),
               static_cast<float>(start ? start->y() / world_scale : 0));
    double angle = start ? start->rotation() * DEG : 0;
    masina = std::make_shared<MasinaCuRemorca>(_world, world_scale, levelContainer);
    masina->setProperties(static_cast<int>(currentCar), pos, angle);
    // Road users and barriers come from the markers, in display order; each traffic graphic goes
    // just below the truck's.
    botiArray.clear();
    senzori.clear();
    biciclistiArray.clear();
    traffic::createFromMarkers(levelGraphics, _world, world_scale, levelContainer, "level " + std::to_string(level),
                               botiArray, biciclistiArray, senzori);
    constructLevel(_world);
    // The level fills the visible width, from its left edge.
    double scale = static_cast<double>(STAGEWIDTHScale) / STAGEWIDTH;
    levelContainer->setScaleX(scale);
    levelContainer->setScaleY(scale);
    levelContainer->setX(STAGEOFFSETTO0);
    addChild(levelContainer);
    // The HUD, then the touch controls above it.
    if (lib.has("Interfata")) {
        interfata = addStage("Interfata");
        hookButtons(interfata, {"moreg", "reset"});
    } else {
        interfata.reset();
    }
    if (lib.has("ScreenControl")) ScreenControl::attach(addStage("ScreenControl"));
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
        hookButtons(interfata, {"soundBtn"}, "soundToggle", [this](Event&) { processSound(); });
        if (auto pb = interfata->clip("pauseBtn")) {
            pb->buttonMode = true;
            pb->useHandCursor = true;
        }
        hookButtons(interfata, {"pauseBtn"}, "doPause", [this](Event&) { doPause(); });
    }
    fromClick = false;
    playerCar = masina->newCar;
    initiateEveryTime();
    // No flash left over from the last run; the glow never takes a tap meant for the level.
    hudShownLife = MasinaCuRemorca::life;
    lifeFlashFrames = edgePulseFrames = 0;
    if (interfata) {
        if (auto t = interfata->text("life")) lifeTextColor = t->format.color;
        if (auto edge = interfata->getChildByName("edgePulse")) edge->mouseEnabled = false;
        if (auto heart = interfata->getChildByName("lifeHeart")) heart->mouseEnabled = false;
    }
    // The graphics of the chassis and the wheels follow their bodies, in this order: chassis, right
    // front, right rear, left rear, left front (the trailer's joined when it was built).
    for (b2Body* b : std::initializer_list<b2Body*>{masina->bodyB, masina->rightWheel, masina->rightRearWheel,
                                                    masina->leftRearWheel, masina->leftWheel})
        dinamicObjects.push_back(b);
    auto& st = platform::stage();
    st.keyboardFocus = true;
    st.keyDownHandlers.add(this, "keyPressed_handler", [this](platform::KeyEvent& e) { keyPressed_handler(e); });
    st.keyUpHandlers.add(this, "keyReleased_handler", [this](platform::KeyEvent& e) { keyReleased_handler(e); });
    addEventListener(EventType::EnterFrame, "Update", [this](Event&) { Update(); });
    levelRunning = true;
    ordoneazaObiectePeStage();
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
    phases.assign(spotCount(), "parcheazaTir");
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
    if (pauzaOn || exitScreenPop) return;
    if (gamePhase == "parcheazaTir") {
        parcheazaTir();
    } else if (gamePhase == "finishLevel") {
        showResults();
        return;
    }
    // Traffic moves and wraps around, then the barriers tick, then the cyclists move and wrap around.
    traffic::trafficLoop(botiArray);
    traffic::barrierTicks(senzori);
    traffic::cyclistLoop(biciclistiArray);
    updateInterface();
    if (MasinaCuRemorca::life < 0) {
        showResults();
        return;
    }
    if (viewport) viewport->updateViewport();
    // The world step runs the contact rules, then the graphics follow their bodies and forces clear.
    PhysicsWorld::step(timeStep, static_cast<int>(velocityIterations),
                              static_cast<int>(positionIterations));
    // The bay shows what the next parking check will find where the truck is now drawn.
    showFootprint();
}

void Main::parcheazaTir() {
    // The phase starts with the engine running.
    if (!carIsActive) {
        if (soundOn) engineStart();
        masina->startCar();
        carIsActive = true;
    }
    // The impact and acceleration cues, while the truck drives.
    if (!masina->parcat && soundOn) {
        if (custom_contact_listener::hit && !hitIsPlaying) {
            hitIsPlaying = true;
            impactSound();
        }
        if ((isUp || isDown) && !accIsPlaying) {
            accIsPlaying = true;
            accelerationStart();
        } else if (!isUp && !isDown && accIsPlaying) {
            accelerationStop();
        }
    } else if (masina->parcat) {
        // a parked truck is silent whatever the switch says
        if (accIsPlaying) accelerationStop();
    }
    // On the spot: hide it, show the next one and stop the truck until the next drive frame.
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
        if (soundOn && engineChannel) engineStop();
        if (accIsPlaying) accelerationStop();
    }
    // The flags go to the truck last, so a parking frame hands over the cleared ones.
    masina->getKeys(isUp, isDown, isLeft, isRight, spacePress);
}

int Main::spotCount() const {
    const int level = static_cast<int>(currentLevel);
    return level >= 0 && level < static_cast<int>(nrParcari.size()) ? static_cast<int>(nrParcari[level]) : 2;
}

void Main::changeVisibleThings(int n) {
    for (int i = 1, count = spotCount(); i <= count + 1; ++i) {
        if (auto s = child(levelGraphics, "parcare" + std::to_string(i))) s->setVisible(false);
        if (auto a = child(levelGraphics, "sageti" + std::to_string(i))) a->setVisible(false);
    }
    if (auto s = child(levelGraphics, "parcare" + std::to_string(n))) s->setVisible(true);
    if (auto a = child(levelGraphics, "sageti" + std::to_string(n))) a->setVisible(true);
    placeFootprint(n);
}

Main::ParkingTests Main::parkingTests(int n) const {
    ParkingTests t;
    auto S = child(levelGraphics, "parcare" + std::to_string(n));
    if (!S || !masina || !masina->newCar || !MasinaCuRemorca::remorcaMasina) return t;
    auto* trailerInfo = bodyInfo(MasinaCuRemorca::remorcaMasina);
    if (!trailerInfo || !trailerInfo->graphic) return t;
    t.spot = true;
    const auto& T = *masina->newCar;
    const auto& R = *trailerInfo->graphic;
    b2Vec2 v = masina->bodyB->GetLinearVelocity();
    // Signed comparisons: a component of -3 passes.
    t.slow = v.x < 0.5 && v.y < 0.5;
    t.place = S->x() - 15 < T.x() && T.x() < S->x() + 15 && S->y() - 15 < T.y() && T.y() < S->y() + 15;
    double s = S->rotation(), h = T.rotation(), r = R.rotation();
    if (s - 6 < h && h < s + 6) {
        t.heading = s - 10 < r && r < s + 10;
    } else if (h > 175 || h < -175) {
        double as = std::fabs(s), ah = std::fabs(h), ar = std::fabs(r);
        if (as - 5 < ah && ah < as + 5) t.heading = as - 10 < ar && ar < as + 10;
    }
    return t;
}

bool Main::checkParking(int n) {
    if (!parkingTests(n).parked()) return false;
    masina->bodyB->SetLinearVelocity(b2Vec2(0, 0));
    for (b2Body* w : {masina->leftWheel, masina->rightWheel}) {
        w->SetLinearVelocity(b2Vec2(0, 0));
        w->SetAngularVelocity(0);
    }
    return true;
}

void Main::placeFootprint(int n) {
    auto& lib = platform::SymbolLibrary::instance();
    const std::string symbol = "BayFootprint" + std::to_string(static_cast<int>(currentCar));
    if (!levelContainer || !lib.has(symbol)) return;
    if (!bayFootprint || bayFootprint->symbolName() != symbol) {
        bayFootprint = lib.create(symbol);
        bayFootprint->name = "bayFootprint";
        bayFootprint->mouseEnabled = false;
        bayFootprint->mouseChildren = false;
    }
    // On top of the level, the truck included: the crosshair is seen on the chassis it judges.
    levelContainer->addChild(bayFootprint);
    auto S = child(levelGraphics, "parcare" + std::to_string(n));
    bayFootprint->setVisible(S != nullptr);
    if (!S) return;
    bayFootprint->setX(S->x());
    bayFootprint->setY(S->y());
    bayFootprint->setRotation(S->rotation());
    showFootprint();
}

void Main::showFootprint() {
    if (!bayFootprint || !bayFootprint->visible()) return;
    const ParkingTests t = parkingTests(parkingNumber);
    if (auto c = bayFootprint->clip("crosshair")) c->gotoAndStop(t.place ? 2 : 1);
    if (auto o = bayFootprint->clip("outline")) o->gotoAndStop(t.heading ? 2 : 1);
}
