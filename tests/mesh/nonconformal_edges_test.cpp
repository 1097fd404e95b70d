// Quadrilateral-triangle junctions found by the boundary-face pass: which
// faces make a junction, the relation's edges and signs against the edge
// values of a linear vector potential, the interface surface elements
// between potential regions, and the block written per model.
#include <cstring>
#include <map>

#include "core/files.h"
#include "mesh/nonconformal_edges.h"
#include "mesh/s_elements.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace nonconformal_edges_test {

// The unit hexahedron (nodes 1..8) and, beyond its face x = 1 (nodes 2 3 7
// 6), two tetrahedra on the apex node 9 whose faces cover that face node for
// node across the diagonal 2-7. With `inside` the apex lies inside the
// hexahedron instead, so that the triangles run with the face, not against it.
struct Junction {
  std::vector<std::array<double, 3>> xyz{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                                         {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {1.5, 0.5, 0.5}};
  std::vector<ElementSpec> elements{{HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}, {TETRA_N4E6, {2, 3, 7, 9}},
                                    {TETRA_N4E6, {2, 7, 6, 9}}};
};

class QuadTriJunction : public ::testing::Test {
 protected:
  TopologyRun run;
  std::map<int, int> tags;
  FaceSink sink;

  QuadTriJunction() {
    apply_nonconformal_mesh = 1;
    ffile_nonconformal_edges = ffile_create("nonconformal_edges", FFILE_BINARY);
    ffile_open(ffile_nonconformal_edges, "w");
  }
  ~QuadTriJunction() override {
    apply_nonconformal_mesh = 0;
    ffile_nonconformal_edges = nullptr;
  }
  // The int32 values of the written file.
  std::vector<int> block() {
    ffile_close(ffile_nonconformal_edges);
    std::string bytes = qvtest::read_text(run.path("nonconformal_edges"));
    std::vector<int> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
  }
};

// Line integral of A(r) = a0 + G r along the edge (exact for a linear field).
double edge_value(const _EDGE *e) {
  static const double G[3][3] = {{0.3, -1.1, 0.7}, {0.9, 0.2, -0.4}, {-0.6, 1.3, 0.5}}, a0[3] = {0.2, -0.7, 1.1};
  const double p[3] = {e->start->x, e->start->y, e->start->z}, q[3] = {e->end->x, e->end->y, e->end->z};
  double sum = 0.0;
  for (int i = 0; i < 3; i++) {
    double mid = a0[i];
    for (int j = 0; j < 3; j++) mid += G[i][j] * 0.5 * (p[j] + q[j]);
    sum += mid * (q[i] - p[i]);
  }
  return sum;
}

TEST_F(QuadTriJunction, DiagonalFollowsTheSidesForEveryLinearField) {
  Junction j;
  _MESHED_MODEL *m = build_model(j.xyz, j.elements);
  prepare_edges(m);
  define_surface(m, tags);
  // 6 + 8 faces, the two tetrahedra share one, the junction takes three.
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 9);
  EXPECT_EQ(no_s_elements, 0);
  const std::vector<int> v = block();
  ASSERT_EQ(v.size(), 10u);
  ASSERT_EQ(v[0], 1);
  auto edge = [&](int number) {
    for (_EDGE *e : chain())
      if (e->number == number) return e;
    return static_cast<_EDGE *>(nullptr);
  };
  _EDGE *slave = edge(v[1]);
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(slave, edge_between(&m->nodes[1], &m->nodes[6]));  // the diagonal 2-7
  EXPECT_EQ(slave->nonconformal & 1, 1);
  double tied = 0.0;
  for (int k = 0; k < 4; k++) {
    _EDGE *master = edge(v[2 + k]);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->nonconformal & 1, 0);
    EXPECT_TRUE(v[6 + k] == 1 || v[6 + k] == -1);
    for (int c = 0; c < 2; c++) {  // a side of the face x = 1, not the diagonal
      _NODE *end = c == 0 ? master->start : master->end;
      EXPECT_DOUBLE_EQ(end->x, 1.0);
    }
    EXPECT_NE(master, slave);
    tied += 0.5 * v[6 + k] * edge_value(master);
  }
  EXPECT_NEAR(edge_value(slave), tied, 1e-12);
  free_model(m);
}

struct UnmatchedCase {
  const char *name;
  bool inside;    // apex inside the hexahedron: the triangles run with the face
  bool one_half;  // only the first tetrahedron
};

class QuadTriUnmatched : public QuadTriJunction, public ::testing::WithParamInterface<UnmatchedCase> {};

TEST_P(QuadTriUnmatched, NoRelationAndTheFacesStayBoundaryFaces) {
  const UnmatchedCase c = GetParam();
  Junction j;
  if (c.inside) {
    j.xyz[8] = {0.5, 0.5, 0.5};
    j.elements[1].nodes = {2, 7, 3, 9};
    j.elements[2].nodes = {2, 6, 7, 9};
  }
  if (c.one_half) j.elements.pop_back();
  _MESHED_MODEL *m = build_model(j.xyz, j.elements);
  prepare_edges(m);
  define_surface(m, tags);
  EXPECT_EQ(block(), std::vector<int>{0});
  for (_EDGE *e : chain()) EXPECT_EQ(e->nonconformal & 1, 0);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), c.one_half ? 10 : 12);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Faces, QuadTriUnmatched,
                         ::testing::Values(UnmatchedCase{"halves running with the face", true, false},
                                           UnmatchedCase{"one half", false, true}),
                         [](const auto &info) { return info.param.inside ? "WithTheFace" : "OneHalf"; });

struct RegionCase {
  int R, R1, R2;    // potential regions of the hexahedron and of the two tetrahedra
  int elements;     // interface surface elements made
  int property;     // their surface property
  double x_normal;  // x of their outward normal (made from the hexahedron: +1, from a tetrahedron: -1)
};

int region_of(const ElementSpec &e) { return e.region; }

class QuadTriRegions : public QuadTriJunction, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(QuadTriRegions, InterfaceElementsOnTheJunction) {
  const RegionCase c = GetParam();
  Junction j;
  j.elements[0].region = c.R;
  j.elements[1].region = c.R1;
  j.elements[2].region = c.R2;
  _MESHED_MODEL *m = build_model(j.xyz, j.elements);
  prepare_edges(m);
  define_surface(m, tags);
  EXPECT_EQ(block()[0], 1);
  // The conforming face between the tetrahedra adds its own element when their regions differ.
  int on_junction = 0;
  for (_S_ELEMENT *s = s_elements; s != nullptr; s = s->next) {
    bool on_face = true;
    for (int k = 0; k < s->type->no_vertices; k++) on_face = on_face && s->nodes[k]->x == 1.0;
    if (!on_face) continue;
    on_junction++;
    EXPECT_EQ(s->property_id, c.property);
    for (int k = 0; k < s->type->no_nodes; k++) EXPECT_EQ(node_interface(s->nodes[k]), c.property);
    s_element_functions(s, 0.25, 0.25, 0);
    EXPECT_NEAR(s_unit_normal[0], c.x_normal, 1e-12);
  }
  EXPECT_EQ(on_junction, c.elements);
  // A reduced-potential element that holds the diagonal takes source terms.
  define_v_elements(m);
  for (int t = 1; t <= 2; t++)
    EXPECT_EQ((m->v_elements[t].flags >> V_ELEMENT_FLAG_SOURCE_SHIFT) & 3, region_of(j.elements[t]) != 0 ? 1 : 0);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Regions, QuadTriRegions,
                         ::testing::Values(RegionCase{0, 0, 0, 0, 0, 0}, RegionCase{0, 1, 1, 1, 1, 1.0},
                                           RegionCase{2, 0, 0, 2, 2, -1.0}, RegionCase{1, 1, 0, 0, 0, 0}));

}  // namespace nonconformal_edges_test
