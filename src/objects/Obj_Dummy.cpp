/*
 * Builds a non-dynamic object whose bounding circle has radius -FLT_MAX.
 */
#include "Obj_Dummy.h"

#include <cfloat>

Obj_Dummy::Obj_Dummy(Level* level, const TiXmlElement* element) : GameObject(level, element, false)
{
    setBoundingCircle(Vec2f(0.0f, 0.0f), -FLT_MAX);
}
