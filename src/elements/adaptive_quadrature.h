// Progressive integration with Patterson's nested rules of 1, 3, 7, 15, 31,
// 63, 127 and 255 points: each rule holds all points of the one before, so
// no integrand value is computed twice; stopped when two successive rules
// agree to a relative tolerance. The interval is not subdivided.
#pragma once

// Abscissas and weights of the nested rules on [-1, 1], in the order the
// integration consumes them.
extern const double P[381];

// n-component integral of f over [a, b]; work holds 131*n doubles. Returns
// the level of the last rule used (1 .. 7; 7 also when the 255-point rule
// did not meet the tolerance).
int adaptive_1D_integration(int n, void (*f)(double x, double *out, void *context), double a,
                            double b, double eps, double *result, double *work, void *context);
// n-component integral over the box lo..hi: fixed m_x by m_y Gauss-Legendre
// rule in x and y, progressive rules in z up to max_level (at most 7). The
// internal work area holds n*(4 + 2^max_level) doubles: n at most 3 with 7
// levels, at most 5 with 6 levels.
int gauss_2D_adaptive_1D_integration(int n, void (*f)(double *xyz, double *out), double *lo,
                                     double *hi, double eps, int max_level, int m_x, int m_y,
                                     double *result);
// n-component integral over the rectangle lo..hi with the nested rules in x
// and y at once, at most three levels (the 15 x 15 product rule); work holds
// 226*n doubles.
int adaptive_2D_integration(int n, void (*f)(double *xy, double *out), double *lo, double *hi,
                            double eps, double *result, double *work);
// The same over the box lo..hi with an m_z-point Gauss-Legendre rule in z;
// work holds 227*n doubles. Not reentrant (the z integral's context is
// file-scope).
int adaptive_3D_integration(int n, void (*f)(double *xyz, double *out), double *lo, double *hi,
                            double eps, int m_z, double *result, double *work);
// The z integral at the (x, y) of xyz of the integrand set up by
// adaptive_3D_integration; xyz[2] receives the z of each point.
void integralFunc(double *xyz, double *out);
