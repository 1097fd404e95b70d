// Force result files: selection, densities and zero rows.
#include "post/force_output.h"

#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "quantities/nodal_force.h"
#include "test_support.h"

namespace {

// Three tetrahedra on nodes 1..6: element 1 of a conductor (output), 2 of
// iron (output, no eddy currents), 3 of air (not output; its node 6 belongs
// to no output element).
struct ForceMesh {
  _NODE n[6] = {};
  _NODE *e1[4], *e2[4], *e3[4];
  _MAT_PROPERTY copper{}, iron{}, air{};
  _V_ELEMENT e[3] = {};
  ForceMesh() {
    set_v_element_types_of_orders(1, 1, 0);
    for (int i = 0; i < 6; ++i) n[i].number = i + 1;
    _NODE **lists[3] = {e1, e2, e3};
    // Indices into n, one less than the node numbers: element 10 gets nodes 1 to 4, element 20
    // gets 2 to 5 and element 30 gets 3 to 6.
    int ids[3][4] = {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}};
    copper.flags = MAT_FLAG_OUTPUT | MAT_FLAG_CURRENT_REGION;
    iron.flags = MAT_FLAG_OUTPUT;
    _MAT_PROPERTY *m[3] = {&copper, &iron, &air};
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 4; ++j) lists[k][j] = &n[ids[k][j]];
      e[k].number = 10 * (k + 1);
      e[k].type = TETRA_N4E6;
      e[k].nodes = lists[k];
      e[k].material = m[k];
      e[k].material_id = k + 1;
      e[k].volume = 0.5;
    }
    nodes = n;
    no_nodes = 6;
    v_elements = e;
    no_v_elements = 3;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.NODE_OUT = 1;
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    set_output_file_type();
  }
  ~ForceMesh() {
    // The masks of the force output are released together with the mesh, so that the next test
    // does not start with those of this one.
    free_force_output_masks();
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
    calculation = CALCULATION{};
  }
};

// One triple per element in array order. The first has length 5; the 7s belong to the air element
// and must turn up in no file.
double element_forces[9] = {3.0, 0.0, 4.0, 1.0, 0.0, 0.0, 7.0, 7.0, 7.0};
// One triple per node, 1 to 6. Node 2 carries 1e-30 to show that a tiny value still gets its row,
// while nodes 1, 4 and 5 are exactly zero. The 5 of node 6 tells whether a writer limits its nodes
// to those of output elements.
double node_forces[18] = {0, 0, 0, 1e-30, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0};

// A plain function pointer accepts only lambdas without captures, which is why the force arrays
// stand at namespace scope and the lambdas name them directly.
std::string written(void (*write)(FILE *)) {
  char buffer[4096] = {};
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  write(f);
  fclose(f);
  return buffer;
}

}  // namespace

TEST(ForceFiles, JxBSelectsConductorsAndScalesElementsOnly) {
  ForceMesh mesh;
  post_file_out.FORCE_J_B = 2;
  const std::string text = written([](FILE *f) {
    output_force_J_B(f, 2, 0.0, element_forces, nullptr, node_forces);
  });
  // Element 10 shows (3, 0, 4) / 0.5 = (6, 0, 8) with length 10; element 20 is missing because
  // iron lacks the current-region flag. Node forces are not divided, and node 6 is written here
  // although no output element has it.
  EXPECT_EQ(text,
            "STEP    (2I5,E11.0)\n    2    1  0.000e+00\n"
            "EVAL   2(I8,6E13.0)\n      10  6.00000e+00  0.00000e+00  8.00000e+00  1.00000e+01\n      -1\n"
            "STRE   2(I8,6E13.0)\n       2  1.00000e-30  0.00000e+00  0.00000e+00  1.00000e-30\n"
            "       3  0.00000e+00  2.00000e+00  0.00000e+00  2.00000e+00\n"
            "       6  5.00000e+00  0.00000e+00  0.00000e+00  5.00000e+00\n      -1\n");
  EXPECT_EQ(output_force_J_B_data_no(), 8);
}

TEST(ForceFiles, NodalForcesOfOutputElementsOnly) {
  ForceMesh mesh;
  post_file_out.FORCE_NODAL = 1;
  const std::string text = written([](FILE *f) {
    output_force_nodal(f, 2, 0.0, node_forces, element_forces, nullptr);
  });
  // With FORCE_NODAL 1 the element forces stay undivided, iron counts as well as copper, and node
  // 6 drops out.
  EXPECT_EQ(text,
            "STEP    (2I5,E11.0)\n    2    1  0.000e+00\n"
            "EVAL   2(I8,6E13.0)\n      10  3.00000e+00  0.00000e+00  4.00000e+00  5.00000e+00\n"
            "      20  1.00000e+00  0.00000e+00  0.00000e+00  1.00000e+00\n      -1\n"
            "STRE   2(I8,6E13.0)\n       2  1.00000e-30  0.00000e+00  0.00000e+00  1.00000e-30\n"
            "       3  0.00000e+00  2.00000e+00  0.00000e+00  2.00000e+00\n      -1\n");
  post_file_out.NODE_OUT = 0;
  // With node output off only the 4 values of an element row remain: three components and their
  // length.
  EXPECT_EQ(output_force_nodal_data_no(), 4);
  post_file_out.FORCE_NODAL = 0;
  EXPECT_EQ(output_force_nodal_data_no(), 0);
}

// Force surfaces 5, 6 and 5 again: "surface_force" gets the nodes of the
// surface elements of those ids, each element once per listing of its id,
// and per step the non-zero forces of those nodes only.
TEST(ForceFiles, SurfaceForceFileOfTheForceSurfaces) {
  qvtest::RunDirectory run;
  ForceMesh mesh;
  set_s_element_types_of_orders(1, 1);
  // The second face has id 7, which is not in the list below, so its nodes 4 to 6 must stay out of
  // the file.
  _NODE *face1[3] = {&mesh.n[0], &mesh.n[1], &mesh.n[2]}, *face2[3] = {&mesh.n[3], &mesh.n[4], &mesh.n[5]};
  _S_ELEMENT faces[2] = {};
  faces[0].number = 101;
  faces[0].property_id = 5;
  faces[0].nodes = face1;
  faces[1].number = 102;
  faces[1].property_id = 7;
  faces[1].nodes = face2;
  for (_S_ELEMENT &f : faces) f.type = TRIANGLE_N3E3;
  input_s_elements = faces;
  no_input_s_elements = 2;
  mesh.n[1].x = 0.5;
  mesh.n[2].y = 0.25;
  // Id 6 matches no face and adds nothing. The repeated 5 gives element 101 two CONC rows, while
  // its nodes appear once under GRID.
  int ids[3] = {5, 6, 5};
  _NODAL_FORCE_ON_SURFACES surfaces{3, ids};
  nodal_force_on_surfaces = &surfaces;
  post_file_out.FORCE_NODAL = 1;
  open_surface_force_file();
  // The text of the main file is thrown away. The same call also fills surface_force, which must
  // be open by then and closed before it is read back.
  written([](FILE *f) { output_force_nodal(f, 2, 0.0, node_forces, element_forces, nullptr); });
  close_surface_force_file();
  EXPECT_EQ(qvtest::read_text(run.path("surface_force")),
            "GRID    (I8,3E13.5)\n"
            "       1  0.00000e+00  0.00000e+00  0.00000e+00\n"
            "       2  5.00000e-01  0.00000e+00  0.00000e+00\n"
            "       3  0.00000e+00  2.50000e-01  0.00000e+00\n      -1\n"
            "CONC    (8I8)\n"
            "     101     203       5       1       2       3\n"
            "     101     203       5       1       2       3\n      -1\n"
            "STEP    (2I5,E11.0)\n    2    1  0.000e+00\n"
            "STRE   2(I8,6E13.0)\n       2  1.00000e-30  0.00000e+00  0.00000e+00  1.00000e-30\n"
            "       3  0.00000e+00  2.00000e+00  0.00000e+00  2.00000e+00\n      -1\n");
  // These globals point at locals of this test, and the mesh's destructor does not clear them.
  nodal_force_on_surfaces = nullptr;
  input_s_elements = nullptr;
  no_input_s_elements = 0;
}

// The power-spectrum rows carry the first value of each triple (the
// spectrum value the harmonic driver stores there): a row whose first value
// is 0 is left out even when the others are not, and element densities are
// divided like the forces. The harmonic nodal form writes every node with a
// force, of output elements or not.
TEST(ForceFiles, PowerSpectrumAndHarmonicForms) {
  ForceMesh mesh;
  post_file_out.FORCE_J_B = 2;
  post_file_out.FORCE_NODAL = 1;
  const std::string spectrum = written([](FILE *f) {
    output_force_J_B_power_spectrum(f, 3, 50.0, element_forces, nullptr, node_forces);
  });
  // Node 3 with (0, 2, 0) has no row because its first value is 0, while node 2 keeps its 1e-30.
  // Element 10 gives 3 / 0.5 = 6.
  EXPECT_EQ(spectrum,
            "STEP    (2I5,E11.0)\n    3    1  5.000e+01\n"
            "EVAL   3(I8,6E13.0)\n      10  6.00000e+00\n      -1\n"
            "STRE   3(I8,6E13.0)\n       2  1.00000e-30\n       6  5.00000e+00\n      -1\n");
  const std::string nodal = written([](FILE *f) {
    output_force_nodal_power_spectrum(f, 3, 50.0, node_forces, element_forces, nullptr);
  });
  EXPECT_EQ(nodal,
            "STEP    (2I5,E11.0)\n    3    1  5.000e+01\n"
            "EVAL   3(I8,6E13.0)\n      10  3.00000e+00\n      20  1.00000e+00\n      -1\n"
            "STRE   3(I8,6E13.0)\n       2  1.00000e-30\n       6  5.00000e+00\n      -1\n");
  const std::string harmonic = written([](FILE *f) {
    output_force_nodal_fft(f, 1, 0.0, node_forces, element_forces, nullptr);
  });
  EXPECT_NE(harmonic.find("       6  5.00000e+00  0.00000e+00  0.00000e+00  5.00000e+00\n"), std::string::npos)
      << harmonic;
}
