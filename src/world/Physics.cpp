#include "Physics.h"

#include <ode/ode.h>

namespace {
bool initialised = false;
}

namespace Physics {

void init()
{
    if (initialised) return;
    dInitODE2(0);
    dAllocateODEDataForThread(dAllocateMaskAll);
    initialised = true;
}

void shutDown()
{
    if (!initialised) return;
    dCloseODE();
    initialised = false;
}

} // namespace Physics
