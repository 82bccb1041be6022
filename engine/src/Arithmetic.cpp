#include "Arithmetic.h"

#include <cmath>

unsigned int nextPow2(unsigned int x)
{
    // Set every bit below the highest one; one more is the next power.
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

// The closed-form solvers follow Jochen Schwarze, "Cubic and Quartic Roots",
// in Graphics Gems, ed. Andrew S. Glassner, Academic Press 1990, p. 404:
// Ferrari's reduction of the quartic to a resolvent cubic, Cardano's formula
// for the cubic, and one zero tolerance for every discriminant. Coefficients
// come lowest degree first: c[0] + c[1] x + c[2] x^2 + ...
namespace {

constexpr double epsilon = 1e-9;
constexpr double pi = 3.14159265358979323846;

bool isZero(double x)
{
    return x > -epsilon && x < epsilon;
}

double cubeRoot(double x)
{
    if (x > 0) return std::pow(x, 1.0 / 3.0);
    if (x < 0) return -std::pow(-x, 1.0 / 3.0);
    return 0;
}

int solveQuadric(const double c[3], double s[2])
{
    const double p = c[1] / (2 * c[2]);
    const double q = c[0] / c[2];
    const double discriminant = p * p - q;
    if (isZero(discriminant)) {
        s[0] = -p;
        return 1;
    }
    if (discriminant < 0) return 0;
    const double root = std::sqrt(discriminant);
    s[0] = root - p;
    s[1] = -root - p;
    return 2;
}

int solveCubic(const double c[4], double s[3])
{
    // Normal form x^3 + A x^2 + B x + C = 0, then x = y - A/3 removes the
    // square term: y^3 + 3p y + 2q = 0.
    const double A = c[2] / c[3];
    const double B = c[1] / c[3];
    const double C = c[0] / c[3];
    const double squareA = A * A;
    const double p = 1.0 / 3 * (-1.0 / 3 * squareA + B);
    const double q = 1.0 / 2 * (2.0 / 27 * A * squareA - 1.0 / 3 * A * B + C);
    const double cubeP = p * p * p;
    const double discriminant = q * q + cubeP;

    int count;
    if (isZero(discriminant)) {
        if (isZero(q)) {
            s[0] = 0;
            count = 1;
        } else {
            const double u = cubeRoot(-q);
            s[0] = 2 * u;
            s[1] = -u;
            count = 2;
        }
    } else if (discriminant < 0) {
        // Three real roots, found through the trigonometric form.
        const double phi = 1.0 / 3 * std::acos(-q / std::sqrt(-cubeP));
        const double t = 2 * std::sqrt(-p);
        s[0] = t * std::cos(phi);
        s[1] = -t * std::cos(phi + pi / 3);
        s[2] = -t * std::cos(phi - pi / 3);
        count = 3;
    } else {
        const double root = std::sqrt(discriminant);
        s[0] = cubeRoot(root - q) - cubeRoot(root + q);
        count = 1;
    }

    const double shift = 1.0 / 3 * A;
    for (int i = 0; i < count; ++i)
        s[i] -= shift;
    return count;
}

int solveQuarticNormal(const double c[5], double s[4])
{
    // Normal form x^4 + A x^3 + B x^2 + C x + D = 0, then x = y - A/4:
    // y^4 + p y^2 + q y + r = 0.
    const double A = c[3] / c[4];
    const double B = c[2] / c[4];
    const double C = c[1] / c[4];
    const double D = c[0] / c[4];
    const double squareA = A * A;
    const double p = -3.0 / 8 * squareA + B;
    const double q = 1.0 / 8 * squareA * A - 1.0 / 2 * A * B + C;
    const double r = -3.0 / 256 * squareA * squareA + 1.0 / 16 * squareA * B - 1.0 / 4 * A * C + D;

    int count;
    if (isZero(r)) {
        // No absolute term: y (y^3 + p y + q) = 0.
        const double cubic[4] = {q, p, 0, 1};
        count = solveCubic(cubic, s);
        s[count++] = 0;
    } else {
        // One root z of the resolvent cubic splits the quartic into two
        // quadrics.
        const double resolvent[4] = {1.0 / 2 * r * p - 1.0 / 8 * q * q, -r, -1.0 / 2 * p, 1};
        solveCubic(resolvent, s);
        const double z = s[0];

        double u = z * z - r;
        double v = 2 * z - p;
        if (isZero(u))
            u = 0;
        else if (u > 0)
            u = std::sqrt(u);
        else
            return 0;
        if (isZero(v))
            v = 0;
        else if (v > 0)
            v = std::sqrt(v);
        else
            return 0;

        const double first[3] = {z - u, q < 0 ? -v : v, 1};
        count = solveQuadric(first, s);
        const double second[3] = {z + u, q < 0 ? v : -v, 1};
        count += solveQuadric(second, s + count);
    }

    const double shift = 1.0 / 4 * A;
    for (int i = 0; i < count; ++i)
        s[i] -= shift;
    return count;
}

// The same equation one degree lower whenever its leading coefficient
// vanishes, down to the linear one; the normalisations above would divide
// by that zero and report NaN roots.
int solvePolynomial(const double c[5], int degree, double s[4])
{
    while (degree > 0 && c[degree] == 0)
        --degree;
    switch (degree) {
    case 4:
        return solveQuarticNormal(c, s);
    case 3:
        return solveCubic(c, s);
    case 2:
        return solveQuadric(c, s);
    case 1:
        s[0] = -c[0] / c[1];
        return 1;
    default:
        return 0; // a constant: no root, or every number when it is 0
    }
}

} // namespace

int solveQuartic(double a, double b, double c, double d, double e, double* roots)
{
    const double coefficients[5] = {e, d, c, b, a};
    double found[4];
    const int count = solvePolynomial(coefficients, 4, found);

    int finite = 0;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(found[i])) roots[finite++] = found[i];
    return finite;
}
