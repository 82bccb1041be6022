// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_TestArena.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "Audio.h"
#include "BasicResourceManager.h"
#include "Controllable.h"
#include "Engine.h"
#include "Font.h"
#include "GameContext.h"
#include "Input.h"
#include "Level.h"
#include "Listener.h"
#include "Logger.h"
#include "NeuralNet.h"
#include "Obj_TestTarget.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "RandomGenerator.h"
#include "Video.h"

// The level constructor looks below data\levels\, and the arena lies in
// data\ itself.
const char* const GS_TestArena::arenaLevelFile = "..\\test_arena.xml";

namespace {

constexpr unsigned int trialLength = 60000; // simulated milliseconds
const char* const trainingPrefix = "training\\session_";
const Vec4f helpColour(0.05f, 0.05f, 0.2f, 0.9f);
const Vec4f channelColour(0.0f, 0.25f, 0.0f, 0.9f);

// The folder of the training files, made when missing: without it every
// recording would be lost at the moment it is saved.
void makeTrainingFolder(Logger& logger)
{
    const std::string folder = getPathDirectory(trainingPrefix);
    std::error_code error;
    std::filesystem::create_directories(toNativePath(folder), error);
    if (error)
        logger.error("Ordner " + folder +
                         " f\xFC"
                         "r Trainingsdateien konnte nicht angelegt werden",
                     __FILE_NAME__, __LINE__);
}

// What one member of the population holds in memory: its handle, with
// room for the growth of the array, and of a net that loaded the network
// itself (FANN keeps a weight and a neuron pointer per connection and a few
// numbers per neuron) and its name.
std::uint64_t memoryOf(const BasicResourceHandle<NeuralNet>& net)
{
    std::uint64_t bytes = 2 * sizeof net;
    if (net)
        bytes += sizeof(NeuralNet) + net->getFilename().size() +
                 std::uint64_t{net->getTotalConnections()} * (sizeof(float) + sizeof(void*)) +
                 std::uint64_t{net->getTotalNeurons()} * 32;
    return bytes;
}

} // namespace

std::uint64_t GS_TestArena::machinePopulationBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

GS_TestArena::GS_TestArena(GameContext& context, std::uint64_t populationBudget)
    : GameState(*context.engine, "TestArena"), context(&context), populationBudget(populationBudget)
{
}

GS_TestArena::~GS_TestArena() = default;

Controllable* GS_TestArena::getCandidateControl() const
{
    return dynamic_cast<Controllable*>(candidate.get());
}

Obj_TestTarget* GS_TestArena::getTestTarget() const
{
    return testTarget.get();
}

void GS_TestArena::end(const std::string& why)
{
    context->logger->error("Testarena beendet: " + why, __FILE_NAME__, __LINE__);
    level.reset();
    if (!leaving) engine.popGameState(true, true);
    leaving = true;
}

void GS_TestArena::onEnter(const ParameterMap& parameters)
{
    context->logger->fine("GS_TestArena::onEnter", __FILE_NAME__, __LINE__);
    leaving = false;
    mode = parameters.get<std::string>("Mode", "Play");
    // Neither mode's steps run: the arena level runs undrawn, without
    // headless loading, keys or trials, until Escape.
    if (!isEvolution() && !isPlay())
        context->logger->warning("Testarena: unbekannter Modus \"" + mode +
                                     "\" (weder \"Play\" noch \"Evolution\"): die Arena l\xE4uft ohne Bild "
                                     "und Steuerung, Escape beendet sie",
                                 __FILE_NAME__, __LINE__);

    if (isEvolution()) {
        engine.setMode(EngineMode::FAST);
        context->logger->setLogLevel(LogLevel::INFO);
        engine.getLogger().setLogLevel(LogLevel::INFO);
        baseNetFilename = parameters.get<std::string>("BaseNetFilename", "");
        startPopulation = parameters.get<unsigned int>("StartPopulation", 0u);
        // Taken as callers pass it; nothing bounds the population by it.
        maxPopulation = parameters.get<unsigned int>("MaxPopulation", 100u);
        passesPerNet = parameters.get<unsigned int>("NumPasses", 1u);
        scoreSum = 0;
        candidateIndex = 0;
        passesDone = 0;
        // Every trial runs the net at the current index, and the mean is
        // taken over the passes: neither can be none.
        if (startPopulation == 0) {
            end("\"StartPopulation\" fehlt oder ist 0, es gibt kein Netz zu testen");
            return;
        }
        if (passesPerNet == 0) {
            end("\"NumPasses\" ist 0, es gibt keinen Durchgang");
            return;
        }
        if (!context->netManager) {
            end("kein NeuralNetManager");
            return;
        }
        loadPopulation();
        if (population.empty()) {
            end("kein Netz passt in den Speicher");
            return;
        }
    } else if (isPlay()) {
        candidateBehavior = parameters.get<std::string>("CandidateBehavior", "");
    }

    startRound();
}

// The nets are the base name followed by ".000", ".001" and on, ".1000"
// after ".999": as many as asked for, as long as the population fits in its
// share of the memory.
void GS_TestArena::loadPopulation()
{
    std::uint64_t memory = 0;
    for (unsigned int i = 0; i < startPopulation; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03u", i);
        const std::string filename = baseNetFilename + suffix;
        std::cout << "Lade " << filename << " ..." << std::endl;
        // A file that does not load leaves an empty handle: that candidate
        // drives without a net.
        BasicResourceHandle<NeuralNet> net = context->netManager->get(filename, false, ParameterMap());
        memory += memoryOf(net);
        if (memory > populationBudget) {
            context->logger->warning("Testarena: \"StartPopulation\" " + std::to_string(startPopulation) +
                                         " passt nicht in den Speicher, es werden " + std::to_string(i) +
                                         " Netze geladen",
                                     __FILE_NAME__, __LINE__);
            return;
        }
        population.push_back(net);
    }
}

void GS_TestArena::onLeave()
{
    context->logger->fine("GS_TestArena::onLeave", __FILE_NAME__, __LINE__);
    level.reset();
    population.clear();
    if (isEvolution()) {
        engine.setMode(EngineMode::NORMAL);
        context->logger->setLogLevel(LogLevel::FINEST);
        engine.getLogger().setLogLevel(LogLevel::FINEST);
    }
}

void GS_TestArena::onActivate()
{
}

void GS_TestArena::onDeactivate()
{
}

void GS_TestArena::startRound()
{
    level.reset();
    level = std::make_unique<Level>(context, arenaLevelFile, isEvolution());
    if (!level->isPlayable()) {
        end("die Arena \"data\\test_arena.xml\" konnte nicht geladen werden");
        return;
    }

    Obj_TestTarget* target = level->spawn(new Obj_TestTarget(level.get(), "player"));
    if (!target) {
        end("das Testziel \"player\" wurde nicht aufgenommen (die ID ist in der Arena schon vergeben)");
        return;
    }
    testTarget = ObjectRef<Obj_TestTarget>(target);

    GameObject* object = level->getObject("candidate");
    Controllable* control = dynamic_cast<Controllable*>(object);
    if (!control) {
        end(object ? "das Objekt \"candidate\" der Arena hat keine Steuerkan\xE4"
                     "le"
                   : "die Arena hat kein Objekt \"candidate\"");
        return;
    }
    candidate = ObjectRef<GameObject>(object);
    object->setTargetId("player");
    const float x = randFloat(5, 35);
    const float y = randFloat(5, 25);
    object->setPosition(Vec2f(x, y));
    control->setTrainingPrefix(trainingPrefix);
    level->setCameraTarget(object);

    if (isEvolution()) {
        control->setGatherAndThinkMode();
        // A net that does not fit the candidate's channels is refused (the
        // candidate logs why) and reported so, without trials of its own.
        for (;;) {
            const BasicResourceHandle<NeuralNet>& net = population[candidateIndex];
            control->setNeuralNet(net);
            if (!net || control->getNeuralNet()) break;
            std::cout << " *** abgelehnt: " << net->getFilename() << " passt nicht zum Kandidaten"
                      << std::endl;
            if (!nextCandidate()) {
                level.reset();
                return;
            }
        }
    } else if (isPlay()) {
        // A name the candidate does not know changes nothing.
        if (!candidateBehavior.empty()) control->setBehavior(candidateBehavior);
        control->setKeyMode();
    }
    trialClock = 0;
}

void GS_TestArena::finishRound()
{
    if (const Obj_TestTarget* target = testTarget.get()) scoreSum += static_cast<float>(target->getHits());
    if (passesPerNet > 1) std::cout << "." << std::flush;

    if (++passesDone < passesPerNet) return;
    std::cout << " *** Durchschnitt: " << scoreSum / static_cast<float>(passesPerNet) << std::endl;
    nextCandidate();
}

bool GS_TestArena::nextCandidate()
{
    scoreSum = 0;
    passesDone = 0;
    if (++candidateIndex < population.size()) return true;
    candidateIndex = 0;
    if (!leaving) engine.popGameState(true, true);
    leaving = true;
    return false;
}

void GS_TestArena::update()
{
    if (input.wasKeyPressed(Key::Escape) && !leaving) {
        engine.popGameState(true, true);
        leaving = true;
    }
    if (!level) return;

    level->update();

    if (isEvolution()) {
        trialClock += engine.getTickDuration();
        if (trialClock >= trialLength) {
            finishRound();
            level.reset();
            // After the last net the arena is on its way out: no level to
            // load for nobody.
            if (!leaving) startRound();
        }
        return;
    }
    if (!isPlay()) return;

    handlePlayKeys();
    if (Listener* listener = audio.getListener()) {
        listener->setPosition(level->getCameraPosition());
        listener->setZ(-10);
    }
}

void GS_TestArena::handlePlayKeys()
{
    Controllable* control = getCandidateControl();
    if (!control) return;
    if (input.wasKeyPressed(Key::U)) control->setKeyMode();
    if (input.wasKeyPressed(Key::A)) control->setGatherAndThinkMode();
    if (input.wasKeyPressed(Key::T)) control->startTraining();
    if (input.wasKeyPressed(Key::Backspace)) control->stopTraining(false);
    if (input.wasKeyPressed(Key::Return) && control->isTraining()) {
        makeTrainingFolder(*context->logger);
        control->stopTraining(true);
    }
}

void GS_TestArena::render()
{
    if (!isPlay() || !level) return;

    // The level's camera looks at the candidate from the middle of the
    // screen, as in the game; the texts use the screen's own units.
    video.setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
    level->render();
    video.setupProjection(Vec2f(0.0f, 0.0f), Vec2f(48.0f, 36.0f));

    Font* font = context->fixedFont.get();
    if (!font) return;
    const Controllable* control = getCandidateControl();
    const auto printAt = [&](const Vec2f& at, const std::string& text, float size, const Vec4f& colour) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(at.x(), at.y(), 0.0f);
        font->print(text, size, colour, 0, FontStyle(), true, 0);
    };
    printAt(Vec2f(2.0f, 33.0f), "(A)I aktivieren - (U)ser Control - (T)rainieren", 1.25f, helpColour);
    if (!control) return;
    if (control->isTraining())
        printAt(Vec2f(2.0f, 34.5f), "Trainiere - Enter zum Speichern, Backspace zum Abbrechen", 1.25f,
                helpColour);
    if (control->isTraining() || control->getControlMode() == ControlMode::GatherAndThink)
        printAt(Vec2f(2.0f, 2.0f), control->getChannelText(), 1.0f, channelColour);
}

bool readTestArenaArguments(int argc, char** argv, Logger& logger, ParameterMap& parameters)
{
    int first = -1;
    for (int i = 0; i < argc && first < 0; ++i)
        if (std::string(argv[i]) == "-testarena") first = i + 1;
    if (first < 0) return false;

    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-config") continue;
        const std::size_t equals = argument.find('=');
        const std::string key = argument.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        if (equals == std::string::npos || key.empty()) {
            logger.warning("Testarena: Argument \"" + argument + "\" ist kein Name=Wert, es wird ignoriert",
                           __FILE_NAME__, __LINE__);
        } else if (key == "StartPopulation" || key == "MaxPopulation" || key == "NumPasses") {
            char* rest = nullptr;
            errno = 0;
            const unsigned long number = std::strtoul(value.c_str(), &rest, 10);
            if (value.empty() || *rest != '\0' || value[0] == '-' || errno == ERANGE || number > 4294967295ul)
                logger.warning("Testarena: \"" + argument + "\" ist keine Zahl, es wird ignoriert",
                               __FILE_NAME__, __LINE__);
            else
                parameters.set<unsigned int>(key, static_cast<unsigned int>(number));
        } else if (key == "Mode" || key == "BaseNetFilename" || key == "CandidateBehavior") {
            parameters.set<std::string>(key, value);
        } else {
            logger.warning("Testarena: unbekannter Parameter \"" + key + "\", er wird ignoriert",
                           __FILE_NAME__, __LINE__);
        }
    }
    return true;
}
