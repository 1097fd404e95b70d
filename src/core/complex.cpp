/*
 * Does complex arithmetic on pairs of doubles. Division and inversion use the conjugate over the
 * squared modulus: 1 / (3 + 4i) has d = 25 and gives 0.12 - 0.16i.
 */
#include "core/complex.h"

COMPLEX complex_mult(COMPLEX a, COMPLEX b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

COMPLEX complex_div(COMPLEX a, COMPLEX b) {
  double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

void COMPLEX_scale(COMPLEX *z, double s) {
  z->re *= s;
  z->im *= s;
}

void COMPLEX_copy(const COMPLEX *source, COMPLEX *destination) { *destination = *source; }

void COMPLEX_inv(COMPLEX z, COMPLEX *out) {
  double d = z.re * z.re + z.im * z.im;
  out->re = z.re / d;
  out->im = -z.im / d;
}
