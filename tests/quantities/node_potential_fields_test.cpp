// Fields of the node-potential analyses from given node potentials: a linear
// potential phi = -E0 . x is reproduced exactly by every element type.
#include "mesh/element_geometry.h"
#include "quantities/node_potential_fields.h"

#include <gtest/gtest.h>

#include <vector>

#include "dofs/variables.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "quantities/magnetic_energy.h"
#include "quantities_fixture.h"
#include "sources/source_settings.h"

namespace node_potential_fields_test {

const double E0[3] = {120.0, -40.0, 75.0};

// The element's nodes hold phi = -E0 . x + 3 as given values.
struct Uniform {
  qvq::SingleElement element;
  std::vector<double> values;
  Uniform(_V_ELEMENT_TYPE *t, _MAT_PROPERTY *m) : element(t, qvq::skew(), m) {
    const int n = t->no_nodes;
    values.resize(n);
    for (int i = 0; i < n; i++) {
      const _NODE &p = element.node[i];
      values[i] = 3.0 - (E0[0] * p.x + E0[1] * p.y + E0[2] * p.z);
      element.node[i].potential = set_variable(nullptr, PHI_NODE_GIVEN, i + 1, 1.0);
    }
    given_potentials = values.data();
    no_given_potentials = n;
  }
  ~Uniform() {
    given_potentials = nullptr;
    no_given_potentials = 0;
    free_potentials();
  }
};

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(NodePotentialFields, UniformFieldInEveryElementType) {
  const double sigma = 2.0e6, eps = 3.0e-11;
  for (_V_ELEMENT_TYPE *t : qvq::all_types()) {
    SCOPED_TRACE(t->name);
    qvq::Material conductor(1, 1.0, sigma, eps);
    Uniform u(t, &conductor.m);
    double local[3] = {0.2, -0.1, 0.3}, E[3];
    E_in_a_v_element_electro_static(&u.element.e, local, E);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(E[k], E0[k], 1e-9 * 120.0);
    double J[3] = {7, 7, 7}, p = -1;
    current_density_electro_static(&u.element.e, local[0], local[1], local[2], J, &p);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(J[k], sigma * E0[k], 1e-9 * sigma * 120.0);
    EXPECT_NEAR(p, sigma * dot(E0, E0), 1e-9 * sigma * dot(E0, E0));
    // The Joule heat: sigma E^2 times the volume, in the element, its
    // material and the total alike.
    no_v_elements = 1;
    v_elements = &u.element.e;
    no_mat_properties = 1;
    mat_properties = &conductor.m;
    double Q_element = 0.0, Q_material = 0.0;
    const double total = Q_average_in_elements_electro_static(&Q_element, &Q_material);
    const double expected = sigma * dot(E0, E0) * u.element.measure();
    EXPECT_NEAR(total, expected, 1e-9 * expected);
    EXPECT_EQ(Q_element, total);
    EXPECT_EQ(Q_material, total);
    no_v_elements = 0;
    v_elements = nullptr;
    no_mat_properties = 0;
    mat_properties = nullptr;
  }
}

TEST(NodePotentialFields, FluxDensityEnergyAndMissingConductivity) {
  qvq::Material dielectric(1, 1.0, 0.0, 4.0e-11);
  Uniform u(HEXA_N8E12, &dielectric.m);
  double grad[27][3], E[3], D[3], w = 0.0;
  node_gradients_in_v_element(&u.element.e, 0.0, 0.0, 0.0, grad);
  E_D_and_energy(&u.element.e, u.values.data(), grad, E, D, &w);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(E[k], E0[k], 1e-9 * 120.0);
    EXPECT_NEAR(D[k], 4.0e-11 * E0[k], 1e-20);
  }
  EXPECT_NEAR(w, 0.5 * 4.0e-11 * dot(E0, E0), 1e-15);
  // Without conductivity: no power, J as the caller passed it.
  double J[3] = {1, 2, 3}, p = -1;
  current_density_electro_static(&u.element.e, 0.0, 0.0, 0.0, J, &p);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(J[0], 1.0);
  EXPECT_EQ(J[2], 3.0);
}

// The electric energy of an electrostatic run, eps E^2 / 2 times the
// volume, by the centre value and by the Gauss rule, in every element type.
TEST(NodePotentialFields, ElectrostaticElementEnergy) {
  const double eps = 3.0e-11, w = 0.5 * eps * dot(E0, E0);
  calculation.electro_static = 1;
  for (_V_ELEMENT_TYPE *t : qvq::all_types()) {
    SCOPED_TRACE(t->name);
    qvq::Material dielectric(1, 1.0, 0.0, eps);
    Uniform u(t, &dielectric.m);
    u.element.e.volume = u.element.measure();
    for (int gauss : {0, 1}) {
      use_mat_property_at_gauss_points = gauss;
      double energy = -1.0, co_energy = -1.0;
      electric_energy_in_a_element(&u.element.e, &energy, &co_energy);
      EXPECT_NEAR(energy, w * u.element.measure(), 1e-9 * w * u.element.measure()) << gauss;
      EXPECT_EQ(co_energy, energy);
    }
  }
  use_mat_property_at_gauss_points = 0;
  calculation.electro_static = 0;
}

}  // namespace node_potential_fields_test
