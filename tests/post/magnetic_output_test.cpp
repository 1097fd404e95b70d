// The magnetic result file: element and node data sets, the modes of the
// MAGNETIC switch and the coil-source field.
#include "post/magnetic_output.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion/motion.h"

#include "dofs/potential.h"
#include "coils/coil_elements.h"
#include "coils/external_field.h"
#include "core/coordinate.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "formats/output_file_type.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

const double B0[3] = {0.3, -0.4, 1.2};  // |B0| = 1.3

// A uniform coil element of field B0 / 2 per unit amplitude that counts its
// evaluations.
int source_evaluations = 0;
struct CountingUniform : UNIFORM_FIELD {
  CountingUniform() {
    for (int k = 0; k < 3; ++k) flux_density[k] = B0[k] / 2;
  }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override {
    ++source_evaluations;
    UNIFORM_FIELD::B_Field(p, B, f);
  }
};

// Two air hexahedra 0.5 x 0.25 x 0.1 side by side along x (nodes 1..12).
// The edge values of an element in the total-potential region 0 are the
// line integrals of A = B0 x r / 2, so that the computed field there is B0;
// a reduced-region element carries zero reaction field. The COIL source has
// amplitude 2 and side 1, so its field is B0 as well.
struct AirModel {
  _NODE n[12] = {};
  _NODE *l1[8], *l2[8];
  _MAT_PROPERTY air{};
  _V_ELEMENT e[2] = {};
  double centres[2][3] = {{0.25, 0.125, 0.05}, {0.75, 0.125, 0.05}};
  _EDGE edge[2][12] = {};
  _EDGE *edge_list[2][12];
  _VARIABLE variable[2][12] = {};
  _POTENTIAL potential[2][12] = {};
  double values[24] = {};
  double *saved_solution = nullptr;
  CountingUniform uniform;
  _FIELD_PARAMETER parameter{};
  int field_id = COIL_UNIF;
  _EXTERNAL_FIELD coil{};
  _FIELD_SOURCE source{};
  _FIELD_SOURCE *table[1] = {&source};
  AirModel(int first_region, int second_region) {
    set_v_element_types_of_orders(1, 1, 0);
    for (int i = 0; i < 12; ++i) {
      n[i].number = i + 1;
      n[i].x = 0.5 * (i % 3);
      n[i].y = 0.25 * ((i / 3) % 2);
      n[i].z = 0.1 * (i / 6);
    }
    const int ids[2][8] = {{1, 2, 5, 4, 7, 8, 11, 10}, {2, 3, 6, 5, 8, 9, 12, 11}};
    _NODE **lists[2] = {l1, l2};
    const int regions[2] = {first_region, second_region};
    air.flags = MAT_FLAG_OUTPUT;
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 8; ++j) lists[k][j] = &n[ids[k][j] - 1];
      e[k].number = 100 + k;
      e[k].type = HEXA_N8E12;
      e[k].nodes = lists[k];
      e[k].material = &air;
      e[k].volume = 0.0125;
      e[k].centre = centres[k];
      e[k].flags = static_cast<uint8_t>(regions[k] << V_ELEMENT_FLAG_REGION_SHIFT);
      e[k].edge_directions[0] = e[k].edge_directions[1] = 0xffffffffu;
      e[k].edges = edge_list[k];
      for (int j = 0; j < 12; ++j) {
        _EDGE &g = edge[k][j];
        g.start = lists[k][HEXA_N8E12->edge_nodes[j][0] - 1];
        g.end = lists[k][HEXA_N8E12->edge_nodes[j][1] - 1];
        const int number = 12 * k + j + 1;
        variable[k][j] = {1.0, number, A_EDGE};
        potential[k][j].count = 1;
        potential[k][j].variables = &variable[k][j];
        g.potential = &potential[k][j];
        edge_list[k][j] = &g;
        if (regions[k] != 0) continue;
        // The line integral of the linear A along the edge: A at the midpoint.
        const double P[3] = {g.start->x, g.start->y, g.start->z}, Q[3] = {g.end->x, g.end->y, g.end->z};
        const double m[3] = {(P[0] + Q[0]) / 2, (P[1] + Q[1]) / 2, (P[2] + Q[2]) / 2};
        const double A[3] = {0.5 * (B0[1] * m[2] - B0[2] * m[1]), 0.5 * (B0[2] * m[0] - B0[0] * m[2]),
                             0.5 * (B0[0] * m[1] - B0[1] * m[0])};
        values[number - 1] = A[0] * (Q[0] - P[0]) + A[1] * (Q[1] - P[1]) + A[2] * (Q[2] - P[2]);
      }
    }
    saved_solution = solution;
    solution = values;
    nodes = n;
    no_nodes = 12;
    v_elements = e;
    no_v_elements = 2;
    parameter.type = &uniform;
    parameter.coordinate = &GLOBAL_COORD;
    coil.no_elements = 1;
    coil.field_ids = &field_id;
    coil.field = &parameter;
    coil.potential = 1;
    source.type = 0;
    source.amplitude = 2.0;
    source.field.external = &coil;
    field_sources.no_field_sources = 1;
    field_sources.data = table;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.NODE_OUT = 1;
    post_file_out.MAGNETIC = 1;
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    set_output_file_type();
    source_evaluations = 0;
    reset_time = 1;  // no cached source field of an earlier model
  }
  ~AirModel() {
    reset_time = 0;
    free_external_source_B();
    solution = saved_solution;
    field_sources.no_field_sources = 0;
    field_sources.data = nullptr;
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
    calculation = CALCULATION{};
  }
  std::string write(double time) {
    char buffer[8192] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    output_magnetic_file(f, 1, time);
    fclose(f);
    return buffer;
  }
};

const char *const b0_row = "  3.00000e-01 -4.00000e-01  1.20000e+00  1.30000e+00\n";

std::string expected(const std::string &nodes_listed) {
  std::string s = "STEP    (2I5,E11.0)\n    1    1  0.000e+00\nEVAL   1(I8,6E13.0)\n";
  s += std::string("     100") + b0_row + "     101" + b0_row + "      -1\nSTRE   1(I8,6E13.0)\n";
  return s + nodes_listed + "      -1\n";
}

std::string all_nodes() {
  std::string s;
  char number[16];
  for (int i = 1; i <= 12; ++i) {
    snprintf(number, sizeof number, "%8d", i);
    s += number;
    s += b0_row;
  }
  return s;
}

}  // namespace

// Air only: the total-potential region computes B0 from its edge values, the
// reduced region gets it from the coil source; every element and node shows
// B0.
TEST(MagneticFile, UniformFieldEverywhere) {
  AirModel model(0, 1);
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  EXPECT_EQ(model.write(0.0), expected(all_nodes()));
  // The unit field is computed once per reduced-region centre and node.
  EXPECT_EQ(source_evaluations, 1 + 8);
  reset_time = 0;
  model.write(0.0);
  EXPECT_EQ(source_evaluations, 1 + 8);  // the same time reuses the cached fields
  model.write(1.0);
  EXPECT_EQ(source_evaluations, 1 + 1 + 8);  // a new time: centres again, node unit fields kept
}

TEST(MagneticFile, SourceFieldAloneAndReactionField) {
  {
    AirModel model(1, 1);
    post_file_out.MAGNETIC = 2;  // the coil field alone
    EXPECT_EQ(model.write(0.0), expected(all_nodes()));
  }
  {
    AirModel model(0, 0);
    post_file_out.MAGNETIC = -1;  // minus the sources of the other side (1)
    model.source.amplitude = 1.0;
    const std::string text = model.write(0.0);
    EXPECT_NE(text.find("     100  1.50000e-01 -2.00000e-01  6.00000e-01  6.50000e-01\n"), std::string::npos) << text;
  }
}

TEST(MagneticFile, CommaFormAndNodesOfOutputElementsOnly) {
  {
    AirModel model(0, 0);
    post_file_out.MAGNETIC = 3;
    EXPECT_EQ(model.write(0.5),
              "Time,  5.00000e-01\nNo,Prop.No,X(m),Y(m),Z(m),Bx(T),By(T),Bz(T),|B|(T)\n"
              "     100,        0,  2.50000e-01,  1.25000e-01,  5.00000e-02,  3.00000e-01, -4.00000e-01,  "
              "1.20000e+00,  1.30000e+00\n"
              "     101,        0,  7.50000e-01,  1.25000e-01,  5.00000e-02,  3.00000e-01, -4.00000e-01,  "
              "1.20000e+00,  1.30000e+00\n\n");
  }
  {
    AirModel model(0, 0);
    model.e[1].material = nullptr;  // element 101 is not written, nor are nodes 3, 6, 9, 12
    const std::string text = model.write(0.0);
    EXPECT_EQ(text.find("     101"), std::string::npos);
    EXPECT_EQ(text.find("\n       3  "), std::string::npos);
    EXPECT_NE(text.find("\n       2  "), std::string::npos);
  }
}

TEST(MagneticFile, MovingMeshesAndGapElementsAreRefusedByName) {
  AirModel model(0, 1);
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  calculation.MOTION = 1;
  calculation.coil_motion = 1;
  EXPECT_EQ(magnetic_output_missing(), nullptr);  // coils move through a standing mesh
  calculation.mesh_motion = 1;
  EXPECT_EQ(magnetic_output_missing(), nullptr);  // deforming nodes are moved where they stand
  // Deforming regions of a mesh that a global motion carries (MOTION 4): the
  // nodes deform in the mesh's rest frame, the vectors turn with the motion.
  static _MOTION carrying{};
  global_motion = &carrying;
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  // A deforming mesh beside a sliding rotor is not placed.
  global_motion = nullptr;
  calculation.coil_motion = 0;
  calculation.sliding_motion = 1;
  EXPECT_STREQ(magnetic_output_missing(), "field vectors of moving meshes");
  post_file_out.POST_FFT = 1;  // harmonics are written in the mesh's own frame
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  post_file_out.POST_FFT = 0;
  calculation.sliding_motion = calculation.mesh_motion = calculation.coil_motion = calculation.MOTION = 0;
  // Gap elements in plane models: their FLUX column is written (below).
  no_gap_elements = 1;
  const int saved_geometry = geometry_2D.GEOMETRY;
  geometry_2D.GEOMETRY = 1;
  EXPECT_EQ(magnetic_output_missing(), nullptr);
  geometry_2D.GEOMETRY = saved_geometry;
  no_gap_elements = 0;
}

// A gap surface between the two elements of a plane model: the second
// element holds copies (nodes 13 to 16) of the face nodes 2, 5, 8 and 11,
// which lie on no edge. The FLUX column (the edge values of A at the nodes)
// gives each copy the value of the node it copies, and B0 is written at
// both.
TEST(MagneticFile, FluxAtTheCopiesOfGapNodesInAPlaneModel) {
  AirModel model(0, 0);
  static _NODE all[16];
  for (int i = 0; i < 12; ++i) all[i] = model.n[i];
  auto moved = [&](_NODE *p) { return &all[p - model.n]; };
  for (_NODE **list : {model.l1, model.l2})
    for (int j = 0; j < 8; ++j) list[j] = moved(list[j]);
  // Both elements lie in the total-potential region: no source potential
  // on their edges.
  for (auto &row : model.edge)
    for (_EDGE &g : row) g.start = moved(g.start), g.end = moved(g.end), g.flags |= EDGE_FLAG_TOTAL;
  const int face[4] = {2, 5, 11, 8};  // the face x = 0.5 in the surface element's order
  _NODE *originals[4], *copies[4];
  for (int k = 0; k < 4; ++k) {
    originals[k] = &all[face[k] - 1];
    copies[k] = &all[12 + k];
    *copies[k] = *originals[k];
    copies[k]->number = 13 + k;
    for (int j = 0; j < 8; ++j)
      if (model.l2[j] == originals[k]) model.l2[j] = copies[k];
  }
  nodes = all;
  no_nodes = 16;
  edges = &model.edge[0][0];
  no_edges = 24;
  _S_ELEMENT surface{};
  surface.type = QUAD_N4E4;
  surface.nodes = originals;
  _GAP_ELEMENT gap{};
  gap.surface = &surface;
  gap.side[GAP_UPPER].face_nodes = originals;
  gap.side[GAP_LOWER].face_nodes = copies;
  gap_elements = &gap;
  no_gap_elements = 1;
  const int saved_geometry = geometry_2D.GEOMETRY;
  geometry_2D.GEOMETRY = 1;
  const std::string text = model.write(0.0);
  geometry_2D.GEOMETRY = saved_geometry;
  gap_elements = nullptr;
  no_gap_elements = 0;
  edges = nullptr;
  no_edges = 0;
  std::map<int, std::vector<double>> rows;
  std::istringstream in(text.substr(text.find("STRE")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line != "      -1") {
    std::istringstream f(line);
    int number = 0;
    std::vector<double> v(5);
    f >> number >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
    rows[number] = v;
  }
  ASSERT_EQ(rows.size(), 16u);
  for (int k = 0; k < 4; ++k) {
    const std::vector<double> &a = rows[face[k]], &b = rows[13 + k];
    EXPECT_NE(a[4], 0.0) << face[k];
    EXPECT_EQ(a[4], b[4]) << face[k];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[c], B0[c], 1e-5) << 13 + k;
  }
}

// A harmonic whose real and imaginary parts are both the uniform field's edge
// values: |complex B| = sqrt(2) |B0| in every element and at every node; the
// solution is left holding the imaginary parts.
TEST(MagneticFile, PowerSpectrumOfAHarmonic) {
  AirModel model(0, 0);
  double harmonic[48], imaginary[24] = {};
  for (int i = 0; i < 24; ++i) harmonic[2 * i] = harmonic[2 * i + 1] = model.values[i];
  total_no_unknowns = 24;
  solution = imaginary;
  char buffer[8192] = {};
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  output_magnetic_power_spectrum(f, 2, 50.0, harmonic, 24);
  fclose(f);
  total_no_unknowns = 0;
  std::string expected = "STEP    (2I5,E11.0)\n    2    1  5.000e+01\nEVAL   2(I8,6E13.0)\n";
  const char *value = "  1.83848e+00\n";
  expected += std::string("     100") + value + "     101" + value + "      -1\nSTRE   2(I8,6E13.0)\n";
  char number[16];
  for (int i = 1; i <= 12; ++i) {
    snprintf(number, sizeof number, "%8d", i);
    expected += number;
    expected += value;
  }
  EXPECT_EQ(std::string(buffer), expected + "      -1\n");
  EXPECT_EQ(imaginary[5], model.values[5]);
}
