#include "SimpleEmitter.h"

#include <cfloat>
#include <cmath>

#include "Particle.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"

namespace {

constexpr float fullTurn = 6.2831853f;

float nextUnit()
{
    return static_cast<float>(RandomGenerator::inst().nextReal());
}

// The value, plus a draw from [-spread, spread] when the spread passes.
template <class Test> float draw(const SimpleEmitterSettings::Spread<float>& range, Test drawWhen)
{
    return drawWhen(range.spread) ? range.value + randFloat(-range.spread, range.spread) : range.value;
}

bool positive(float spread)
{
    return spread > 0.0f;
}

bool nonZero(float spread)
{
    return spread != 0.0f;
}

// All four components draw, in the order R, G, B, A, as soon as any of them
// has a spread, so the sequence of draws does not depend on which.
Vec4f drawColor(const SimpleEmitterSettings::Spread<Vec4f>& range)
{
    if (range.spread.isZero()) return range.value;
    Vec4f color;
    for (int i = 0; i < 4; ++i)
        color[i] = range.value[i] + randFloat(-range.spread[i], range.spread[i]);
    return color;
}

} // namespace

SimpleEmitter::SimpleEmitter(ParticleSystem& system) : ParticleEmitter(system), lastPosition(FLT_MAX, FLT_MAX)
{
}

SimpleEmitter::~SimpleEmitter() = default;

void SimpleEmitter::setParticleDirection(const Vec2f& direction, float spread)
{
    const Vec2f d = direction.normalized();
    settings.particleDirection = {-std::atan2(d.y(), d.x()), spread};
}

std::uint32_t SimpleEmitter::doWork(std::uint32_t maxNumParticles)
{
    const float dt = getParticleSystem().getTickDurationInSeconds();
    const Vec2f position = getAbsPosition();
    const float angle = getAbsAngle();
    if (lastPosition.x() == FLT_MAX && lastPosition.y() == FLT_MAX) {
        lastPosition = position;
        lastAngle = angle;
    }
    const Vec2f velocity = (position - lastPosition) * (1.0f / dt);
    // The turn since the last emission, the short way round: an emitter
    // turning from just below pi to just above -pi has turned a little, not
    // almost once the other way.
    const float turn = std::remainder(angle - lastAngle, fullTurn);

    const bool haveStyles = !settings.particleStyles.empty();
    if (haveStyles) accumulator += getRate() * dt;

    std::uint32_t count = 0;
    while (haveStyles && accumulator >= 1.0f && count < maxNumParticles) {
        emitParticle(position, turn, velocity);
        ++count;
        accumulator -= 1.0f;
    }

    lastPosition = position;
    lastAngle = angle;
    return count;
}

void SimpleEmitter::emitParticle(const Vec2f& position, float turn, const Vec2f& emitterVelocity)
{
    const SimpleEmitterSettings& s = settings;
    Particle p;

    // Where on the path since the last emission this particle was born.
    const float t = nextUnit();
    p.timeToLive = draw(s.particleTimeToLive, positive);

    p.position = lastPosition + (position - lastPosition) * t;
    if (s.particlePositionRadius > 0.0f) {
        // A uniform distance, not a uniform point of the disc: the centre is
        // denser, as the effects were tuned with.
        const float r = nextUnit();
        p.position += randVec2fDir() * (r * s.particlePositionRadius);
    }

    const float pathAngle = lastAngle + turn * t;
    p.angle = pathAngle + draw(s.particleAngle, positive);

    const float direction = pathAngle + draw(s.particleDirection, positive);
    const float speed = draw(s.particleSpeed, positive);
    p.velocity = Vec2f(std::cos(direction), std::sin(direction)) * speed;
    if (s.useRelativeVelocity) p.velocity += emitterVelocity;

    p.angularVelocity = draw(s.particleAngularVelocity, positive);

    p.color = drawColor(s.particleStartColor);
    const Vec4f endColor = drawColor(s.particleEndColor);

    const float startSize = draw(s.particleStartSize, positive);
    const float endSize = draw(s.particleEndSize, positive);

    // A particle without a positive lifetime is advanced once and then goes;
    // it keeps its start looks instead of dividing by its lifetime.
    const float perSecond = p.timeToLive >= FLT_MIN ? 1.0f / p.timeToLive : 0.0f;
    p.colorDelta = (endColor - p.color) * perSecond;
    p.size = startSize;
    p.sizeDelta = (endSize - startSize) * perSecond;

    p.friction = draw(s.particleFriction, nonZero);
    p.gravityFactor = draw(s.particleGravity, nonZero);
    p.animFrame = draw(s.particleAnimFrame, nonZero);

    const std::size_t numStyles = s.particleStyles.size();
    const unsigned int style =
        numStyles > 1
            ? s.particleStyles[RandomGenerator::inst().nextInt(static_cast<std::uint32_t>(numStyles - 1))]
            : s.particleStyles[0];
    getParticleSystem().addParticle(style, p);
}
