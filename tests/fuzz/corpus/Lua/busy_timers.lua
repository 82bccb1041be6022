local runs = 0
for i = 1, 20 do
    level:addTimerCallback(function()
        runs = runs + 1
        for j = 1, 1000000 do end
        return runs < 60
    end, 0)
end
runThread(function()
    while true do
        sleep(0)
        for j = 1, 100000 do end
    end
end)
