#pragma once

// Health with a maximum and an invincibility switch, for the level objects
// that can be hurt. Nothing happens here when the health reaches 0: each kind
// looks at its health in its own update and decides.
class Damagable
{
public:
    Damagable() = default;
    virtual ~Damagable() = default;

    float getHealth() const { return health; }
    float getMaxHealth() const { return maxHealth; }
    bool isInvincible() const { return invincible; }
    void setInvincible(bool on) { invincible = on; }

    // Clamped to [lower bound, maximum]; the lower bound is 0, or the current
    // health while invincible, so an invincible object can heal but not lose.
    void setHealth(float h);
    // Damage is a negative amount; minus the largest float kills at once.
    void addHealth(float amount);
    // Never below 0; NaN is refused and the maximum stays. The health follows
    // a lowered maximum even while invincible.
    void setMaxHealth(float m);

private:
    float health = 100;
    float maxHealth = 100;
    bool invincible = false;
};
