// How the enemies look: the eraser's sprite and debug view, the station's
// turret and base, in a real window with sound.
#include <cmath>
#include <memory>

#include "LevelRenderTesting.h"

#include "Obj_Enemy_AAStation.h"
#include "Obj_Enemy_Eraser.h"
#include "Sound.h"
#include "SoundInstance.h"

#include <tinyxml.h>

namespace {

using test::countPixels;

bool differsFromBackground(const Vec4i& p)
{
    return std::abs(p.x() - test::plainBackground.x()) + std::abs(p.y() - test::plainBackground.y()) +
               std::abs(p.z() - test::plainBackground.z()) >
           30;
}

class EnemyViewTest : public test::LevelRenderTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap result = LevelRenderTest::options();
        result.set<bool>("Audio.NoSound", false);
        return result;
    }

    // An enemy as the level file would place it.
    template <class T> T* place(const char* id, float x, float y)
    {
        TiXmlElement element("Object");
        element.SetAttribute("id", id);
        element.SetDoubleAttribute("x", x);
        element.SetDoubleAttribute("y", y);
        element.SetAttribute("target", "nobody");
        return level->spawn(new T(level.get(), &element));
    }
};

// 320 x 240 pixels for 40 x 30 units: 8 pixels to the unit, the origin in
// the middle. Both enemies sit on the horizontal middle line.
TEST_F(EnemyViewTest, EnemiesAreDrawnWhereTheyStand)
{
    load("plain.level");
    auto* eraser = place<Obj_Enemy_Eraser>("eraser", -8, 0);
    auto* station = place<Obj_Enemy_AAStation>("station", 8, 0);
    ASSERT_NE(eraser, nullptr);
    ASSERT_NE(station, nullptr);
    tick(1);

    const test::Frame frame = draw(40);
    // The eraser's sprite is 6 units wide around x = -8 (column 96), the
    // station's base 4 units around x = 8 (column 224).
    EXPECT_GT(countPixels(frame, 72, 96, 120, 144, differsFromBackground), 100);
    EXPECT_GT(countPixels(frame, 208, 100, 240, 140, differsFromBackground), 100);
    EXPECT_EQ(countPixels(frame, 140, 0, 180, 240, differsFromBackground), 0) << "nothing between them";

    // The debug pass adds the eraser's probe circle (radius 5: 40 pixels)
    // and its state's name; the station has no debug view.
    level->setDebugFlags(2);
    const test::Frame debug = draw(40);
    auto changed = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (debug.at(x, y) != frame.at(x, y)) ++n;
        return n;
    };
    EXPECT_GT(changed(46, 70, 146, 170), 150);
    EXPECT_EQ(changed(190, 60, 260, 180), 0);
}

// The hum is muted with the eraser and comes back with it.
TEST_F(EnemyViewTest, EraserInAWindowedLevelFliesAndHums)
{
    load("plain.level");
    auto* eraser = place<Obj_Enemy_Eraser>("eraser", 0, 0);
    ASSERT_NE(eraser, nullptr);
    SoundInstance* hum = nullptr;
    for (Placeable* child : eraser->getChildren())
        if (auto* instance = dynamic_cast<SoundInstance*>(child)) hum = instance;
    ASSERT_NE(hum, nullptr) << "data\\engine1.ogg";
    BasicResourceHandle<Sound> sound = hum->getSound();
    eraser->setTurnToZombie(true);
    tick(100);
    EXPECT_TRUE(std::isfinite(eraser->getPosition().x()));
    ASSERT_TRUE(sound->isInstanceValid(hum));
    EXPECT_TRUE(hum->isPlaying());
    EXPECT_FALSE(hum->isMuted());

    eraser->kill();
    tick(1);
    ASSERT_TRUE(eraser->isZombie());
    ASSERT_TRUE(sound->isInstanceValid(hum));
    EXPECT_TRUE(hum->isMuted()) << "a dead eraser is silent";

    eraser->reanimate();
    tick(10);
    EXPECT_FALSE(eraser->isDead());
    ASSERT_TRUE(sound->isInstanceValid(hum));
    EXPECT_FALSE(hum->isMuted());
    EXPECT_TRUE(hum->isPlaying());
}

} // namespace
