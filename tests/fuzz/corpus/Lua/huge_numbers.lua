local values = {1e9, 1e12, 1e20, 1e30, 1e38, -1e30, 1e-300, 0/0}
for _, v in ipairs(values) do
    pcall(function() level.gravity = Vec2r(0, v) end)
    pcall(function() player.position = Vec2r(v, -v) end)
    pcall(function() player.velocity = Vec2r(v, v) end)
    pcall(function() player.angularVelocity = v end)
    pcall(function() player.mass = v end)
    pcall(function() floor.angle = v end)
    pcall(function() player:setupWeapon(1, Vec2r(v, 0)) end)
end
sleep(0.5)
player.velocity = Vec2r(0, -100)
