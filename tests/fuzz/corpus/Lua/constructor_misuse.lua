local v = Vec2r(1, 2)
local classes = {Vec2r, Vec3r, Vec4r, Object, Player, LevelTarget, Level, Counter, Sound, SoundInstance, CollisionBits}
for _, class in ipairs(classes) do
    for _, first in ipairs({{}, 5, "x", false, class, Vec3r, v, player, target, level, floor}) do
        pcall(function() return class.__init(first, 5, 6) end)
        pcall(function() return class.__init(first) end)
        pcall(function() return class.__init(first, v) end)
    end
    pcall(function() return class.__init(nil, 1, 2, 3, 4) end)
end
pcall(function() return v.__init(v, 7, 8) end)
pcall(function() return v:__init(7, 8) end)
pcall(function() return player.__init(player, 1, 2) end)
class 'Derived' (Vec2r)
function Derived:__init(x, y) Vec2r.__init(self, x, y) Vec2r.__init(self, y, x) end
pcall(Derived, 1, 2)
class 'Keeper' (Vec2r)
function Keeper:__init() kept = self  assert(false) end
pcall(Keeper)
pcall(Vec2r.__init, kept, 1, 2)
local derive = class 'Loop'
derive(Loop)
derive(Vec2r)
function Loop:__init() end
pcall(Vec2r.__init, Loop(), 1, 2)
Vec2r.__init = Vec3r.__init
pcall(Vec2r, 1, 2, 3)
print(tostring(Vec3r), player.id, v.x, pcall(super, 1))
