-- Script classes whose __finalize never ends: as garbage in a timer, and
-- kept for the unload; one on an instance, one on a bound class.
class 'Hog'
function Hog:__init() end
function Hog:__finalize() while true do end end
class 'Plain'
function Plain:__init() end
kept = {Hog(), Hog()}
local p = Plain()
p.__finalize = function() while true do pcall(function() while true do end end) end end
keptPlain = p
Vec2r.__finalize = function() while true do end end
level:addTimerCallback(function() Hog()  Plain()  Vec2r(1, 2)  collectgarbage()  return true end, 0)
level:addTimerCallback(function() for i = 1, 100000 do local t = {i} end  return true end, 0.02)
