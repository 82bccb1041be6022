#pragma once

#include "Obj_Enemy.h"
#include "Placeable.h"

// A static gun emplacement with a turning turret and a recoiling barrel. It
// aims with the constant-acceleration intercept solver and fires
// anti-aircraft shells that burst at the predicted intercept time, or homing
// missiles. It runs no steering state machine. Destroying it gives 2500
// points.
class Obj_Enemy_AAStation : public Obj_Enemy
{
public:
    // The attribute "weapon": 2 gives missiles, anything else the AA gun.
    Obj_Enemy_AAStation(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "Enemy_AAStation"; }
    void update() override;
    void render(int pass) override;
    void addLevelShapes() override;

    // Turns toward the intercept point and fires once aimed.
    void think() override;

    int getWeaponType() const { return weaponType; }
    const Placeable& getTurret() const { return turret; }
    const Placeable& getBarrel() const { return barrel; }
    float getRecoil() const { return recoil; }

private:
    int weaponType;
    // Members leave the tree as they go, the barrel (declared last) first.
    Placeable turret; // a child of the station
    Placeable barrel; // a child of the turret; it points along its local -y axis
    float recoil = 0;
    ChannelKeys aimKeys{{"Turning", "Fire", "BurstTime"}};
};
