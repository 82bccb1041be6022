#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Engine;
class NeuralNet;
struct GameContext;
template <class T> class BasicResourceManager;

// What the harnesses share. Every harness runs in a scratch folder of its
// own, made once per process, with the game's data/ linked in beside an
// empty data/levels/, as a player's folder holds it. The loaders read files,
// so an input is written to a file first.
namespace fuzz {

// Makes the scratch folder the working directory (once) and quietens the
// process: the loaders log every broken input, and printing is slow.
void prepare();

// Root of the source tree, for the committed files a harness links in.
std::string sourceDir();

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string readFile(const std::string& path);

// Writes data\levels\<name>: a ship on a floor with the level target beside
// it, of the given level type ("Standard", "TimeAttack").
void writeSmallLevel(const std::string& name, const std::string& type);

// An engine with a small window and without sound, made on first use and
// kept for the process, with its game context (ODE is set up alongside). The
// game context loads its font, so both need the window and so an X display:
// without one the process ends as skipped (exit code 77), or as failed when
// BRIMWICK_REQUIRE_DISPLAY asks for a display. The Level harness builds its
// levels headless, LevelDrawn loads their pictures and draws them in that
// window.
Engine& engine();
GameContext& context();

// The neural-net manager of that engine (the game context's too), which needs
// no window: without a display it is there all the same.
BasicResourceManager<NeuralNet>& nets();

} // namespace fuzz
