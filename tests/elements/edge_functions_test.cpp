// Edge functions of every kind: circulations along the edge segments, curls
// equal to finite differences, tangential traces equal to the face type's
// edge functions (continuity across a shared face), and discrete gradients
// without curl.
#include "element_test_support.h"

#include "elements/edge_functions.h"

#include <gtest/gtest.h>

namespace {

// Passed as the inverse Jacobian, it makes global and local coordinates coincide, so the functions
// come out in the reference element.
const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Circulation of every edge function along the straight segment of edge e.
void volume_circulations(const _V_ELEMENT_TYPE *t, int e, double *c) {
  // The node numbers in edge_nodes start at 1, hence the shift by one when indexing the
  // coordinates.
  const double *a = t->node_local_coordinates[t->edge_nodes[e][0] - 1];
  const double *b = t->node_local_coordinates[t->edge_nodes[e][1] - 1];
  for (int i = 0; i < t->no_edges; i++) c[i] = 0.0;
  const _INT1D &g = int1d[11];
  // The 54 rows are the limit for no_edges in these tests; a kind with more edges would write past
  // the buffer.
  double E[54][3];
  for (int p = 0; p < g.n; p++) {
    // The rule is given on [-1, 1]. The abscissa is moved to [0, 1] along the segment, so each
    // weight is halved below.
    const double s = (g.x[p] + 1.0) / 2.0;
    double x[3];
    for (int k = 0; k < 3; k++) x[k] = a[k] + s * (b[k] - a[k]);
    t->edge_functions(x[0], x[1], x[2], identity, E);
    for (int i = 0; i < t->no_edges; i++)
      for (int k = 0; k < 3; k++) c[i] += g.w[p] / 2.0 * E[i][k] * (b[k] - a[k]);
  }
}

// The same integral in the two face coordinates. The surface functions take no Jacobian, so they
// are already in local form.
void surface_circulations(const _S_ELEMENT_TYPE *t, int e, double *c) {
  const double *a = t->node_local_coordinates[t->edge_nodes[e][0] - 1];
  const double *b = t->node_local_coordinates[t->edge_nodes[e][1] - 1];
  for (int i = 0; i < t->no_edges; i++) c[i] = 0.0;
  const _INT1D &g = int1d[11];
  double E[12][2];
  for (int p = 0; p < g.n; p++) {
    const double s = (g.x[p] + 1.0) / 2.0;
    t->edge_functions(a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), E);
    for (int i = 0; i < t->no_edges; i++)
      for (int k = 0; k < 2; k++) c[i] += g.w[p] / 2.0 * E[i][k] * (b[k] - a[k]);
  }
}

// The face segments come after the edges along the tetrahedron's sides: from index 6 when each
// side is one edge, from 12 when each is split in two.
bool is_face_segment(const _V_ELEMENT_TYPE *t, int e) {
  return (t == TETRA_N10E18 && e >= 6) || (t == TETRA_N10E24 && e >= 12);
}
bool is_face_segment(const _S_ELEMENT_TYPE *t, int e) {
  return (t == TRIANGLE_N6E6 && e >= 3) || (t == TRIANGLE_N6E9 && e >= 6);
}

// Face (zero barycentric coordinate) of a tetrahedral face segment.
int tetra_face_of(const _V_ELEMENT_TYPE *t, int e) {
  // Meant for face segments, which join two mid-side nodes. With mid(1, 2) = (1/2, 1/2, 0, 0) and
  // mid(1, 3) = (1/2, 0, 1/2, 0) the only coordinate that is zero at both ends is the fourth, so
  // index 3 is returned. A side edge lies on two faces and would give just the first. The
  // comparison with 0.0 is exact, so it relies on node coordinates without rounding error.
  const double *a = t->node_local_coordinates[t->edge_nodes[e][0] - 1];
  const double *b = t->node_local_coordinates[t->edge_nodes[e][1] - 1];
  const double La[4] = {1 - a[0] - a[1] - a[2], a[0], a[1], a[2]};
  const double Lb[4] = {1 - b[0] - b[1] - b[2], b[0], b[1], b[2]};
  for (int k = 0; k < 4; k++)
    if (La[k] == 0.0 && Lb[k] == 0.0) return k;
  return -1;
}

}  // namespace

// Element kinds with interpolating edges must give the identity matrix. For the others only the
// pairs side-side and segment-segment are checked; mixed pairs have no expected value here.
TEST(EdgeFunctions, CirculationsOfEveryVolumeKind) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    double c[54];
    for (int e = 0; e < t->no_edges; e++) {
      volume_circulations(t, e, c);
      for (int i = 0; i < t->no_edges; i++) {
        if (interpolating_edges(t)) {
          EXPECT_NEAR(c[i], i == e ? 1.0 : 0.0, 1e-13) << "function " << i << " edge " << e;
        } else if (!is_face_segment(t, e) && !is_face_segment(t, i)) {
          EXPECT_NEAR(c[i], i == e ? 1.0 : 0.0, 1e-13) << "function " << i << " edge " << e;
        } else if (is_face_segment(t, e) && is_face_segment(t, i)) {
          // On its own segment 4 L3 W(1, 2) has L3 = 1/2 and a circulation of 1/2. The three
          // functions of a face sum to zero, so the other two share -1/2, that is -1/4 each.
          // Segments on different faces do not see each other.
          const double expect = i == e ? 0.5 : (tetra_face_of(t, i) == tetra_face_of(t, e) ? -0.25 : 0.0);
          EXPECT_NEAR(c[i], expect, 1e-13) << "function " << i << " edge " << e;
        }
      }
    }
  }
}

TEST(EdgeFunctions, CirculationsOfEverySurfaceKind) {
  for (_S_ELEMENT_TYPE *t : all_surface_types()) {
    SCOPED_TRACE(t->name);
    double c[12];
    for (int e = 0; e < t->no_edges; e++) {
      surface_circulations(t, e, c);
      for (int i = 0; i < t->no_edges; i++) {
        if (interpolating_edges(t) || (!is_face_segment(t, e) && !is_face_segment(t, i))) {
          EXPECT_NEAR(c[i], i == e ? 1.0 : 0.0, 1e-13) << "function " << i << " edge " << e;
        } else if (is_face_segment(t, e) && is_face_segment(t, i)) {
          // A surface element is a single face, so two different segments are always on the same
          // one and no face lookup is needed.
          EXPECT_NEAR(c[i], i == e ? 0.5 : -0.25, 1e-13) << "function " << i << " edge " << e;
        }
      }
    }
  }
}

// Curls against central differences of the global edge functions of an
// affine element (constant inverse Jacobian).
TEST(EdgeFunctions, CurlsEqualFiniteDifferences) {
  const AffineMap A = skew_map();
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement el(t, A);
    double lg[27][3], xj[9];
    t->gradient_functions(t->center[0], t->center[1], t->center[2], lg);
    // The map is affine, so the inverse Jacobian taken at the centre holds at every point. With a
    // curved element the shifted evaluations below would each need their own.
    v_jacobian_openmp(&el.g, t->center[0], t->center[1], t->center[2], lg, xj);
    for (const auto &p : interior_points(t)) {
      double R[54][3], Ep[54][3], Em[54][3], dE[3][54][3];
      t->rotation_functions(p[0], p[1], p[2], xj, R);
      // Central differences cancel the first-order error. The step balances the remaining error
      // against rounding, which grows as 1 / h, and the tolerance of 1e-7 leaves room for both.
      const double h = 1e-6;
      for (int r = 0; r < 3; r++) {  // derivative along global axis r
        double a[3], b[3];
        for (int k = 0; k < 3; k++) {
          // xj[3 * k + r] is the derivative of local coordinate k along global axis r, so this
          // moves the local point by exactly h along that global axis.
          a[k] = p[k] + h * xj[3 * k + r];
          b[k] = p[k] - h * xj[3 * k + r];
        }
        t->edge_functions(a[0], a[1], a[2], xj, Ep);
        t->edge_functions(b[0], b[1], b[2], xj, Em);
        for (int i = 0; i < t->no_edges; i++)
          for (int k = 0; k < 3; k++) dE[r][i][k] = (Ep[i][k] - Em[i][k]) / (2 * h);
      }
      for (int i = 0; i < t->no_edges; i++) {
        // dE[r][i][k] is the derivative of component k along axis r, so this line is dEz/dy -
        // dEy/dz and the next two follow by cyclic exchange.
        EXPECT_NEAR(R[i][0], dE[1][i][2] - dE[2][i][1], 1e-7) << i;
        EXPECT_NEAR(R[i][1], dE[2][i][0] - dE[0][i][2], 1e-7) << i;
        EXPECT_NEAR(R[i][2], dE[0][i][1] - dE[1][i][0], 1e-7) << i;
      }
    }
  }
}

TEST(EdgeFunctions, SurfaceCurlsEqualFiniteDifferences) {
  for (_S_ELEMENT_TYPE *t : all_surface_types()) {
    SCOPED_TRACE(t->name);
    // The formulas are compared, not an integral over the element, so (-0.5, 0.6) is used for
    // triangles as well although it lies outside them.
    for (auto p : {std::array<double, 2>{0.2, 0.3}, {-0.5, 0.6}, {0.1, 0.05}}) {
      double R[12], Eu[12][2], Ed[12][2], Ev[12][2], Ew[12][2];
      const double h = 1e-6;
      t->rotation_functions(p[0], p[1], R);
      t->edge_functions(p[0] + h, p[1], Eu);
      t->edge_functions(p[0] - h, p[1], Ed);
      t->edge_functions(p[0], p[1] + h, Ev);
      t->edge_functions(p[0], p[1] - h, Ew);
      for (int i = 0; i < t->no_edges; i++)
        EXPECT_NEAR(R[i], (Eu[i][1] - Ed[i][1]) / (2 * h) - (Ev[i][0] - Ew[i][0]) / (2 * h), 1e-8);
    }
  }
}

// On every face, the tangential trace of each edge function equals the face
// type's edge function of the face edge it belongs to (with the table's
// sign), and vanishes for edges off the face. Two elements sharing a face
// therefore have the same tangential field there.
TEST(EdgeFunctions, TangentialTracesOnEveryFace) {
  const double pts[][2] = {{0.2, 0.3}, {0.6, 0.1}, {0.1, 0.7}, {-0.5, 0.4}, {0.3, -0.8}};
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    for (int f = 0; f < t->no_faces; f++) {
      const _S_ELEMENT_TYPE *s = t->s_element_types[f];
      // Entries are edge numbers starting at 1, so the sign is free to carry the direction: -3
      // would mean edge index 2, run against the face's own direction.
      const short *fe = t->outward_surface_edges[f];
      for (const auto &p : pts) {
        // Triangular faces use coordinates from 0 to 1, so the points with a negative coordinate
        // are left to the quadrilateral faces.
        if (s->no_vertices == 3 && (p[0] < 0 || p[1] < 0)) continue;
        double o[3], ds[3], dt[3], x[3];
        t->s_to_v_element_local(f, p[0], p[1], x);
        // The faces of the reference elements are mapped linearly, so the images of (1, 0) and (0,
        // 1) minus the image of the origin are the exact tangent vectors, the same at each point
        // of the face.
        t->s_to_v_element_local(f, 0.0, 0.0, o);
        t->s_to_v_element_local(f, 1.0, 0.0, ds);
        t->s_to_v_element_local(f, 0.0, 1.0, dt);
        for (int k = 0; k < 3; k++) {
          ds[k] -= o[k];
          dt[k] -= o[k];
        }
        double E[54][3], S[12][2];
        t->edge_functions(x[0], x[1], x[2], identity, E);
        s->edge_functions(p[0], p[1], S);
        for (int i = 0; i < t->no_edges; i++) {
          // An edge that is not in the face's list keeps these zeros, which is how the vanishing
          // trace of edges off the face gets tested.
          double expect_s = 0.0, expect_t = 0.0;
          for (int k = 0; k < s->no_edges; k++)
            if (std::abs(fe[k]) - 1 == i) {
              const double sign = fe[k] > 0 ? 1.0 : -1.0;
              expect_s = sign * S[k][0];
              expect_t = sign * S[k][1];
            }
          // Multiplying by the tangents turns the volume field into components along the face
          // coordinates, the form in which the surface type gives its functions. The normal part
          // drops out and may differ between neighbours.
          const double es = E[i][0] * ds[0] + E[i][1] * ds[1] + E[i][2] * ds[2];
          const double et = E[i][0] * dt[0] + E[i][1] * dt[1] + E[i][2] * dt[2];
          EXPECT_NEAR(es, expect_s, 1e-13) << "face " << f << " function " << i;
          EXPECT_NEAR(et, expect_t, 1e-13) << "face " << f << " function " << i;
        }
      }
    }
  }
}

// The gradient of a nodal field, written in the edge unknowns as the
// differences of its node values along the edges (the edge-node incidence),
// has no curl. TETRA_N10E18 is left out: its three face-segment functions of
// each face sum to zero identically and its vertex-edge unknowns are not
// segment circulations, so the incidence does not give its gradients.
TEST(EdgeFunctions, DiscreteGradientsHaveNoCurl) {
  const AffineMap A = skew_map();
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    if (t == TETRA_N10E18) continue;
    SCOPED_TRACE(t->name);
    TestElement el(t, A);
    for (const auto &p : interior_points(t)) {
      double lg[27][3], xj[9], R[54][3];
      t->gradient_functions(p[0], p[1], p[2], lg);
      v_jacobian_openmp(&el.g, p[0], p[1], p[2], lg, xj);
      t->rotation_functions(p[0], p[1], p[2], xj, R);
      for (int j = 0; j < t->no_nodes; j++) {
        double c[3] = {0.0, 0.0, 0.0};
        for (int e = 0; e < t->no_edges; e++) {
          // The field is 1 at node j and 0 at the others, so its difference along an edge is +1
          // where the edge ends at j, -1 where it starts there and 0 elsewhere. For an edge from
          // node 1 to node 2, node 2 gives +1 and node 1 gives -1.
          const double g = (t->edge_nodes[e][1] == j + 1) - (t->edge_nodes[e][0] == j + 1);
          for (int k = 0; k < 3; k++) c[k] += g * R[e][k];
        }
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], 0.0, 1e-12) << "node " << j;
      }
    }
  }
}

// The face-segment functions of each face of TETRA_N10E18 sum to zero.
TEST(EdgeFunctions, FaceSegmentsOfTheEighteenEdgeTetrahedronAreDependent) {
  // The element type is reached here through its global pointer and not through
  // all_volume_types(), so the types have to be set up first.
  ensure_element_types();
  double E[18][3];
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TETRA_N10E18->edge_functions(0.1, 0.2, 0.3, identity, E);
  // After the six side edges each face owns three consecutive functions: 6 to 8, 9 to 11, 12 to 14
  // and 15 to 17.
  for (int f = 0; f < 4; f++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(E[6 + 3 * f][k] + E[7 + 3 * f][k] + E[8 + 3 * f][k], 0.0, 1e-15);
}

TEST(EdgeFunctions, SmallCases) {
  double E[12][3];
  // At the centre of the hexahedron each function has the value 1/8 along a single axis, with four
  // functions to each axis, hence i / 4.
  edge_shape_functions_of_LH(0.0, 0.0, 0.0, identity, E);
  for (int i = 0; i < 12; i++)
    for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(E[i][k], k == i / 4 ? 0.125 : 0.0);
  double R[8][3], P[8][3];
  // At w = 1 the cross-section of the pyramid has shrunk to the apex, where terms divided by 1 - w
  // would blow up. Only finite values are required, for the functions and for their curls.
  edge_shape_functions_of_L_pyramid(0.4, 0.1, 1.0, identity, P);
  rotation_func_of_L_pyramid(0.4, 0.1, 1.0, identity, R);
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(P[i][k]) && std::isfinite(R[i][k]));
  const double diag[9] = {2, 0, 0, 0, 3, 0, 0, 0, 5};
  double c[9];
  cross_product(identity, c);
  for (int k = 0; k < 9; k++) EXPECT_EQ(c[k], identity[k]);
  // Each output row is the cross product of two input rows, so a diagonal matrix gives the
  // products of the other two entries: 3 * 5, 2 * 5 and 2 * 3.
  cross_product(diag, c);
  EXPECT_EQ(c[0], 15.0);
  EXPECT_EQ(c[4], 10.0);
  EXPECT_EQ(c[8], 6.0);
  double r[4];
  // By Stokes' theorem a circulation of 1 around an area of 4 gives a curl of 1/4; the sign tells
  // whether the edge runs with or against the boundary direction.
  rotation_functions_of_LQ(0.3, 0.7, r);
  EXPECT_DOUBLE_EQ(r[0], 0.25);
  EXPECT_DOUBLE_EQ(r[1], -0.25);
  EXPECT_DOUBLE_EQ(r[2], -0.25);
  EXPECT_DOUBLE_EQ(r[3], 0.25);
  double q[10];
  rotation_functions_of_QQ(0.3, 0.7, q);
  EXPECT_DOUBLE_EQ(q[4], 0.7);
  EXPECT_DOUBLE_EQ(q[9], -0.3);
}

// The written-out forms agree with the family routines.
TEST(EdgeFunctions, WrittenOutFormsAgreeWithTheFamilies) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double u = 0.15, v = 0.25, w = 0.35;
  // The barycentric coordinates are 0.25, 0.15, 0.25 and 0.35, and g holds their constant
  // gradients in the reference element. The written-out forms take both from the caller instead of
  // working them out from a point.
  const double L[4] = {1 - u - v - w, u, v, w};
  const double g[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double E[24][3], R[24][3], out[3];
  edge_shape_functions_of_Q_tetra(u, v, w, identity, E);
  rotation_func_of_Q_tetra(u, v, w, identity, R);
  G1_TETRA_N10E18(L[0], L[1], g[0], g[1], out);  // edge 1: vertices 1-2
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], E[0][k], 1e-15);
  auto cross = [](const double *a, const double *b, double *o) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
  };
  double x12[3], x1[3], x2[3], x3[3];
  cross(g[0], g[1], x12);
  GG1_TETRA_N10E18(L[0], L[1], x12, out);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], R[0][k], 1e-14);
  // Edge 7: 4 L2 W(1, 3).
  G2_TETRA_N10E18(L[0], L[2], L[1], g[0], g[2], out);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], E[6][k], 1e-15);
  // Its curl: x1 = g1 x g3, x2 = g3 x g2, x3 = g2 x g1.
  cross(g[0], g[2], x1);
  // With W(1, 3) = L1 g3 - L3 g1 the curl of 4 L2 W(1, 3) is 4 (2 L2 x1 - L1 x2 - L3 x3). Swapping
  // the factors of a product here would turn the sign of its term.
  cross(g[2], g[1], x2);
  cross(g[1], g[0], x3);
  GG2_TETRA_N10E18(L[0], L[2], L[1], x1, x2, x3, out);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], R[6][k], 1e-14);
  edge_shape_functions_of_Q2_tetra(u, v, w, identity, E);
  rotation_func_of_Q2_tetra(u, v, w, identity, R);
  G1_TETRA_N10E24(L[0], L[1], g[0], g[1], out);  // edge 1: vertex 1 towards mid(1, 2)
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], E[0][k], 1e-15);
  // This curl depends on the position through L1 alone, and x12 is the product already formed for
  // the first edge above.
  GG1_TETRA_N10E24(L[0], x12, out);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], R[0][k], 1e-14);
  double S2[9][2], o2[2];
  const double g2[3][2] = {{-1, -1}, {1, 0}, {0, 1}};
  local_edge_functions_of_QT(0.2, 0.3, S2);
  // The face point (0.2, 0.3) has L1 = 1 - 0.2 - 0.3 = 0.5 and L2 = 0.2.
  G1_TRIANGLE_N6E6(0.5, 0.2, g2[0], g2[1], o2);
  EXPECT_NEAR(o2[0], S2[0][0], 1e-15);
  EXPECT_NEAR(o2[1], S2[0][1], 1e-15);
  // Only L1 and L2 are passed; L3 = 0.3 follows from their sum being 1. The result is compared
  // with index 3, the first segment function after the three sides; for the type with split sides
  // it is index 6.
  G2_TRIANGLE_N6E6(0.5, 0.2, g2[0], g2[1], o2);  // 4 L3 W(1, 2)
  EXPECT_NEAR(o2[0], S2[3][0], 1e-15);
  local_edge_functions_of_QT2(0.2, 0.3, S2);
  G1_TRIANGLE_N6E9(0.5, 0.2, g2[0], g2[1], o2);
  EXPECT_NEAR(o2[1], S2[0][1], 1e-15);
  G2_TRIANGLE_N6E9(0.5, 0.2, g2[0], g2[1], o2);
  EXPECT_NEAR(o2[1], S2[6][1], 1e-15);
  double S[36], H[36][3];
  local_edge_functions_of_LH(u, v, w, S);
  edge_shape_functions_of_LH(u, v, w, identity, H);
  // Each hexahedral function points along one axis, so the local form stores one number per
  // function and i / 4 picks the matching component. The second-order form has twelve functions
  // per axis, hence i / 12 below.
  for (int i = 0; i < 12; i++) EXPECT_EQ(S[i], H[i][i / 4]);
  local_edge_functions_of_QH(u, v, w, S);
  edge_shape_functions_of_QH(u, v, w, identity, H);
  for (int i = 0; i < 36; i++) EXPECT_EQ(S[i], H[i][i / 12]);
  double Pl[9][3], Pg[9][3];
  // The prism functions are not confined to one axis each, so here the local form holds full
  // vectors and all three components are compared.
  local_edge_functions_of_LP(0.2, 0.3, 0.4, Pl);
  edge_shape_functions_of_LP(0.2, 0.3, 0.4, identity, Pg);
  for (int i = 0; i < 9; i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(Pl[i][k], Pg[i][k]);
}
