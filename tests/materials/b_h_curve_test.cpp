/*
 * Checks the evaluation of B-H tables that are linear between their points, and the reading of
 * such tables from input cards. A Curve owns the table and has its co-energies filled in on
 * construction, which must happen before an energy is evaluated. The vector, scalar, complex and
 * inverse forms are then compared with table_H, energy_density, closed formulas or central
 * differences. The reader tests take their input and the check file's text from the fixture, and
 * run faulty cards in a child process, because an error ends the program with code 1.
 */
#include "materials/b_h_curve.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "materials/linear_property.h"
#include "materials_fixture.h"

namespace b_h_curve_test {

// A curve held by the test.
struct Curve {
  // c points into these vectors, so they must not be resized after construction, and a copied
  // Curve would still refer to the storage of the first one.
  std::vector<double> H, B, energy;
  B_H_CURVE c{};
  // energy is sized from the member H because h has already been moved from. This relies on H
  // being declared before energy.
  Curve(std::vector<double> h, std::vector<double> b) : H(std::move(h)), B(std::move(b)), energy(H.size()) {
    c.id = 1;
    c.n = static_cast<int>(H.size());
    c.H = H.data();
    c.B = B.data();
    c.energy = energy.data();
    // Fills energy through the pointer in c, so the pointers and n have to be set first.
    make_b_h_curve(&c);
  }
};

// Slopes 200, 400, 1750, 10000 A/(T m): all below 1/mu0.
Curve iron() { return Curve({0, 100, 300, 1000, 5000}, {0, 0.5, 1.0, 1.4, 1.8}); }

// |H(b)| by direct interpolation of the table (reference).
double table_H(const Curve &k, double b) {
  // Stops at the last segment, so a b beyond the table is extrapolated, and a b on an inner point
  // uses the segment above it. For iron() and b = 1.2, i is 3 and H = 300 + 1750 * 0.2 = 650.
  size_t i = 1;
  while (i + 1 < k.B.size() && b >= k.B[i]) ++i;
  return k.H[i - 1] + (k.H[i] - k.H[i - 1]) / (k.B[i] - k.B[i - 1]) * (b - k.B[i - 1]);
}

// Integral of H dB from 0 to b, exact for the piecewise-linear H(B).
double energy_density(const Curve &k, double b) {
  double w = 0.0, b0 = 0.0;
  for (size_t i = 1; i < k.B.size() && b0 < b; ++i) {
    // The last segment has no upper limit, to match the extrapolation in table_H. For iron() and b
    // = 1.2 the pieces are 25 + 100 + 95 = 220.
    const double b1 = (i + 1 == k.B.size()) ? b : std::min(b, k.B[i]);
    w += 0.5 * (table_H(k, b0) + table_H(k, b1)) * (b1 - b0);
    b0 = b1;
  }
  return w;
}

// Segment i lies between v[i-1] and v[i]. An inner point belongs to the segment above it, while
// values below the first or from the last point on are held to the first or last segment.
TEST(BHCurveSearch, SegmentOfAValue) {
  const double v[4] = {0, 1, 2, 3};
  const struct {
    double x;
    int segment;
  } cases[] = {{0.5, 1}, {1.0, 2}, {2.5, 3}, {7.0, 3}, {-1.0, 1}, {0.0, 1}, {3.0, 3}};
  for (const auto &c : cases) EXPECT_EQ(get_pointer_in_B_H_curve(4, v, c.x), c.segment) << c.x;
}

// The stored value is the integral of B dH, not of H dB. For iron() the table is 0, 25, 175, 1015,
// 7415; the third entry is 25 + 0.5 * (0.5 + 1.0) * 200.
TEST(BHCurve, CoEnergyTableIsTheTrapezoidRule) {
  Curve k = iron();
  EXPECT_EQ(k.energy[0], 0.0);
  for (size_t i = 1; i < k.H.size(); ++i)
    EXPECT_DOUBLE_EQ(k.energy[i], k.energy[i - 1] + 0.5 * (k.B[i] + k.B[i - 1]) * (k.H[i] - k.H[i - 1]));
}

TEST(BHCurve, PassesThroughTheTablePointsAlongB) {
  Curve k = iron();
  const double dir[3] = {0.6, -0.48, 0.64};  // unit vector
  for (size_t i = 1; i < k.B.size(); ++i) {
    // Along a unit vector |B| equals the table value, so H must be the table's H times the same
    // direction.
    const double B[3] = {k.B[i] * dir[0], k.B[i] * dir[1], k.B[i] * dir[2]};
    double H[3], dHdB[3][3], nu[3], d[3], w;
    // The tangent is not compared here, nor is d below, because the slope jumps at a table point
    // and depends on which segment is chosen.
    H_and_dHdB(&k.c, B, H, dHdB);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(H[j], k.H[i] * dir[j], 1e-9 * k.H[i]);
    H_and_nu(&k.c, B, H, nu);
    // Here nu is the secant value H/B, the same on the three axes.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(nu[j], k.H[i] / k.B[i], 1e-9 * k.H[i]);
    H_and_dnu(&k.c, B, H, d);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(H[j], k.H[i] * dir[j], 1e-9 * k.H[i]);
    H_and_energy(&k.c, B, H, &w);
    EXPECT_NEAR(w, k.energy[i], 1e-9 * k.energy[i]);
    double h, dh;
    H_and_dHdB_scalar(&k.c, k.B[i], &h, &dh);
    EXPECT_NEAR(h, k.H[i], 1e-9 * k.H[i]);
    EXPECT_NEAR(get_B_from_H(&k.c, k.H[i]), k.B[i], 1e-12);
  }
}

TEST(BHCurve, ExtrapolatesTheLastSegment) {
  Curve k = iron();
  const double slope = (5000.0 - 1000.0) / (1.8 - 1.4);
  for (double b : {1.8, 2.0, 2.5}) {
    // The magnitude is extrapolated and the sign comes from the direction of B. The slope is 4000
    // / 0.4 = 10000, so b = 2.5 gives H = -(1000 + 10000 * 1.1) = -12000.
    const double B[3] = {0.0, 0.0, -b};
    double H[3], dHdB[3][3];
    H_and_dHdB(&k.c, B, H, dHdB);
    EXPECT_NEAR(H[2], -(1000.0 + slope * (b - 1.4)), 1e-7);
    EXPECT_NEAR(dHdB[2][2], slope, 1e-7);
  }
  // The two-point curve of the reference: H = 1000 b everywhere.
  Curve two({0, 1000}, {0, 1});
  double h, w, s;
  H_and_energy_scalar(&two.c, 0.5, &h, &w);
  EXPECT_DOUBLE_EQ(h, 500.0);
  H_and_energy_scalar(&two.c, 2.0, &h, &w);
  EXPECT_DOUBLE_EQ(h, 2000.0);
  H_and_dHdB_scalar(&two.c, 2.0, &h, &s);
  EXPECT_DOUBLE_EQ(s, 1000.0);
  EXPECT_DOUBLE_EQ(two.energy[1], 500.0);
}

TEST(BHCurve, CoEnergyOfATwoPointCurveIsExact) {
  // H = 1000 B: co-energy = integral of B dH = H^2 / 2000 = 500 b^2, inside
  // the table and beyond it.
  Curve two({0, 1000}, {0, 1});
  for (double b : {0.1, 0.5, 1.0, 1.7, 3.0}) {
    const double B[3] = {b * 0.8, 0.0, b * 0.6};
    double H[3], w;
    H_and_energy(&two.c, B, H, &w);
    EXPECT_NEAR(w, 500.0 * b * b, 1e-9 * 500.0 * b * b) << b;
    double h;
    // This form takes the square of the flux density, not the flux density itself.
    h_and_energy(b * b, &two.c, &h, &w);
    EXPECT_NEAR(h, 1000.0 * b, 1e-9);
    EXPECT_NEAR(w, 500.0 * b * b, 1e-9 * 500.0 * b * b);
  }
}

TEST(BHCurve, CoEnergyAndEnergyMakeBTimesH) {
  // w(b) + integral of H dB = b H(b) for any curve (Legendre transform).
  Curve k = iron();
  // At b = 1.2 on iron(), H is 650 and the co-energy is 175 + 0.5 * (1.0 + 1.2) * 350 = 560. With
  // 220 from energy_density this makes 780 = 1.2 * 650.
  for (double b : {0.2, 0.5, 0.77, 1.2, 1.6, 2.3}) {
    double h, w;
    H_and_energy_scalar(&k.c, b, &h, &w);
    EXPECT_NEAR(w + energy_density(k, b), b * h, 1e-9 * b * h) << b;
  }
}

TEST(BHCurve, ZeroFluxDensityGivesZeroField) {
  Curve k = iron();
  const double B[3] = {0, 0, 0};
  // The outputs start at 1 so that a routine which returns without writing them is noticed. At
  // zero the direction B/|B| is undefined, and the expected tangent is the initial slope 200 on
  // the diagonal.
  double H[3] = {1, 1, 1}, dHdB[3][3], nu[3], d[3], w = 1.0;
  H_and_dHdB(&k.c, B, H, dHdB);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(H[j], 0.0);
    for (int m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(dHdB[j][m], j == m ? 200.0 : 0.0);
  }
  H_and_nu(&k.c, B, H, nu);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(H[j], 0.0);
    EXPECT_DOUBLE_EQ(nu[j], 200.0);
  }
  H_and_dnu(&k.c, B, H, d);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(H[j], 0.0);
    EXPECT_DOUBLE_EQ(d[j], 200.0);
  }
  H_and_energy(&k.c, B, H, &w);
  EXPECT_EQ(w, 0.0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(H[j], 0.0);
  double Bout[3] = {1, 1, 1};
  // The zero vector serves as H here, since this is the inverse form.
  B_and_dHdB(&k.c, B, Bout, dHdB);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(Bout[j], 0.0);
    EXPECT_DOUBLE_EQ(dHdB[j][j], 200.0);
  }
  double h = 1.0, s;
  H_and_dHdB_scalar(&k.c, 0.0, &h, &s);
  EXPECT_EQ(h, 0.0);
  EXPECT_DOUBLE_EQ(s, 200.0);
  const double Bc[6] = {0, 5, 0, 5, 0, 5};  // imaginary parts do not count
  double Hc[6];
  H_and_dHdB_complex(&k.c, Bc, Hc, dHdB);
  for (double v : Hc) EXPECT_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(dHdB[1][1], 200.0);
}

// dH/dB of the tangent against central differences of H(B), inside segments.
TEST(BHCurve, TangentEqualsFiniteDifferencesOfH) {
  Curve k = iron();
  // The magnitudes are about 0.27, 0.84, 1.24 and 1.64, one in each segment. They lie far enough
  // from the table points that the difference step of 1e-6 stays inside its segment.
  const double points[][3] = {{0.2, 0.1, -0.15}, {0.5, 0.6, 0.3}, {-0.9, 0.7, 0.5}, {1.3, -0.8, 0.6}};
  for (const auto &B0 : points) {
    double H[3], T[3][3];
    H_and_dHdB(&k.c, B0, H, T);
    const double b = std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]);
    // (H/|B|) I + (s - H/|B|) b b^T with the segment slope s.
    const int i = get_pointer_in_B_H_curve(k.c.n, k.c.B, b);
    // s is the slope along B and nu the secant value that applies across B. They are equal in the
    // first segment, where the b b^T term vanishes.
    const double s = (k.H[i] - k.H[i - 1]) / (k.B[i] - k.B[i - 1]), nu = table_H(k, b) / b;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(T[r][c], (r == c ? nu : 0.0) + (s - nu) * B0[r] * B0[c] / (b * b), 1e-9 * s);
    const double e = 1e-6;
    for (int c = 0; c < 3; ++c) {
      double Bp[3] = {B0[0], B0[1], B0[2]}, Bm[3] = {B0[0], B0[1], B0[2]}, Hp[3], Hm[3], t[3][3];
      Bp[c] += e, Bm[c] -= e;
      H_and_dHdB(&k.c, Bp, Hp, t);
      H_and_dHdB(&k.c, Bm, Hm, t);
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(T[r][c], (Hp[r] - Hm[r]) / (2 * e), 1e-4 * s) << r << c;
    }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(T[r][c], T[c][r]);
    double d[3];
    H_and_dnu(&k.c, B0, H, d);
    // H_and_dnu returns the segment slope in d, not the secant value that H_and_nu gives.
    EXPECT_NEAR(d[0], s, 1e-9 * s);
  }
}

// The squares are near 1e-320, where a double has few digits left, so a quotient by b^2 is
// unreliable. In the first segment slope and secant are both 200, so the exact tangent is 200
// times the identity.
TEST(BHCurve, TinyFluxDensityKeepsAFiniteTangent) {
  Curve k = iron();
  const double B[3] = {1e-160, 1e-160, 0.0};  // b^2 is subnormal
  double H[3], T[3][3];
  H_and_dHdB(&k.c, B, H, T);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(T[r][c], r == c ? 200.0 : 0.0, 1e-9);
}

// Reversing b reverses H, while the slope, the reluctivity and the co-energy stay the same.
TEST(BHCurve, ScalarFormsAreOdd) {
  Curve k = iron();
  for (double b : {0.3, 0.9, 1.5, 2.2}) {
    double hp, hm, sp, sm, np, nm, wp, wm;
    H_and_dHdB_scalar(&k.c, b, &hp, &sp);
    H_and_dHdB_scalar(&k.c, -b, &hm, &sm);
    EXPECT_DOUBLE_EQ(hm, -hp);
    EXPECT_DOUBLE_EQ(sm, sp);
    H_and_nu_scalar(&k.c, b, &hp, &np);
    H_and_nu_scalar(&k.c, -b, &hm, &nm);
    EXPECT_DOUBLE_EQ(hm, -hp);
    EXPECT_DOUBLE_EQ(nm, np);
    H_and_energy_scalar(&k.c, b, &hp, &wp);
    H_and_energy_scalar(&k.c, -b, &hm, &wm);
    EXPECT_DOUBLE_EQ(hm, -hp);
    EXPECT_DOUBLE_EQ(wm, wp);
  }
}

TEST(BHCurve, SlopeAboveOneOverMu0IsClamped) {
  // Last segment from (100, 1) to (2e6, 2): slope 1999900 > 1/mu0.
  Curve k({0, 100, 2e6}, {0, 1, 2});
  const double steep = (2e6 - 100.0) / 1.0;
  for (double b : {1.5, 2.0, 2.5}) {
    double h, s;
    H_and_dHdB_scalar(&k.c, b, &h, &s);
    EXPECT_DOUBLE_EQ(h, 100.0 + steep * (b - 1.0));  // H itself follows the segment
    EXPECT_DOUBLE_EQ(s, INV_MU0);
    const double B[3] = {0.0, b, 0.0};
    double H[3], T[3][3], d[3];
    H_and_dHdB(&k.c, B, H, T);
    // The limit applies along B. Across B the entry is the secant H/b, which is left as it is: at
    // b = 2 it is 1e6, although 1/mu0 is about 795775.
    EXPECT_DOUBLE_EQ(T[1][1], INV_MU0);
    EXPECT_NEAR(T[0][0], (100.0 + steep * (b - 1.0)) / b, 1e-6);
    H_and_dnu(&k.c, B, H, d);
    EXPECT_DOUBLE_EQ(d[2], INV_MU0);
  }
  // The first segment has slope 100, so the limit must leave it alone.
  double h, s;
  H_and_dHdB_scalar(&k.c, 0.5, &h, &s);
  EXPECT_DOUBLE_EQ(s, 100.0);
  // Not clamped by the inverse evaluation.
  const double H[3] = {1e6, 0, 0};
  double B[3], T[3][3];
  B_and_dHdB(&k.c, H, B, T);
  EXPECT_DOUBLE_EQ(T[0][0], steep);
}

TEST(BHCurve, InverseEvaluationUndoesTheForwardOne) {
  Curve k = iron();
  const double B0[3] = {0.3, -0.9, 0.4};
  double H[3], T[3][3], B[3], Ti[3][3];
  H_and_dHdB(&k.c, B0, H, T);
  // The inverse form also returns dH/dB, not dB/dH, so both tangents can be compared directly.
  // |B0| is about 1.03, in the segment of slope 1750 that scales the tolerance.
  B_and_dHdB(&k.c, H, B, Ti);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(B[r], B0[r], 1e-12);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Ti[r][c], T[r][c], 1e-9 * 1750.0);
  }
}

TEST(BHCurve, ComplexFormsTakeTheMagnitudeFromTheRealParts) {
  Curve k = iron();
  // Real and imaginary parts alternate. The real parts (0.6, 0, 0.8) give nu = 300, which
  // multiplies the imaginary parts as well, so 0.3 becomes 90.
  const double B[6] = {0.6, 0.3, 0.0, -0.2, 0.8, 0.1};  // |Re B| = 1
  double H[6], T[3][3], w;
  H_and_dHdB_complex(&k.c, B, H, T);
  const double nu = table_H(k, 1.0) / 1.0;
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(H[j], nu * B[j], 1e-9);
  const double Bre[3] = {0.6, 0.0, 0.8};
  double Hr[3], Tr[3][3];
  H_and_dHdB(&k.c, Bre, Hr, Tr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(T[r][c], Tr[r][c]);
  // With a magnitude of 1 from the real parts, the energy is the third table entry, 175.
  H_and_energy_complex(&k.c, B, H, &w);
  EXPECT_NEAR(w, k.energy[2], 1e-9);
}

TEST(BHCurve, ReluctivityDerivativeWithRespectToBSquared) {
  Curve k = iron();
  double nu, dnu;
  nu_and_dnu_dB2(0.09, &k.c, &nu, &dnu);  // first segment
  EXPECT_DOUBLE_EQ(nu, 200.0);
  EXPECT_EQ(dnu, 0.0);
  // Inside a later segment dnu is the derivative of H(b)/b with respect to b^2.
  const double b2 = 1.2 * 1.2, e = 1e-7;
  double np, nm, d;
  nu_and_dnu_dB2(b2, &k.c, &nu, &dnu);
  nu_and_dnu_dB2(b2 + e, &k.c, &np, &d);
  nu_and_dnu_dB2(b2 - e, &k.c, &nm, &d);
  EXPECT_NEAR(dnu, (np - nm) / (2 * e), 1e-4 * std::fabs(dnu));
  EXPECT_GE(dnu, -nu / (2 * b2));
  // A reluctivity above 1/mu0 is clamped with a zero derivative.
  Curve air({0, 1e7}, {0, 1});
  nu_and_dnu_dB2(4.0, &air.c, &nu, &dnu);
  EXPECT_DOUBLE_EQ(nu, INV_MU0);
  EXPECT_EQ(dnu, 0.0);
  // Lower bound: the differential reluctivity nu + 2 b2 dnu stays >= 0 on a
  // segment whose slope is below the secant reluctivity.
  Curve sat({0, 1000, 1001}, {0, 1, 2});
  // Here nu is 1000.5 / 1.5 = 667 and the slope is 1, so the unlimited derivative is -666 / 4.5 =
  // -148 and the sum comes to 1.
  nu_and_dnu_dB2(1.5 * 1.5, &sat.c, &nu, &dnu);
  EXPECT_GE(nu + 2 * 1.5 * 1.5 * dnu, -1e-9);
}

TEST(BHCurve, ThreadsEvaluatingOneCurveGetTheSerialResults) {
  Curve k = iron();
  // The samples run from 0 to just under 2.5 T, so they cover the zero case, each segment and the
  // extrapolation.
  const int n = 4000;
  std::vector<double> serial(4 * n), parallel(4 * n);
  // Each index writes just its own four slots, so the threads share nothing but the curve.
  auto eval = [&k](int i, double *out) {
    const double b = 2.5 * i / 4000.0;
    const double B[3] = {0.6 * b, -0.8 * b, 0.0};
    double H[3], T[3][3], w;
    H_and_dHdB(&k.c, B, H, T);
    out[0] = H[1];
    out[1] = T[0][1];
    H_and_energy(&k.c, B, H, &w);
    out[2] = w;
    double nu, dnu;
    nu_and_dnu_dB2(b * b, &k.c, &nu, &dnu);
    out[3] = nu;
  };
  for (int i = 0; i < n; ++i) eval(i, &serial[4 * i]);
  // Keeps the runtime from reducing the four threads on its own. The small dynamic chunks mix
  // samples from different segments, so state left over from a previous evaluation would show as a
  // difference in the exact comparison below.
  omp_set_dynamic(0);
#pragma omp parallel for num_threads(4) schedule(dynamic, 7)
  for (int i = 0; i < n; ++i) eval(i, &parallel[4 * i]);
  EXPECT_EQ(serial, parallel);
}

using BHCurveReaderTest = qvtest::MaterialsTest;

TEST_F(BHCurveReaderTest, ReadsATableAndItsCoEnergy) {
  // Lines starting with a star are comments, and each row gives H before B.
  Input("* BH_CURVE_ID * NO_DATA *\n 7 3\n* H B\n0 0\n 400 0.5\n1400 1.0\n");
  B_H_CURVE c{};
  read_B_H_table(&c);
  EXPECT_EQ(c.id, 7);
  ASSERT_EQ(c.n, 3);
  EXPECT_DOUBLE_EQ(c.H[2], 1400.0);
  EXPECT_DOUBLE_EQ(c.B[1], 0.5);
  EXPECT_DOUBLE_EQ(c.energy[1], 100.0);
  EXPECT_DOUBLE_EQ(c.energy[2], 100.0 + 0.75 * 1000.0);
  const std::string check = CheckText();
  // The cards are echoed to the check file, but the column heading is the reader's own and not the
  // one from the input.
  EXPECT_NE(check.find("* BH_CURVE_ID * NO_DATA *\n 7 3\n*   H_AT/M     *      B_T    *\n0 0\n"), std::string::npos);
  EXPECT_EQ(check.find("Warning"), std::string::npos);
}

TEST_F(BHCurveReaderTest, WarnsOfADifferentialPermeabilityBelowMu0) {
  // Slope 1e-6 T m/A < mu0 on the second segment.
  Input("1 3\n0 0\n100 1\n1000100 2\n");
  B_H_CURVE c{};
  read_B_H_table(&c);
  // The warning does not reject the curve: its three points are all kept.
  EXPECT_EQ(c.n, 3);
  EXPECT_NE(CheckText().find("1000100 2\nWarning:Differential relative permeability is less than 1.\n"),
            std::string::npos);
}

TEST_F(BHCurveReaderTest, CardErrorsNameTheCard) {
  // The card number counts the lines read, comment lines included: in the second case the faulty
  // card is the first data line but the second line of the input.
  const struct {
    const char *text;
    int card;
  } cases[] = {
      {"0 2\n0 0\n1 1\n", 1},                 // id 0
      {"* c\n3 1\n0 0\n", 2},                 // one point
      {"3 2\n0.1 0\n1 1\n", 2},               // first point off the origin
      {"3 2\n0 0\n* p\n0 1\n", 4},            // H = 0 after the origin
      {"3 3\n0 0\n10 1\n20 1\n", 4},          // B not rising
      {"3 3\n0 0\n10 1\n10 2\n", 4},          // H not rising
      {"3 3\n0 0\n10 1\n5 2\n", 4},           // H falling
      {"3 3\n0 0\n10 1\n", 3},                // input ends inside the table (3 lines read)
      {"3 2\n0 0\n10 x\n", 3},                // a value that does not convert
  };
  for (const auto &c : cases) {
    // The message is matched as a regular expression, so the full stop is escaped.
    const std::string expected = "Error in card No\\." + std::to_string(c.card) + " in file input";
    EXPECT_EXIT(
        {
          Input(c.text);
          B_H_CURVE k{};
          read_B_H_table(&k);
        },
        ::testing::ExitedWithCode(1), expected)
        << c.text;
  }
}

}  // namespace b_h_curve_test
