// Forward-mode derivatives for the element routines: a value with its K
// partial derivatives. Formulas written once as templates give the functions
// (with double) and their exact derivatives (with Dual<K>).
#pragma once

#define QV_DUAL_INLINE inline __attribute__((always_inline))

// An aggregate, which the brace initialisation below depends on; d[k] is the derivative with
// respect to independent variable k.
template <int K> struct Dual {
  double v;
  double d[K];
};

// Seeds variable k, which must lie in 0 .. K - 1: its derivative with respect to itself is 1, the
// others are 0.
template <int K> QV_DUAL_INLINE Dual<K> dual_variable(double value, int k) {
  Dual<K> r{value, {}};
  r.d[k] = 1.0;
  return r;
}
template <int K> QV_DUAL_INLINE Dual<K> dual_constant(double value) { return Dual<K>{value, {}}; }

// Operands come by value, so a serves as the result without changing the caller's object.
template <int K> QV_DUAL_INLINE Dual<K> operator+(Dual<K> a, Dual<K> b) {
  for (int k = 0; k < K; k++) a.d[k] += b.d[k];
  a.v += b.v;
  return a;
}
template <int K> QV_DUAL_INLINE Dual<K> operator-(Dual<K> a, Dual<K> b) {
  for (int k = 0; k < K; k++) a.d[k] -= b.d[k];
  a.v -= b.v;
  return a;
}
template <int K> QV_DUAL_INLINE Dual<K> operator-(Dual<K> a) {
  for (int k = 0; k < K; k++) a.d[k] = -a.d[k];
  a.v = -a.v;
  return a;
}
template <int K> QV_DUAL_INLINE Dual<K> operator*(Dual<K> a, Dual<K> b) {
  Dual<K> r;
  r.v = a.v * b.v;
  // Product rule. For x = 3 and y = 2 as variables 0 and 1, x * y has value 6 and derivatives 2
  // and 3.
  for (int k = 0; k < K; k++) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
template <int K> QV_DUAL_INLINE Dual<K> operator+(Dual<K> a, double b) { a.v += b; return a; }
template <int K> QV_DUAL_INLINE Dual<K> operator+(double b, Dual<K> a) { a.v += b; return a; }
template <int K> QV_DUAL_INLINE Dual<K> operator-(Dual<K> a, double b) { a.v -= b; return a; }
// Negation comes first so that the derivatives change sign too: 5 - x at x = 3 gives 2 with
// derivative -1.
template <int K> QV_DUAL_INLINE Dual<K> operator-(double b, Dual<K> a) { a = -a; a.v += b; return a; }
template <int K> QV_DUAL_INLINE Dual<K> operator*(Dual<K> a, double b) {
  a.v *= b;
  for (int k = 0; k < K; k++) a.d[k] *= b;
  return a;
}
template <int K> QV_DUAL_INLINE Dual<K> operator*(double b, Dual<K> a) { return a * b; }
template <int K> QV_DUAL_INLINE Dual<K> operator/(Dual<K> a, double b) { return a * (1.0 / b); }
