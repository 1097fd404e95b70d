/*
 * Evaluates edge-based vector shape functions and their curls for hexahedra, prisms, tetrahedra,
 * pyramids, quadrilaterals and triangles. A volume routine forms local factors or components, then
 * combines them with the rows of xj for values or with the rows of cross_product(xj) for curls.
 * Curls come either from the same template run on Dual arguments or from a hand-written closed
 * form, and a closed form has to be changed together with the functions it belongs to. The index
 * tables fix order and sign for values and curls alike. No state is kept between calls.
 */
#include "elements/edge_functions.h"

#include "elements/dual.h"
#include "elements/lagrange_1d.h"

// Every volume family is written once as a template giving the local
// covariant components e[i][a] of edge function i (E_i = sum_a e[i][a] grad u_a).
// With double they give the functions; with Dual they give the local
// derivatives from which the curls follow:
//   curl E_i = (de_w/dv - de_v/dw) gv x gw + (de_u/dw - de_w/du) gw x gu
//            + (de_v/du - de_u/dv) gu x gv.

namespace {

template <class T> inline void set3(T *e, T a, T b, T c) {
  e[0] = a;
  e[1] = b;
  e[2] = c;
}

// Transverse coordinates of each hexahedral direction, cyclic.
const int transverse[3][2] = {{1, 2}, {2, 0}, {0, 1}};
// Lines of a direction group at the element edges, values of (b, c).
const int group_line[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// Function 4a + l runs along coordinate a on the edge given by group_line[l]. There both brackets
// are 2, so the factor is 4/8 = 0.5 and its integral over the local edge length 2 is 1. On the
// other three parallel edges at least one bracket is zero and the function vanishes.
template <class T> void LH_edges(T u, T v, T w, T (*e)[3]) {
  const T x[3] = {u, v, w};
  for (int a = 0; a < 3; a++) {
    const T b = x[transverse[a][0]], c = x[transverse[a][1]];
    for (int l = 0; l < 4; l++) {
      T *r = e[4 * a + l];
      r[0] = r[1] = r[2] = 0.0 * u;
      r[a] = (1.0 + b * group_line[l][0]) * (1.0 + c * group_line[l][1]) / 8.0;
    }
  }
}

// Scalar factors of the 36 functions of the serendipity hexahedron: group a
// holds four first halves, four second halves and four face segments.
template <class T> void QH_factors(T u, T v, T w, T *S) {
  const T x[3] = {u, v, w};
  for (int a = 0; a < 3; a++) {
    const T A = x[a], b = x[transverse[a][0]], c = x[transverse[a][1]];
    T *g = S + 12 * a;
    for (int l = 0; l < 4; l++) {
      const double be = group_line[l][0], ce = group_line[l][1];
      const T f = (1.0 + b * be) * (1.0 + c * ce) / 8.0;
      const T t = b * be + c * ce - 1.0;
      // On the function's own edge f = 0.5 and t = 1, so this is (1 - 2A)/2, with integral 1 over
      // A from -1 to 0 and integral 0 from 0 to 1. The + 2A variant swaps the two halves.
      g[l] = f * (t - 2.0 * A);
      g[4 + l] = f * (t + 2.0 * A);
    }
    // The face segments lie on the faces c = -1, b = 1, c = 1, b = -1, in this order. At c = -1, b
    // = 0 the value of g[8] is 2/4 = 0.5, again integral 1 over length 2, and it falls to zero at
    // b = -1 and b = 1. rotation_func_of_QH relies on this slot order.
    g[8] = (1.0 - c) * (1.0 - b * b) / 4.0;
    g[9] = (1.0 + b) * (1.0 - c * c) / 4.0;
    g[10] = (1.0 + c) * (1.0 - b * b) / 4.0;
    g[11] = (1.0 - b) * (1.0 - c * c) / 4.0;
  }
}

// Half-edges of the 27-node lattice: direction, half (0 from -1 to 0, 1 from
// 0 to +1) and the lattice coordinates of the first node.
struct _HALF_EDGE {
  // half picks 0.5 - x or 0.5 + x along direction a. The node entries are -1, 0 or 1, and
  // QH2_factors adds 1 to the transverse ones to get an index into its table of one-dimensional
  // values.
  int a, half;
  int node[3];
};
// The rows must stay in three blocks of 18 for directions 0, 1 and 2: hexa_edges and hexa_curls
// take the direction from i / 18, not from the table, so a row moved to another block would be
// paired with the wrong gradient.
const _HALF_EDGE qh2_edges[54] = {
    {0, 0, {-1, -1, -1}}, {0, 0, {-1, 1, -1}}, {0, 0, {-1, 1, 1}}, {0, 0, {-1, -1, 1}},
    {0, 1, {0, -1, -1}},  {0, 1, {0, 1, -1}},  {0, 1, {0, 1, 1}},  {0, 1, {0, -1, 1}},
    {0, 0, {-1, 0, -1}},  {0, 0, {-1, 1, 0}},  {0, 0, {-1, 0, 1}},  {0, 0, {-1, -1, 0}},
    {0, 1, {0, 0, -1}},   {0, 1, {0, 1, 0}},   {0, 1, {0, 0, 1}},   {0, 1, {0, -1, 0}},
    {0, 0, {-1, 0, 0}},   {0, 1, {0, 0, 0}},   {1, 0, {-1, -1, -1}}, {1, 0, {-1, -1, 1}},
    {1, 0, {1, -1, 1}},   {1, 0, {1, -1, -1}}, {1, 1, {-1, 0, -1}},  {1, 1, {-1, 0, 1}},
    {1, 1, {1, 0, 1}},    {1, 1, {1, 0, -1}},  {1, 0, {-1, -1, 0}},  {1, 0, {0, -1, 1}},
    {1, 0, {1, -1, 0}},   {1, 0, {0, -1, -1}}, {1, 1, {-1, 0, 0}},   {1, 1, {0, 0, 1}},
    {1, 1, {1, 0, 0}},    {1, 1, {0, 0, -1}},  {1, 0, {0, -1, 0}},   {1, 1, {0, 0, 0}},
    {2, 0, {-1, -1, -1}}, {2, 0, {1, -1, -1}}, {2, 0, {1, 1, -1}},   {2, 0, {-1, 1, -1}},
    {2, 1, {-1, -1, 0}},  {2, 1, {1, -1, 0}},  {2, 1, {1, 1, 0}},    {2, 1, {-1, 1, 0}},
    {2, 0, {0, -1, -1}},  {2, 0, {1, 0, -1}},  {2, 0, {0, 1, -1}},   {2, 0, {-1, 0, -1}},
    {2, 1, {0, -1, 0}},   {2, 1, {1, 0, 0}},   {2, 1, {0, 1, 0}},    {2, 1, {-1, 0, 0}},
    {2, 0, {0, 0, -1}},   {2, 1, {0, 0, 0}}};

// Whitney form W(i, j) = L_i grad L_j - L_j grad L_i in covariant components.
template <class T> inline void whitney(const T *L, const double (*gL)[3], int i, int j, T *out) {
  // Swapping i and j flips the sign, so the order of a pair in the tables is the direction of the
  // function. Along the edge from i to j L_i + L_j = 1, the tangential part reduces to dL_j, and
  // the integral is 1.
  for (int k = 0; k < 3; k++) out[k] = L[i] * gL[j][k] - L[j] * gL[i][k];
}

// Row 0 belongs to L_0 = 1 - u - v - w. The rows add to zero because the four coordinates add to
// 1.
const double grad_L_tetra[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// The third column is zero since the triangle coordinates do not depend on w; whitney therefore
// leaves the w component of the prism's triangle edges at zero.
const double grad_L_triangle[3][3] = {{-1, -1, 0}, {1, 0, 0}, {0, 1, 0}};

// The order is three edges of the triangle at w = -1, the same three at w = 1, then the three
// edges along w. lo and hi are 1 on their own triangle and 0 on the other. An edge along w carries
// L_i / 2, which at vertex i integrates to 1 over w from -1 to 1.
template <class T> void LP_edges(T u, T v, T w, T (*e)[3]) {
  const T L[3] = {1.0 - u - v, u, v};
  const T lo = (1.0 - w) / 2.0, hi = (1.0 + w) / 2.0;
  for (int i = 0; i < 3; i++) {
    T W[3];
    whitney(L, grad_L_triangle, i, (i + 1) % 3, W);
    for (int k = 0; k < 3; k++) {
      e[i][k] = W[k] * lo;
      e[3 + i][k] = W[k] * hi;
    }
    set3(e[6 + i], 0.0 * u, 0.0 * u, L[i] / 2.0);
  }
}

// These vertices are 0-based, unlike the two tables that follow, so readers of this one subtract
// nothing. The last pair is {3, 1}, not {1, 3}: turning a pair round changes the sign of that
// function and of its curl.
const int tetra_edge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
// Face segments from mid(k, i) to mid(k, j): (k, i, j), 1-based vertices.
const int tetra_segment[12][3] = {{2, 1, 3}, {1, 3, 2}, {3, 2, 1}, {3, 1, 4}, {1, 4, 3}, {4, 3, 1},
                                  {4, 1, 2}, {1, 2, 4}, {2, 4, 1}, {4, 2, 3}, {2, 3, 4}, {3, 4, 2}};
// Half-edges from vertex i towards mid(i, j): (i, j), 1-based.
const int tetra_half[12][2] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {1, 4}, {4, 1},
                               {2, 3}, {3, 2}, {3, 4}, {4, 3}, {4, 2}, {2, 4}};

template <class T> inline void tetra_L(T u, T v, T w, T *L) {
  L[0] = 1.0 - u - v - w;
  L[1] = u;
  L[2] = v;
  L[3] = w;
}

template <class T> void L_tetra_edges(T u, T v, T w, T (*e)[3]) {
  T L[4];
  tetra_L(u, v, w, L);
  for (int i = 0; i < 6; i++) whitney(L, grad_L_tetra, tetra_edge[i][0], tetra_edge[i][1], e[i]);
}

// Fills 12 rows of e, three for each face. The three functions of a face add to zero, for the
// first face L_2 W(1, 3) + L_1 W(3, 2) + L_3 W(2, 1) = 0 in 1-based vertices, so they are not
// linearly independent.
template <class T> void tetra_segments(const T *L, T (*e)[3]) {
  for (int n = 0; n < 12; n++) {
    const int k = tetra_segment[n][0] - 1, i = tetra_segment[n][1] - 1, j = tetra_segment[n][2] - 1;
    whitney(L, grad_L_tetra, i, j, e[n]);
    for (int c = 0; c < 3; c++) e[n][c] = 4.0 * L[k] * e[n][c];
  }
}

template <class T> void Q_tetra_edges(T u, T v, T w, T (*e)[3]) {
  T L[4];
  tetra_L(u, v, w, L);
  for (int n = 0; n < 6; n++) {
    const int i = tetra_edge[n][0], j = tetra_edge[n][1];
    whitney(L, grad_L_tetra, i, j, e[n]);
    // f is 1 along the edge i-j itself, where L_i + L_j = 1, so the function keeps the tangential
    // value of W(i, j) there. On the opposite edge both coordinates are zero and W vanishes with
    // them.
    const T f = 2.0 * (L[i] + L[j]) - 1.0;
    for (int c = 0; c < 3; c++) e[n][c] = f * e[n][c];
  }
  // The face functions start at row 6, after the edge functions. rotation_func_of_Q_tetra uses the
  // same offset.
  tetra_segments(L, e + 6);
}

template <class T> void Q2_tetra(T u, T v, T w, T (*e)[3]) {
  T L[4];
  tetra_L(u, v, w, L);
  for (int n = 0; n < 12; n++) {
    const int i = tetra_half[n][0] - 1, j = tetra_half[n][1] - 1;
    whitney(L, grad_L_tetra, i, j, e[n]);
    // With x running from 0 at i to 1 at j, L_i = 1 - x and f = 3 - 4x. Its integral is 1.5 - 0.5
    // = 1 up to the midpoint and 1.5 - 1.5 = 0 beyond it, so the function belongs to the half-edge
    // at vertex i.
    const T f = 4.0 * L[i] - 1.0;
    for (int c = 0; c < 3; c++) e[n][c] = f * e[n][c];
  }
  tetra_segments(L, e + 12);
}

inline void global_from_covariant(int n, const double (*e)[3], const double *xj, double (*E)[3]) {
  for (int i = 0; i < n; i++)
    for (int r = 0; r < 3; r++) E[i][r] = e[i][0] * xj[r] + e[i][1] * xj[3 + r] + e[i][2] * xj[6 + r];
}

// Local curl components c (coefficients of gv x gw, gw x gu, gu x gv) to global.
inline void global_from_local_curl(int n, const double (*c)[3], const double *xj, double (*R)[3]) {
  // The rows of x are gv x gw, gw x gu and gu x gv, matching the order of the components in c.
  // They depend on xj alone, so one evaluation serves the n functions.
  double x[9];
  cross_product(xj, x);
  for (int i = 0; i < n; i++)
    for (int r = 0; r < 3; r++) R[i][r] = c[i][0] * x[r] + c[i][1] * x[3 + r] + c[i][2] * x[6 + r];
}

// NE must equal the number of rows F writes: it sizes the local buffer and sets how many rows are
// passed on to E.
template <int NE, void (*F)(double, double, double, double (*)[3])>
void volume_edge(double u, double v, double w, const double *xj, double (*E)[3]) {
  double e[NE][3];
  F(u, v, w, e);
  global_from_covariant(NE, e, xj, E);
}

template <int NE, void (*F)(Dual<3>, Dual<3>, Dual<3>, Dual<3> (*)[3])>
void volume_curl(double u, double v, double w, const double *xj, double (*R)[3]) {
  // The variables are seeded as 0, 1, 2 for u, v, w, so d[k] is the derivative by local coordinate
  // k. For a function with components (0, 0, S) the three differences below give (dS/dv, -dS/du,
  // 0).
  Dual<3> e[NE][3];
  F(dual_variable<3>(u, 0), dual_variable<3>(v, 1), dual_variable<3>(w, 2), e);
  double c[NE][3];
  for (int i = 0; i < NE; i++) {
    c[i][0] = e[i][2].d[1] - e[i][1].d[2];
    c[i][1] = e[i][0].d[2] - e[i][2].d[0];
    c[i][2] = e[i][1].d[0] - e[i][0].d[1];
  }
  global_from_local_curl(NE, c, xj, R);
}

// Pyramid: s = u/(1-w), t = v/(1-w), both 0 at w = 1 exactly.
inline void pyramid_st(double u, double v, double w, double *s, double *t) {
  // At the apex u and v are zero as well and the quotients would be 0/0. The comparison is exact,
  // so a w merely close to 1 still takes the division.
  if (w == 1.0) {
    *s = *t = 0.0;
  } else {
    *s = u / (1.0 - w);
    *t = v / (1.0 - w);
  }
}

// Surface families: covariant components (E_u, E_v), templated like the volume ones.
template <class T> void LQ2(T u, T v, T (*e)[2]) {
  // Two functions along u, on v = -1 and v = 1, then two along v, on u = -1 and u = 1. On its own
  // side each is 2/4 = 0.5, which integrates to 1 over the side length 2.
  e[0][0] = (1.0 - v) / 4.0; e[0][1] = 0.0 * u;
  e[1][0] = (1.0 + v) / 4.0; e[1][1] = 0.0 * u;
  e[2][0] = 0.0 * u;         e[2][1] = (1.0 - u) / 4.0;
  e[3][0] = 0.0 * u;         e[3][1] = (1.0 + u) / 4.0;
}

template <class T> void QQ2d(T u, T v, T (*e)[2]) {
  for (int i = 0; i < 10; i++) e[i][0] = e[i][1] = 0.0 * u;
  // At v = -1 this is (1 - 2u)/2, with integral 1 over the half u < 0 and 0 over the half u > 0.
  // e[4] spans the midline v = 0 in one piece and vanishes on v = -1 and v = 1. Entries 5 to 9
  // repeat entries 0 to 4 with u and v exchanged.
  e[0][0] = (-2.0 * u - v) * (1.0 - v) / 4.0;
  e[1][0] = (-2.0 * u + v) * (1.0 + v) / 4.0;
  e[2][0] = (2.0 * u - v) * (1.0 - v) / 4.0;
  e[3][0] = (2.0 * u + v) * (1.0 + v) / 4.0;
  e[4][0] = (1.0 - v * v) / 2.0;
  e[5][1] = (-2.0 * v - u) * (1.0 - u) / 4.0;
  e[6][1] = (-2.0 * v + u) * (1.0 + u) / 4.0;
  e[7][1] = (2.0 * v - u) * (1.0 - u) / 4.0;
  e[8][1] = (2.0 * v + u) * (1.0 + u) / 4.0;
  e[9][1] = (1.0 - u * u) / 2.0;
}

template <class T> void QQ22d(T u, T v, T (*e)[2]) {
  for (int i = 0; i < 12; i++) e[i][0] = e[i][1] = 0.0 * u;
  // 0.5 - u integrates to 1 from -1 to 0 and to 0 from 0 to 1, and 0.5 + u does the reverse.
  // Unlike in QQ2d the midlines are split into halves too, which gives 12 functions instead of 10.
  e[0][0] = (0.5 - u) * fm(v);
  e[1][0] = (0.5 - u) * fp(v);
  e[2][0] = (0.5 + u) * fm(v);
  e[3][0] = (0.5 + u) * fp(v);
  e[4][0] = (0.5 - u) * fz(v);
  e[5][0] = (0.5 + u) * fz(v);
  e[6][1] = (0.5 - v) * fm(u);
  e[7][1] = (0.5 - v) * fp(u);
  e[8][1] = (0.5 + v) * fm(u);
  e[9][1] = (0.5 + v) * fp(u);
  e[10][1] = (0.5 - v) * fz(u);
  e[11][1] = (0.5 + v) * fz(u);
}

const double grad_L_2d[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

template <class T> inline void whitney2(const T *L, int i, int j, T *out) {
  for (int k = 0; k < 2; k++) out[k] = L[i] * grad_L_2d[j][k] - L[j] * grad_L_2d[i][k];
}

template <class T> void LT2d(T u, T v, T (*e)[2]) {
  const T L[3] = {1.0 - u - v, u, v};
  for (int i = 0; i < 3; i++) whitney2(L, i, (i + 1) % 3, e[i]);
}

template <class T> void QT2d(T u, T v, T (*e)[2]) {
  const T L[3] = {1.0 - u - v, u, v};
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    whitney2(L, i, j, e[i]);
    const T f = 2.0 * (L[i] + L[j]) - 1.0;
    e[i][0] = f * e[i][0];
    e[i][1] = f * e[i][1];
    whitney2(L, i, j, e[3 + i]);  // face segment: the third vertex's weight times W(i, j)
    // The weight L_k is zero on the edge i-j, and W(i, j) has no tangential part on the other two
    // edges, so this function adds nothing along the boundary of the triangle. As on a tetrahedron
    // face, the three such functions add to zero.
    e[3 + i][0] = 4.0 * L[k] * e[3 + i][0];
    e[3 + i][1] = 4.0 * L[k] * e[3 + i][1];
  }
}

template <class T> void QT22d(T u, T v, T (*e)[2]) {
  const T L[3] = {1.0 - u - v, u, v};
  // 0-based pairs (i, j); each function belongs to the half of the edge next to vertex i. Both
  // halves of an edge point towards its middle, so their signs are opposite along the edge.
  static const int half[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}};
  for (int n = 0; n < 6; n++) {
    const int i = half[n][0], j = half[n][1];
    whitney2(L, i, j, e[n]);
    const T f = 4.0 * L[i] - 1.0;
    e[n][0] = f * e[n][0];
    e[n][1] = f * e[n][1];
  }
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    whitney2(L, i, j, e[6 + i]);
    e[6 + i][0] = 4.0 * L[k] * e[6 + i][0];
    e[6 + i][1] = 4.0 * L[k] * e[6 + i][1];
  }
}

template <int NE, void (*F)(Dual<2>, Dual<2>, Dual<2> (*)[2])>
void surface_curl(double u, double v, double *R) {
  Dual<2> e[NE][2];
  F(dual_variable<2>(u, 0), dual_variable<2>(v, 1), e);
  // The derivative is taken in local coordinates and no Jacobian is applied. For the first LT2d
  // function, (1 - v, u), the result is 1 - (-1) = 2.
  for (int i = 0; i < NE; i++) R[i] = e[i][1].d[0] - e[i][0].d[1];
}

}  // namespace

void cross_product(const double m[9], double c[9]) {
  // c is written while m is still being read, so the two arrays must not overlap. Nothing is
  // divided by the determinant, hence a singular m needs no special case.
  const double *m0 = m, *m1 = m + 3, *m2 = m + 6;
  c[0] = m1[1] * m2[2] - m1[2] * m2[1];
  c[1] = m1[2] * m2[0] - m1[0] * m2[2];
  c[2] = m1[0] * m2[1] - m1[1] * m2[0];
  c[3] = m2[1] * m0[2] - m2[2] * m0[1];
  c[4] = m2[2] * m0[0] - m2[0] * m0[2];
  c[5] = m2[0] * m0[1] - m2[1] * m0[0];
  c[6] = m0[1] * m1[2] - m0[2] * m1[1];
  c[7] = m0[2] * m1[0] - m0[0] * m1[2];
  c[8] = m0[0] * m1[1] - m0[1] * m1[0];
}

// F names the functions, TF is the family's template.
#define QV_VOLUME_EDGES(F, TF, NE)                                                           \
  void edge_shape_functions_of_##F(double u, double v, double w, const double *xj,           \
                                   double (*E)[3]) {                                         \
    volume_edge<NE, TF<double>>(u, v, w, xj, E);                                             \
  }                                                                                          \
  void rotation_func_of_##F(double u, double v, double w, const double *xj, double (*R)[3]) { \
    volume_curl<NE, TF<Dual<3>>>(u, v, w, xj, R);                                            \
  }

// The prism takes values and curls from one template, so a change in LP_edges reaches both. The
// count 9 has to follow the number of rows LP_edges writes.
QV_VOLUME_EDGES(LP, LP_edges, 9)
#undef QV_VOLUME_EDGES
void edge_shape_functions_of_Q_tetra(double u, double v, double w, const double *xj, double (*E)[3]) {
  volume_edge<18, Q_tetra_edges<double>>(u, v, w, xj, E);
}
void edge_shape_functions_of_Q2_tetra(double u, double v, double w, const double *xj, double (*E)[3]) {
  volume_edge<24, Q2_tetra<double>>(u, v, w, xj, E);
}

void edge_shape_functions_of_L_tetra(double u, double v, double w, const double *xj, double (*E)[3]) {
  volume_edge<6, L_tetra_edges<double>>(u, v, w, xj, E);
}

// curl W(i, j) = 2 grad L_i x grad L_j: constant for a given xj.
void rotation_func_of_L_tetra(double, double, double, const double *xj, double (*R)[3]) {
  double c[6][3];
  for (int n = 0; n < 6; n++) {
    // For edge (0, 1), gi = (-1, -1, -1) and gj = (1, 0, 0) give c = (0, -2, 2), that is 2 gu x gv
    // - 2 gw x gu.
    const double *gi = grad_L_tetra[tetra_edge[n][0]], *gj = grad_L_tetra[tetra_edge[n][1]];
    // local components of 2 gi x gj in the basis (gv x gw, gw x gu, gu x gv)
    c[n][0] = 2.0 * (gi[1] * gj[2] - gi[2] * gj[1]);
    c[n][1] = 2.0 * (gi[2] * gj[0] - gi[0] * gj[2]);
    c[n][2] = 2.0 * (gi[0] * gj[1] - gi[1] * gj[0]);
  }
  global_from_local_curl(6, c, xj, R);
}

void edge_shape_functions_of_L_pyramid(double u, double v, double w, const double *xj,
                                       double (*E)[3]) {
  double s, t;
  pyramid_st(u, v, w, &s, &t);
  const double a = 1.0 - w;
  // h = gu + s gw, o = gv + t gw; covariant components of each function.
  double e[8][3];
  const double hs[3] = {1.0, 0.0, s}, os[3] = {0.0, 1.0, t};
  const double c1[4] = {-(1.0 - t), (1.0 - t), (1.0 + t), -(1.0 + t)};  // h factors
  const double c2[4] = {-(1.0 - s), -(1.0 + s), (1.0 + s), (1.0 - s)};  // o factors
  const double c3[4] = {-(1.0 - t) * (1.0 - s), -(1.0 - t) * (1.0 + s), -(1.0 + t) * (1.0 + s),
                        -(1.0 + t) * (1.0 - s)};
  // Functions 0 to 3 follow the slanted edges from the apex w = 1 down to the base corners. At the
  // corner s = t = -1 the components are (-w/2, -w/2, w - 1); along that edge du = dv = dw, so
  // they add to -1 and the integral from w = 1 to w = 0 is 1.
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      e[i][k] = ((c1[i] * hs[k] + c2[i] * os[k]) * w + (k == 2 ? c3[i] : 0.0)) / 4.0;
  for (int k = 0; k < 3; k++) {
    // Functions 4 to 7 belong to the base edges. The factor a cancels the denominator in t: (1 -
    // t) a = 1 - w - v, which is linear and zero at the apex. On the base edge t = -1, w = 0 the u
    // component is 2/4 = 0.5.
    e[4][k] = (1.0 - t) * a * hs[k] / 4.0;
    e[5][k] = (1.0 + t) * a * hs[k] / 4.0;
    e[6][k] = (1.0 - s) * a * os[k] / 4.0;
    e[7][k] = (1.0 + s) * a * os[k] / 4.0;
  }
  global_from_covariant(8, e, xj, E);
}

void rotation_func_of_L_pyramid(double u, double v, double w, const double *xj, double (*R)[3]) {
  double s, t;
  pyramid_st(u, v, w, &s, &t);
  // Derived by hand from the components in edge_shape_functions_of_L_pyramid, in the same order.
  // Function 4 has components ((1 - w - v)/4, 0, u(1 - t)/4), whose local curl is (-s/4, (t -
  // 2)/4, 1/4).
  const double c[8][3] = {{(1.0 - s) / 2.0, (t - 1.0) / 2.0, 0.0},
                          {(s + 1.0) / 2.0, (1.0 - t) / 2.0, 0.0},
                          {-(s + 1.0) / 2.0, (t + 1.0) / 2.0, 0.0},
                          {(s - 1.0) / 2.0, -(t + 1.0) / 2.0, 0.0},
                          {-s / 4.0, (t - 2.0) / 4.0, 0.25},
                          {s / 4.0, -(t + 2.0) / 4.0, -0.25},
                          {(2.0 - s) / 4.0, t / 4.0, -0.25},
                          {(s + 2.0) / 4.0, -t / 4.0, 0.25}};
  global_from_local_curl(8, c, xj, R);
}

#define QV_SURFACE_EDGES(F, TF, NE)                                                       \
  void local_edge_functions_of_##F(double u, double v, double (*E)[2]) {                  \
    TF<double>(u, v, E);                                                                  \
  }                                                                                       \
  void rotation_functions_of_##F(double u, double v, double *R) {                         \
    surface_curl<NE, TF<Dual<2>>>(u, v, R);                                               \
  }                                                                                       \
  void gradient_of_edge_func_of_##F(double u, double v, double *R) {                      \
    rotation_functions_of_##F(u, v, R);                                                   \
  }

// NE sizes the Dual buffer of the curl routine. The value routine lets the template write straight
// into E, so the caller must provide NE rows there and NE entries in R. The gradient_of_ variant
// returns the same numbers as rotation_functions_of_.
QV_SURFACE_EDGES(LQ, LQ2, 4)
QV_SURFACE_EDGES(QQ, QQ2d, 10)
QV_SURFACE_EDGES(QQ2, QQ22d, 12)
QV_SURFACE_EDGES(LT, LT2d, 3)
QV_SURFACE_EDGES(QT, QT2d, 6)
QV_SURFACE_EDGES(QT2, QT22d, 9)
#undef QV_SURFACE_EDGES

void local_edge_functions_of_LH(double u, double v, double w, double *S) {
  double e[12][3];
  LH_edges<double>(u, v, w, e);
  // Function i belongs to direction i / 4 and its other two components are zero, so this one entry
  // is the whole scalar factor.
  for (int i = 0; i < 12; i++) S[i] = e[i][i / 4];
}

void local_edge_functions_of_QH(double u, double v, double w, double *S) {
  QH_factors<double>(u, v, w, S);
}

void local_edge_functions_of_LP(double u, double v, double w, double (*E)[3]) { LP_edges<double>(u, v, w, E); }

// Shared body of the G1 and G2 forms: dim is 3 for tetrahedra and 2 for triangles. Exchanging a
// with b and ga with gb reverses the sign of the bracket.
static void whitney_form(int dim, double a, double b, const double *ga, const double *gb,
                         double factor, double *out) {
  for (int k = 0; k < dim; k++) out[k] = factor * (a * gb[k] - b * ga[k]);
}

void G1_TETRA_N10E18(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(3, a, b, ga, gb, 2.0 * (a + b) - 1.0, out);
}
void G2_TETRA_N10E18(double a, double b, double c, const double *ga, const double *gb, double *out) {
  whitney_form(3, a, b, ga, gb, 4.0 * c, out);
}
void G1_TETRA_N10E24(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(3, a, b, ga, gb, 4.0 * a - 1.0, out);
}
void G2_TETRA_N10E24(double a, double b, double c, const double *ga, const double *gb, double *out) {
  whitney_form(3, a, b, ga, gb, 4.0 * c, out);
}
void G1_TRIANGLE_N6E6(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(2, a, b, ga, gb, 2.0 * (a + b) - 1.0, out);
}
void G2_TRIANGLE_N6E6(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(2, a, b, ga, gb, 4.0 * (1.0 - a - b), out);
}
void G1_TRIANGLE_N6E9(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(2, a, b, ga, gb, 4.0 * a - 1.0, out);
}
void G2_TRIANGLE_N6E9(double a, double b, const double *ga, const double *gb, double *out) {
  whitney_form(2, a, b, ga, gb, 4.0 * (1.0 - a - b), out);
}
void GG1_TETRA_N10E18(double a, double b, const double *x, double *out) {
  // The gradient of the factor crossed with the bracket gives 2(a + b) x, and twice the factor
  // gives (4(a + b) - 2) x; together that is 6(a + b) - 2. x must be taken as ga x gb in this
  // order, or the sign turns.
  for (int k = 0; k < 3; k++) out[k] = (6.0 * (a + b) - 2.0) * x[k];
}
void GG1_TETRA_N10E24(double a, const double *x, double *out) {
  // Here the two parts are 4a and 2(4a - 1), which add to 12a - 2.
  for (int k = 0; k < 3; k++) out[k] = (12.0 * a - 2.0) * x[k];
}
void GG2_TETRA_N10E18(double a, double b, double c, const double *x1, const double *x2,
                      const double *x3, double *out) {
  // Crossing 4 gc with a gb - b ga gives 4a gc x gb - 4b gc x ga. The first product is the reverse
  // of x2 = gb x gc, so both terms end up with a minus sign.
  for (int k = 0; k < 3; k++) out[k] = 8.0 * c * x1[k] - 4.0 * a * x2[k] - 4.0 * b * x3[k];
}
void GG2_TETRA_N10E24(double a, double b, double c, const double *x1, const double *x2,
                      const double *x3, double *out) {
  GG2_TETRA_N10E18(a, b, c, x1, x2, x3, out);
}

// The trilinear hexahedron written out: E = S(b, c) grad a with
// S = (1 + b b_e)(1 + c c_e)/8, so curl E = -dS/db X_c + dS/dc X_b, X the
// rows of cross_product(xj) (X_a = grad b x grad c for cyclic a, b, c).
void edge_shape_functions_of_LH(double u, double v, double w, const double *xj, double (*E)[3]) {
  const double x[3] = {u, v, w};
  for (int a = 0; a < 3; a++) {
    const double b = x[transverse[a][0]], c = x[transverse[a][1]];
    const double *g = xj + 3 * a;
    for (int l = 0; l < 4; l++) {
      // The same factor as in LH_edges, repeated here; the two and the derivatives in
      // rotation_func_of_LH have to agree.
      const double S = (1.0 + b * group_line[l][0]) * (1.0 + c * group_line[l][1]) / 8.0;
      E[4 * a + l][0] = S * g[0];
      E[4 * a + l][1] = S * g[1];
      E[4 * a + l][2] = S * g[2];
    }
  }
}

void rotation_func_of_LH(double u, double v, double w, const double *xj, double (*R)[3]) {
  double X[9];
  cross_product(xj, X);
  const double x[3] = {u, v, w};
  for (int a = 0; a < 3; a++) {
    const int ib = transverse[a][0], ic = transverse[a][1];
    const double b = x[ib], c = x[ic];
    const double *Xb = X + 3 * ib, *Xc = X + 3 * ic;
    for (int l = 0; l < 4; l++) {
      const double be = group_line[l][0], ce = group_line[l][1];
      // The derivative by b drops the b bracket and keeps its sign be. For be = ce = -1 at c = -1,
      // dSb = -1 * 2 / 8 = -0.25.
      const double dSb = be * (1.0 + c * ce) / 8.0, dSc = ce * (1.0 + b * be) / 8.0;
      for (int k = 0; k < 3; k++) R[4 * a + l][k] = -dSb * Xc[k] + dSc * Xb[k];
    }
  }
}

// The second-order hexahedra: every function is a scalar factor S times the
// gradient of its group's coordinate a, so only S and its derivatives by the
// transverse coordinates b and c are needed: curl = -dS/db X_c + dS/dc X_b.
namespace {

template <class T> void QH2_factors(T u, T v, T w, T *S) {
  const T x[3] = {u, v, w};
  T f[3][3];
  for (int d = 0; d < 3; d++) {
    f[d][0] = fm(x[d]);
    f[d][1] = fz(x[d]);
    f[d][2] = fp(x[d]);
  }
  for (int i = 0; i < 54; i++) {
    const _HALF_EDGE &h = qh2_edges[i];
    const int b = transverse[h.a][0], c = transverse[h.a][1];
    const T ha = h.half == 0 ? 0.5 - x[h.a] : 0.5 + x[h.a];
    // A node coordinate plus 1 selects fm, fz or fp. Row 8 of the table, direction 0, half 0, node
    // (-1, 0, -1), gives (0.5 - u) fz(v) fm(w).
    S[i] = ha * f[b][h.node[b] + 1] * f[c][h.node[c] + 1];
  }
}

template <int NE, void (*F)(double, double, double, double *)>
void hexa_edges(double u, double v, double w, const double *xj, double (*E)[3]) {
  double S[NE];
  F(u, v, w, S);
  for (int i = 0; i < NE; i++) {
    // NE / 3 is the group size, 12 for QH and 18 for QH2, so the factors must come in three equal
    // groups ordered by direction. With NE = 54, i = 40 gives group 2 and the gradient of w.
    const double *g = xj + 3 * (i / (NE / 3));
    E[i][0] = S[i] * g[0];
    E[i][1] = S[i] * g[1];
    E[i][2] = S[i] * g[2];
  }
}

template <int NE, void (*F)(Dual<3>, Dual<3>, Dual<3>, Dual<3> *)>
void hexa_curls(double u, double v, double w, const double *xj, double (*R)[3]) {
  Dual<3> S[NE];
  F(dual_variable<3>(u, 0), dual_variable<3>(v, 1), dual_variable<3>(w, 2), S);
  double X[9];
  cross_product(xj, X);
  for (int i = 0; i < NE; i++) {
    const int a = i / (NE / 3), ib = transverse[a][0], ic = transverse[a][1];
    // The factors vary along a as well, but that derivative is not needed because its term carries
    // the cross product of grad a with itself, which is zero.
    const double dSb = S[i].d[ib], dSc = S[i].d[ic];
    for (int k = 0; k < 3; k++) R[i][k] = -dSb * X[3 * ic + k] + dSc * X[3 * ib + k];
  }
}

}  // namespace

void edge_shape_functions_of_QH(double u, double v, double w, const double *xj, double (*E)[3]) {
  hexa_edges<36, QH_factors<double>>(u, v, w, xj, E);
}
void rotation_func_of_QH(double u, double v, double w, const double *xj, double (*R)[3]) {
  double X[9];
  cross_product(xj, X);
  const double x[3] = {u, v, w};
  for (int a = 0; a < 3; a++) {
    const int ib = transverse[a][0], ic = transverse[a][1];
    const double A = x[a], b = x[ib], c = x[ic];
    const double *Xb = X + 3 * ib, *Xc = X + 3 * ic;
    double db[12], dc[12];  // derivatives of the factors by b and c
    for (int l = 0; l < 4; l++) {
      const double be = group_line[l][0], ce = group_line[l][1];
      const double pb = 1.0 + b * be, pc = 1.0 + c * ce, f = pb * pc / 8.0;
      const double t = b * be + c * ce - 1.0;
      // Product rule on f (t - 2A): the first term differentiates f, the second t, whose
      // derivatives by b and c are be and ce. A is constant here.
      db[l] = be * pc / 8.0 * (t - 2.0 * A) + f * be;
      dc[l] = ce * pb / 8.0 * (t - 2.0 * A) + f * ce;
      db[4 + l] = be * pc / 8.0 * (t + 2.0 * A) + f * be;
      dc[4 + l] = ce * pb / 8.0 * (t + 2.0 * A) + f * ce;
    }
    // Derivatives of g[8] to g[11] in QH_factors, slot for slot. A change to those functions must
    // be repeated here, since this routine does not use Dual.
    db[8] = -2.0 * b * (1.0 - c) / 4.0;
    dc[8] = -(1.0 - b * b) / 4.0;
    db[9] = (1.0 - c * c) / 4.0;
    dc[9] = -2.0 * c * (1.0 + b) / 4.0;
    db[10] = -2.0 * b * (1.0 + c) / 4.0;
    dc[10] = (1.0 - b * b) / 4.0;
    db[11] = -(1.0 - c * c) / 4.0;
    dc[11] = -2.0 * c * (1.0 - b) / 4.0;
    for (int l = 0; l < 12; l++)
      for (int k = 0; k < 3; k++) R[12 * a + l][k] = -db[l] * Xc[k] + dc[l] * Xb[k];
  }
}
void edge_shape_functions_of_QH2(double u, double v, double w, const double *xj, double (*E)[3]) {
  hexa_edges<54, QH2_factors<double>>(u, v, w, xj, E);
}
void rotation_func_of_QH2(double u, double v, double w, const double *xj, double (*R)[3]) {
  hexa_curls<54, QH2_factors<Dual<3>>>(u, v, w, xj, R);
}

// Curls of the second-order tetrahedra in closed form from the global
// gradients g of the volume coordinates: curl (f W(i, j)) with f linear is
// grad f x W + 2 f g_i x g_j; a face segment 4 L_k W(i, j) gives
// 8 L_k g_i x g_j - 4 L_i g_j x g_k - 4 L_j g_k x g_i.
namespace {

struct _TETRA_CURL_TERMS {
  double L[4];
  // x[j][i] = -x[i][j] and the diagonal is zero. Holding the full table lets the callers index
  // pairs in the order their tables give them without handling signs.
  double x[4][4][3];  // x[i][j] = g_i x g_j
};

void tetra_curl_terms(double u, double v, double w, const double *xj, _TETRA_CURL_TERMS *t) {
  t->L[0] = 1.0 - u - v - w;
  t->L[1] = u;
  t->L[2] = v;
  t->L[3] = w;
  double g[4][3];
  for (int k = 0; k < 3; k++) {
    g[1][k] = xj[k];
    g[2][k] = xj[3 + k];
    g[3][k] = xj[6 + k];
    // The four coordinates add to 1, so their gradients add to zero and the first follows from the
    // rows of xj.
    g[0][k] = -(g[1][k] + g[2][k] + g[3][k]);
  }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double *c = t->x[i][j];
      c[0] = g[i][1] * g[j][2] - g[i][2] * g[j][1];
      c[1] = g[i][2] * g[j][0] - g[i][0] * g[j][2];
      c[2] = g[i][0] * g[j][1] - g[i][1] * g[j][0];
    }
}

void tetra_segment_curls(const _TETRA_CURL_TERMS &t, double (*R)[3]) {
  for (int n = 0; n < 12; n++) {
    const int k = tetra_segment[n][0] - 1, i = tetra_segment[n][1] - 1, j = tetra_segment[n][2] - 1;
    for (int c = 0; c < 3; c++)
      R[n][c] = 8.0 * t.L[k] * t.x[i][j][c] - 4.0 * t.L[i] * t.x[j][k][c] - 4.0 * t.L[j] * t.x[k][i][c];
  }
}

}  // namespace

void rotation_func_of_Q_tetra(double u, double v, double w, const double *xj, double (*R)[3]) {
  _TETRA_CURL_TERMS t;
  tetra_curl_terms(u, v, w, xj, &t);
  for (int n = 0; n < 6; n++) {
    const int i = tetra_edge[n][0], j = tetra_edge[n][1];
    // For the edge functions the factor is 2(L_i + L_j) - 1. Its gradient contributes 2(L_i + L_j)
    // and twice the factor 4(L_i + L_j) - 2. On the edge itself, where the sum is 1, f is 4.
    const double f = 6.0 * (t.L[i] + t.L[j]) - 2.0;
    for (int c = 0; c < 3; c++) R[n][c] = f * t.x[i][j][c];
  }
  tetra_segment_curls(t, R + 6);
}

void rotation_func_of_Q2_tetra(double u, double v, double w, const double *xj, double (*R)[3]) {
  _TETRA_CURL_TERMS t;
  tetra_curl_terms(u, v, w, xj, &t);
  for (int n = 0; n < 12; n++) {
    const int i = tetra_half[n][0] - 1, j = tetra_half[n][1] - 1;
    // 4 L_i from the gradient and 8 L_i - 2 from twice the factor 4 L_i - 1. The value is 10 at
    // vertex i and 4 at the midpoint of the edge.
    const double f = 12.0 * t.L[i] - 2.0;
    for (int c = 0; c < 3; c++) R[n][c] = f * t.x[i][j][c];
  }
  tetra_segment_curls(t, R + 12);
}
