// The string pattern functions of the game's states against the stock string
// library's, and how soon a backtracking pattern is stopped.
//
// Ordinary work (trimming, splitting, key=value pairs, word replacement, a
// plain search, a balance) runs in a plain state with the stock library and
// in one with the runtime's functions, in alternating rounds timed by the
// thread's processor time; each side's median round and their ratio are
// printed. Then the pattern that used to freeze the game,
// string.find(string.rep("a", 3000), string.rep(".-", 6) .. "b"), runs in a
// state of the runtime once as a chunk (the budget of one call) and once as
// tick work (a tick's budget), with the time until its error.
//
// No window is needed.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptManager.h"
#include "StringPatterns.h"

#include <lua.hpp>
#include <luabind/object.hpp>

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const char* const workload = R"LUA(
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

struct Side
{
    explicit Side(bool ours) : state(luaL_newstate())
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

} // namespace

int main()
{
    Side stock(false);
    Side ours(true);
    const int rounds = 15;
    const int repetitions = 20;
    for (int i = 0; i < rounds; ++i) {
        stock.rounds.push_back(stock.round(repetitions));
        ours.rounds.push_back(ours.round(repetitions));
    }
    const double stockMedian = median(stock.rounds);
    const double oursMedian = median(ours.rounds);
    std::printf("ordinary patterns, %d runs a round: stock %.2f ms, runtime %.2f ms, ratio %.2f\n",
                repetitions, stockMedian * 1e3, oursMedian * 1e3, oursMedian / stockMedian);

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

    const bool holds = oursMedian < 2.0 * stockMedian;
    std::printf("goal (at most twice the stock time): %s\n", holds ? "holds" : "missed");
    return holds ? 0 : 1;
}
