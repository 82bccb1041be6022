#pragma once

#include <string>

#include "BasicResourceManager.h"
#include "Sound.h"

class Engine;

// The engine component "SoundManager": loads sounds by file name and, every
// tick after freeing the sounds that nobody holds, updates the others, which
// deletes their finished instances. At shut-down it deletes every instance,
// so that all sounds can go with the manager.
class SoundManager : public BasicResourceManager<Sound>
{
public:
    SoundManager(Engine& engine, const std::string& name);

private:
    void onUpdate();
    void onEngineShutDown();
};
