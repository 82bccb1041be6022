#pragma once

// The smallest power of two strictly greater than x (4 gives 8, 5 gives 8).
// 0 gives 1; from 2^31 on there is no such 32-bit value and the result is 0.
unsigned int nextPow2(unsigned int x);

// The real solutions of a x^4 + b x^3 + c x^2 + d x + e = 0, by Ferrari's
// reduction to a resolvent cubic solved with Cardano's formula. Writes them
// to roots, which must have room for four values, and returns their number
// (0 to 4). Repeated roots may appear more than once, unsorted. With a = 0
// the equation of the next lower degree is solved; a root that rounding has
// turned into NaN or infinity is never reported.
int solveQuartic(double a, double b, double c, double d, double e, double* roots);
