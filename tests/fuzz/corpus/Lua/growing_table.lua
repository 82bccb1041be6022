t = {}
level:addTimerCallback(function()
    for i = 1, 100000 do t[#t + 1] = {i} end
    return true
end, 0)
