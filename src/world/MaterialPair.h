#pragma once

#include "BasicResourceHandle.h"
#include "SimpleEmitterSettings.h"
#include "Sound.h"

// The sound and particles of one kind of contact, scaled by the contact's
// speed. It plays only when the speed exceeds minSpeed.
struct CollisionEffect
{
    float minSpeed = 5;
    BasicResourceHandle<Sound> sound;
    float volumePerSpeed = 0;
    bool particles = false;
    SimpleEmitterSettings emitterSettings;
    float particleRatePerSpeed = 0;
};

// How two materials respond to each other: the ODE surface of their contacts
// and what an impact or a scratch between them sounds and looks like.
struct MaterialPair
{
    bool noJoint = false; // they pass through each other; their hooks still run
    float bounce = 0.25f;
    float bounceVelocity = 0.1f;
    float friction = 10;
    // A contact is an impact when the absolute cosine between the relative
    // velocity and the normal exceeds this.
    float impactThreshold = 0.5f;
    CollisionEffect impactEffect;
    CollisionEffect scratchEffect;
};
