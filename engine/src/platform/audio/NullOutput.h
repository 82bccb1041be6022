#pragma once

#include <vector>

#include "Output.h"

namespace audio {

// The no-sound output: opens no device and keeps only what the system can
// ask back. Its voices never end by themselves, since no time passes for them.
class NullOutput final : public Output
{
public:
    Result open(int maxVoices, InitFlags flags) override;
    void close() override;
    int getVoiceCount() const override { return static_cast<int>(voices.size()); }

    Result createBuffer(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                        BufferId& buffer) override;
    void releaseBuffer(BufferId buffer) override {}

    Result startSample(int voice, BufferId buffer) override;
    Result startStream(int voice, std::unique_ptr<VorbisDecoder> decoder) override;
    void stop(int voice) override;
    bool isActive(int voice) override;

    void setPaused(int voice, bool paused) override {}
    void setLooping(int voice, bool looping) override {}
    Result setPosition(int voice, std::uint64_t frame) override;
    std::uint64_t getPosition(int voice) override;
    void setMix(int voice, float gain, float pitch) override {}
    void setPlacement(int voice, const VoicePlacement& placement) override {}

    void setListener(const ListenerPlacement& listener) override {}
    void set3DSettings(float dopplerScale, float distanceFactor) override {}

private:
    struct Voice
    {
        bool active = false;
        std::uint64_t position = 0;
    };

    std::vector<Voice> voices;
    BufferId lastBuffer = 0;
};

} // namespace audio
