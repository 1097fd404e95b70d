// Polynomials c[0] + c[1] x + ... + c[n] x^n with value and derivative.
#pragma once

struct _POLYNOMINAL {
  int n;      // degree
  double *c;  // n + 1 coefficients, c[k] multiplies x^k
};

// A polynomial of the degree with zero coefficients; release c and the
// record with FREE.
_POLYNOMINAL *create_polynominal(unsigned degree);
double polynominal_get_value(const _POLYNOMINAL *p, double x);
// The derivative at x; 0 for degree 0.
double polymominal_get_derivative(const _POLYNOMINAL *p, double x);
