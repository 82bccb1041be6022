// The test arena driven through the engine's loop on the shipped arena level:
// evolution runs of a few nets, their output and their end, the same run
// twice from one seed, the setups it cannot run, and the play mode's keys and
// training files. Beside it the drifting test target it is built around, and
// the command line's way into it.

// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicResourceManager.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Controllable.h"
#include "GS_TestArena.h"
#include "GameObject.h"
#include "Level.h"
#include "NeuralNet.h"
#include "Obj_TestTarget.h"
#include "RandomGenerator.h"
#include "StateTesting.h"
#include "TestSupport.h"

#include <ode/ode.h>

namespace {

namespace fs = std::filesystem;

// The tests derive their expected tick counts from this: two nets with two passes each make four
// trials, 4 × 6000 = 24000 ticks, which stays under runArena's default limit of 30000.
constexpr int ticksPerTrial = 6000; // 60 s of 10 ms ticks

// Something the target can touch, of any type.
class Toucher : public GameObject
{
public:
    // Only the pointer is kept, not a copy of the text, so the string must outlive the object;
    // every use here passes a literal.
    Toucher(Level* level, const char* type) : GameObject(level, nullptr, false), type(type) {}
    // The target tells what touched it by this type alone, which is how the same class serves as
    // both a "Wall" and a "Projectile".
    const char* getType() const override { return type; }

private:
    const char* type;
};

// Builds on StateTest a net manager, a game context and the arena state, and puts two copies of
// one fixture net where the evolution parameters look for them; tests then push "TestArena" and
// drive it tick by tick with run.
class ArenaTest : public test::StateTest
{
protected:
    // populationBudget is read here when the arena state is created, so subclasses that change it
    // must do so before calling this.
    void SetUp() override
    {
        test::StateTest::SetUp();
        // Without a working engine from the base fixture, none of the objects below can be built.
        if (IsSkipped() || HasFatalFailure()) return;
        // The arena loads its nets through the manager of start-up.
        nets = std::make_unique<BasicResourceManager<NeuralNet>>(*engine, "NeuralNetManager");
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nets.get(), gui.get(), nullptr);
        // The fixture's states own the arena; only a pointer is kept, for the tests to inspect it.
        arena = &addState<GS_TestArena>(*context, populationBudget);
        // create_directory reports no error if the directory already exists, but copy_file with
        // default options throws if its target does.
        fs::create_directory("nets");
        for (const char* name : {"nets/eraser.000", "nets/eraser.001"})
            fs::copy_file(test::sourceDir() + "/tests/fixtures/nets/pass_12x2.net", name);
    }

    // Destroys in reverse of creation: the arena holds the context, and the context holds the net
    // manager, so neither may outlive what it points to.
    void TearDown() override
    {
        states.clear();
        context.reset();
        nets.reset();
        test::StateTest::TearDown();
    }

    // The base name has no index; the arena appends ".000", ".001" and so on, as its "Lade" lines
    // show.
    ParameterMap evolution(unsigned int population, unsigned int passes) const
    {
        ParameterMap parameters;
        parameters.set<std::string>("Mode", "Evolution");
        parameters.set<std::string>("BaseNetFilename", "nets\\eraser");
        parameters.set<unsigned int>("StartPopulation", population);
        parameters.set<unsigned int>("NumPasses", passes);
        return parameters;
    }

    // Runs the arena until it pops itself; what it printed.
    std::string runArena(const ParameterMap& parameters, int limit = 30000)
    {
        // Capturing starts before the push so that anything printed while the state is pushed is
        // caught as well.
        testing::internal::CaptureStdout();
        engine->pushGameState("TestArena", parameters);
        ranTicks = 0;
        run(
            [&](int ticks) {
                // Keeps the count of the last tick run, so tests can check how many trials took
                // place.
                ranTicks = ticks;
                return engine->getCurrentGameState() == arena;
            },
            limit);
        std::string out = testing::internal::GetCapturedStdout();
        // The arena's lines only, not the log's.
        static const std::regex logLine("(ERROR|WARNING|INFO|FINE|FINER|FINEST): [^\n]*\n");
        return std::regex_replace(out, logLine, "");
    }

    // Replaces the shipped arena by a level of the test's own.
    void writeArena(const std::string& objects)
    {
        // The level file is removed first so that the file written next, with the test's objects,
        // is the only arena level.
        fs::remove("data/test_arena.xml");
        ASSERT_TRUE(test::writeFile("data/test_arena.xml",
                                    "<Level name=\"A\"><Background>backgrounds\\tech.png</Background>"
                                    "<Objects>" +
                                        objects + "</Objects></Level>"));
    }

    // Owned here; the context gets only its raw pointer.
    std::unique_ptr<BasicResourceManager<NeuralNet>> nets;
    // Bytes the population may take; set before SetUp.
    std::uint64_t populationBudget = GS_TestArena::machinePopulationBudget();
    GS_TestArena* arena = nullptr;
    int ranTicks = 0;
};

// ---- the test target ----------------------------------------------------------

TEST_F(ArenaTest, TheTargetIsALightBallWithoutGravityAtARandomPlace)
{
    // The level's gravity is non-zero, so the check that the target ignores gravity means
    // something.
    test::writeLevel("plain.xml", "<Level><Gravity x=\"0\" y=\"10\"/><Objects/></Level>");
    Level level(context.get(), "plain.xml", true);
    // Twenty spawns sample the random start: each must lie within x 5..35 and y 5..25, with
    // neither speed component above 10.
    for (int i = 0; i < 20; ++i) {
        auto* target = level.spawn(new Obj_TestTarget(&level, "t" + std::to_string(i)));
        ASSERT_NE(target, nullptr);
        EXPECT_STREQ(target->getType(), "TestTarget");
        EXPECT_EQ(target->getId(), "t" + std::to_string(i));
        const Vec2f p = target->getPosition();
        const Vec2f v = target->getVelocity();
        EXPECT_TRUE(p.x() >= 5 && p.x() <= 35 && p.y() >= 5 && p.y() <= 25) << p.x() << ", " << p.y();
        EXPECT_TRUE(std::fabs(v.x()) <= 10 && std::fabs(v.y()) <= 10) << v.x() << ", " << v.y();
        // The fixed properties are the same for every target, so only the first one is checked for
        // them.
        if (i > 0) continue;
        EXPECT_EQ(target->getMaterial(), "Rubber");
        EXPECT_EQ(target->getCategoryBits(), CollisionBits::Object);
        EXPECT_EQ(target->getCollideBits(), CollisionBits::All);
        EXPECT_FLOAT_EQ(target->getMass(), 0.01f);
        EXPECT_FLOAT_EQ(target->getMovementFriction(), 0.5f);
        EXPECT_FLOAT_EQ(target->getRotationFriction(), 0.5f);
        EXPECT_FALSE(target->getGravityInfluence());
        EXPECT_FLOAT_EQ(target->getBoundingRadius(), 2.5f);
        EXPECT_EQ(target->getHits(), 0);
    }
}

// Each case calls onCollision by hand and then update, so the jump and the hit count are seen
// apart from the physics step.
TEST_F(ArenaTest, TheTargetJumpsAfterContactsWithJointsAndCountsProjectiles)
{
    test::writeLevel("plain.xml", "<Level><Objects/></Level>");
    Level level(context.get(), "plain.xml", true);
    auto* wall = level.spawn(new Toucher(&level, "Wall"));
    auto* projectile = level.spawn(new Toucher(&level, "Projectile"));
    ASSERT_TRUE(wall && projectile);

    // joints becomes the contact's noJoint flag negated; jumps and hits are what the target should
    // do afterwards.
    struct Case
    {
        const char* name;
        GameObject* other;
        bool joints;
        bool jumps;
        int hits;
    } cases[] = {
        {"wall", wall, true, true, 0},
        {"projectile", projectile, true, true, 1},
        {"projectile without joints", projectile, false, false, 0},
        {"wall without joints", wall, false, false, 0},
        {"nothing", nullptr, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* target = level.spawn(new Obj_TestTarget(&level, std::string("target ") + c.name));
        ASSERT_NE(target, nullptr);
        // Far outside the place where it jumps to, and frozen in time but
        // for its own update.
        target->setPosition(Vec2f(-100.0f, -100.0f));
        ContactInfo contact;
        contact.noJoint = !c.joints;
        // The "nothing" case passes a null other: no hit is counted and no jump follows.
        target->onCollision(c.other, contact);
        EXPECT_EQ(target->getHits(), c.hits);
        // The jump waits for the target's own update, out of the physics
        // pass.
        EXPECT_EQ(target->getPosition(), Vec2f(-100.0f, -100.0f));
        target->update();
        const Vec2f p = target->getPosition();
        EXPECT_EQ(p.x() >= 5 && p.x() <= 35 && p.y() >= 5 && p.y() <= 25, c.jumps) << p.x() << ", " << p.y();
        // once only
        target->setPosition(Vec2f(-100.0f, -100.0f));
        target->update();
        EXPECT_EQ(target->getPosition(), Vec2f(-100.0f, -100.0f));
    }
}

// However hard it is pushed, it never leaves the room: it may sink into a
// wall for a tick, and the contact sends it back in.
TEST_F(ArenaTest, TheTargetStaysInTheArenaAndIsPushedAbout)
{
    // From a fixed seed: the pushes are random, and now and then a run of
    // strong ones in one direction carries the light target through a wall
    // before any contact can send it back.
    RandomGenerator::inst().seed(11);
    // The arena draws from both the game's generator and ODE's, so both are seeded to make the
    // pushes repeatable.
    dRandSetSeed(11);
    engine->pushGameState("TestArena", evolution(1, 1));
    testing::internal::CaptureStdout();
    Vec2f previous(0.0f, 0.0f);
    int ticksSeen = 0, inside = 0, beyond = 0, still = 0;
    // Counts only the ticks on which the arena has a target, and stops the run at the first tick
    // without one.
    run([&](int ticks) {
        const Obj_TestTarget* target = arena->getTestTarget();
        if (!target) return false;
        const Vec2f p = target->getPosition();
        ++ticksSeen;
        // "inside" is strictly within the 40 × 30 room; "beyond" means more than 20 units past any
        // edge.
        if (p.x() > 0 && p.x() < 40 && p.y() > 0 && p.y() < 30) ++inside;
        if (!(p.x() > -20 && p.x() < 60 && p.y() > -20 && p.y() < 50)) ++beyond;
        // The first tick is skipped because previous still holds the origin, not a real earlier
        // position.
        if (ticks > 1 && (p - previous).length() < 1e-4f) ++still;
        previous = p;
        return true;
    });
    testing::internal::GetCapturedStdout();
    // Exactly one trial, 6000 ticks, had a target.
    EXPECT_EQ(ticksSeen, ticksPerTrial);
    EXPECT_EQ(beyond, 0);
    // At least 5400 of the 6000 ticks inside, and fewer than 60 ticks without movement.
    EXPECT_GT(inside, ticksPerTrial * 9 / 10);
    EXPECT_LT(still, ticksPerTrial / 100);
}

// ---- evolution ----------------------------------------------------------------

struct EvolutionCase
{
    const char* name;
    unsigned int population, passes;
    // Repeated once per net after all the load lines, because every net is loaded before any trial
    // runs.
    const char* perNet; // the line each net prints, as a pattern
};

class EvolutionTest : public ArenaTest, public testing::WithParamInterface<EvolutionCase>
{
};

// The whole output must match: all the load lines first, then one result line per net.
TEST_P(EvolutionTest, EveryNetRunsItsPassesAndPrintsItsMean)
{
    const EvolutionCase& c = GetParam();
    const std::string out = runArena(evolution(c.population, c.passes));

    std::string expected;
    for (unsigned int i = 0; i < c.population; ++i)
        expected += "Lade nets\\\\eraser\\.00" + std::to_string(i) + " \\.\\.\\.\n";
    for (unsigned int i = 0; i < c.population; ++i)
        expected += c.perNet;
    EXPECT_TRUE(std::regex_match(out, std::regex(expected))) << out;

    // Each trial is 60 simulated seconds, and the last one ends the arena.
    EXPECT_EQ(ranTicks, ticksPerTrial * static_cast<int>(c.population * c.passes));
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_EQ(arena->getLevel(), nullptr);
    EXPECT_EQ(arena->getPopulationSize(), 0u);
    // Left: the normal loop and the loggers' most detailed level.
    EXPECT_EQ(engine->getMode(), EngineMode::NORMAL);
    EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::FINEST);
    EXPECT_EQ(count(LogLevel::ERROR, ""), 0);
}

// The test name is the case's name. With two passes the mean of two whole scores may end in ".5",
// e.g. (3 + 4) / 2 = 3.5; one pass gives a whole number and prints no dots.
INSTANTIATE_TEST_SUITE_P(Runs, EvolutionTest,
                         testing::Values(
                             // one pass per net: no dots
                             EvolutionCase{"OneNetOnePass", 1, 1, " \\*\\*\\* Durchschnitt: [0-9]+\n"},
                             EvolutionCase{"TwoNetsTwoPasses", 2, 2,
                                           "\\.\\. \\*\\*\\* Durchschnitt: [0-9]+(\\.5)?\n"}),
                         [](const testing::TestParamInfo<EvolutionCase>& info) { return info.param.name; });

// Checks the first tick of the run and the first tick of each trial, where the arena has just
// placed the next net's candidate.
TEST_F(ArenaTest, ATrialIsAHeadlessFastLevelWithTheNetAtTheCurrentIndex)
{
    engine->pushGameState("TestArena", evolution(2, 1));
    testing::internal::CaptureStdout();
    std::vector<unsigned int> indices;
    run([&](int ticks) {
        Level* level = arena->getLevel();
        if (ticks == 1) {
            EXPECT_TRUE(level && level->isHeadless());
            EXPECT_EQ(engine->getMode(), EngineMode::FAST);
            EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::INFO);
            EXPECT_EQ(level ? level->getFilename() : "", GS_TestArena::arenaLevelFile);
        }
        // With 6000 ticks per trial, this is true on ticks 1 and 6001, so two nets with one pass
        // record the indices 0 and then 1.
        if (ticks % ticksPerTrial == 1) {
            indices.push_back(arena->getCandidateIndex());
            Controllable* control = arena->getCandidateControl();
            EXPECT_TRUE(control && control->getControlMode() == ControlMode::GatherAndThink);
            GameObject* candidate = arena->getCandidate();
            EXPECT_TRUE(candidate && candidate->getTargetId() == "player");
            // The target the candidate chases is the level's "player" object, and that object is
            // the arena's test target.
            EXPECT_TRUE(level && level->getObject("player") == arena->getTestTarget());
            EXPECT_TRUE(level && level->getCameraTarget() == candidate);
        }
        return engine->getCurrentGameState() == arena;
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 1}));
}

TEST_F(ArenaTest, OneSeedGivesTheSameRunTwice)
{
    // Seeds both generators, then records four values on each tick that has a candidate: its x and
    // y, the target's x, and the target's hit count.
    const auto runFrom = [&](std::uint32_t seed, std::string& out) {
        RandomGenerator::inst().seed(seed);
        dRandSetSeed(seed);
        std::vector<float> path;
        testing::internal::CaptureStdout();
        engine->pushGameState("TestArena", evolution(1, 1));
        run([&](int) {
            if (const GameObject* candidate = arena->getCandidate()) {
                const Obj_TestTarget* target = arena->getTestTarget();
                path.push_back(candidate->getPosition().x());
                path.push_back(candidate->getPosition().y());
                path.push_back(target ? target->getPosition().x() : 0.0f);
                path.push_back(target ? static_cast<float>(target->getHits()) : -1.0f);
            }
            return engine->getCurrentGameState() == arena;
        });
        out = testing::internal::GetCapturedStdout();
        return path;
    };
    std::string first, second, other;
    const std::vector<float> a = runFrom(20261215, first);
    const std::vector<float> b = runFrom(20261215, second);
    const std::vector<float> c = runFrom(7, other);
    // Four values for each of the 6000 ticks of the single trial.
    ASSERT_EQ(a.size(), 4u * ticksPerTrial);
    EXPECT_TRUE(a == b) << "the runs part";
    EXPECT_EQ(first, second);
    // A different seed must change the path, or the equality above would prove nothing.
    EXPECT_FALSE(a == c) << "the seed makes no difference";
}

// ---- what the arena cannot run --------------------------------------------------

struct Unrunnable
{
    const char* name;
    // The name of the unrunnable setup and the text its error message must contain.
    const char* objects; // the arena level's objects; null: the shipped arena
    unsigned int population, passes;
    const char* why;
};

class UnrunnableTest : public ArenaTest, public testing::WithParamInterface<Unrunnable>
{
};

// Each setup must fail within the first ticks, ending the arena with exactly one "Testarena
// beendet" error that carries the case's reason.
TEST_P(UnrunnableTest, EndsTheArenaWithAnError)
{
    const Unrunnable& c = GetParam();
    if (c.objects) writeArena(c.objects);
    // This case needs no arena file at all, so the shipped one is deleted instead of replaced.
    if (std::string(c.name) == "NoArenaFile") fs::remove("data/test_arena.xml");
    runArena(evolution(c.population, c.passes), 100);
    EXPECT_LT(ranTicks, 3) << "the arena went on";
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_EQ(arena->getLevel(), nullptr);
    EXPECT_EQ(count(LogLevel::ERROR, "Testarena beendet: "), 1);
    // On failure, shows the last log message to help tell which error appeared instead.
    EXPECT_EQ(count(LogLevel::ERROR, c.why), 1) << (log->lines.empty() ? "" : log->lines.back().message);
    EXPECT_EQ(engine->getMode(), EngineMode::NORMAL);
}

// The literal is split after the \xE4 escape because a hex escape goes on through every following
// hex digit, and the "e" of "le" would otherwise become part of it.
INSTANTIATE_TEST_SUITE_P(
    Setups, UnrunnableTest,
    testing::Values(
        Unrunnable{"NoStartPopulation", nullptr, 0, 1, "\"StartPopulation\" fehlt oder ist 0"},
        Unrunnable{"NoPasses", nullptr, 1, 0, "\"NumPasses\" ist 0"},
        Unrunnable{"NoArenaFile", nullptr, 1, 1, "die Arena \"data\\test_arena.xml\" konnte nicht geladen"},
        Unrunnable{"NoCandidate", "<Object type=\"Enemy_Eraser\" id=\"someone\"/>", 1, 1,
                   "kein Objekt \"candidate\""},
        Unrunnable{"CandidateWithoutChannels", "<Object type=\"Dummy\" id=\"candidate\"/>", 1, 1,
                   "hat keine Steuerkan\xE4"
                   "le"},
        Unrunnable{"PlayerTaken",
                   "<Object type=\"Enemy_Eraser\" id=\"candidate\"/><Object type=\"Dummy\" id=\"player\"/>",
                   1, 1, "\"player\" wurde nicht aufgenommen"}),
    [](const testing::TestParamInfo<Unrunnable>& info) { return info.param.name; });

// The load line is printed for the missing net too, and its candidate still runs its trial: 2 ×
// 6000 ticks, and the arena is not ended.
TEST_F(ArenaTest, ANetThatDoesNotLoadLeavesItsCandidateWithoutANet)
{
    fs::remove("nets/eraser.001");
    const std::string out = runArena(evolution(2, 1));
    EXPECT_NE(out.find("Lade nets\\eraser.001 ...\n"), std::string::npos) << out;
    EXPECT_EQ(ranTicks, 2 * ticksPerTrial) << "both candidates ran";
    EXPECT_EQ(count(LogLevel::ERROR, "Testarena beendet"), 0);
}

// A station's net among the eraser's: the candidate refuses it, and it is
// reported as refused, without trials and without a mean of its own.
TEST_F(ArenaTest, ANetTheCandidateRefusesIsReportedAsRefusedNotAveraged)
{
    // .000 and .002 fit, .001 is a station's
    fs::remove("nets/eraser.001");
    // A station's net goes into the middle slot, and the fit fixture goes into a third slot after
    // it.
    fs::copy_file(test::sourceDir() + "/data/nets/aastation.000", "nets/eraser.001");
    fs::copy_file(test::sourceDir() + "/tests/fixtures/nets/pass_12x2.net", "nets/eraser.002");
    const std::string out = runArena(evolution(3, 2));
    std::string loads;
    for (const char* index : {"000", "001", "002"})
        loads += std::string("Lade nets\\\\eraser\\.") + index + " \\.\\.\\.\n";
    const std::string mean = "\\.\\. \\*\\*\\* Durchschnitt: [0-9]+(\\.5)?\n";
    const std::string refused = " \\*\\*\\* abgelehnt: nets\\\\eraser\\.001 passt nicht zum Kandidaten\n";
    // The expected order is the three load lines, the mean for .000, the refusal for .001, then
    // the mean for .002.
    EXPECT_TRUE(std::regex_match(out, std::regex(loads + mean + refused + mean))) << out;
    // 2 fitting nets × 2 passes × 6000 ticks = 24000; the refused net runs no trials.
    EXPECT_EQ(ranTicks, 2 * 2 * ticksPerTrial) << "only the two nets that fit ran";
    EXPECT_EQ(count(LogLevel::ERROR, "nets\\eraser.001: Netz mit"), 1);
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
}

// The refused net is the last one, so the arena must end right after the first net's single trial,
// 6000 ticks.
TEST_F(ArenaTest, ARefusedLastNetStillEndsTheArena)
{
    fs::remove("nets/eraser.001");
    fs::copy_file(test::sourceDir() + "/data/nets/aastation.000", "nets/eraser.001");
    const std::string out = runArena(evolution(2, 1));
    EXPECT_NE(out.find(" *** abgelehnt: nets\\eraser.001"), std::string::npos) << out;
    EXPECT_EQ(ranTicks, ticksPerTrial);
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_EQ(arena->getLevel(), nullptr);
}

struct PopulationCase
{
    const char* name;
    unsigned int start;
    std::optional<unsigned int> max;
    // 0 leaves the fixture's default, the budget from machinePopulationBudget.
    std::uint64_t budget; // 0: the machine's
    bool cut;             // fewer nets than asked for fit
};

// Sets its budget before ArenaTest::SetUp, which is where the arena is created with it.
class PopulationTest : public ArenaTest, public testing::WithParamInterface<PopulationCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().budget != 0) populationBudget = GetParam().budget;
        ArenaTest::SetUp();
    }
};

// "MaxPopulation" is read and bounds nothing. "StartPopulation" loads as
// many nets as asked for, named past ".999" as printf's three digits at
// least give them, until the population would take more than its share of
// the memory: four billion handles are left out with a WARNING.
TEST_P(PopulationTest, OnlyTheMemoryBoundsTheStartPopulation)
{
    const PopulationCase& c = GetParam();
    ParameterMap parameters = evolution(c.start, 1);
    if (c.max) parameters.set<unsigned int>("MaxPopulation", *c.max);
    testing::internal::CaptureStdout();
    engine->pushGameState("TestArena", parameters);
    std::size_t loaded = 0;
    run([&](int ticks) {
        if (ticks == 1) {
            loaded = arena->getPopulationSize();
            press(Key::Escape);
        }
        return engine->getCurrentGameState() == arena && ticks < 10;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    // When the budget cuts the population, more than two nets but fewer than asked for must load,
    // and the warning must give both numbers.
    if (c.cut) {
        EXPECT_GT(loaded, 2u);
        EXPECT_LT(loaded, c.start);
        EXPECT_EQ(count(LogLevel::WARNING, "\"StartPopulation\" " + std::to_string(c.start) +
                                               " passt nicht in den Speicher, es werden " +
                                               std::to_string(loaded) + " Netze geladen"),
                  1);
    } else {
        EXPECT_EQ(loaded, c.start);
        EXPECT_EQ(count(LogLevel::WARNING, "Testarena"), 0);
    }
    // With more than 1000 loaded, the check looks for the index ".1000", the first name past three
    // digits; otherwise it looks for ".000".
    EXPECT_NE(out.find("Lade nets\\eraser." + std::string(loaded > 1000 ? "1000" : "000") + " ..."),
              std::string::npos);
}

// 256u << 10 is a budget of 262144 bytes; 4294967295 is the largest 32-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(Bounds, PopulationTest,
                         testing::Values(PopulationCase{"WithinTheDefault", 2, std::nullopt, 0, false},
                                         PopulationCase{"AboveTheDefaultMax", 150, std::nullopt, 0, false},
                                         PopulationCase{"AboveItsOwnMax", 5, 3, 0, false},
                                         PopulationCase{"PastThreeDigits", 1002, std::nullopt, 0, false},
                                         PopulationCase{"Huge", 4294967295u, std::nullopt, 256u << 10, true},
                                         PopulationCase{"HugeAgainstAHugeMax", 4294967295u, 4294967295u,
                                                        256u << 10, true},
                                         PopulationCase{"HugeMaxAlone", 2, 4294967295u, 0, false}),
                         [](const testing::TestParamInfo<PopulationCase>& info) { return info.param.name; });

class TinyBudgetArenaTest : public ArenaTest
{
protected:
    void SetUp() override
    {
        // One byte, smaller than any net, so the arena cannot load even its first one.
        populationBudget = 1;
        ArenaTest::SetUp();
    }
};

// Not even the first net fits: there is nothing to rate.
TEST_F(TinyBudgetArenaTest, APopulationThatDoesNotFitAtAllEndsTheArena)
{
    runArena(evolution(2, 1));
    EXPECT_EQ(count(LogLevel::ERROR, "Testarena beendet: kein Netz passt in den Speicher"), 1);
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
}

// ---- play -------------------------------------------------------------------------

TEST_F(ArenaTest, WithoutAModeTheUserPlays)
{
    // No "Mode" is set, so the arena falls back to play mode.
    ParameterMap parameters;
    parameters.set<std::string>("CandidateBehavior", "nobody knows this");
    engine->pushGameState("TestArena", parameters);
    run([&](int ticks) {
        if (ticks == 1) {
            EXPECT_EQ(arena->getMode(), "Play");
            const Level* level = arena->getLevel();
            EXPECT_TRUE(level && !level->isHeadless());
            const Controllable* control = arena->getCandidateControl();
            // An unknown behaviour changes nothing.
            EXPECT_TRUE(control && control->getControlMode() == ControlMode::Keys);
            // A switches the candidate to GatherAndThink, as the next tick's check shows; U then
            // switches it back to Keys.
            press(Key::A);
        } else if (ticks == 2) {
            EXPECT_EQ(arena->getCandidateControl()->getControlMode(), ControlMode::GatherAndThink);
            press(Key::U);
        } else if (ticks == 3) {
            EXPECT_EQ(arena->getCandidateControl()->getControlMode(), ControlMode::Keys);
            // The frame draws the level and the texts.
            arena->render();
            press(Key::Escape);
        }
        return ticks < 10;
    });
    EXPECT_EQ(engine->getCurrentGameState(), nullptr) << "Escape leaves the arena";
    // The play mode leaves the loggers as they were.
    EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::FINE);
}

// A mode that is neither "Play" nor "Evolution" runs neither: the arena
// level, not headless, at the engine's normal pace, undrawn and without the
// play keys, until Escape.
TEST_F(ArenaTest, AnUnknownModeRunsNeitherModesSteps)
{
    // A misspelled mode; the arena keeps the text as given and warns once.
    ParameterMap parameters;
    parameters.set<std::string>("Mode", "Evolutoin");
    engine->pushGameState("TestArena", parameters);
    ControlMode before = ControlMode::Keys;
    run([&](int ticks) {
        if (ticks == 1) {
            EXPECT_EQ(arena->getMode(), "Evolutoin");
            const Level* level = arena->getLevel();
            EXPECT_TRUE(level && !level->isHeadless());
            EXPECT_EQ(arena->getPopulationSize(), 0u);
            const Controllable* control = arena->getCandidateControl();
            EXPECT_NE(control, nullptr);
            // Remembers the mode at the start so the later ticks can show that A and U change
            // nothing.
            if (control) before = control->getControlMode();
            press(Key::A);
        } else if (ticks == 2 && arena->getCandidateControl()) {
            EXPECT_EQ(arena->getCandidateControl()->getControlMode(), before);
            press(Key::U);
        } else if (ticks == 3 && arena->getCandidateControl()) {
            EXPECT_EQ(arena->getCandidateControl()->getControlMode(), before);
            // The trial clock never advances, because no evolution trial is running.
            EXPECT_EQ(arena->getTrialClock(), 0u);
            press(Key::Escape);
        }
        return ticks < 10;
    });
    EXPECT_EQ(engine->getCurrentGameState(), nullptr) << "Escape leaves the arena";
    EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::FINE);
    EXPECT_EQ(count(LogLevel::WARNING, "unbekannter Modus \"Evolutoin\""), 1);
}

// Lists whatever is in the "training" directory, in the iterator's order, and returns an empty
// list when the directory is absent.
std::vector<fs::path> trainingFiles()
{
    std::vector<fs::path> files;
    if (!fs::exists("training")) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator("training"))
        files.push_back(entry.path());
    return files;
}

// T starts gathering and Backspace drops it; T restarts on tick 3, and again on tick 8, and Return
// on tick 18 saves a single file.
TEST_F(ArenaTest, TrainingRestartsOnTAndIsSavedOnReturnOrDroppedOnBackspace)
{
    ParameterMap parameters;
    parameters.set<std::string>("Mode", "Play");
    engine->pushGameState("TestArena", parameters);
    run([&](int ticks) {
        switch (ticks) {
        case 1:
            press(Key::T);
            break;
        case 2:
            EXPECT_TRUE(arena->getCandidateControl()->isTraining());
            press(Key::Backspace);
            break;
        case 3:
            EXPECT_FALSE(arena->getCandidateControl()->isTraining());
            press(Key::T);
            break;
        case 8: // the second start drops what the first one gathered
            press(Key::T);
            break;
        case 18:
            arena->render();
            press(Key::Return);
            break;
        default:
            break;
        }
        return ticks < 20;
    });
    EXPECT_EQ(count(LogLevel::ERROR, ""), 0);
    const std::vector<fs::path> files = trainingFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files.front().filename().string();
    // A "session_" name made of two-digit groups and one four-digit group, ending in ".train".
    EXPECT_TRUE(
        std::regex_match(name, std::regex("session_\\d\\d-\\d\\d-\\d{4}@\\d\\d-\\d\\d-\\d\\d\\.train")))
        << name;
    std::ifstream file(files.front());
    std::string header;
    std::getline(file, header);
    // Ticks 10 to 19 (Return is seen on tick 19, after that tick's sample).
    EXPECT_EQ(header, "10 12 2");
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    EXPECT_EQ(lines, 20);
}

// ---- the command line -----------------------------------------------------------

TEST_F(ArenaTest, TheCommandLineNamesTheArenaAndItsParameters)
{
    // For each argument list: whether it asks for the arena, the parameters it must yield, and how
    // many "Testarena: " warnings it may log.
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        bool arena;
        ParameterMap parameters;
        int warnings;
    };
    ParameterMap evolutionParameters;
    evolutionParameters.set<std::string>("Mode", "Evolution");
    evolutionParameters.set<std::string>("BaseNetFilename", "nets\\eraser");
    evolutionParameters.set<unsigned int>("StartPopulation", 12);
    evolutionParameters.set<unsigned int>("NumPasses", 3);
    ParameterMap behaviour;
    behaviour.set<std::string>("CandidateBehavior", "a=b");
    ParameterMap one;
    one.set<unsigned int>("NumPasses", 1);

    // "-TestArena" does not count, since the option is matched in lower case only; a value is
    // split at its first "=", so "a=b" stays whole.
    const std::vector<Case> cases = {
        {"no arena", {"Brimwick", "-config"}, false, ParameterMap(), 0},
        {"other case", {"Brimwick", "-TestArena", "Mode=Evolution"}, false, ParameterMap(), 0},
        {"alone", {"Brimwick", "-testarena"}, true, ParameterMap(), 0},
        {"evolution",
         {"Brimwick", "-testarena", "Mode=Evolution", "BaseNetFilename=nets\\eraser", "StartPopulation=12",
          "NumPasses=3"},
         true,
         evolutionParameters,
         0},
        {"value with =", {"Brimwick", "-testarena", "CandidateBehavior=a=b"}, true, behaviour, 0},
        {"beside -config", {"Brimwick", "-testarena", "-config", "NumPasses=1"}, true, one, 0},
        {"bad",
         {"Brimwick", "-testarena", "NumPasses", "=3", "NumPasses=-1", "NumPasses=x", "NumPasses=4294967296",
          "Seed=3", "NumPasses=1"},
         true,
         one,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because argv needs mutable char*, which data() gives on a non-const std::string;
        // the copies must outlive argv.
        std::vector<std::string> strings = c.arguments;
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        // Cleared so that each case counts only its own warnings.
        log->lines.clear();
        ParameterMap parameters;
        EXPECT_EQ(readTestArenaArguments(static_cast<int>(argv.size()), argv.data(), engine->getLogger(),
                                         parameters),
                  c.arena);
        EXPECT_TRUE(parameters == c.parameters);
        EXPECT_EQ(count(LogLevel::WARNING, "Testarena: "), c.warnings);
    }
}

} // namespace
