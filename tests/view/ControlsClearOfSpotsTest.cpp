// Nothing the player must see hides under the HUD or the touch controls: with the truck standing on
// any spot of any level, framed by the real camera, the spot, its arrows, the truck and its trailer lie
// outside the HUD bar and the control panel's boxes, at 4:3, 16:9 and 2:1.
#include "../level/fixtures/LevelFixture.h"
#include <array>
#include <sstream>

#include "runtime/Input.h"
#include "level/LevelTable.h"
#include "view/Viewport.h"

namespace {

using platform::Rect;

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// What the player sees of a graphic: its own rectangle, turned with it. A spot or a rig standing on a
// diagonal covers far less of the screen than the upright box around it.
struct Outline {
    std::array<platform::Point, 4> p;
    Rect box;  // the upright box around it, for the message
};

Outline outlineOf(const platform::DisplayObject& o, const platform::DisplayObject* stage) {
    platform::Matrix m = stage->concatenatedMatrix().inverted() * o.concatenatedMatrix();
    Rect l = o.localBounds();
    return {{m.apply({l.x, l.y}), m.apply({l.right(), l.y}), m.apply({l.right(), l.bottom()}), m.apply({l.x, l.bottom()})},
            o.getBounds(stage)};
}

// Separating axes: the box's two and the outline's two.
bool overlaps(const Outline& q, const Rect& b) {
    if (!overlaps(q.box, b)) return false;
    const platform::Point c[4] = {{b.x, b.y}, {b.x + b.width, b.y}, {b.x + b.width, b.y + b.height}, {b.x, b.y + b.height}};
    for (int e = 0; e < 2; ++e) {
        double ax = q.p[e + 1].y - q.p[e].y, ay = q.p[e].x - q.p[e + 1].x;
        double lo1 = 1e18, hi1 = -1e18, lo2 = 1e18, hi2 = -1e18;
        for (auto& v : q.p) lo1 = std::min(lo1, v.x * ax + v.y * ay), hi1 = std::max(hi1, v.x * ax + v.y * ay);
        for (auto& v : c) lo2 = std::min(lo2, v.x * ax + v.y * ay), hi2 = std::max(hi2, v.x * ax + v.y * ay);
        if (hi1 <= lo2 || hi2 <= lo1) return false;
    }
    return true;
}

std::string str(const Rect& r) {
    std::ostringstream o;
    o << "(" << static_cast<int>(r.x) << ", " << static_cast<int>(r.y) << ", " << static_cast<int>(r.width) << " x "
      << static_cast<int>(r.height) << ")";
    return o.str();
}

class ControlsClearOfSpots : public LevelFixture, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ControlsClearOfSpots, SpotArrowsAndTruckStayClearOfTheHudAndTheControls) {
    auto [w, h] = GetParam();
    platform::Application::instance().fullScreenWidth = w;
    platform::Application::instance().fullScreenHeight = h;
    boot();
    withoutPromotion(*main_);
    const platform::DisplayObject* stage = &platform::stage();
    for (int level = 1; level <= 15; ++level) {
        startLevel(level);
        const int spots = LevelTable::SPOTS[static_cast<size_t>(level)];
        for (int n = 1; n <= spots; ++n) {
            std::ostringstream where;
            where << "level " << level << " spot " << n;
            SCOPED_TRACE(where.str());
            auto s = spot(n);
            ASSERT_TRUE(s);
            main_->changeVisibleThings(n);
            // The rig on the spot, its graphics where the sync puts them, the camera settled on it.
            placeRig(s->x(), s->y(), s->rotation());
            for (b2Body* b : {main_->masina->bodyB, MasinaCuRemorca::remorcaMasina}) {
                auto& g = *bodyInfo(b)->graphic;
                g.setX(b->GetPosition().x * 30);
                g.setY(b->GetPosition().y * 30);
                g.setRotation(b->GetAngle() * 180 / M_PI);
            }
            for (int i = 0; i < 4; ++i) main_->viewport->updateViewport();

            std::vector<std::pair<std::string, Rect>> boxes;
            for (auto& c : main_->interfata->children())
                if (c->visible() && c->name != "loctext") boxes.push_back({"HUD " + c->name, c->getBounds(stage)});
            auto controls = std::dynamic_pointer_cast<platform::Container>(main_->getChildByName("ScreenControl"));
            ASSERT_TRUE(controls);
            for (auto& c : controls->children())
                if (c->visible()) boxes.push_back({"control " + c->name, c->getBounds(stage)});

            // The bay itself; its soft glow may reach under a control's edge.
            auto sc = std::dynamic_pointer_cast<platform::Container>(s);
            auto bay = sc && sc->getChildByName("bay") ? sc->getChildByName("bay") : s;
            std::vector<std::pair<std::string, Outline>> seen = {{"spot", outlineOf(*bay, stage)},
                                                                 {"truck", outlineOf(truckGraphic(), stage)},
                                                                 {"trailer", outlineOf(trailerGraphic(), stage)}};
            const Rect view{static_cast<double>(Main::STAGEOFFSETTO0), 0, static_cast<double>(Main::STAGEWIDTHScale), 525};
            // Arrows: one arrow, or a group of arrows; those on the screen count.
            if (auto arrows = std::dynamic_pointer_cast<platform::Container>(child("sageti" + std::to_string(n)))) {
                std::vector<std::shared_ptr<platform::DisplayObject>> each;
                if (arrows->getChildByName("arrow")) each.push_back(arrows);
                else
                    for (auto& a : arrows->children()) each.push_back(a);
                for (auto& a : each) {
                    Outline r = outlineOf(*a, stage);
                    std::ostringstream name;
                    name << "arrow at (" << a->x() << ", " << a->y() << ")";
                    if (a.get() != arrows.get()) name << " of " << arrows->name;
                    if (overlaps(r, view)) seen.push_back({name.str(), r});
                }
            }
            for (auto& [what, r] : seen)
                for (auto& [box, b] : boxes)
                    EXPECT_FALSE(overlaps(r, b)) << what << " " << str(r.box) << " lies under the " << box << " " << str(b);
        }
        main_->resetLevel();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ControlsClearOfSpots,
                         ::testing::Values(std::pair{1024, 768}, std::pair{1920, 1080}, std::pair{2160, 1080}),
                         [](const auto& p) { return std::to_string(p.param.first) + "x" + std::to_string(p.param.second); });

}  // namespace
