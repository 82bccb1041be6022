#pragma once

#include <set>

#include "Mat33.h"
#include "Vec.h"

// A node of the 2-D transform tree. It holds its transform relative to its
// parent and converts positions, directions, angles and transforms between
// its own frame and the world.
//
// Conventions: the position is (m2, m5); the direction is (m1, m4), the image
// of the local +y axis; angle a is the rotation m0 = cos a, m1 = -sin a,
// m3 = sin a, m4 = cos a. So angle 0 looks along (0, 1).
//
// Everything reads the relative transform through getTransform and writes it
// through setTransform, so a subclass that keeps its pose elsewhere (a
// physics body) sees every read and change. Parents never own children.
class Placeable
{
public:
    Placeable();
    Placeable(const Placeable&) = delete;
    Placeable& operator=(const Placeable&) = delete;

    // The children become roots at their world placement. A subclass that
    // overrides getTransform should detach its children in its own destructor,
    // while its override still answers.
    virtual ~Placeable();

    virtual void setTransform(const Mat33<float>& transform);
    virtual Mat33<float> getTransform() const;

    Placeable* getParent() const { return parent; }
    const std::set<Placeable*>& getChildren() const { return children; }

    // With keepAbsolute the child keeps its world placement; without it, it
    // keeps its relative transform and moves with its new parent. Attaching a
    // node below itself or below one of its own descendants is refused: the
    // tree would get a cycle.
    void attachChild(Placeable* child, bool keepAbsolute);
    void detachChild(Placeable* child, bool keepAbsolute);
    void attachTo(Placeable* newParent, bool keepAbsolute);
    void detachFromParent(bool keepAbsolute);

    const Mat33<float>& getInvTransform() const;
    Vec<2, float> getPosition() const;
    void setPosition(const Vec<2, float>& position);
    Vec<2, float> getDirection() const;
    void setDirection(const Vec<2, float>& direction);
    float getAngle() const;
    void setAngle(float angle);

    Mat33<float> getAbsTransform() const;
    void setAbsTransform(const Mat33<float>& transform);
    Mat33<float> getInvAbsTransform() const;
    Vec<2, float> getAbsPosition() const;
    void setAbsPosition(const Vec<2, float>& position);
    Vec<2, float> getAbsDirection() const;
    void setAbsDirection(const Vec<2, float>& direction);
    float getAbsAngle() const;
    void setAbsAngle(float angle);

    // Between this node's own frame and the world. The angle conversions wrap
    // their result once into [-3.1416, 3.1416].
    Mat33<float> relTransformToAbsTransform(const Mat33<float>& transform) const;
    Mat33<float> absTransformToRelTransform(const Mat33<float>& transform) const;
    Vec<2, float> relPositionToAbsPosition(const Vec<2, float>& position) const;
    Vec<2, float> absPositionToRelPosition(const Vec<2, float>& position) const;
    Vec<2, float> relDirectionToAbsDirection(const Vec<2, float>& direction) const;
    Vec<2, float> absDirectionToRelDirection(const Vec<2, float>& direction) const;
    float relAngleToAbsAngle(float angle) const;
    float absAngleToRelAngle(float angle) const;

    // Multiplies the current OpenGL matrix by the relative transform.
    void setupGLMatrix();

private:
    bool isAncestorOrSelf(const Placeable* node) const;

    Placeable* parent = nullptr;
    std::set<Placeable*> children;
    Mat33<float> transform = Mat33<float>::identity();
    mutable Mat33<float> inverse = Mat33<float>::identity();
    mutable bool inverseDirty = false;
};
