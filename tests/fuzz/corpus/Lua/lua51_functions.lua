local t = {1, 2, 3}
print(table.getn(t), math.mod(7, 3), gcinfo())
for w in string.gfind("a b c", "%a") do print(w) end
local function f() return x end
setfenv(f, {x = 1})
print(f(), getfenv(f).x, getfenv(0) == _G, getfenv(print) == _G)
pcall(setfenv, print, {})
pcall(setfenv, 0, {})
pcall(getfenv, 1e300)
pcall(getfenv, -1)
local co = coroutine.create(function() coroutine.yield(1) end)
pcall(setfenv, co, {})
pcall(coroutine.resume, co)
print(getfenv(co))
local function deep(n) if n > 0 then return deep(n - 1) + 0 end return getfenv(coroutine.running()) end
pcall(deep, 10000)
local function m() module("fuzz.m", function(t) t.seen = true end) function g() return 1 end end
m()
print(fuzz.m.g(), fuzz.m._NAME, fuzz.m.seen)
pcall(module, "player")
local p = newproxy(true)
getmetatable(p).__gc = function() while true do end end
local q = newproxy(p)
getmetatable(p).__index = function() return p end
print(q.anything == p, pcall(newproxy, {}), pcall(newproxy, player))
