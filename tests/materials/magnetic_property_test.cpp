// Whether a magnetic law turns with a part that turns about an axis: a law
// whose response is unchanged by the turn may be taken at the part's moved
// points in the frame of its card.
#include "materials/magnetic_property.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/coordinate.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"

namespace {

const double ORIGIN[3] = {0.0, 0.0, 0.0}, Z[3] = {0.0, 0.0, 1.0}, X[3] = {1.0, 0.0, 0.0};

// A cylindrical system about the z axis through (x0, 0, 0).
_COORDINATE cylinder(double x0) {
  _COORDINATE c = GLOBAL_COORD;
  c.id = 5;
  c.type = 2;
  c.origin[0] = x0;
  return c;
}

}  // namespace

TEST(MagneticLawTurns, TensorsAndFramesAboutTheAxis) {
  const _COORDINATE about_z = cylinder(0.0), beside_z = cylinder(0.3);
  // Tensor factors | frame | axis | turns with the part.
  struct Case {
    const char *name;
    double fx, fy, fz;
    const _COORDINATE *frame;
    const double *axis;
    int turns;
  } cases[] = {
      {"equal factors", 3.0, 3.0, 3.0, nullptr, X, 1},
      {"across z equal, about z", 1000.0, 1000.0, 5.0, nullptr, Z, 1},
      {"across z equal, about x", 1000.0, 1000.0, 5.0, nullptr, X, 0},
      {"across x equal, about x", 5.0, 1000.0, 1000.0, nullptr, X, 1},
      {"three factors, about z", 1000.0, 500.0, 5.0, nullptr, Z, 0},
      {"cylindrical about the axis", 1000.0, 500.0, 5.0, &about_z, Z, 1},
      {"cylindrical beside the axis", 1000.0, 500.0, 5.0, &beside_z, Z, 0},
  };
  for (const Case &c : cases) {
    LinearAnisotropy a{c.frame, c.fx, c.fy, c.fz};
    _LinearProperty mu{};
    mu.set_anisotropy(&a);
    _MagneticProperty law{};
    law.type = MAGNETIC_LINEAR;
    law.data = &mu;
    _MAT_PROPERTY m{};
    m.magnetic = &law;
    EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, c.axis), c.turns) << c.name;
  }
}

TEST(MagneticLawTurns, NonlinearLaws) {
  _MAT_PROPERTY m{};
  _MagneticProperty law{};
  m.magnetic = &law;
  IsotropicNonlinear curve{};
  law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
  law.data = &curve;
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, X), 1);
  // Laminations turn with a part turning about their normal only.
  _PackedLayers layers{};
  layers.normal[2] = 1.0;
  law.type = MAGNETIC_PACKED_LAYERS;
  law.data = &layers;
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, Z), 1);
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, X), 0);
  // A curve per axis answers a turned flux density otherwise even with
  // equal curves across the axis (H_x = f(B_x), H_y = f(B_y)): only a
  // cylindrical system about the axis carries its axes round.
  const _COORDINATE about_z = cylinder(0.0);
  AnisotropicNonlinear axes{};
  law.type = MAGNETIC_ANISOTROPIC_NONLINEAR;
  law.data = &axes;
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, Z), 0);
  axes.coordinate = &about_z;
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, Z), 1);
  const double shifted[3] = {0.0, 0.0, 2.0};  // another point of the same axis
  EXPECT_EQ(magnetic_law_turns_with(&m, shifted, Z), 1);
  EXPECT_EQ(magnetic_law_turns_with(&m, ORIGIN, X), 0);
}
