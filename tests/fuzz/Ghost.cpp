// Ghost files of time-attack levels: any bytes loaded as the replay ghost
// of a small race and played for a few simulated seconds. Inputs whose first
// byte is even get the race's real fingerprint in front, so that the fuzzer
// reaches past the check that refuses the ghosts of other levels.
#include <cstdint>
#include <string>
#include <vector>

#include "FileFingerprint.h"
#include "FuzzSupport.h"
#include "Level.h"
#include "Obj_PlayerGhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    static const std::uint64_t fingerprint = [] {
        fuzz::writeSmallLevel("race.level", "TimeAttack");
        return getFileFingerprint("data\\levels\\race.level", 0);
    }();

    std::vector<std::uint8_t> ghost;
    if (size > 0 && data[0] % 2 == 0) {
        for (int byte = 0; byte < 8; ++byte)
            ghost.push_back(static_cast<std::uint8_t>(fingerprint >> (8 * byte)));
        ghost.insert(ghost.end(), data + 1, data + size);
    } else {
        ghost.assign(data, data + size);
    }
    fuzz::writeFile("data/levels/race.ghost", ghost.data(), ghost.size());

    Level level(&fuzz::context(), "race.level", true);
    if (!level.isPlayable()) return 0;
    level.spawn(new Obj_PlayerGhost("data\\levels\\race.ghost", &level, false));
    for (int tick = 0; tick < 100; ++tick)
        level.update();
    return 0;
}
