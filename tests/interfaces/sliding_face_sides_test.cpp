// The two sides of a sliding face on hand-made meshes: which grid unknowns
// the stator uses, and the rotor's edges, moved by its motion, carrying the
// exact line integrals of a field of uniform flux density through the face.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boundary/boundary_conditions_reader.h"
#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "dofs/variables.h"
#include "interfaces/sliding_face.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"
#include "test_support.h"

namespace {

// A side: nodes on the plane x = 0 at y in ys and z in zs, with the edges
// along z and along y of that grid, chained, all on face 1.
struct Side {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  _MESHED_MODEL model{};
  Side(const std::vector<double> &ys, const std::vector<double> &zs, int mesh_no) {
    nodes.reserve(ys.size() * zs.size());
    for (double z : zs)
      for (double y : ys) {
        _NODE n{};
        n.y = y, n.z = z, n.sliding_face = 1;
        nodes.push_back(n);
      }
    const size_t ny = ys.size();
    auto at = [&](size_t i, size_t k) { return &nodes[k * ny + i]; };
    edges.reserve(2 * nodes.size());
    for (size_t k = 0; k < zs.size(); k++)
      for (size_t i = 0; i < ny; i++) {
        _EDGE e{};
        e.sliding_face = 1;
        if (i + 1 < ny) e.start = at(i, k), e.end = at(i + 1, k), edges.push_back(e);
        if (k + 1 < zs.size()) e.start = at(i, k), e.end = at(i, k + 1), edges.push_back(e);
      }
    for (size_t j = 0; j + 1 < edges.size(); j++) edges[j].next = &edges[j + 1];
    for (size_t j = 0; j < edges.size(); j++) edges[j].number = static_cast<int>(j) + 1;
    model.edges = edges.data();
    model.mesh_no = static_cast<unsigned char>(mesh_no) & 7u;
  }
};

class SlidingSides : public ::testing::Test {
 protected:
  void SetUp() override {
    distance_for_judgement = 1e-4;
    distance_for_judgement2 = 1e-8;
    far_boundary_condition = 0;
    shift_.kind = 1;
    shift_.DZ = 1.0;
    _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, &shift_, 0.0);
    f.division = 4;
    f.mesh_no = 1;
    f.pitch = 1.0, f.direction = 2, f.delta = 0.25;
    f.no_edges = 2;
    f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(3, "test");
    for (int i = 0; i < 3; i++) f.line_nodes[i] = {0.5 * i, 0.0, 0.0};  // (a, b, s) = (y, x, z)
  }
  void TearDown() override {
    free_potentials();
    free_sliding_faces(faces_);
  }
  _CYCLIC shift_{};
  _SLIDING_FACES faces_{};
  qvtest::RunDirectory dir_;
};

TEST_F(SlidingSides, RotorEdgesCarryTheUniformFieldAtEveryPosition) {
  // The stator meets the face at every second grid position; the rotor
  // at positions of its own, moved by its motion.
  Side stator({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}, 0);
  Side rotor({0.0, 0.5, 1.0}, {0.1, 0.35, 0.6, 0.85}, 1);
  _MOTION motion{};
  rotor.model.motion = &motion;
  set_edges_to_sliding_face(&stator.model, faces_);
  set_edges_to_sliding_face(&rotor.model, faces_);
  _SLIDING_FACE &f = faces_.faces[0];
  ASSERT_NE(f.fixed_edges, nullptr);
  ASSERT_NE(f.moving_edges, nullptr);
  EXPECT_EQ(f.fixed_edges->no_edges, static_cast<int>(stator.edges.size()));
  EXPECT_EQ(f.moving_edges->model, &rotor.model);
  EXPECT_EQ(f.first_point_edges, 1);
  const int total = set_variables_to_sliding_faces(0, faces_);
  set_potentials_to_edges_on_sliding_faces(faces_, 1, false);
  // The grid edges across the face at positions 1 and 3 of both segments
  // meet no stator edge; every other grid unknown is used.
  int disconnected = 0;
  for (int j = 0; j < f.no_unknowns_on_slide; j++) disconnected += f.disconnect_sliding_variables[j];
  EXPECT_EQ(disconnected, 4 + (f.no_unknowns_on_slide - total));
  for (int i = 0; i < 2; i++)
    for (int j : {1, 3}) EXPECT_EQ(f.disconnect_sliding_variables[f.v_variables[i][j].no - 1], 1);

  // A = (A_y, A_z) = (c3, c1 + c2 y) on the face: uniform B_x = c2... its
  // grid values are the line integrals along the grid edges.
  const double c1 = 0.4, c2 = -1.3, c3 = 0.7;
  // Along the motion A does not change, so the integral along an edge does
  // not depend on where the rotor stands.
  auto integral = [&](const _NODE *s, const _NODE *e) {
    return c3 * (e->y - s->y) + (c1 + c2 * 0.5 * (s->y + e->y)) * (e->z - s->z);
  };
  std::vector<double> x(static_cast<size_t>(total));
  for (int i = 0; i <= 2; i++)
    for (int j = 0; j < 4; j++) x[static_cast<size_t>(f.h_variables[i][j].no - 1)] = 0.25 * (c1 + c2 * 0.5 * i);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 4; j++) x[static_cast<size_t>(f.v_variables[i][j].no - 1)] = 0.5 * c3;
  auto value = [&](const _POTENTIAL *p) {
    double v = 0.0;
    for (int k = 0; p != nullptr && k < p->count; k++) v += p->variables[k].coefficient * x[static_cast<size_t>(p->variables[k].no - 1)];
    return v;
  };
  for (const _EDGE &e : stator.edges) EXPECT_NEAR(value(e.potential), integral(e.start, e.end), 1e-12);
  // The rotor turned by whole grid steps and by fractions, both ways.
  for (double z : {0.0, 0.25, 0.75, 1.5, -0.5, 0.13, -2.37}) {
    SCOPED_TRACE(z);
    motion.z = z;
    set_potentials_to_edges_on_sliding_faces(faces_, 0, false);
    for (const _EDGE &e : rotor.edges) EXPECT_NEAR(value(e.potential), integral(e.start, e.end), 1e-12);
    free_sliding_edge_potentials(faces_);
  }
  // Moved by 0.15 the rotor edge from z = 0.1 to 0.35 at y = 0 lies on the
  // grid edge from position 1 to 2 exactly.
  motion.z = 0.15;
  set_potentials_to_edges_on_sliding_faces(faces_, 0, false);
  const _POTENTIAL *p = rotor.edges[1].potential;  // the first edge along z
  ASSERT_EQ(rotor.edges[1].start->y, 0.0);
  ASSERT_EQ(rotor.edges[1].end->z, 0.35);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 1);
  EXPECT_EQ(p->variables[0].no, f.h_variables[0][1].no);
  EXPECT_NEAR(p->variables[0].coefficient, 1.0, 1e-12);
  EXPECT_NE(dir_.check_text().find("displacement=1.500000e-01\n"), std::string::npos);
  EXPECT_NE(dir_.check_text().find("no_disconnect_variables = 6\n"), std::string::npos);
}

TEST_F(SlidingSides, FixedEdgeAlongTheMotionRemovesThatEndsGridEdges) {
  Side stator({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}, 0);
  for (_EDGE &e : stator.edges)
    if (e.start->y == 0.0 && e.end->y == 0.0) e.flags |= EDGE_FLAG_BN0;  // a given potential along z at y = 0
  set_edges_to_sliding_face(&stator.model, faces_);
  _SLIDING_FACE &f = faces_.faces[0];
  EXPECT_EQ(f.first_point_edges, 0);
  EXPECT_EQ(f.last_point_edges, 1);
  EXPECT_EQ(f.fixed_edges->no_edges, static_cast<int>(stator.edges.size()) - 2);
  EXPECT_EQ(f.moving_edges, nullptr);
  // A rotating face whose base line starts on the axis has no grid edges there.
  _CYCLIC rotation{};
  rotation.kind = 2, rotation.angle = 1.0;
  f.cyclic = &rotation;
  f.line_nodes[0].a = 0.0;
  Side again({0.0, 0.5, 1.0}, {0.0}, 0);
  for (_NODE &n : again.nodes) n.x = n.y, n.y = 0.0;  // r = x, theta = 0, z as before
  set_edges_to_sliding_face(&again.model, faces_);
  EXPECT_EQ(f.first_point_on_axis, 1);
  EXPECT_EQ(f.first_point_edges, 0);
}

}  // namespace
