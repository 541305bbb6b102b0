// The garage screen's behaviour: the strip of vehicle types, its two arrows and the choice of vehicle.
#pragma once

#include <memory>

#include "screens/ScreenBehaviour.h"

class Garage : public ScreenBehaviour {
public:
    // Distance between two vehicle pictures on the strip; the art shows car 2 with the strip at x = 0.
    static constexpr double CAR_SPACING = 760;
    static constexpr double SLIDE_SECONDS = 0.5;

    // Attaches the behaviour to a "Garage" clip made by addStage. Its set-up runs as soon as the clip
    // is on the stage (at once if it already is); leaving the stage ends it.
    static std::shared_ptr<Garage> attach(const std::shared_ptr<platform::Clip>& art);

    // False while the strip slides; arrow clicks are ignored then.
    bool canMove = true;

    // The click handlers of `sageataDreapta` and `sageataStanga`.
    void moveRight() { move(1); }
    void moveLeft() { move(-1); }

    // The strip (`container`.`masini`) and the picture of type n on it.
    std::shared_ptr<platform::Clip> strip() const;
    std::shared_ptr<platform::Clip> car(int n) const;

private:
    friend class ScreenBehaviour;
    Garage() = default;
    void start() override;
    void end() override;
    void move(int step);
    // The text `opensAt` says at which level the type in view opens, while it is locked.
    void showOpensAt();
    // Draws the pictures of types from..to (either order) and hides the others.
    void showCars(int from, int to);
};
