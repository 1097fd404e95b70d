// Element type records: registry, lookups, the quadratic choice, and the
// consistency of the node, face, edge and mid-node tables with the
// reference geometry.
#include "element_test_support.h"

#include "elements/face_maps.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

void sub(const double *a, const double *b, double *out) {
  for (int k = 0; k < 3; k++) out[k] = a[k] - b[k];
}
// The components of out are written while a and b are still being read, so out must be a different
// array from both inputs.
void cross(const double *a, const double *b, double *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The type records are looked up by id and by two external numbering schemes. An id or code
// without a type must give a null pointer, which callers can test for.
TEST(ElementTypes, RegistryAndLookups) {
  ensure_element_types();
  EXPECT_EQ(NO_OF_V_ELEMENT_TYPES, 14);
  EXPECT_EQ(NO_OF_S_ELEMENT_TYPES, 8);
  const auto v = all_volume_types();
  for (int i = 0; i < 14; i++) {
    // The list in all_volume_types must stay in id order, because its position i is compared with
    // the id and with the lookup by id.
    EXPECT_EQ(v[i]->id, i);
    EXPECT_EQ(get_v_element_type_of_id(i), v[i]);
    // Geometry and nodal values use the same function pointer, so the mapping of an element always
    // interpolates with its own nodal shape functions.
    EXPECT_EQ(v[i]->geometry_functions, v[i]->shape_functions);
    EXPECT_EQ(v[i]->element_matrix, v_element_matrix);
  }
  EXPECT_EQ(get_v_element_type_of_id(14), nullptr);
  EXPECT_EQ(get_s_element_type_of_id(7), TRIANGLE_N6E9);
  EXPECT_EQ(get_s_element_type_of_id(8), nullptr);
  EXPECT_EQ(get_v_element_type_of_VUZAV_type(306), PRISM_N6E9);
  EXPECT_EQ(get_v_element_type_of_VUZAV_type(320), HEXA_N20E12);
  EXPECT_EQ(get_v_element_type_of_VUZAV_type(315), PRISM_N15E9);
  EXPECT_EQ(get_v_element_type_of_VUZAV_type(310), TETRA_N10E6);
  EXPECT_EQ(get_v_element_type_of_VUZAV_type(999), nullptr);
  EXPECT_EQ(get_v_element_type_of_FEMAP_topology(14), PYRAMID_N5E8);
  EXPECT_EQ(get_v_element_type_of_FEMAP_topology(7), PRISM_N6E9);
  EXPECT_EQ(get_v_element_type_of_FEMAP_topology(99), nullptr);
  // The PH pyramids carry the same name as the plain ones, so a failure trace that prints t->name
  // does not tell which of the two failed.
  EXPECT_STREQ(PYRAMID_N5E8_PH->name, "PYRAMID_N5E8");
  EXPECT_STREQ(get_v_element_type_short_name(PYRAMID_N5E8_PH), "PY1");
  EXPECT_STREQ(PYRAMID_N13E8_PH->name, "PYRAMID_N13E8");
  EXPECT_STREQ(get_v_element_type_short_name(PYRAMID_N13E8_PH), "PY2");
  // The tetrahedra checked here use their own reduced-region routine, with straight or quadratic
  // nodes alike, while the prism takes the general one.
  EXPECT_EQ(TETRA_N4E6->Omega_region_matrix, vematrix_in_Omega_region_tetra);
  EXPECT_EQ(TETRA_N10E24->Omega_region_matrix, vematrix_in_Omega_region_tetra);
  EXPECT_EQ(PRISM_N6E9->Omega_region_matrix, vematrix_in_Omega_region);
}

TEST(ElementTypes, FirstChoiceStaysAndCountersReset) {
  ensure_element_types();  // node order 1
  // The tetrahedron, quadrilateral and triangle lines below show that this call is ignored: in a
  // fresh process (2, 2, 1) selects TETRA_N10E18, QUAD_N8E10 and TRIANGLE_N6E9. HEXA_N20E36 and
  // PRISM_N15E9 would result from either call.
  set_v_element_types_of_orders(2, 2, 1);  // a second set-up changes nothing
  EXPECT_EQ(HEXA_QUAD, HEXA_N20E36);
  EXPECT_EQ(TETRA_QUAD, TETRA_N10E6);
  EXPECT_EQ(QUAD_QUAD, QUAD_N8E4);
  EXPECT_EQ(TRIANGLE_QUAD, TRIANGLE_N6E3);
  EXPECT_EQ(PRISM_QUAD, PRISM_N15E9);
  _V_ELEMENT elements[3] = {};
  elements[0].type = elements[1].type = HEXA_N8E12;
  elements[2].type = TETRA_N4E6;
  count_no_of_v_element_type(3, elements);
  EXPECT_EQ(HEXA_N8E12->no_elements, 2);
  EXPECT_EQ(TETRA_N4E6->no_elements, 1);
  // The counters live in the shared type records. Counting zero elements must therefore clear the
  // 2 and the 1 left by the previous call instead of adding to them.
  count_no_of_v_element_type(0, elements);
  for (_V_ELEMENT_TYPE *t : all_volume_types()) EXPECT_EQ(t->no_elements, 0);
  _S_ELEMENT s[1] = {};
  s[0].type = QUAD_N4E4;
  count_no_of_s_element_type(1, s);
  EXPECT_EQ(QUAD_N4E4->no_elements, 1);
}

// The choice of the quadratic types, each in a fresh process.
TEST(ElementTypesDeathTest, QuadraticChoiceFollowsTheOrders) {
  // The choice sticks to the first set-up in a process. The threadsafe style runs the test program
  // anew for each child, whereas a plain fork would inherit whatever types the parent had already
  // chosen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The integration rules are created before the types, in the same order as in
  // ensure_element_types.
  auto choose = [](int node, int edge, int kind) {
    create_global_gauss(2, 3, 4);
    set_v_element_types_of_orders(node, edge, kind);
  };
  // The comparisons run in the child process, whose exit status is what the parent checks: 0 if
  // all types match, 1 otherwise. An EXPECT inside the child would not count as a failure in the
  // parent.
  EXPECT_EXIT(
      {
        choose(2, 2, 1);
        std::exit(HEXA_QUAD == HEXA_N20E36 && TETRA_QUAD == TETRA_N10E18 &&
                          PRISM_QUAD == PRISM_N15E9 && PYRAMID_QUAD == PYRAMID_N13E8 &&
                          QUAD_QUAD == QUAD_N8E10 && TRIANGLE_QUAD == TRIANGLE_N6E9
                      ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // With both orders at 2, the third argument decides between the two second-order tetrahedra: 1
  // gives TETRA_N10E18 and 0 gives TETRA_N10E24.
  EXPECT_EXIT(
      {
        choose(2, 2, 0);
        std::exit(TETRA_QUAD == TETRA_N10E24 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Node order 2 with edge order 1 pairs quadratic nodes with first-order edges, for example 20
  // nodes with 12 edges on the hexahedron.
  EXPECT_EXIT(
      {
        choose(2, 1, 0);
        std::exit(HEXA_QUAD == HEXA_N20E12 && TETRA_QUAD == TETRA_N10E6 &&
                          QUAD_QUAD == QUAD_N8E4 && TRIANGLE_QUAD == TRIANGLE_N6E3
                      ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Faces: inward and outward lists name the same nodes the other way round
// from the same first vertex; the outward walk's normal points out of the
// reference element; each face is mapped vertex by vertex by the face map.
TEST(ElementTypes, FaceTablesMatchTheGeometry) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    const double (*X)[3] = t->node_local_coordinates;
    for (int f = 0; f < t->no_faces; f++) {
      const _S_ELEMENT_TYPE *s = t->s_element_types[f];
      // The tables hold node numbers counted from 1, hence the - 1 wherever they index the
      // coordinates.
      const short *out = t->outward_surface_nodes[f], *in = t->inward_surface_nodes[f];
      const int nv = s->no_vertices;
      EXPECT_EQ(in[0], out[0]);
      // With four vertices this reads in[1] = out[3], in[2] = out[2] and in[3] = out[1].
      for (int k = 1; k < nv; k++) EXPECT_EQ(in[k], out[nv - k]);
      // The sets also take in the mid-side nodes, whose order in the inward list is not compared
      // here.
      std::set<int> a(in, in + s->no_nodes), b(out, out + s->no_nodes);
      EXPECT_EQ(a, b);
      double e1[3], e2[3], n[3], c[3], d[3];
      // The edges from the first vertex to the next and to the last one span the face, and their
      // cross product follows the right-hand rule of the walk. On a cube of side 2 about the
      // origin, a top face walked from (-1, -1, 1) via (1, -1, 1) gives e1 = (2, 0, 0), e2 = (0,
      // 2, 0) and n = (0, 0, 4). Its product with c = (-1, -1, 1) is 4, so the normal points
      // outward.
      sub(X[out[1] - 1], X[out[0] - 1], e1);
      sub(X[out[nv - 1] - 1], X[out[0] - 1], e2);
      cross(e1, e2, n);
      sub(X[out[0] - 1], t->center, c);
      EXPECT_GT(dot3(n, c), 0.0) << "face " << f;
      // Face map: face-type node k lands on face node k (mid-side nodes too).
      for (int k = 0; k < s->no_nodes; k++) {
        double uvw[3];
        // The face map belongs to the outward walk: its results are compared with out[k], not with
        // the inward list.
        t->s_to_v_element_local(f, s->node_local_coordinates[k][0], s->node_local_coordinates[k][1], uvw);
        sub(uvw, X[out[k] - 1], d);
        EXPECT_LT(std::sqrt(dot3(d, d)), 1e-14) << "face " << f << " node " << k;
      }
    }
  }
}

// Face edges: entry k names the element edge joining the face nodes that the
// face type's edge k joins, negative when it runs the other way.
TEST(ElementTypes, FaceEdgeTablesJoinTheFaceNodes) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    for (int f = 0; f < t->no_faces; f++) {
      const _S_ELEMENT_TYPE *s = t->s_element_types[f];
      for (int walk = 0; walk < 2; walk++) {
        const short *nodes = walk ? t->outward_surface_nodes[f] : t->inward_surface_nodes[f];
        // Each walk has its own edge table, because reversing the walk changes both the order and
        // the direction of the edges.
        const short *edges = walk ? t->outward_surface_edges[f] : t->inward_surface_edges[f];
        for (int k = 0; k < s->no_edges; k++) {
          const int a = nodes[s->edge_nodes[k][0] - 1], b = nodes[s->edge_nodes[k][1] - 1];
          // Entries count from 1 so that the first edge can carry a sign too. An entry of -3 means
          // the edge at index 2, run from b to a.
          const int e = std::abs(edges[k]) - 1;
          // A fatal check, since e indexes edge_nodes right below.
          ASSERT_LT(e, t->no_edges);
          if (edges[k] > 0) {
            EXPECT_EQ(t->edge_nodes[e][0], a) << "face " << f << " edge " << k << " walk " << walk;
            EXPECT_EQ(t->edge_nodes[e][1], b) << "face " << f << " edge " << k << " walk " << walk;
          } else {
            EXPECT_EQ(t->edge_nodes[e][0], b) << "face " << f << " edge " << k << " walk " << walk;
            EXPECT_EQ(t->edge_nodes[e][1], a) << "face " << f << " edge " << k << " walk " << walk;
          }
        }
      }
    }
  }
}

// Periodic pairing rows: row c walks the vertices the other way round from
// vertex c; every node goes where the vertices' map takes its reference
// position, and every edge to the edge joining its nodes' images.
TEST(ElementTypes, PairingRowsFollowTheReversedWalk) {
  for (_S_ELEMENT_TYPE *s : all_surface_types()) {
    SCOPED_TRACE(s->name);
    const int nv = s->no_vertices, nn = s->no_nodes;
    for (int c = 0; c < nv; c++) {
      // Both tables are flat, with one row per starting vertex; a row has nn entries for the nodes
      // and no_edges entries for the edges.
      const int *nodes = s->node_to_node + c * nn, *edges = s->edge_to_edge + c * s->no_edges;
      // Adding nv keeps the remainder non-negative when v exceeds c. For nv = 4 and c = 1 the row
      // starts 2, 1, 4, 3.
      for (int v = 0; v < nv; v++) EXPECT_EQ(nodes[v], (c - v + nv) % nv + 1) << "row " << c;
      for (int j = 0; j < nn; j++) {
        ASSERT_GE(nodes[j], 1);
        ASSERT_LE(nodes[j], nn);
        double w[4], image[2] = {0.0, 0.0};
        // The linear shape functions at node j are its weights on the vertices. Applying them to
        // the vertices' images gives the place where node j must land. In row 1, vertices 1 and 2
        // swap, so a node midway between them must map to itself.
        s->linear_type->shape_functions(s->node_local_coordinates[j][0], s->node_local_coordinates[j][1], w);
        for (int v = 0; v < nv; v++)
          for (int k = 0; k < 2; k++) image[k] += w[v] * s->node_local_coordinates[nodes[v] - 1][k];
        for (int k = 0; k < 2; k++)
          EXPECT_NEAR(image[k], s->node_local_coordinates[nodes[j] - 1][k], 1e-14) << "row " << c << " node " << j;
      }
      for (int k = 0; k < s->no_edges; k++) {
        const int m = edges[k] - 1;
        ASSERT_GE(m, 0);
        ASSERT_LT(m, s->no_edges);
        const int a = nodes[s->edge_nodes[k][0] - 1], b = nodes[s->edge_nodes[k][1] - 1];
        // The end nodes are compared as sets because the entries here are positive and carry no
        // direction, unlike the signed face edge tables.
        EXPECT_EQ(std::set<int>({a, b}), std::set<int>({s->edge_nodes[m][0], s->edge_nodes[m][1]}))
            << "row " << c << " edge " << k;
      }
    }
  }
}

// Types without a mid-node table are skipped. Where there is one, its numbers refer to the nodes
// of the quadratic type, so the midpoint is read from that type's coordinates and the edge ends
// from the type itself.
TEST(ElementTypes, MidNodesLieAtTheEdgeMiddles) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    if (t->mid_nodes == nullptr) continue;
    SCOPED_TRACE(t->name);
    const _V_ELEMENT_TYPE *q = t->quadratic_type;
    for (int e = 0; e < t->no_edges; e++) {
      const double *a = t->node_local_coordinates[t->edge_nodes[e][0] - 1];
      const double *b = t->node_local_coordinates[t->edge_nodes[e][1] - 1];
      const double *m = q->node_local_coordinates[t->mid_nodes[e] - 1];
      for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(m[k], (a[k] + b[k]) / 2.0);
    }
  }
  for (_S_ELEMENT_TYPE *t : all_surface_types()) {
    if (t->mid_nodes == nullptr) continue;
    for (int e = 0; e < t->no_edges; e++) {
      const double *a = t->node_local_coordinates[t->edge_nodes[e][0] - 1];
      const double *b = t->node_local_coordinates[t->edge_nodes[e][1] - 1];
      const double *m = t->quadratic_type->node_local_coordinates[t->mid_nodes[e] - 1];
      for (int k = 0; k < 2; k++) EXPECT_DOUBLE_EQ(m[k], (a[k] + b[k]) / 2.0);
    }
  }
}

// File orders are permutations of the nodes (the degenerate-prism pyramids
// repeat their apex).
TEST(ElementTypes, FileOrdersCoverTheNodes) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    // For the 27-node hexahedron only the first 20 entries of each order are checked, so min(27,
    // 20) = 20 distinct nodes are expected.
    const int nf = t == HEXA_N27E54 ? 20 : t->no_file_nodes;
    for (const int *order : {t->VUZAV_nodes, t->NASTRAN_nodes, t->CADAS_nodes}) {
      std::set<int> seen(order, order + nf);
      // Where a list is as long as the node count, this size and the range checks below together
      // prove a permutation. A list of 6 entries for 5 nodes, one of them repeated, gives min(5,
      // 6) = 5.
      EXPECT_EQ(static_cast<int>(seen.size()), std::min(t->no_nodes, nf));
      EXPECT_GE(*seen.begin(), 1);
      EXPECT_LE(*seen.rbegin(), t->no_nodes);
    }
  }
}

TEST(FaceMaps, EdgeCases) {
  double uvw[3];
  s_to_v_element_local_PRISM(3, -1.0, -1.0, uvw);
  EXPECT_DOUBLE_EQ(uvw[0], 1.0);
  EXPECT_DOUBLE_EQ(uvw[1], 0.0);
  EXPECT_DOUBLE_EQ(uvw[2], -1.0);
  // The expected point lies on a sloping face: 1 - 0.625 = 0.375, which is the size of its second
  // coordinate.
  s_to_v_element_local_Pyramid(1, 0.25, 0.125, uvw);
  EXPECT_DOUBLE_EQ(uvw[0], -0.125);
  EXPECT_DOUBLE_EQ(uvw[1], -0.375);
  EXPECT_DOUBLE_EQ(uvw[2], 0.625);
  // The triangular faces are sampled including their rims, since t = 1 - s lies on the slanted
  // side. Only s = 1 with t = 0.3 falls outside the triangle and is skipped.
  for (int f = 1; f <= 4; f++)
    for (double s : {0.0, 0.2, 0.5, 1.0})
      for (double t : {0.0, 0.3, 1.0 - s}) {
        if (s + t > 1.0) continue;
        s_to_v_element_local_Pyramid(f, s, t, uvw);
        // At height uvw[2] the pyramid's cross-section is a square of half-width 1 - uvw[2],
        // shrinking to a point at the apex.
        EXPECT_LE(std::fabs(uvw[0]), 1.0 - uvw[2] + 1e-15);
        EXPECT_LE(std::fabs(uvw[1]), 1.0 - uvw[2] + 1e-15);
      }
  // A face or rotation number one past the last valid one must leave the output untouched. The
  // preset 9.0 and 5.0 would reveal a write; so and to are not reset between the two rotation
  // calls.
  double keep[3] = {9.0, 9.0, 9.0};
  s_to_v_element_local_HEXA(6, 0.1, 0.2, keep);
  EXPECT_EQ(keep[0], 9.0);
  double so = 5.0, to = 5.0;
  rotation_local_TRIA(3, 0.1, 0.2, &so, &to);
  EXPECT_EQ(so, 5.0);
  rotation_local_QUAD(4, 0.1, 0.2, &so, &to);
  EXPECT_EQ(to, 5.0);
  // Rotating by r and then by 4 - r must return to the start. The remainder turns 4 into 0 for r =
  // 0, because 4 itself is out of range, as checked above.
  for (int r = 0; r < 4; r++) {
    double s1, t1, s2, t2;
    rotation_local_QUAD(r, 0.3, -0.6, &s1, &t1);
    rotation_local_QUAD((4 - r) % 4, s1, t1, &s2, &t2);
    EXPECT_NEAR(s2, 0.3, 1e-15);
    EXPECT_NEAR(t2, -0.6, 1e-15);
  }
  for (int r = 0; r < 3; r++) {
    double s1, t1, s2, t2;
    // The third barycentric coordinate of this point is 1 - 0.2 - 0.5 = 0.3. All three differ, so
    // a mixed-up corner would show.
    rotation_local_TRIA(r, 0.2, 0.5, &s1, &t1);
    rotation_local_TRIA((3 - r) % 3, s1, t1, &s2, &t2);
    EXPECT_NEAR(s2, 0.2, 1e-15);
    EXPECT_NEAR(t2, 0.5, 1e-15);
  }
}
