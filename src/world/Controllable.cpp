/*
 * Implements the channel store, the cached channel keys and the per-tick steering of a
 * Controllable. Each update first resets every channel to its default, then fills it, in turn,
 * from gatherInputs, the bound keys, the neural net or the replay stream, and finally records it
 * or adds it as a training sample. The net sees inputs scaled into 0..1, and its outputs are
 * scaled back into each channel's range. Training samples build up in one flat float vector, one
 * fixed-width slot per tick, and are written out as a FANN text file when training stops with
 * saving.
 */
#include "Controllable.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "Engine.h"
#include "FileSave.h"
#include "GameContext.h"
#include "Input.h"
#include "Logger.h"
#include "NeuralNet.h"
#include "Paths.h"

namespace {

// Into [low, high]; NaN, which no comparison lets through, becomes low, so
// that a broken net or replay never hands a NaN on to the physics.
float clampTo(float value, float low, float high)
{
    if (!(value > low)) return low;
    return value < high ? value : high;
}

float normalised(const ControlChannel& channel)
{
    // Maps min..max onto 0..1; for instance min -1, max 1 and value 0.5 give 1.5 / 2 = 0.75. When
    // min equals max, the division gives NaN at the minimum and infinity above it, which the clamp
    // turns into 0 and 1.
    return clampTo((channel.value - channel.min) / (channel.max - channel.min), 0.0f, 1.0f);
}

// Owners may number channels themselves; an index outside the counts names
// no slot of the net or of a sample.
bool inRange(int index, int count)
{
    return index >= 0 && index < count;
}

} // namespace

ControlChannel& ControlChannels::operator[](const std::string& name)
{
    const auto found = keys.find(name);
    if (found != keys.end()) return all[static_cast<std::size_t>(found->second)];
    // The new key is the size before the append, so keys run 0, 1, 2 in the order in which names
    // are first asked for; the deque keeps references to older channels valid.
    keys.emplace(name, static_cast<int>(all.size()));
    all.emplace_back();
    return all.back();
}

int ControlChannels::keyOf(const std::string& name) const
{
    const auto found = keys.find(name);
    return found == keys.end() ? -1 : found->second;
}

const int* ChannelKeys::of(const Controllable& owner)
{
    // channelsSeen starts at the largest size_t, so the first call always looks the keys up; after
    // that, a changed count can only mean added channels.
    if (channelsSeen != owner.getChannelCount()) {
        for (std::size_t i = 0; i < names.size(); ++i)
            keys[i] = owner.getChannelKey(names[i]);
        channelsSeen = owner.getChannelCount();
    }
    return keys.data();
}

Controllable::Controllable(GameContext* context) : context(context)
{
}

Controllable::~Controllable()
{
    // Drops the samples of a running training, as documented in the header.
    stopTraining(false);
    recordStream.close();
}

void Controllable::gatherInputs()
{
}

void Controllable::think()
{
    if (!neuralNet) return;
    NeuralNet& net = *neuralNet;
    // Channels can still be added after the net was set.
    if (!fits(net)) {
        refuse(net);
        neuralNet.reset();
        return;
    }

    // Every slot is reset each tick; a slot that no Input channel's index reaches stays 0.
    netInputs.assign(static_cast<std::size_t>(inputCount), 0.0f);
    // By name: of two inputs that an owner gave one index, the later name wins.
    for (const auto& entry : channels.byName()) {
        const ControlChannel& channel = *channels.at(entry.second);
        if (channel.kind == ChannelKind::Input && inRange(channel.index, inputCount))
            netInputs[static_cast<std::size_t>(channel.index)] = normalised(channel);
    }
    // The net reads inputCount values; only outputs below outputCount are read, and fits
    // guarantees that the net has that many.
    const float* outputs = net.run(netInputs.data());
    for (ControlChannel& channel : channels.byKey()) {
        if (channel.kind == ChannelKind::Output && inRange(channel.index, outputCount))
            channel.value =
                channel.min + (channel.max - channel.min) * clampTo(outputs[channel.index], 0.0f, 1.0f);
    }
}

void Controllable::addChannel(const std::string& name, ChannelKind kind, float min, float max)
{
    ControlChannel channel;
    channel.kind = kind;
    channel.min = min;
    channel.max = max;
    // Input and Output indices count up separately, so each channel gets the next free slot of its
    // own kind.
    if (kind == ChannelKind::Input)
        channel.index = inputCount++;
    else if (kind == ChannelKind::Output)
        channel.index = outputCount++;
    // Replaces any channel that already has the name, together with its value and default.
    channels[name] = channel;
}

void Controllable::bindKey(const std::string& channel, int key, float value)
{
    keyBindings.push_back(KeyBinding{key, channel, value});
}

float Controllable::getChannelValue(const std::string& name) const
{
    // An unknown name gives key -1, which at maps to null, so the result is 0.
    return getChannelValue(channels.keyOf(name));
}

void Controllable::setChannelValue(const std::string& name, float value)
{
    setChannelValue(channels.keyOf(name), value);
}

void Controllable::setChannelValue(int key, float value)
{
    // at returns null for -1 or any other key outside the store, so nothing is written.
    if (ControlChannel* channel = channels.at(key))
        channel->value = clampTo(value, channel->min, channel->max);
}

bool Controllable::fits(const NeuralNet& net) const
{
    // Inputs must match exactly, because every input slot is fed; extra outputs are allowed and
    // simply never read.
    return net.getNumInput() == static_cast<unsigned int>(inputCount) &&
           net.getNumOutput() >= static_cast<unsigned int>(outputCount);
}

void Controllable::refuse(const NeuralNet& net) const
{
    context->logger->error(net.getFilename() + ": Netz mit " + std::to_string(net.getNumInput()) + " -> " +
                               std::to_string(net.getNumOutput()) +
                               " passt nicht zu den Steuerkan\xE4"
                               "len (" +
                               std::to_string(inputCount) + " -> " + std::to_string(outputCount) +
                               "), es wird nicht verwendet",
                           __FILE_NAME__, __LINE__);
}

void Controllable::setNeuralNet(const BasicResourceHandle<NeuralNet>& net)
{
    // An empty handle is not checked and clears the net.
    if (net && !fits(*net)) {
        refuse(*net);
        neuralNet.reset();
        return;
    }
    neuralNet = net;
}

int Controllable::setBehavior(const std::string& name)
{
    const auto found = behaviors.find(name);
    if (found == behaviors.end()) return 1;
    behaviorName = name;
    // Returns 0 even when setNeuralNet refuses the net; behaviorName is then set while no net is.
    setNeuralNet(found->second);
    return 0;
}

void Controllable::startTraining()
{
    if (training) stopTraining(false);
    // The shape is fixed here, so channels added during the run do not change the width of a
    // sample.
    sampleInputs = inputCount;
    sampleOutputs = outputCount;
    training = true;
}

void Controllable::stopTraining(bool save)
{
    if (!training) return;
    if (save) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // POSIX localtime_r fills the caller's tm instead of a shared one.
        localtime_r(&now, &local);
        const std::string fileName = formatTrainingFileName(trainingPrefix, local);
        if (!writeTrainingFile(fileName))
            context->logger->error(fileName + ": Trainingsdatei konnte nicht geschrieben werden",
                                   __FILE_NAME__, __LINE__);
    }
    samples.clear();
    samples.shrink_to_fit();
    training = false;
}

std::string Controllable::formatTrainingFileName(const std::string& prefix, const std::tm& time)
{
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
    const char* const format = "%s%02d-%02d-%d@%02d-%02d-%02d.train";
    // With a null buffer, snprintf returns only the length needed; the string gets one extra byte
    // for the terminator, which is then cut off.
    const int length = std::snprintf(nullptr, 0, format, prefix.c_str(), time.tm_mday, time.tm_mon + 1,
                                     time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(name.data(), name.size(), format, prefix.c_str(), time.tm_mday, time.tm_mon + 1,
                  time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    name.resize(static_cast<std::size_t>(length));
    return name;
}

// Saved under a name that nothing has yet: a second training saved within the
// same second gets "_2" before the ending, and so on. The file appears only
// whole, so FANN never reads one with the wrong number of samples.
bool Controllable::writeTrainingFile(const std::string& fileName) const
{
    const std::string ending = ".train";
    // Drops the ".train" that formatTrainingFileName always appends.
    const std::string stem = fileName.substr(0, fileName.size() - ending.size());
    const auto nameFor = [&](unsigned number) {
        // Number 0 gives the plain name, 1 gives stem_2.train, 2 gives stem_3.train.
        return toNativePath(number == 0 ? fileName : stem + "_" + std::to_string(number + 1) + ending);
    };
    const std::size_t width = static_cast<std::size_t>(sampleInputs + sampleOutputs);
    // Only whole samples are counted; a width of 0 gives 0 instead of dividing by zero.
    const std::size_t count = width == 0 ? 0 : samples.size() / width;
    const auto write = [&](std::FILE* file) {
        std::ostringstream text;
        // The decimal point of FANN's reader, whatever the user's locale.
        text.imbue(std::locale::classic());
        const auto flush = [&] {
            const std::string bytes = text.str();
            text.str(std::string());
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        };
        // FANN's header line: the number of pairs, then the inputs and outputs per pair.
        text << count << ' ' << sampleInputs << ' ' << sampleOutputs << '\n';
        const auto writeLine = [&](std::size_t first, int values) {
            for (int i = 0; i < values; ++i) {
                if (i > 0) text << ' ';
                text << samples[first + static_cast<std::size_t>(i)];
            }
            text << '\n';
        };
        for (std::size_t sample = 0; sample < count; ++sample) {
            // Each sample becomes two lines, the inputs and then the outputs stored after them.
            writeLine(sample * width, sampleInputs);
            writeLine(sample * width + static_cast<std::size_t>(sampleInputs), sampleOutputs);
            // Flushing every 1024 samples keeps the text buffer small; a short fwrite stops the
            // write with false.
            if (sample % 1024 == 1023 && !flush()) return false;
        }
        return flush();
    };
    std::string chosen;
    // saveToFreeName returns 0 on success.
    return saveToFreeName(nameFor, write, chosen) == 0;
}

std::string Controllable::getChannelText() const
{
    std::ostringstream text;
    // Three passes over the names, one per kind, give the grouping.
    for (const ChannelKind kind : {ChannelKind::Input, ChannelKind::Output, ChannelKind::Other}) {
        for (const auto& entry : channels.byName()) {
            const ControlChannel& channel = *channels.at(entry.second);
            if (channel.kind == kind) text << entry.first << " = " << channel.value << '\n';
        }
    }
    return text.str();
}

void Controllable::update()
{
    // Resetting every channel first means a released key or a missing net leaves no value behind
    // from the last tick.
    for (ControlChannel& channel : channels.byKey())
        channel.value = channel.defaultValue;

    // While training, inputs are also gathered in Keys mode, so the samples pair the situation
    // with what the player pressed.
    if (controlMode == ControlMode::GatherAndThink || training) gatherInputs();

    // Only in key mode: every object that is bound to the player's keys
    // would otherwise follow them, whatever drives it.
    if (controlMode == ControlMode::Keys) {
        const Input& input = context->engine->getInput();
        for (const KeyBinding& binding : keyBindings)
            if (input.isKeyDown(static_cast<Key>(binding.key)))
                setChannelValue(binding.channel, binding.value);
    }

    if (controlMode == ControlMode::GatherAndThink || controlMode == ControlMode::Think) think();
    // Replay and recording come after key and net control, and the sample comes last, so each sees
    // the tick's final values.
    if (controlMode == ControlMode::Replay) replayStep();
    if (recording) recordStep();
    if (training) appendSample();
}

void Controllable::replayStep()
{
    // Must visit the channels in the same name order and by the same kinds as recordStep, or the
    // floats would land in the wrong channels.
    for (const auto& entry : channels.byName()) {
        ControlChannel& channel = *channels.at(entry.second);
        if (channel.kind == ChannelKind::Input) continue;
        float value = 0.0f;
        // At the end of the stream, the remaining channels keep the values set earlier in this
        // tick.
        if (!replayStream.read(reinterpret_cast<char*>(&value), sizeof value)) return;
        channel.value = clampTo(value, channel.min, channel.max);
    }
}

void Controllable::recordStep()
{
    for (const auto& entry : channels.byName()) {
        const ControlChannel& channel = *channels.at(entry.second);
        if (channel.kind != ChannelKind::Input)
            recordStream.write(reinterpret_cast<const char*>(&channel.value), sizeof channel.value);
    }
}

void Controllable::appendSample()
{
    const std::size_t first = samples.size();
    // The new slot starts at zero; a channel whose index falls outside the shape fixed at
    // startTraining is left out by inRange.
    samples.resize(first + static_cast<std::size_t>(sampleInputs + sampleOutputs), 0.0f);
    for (const auto& entry : channels.byName()) {
        const ControlChannel& channel = *channels.at(entry.second);
        if (channel.kind == ChannelKind::Input && inRange(channel.index, sampleInputs))
            samples[first + static_cast<std::size_t>(channel.index)] = normalised(channel);
        else if (channel.kind == ChannelKind::Output && inRange(channel.index, sampleOutputs))
            samples[first + static_cast<std::size_t>(sampleInputs + channel.index)] = normalised(channel);
    }
}
