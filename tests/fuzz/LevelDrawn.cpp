// Level files as the game plays them, with a window: a level built from any
// bytes loads its pictures (its background, its static images, the textures
// of its wall styles) through the texture loader, then runs for half a
// simulated second when it can be played, drawn every tenth tick. Beside it
// lie the damaged and forged images of the loader's tests, image bombs
// included, for a level to name as data\levels\images\<file>.
#include <cstdint>
#include <filesystem>

#include "Engine.h"
#include "FuzzSupport.h"
#include "Level.h"
#include "Video.h"

namespace {

void placeImages()
{
    static bool placed = false;
    if (placed) return;
    placed = true;
    namespace fs = std::filesystem;
    const fs::path folder = "data/levels/images";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fuzz::sourceDir() + "/tests/fixtures/images"))
        fs::create_symlink(entry.path(), folder / entry.path().filename());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    placeImages();
    fuzz::writeFile("data/levels/input.level", data, size);
    Video& video = fuzz::engine().getVideo();
    Level level(&fuzz::context(), "input.level", false);
    if (!level.isPlayable()) return 0;
    for (int tick = 0; tick < 50 && !level.isOver(); ++tick) {
        level.update();
        if (tick % 10 != 0) continue;
        // The in-game state's view of the world.
        video.clear(Vec3f(0.0f, 0.0f, 0.0f));
        video.setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
        level.render();
        level.renderOverlay();
    }
    return 0;
}
