#pragma once

// ODE's own set-up, shared by every level: init() before the first world
// (idempotent), shutDown() once at the end of the program.
namespace Physics {

void init();
void shutDown();

} // namespace Physics
