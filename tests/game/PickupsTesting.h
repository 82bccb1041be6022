#pragma once

// Headless levels from tests/fixtures/levels/pickups, ticks of 10 ms.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "CollisionBits.h"
#include "GameObject.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"

namespace pickups {

class PickupTest : public test::LevelTest
{
protected:
    void loadFixture(const std::string& fixture, bool headless = true)
    {
        namespace fs = std::filesystem;
        RandomGenerator::inst().seed(11);
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/pickups/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        load(fixture, headless);
        ASSERT_TRUE(level->isPlayable()) << fixture;
    }

    template <class T> T* object(const std::string& id) const
    {
        return dynamic_cast<T*>(level->getObject(id));
    }

    // Ticks until the object is dead or gone, at most limit ticks; whether it
    // went.
    bool tickUntilGone(const GameObject* object, int limit)
    {
        ObjectRef<GameObject> ref(object);
        for (int i = 0; i < limit; ++i) {
            if (!ref || ref.get()->isDead()) return true;
            tick();
        }
        return !ref || ref.get()->isDead();
    }

    // The particle emitters riding on an object.
    std::vector<SimpleEmitter*> emittersOf(const GameObject& object) const
    {
        std::vector<SimpleEmitter*> found;
        for (Placeable* child : object.getChildren())
            if (auto* emitter = dynamic_cast<SimpleEmitter*>(child)) found.push_back(emitter);
        return found;
    }
};

// A dynamic ball that claims to be the player's ship without being one: a
// script may register anything under the id "player".
class Impostor : public GameObject
{
public:
    Impostor(Level* level, const std::string& id, const Vec2f& position)
        : GameObject(level, nullptr, true, id)
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Player, CollisionBits::All);
        setMaterial("Player");
        setGravityInfluence(false);
        addSphere(Vec2f(0.0f, 0.0f), 1);
        setMass(1);
    }
    const char* getType() const override { return "Player"; }
};

} // namespace pickups
