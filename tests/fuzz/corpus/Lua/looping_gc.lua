for i = 1, 20 do
    setmetatable({}, {__gc = function() while true do end end})
end
local mt = {__gc = function() end}
keep = setmetatable({}, mt)
mt.__gc = function() while true do pcall(function() while true do end end) end end
collectgarbage()
