#pragma once

struct lua_State;

// Level scripts written for Lua 5.1 call functions that 5.2 dropped or
// renamed. Every state gets them back with their 5.1 meaning, on top of the
// safe libraries and within them: table.getn, table.setn (which 5.1 kept
// only to say that it is gone), table.foreach, table.foreachi, math.mod,
// string.gfind, gcinfo, getfenv, setfenv and module, with the part of
// package that module needs (loaded and seeall, nothing that loads a file or
// a library), and table.maxn with its work charged. The loops among them charge the script budget as they go.
// (unpack, loadstring, math.pow and math.log10 are the libraries' own;
// newproxy, which can make objects with finalizers, is the runtime's own,
// beside setmetatable.)
//
// Environments are 5.2's: a Lua function's is its _ENV upvalue. getfenv
// hands out only what the function already sees, or was given by setfenv,
// and the global table for a C function; setfenv changes Lua functions only,
// never the global table of the state.
void openLua51Functions(lua_State* state);
