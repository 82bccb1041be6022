#pragma once

#include "Mat33.h"
#include "Vec.h"

class GameObject;

// An avoidance shape that an object adds to its level for the current tick;
// enemies steer around them (Level::getAvoidanceVector).
struct LevelShape
{
    enum Kind
    {
        Circle = 0,
        Box = 1
    };

    int priority = 0;
    GameObject* owner = nullptr;
    int kind = Circle;
    Mat33f transform = Mat33f::identity();        // shape frame to world
    Mat33f inverseTransform = Mat33f::identity(); // world to shape frame
    // Circle: centre x, y, radius, squared radius. Box: min x, min y, max x, max y.
    float a = 0, b = 0, c = 0, d = 0;

    // This shape's push on a probe of radius r at p + v: v takes it, and
    // the result says whether there was one (Level::getAvoidanceVector).
    bool pushOut(const Vec2f& p, float r, Vec2f& v) const;
};
