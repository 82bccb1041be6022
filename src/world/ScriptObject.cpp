/*
 * Ties a new script object to its level: it caches the level's game context and video, creates the
 * life token and joins the level's list.
 */
#include "ScriptObject.h"

#include "Engine.h"
#include "GameContext.h"
#include "Level.h"

ScriptObject::ScriptObject(Level& level)
    : level(&level), context(level.getGameContext()), video(&context->engine->getVideo()),
      lifeToken(std::make_shared<ScriptObject*>(this))
{
    level.addScriptObject(this);
}

ScriptObject::~ScriptObject() = default;
