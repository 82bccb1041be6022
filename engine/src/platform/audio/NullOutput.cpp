/*
 * Each voice keeps only an active flag and a position, which are set and read back. Audio data and
 * decoders are accepted and then dropped, and nothing advances on its own.
 */
#include "NullOutput.h"

#include "VorbisDecoder.h"

namespace audio {

Result NullOutput::open(int maxVoices, InitFlags flags)
{
    // The flags are ignored and opening always succeeds, with every voice inactive at position 0.
    voices.assign(static_cast<std::size_t>(maxVoices), Voice{});
    return Result::Ok;
}

void NullOutput::close()
{
    voices.clear();
}

Result NullOutput::createBuffer(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                BufferId& buffer)
{
    // Ids count up from 1, so the first buffer is 1; the samples are not kept.
    buffer = ++lastBuffer;
    return Result::Ok;
}

Result NullOutput::startSample(int voice, BufferId buffer)
{
    voices[static_cast<std::size_t>(voice)] = Voice{true, 0};
    return Result::Ok;
}

Result NullOutput::startStream(int voice, std::unique_ptr<VorbisDecoder> decoder)
{
    // Nothing keeps the decoder, so it is destroyed when this returns.
    voices[static_cast<std::size_t>(voice)] = Voice{true, 0};
    return Result::Ok;
}

void NullOutput::stop(int voice)
{
    // The position is left as it was.
    voices[static_cast<std::size_t>(voice)].active = false;
}

bool NullOutput::isActive(int voice)
{
    return voices[static_cast<std::size_t>(voice)].active;
}

Result NullOutput::setPosition(int voice, std::uint64_t frame)
{
    // The index must lie below the voice count given to open; the frame is stored unchecked.
    voices[static_cast<std::size_t>(voice)].position = frame;
    return Result::Ok;
}

std::uint64_t NullOutput::getPosition(int voice)
{
    return voices[static_cast<std::size_t>(voice)].position;
}

} // namespace audio
