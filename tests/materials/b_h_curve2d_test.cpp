// Two-dimensional B-H curves: the two table forms, H along and across B in
// every direction, the tangent against differences of H, and the co-energy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/coordinate.h"
#include "input/element_controls.h"
#include "materials/b_h_curve.h"
#include "materials/b_h_curve2d.h"
#include "materials/magnetic_property.h"
#include "materials_fixture.h"

namespace {

using Curves2D = qvtest::MaterialsTest;
using Curves2DDeath = qvtest::MaterialsTest;

// Three directions (0, 45, 90 degrees), four flux densities. TYPE 0: Hx
// along the rolling direction, then Hy along the transverse one.
const char *const kType0 =
    "* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n7 4 3 0\n"
    "0 0 0 0\n1.0 100 150 0\n1.5 400 500 0\n2.0 4000 5000 0\n"
    "0 0 0 0\n1.0 0 150 300\n1.5 0 500 900\n2.0 0 5000 9000\n";
// The same field as |H| and its angle.
std::string type1() {
  std::string s = "8 4 3 1\n0 0 0 0\n";
  const double hx[3][3] = {{100, 150, 0}, {400, 500, 0}, {4000, 5000, 0}};
  const double hy[3][3] = {{0, 150, 300}, {0, 500, 900}, {0, 5000, 9000}};
  const double B[3] = {1.0, 1.5, 2.0};
  std::string angles = "0 0 0 0\n";
  char buf[200];
  for (int j = 0; j < 3; j++) {
    s += std::to_string(B[j]);
    angles += std::to_string(B[j]);
    for (int k = 0; k < 3; k++) {
      snprintf(buf, sizeof(buf), " %.17g", std::hypot(hx[j][k], hy[j][k]));
      s += buf;
      snprintf(buf, sizeof(buf), " %.17g", std::atan2(hy[j][k], hx[j][k]) * 57.29577951308232);
      angles += buf;
    }
    s += "\n";
    angles += "\n";
  }
  return s + angles;
}

struct Law {
  Coupled2DAnisotropy data{};
  _MagneticProperty law{};
  _MAT_PROPERTY m{};
  explicit Law(_B_H_CURVE2D *c, const _COORDINATE *k = &GLOBAL_COORD) {
    data = {k, c->id, c, 0, nullptr, 2.0 * MU0};
    law.data = &data;
    m.magnetic = &law;
  }
};

TEST_F(Curves2D, TablesDirectionsTangentAndEnergy) {
  Input(std::string(kType0) + type1());
  read_B_H_curve2D(2);
  ASSERT_EQ(no_b_h_curves2D, 2);
  _B_H_CURVE2D &c = b_h_curves2D[0], &d = b_h_curves2D[1];
  EXPECT_EQ(get_b_h_curve2D_pointer(8), &d);
  const double s2 = std::sqrt(0.5);
  // At 45 degrees H = (150, 150) at 1 T: all along B.
  EXPECT_NEAR(c.Hr[1][1], 2 * 150 * s2, 1e-9);
  EXPECT_NEAR(c.Ht[1][1], 0.0, 1e-9);
  EXPECT_NEAR(c.Hr[2][2], 900.0, 1e-9);
  EXPECT_DOUBLE_EQ(c.nu_r0, 100.0);
  EXPECT_DOUBLE_EQ(c.nu_t0, 300.0);
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 4; j++) {
      EXPECT_NEAR(d.Hr[k][j], c.Hr[k][j], 1e-9 * (1 + std::fabs(c.Hr[k][j])));
      EXPECT_NEAR(d.Ht[k][j], c.Ht[k][j], 1e-9 * (1 + std::fabs(c.Ht[k][j])));
    }
  Law a(&c);
  double H[3], J[3][3];
  // Along the rolling direction and against it.
  struct Case {
    double B[3], H[3];
  } cases[] = {{{1.25, 0, 0}, {250, 0, 0}}, {{-1.25, 0, 0}, {-250, 0, 0}}, {{0, 1.25, 0.2}, {0, 600, 0.1 / MU0}},
               {{0, 0, 0.4}, {0, 0, 0.2 / MU0}}};
  for (const Case &k : cases) {
    H_and_dHdB_coupled2DAnisotropy(&a.m, k.B, nullptr, 0, 0, 0, H, J);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(H[i], k.H[i], 1e-9 * (1 + std::fabs(k.H[i])));
  }
  EXPECT_DOUBLE_EQ(J[0][0], 100.0);  // no in-plane flux: the initial reluctivities
  EXPECT_DOUBLE_EQ(J[1][1], 300.0);
  // The tangent is the derivative of H (unsymmetrised), in every quadrant.
  matrix_asymmetry = 1;
  const double points[4][3] = {{1.2, 0.5, 0.1}, {-1.2, 0.7, 0.0}, {-0.9, -1.1, 0.3}, {0.4, -1.3, 0.0}};
  for (const auto &B : points) {
    H_and_dHdB_coupled2DAnisotropy(&a.m, B, nullptr, 0, 0, 0, H, J);
    for (int j = 0; j < 3; j++) {
      const double e = 1e-7;
      double Bp[3] = {B[0], B[1], B[2]}, Bm[3] = {B[0], B[1], B[2]}, Hp[3], Hm[3], G[3][3];
      Bp[j] += e, Bm[j] -= e;
      H_and_dHdB_coupled2DAnisotropy(&a.m, Bp, nullptr, 0, 0, 0, Hp, G);
      H_and_dHdB_coupled2DAnisotropy(&a.m, Bm, nullptr, 0, 0, 0, Hm, G);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(J[i][j], (Hp[i] - Hm[i]) / (2 * e), 1e-4 * (1 + std::fabs(J[i][j])));
    }
  }
  matrix_asymmetry = 0;
}

TEST_F(Curves2D, TwoDirectionsOfOneCurveAreTheIsotropicLaw) {
  // nA = 2 with both rows the same curve: H parallel to B, the energy the
  // isotropic co-energy.
  Input("1 4 2 0\n0 0 0\n1 100 0\n1.5 400 0\n2 4000 0\n0 0 0\n1 0 100\n1.5 0 400\n2 0 4000\n");
  read_B_H_curve2D(1);
  double Hs[4] = {0, 100, 400, 4000}, Bs[4] = {0, 1, 1.5, 2}, Es[4];
  B_H_CURVE iso{1, 4, Hs, Bs, Es};
  make_b_h_curve(&iso);
  const double c = std::cos(0.3), s = std::sin(0.3);
  const _COORDINATE turned{3, 1, {0, 0, 0}, {c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  Law a(&b_h_curves2D[0], &turned);
  const double B[3] = {0.7, -1.5, 0.2};
  double H[3], Hi[3], w = 0.0, wi = 0.0, nu[3];
  H_and_energy_coupled2DAnisotropy(&a.m, B, nullptr, 0, 0, 0, H, &w, nullptr);
  const double Bp[3] = {B[0], B[1], 0.0};
  H_and_energy(&iso, Bp, Hi, &wi);
  for (int i = 0; i < 2; i++) EXPECT_NEAR(H[i], Hi[i], 1e-9 * std::fabs(Hi[i]));
  EXPECT_NEAR(H[2], 0.1 / MU0, 1e-6);
  EXPECT_NEAR(w, wi + 0.01 / MU0, 1e-9 * w);
  // One reluctivity in every direction: turned as a tensor it stays that.
  H_and_nu_coupled2D(&a.m, B, nullptr, 0, 0, 0, H, nu);
  EXPECT_NEAR(nu[0], Hi[0] / B[0], 1e-9 * nu[0]);
  EXPECT_NEAR(nu[1], Hi[0] / B[0], 1e-9 * nu[0]);
}

TEST_F(Curves2DDeath, BadTablesAndCards) {
  const char *tables[] = {
      "1 1 2 0\n",                                      // one flux density
      "1 2 2 2\n",                                      // TYPE 2
      "1 2 2 0\n0.1 0 0\n",                             // first B not 0
      "1 2 2 0\n0 0 0\n1 -5 0\n",                       // negative rolling H
      "1 2 2 1\n0 0 0\n1 1 1\n0 0 0\n1 10 95\n",        // angle above 90
      "1 2 2 1\n0 0 0\n1 0 1\n0 0 0\n1 0 0\n",          // |H| of 0
  };
  for (const char *t : tables) {
    SCOPED_TRACE(t);
    EXPECT_EXIT(
        {
          Input(t);
          read_B_H_curve2D(1);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
  EXPECT_EXIT(
      {
        Input("0 1 0 0\n");
        Coupled2DAnisotropy law{};
        read_coupled_2D_anisotropy(&law);
      },
      ::testing::ExitedWithCode(1), "Error in card No\\.");
  EXPECT_EXIT(get_b_h_curve2D_pointer(4), ::testing::ExitedWithCode(1), "B_H_curve2D No\\. 4 is not found");
}

}  // namespace
