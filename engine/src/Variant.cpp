#include "Variant.h"

// Out of line so that the vtable and type information of Variant live in the
// engine library alone, which the type tests of both deliverables rely on.
Variant::~Variant() = default;
