#pragma once

#include <memory>
#include <string>

class Level;
class Video;
struct GameContext;

// An object that a level script creates and that has no physics: the level
// updates it every tick, draws it in its screen overlay and deletes it once
// it is killed, or when the level ends. Lua never owns one.
class ScriptObject
{
public:
    // Joins the level's script objects.
    explicit ScriptObject(Level& level);
    virtual ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    virtual std::string getType() const = 0;
    virtual void update() {}
    // In the level's overlay, whose projection spans -24 to 24 by -18 to 18.
    virtual void render() {}
    // Whether render draws anything now.
    virtual bool isShown() const { return false; }

    // The level deletes a killed object after the updates of the tick.
    void kill() { killed = true; }
    bool isKilled() const { return killed; }

    Level* getLevel() const { return level; }

    // A token that lives exactly as long as the object, for holders that may
    // outlive it (a script keeps a counter after the level deleted it).
    std::weak_ptr<ScriptObject*> getLifeToken() const { return lifeToken; }

protected:
    Level* level;
    GameContext* context;
    Video* video;
    bool killed = false;

private:
    std::shared_ptr<ScriptObject*> lifeToken;
};
