// The current result file and the current at a point: conduction currents of
// a uniform electric field, source currents of coil parts, elements without
// current, and the sources' loss totals.
#include "post/current_output.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "dofs/potential.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "formats/output_file_type.h"
#include "sources/field_sources.h"

namespace {

const double E1[3] = {2.0, -1.0, 0.5};  // V/m
constexpr double SIGMA = 4.0;           // S/m: J = (8, -4, 2), |J| = sqrt(84), Q = 21

// The current of a coil part: J0 and Q0 at every point.
const double J0[3] = {0.0, 3.0, 4.0};
constexpr double Q0 = 7.0;
void coil_part_current(_FIELD_SOURCE *, _VOLUME_DOMAIN *, double amplitude, _V_ELEMENT *, double, double, double,
                       double *, double *J, double *Q, int) {
  for (int k = 0; k < 3; ++k) J[k] = amplitude * J0[k];
  *Q = amplitude * amplitude * Q0;
}
_SOURCE_FUNCTIONS coil_functions = {nullptr, coil_part_current};

// Two hexahedra 0.5 x 0.25 x 0.1 side by side (nodes 1..12): element 100
// of a conductor whose edges' rates are those of dA/dt = -E1 (so E = E1),
// element 101 of an insulator that an SDEFCOIL source may have a part in.
struct Conductors {
  _NODE n[12] = {};
  _NODE *l[2][8];
  _LinearProperty sigma{};
  _MAT_PROPERTY conductor{}, insulator{};
  _V_ELEMENT e[2] = {};
  double centres[2][3] = {{0.25, 0.125, 0.05}, {0.75, 0.125, 0.05}};
  _EDGE edge[2][12] = {};
  _EDGE *edge_list[2][12];
  _VARIABLE variable[2][12] = {};
  _POTENTIAL potential[2][12] = {};
  double rates[24] = {};
  double *saved_rates = nullptr;
  _VOLUME_DOMAIN part{};
  _VOLUME_DOMAINS parts{1, &part};
  _FIELD_SOURCE coil{};
  _FIELD_SOURCE *table[1] = {&coil};
  Conductors() {
    set_v_element_types_of_orders(1, 1, 0);
    for (int i = 0; i < 12; ++i) {
      n[i].number = i + 1;
      n[i].x = 0.5 * (i % 3);
      n[i].y = 0.25 * ((i / 3) % 2);
      n[i].z = 0.1 * (i / 6);
    }
    const int ids[2][8] = {{1, 2, 5, 4, 7, 8, 11, 10}, {2, 3, 6, 5, 8, 9, 12, 11}};
    sigma.set_value(SIGMA);
    conductor.sigma = &sigma;
    conductor.flags = MAT_FLAG_OUTPUT | MAT_FLAG_CONDUCTOR;
    insulator.flags = MAT_FLAG_OUTPUT;
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 8; ++j) l[k][j] = &n[ids[k][j] - 1];
      e[k].number = 100 + k;
      e[k].type = HEXA_N8E12;
      e[k].nodes = l[k];
      e[k].material = k == 0 ? &conductor : &insulator;
      e[k].centre = centres[k];
      e[k].edge_directions[0] = e[k].edge_directions[1] = 0xffffffffu;
      e[k].edges = edge_list[k];
      for (int j = 0; j < 12; ++j) {
        _EDGE &g = edge[k][j];
        g.start = l[k][HEXA_N8E12->edge_nodes[j][0] - 1];
        g.end = l[k][HEXA_N8E12->edge_nodes[j][1] - 1];
        const int number = 12 * k + j + 1;
        variable[k][j] = {1.0, number, A_EDGE};
        potential[k][j] = {};
        potential[k][j].count = 1;
        potential[k][j].variables = &variable[k][j];
        g.potential = &potential[k][j];
        edge_list[k][j] = &g;
        const double d[3] = {g.end->x - g.start->x, g.end->y - g.start->y, g.end->z - g.start->z};
        rates[number - 1] = -(E1[0] * d[0] + E1[1] * d[1] + E1[2] * d[2]);
      }
    }
    saved_rates = t_dot_of_solution;
    t_dot_of_solution = rates;
    nodes = n;
    no_nodes = 12;
    v_elements = e;
    no_v_elements = 2;
    field_sources.no_field_sources = 0;
    field_sources.data = table;
    part.material = &insulator;
    coil.type = SOURCE_SDEFCOIL;
    coil.amplitude = 2.0;
    coil.field.s_def_coil = &parts;
    coil.functions = &coil_functions;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.NODE_OUT = 1;
    post_file_out.CURRENT = 1;
    calculation = CALCULATION{};
    calculation.TRANSIENT = 1;
    set_output_file_type();
  }
  ~Conductors() {
    t_dot_of_solution = saved_rates;
    field_sources.no_field_sources = 0;
    field_sources.data = nullptr;
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
    calculation = CALCULATION{};
  }
  std::string write() {
    char buffer[8192] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    output_current_file(f, 3, 0.5);
    fclose(f);
    return buffer;
  }
};

std::string row(int number, const double J[3], double Q) {
  char text[128];
  snprintf(text, sizeof text, "%8d%13.5e%13.5e%13.5e%13.5e%13.5e\n", number, J[0], J[1], J[2],
           std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]), Q);
  return text;
}

}  // namespace

// E = E1 exactly in the element, so J = sigma E1 and Q = sigma |E1|^2 at the
// centre and at every node; the insulator carries no current and its own
// nodes (3, 6, 9, 12) get no row.
TEST(CurrentFile, ConductionCurrentOfAUniformField) {
  Conductors c;
  const double J[3] = {SIGMA * E1[0], SIGMA * E1[1], SIGMA * E1[2]};
  const double Q = SIGMA * (E1[0] * E1[0] + E1[1] * E1[1] + E1[2] * E1[2]);
  std::string expected = "STEP    (2I5,E11.0)\n    3    1  5.000e-01\nEVAL   3(I8,6E13.0)\n";
  expected += row(100, J, Q) + "      -1\nSTRE   3(I8,6E13.0)\n";
  for (int node : {1, 2, 4, 5, 7, 8, 10, 11}) expected += row(node, J, Q);
  expected += "      -1\n";
  EXPECT_EQ(c.write(), expected);
}

// A static run has no conduction current: only the headers are written.
TEST(CurrentFile, StaticRunWithoutSourcesHasNoRows) {
  Conductors c;
  calculation = CALCULATION{};
  calculation.STATIC = 1;
  EXPECT_EQ(in_current_flow_region(&c.e[0]), 0);
  EXPECT_EQ(c.write(), "STEP    (2I5,E11.0)\n    3    1  5.000e-01\nEVAL   3(I8,6E13.0)\n      -1\n"
                       "STRE   3(I8,6E13.0)\n      -1\n");
}

// The source part in the insulator gives its current (amplitude applied);
// the writer leaves the source's loss total as it was, while an integrating
// caller adds Q times the Jacobian determinant times its weight.
TEST(CurrentFile, SourcePartsAndTheirLoss) {
  Conductors c;
  field_sources.no_field_sources = 1;
  c.coil.joule_loss = 1.5;
  const std::string text = c.write();
  const double J[3] = {2 * J0[0], 2 * J0[1], 2 * J0[2]};
  EXPECT_NE(text.find(row(101, J, 4 * Q0)), std::string::npos) << text;
  EXPECT_NE(text.find(row(3, J, 4 * Q0)), std::string::npos) << text;
  EXPECT_EQ(c.coil.joule_loss, 1.5);

  double Jp[3], Qp;
  const double *centre = HEXA_N8E12->center;
  EXPECT_EQ(current_density_of_distributed_type(&c.e[1], centre[0], centre[1], centre[2], 8.0, Jp, &Qp),
            CURRENT_COIL_PART);
  // The hexahedron's reference cube has volume 8, so det J = 0.0125 / 8.
  EXPECT_NEAR(c.coil.joule_loss, 1.5 + 4 * Q0 * 0.0125, 1e-12);
  EXPECT_EQ(in_current_flow_region(&c.e[1]), 1);
  EXPECT_EQ(current_density_of_field_sources(&c.e[0], centre[0], centre[1], centre[2], 1.0, Jp, &Qp), CURRENT_NONE);
}

TEST(CurrentFile, ConductorSourceWithoutCurrentServiceIsAnInternalError) {
  // The source reader installs every conductor source's current density:
  // one without it is an internal error, wherever its current is asked for.
  EXPECT_EXIT(
      {
        Conductors c;
        field_sources.no_field_sources = 1;
        c.coil.type = SOURCE_PHICOIL;
        c.coil.functions = nullptr;
        check_conductor_current_services();
      },
      ::testing::ExitedWithCode(1), "Internal error: no current-density service was installed for the PHICOIL source");
}

// A harmonic whose rates -omega (re, im) both equal those of E = E1: the
// conductor shows sqrt(2) sigma |E1| at its centre and at its nodes.
TEST(CurrentFile, PowerSpectrumOfAHarmonic) {
  Conductors c;
  const double frequency = 50.0, omega = 6.283185307179586 * frequency;
  double harmonic[48], rates[24] = {};
  for (int i = 0; i < 24; ++i) harmonic[2 * i] = harmonic[2 * i + 1] = -c.rates[i] / omega;
  t_dot_of_solution = rates;
  total_no_unknowns = 24;
  char buffer[8192] = {};
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  output_current_power_spectrum(f, 4, frequency, harmonic, 24);
  fclose(f);
  total_no_unknowns = 0;
  char value[32];
  snprintf(value, sizeof value, "%13.5e\n", std::sqrt(2.0 * 84.0));
  std::string expected = "STEP    (2I5,E11.0)\n    4    1  5.000e+01\nEVAL   4(I8,6E13.0)\n";
  expected += std::string("     100") + value + "      -1\nSTRE   4(I8,6E13.0)\n";
  char number[16];
  for (int node : {1, 2, 4, 5, 7, 8, 10, 11}) {
    snprintf(number, sizeof number, "%8d", node);
    expected += std::string(number) + value;
  }
  EXPECT_EQ(std::string(buffer), expected + "      -1\n");
}
