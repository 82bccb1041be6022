#pragma once

#include "GameObject.h"

// An invisible named point: waypoint paths and scripts refer to it by id.
class Obj_Dummy : public GameObject
{
public:
    Obj_Dummy(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "Dummy"; }
};
