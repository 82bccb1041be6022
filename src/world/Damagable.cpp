#include "Damagable.h"

#include <algorithm>

void Damagable::setHealth(float h)
{
    // A script may hand over 0/0; a NaN health would never compare as dead.
    if (h != h) return;
    const float lower = invincible ? health : 0.0f;
    health = h < lower ? lower : std::min(h, maxHealth);
}

void Damagable::addHealth(float amount)
{
    setHealth(health + amount);
}

void Damagable::setMaxHealth(float m)
{
    // A NaN maximum would bound nothing: min(h, NaN) lets any health through.
    if (m != m) return;
    maxHealth = std::max(m, 0.0f);
    setHealth(health);
}
