// Energies, element force matrices and J x B forces of single elements in
// uniform fields.
#include <cstdio>
#include <string>

#include "input/element_controls.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/element_force_matrix.h"
#include "quantities/force_J_B.h"
#include "quantities/magnetic_energy.h"
#include "quantities_fixture.h"

using namespace qvq;

namespace energy_force_test {
const double B0[3] = {0.3, -1.2, 0.7};
double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Runs f with materials evaluated at the centre and at the Gauss points.
template <class F> void both_modes(F f) {
  const int saved = use_mat_property_at_gauss_points;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "Gauss points" : "centre");
    use_mat_property_at_gauss_points = mode;
    f();
  }
  use_mat_property_at_gauss_points = saved;
}

// Linear material: energy = co-energy = B.H/2 times the volume.
TEST(MagneticEnergy, LinearMaterialEnergyEqualsCoEnergyEqualsHalfBH) {
  const double mu_r = 250.0;
  Material iron(1, mu_r);
  both_modes([&] {
    for (_V_ELEMENT_TYPE *t : all_types()) {
      SCOPED_TRACE(t->name);
      SingleElement s(t, skew(), &iron.m);
      s.e.volume = s.measure();
      double a[54], W, Wc;
      fit_edge_values(s, uniform_B_potential(B0), a);
      magnetic_energy_of_values(&s.e, a, &W, &Wc);
      const double expect = 0.5 * dot(B0, B0) / (mu_r * MU0) * s.e.volume;
      EXPECT_NEAR(W, expect, 1e-9 * expect);
      EXPECT_NEAR(Wc, expect, 1e-9 * expect);
    }
  });
}

// One-cycle average of the field of the phasor B0 + j B1: (|B0|^2 + |B1|^2) V / (4 mu).
TEST(MagneticEnergy, ACAverageIsAQuarterOfTheForm) {
  Material air(1, 1.0);
  SingleElement s(PRISM_N6E9, skew(), &air.m);
  const double B1[3] = {0.0, 0.5, -0.5};
  double a[54], b[54], il[108];
  fit_edge_values(s, uniform_B_potential(B0), a);
  fit_edge_values(s, uniform_B_potential(B1), b);
  for (int j = 0; j < 9; j++) il[2 * j] = a[j], il[2 * j + 1] = b[j];
  const double expect = 0.25 * (dot(B0, B0) + dot(B1, B1)) / MU0 * s.measure();
  EXPECT_NEAR(magnetic_energy_in_AC_of_values(&s.e, il), expect, 1e-9 * expect);
}

// E uniform from dA/dt: electric energy eps |E|^2 / 2 V, equal columns.
TEST(ElectricEnergy, UniformFieldEnergy) {
  const double eps = 4.0 * 8.854e-12;
  Material diel(1, 1.0, 0.0, eps), air(2);
  const double E1[3] = {100.0, -50.0, 25.0};
  both_modes([&] {
    SingleElement s(HEXA_N20E36, skew(), &diel.m);
    s.e.volume = s.measure();
    double rate[54], W, Wc;
    fit_edge_values(s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = -E1[k]; }, rate);
    electric_energy_of_values(&s.e, rate, nullptr, &W, &Wc);
    const double expect = 0.5 * eps * dot(E1, E1) * s.e.volume;
    EXPECT_NEAR(W, expect, 1e-9 * expect);
    EXPECT_EQ(W, Wc);
    s.e.material = &air.m;
    electric_energy_of_values(&s.e, rate, nullptr, &W, &Wc);
    EXPECT_EQ(W, 0.0);
  });
}

// The rows of one element sum to zero (the shape functions sum to one), for
// every kind, in a uniform and in a non-uniform field.
TEST(ElementForce, RowsOfOneElementSumToZero) {
  Material iron(1, 100.0);
  both_modes([&] {
    for (_V_ELEMENT_TYPE *t : all_types()) {
      SCOPED_TRACE(t->name);
      SingleElement s(t, skew(), &iron.m);
      s.e.volume = s.measure();
      double a[54], F[27][3];
      fit_edge_values(s, uniform_B_potential(B0), a);
      for (int j = 0; j < t->no_edges; j++) a[j] *= 1.0 + 0.1 * (j % 5);  // not uniform any more
      magnetic_element_force_matrix_of_values(&s.e, a, F);
      double sum[3] = {0, 0, 0}, scale = 0.0;
      for (int i = 0; i < t->no_nodes; i++)
        for (int k = 0; k < 3; k++) sum[k] += F[i][k], scale = std::max(scale, std::fabs(F[i][k]));
      ASSERT_GT(scale, 0.0);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(sum[k], 0.0, 1e-10 * scale);
    }
  });
}

// The electric rows sum to zero as well; a uniform field in a cube pulls its
// faces apart along E with the pressure eps E^2 / 2.
TEST(ElementForce, ElectricStressOnACube) {
  const double eps = 8.854e-12;
  Material diel(1, 1.0, 0.0, eps);
  const Affine cube{{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}, {0, 0, 0}};  // side 1
  SingleElement s(HEXA_N8E12, cube, &diel.m);
  const double E = 1000.0;
  double phi[8], F[27][3];
  for (int i = 0; i < 8; i++) phi[i] = -E * s.node[i].z;
  electric_element_force_matrix_of_values(&s.e, phi, F);
  double top = 0.0, sumz = 0.0;
  for (int i = 0; i < 8; i++) {
    sumz += F[i][2];
    if (s.node[i].z > 0) top += F[i][2];
  }
  EXPECT_NEAR(sumz, 0.0, 1e-12 * eps * E * E);
  // T = E D - w I has T_zz = eps E^2 / 2; the rows of the top nodes sum to
  // -T_zz times the face area (the gradient of their shape sum is 1/side).
  EXPECT_NEAR(top, -0.5 * eps * E * E, 1e-12 * eps * E * E);
}

namespace {
struct UniformCurrent {
  double J[3];
};
int uniform_current(const _V_ELEMENT *, double, double, double, double, void *ctx, double *J) {
  const auto *c = static_cast<UniformCurrent *>(ctx);
  for (int k = 0; k < 3; k++) J[k] = c->J[k];
  return 1;
}
int no_current(const _V_ELEMENT *, double, double, double, double, void *, double *) { return 0; }
}  // namespace

// A straight bar of length L along z carrying I in a uniform B: F = I L x B.
TEST(ForceJB, StraightConductorInUniformField) {
  Material cu(1, 1.0, 5.8e7);
  const double wx = 0.02, wy = 0.01, L = 0.5, I = 120.0;
  const Affine bar{{{wx / 2, 0, 0}, {0, wy / 2, 0}, {0, 0, L / 2}}, {0.3, 0.1, -0.2}};
  for (_V_ELEMENT_TYPE *t : {HEXA_N8E12, HEXA_N20E36, HEXA_N27E54}) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, bar, &cu.m);
    double a[54], rows[27][3];
    fit_edge_values(s, uniform_B_potential(B0), a);
    UniformCurrent c{{0.0, 0.0, I / (wx * wy)}};
    element_J_B_matrix(&s.e, a, uniform_current, &c, rows);
    double F[3] = {0, 0, 0};
    for (int j = 0; j < t->no_nodes; j++)
      for (int k = 0; k < 3; k++) F[k] += rows[j][k];
    const double IL[3] = {0, 0, I * L};
    const double expect[3] = {IL[1] * B0[2] - IL[2] * B0[1], IL[2] * B0[0] - IL[0] * B0[2], 0.0};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(F[k], expect[k], 1e-9 * I * L);
    element_J_B_matrix(&s.e, a, no_current, nullptr, rows);
    for (int j = 0; j < t->no_nodes; j++) EXPECT_EQ(rows[j][0] * rows[j][0] + rows[j][1] * rows[j][1], 0.0);
  }
}

}  // namespace energy_force_test
