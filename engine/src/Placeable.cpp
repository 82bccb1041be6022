/*
 * Places an object in 2-D with a 3x3 affine transform relative to an optional parent, and links
 * objects into a tree through parent pointers and child sets. Absolute queries walk up the parent
 * chain and multiply the parents' transforms in front of the local one, so a child moves with its
 * parent without storing anything absolute. The position, direction and angle accessors read and
 * rewrite parts of the local matrix, and each goes through setTransform, which marks the cached
 * inverse stale. Attach and detach keep both sides of a link consistent and can convert the local
 * transform so the absolute placement stays put.
 */
#include "Placeable.h"

#include <cmath>

#include <GL/gl.h>

namespace {

// The wrap uses these single-precision constants rather than pi and 2 pi;
// angles that every level object reports depend on the exact bounds.
constexpr float wrapBound = 3.1416f;
constexpr float fullTurn = 6.2832f;

// One correction only: the angles handed in are sums of two wrapped angles.
float wrapOnce(float angle)
{
    // Example: 3.0 plus 0.5 gives 3.5, which is above the bound, so the result is 3.5 - 6.2832 =
    // -2.7832.
    if (angle < -wrapBound) return angle + fullTurn;
    if (angle > wrapBound) return angle - fullTurn;
    return angle;
}

} // namespace

Placeable::Placeable() = default;

Placeable::~Placeable()
{
    // Children are detached keeping their absolute placement, so they stay where they were but
    // become roots; detachChild removes each one from the set, which is what ends the loop.
    while (!children.empty())
        detachChild(*children.begin(), true);
    // Unlinks this node from its parent's set so the parent does not keep a pointer to a destroyed
    // child.
    if (parent) parent->children.erase(this);
}

void Placeable::setTransform(const Mat33<float>& newTransform)
{
    transform = newTransform;
    inverseDirty = true;
}

Mat33<float> Placeable::getTransform() const
{
    return transform;
}

bool Placeable::isAncestorOrSelf(const Placeable* node) const
{
    for (const Placeable* p = this; p; p = p->parent)
        if (p == node) return true;
    return false;
}

void Placeable::attachChild(Placeable* child, bool keepAbsolute)
{
    // A null child, or one already attached here, is ignored.
    if (!child || children.count(child)) return;
    // A script can ask for it; a cycle would send every absolute query
    // around the loop forever.
    if (isAncestorOrSelf(child)) return;

    // Read before unlinking, while the old parent chain still gives the child's real absolute
    // placement; with keepAbsolute false the local transform is kept as it is and this value goes
    // unused.
    const Mat33<float> absolute = keepAbsolute ? child->getAbsTransform() : Mat33<float>::identity();
    if (child->parent) {
        child->parent->children.erase(child);
        child->parent = nullptr;
    }
    child->parent = this;
    // Recomputes the local transform as the inverse of this node's absolute transform times the
    // saved absolute one.
    if (keepAbsolute) child->setAbsTransform(absolute);
    children.insert(child);
}

void Placeable::detachChild(Placeable* child, bool keepAbsolute)
{
    // Returns without change when child is not one of this node's children, null included.
    if (!children.erase(child)) return;
    // Still linked, so this is the placement under the old parent.
    if (keepAbsolute) child->setTransform(child->getAbsTransform());
    child->parent = nullptr;
}

void Placeable::attachTo(Placeable* newParent, bool keepAbsolute)
{
    if (newParent) newParent->attachChild(this, keepAbsolute);
}

void Placeable::detachFromParent(bool keepAbsolute)
{
    if (parent) parent->detachChild(this, keepAbsolute);
}

// The inverse is computed lazily and cached in members that a const method changes; setTransform
// marks it stale, so a run of queries between changes inverts only once.
const Mat33<float>& Placeable::getInvTransform() const
{
    if (inverseDirty) {
        inverse = transform.inverted();
        inverseDirty = false;
    }
    return inverse;
}

// Row-major layout: elements 2 and 5 hold the translation, and elements 0, 1, 3 and 4 hold the
// rotation part.
Vec<2, float> Placeable::getPosition() const
{
    const Mat33<float> t = getTransform();
    return Vec<2, float>(t[2], t[5]);
}

void Placeable::setPosition(const Vec<2, float>& position)
{
    Mat33<float> t = getTransform();
    t[2] = position.x();
    t[5] = position.y();
    setTransform(t);
}

Vec<2, float> Placeable::getDirection() const
{
    const Mat33<float> t = getTransform();
    return Vec<2, float>(t[1], t[4]);
}

// Builds a pure rotation whose second column is the normalised direction, replacing any scale in
// the matrix; the direction (0, 1) gives the identity.
void Placeable::setDirection(const Vec<2, float>& direction)
{
    const Vec<2, float> n = direction.normalized();
    Mat33<float> t = getTransform();
    t[0] = n.y();
    t[1] = n.x();
    t[3] = -n.x();
    t[4] = n.y();
    setTransform(t);
}

float Placeable::getAngle() const
{
    const Mat33<float> t = getTransform();
    // Inverse of setAngle: with t[0] = cos a and t[1] = -sin a, negating atan2(-sin a, cos a)
    // gives a back.
    return -std::atan2(t[1], t[0]);
}

void Placeable::setAngle(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Mat33<float> t = getTransform();
    t[0] = c;
    t[1] = -s;
    t[3] = s;
    t[4] = c;
    setTransform(t);
}

Mat33<float> Placeable::getAbsTransform() const
{
    // Recursive, so for grandparent G, parent P and this node's local L the result is G * P * L.
    return parent ? parent->getAbsTransform() * getTransform() : getTransform();
}

void Placeable::setAbsTransform(const Mat33<float>& absolute)
{
    // Inverse of getAbsTransform: the local transform that, composed under the parent, yields the
    // given absolute one.
    setTransform(parent ? parent->getInvAbsTransform() * absolute : absolute);
}

Mat33<float> Placeable::getInvAbsTransform() const
{
    return getAbsTransform().inverted();
}

Vec<2, float> Placeable::getAbsPosition() const
{
    // Only the parent's transform applies here, because the local translation already is the
    // position in the parent's space.
    return parent ? parent->getAbsTransform() * getPosition() : getPosition();
}

void Placeable::setAbsPosition(const Vec<2, float>& position)
{
    setPosition(parent ? parent->getInvAbsTransform() * position : position);
}

Vec<2, float> Placeable::getAbsDirection() const
{
    return parent ? parent->getAbsTransform().transformDirection(getDirection()) : getDirection();
}

void Placeable::setAbsDirection(const Vec<2, float>& direction)
{
    setDirection(parent ? parent->getInvAbsTransform().transformDirection(direction) : direction);
}

float Placeable::getAbsAngle() const
{
    // Angles are summed up the chain without wrapping, so the result can leave (-pi, pi].
    return parent ? parent->getAbsAngle() + getAngle() : getAngle();
}

void Placeable::setAbsAngle(float angle)
{
    setAngle(parent ? angle - parent->getAbsAngle() : angle);
}

Mat33<float> Placeable::relTransformToAbsTransform(const Mat33<float>& t) const
{
    return getAbsTransform() * t;
}

Mat33<float> Placeable::absTransformToRelTransform(const Mat33<float>& t) const
{
    return getInvAbsTransform() * t;
}

Vec<2, float> Placeable::relPositionToAbsPosition(const Vec<2, float>& position) const
{
    return getAbsTransform() * position;
}

Vec<2, float> Placeable::absPositionToRelPosition(const Vec<2, float>& position) const
{
    return getInvAbsTransform() * position;
}

Vec<2, float> Placeable::relDirectionToAbsDirection(const Vec<2, float>& direction) const
{
    return getAbsTransform().transformDirection(direction);
}

Vec<2, float> Placeable::absDirectionToRelDirection(const Vec<2, float>& direction) const
{
    return getInvAbsTransform().transformDirection(direction);
}

float Placeable::relAngleToAbsAngle(float angle) const
{
    return wrapOnce(getAbsAngle() + angle);
}

float Placeable::absAngleToRelAngle(float angle) const
{
    return wrapOnce(angle - getAbsAngle());
}

void Placeable::setupGLMatrix()
{
    const Mat33<float> t = getTransform();
    // OpenGL reads columns: the 2-D affine transform embedded in 4x4.
    const GLfloat columns[16] = {t[0], t[3], 0, 0, t[1], t[4], 0, 0, 0, 0, 1, 0, t[2], t[5], 0, 1};
    // Multiplies only the local transform onto the current GL matrix, so nested placement needs
    // the parents' matrices to be applied already.
    glMultMatrixf(columns);
}
