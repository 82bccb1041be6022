#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Result.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace audio {

// Reads an Ogg Vorbis file as interleaved signed 16-bit frames. A file whose
// later links change the channel count or rate ends where they change, so a
// reader never has to follow a format change mid-stream.
class VorbisDecoder
{
public:
    VorbisDecoder() = default;
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;
    ~VorbisDecoder();

    // Mono and stereo files of 1,000 to 384,000 Hz only.
    Result open(const std::string& path);

    int getChannels() const { return channels; }
    int getRate() const { return rate; }
    // In frames, as the file's last page tells; 0 when it does not.
    std::uint64_t getLength() const { return length; }

    // Up to `frames` frames into `out`; fewer only at the end of the data,
    // which includes the point where a damaged file stops being readable.
    // After a decoding error nothing more is read, and seeking fails.
    std::size_t read(std::int16_t* out, std::size_t frames);
    Result seek(std::uint64_t frame);
    // Decodes everything from the current position; Format when that is
    // nothing. SampleTooLong, with nothing kept, when the samples would take
    // more than maxBytes: judged from the length that the file declares
    // before anything is decoded, and while decoding for a file that
    // declares none or less than it holds.
    Result readAll(std::vector<std::int16_t>& samples, std::uint64_t maxBytes = UINT64_MAX);

private:
    void closeFile();

    OggVorbis_File file{};
    std::FILE* handle = nullptr;
    bool isOpen = false;
    bool failed = false; // libvorbis reported an error
    int channels = 0;
    int rate = 0;
    std::uint64_t length = 0;
};

} // namespace audio
