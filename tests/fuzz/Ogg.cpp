// Ogg Vorbis files through the audio layer's decoder: opening, reading in
// pieces as a stream does, seeking back to the start as a looping sound
// does, and decoding the whole as a sample does, within a sample's bound.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "SoundManager.h"
#include "platform/audio/VorbisDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("input.ogg", data, size);
    audio::VorbisDecoder decoder;
    if (decoder.open("input.ogg") != audio::Result::Ok) return 0;

    std::vector<std::int16_t> buffer(4096 * static_cast<std::size_t>(decoder.getChannels()));
    // A bound on the work per input: a forged file may claim hours of sound.
    for (int piece = 0; piece < 64 && decoder.read(buffer.data(), 4096) == 4096; ++piece) {
    }
    if (decoder.seek(0) == audio::Result::Ok) decoder.read(buffer.data(), 4096);

    // Decoded whole up to the bound that the sound manager sets a sample.
    audio::VorbisDecoder whole;
    std::vector<std::int16_t> samples;
    if (whole.open("input.ogg") == audio::Result::Ok)
        whole.readAll(samples, SoundManager::defaultMaxSampleBytes);
    return 0;
}
