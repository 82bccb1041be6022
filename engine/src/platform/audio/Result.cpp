/*
 * Maps each Result to a fixed sentence for callers' log lines; every string is a literal, so the
 * returned pointer stays valid for the whole program and is never freed.
 */
#include "Result.h"

namespace audio {

const char* errorString(Result result)
{
    switch (result) {
    case Result::Ok:
        return "No errors.";
    case Result::InvalidParam:
        return "An invalid parameter was passed to this function.";
    case Result::InvalidHandle:
        return "The channel is no longer valid: its sound has finished or was stopped.";
    case Result::NotInitialized:
        return "The sound system has not been initialised.";
    case Result::AlreadyInitialized:
        return "The sound system has already been initialised.";
    case Result::FileNotFound:
        return "File not found.";
    case Result::FileBad:
        return "The file could not be read.";
    case Result::Format:
        return "Unsupported or corrupt sound file (expected Ogg Vorbis, mono or stereo).";
    case Result::NoFreeChannel:
        return "Every channel is in use.";
    case Result::OutputInit:
        return "The sound output device could not be opened.";
    case Result::SampleTooLong:
        return "The sound is too long to be decoded whole as a sample; load it as a stream.";
    case Result::HeaderTooLarge:
        return "The sound file's headers (its comments) are far larger than any real file's; it is not read.";
    }
    // Reached only by a value outside the enumerators, such as an integer cast to Result, since
    // every named case returns above.
    return "Unknown error.";
}

} // namespace audio
