// The links of nodal forces across a sliding face: a force carried from a
// node of one side to the nodes of the other keeps its amount and its place
// along the face (the first moment), and nodes that meet take it whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/allocate.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "quantities/force_to_nodes.h"

namespace {

class SlidingForceLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    distance_for_judgement = 1e-6;
    distance_for_judgement2 = 1e-12;
    saved_nodes_ = nodes, saved_count_ = no_nodes, saved_model_ = global_model;
    global_model = nullptr;
  }
  void TearDown() override {
    for (int i = 0; i < faces_.no_faces; i++) faces_.faces[i].fixed_edges = faces_.faces[i].moving_edges = nullptr;
    free_sliding_faces(faces_);
    nodes = saved_nodes_, no_nodes = saved_count_, global_model = saved_model_;
  }
  // A face at x = 0 and x = 1 (two base-line points: b = x, a = y = 0), translating
  // along z with the pitch 1; mesh 1 is the moving side.
  void flat_face(_CYCLIC *c) {
    _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, c, 0.0);
    f.pitch = 1.0;
    f.direction = 2;
    f.division = 4;
    f.delta = 0.25;
    f.mesh_no = 1;
    f.no_edges = 1;
    f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(2, "test");
    f.line_nodes[0] = {0.0, 0.0, 0.0};
    f.line_nodes[1] = {0.0, 1.0, 0.0};
  }
  // A face node on base-line point `point` (x, or z on the turning face).
  void add_node(double x, double z, int mesh, int point = -1) {
    _NODE n{};
    n.x = x, n.z = z;
    n.sliding_face = 1;
    n.state = static_cast<uint32_t>(mesh) << NODE_STATE_MESH_NO_SHIFT;
    nodes_.push_back(n);
    points_.push_back(point >= 0 ? point : static_cast<int>(std::lround(x)));
  }
  // The sides' edge records place the nodes on the base line (one record
  // per node here, its two ends the node).
  std::vector<ACROSS_FACE_LINK> links() {
    nodes = nodes_.data(), no_nodes = static_cast<int>(nodes_.size());
    edges_.assign(nodes_.size(), _EDGE{});
    records_[0].clear(), records_[1].clear();
    for (size_t i = 0; i < nodes_.size(); i++) {
      edges_[i].start = edges_[i].end = &nodes_[i];
      const int side = mesh_no_of_node(&nodes_[i]) == 1 ? 1 : 0;
      records_[side].push_back({&edges_[i], points_[i], points_[i], 0.0, 0.0, 0.0, 0.0});
    }
    for (int side = 0; side < 2; side++) {
      sides_[side] = _SLIDING_EDGES{};
      sides_[side].no_edges = static_cast<int>(records_[side].size());
      sides_[side].edges = records_[side].data();
    }
    faces_.faces[0].fixed_edges = &sides_[0];
    faces_.faces[0].moving_edges = &sides_[1];
    std::vector<ACROSS_FACE_LINK> out;
    sliding_face_force_links(faces_, out);
    return out;
  }
  _SLIDING_FACES faces_{};
  std::vector<_NODE> nodes_;
  std::vector<int> points_;
  std::vector<_EDGE> edges_;
  std::vector<_SLIDING_EDGE_POSITION> records_[2];
  _SLIDING_EDGES sides_[2];
  _NODE *saved_nodes_ = nullptr;
  int saved_count_ = 0;
  _MESHED_MODEL *saved_model_ = nullptr;
};

TEST_F(SlidingForceLinks, CarriedForceKeepsAmountAndPlace) {
  _CYCLIC shift{};
  shift.kind = 1, shift.DZ = 1.0;
  flat_face(&shift);
  ASSERT_TRUE(sliding_face_links_forces(faces_, faces_.faces[0]));
  // Fixed side: z = 0, 0.25, 0.5, 0.75 and the periodic copy at 1; moving
  // side: uneven, shifted, with its copy one pitch on (0.1 and 1.1).
  const double fixed[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  const double moving[] = {0.1, 0.3, 0.55, 0.9, 1.1};
  for (double x : {0.0, 1.0}) {
    for (double z : fixed) add_node(x, z, 0);
    for (double z : moving) add_node(x, z, 1);
  }
  const std::vector<ACROSS_FACE_LINK> all = links();
  for (int from = 0; from < static_cast<int>(nodes_.size()); from++) {
    double amount = 0.0, place = 0.0;
    for (const ACROSS_FACE_LINK &l : all) {
      if (l.from != from || !l.force) continue;
      // Across the face, along the same base-line point, on the other side.
      EXPECT_EQ(nodes_[l.to].x, nodes_[from].x);
      EXPECT_NE(nodes_[l.to].state, nodes_[from].state);
      EXPECT_EQ(l.turn, 0.0);
      amount += l.weight;
      // The target's place, taken at the image nearest the source.
      const double z = nodes_[l.to].z - std::round(nodes_[l.to].z - nodes_[from].z);
      place += l.weight * z;
    }
    EXPECT_NEAR(amount, 1.0, 1e-12) << "node " << from;
    EXPECT_NEAR(place, nodes_[from].z, 1e-12) << "node " << from;
  }
  // The periodic copy of a place takes the linked volume, not the force.
  int copies = 0;
  for (const ACROSS_FACE_LINK &l : all) copies += !l.force;
  EXPECT_GT(copies, 0);
}

TEST_F(SlidingForceLinks, TurningFaceCarriesTheForceToTheNearestImage) {
  // A face at r = 1 (z 0 and 1) turning about z, repeating every 90
  // degrees; a force carried to a node of another sector is turned with it.
  _CYCLIC turn{};
  turn.kind = 2, turn.angle = M_PI / 2;
  _SLIDING_FACE &f = *append_sliding_faces(faces_, 1, &turn, 0.0);
  f.pitch = M_PI / 2, f.division = 3, f.delta = M_PI / 6, f.mesh_no = 1, f.no_edges = 1;
  f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(2, "test");
  f.line_nodes[0] = {1.0, 0.0, 0.0};
  f.line_nodes[1] = {1.0, 1.0, 0.0};
  auto at = [&](double deg, double z, int mesh) {
    const double a = deg * M_PI / 180.0;
    add_node(std::cos(a), z, mesh, static_cast<int>(z));
    nodes_.back().y = std::sin(a);
  };
  for (double z : {0.0, 1.0}) {
    for (double deg : {0.0, 30.0, 60.0, 90.0}) at(deg, z, 0);
    for (double deg : {-20.0, 15.0, 50.0, 70.0}) at(deg, z, 1);
  }
  const std::vector<ACROSS_FACE_LINK> all = links();
  auto angle = [&](int n) { return std::atan2(nodes_[n].y, nodes_[n].x); };
  for (int from = 0; from < static_cast<int>(nodes_.size()); from++) {
    double amount = 0.0, place = 0.0;
    for (const ACROSS_FACE_LINK &l : all) {
      if (l.from != from || !l.force) continue;
      EXPECT_NEAR(std::remainder(l.turn, M_PI / 2), 0.0, 1e-12);
      amount += l.weight;
      // The target turned back by the link's turn stands beside the source.
      place += l.weight * (angle(l.to) - l.turn);
    }
    EXPECT_NEAR(amount, 1.0, 1e-12) << "node " << from;
    EXPECT_NEAR(place, angle(from), 1e-9) << "node " << from;
  }
}

TEST_F(SlidingForceLinks, MeetingNodesTakeTheForceWhole) {
  _CYCLIC shift{};
  shift.kind = 1, shift.DZ = 1.0;
  flat_face(&shift);
  for (double z : {0.0, 0.5}) {
    add_node(0.0, z, 0);
    add_node(0.0, z + 0.5, 1);  // meets the fixed node at z + 0.5 (mod 1)
  }
  for (const ACROSS_FACE_LINK &l : links()) {
    EXPECT_TRUE(l.force);
    EXPECT_EQ(l.weight, 1.0);
    EXPECT_NEAR(std::remainder(nodes_[l.to].z - nodes_[l.from].z, 1.0), 0.0, 1e-12);
  }
  EXPECT_EQ(links().size(), 4u);
}

TEST_F(SlidingForceLinks, OtherKindsAreNotLinked) {
  _CYCLIC mirrored{};
  mirrored.kind = 3, mirrored.angle = M_PI / 2;
  flat_face(&mirrored);
  EXPECT_FALSE(sliding_face_links_forces(faces_, faces_.faces[0]));
  add_node(0.0, 0.0, 0);
  add_node(0.0, 0.1, 1);
  EXPECT_TRUE(links().empty());
}

}  // namespace
