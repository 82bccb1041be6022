// A bad number or flag in a level file, whichever object it belongs to:
// the object is built, the attribute keeps its default, and the log holds
// one WARNING that names the object and the attribute, and no ERROR.
// Before, each kind had a rule of its own: a checkpoint took nan in
// silence and 1e39 as an infinite float, a garage logged an ERROR, a
// power-up's shield an ERROR too.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "Obj_Accelerator.h"
#include "Obj_Checkpoint.h"
#include "Obj_Garage.h"
#include "Obj_Mine.h"
#include "Obj_PowerUp.h"

namespace {

struct Kind
{
    const char* name;
    // The object "o" with the attribute set to the text.
    std::function<std::string(const std::string&)> element;
    const char* owner;     // how the object names itself in the log
    const char* attribute; // the attribute under test
    const char* outOfRange;
    // The attribute's value as the object holds it, and its default.
    std::function<double(GameObject&)> value;
    double fallback;
};

std::string object(const std::string& type, const std::string& attributes, const std::string& id = "o")
{
    return "<Object type=\"" + type + "\" id=\"" + id + "\" " + attributes + "/>";
}

class AttributeReaderTest : public test::LevelTest
{
};

TEST_F(AttributeReaderTest, ABadValueKeepsTheDefaultWithOneWarning)
{
    const std::vector<Kind> kinds = {
        {"checkpoint",
         [](const std::string& v) { return object("Checkpoint", "shieldDuration=\"" + v + "\""); },
         "Checkpoint o", "shieldDuration", nullptr,
         [](GameObject& o) { return dynamic_cast<Obj_Checkpoint&>(o).getShieldDuration(); }, 3},
        {"garage", [](const std::string& v) { return object("Garage", "repairPrice=\"" + v + "\""); },
         "Garage o", "repairPrice", nullptr,
         [](GameObject& o) { return dynamic_cast<Obj_Garage&>(o).getRepairPrice(); }, 50},
        {"accelerator", [](const std::string& v) { return object("Accelerator", "radius=\"" + v + "\""); },
         "Beschleuniger o", "radius", "-1",
         [](GameObject& o) { return dynamic_cast<Obj_Accelerator&>(o).getRadius(); }, 4},
        {"shield power-up",
         [](const std::string& v) {
             return object("PowerUp", "subType=\"10\" shieldDuration=\"" + v + "\"");
         },
         "PowerUp o", "shieldDuration", nullptr,
         [](GameObject& o) { return dynamic_cast<Obj_PowerUp&>(o).getShieldDuration(); }, 10},
        {"common friction",
         [](const std::string& v) { return object("Mine", "movementFriction=\"" + v + "\""); }, "Objekt o",
         "movementFriction", "-0.5", [](GameObject& o) { return o.getMovementFriction(); }, 0.75},
        {"mine flag", [](const std::string& v) { return object("Mine", "activated=\"" + v + "\""); },
         "Mine o", "activated", "99999999999",
         [](GameObject& o) { return dynamic_cast<Obj_Mine&>(o).isActivated() ? 1.0 : 0.0; }, 1},
    };
    // Flags are integers: a fraction or an exponent is read up to its
    // first other character, as before, so only the rest applies to them.
    const char* const numbers[] = {"nan", "inf", "-inf", "1e39", "abc"};
    const char* const integers[] = {"abc", "x1"};

    for (const Kind& kind : kinds) {
        std::vector<std::string> values;
        const bool flag = std::string(kind.name) == "mine flag";
        for (const char* v : flag ? std::vector<const char*>(std::begin(integers), std::end(integers))
                                  : std::vector<const char*>(std::begin(numbers), std::end(numbers)))
            values.push_back(v);
        if (kind.outOfRange) values.push_back(kind.outOfRange);
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(kind.name) + " " + kind.attribute + "=" + value);
            log->lines.clear();
            loadText("<Level><Objects>" + kind.element(value) + "</Objects></Level>");
            GameObject* built = level->getObject("o");
            ASSERT_NE(built, nullptr);
            EXPECT_DOUBLE_EQ(kind.value(*built), kind.fallback);
            int warnings = 0;
            for (const test::LevelLog::Line& line : log->lines) {
                EXPECT_NE(line.level, LogLevel::ERROR) << line.message;
                if (line.level == LogLevel::WARNING &&
                    line.message.find(std::string(kind.owner) + ": " + kind.attribute) != std::string::npos &&
                    line.message.find(value) != std::string::npos)
                    ++warnings;
            }
            EXPECT_EQ(warnings, 1);
        }
    }
}

// What is ordinary stays in silence, and a missing attribute too.
TEST_F(AttributeReaderTest, GoodAndMissingValuesLogNothing)
{
    loadText("<Level><Objects>" + object("Checkpoint", "shieldDuration=\"3.4e38\" healthAmount=\"-5\"") +
             object("Garage", "repairPrice=\"0\"", "g") + object("Mine", "activated=\"0\"", "m") +
             "</Objects></Level>");
    auto* checkpoint = dynamic_cast<Obj_Checkpoint*>(level->getObject("o"));
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_FLOAT_EQ(checkpoint->getShieldDuration(), 3.4e38f);
    EXPECT_FLOAT_EQ(checkpoint->getHealthAmount(), -5);
    EXPECT_FLOAT_EQ(checkpoint->getFuelAmount(), 100);
    auto* garage = dynamic_cast<Obj_Garage*>(level->getObject("g"));
    ASSERT_NE(garage, nullptr);
    EXPECT_FLOAT_EQ(garage->getRepairPrice(), 0);
    auto* mine = dynamic_cast<Obj_Mine*>(level->getObject("m"));
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->isActivated());
    for (const test::LevelLog::Line& line : log->lines)
        EXPECT_TRUE(line.level != LogLevel::ERROR && line.level != LogLevel::WARNING) << line.message;
}

} // namespace
