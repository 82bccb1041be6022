#include "Obj_Laser.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "AttributeReader.h"
#include "CartoonRenderer.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Damagable.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Obj_Projectile.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "Sound.h"
#include "SoundControllerTarget.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// The muzzle in the laser's own frame: just off the end of its capsule.
const Vec2f muzzle(0.0f, -1.5f);
// Each new ray starts this far past the last surface, so that it does not
// find that surface again.
constexpr float surfaceOffset = 0.01f;
constexpr float humFadeSpeed = 1;
constexpr float humFollowSpeed = 15;
constexpr float silentPitch = 0.1f;

} // namespace

Obj_Laser::Obj_Laser(Level* level, const TiXmlElement* element) : GameObject(level, element, true)
{
    setMaterial("Metal");
    flickerPhase = static_cast<float>(std::hash<std::string>()(getId()) % 1000);

    if (!level->isHeadless()) {
        humSound = getGameContext()->engine->getSoundManager().get("data\\laser.ogg");
        if (humSound) {
            humSound->setDefaultSoundGroupName("SFX");
            humSound->setDefaultDistances(10, 10000);
            hum = humSound->createInstance(false);
            if (hum) {
                hum->setVolume(0);
                hum->setPitch(silentPitch);
                hum->setCalculateVelocity(false);
            }
        }
    }

    const AttributeReader attributes(element, getGameContext()->logger, "Laser " + getId());
    attributes.flag("dynamic", dynamic);
    if (!dynamic) dropBody();

    addCapsule(Vec2f(0.0f, 1.0f), Vec2f(0.0f, -1.0f), 0.5f);
    if (dynamic) {
        setCollisionBits(CollisionBits::Object, CollisionBits::All);
        setMass(1);
    } else {
        setCollisionBits(CollisionBits::Static | CollisionBits::Object, ~CollisionBits::Static);
    }
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);

    if (element) readEnergyNodes(*element);
    powered = static_cast<int>(energyNodeIds.size());

    bool on = true;
    attributes.flag("active", on);
    active = on;
    if (active) updateHum();
}

Obj_Laser::~Obj_Laser()
{
    if (isHumValid()) hum->stop();
    hum = nullptr;
    humSound.reset();
}

void Obj_Laser::readEnergyNodes(const TiXmlElement& element)
{
    const TiXmlElement* nodes = element.FirstChildElement("EnergyNodes");
    if (!nodes) return;
    for (const TiXmlElement* node = nodes->FirstChildElement("EnergyNode"); node;
         node = node->NextSiblingElement("EnergyNode")) {
        const char* text = node->GetText();
        if (text && *text) energyNodeIds.insert(text);
    }
}

int Obj_Laser::countEnergyNodes() const
{
    int count = 0;
    for (const std::string& id : energyNodeIds) {
        // A node killed this tick is still registered until its removal,
        // but it powers nothing any more.
        const GameObject* node = getLevel()->getObject(id);
        if (node && !node->isDead()) ++count;
    }
    return count;
}

bool Obj_Laser::isHumValid() const
{
    return hum && humSound && humSound->isInstanceValid(hum);
}

SoundInstance* Obj_Laser::getHum() const
{
    return isHumValid() ? hum : nullptr;
}

void Obj_Laser::setActive(bool on)
{
    if (on == active) return;
    active = on;
    updateHum();
}

void Obj_Laser::update()
{
    beam.clear();

    // Killed from outside, it still gets this update, but a dead laser's beam
    // must not take anything with it.
    if (powered && active && !isDead()) traceBeam();

    // Once unpowered, for good: a node of the same id made later powers
    // nothing.
    if (powered) powered = countEnergyNodes();

    updateHum();
    updateBoundingCircle();
}

void Obj_Laser::traceBeam()
{
    // Only objects that are still there can have been in the beam before.
    hitBefore.clear();
    for (const auto& entry : hitNow)
        if (entry.second.get() == entry.first && !entry.first->isDead()) hitBefore.insert(entry);
    hitNow.clear();

    Vec2f p = relPositionToAbsPosition(muzzle);
    Vec2f d = -getAbsDirection();
    beam.push_back(p);

    int reflections = 0;
    while (reflections < maxReflections) {
        Vec2f position(0.0f, 0.0f);
        Vec2f normal(0.0f, 0.0f);
        float distance = -1;
        GameObject* object = getLevel()->castRay(p, d, rayLength, CollisionBits::Laser, CollisionBits::None,
                                                 &position, &distance, &normal);
        bool stopped = false;
        if (distance >= 0) {
            p = position;
            if (object && object->reflectsLaser()) {
                d = d - normal * (2 * d.dot(normal));
                ++reflections;
                // A surface without a usable normal ends the beam rather than
                // sending it off in no direction at all.
                if (!ValueRanges::isFinite(d) || d.isZero()) stopped = true;
            } else {
                stopBeamAt(object, position, normal);
                stopped = true;
            }
        } else {
            p = p + d * openBeamLength;
            stopped = true;
        }
        beam.push_back(p);
        p = p + d.normalized() * surfaceOffset;
        if (stopped) break;
    }

    for (const auto& entry : hitNow) {
        if (hitBefore.count(entry.first)) continue;
        if (auto* victim = dynamic_cast<Damagable*>(entry.first))
            victim->setHealth(victim->getHealth() - beamDamage);
    }
}

void Obj_Laser::stopBeamAt(GameObject* object, const Vec2f& position, const Vec2f& normal)
{
    if (object && !object->isDead()) {
        if (auto* projectile = dynamic_cast<Obj_Projectile*>(object)) {
            // The beam is a hit: an impact where it touched, with nothing
            // else known about it (no other object, no motion, no material).
            ContactInfo contact;
            contact.noJoint = false;
            contact.impact = true;
            contact.position = position;
            contact.normal = normal;
            projectile->onCollision(nullptr, contact);
        }
        if (dynamic_cast<Damagable*>(object)) hitNow.emplace(object, ObjectRef<GameObject>(object));
    }
    throwSparks(position);
}

void Obj_Laser::throwSparks(const Vec2f& position)
{
    // None in a headless level, which never advances its particles.
    SimpleEmitter* emitter = getLevel()->createEmitter();
    if (!emitter) return;
    emitter->setPosition(position);
    emitter->setRate(20);
    emitter->setTimeToLive(0.1f);
    emitter->setSettings(EmitterKinds::laserSparks());
}

void Obj_Laser::updateHum()
{
    if (!isHumValid()) {
        hum = nullptr;
        return;
    }
    const bool on = active && powered != 0;
    const bool playing = hum->isPlaying();

    // Switched on again while it fades out, the hum still pauses at the end
    // of the next fade and starts again from its beginning in the update
    // after that.
    if (on && !playing) {
        hum->play(true);
        hum->setPauseCountDown(0);
    } else if (!on && playing) {
        hum->setVolumeTarget(0, humFadeSpeed);
        hum->setPitchTarget(silentPitch, humFadeSpeed);
        if (powered == 0) {
            hum->setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
            hum = nullptr;
            humSound.reset();
            return;
        }
        hum->setPauseCountDown(SoundControllerTarget::atVolumeFadeEnd);
    }

    if (on && playing && !beam.empty()) {
        hum->setPosition(beam.back());
        hum->setVolumeTarget(randFloat(0.75f, 1.25f), humFollowSpeed);
        hum->setPitchTarget(randFloat(0.75f, 1.25f), humFollowSpeed);
    }
}

void Obj_Laser::updateBoundingCircle()
{
    if (beam.empty()) {
        setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
        return;
    }
    const Vec2f position = getAbsPosition();
    Vec2f low = position - Vec2f(2.0f, 2.0f);
    Vec2f high = position + Vec2f(2.0f, 2.0f);
    for (const Vec2f& point : beam) {
        low = Vec2f(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
        high = Vec2f(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
    }
    setBoundingCircle(absPositionToRelPosition((low + high) * 0.5f), (high - low).length() * 0.5f);
}

void Obj_Laser::onKill()
{
    if (isHumValid()) hum->setMuted(true);
}

void Obj_Laser::onReanimate()
{
    if (isHumValid()) hum->setMuted(false);
}

void Obj_Laser::addLevelShapes()
{
    for (std::size_t i = 0; i + 1 < beam.size(); ++i)
        getLevel()->addBoxShape(beam[i + 1], beam[i], this);
}

void Obj_Laser::render(int pass)
{
    if (pass == 3 || pass == 4) {
        Video* video = getVideo();
        glPushMatrix();
        setupGLMatrix();
        if (pass == 4) {
            const float c = isPowered() && active ? 1.0f : 0.75f;
            glColor4f(c, c, c, 1);
        }
        video->drawSprite(Vec2i(384, 0), Vec2i(64, 128), Vec2f(2.0f, 4.0f));
        glPopMatrix();
        return;
    }
    if (pass != 7 || !isPowered()) return;
    CartoonRenderer* cartoon = getLevel()->getCartoonRenderer();
    if (!cartoon || beam.size() < 2) return;
    if (cartoon->setStyle("laser_red") != 0) return;
    cartoon->seed(randInt());
    const float t = getLevel()->getTime();
    const float alpha = 0.9f + 0.2f * std::cos(15 * t) + randFloat(-0.05f, 0.05f);
    const Vec4f colour(1.0f, 1.0f, 1.0f, alpha);
    const float width = 0.75f + 0.1f * std::sin(40 * (flickerPhase + t)) + randFloat(-0.05f, 0.05f);
    cartoon->renderLines(beam, false, width, colour);
}
