#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Engine.h"
#include "LogHandler.h"
#include "NeuralNet.h"
#include "ParameterMap.h"
#include "TestSupport.h"

#include <floatfann.h>

namespace {

class RecordingLog : public LogHandler
{
public:
    using LogHandler::LogHandler;
    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + message);
    }
    // Lines of one level, given as its number and a space.
    int count(const std::string& level) const
    {
        int n = 0;
        for (const std::string& recorded : lines)
            n += recorded.compare(0, level.size(), level) == 0;
        return n;
    }
    bool has(const std::string& line) const
    {
        for (const std::string& recorded : lines)
            if (recorded == line) return true;
        return false;
    }
    std::vector<std::string> lines;
};

ParameterMap engineOptions()
{
    ParameterMap options;
    options.set<bool>("Audio.NoSound", true);
    // Up to FINER, where a loaded net is reported.
    options.set<int>("Engine.LogLevel", 4);
    return options;
}

std::string fixturePath()
{
    return test::sourceDir() + "/tests/fixtures/nets/pass_12x2.net";
}

// The first occurrence of a piece of text replaced; the piece must be there.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string forged(const std::string& from, const std::string& to)
{
    return replaced(test::readFile(fixturePath()), from, to);
}

const std::string failed = ": Laden des Neuronalen Netzes fehlgeschlagen";

class NeuralNetTest : public testing::Test
{
protected:
    using NetHandle = BasicResourceHandle<NeuralNet>;

    Engine engine{engineOptions()};
    RecordingLog log{engine.getLogger()};
    BasicResourceManager<NeuralNet> nets{engine, "NeuralNetManager"};
};

TEST_F(NeuralNetTest, FixtureLoadsReportsItsShapeAndRuns)
{
    const std::string name = fixturePath();
    NetHandle net = nets.get(name);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->getNumInput(), 12u);
    EXPECT_EQ(net->getNumOutput(), 2u);
    EXPECT_EQ(net->getTotalNeurons(), 18u);
    EXPECT_EQ(net->getTotalConnections(), 32u);
    EXPECT_TRUE(log.has("4 " + name + ": 12 -> 2, Neuronen: 18, Verbindungen: 32"));

    // Output 0 passes input 0 on, output 1 is 1 - input 1.
    const float inputs[12] = {0.25f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float* outputs = net->run(inputs);
    ASSERT_NE(outputs, nullptr);
    EXPECT_FLOAT_EQ(outputs[0], 0.25f);
    EXPECT_FLOAT_EQ(outputs[1], 0.25f);

    // Loads of one file share the net.
    NetHandle again = nets.get(name);
    EXPECT_EQ(again.get(), net.get());
}

// The checks in front of FANN's loader must let through whatever FANN
// itself saves: layered, shortcut and sparse nets, with and without scaling.
TEST_F(NeuralNetTest, NetsSavedByFannLoad)
{
    struct Case
    {
        const char* name;
        struct fann* (*create)();
        bool scaled;
        unsigned int inputs, outputs;
    } cases[] = {
        {"layered", [] { return fann_create_standard(4, 5, 4, 3, 2); }, false, 5, 2},
        {"shortcut", [] { return fann_create_shortcut(3, 3, 2, 1); }, false, 3, 1},
        {"sparse", [] { return fann_create_sparse(0.5f, 3, 6, 5, 2); }, false, 6, 2},
        {"scaled", [] { return fann_create_standard(3, 2, 3, 2); }, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct fann* ann = c.create();
        if (c.scaled) {
            struct fann_train_data* data = fann_create_train(2, c.inputs, c.outputs);
            for (unsigned int i = 0; i < c.inputs; ++i) {
                data->input[0][i] = -3.0f;
                data->input[1][i] = 5.0f;
            }
            for (unsigned int i = 0; i < c.outputs; ++i) {
                data->output[0][i] = 0.0f;
                data->output[1][i] = 10.0f;
            }
            ASSERT_EQ(fann_set_scaling_params(ann, data, -1.0f, 1.0f, 0.0f, 1.0f), 0);
            fann_destroy_train(data);
        }
        const std::string name = std::string(c.name) + ".net";
        ASSERT_EQ(fann_save(ann, name.c_str()), 0);
        const unsigned int connections = fann_get_total_connections(ann);
        fann_destroy(ann);

        log.lines.clear();
        NetHandle net = nets.get(name);
        ASSERT_TRUE(net) << (log.lines.empty() ? std::string() : log.lines.front());
        EXPECT_EQ(net->getNumInput(), c.inputs);
        EXPECT_EQ(net->getNumOutput(), c.outputs);
        EXPECT_EQ(net->getTotalConnections(), connections);
        const float inputs[6] = {0.5f, 0.25f, 1, 0, 1, 0};
        EXPECT_NE(net->run(inputs), nullptr);
    }
}

struct Damage
{
    const char* name;
    std::string text;
};

std::vector<Damage> damagedFiles()
{
    const std::string neurons = "neurons (num_inputs, activation_function, activation_steepness)=";
    const std::string connections = "connections (connected_to_neuron, weight)=";
    const std::string outputNeuron = "(3, 0, 1.00000000000000000000e+00)";
    return {
        {"empty", ""},
        {"garbage", std::string(400, '\xFF')},
        {"not_fann", "<Data><Object type=\"float\">1</Object></Data>\n"},
        {"old_version", forged("FANN_FLO_2.1", "FANN_FLO_2.0")},
        {"fixed_point", forged("FANN_FLO_2.1", "FANN_FIX_2.0")},
        {"windows_lines", forged("FANN_FLO_2.1\n", "FANN_FLO_2.1\r\n")},
        {"no_layers", forged("num_layers=3", "num_layers=0")},
        {"one_layer", forged("num_layers=3", "num_layers=1")},
        {"layers_forged_huge", forged("num_layers=3", "num_layers=4000000000")},
        {"layers_negative", forged("num_layers=3", "num_layers=-3")},
        {"layers_overflow", forged("num_layers=3", "num_layers=99999999999999999999")},
        // FANN would give a net of 2^32 - 1 inputs.
        {"input_layer_only_bias", forged("layer_sizes=13 ", "layer_sizes=1 ")},
        {"empty_layer", forged("layer_sizes=13 3 3", "layer_sizes=13 0 3")},
        // FANN would allocate gigabytes before it finds the neurons missing.
        {"layer_forged_huge", forged("layer_sizes=13 3 3", "layer_sizes=13 3 300000000")},
        // Sizes whose 32-bit sum wraps around to the real count.
        {"layer_sizes_wrap", forged("layer_sizes=13 3 3", "layer_sizes=13 4294967295 4")},
        {"cascade_list_huge",
         forged("cascade_activation_functions_count=10", "cascade_activation_functions_count=4000000000")},
        {"steepness_list_short",
         forged("cascade_activation_steepnesses_count=4", "cascade_activation_steepnesses_count=5")},
        {"scale_flag", forged("scale_included=0", "scale_included=2")},
        {"scale_missing", forged("scale_included=0", "scale_included=1")},
        {"network_type", forged("network_type=0", "network_type=7")},
        // Connection counts whose 32-bit sum wraps around.
        {"neuron_inputs_wrap", forged(outputNeuron, "(4294967295, 0, 1.00000000000000000000e+00)")},
        // A fully connected neuron reads as many values of the previous
        // layer as it has connections: one more than the layer holds.
        {"neuron_reads_past_layer", forged(outputNeuron, "(4, 0, 1.00000000000000000000e+00)") + "(0, 1.0) "},
        {"activation_function", forged(outputNeuron, "(3, 999, 1.00000000000000000000e+00)")},
        {"steepness_nan", forged(outputNeuron, "(3, 0, nan)")},
        {"neurons_missing", forged(neurons, "neurons=")},
        {"connection_to_nowhere", forged(connections + "(0, ", connections + "(99999, ")},
        // A neuron that reads a neuron of its own layer, whose value the run
        // has not computed yet; in a sparse net through the pointer itself.
        {"connection_forward", forged(connections + "(0, ", connections + "(14, ")},
        {"connection_forward_sparse", replaced(forged("connection_rate=1.000000", "connection_rate=0.500000"),
                                               connections + "(0, ", connections + "(17, ")},
        {"weight_infinite",
         forged(connections + "(0, 1.00000000000000000000e+00)", connections + "(0, inf)")},
        {"connections_missing", forged(connections, "")},
    };
}

TEST_F(NeuralNetTest, DamagedFilesAreRefusedWithTheErrorLine)
{
    for (const Damage& damage : damagedFiles()) {
        SCOPED_TRACE(damage.name);
        const std::string name = std::string(damage.name) + ".net";
        ASSERT_TRUE(test::writeFile(name, damage.text));
        log.lines.clear();
        EXPECT_FALSE(nets.get(name));
        EXPECT_EQ(log.lines.front(), "0 " + name + failed) << "one line for the player, the reason below";
        EXPECT_EQ(log.count("1 "), 0) << "no warning beside it";
    }
    EXPECT_TRUE(nets.getResourcesMap().empty());
}

TEST_F(NeuralNetTest, MissingFilesAndDirectoriesAreRefused)
{
    ASSERT_EQ(mkdir("nets.net", 0755), 0);
    for (const std::string name : {"missing.net", "nets.net"}) {
        SCOPED_TRACE(name);
        log.lines.clear();
        EXPECT_FALSE(nets.get(name));
        ASSERT_GE(log.lines.size(), 2u);
        EXPECT_EQ(log.count("1 "), 0) << "no warning beside it";
        EXPECT_EQ(log.lines[0], "0 " + name + failed);
        EXPECT_EQ(log.lines[1], "3 " + name +
                                    ": Datei konnte nicht ge\xF6"
                                    "ffnet werden");
    }
}

// Whatever a file breaks off at, it is refused, or what loads is the whole
// net (a cut inside the last weight only shortens that number).
TEST_F(NeuralNetTest, EveryTruncationIsRefusedOrLoadsTheWholeNet)
{
    const std::string text = test::readFile(fixturePath());
    ASSERT_FALSE(text.empty());
    const float inputs[12] = {};
    for (std::size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(test::writeFile("cut.net", text.substr(0, length)));
        {
            NetHandle net = nets.get("cut.net");
            if (net) {
                EXPECT_GT(length, text.rfind('('));
                EXPECT_EQ(net->getNumInput(), 12u);
                EXPECT_EQ(net->getTotalConnections(), 32u);
                net->run(inputs);
            }
        }
        // Frees the net now, so that the next length loads anew.
        nets.runGC();
    }
}

} // namespace
