// The player's truck with its trailer: building the rig, and the shadow, reverse lock, start latch and trailer wheels per frame.
#include "physics/MasinaCuRemorca.h"

#include <cmath>

#include "app/Main.h"
#include "physics/PhysicsWorld.h"

MasinaCuRemorca::MasinaCuRemorca(b2World* world, double scale, std::shared_ptr<platform::Container> container)
    : Car(world, scale, std::move(container)) {}

platform::Container& MasinaCuRemorca::remorcaMarkers() const {
    auto c = actor().container("remorca");
    if (!c) artError("no child clip 'remorca'");
    return *c;
}

void MasinaCuRemorca::checkArt() const {
    Car::checkArt();
    outline("pc");
    checkBoxMarker(marker(actor(), "carlig"));
    platform::Container& r = remorcaMarkers();
    for (const char* m : {"remorca", "roataRemorcaSt", "roataRemorcaDr"}) checkBoxMarker(marker(r, m));
    for (const std::string s : {"Carlig", "RoataRemorcaSt", "RoataRemorcaDr"}) checkSymbol(s);
    checkSymbol("graficaRemorca" + std::to_string(TYPE));
}

void MasinaCuRemorca::setupCar() {
    Car::setupCar();
    // The cab outline meets what the chassis outline's group keeps away, the trailer wheels included.
    std::vector<b2Vec2> cab = outline("pc");
    b2PolygonShape shape;
    shape.Set(cab.data(), static_cast<int32>(cab.size()));
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 0.01f;
    fd.filter.groupIndex = -2;
    bodyB->CreateFixture(&fd);
    construct();
}

void MasinaCuRemorca::construct() {
    platform::Container& r = remorcaMarkers();

    // The temporary hitch, which gives the joint its anchor.
    carligMasina = bodyFromMarker(marker(actor(), "carlig"), "Carlig", 1, 0, -1);

    // The trailer.
    b2Body* trailer = bodyFromMarker(marker(r, "remorca"), "graficaRemorca" + std::to_string(TYPE), 0.1, 0.1, -1);
    bodyInfo(trailer)->name = "graficaRemorca";
    attachFixtureInfo(trailer->GetFixtureList(), "remorca");
    trailer_ = trailer;
    remorcaMasina = trailer;

    // Its wheels: sensors, so they never push, but their mass and damping act through the locks.
    roataRemorcaStMasina.body = bodyFromMarker(marker(r, "roataRemorcaSt"), "RoataRemorcaSt", 1, 1, -1);
    roataRemorcaStMasina->GetFixtureList()->SetSensor(true);
    roataRemorcaDrMasina.body = bodyFromMarker(marker(r, "roataRemorcaDr"), "RoataRemorcaDr", 1, 1, -1);
    roataRemorcaDrMasina->GetFixtureList()->SetSensor(true);

    // The hitch joint, folding at most 2 rad either way from where it starts.
    b2RevoluteJointDef hitch;
    hitch.Initialize(bodyB, trailer, carligMasina->GetWorldCenter());
    carligJoint = static_cast<b2RevoluteJoint*>(_world->CreateJoint(&hitch));
    const float a0 = carligJoint->GetJointAngle();
    carligJoint->SetLimits(a0 - 2.0f, a0 + 2.0f);
    carligJoint->EnableLimit(true);

    // The hitch body has served; its graphic stays where it was put.
    PhysicsWorld::destroyBody(carligMasina);
    carligMasina = nullptr;

    // The trailer wheels locked to the trailer.
    lockWheel(trailer, roataRemorcaStMasina);
    lockWheel(trailer, roataRemorcaDrMasina);

    // The trailer and its wheels follow their bodies from now on.
    Main::dinamicObjects.push_back(trailer);
    Main::dinamicObjects.push_back(roataRemorcaStMasina);
    Main::dinamicObjects.push_back(roataRemorcaDrMasina);
}

void MasinaCuRemorca::driveCar() {
    if (bodiesAlive()) {
        // The shadows keep one direction on the screen whatever the truck's angle.
        const double theta = bodyB->GetAngle();
        distantaX = distantaUmbra * std::sin(theta + unghiUmbra);
        distantaY = distantaUmbra * std::cos(theta + unghiUmbra);
        if (auto umbra = actor().getChildByName("umbra")) {
            umbra->setX(distantaX);
            umbra->setY(distantaY);
        }
        BodyInfo* t = bodyInfo(trailer_);
        if (auto* g = t && t->graphic ? t->graphic->asContainer() : nullptr) {
            if (auto umbra = g->getChildByName("umbraRemorca")) {
                umbra->setX(distantaX);
                umbra->setY(distantaY);
            }
        }
        // No reverse while the trailer is folded far.
        if (std::fabs(trailer_->GetAngle() - bodyB->GetAngle()) > 1.5) brake = false;
    }
    // The start latch: this frame drives nowhere, and the HUD's panel clip plays.
    if (parcat) {
        accelerate = false;
        brake = false;
        turnLeft = false;
        turnRight = false;
        parcat = false;
        if (Main::interfata)
            if (auto loctext = Main::interfata->clip("loctext")) loctext->play();
    }
    // The trailer wheels roll rather than slide.
    if (bodiesAlive()) {
        killOrthogonalVelocity(roataRemorcaStMasina);
        killOrthogonalVelocity(roataRemorcaDrMasina);
        for (b2Body* w : std::initializer_list<b2Body*>{roataRemorcaStMasina, roataRemorcaDrMasina}) {
            w->SetLinearDamping(5);
            w->SetAngularDamping(1);
        }
    }
    // The car's own update, which stands still while paused.
    Car::driveCar();
}

void MasinaCuRemorca::makeItStatic() {
    Car::makeItStatic();
    if (bodiesAlive()) trailer_->SetType(b2_staticBody);
}

void MasinaCuRemorca::makeItDinamic() {
    Car::makeItDinamic();
    if (bodiesAlive()) trailer_->SetType(b2_dynamicBody);
}
