/*
 * Checks surface elements against the volume elements they bound, then the integrals, metrics,
 * plane sections and local coordinates computed on both. Tests on volume elements build a small
 * model, work on its first element and release it with free_model, while the pure surface tests
 * keep their nodes on the stack. Part of the data passes through globals: s_element_functions
 * leaves the shape functions and the unit normal there for the code that follows. Phi_gauge
 * selects which products are integrated, and set_cylindrical_metric_matrix changes the metric for
 * later volume integrals, so the order of these calls matters.
 */
#include <cmath>
#include <vector>

#include "core/bit_array.h"
#include "elements/jacobian.h"
#include "mesh/s_element_geometry.h"
#include "mesh/s_elements.h"
#include "mesh/topology_test_support.h"
#include "mesh/v_element_faces.h"

using namespace topotest;

namespace {

class SurfaceTest : public ::testing::Test {
 protected:
  TopologyRun run;
};

// Builds a square with its corners counter-clockwise from the origin. The element refers to the
// caller's nodes, which must outlive it.
_S_ELEMENT square(_NODE *n, double size = 1.0) {
  const double c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; i++) {
    n[i] = _NODE{};
    n[i].x = size * c[i][0];
    n[i].y = size * c[i][1];
    n[i].number = i + 1;
  }
  _S_ELEMENT s{};
  s.type = QUAD_N4E4;
  // The list is static so that it survives the return. All calls share it, so a second call
  // redirects the elements made earlier to the new nodes.
  static _NODE *list[4];
  for (int i = 0; i < 4; i++) list[i] = &n[i];
  s.nodes = list;
  return s;
}

TEST_F(SurfaceTest, VertexSequenceComparison) {
  _NODE n[4];
  _NODE *a[4] = {&n[0], &n[1], &n[2], &n[3]};
  _NODE *same[4] = {&n[2], &n[3], &n[0], &n[1]};
  _NODE *reverse[4] = {&n[3], &n[2], &n[1], &n[0]};
  _NODE *other[4] = {&n[1], &n[2], &n[3], &n[1]};
  int shift = -7;
  EXPECT_EQ(same_surface_verteces(a, QUAD_N4E4, same, QUAD_N4E4, &shift), 1);
  // The shift is where a[0] stands in the second list: n[0] is at index 2.
  EXPECT_EQ(shift, 2);
  EXPECT_EQ(same_surface_verteces(a, QUAD_N4E4, reverse, QUAD_N4E4, &shift), -1);
  EXPECT_EQ(shift, 1);  // a[0] at position 3
  // A marker value that shows whether a failed comparison writes the shift. The list compared next
  // repeats n[1] and lacks n[0], so it cannot match in either direction.
  shift = -7;
  EXPECT_EQ(same_surface_verteces(a, QUAD_N4E4, other, QUAD_N4E4, &shift), 0);
  EXPECT_EQ(shift, -7);
  // The node lists would match, but the differing element types already rule out equality.
  EXPECT_EQ(same_surface_verteces(a, QUAD_N4E4, same, TRIANGLE_N3E3, &shift), 0);
}

TEST_F(SurfaceTest, CyclicComparisonNeedsEveryPartner) {
  _NODE n[8] = {};
  _S_ELEMENT s{};
  s.type = QUAD_N4E4;
  _NODE *list[4] = {&n[0], &n[1], &n[2], &n[3]};
  s.nodes = list;
  _NODE *images[4] = {&n[4], &n[5], &n[6], &n[7]};
  // Links only three of the four nodes to their images. The comparison must fail until the fourth
  // pair is added below, which shows that a partial match is not enough.
  for (int i = 0; i < 3; i++) add_cyclic_node_index(&n[i], &n[4 + i], 0, 1, 0);
  int shift;
  EXPECT_EQ(same_s_element_and_surface_nodes_in_cyclic(&s, images, QUAD_N4E4, &shift), 0);
  add_cyclic_node_index(&n[3], &n[7], 0, 1, 0);
  EXPECT_EQ(same_s_element_and_surface_nodes_in_cyclic(&s, images, QUAD_N4E4, &shift), 1);
  EXPECT_EQ(shift, 0);
}

// Every face of the shapes, both directions: each face edge runs between
// the face nodes its table names, with the bit the element gives it, and the
// outward normal points away from the element.
TEST_F(SurfaceTest, FacesOfElementsGetConsistentEdgeBitsAndOutwardNormals) {
  std::vector<std::pair<std::vector<std::array<double, 3>>, ElementSpec>> cases = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
       {HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {TETRA_N4E6, {1, 2, 3, 4}}},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {PRISM_N6E9, {1, 2, 3, 4, 5, 6}}},
  };
  for (auto &c : cases) {
    // Every other mesh edge is turned against its local edge, so that both
    // bit values occur.
    _MESHED_MODEL *m = build_model(c.first, {c.second});
    prepare_edges(m);
    _V_ELEMENT *v = &m->v_elements[0];
    // Turns all edges once; the loop below turns the even ones back. Even edges thus keep the
    // direction prepare_edges gave them and carry bit 1, while odd edges are reversed and carry
    // bit 0. The bits must change together with the end nodes, or the checks on the faces would
    // compare inconsistent data.
    for (_EDGE *e : chain()) std::swap(e->start, e->end);
    for (int j = 0; j < v->type->no_edges; j++) set_bit(v->edge_directions, j, j % 2 == 0);
    for (int j = 0; j < v->type->no_edges; j++)
      if (j % 2 == 0) std::swap(v->edges[j]->start, v->edges[j]->end);
    double centre[3];
    // The global position of the element's centre serves as the inner reference point for judging
    // which way a face normal points.
    point_in_v_element(v, v->type->center[0], v->type->center[1], v->type->center[2], centre);
    for (int f = 0; f < v->type->no_faces; f++) {
      for (int d : {0, 1}) {
        _S_ELEMENT s = make_s_element(v, f, d, 0);
        for (int k = 0; k < s.type->no_edges; k++) {
          // The edge tables number nodes from 1, hence the subtraction.
          _NODE *a = s.nodes[s.type->edge_nodes[k][0] - 1], *b = s.nodes[s.type->edge_nodes[k][1] - 1];
          _EDGE *e = s.edges[k];
          ASSERT_TRUE((e->start == a && e->end == b) || (e->start == b && e->end == a));
          EXPECT_EQ(get_bit(&s.edge_directions, k), e->start == a ? 1 : 0) << "face " << f << " edge " << k;
        }
        _EDGE *list[12];
        int sign[12];
        ASSERT_EQ(get_surface_edges_with_directions(v, f, d, list, sign), s.type->no_edges);
        // The same direction has two encodings: +1 or -1 in the sign list, and 1 or 0 in the bits
        // of the surface element.
        for (int k = 0; k < s.type->no_edges; k++) EXPECT_EQ(sign[k], get_bit(&s.edge_directions, k) ? 1 : -1);
        // Must run before the next lines, which read the shape functions and the unit normal it
        // leaves in globals for the centre of this face.
        s_element_functions(&s, s.type->center[0], s.type->center[1], 0);
        double p[3];
        position_in_s_element(&s, s_nodal_shape_function, p);
        // Projects the vector from element centre to face centre on the normal. For the top of the
        // unit cube the vector is (0, 0, 0.5), so a normal along +z gives 0.5 and the inward one
        // gives -0.5.
        const double out = (p[0] - centre[0]) * s_unit_normal[0] + (p[1] - centre[1]) * s_unit_normal[1] +
                           (p[2] - centre[2]) * s_unit_normal[2];
        EXPECT_EQ(out > 0, d == 1) << v->type->name << " face " << f;
      }
    }
    free_model(m);
  }
}

TEST_F(SurfaceTest, FaceListsRotateAndElementsWithoutEdgesGiveNone) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  _V_ELEMENT *v = &m->v_elements[0];
  _NODE *r0[4], *r1[4], *r4[4];
  set_surface_vertecs(v, 2, 0, FACE_OUTWARD, r0);
  set_surface_vertecs(v, 2, 1, FACE_OUTWARD, r1);
  set_surface_vertecs(v, 2, 4, FACE_OUTWARD, r4);
  for (int i = 0; i < 4; i++) {
    // Rotation 1 starts the list one node later, and rotation 4 comes back to the start because
    // the face has four nodes.
    EXPECT_EQ(r1[i], r0[(i + 1) % 4]);
    EXPECT_EQ(r4[i], r0[i]);
  }
  _NODE *in[4];
  set_surface_vertecs(v, 2, 0, FACE_INWARD, in);
  int shift;
  EXPECT_EQ(same_surface_verteces(r0, QUAD_N4E4, in, QUAD_N4E4, &shift), -1);
  // This model never went through prepare_edges, so its element has no edges. The null pointer and
  // the 5 below are markers proving that the calls return 0 without writing to the arrays.
  _EDGE *untouched[12] = {};
  int sign[12] = {5};
  EXPECT_EQ(get_surface_edges(v, 0, FACE_OUTWARD, untouched), 0);
  EXPECT_EQ(get_surface_edges_with_directions(v, 0, FACE_OUTWARD, untouched, sign), 0);
  EXPECT_EQ(untouched[0], nullptr);
  EXPECT_EQ(sign[0], 5);
  _S_ELEMENT s = make_s_element(v, 0, 1, 1);
  EXPECT_EQ(s.edges, nullptr);
  EXPECT_EQ(coinside_surface_in_a_v_element(v, &s), 1);
  EXPECT_EQ(s_element_coinside_with_v_element_surface(&s, v, 0, FACE_OUTWARD), 1);
  EXPECT_EQ(s_element_coinside_with_v_element_surface(&s, v, 0, FACE_INWARD), 0);
  // Unlike the function above, this variant accepts the face in either direction, so an outward
  // element also matches the inward face.
  EXPECT_EQ(s_element_coinside_with_v_element_surface2(&s, v, 0, FACE_INWARD), 1);
  free_model(m);
}

TEST_F(SurfaceTest, AreasAndCentres) {
  _NODE n[4];
  _S_ELEMENT s = square(n, 2.0);
  EXPECT_NEAR(area_of_surface_element(&s), 4.0, 1e-12);
  EXPECT_NEAR(s.area, 4.0, 1e-12);
  double c[3];
  global_position_in_s_element(&s, c);
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], 1.0, 1e-12);
  // The copy shares its node list with s, so moving n[2] reshapes both; the square has to be
  // measured before this. The triangle uses the first three nodes, with legs of length 2 and area
  // 2.
  _S_ELEMENT t = s;
  t.type = TRIANGLE_N3E3;
  n[2].x = 0.0;  // (0,0), (2,0), (0,2)
  n[2].y = 2.0;
  EXPECT_NEAR(area_of_surface_element(&t), 2.0, 1e-12);
}

// Partition of unity: the gradients of the nodal functions sum to zero, so
// every product with their sum vanishes.
TEST_F(SurfaceTest, IntegratedProductsHaveTheirCountsAndVanishingGradientSums) {
  _NODE n[4];
  _S_ELEMENT s = square(n, 1.0);
  n[2].x = 1.3;  // a general quadrilateral
  n[2].y = 0.9;
  double out[232];
  int count = 0;
  Phi_gauge = 1;
  // With the gauge set only the symmetric 4 by 4 block is written, packed as a triangle of 4 * 5 /
  // 2 = 10 values. Row r has its diagonal at r * (r + 1) / 2 + r, which is 9 for the last row.
  NeiNej_and_area_of_s_element(&s, out, &count);
  EXPECT_EQ(count, 10);
  for (int r = 0; r < 4; r++) EXPECT_GT(out[r * (r + 1) / 2 + r], 0.0);
  Phi_gauge = 0;
  NeiNej_and_area_of_s_element(&s, out, &count);
  ASSERT_EQ(count, 10 + 16 + 10);
  // The shoelace formula for (0,0), (1,0), (1.3,0.9), (0,1) gives (0.9 + 1.3) / 2 = 1.1.
  EXPECT_NEAR(s.area, 0.5 * (1.0 * 0.9 + 1.3 * 1.0), 1e-12);
  double G[4][4], NG[4][4];
  // Skips the packed block. Each node j then contributes four edge products followed by j + 1
  // gradient products, so node 0 fills 10 to 14 and node 1 starts at 15.
  int p = 10;
  for (int j = 0; j < 4; j++) {
    for (int e = 0; e < 4; e++) NG[e][j] = out[p++];
    for (int i = 0; i <= j; i++) G[i][j] = G[j][i] = out[p++];
  }
  for (int j = 0; j < 4; j++) {
    double sum = 0.0, sum_e = 0.0;
    for (int i = 0; i < 4; i++) sum += G[i][j];
    // Here j stands for an edge and i runs over the nodes, the reverse of the index roles in the
    // line above.
    for (int i = 0; i < 4; i++) sum_e += NG[j][i];
    EXPECT_NEAR(sum, 0.0, 1e-12);
    EXPECT_NEAR(sum_e, 0.0, 1e-12);
  }
  _S_ELEMENT list[3] = {};
  list[0].property_type = 5;
  list[2].property_type = 5;
  EXPECT_EQ(count_s_element_proprty_type(3, list, 5), 2);
}

// Integrates the Jacobian with three Gauss points per direction, 27 in all. The weights of one
// direction add up to 2, the length of the local interval, and the absolute value makes the result
// independent of the sign of the Jacobian.
double element_volume(_V_ELEMENT *v) {
  V_ELEMENT_POSITIONS storage;
  _V_ELEMENT_GEOMETRY *g = v_element_geometry(v, &storage);
  const double x[3] = {-0.7745966692414834, 0.0, 0.7745966692414834}, w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  double grad[27][3], volume = 0.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) volume += w[i] * w[j] * w[k] * std::fabs(Jacobian_and_gradients(g, x[i], x[j], x[k], grad));
  return volume;
}

TEST_F(SurfaceTest, CylindricalMetricSectorVolume) {
  const double c = std::cos(3.141592653589793 / 6), s = std::sin(3.141592653589793 / 6);
  _MESHED_MODEL *m = build_model({{1, 0, 0}, {2, 0, 0}, {2 * c, 2 * s, 0}, {c, s, 0}, {1, 0, 1}, {2, 0, 1}, {2 * c, 2 * s, 1}, {c, s, 1}},
                                 {{HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}});
  // The straight-sided section between radii 1 and 2 over 30 degrees has area (4 - 1) / 2 * sin 30
  // = 0.75, with height 1. The cylindrical metric treats the same nodes as a true sector, of area
  // (4 - 1) / 2 * pi / 6 = pi / 4.
  EXPECT_NEAR(element_volume(&m->v_elements[0]), 0.75, 1e-12);
  set_cylindrical_metric_matrix();
  EXPECT_NEAR(element_volume(&m->v_elements[0]), 3.141592653589793 / 4, 1e-12);
  free_model(m);
}

TEST_F(SurfaceTest, ElementTouchingTheAxisKeepsTheCartesianMetric) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}},
                                 {{HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}});
  V_ELEMENT_POSITIONS storage;
  _V_ELEMENT_GEOMETRY *g = v_element_geometry(&m->v_elements[0], &storage);
  double lg[27][3], a[9], b[9];
  HEXA_N8E12->gradient_functions(0.9, 0.9, 0.9, lg);
  // The point is inside the element and off the axis, so it is the element's nodes on the axis
  // that bring back the Cartesian matrix. The comparison is exact because no cylindrical factor
  // may enter.
  cylindrical_metric_matrix(g, 0.9, 0.9, 0.9, lg, a);
  metric_matrix_in_Cartecian(g, 0.9, 0.9, 0.9, lg, b);
  for (int k = 0; k < 9; k++) EXPECT_EQ(a[k], b[k]);
  free_model(m);
}

TEST_F(SurfaceTest, PlaneSectionsOfACube) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  _V_ELEMENT *v = &m->v_elements[0];
  double centre[3] = {0.5, 0.5, 0.5};
  // The sections are taken through this point, so it is set before the area calls. The plane x + y
  // = 1 cuts a rectangle of sides sqrt(2) and 1, and its normal need not have unit length.
  v->centre = centre;
  VECTOR z{0, 0, 1}, diagonal{1, 1, 0};
  EXPECT_NEAR(calcIntersectionArea(v, &z), 1.0, 1e-12);
  EXPECT_NEAR(calcIntersectionArea(v, &diagonal), std::sqrt(2.0), 1e-12);
  _EDGE e{};
  e.start = node_at(m, 0, 0, 0);
  e.end = node_at(m, 0, 0, 1);
  MY_POINT p;
  // The last argument is d in n.x + d = 0: -0.25 cuts the edge at z = 0.25, while -2 puts the
  // crossing at z = 2, beyond its end.
  EXPECT_EQ(calcIntersectionPoint(&p, &e, &z, -0.25), 1);
  EXPECT_NEAR(p.z, 0.25, 1e-15);
  EXPECT_EQ(calcIntersectionPoint(&p, &e, &z, -2.0), 0);
  free_model(m);
}

TEST_F(SurfaceTest, LocalCoordinatesRoundTripAndFailureIsReported) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1.2, 0, 0.1}, {1, 1, 0}, {0, 1.1, 0}, {0.1, 0, 1}, {1, 0, 1.2}, {1.1, 1.1, 1}, {0, 1, 1}},
                                 {{HEXA_N8E12, {1, 2, 3, 4, 5, 6, 7, 8}}});
  _V_ELEMENT *v = &m->v_elements[0];
  double xyz[3], u, vv, w;
  // Maps known local coordinates to space so that the inverse can be compared with them. The
  // distorted corners make the mapping nonlinear.
  point_in_v_element(v, 0.3, -0.6, 0.8, xyz);
  ASSERT_EQ(get_local_coordinate(v, xyz, &u, &vv, &w), 1);
  EXPECT_NEAR(u, 0.3, 1e-6);
  EXPECT_NEAR(vv, -0.6, 1e-6);
  EXPECT_NEAR(w, 0.8, 1e-6);
  // With all corners in one point the mapping has no inverse, and the call must return 0.
  for (int i = 0; i < 8; i++) v->nodes[i] = v->nodes[0];  // degenerate
  EXPECT_EQ(get_local_coordinate(v, xyz, &u, &vv, &w), 0);
  free_model(m);
}

TEST(SegmentCrossing, CrossTouchAndApart) {
  double a[3] = {0, 0, 0}, b[3] = {2, 2, 0}, c[3] = {0, 2, 0}, d[3] = {2, 0, 0}, e[3] = {1, 1, 5}, f[3] = {3, 0, 0},
         g[3] = {4, 0, 0};
  EXPECT_EQ(cross_section_lines(a, b, c, d), 1);
  // Point e has z = 5, yet it counts as touching: only x and y are compared.
  EXPECT_EQ(cross_section_lines(a, b, e, d), 1);  // touches at (1, 1)
  EXPECT_EQ(cross_section_lines(a, b, f, g), 0);
}

}  // namespace
