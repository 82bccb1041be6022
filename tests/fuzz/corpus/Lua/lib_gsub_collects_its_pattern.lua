-- A replacement that compiles a pattern of the same cache slot and collects
-- while gsub still runs its own.
local junk = {}
local out = string.gsub(string.rep("word ", 20), "(%w+)", function(w)
  string.find("x", "q56")
  collectgarbage()
  for n = 1, 400 do junk[n] = string.rep("\255", n) end
  return w
end)
local viaIndex = string.gsub(string.rep("word ", 20), "(%w+)", setmetatable({}, {__index = function(_, w)
  string.match("x", "q56")
  collectgarbage()
  return w
end}))
print(#out, #viaIndex)
