#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "mesh/periodic_pairing.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace {

class PeriodicTest : public ::testing::Test {
 protected:
  TopologyRun run;
  std::map<int, int> tags;
  _CYCLIC condition{};
  void use(const _CYCLIC &c) {
    condition = c;
    cyclics.number = 1;
    cyclics.cyclic = &condition;
  }
  ~PeriodicTest() override { cyclics = _CYCLICS{0, nullptr}; }
};

_CYCLIC translation(double dz) {
  _CYCLIC c{};
  c.number = 0;
  c.kind = 1;
  c.DZ = dz;
  return c;
}

_CYCLIC rotation(int kind, double angle, double separate) {
  _CYCLIC c{};
  c.number = 0;
  c.kind = kind;
  c.angle = angle;
  c.cos_angle = std::cos(angle);
  c.sin_angle = std::sin(angle);
  c.separate_angle = separate;
  return c;
}

// Translation by +1 makes the bottom face the source (found by the backward
// test, the top face being newer in the list), by -1 the top face (forward).
class TranslationTest : public PeriodicTest, public ::testing::WithParamInterface<double> {};

TEST_P(TranslationTest, FacesPairAndImageNodesMoveExactly) {
  const double dz = GetParam();
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  const double source_z = dz > 0 ? 0.0 : 1.0, image_z = source_z + dz;
  // Image nodes a little off their exact places, within the tolerance.
  for (int i = 0; i < m->no_nodes; i++)
    if (m->nodes[i].z == image_z) m->nodes[i].x += 3e-7;
  use(translation(dz));
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  ASSERT_EQ(sink.count(FACE_TAG_PERIODIC_SOURCE), 1);
  ASSERT_EQ(sink.count(FACE_TAG_PERIODIC_IMAGE), 1);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 4);
  for (int i = 0; i < m->no_nodes; i++) {
    _NODE *p = &m->nodes[i];
    if (p->z != source_z) continue;
    _NODE *t = get_cyclic_node(p, 0, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, p->x);  // moved exactly onto the image
    EXPECT_EQ(t->y, p->y);
    EXPECT_EQ(t->z, p->z + dz);
    EXPECT_EQ(get_cyclic_node(t, 0, 0), p);
  }
  int sources = 0;
  for (_EDGE *e : chain()) {
    const bool on_source = e->start->z == source_z && e->end->z == source_z;
    const bool on_image = e->start->z == image_z && e->end->z == image_z;
    if (on_image) {
      EXPECT_EQ(e->cyclic, nullptr);
    }
    if (!on_source) continue;
    int sign = 0;
    _EDGE *q = get_cyclic_edge(e, 0, &sign);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, edge_between(get_cyclic_node(e->start, 0, 1), get_cyclic_node(e->end, 0, 1)));
    EXPECT_EQ(sign, q->start == get_cyclic_node(e->start, 0, 1) ? 1 : -1);
    sources++;
  }
  EXPECT_EQ(sources, 4);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Directions, TranslationTest, ::testing::Values(1.0, -1.0));

TEST_F(PeriodicTest, HalfTurnFixedSideIsOnlyAnImage) {
  Block b = hex_block(2, 1, 1);
  for (auto &p : b.xyz) p[0] -= 1.0;  // x in [-1, 1], y in [0, 1]
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  use(rotation(2, 3.141592653589793, 3.141592653589793 / 2));
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  const BOUNDARY_FACE_RECORD *source = sink.first(FACE_TAG_PERIODIC_SOURCE);
  const BOUNDARY_FACE_RECORD *image = sink.first(FACE_TAG_PERIODIC_IMAGE);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(sink.count(FACE_TAG_PERIODIC_SOURCE), 1);
  for (int k = 0; k < 4; k++) {
    EXPECT_GE(m->nodes[source->vertices[k] - 1].x, 0.0);
    EXPECT_LE(m->nodes[image->vertices[k] - 1].x, 0.0);
  }
  _NODE *fixed = node_at(m, 0, 0, 0), *moving = node_at(m, 1, 0, 1);
  EXPECT_EQ(fixed->cyclic, nullptr);
  EXPECT_EQ(get_cyclic_node(moving, 0, 1), node_at(m, -1, 0, 1));
  free_model(m);
}

TEST_F(PeriodicTest, ReversedZRotationSkipsNodesAndEdgesBelowOnTheAxis) {
  Block b = hex_block(1, 1, 2);
  for (auto &p : b.xyz) p[2] -= 1.0;  // z in [-1, 1]; the z axis is an edge line
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  use(rotation(3, 3.141592653589793 / 2, 0.0));  // (x, y, z) -> (-y, x, -z)
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_PERIODIC_SOURCE), 2);
  EXPECT_EQ(sink.count(FACE_TAG_PERIODIC_IMAGE), 2);
  _NODE *below = node_at(m, 0, 0, -1), *middle = node_at(m, 0, 0, 0), *above = node_at(m, 0, 0, 1);
  EXPECT_EQ(get_cyclic_node(below, 0, 1), nullptr);
  EXPECT_EQ(get_cyclic_node(below, 0, 0), above);
  EXPECT_EQ(middle->cyclic, nullptr);
  EXPECT_EQ(get_cyclic_node(above, 0, 1), below);
  EXPECT_EQ(get_cyclic_node(node_at(m, 1, 0, 1), 0, 1), node_at(m, 0, 1, -1));
  EXPECT_EQ(edge_between(below, middle)->cyclic, nullptr);
  int sign = 0;
  EXPECT_EQ(get_cyclic_edge(edge_between(middle, above), 0, &sign), edge_between(middle, below));
  EXPECT_NE(sign, 0);
  free_model(m);
}

TEST_F(PeriodicTest, ConditionOfAnotherMeshIsNotApplied) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  _CYCLIC c = translation(1.0);
  c.MESH_NO = 2;
  use(c);
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 6);
  free_model(m);
}

// Three unit cubes in a row along x, each split into twelve tetrahedra from
// its centre over two triangles per face. Every face is cut along the
// diagonal through its lowest corner, except the middle cube's top face
// when flip_top is set: then the middle cube's bottom and top triangles have
// no images under a translation by z = 1, although all their nodes pair
// through the outer cubes.
Block centre_split_row(bool flip_top) {
  Block b;
  for (int k = 0; k <= 1; k++)
    for (int j = 0; j <= 1; j++)
      for (int i = 0; i <= 3; i++) b.xyz.push_back({double(i), double(j), double(k)});
  auto corner = [](int i, int j, int k) { return 1 + i + 4 * (j + 2 * k); };
  for (int c = 0; c < 3; c++) {
    b.xyz.push_back({c + 0.5, 0.5, 0.5});
    const int centre = static_cast<int>(b.xyz.size());
    // Faces as four corners in cyclic order starting at the lowest corner.
    const int faces[6][4][3] = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                                {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
                                {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    for (int f = 0; f < 6; f++) {
      int q[4];
      for (int v = 0; v < 4; v++) q[v] = corner(c + faces[f][v][0], faces[f][v][1], faces[f][v][2]);
      const bool flip = flip_top && c == 1 && f == 1;
      const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      const int flipped[2][3] = {{q[1], q[2], q[3]}, {q[1], q[3], q[0]}};
      for (int t = 0; t < 2; t++) {
        std::vector<int> n = {flip ? flipped[t][0] : tris[t][0], flip ? flipped[t][1] : tris[t][1],
                              flip ? flipped[t][2] : tris[t][2], centre};
        auto at = [&](int k) { return b.xyz[n[k] - 1]; };
        double a[3], bb[3], cc[3];
        for (int d = 0; d < 3; d++) a[d] = at(1)[d] - at(0)[d], bb[d] = at(2)[d] - at(0)[d], cc[d] = at(3)[d] - at(0)[d];
        const double vol = a[0] * (bb[1] * cc[2] - bb[2] * cc[1]) - a[1] * (bb[0] * cc[2] - bb[2] * cc[0]) +
                           a[2] * (bb[0] * cc[1] - bb[1] * cc[0]);
        if (vol < 0) std::swap(n[1], n[2]);
        b.elements.push_back({TETRA_N4E6, n});
      }
    }
  }
  return b;
}

TEST_F(PeriodicTest, SidesMeshedAlikePairEveryFace) {
  Block b = centre_split_row(false);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  use(translation(1.0));
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_PERIODIC_SOURCE), 6);
  EXPECT_EQ(sink.count(FACE_TAG_PERIODIC_IMAGE), 6);
  free_model(m);
}

// A periodic boundary meshed differently on its two sides would leave the
// unpaired faces as far boundaries without a word.
TEST_F(PeriodicTest, FacesWithPairedNodesButNoImageStopTheRun) {
  Block b = centre_split_row(true);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  use(translation(1.0));
  prepare_edges(m);
  EXPECT_EXIT(define_surface(m, tags), ::testing::ExitedWithCode(1),
              "4 boundary face\\(s\\) of mesh model 1 lie on the periodic boundary of CYCLIC condition 1 .*must be "
              "meshed alike");
  free_model(m);
}

TEST(PeriodicImages, ImageMapAndCoincidence) {
  distance_for_judgement2 = 1e-12;
  const double p[3] = {1, 2, 3};
  double out[3] = {7, 7, 7};
  _CYCLIC c{};
  c.kind = 9;
  cyclic_position_of_point(&c, p, out);
  EXPECT_EQ(out[0], 7);  // unknown kind leaves the output alone
  c.kind = 4;
  c.cos_angle = 0;
  c.sin_angle = 1;
  c.DZ = 0.5;
  cyclic_position_of_point(&c, p, out);
  EXPECT_DOUBLE_EQ(out[0], -2);
  EXPECT_DOUBLE_EQ(out[1], 1);
  EXPECT_DOUBLE_EQ(out[2], 3.5);
  double a[3] = {0, 0, 0}, b[3] = {5e-7, 0, 0}, d[3] = {2e-6, 0, 0};
  EXPECT_EQ(same_position(a, b), 1);
  EXPECT_EQ(same_position(a, d), 0);
}

}  // namespace
