-- Finalizers that are C functions calling back into the script, and one
-- put into the metatable after setmetatable.
local call = {__gc = pcall, __call = function() while true do end end}
local text = {__gc = tostring, __tostring = function() while true do end end}
local mt = {__gc = function() end}
keep = {setmetatable({}, call), setmetatable({}, text), setmetatable({}, mt)}
mt.__gc = function() while true do end end
local proxy = newproxy(true)
getmetatable(proxy).__gc = function() while true do end end
keepProxy = proxy
level:addTimerCallback(function()
    setmetatable({}, call)  setmetatable({}, text)  setmetatable({}, mt)  newproxy(proxy)
    collectgarbage()
    return true
end, 0)
local wrapped = coroutine.wrap(function() while true do end end)
keepWrapped = setmetatable({}, {__gc = wrapped})
setmetatable({}, {__gc = coroutine.wrap(function() while true do end end)})
setmetatable({}, {__gc = function(t) table.sort({3, 2, 1, 5, 4}, function(a, b) while true do end end) end})
setmetatable({}, {__gc = function(t) string.gsub('abc', '%w', function() while true do end end) end})
collectgarbage()
