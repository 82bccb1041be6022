/*
 * Defines Base's defaulted destructor in this source file.
 */
#include "Base.h"

Base::~Base() = default;
