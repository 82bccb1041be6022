#pragma once

// The player's settings that a running level reads every tick and frame.
// The options dialog keeps and changes them; the world knows them only
// through this.
class GameSettings
{
public:
    virtual ~GameSettings() = default;

    // The share of particles that are spawned, 0 to 1.
    virtual float getParticleRate() const = 0;
    // Shadow passes of the level, 0 for none.
    virtual unsigned getShadowQuality() const = 0;
};
