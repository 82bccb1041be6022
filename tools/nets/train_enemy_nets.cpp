// Trains the enemies' neural nets with FANN and writes them as FANN files.
//
// The training samples are made here: random situations of an enemy (its
// heading, velocity, goal and goal velocity), turned into the twelve input
// channels exactly as an enemy gathers them, paired with the outputs that
// the enemy's own steering would give in that situation:
//
//   eraser (outputs "SteeringX", "SteeringY"): the direction to the goal,
//     divided by its larger component, as the eraser steers itself;
//   AA station (output "Turning"): the turn toward the goal, across the
//     heading, three times the sideways share of the direction, clamped.
//
// Inputs and outputs are normalised over their channel ranges, as the game
// feeds and reads them. Each kind gets a small population of nets that
// differ in the hidden layer and the start weights, named base.000,
// base.001, ... as the test arena loads a population.
//
// Build and run (see tools/nets/train_enemy_nets.sh):
//   g++ -O2 -std=c++17 tools/nets/train_enemy_nets.cpp -lfloatfann -o train_enemy_nets
//   ./train_enemy_nets data/nets
//
// Running it again gives the same files: every random draw comes from
// seeded generators, and the start weights are drawn after FANN's own
// seeding.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <floatfann.h>

namespace {

struct V
{
    float x = 0, y = 0;
};
V operator+(V a, V b)
{
    return {a.x + b.x, a.y + b.y};
}
V operator-(V a, V b)
{
    return {a.x - b.x, a.y - b.y};
}
V operator*(V a, float s)
{
    return {a.x * s, a.y * s};
}
float dot(V a, V b)
{
    return a.x * b.x + a.y * b.y;
}
float length(V a)
{
    return std::sqrt(dot(a, a));
}
V normalised(V a)
{
    const float l = length(a);
    return l > 0 ? a * (1 / l) : a;
}
V perp(V a)
{
    return {-a.y, a.x};
}

struct Range
{
    float min, max;
};

// The enemy's input channels in channel order, with their ranges.
const Range inputRanges[12] = {
    {0, 50},     // Speed
    {-5, 5},     // AngularVelocity
    {-10, 10},   // Dir-Gravity
    {-1, 1},     // Dir-FlightDir
    {-1, 1},     // Dir-DirToTarget
    {-500, 500}, // Velocity-Gravity
    {-500, 500}, // Velocity-TargetVelocity
    {-50, 50},   // Velocity-DirToTarget
    {0, 50},     // TargetSpeed
    {-25, 25},   // TargetDist
    {0, 25},     // DistFlightDir
    {-100, 100}, // RelSpeed
};

float normalise(float value, Range range)
{
    return std::clamp((value - range.min) / (range.max - range.min), 0.0f, 1.0f);
}

struct Situation
{
    float inputs[12];
    V toGoal;      // goal - position, world frame
    V perpForward; // the heading's sideways axis
};

Situation drawSituation(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    auto between = [&](float lo, float hi) { return lo + (hi - lo) * (unit(random) + 1) / 2; };

    const V gravity{0, 10};
    const float angle = between(-0.8f, 0.8f);
    // Forward is the local -y axis: (sin a, -cos a).
    const V forward{std::sin(angle), -std::cos(angle)};
    const V velocity = V{unit(random), unit(random)} * between(0, 15);
    const V goalOffset = V{unit(random), unit(random)} * between(0.5f, 30);
    const V goalVelocity = V{unit(random), unit(random)} * between(0, 10);
    const float speed = length(velocity);

    Situation s{};
    const V p{0, 0};
    const V goal = p + goalOffset;
    const V d = goal - p;
    const V dn = normalised(d);
    const float sign = dot(forward, d) >= 0 ? 1.0f : -1.0f;
    const float values[12] = {
        speed,
        between(-5, 5),
        dot(perp(forward), gravity),
        dot(perp(forward), normalised(velocity)),
        dot(dn, perp(forward)),
        dot(perp(velocity), gravity),
        dot(perp(velocity), goalVelocity),
        dot(perp(velocity), dn),
        length(goalVelocity),
        sign * length(d),
        between(0, 25),
        (length((p + velocity * 0.001f) - goal + goalVelocity * 0.001f) - length(d)) * 999.99994f,
    };
    for (int i = 0; i < 12; ++i)
        s.inputs[i] = normalise(values[i], inputRanges[i]);
    s.toGoal = d;
    s.perpForward = perp(forward);
    return s;
}

struct Kind
{
    const char* base;
    unsigned outputs;
    void (*answer)(const Situation&, float* out); // outputs in -1..1
};

void eraserAnswer(const Situation& s, float* out)
{
    const float larger = std::max(std::fabs(s.toGoal.x), std::fabs(s.toGoal.y));
    out[0] = s.toGoal.x / larger;
    out[1] = s.toGoal.y / larger;
}

void stationAnswer(const Situation& s, float* out)
{
    out[0] = std::clamp(3 * dot(normalised(s.toGoal), s.perpForward), -1.0f, 1.0f);
}

const Kind kinds[] = {
    {"eraser", 2, eraserAnswer},
    {"aastation", 1, stationAnswer},
};

constexpr unsigned samples = 4000;
constexpr unsigned population = 4;

bool train(const Kind& kind, unsigned member, const std::string& folder)
{
    std::mt19937 random(1000 + member);
    fann_train_data* data = fann_create_train(samples, 12, kind.outputs);
    for (unsigned i = 0; i < samples; ++i) {
        const Situation s = drawSituation(random);
        float out[2];
        kind.answer(s, out);
        for (unsigned j = 0; j < 12; ++j)
            data->input[i][j] = s.inputs[j];
        // The channels span -1..1; the game maps the net's 0..1 onto them.
        for (unsigned j = 0; j < kind.outputs; ++j)
            data->output[i][j] = (out[j] + 1) / 2;
    }

    const unsigned hidden = 6 + 2 * member;
    fann* net = fann_create_standard(3, 12u, hidden, kind.outputs);
    fann_set_activation_function_hidden(net, FANN_SIGMOID_SYMMETRIC);
    fann_set_activation_function_output(net, FANN_SIGMOID);
    fann_set_training_algorithm(net, FANN_TRAIN_RPROP);
    // FANN seeds the C generator from the clock when it makes a net; these
    // start weights come after that, from a fixed seed.
    std::srand(77 + member);
    fann_randomize_weights(net, -0.1f, 0.1f);
    fann_train_on_data(net, data, 1500, 0, 0.0005f);
    const float error = fann_test_data(net, data);

    char name[64];
    std::snprintf(name, sizeof name, "%s.%03u", kind.base, member);
    const std::string path = folder + "/" + name;
    const bool saved = fann_save(net, path.c_str()) == 0;
    std::printf("%s: %u hidden, mean squared error %.5f%s\n", path.c_str(), hidden, error,
                saved ? "" : " (not saved)");
    fann_destroy(net);
    fann_destroy_train(data);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    bool ok = true;
    for (const Kind& kind : kinds)
        for (unsigned member = 0; member < population; ++member)
            ok = train(kind, member, argv[1]) && ok;
    return ok ? 0 : 1;
}
