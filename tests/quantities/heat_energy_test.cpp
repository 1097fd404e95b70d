// Joule power of whole elements through their conductivity matrices, the
// heat drivers' edge cases, and the JSON entries and stream of the energy
// listings.
#include <cstdio>
#include <string>
#include <vector>

#include "core/files.h"
#include "elements/element_matrices.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "dofs/variables.h"
#include "json/tarn_json.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/magnetic_energy.h"
#include "quantities_fixture.h"
#include "test_support.h"

using namespace qvq;

// A uniform E = -dA/dt in an element of conductivity sigma dissipates
// sigma |E|^2 V; so does E = -grad V with the nodal scalar in the matrix.
TEST(JouleHeat, ConductivityMatrixFormGivesSigmaESquaredV) {
  const double E0[3] = {0.4, -1.1, 0.6}, sigma = 3.5e6;
  const double E2 = E0[0] * E0[0] + E0[1] * E0[1] + E0[2] * E0[2];
  Material copper(1, 1.0, sigma);
  const int saved = Phi_gauge;
  for (_V_ELEMENT_TYPE *t : all_types()) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), &copper.m);
    const double V = s.measure();
    const int ne = t->no_edges, nn = t->no_nodes;
    std::vector<double> K(ELEMENT_C_VALUES);
    double u[81] = {};
    // edges only: the rates are the line integrals of -E
    Phi_gauge = 1;
    const double misfit = fit_edge_values(s, [&](const double *, double *A) {
      for (int k = 0; k < 3; k++) A[k] = -E0[k];
    }, u);
    ASSERT_LT(misfit, 1e-10);
    element_conductivity_matrix(&s.e, copper.m.sigma, K.data(), ELEMENT_C_VALUES);
    EXPECT_NEAR(element_quadratic_form(K.data(), u, ne), sigma * E2 * V, 1e-9 * sigma * E2 * V);
    // nodes: V = -E0.x, no edge rates
    Phi_gauge = 0;
    for (int j = 0; j < ne; j++) u[j] = 0.0;
    for (int i = 0; i < nn; i++) {
      const _NODE *p = s.e.nodes[i];
      u[ne + i] = -(E0[0] * p->x + E0[1] * p->y + E0[2] * p->z);
    }
    element_conductivity_matrix(&s.e, copper.m.sigma, K.data(), ELEMENT_C_VALUES);
    EXPECT_NEAR(element_quadratic_form(K.data(), u, ne + nn), sigma * E2 * V, 1e-9 * sigma * E2 * V);
  }
  Phi_gauge = saved;
}

TEST(JouleHeat, StaticRunWithoutSteadyCurrentsLeavesTheArrays) {
  const CALCULATION saved = calculation;
  calculation.STATIC = 1;
  calculation.STEADY_CURRENT = 0;
  double Qe[2] = {7.0, 8.0}, Qm[1] = {9.0};
  EXPECT_EQ(Q_average_in_elements(Qe, Qm, 0.0), 0.0);
  EXPECT_EQ(Qe[0], 7.0);
  EXPECT_EQ(Qm[0], 9.0);
  calculation = saved;
}

TEST(EnergyListings, RowsAndTotalsAreFiledInTheJsonSummary) {
  _MAT_PROPERTY m[2]{};
  m[0].id = 3, m[1].id = 8;
  _MAT_PROPERTY *saved = mat_properties;
  const int saved_n = no_mat_properties;
  mat_properties = m, no_mat_properties = 2;
  initTarnJson();
  FILE *sink = fopen("/dev/null", "w");
  const double W[2] = {2.0, 4.0}, Wc[2] = {1.0, 4.0};
  print_magnetic_energy_table(sink, W, Wc, 0);
  print_electric_energy_in_AC_table(sink, W);
  fclose(sink);
  const std::string json = toJSONTarnJson("%g");
  EXPECT_NE(json.find("\"MAGNETIC_ENERGY\""), std::string::npos) << json;
  EXPECT_NE(json.find("[2,1,1.5]"), std::string::npos) << json;  // material 3: energy, co-energy, BH/2
  EXPECT_NE(json.find("[6,5,5.5]"), std::string::npos) << json;  // the total
  EXPECT_NE(json.find("\"ELECTRIC_ENERGY\""), std::string::npos) << json;
  EXPECT_NE(json.find("[6]"), std::string::npos) << json;  // AC total over every material
  initTarnJson();
  mat_properties = saved, no_mat_properties = saved_n;
}

// The element electric-matrix stream of the AC energy: an empty stream
// gives zeros; an element number out of range stops the run naming the file.
TEST(EnergyListings, ElectricMatrixStreamIsChecked) {
  _MAT_PROPERTY m[1]{};
  _MAT_PROPERTY *saved = mat_properties;
  const int saved_n = no_mat_properties;
  mat_properties = m, no_mat_properties = 1;
  {
    qvtest::RunDirectory run;
    const int end = -1;
    FILE *f = fopen(run.path("element_e_matrices").c_str(), "wb");
    fwrite(&end, sizeof end, 1, f);
    fclose(f);
    double energy[1] = {5.0};
    total_electric_energy_in_AC(1.0, nullptr, energy);
    EXPECT_EQ(energy[0], 0.0);
  }
  {
    qvtest::RunDirectory run;
    const int record[2] = {99, 1};
    const double value = 1.0;
    FILE *f = fopen(run.path("element_e_matrices").c_str(), "wb");
    fwrite(record, sizeof record, 1, f);
    fwrite(&value, sizeof value, 1, f);
    fclose(f);
    double energy[1];
    EXPECT_EXIT(total_electric_energy_in_AC(1.0, nullptr, energy), testing::ExitedWithCode(1), "element_e_matrices");
  }
  mat_properties = saved, no_mat_properties = saved_n;
}

// One-cycle average Joule power of a phasor field: with the edge values a
// phasor A whose field is uniform, E = -j omega A and the element dissipates
// sigma omega^2 (|A_re|^2 + |A_im|^2) V / 2. The evaluation at the Gauss
// points takes the values as they are, with a quarter of the form.
TEST(JouleHeat, ACAveragePowerOfAPhasorField) {
  const double sigma = 2.0e6, omega = 2.0 * M_PI * 50.0;
  const double Are[3] = {0.3, -0.2, 0.1}, Aim[3] = {-0.1, 0.4, 0.25};
  const double A2 = Are[0] * Are[0] + Are[1] * Are[1] + Are[2] * Are[2] + Aim[0] * Aim[0] + Aim[1] * Aim[1] +
                    Aim[2] * Aim[2];
  Material copper(1, 1.0, sigma);
  SingleElement s(HEXA_N8E12, skew(), &copper.m);
  const double V = s.measure();
  double re[12], im[12];
  fit_edge_values(s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = Are[k]; }, re);
  fit_edge_values(s, [&](const double *, double *A) { for (int k = 0; k < 3; k++) A[k] = Aim[k]; }, im);
  _EDGE edge[12]{};
  _EDGE *list[12];
  std::vector<double> x(24);
  for (int j = 0; j < 12; j++) {
    edge[j].potential = set_variable(nullptr, A_EDGE, j + 1, 1.0);
    list[j] = &edge[j];
    x[2 * j] = re[j], x[2 * j + 1] = im[j];  // all edges run their global way
  }
  s.e.edges = list;
  _MAT_PROPERTY *saved_m = mat_properties;
  _V_ELEMENT *saved_e = v_elements;
  const int saved_nm = no_mat_properties, saved_ne = no_v_elements, saved_gauge = Phi_gauge;
  mat_properties = &copper.m, no_mat_properties = 1;
  v_elements = &s.e, no_v_elements = 1;
  Phi_gauge = 1;
  double Qm[1], Qe[1];
  const double P = 0.5 * sigma * omega * omega * A2 * V;
  EXPECT_NEAR(Q_average_in_AC(omega, x.data(), Qm, Qe), P, 1e-9 * P);
  EXPECT_NEAR(Qm[0], P, 1e-9 * P);
  EXPECT_NEAR(Qe[0], P, 1e-9 * P);
  const double P4 = 0.25 * sigma * A2 * V;
  EXPECT_NEAR(Q_average_in_AC_Phi_option(omega, x.data(), Qm, Qe), P4, 1e-9 * P4);
  mat_properties = saved_m, no_mat_properties = saved_nm;
  v_elements = saved_e, no_v_elements = saved_ne;
  Phi_gauge = saved_gauge;
}
