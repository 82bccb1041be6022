local v = Vec2r(1, 2)
for _, other in ipairs({1, "Spieler: ", false, {}}) do
    pcall(function() return other .. player end)
    pcall(function() return other + level end)
    pcall(function() return other * v end)
    pcall(function() return other < v end)
    pcall(function() return v <= other end)
    pcall(function() return player - other end)
end
print(pcall(function() return "Spieler: " .. player end))
print(pcall(function() return nil / v end))
print(pcall(function() return -level end))
