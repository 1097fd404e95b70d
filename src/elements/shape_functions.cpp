/*
 * Gives, for one local point of an element, the weight of each node in an interpolated quantity
 * and the slope of that weight along the local coordinates. The corner and mid-side tables fix the
 * node numbering for the quadrilaterals and hexahedra; the other layouts carry it in the order of
 * their assignments. Most gradients come from seeding dual numbers with the local coordinates,
 * running the same polynomial and copying out the derivative parts. Pyramids go through collapsed
 * coordinates first, since their functions are rational. Apart from constant tables nothing is
 * shared, so calls may come in any order. The caller's array must hold all nodes of the layout,
 * from 3 for LT to 27 for QH2.
 */
#include "elements/shape_functions.h"

#include "elements/dual.h"
#include "elements/lagrange_1d.h"

// Each family is written once as a template: with double it gives the shape
// values, with Dual it gives their exact local gradients.

namespace {

// Node order is part of the interface: entry i is the local position of node i, so reordering a
// row moves a shape function to another node.
const int quad_corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
const int hexa_corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Nodes 9 .. 27 of the hexahedra (mid-side nodes, then face centres and body centre).
const int hexa_mid[19][3] = {{0, -1, -1}, {0, 1, -1}, {0, 1, 1},  {0, -1, 1}, {-1, 0, -1},
                             {-1, 0, 1},  {1, 0, 1},  {1, 0, -1}, {-1, -1, 0}, {1, -1, 0},
                             {1, 1, 0},   {-1, 1, 0}, {0, 0, -1}, {0, 0, 1},  {-1, 0, 0},
                             {1, 0, 0},   {0, -1, 0}, {0, 1, 0},  {0, 0, 0}};
// Four mid-sides, then the centre. The mid-sides go in opposite pairs (v = -1, v = +1, u = -1, u =
// +1), not round the perimeter, and QQ writes N[4] to N[7] in the same order.
const int quad_mid[5][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {0, 0}};

// Each factor doubles at the node's own side and vanishes at the opposite one, so the product over
// 4 is 1 at node i and 0 at the other three.
template <class T> void LQ(T u, T v, T *N) {
  for (int i = 0; i < 4; i++)
    N[i] = (1.0 + u * quad_corner[i][0]) * (1.0 + v * quad_corner[i][1]) / 4.0;
}

// Eight nodes, no centre node.
template <class T> void QQ(T u, T v, T *N) {
  for (int i = 0; i < 4; i++) {
    const double ui = quad_corner[i][0], vi = quad_corner[i][1];
    // The third factor removes the corner function from the adjacent mid-sides. For corner (1, 1)
    // it is 0 + 1 - 1 = 0 at (0, 1), and at the corner itself 2 * 2 * 1 / 4 = 1.
    N[i] = (1.0 + u * ui) * (1.0 + v * vi) * (u * ui + v * vi - 1.0) / 4.0;
  }
  N[4] = (1.0 - u * u) * (1.0 - v) / 2.0;
  N[5] = (1.0 - u * u) * (1.0 + v) / 2.0;
  N[6] = (1.0 - u) * (1.0 - v * v) / 2.0;
  N[7] = (1.0 + u) * (1.0 - v * v) / 2.0;
}

// Nine nodes as products of one-dimensional polynomials; the centre node takes the place of the
// extra corner factor in QQ, so the two families differ even at the nodes they have in common.
template <class T> void QQ2(T u, T v, T *N) {
  for (int i = 0; i < 4; i++) N[i] = lagrange(u, quad_corner[i][0]) * lagrange(v, quad_corner[i][1]);
  for (int i = 0; i < 5; i++) N[4 + i] = lagrange(u, quad_mid[i][0]) * lagrange(v, quad_mid[i][1]);
}

// The functions are the area coordinates themselves; the first is what u and v leave of 1, so the
// three sum to 1 at any point.
template <class T> void LT(T u, T v, T *N) {
  N[0] = 1.0 - u - v;
  N[1] = u;
  N[2] = v;
}

// A vertex function L(2L - 1) is 1 at L = 1 and 0 at L = 0 and L = 1/2. A mid-side function 4 La
// Lb is 4 * 1/2 * 1/2 = 1 halfway along its side. Mid-sides follow the sides 1-2, 2-3, 3-1.
template <class T> void QT(T u, T v, T *N) {
  const T L1 = 1.0 - u - v, L2 = u, L3 = v;
  N[0] = L1 * (2.0 * L1 - 1.0);
  N[1] = L2 * (2.0 * L2 - 1.0);
  N[2] = L3 * (2.0 * L3 - 1.0);
  N[3] = 4.0 * L1 * L2;
  N[4] = 4.0 * L2 * L3;
  N[5] = 4.0 * L3 * L1;
}

template <class T> void LH(T u, T v, T w, T *N) {
  for (int i = 0; i < 8; i++)
    N[i] = (1.0 + u * hexa_corner[i][0]) * (1.0 + v * hexa_corner[i][1]) *
           (1.0 + w * hexa_corner[i][2]) / 8.0;
}

// Twenty nodes: the eight corners and the first twelve rows of hexa_mid. local_gradients_of_QH
// repeats these formulas by hand, so a change here must be made there too.
template <class T> void QH(T u, T v, T w, T *N) {
  for (int i = 0; i < 8; i++) {
    const double ui = hexa_corner[i][0], vi = hexa_corner[i][1], wi = hexa_corner[i][2];
    // At the corner the last factor is 3 - 2 = 1 and the product 8 * 1 / 8 = 1; at an adjacent
    // mid-side it is 2 - 2 = 0.
    N[i] = (1.0 + u * ui) * (1.0 + v * vi) * (1.0 + w * wi) * (u * ui + v * vi + w * wi - 2.0) / 8.0;
  }
  for (int i = 0; i < 12; i++) {
    const double ui = hexa_mid[i][0], vi = hexa_mid[i][1], wi = hexa_mid[i][2];
    // Exactly one coordinate of these twelve rows is zero and names the axis the edge runs along,
    // which gets the quadratic factor. The values come from small integers, so comparing with 0 is
    // exact.
    if (ui == 0)
      N[8 + i] = (1.0 - u * u) * (1.0 + v * vi) * (1.0 + w * wi) / 4.0;
    else if (vi == 0)
      N[8 + i] = (1.0 + u * ui) * (1.0 - v * v) * (1.0 + w * wi) / 4.0;
    else
      N[8 + i] = (1.0 + u * ui) * (1.0 + v * vi) * (1.0 - w * w) / 4.0;
  }
}

template <class T> void QH2(T u, T v, T w, T *N) {
  for (int i = 0; i < 8; i++)
    N[i] = lagrange(u, hexa_corner[i][0]) * lagrange(v, hexa_corner[i][1]) *
           lagrange(w, hexa_corner[i][2]);
  // All 19 rows are used here, face centres and body centre included. A zero coordinate selects
  // the polynomial that peaks at the middle, so the body centre gets (1 - u²)(1 - v²)(1 - w²).
  for (int i = 0; i < 19; i++)
    N[8 + i] = lagrange(u, hexa_mid[i][0]) * lagrange(v, hexa_mid[i][1]) * lagrange(w, hexa_mid[i][2]);
}

// Triangle area coordinates in u and v times a linear blend in w, with w running from -1 (nodes
// 0-2) to +1 (nodes 3-5).
template <class T> void LP(T u, T v, T w, T *N) {
  const T L1 = 1.0 - u - v, lo = (1.0 - w) / 2.0, hi = (1.0 + w) / 2.0;
  N[0] = L1 * lo;
  N[1] = u * lo;
  N[2] = v * lo;
  N[3] = L1 * hi;
  N[4] = u * hi;
  N[5] = v * hi;
}

template <class T> void QP(T u, T v, T w, T *N) {
  const T L[3] = {1.0 - u - v, u, v};
  const T lo = (1.0 - w) / 2.0, hi = (1.0 + w) / 2.0, mid = 1.0 - w * w;
  for (int i = 0; i < 3; i++) {
    // The bracket clears the neighbouring nodes: with L = 1 it is 1 at w = -1 and 0 at w = 0, and
    // with L = 1/2 it is 0 at w = -1. The line below mirrors this for w = +1.
    N[i] = L[i] * lo * (2.0 * L[i] - w - 2.0);
    N[3 + i] = L[i] * hi * (2.0 * L[i] + w - 2.0);
    // The wrap-around makes the sides 0-1, 1-2, 2-0, so nodes 6-8 and 9-11 go round their
    // triangles in the same sense; 12-14 lie halfway up the edges above corners 0-2.
    const T pair = L[i] * L[(i + 1) % 3];
    N[6 + i] = 4.0 * pair * lo;
    N[9 + i] = 4.0 * pair * hi;
    N[12 + i] = L[i] * mid;
  }
}

template <class T> void L_tetra(T u, T v, T w, T *N) {
  N[0] = 1.0 - u - v - w;
  N[1] = u;
  N[2] = v;
  N[3] = w;
}

// The edge nodes follow the vertex pairs 1-2, 1-3, 1-4, 2-3, 3-4, 4-2; this order has to agree
// with the mesh connectivity.
template <class T> void Q_tetra(T u, T v, T w, T *N) {
  const T L1 = 1.0 - u - v - w, L2 = u, L3 = v, L4 = w;
  N[0] = L1 * (2.0 * L1 - 1.0);
  N[1] = L2 * (2.0 * L2 - 1.0);
  N[2] = L3 * (2.0 * L3 - 1.0);
  N[3] = L4 * (2.0 * L4 - 1.0);
  N[4] = 4.0 * L1 * L2;
  N[5] = 4.0 * L1 * L3;
  N[6] = 4.0 * L1 * L4;
  N[7] = 4.0 * L2 * L3;
  N[8] = 4.0 * L3 * L4;
  N[9] = 4.0 * L4 * L2;
}

// Pyramids: every base-node function is a G(s, t, w) with the collapsed
// coordinates s = u/a, t = v/a, a = 1 - w; G is written once and
// differentiated by s, t and w.
template <class T> void L_pyramid_base(T s, T t, T /*w*/, T *G) {
  G[0] = (1.0 - s) * (1.0 - t) / 4.0;
  G[1] = (1.0 + s) * (1.0 - t) / 4.0;
  G[2] = (1.0 + s) * (1.0 + t) / 4.0;
  G[3] = (1.0 - s) * (1.0 + t) / 4.0;
}

template <class T> void Q_pyramid_base(T s, T t, T w, T *G) {
  // The w term makes the base corners vanish halfway up the rising edges. At s = t = 1, w = 1/2 it
  // is 2 and G[2] = 4 * (2 - 2) / 4 = 0; at w = 0 it is 1 and G[2] = 1.
  const T b1 = 2.0 * w + 1.0;
  G[0] = (1.0 - s) * (1.0 - t) * (-s - t - b1) / 4.0;
  G[1] = (1.0 + s) * (1.0 - t) * (s - t - b1) / 4.0;
  G[2] = (1.0 + s) * (1.0 + t) * (s + t - b1) / 4.0;
  G[3] = (1.0 - s) * (1.0 + t) * (-s + t - b1) / 4.0;
  G[4] = (1.0 - s * s) * (1.0 - t) / 2.0;
  G[5] = (1.0 - s * s) * (1.0 + t) / 2.0;
  G[6] = (1.0 - s) * (1.0 - t * t) / 2.0;
  G[7] = (1.0 + s) * (1.0 - t * t) / 2.0;
  // Mid-nodes of the rising edges: at s = t = -1, w = 1/2 this is 4 * 1/2 = 2, and the later
  // factor a = 1/2 brings the shape function to 1.
  G[8] = (1.0 - s) * (1.0 - t) * w;
  G[9] = (1.0 + s) * (1.0 - t) * w;
  G[10] = (1.0 + s) * (1.0 + t) * w;
  G[11] = (1.0 - s) * (1.0 + t) * w;
}

// N = a G for the base nodes; at w = 1 exactly they vanish.
template <int NB, void (*BASE)(double, double, double, double *)>
void pyramid_values(double u, double v, double w, double *N) {
  double G[NB];
  // Returning here avoids dividing by a = 0 at the apex. The apex function N[0] is written by the
  // caller, so the results start at N[1].
  if (w == 1.0) {
    for (int i = 0; i < NB; i++) N[1 + i] = 0.0;
    return;
  }
  const double a = 1.0 - w;
  BASE(u / a, v / a, w, G);
  for (int i = 0; i < NB; i++) N[1 + i] = a * G[i];
}

// dN/du = G_s, dN/dv = G_t, dN/dw = -G + s G_s + t G_t + a G_w; s = t = 0 at w = 1,
// which gives the limit along the element axis.
template <int NB, void (*BASE)(Dual<3>, Dual<3>, Dual<3>, Dual<3> *)>
void pyramid_gradients(double u, double v, double w, double (*Gr)[3]) {
  const double a = 1.0 - w;
  const double s = w == 1.0 ? 0.0 : u / a, t = w == 1.0 ? 0.0 : v / a;
  Dual<3> G[NB];
  BASE(dual_variable<3>(s, 0), dual_variable<3>(t, 1), dual_variable<3>(w, 2), G);
  for (int i = 0; i < NB; i++) {
    Gr[1 + i][0] = G[i].d[0];
    Gr[1 + i][1] = G[i].d[1];
    // Since ds/dw = u/a² = s/a, the factor a cancels and nothing is divided here. At the apex of
    // the linear pyramid each base node gives -1/4, which together balance the apex node's slope
    // of 1.
    Gr[1 + i][2] = -G[i].v + s * G[i].d[0] + t * G[i].d[1] + a * G[i].d[2];
  }
}

// NN must equal the number of entries F writes, because F fills a local array of that size.
template <int NN, void (*F)(Dual<3>, Dual<3>, Dual<3>, Dual<3> *)>
void volume_gradients(double u, double v, double w, double (*G)[3]) {
  Dual<3> N[NN];
  F(dual_variable<3>(u, 0), dual_variable<3>(v, 1), dual_variable<3>(w, 2), N);
  for (int i = 0; i < NN; i++) {
    G[i][0] = N[i].d[0];
    G[i][1] = N[i].d[1];
    G[i][2] = N[i].d[2];
  }
}

template <int NN, void (*F)(Dual<2>, Dual<2>, Dual<2> *)>
void surface_gradients(double u, double v, double (*G)[2]) {
  Dual<2> N[NN];
  F(dual_variable<2>(u, 0), dual_variable<2>(v, 1), N);
  for (int i = 0; i < NN; i++) {
    G[i][0] = N[i].d[0];
    G[i][1] = N[i].d[1];
  }
}

}  // namespace

// Defines the public pair that the header declares for a family. NN sizes only the gradient
// scratch array; the value routine writes straight into the caller's N.
#define QV_SURFACE(F, NN)                                                                  \
  void nodal_shape_functions_of_##F(double u, double v, double *N) { F<double>(u, v, N); } \
  void local_gradients_of_##F(double u, double v, double (*G)[2]) {                        \
    surface_gradients<NN, F<Dual<2>>>(u, v, G);                                            \
  }
#define QV_VOLUME(F, NN)                                                                   \
  void nodal_shape_functions_of_##F(double u, double v, double w, double *N) {             \
    F<double>(u, v, w, N);                                                                 \
  }                                                                                        \
  void local_gradients_of_##F(double u, double v, double w, double (*G)[3]) {              \
    volume_gradients<NN, F<Dual<3>>>(u, v, w, G);                                          \
  }

QV_SURFACE(LQ, 4)
QV_SURFACE(QQ, 8)
QV_SURFACE(QQ2, 9)
QV_SURFACE(QT, 6)
#undef QV_SURFACE
QV_VOLUME(QH2, 27)
QV_VOLUME(LP, 6)
QV_VOLUME(QP, 15)
QV_VOLUME(Q_tetra, 10)
#undef QV_VOLUME

void nodal_shape_functions_of_LT(double u, double v, double *N) { LT<double>(u, v, N); }
// The functions are linear, so the gradients are constant and the point is ignored. The columns
// sum to zero, as they must when the functions sum to 1.
void local_gradients_of_LT(double, double, double (*G)[2]) {
  G[0][0] = -1.0; G[0][1] = -1.0;
  G[1][0] = 1.0;  G[1][1] = 0.0;
  G[2][0] = 0.0;  G[2][1] = 1.0;
}

void nodal_shape_functions_of_L_tetra(double u, double v, double w, double *N) {
  L_tetra<double>(u, v, w, N);
}
void local_gradients_of_L_tetra(double, double, double, double (*G)[3]) {
  static const double g[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) G[i][k] = g[i][k];
}

void nodal_shape_functions_of_L_pyramid(double u, double v, double w, double *N) {
  N[0] = w;
  pyramid_values<4, L_pyramid_base<double>>(u, v, w, N);
}
void local_gradients_of_L_pyramid(double u, double v, double w, double (*G)[3]) {
  G[0][0] = 0.0;
  G[0][1] = 0.0;
  G[0][2] = 1.0;
  pyramid_gradients<4, L_pyramid_base<Dual<3>>>(u, v, w, G);
}

void nodal_shape_functions_of_Q_pyramid(double u, double v, double w, double *N) {
  N[0] = w * (2.0 * w - 1.0);
  pyramid_values<12, Q_pyramid_base<double>>(u, v, w, N);
}
void local_gradients_of_Q_pyramid(double u, double v, double w, double (*G)[3]) {
  G[0][0] = 0.0;
  G[0][1] = 0.0;
  // Derivative of w(2w - 1), the apex function, which is 0 at w = 0 and w = 1/2 and 1 at w = 1.
  G[0][2] = 4.0 * w - 1.0;
  pyramid_gradients<12, Q_pyramid_base<Dual<3>>>(u, v, w, G);
}

// The trilinear hexahedron runs at every point of the commonest element:
// written out.
void nodal_shape_functions_of_LH(double u, double v, double w, double *N) { LH<double>(u, v, w, N); }
void local_gradients_of_LH(double u, double v, double w, double (*G)[3]) {
  for (int i = 0; i < 8; i++) {
    const double ui = hexa_corner[i][0], vi = hexa_corner[i][1], wi = hexa_corner[i][2];
    const double p = 1.0 + u * ui, q = 1.0 + v * vi, r = 1.0 + w * wi;
    // Differentiating one factor leaves its sign ui times the two others, so at the element centre
    // each component is +1/8 or -1/8.
    G[i][0] = ui * q * r / 8.0;
    G[i][1] = p * vi * r / 8.0;
    G[i][2] = p * q * wi / 8.0;
  }
}

// The serendipity hexahedron written out as well.
void nodal_shape_functions_of_QH(double u, double v, double w, double *N) { QH<double>(u, v, w, N); }
void local_gradients_of_QH(double u, double v, double w, double (*G)[3]) {
  for (int i = 0; i < 8; i++) {
    const double ui = hexa_corner[i][0], vi = hexa_corner[i][1], wi = hexa_corner[i][2];
    const double p = 1.0 + u * ui, q = 1.0 + v * vi, r = 1.0 + w * wi;
    const double s = u * ui + v * vi + w * wi - 2.0;
    // Product rule: p and s both have slope ui along u, hence s + p. For corner (1, 1, 1) at its
    // own position this is 1 * 2 * 2 * (1 + 2) / 8 = 1.5.
    G[i][0] = ui * q * r * (s + p) / 8.0;
    G[i][1] = p * vi * r * (s + q) / 8.0;
    G[i][2] = p * q * wi * (s + r) / 8.0;
  }
  for (int i = 0; i < 12; i++) {
    const double ui = hexa_mid[i][0], vi = hexa_mid[i][1], wi = hexa_mid[i][2];
    const double p = 1.0 + u * ui, q = 1.0 + v * vi, r = 1.0 + w * wi;
    double *g = G[8 + i];
    // Same axis test as in QH: the quadratic factor along the edge differentiates to -2u, -2v or
    // -2w, the two linear factors to their signs.
    if (ui == 0) {
      g[0] = -2.0 * u * q * r / 4.0;
      g[1] = (1.0 - u * u) * vi * r / 4.0;
      g[2] = (1.0 - u * u) * q * wi / 4.0;
    } else if (vi == 0) {
      g[0] = ui * (1.0 - v * v) * r / 4.0;
      g[1] = -2.0 * v * p * r / 4.0;
      g[2] = p * (1.0 - v * v) * wi / 4.0;
    } else {
      g[0] = ui * q * (1.0 - w * w) / 4.0;
      g[1] = p * vi * (1.0 - w * w) / 4.0;
      g[2] = -2.0 * w * p * q / 4.0;
    }
  }
}
