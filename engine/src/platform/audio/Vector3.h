#pragma once

namespace audio {

// A point or direction in the layer's 3-D space, which is left-handed:
// +x right, +y up, +z forward (into the screen).
struct Vector3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

} // namespace audio
