// Angular integration of the field of a circular conductor of rectangular
// section near the field point, and the nested quadrature behind it.
#pragma once
#include "coils/field_param.h"

// Adds to sum the integral over theta in [theta1, theta2] (either direction;
// theta = 0 at most at one end) of the arc integrand for the section and point
// in param, relative tolerance 1e-6. Requires param->r > 0.
void arc_integration(double theta1, double theta2, field_param *param, field_sum *sum);

// The arc integrand at angle theta: the B values (c Jv, [s Jv,] X) when want_B,
// then the A values ([s Av,] c Av) when want_A; the bracketed values only when
// symmetric is 0. Returns the number of values written.
int arc_integrand_values(double theta, const field_param *p, int want_A, int want_B, int symmetric,
                         double *values);

// n-component integral of f over [lo, hi] by the nested Gauss-Patterson rules of
// 1, 3, 7, ..., 255 points (each reusing the points of the last): stops when
// every component of two successive estimates differs by at most tol times the
// newer one, or after the 255-point rule. f is never evaluated at lo or hi.
// work holds 131 n doubles (caller-owned, so the routine is reentrant). Returns
// the number of rules used.
int patterson_integration(int n, void (*f)(double x, double *values, void *data), double lo,
                          double hi, double tol, double *result, double *work, void *data);
