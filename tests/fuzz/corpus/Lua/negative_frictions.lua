pcall(function() player.rotationFriction = -1 end)
pcall(function() player.movementFriction = -1e30 end)
pcall(function() floor.movementFriction = -0.5 end)
player.angularVelocity = 50
level:addTimerCallback(function() pcall(function() player.movementFriction = -1 end) return true end, 0.1)
