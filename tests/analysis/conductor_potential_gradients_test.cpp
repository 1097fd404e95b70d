#include "analysis/conductor_potential_gradients.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two nodal unknowns (4 and 5) of a conductor whose nodes share edge 1:
// n_4 = (1 at 4; -1, +1, 0 at edges 0, 1, 2), n_5 = (1 at 5; 0, -1, +1).
ConductorGradients two_nodes() {
  ConductorGradients g;
  g.nodal = {4, 5};
  g.heads = {0, 2, 4};
  g.unknown = {0, 1, 1, 2};
  g.value = {-1.0, 1.0, -1.0, 1.0};
  return g;
}

// States that differ by a combination of the n_w (the same field, split
// differently between edges and nodes) are one state once folded; a state
// holding no nodal potential is left as it is.
TEST(FoldNodalPotentials, StatesOfOneFieldFoldToOneVector) {
  const ConductorGradients g = two_nodes();
  const std::vector<double> base = {0.3, -1.2, 0.7, 2.5, 0.0, 0.0};
  for (double a : {0.0, 1.5, -0.25})
    for (double b : {0.0, -2.0, 0.8}) {
      std::vector<double> x = base;
      x[4] += a;
      x[5] += b;
      x[0] -= a;
      x[1] += a - b;
      x[2] += b;
      fold_nodal_potentials(g, x.data());
      for (size_t i = 0; i < x.size(); i++) EXPECT_NEAR(x[i], base[i], 1e-15) << "a " << a << " b " << b << " i " << i;
    }
}

// A node whose gradient reaches a grid unknown of a sliding face (from
// first_grid on) goes to the face list, the others stay; each keeps its
// entries, so that the two lists together hold the same null vectors (a
// state folded by both is the state folded by the whole list).
TEST(SplitFaceNodes, NodesReachingTheGridMoveWithTheirEntries) {
  ConductorGradients g;
  g.nodal = {6, 7, 8};
  g.heads = {0, 2, 4, 6};
  g.unknown = {0, 1, 1, 4, 2, 3};  // node 7 reaches unknown 4, the first grid unknown
  g.value = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
  g.edge_scale = 0.5;
  const ConductorGradients whole = g;
  ConductorGradients face;
  split_face_nodes(g, 4, face);
  EXPECT_EQ(g.nodal, (std::vector<int>{6, 8}));
  EXPECT_EQ(g.heads, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(g.unknown, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(face.nodal, (std::vector<int>{7}));
  EXPECT_EQ(face.heads, (std::vector<int>{0, 2}));
  EXPECT_EQ(face.unknown, (std::vector<int>{1, 4}));
  EXPECT_EQ(face.value, (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(g.edge_scale, 0.5);
  EXPECT_EQ(face.edge_scale, 0.5);
  const std::vector<double> x0 = {0.3, -1.2, 0.7, 2.5, 0.9, 0.0, 1.5, -2.0, 0.8};
  std::vector<double> split = x0, together = x0;
  fold_nodal_potentials(g, split.data());
  fold_nodal_potentials(face, split.data());
  fold_nodal_potentials(whole, together.data());
  for (size_t i = 0; i < x0.size(); i++) EXPECT_DOUBLE_EQ(split[i], together[i]) << i;
}

}  // namespace
