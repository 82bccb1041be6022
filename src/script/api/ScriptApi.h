#pragma once

#include <string>

class GameObject;
class Level;
class ScriptObject;
struct lua_State;

// The script API: every free function, constant and class that level
// scripts see. Each bound class has its registration file beside this one.
//
// Level objects reach Lua only as weak references: a script that keeps an
// object after it was deleted gets a Lua error when it uses it, never a
// dangling pointer.
namespace ScriptApi {

// Registers the whole API into the state, in its fixed order.
void registerAll(lua_State* state);

// Pushes the object (or nil for null) as its most specific script class.
void push(lua_State* state, GameObject* object);
// Pushes the script object (or nil for null) as its script class, held
// weakly like the level objects.
void pushScriptObject(lua_State* state, ScriptObject* object);
// The global named by an object's id: set to the object (as push shows it)
// or cleared. Both are raw sets in a protected call: no metatable of the
// globals is consulted, and a failure is printed like a script's.
void setGlobal(lua_State* state, const std::string& name, GameObject* object);
void clearGlobal(lua_State* state, const std::string& name);
// The Lua global "level".
void setLevelGlobal(lua_State* state, Level* level);

} // namespace ScriptApi
