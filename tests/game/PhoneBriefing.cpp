// The phone messages that a level's own start queues, its briefing: the
// start is no tick, and what it queues is kept whole; the bound on the
// messages held still applies, and the first tick is bounded as every other.
#include <string>

#include <gtest/gtest.h>

#include "LevelTesting.h"

namespace {

// A level whose script queues the given number of messages while it loads.
std::string briefing(int messages)
{
    return "<Level name=\"Briefing\"><Background>backgrounds\\cave.png</Background><Objects/><Script>"
           "for i = 1, " +
           std::to_string(messages) +
           " do level:addSMS('Zentrale', 'Meldung ' .. i) end</Script></Level>";
}

class PhoneBriefingTest : public test::LevelTest
{
protected:
    int warnings() const { return log->count(LogLevel::WARNING, "zu viele SMS"); }
};

TEST_F(PhoneBriefingTest, TheStartKeepsEveryMessageItQueues)
{
    loadText(briefing(14), false);
    ASSERT_EQ(level->getError(), 0);
    ASSERT_EQ(level->getPhoneMessages().size(), 14u);
    EXPECT_EQ(level->getPhoneMessages().back().text, "Meldung 14");
    EXPECT_EQ(warnings(), 0);

    // The first tick (whose work this is, as a console's between two ticks
    // belongs to the next) starts its own count: ten more now, not none, and
    // the rest in the tick after, in the order they came.
    test::runLua(*level, "for i = 1, 20 do level:addSMS('Zentrale', 'Nachtrag ' .. i) end");
    EXPECT_EQ(level->getPhoneMessages().size(), 14u + context->limits.messagesPerTick);
    tick(2);
    ASSERT_EQ(level->getPhoneMessages().size(), 14u + 20u);
    EXPECT_EQ(level->getPhoneMessages().back().text, "Nachtrag 20");
    EXPECT_EQ(warnings(), 0);
}

TEST_F(PhoneBriefingTest, TheStartIsBoundedByTheMessagesHeld)
{
    context->limits.messages = 20;
    loadText(briefing(50), false);
    ASSERT_EQ(level->getError(), 0);
    EXPECT_EQ(level->getPhoneMessages().size(), 20u);
    EXPECT_EQ(warnings(), 1);
}

} // namespace
