// The string pattern functions of the game's states against the stock string
// library's, and how soon a backtracking pattern is stopped.
//
// Two workloads run in a plain state with the stock library and in one with
// the runtime's functions, in alternating rounds timed by the thread's
// processor time; each side's median round and their ratio are printed with
// the goal: the ordinary work (trimming, splitting, key=value pairs, word
// replacement, a plain search, a balance) at most as slow as stock, and work
// with sets over long subjects ([%w_]+, [^,]*, %s*(.-)%s*$) faster. Then the pattern that used to freeze the
// game, string.find(string.rep("a", 3000), string.rep(".-", 6) .. "b"), runs in a state of the runtime once
// as a chunk (the budget of one call) and once as tick work (a tick's budget), with the time until its error.
//
// No window is needed.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptManager.h"
#include "StringPatterns.h"
#include "ThreadClock.h"

#include <lua.hpp>
#include <luabind/object.hpp>

namespace {

const char* const ordinary = R"LUA(
local lines = {}
for i = 1, 200 do
  lines[#lines + 1] = "  key" .. i .. " = value " .. i .. " (note (" .. i .. ")) ; tail  "
end
local text = table.concat(lines, "\n")
return function()
  local count = 0
  for _, line in ipairs(lines) do
    local trimmed = line:match("^%s*(.-)%s*$")
    local key, value = trimmed:match("^(%w+)%s*=%s*(.-)%s*;")
    if key and value then count = count + 1 end
    if line:find("%b()") then count = count + 1 end
    if line:find("tail", 1, true) then count = count + 1 end
  end
  for word in text:gmatch("%a+") do count = count + 1 end
  local replaced = text:gsub("%f[%w]%w+", function(w) return w end)
  local upper = text:gsub("(%l)(%w*)", "%1%2")
  for field in ("a,b,,c,d,e,f,g,h"):rep(50):gmatch("([^,]*)") do count = count + 1 end
  return count + #replaced + #upper
end
)LUA";

const char* const setHeavy = R"LUA(
local words = {}
for i = 1, 4000 do
  words[#words + 1] = "name_" .. i .. ",  " .. string.rep("x", i % 13) .. " , value" .. i
end
local long = table.concat(words, " ; ")
local padded = "   " .. long .. "   "
return function()
  local count = 0
  for word in long:gmatch("[%w_]+") do count = count + 1 end
  for field in long:gmatch("[^,]*") do count = count + #field end
  local trimmed = padded:match("%s*(.-)%s*$")
  local cleaned = long:gsub("[^%w_,;]+", " ")
  return count + #trimmed + #cleaned
end
)LUA";

struct Side
{
    Side(bool ours, const char* workload) : state(luaL_newstate())
    {
        luaL_openlibs(state);
        if (ours) StringPatterns::install(state);
        if (luaL_dostring(state, workload) != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
        lua_setglobal(state, "work");
    }
    ~Side() { lua_close(state); }

    double round(int repetitions)
    {
        const double start = threadSeconds();
        for (int i = 0; i < repetitions; ++i) {
            lua_getglobal(state, "work");
            if (lua_pcall(state, 0, 1, 0) != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
            lua_pop(state, 1);
        }
        return threadSeconds() - start;
    }

    lua_State* state;
    std::vector<double> rounds;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* const hostile = "string.find(string.rep('a', 3000), string.rep('.-', 6) .. 'b')";

// Runs the workload on both sides and prints the medians; the ratio of
// the runtime's time to the stock library's.
double compare(const char* name, const char* workload, int repetitions)
{
    Side stock(false, workload);
    Side ours(true, workload);
    const int rounds = 15;
    for (int i = 0; i < rounds; ++i) {
        stock.rounds.push_back(stock.round(repetitions));
        ours.rounds.push_back(ours.round(repetitions));
    }
    const double stockMedian = median(stock.rounds);
    const double oursMedian = median(ours.rounds);
    const double ratio = oursMedian / stockMedian;
    std::printf("%s, %d runs a round: stock %.2f ms, runtime %.2f ms, ratio %.2f\n", name, repetitions,
                stockMedian * 1e3, oursMedian * 1e3, ratio);
    return ratio;
}

} // namespace

int main()
{
    const double ordinaryRatio = compare("ordinary patterns", ordinary, 20);
    const double setRatio = compare("sets over long subjects", setHeavy, 5);

    ScriptManager& scripts = ScriptManager::inst();
    lua_State* const state = scripts.createState();
    double start = threadSeconds();
    scripts.executeString(hostile, state);
    std::printf("backtracking pattern as a chunk (%lld instructions): stopped after %.3f s\n",
                ScriptManager::instructionBudget, threadSeconds() - start);

    scripts.executeString(std::string("function hostile() ") + hostile + " end", state);
    lua_getglobal(state, "hostile");
    const luabind::object function(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    scripts.beginTick(state);
    start = threadSeconds();
    scripts.callProtected(function);
    std::printf("backtracking pattern as tick work (%lld instructions): stopped after %.3f s\n",
                ScriptManager::tickBudget, threadSeconds() - start);
    scripts.closeState(state);

    std::printf("goal, ordinary patterns at most 1.0x stock: %s (%.2fx)\n",
                ordinaryRatio <= 1.0 ? "holds" : "missed", ordinaryRatio);
    std::printf("goal, sets over long subjects faster than stock: %s (%.2fx)\n",
                setRatio < 1.0 ? "holds" : "missed", setRatio);
    return 0;
}
