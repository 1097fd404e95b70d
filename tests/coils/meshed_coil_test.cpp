// Meshed coils: closed-form fields of hexahedra against the straight bar of
// the same section, the prism and tetrahedron splits, and the thread count.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "coils/meshed_coil.h"
#include "core/allocate.h"
#include "input/element_controls.h"

namespace {

// A bar along z from z0 to z1 with half widths a (x) and b (y), as n stacked
// hexahedra of a meshed coil carrying current I.
void stacked_box(MESHED_COIL &coil, double a, double b, double z0, double z1, int n, double I) {
  coil.current = I;
  coil.no_elems = n;
  coil.elems = CALLOC_T<MESHED_COIL_ELEMENT>(n, "meshed_coil->elems");
  // The corners run counterclockwise seen from +z, and nodes k and k + 4 share one, so each
  // lateral edge is parallel to the current.
  const double corners[4][2] = {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
  for (int e = 0; e < n; ++e) {
    // The top of one element and the bottom of the next come from the same expression, so they
    // match to the last bit and leave no gap. For n = 4 on 0 to 1, element 1 spans 0.25 to 0.5.
    const double za = z0 + (z1 - z0) * e / n, zb = z0 + (z1 - z0) * (e + 1) / n;
    for (int k = 0; k < 8; ++k) {
      coil.elems[e].xyz[k][0] = corners[k % 4][0];
      coil.elems[e].xyz[k][1] = corners[k % 4][1];
      coil.elems[e].xyz[k][2] = k < 4 ? za : zb;
    }
    // This comes after the corner coordinates, from which the density and the distortion code are
    // derived. The number passed for error messages counts from 1.
    set_meshed_coil_element(&coil.elems[e], I, "Element", e + 1);
  }
}

GENERAL_CURRENT_ELEMENT bar(double a, double b, double z0, double z1, double I) {
  GENERAL_CURRENT_ELEMENT g;
  g.current = I;
  g.start_point[0] = g.start_point[1] = 0.0;
  g.start_point[2] = z0;
  g.end_point[0] = g.end_point[1] = 0.0;
  g.end_point[2] = z1;
  // The width vectors hold half widths: a = 0.05 and b = 0.1 describe a section of 0.1 by 0.2.
  g.width1[0] = a;
  g.width1[1] = g.width1[2] = 0.0;
  g.width2[1] = b;
  g.width2[0] = g.width2[2] = 0.0;
  g.SetGCE();
  return g;
}

// All points lie outside the bars used here; the third is only 0.01 from the face x = 0.05, where
// the near field is most sensitive to the shape of the section.
const double points[][3] = {{0.3, 0.1, 0.2}, {-0.2, 0.25, 1.3}, {0.06, 0.0, 0.5}, {0.0, -0.15, -0.4}, {1.5, 2.0, 3.0}};

double norm(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(MeshedCoil, BoxCoilGivesTheFieldOfTheEquivalentBarOutsideIt) {
  MESHED_COIL coil;
  stacked_box(coil, 0.05, 0.1, 0.0, 1.0, 4, 250.0);
  GENERAL_CURRENT_ELEMENT g = bar(0.05, 0.1, 0.0, 1.0, 250.0);
  for (const auto &p : points) {
    double x[3] = {p[0], p[1], p[2]}, Bm[3], Bg[3], Am[3], Ag[3];
    coil.B_Field(x, Bm, nullptr);
    coil.A_Field(x, Am, nullptr);
    g.B_Field(x, Bg, nullptr);
    g.A_Field(x, Ag, nullptr);
    for (int k = 0; k < 3; ++k) {
      // The tolerance uses the vector's magnitude because some components vanish: a current along
      // z produces no Bz and no Ax or Ay.
      EXPECT_NEAR(Bm[k], Bg[k], 1e-4 * norm(Bg));
      EXPECT_NEAR(Am[k], Ag[k], 1e-4 * norm(Ag));
    }
  }
  // Uniform current density I / S from face 0-3 to face 4-7.
  EXPECT_EQ(coil.elems[0].distortion, 0);
  // The half widths give an area of 0.02, so the density is 250 / 0.02 = 12500 A/m^2.
  EXPECT_NEAR(coil.elems[0].J[0][2], 250.0 / (0.1 * 0.2), 1e-9);
}

TEST(MeshedCoil, PrismAndTetrahedronSplitsGiveTheSameField) {
  MESHED_COIL whole, prisms, tetras;
  for (MESHED_COIL *c : {&whole, &prisms, &tetras}) stacked_box(*c, 0.05, 0.1, 0.0, 0.5, 2, 100.0);
  for (int e = 0; e < 2; ++e) {
    // Overwriting the distortion code forces another field path on unchanged geometry: 1 selects
    // the prisms, 2 the tetrahedra.
    prisms.elems[e].distortion = 1;
    tetras.elems[e].distortion = 2;
    // The element was set up as an undistorted box, so the six densities of the tetrahedron path
    // are filled here. Each must equal 100 / 0.02 = 5000 A/m^2 along z, to within 1e-5.
    divide_hexahedral_to_tetras(tetras.elems[e].xyz, 100.0, tetras.elems[e].J);
    // A straight box splits into six tetrahedra of the box's own density.
    for (int t = 0; t < 6; ++t)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(tetras.elems[e].J[t][k], whole.elems[e].J[0][k], 1e-9 * 1e4);
  }
  for (const auto &p : points) {
    double x[3] = {p[0], p[1], p[2]}, B0[3], B1[3], B2[3], A0[3], A2[3];
    whole.B_Field(x, B0, nullptr);
    prisms.B_Field(x, B1, nullptr);
    tetras.B_Field(x, B2, nullptr);
    whole.A_Field(x, A0, nullptr);
    tetras.A_Field(x, A2, nullptr);
    for (int k = 0; k < 3; ++k) {
      // The pieces fill the same volume with the same density, so the contributions of their inner
      // faces cancel and only round-off remains; hence a far tighter tolerance than against the
      // bar.
      EXPECT_NEAR(B1[k], B0[k], 1e-10 * norm(B0));
      EXPECT_NEAR(B2[k], B0[k], 1e-10 * norm(B0));
      EXPECT_NEAR(A2[k], A0[k], 1e-10 * norm(A0));
    }
  }
}

TEST(MeshedCoil, DistortionCodes) {
  double box[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  EXPECT_EQ(check_hexahedral_distortion(box), 0);
  double warped[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) warped[i][k] = box[i][k];
  warped[2][2] = 0.2;  // both end faces warped, lateral edges still parallel
  warped[6][2] = 1.2;
  EXPECT_EQ(check_hexahedral_distortion(warped), 1);
  // Edge 2-6 now runs along (0.5, 0, 1) while the others stay along z, which needs the tetrahedron
  // split.
  warped[6][0] = 1.5;  // lateral edge 2-6 no longer parallel
  EXPECT_EQ(check_hexahedral_distortion(warped), 2);
}

TEST(MeshedCoil, ZeroLengthEdgeIsAnInputErrorNamingTheElement) {
  MESHED_COIL_ELEMENT e{};
  // Corners 6 and 7 coincide, so the edge between them has zero length.
  const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) e.xyz[i][k] = c[i][k];
  // The call ends the process, so gtest runs it in a child process and matches the message on its
  // error stream.
  EXPECT_EXIT(set_meshed_coil_element(&e, 1.0, "Element", 17), ::testing::ExitedWithCode(1),
              "Element 17 of a meshed coil has an edge of zero length");
}

TEST(MeshedCoil, OneAndManyThreadsGiveTheSameBits) {
  MESHED_COIL coil;
  // 203 is not a multiple of 4, so four threads cannot receive equal shares of the elements.
  stacked_box(coil, 0.05, 0.1, 0.0, 1.0, 203, 250.0);
  const int saved = no_parallel_calculation;
  std::vector<double> results[2];
  int r = 0;
  for (int threads : {1, 4}) {
    no_parallel_calculation = threads;
    for (const auto &p : points) {
      double x[3] = {p[0], p[1], p[2]}, A[3], B[3];
      meshed_COIL_field(x, 1, 1, A, B, &coil);
      results[r].insert(results[r].end(), {A[0], A[1], A[2], B[0], B[1], B[2]});
    }
    ++r;
  }
  no_parallel_calculation = saved;
  // Vector equality compares doubles exactly. Floating point addition depends on its order, so the
  // result holds only if the order of summation does not change with the thread count.
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace

namespace {

// On a cube the hexahedron's map is linear, so the tetrahedron the lookup
// names for a local point must hold the point's image.
TEST(MeshedCoil, TetrahedronLookupFindsTheTetrahedronHoldingThePoint) {
  MESHED_COIL_ELEMENT e{};
  const double corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) e.xyz[i][k] = corners[i][k];
  // All six tetrahedra share the diagonal from corner 0 to corner 6, and each covers one ordering
  // of u, v and w. The first, through corners 1 and 5, holds the points with u > w > v.
  const int tetra[6][4] = {{0, 6, 5, 1}, {0, 6, 1, 2}, {0, 6, 4, 5}, {0, 6, 3, 7}, {0, 6, 2, 3}, {0, 6, 7, 4}};
  const double samples[] = {-0.83, -0.41, -0.07, 0.19, 0.52, 0.9};
  for (double u : samples)
    for (double v : samples)
      for (double w : samples) {
        // The planes u = v, v = w and u = w are the faces between tetrahedra, where more than one
        // of them holds the point and the lookup has no single right answer. 120 of the 216
        // samples remain.
        if (u == v || v == w || u == w) continue;
        const double uvw[3] = {u, v, w};
        double x[3], J[3];
        meshed_coil_point(&e, uvw, x, J);
        const int t = tetra_in_hexahedral_no(u, v, w);
        // Barycentric coordinates of x in tetrahedron t.
        const double *p0 = e.xyz[tetra[t][0]];
        double a[3][3], r[3];
        for (int c = 0; c < 3; ++c) {
          // The columns of a are the edge vectors from p0, so the weights of the other three
          // corners solve a * l = r.
          for (int k = 0; k < 3; ++k) a[k][c] = e.xyz[tetra[t][c + 1]][k] - p0[k];
          r[c] = x[c] - p0[c];
        }
        // Each tetrahedron has a sixth of the cube's volume of 8, so det is 8 in size; its sign
        // depends on the corner order and cancels in the quotient below.
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        double l[4];
        for (int c = 0; c < 3; ++c) {
          // Cramer's rule: column c is replaced by r and the determinant divided by det.
          double m[3][3];
          for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) m[i][k] = k == c ? r[i] : a[i][k];
          l[c + 1] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                     det;
        }
        l[0] = 1.0 - l[1] - l[2] - l[3];
        // A point is inside when no weight is negative; the small margin absorbs round-off. For x
        // = (0.9, -0.41, 0.19) in the first tetrahedron the weights are 0.05, 0.295, 0.3 and
        // 0.355, which add up to 1.
        for (double b : l) EXPECT_GE(b, -1e-12) << u << " " << v << " " << w << " in " << t;
      }
}

}  // namespace
