-- Thirty-two looping finalizers as garbage, found by whatever collects
-- next, and thirty-two more kept for the unload.
for i = 1, 32 do setmetatable({}, {__gc = function() while true do end end}) end
kept = {}
for i = 1, 32 do kept[i] = setmetatable({}, {__gc = function() while true do end end}) end
level:addTimerCallback(function()
    for i = 1, 32 do setmetatable({}, {__gc = function() while true do end end}) end
    return true
end, 0.05)
