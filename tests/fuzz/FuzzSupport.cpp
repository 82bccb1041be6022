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
#include "Engine.h"
#include "GameContext.h"
#include "NeuralNet.h"
#include "ParameterMap.h"
#include "Physics.h"

namespace fuzz {

void prepare()
{
    static bool prepared = false;
    if (prepared) return;
    prepared = true;

    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "brimwick-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    fs::current_path(folder);
    fs::create_directory("data");
    for (const fs::directory_entry& entry : fs::directory_iterator(BRIMWICK_SOURCE_DIR "/data"))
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

struct World
{
    World()
    {
        ParameterMap options;
        options.set<unsigned int>("Video.Width", 320);
        options.set<unsigned int>("Video.Height", 240);
        options.set<bool>("Video.Windowed", true);
        options.set<bool>("Audio.NoSound", true);
        options.set<unsigned int>("Engine.TickDuration", 10u);
        // Errors only: the harnesses look for crashes, not for messages.
        options.set<int>("Engine.LogLevel", 0);
        engine = std::make_unique<Engine>(options);
        if (engine->getError() != 0) {
            std::fprintf(stderr, "the engine did not start (error %d): the harness needs an X display\n",
                         engine->getError());
            std::abort();
        }
        nets = std::make_unique<BasicResourceManager<NeuralNet>>(*engine, "NeuralNetManager");
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nets.get(), nullptr, nullptr);
        Physics::init();
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<BasicResourceManager<NeuralNet>> nets;
    std::unique_ptr<GameContext> context;
};

World& world()
{
    // Kept for the life of the process: libFuzzer ends it with exit().
    static World* theWorld = new World;
    return *theWorld;
}

} // namespace

Engine& engine()
{
    return *world().engine;
}

GameContext& context()
{
    return *world().context;
}

} // namespace fuzz

// libFuzzer's set-up before the first input, so that the engine's start is
// not counted against the first input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::prepare();
    fuzz::context();
    return 0;
}
