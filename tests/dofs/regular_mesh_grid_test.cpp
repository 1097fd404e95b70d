// The grid of a regular mesh over the two hexahedra of two_hexa_mm (x from 0
// to 20 mm in two layers), periodic along x with D = 20 mm: layers,
// columns and signs of its nodes and edges, the up-wind references that
// follow from them, and the file of its edge potentials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary/cyclic.h"
#include "core/files.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/upwind_potentials.h"
#include "motion/regular_mesh.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "materials/mat_property.h"
#include "mesh/unknowns_test_support.h"

namespace {

using namespace meshtest;

struct RegularStrip {
  NumberedMesh mesh;
  _CYCLIC condition{};
  int ids[2] = {1, 2};
  _REGULAR_MESH strip{};
  REGULAR_MESHES set{1, &strip};
  RegularStrip() {
    condition.kind = 1;
    condition.DX = 0.02;
    cyclics = _CYCLICS{1, &condition};
    distance_for_judgement2 = 1e-12;
    create_mesh_input_pools();
    // The face x = 0 is the base; its images on x = 20 mm.
    const int pairs[4][2] = {{1, 9}, {4, 10}, {5, 11}, {8, 12}};
    for (auto &p : pairs) add_cyclic_node_index(node_of(&mesh.model, p[0]), node_of(&mesh.model, p[1]), 0, 1, 0);
    strip.no_layers = 2;
    strip.pitch = 0.01;
    strip.no_region_ids = 2;
    strip.region_ids = ids;
    strip.velocity = 4.0;
    strip.delta_time_inverse = 400.0;
    regular_meshes = &set;
    create_regular_mesh();
  }
  ~RegularStrip() {
    free_regular_mesh(&strip);
    regular_meshes = nullptr;
  }
  int number(int layer, int column) const {
    const _NODE *n = strip.nodes[layer * strip.no_base_nodes + column];
    return n != nullptr ? n->number : 0;
  }
};

TEST(RegularMeshGrid, NodesAndEdgesTakeTheirLayerAndColumn) {
  RegularStrip r;
  ASSERT_EQ(r.strip.no_base_nodes, 4);
  ASSERT_EQ(r.strip.no_base_edges, 4);
  // Columns along x: each base node, its copy 10 mm on, its periodic image.
  const int columns[4][3] = {{1, 2, 9}, {4, 3, 10}, {5, 6, 11}, {8, 7, 12}};
  for (int c = 0; c < 4; ++c)
    for (int l = 0; l < 3; ++l) EXPECT_EQ(r.number(l, c), columns[c][l]) << "layer " << l << " column " << c;
  // Every parallel edge joins layer l to l + 1 of its column; the sign says
  // whether it starts in the lower layer.
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 4; ++c) {
      const _REGULAR_MESH_EDGE &p = r.strip.parallel_edges[l * 4 + c];
      ASSERT_NE(p.edge, nullptr);
      const int lower = r.number(l, c), upper = r.number(l + 1, c);
      EXPECT_EQ(p.sign == 1 ? p.edge->start->number : p.edge->end->number, lower);
      EXPECT_EQ(p.sign == 1 ? p.edge->end->number : p.edge->start->number, upper);
    }
  // Every transverse edge repeats its base edge between the same columns,
  // with the sign of its own direction against it.
  for (int l = 0; l <= 2; ++l)
    for (int j = 0; j < 4; ++j) {
      const _REGULAR_MESH_EDGE &t = r.strip.transverse_edges[l * 4 + j];
      ASSERT_NE(t.edge, nullptr) << l << " " << j;
      const _EDGE *base = r.strip.transverse_edges[j].edge;
      const int from = r.number(l, t.start_column), to = r.number(l, t.end_column);
      EXPECT_EQ(t.sign == 1 ? t.edge->start->number : t.edge->end->number, from);
      EXPECT_EQ(t.sign == 1 ? t.edge->end->number : t.edge->start->number, to);
      EXPECT_EQ(r.number(0, t.start_column), base->start->number);
      EXPECT_EQ(r.number(0, t.end_column), base->end->number);
    }
}

TEST(RegularMeshGrid, UpwindReferencesFollowTheLayers) {
  RegularStrip r;
  define_unknowns(field_sources);
  set_up_wind_potential_of_regular_meshes();
  // The parallel edge of layer 1 looks up-wind at the one of layer 0, which
  // looks across the period at the one of layer 1 (periodic: same sign).
  for (int c = 0; c < 4; ++c) {
    const _REGULAR_MESH_EDGE &p0 = r.strip.parallel_edges[c], &p1 = r.strip.parallel_edges[4 + c];
    const _VARIABLE *a0 = find_variable(p0.edge->potential, A_EDGE), *a1 = find_variable(p1.edge->potential, A_EDGE);
    ASSERT_TRUE(a0 && a1);
    const _VARIABLE *up1 = find_variable(p1.edge->potential, UPWIND), *up0 = find_variable(p0.edge->potential, UPWIND);
    ASSERT_TRUE(up1 && up0);
    EXPECT_EQ(up1->no, a0->no);
    EXPECT_EQ(up1->coefficient, p1.sign * p0.sign * a0->coefficient);
    EXPECT_EQ(up0->no, a1->no);
  }
}

TEST(RegularMeshGrid, PotentialFileRoundTripAndItsCounts) {
  RegularStrip r;
  const int n = define_unknowns(field_sources);
  std::vector<double> x(static_cast<size_t>(n)), back(static_cast<size_t>(n), -7.0);
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 1.5 * (i + 1);
  output_regular_mesh_potential(x.data());
  input_regular_mesh_potential(back.data(), 1);
  // The entries' A unknowns come back; the other unknowns are untouched.
  std::vector<bool> in_grid(static_cast<size_t>(n), false);
  auto mark = [&](const _REGULAR_MESH_EDGE &e) {
    if (const _VARIABLE *v = e.edge != nullptr ? find_variable(e.edge->potential, A_EDGE) : nullptr)
      in_grid[static_cast<size_t>(v->no - 1)] = true;
  };
  for (int k = 0; k < 2 * 4; ++k) mark(r.strip.transverse_edges[k]), mark(r.strip.parallel_edges[k]);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(back[static_cast<size_t>(i)], in_grid[static_cast<size_t>(i)] ? x[static_cast<size_t>(i)] : -7.0) << i;
  // Two copies of a two-layer file do not make this two-layer mesh.
  EXPECT_EXIT(input_regular_mesh_potential(back.data(), 2), testing::ExitedWithCode(1),
              "regular_mesh_pot does not fit the regular meshes of this run");
}

// Two meshes whose base nodes meet are conductors in contact. At one speed
// they are one body: no edge is taken out of the unknowns, so the shared
// edges keep the unknowns and references a single mesh would give them. At
// different speeds the parallel edges of the shared columns, and only
// those, are taken out of the unknowns (A = 0 along the motion on the
// contact), unless the upwind terms are formed in the fixed frame. Meshes
// of different layer counts stop the run naming the shared node.
TEST(RegularMeshGrid, MeshesSharingABaseNodeMoveAsOneOrTakeOutTheContactColumn) {
  RegularStrip r;
  const int nb = r.strip.no_base_nodes, L = r.strip.no_layers;
  // The second mesh holds the first column of the strip alone.
  std::vector<_NODE *> column_nodes;
  for (int l = 0; l <= L; ++l) column_nodes.push_back(r.strip.nodes[l * nb]);
  std::vector<_REGULAR_MESH_EDGE> column_edges;
  for (int l = 0; l < L; ++l) column_edges.push_back(r.strip.parallel_edges[l * nb]);
  _REGULAR_MESH second = r.strip;
  second.no_base_nodes = 1;
  second.no_base_edges = 0;
  second.nodes = column_nodes.data();
  second.parallel_edges = column_edges.data();
  _REGULAR_MESH pair[2] = {r.strip, second};
  REGULAR_MESHES both{2, pair};
  auto excluded = [] {
    std::vector<int> out;
    for (int i = 0; i < no_edges; ++i)
      if (edges[i].flags & EDGE_FLAG_EXCLUDED) out.push_back(edges[i].number);
    return out;
  };
  auto clear = [] {
    for (int i = 0; i < no_edges; ++i) edges[i].flags &= ~EDGE_FLAG_EXCLUDED;
  };
  std::vector<int> column;
  for (int l = 0; l < L; ++l) {
    ASSERT_NE(column_edges[static_cast<size_t>(l)].edge, nullptr);
    column.push_back(column_edges[static_cast<size_t>(l)].edge->number);
  }
  std::sort(column.begin(), column.end());
  struct Case {
    double second_velocity;
    int fixed_coordinate;
    bool takes_out;
  } cases[] = {{4.0, 0, false}, {-4.0, 0, true}, {9.0, 0, true}, {9.0, 1, false}};
  for (const Case &c : cases) {
    pair[1].velocity = c.second_velocity;
    static_coordinate_in_steady_current = c.fixed_coordinate;
    clear();
    set_contacting_pararell_edge_in_regular_mesh(&both);
    std::vector<int> got = excluded();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.takes_out ? column : std::vector<int>{}) << c.second_velocity << " " << c.fixed_coordinate;
  }
  static_coordinate_in_steady_current = 0;
  clear();
  pair[1].velocity = pair[0].velocity;
  pair[1].no_layers = 4;
  EXPECT_EXIT(set_contacting_pararell_edge_in_regular_mesh(&both), testing::ExitedWithCode(1),
              "Regular meshes 1 and 2 share base node 1 but have 2 and 4 layers");
}

// Meshes in contact at different speeds run where the scalar potential
// itself carries the contact's potential: static runs, linear or not, and
// transient runs, linear at any THETA, nonlinear with backward steps,
// without MOTION or with MOTION 1; any other run stops right after the mesh,
// saying why.
TEST(RegularMeshGrid, ContactAtTwoSpeedsRunsOrStopsByTheRunKind) {
  RegularStrip r;
  _REGULAR_MESH pair[2] = {r.strip, r.strip};  // every element in both: every node shared
  pair[1].velocity = 9.0;
  REGULAR_MESHES both{2, pair};
  const CALCULATION saved = calculation;
  const int gauge = Phi_gauge, option = Phi_option;
  const double theta = theta_method_theta;
  struct Case {
    int transient, non_linear, motion;
    double theta;
    int phi_gauge, phi_option;
    const char *why;  // nullptr: served
  } cases[] = {
      {0, 0, 0, 1.0, 0, 1, nullptr},
      {0, 1, 0, 1.0, 0, 1, nullptr},
      {1, 0, 0, 1.0, 0, 1, nullptr},
      {0, 0, 1, 1.0, 0, 1, nullptr},
      {1, 0, 1, 1.0, 0, 1, nullptr},
      {1, 0, 0, 2.0 / 3.0, 0, 1, nullptr},
      {1, 1, 0, 1.0, 0, 1, nullptr},
      {1, 1, 0, 2.0 / 3.0, 0, 1, nullptr},
      {1, 1, 0, 2.0 / 3.0, 0, 0, "give PHI_OPTION 1"},
      {0, 0, 2, 1.0, 0, 1, "with MOTION 1"},
      {0, 0, 3, 1.0, 0, 1, "with MOTION 1"},
      {0, 0, 0, 1.0, 1, 0, "give POTENTIAL 2 or 3 with PHI_OPTION 1"},
      {0, 0, 0, 1.0, 0, 0, "give PHI_OPTION 1"},
  };
  for (const Case &c : cases) {
    calculation.TRANSIENT = c.transient;
    calculation.NON_LINEAR = c.non_linear;
    calculation.MOTION = c.motion;
    theta_method_theta = c.theta;
    Phi_gauge = c.phi_gauge;
    Phi_option = c.phi_option;
    if (c.why == nullptr)
      refuse_regular_meshes_in_contact(&both);  // returns
    else
      EXPECT_EXIT(refuse_regular_meshes_in_contact(&both), testing::ExitedWithCode(1),
                  std::string("Regular meshes 1 and 2 share base node .* but move at 4 and 9 m/s.*") + c.why)
          << c.transient << c.non_linear << c.motion << " " << c.theta;
  }
  calculation = saved;
  Phi_gauge = gauge;
  Phi_option = option;
  theta_method_theta = theta;
}

}  // namespace
