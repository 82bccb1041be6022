// Level files: a headless level built from any bytes, then run for two
// simulated seconds when it can be played, its script included.
#include <cstdint>

#include "FuzzSupport.h"
#include "Level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("data/levels/input.level", data, size);
    Level level(&fuzz::context(), "input.level", true);
    if (!level.isPlayable()) return 0;
    for (int tick = 0; tick < 200 && !level.isOver(); ++tick)
        level.update();
    return 0;
}
