runThread(function()
    player.onCollision = function(self, other) print(other) end
    sleep(0.05)
end)
collectgarbage()
