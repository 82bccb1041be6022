/*
 * Defines Clock's defaulted destructor in this source file.
 */
#include "Clock.h"

Clock::~Clock() = default;
