#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"
#include "Vec.h"

class Level;
class SoundInstance;
class TiXmlElement;

// An emitter that fires a beam along its forward axis (local -y). The beam is
// traced through the level every tick, reflected by mirroring objects up to
// maxReflections times and stopped by the first other one: a damageable
// object dies as it enters the beam, a projectile is set off. The beam hums
// at its end and throws sparks where it stops.
//
// A laser draws its power from the energy nodes its element lists; once none
// of them is left it is dead for good. A laser that lists none never fires.
//
//   <Object type="Laser" id="gate" x="0" y="10" angle="90" active="1">
//     <EnergyNodes><EnergyNode>node1</EnergyNode></EnergyNodes>
//   </Object>
class Obj_Laser : public GameObject
{
public:
    static constexpr int maxReflections = 32;
    // How far each ray looks, and how far a beam that hits nothing runs on.
    static constexpr float rayLength = 250;
    static constexpr float openBeamLength = 1000;
    // Dealt once to an object entering the beam.
    static constexpr float beamDamage = 100000;

    Obj_Laser(Level* level, const TiXmlElement* element);
    ~Obj_Laser() override;

    const char* getType() const override { return "Laser"; }
    void update() override;
    void render(int pass) override;
    void onKill() override;
    void onReanimate() override;
    void addLevelShapes() override;

    bool isActive() const { return active; }
    void setActive(bool on);
    bool isPowered() const { return powered != 0; }
    int getPowered() const { return powered; }
    bool isDynamic() const { return dynamic; }
    const std::set<std::string>& getEnergyNodeIds() const { return energyNodeIds; }
    // In world coordinates: the muzzle, every reflection or stopping point,
    // and the end. Empty while the laser does not fire.
    const std::vector<Vec2f>& getBeam() const { return beam; }
    // Null when there is no hum (a headless level, or the sound is missing).
    SoundInstance* getHum() const;

private:
    // An object in the beam, kept with its life token: an entry whose object
    // has gone (and whose address may have been taken by a new one) never
    // counts as "in the beam before".
    using HitSet = std::map<GameObject*, ObjectRef<GameObject>>;

    void readEnergyNodes(const TiXmlElement& element);
    int countEnergyNodes() const;
    void traceBeam();
    void stopBeamAt(GameObject* object, const Vec2f& position, const Vec2f& normal);
    void throwSparks(const Vec2f& position);
    void updateHum();
    void updateBoundingCircle();
    bool isHumValid() const;

    bool dynamic = false;
    bool active = false;
    int powered = 0;
    std::set<std::string> energyNodeIds;
    std::vector<Vec2f> beam;
    HitSet hitBefore;
    HitSet hitNow;
    BasicResourceHandle<Sound> humSound;
    SoundInstance* hum = nullptr;
    // Sets this laser's flicker apart from the others'.
    float flickerPhase = 0;
};
