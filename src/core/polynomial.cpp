/*
 * Allocates polynomials and evaluates them and their derivatives by Horner's scheme, from the
 * highest coefficient down.
 */
#include "core/polynomial.h"

#include "core/allocate.h"

_POLYNOMINAL *create_polynominal(unsigned degree) {
  auto *p = static_cast<_POLYNOMINAL *>(CALLOC(1, sizeof(_POLYNOMINAL), "POLYNOMINAL"));
  p->n = static_cast<int>(degree);
  p->c = real_allocate(static_cast<unsigned long>(degree) + 1, "POLYNOMINAL->c");
  return p;
}

double polynominal_get_value(const _POLYNOMINAL *p, double x) {
  double value = 0.0;
  for (int k = p->n; k >= 0; --k) value = value * x + p->c[k];
  return value;
}

double polymominal_get_derivative(const _POLYNOMINAL *p, double x) {
  double value = 0.0;
  // Stops at k = 1, as the constant has no slope. For 1 + 2x + 3x^2 at 2: 6, then 6*2 + 2 = 14.
  for (int k = p->n; k >= 1; --k) value = value * x + k * p->c[k];
  return value;
}
