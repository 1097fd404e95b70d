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
