// Level scripts: any text run in the script state of a small level, with
// the whole script API and the instruction budget, then a few simulated
// seconds so that sleeping threads, timers and hooks run too.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Level.h"
#include "ScriptManager.h"

namespace {

const char* const levelText = R"(<Level name="Fuzz" type="Standard">
    <Gravity x="0" y="10"/>
    <Objects>
        <Object type="Player" id="player" x="0" y="-2"/>
        <Object type="Wall" id="floor" style="rock">
            <Vertex x="-40" y="0"/><Vertex x="40" y="0"/><Vertex x="40" y="8"/><Vertex x="-40" y="8"/>
        </Object>
        <Object type="LevelTarget" id="target" x="20" y="-1"/>
    </Objects>
</Level>
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    static const bool written = [] {
        const std::string text = levelText;
        fuzz::writeFile("data/levels/lua.level", reinterpret_cast<const std::uint8_t*>(text.data()),
                        text.size());
        return true;
    }();
    (void)written;

    Level level(&fuzz::context(), "lua.level", true);
    if (!level.isPlayable()) return 0;
    ScriptManager::inst().executeString(std::string(reinterpret_cast<const char*>(data), size),
                                        level.getScriptState());
    for (int tick = 0; tick < 300 && !level.isOver(); ++tick)
        level.update();
    return 0;
}
