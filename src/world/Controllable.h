#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BasicResourceHandle.h"

class NeuralNet;
struct GameContext;

enum class ChannelKind : int
{
    Input = 0,
    Output = 1,
    Other = 2,
};

// A named control value. Input and Output channels are numbered apart, in
// the order in which they were added: index is the position among the net's
// inputs or outputs, -1 for Other.
struct ControlChannel
{
    ChannelKind kind = ChannelKind::Other;
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    int index = -1;
};

// The channels of one Controllable by name, in name order, and by key: a
// channel's place in the order in which it came, which it keeps (channels
// are never removed). Asking for a name that has no channel adds one with
// the default fields, as owners that fill the fields themselves do.
class ControlChannels
{
public:
    ControlChannels() = default;
    ControlChannels(const ControlChannels&) = delete;
    ControlChannels& operator=(const ControlChannels&) = delete;

    ControlChannel& operator[](const std::string& name);
    // -1 for a name without a channel.
    int keyOf(const std::string& name) const;
    ControlChannel* at(int key)
    {
        return key >= 0 && static_cast<std::size_t>(key) < all.size() ? &all[static_cast<std::size_t>(key)]
                                                                      : nullptr;
    }
    const ControlChannel* at(int key) const { return const_cast<ControlChannels*>(this)->at(key); }
    std::size_t size() const { return all.size(); }
    // In the order of the keys, for passes that visit every channel alike.
    std::deque<ControlChannel>& byKey() { return all; }
    const std::deque<ControlChannel>& byKey() const { return all; }
    // Name to key, in name order.
    const std::map<std::string, int>& byName() const { return keys; }

private:
    std::map<std::string, int> keys;
    std::deque<ControlChannel> all; // grows without moving the channels
};

class Controllable;

// The keys of an owner's channels of fixed names, for owners that set and
// read them every tick: looked up once, and again only after channels were
// added (a key is -1 while its channel is missing).
class ChannelKeys
{
public:
    explicit ChannelKeys(std::vector<const char*> names)
        : names(std::move(names)), keys(this->names.size(), -1)
    {
    }
    const int* of(const Controllable& owner);

private:
    std::vector<const char*> names;
    std::vector<int> keys;
    std::size_t channelsSeen = static_cast<std::size_t>(-1);
};

struct KeyBinding
{
    int key; // SDL 1.2 key symbol
    std::string channel;
    float value; // written while the key is down
};

enum class ControlMode : int
{
    None = 0, // the channels stay at their defaults
    Keys = 1,
    GatherAndThink = 2,
    Think = 3,
    Replay = 4,
};

// The mixin through which whatever steers a level object talks to it: the
// object declares its channels, and each tick they are filled from the keys
// or by a neural net. While training, every tick's normalised inputs and
// outputs are kept and can be saved as a FANN training file.
class Controllable
{
public:
    explicit Controllable(GameContext* context);
    Controllable(const Controllable&) = delete;
    Controllable& operator=(const Controllable&) = delete;
    // Stops a training run without saving it.
    virtual ~Controllable();

    // Fills the Input channels from the owner's situation.
    virtual void gatherInputs();
    // Runs the net on the normalised inputs and sets the Output channels.
    virtual void think();

    // Value and default 0.
    void addChannel(const std::string& name, ChannelKind kind, float min, float max);
    // A later binding of the same channel wins over an earlier one.
    void bindKey(const std::string& channel, int key, float value);

    // 0 for a name without a channel.
    float getChannelValue(const std::string& name) const;
    // Clamped to the channel's range; names without a channel are ignored.
    void setChannelValue(const std::string& name, float value);
    // The same by key (ControlChannels); -1 names no channel.
    float getChannelValue(int key) const
    {
        const ControlChannel* channel = channels.at(key);
        return channel ? channel->value : 0.0f;
    }
    void setChannelValue(int key, float value);
    int getChannelKey(const std::string& name) const { return channels.keyOf(name); }
    std::size_t getChannelCount() const { return channels.size(); }

    ControlMode getControlMode() const { return controlMode; }
    void setKeyMode() { controlMode = ControlMode::Keys; }
    void setGatherAndThinkMode() { controlMode = ControlMode::GatherAndThink; }
    void setThinkMode() { controlMode = ControlMode::Think; }

    // A net needs as many inputs as there are Input channels and at least as
    // many outputs as there are Output channels; one that does not fit is
    // refused with an error line and leaves no net set.
    void setNeuralNet(const BasicResourceHandle<NeuralNet>& net);
    // Empty when none was set or the last one was refused.
    const BasicResourceHandle<NeuralNet>& getNeuralNet() const { return neuralNet; }
    // 1 when no behaviour has the name, and nothing changes; 0 otherwise.
    int setBehavior(const std::string& name);

    void setTrainingPrefix(const std::string& prefix) { trainingPrefix = prefix; }
    bool isTraining() const { return training; }
    // A run already going is dropped first.
    void startTraining();
    // With save, the samples go to a file named by the prefix and the local
    // time, never over a file that is there: a second file of the same
    // second gets "_2" before the ending, the next "_3" and so on. Without
    // save, they are dropped.
    void stopTraining(bool save);

    // One line "name = value" per channel: the Input, the Output, then the
    // Other channels, each group by name.
    std::string getChannelText() const;

    // The per-tick step; the owner calls it at the start of its own update.
    void update();

    // The prefix, then "DD-MM-YYYY@hh-mm-ss.train".
    static std::string formatTrainingFileName(const std::string& prefix, const std::tm& time);

protected:
    GameContext* context;
    ControlChannels channels;
    int inputCount = 0;
    int outputCount = 0;
    ControlMode controlMode = ControlMode::None;
    std::vector<KeyBinding> keyBindings;
    // Replay mode reads, and recording writes, one raw float per Output and
    // Other channel, by name, per tick. The owner opens the streams.
    std::ifstream replayStream;
    bool recording = false;
    std::ofstream recordStream;
    std::string trainingPrefix = "training_";
    bool training = false;
    std::vector<float> samples;
    std::map<std::string, BasicResourceHandle<NeuralNet>> behaviors;
    std::string behaviorName;
    BasicResourceHandle<NeuralNet> neuralNet;

private:
    bool fits(const NeuralNet& net) const;
    void refuse(const NeuralNet& net) const;
    void replayStep();
    void recordStep();
    void appendSample();
    bool writeTrainingFile(const std::string& fileName) const;

    // The shape of the samples of the running training, fixed at its start
    // so that every line of the file has the same length.
    int sampleInputs = 0;
    int sampleOutputs = 0;
    // The net's inputs, kept between ticks so that think does not allocate.
    std::vector<float> netInputs;
};
