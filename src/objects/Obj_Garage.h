#pragma once

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"

class Level;
class Obj_Player;
class SimpleEmitter;
class SoundInstance;
class TiXmlElement;

// A landing pad that pulls the player's ship in and, once the ship has rested
// on it for half a second, repairs and refuels it for points until the ship
// is full, its score is used up or the garage has nothing left to give. The
// pad opens toward the garage's local -y axis: that is "up" for the pull, the
// landing zone and the way gravity presses the ship onto it.
//
//   <Object type="Garage" id="g" x="0" y="0" repair="100" fuel="100"
//           repairPrice="50" fuelPrice="25"/>
class Obj_Garage : public GameObject
{
public:
    // What one second of service gives.
    static constexpr float repairRate = 30;
    static constexpr float refuelRate = 10;
    // Seconds at rest on the pad before the service starts.
    static constexpr float serviceDelay = 0.5f;
    // The dock time of a visit whose service is over.
    static constexpr float finished = 3.4028235e38f;

    Obj_Garage(Level* level, const TiXmlElement* element);
    ~Obj_Garage() override;

    const char* getType() const override { return "Garage"; }
    void update() override;
    void render(int pass) override;

    float getRepairPrice() const { return repairPrice; }
    void setRepairPrice(float price) { repairPrice = price; }
    float getRefuelPrice() const { return refuelPrice; }
    void setRefuelPrice(float price) { refuelPrice = price; }
    float getRepairCapacity() const { return repairCapacity; }
    void setRepairCapacity(float capacity) { repairCapacity = capacity; }
    float getRefuelCapacity() const { return refuelCapacity; }
    void setRefuelCapacity(float capacity) { refuelCapacity = capacity; }

    float getDockTime() const { return dockTime; }
    // The service of this visit is over: no more pull until the ship leaves.
    bool isServiced() const { return serviced; }
    // The ship took something in the last tick.
    bool isServing() const { return serving; }
    float getNeonGlow() const { return neonGlow; }

    // The points that a tick's service costs, truncated toward zero; a price
    // or amount that is no number costs nothing.
    static int serviceCost(float health, float fuel, float repairPrice, float refuelPrice);

private:
    // One tick of the ship's visit: outside, pulled in, docked, serviced.
    void visit(Obj_Player& ship);
    void service(Obj_Player& ship);
    void pull(Obj_Player& ship);
    void updateServiceSound();
    void updateNeon();
    bool isEmitterValid() const;
    bool isServiceValid() const;

    SimpleEmitter* emitter = nullptr;
    BasicResourceHandle<Sound> serviceSound;
    BasicResourceHandle<Sound> neonSound;
    SoundInstance* serviceInstance = nullptr;
    SoundInstance* neon = nullptr;
    float dockTime = 0;
    float repairPrice = 50;
    float refuelPrice = 25;
    float repairCapacity = 100;
    float refuelCapacity = 100;
    float neonGlow = 0;
    bool serviced = false;
    bool serving = false;
};
