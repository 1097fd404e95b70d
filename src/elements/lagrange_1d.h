#pragma once
// The quadratic Lagrange polynomials on [-1, 1] of the serendipity and
// Lagrange families, as templates: with double they give values, with Dual
// exact derivatives.

template <class T> inline T fm(T x) { return x * (x - 1.0) / 2.0; }  // 1 at -1
template <class T> inline T fz(T x) { return 1.0 - x * x; }          // 1 at 0
template <class T> inline T fp(T x) { return x * (x + 1.0) / 2.0; }  // 1 at +1
// fm, fz or fp as node is -1, 0 or +1.
template <class T> inline T lagrange(T x, int node) {
  return node < 0 ? fm(x) : (node == 0 ? fz(x) : fp(x));
}
