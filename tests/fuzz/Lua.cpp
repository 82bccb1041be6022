// Level scripts: any text run in the script state of a small level, with
// the whole script API and the instruction budget, then a few simulated
// seconds so that sleeping threads, timers and hooks run too.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Level.h"
#include "ScriptManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    static const bool written = (fuzz::writeSmallLevel("lua.level", "Standard"), true);
    (void)written;

    Level level(&fuzz::context(), "lua.level", true);
    if (!level.isPlayable()) return 0;
    ScriptManager::inst().executeString(std::string(reinterpret_cast<const char*>(data), size),
                                        level.getScriptState());
    for (int tick = 0; tick < 300 && !level.isOver(); ++tick)
        level.update();
    return 0;
}
