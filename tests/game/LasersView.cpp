// How a laser looks: its beam in the pass after the particles, drawn only
// while the laser fires.
#include <memory>

#include "LevelRenderTesting.h"

#include "Obj_EnergyNode.h"
#include "Obj_Laser.h"

#include <tinyxml.h>

namespace {

using test::countPixels;

// The beam's style draws a pale red core with red edges.
bool beamRed(const Vec4i& p)
{
    return p.x() > 180 && p.x() > p.y() + 40 && p.x() > p.z() + 40;
}

class LaserViewTest : public test::LevelRenderTest
{
protected:
    // A laser at the origin firing along +x, powered by a node far below.
    Obj_Laser* placeLaser()
    {
        TiXmlElement node("Object");
        node.SetAttribute("id", "node");
        node.SetDoubleAttribute("y", -40);
        if (!level->spawn(new Obj_EnergyNode(level.get(), &node))) return nullptr;

        TiXmlElement element("Object");
        element.SetAttribute("id", "laser");
        element.SetDoubleAttribute("angle", 90);
        TiXmlElement nodes("EnergyNodes");
        TiXmlElement entry("EnergyNode");
        entry.InsertEndChild(TiXmlText("node"));
        nodes.InsertEndChild(entry);
        element.InsertEndChild(nodes);
        return level->spawn(new Obj_Laser(level.get(), &element));
    }
};

// 320 x 240 pixels for 20 x 15 units: 16 pixels to the unit, the origin in
// the middle; the beam runs along row 120 from column 184 (x 1.5) on.
TEST_F(LaserViewTest, BeamIsDrawnWhileTheLaserFires)
{
    load("plain.level");
    level->setGravity(Vec2f(0.0f, 0.0f));
    Obj_Laser* laser = placeLaser();
    ASSERT_NE(laser, nullptr);
    tick(1);
    ASSERT_EQ(laser->getBeam().size(), 2u);

    const test::Frame firing = draw(20);
    test::saveFrame(firing, "LasersView.Firing");
    // Along the beam, right of the laser's sprite and its red muzzle, a line
    // a few pixels thick.
    EXPECT_GT(countPixels(firing, 200, 110, 310, 130, beamRed), 110 * 2);
    // Well above and below it, and left of the laser, only the background.
    EXPECT_EQ(countPixels(firing, 0, 0, 320, 80, beamRed), 0);
    EXPECT_EQ(countPixels(firing, 0, 160, 320, 240, beamRed), 0);
    EXPECT_EQ(countPixels(firing, 0, 100, 140, 140, beamRed), 0);

    laser->setActive(false);
    tick(1);
    const test::Frame off = draw(20);
    EXPECT_EQ(countPixels(off, 190, 0, 320, 240, beamRed), 0);
}

} // namespace
