// Up-wind references on a regular mesh of three layers over two base nodes
// joined by one base edge.
#include <gtest/gtest.h>

#include <vector>

#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "dofs/upwind_potentials.h"
#include "dofs/variables.h"

namespace {

struct Layers {
  static constexpr int L = 3, Nb = 2, Eb = 1;
  std::vector<_NODE> node_store = std::vector<_NODE>((L + 1) * Nb);
  std::vector<_NODE *> node_list;
  std::vector<_EDGE> parallel_store = std::vector<_EDGE>(L * Nb);
  std::vector<_EDGE> transverse_store = std::vector<_EDGE>((L + 1) * Eb);
  std::vector<REGULAR_MESH_PARALLEL_EDGE> parallel;
  std::vector<REGULAR_MESH_TRANSVERSE_EDGE> transverse;
  REGULAR_MESH_LAYERS mesh{};
  // Transverse edge of layer j: unknown j + 1; parallel edge (j, k): 10 + 2j + k;
  // node (j, k): 20 + 2j + k.
  explicit Layers(bool closed) {
    for (int j = 0; j <= L; j++) {
      transverse_store[j].potential = set_variable(nullptr, A_EDGE, j + 1, 1.0);
      transverse.push_back({&transverse_store[j], 1, 0, 1});
      for (int k = 0; k < Nb; k++) {
        node_store[j * Nb + k].potential = set_variable(nullptr, PHI_NODE, 20 + 2 * j + k, 1.0);
        node_list.push_back(&node_store[j * Nb + k]);
      }
    }
    for (int j = 0; j < L; j++)
      for (int k = 0; k < Nb; k++) {
        parallel_store[j * Nb + k].potential = set_variable(nullptr, A_EDGE, 10 + 2 * j + k, 1.0);
        parallel.push_back({&parallel_store[j * Nb + k], 1});
      }
    mesh = REGULAR_MESH_LAYERS{L, Nb, Eb, closed ? 1 : 0, node_list.data(), parallel.data(), transverse.data()};
  }
  ~Layers() {
    free_potentials();
    static_coordinate_in_steady_current = 0;
    Phi_option = 0;
    Phi_gauge = 0;
  }
  _VARIABLE *entry(_EDGE &e, int type) { return find_variable(e.potential, type); }
};

TEST(UpwindPotentials, OpenMeshWrapsAcrossTheAntiperiodicBoundary) {
  Layers r(false);
  set_up_wind_potential_of_a_regular_mesh(r.mesh, -1.0);
  _VARIABLE *down3 = r.entry(r.transverse_store[3], DOWNWIND);
  ASSERT_NE(down3, nullptr);
  EXPECT_EQ(down3->no, 2);  // layer 1
  EXPECT_EQ(down3->coefficient, -1.0);
  _VARIABLE *down2 = r.entry(r.transverse_store[2], DOWNWIND);
  EXPECT_EQ(down2->no, 4);
  EXPECT_EQ(down2->coefficient, 1.0);
  _VARIABLE *up0 = r.entry(r.transverse_store[0], UPWIND);
  EXPECT_EQ(up0->no, 3);  // layer L - 1
  EXPECT_EQ(up0->coefficient, -1.0);
  // The parallel edges of layer 0 look up to layer L - 1 across the boundary.
  _VARIABLE *pup = r.entry(r.parallel_store[0], UPWIND);
  EXPECT_EQ(pup->no, 14);
  EXPECT_EQ(pup->coefficient, -1.0);
  // Nodes refer to the PHI unknown with the wrap weight only.
  _VARIABLE *nd = find_variable(r.node_store[3 * 2].potential, DOWNWIND);
  EXPECT_EQ(nd->no, 22);
  EXPECT_EQ(nd->coefficient, -1.0);
}

TEST(UpwindPotentials, ClosedMeshWrapsToTheFirstLayer) {
  Layers r(true);
  set_up_wind_potential_of_a_regular_mesh(r.mesh, -1.0);
  _VARIABLE *down = r.entry(r.transverse_store[2], DOWNWIND);
  EXPECT_EQ(down->no, 1);
  EXPECT_EQ(down->coefficient, 1.0);
  _VARIABLE *up = r.entry(r.transverse_store[0], UPWIND);
  EXPECT_EQ(up->no, 3);
  EXPECT_EQ(up->coefficient, -1.0);
  EXPECT_EQ(r.entry(r.transverse_store[3], UPWIND), nullptr);  // layer L is not in use
}

TEST(UpwindPotentials, FixedFrameParallelEdgesReferToThemselves) {
  Layers r(false);
  static_coordinate_in_steady_current = 1;
  set_up_wind_potential_of_a_regular_mesh(r.mesh, 1.0);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(r.entry(r.parallel_store[i], UPWIND)->no, 10 + i);
    EXPECT_EQ(r.entry(r.parallel_store[i], DOWNWIND)->no, 10 + i);
  }
  // A transverse edge: its neighbour and the two parallel edges at its ends.
  int count = 0;
  for (int i = 0; i < r.transverse_store[1].potential->count; i++)
    count += r.transverse_store[1].potential->variables[i].type == UPWIND;
  EXPECT_EQ(count, 3);
}

TEST(UpwindPotentials, PhiOptionLeavesNodesAlone) {
  Layers r(false);
  Phi_option = 1;
  set_up_wind_potential_of_a_regular_mesh(r.mesh, 1.0);
  for (auto &n : r.node_store) EXPECT_EQ(find_variable(n.potential, UPWIND), nullptr);
}

// An edge on a sliding face has no unknown of its own: the references from
// it and to it are kept aside, to be taken through its present potential;
// the others enter the potentials as before.
TEST(UpwindPotentials, FaceEdgeReferencesAreKeptAside) {
  set_up_wind_potential_of_regular_meshes();  // (no regular mesh: clears what is kept aside)
  Layers r(false);
  r.transverse_store[1].sliding_face = 1;
  r.transverse_store[1].potential = nullptr;
  set_up_wind_potential_of_a_regular_mesh(r.mesh, 1.0);
  auto aside = [](const _EDGE &e, int type) {
    const UPWIND_FACE_REFERENCE *first = nullptr;
    std::vector<UPWIND_FACE_REFERENCE> of_type;
    for (int k = 0, n = upwind_face_references(&e, &first); k < n; k++)
      if (first[k].type == type) of_type.push_back(first[k]);
    return of_type;
  };
  // To the face edge.
  EXPECT_EQ(r.entry(r.transverse_store[2], UPWIND), nullptr);
  ASSERT_EQ(aside(r.transverse_store[2], UPWIND).size(), 1u);
  EXPECT_EQ(aside(r.transverse_store[2], UPWIND)[0].source, &r.transverse_store[1]);
  EXPECT_EQ(aside(r.transverse_store[2], UPWIND)[0].factor, 1.0);
  EXPECT_EQ(aside(r.transverse_store[0], DOWNWIND)[0].source, &r.transverse_store[1]);
  // From it, both ways.
  EXPECT_EQ(r.transverse_store[1].potential, nullptr);
  EXPECT_EQ(aside(r.transverse_store[1], UPWIND)[0].source, &r.transverse_store[0]);
  EXPECT_EQ(aside(r.transverse_store[1], DOWNWIND)[0].source, &r.transverse_store[2]);
  // Between edges off the face nothing is kept aside.
  EXPECT_EQ(r.entry(r.transverse_store[0], UPWIND)->no, 3);
  EXPECT_TRUE(aside(r.transverse_store[0], UPWIND).empty());
  EXPECT_TRUE(aside(r.parallel_store[2], UPWIND).empty());
  set_up_wind_potential_of_regular_meshes();
  EXPECT_TRUE(aside(r.transverse_store[2], UPWIND).empty());
}

// Without a regular mesh the pass makes no list at all: the list arenas,
// created by the first list operation, stay unmade.
TEST(UpwindPotentials, NoRegularMeshAddsNothing) {
  ASSERT_EQ(no_regular_meshes(), 0);
  ASSERT_EQ(potentials_block_list, nullptr);
  set_up_wind_potential_of_regular_meshes();
  EXPECT_EQ(potentials_block_list, nullptr);
  EXPECT_EQ(variables_block_list, nullptr);
}

}  // namespace
