/*
 * Tests Controllable, which holds named channels of kind Input, Output or Other, each with a range
 * and a default. On each update() it sets its output channels from held keys, a FANN net, or a
 * recorded stream, depending on its control mode. Probe exposes the protected state and writes a
 * fixed situation into the channels in gatherInputs. RecordingLog captures log lines so refusals
 * and write failures can be matched exactly. Each test runs in a directory named after itself,
 * under an engine with sound off, a net resource manager, and a context that holds the logger and
 * the manager.
 */
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Controllable.h"
#include "Engine.h"
#include "GameContext.h"
#include "Input.h"
#include "KeyEvents.h"
#include "LogHandler.h"
#include "Logger.h"
#include "NeuralNet.h"
#include "ParameterMap.h"
#include "TestSupport.h"

#include <floatfann.h>

namespace {

namespace fs = std::filesystem;

// Built on gameLogger in SetUp. Each message is stored as "<level as int> <message>", so the
// refusals checked below start with "0 ".
class RecordingLog : public LogHandler
{
public:
    using LogHandler::LogHandler;
    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + message);
    }
    // Counts exact matches, so a test can check that a refusal was logged exactly once and not on
    // every update.
    int count(const std::string& line) const
    {
        int found = 0;
        for (const std::string& recorded : lines)
            if (recorded == line) ++found;
        return found;
    }
    std::vector<std::string> lines;
};

// A controllable whose situation the test sets, with its state in view.
class Probe : public Controllable
{
public:
    using Controllable::behaviors;
    using Controllable::channels;
    using Controllable::Controllable;
    using Controllable::controlMode;
    using Controllable::recording;
    using Controllable::recordStream;
    using Controllable::replayStream;
    using Controllable::samples;

    // Counts its calls, which shows which modes gather inputs. The situation is written through
    // setChannelValue, so out-of-range values are clamped like any others.
    void gatherInputs() override
    {
        ++gathered;
        for (const auto& entry : situation)
            setChannelValue(entry.first, entry.second);
    }

    std::map<std::string, float> situation;
    int gathered = 0;
};

using NetHandle = BasicResourceHandle<NeuralNet>;

std::string fixtureNet()
{
    // The fixture is a net with 12 inputs and 2 outputs.
    return test::sourceDir() + "/tests/fixtures/nets/pass_12x2.net";
}

// "in00" .. "in11".
std::string inputName(int i)
{
    // Pads to two digits, so 5 gives "in05" and 11 gives "in11", and the names sort in the order
    // of i.
    return std::string("in") + (i < 10 ? "0" : "") + std::to_string(i);
}

// The channels of the fixture net: input 0 in 0..50, the others in 0..1,
// and two outputs, "thrust" in -1..1 first, then "turn" in 0..10.
void addDriveChannels(Controllable& probe, int inputs = 12, int outputs = 2)
{
    for (int i = 0; i < inputs; ++i)
        probe.addChannel(inputName(i), ChannelKind::Input, 0.0f, i == 0 ? 50.0f : 1.0f);
    // Only three output names and maxima exist, so outputs must not exceed 3.
    const char* names[] = {"thrust", "turn", "spare"};
    const float max[] = {1.0f, 10.0f, 1.0f};
    for (int i = 0; i < outputs; ++i)
        probe.addChannel(names[i], ChannelKind::Output, i == 0 ? -1.0f : 0.0f, max[i]);
}

using test::keyEvent;

std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    // Yields bare file names in the order the directory iterator gives them.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on line feeds: "a\nb\n" gives {"a", "b"} and leaves start at 4, the text's size. Any
    // text after the last line feed is dropped and reported as a failure.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    return lines;
}

class ControllableTest : public testing::Test
{
protected:
    // The engine opens its window and the input on a display only.
    void SetUp() override
    {
        if (!test::haveDisplay()) GTEST_SKIP() << "no display";
        ParameterMap options;
        // Sound is switched off so the engine starts without audio.
        options.set<bool>("Audio.NoSound", true);
        engine = std::make_unique<Engine>(options);
        ASSERT_EQ(engine->getError(), 0);
        log = std::make_unique<RecordingLog>(gameLogger);
        nets = std::make_unique<BasicResourceManager<NeuralNet>>(*engine, "NeuralNetManager");
        context = std::make_unique<GameContext>(engine.get(), &gameLogger, nets.get(), nullptr, nullptr);
        fs::create_directory(testDirectory());
        // Files the test writes with relative paths go into its own directory. TearDown steps back
        // to the parent only when SetUp got past the skip.
        fs::current_path(testDirectory());
    }

    void TearDown() override
    {
        if (engine) fs::current_path("..");
    }

    // One directory per test, so that listing files sees only its own.
    static std::string testDirectory()
    {
        // The test's name relative to the working directory in effect at SetUp.
        return testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void press(Key key) { engine->sdlEvent.emit(keyEvent(key, true)); }
    void release(Key key) { engine->sdlEvent.emit(keyEvent(key, false)); }

    // A handle that failed to load is still returned after the failure is reported, so the caller
    // continues with an empty net.
    NetHandle loadNet(const std::string& name)
    {
        NetHandle net = nets->get(name);
        EXPECT_TRUE(net) << name;
        return net;
    }

    std::unique_ptr<Engine> engine;
    Logger gameLogger;
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<BasicResourceManager<NeuralNet>> nets;
    std::unique_ptr<GameContext> context;
};

TEST_F(ControllableTest, ChannelsByNameClampToTheirRange)
{
    Probe probe(context.get());
    probe.addChannel("range", ChannelKind::Input, 0.0f, 50.0f);
    probe.addChannel("aim", ChannelKind::Input, -1.0f, 1.0f);
    probe.addChannel("thrust", ChannelKind::Output, -1.0f, 1.0f);
    probe.addChannel("note", ChannelKind::Other, 0.0f, 10.0f);
    // Input and Output channels are numbered separately in the order they are added, and an Other
    // channel gets index -1.
    EXPECT_EQ(probe.channels["range"].index, 0);
    EXPECT_EQ(probe.channels["aim"].index, 1);
    EXPECT_EQ(probe.channels["thrust"].index, 0);
    EXPECT_EQ(probe.channels["note"].index, -1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float value, stored;
    } cases[] = {
        {"range", 60.0f, 50.0f}, {"range", -5.0f, 0.0f}, {"range", 12.5f, 12.5f},
        {"aim", 0.5f, 0.5f},     {"thrust", nan, -1.0f}, {"note", infinity, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        probe.setChannelValue(c.name, c.value);
        EXPECT_EQ(probe.getChannelValue(c.name), c.stored);
    }

    // Setting a missing name does nothing, reading it gives 0, and no channel is created, so the
    // count stays at 4.
    probe.setChannelValue("missing", 3.0f);
    EXPECT_EQ(probe.getChannelValue("missing"), 0.0f);
    EXPECT_EQ(probe.channels.size(), 4u);

    EXPECT_EQ(probe.getChannelText(), "aim = 0.5\nrange = 12.5\nthrust = -1\nnote = 10\n");

    // Every tick starts from the defaults.
    probe.channels["note"].defaultValue = 4.0f;
    // update first resets every channel to its default. With no mode set nothing drives the
    // outputs afterwards, so note shows its new default of 4 and the rest show 0.
    probe.update();
    EXPECT_EQ(probe.getChannelText(), "aim = 0\nrange = 0\nthrust = 0\nnote = 4\n");
}

// Owners that drive their channels every tick name them by key: a key stays
// with its channel when channels that sort before it come later, keys of
// channels added after the first lookup are found then, and a missing
// channel's key changes nothing.
TEST_F(ControllableTest, ChannelKeysStayWithTheirChannels)
{
    Probe probe(context.get());
    // The keys are made before any of the channels exist.
    ChannelKeys keys({"thrust", "late", "missing"});
    probe.addChannel("thrust", ChannelKind::Output, -1.0f, 1.0f);
    // Index 1 is "late", which does not exist yet, so its key is -1.
    EXPECT_EQ(keys.of(probe)[1], -1);
    probe.addChannel("aim", ChannelKind::Input, 0.0f, 5.0f);
    probe.addChannel("late", ChannelKind::Other, 0.0f, 10.0f);
    // Filled in by the owner, not added.
    probe.channels["direct"].max = 2.0f;
    const int* key = keys.of(probe);
    const struct
    {
        int key;
        float value;
        const char* name;
        float stored;
    } cases[] = {
        {key[0], 0.5f, "thrust", 0.5f},
        {key[0], 7.0f, "thrust", 1.0f},
        {key[1], 4.0f, "late", 4.0f},
        {key[2], 3.0f, "missing", 0.0f},
        {probe.getChannelKey("direct"), 9.0f, "direct", 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe.setChannelValue(c.key, c.value);
        EXPECT_EQ(probe.getChannelValue(c.name), c.stored);
        EXPECT_EQ(probe.getChannelValue(c.key), c.stored);
    }
    // "aim" sorts before "thrust" and is added after the keys were first taken, yet setting
    // through key[0] still reached only thrust.
    EXPECT_EQ(probe.getChannelValue("aim"), 0.0f) << "a key reached another channel";
    EXPECT_EQ(probe.channels.size(), 4u);

    // Every channel starts the tick at its default, also one filled in.
    probe.channels["direct"].defaultValue = 1.5f;
    probe.update();
    EXPECT_EQ(probe.getChannelText(), "aim = 0\nthrust = 0\ndirect = 1.5\nlate = 0\n");
}

TEST_F(ControllableTest, KeysDriveChannelsInKeyModeOnly)
{
    struct Mode
    {
        const char* name;
        void (Controllable::*set)();
        bool keys;
    } modes[] = {
        {"None", nullptr, false},
        {"Keys", &Controllable::setKeyMode, true},
        {"GatherAndThink", &Controllable::setGatherAndThinkMode, false},
        {"Think", &Controllable::setThinkMode, false},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        Probe probe(context.get());
        probe.addChannel("turn", ChannelKind::Output, -1.0f, 1.0f);
        probe.addChannel("fire", ChannelKind::Output, 0.0f, 1.0f);
        probe.bindKey("turn", static_cast<int>(Key::Left), -1.0f);
        probe.bindKey("turn", static_cast<int>(Key::Right), 1.0f);
        probe.bindKey("fire", static_cast<int>(Key::Space), 5.0f);
        // A binding to a missing channel is accepted without effect.
        probe.bindKey("missing", static_cast<int>(Key::Space), 1.0f);
        if (mode.set) (probe.*mode.set)();

        press(Key::Left);
        press(Key::Right);
        press(Key::Space);
        probe.update();
        // Both turn keys held: the one bound later wins.
        EXPECT_EQ(probe.getChannelValue("turn"), mode.keys ? 1.0f : 0.0f);
        // Fire is bound to 5 but clamped to the channel's max of 1.
        EXPECT_EQ(probe.getChannelValue("fire"), mode.keys ? 1.0f : 0.0f);

        release(Key::Right);
        probe.update();
        // Only Left is held now, so turn takes its bound value of -1.
        EXPECT_EQ(probe.getChannelValue("turn"), mode.keys ? -1.0f : 0.0f);

        release(Key::Left);
        release(Key::Space);
        probe.update();
        EXPECT_EQ(probe.getChannelValue("turn"), 0.0f);
        EXPECT_EQ(probe.getChannelValue("fire"), 0.0f);
    }
}

TEST_F(ControllableTest, NetOfTwelveInputsDrivesTwoChannels)
{
    Probe probe(context.get());
    addDriveChannels(probe);
    probe.addChannel("note", ChannelKind::Other, 0.0f, 10.0f);
    // An Other channel keeps its default of 3 in every case, because the net only writes outputs.
    probe.channels["note"].defaultValue = 3.0f;

    // Without a net the outputs keep their defaults.
    probe.setGatherAndThinkMode();
    probe.update();
    EXPECT_EQ(probe.getChannelValue("thrust"), 0.0f);

    probe.setNeuralNet(loadNet(fixtureNet()));
    // thrust follows input 0, turn is 1 - input 1, both normalised.
    struct Case
    {
        float in00, in01, thrust, turn;
    } cases[] = {
        {12.5f, 0.75f, -0.5f, 2.5f},
        {25.0f, 0.0f, 0.0f, 10.0f},
        // 60 on a channel of 0..50 reaches the net as 1.
        {60.0f, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in00);
        probe.situation = {{"in00", c.in00}, {"in01", c.in01}};
        probe.update();
        EXPECT_FLOAT_EQ(probe.getChannelValue("thrust"), c.thrust);
        EXPECT_FLOAT_EQ(probe.getChannelValue("turn"), c.turn);
        EXPECT_EQ(probe.getChannelValue("note"), 3.0f);
    }
    // Four gathers: the update without a net plus the three cases.
    EXPECT_EQ(probe.gathered, 4);

    // Think mode gathers nothing: the net sees the inputs' defaults.
    probe.setThinkMode();
    probe.update();
    EXPECT_EQ(probe.gathered, 4);
    // With every input at its default of 0, thrust is at its minimum of -1 and turn is 1 - 0,
    // which gives 10.
    EXPECT_FLOAT_EQ(probe.getChannelValue("thrust"), -1.0f);
    EXPECT_FLOAT_EQ(probe.getChannelValue("turn"), 10.0f);
}

// A net of one input whose outputs are the constants 0.75 and 1.3.
std::string saveConstantNet(const std::string& name)
{
    // Two layers: one input and two outputs with a linear activation. The input's weights are 0,
    // so only the bias weights decide the outputs, giving 0.75 and 1.3 for any input.
    struct fann* ann = fann_create_standard(2, 1, 2);
    fann_set_activation_function_output(ann, FANN_LINEAR);
    fann_set_activation_steepness_output(ann, 1.0f);
    // Neurons: 0 input, 1 bias, 2 and 3 the outputs.
    fann_set_weight(ann, 0, 2, 0.0f);
    fann_set_weight(ann, 1, 2, 0.75f);
    fann_set_weight(ann, 0, 3, 0.0f);
    fann_set_weight(ann, 1, 3, 1.3f);
    fann_save(ann, name.c_str());
    fann_destroy(ann);
    return name;
}

TEST_F(ControllableTest, NetOutputsAreClampedIntoTheChannelRange)
{
    Probe probe(context.get());
    probe.addChannel("in", ChannelKind::Input, 0.0f, 1.0f);
    probe.addChannel("a", ChannelKind::Output, -1.0f, 1.0f);
    probe.addChannel("b", ChannelKind::Output, -1.0f, 1.0f);
    probe.setNeuralNet(loadNet(saveConstantNet("constant.net")));
    probe.setThinkMode();
    probe.update();
    // 0.75 on the 0..1 scale maps to -1 + 0.75 * 2 = 0.5 on a's range. The 1.3 lies past the top
    // and ends at b's max of 1.
    EXPECT_FLOAT_EQ(probe.getChannelValue("a"), 0.5f);
    EXPECT_FLOAT_EQ(probe.getChannelValue("b"), 1.0f);
}

TEST_F(ControllableTest, NetsThatDoNotFitTheChannelsAreRefused)
{
    const std::string name = fixtureNet();
    const auto refusal = [&](int inputs, int outputs) {
        // The exact refusal logged at level 0: the net's 12 -> 2 followed by the channel counts.
        return "0 " + name +
               ": Netz mit 12 -> 2 passt nicht zu den Steuerkan\xE4"
               "len (" +
               std::to_string(inputs) + " -> " + std::to_string(outputs) + "), es wird nicht verwendet";
    };
    struct Case
    {
        int inputs, outputs;
        bool fits;
    } cases[] = {{12, 2, true}, {11, 2, false}, {13, 2, false}, {12, 3, false}, {12, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " -> " + std::to_string(c.outputs));
        log->lines.clear();
        Probe probe(context.get());
        addDriveChannels(probe, c.inputs, c.outputs);
        probe.setNeuralNet(loadNet(name));
        EXPECT_EQ(log->count(refusal(c.inputs, c.outputs)), c.fits ? 0 : 1);
        probe.setThinkMode();
        probe.update();
        // With no input the net gives thrust -1; a refused net leaves 0.
        EXPECT_EQ(probe.getChannelValue("thrust"), c.fits ? -1.0f : 0.0f);
    }

    // A channel added after the net was set: the net is dropped at its next
    // use, and said so once.
    log->lines.clear();
    Probe probe(context.get());
    addDriveChannels(probe);
    probe.setNeuralNet(loadNet(name));
    // The net is checked again when it is used, so a 13th input added after setNeuralNet causes
    // one refusal across two updates and thrust stays 0.
    probe.addChannel("in12", ChannelKind::Input, 0.0f, 1.0f);
    probe.setThinkMode();
    probe.update();
    probe.update();
    EXPECT_EQ(log->count(refusal(13, 2)), 1);
    EXPECT_EQ(probe.getChannelValue("thrust"), 0.0f);
}

TEST_F(ControllableTest, BehaviorsSelectTheirNetByName)
{
    Probe probe(context.get());
    addDriveChannels(probe);
    probe.setThinkMode();
    // Returns 1 for a name with no net and leaves the outputs untouched; a known name returns 0
    // and installs its net.
    EXPECT_EQ(probe.setBehavior("pilot"), 1);
    probe.update();
    EXPECT_EQ(probe.getChannelValue("thrust"), 0.0f);

    probe.behaviors["pilot"] = loadNet(fixtureNet());
    EXPECT_EQ(probe.setBehavior("pilot"), 0);
    probe.update();
    EXPECT_FLOAT_EQ(probe.getChannelValue("thrust"), -1.0f);
    // An unknown name keeps the net already in use, so thrust stays -1.
    EXPECT_EQ(probe.setBehavior("racer"), 1);
    probe.update();
    EXPECT_FLOAT_EQ(probe.getChannelValue("thrust"), -1.0f);
}

TEST_F(ControllableTest, TrainingFileNameCarriesTheLocalTime)
{
    std::tm time{};
    time.tm_mday = 14;
    // tm_mon counts from 0, so 11 is month 12, and tm_year counts from 1900. Each field is padded
    // to two digits, and the prefix is kept as given, backslash included.
    time.tm_mon = 11;
    time.tm_year = 2026 - 1900;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    EXPECT_EQ(Controllable::formatTrainingFileName("training\\session_", time),
              "training\\session_14-12-2026@09-05-03.train");
}

TEST_F(ControllableTest, TrainingFileIsWrittenAndReadsBackInFann)
{
    fs::create_directory("training");
    Probe probe(context.get());
    addDriveChannels(probe);
    probe.addChannel("note", ChannelKind::Other, 0.0f, 1.0f);
    probe.bindKey("thrust", static_cast<int>(Key::Up), 0.5f);
    probe.bindKey("turn", static_cast<int>(Key::Right), 2.5f);
    probe.setKeyMode();
    // The file lands in the training directory, so the backslash in the prefix works as a path
    // separator here.
    probe.setTrainingPrefix("training\\keys_");
    probe.startTraining();
    ASSERT_TRUE(probe.isTraining());

    // Key mode gathers the situation while training: the inputs of each
    // sample come from it, the outputs from the keys.
    probe.situation = {{"in00", 10.0f}, {"in05", 0.25f}};
    probe.update();
    press(Key::Up);
    probe.situation = {{"in00", 60.0f}, {"in11", 1.0f}};
    probe.update();
    press(Key::Right);
    probe.situation = {};
    probe.update();
    release(Key::Up);
    release(Key::Right);

    probe.stopTraining(true);
    EXPECT_FALSE(probe.isTraining());
    EXPECT_TRUE(probe.samples.empty());

    const std::vector<std::string> files = filesIn("training");
    ASSERT_EQ(files.size(), 1u);
    const std::string& file = files.front();
    EXPECT_EQ(file.rfind("keys_", 0), 0u) << file;
    EXPECT_EQ(file.size(), std::strlen("keys_14-12-2026@09-05-03.train")) << file;
    const std::string path = "training/" + file;

    const std::vector<std::string> lines = linesOf(test::readFile(path));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "3 12 2");
    // Sample 1: 10 of 0..50 gives 0.2, and in05 is 0.25. The outputs are thrust's default 0, which
    // maps to 0.5 on -1..1, and turn 0.
    EXPECT_EQ(lines[1], "0.2 0 0 0 0 0.25 0 0 0 0 0 0");
    EXPECT_EQ(lines[2], "0.5 0");
    // Sample 2: 60 is clamped to 1, and Up's 0.5 maps thrust to 0.75. Sample 3: the situation is
    // empty, and Right's 2.5 of 0..10 gives 0.25. The Other channel "note" is not written.
    EXPECT_EQ(lines[3], "1 0 0 0 0 0 0 0 0 0 0 1");
    EXPECT_EQ(lines[4], "0.75 0");
    EXPECT_EQ(lines[5], "0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[6], "0.75 0.25");

    fann_set_error_log(nullptr, nullptr);
    struct fann_train_data* data = fann_read_train_from_file(path.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(fann_length_train_data(data), 3u);
    EXPECT_EQ(fann_num_input_train_data(data), 12u);
    EXPECT_EQ(fann_num_output_train_data(data), 2u);
    // FANN reads the values back unchanged: the second sample's first input is 1.
    EXPECT_FLOAT_EQ(data->input[1][0], 1.0f);
    EXPECT_FLOAT_EQ(data->input[0][5], 0.25f);
    EXPECT_FLOAT_EQ(data->output[2][1], 0.25f);
    fann_destroy_train(data);
}

TEST_F(ControllableTest, ASecondTrainingFileOfTheSameSecondReplacesNothing)
{
    fs::create_directory("training");
    ASSERT_TRUE(test::writeFile("victim.txt", "keep me"));
    // Every name that the next seconds could give is taken: the plain one
    // by an earlier file, the "_2" one by a link to a file elsewhere.
    const std::time_t now = std::time(nullptr);
    std::map<std::string, std::string> taken;
    // Four seconds from now cover the time the test takes to run. Each plain name is a regular
    // file, and each "_2" name is a link to victim.txt outside the training directory.
    for (std::time_t second = now; second < now + 4; ++second) {
        std::tm local{};
        localtime_r(&second, &local);
        std::string name = Controllable::formatTrainingFileName("keys_", local);
        taken[name] = "earlier run";
        ASSERT_TRUE(test::writeFile("training/" + name, "earlier run"));
        name.insert(name.size() - std::strlen(".train"), "_2");
        fs::create_symlink(fs::absolute("victim.txt"), "training/" + name);
    }

    Probe probe(context.get());
    addDriveChannels(probe);
    probe.setTrainingPrefix("training\\keys_");
    probe.startTraining();
    probe.update();
    probe.stopTraining(true);

    std::vector<std::string> added;
    for (const std::string& file : filesIn("training"))
        if (!taken.count(file) && !fs::is_symlink("training/" + file)) added.push_back(file);
    ASSERT_EQ(added.size(), 1u);
    const std::string& file = added.front();
    // The writer passes over names that exist, links included, and takes "_3"; neither the earlier
    // files nor the linked file are written.
    EXPECT_EQ(file.substr(file.size() - std::strlen("_3.train")), "_3.train") << file;
    EXPECT_EQ(linesOf(test::readFile("training/" + file)).front(), "1 12 2");
    for (const auto& [name, contents] : taken)
        EXPECT_EQ(test::readFile("training/" + name), contents) << name;
    EXPECT_EQ(test::readFile("victim.txt"), "keep me");
}

TEST_F(ControllableTest, TrainingDroppedWithoutSavingWritesNothing)
{
    Probe probe(context.get());
    addDriveChannels(probe);
    probe.startTraining();
    probe.update();
    probe.update();
    // Two updates with 12 inputs and 2 outputs store 2 * 14 = 28 values.
    EXPECT_EQ(probe.samples.size(), 28u);
    // Starting again drops the samples so far.
    probe.startTraining();
    EXPECT_TRUE(probe.samples.empty());
    probe.update();
    // Stopping without saving drops the samples and writes no file.
    probe.stopTraining(false);
    EXPECT_FALSE(probe.isTraining());
    EXPECT_TRUE(probe.samples.empty());

    {
        // A probe destroyed in the middle of training writes no file either, so the directory
        // stays empty.
        Probe destroyed(context.get());
        addDriveChannels(destroyed);
        destroyed.startTraining();
        destroyed.update();
    }
    EXPECT_TRUE(filesIn(".").empty());
}

TEST_F(ControllableTest, TrainingFileThatCannotBeWrittenIsReported)
{
    Probe probe(context.get());
    addDriveChannels(probe);
    // The directory "missing" does not exist, so the file cannot be written.
    probe.setTrainingPrefix("missing\\keys_");
    probe.startTraining();
    probe.update();
    probe.stopTraining(true);
    EXPECT_FALSE(probe.isTraining());
    EXPECT_TRUE(probe.samples.empty());
    EXPECT_TRUE(filesIn(".").empty());

    ASSERT_FALSE(log->lines.empty());
    const std::string& line = log->lines.back();
    // The failure is logged at level 0 with the full name: prefix, time stamp and ".train".
    EXPECT_EQ(line.rfind("0 missing\\keys_", 0), 0u) << line;
    const std::string tail = ".train: Trainingsdatei konnte nicht geschrieben werden";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST_F(ControllableTest, RecordedRunReplaysItsOutputs)
{
    {
        Probe recorder(context.get());
        recorder.addChannel("in", ChannelKind::Input, 0.0f, 1.0f);
        recorder.addChannel("turn", ChannelKind::Output, -1.0f, 1.0f);
        recorder.addChannel("note", ChannelKind::Other, 0.0f, 10.0f);
        recorder.bindKey("turn", static_cast<int>(Key::Left), -1.0f);
        recorder.bindKey("note", static_cast<int>(Key::Left), 7.0f);
        recorder.setKeyMode();
        // Recording is switched on through the exposed stream and flag, without a public call.
        recorder.recordStream.open("run.rec", std::ios::binary);
        recorder.recording = true;
        recorder.update();
        press(Key::Left);
        recorder.update();
        release(Key::Left);
    }
    // Names in order: "note", then "turn"; a NaN comes back as the minimum.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float forged[] = {nan, 0.5f};
    std::string run = test::readFile("run.rec");
    // Two ticks of two channels at 4 bytes each make 16 bytes, so the input channel is not
    // recorded.
    ASSERT_EQ(run.size(), 16u);
    run.append(reinterpret_cast<const char*>(forged), sizeof forged);
    ASSERT_TRUE(test::writeFile("run.rec", run));

    Probe player(context.get());
    player.addChannel("in", ChannelKind::Input, 0.0f, 1.0f);
    player.addChannel("turn", ChannelKind::Output, -1.0f, 1.0f);
    player.addChannel("note", ChannelKind::Other, 0.0f, 10.0f);
    player.replayStream.open("run.rec", std::ios::binary);
    player.controlMode = ControlMode::Replay;
    // Tick 2 replays Left's values for turn and note. Tick 3 is the forged record, with NaN turned
    // into note's minimum of 0. Past the end of the stream, tick 4 leaves both channels at their
    // defaults.
    const float expected[][2] = {{0.0f, 0.0f}, {-1.0f, 7.0f}, {0.5f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& tick : expected) {
        player.update();
        EXPECT_EQ(player.getChannelValue("turn"), tick[0]);
        EXPECT_EQ(player.getChannelValue("note"), tick[1]);
    }
}

} // namespace
