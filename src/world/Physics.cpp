/*
 * Starts and stops ODE once for the whole program, with a flag so repeated calls do nothing, and
 * picks out spheres and capsules of radius 0.
 */
#include "Physics.h"

namespace {
bool initialised = false;
}

namespace Physics {

void init()
{
    if (initialised) return;
    dInitODE2(0);
    // Gives the calling thread all of ODE's per-thread data.
    dAllocateODEDataForThread(dAllocateMaskAll);
    initialised = true;
}

void shutDown()
{
    if (!initialised) return;
    dCloseODE();
    initialised = false;
}

bool isZeroSized(dGeomID geom)
{
    const int kind = dGeomGetClass(geom);
    if (kind == dSphereClass) return dGeomSphereGetRadius(geom) == 0;
    if (kind == dCapsuleClass) {
        dReal radius, length;
        dGeomCapsuleGetParams(geom, &radius, &length);
        // Only the radius counts, since a capsule of length 0 still has its round ends.
        return radius == 0;
    }
    return false;
}

} // namespace Physics
