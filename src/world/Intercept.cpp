#include "Intercept.h"

#include <cmath>

#include "Arithmetic.h"
#include "ValueRanges.h"

namespace {

// The meeting point and the launch velocity for a flight time t > 0. False
// when they do not come out finite, as for a t so small that the division
// overflows: nothing that is not a number may reach a body.
bool aimFor(double t, const Vec2d& muzzle, const Vec2d& shooterVelocity, const Vec2d& target,
            const Vec2d& targetVelocity, const Vec2d& g, Vec2f* outAimPoint, float* outTime,
            Vec2f* outLaunchVelocity)
{
    const Vec2d p = target + targetVelocity * t;
    const Vec2d u = (p - muzzle) * (1 / t) - shooterVelocity - g * (t / 2);
    const Vec2f aimPoint(p), launch(u);
    const float time = static_cast<float>(t);
    if (!ValueRanges::isFinite(aimPoint) || !ValueRanges::isFinite(launch) || !ValueRanges::isFinite(time))
        return false;
    if (outAimPoint) *outAimPoint = aimPoint;
    if (outTime) *outTime = time;
    if (outLaunchVelocity) *outLaunchVelocity = launch;
    return true;
}

} // namespace

bool solveLinearIntercept(const Vec2f& muzzle, const Vec2f& shooterVelocity, const Vec2f& targetPosition,
                          const Vec2f& targetVelocity, float projectileSpeed, Vec2f* outAimPoint,
                          float* outTime, Vec2f* outLaunchVelocity)
{
    const Vec2d s(muzzle), vs(shooterVelocity), target(targetPosition), vt(targetVelocity);
    const Vec2d r = target - s, w = vt - vs;
    const double speed = projectileSpeed;
    const double a = w.lengthSq() - speed * speed;
    const double b = 2 * r.dot(w);
    const double c = r.lengthSq();

    // The smaller root above 0. A target at the muzzle (t = 0) gives no
    // launch direction, so 0 itself never counts.
    double t;
    if (a == 0) {
        // The projectile is exactly as fast as the target moves relative to
        // the shooter: what is left is b t + c = 0.
        if (!(b < 0)) return false;
        t = -c / b;
    } else {
        const double d = b * b - 4 * a * c;
        if (d < 0) return false;
        // q / a and c / q are the two roots, without the cancellation of the
        // textbook form.
        const double q = -0.5 * (b + std::copysign(std::sqrt(d), b));
        const double t1 = q / a;
        const double t2 = q != 0 ? c / q : t1;
        const double lo = std::fmin(t1, t2), hi = std::fmax(t1, t2);
        t = lo > 0 ? lo : hi;
    }
    if (!(t > 0)) return false;
    return aimFor(t, s, vs, target, vt, Vec2d(0.0, 0.0), outAimPoint, outTime, outLaunchVelocity);
}

bool solveIntercept(const Vec2f& muzzle, const Vec2f& shooterVelocity, const Vec2f& targetPosition,
                    const Vec2f& targetVelocity, float projectileSpeed, const Vec2f& acceleration,
                    float* outTime, Vec2f* outLaunchVelocity)
{
    if (acceleration.isZero())
        return solveLinearIntercept(muzzle, shooterVelocity, targetPosition, targetVelocity, projectileSpeed,
                                    nullptr, outTime, outLaunchVelocity);

    const Vec2d s(muzzle), vs(shooterVelocity), target(targetPosition), vt(targetVelocity), g(acceleration);
    const Vec2d r = target - s, w = vt - vs;
    const double speed = projectileSpeed;

    // |R + W t - g t^2 / 2|^2 = s^2 t^2, expanded by powers of t.
    double roots[4];
    const int count = solveQuartic(g.lengthSq() / 4, -g.dot(w), w.lengthSq() - g.dot(r) - speed * speed,
                                   2 * r.dot(w), r.lengthSq(), roots);
    double best = 0;
    for (int i = 0; i < count; ++i)
        if (roots[i] > 0 && (best == 0 || roots[i] < best)) best = roots[i];
    if (best == 0) return false;
    return aimFor(best, s, vs, target, vt, g, nullptr, outTime, outLaunchVelocity);
}
