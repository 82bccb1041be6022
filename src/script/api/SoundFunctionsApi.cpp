#include "SoundFunctionsApi.h"

#include <cmath>
#include <string>

#include "Audio.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "ScriptManager.h"
#include "SoundInstance.h"
#include "SoundInstanceWrapper.h"
#include "SoundManager.h"
#include "SoundWrapper.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

GameContext* contextFor(lua_State* state)
{
    ScriptManager& scripts = ScriptManager::inst();
    GameContext* context = nullptr;
    if (Level* level = scripts.getLevel(state)) {
        // A level that unloads starts no new sounds.
        if (!level->acceptsAdditions("Kl\xE4nge")) return nullptr;
        context = level->getGameContext();
    }
    return context ? context : scripts.getGameContext();
}

Engine* engineOf(lua_State* state)
{
    GameContext* const context = contextFor(state);
    return context ? context->engine : nullptr;
}

// The engine to play on, when the script may have the file: its names are
// paths from the working folder ("data\\beep.ogg"), and a script that anyone
// may write must neither read nor probe anything outside "data\".
Engine* engineFor(lua_State* state, const std::string& file)
{
    GameContext* const context = contextFor(state);
    if (!context || !context->engine) return nullptr;
    if (!staysInDataFolder(file)) {
        // Up to a NUL, where the name would have been cut.
        if (context->logger)
            context->logger->error(std::string("Sound \"") + file.c_str() +
                                       "\" liegt au\xDF"
                                       "erhalb von data\\ und wird nicht geladen",
                                   __FILE_NAME__, __LINE__);
        return nullptr;
    }
    return context->engine;
}

BasicResourceHandle<Sound> load(Engine& engine, const std::string& file, const std::string& type,
                                const std::string& mode)
{
    ParameterMap options;
    options.set<std::string>("Type", type);
    options.set<std::string>("Mode", mode);
    return engine.getSoundManager().get(file, false, options);
}

SoundWrapper* loadSound(lua_State* state, const std::string& file, const std::string& group,
                        const std::string& type, const std::string& mode)
{
    Engine* const engine = engineFor(state, file);
    if (!engine) return nullptr;
    BasicResourceHandle<Sound> sound = load(*engine, file, type, mode);
    if (!sound.get()) return nullptr;
    sound->setDefaultSoundGroupName(group);
    return new SoundWrapper(sound);
}

// The two numbers are the new instance's volume and pitch. A value the
// sound system cannot take (not finite, a pitch of 0 or less) keeps the
// instance's own.
SoundInstanceWrapper* playSoundWith(lua_State* state, const std::string& file, float volume, float pitch)
{
    Engine* const engine = engineFor(state, file);
    if (!engine) return nullptr;
    BasicResourceHandle<Sound> sound = load(*engine, file, "Sample", "2D");
    if (!sound.get()) return nullptr;
    SoundInstance* const instance = sound->createInstance(false);
    if (!instance) return nullptr;
    if (std::isfinite(volume)) instance->setVolume(volume < 0 ? 0.0f : volume);
    if (std::isfinite(pitch) && pitch > 0) instance->setPitch(pitch);
    instance->play();
    return new SoundInstanceWrapper(sound, instance);
}

SoundInstanceWrapper* playSound(lua_State* state, const std::string& file)
{
    return playSoundWith(state, file, 1.0f, 1.0f);
}

SoundInstanceWrapper* playMusicWith(lua_State* state, const std::string& file, bool restart,
                                    float fadeInSpeed, float fadeOutSpeed)
{
    // The empty name reads no file: it fades the music out, the one way a
    // script has to stop it.
    Engine* const engine = file.empty() ? engineOf(state) : engineFor(state, file);
    if (!engine) return nullptr;
    SoundInstance* const instance = engine->getAudio().playMusic(file, restart, fadeInSpeed, fadeOutSpeed);
    if (!instance) return nullptr;
    return new SoundInstanceWrapper(instance->getSound(), instance);
}

SoundInstanceWrapper* playMusic(lua_State* state, const std::string& file)
{
    return playMusicWith(state, file, false, 1.0f, 1.0f);
}

} // namespace

luabind::scope bindSoundFunctions()
{
    using luabind::adopt;
    using luabind::def;
    using luabind::result;
    return def("loadSound", &loadSound, adopt(result)), def("playSound", &playSoundWith, adopt(result)),
           def("playSound", &playSound, adopt(result)), def("playMusic", &playMusicWith, adopt(result)),
           def("playMusic", &playMusic, adopt(result));
}

} // namespace ScriptApi
