// What ordinary levels make while they start and run is all made, whatever
// the level's bounds: a level's start is no tick, and what a tick may not
// make waits for the next ones. Each case is one a level author writes; each
// lost part of what it makes before (a briefing of ten messages out of 14,
// labels and counters cut at the first tick, a blast without fire or smoke
// after a large wall's smoke), with a "zu viele" line.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "ParticleSystem.h"

namespace {

struct OrdinaryCase
{
    const char* name;
    std::string objects; // beside a wall "w"
    std::string script;
    int ticks;
    std::function<std::size_t(const Level&)> count;
    std::size_t expected;
};

std::size_t messages(const Level& level)
{
    return level.getPhoneMessages().size();
}

std::size_t texts(const Level& level)
{
    return level.getFloatingTexts().size();
}

std::size_t counters(const Level& level)
{
    return level.getScriptObjects().size();
}

std::size_t emitters(const Level& level)
{
    return level.getParticleSystem()->getNumEmitters();
}

std::string repeated(int times, const std::string& statement)
{
    return "for i = 1, " + std::to_string(times) + " do " + statement + " end ";
}

std::string inFirstTick(const std::string& code)
{
    return "level:addTimerCallback(function() " + code + " end, 0) ";
}

const std::string label = "level:addText('Ziel ' .. i, Vec2r(i, 0), Vec4r(1, 1, 1, 1), 1, 30)";
const std::string counter = "level:createCounter(0, 1, 60, function() end)";
const std::string blast = "w:explode(0, 0, 1, false, 0)";

const OrdinaryCase ordinaryCases[] = {
    {"a briefing of 14 messages sent a second in", "",
     "level:addTimerCallback(function() " + repeated(14, "level:addSMS('Zentrale', 'Meldung ' .. i)") +
         "end, 1)",
     105, messages, 14},
    {"45 labels at the start and 20 in the first tick", "",
     repeated(45, label) + inFirstTick(repeated(20, label)), 1, texts, 65},
    {"100 counters at the start and 100 in the first tick", "",
     repeated(100, counter) + inFirstTick(repeated(100, counter)), 1, counters, 200},
    {"600 blasts' emitters at the start and 600 in the first tick", "",
     repeated(300, blast) + inFirstTick(repeated(300, blast)), 1, emitters, 1200},
    {"the smoke of a wall of 80 by 80 and a blast after it",
     "<Object type=\"Wall\" id=\"big\" health=\"1\" x=\"100\" style=\"rock\"><Vertex x=\"0\" y=\"0\"/>"
     "<Vertex x=\"80\" y=\"0\"/><Vertex x=\"80\" y=\"80\"/><Vertex x=\"0\" y=\"80\"/></Object>",
     "toDamagable(big).health = 0  level:addTimerCallback(function() " + blast + " end, 0.02)", 4, emitters,
     80 * 80 + 2},
};

class OrdinaryAdmissionTest : public test::LevelTest, public testing::WithParamInterface<OrdinaryCase>
{
};

TEST_P(OrdinaryAdmissionTest, KeepsAllThatTheLevelMakes)
{
    const OrdinaryCase& c = GetParam();
    loadText(
        "<Level name=\"Ordinary\"><Background>backgrounds\\cave.png</Background><Objects>"
        "<Object type=\"Wall\" id=\"w\" style=\"rock\"><Vertex x=\"0\" y=\"0\"/><Vertex x=\"1\" y=\"0\"/>"
        "<Vertex x=\"0\" y=\"1\"/></Object>" +
            c.objects + "</Objects><Script>" + c.script + "</Script></Level>",
        false);
    ASSERT_EQ(level->getError(), 0);
    tick(c.ticks);
    EXPECT_EQ(c.count(*level), c.expected);
    EXPECT_EQ(log->count(LogLevel::WARNING, "zu viele"), 0);
}

INSTANTIATE_TEST_SUITE_P(OrdinaryLevels, OrdinaryAdmissionTest, testing::ValuesIn(ordinaryCases),
                         [](const testing::TestParamInfo<OrdinaryCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

} // namespace
