// Thin-conductor sheets. The packed conductivity products of a sheet give,
// for the edge line integrals of a uniform field E0 and nodal values of a
// linear potential V = c . x, the quadratic form area x (E0 + c)_t . sigma
// (E0 + c)_t (the tangential parts), for isotropic and anisotropic sigma and
// any tilt of the sheet; without the scalar potential only the edge block is
// formed. The set of sheets finds the volume element on each side (front:
// the side the normal points into), and the face maps of each side take the
// sheet's local points to the same global points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dofs/element_scatter.h"
#include "boundary/thin_conductors.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/s_elements.h"
#include "mesh/topology_test_support.h"
#include "mesh/v_element_faces.h"
#include "quantities/thin_conductor_forces.h"
#include "vector3_support.h"

namespace {

using qvtest::cross;
using qvtest::dot;
using qvtest::P3;
using qvtest::sub;

struct SheetCase {
  const char *name;
  _S_ELEMENT_TYPE *const *type;
  std::vector<P3> xyz;
  double area;
};

struct SigmaCase {
  const char *name;
  double fx, fy, fz;
  bool anisotropic;
};

class ThinConductorProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_s_element_types_of_orders(1, 1);
    saved_ = Phi_gauge;
  }
  void TearDown() override { Phi_gauge = saved_; }
  int saved_ = 0;
};

TEST_F(ThinConductorProducts, FormIsTheJouleLossOfAUniformTangentialField) {
  const std::vector<SheetCase> sheets = {
      {"triangle tilted", &TRIANGLE_N3E3, {{0.1, 0.0, 0.0}, {0.4, 0.1, 0.2}, {0.0, 0.3, 0.1}}, 0.0},
      {"square in x-y", &QUAD_N4E4, {{0, 0, 0}, {0.02, 0, 0}, {0.02, 0.02, 0}, {0, 0.02, 0}}, 4e-4},
      {"parallelogram tilted", &QUAD_N4E4, {{0, 0, 0}, {0.3, 0.0, 0.1}, {0.4, 0.2, 0.2}, {0.1, 0.2, 0.1}}, 0.0},
  };
  const std::vector<SigmaCase> sigmas = {{"isotropic", 3.0e6, 3.0e6, 3.0e6, false},
                                         {"anisotropic", 1.0e6, 4.0e6, 2.0e6, true}};
  const P3 E0 = {0.3, -0.7, 1.1}, c = {-0.2, 0.5, 0.4};
  for (const SigmaCase &sc : sigmas)
    for (const SheetCase &sh : sheets)
      for (int gauge = 0; gauge < 2; gauge++) {
        SCOPED_TRACE(std::string(sc.name) + ", " + sh.name + (gauge ? ", no scalar potential" : ""));
        Phi_gauge = gauge;
        _LinearProperty sigma{};
        LinearAnisotropy aniso{nullptr, sc.fx, sc.fy, sc.fz};
        if (sc.anisotropic)
          sigma.set_anisotropy(&aniso);
        else
          sigma.set_value(sc.fx);
        ThinConductorProperty sheet{};
        sheet.sigma = &sigma;
        sheet.thick = 1e-3;
        _SMAT_PROPERTY material{};
        material.type = SMAT_THIN_CONDUCTOR;
        material.prop.thin_conductor = &sheet;
        _S_ELEMENT_TYPE *type = *sh.type;
        std::vector<_NODE> records(sh.xyz.size());
        std::vector<_NODE *> list;
        for (size_t i = 0; i < sh.xyz.size(); i++) {
          records[i] = _NODE{};
          records[i].x = sh.xyz[i][0], records[i].y = sh.xyz[i][1], records[i].z = sh.xyz[i][2];
          list.push_back(&records[i]);
        }
        _S_ELEMENT s{};
        s.type = type;
        s.nodes = list.data();
        s.property = &material;
        s.property_type = S_ELEMENT_THIN_CONDUCTOR;
        ASSERT_TRUE(is_thin_conductor(s));
        const int ne = type->no_edges, nn = gauge == 0 ? type->no_nodes : 0;
        std::vector<double> K(static_cast<size_t>((ne + nn) * (ne + nn + 1) / 2), 0.0);
        int count = -1;
        NeiNej_and_area_of_s_element(&s, K.data(), &count);
        ASSERT_EQ(count, (ne + nn) * (ne + nn + 1) / 2);
        // Local edges in their own direction (every direction bit set); the
        // edge table counts nodes from 1.
        std::vector<double> a(static_cast<size_t>(ne)), v(static_cast<size_t>(type->no_nodes));
        for (int e = 0; e < ne; e++) {
          const P3 &p = sh.xyz[static_cast<size_t>(type->edge_nodes[e][0] - 1)];
          const P3 &q = sh.xyz[static_cast<size_t>(type->edge_nodes[e][1] - 1)];
          a[static_cast<size_t>(e)] = dot(E0, sub(q, p));
        }
        for (int j = 0; j < type->no_nodes; j++) v[static_cast<size_t>(j)] = dot(c, sh.xyz[static_cast<size_t>(j)]);
        const unsigned int bits = 0xffffffffu;
        const double q = element_integral_quantity(K.data(), a.data(), v.data(), &bits, ne, nn);
        // Expected: area x g_t . sigma g_t with g = E0 (+ c with the potential).
        P3 n = cross(sub(sh.xyz[1], sh.xyz[0]), sub(sh.xyz.back(), sh.xyz[0]));
        const double ln = std::sqrt(dot(n, n));
        for (double &x : n) x /= ln;
        const double area = sh.area > 0.0 ? sh.area : s.area;
        if (type == TRIANGLE_N3E3) {
          EXPECT_NEAR(s.area, 0.5 * ln, 1e-12);
        }
        EXPECT_NEAR(s.area, area, 1e-12 * area);
        P3 g = E0;
        if (gauge == 0)
          for (int k = 0; k < 3; k++) g[k] += c[k];
        const double gn = dot(g, n);
        const P3 gt = {g[0] - gn * n[0], g[1] - gn * n[1], g[2] - gn * n[2]};
        const double expected = area * (sc.fx * gt[0] * gt[0] + sc.fy * gt[1] * gt[1] + sc.fz * gt[2] * gt[2]);
        EXPECT_NEAR(q, expected, 1e-9 * expected);
      }
}

// The local point of each side's element at the sheet's local point (u, v)
// lies where the sheet's point does; `sides` sides exist.
void expect_sides_reach_the_sheet_point(_THIN_CONDUCTOR_ELEMENT &tc, double u, double v, int sides) {
  double want[3];
  s_element_functions(tc.s_element, u, v, 0);
  position_in_s_element(tc.s_element, s_nodal_shape_function, want);
  int found = 0;
  for (int side = 0; side < 2; side++) {
    double uvw[3], at[3];
    if (!thin_conductor_side_point(&tc, side, u, v, uvw)) continue;
    found++;
    point_in_v_element(side == 0 ? tc.front.v_element : tc.back.v_element, uvw[0], uvw[1], uvw[2], at);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(at[c], want[c], 1e-12) << "side " << side;
  }
  EXPECT_EQ(found, sides);
}

// Two tetrahedra on either side of the triangle (p0, p1, p2) in z = 0, and
// the sheet on that triangle in all six node orders.
TEST(ThinConductorSet, SidesAndFaceMapsOfTwoTetrahedra) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  topotest::TopologyRun run;
  const std::vector<std::array<double, 3>> xyz = {
      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.3, 1.0}, {0.3, 0.2, -0.8}};
  _MESHED_MODEL *m = topotest::build_model(xyz, {{TETRA_N4E6, {1, 2, 3, 4}}, {TETRA_N4E6, {1, 3, 2, 5}}});
  const std::vector<std::vector<int>> orders = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {3, 2, 1}, {2, 1, 3}};
  topotest::add_input_s_elements(m, TRIANGLE_N3E3, orders, S_ELEMENT_THIN_CONDUCTOR);
  _THIN_CONDUCTOR_ELEMENT_SET *set = set_thin_conductor_set(m);
  ASSERT_EQ(set->no_elements, 6);
  _V_ELEMENT *above = &m->v_elements[0], *below = &m->v_elements[1];
  const double points[3][2] = {{1.0 / 3, 1.0 / 3}, {0.6, 0.1}, {0.15, 0.7}};
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE("sheet order " + std::to_string(k));
    _THIN_CONDUCTOR_ELEMENT &tc = set->elements[k];
    EXPECT_EQ(tc.s_element, &m->input_s_elements[k]);
    // Orders 0-2 face +z: the element above is in front.
    EXPECT_EQ(tc.front.v_element, k < 3 ? above : below);
    EXPECT_EQ(tc.back.v_element, k < 3 ? below : above);
    EXPECT_TRUE(tc.front.face_flags & 8u);
    EXPECT_TRUE(tc.back.face_flags & 8u);
    for (const auto &p : points) expect_sides_reach_the_sheet_point(tc, p[0], p[1], 2);
  }
  free_thin_conductor_set(set);
  topotest::free_model(m);
}

// A 2 x 2 x 2 block of hexahedra with sheets on the middle plane z = 1 (in
// both orientations, each starting at another corner) and on the bottom face
// z = 0 (normal -z, out of the block).
TEST(ThinConductorSet, InnerSheetsHaveTwoSidesOuterSheetsOne) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  topotest::TopologyRun run;
  topotest::Block b = topotest::hex_block(2, 2, 2);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  // Middle sheets k = 0..3 face +z and start at corner k; sheets 4..7 are
  // the same faces reversed; sheet 8 lies on the bottom face.
  std::vector<std::vector<int>> quads;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) {
      std::vector<int> q = {id(i, j, 1), id(i + 1, j, 1), id(i + 1, j + 1, 1), id(i, j + 1, 1)};
      const int k = static_cast<int>(quads.size());
      std::rotate(q.begin(), q.begin() + k, q.end());
      quads.push_back(q);
    }
  for (int k = 0; k < 4; k++) quads.push_back({quads[k][3], quads[k][2], quads[k][1], quads[k][0]});
  quads.push_back({id(0, 0, 0), id(0, 1, 0), id(1, 1, 0), id(1, 0, 0)});
  topotest::add_input_s_elements(m, QUAD_N4E4, quads, S_ELEMENT_THIN_CONDUCTOR);
  _THIN_CONDUCTOR_ELEMENT_SET *set = set_thin_conductor_set(m);
  ASSERT_EQ(set->no_elements, 9);
  auto centre_z = [](const _V_ELEMENT *v) {
    double z = 0;
    for (int k = 0; k < v->type->no_nodes; k++) z += v->nodes[k]->z;
    return z / v->type->no_nodes;
  };
  const double points[2][2] = {{0.0, 0.0}, {0.5, -0.3}};
  for (int k = 0; k < 9; k++) {
    SCOPED_TRACE("sheet " + std::to_string(k));
    _THIN_CONDUCTOR_ELEMENT &tc = set->elements[k];
    if (k < 8) {
      ASSERT_NE(tc.front.v_element, nullptr);
      ASSERT_NE(tc.back.v_element, nullptr);
      const double up = k < 4 ? 1.0 : -1.0;
      EXPECT_GT(up * (centre_z(tc.front.v_element) - 1.0), 0.0);
      EXPECT_LT(up * (centre_z(tc.back.v_element) - 1.0), 0.0);
    } else {
      EXPECT_EQ(tc.front.v_element, nullptr);
      EXPECT_EQ(tc.front.face_flags & 8u, 0u);
      ASSERT_NE(tc.back.v_element, nullptr);
      EXPECT_LT(centre_z(tc.back.v_element), 1.0);
      double uvw[3];
      EXPECT_EQ(thin_conductor_side_point(&tc, 0, 0.0, 0.0, uvw), 0);
    }
    for (const auto &p : points) expect_sides_reach_the_sheet_point(tc, p[0], p[1], k < 8 ? 2 : 1);
  }
  free_thin_conductor_set(set);
  topotest::free_model(m);
}

TEST(ThinConductorLoss, StaticRunsHaveNoneAndLeaveTheArraysAlone) {
  const int saved = calculation.STATIC;
  calculation.STATIC = 1;
  double Qe[2] = {7.0, 7.0}, Qs[2] = {5.0, 5.0};
  EXPECT_EQ(Q_in_thin_conductor_elements(Qe, Qs), 0.0);
  EXPECT_EQ(Qe[0], 7.0);
  EXPECT_EQ(Qs[1], 5.0);
  calculation.STATIC = saved;
}

}  // namespace
