#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assembly/field_source_couplings.h"
#include "dofs/potential.h"
#include "coils/coil_inductance.h"
#include "input/element_controls.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "sources/source_test_support.h"

namespace {

using qvtest::append_source;
using qvtest::SourcesTest;
using SourceLoadVectors = SourcesTest;
using SourceLoadVectorsDeath = SourcesTest;

TEST_F(SourceLoadVectors, RunWithoutSourcesBuildsNothing) {
  load_verctors_and_couplings_of_field_sources(10);
  EXPECT_EQ(field_sources.no_field_sources, 0);
}

// Free coils of a coil-motion run get their loads during the solve; the
// potential sources load their own analyses. Nothing is built here, and the
// matrices are all zero.
TEST_F(SourceLoadVectors, SourcesWithoutLoadsOfThisStep) {
  calculation.coil_motion = 1;
  append_source(SOURCE_COIL, 1);
  append_source(SOURCE_MPOTSUF, 2);
  append_source(SOURCE_HEATVOL, 3);
  load_verctors_and_couplings_of_field_sources(10);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(field_sources.data[i]->load_vector, nullptr);
    EXPECT_EQ(field_sources.resistances[i], 0.0);
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(field_sources.inductance[i], 0.0);
    EXPECT_EQ(field_sources.inductance0[i], 0.0);
    EXPECT_EQ(field_sources.self_inductances[i], 0.0);
  }
}

// The run sequence installs every kind's element load; a program that did
// not stops with an internal error naming the source.
TEST_F(SourceLoadVectorsDeath, SourcesWithoutTheirLoadServiceStopTheRun) {
  append_source(SOURCE_MPOTSUF, 1);
  append_source(SOURCE_MAGNET, 4);  // without its element load
  EXPECT_EXIT(load_verctors_and_couplings_of_field_sources(10), testing::ExitedWithCode(1),
              "Internal error: the element load of the MAGNET source series ID 4 has no service installed");
}

// A surface-current source puts each terminal surface's current, times the
// region factor, on the surface's unknown; a surface without unknown would
// lose its current and stops the run naming it.
TEST_F(SourceLoadVectorsDeath, SurfaceCurrentLoadsItsTerminalUnknowns) {
  _VARIABLE first{1.0, 3, PHI_NODE}, second{1.0, 7, PHI_NODE};
  _POTENTIAL lists[2]{};
  lists[0].count = lists[1].count = 1;
  lists[0].variables = &first;
  lists[1].variables = &second;
  _FIX_SURFACE surfaces[2] = {{5, &lists[0], 3.0, 0}, {6, &lists[1], -2.0, 1}};
  _CURRENT_FIX fix{2, surfaces, nullptr};
  _FIELD_SOURCE *s = append_source(SOURCE_SUFCUR, 4);
  s->field.current_fix = &fix;
  region_multi = 2.0;
  load_verctors_and_couplings_of_field_sources(10);
  const SPARSE_VECTOR *v = s->load_vector;
  ASSERT_EQ(v->count, 2);
  EXPECT_EQ(v->index[0], 2);
  EXPECT_EQ(v->index[1], 6);
  EXPECT_DOUBLE_EQ(v->values[0], 6.0);
  EXPECT_DOUBLE_EQ(v->values[1], -4.0);
  EXPECT_EQ(field_sources.resistances[s->index], 0.0);
  region_multi = 1.0;
  surfaces[1].potential = nullptr;
  EXPECT_EXIT(load_verctors_and_couplings_of_field_sources(10), testing::ExitedWithCode(1),
              "SUFCUR source series ID 4: surface 6 has no conductor node in the mesh");
  s->field.current_fix = nullptr;
}

// A conductor source with one part: the element loads of the part's
// elements go onto the edge unknowns with the edge signs and coefficients,
// the Joule loss of unit current is the resistance, and REGION_FACTOR 2
// doubles both. Two tetrahedra; only the first is of the part's material.
struct PartMesh {
  _MAT_PROPERTY materials[2]{};
  _V_ELEMENT elements[2]{};
  _EDGE mesh_edges[7]{};
  _EDGE *links[2][6];
  _POTENTIAL lists[7]{};
  _VARIABLE variables[7]{};
  PartMesh() {
    for (int k = 0; k < 7; ++k) {
      // Edge k carries unknown k + 1 with coefficient 1, edge 3 coefficient -1;
      // edge 6 has no unknown.
      variables[k] = {k == 3 ? -1.0 : 1.0, k + 1, A_EDGE};
      lists[k].count = k == 6 ? 0 : 1;
      lists[k].variables = &variables[k];
      mesh_edges[k].potential = &lists[k];
    }
    for (int e = 0; e < 2; ++e) {
      for (int j = 0; j < 6; ++j) links[e][j] = &mesh_edges[e == 0 ? j : j + 1];
      elements[e].type = TETRA_N4E6;
      elements[e].edges = links[e];
      elements[e].material = &materials[e];
    }
    elements[0].edge_directions[0] = 0xA0000000u;  // local edges 0 and 2 run forward
    v_elements = elements;
    no_v_elements = 2;
  }
  ~PartMesh() {
    v_elements = nullptr;
    no_v_elements = 0;
  }
};

void part_load(_FIELD_SOURCE *, _VOLUME_DOMAIN *, _V_ELEMENT *, double *local, double *Q) {
  for (int k = 0; k < 6; ++k) local[k] = k + 1.0;
  *Q += 2.5;
}

TEST_F(SourceLoadVectors, ConductorPartLoadAndResistance) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  PartMesh mesh;
  _SOURCE_FUNCTIONS functions{part_load, nullptr};
  _VOLUME_DOMAIN part{};
  part.material = &mesh.materials[0];
  _VOLUME_DOMAINS parts{1, &part};
  ffile_open(ffile_print_out, "w");
  for (double factor : {1.0, 2.0}) {
    SCOPED_TRACE(factor);
    region_multi = factor;
    clear_field_sources();
    _FIELD_SOURCE *s = append_source(SOURCE_PHICOIL, 7);
    s->field.phi_coil = &parts;
    s->functions = &functions;
    load_verctors_and_couplings_of_field_sources(7);
    ASSERT_NE(s->load_vector, nullptr);
    std::vector<double> load(7, 0.0);
    expand_sparse_vector(s->load_vector, 7, load.data());
    const std::vector<double> expected = {1.0, -2.0, 3.0, 4.0, -5.0, -6.0, 0.0};
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(load[k], factor * expected[k]) << k;
    EXPECT_DOUBLE_EQ(field_sources.resistances[0], factor * 2.5);
    s->field.phi_coil = nullptr;
    s->functions = nullptr;
  }
  ffile_close(ffile_print_out);
  const std::string printed = qvtest::read_text(run_.path("output"));
  EXPECT_NE(printed.find("**** Phi_coil resistance (calculated from conductance ) of source series ID 7 is  5.00000e+00"),
            std::string::npos)
      << printed;
}

// The first EPOTSUF source of the surface's id, by table position.
TEST_F(SourceLoadVectors, PotentialSurfaceOfASurfaceElement) {
  int ids[3] = {5, 8, 8};
  append_source(SOURCE_COIL, 1);
  for (int k = 0; k < 3; ++k) append_source(SOURCE_EPOTSUF, 2 + k)->field.electric_potential_surface = &ids[k];
  _S_ELEMENT face{};
  for (auto [property, expected] : {std::pair{8, 2}, {5, 1}, {3, -1}}) {
    face.property_id = property;
    EXPECT_EQ(isEPOTSUF_element(&face), expected) << property;
  }
  for (int k = 1; k < 4; ++k) field_sources.data[k]->field.electric_potential_surface = nullptr;
}

}  // namespace

namespace {

// Coil-motion runs with coils in a circuit: inductance0 takes the previous
// matrix made symmetric from its lower triangle, inductance restarts from
// the self inductances (the lower triangle, made symmetric; without COIL
// sources no mutual term or interface correction is added) and goes to
// "coil_inductances". Other runs leave the matrices alone.
TEST_F(SourceLoadVectors, RecalculatedMutualInductancesOfMovingCoils) {
  append_source(SOURCE_PHICOIL, 1);
  append_source(SOURCE_PHICOIL, 2);
  double L[4] = {1, 2, 3, 4}, L0[4] = {}, S[4] = {10, 20, 30, 40};
  field_sources.inductance = L;
  field_sources.inductance0 = L0;
  field_sources.self_inductances = S;
  recalculate_COIL_mutual_inductances();  // not a coil-motion run
  EXPECT_EQ(L[1], 2.0);
  EXPECT_EQ(L0[0], 0.0);
  calculation.coil_motion = 1;
  external_field_source_is_used_in_circuit_or_network = 1;
  calculate_COIL_inductance = 1;
  ffile_open(ffile_print_out, "w");
  open_coil_inductances_file(true);
  recalculate_COIL_mutual_inductances();
  close_coil_inductances_file();
  ffile_close(ffile_print_out);
  const double previous[4] = {1, 3, 3, 4}, present[4] = {10, 30, 30, 40};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(L0[k], previous[k]) << k;
    EXPECT_EQ(L[k], present[k]) << k;
  }
  const std::string written = qvtest::read_text(run_.path("coil_inductances"));
  ASSERT_EQ(written.size(), sizeof(L));
  EXPECT_EQ(0, std::memcmp(written.data(), present, sizeof(L)));
  field_sources.inductance = field_sources.inductance0 = field_sources.self_inductances = nullptr;
  external_field_source_is_used_in_circuit_or_network = 0;
  calculate_COIL_inductance = 0;
}

}  // namespace
