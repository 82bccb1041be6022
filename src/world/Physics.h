#pragma once

#include <ode/ode.h>

// ODE's own set-up, shared by every level: init() before the first world
// (idempotent), shutDown() once at the end of the program.
namespace Physics {

void init();
void shutDown();

// Whether ODE's spaces pass over the geometry as if it were disabled: a
// sphere or capsule of radius 0. The level's own collision passes do the
// same, so such a shape touches nothing, fixed or moving.
bool isZeroSized(dGeomID geom);

} // namespace Physics
