// Complex numbers of the AC analysis: a pair of doubles.
#pragma once

struct COMPLEX {
  double re;
  double im;
};

COMPLEX complex_mult(COMPLEX a, COMPLEX b);
// a / b; b = 0 gives non-finite parts.
COMPLEX complex_div(COMPLEX a, COMPLEX b);
// *z = s z.
void COMPLEX_scale(COMPLEX *z, double s);
void COMPLEX_copy(const COMPLEX *source, COMPLEX *destination);
// *out = 1 / z; z = 0 gives non-finite parts.
void COMPLEX_inv(COMPLEX z, COMPLEX *out);
