#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "BasicResourceManager.h"
#include "Display.h"
#include "Engine.h"
#include "GameContext.h"
#include "NeuralNet.h"
#include "ParameterMap.h"
#include "Physics.h"

namespace fuzz {

namespace {

// The scratch folder, removed when the process ends normally: a replay that
// returns, libFuzzer's exit() after its run, a harness skipped for want of a
// display. A crash leaves it behind with the input that caused it.
std::string scratchFolder;

void removeScratchFolder()
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(scratchFolder, ignored);
}

} // namespace

void prepare()
{
    static bool prepared = false;
    if (prepared) return;
    prepared = true;

    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "brimwick-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    scratchFolder = folder;
    std::atexit(removeScratchFolder);
    fs::current_path(folder);
    fs::create_directory("data");
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir() + "/data"))
        if (entry.path().filename() != "levels")
            fs::create_symlink(entry.path(), fs::path("data") / entry.path().filename());
    fs::create_directories("data/levels");

    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        std::fflush(stdout);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
}

std::string sourceDir()
{
    return BRIMWICK_SOURCE_DIR;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSmallLevel(const std::string& name, const std::string& type)
{
    std::ofstream("data/levels/" + name, std::ios::trunc) << "<Level name=\"Fuzz\" type=\"" << type << R"(">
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
}

namespace {

// The engine of every harness that uses one. Without a display its video
// fails; the logger, the component registry and the tick are still there,
// and they are all that a resource manager needs.
struct Core
{
    Core()
    {
        // Only X11 has OpenGL; without a display SDL would otherwise try
        // drivers that take over the terminal before they fail.
        setenv("SDL_VIDEODRIVER", "x11", 0);
        ParameterMap options;
        options.set<unsigned int>("Video.Width", 320);
        options.set<unsigned int>("Video.Height", 240);
        options.set<bool>("Video.Windowed", true);
        options.set<bool>("Audio.NoSound", true);
        options.set<unsigned int>("Engine.TickDuration", 10u);
        // Errors only: the harnesses look for crashes, not for messages.
        options.set<int>("Engine.LogLevel", 0);
        engine = std::make_unique<Engine>(options);
        nets = std::make_unique<BasicResourceManager<NeuralNet>>(*engine, "NeuralNetManager");
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<BasicResourceManager<NeuralNet>> nets;
};

Core& core()
{
    // Kept for the life of the process: libFuzzer ends it with exit().
    static Core* theCore = new Core;
    return *theCore;
}

// Without a display a harness that needs the window is skipped (77, read as
// such by CTest), unless the test command asked for a display.
void requireWindow()
{
    if (test::displaySet()) return;
    if (test::displayRequired()) {
        std::fprintf(stderr, "%s\n", test::missingRequiredDisplay);
        std::exit(1);
    }
    std::fprintf(stderr, "no X display: this harness draws or loads fonts in the engine's window; skipped\n");
    std::exit(77);
}

struct World
{
    World()
    {
        requireWindow();
        Engine& engine = *core().engine;
        if (engine.getError() != 0) {
            std::fprintf(stderr, "the engine did not start (error %d): the harness needs an X display\n",
                         engine.getError());
            std::abort();
        }
        // The game context loads its font: a texture in the window's context.
        context =
            std::make_unique<GameContext>(&engine, &engine.getLogger(), core().nets.get(), nullptr, nullptr);
        Physics::init();
    }

    std::unique_ptr<GameContext> context;
};

World& world()
{
    static World* theWorld = new World;
    return *theWorld;
}

} // namespace

Engine& engine()
{
    world();
    return *core().engine;
}

GameContext& context()
{
    return *world().context;
}

BasicResourceManager<NeuralNet>& nets()
{
    return *core().nets;
}

} // namespace fuzz

// libFuzzer's set-up before the first input. The engine starts with the
// first input that needs it: most harnesses need none, and those need no
// display either.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::prepare();
    return 0;
}
