#pragma once

#include "SimpleEmitterSettings.h"
#include "Vec.h"

// The particles of every emitter the game makes, each kind a settings
// record handed whole to SimpleEmitter::setSettings. What is not given here
// keeps the record's default. Where an emitter sits, how fast it emits and
// how long it lives stay with whoever makes it: those follow the moment,
// these the look.
namespace EmitterKinds {

// The level's collision effects (metal on metal).
SimpleEmitterSettings collisionImpact();
SimpleEmitterSettings collisionScratch();

// An explosion's fire and smoke; its particles spread over twice its
// radius and grow with its size.
SimpleEmitterSettings explosionFire(float radius, float size);
SimpleEmitterSettings explosionSmoke(float radius, float size);
// The smoke a burning piece of debris trails.
SimpleEmitterSettings debrisSmoke();

// The ring of sparkles of a pickup and of the ship's rebirth.
SimpleEmitterSettings burst(const Vec4f& startColour);

// The service sparks of a garage.
SimpleEmitterSettings garageSparks();
// Where a laser beam ends.
SimpleEmitterSettings laserSparks();
// The steam of a vaporizing wall.
SimpleEmitterSettings wallVapour();

// Where a projectile hits, in its kind's style and colour.
SimpleEmitterSettings projectileImpact(unsigned style, const Vec4f& colour, const Vec4f& colourSpread);
SimpleEmitterSettings missileTrail();
SimpleEmitterSettings missileFlame();

// The ship's engine: exhaust and flame point backward; the smoke of a
// damaged ship leaves in any direction.
SimpleEmitterSettings shipExhaust();
SimpleEmitterSettings shipFlame();
SimpleEmitterSettings shipSmoke();

} // namespace EmitterKinds
