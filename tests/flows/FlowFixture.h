// In-process game for the flow, pause and HUD tests: the shipped art, the headless frame loop, the title shown.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/GameFixture.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"

class FlowFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        Options o;
        o.headless = true;
        o.dataDir = dir_.string();
        host_ = std::make_unique<GameHost>(o);
        std::string err;
        ASSERT_TRUE(host_->start(err)) << err;
        // Straight to the start frame: the preloader has tests of its own.
        m().skipPreloader();
        Main::takeEvents();
    }
    Main& m() { return *host_->main(); }

    // A click on the top-most shown object of that name, as the script's `click`.
    void click(const std::string& name) { ASSERT_TRUE(clickByName(name)) << "nothing named " << name << " takes clicks"; }

    std::vector<std::string> screens() {
        std::vector<std::string> s;
        for (auto& c : m().children()) s.push_back(c->name);
        return s;
    }
    static std::vector<std::string> levelRun() { return {"levelContainer", "Interfata", "ScreenControl"}; }

    std::string hud(const char* field) {
        if (!Main::interfata) return "(no HUD)";
        auto t = Main::interfata->text(field);
        return t ? t->text : "(no " + std::string(field) + ")";
    }

    // Title -> instructions -> garage -> level select -> the level run of currentLevel.
    void playFromTitle() {
        click("playTitle");
        click("playInstr");
        click("select");
        click("playLevelSelect");
        ASSERT_TRUE(m().levelRunning);
    }

    // Puts the whole rig (every dynamic body) at rest with the chassis on spot n, turned to the spot.
    void placeOnSpot(int n) {
        auto spot = m().levelGraphics->getChildByName("parcare" + std::to_string(n));
        ASSERT_TRUE(spot) << "parcare" << n;
        b2Body* chassis = m().masina->bodyB;
        const b2Vec2 from = chassis->GetPosition();
        const float turn = static_cast<float>(spot->rotation() * M_PI / 180.0) - chassis->GetAngle();
        const b2Rot r(turn);
        const b2Vec2 to(static_cast<float>(spot->x() / Main::world_scale), static_cast<float>(spot->y() / Main::world_scale));
        for (b2Body* b = Main::_world->GetBodyList(); b; b = b->GetNext()) {
            if (b->GetType() == b2_staticBody) continue;
            b->SetTransform(to + b2Mul(r, b->GetPosition() - from), b->GetAngle() + turn);
            b->SetLinearVelocity(b2Vec2(0, 0));
            b->SetAngularVelocity(0);
        }
    }
    // Lets the phase handler (re)start the truck, puts it on spot n and returns right after the
    // frame that took the spot.
    void parkOn(int n) {
        frames(1);
        placeOnSpot(n);
        for (int i = 0; i < 3 && m().parkingNumber == n; ++i) frames(1);
        ASSERT_EQ(m().parkingNumber, n + 1) << "spot " << n << " not taken";
    }
    // Parks on every spot in turn; returns after the frame that showed the result screen.
    void winLevel() {
        const int spots = static_cast<int>(m().nrParcari[static_cast<int>(Main::currentLevel)]);
        for (int n = 1; n <= spots; ++n) {
            parkOn(n);
            if (::testing::Test::HasFatalFailure()) return;
        }
        frames(1);
        ASSERT_FALSE(m().levelRunning);
    }
};
