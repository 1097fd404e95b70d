// Quadrature rules: weight sums, exactness to the stated degree, point order
// and the switching of rule sets.
#include "element_test_support.h"

#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks numerical integration rules by summing weight times monomial and comparing with a closed
// form. A RuleCase names a shape; build turns that name into a rule, apply runs the sum over its
// points and exact picks the matching formula, so a new shape needs a branch in both build and
// exact. Later tests pin the order of points, swap the rule set that the element types share, and
// run the box and surface integrators. The swap outlives the test that makes it, so the default
// set has to be put back.
double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Exact integrals of monomials over the reference shapes.
double line_exact(int i) { return i % 2 ? 0.0 : 2.0 / (i + 1); }
double triangle_exact(int i, int j) { return factorial(i) * factorial(j) / factorial(i + j + 2); }
double tetra_exact(int i, int j, int k) {
  return factorial(i) * factorial(j) * factorial(k) / factorial(i + j + k + 3);
}
// At height z the cross-section is a square of half-width 1 - z, so integrating over x and y
// leaves 4 / ((i + 1)(j + 1)) * (1 - z)^(i + j + 2), and the z integral is a beta function.
// Exponents 0, 0, 0 give 4 * 2 / 6 = 4/3, the volume. Odd powers of x or y cancel by symmetry.
double pyramid_exact(int i, int j, int k) {
  if (i % 2 || j % 2) return 0.0;
  return 4.0 / ((i + 1) * (j + 1)) * factorial(k) * factorial(i + j + 2) / factorial(i + j + k + 3);
}

// Coordinates are stored by axis first, p[axis][point]. The dimension tests keep a line rule from
// reading axes it does not have, and since pow(0, 0) is 1, zero exponents give the plain weight
// sum.
double apply(const GAUSSN *g, int i, int j, int k) {
  double s = 0.0;
  for (int p = 0; p < g->no_points; p++) {
    double f = std::pow(g->p[0][p], i);
    if (g->dimension > 1) f *= std::pow(g->p[1][p], j);
    if (g->dimension > 2) f *= std::pow(g->p[2][p], k);
    s += g->w[p] * f;
  }
  return s;
}

struct RuleCase {
  const char *shape;
  int n;         // 1-D points, triangle code or tetrahedron points
  int degree;    // exact up to this total degree
  double measure;
};

GAUSSN *build(const RuleCase &c) {
  const std::string s = c.shape;
  if (s == "line") return create_1d_gauss(c.n);
  if (s == "quad") return create_2d_gauss(c.n);
  if (s == "hexa") return create_3d_gauss(c.n);
  if (s == "triangle") return create_tri_gauss(c.n);
  if (s == "tetra") return create_tetra_gauss(c.n);
  if (s == "pyramid") return create_pyramid_gauss(c.n);
  return nullptr;
}

double exact(const std::string &s, int i, int j, int k) {
  if (s == "line") return line_exact(i);
  if (s == "quad") return line_exact(i) * line_exact(j);
  if (s == "hexa") return line_exact(i) * line_exact(j) * line_exact(k);
  if (s == "triangle") return triangle_exact(i, j);
  if (s == "tetra") return tetra_exact(i, j, k);
  return pyramid_exact(i, j, k);
}

}  // namespace

TEST(GaussRules, WeightSumsAndExactnessToStatedDegree) {
  std::vector<RuleCase> cases;
  for (int n = 1; n <= 12; n++) {
    cases.push_back({"line", n, 2 * n - 1, 2.0});
    cases.push_back({"quad", n, 2 * n - 1, 4.0});
    cases.push_back({"hexa", n, 2 * n - 1, 8.0});
    // Held to two degrees less than the tensor rules: n = 3 is checked to degree 3, not 5. One
    // point is set apart because 2n - 3 would be -1 and the monomial loops would not run at all.
    cases.push_back({"pyramid", n, n == 1 ? 1 : 2 * n - 3, 4.0 / 3.0});
  }
  // The size of a code is its number of points; the sign separates two three-point rules.
  for (auto [code, deg] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {-3, 2}, {4, 3}, {6, 4}, {7, 5}, {12, 6}})
    cases.push_back({"triangle", code, deg, 0.5});
  for (auto [n, deg] : std::vector<std::pair<int, int>>{{1, 1}, {4, 2}, {5, 3}})
    cases.push_back({"tetra", n, deg, 1.0 / 6.0});
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.n));
    GAUSSN *g = build(c);
    double sum = 0.0;
    for (int p = 0; p < g->no_points; p++) sum += g->w[p];
    // The published triangle constants carry 15 digits.
    const double tol = std::string(c.shape) == "triangle" ? 1e-13 : 1e-13 * std::max(1.0, c.measure);
    EXPECT_NEAR(sum, c.measure, tol);
    const int dim = g->dimension;
    for (int i = 0; i <= c.degree; i++)
      for (int j = 0; j <= (dim > 1 ? c.degree - i : 0); j++)
        for (int k = 0; k <= (dim > 2 ? c.degree - i - j : 0); k++)
          EXPECT_NEAR(apply(g, i, j, k), exact(c.shape, i, j, k), 1e-12) << i << " " << j << " " << k;
    free_gaussN(g);
  }
}

TEST(GaussRules, PrismIsTriangleRuleTimesLineRule) {
  // The two degrees are independent: code 7 with n = 3 is exact for i + j up to 5 together with k
  // up to 5.
  for (int code : {1, 3, -3, 4, 6, 7, 12})
    for (int n : {1, 2, 3, 5}) {
      GAUSSN *g = create_prism_gauss(n, code);
      EXPECT_EQ(g->no_points, std::abs(code) * n);
      const int tri_degree = code == 1 ? 1 : code == 3 || code == -3 ? 2 : code == 4 ? 3 : code == 6 ? 4 : code == 7 ? 5 : 6;
      for (int i = 0; i <= tri_degree; i++)
        for (int j = 0; i + j <= tri_degree; j++)
          for (int k = 0; k <= 2 * n - 1; k++)
            EXPECT_NEAR(apply(g, i, j, k), triangle_exact(i, j) * line_exact(k), 1e-12);
      free_gaussN(g);
    }
}

TEST(GaussRules, PointOrderAndSpecialCodes) {
  GAUSSN *q = create_2d_gauss(2);
  // x runs fastest: point 0 is (-, -), point 1 is (+, -).
  EXPECT_NEAR(q->p[0][0], -0.577350269189626, 1e-15);
  EXPECT_NEAR(q->p[1][0], -0.577350269189626, 1e-15);
  EXPECT_NEAR(q->p[0][1], 0.577350269189626, 1e-15);
  EXPECT_NEAR(q->p[1][1], -0.577350269189626, 1e-15);
  EXPECT_DOUBLE_EQ(q->w[0], 1.0);
  free_gaussN(q);
  GAUSSN *h = create_3d_gauss(2);
  for (int p = 0; p < 8; p++) EXPECT_DOUBLE_EQ(h->w[p], 1.0);
  free_gaussN(h);
  GAUSSN *m = create_tri_gauss(-3);  // mid-points of the sides
  EXPECT_DOUBLE_EQ(m->p[0][0], 0.5);
  EXPECT_DOUBLE_EQ(m->p[1][1], 0.5);
  EXPECT_DOUBLE_EQ(m->p[0][2], 0.5);
  free_gaussN(m);
  GAUSSN *z = create_tri_gauss(2);  // no such rule: zero points and weights
  EXPECT_EQ(z->no_points, 2);
  EXPECT_EQ(apply(z, 0, 0, 0), 0.0);
  free_gaussN(z);
}

TEST(GaussRules, OnePointSet) {
  GAUSS *one = create_gauss(1, 1, 1);
  EXPECT_DOUBLE_EQ(one->hexahedron->w[0], 8.0);
  EXPECT_DOUBLE_EQ(one->hexahedron->p[0][0], 0.0);
  EXPECT_DOUBLE_EQ(one->triangle->w[0], 0.5);
  EXPECT_DOUBLE_EQ(one->prism->w[0], 1.0);
  EXPECT_DOUBLE_EQ(one->prism->p[2][0], 0.0);
  // The pyramid's single point carries the pyramid's volume.
  EXPECT_DOUBLE_EQ(one->pyramid->w[0], 4.0 / 3.0);
  free_gauss(one);
}

TEST(GaussRules, SwitchingRuleSetsReachesEveryElementType) {
  ensure_element_types();
  GAUSS *one = create_gauss(1, 1, 1);
  set_gauss(one);
  // Types hold the address of a rule pointer, so one switch is seen through types set up earlier.
  for (_V_ELEMENT_TYPE *t : all_volume_types()) EXPECT_EQ((*t->gauss)->no_points, 1) << t->name;
  for (_S_ELEMENT_TYPE *t : all_surface_types()) EXPECT_EQ((*t->gauss)->no_points, 1) << t->name;
  free_gauss(one);
  // Without this the types would keep pointing into the set just freed. The counts below belong to
  // the default set: 3^3 = 27 for the hexahedron, 3^2 = 9 for the quadrilateral.
  set_gauss(global_gauss);
  EXPECT_EQ((*HEXA_N8E12->gauss)->no_points, 27);
  EXPECT_EQ((*TETRA_N4E6->gauss)->no_points, 5);
  EXPECT_EQ((*QUAD_N4E4->gauss)->no_points, 9);
  EXPECT_EQ((*TRIANGLE_N3E3->gauss)->no_points, 7);
  EXPECT_EQ(*get_3d_gauss(), global_gauss->hexahedron);
  EXPECT_EQ(*get_pyramid_gauss(), global_gauss->pyramid);
}

namespace {
// Writes three values whatever count the caller passes, so the work array needs room for three. It
// also reads p[2], which the plane integrator sets from its last argument.
void poly_xy(double *p, double *out) {
  out[0] = 1.0;
  out[1] = p[0] * p[0] * p[1];
  out[2] = p[2] * p[0];
}
void poly_x(double x, double *out) { out[0] = x * x * x; }
}  // namespace

TEST(GaussRules, BoxIntegrators) {
  double lo[3] = {0.0, 0.0, -1.0}, hi[3] = {2.0, 3.0, 1.0}, r[3], work[3];
  for (int m = 1; m <= 4; m++) {
    gauss_2D_integration(1, poly_xy, lo, hi, m, m + 1, r, work, 0.5);
    EXPECT_NEAR(r[0], 6.0, 1e-13);
  }
  gauss_2D_integration(3, poly_xy, lo, hi, 2, 2, r, work, 0.5);
  EXPECT_NEAR(r[1], 8.0 / 3.0 * 4.5, 1e-12);  // int x^2 dx * int y dy
  EXPECT_NEAR(r[2], 0.5 * 2.0 * 3.0, 1e-12);
  gauss_3D_integration(3, poly_xy, lo, hi, 2, 2, 2, r);
  EXPECT_NEAR(r[0], 12.0, 1e-12);
  EXPECT_NEAR(r[1], 8.0 / 3.0 * 4.5 * 2.0, 1e-12);
  EXPECT_NEAR(r[2], 0.0, 1e-12);
  // Two points are exact up to degree 3, so x^3 needs no more: 81/4 - 1/4 = 20.
  gauss_1D_integration(1, poly_x, 1.0, 3.0, 2, r, work);
  EXPECT_NEAR(r[0], (81.0 - 1.0) / 4.0, 1e-12);
  double xyz[3] = {1.0, 2.0, 0.0};
  gauss_z_integration(xyz, 3, poly_xy, 0.0, 2.0, 3, r, work);
  EXPECT_NEAR(r[2], 1.0 * 2.0, 1e-12);  // int z * x dz with x = 1
  EXPECT_EQ(xyz[0], 1.0);
}

namespace {
// Constant 2 * 3 = 6 in the test below, so the result is 6 times the weight sum: 24 on the
// quadrilateral, 3 on the triangle. The element has no nodes, so no area scaling enters.
void area_integrand(_S_ELEMENT *s, double, double, double *out, void *context) {
  out[0] = *static_cast<double *>(context) * s->number;
}
}  // namespace

TEST(GaussRules, SurfaceElementSumUsesTheTypesCurrentRule) {
  ensure_element_types();
  double r, work, two = 2.0;
  _S_ELEMENT s{};
  s.number = 3;
  s.type = QUAD_N8E4;
  s_element_integration(&s, area_integrand, 1, &r, &work, &two);
  EXPECT_NEAR(r, 24.0, 1e-13);
  s.type = TRIANGLE_N6E9;
  s_element_integration(&s, area_integrand, 1, &r, &work, &two);
  EXPECT_NEAR(r, 3.0, 1e-13);
}
