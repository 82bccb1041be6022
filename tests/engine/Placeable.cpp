/*
 * Tests for Placeable, a 2D node whose pose is a 3x3 transform with angle 0 facing +y, placed in a
 * parent/child tree. The tests check relative and absolute getters and setters, conversions
 * between a node's own frame and the world, and the angle wrapping in those conversions. They also
 * check the attach and detach rules (the keep-absolute flag, refused cycles, no-ops on null or
 * repeated calls), that deleting a parent leaves children where they are, and that the inverse
 * keeps up. Through BodyPlaceable they check that every read and write goes through the virtual
 * transform, and finally that the OpenGL matrix comes out in column order.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "Engine.h"
#include "MathPrinting.h"
#include "Placeable.h"
#include "RenderTest.h"
#include "TestSupport.h"

#include <GL/gl.h>

namespace {

// A float approximation of pi, so results built from it are compared with a tolerance rather than
// exactly.
constexpr float pi = 3.14159265f;

// Checks each component on its own; the streamed label names the component that failed.
void expectNear(const Vec2f& actual, const Vec2f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
}

// Walks all nine elements through operator[], labelling any mismatch with its index.
void expectNear(const Mat33f& actual, const Mat33f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// RelativeSettersKeepTheOtherParts shows each setter leaves the other part alone, so setting the
// angle before the position does not change the result.
void place(Placeable& node, float x, float y, float angle)
{
    node.setAngle(angle);
    node.setPosition(Vec2f(x, y));
}

// Keeps its pose elsewhere, as a game object keeps it in its physics body.
class BodyPlaceable : public Placeable
{
public:
    // Counts every write, so a test can tell how many times Placeable's setters reached this
    // override.
    void setTransform(const Mat33f& t) override
    {
        body = t;
        ++writes;
    }
    // Placeable reads its pose back from here, so a pose written straight into body is what every
    // getter sees.
    Mat33f getTransform() const override { return body; }

    Mat33f body = Mat33f::identity();
    int writes = 0;
};

} // namespace

TEST(Placeable, AngleZeroLooksAlongPositiveY)
{
    Placeable node;
    EXPECT_EQ(node.getTransform(), Mat33f::identity());
    EXPECT_EQ(node.getDirection(), Vec2f(0, 1));
    EXPECT_EQ(node.getAngle(), 0);

    node.setAngle(0);
    EXPECT_EQ(node.getDirection(), Vec2f(0, 1));
    node.setAngle(pi / 2);
    // A positive quarter turn moves the facing from +y to -x, so angles turn counter-clockwise.
    expectNear(node.getDirection(), Vec2f(-1, 0));
    node.setDirection(Vec2f(5, 0));
    // The length of (5, 0) is dropped: facing (1, 0) is angle -pi/2, since the direction is (-sin
    // a, cos a).
    EXPECT_NEAR(node.getAngle(), -pi / 2, 1e-6f);
    expectNear(node.getDirection(), Vec2f(1, 0));
}

TEST(Placeable, AngleRoundTripsInsideTheOpenHalfTurn)
{
    Placeable node;
    // Every value lies inside (-pi, pi), so the angle should come back unchanged, with the
    // direction following (-sin a, cos a).
    for (float a : {-3.14f, -2.0f, -0.5f, 0.0f, 0.001f, 1.0f, 3.0f, 3.14f}) {
        node.setAngle(a);
        EXPECT_NEAR(node.getAngle(), a, 1e-5f) << a;
        expectNear(node.getDirection(), Vec2f(-std::sin(a), std::cos(a)));
    }
}

TEST(Placeable, RelativeSettersKeepTheOtherParts)
{
    Placeable node;
    node.setPosition(Vec2f(3, 4));
    node.setAngle(1);
    EXPECT_EQ(node.getPosition(), Vec2f(3, 4));
    node.setPosition(Vec2f(-1, 2));
    EXPECT_NEAR(node.getAngle(), 1, 1e-6f);
    node.setDirection(Vec2f(0, -3));
    EXPECT_EQ(node.getPosition(), Vec2f(-1, 2));
    expectNear(node.getDirection(), Vec2f(0, -1));
}

TEST(Placeable, ARootIsItsOwnWorld)
{
    Placeable root;
    place(root, 2, -3, 0.4f);
    // A node without a parent has the same absolute and relative pose, and its absolute setters
    // write the relative pose directly.
    expectNear(root.getAbsTransform(), root.getTransform());
    EXPECT_EQ(root.getAbsPosition(), root.getPosition());
    EXPECT_EQ(root.getAbsDirection(), root.getDirection());
    EXPECT_EQ(root.getAbsAngle(), root.getAngle());

    root.setAbsPosition(Vec2f(7, 8));
    root.setAbsAngle(-1);
    EXPECT_EQ(root.getPosition(), Vec2f(7, 8));
    EXPECT_NEAR(root.getAngle(), -1, 1e-6f);
}

TEST(Placeable, ChildrenFollowTheirParent)
{
    Placeable parent, child;
    const float a = 0.6f;
    place(parent, 10, 20, a);
    child.setPosition(Vec2f(1, 0));
    child.setAngle(0.5f);
    parent.attachChild(&child, false);

    // The parent's 0.6 turn maps the child's offset (1, 0) to (cos 0.6, sin 0.6), which is then
    // moved by the parent's (10, 20).
    expectNear(child.getAbsPosition(), Vec2f(10 + std::cos(a), 20 + std::sin(a)));
    expectNear(child.getAbsDirection(), parent.getTransform().transformDirection(child.getDirection()));
    // The absolute angle is the sum 0.6 + 0.5.
    EXPECT_NEAR(child.getAbsAngle(), a + 0.5f, 1e-6f);
    expectNear(child.getAbsTransform(), parent.getTransform() * child.getTransform());
    expectNear(child.getInvAbsTransform() * child.getAbsTransform(), Mat33f::identity());
}

TEST(Placeable, AbsoluteSettersUnderATurnedParent)
{
    Placeable parent, child;
    place(parent, -4, 2, 2.0f);
    parent.attachChild(&child, false);

    child.setAbsPosition(Vec2f(1, 1));
    child.setAbsDirection(Vec2f(1, 0));
    expectNear(child.getAbsPosition(), Vec2f(1, 1));
    expectNear(child.getAbsDirection(), Vec2f(1, 0));

    child.setAbsAngle(0.25f);
    EXPECT_NEAR(child.getAbsAngle(), 0.25f, 1e-6f);
    // The relative angle is the target minus the parent's 2.0, giving -1.75, which needs no
    // wrapping.
    EXPECT_NEAR(child.getAngle(), 0.25f - 2.0f, 1e-6f);

    // Mat33f takes its elements row by row, so this is a quarter turn at (3, 5) in the parent's
    // frame; setting the product as the absolute transform must give it back.
    const Mat33f target = parent.getTransform() * Mat33f(0, -1, 3, 1, 0, 5, 0, 0, 1);
    child.setAbsTransform(target);
    expectNear(child.getAbsTransform(), target);
}

TEST(Placeable, AbsoluteAnglesAreUnwrappedSums)
{
    Placeable grandparent, parent, child;
    grandparent.setAngle(3);
    parent.setAngle(3);
    child.setAngle(1);
    grandparent.attachChild(&parent, false);
    parent.attachChild(&child, false);
    // The sum 3 + 3 + 1 = 7 lies beyond pi and is still returned unwrapped.
    EXPECT_NEAR(child.getAbsAngle(), 7, 1e-5f);
}

TEST(Placeable, AngleConversionsWrapOnceWithTheShortConstants)
{
    Placeable root;
    root.setAngle(3);
    // With the root at angle 3, relative 1 gives 4, which is over 3.1416 and so is shifted once by
    // 6.2832. Absolute -1 gives -4 and is shifted up the same way. Absolute 3.5 gives 0.5, which
    // stays.
    EXPECT_NEAR(root.relAngleToAbsAngle(1), 4 - 6.2832f, 1e-6f);
    EXPECT_NEAR(root.absAngleToRelAngle(-1), -4 + 6.2832f, 1e-6f);
    EXPECT_NEAR(root.absAngleToRelAngle(3.5f), 0.5f, 1e-6f);

    Placeable level; // angle exactly 0
    // At angle 0, results equal to ±3.1416, and 3.141596 just below that bound, are kept. So the
    // bound is 3.1416, not pi. 20 is shifted only once, to 13.7168, still out of range.
    EXPECT_EQ(level.relAngleToAbsAngle(3.1416f), 3.1416f);
    EXPECT_EQ(level.relAngleToAbsAngle(-3.1416f), -3.1416f);
    const float beyondPi = 3.141596f; // above pi, still inside the bound
    EXPECT_EQ(level.relAngleToAbsAngle(beyondPi), beyondPi);
    EXPECT_EQ(level.relAngleToAbsAngle(20), 20 - 6.2832f); // one step only
}

TEST(Placeable, ConversionsBetweenOwnFrameAndWorld)
{
    Placeable parent, node;
    place(parent, 5, 5, -0.3f);
    place(node, 1, 2, 1.1f);
    parent.attachChild(&node, false);

    const Vec2f local(0.5f, -2);
    const Vec2f world = node.relPositionToAbsPosition(local);
    expectNear(world, node.getAbsTransform() * local);
    // The looser tolerance allows for the float error of a round trip through the transform and
    // its inverse.
    expectNear(node.absPositionToRelPosition(world), local, 1e-4f);

    // The relative direction (0, 1) is the node's own facing, so in world terms it must equal
    // getAbsDirection.
    const Vec2f dir = node.relDirectionToAbsDirection(Vec2f(0, 1));
    expectNear(dir, node.getAbsDirection());
    expectNear(node.absDirectionToRelDirection(dir), Vec2f(0, 1));

    const Mat33f t = Mat33f(1, 0, 3, 0, 1, 4, 0, 0, 1);
    expectNear(node.absTransformToRelTransform(node.relTransformToAbsTransform(t)), t, 1e-4f);
    EXPECT_NEAR(node.absAngleToRelAngle(node.relAngleToAbsAngle(0.2f)), 0.2f, 1e-5f);
}

TEST(Placeable, AttachingWithKeepAbsoluteKeepsTheWorldPlacement)
{
    Placeable first, second, child;
    place(first, 10, 0, 0.5f);
    place(second, -3, 7, -2.5f);
    place(child, 1, 1, 0.2f);

    // With keepAbsolute the child's world pose (1, 1, angle 0.2) stays, and its relative transform
    // is rewritten under the parent.
    first.attachChild(&child, true);
    expectNear(child.getAbsPosition(), Vec2f(1, 1), 1e-5f);
    EXPECT_NEAR(child.getAbsAngle(), 0.2f, 1e-5f);

    // Re-parenting moves it out of the old parent's children.
    child.attachTo(&second, true);
    EXPECT_EQ(child.getParent(), &second);
    EXPECT_TRUE(first.getChildren().empty());
    EXPECT_EQ(second.getChildren().count(&child), 1u);
    expectNear(child.getAbsPosition(), Vec2f(1, 1), 1e-5f);
    expectNear(child.getAbsDirection(), Vec2f(-std::sin(0.2f), std::cos(0.2f)), 1e-5f);
    EXPECT_NEAR(child.getAbsAngle(), 0.2f, 1e-5f);
}

TEST(Placeable, AttachingWithoutKeepAbsoluteKeepsTheRelativeTransform)
{
    Placeable parent, child;
    place(parent, 10, 0, 0);
    place(child, 1, 1, 0.2f);
    // Without keepAbsolute the relative transform is kept, so under a parent at (10, 0) with no
    // turn, (1, 1) lands at (11, 1).
    const Mat33f relative = child.getTransform();
    child.attachTo(&parent, false);
    EXPECT_EQ(child.getTransform(), relative);
    expectNear(child.getAbsPosition(), Vec2f(11, 1));
}

TEST(Placeable, AttachingAgainOrToNothingChangesNothing)
{
    Placeable parent, child;
    place(parent, 10, 0, 1);
    place(child, 1, 1, 0.2f);
    parent.attachChild(&child, false);
    const Mat33f relative = child.getTransform();

    // Re-attaching to the current parent with keepAbsolute set leaves the relative transform
    // untouched. A null target neither detaches the child nor adds anything.
    parent.attachChild(&child, true);
    child.attachTo(&parent, true);
    EXPECT_EQ(child.getTransform(), relative);

    child.attachTo(nullptr, true);
    parent.attachChild(nullptr, true);
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_EQ(parent.getChildren().size(), 1u);
}

TEST(Placeable, CyclesAreRefused)
{
    Placeable a, b, c;
    place(a, 1, 0, 0.1f);
    place(b, 0, 1, 0.2f);
    place(c, 1, 1, 0.3f);
    a.attachChild(&b, false);
    b.attachChild(&c, false);

    // In order: a below itself, a below its own grandchild c (by both calls), and b below itself.
    // All four are refused, so the tree a→b→c is unchanged.
    a.attachChild(&a, true);
    c.attachChild(&a, true);
    a.attachTo(&c, false);
    b.attachTo(&b, false);

    EXPECT_EQ(a.getParent(), nullptr);
    EXPECT_EQ(b.getParent(), &a);
    EXPECT_EQ(c.getParent(), &b);
    EXPECT_TRUE(c.getChildren().empty());
    EXPECT_EQ(a.getChildren().size(), 1u);
    expectNear(c.getAbsPosition(), a.getTransform() * (b.getTransform() * c.getPosition()));

    // Moving a subtree below a node beside it is fine.
    Placeable d;
    // d is a sibling of b rather than an ancestor of c, so this move makes no cycle and is
    // accepted.
    d.attachTo(&a, false);
    c.attachTo(&d, true);
    EXPECT_EQ(c.getParent(), &d);
}

TEST(Placeable, DetachingWithKeepAbsoluteLeavesARootInPlace)
{
    Placeable parent, kept, moved, stranger;
    place(parent, 4, 4, 1.0f);
    place(kept, 1, 0, 0.5f);
    place(moved, 1, 0, 0.5f);
    parent.attachChild(&kept, false);
    parent.attachChild(&moved, false);
    const Vec2f world = kept.getAbsPosition();

    // Detaching with keepAbsolute makes kept a root at its former world pose, with angle 1.0 + 0.5
    // = 1.5.
    parent.detachChild(&kept, true);
    EXPECT_EQ(kept.getParent(), nullptr);
    expectNear(kept.getPosition(), world);
    EXPECT_NEAR(kept.getAngle(), 1.5f, 1e-5f);

    // Detaching without it keeps the relative pose (1, 0), which is now read as a world pose.
    moved.detachFromParent(false);
    EXPECT_EQ(moved.getParent(), nullptr);
    EXPECT_EQ(moved.getPosition(), Vec2f(1, 0));
    EXPECT_TRUE(parent.getChildren().empty());

    // Detaching a node that is not a child, or detaching a root, changes nothing.
    parent.detachChild(&stranger, true);
    moved.detachFromParent(true);
    EXPECT_EQ(moved.getPosition(), Vec2f(1, 0));
}

TEST(Placeable, DeletingAParentLeavesItsChildrenWhereTheyAre)
{
    Placeable grandparent, first, second;
    auto parent = std::make_unique<Placeable>();
    place(grandparent, 0, 3, 0.25f);
    place(*parent, 5, 0, 0.5f);
    place(first, 1, 0, 0);
    place(second, 0, 2, 1);
    grandparent.attachChild(parent.get(), false);
    parent->attachChild(&first, false);
    parent->attachChild(&second, false);
    const Vec2f firstWorld = first.getAbsPosition(), secondWorld = second.getAbsPosition();
    const float secondAngle = second.getAbsAngle();

    // Destroying the parent removes it from the grandparent. Its children become roots at their
    // former world poses rather than moving up to the grandparent.
    parent.reset();
    EXPECT_TRUE(grandparent.getChildren().empty());
    EXPECT_EQ(first.getParent(), nullptr);
    EXPECT_EQ(second.getParent(), nullptr);
    expectNear(first.getPosition(), firstWorld);
    expectNear(second.getPosition(), secondWorld);
    EXPECT_NEAR(second.getAngle(), secondAngle, 1e-5f);
}

TEST(Placeable, InverseFollowsEveryChange)
{
    Placeable node;
    EXPECT_EQ(node.getInvTransform(), Mat33f::identity());
    place(node, 3, -2, 0.75f);
    expectNear(node.getInvTransform() * node.getTransform(), Mat33f::identity());
    node.setPosition(Vec2f(9, 9));
    // The inverse is refreshed by setPosition: it sends the new position back to the origin.
    expectNear(node.getInvTransform() * Vec2f(9, 9), Vec2f(0, 0));
}

TEST(Placeable, EveryReadAndWriteGoesThroughTheVirtualTransform)
{
    BodyPlaceable body;
    Placeable child;
    // Writing body directly bypasses setTransform; the getters still report this pose, so they
    // read through getTransform.
    body.body = Mat33f(0, -1, 5, 1, 0, 6, 0, 0, 1); // turned a quarter, at (5, 6)
    EXPECT_EQ(body.getPosition(), Vec2f(5, 6));
    EXPECT_NEAR(body.getAngle(), pi / 2, 1e-6f);

    child.setPosition(Vec2f(1, 0));
    body.attachChild(&child, false);
    // The quarter turn sends the child's (1, 0) to (0, 1), which plus (5, 6) gives (5, 7).
    expectNear(child.getAbsPosition(), Vec2f(5, 7));

    body.setPosition(Vec2f(0, 0));
    body.setAngle(0);
    body.setAbsDirection(Vec2f(1, 0));
    // Each of the three setters writes exactly once. Facing (1, 0) is angle -pi/2, whose first row
    // is (cos, -sin) = (0, 1), and this turn sends the child's (1, 0) to (0, -1).
    EXPECT_EQ(body.writes, 3);
    expectNear(body.body.getRow(0), Vec2f(0, 1));
    expectNear(child.getAbsPosition(), Vec2f(0, -1));
}

TEST(Placeable, GLMatrixIsTheTransformInColumnOrder)
{
    // A display is required because the matrix can only be read back through a live OpenGL
    // context.
    if (!test::haveDisplay()) GTEST_SKIP() << "no display";
    // The engine's window gives the OpenGL context.
    std::unique_ptr<Engine> engine = test::openEngine(test::renderOptions(16, 16));
    ASSERT_EQ(engine->getError(), 0);

    Placeable node;
    node.setTransform(Mat33f(1, 2, 3, 4, 5, 6, 0, 0, 1));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(10, 0, 0);
    // setupGLMatrix multiplies onto the current modelview, so the earlier translation by 10 is
    // kept.
    node.setupGLMatrix();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The engine is released once the matrix has been read; the checks below need only the copied
    // array.
    engine.reset();

    // In column order: the 2D rotation fills the first two columns, z passes through unchanged,
    // and the translation (3 + 10, 6) sits in elements 12 and 13.
    const GLfloat expected[16] = {1, 4, 0, 0, 2, 5, 0, 0, 0, 0, 1, 0, 3 + 10, 6, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << "element " << i;
}
