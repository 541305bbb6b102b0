// The player's truck: the car with a cab outline and a trailer on a hitch that folds up to 2 rad either way.
#pragma once

#include "physics/Car.h"

class MasinaCuRemorca : public Car {
public:
    // The trailer of the current truck.
    static inline b2Body* remorcaMasina = nullptr;
    // The truck's life points; every level setup sets 70 before play.
    static inline double life = 90;

    MasinaCuRemorca(b2World* world, double world_scale, std::shared_ptr<platform::Container> levelContainer);

    b2Body* carligMasina = nullptr;  // the temporary hitch; null once destroyed
    b2RevoluteJoint* carligJoint = nullptr;
    LockedWheel roataRemorcaStMasina;  // the trailer's wheels, locked to it
    LockedWheel roataRemorcaDrMasina;
    // Start latch: on the first drive frame after (re)activation the inputs are cleared once.
    bool parcat = true;
    double distantaUmbra = 7;
    double unghiUmbra = 0.5235987755982988;
    double distantaX = 0;
    double distantaY = 0;

    void setupCar() override;
    // The hitch, the trailer and its wheels; used only by setupCar.
    void construct();
    void driveCar() override;
    void makeItStatic() override;
    void makeItDinamic() override;

    b2Body* getRearWheelL() const { return leftRearWheel; }
    b2Body* getRearWheelR() const { return rightRearWheel; }
    b2Body* getRearWheelRL() const { return roataRemorcaStMasina; }
    b2Body* getRearWheelRR() const { return roataRemorcaDrMasina; }

    // This truck's own trailer (remorcaMasina names the current truck's).
    b2Body* trailer() const { return trailer_; }

protected:
    void checkArt() const override;

private:
    platform::Container& remorcaMarkers() const;
    b2Body* trailer_ = nullptr;
};
