// The garage: set-up from the chosen and unlocked vehicle types, and the sliding strip under the arrows.
#include "screens/Garage.h"

#include <string>
#include <utility>

#include "app/Main.h"
#include "platform/tween/Tween.h"

using platform::Event;
using platform::EventType;

namespace {
const char* const kArrowKey = "garageArrow";
}

std::shared_ptr<Garage> Garage::attach(const std::shared_ptr<platform::Clip>& art) {
    return attachTo<Garage>(art);
}

std::shared_ptr<platform::Clip> Garage::strip() const {
    auto a = art();
    auto holder = a ? a->container("container") : nullptr;
    return holder ? holder->clip("masini") : nullptr;
}

std::shared_ptr<platform::Clip> Garage::car(int n) const {
    auto s = strip();
    return s ? s->clip("car" + std::to_string(n)) : nullptr;
}

void Garage::showOpensAt() {
    auto a = art();
    auto t = a ? a->text("opensAt") : nullptr;
    if (!t) return;
    const int n = static_cast<int>(Main::visibleCar);
    if (n > Main::selectableCar && n >= 1 && n <= static_cast<int>(Main::carAvailability.size()))
        t->text = "Opens at level " + std::to_string(static_cast<int>(Main::carAvailability[static_cast<size_t>(n - 1)]));
    else
        t->text = "";
}

void Garage::showCars(int from, int to) {
    // Only the type in view (and, while the strip slides, the one leaving it) is drawn: on screens wider
    // than about 2:1 the neighbours 760 px away would otherwise peek in at the sides.
    if (from > to) std::swap(from, to);
    for (int n = 1; n <= Main::nrmasina; ++n)
        if (auto c = car(n)) c->setVisible(n >= from && n <= to);
}

void Garage::start() {
    canMove = true;
    Main::visibleCar = Main::currentCar;
    for (int n = 1; n <= Main::nrmasina; ++n) {
        auto c = car(n);
        if (!c) continue;
        c->gotoAndStop(n);
        // The lock of each frame is its own instance: look it up after the frame is shown.
        if (auto lock = c->clip("lacat")) lock->gotoAndStop(n);
        if (auto marker = c->getChildByName("select")) marker->setVisible(n == Main::currentCar);
    }
    if (auto s = strip()) {
        if (Main::currentCar == 1) s->setX(CAR_SPACING);
        else if (Main::currentCar == 3) s->setX(-CAR_SPACING);
    }
    for (int n = 1; n <= Main::selectableCar; ++n) {
        auto c = car(n);
        if (auto lock = c ? c->getChildByName("lacat") : nullptr) lock->setVisible(false);
    }
    showCars(static_cast<int>(Main::visibleCar), static_cast<int>(Main::visibleCar));
    showOpensAt();
    auto self = weakAs<Garage>();
    auto a = art();
    if (!a) return;
    if (auto right = a->getChildByName("sageataDreapta"))
        right->addEventListener(EventType::Click, kArrowKey, [self](Event&) {
            if (auto g = self.lock()) g->moveRight();
        });
    if (auto left = a->getChildByName("sageataStanga"))
        left->addEventListener(EventType::Click, kArrowKey, [self](Event&) {
            if (auto g = self.lock()) g->moveLeft();
        });
}

void Garage::end() {
    auto a = art();
    if (!a) return;
    for (const char* arrow : {"sageataDreapta", "sageataStanga"})
        if (auto b = a->getChildByName(arrow)) b->removeEventListener(EventType::Click, kArrowKey);
}

void Garage::move(int step) {
    bool room = step > 0 ? Main::visibleCar < Main::nrmasina : Main::visibleCar > 1;
    if (!room || !canMove) return;
    const int leaving = static_cast<int>(Main::visibleCar);
    Main::visibleCar += step;
    if (auto s = strip()) {
        canMove = false;
        showCars(leaving, static_cast<int>(Main::visibleCar));
        auto self = weakAs<Garage>();
        double x = s->x();
        platform::Tweener::instance().slide(s, platform::TweenProperty::X, x, x - step * CAR_SPACING, SLIDE_SECONDS,
                                            platform::Ease::QuadOut, [self] {
                                                if (auto g = self.lock()) {
                                                    g->canMove = true;
                                                    const int v = static_cast<int>(Main::visibleCar);
                                                    g->showCars(v, v);
                                                }
                                            });
    }
    // The choice follows the view at once, but only onto an unlocked type.
    if (Main::visibleCar <= Main::selectableCar) Main::currentCar = Main::visibleCar;
    showOpensAt();
}
