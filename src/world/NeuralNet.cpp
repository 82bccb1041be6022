#include "NeuralNet.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine.h"
#include "FileAccess.h"
#include "Logger.h"
#include "Paths.h"
#include "ResourceManager.h"
#include "ValueRanges.h"

#include <floatfann.h>

static_assert(std::is_same<fann_type, float>::value, "the game runs FANN's float build");

namespace {

// FANN's loader allocates whatever the counts in a file ask for before it
// reads the values behind them, and adds the counts up in 32 bits. The game's
// nets are small; these bounds leave room for far larger ones and keep a
// forged count from asking for gigabytes or wrapping around.
constexpr std::size_t maxFileSize = 64u << 20;
constexpr std::uint64_t maxLayers = 256;
constexpr std::uint64_t maxNeurons = 100000;
constexpr std::uint64_t maxConnections = 4000000;
constexpr std::uint64_t maxCascadeEntries = 1000;
constexpr unsigned int activationFunctionCount = FANN_COS + 1;

const char* const fileVersion = "FANN_FLO_2.1\n";

// Reads a net file the way FANN's loader does, which is one fscanf format
// after the other: a blank in a format skips any white space, an unsigned
// number skips white space before it, other characters must match. Where
// this reader is stricter than fscanf (no signs, no overflow), the file is
// refused rather than read differently.
class NetText
{
public:
    explicit NetText(const std::string& text)
        : text(text), position(std::char_traits<char>::length(fileVersion))
    {
    }

    bool literal(const char* format)
    {
        for (; *format != '\0'; ++format) {
            if (std::isspace(static_cast<unsigned char>(*format))) {
                skipSpace();
            } else {
                if (position >= text.size() || text[position] != *format) return false;
                ++position;
            }
        }
        return true;
    }

    bool number(std::uint64_t& value)
    {
        skipSpace();
        const std::size_t start = position;
        value = 0;
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            if (value > 0xFFFFFFFFu) return false;
            ++position;
        }
        return position > start;
    }

    bool real()
    {
        skipSpace();
        // The text is a std::string and therefore ends with a null character
        // that stops strtof.
        const char* start = text.c_str() + position;
        char* end = nullptr;
        std::strtof(start, &end);
        position += static_cast<std::size_t>(end - start);
        return end != start;
    }

    // One "name=value\n" line as FANN's fann_scanf reads it.
    bool numberEntry(const char* name, std::uint64_t& value)
    {
        return literal(name) && literal("=") && number(value) && literal("\n");
    }
    bool realEntry(const char* name) { return literal(name) && literal("=") && real() && literal("\n"); }

private:
    void skipSpace()
    {
        while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
            ++position;
    }

    const std::string& text;
    std::size_t position;
};

// Empty when FANN can load the text without asking for more than the bounds
// allow; otherwise the place where the text went wrong.
std::string checkNetText(const std::string& text)
{
    if (text.compare(0, std::char_traits<char>::length(fileVersion), fileVersion) != 0)
        return "kein FANN-Netz der Version FANN_FLO_2.1";

    NetText in(text);
    std::uint64_t layerCount = 0;
    if (!in.numberEntry("num_layers", layerCount)) return "num_layers";
    if (layerCount < 2 || layerCount > maxLayers) return "num_layers = " + std::to_string(layerCount);

    struct Entry
    {
        const char* name;
        bool isNumber;
    };
    static const Entry parameters[] = {
        {"learning_rate", false},
        {"connection_rate", false},
        {"network_type", true},
        {"learning_momentum", false},
        {"training_algorithm", true},
        {"train_error_function", true},
        {"train_stop_function", true},
        {"cascade_output_change_fraction", false},
        {"quickprop_decay", false},
        {"quickprop_mu", false},
        {"rprop_increase_factor", false},
        {"rprop_decrease_factor", false},
        {"rprop_delta_min", false},
        {"rprop_delta_max", false},
        {"rprop_delta_zero", false},
        {"cascade_output_stagnation_epochs", true},
        {"cascade_candidate_change_fraction", false},
        {"cascade_candidate_stagnation_epochs", true},
        {"cascade_max_out_epochs", true},
        {"cascade_min_out_epochs", true},
        {"cascade_max_cand_epochs", true},
        {"cascade_min_cand_epochs", true},
        {"cascade_num_candidate_groups", true},
        {"bit_fail_limit", false},
        {"cascade_candidate_limit", false},
        {"cascade_weight_multiplier", false},
    };
    std::uint64_t networkType = 0;
    for (const Entry& entry : parameters) {
        std::uint64_t value = 0;
        if (!(entry.isNumber ? in.numberEntry(entry.name, value) : in.realEntry(entry.name)))
            return entry.name;
        if (std::strcmp(entry.name, "network_type") == 0) networkType = value;
    }
    if (networkType != FANN_NETTYPE_LAYER && networkType != FANN_NETTYPE_SHORTCUT) return "network_type";

    std::uint64_t count = 0;
    if (!in.numberEntry("cascade_activation_functions_count", count) || count > maxCascadeEntries)
        return "cascade_activation_functions_count";
    if (!in.literal("cascade_activation_functions=")) return "cascade_activation_functions";
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t ignored = 0;
        if (!in.number(ignored) || !in.literal(" ")) return "cascade_activation_functions";
    }
    if (!in.numberEntry("cascade_activation_steepnesses_count", count) || count > maxCascadeEntries)
        return "cascade_activation_steepnesses_count";
    if (!in.literal("cascade_activation_steepnesses=")) return "cascade_activation_steepnesses";
    for (std::uint64_t i = 0; i < count; ++i)
        if (!in.real() || !in.literal(" ")) return "cascade_activation_steepnesses";

    if (!in.literal("layer_sizes=")) return "layer_sizes";
    std::vector<std::uint64_t> layerSizes;
    std::uint64_t neuronCount = 0;
    for (std::uint64_t i = 0; i < layerCount; ++i) {
        std::uint64_t size = 0;
        if (!in.number(size) || !in.literal(" ")) return "layer_sizes";
        if (size == 0) return "layer_sizes: leere Schicht";
        neuronCount += size;
        if (neuronCount > maxNeurons) return "layer_sizes: zu viele Neuronen";
        layerSizes.push_back(size);
    }
    // The number of inputs is the first layer's size less its bias neuron;
    // FANN computes it without looking, and a layer of one would give it
    // 2^32 - 1 inputs.
    if (layerSizes.front() < 2)
        return "layer_sizes: keine Eing\xE4"
               "nge";

    std::uint64_t scaleIncluded = 0;
    if (!in.numberEntry("scale_included", scaleIncluded) || scaleIncluded > 1) return "scale_included";
    if (scaleIncluded == 1) {
        // The scaling values, one per input and output. Only a shortcut net
        // has no bias neuron in its output layer.
        const std::uint64_t inputCount = layerSizes.front() - 1;
        const std::uint64_t outputCount = layerSizes.back() - (networkType == FANN_NETTYPE_LAYER ? 1 : 0);
        const char* const names[] = {"scale_mean_in",     "scale_deviation_in", "scale_new_min_in",
                                     "scale_factor_in",   "scale_mean_out",     "scale_deviation_out",
                                     "scale_new_min_out", "scale_factor_out"};
        for (int i = 0; i < 8; ++i) {
            if (!in.literal(names[i]) || !in.literal("=")) return names[i];
            const std::uint64_t values = i < 4 ? inputCount : outputCount;
            for (std::uint64_t value = 0; value < values; ++value)
                if (!in.real() || !in.literal(" ")) return names[i];
        }
    }

    if (!in.literal("neurons (num_inputs, activation_function, activation_steepness)=")) return "neurons";
    std::uint64_t connectionCount = 0;
    for (std::uint64_t i = 0; i < neuronCount; ++i) {
        std::uint64_t inputs = 0, function = 0;
        if (!in.literal("(") || !in.number(inputs) || !in.literal(", ") || !in.number(function) ||
            !in.literal(", ") || !in.real() || !in.literal(") "))
            return "neurons";
        connectionCount += inputs;
        if (connectionCount > maxConnections) return "neurons: zu viele Verbindungen";
    }

    if (!in.literal("connections (connected_to_neuron, weight)=")) return "connections";
    for (std::uint64_t i = 0; i < connectionCount; ++i) {
        std::uint64_t source = 0;
        if (!in.literal("(") || !in.number(source) || !in.literal(", ") || !in.real() || !in.literal(") "))
            return "connections";
        if (source >= neuronCount) return "connections: Neuron " + std::to_string(source) + " fehlt";
    }
    return std::string();
}

// Empty when fann_run can run the loaded network without reading outside
// it; otherwise what is wrong. FANN does not check any of this itself: a
// neuron reads as many values as its connection count says, from the
// previous layer (or, in a shortcut net, from the first neuron on) when the
// net is fully connected, and through its connection pointers otherwise.
std::string checkLoadedNet(const struct fann& ann)
{
    if (ann.network_type != FANN_NETTYPE_LAYER && ann.network_type != FANN_NETTYPE_SHORTCUT)
        return "network_type";
    const bool shortcut = ann.network_type == FANN_NETTYPE_SHORTCUT;
    if (ann.last_layer - ann.first_layer < 2) return "num_layers";
    if (ann.num_input < 1 || ann.num_output < 1)
        return "keine Ein- oder Ausg\xE4"
               "nge";

    const fann_neuron* const firstNeuron = ann.first_layer->first_neuron;
    const bool fullyConnected = ann.connection_rate >= 1;
    for (const fann_layer* layer = ann.first_layer + 1; layer != ann.last_layer; ++layer) {
        const std::ptrdiff_t before = layer->first_neuron - firstNeuron;
        const std::ptrdiff_t readable =
            shortcut ? before : (layer - 1)->last_neuron - (layer - 1)->first_neuron;
        for (const fann_neuron* neuron = layer->first_neuron; neuron != layer->last_neuron; ++neuron) {
            if (neuron->first_con > neuron->last_con || neuron->last_con > ann.total_connections)
                return "Verbindungen au\xDF"
                       "erhalb des Netzes";
            const unsigned int count = neuron->last_con - neuron->first_con;
            // Bias neurons, which the run sets to 1.
            if (count == 0) continue;
            // Read as the number in the file: any other value is no
            // enumerator, and even loading it as one is undefined.
            unsigned int function = 0;
            static_assert(sizeof function == sizeof neuron->activation_function,
                          "FANN stores an unsigned int");
            std::memcpy(&function, &neuron->activation_function, sizeof function);
            if (function >= activationFunctionCount) return "activation_function";
            if (!ValueRanges::isFinite(neuron->activation_steepness)) return "activation_steepness";
            if (fullyConnected && count > readable) return "num_inputs";
            for (unsigned int c = neuron->first_con; c != neuron->last_con; ++c) {
                // Only towards the input: a neuron reads values of this run.
                const std::ptrdiff_t source = ann.connections[c] - firstNeuron;
                if (source < 0 || source >= before) return "connected_to_neuron";
                if (!ValueRanges::isFinite(ann.weights[c])) return "weight";
            }
        }
    }
    return std::string();
}

} // namespace

NeuralNet::NeuralNet(ResourceManager& manager, const std::string& filename, bool unique,
                     const ParameterMap& options)
    : Resource(manager, filename, unique, options)
{
    Logger& logger = manager.getEngine().getLogger();
    // The failure is the one line a player sees; the reason is for whoever
    // looks into the file, below it.
    const auto fail = [&](const std::string& reason) {
        setError(1);
        logger.error(filename + ": Laden des Neuronalen Netzes fehlgeschlagen", __FILE_NAME__, __LINE__);
        if (!reason.empty()) logger.fine(filename + ": " + reason, __FILE_NAME__, __LINE__);
    };

    const std::string path = toNativePath(filename);
    std::string text;
    const FileStatus status = readRegularFile(path, text, maxFileSize);
    if (status == FileStatus::TooLarge) {
        fail("Datei zu gro\xDF");
        return;
    }
    if (status != FileStatus::Ok) {
        fail("Datei konnte nicht ge\xF6"
             "ffnet werden");
        return;
    }

    const std::string textFault = checkNetText(text);
    if (!textFault.empty()) {
        fail("Besch\xE4"
             "digte Netzdatei (" +
             textFault + ")");
        return;
    }

    // FANN reports its own failures on standard error unless told not to;
    // ours go to the log.
    fann_set_error_log(nullptr, nullptr);
    net = fann_create_from_file(path.c_str());
    if (!net) {
        fail(std::string());
        return;
    }
    const std::string netFault = checkLoadedNet(*net);
    if (!netFault.empty()) {
        fann_destroy(net);
        net = nullptr;
        fail("Besch\xE4"
             "digte Netzdatei (" +
             netFault + ")");
        return;
    }

    logger.finer(filename + ": " + std::to_string(getNumInput()) + " -> " + std::to_string(getNumOutput()) +
                     ", Neuronen: " + std::to_string(getTotalNeurons()) +
                     ", Verbindungen: " + std::to_string(getTotalConnections()),
                 __FILE_NAME__, __LINE__);
}

NeuralNet::~NeuralNet()
{
    if (net) fann_destroy(net);
}

const float* NeuralNet::run(const float* inputs)
{
    if (!net) return nullptr;
    // fann_run only reads its inputs; its signature predates const.
    return fann_run(net, const_cast<fann_type*>(inputs));
}

unsigned int NeuralNet::getNumInput() const
{
    return net ? fann_get_num_input(net) : 0;
}

unsigned int NeuralNet::getNumOutput() const
{
    return net ? fann_get_num_output(net) : 0;
}

unsigned int NeuralNet::getTotalNeurons() const
{
    return net ? fann_get_total_neurons(net) : 0;
}

unsigned int NeuralNet::getTotalConnections() const
{
    return net ? fann_get_total_connections(net) : 0;
}
