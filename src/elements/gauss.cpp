/*
 * Builds quadrature rules for lines, quadrilaterals, hexahedra, triangles, prisms, tetrahedra and
 * pyramids, and integrates vector functions over intervals and boxes. The tensor rules and the
 * integrators draw on one table of 1D rules, while triangle and tetrahedron rules are written out
 * point by point. create_global_gauss builds the run's set, publishes it in a table of seven slots
 * and must run before the slot getters give anything but null. Readers hold slot addresses rather
 * than rules, so set_gauss can switch them all to another set at once.
 */
#include "elements/gauss.h"

#include "core/allocate.h"
#include "elements/element_types.h"

#include <cstdlib>
#include <initializer_list>

GAUSS *global_gauss = nullptr;
GAUSSN **gauss_pointer = nullptr;
int no_gauss_points_of_1d = 3;
int no_gauss_points_of_triangle = 7;
int no_gauss_points_of_tetra = 5;

// Addresses of the slots in gauss_pointer, not of rules: dereferencing one gives whichever rule is
// installed at that moment.
static GAUSSN **G1, **G2, **G3, **G_TRI, **G_PRISM, **G_TETRA, **G_PYRAMID;

// The n-point rule sits at index n - 1. Weights in a row sum to 2, the length of [-1, 1], and
// entries past the n-th are zero.
const _INT1D int1d[12] = {
    {1, {0.0}, {2.0}},
    {2, {-0.5773502691896257, 0.5773502691896257}, {1.0, 1.0}},
    {3, {-0.7745966692414834, 0.0, 0.7745966692414834}, {0.5555555555555556, 0.8888888888888888, 0.5555555555555556}},
    {4, {-0.8611363115940526, -0.33998104358485626, 0.33998104358485626, 0.8611363115940526}, {0.34785484513745385, 0.6521451548625461, 0.6521451548625461, 0.34785484513745385}},
    {5, {-0.906179845938664, -0.5384693101056831, 0.0, 0.5384693101056831, 0.906179845938664}, {0.23692688505618908, 0.47862867049936647, 0.5688888888888889, 0.47862867049936647, 0.23692688505618908}},
    {6, {-0.932469514203152, -0.6612093864662645, -0.2386191860831969, 0.2386191860831969, 0.6612093864662645, 0.932469514203152}, {0.17132449237917036, 0.3607615730481386, 0.46791393457269104, 0.46791393457269104, 0.3607615730481386, 0.17132449237917036}},
    {7, {-0.9491079123427585, -0.7415311855993945, -0.4058451513773972, 0.0, 0.4058451513773972, 0.7415311855993945, 0.9491079123427585}, {0.1294849661688697, 0.27970539148927664, 0.3818300505051189, 0.4179591836734694, 0.3818300505051189, 0.27970539148927664, 0.1294849661688697}},
    {8, {-0.9602898564975363, -0.7966664774136267, -0.525532409916329, -0.1834346424956498, 0.1834346424956498, 0.525532409916329, 0.7966664774136267, 0.9602898564975363}, {0.10122853629037626, 0.22238103445337448, 0.31370664587788727, 0.362683783378362, 0.362683783378362, 0.31370664587788727, 0.22238103445337448, 0.10122853629037626}},
    {9, {-0.9681602395076261, -0.8360311073266358, -0.6133714327005904, -0.3242534234038089, 0.0, 0.3242534234038089, 0.6133714327005904, 0.8360311073266358, 0.9681602395076261}, {0.08127438836157441, 0.1806481606948574, 0.26061069640293544, 0.31234707704000286, 0.3302393550012598, 0.31234707704000286, 0.26061069640293544, 0.1806481606948574, 0.08127438836157441}},
    {10, {-0.9739065285171717, -0.8650633666889845, -0.6794095682990244, -0.4333953941292472, -0.14887433898163122, 0.14887433898163122, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845, 0.9739065285171717}, {0.06667134430868814, 0.1494513491505806, 0.21908636251598204, 0.26926671930999635, 0.29552422471475287, 0.29552422471475287, 0.26926671930999635, 0.21908636251598204, 0.1494513491505806, 0.06667134430868814}},
    {11, {-0.978228658146057, -0.8870625997680953, -0.7301520055740494, -0.5190961292068118, -0.26954315595234496, 0.0, 0.26954315595234496, 0.5190961292068118, 0.7301520055740494, 0.8870625997680953, 0.978228658146057}, {0.05566856711617366, 0.1255803694649046, 0.18629021092773426, 0.23319376459199048, 0.26280454451024665, 0.2729250867779006, 0.26280454451024665, 0.23319376459199048, 0.18629021092773426, 0.1255803694649046, 0.05566856711617366}},
    {12, {-0.9815606342467192, -0.9041172563704749, -0.7699026741943047, -0.5873179542866175, -0.3678314989981802, -0.1252334085114689, 0.1252334085114689, 0.3678314989981802, 0.5873179542866175, 0.7699026741943047, 0.9041172563704749, 0.9815606342467192}, {0.04717533638651183, 0.10693932599531843, 0.16007832854334622, 0.20316742672306592, 0.2334925365383548, 0.24914704581340277, 0.24914704581340277, 0.2334925365383548, 0.20316742672306592, 0.16007832854334622, 0.10693932599531843, 0.04717533638651183}},
};

// Allocates one coordinate array per dimension plus the weights; the caller owns the record and
// releases it with free_gaussN.
static GAUSSN *new_rule(int dimension, int no_points) {
  GAUSSN *g = static_cast<GAUSSN *>(CALLOC(1, sizeof(GAUSSN), "gauss"));
  g->dimension = dimension;
  g->no_points = no_points;
  g->p = static_cast<double **>(CALLOC(dimension, sizeof(double *), "gauss->p"));
  for (int d = 0; d < dimension; d++) g->p[d] = real_allocate(no_points, "gauss->p[i]");
  g->w = real_allocate(no_points, "gauss->w");
  return g;
}

void free_gaussN(GAUSSN *g) {
  if (g == nullptr) return;
  // The coordinate arrays go before g->p, which holds their addresses, and g itself goes last
  // because its dimension and pointers are read until then.
  for (int d = 0; d < g->dimension; d++) FREE(&g->p[d], "gauss->p[i]");
  FREE(&g->w, "gauss->w");
  FREE(&g->p, "gauss->p");
  FREE(&g, "gauss");
}

// Copies the table row into an owned record, so it can be freed like any other rule. n must lie in
// 1..12, since it indexes the table directly.
GAUSSN *create_1d_gauss(int n) {
  GAUSSN *g = new_rule(1, n);
  const _INT1D &t = int1d[n - 1];
  for (int i = 0; i < n; i++) {
    g->p[0][i] = t.x[i];
    g->w[i] = t.w[i];
  }
  return g;
}

GAUSSN *create_2d_gauss(int n) {
  GAUSSN *g = new_rule(2, n * n);
  const _INT1D &t = int1d[n - 1];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      // The first coordinate runs fastest. For n = 3, i = 1 and j = 2 give k = 5, the point
      // (0.7746, 0) with weight 0.5556 * 0.8889 = 0.4938.
      int k = i * n + j;
      g->p[0][k] = t.x[j];
      g->p[1][k] = t.x[i];
      g->w[k] = t.w[j] * t.w[i];
    }
  return g;
}

GAUSSN *create_3d_gauss(int n) {
  GAUSSN *g = new_rule(3, n * n * n);
  const _INT1D &t = int1d[n - 1];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int l = 0; l < n; l++) {
        // Same ordering with a third level: coordinate 0 fastest, coordinate 2 slowest. For n = 2,
        // i = 1, j = 0, l = 1 give k = 5, the point (0.577, -0.577, 0.577). The weights sum to 8,
        // the volume of the cube.
        int k = (i * n + j) * n + l;
        g->p[0][k] = t.x[l];
        g->p[1][k] = t.x[j];
        g->p[2][k] = t.x[i];
        g->w[k] = t.w[l] * t.w[j] * t.w[i];
      }
  return g;
}

static void set_point2(GAUSSN *g, int k, double u, double v, double w) {
  g->p[0][k] = u;
  g->p[1][k] = v;
  g->w[k] = w;
}

// Rules on the triangle u, v >= 0, u + v <= 1. The weights of each listed rule sum to its area
// 1/2, so an integral needs only the Jacobian determinant as a further factor. The size of the
// code is the point count; its sign only selects between rules of equal size.
GAUSSN *create_tri_gauss(int code) {
  GAUSSN *g = new_rule(2, std::abs(code));
  const double third = 1.0 / 3.0;
  switch (code) {
  case 1:
    set_point2(g, 0, third, third, 0.5);
    break;
  case 3:
    set_point2(g, 0, 1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0);
    set_point2(g, 1, 2.0 / 3.0, 1.0 / 6.0, 1.0 / 6.0);
    set_point2(g, 2, 1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0);
    break;
  // Points at the midpoints of the sides, in contrast to code 3, whose points lie inside the
  // triangle. Values sampled here are therefore shared with the neighbouring element's side.
  case -3:
    set_point2(g, 0, 0.5, 0.5, 1.0 / 6.0);
    set_point2(g, 1, 0.0, 0.5, 1.0 / 6.0);
    set_point2(g, 2, 0.5, 0.0, 1.0 / 6.0);
    break;
  case 4:
    // The centroid weight is negative, yet the sum holds: -27/96 + 3 * 25/96 = 48/96 = 1/2. Sums
    // of positive integrands may pass through negative partial values.
    set_point2(g, 0, third, third, -27.0 / 96.0);
    set_point2(g, 1, 0.2, 0.2, 25.0 / 96.0);
    set_point2(g, 2, 0.6, 0.2, 25.0 / 96.0);
    set_point2(g, 3, 0.2, 0.6, 25.0 / 96.0);
    break;
  case 6: {
    const double a = 0.445948490915965, c = 0.10810301816807, b = 0.091576213509771,
                 d = 0.816847572980458, wa = 0.111690794839005, wb = 0.054975871827661;
    set_point2(g, 0, a, a, wa);
    set_point2(g, 1, c, a, wa);
    set_point2(g, 2, a, c, wa);
    set_point2(g, 3, b, b, wb);
    set_point2(g, 4, d, b, wb);
    set_point2(g, 5, b, d, wb);
    break;
  }
  case 7: {
    const double al = 0.470142064105115, be = 0.0597158717897699, ga = 0.101286507323456,
                 de = 0.797426985353087, w1 = 0.0661970763942531, w2 = 0.0629695902724136;
    set_point2(g, 0, third, third, 0.1125);
    set_point2(g, 1, al, al, w1);
    set_point2(g, 2, be, al, w1);
    set_point2(g, 3, al, be, w1);
    set_point2(g, 4, ga, ga, w2);
    set_point2(g, 5, de, ga, w2);
    set_point2(g, 6, ga, de, w2);
    break;
  }
  // Two groups of three points and one group of six, each group being the permutations of one set
  // of barycentric coordinates; points in a group must keep equal weights for the rule to stay
  // symmetric.
  case 12: {
    const double q1 = 0.063089014491502, q2 = 0.873821971016996, q3 = 0.24928674517091,
                 q4 = 0.50142650965818, q5 = 0.310352451033785, q6 = 0.053145049844816,
                 q7 = 0.636502499121399, w1 = 0.025422453185103, w2 = 0.058393137863189,
                 w3 = 0.041425537809187;
    set_point2(g, 0, q1, q1, w1);
    set_point2(g, 1, q2, q1, w1);
    set_point2(g, 2, q1, q2, w1);
    set_point2(g, 3, q3, q3, w2);
    set_point2(g, 4, q4, q3, w2);
    set_point2(g, 5, q3, q4, w2);
    set_point2(g, 6, q5, q6, w3);
    set_point2(g, 7, q6, q5, w3);
    set_point2(g, 8, q7, q5, w3);
    set_point2(g, 9, q7, q6, w3);
    set_point2(g, 10, q5, q7, w3);
    set_point2(g, 11, q6, q7, w3);
    break;
  }
  default:  // no rule of this code: points and weights stay zero
    break;
  }
  return g;
}

static void set_point3(GAUSSN *g, int k, double u, double v, double w, double weight) {
  g->p[0][k] = u;
  g->p[1][k] = v;
  g->p[2][k] = w;
  g->w[k] = weight;
}

// Rules on the tetrahedron with corners at the origin and the three unit points; the weights of
// each listed rule sum to its volume 1/6. Other values of n match no case and leave the allocated
// arrays as they are.
GAUSSN *create_tetra_gauss(int n) {
  GAUSSN *g = new_rule(3, n);
  switch (n) {
  case 1:
    set_point3(g, 0, 0.25, 0.25, 0.25, 1.0 / 6.0);
    break;
  case 4: {
    const double a = 0.1381966011250105, b = 0.5854101966249685;
    set_point3(g, 0, a, a, a, 1.0 / 24.0);
    set_point3(g, 1, a, a, b, 1.0 / 24.0);
    set_point3(g, 2, a, b, a, 1.0 / 24.0);
    set_point3(g, 3, b, a, a, 1.0 / 24.0);
    break;
  }
  case 5:
    // Negative centroid weight again: -2/15 + 4 * 0.075 = 1/6.
    set_point3(g, 0, 0.25, 0.25, 0.25, -2.0 / 15.0);
    set_point3(g, 1, 1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0, 0.075);
    set_point3(g, 2, 1.0 / 6.0, 1.0 / 6.0, 0.5, 0.075);
    set_point3(g, 3, 1.0 / 6.0, 0.5, 1.0 / 6.0, 0.075);
    set_point3(g, 4, 0.5, 1.0 / 6.0, 1.0 / 6.0, 0.075);
    break;
  default:
    break;
  }
  return g;
}

GAUSSN *create_prism_gauss(int n_1d, int n_triangle) {
  GAUSSN *tri = create_tri_gauss(n_triangle);
  // The point count comes from the built rule and not from n_triangle, which can be negative: code
  // -3 gives nt = 3.
  const int nt = tri->no_points;
  GAUSSN *g = new_rule(3, nt * n_1d);
  const _INT1D &t = int1d[n_1d - 1];
  // Triangle points run fastest within each layer along the axis. With 2 layers of 7 points, index
  // 9 is point 2 of layer 1. The weights sum to 1/2 * 2 = 1. The triangle rule is only a
  // temporary, as its values are copied.
  for (int i = 0; i < n_1d; i++)
    for (int k = 0; k < nt; k++)
      set_point3(g, i * nt + k, tri->p[0][k], tri->p[1][k], t.x[i], tri->w[k] * t.w[i]);
  free_gaussN(tri);
  return g;
}

GAUSSN *create_pyramid_gauss(int n) {
  GAUSSN *g = new_rule(3, n * n * n);
  if (n == 1) {
    // The collapsed cube's single point would weigh 1; a one-point rule must
    // integrate to the pyramid's volume 4/3, and at the centroid it is exact
    // for linear functions like the other one-point rules.
    set_point3(g, 0, 0.0, 0.0, 0.25, 4.0 / 3.0);
    return g;
  }
  const _INT1D &t = int1d[n - 1];
  int m = 0;
  for (int k = 0; k < n; k++) {
    // Maps the cube onto the pyramid by shrinking each layer towards the apex at z = 1. The map's
    // Jacobian determinant is s * s / 2, the half coming from taking [-1, 1] to [0, 1]. For n = 2,
    // s * s is 0.6220 and 0.0447, and the weights sum to 4 * 0.6667 / 2 = 4/3. No point falls on
    // the apex itself, because the 1D abscissas stay inside the interval.
    const double z = (t.x[k] + 1.0) / 2.0, s = 1.0 - z;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++)
        set_point3(g, m++, t.x[i] * s, t.x[j] * s, z, t.w[i] * t.w[j] * t.w[k] * s * s / 2.0);
  }
  return g;
}

// Builds seven separately owned rules without installing them. n_1d drives the line,
// quadrilateral, hexahedron and pyramid rules and the prism's axis; n_triangle also shapes the
// prism. Arguments 3, 7, 5 give 3, 9, 27, 7, 21, 5 and 27 points in slot order.
GAUSS *create_gauss(int n_1d, int n_triangle, int n_tetra) {
  GAUSS *g = static_cast<GAUSS *>(CALLOC(1, sizeof(GAUSS), "gauss"));
  g->no_points_1d = n_1d;
  g->no_points_triangle = n_triangle;
  g->no_points_tetra = n_tetra;
  g->line = create_1d_gauss(n_1d);
  g->quadrilateral = create_2d_gauss(n_1d);
  g->hexahedron = create_3d_gauss(n_1d);
  g->triangle = create_tri_gauss(n_triangle);
  g->prism = create_prism_gauss(n_1d, n_triangle);
  g->tetrahedron = create_tetra_gauss(n_tetra);
  g->pyramid = create_pyramid_gauss(n_1d);
  return g;
}

// Stores the rule pointers without copying, so g must outlive its use through the table, and the
// table must already exist. The slot order differs from the field order of GAUSS (hexahedron comes
// before triangle) and must match the indices used in create_global_gauss.
void set_gauss(GAUSS *g) {
  gauss_pointer[0] = g->line;
  gauss_pointer[1] = g->quadrilateral;
  gauss_pointer[2] = g->hexahedron;
  gauss_pointer[3] = g->triangle;
  gauss_pointer[4] = g->prism;
  gauss_pointer[5] = g->tetrahedron;
  gauss_pointer[6] = g->pyramid;
}

GAUSS *create_global_gauss(int n_1d, int n_triangle, int n_tetra) {
  global_gauss = create_gauss(n_1d, n_triangle, n_tetra);
  // The table is allocated only on the first call. Reusing it on later calls keeps slot addresses
  // already handed out valid.
  if (gauss_pointer == nullptr)
    gauss_pointer = static_cast<GAUSSN **>(CALLOC(7, sizeof(GAUSSN *), "gauus_pointer"));
  set_gauss(global_gauss);
  G1 = &gauss_pointer[0];
  G2 = &gauss_pointer[1];
  G3 = &gauss_pointer[2];
  G_TRI = &gauss_pointer[3];
  G_PRISM = &gauss_pointer[4];
  G_TETRA = &gauss_pointer[5];
  G_PYRAMID = &gauss_pointer[6];
  return global_gauss;
}

// Releases a whole set; null is accepted. The slots of gauss_pointer are not changed, so install
// another set with set_gauss before rules are read through them again.
void free_gauss(GAUSS *g) {
  if (g == nullptr) return;
  free_gaussN(g->line);
  free_gaussN(g->quadrilateral);
  free_gaussN(g->hexahedron);
  free_gaussN(g->triangle);
  free_gaussN(g->prism);
  free_gaussN(g->tetrahedron);
  free_gaussN(g->pyramid);
  // Compared before FREE, while g still holds the address.
  if (g == global_gauss) global_gauss = nullptr;
  FREE(&g, "gauss");
}

GAUSSN **get_1d_gauss() { return G1; }
GAUSSN **get_2d_gauss() { return G2; }
GAUSSN **get_3d_gauss() { return G3; }
GAUSSN **get_tri_gauss() { return G_TRI; }
GAUSSN **get_prism_gauss() { return G_PRISM; }
GAUSSN **get_tetra_gauss() { return G_TETRA; }
GAUSSN **get_pyramid_gauss() { return G_PYRAMID; }

// Maps [-1, 1] onto [a, b] with midpoint c and half length h. For x * x on [0, 4] with m = 2, the
// points are 0.8453 and 3.1547 and the sum is 2 * (0.7145 + 9.9521) = 21.333, the exact 64/3. With
// b < a, h is negative and the result changes sign.
void gauss_1D_integration(int n, void (*f)(double x, double *out), double a, double b, int m,
                          double *result, double *work) {
  const double c = (a + b) / 2.0, h = (b - a) / 2.0;
  const _INT1D &t = int1d[m - 1];
  for (int j = 0; j < n; j++) result[j] = 0.0;
  for (int i = 0; i < m; i++) {
    f(c + h * t.x[i], work);
    for (int j = 0; j < n; j++) result[j] += t.w[i] * h * work[j];
  }
}

void gauss_2D_integration(int n, void (*f)(double *xyz, double *out), double *lo, double *hi,
                          int m_x, int m_y, double *result, double *work, double z) {
  const double cx = (lo[0] + hi[0]) / 2.0, hx = (hi[0] - lo[0]) / 2.0;
  const double cy = (lo[1] + hi[1]) / 2.0, hy = (hi[1] - lo[1]) / 2.0;
  const _INT1D &tx = int1d[m_x - 1], &ty = int1d[m_y - 1];
  for (int j = 0; j < n; j++) result[j] = 0.0;
  double p[3];
  // z is a constant third coordinate for the integrand; no integration runs over it.
  p[2] = z;
  for (int i = 0; i < m_y; i++) {
    p[1] = cy + hy * ty.x[i];
    for (int l = 0; l < m_x; l++) {
      p[0] = cx + hx * tx.x[l];
      // f gets the loop's own point and must not modify it: p[1] is set once per row and p[2] once
      // per call. It must also assign all n values, as work is not cleared between points.
      f(p, work);
      const double w = tx.w[l] * ty.w[i];
      for (int j = 0; j < n; j++) result[j] += w * work[j];
    }
  }
  // The area factor is the same at every point of a box, so it is applied once at the end.
  for (int j = 0; j < n; j++) result[j] *= hx * hy;
}

void gauss_3D_integration(int n, void (*f)(double *xyz, double *out), double *lo, double *hi,
                          int m_x, int m_y, int m_z, double *result) {
  // This fixed buffer takes the place of a caller's work array and is what limits n.
  double work[10];
  double c[3], h[3], p[3];
  for (int d = 0; d < 3; d++) {
    c[d] = (lo[d] + hi[d]) / 2.0;
    h[d] = (hi[d] - lo[d]) / 2.0;
  }
  // Each axis has its own point count, so a thin box can use fewer points across its thickness.
  const _INT1D &tx = int1d[m_x - 1], &ty = int1d[m_y - 1], &tz = int1d[m_z - 1];
  for (int j = 0; j < n; j++) result[j] = 0.0;
  for (int i = 0; i < m_z; i++) {
    p[2] = c[2] + h[2] * tz.x[i];
    for (int k = 0; k < m_y; k++) {
      p[1] = c[1] + h[1] * ty.x[k];
      for (int l = 0; l < m_x; l++) {
        p[0] = c[0] + h[0] * tx.x[l];
        f(p, work);
        const double w = tx.w[l] * ty.w[k] * tz.w[i];
        for (int j = 0; j < n; j++) result[j] += w * work[j];
      }
    }
  }
  for (int j = 0; j < n; j++) result[j] *= h[0] * h[1] * h[2];
}

// Integrates along z at the x and y the caller has put in xyz. xyz[2] serves as the running
// coordinate: its value on entry is ignored, and on return it is left at the last point, so
// callers needing it must save it.
void gauss_z_integration(double *xyz, int n, void (*f)(double *xyz, double *out), double a,
                         double b, int m, double *result, double *work) {
  const double c = (a + b) / 2.0, h = (b - a) / 2.0;
  const _INT1D &t = int1d[m - 1];
  for (int j = 0; j < n; j++) result[j] = 0.0;
  for (int i = 0; i < m; i++) {
    xyz[2] = c + h * t.x[i];
    f(xyz, work);
    for (int j = 0; j < n; j++) result[j] += t.w[i] * h * work[j];
  }
}

