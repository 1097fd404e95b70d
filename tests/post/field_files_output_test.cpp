// The electric-field file of a uniform field in a dielectric, the surface-
// current file of a mesh without impedance elements, and the value counters.
#include "post/field_files_output.h"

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
#include "dofs/solution_values.h"
#include "formats/output_file_type.h"

namespace field_files_output_test {

const double E1[3] = {2.0, -1.0, 0.5};  // V/m, |E1|^2 = 5.25
constexpr double EPS = 3.0;             // F/m: D = 3 E1, D.E/2 = 7.875

// One hexahedron 0.5 x 0.25 x 0.1 of a dielectric whose edge rates are those
// of dA/dt = -E1, so that E = E1 everywhere in it (no nodal potentials).
struct Dielectric {
  _NODE n[8] = {};
  // The element, its edges and potentials point into this object's own arrays, and the globals
  // point at them too, so a fixture must stay where it was built.
  _NODE *l[8];
  _LinearProperty eps{};
  _MAT_PROPERTY material{};
  _V_ELEMENT e{};
  double centre[3] = {0.25, 0.125, 0.05};
  _EDGE edge[12] = {};
  _EDGE *edge_list[12];
  _VARIABLE variable[12] = {};
  _POTENTIAL potential[12] = {};
  double rates[12] = {};
  double *saved_rates = nullptr;
  Dielectric() {
    set_v_element_types_of_orders(1, 1, 0);
    const double corner[8][3] = {{0, 0, 0},       {0.5, 0, 0},       {0.5, 0.25, 0},   {0, 0.25, 0},
                                 {0, 0, 0.1},     {0.5, 0, 0.1},     {0.5, 0.25, 0.1}, {0, 0.25, 0.1}};
    for (int i = 0; i < 8; ++i) {
      n[i].number = 11 + i;
      n[i].x = corner[i][0], n[i].y = corner[i][1], n[i].z = corner[i][2];
      l[i] = &n[i];
    }
    eps.set_value(EPS);
    material.eps = &eps;
    material.flags = MAT_FLAG_OUTPUT;
    e.number = 7;
    e.type = HEXA_N8E12;
    e.nodes = l;
    e.material = &material;
    e.centre = centre;
    e.edge_directions[0] = e.edge_directions[1] = 0xffffffffu;
    e.edges = edge_list;
    for (int j = 0; j < 12; ++j) {
      _EDGE &g = edge[j];
      // The edge table counts local nodes from 1, hence the - 1 before indexing l.
      g.start = l[HEXA_N8E12->edge_nodes[j][0] - 1];
      g.end = l[HEXA_N8E12->edge_nodes[j][1] - 1];
      // Unknowns are numbered from 1 while rates starts at index 0: the edge with number j + 1 has
      // its value in rates[j].
      variable[j] = {1.0, j + 1, A_EDGE};
      potential[j].count = 1;
      potential[j].variables = &variable[j];
      g.potential = &potential[j];
      edge_list[j] = &g;
      const double d[3] = {g.end->x - g.start->x, g.end->y - g.start->y, g.end->z - g.start->z};
      // The rate of an edge is the line integral of -E1 from start to end. An edge along x from 0
      // to 0.5 gets -(2 * 0.5) = -1, one along y over 0.25 gets 0.25 and one along z over 0.1 gets
      // -0.05.
      rates[j] = -(E1[0] * d[0] + E1[1] * d[1] + E1[2] * d[2]);
    }
    saved_rates = t_dot_of_solution;
    t_dot_of_solution = rates;
    nodes = n;
    no_nodes = 8;
    v_elements = &e;
    no_v_elements = 1;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.NODE_OUT = 1;
    calculation = CALCULATION{};
    calculation.TRANSIENT = 1;
    calculation.dielectric = 1;
    set_output_file_type();
  }
  // The globals refer to members of this object, so they are detached before it goes. The rate
  // vector gets back the pointer found at construction; the other globals are cleared, not
  // restored.
  ~Dielectric() {
    t_dot_of_solution = saved_rates;
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
    calculation = CALCULATION{};
  }
  // Each call changes only E, so one fixture can write both forms. The file lives in memory, and
  // fclose must come before the return because it flushes the text into the buffer.
  std::string write(int mode) {
    post_file_out.E = mode;
    char buffer[8192] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    output_electric_file(f, 2, 0.5);
    fclose(f);
    return buffer;
  }
};

// The fifth column is the length of the scaled vector, sqrt(5.25) = 2.29129 for scale 1 and three
// times that for scale 3; last is printed as given, unscaled.
std::string row(int number, double scale, double last) {
  const double v[3] = {scale * E1[0], scale * E1[1], scale * E1[2]};
  char text[128];
  snprintf(text, sizeof text, "%8d%13.5e%13.5e%13.5e%13.5e%13.5e\n", number, v[0], v[1], v[2],
           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), last);
  return text;
}

std::string expected(double scale) {
  std::string s = "STEP    (2I5,E11.0)\n    2    1  5.000e-01\nEVAL   2(I8,6E13.0)\n";
  // The energy density 0.5 * 3 * 5.25 = 7.875 does not depend on scale: it is the same product
  // whichever of the two fields is printed.
  s += row(7, scale, 0.5 * EPS * 5.25) + "      -1\nSTRE   2(I8,6E13.0)\n";
  for (int node = 11; node <= 18; ++node) s += row(node, scale, 0.0);
  return s + "      -1\n";
}


// E 2 writes the field E1 itself, E 1 the flux density eps E1; both carry
// the energy density D.E / 2 per element and the (zero) potential per node.
TEST(ElectricFile, UniformFieldInADielectric) {
  Dielectric d;
  EXPECT_EQ(d.write(2), expected(1.0));
  EXPECT_EQ(d.write(1), expected(EPS));
}

TEST(SurfaceCurrentFile, NothingWithoutImpedanceElements) {
  Dielectric d;
  post_file_out.CURRENT = 1;
  char buffer[256] = {};
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  output_surface_current_file(f, 2, 0.5, 0.0);
  fclose(f);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(output_surface_current_data_no(), 0);
  // Only the counter is asked here, so the number can be set without elements behind it. It is put
  // back to 0 by hand because the fixture's destructor does not touch it.
  no_impedance_elements = 3;
  EXPECT_EQ(output_surface_current_data_no(), 8);
  no_impedance_elements = 0;
}

TEST(DisplacementFile, AcrossTheFacesOnlyWithSlidingFaces) {
  Dielectric d;
  EXPECT_EQ(output_displacement_data_no(), 0);
  post_file_out.DISP = 1;
  EXPECT_EQ(output_displacement_data_no(), 4);
  EXPECT_EQ(displacement_output_undefined(), nullptr);  // only runs with prescribed motion write it
  calculation.MOTION = 1;
  const char *across =
      "the displacement seen from the other side of sliding faces (DISP -1) is not defined in a run without sliding "
      "faces: a moving coil has no other side, its nodes move by their own motion. Set DISP 1 for those "
      "displacements.";
  // DISP 1 is accepted in each of its rows. DISP -1 is refused only where coil motion stands
  // alone; it passes with mesh motion and with sliding faces, AC or not.
  const struct {
    int disp, coil, sliding, mesh, ac;
    const char *missing;
  } rows[] = {
      {1, 1, 0, 0, 0, nullptr},  {-1, 1, 0, 0, 0, across},  {1, 0, 1, 0, 0, nullptr},
      {-1, 0, 1, 0, 0, nullptr}, {-1, 0, 0, 1, 0, nullptr}, {1, 0, 1, 0, 1, nullptr}, {-1, 0, 1, 0, 1, nullptr},
  };
  for (const auto &r : rows) {
    post_file_out.DISP = r.disp;
    calculation.coil_motion = r.coil;
    calculation.sliding_motion = r.sliding;
    calculation.mesh_motion = r.mesh;
    calculation.AC = r.ac;
    if (r.missing == nullptr)
      EXPECT_EQ(displacement_output_undefined(), nullptr) << r.disp << r.coil << r.sliding << r.mesh << r.ac;
    else
      EXPECT_STREQ(displacement_output_undefined(), r.missing) << r.disp << r.coil << r.sliding << r.mesh << r.ac;
  }
  calculation.coil_motion = calculation.sliding_motion = calculation.mesh_motion = calculation.AC = 0;
  post_file_out.DISP = 0;
  calculation.MOTION = 0;
}

}  // namespace field_files_output_test
