#pragma once

#include "Vec.h"

// Aim solvers for shooting at a target that moves on a straight line. The
// projectile leaves the muzzle with the shooter's velocity plus a launch
// velocity of the given speed; the flight time is the smallest one above 0
// at which it meets the target. The outputs may be null; they are written
// only on success, and never with a value that is not a finite number.

// With a constant acceleration (gravity) acting on the projectile. A zero
// acceleration gives the answer of solveLinearIntercept.
bool solveIntercept(const Vec2f& muzzle, const Vec2f& shooterVelocity, const Vec2f& targetPosition,
                    const Vec2f& targetVelocity, float projectileSpeed, const Vec2f& acceleration,
                    float* outTime, Vec2f* outLaunchVelocity);

// Without acceleration; also gives the point where the two meet.
bool solveLinearIntercept(const Vec2f& muzzle, const Vec2f& shooterVelocity, const Vec2f& targetPosition,
                          const Vec2f& targetVelocity, float projectileSpeed, Vec2f* outAimPoint,
                          float* outTime, Vec2f* outLaunchVelocity);
