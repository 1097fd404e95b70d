// The forces of a gap layer on its faces from a uniform field beside it: a
// normal flux density B_n pulls the upper face towards the lower with the
// magnetic pressure B_n^2 / (2 mu) of the layer, a tangential field H_t in
// the sides pushes them apart with mu H_t^2 / 2, both together shear the
// face with B_n H_t; a Bn = 0 plane removes the normal flux and an Ht = 0
// plane the tangential field. Each node takes its shape function's share of
// the area, and one side alone gives the same field as two. A side found
// across a periodic boundary (its face on the image of the surface) holds
// the image's field: turned back, and reversed by an antiperiodic
// condition, it gives the same layer stress as a side on the surface, and
// its force acts on its face turned with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/planes.h"
#include "quantities/gap_element_forces.h"
#include "vector3_support.h"

namespace {

constexpr double kMu0 = 1.2566370614359173e-06;

using qvtest::cross;
using qvtest::dot;
using qvtest::P3;
using qvtest::sub;

// The sides' uniform field: B and H = B / mu_side.
struct SideField {
  P3 B;
  double mu_side;
};

void uniform_side_field(_GAP_ELEMENT *, int, double, double, double *B, double *H, void *context) {
  const SideField *f = static_cast<const SideField *>(context);
  for (int c = 0; c < 3; c++) B[c] = f->B[c], H[c] = f->B[c] / f->mu_side;
}

struct Surface {
  const char *name;
  _S_ELEMENT_TYPE *const *type;
  std::vector<P3> xyz;
  double node_share;  // the integral of each node's shape function over the area
};

struct FieldCase {
  const char *name;
  double bn, bt;  // normal and tangential flux density in the sides (T)
  int plane;      // 0 none, 1 the surface lies on a Bn = 0 plane, 2 on an Ht = 0 plane
  bool one_side;
};

TEST(GapElementForces, LayerStressOnTheFaceNodes) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  const std::vector<Surface> surfaces = {
      {"triangle tilted", &TRIANGLE_N3E3, {{0.1, 0.0, 0.0}, {0.4, 0.1, 0.2}, {0.0, 0.3, 0.1}}, 1.0 / 3.0},
      {"parallelogram tilted", &QUAD_N4E4, {{0, 0, 0}, {0.3, 0.0, 0.1}, {0.4, 0.2, 0.2}, {0.1, 0.2, 0.1}}, 0.25},
  };
  const FieldCase fields[] = {
      {"normal", 1.2, 0.0, 0, false},  {"tangential", 0.0, 0.8, 0, false}, {"oblique", 0.9, 0.6, 0, false},
      {"one side", 0.9, 0.6, 0, true}, {"Bn = 0 plane", 0.9, 0.6, 1, false}, {"Ht = 0 plane", 0.9, 0.6, 2, false},
  };
  const double mu = 1.5 * kMu0, mu_side = 800.0 * kMu0;
  GapProperty gp{};
  gp.mu = mu;
  gp.thick = 1e-3;
  _SMAT_PROPERTY material{};
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  _V_ELEMENT side_elements[2]{};
  _PLANES *const saved_bn0 = Bn0_planes, *const saved_ht0 = Ht0_planes;
  for (const Surface &sf : surfaces) {
    std::vector<_NODE> records(sf.xyz.size());
    std::vector<_NODE *> list;
    for (size_t i = 0; i < sf.xyz.size(); i++) {
      records[i] = _NODE{};
      records[i].x = sf.xyz[i][0], records[i].y = sf.xyz[i][1], records[i].z = sf.xyz[i][2];
      list.push_back(&records[i]);
    }
    _S_ELEMENT s{};
    s.type = *sf.type;
    s.nodes = list.data();
    s.property = &material;
    s.property_type = S_ELEMENT_GAP;
    // Unit normal (in the node order's sense), a tangent, the area.
    const size_t last = sf.xyz.size() - 1;
    const P3 m = cross(sub(sf.xyz[last == 2 ? 1 : 2], sf.xyz[0]), sub(sf.xyz[last], sf.xyz[last == 2 ? 0 : 1]));
    const double mm = std::sqrt(dot(m, m)), area = mm / 2;
    const P3 e = {m[0] / mm, m[1] / mm, m[2] / mm};
    const P3 d = sub(sf.xyz[1], sf.xyz[0]);
    const double de = dot(d, e);
    P3 t = {d[0] - de * e[0], d[1] - de * e[1], d[2] - de * e[2]};
    const double tt = std::sqrt(dot(t, t));
    for (double &c : t) c /= tt;
    _PLANE plane{e[0], e[1], e[2], -dot(e, sf.xyz[0]), 0};
    _PLANES on_surface{1, &plane};
    for (const FieldCase &fc : fields) {
      SCOPED_TRACE(std::string(sf.name) + ", " + fc.name);
      Bn0_planes = fc.plane == 1 ? &on_surface : nullptr;
      Ht0_planes = fc.plane == 2 ? &on_surface : nullptr;
      _GAP_ELEMENT gap{};
      gap.surface = &s;
      gap.side[GAP_UPPER].element = fc.one_side ? nullptr : &side_elements[0];
      gap.side[GAP_LOWER].element = &side_elements[1];
      SideField field{};
      for (int c = 0; c < 3; c++) field.B[c] = fc.bn * e[c] + fc.bt * t[c];
      field.mu_side = mu_side;
      double F[9][3];
      gap_element_force_matrix(&gap, uniform_side_field, &field, F);
      // The layer: B_n crosses it, H_t runs along it.
      const double bn = fc.plane == 1 ? 0.0 : fc.bn, ht = fc.plane == 2 ? 0.0 : fc.bt / mu_side;
      const double normal = -(bn * bn - mu * mu * ht * ht) / (2 * mu), shear = -bn * ht;  // per area, on the upper face
      const double scale = 1.0 / (2 * mu) * 1.44 * area;
      for (size_t j = 0; j < sf.xyz.size(); j++)
        for (int c = 0; c < 3; c++)
          EXPECT_NEAR(F[j][c], (normal * e[c] + shear * t[c]) * area * sf.node_share, 1e-10 * scale)
              << "node " << j << " component " << c;
    }
  }
  Bn0_planes = saved_bn0;
  Ht0_planes = saved_ht0;
}

// The two sides' fields, each in its own element's frame.
struct TwoSides {
  P3 B[2];
  double mu_side;
};

void two_side_field(_GAP_ELEMENT *, int side, double, double, double *B, double *H, void *context) {
  const TwoSides *f = static_cast<const TwoSides *>(context);
  for (int c = 0; c < 3; c++) B[c] = f->B[side][c], H[c] = f->B[side][c] / f->mu_side;
}

TEST(GapElementForces, SideAcrossThePeriodicBoundaryTakesTheImageFieldTurnedBack) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  // A triangle on the plane at 45 degrees; the lower side's face is its
  // image under the turn by -90 degrees, on the plane at -45 degrees.
  const double c = std::cos(M_PI / 4), r[3] = {0.05, 0.1, 0.07}, z[3] = {0.0, 0.0, 0.01};
  _NODE surface_nodes[3]{}, image_nodes[3]{};
  _NODE *surface_list[3], *upper_list[3], *image_list[3];
  for (int j = 0; j < 3; j++) {
    surface_nodes[j].x = r[j] * c, surface_nodes[j].y = r[j] * c, surface_nodes[j].z = z[j];
    image_nodes[j].x = r[j] * c, image_nodes[j].y = -r[j] * c, image_nodes[j].z = z[j];
    surface_list[j] = upper_list[j] = &surface_nodes[j];
    image_list[j] = &image_nodes[j];
  }
  GapProperty gp{};
  gp.mu = 2.0 * kMu0;
  gp.thick = 1e-3;
  _SMAT_PROPERTY material{};
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  _S_ELEMENT s{};
  s.type = TRIANGLE_N3E3;
  s.nodes = surface_list;
  s.property = &material;
  s.property_type = S_ELEMENT_GAP;
  _V_ELEMENT side_elements[2]{};
  const double saved_d2 = distance_for_judgement2;
  distance_for_judgement2 = 1e-10;
  const _CYCLICS saved = cyclics;
  for (int symmetricity = 0; symmetricity <= 1; symmetricity++) {
    SCOPED_TRACE(symmetricity ? "antiperiodic" : "periodic");
    _CYCLIC condition{};
    condition.kind = 2;
    condition.SYMMETRICITY = symmetricity;
    condition.angle = M_PI / 2;
    cyclics.number = 1;
    cyclics.cyclic = &condition;
    // Reference: both sides on the surface with the field beside it.
    const P3 B = {0.3, -0.9, 0.4};
    TwoSides on_surface{{B, B}, 500.0 * kMu0};
    _GAP_ELEMENT gap{};
    gap.surface = &s;
    gap.side[GAP_UPPER] = {&side_elements[0], upper_list, 0, 0, 0};
    gap.side[GAP_LOWER] = {&side_elements[1], upper_list, 0, 0, 1};
    double expected[9][3], F[9][3];
    gap_element_force_matrix(&gap, two_side_field, &on_surface, expected);
    EXPECT_FALSE(gap_side_image(&gap, GAP_LOWER).image);
    // The lower side across the boundary: its element's field is the
    // image's, turned by -90 degrees (x, y) -> (y, -x), reversed when
    // antiperiodic.
    const double sign = symmetricity ? -1.0 : 1.0;
    TwoSides across{{B, {sign * B[1], -sign * B[0], sign * B[2]}}, on_surface.mu_side};
    gap.side[GAP_LOWER].face_nodes = image_list;
    const GapSideImage image = gap_side_image(&gap, GAP_LOWER);
    ASSERT_TRUE(image.image);
    EXPECT_NEAR(image.cos, 0.0, 1e-12);
    EXPECT_NEAR(image.sin, -1.0, 1e-12);
    EXPECT_EQ(image.field_sign, sign);
    EXPECT_FALSE(gap_side_image(&gap, GAP_UPPER).image);
    gap_element_force_matrix(&gap, two_side_field, &across, F);
    double scale = 0.0;
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) scale = std::max(scale, std::abs(expected[j][k]));
    ASSERT_GT(scale, 0.0);
    for (int j = 0; j < 3; j++) {
      for (int k = 0; k < 3; k++) EXPECT_NEAR(F[j][k], expected[j][k], 1e-12 * scale) << "node " << j;
      // The force on the image face is the surface's turned with it.
      double f[3];
      image.to_side(F[j], f);
      EXPECT_NEAR(f[0], F[j][1], 1e-12 * scale);
      EXPECT_NEAR(f[1], -F[j][0], 1e-12 * scale);
      EXPECT_NEAR(f[2], F[j][2], 1e-12 * scale);
    }
  }
  cyclics = saved;
  distance_for_judgement2 = saved_d2;
}

}  // namespace
