// Element matrices of every volume kind: symmetry and semidefiniteness of
// the curl-curl matrix, gradients in its null space, the magnetic energy of a
// uniform field, scaling with the element size, the counts of the run
// settings, and the reports of elements without a positive volume.
#include "element_test_support.h"

#include "materials/tensor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <omp.h>

namespace {

const double mu0 = 1.2566370614359173e-6;

inline int packed(int i, int k) { return i >= k ? i * (i + 1) / 2 + k : k * (k + 1) / 2 + i; }

struct Matrices {
  double h[ELEMENT_H_VALUES], c[ELEMENT_C_VALUES], e[ELEMENT_C_VALUES], hi[ELEMENT_C_VALUES],
      q[ELEMENT_Q_VALUES];
  int n_h, n_c, n_e, n_hi, n_q, ok;
  void compute(TestElement &el) { ok = v_element_matrix(&el.g, h, c, e, hi, q, &n_h, &n_c, &n_e, &n_hi, &n_q); }
};

_LinearProperty real_value(double v) {
  _LinearProperty p{};
  p.set_value(v);
  return p;
}

// Smallest eigenvalue of a symmetric packed matrix by cyclic Jacobi rotations.
double smallest_eigenvalue(const double *packed_values, int m) {
  std::vector<double> A(m * m);
  for (int i = 0; i < m; i++)
    for (int k = 0; k < m; k++) A[i * m + k] = packed_values[packed(i, k)];
  for (int sweep = 0; sweep < 60; sweep++) {
    double off = 0.0;
    for (int p = 0; p < m; p++)
      for (int q = p + 1; q < m; q++) off += A[p * m + q] * A[p * m + q];
    if (off < 1e-30) break;
    for (int p = 0; p < m; p++)
      for (int q = p + 1; q < m; q++) {
        if (std::fabs(A[p * m + q]) < 1e-300) continue;
        const double theta = (A[q * m + q] - A[p * m + p]) / (2 * A[p * m + q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < m; k++) {
          const double akp = A[k * m + p], akq = A[k * m + q];
          A[k * m + p] = c * akp - s * akq;
          A[k * m + q] = s * akp + c * akq;
        }
        for (int k = 0; k < m; k++) {
          const double apk = A[p * m + k], aqk = A[q * m + k];
          A[p * m + k] = c * apk - s * aqk;
          A[q * m + k] = s * apk + c * aqk;
        }
      }
  }
  double lo = A[0];
  for (int i = 1; i < m; i++) lo = std::min(lo, A[i * m + i]);
  return lo;
}

double largest_abs(const double *v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(v[i]));
  return m;
}

// A curved element: the affine image of the reference shape with one node moved.
TestElement curved(_V_ELEMENT_TYPE *t, double scale = 1.0) {
  AffineMap A = skew_map();
  for (auto &row : A.A)
    for (double &a : row) a *= scale;
  TestElement el(t, A);
  el.xyz[t->no_nodes - 1][2] += 0.08 * scale;
  return el;
}

double reference_volume(const _V_ELEMENT_TYPE *t) {
  if (t->linear_type == HEXA_N8E12) return 8.0;
  if (t->linear_type == PRISM_N6E9) return 1.0;
  if (t->linear_type == TETRA_N4E6) return 1.0 / 6.0;
  return 4.0 / 3.0;
}

}  // namespace

class ElementMatrices : public testing::Test {
 protected:
  void SetUp() override {
    ensure_element_types();
    element_matrix_settings = {0, 0, 0, 0, 0, 0};
  }
};

TEST_F(ElementMatrices, CurlCurlIsSymmetricSemidefiniteAndAnnihilatesGradients) {
  _LinearProperty mu = real_value(1000 * mu0);
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement el = curved(t);
    el.material.permeability = &mu;
    Matrices m;
    m.compute(el);
    ASSERT_EQ(m.ok, 1);
    const int L = t->no_edges;
    ASSERT_EQ(m.n_h, L * (L + 1) / 2);
    const double scale = largest_abs(m.h, m.n_h);
    EXPECT_GT(smallest_eigenvalue(m.h, L), -1e-10 * scale);
    if (t == TETRA_N10E18) continue;  // its gradients are not the incidence (see the edge tests)
    for (int j = 0; j < t->no_nodes; j++)
      for (int i = 0; i < L; i++) {
        double r = 0.0;
        for (int e = 0; e < L; e++) {
          const double g = (t->edge_nodes[e][1] == j + 1) - (t->edge_nodes[e][0] == j + 1);
          r += m.h[packed(i, e)] * g;
        }
        EXPECT_NEAR(r, 0.0, 1e-11 * scale) << "row " << i << " node " << j;
      }
  }
}

// A = B x r / 2 has the uniform curl B; its edge circulations give the
// energy a^T h a = |B|^2 V / mu for every kind whose unknowns are circulations.
TEST_F(ElementMatrices, EnergyOfAUniformField) {
  _LinearProperty mu = real_value(7 * mu0);
  const double B[3] = {0.3, -1.1, 0.7};
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    if (!interpolating_edges(t)) continue;
    SCOPED_TRACE(t->name);
    TestElement el(t, skew_map());  // affine, so the straight edges stay straight
    el.material.permeability = &mu;
    Matrices m;
    m.compute(el);
    const int L = t->no_edges;
    double a[54];
    for (int e = 0; e < L; e++) {
      const double *p = el.xyz[t->edge_nodes[e][0] - 1], *q = el.xyz[t->edge_nodes[e][1] - 1];
      double mid[3], d[3];
      for (int k = 0; k < 3; k++) {
        mid[k] = (p[k] + q[k]) / 2;
        d[k] = q[k] - p[k];
      }
      const double A[3] = {(B[1] * mid[2] - B[2] * mid[1]) / 2, (B[2] * mid[0] - B[0] * mid[2]) / 2,
                           (B[0] * mid[1] - B[1] * mid[0]) / 2};
      a[e] = A[0] * d[0] + A[1] * d[1] + A[2] * d[2];  // exact: A is linear along the segment
    }
    double energy = 0.0;
    for (int i = 0; i < L; i++)
      for (int k = 0; k < L; k++) energy += a[i] * m.h[packed(i, k)] * a[k];
    const double b2 = B[0] * B[0] + B[1] * B[1] + B[2] * B[2];
    EXPECT_NEAR(energy, b2 * el.g.volume / (7 * mu0), 1e-9 * energy);
    EXPECT_NEAR(el.g.volume, skew_map().det() * reference_volume(t), 1e-12);
  }
}

// Scaling an element by s scales h by 1/s, c and the reduced-region matrix by
// s; the lumped charge matrix does not change and its diagonal sums to 1.
TEST_F(ElementMatrices, ScaledElementsScaleTheirMatrices) {
  _LinearProperty mu = real_value(mu0), sigma = real_value(5.0e6);
  element_matrix_settings.dielectric = 6;
  const double s = 3.0;
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement a = curved(t), b = curved(t, s);
    for (TestElement *el : {&a, &b}) {
      el->material.permeability = &mu;
      el->material.sigma = &sigma;
    }
    Matrices ma, mb;
    ma.compute(a);
    mb.compute(b);
    ASSERT_EQ(ma.ok, 1);
    EXPECT_NEAR(b.g.volume, s * s * s * a.g.volume, 1e-12 * b.g.volume);
    const double sh = largest_abs(ma.h, ma.n_h), sc = largest_abs(ma.c, ma.n_c);
    for (int k = 0; k < ma.n_h; k++) EXPECT_NEAR(mb.h[k], ma.h[k] / s, 1e-12 * sh);
    for (int k = 0; k < ma.n_c; k++) EXPECT_NEAR(mb.c[k], ma.c[k] * s, 1e-12 * sc * s);
    double sum = 0.0;
    for (int j = 0; j < t->no_nodes; j++) {
      EXPECT_NEAR(mb.q[packed(j, j)], ma.q[packed(j, j)], 1e-13);
      sum += ma.q[packed(j, j)];
    }
    EXPECT_NEAR(sum, 1.0, 1e-13);
    double ra[378], rb[378];
    int na, nb;
    EXPECT_EQ(t->Omega_region_matrix(&a.g, ra, &na), 1);
    EXPECT_EQ(t->Omega_region_matrix(&b.g, rb, &nb), 1);
    for (int k = 0; k < na; k++) EXPECT_NEAR(rb[k], ra[k] * s, 1e-12 * largest_abs(ra, na) * s);
  }
}

// A Gram matrix: semidefinite whenever the rule's weights are positive. Runs
// with second-order edges integrate tetrahedra with the 4-point rule (the
// 5-point rule has a negative weight), and so does this test.
TEST_F(ElementMatrices, ConductivityMatrixIsSemidefinite) {
  _LinearProperty mu = real_value(mu0), sigma = real_value(2.0e6);
  GAUSS *second_order = create_gauss(3, 7, 4);
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    set_gauss(t->order == 2 ? second_order : global_gauss);
    TestElement el = curved(t);
    el.material.permeability = &mu;
    el.material.sigma = &sigma;
    Matrices m;
    m.compute(el);
    const int n = t->no_edges + t->no_nodes;
    ASSERT_EQ(m.n_c, n * (n + 1) / 2);
    EXPECT_GT(smallest_eigenvalue(m.c, n), -1e-10 * largest_abs(m.c, m.n_c));
  }
  set_gauss(global_gauss);
  free_gauss(second_order);
}

TEST_F(ElementMatrices, CountsFollowTheMaterialAndTheRun) {
  _LinearProperty mu = real_value(mu0), sigma = real_value(1e6), eps = real_value(8.85e-12);
  COMPLEX cv{mu0, 0.0};
  _LinearProperty mu_c{};
  mu_c.set_complex_value(&cv);
  struct Case {
    const char *what;
    _LinearProperty *sigma, *eps, *mu;
    int magnetic_type, deforming, temperature;
    _ELEMENT_MATRIX_SETTINGS run;
    int n_h, n_c, n_e, n_hi, n_q;
  };
  const int E = 78, EN = 210, N = 36;  // 12 edges, 12 + 8 unknowns, 8 nodes
  const Case cases[] = {
      {"no conductivity, no permittivity", nullptr, nullptr, &mu, 0, 0, 0, {0, 0, 0, 0, 0, 0}, E, 0, 0, 0, 0},
      {"AC value 2 adds hi", nullptr, nullptr, &mu, 0, 0, 0, {2, 0, 0, 0, 0, 0}, E, 0, 0, E, 0},
      {"conductor with potentials", &sigma, nullptr, &mu, 0, 0, 0, {0, 0, 0, 0, 0, 0}, E, EN, 0, 0, 0},
      {"conductor, Phi gauge", &sigma, nullptr, &mu, 0, 0, 0, {0, 0, 0, 0, 1, 0}, E, E, 0, 0, 0},
      {"direct current", &sigma, nullptr, &mu, 0, 0, 0, {0, 0, 0, 1, 0, 0}, 0, EN, 0, 0, 0},
      {"nonlinear law", nullptr, nullptr, &mu, 1, 0, 0, {0, 0, 0, 0, 0, 0}, E, 0, 0, 0, 0},
      {"deforming conductor", &sigma, nullptr, &mu, 0, 2, 0, {0, 0, 0, 0, 0, 0}, E, 0, 0, 0, 0},
      {"temperature-dependent conductor", &sigma, nullptr, &mu, 0, 0, 1, {0, 0, 0, 0, 0, 0}, E, 0, 0, 0, 0},
      {"temperature-dependent conductor, AC 1", &sigma, nullptr, &mu, 0, 0, 1, {1, 0, 0, 0, 0, 0}, E, EN, 0, 0, 0},
      {"temperature-dependent conductor, AC 2", &sigma, nullptr, &mu, 0, 0, 1, {2, 0, 0, 0, 0, 0}, E, EN, 0, E, 0},
      {"dielectric", &sigma, &eps, &mu, 0, 0, 0, {0, 1, 0, 0, 0, 0}, E, EN, EN, 0, 0},
      {"charge formulation", &sigma, &eps, &mu, 0, 0, 0, {0, 6, 0, 0, 0, 0}, E, EN, EN, 0, N},
      {"permittivity without dielectric run", nullptr, &eps, &mu, 0, 0, 0, {0, 0, 0, 0, 0, 0}, E, 0, 0, 0, 0},
      {"complex permeability", nullptr, nullptr, &mu_c, 0, 0, 0, {2, 0, 0, 0, 0, 0}, E, 0, 0, E, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestElement el = curved(HEXA_N8E12);
    el.material.sigma = c.sigma;
    el.material.eps = c.eps;
    el.material.permeability = c.mu;
    el.material.magnetic_type = c.magnetic_type;
    el.material.flags = static_cast<unsigned char>(c.deforming << 6);
    el.material.temperature_dependence = c.temperature;
    element_matrix_settings = c.run;
    Matrices m;
    for (double &v : m.h) v = 99.0;
    for (double &v : m.hi) v = 99.0;
    m.compute(el);
    EXPECT_EQ(m.ok, 1);
    EXPECT_EQ(m.n_h, c.n_h);
    EXPECT_EQ(m.n_c, c.n_c);
    EXPECT_EQ(m.n_e, c.n_e);
    EXPECT_EQ(m.n_hi, c.n_hi);
    EXPECT_EQ(m.n_q, c.n_q);
    EXPECT_EQ(element_matrix_settings.deforming_conductor, c.deforming == 2 ? 1 : 0);
    if (c.magnetic_type != 0) {
      EXPECT_EQ(largest_abs(m.h, m.n_h), 0.0);
    }
    if (c.n_hi) {
      EXPECT_EQ(largest_abs(m.hi, m.n_hi), 0.0);  // im = 0 or a real permeability
    }
  }
}

TEST_F(ElementMatrices, ImaginaryPartOfAComplexPermeability) {
  // mu = mu0 (2 - 1i): Re(1/mu) = 2/(5 mu0), Im part factor = -1/(5 mu0).
  COMPLEX cv{2 * mu0, -mu0};
  _LinearProperty mu_c{}, mu_r = real_value(mu0);
  mu_c.set_complex_value(&cv);
  element_matrix_settings.AC = 2;
  TestElement a = curved(TETRA_N4E6), b = curved(TETRA_N4E6);
  a.material.permeability = &mu_c;
  b.material.permeability = &mu_r;
  Matrices ma, mb;
  ma.compute(a);
  mb.compute(b);
  for (int k = 0; k < ma.n_h; k++) {
    EXPECT_NEAR(ma.h[k], mb.h[k] * 0.4, 1e-12 * largest_abs(mb.h, mb.n_h));
    EXPECT_NEAR(ma.hi[k], -mb.h[k] * 0.2, 1e-12 * largest_abs(mb.h, mb.n_h));
  }
}

TEST_F(ElementMatrices, ReducedRegionMatricesOfATetrahedron) {
  TestElement el = curved(TETRA_N4E6);
  double a[10], b[10];
  int na, nb;
  ASSERT_EQ(vematrix_in_Omega_region(&el.g, a, &na), 1);
  ASSERT_EQ(vematrix_in_Omega_region_tetra(&el.g, b, &nb), 1);
  ASSERT_EQ(na, 10);
  for (int k = 0; k < 10; k++) EXPECT_NEAR(a[k], b[k], 1e-12 * largest_abs(a, 10));
  for (int i = 0; i < 4; i++) {
    double row = 0.0;
    for (int k = 0; k < 4; k++) row += b[packed(i, k)];
    EXPECT_NEAR(row, 0.0, 1e-12 * largest_abs(b, 10));
  }
  EXPECT_LT(b[0], 0.0);  // -1/mu0 times a positive diagonal
}

TEST_F(ElementMatrices, ElementsWithoutPositiveVolumeAreReported) {
  _LinearProperty mu = real_value(mu0);
  // Inside out: the reflected element.
  TestElement inverted(HEXA_N8E12, [](const double *xi, double *x) {
    x[0] = -xi[0];
    x[1] = xi[1];
    x[2] = xi[2];
  });
  inverted.material.permeability = &mu;
  Matrices m;
  testing::internal::CaptureStderr();
  m.compute(inverted);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.ok, 0);
  EXPECT_LT(inverted.g.volume, 0.0);
  EXPECT_EQ(err,
            "**** Volume of the element No. 7:(-0.000000, 0.000000, 0.000000) is negative in Material ID = 3. ****\n"
            " Node IDs =   101   102   103   104   105   106   107   108\n");
  // Flat: every node in one plane.
  TestElement flat(TETRA_N4E6, [](const double *xi, double *x) {
    x[0] = xi[0];
    x[1] = xi[1];
    x[2] = 0.0;
  });
  flat.material.permeability = &mu;
  testing::internal::CaptureStderr();
  m.compute(flat);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.ok, 0);
  EXPECT_EQ(flat.g.volume, 0.0);
  EXPECT_EQ(err, "**** Volume of the element No. 7:(0.250000, 0.250000, 0.000000) is zero in Material ID = 3. ****\n");
  double r[ELEMENT_Q_VALUES];
  int nr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vematrix_in_Omega_region(&inverted.g, r, &nr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "**** Volume of the element No. 7 is negative in Material ID = 3. ****\n"
            " Node IDs =   101   102   103   104   105   106   107   108\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(vematrix_in_Omega_region_tetra(&flat.g, r, &nr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "**** Volume of the element No. 7:(0.250000, 0.250000, 0.000000) is zero in Material ID = 3. ****\n");
  // A node at a position that is not a number gives a volume that is not a number.
  TestElement broken = curved(TETRA_N4E6);
  broken.material.permeability = &mu;
  broken.xyz[2][1] = std::nan("");
  testing::internal::CaptureStderr();
  m.compute(broken);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.ok, 0);
  EXPECT_NE(err.find("is not a number in Material ID = 3."), std::string::npos);
}

// A uniform field e0 has the edge values e0 . (edge vector); with a
// conductivity diagonal along the global axes the conductivity matrix gives
// its dissipation a^T c a = e0 . sigma e0 V, and an anisotropic permeability
// gives the energy of a uniform flux density B . nu B V.
TEST_F(ElementMatrices, AnisotropicCoefficientsOfUniformFields) {
  LinearAnisotropy s{nullptr, 1.0e6, 3.0e6, 0.5e6}, m{nullptr, 2 * mu0, 5 * mu0, 9 * mu0};
  _LinearProperty sigma{}, mu{};
  sigma.set_anisotropy(&s);
  mu.set_anisotropy(&m);
  element_matrix_settings.Phi_gauge = 1;
  const double e0[3] = {0.4, -1.2, 0.9}, B[3] = {0.3, -1.1, 0.7};
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    if (!interpolating_edges(t)) continue;
    SCOPED_TRACE(t->name);
    TestElement el(t, skew_map());
    el.material.sigma = &sigma;
    el.material.permeability = &mu;
    Matrices mat;
    mat.compute(el);
    const int L = t->no_edges;
    ASSERT_EQ(mat.n_c, L * (L + 1) / 2);
    double a[54], b[54];
    for (int e = 0; e < L; e++) {
      const double *p = el.xyz[t->edge_nodes[e][0] - 1], *q = el.xyz[t->edge_nodes[e][1] - 1];
      double mid[3], d[3];
      for (int k = 0; k < 3; k++) {
        mid[k] = (p[k] + q[k]) / 2;
        d[k] = q[k] - p[k];
      }
      const double A[3] = {(B[1] * mid[2] - B[2] * mid[1]) / 2, (B[2] * mid[0] - B[0] * mid[2]) / 2,
                           (B[0] * mid[1] - B[1] * mid[0]) / 2};
      a[e] = e0[0] * d[0] + e0[1] * d[1] + e0[2] * d[2];
      b[e] = A[0] * d[0] + A[1] * d[1] + A[2] * d[2];
    }
    double loss = 0.0, energy = 0.0;
    for (int i = 0; i < L; i++)
      for (int k = 0; k < L; k++) {
        loss += a[i] * mat.c[packed(i, k)] * a[k];
        energy += b[i] * mat.h[packed(i, k)] * b[k];
      }
    const double V = el.g.volume;
    EXPECT_NEAR(loss, (s.fx * e0[0] * e0[0] + s.fy * e0[1] * e0[1] + s.fz * e0[2] * e0[2]) * V, 1e-9 * loss);
    EXPECT_NEAR(energy, (B[0] * B[0] / m.fx + B[1] * B[1] / m.fy + B[2] * B[2] / m.fz) * V, 1e-9 * energy);
  }
}

// The element matrices keep their scratch to themselves: a team of threads
// computing the matrices of every kind at once gets the serial results.
TEST_F(ElementMatrices, ParallelElementLoopsGetTheSerialMatrices) {
  _LinearProperty mu = real_value(mu0), sigma = real_value(1e6);
  const auto types = all_volume_types();
  std::vector<std::vector<double>> serial;
  for (_V_ELEMENT_TYPE *t : types) {
    TestElement el = curved(t);
    el.material.permeability = &mu;
    el.material.sigma = &sigma;
    Matrices m;
    m.compute(el);
    serial.emplace_back(m.c, m.c + m.n_c);
    serial.back().insert(serial.back().end(), m.h, m.h + m.n_h);
  }
  omp_set_dynamic(0);
  int mismatches = 0;
#pragma omp parallel for num_threads(4) schedule(static, 1) reduction(+ : mismatches)
  for (int k = 0; k < 8 * static_cast<int>(types.size()); k++) {
    const int i = k % static_cast<int>(types.size());
    TestElement el = curved(types[i]);
    el.material.permeability = &mu;
    el.material.sigma = &sigma;
    Matrices m;
    m.compute(el);
    std::vector<double> got(m.c, m.c + m.n_c);
    got.insert(got.end(), m.h, m.h + m.n_h);
    mismatches += got != serial[i];
  }
  EXPECT_EQ(mismatches, 0);
}

// The conductivity and permittivity blocks of the potential form act on
// A + grad V: the gradient of a nodal function in the edges (the incidence)
// with minus that nodal value is a null vector of both, edge rows and node
// rows, on the rule the runs take (4 points for the second-order edges).
// Kinds whose edges do not carry the gradients of their nodal functions
// (quadratic nodes on first-order edges, and the 18-function tetrahedron)
// are left out.
TEST_F(ElementMatrices, ConductivityAndPermittivityBlocksAnnihilateNodalGradients) {
  _LinearProperty mu = real_value(mu0), sigma = real_value(2.0e6), eps = real_value(3.0e-10);
  GAUSS *second_order = create_gauss(3, 7, 4);
  element_matrix_settings = {0, 1, 0, 0, 0, 0};
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    if (t == TETRA_N10E18 || (t->order == 1 && t->no_nodes != t->linear_type->no_nodes)) continue;
    SCOPED_TRACE(t->name);
    set_gauss(t->order == 2 ? second_order : global_gauss);
    TestElement el = curved(t);
    el.material.permeability = &mu;
    el.material.sigma = &sigma;
    el.material.eps = &eps;
    Matrices m;
    m.compute(el);
    ASSERT_EQ(m.ok, 1);
    const int L = t->no_edges, n = L + t->no_nodes;
    ASSERT_EQ(m.n_c, n * (n + 1) / 2);
    ASSERT_EQ(m.n_e, n * (n + 1) / 2);
    for (const double *A : {m.c, m.e}) {
      const double scale = largest_abs(A, n * (n + 1) / 2);
      for (int j = 0; j < t->no_nodes; j++)
        for (int i = 0; i < n; i++) {
          double r = -A[packed(i, L + j)];
          for (int e = 0; e < L; e++)
            r += A[packed(i, e)] * ((t->edge_nodes[e][1] == j + 1) - (t->edge_nodes[e][0] == j + 1));
          EXPECT_NEAR(r, 0.0, 1e-11 * scale) << "row " << i << " node " << j;
        }
    }
  }
  set_gauss(global_gauss);
  free_gauss(second_order);
}
