#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "GameState.h"

class Controllable;
class Level;
class Logger;
class NeuralNet;
class Obj_TestTarget;
class ParameterMap;
struct GameContext;

// The game state "TestArena", a workbench for the nets that drive level
// objects. Each round loads the arena level "data\test_arena.xml", adds a
// drifting test target as "player" and lets the arena's object "candidate"
// chase it.
//
// Parameters:
//   "Mode" (string, "Play"): "Evolution" or "Play".
//   Evolution: "BaseNetFilename" (string), the nets are that name with
//   ".000", ".001", ..., ".999", ".1000", ...; "StartPopulation" (unsigned,
//   at least 1), how many: as many as fit in the population's share of the
//   memory, the rest left out with a WARNING; "MaxPopulation" (unsigned,
//   100), read and not used;
//   "NumPasses" (unsigned, 1, at least 1),
//   trials of 60 simulated seconds per net. The engine runs fast and
//   headless; each net's mean projectile hits on the target go to standard
//   output, a net that does not fit the candidate's channels is reported as
//   refused instead, and the state pops itself after the last net.
//   Play: "CandidateBehavior" (string, ""). The user drives the candidate
//   (U), hands it to its net (A), and records training files under
//   "training\session_" (T starts, Return saves, Backspace drops).
//   Any other mode runs neither: the arena level runs undrawn, without
//   keys, until Escape (with a WARNING).
//
// A setup the arena cannot run (no nets asked for, no passes, no arena
// level, no candidate, a "player" already taken) ends the arena with an
// ERROR line.
class GS_TestArena : public GameState
{
public:
    // The population's nets and their handles take at most populationBudget
    // bytes.
    explicit GS_TestArena(GameContext& context, std::uint64_t populationBudget = machinePopulationBudget());
    ~GS_TestArena() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    void startRound();
    void finishRound();

    const std::string& getMode() const { return mode; }
    Level* getLevel() const { return level.get(); }
    GameObject* getCandidate() const { return candidate.get(); }
    // The candidate's control channels; null without a candidate.
    Controllable* getCandidateControl() const;
    Obj_TestTarget* getTestTarget() const;
    std::size_t getPopulationSize() const { return population.size(); }
    unsigned int getCandidateIndex() const { return candidateIndex; }
    unsigned int getPassesDone() const { return passesDone; }
    unsigned int getTrialClock() const { return trialClock; }

    // A quarter of the machine's memory.
    static std::uint64_t machinePopulationBudget();

    // The level file below data\levels\ that holds the arena.
    static const char* const arenaLevelFile;

private:
    bool isEvolution() const { return mode == "Evolution"; }
    bool isPlay() const { return mode == "Play"; }
    void loadPopulation();
    // Logs why the arena cannot go on and pops it, once.
    void end(const std::string& why);
    void handlePlayKeys();
    // On to the next net of the population; after the last one the arena
    // pops itself and the result is false.
    bool nextCandidate();

    GameContext* context;
    std::string mode;
    std::unique_ptr<Level> level;
    ObjectRef<GameObject> candidate;
    ObjectRef<Obj_TestTarget> testTarget;
    std::string baseNetFilename;
    std::string candidateBehavior;
    std::vector<BasicResourceHandle<NeuralNet>> population;
    unsigned int startPopulation = 0;
    unsigned int maxPopulation = 0;
    unsigned int candidateIndex = 0;
    unsigned int passesDone = 0;
    unsigned int passesPerNet = 0;
    unsigned int trialClock = 0; // milliseconds
    float scoreSum = 0;
    std::uint64_t populationBudget; // bytes
    // Popped already: a second pop would take the state below with it.
    bool leaving = false;
};

// The command line's way into the arena: "-testarena" followed by any
// number of Key=Value arguments, the keys being the arena's parameters
// (values of "StartPopulation", "MaxPopulation" and "NumPasses" are
// unsigned numbers, the others strings). False without "-testarena". An
// argument that is no such pair is logged and left out.
bool readTestArenaArguments(int argc, char** argv, Logger& logger, ParameterMap& parameters);
