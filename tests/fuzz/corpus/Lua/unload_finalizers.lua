-- Finalizers left for the level's unload, each calling what would add to
-- the level or reach into it while it is torn down.
level.cameraTarget = player
saved = player
clock = level:createCounter(1, 1, 60, function() end)
keep = {
    setmetatable({}, {__gc = function() level:addTimerCallback(function() return true end, 0) end}),
    setmetatable({}, {__gc = function() level:createCounter(1, 1, 5, function() end) end}),
    setmetatable({}, {__gc = function() print(level.cameraTarget, level:getObject('player')) end}),
    setmetatable({}, {__gc = function() for o in level.objects do print(o.id) end end}),
    setmetatable({}, {__gc = function() level.gravity = Vec2r(0, level.gravity.y + 1) end}),
    setmetatable({}, {__gc = function() pcall(function() saved.onCollision = print end) end}),
    setmetatable({}, {__gc = function() pcall(function() saved:explode(10, 0, 1, false, 0) end) end}),
    setmetatable({}, {__gc = function() pcall(function() clock.onElapsed = print end) end}),
    setmetatable({}, {__gc = function() level:addText('late', Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 5) end}),
    setmetatable({}, {__gc = function() level:addSMS('from', 'late') playSound('data\\beep.ogg') end}),
    setmetatable({}, {__gc = function()
        setmetatable({}, {__gc = function() level:addTimerCallback(print, 0) end})
    end}),
}
