#pragma once

namespace audio {

// The answer of every fallible operation of the audio layer; Ok is the only
// success. The layer never logs: callers log errorString(result).
enum class Result
{
    Ok,
    InvalidParam,
    InvalidHandle,
    NotInitialized,
    AlreadyInitialized,
    FileNotFound,
    FileBad,
    Format,
    NoFreeChannel,
    OutputInit,
    SampleTooLong,  // decoded whole, the sound would take more memory than allowed
    HeaderTooLarge, // the file's headers are far larger than any real file's
};

// A sentence describing the result, for log lines.
const char* errorString(Result result);

} // namespace audio
