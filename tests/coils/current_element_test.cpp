#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "coil_test_util.h"
#include "coils/coil_kernels.h"
#include "core/files.h"

using namespace coil_test;

namespace {

gce_element make_bar(const double *s, const double *e, const double *w1, const double *w2, double I) {
  gce_element g{};
  g.current = I;
  for (int i = 0; i < 3; ++i) {
    g.start_point[i] = s[i];
    g.end_point[i] = e[i];
    g.width1[i] = w1[i];
    g.width2[i] = w2[i];
  }
  g.SetGCE();
  return g;
}

// A and B of the bar by Gauss-Legendre volume quadrature in its own frame.
void bar_quadrature(const gce_element &g, const double *point, double *A, double *B) {
  volume_source src;
  src.position = [&](double u, double v, double w, double *y) {
    for (int i = 0; i < 3; ++i) y[i] = g.centre[i] + u * g.axis_u[i] + v * g.axis_v[i] + w * g.axis_n[i];
  };
  src.jacobian = [](double, double, double) { return 1.0; };
  src.direction = [&](double, double, double, double *d) {
    for (int i = 0; i < 3; ++i) d[i] = g.axis_n[i];
  };
  src.J = g.current / g.section_area;
  std::vector<double> u, wu, v, wv, w, ww;
  composite(-g.half_width_u, g.half_width_u, 6, 12, u, wu);
  composite(-g.half_width_v, g.half_width_v, 6, 12, v, wv);
  composite(-0.5 * g.length, 0.5 * g.length, 12, 12, w, ww);
  biot_savart(src, u, wu, v, wv, w, ww, point, A, B);
}

void bar_A(const gce_element &g, double *p, double *A) { g.A_Field(p, A); }
void bar_B(const gce_element &g, double *p, double *B) { g.B_Field(p, B); }

TEST(StraightElement, SetGCEFrame) {
  double s[3] = {0.1, 0.2, 0.3}, e[3] = {0.1, 0.2, 1.3}, w1[3] = {0.02, 0.0, 0.5}, w2[3] = {0.01, 0.03, 0.0};
  gce_element g = make_bar(s, e, w1, w2, 10.0);
  EXPECT_DOUBLE_EQ(g.length, 1.0);
  EXPECT_DOUBLE_EQ(g.half_width_u, 0.02);  // only the part of W1 across the axis
  EXPECT_DOUBLE_EQ(g.half_width_v, 0.03);  // only the part of W2 along e2
  EXPECT_DOUBLE_EQ(g.section_area, 4 * 0.02 * 0.03);
  EXPECT_DOUBLE_EQ(g.centre[2], 0.8);
  EXPECT_EQ(g.axis_u[0], 1.0);
  EXPECT_EQ(g.axis_v[1], 1.0);
  EXPECT_EQ(g.axis_n[2], 1.0);
  EXPECT_EQ(g.axis_u[1], 0.0);
  EXPECT_EQ(gce_element::Name(), std::string("GCE"));
}

TEST(StraightElement, SetGCERejectsBarsWithoutLengthOrWidth) {
  double s[3] = {0, 0, 0}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.01, 0};
  double along[3] = {0, 0, 0.3}, e[3] = {0, 0, 1};
  EXPECT_EXIT(make_bar(s, s, w1, w2, 1.0), testing::ExitedWithCode(1), "GCE .* has no length");
  EXPECT_EXIT(make_bar(s, e, along, w2, 1.0), testing::ExitedWithCode(1), "no width across its axis");
  EXPECT_EXIT(make_bar(s, e, w1, w1, 1.0), testing::ExitedWithCode(1), "no width across its axis");
}

// Thin bar along z from z = -h to h: the field at perpendicular distance d
// from the axis is that of a straight segment.
TEST(StraightElement, SegmentFormulaTable) {
  struct Case {
    double d, w, half_width, tol;  // distance, axial position, bar half width, relative tolerance
  } cases[] = {
      {0.05, 0.0, 1e-4, 1e-7},   // closed form, beside the middle
      {0.05, 0.4, 1e-4, 1e-7},   // closed form, beside one end
      {0.03, 0.9, 1e-4, 1e-7},   // closed form, beyond the end
      {1.0, 0.2, 1e-4, 1e-13},   // filament form (beyond 1000 half widths)
      {3.0, -2.0, 1e-3, 1e-13},  // filament form
  };
  const double h = 0.5, I = 250.0;
  for (const Case &c : cases) {
    double s[3] = {0, 0, -h}, e[3] = {0, 0, h}, w1[3] = {c.half_width, 0, 0}, w2[3] = {0, c.half_width, 0};
    gce_element g = make_bar(s, e, w1, w2, I);
    double p[3] = {c.d / std::sqrt(2.0), c.d / std::sqrt(2.0), c.w}, B[3];
    bar_B(g, p, B);
    double z2 = h - c.w, z1 = -h - c.w;  // segment ends relative to the foot point
    double expect = kMu0 * I / (4 * M_PI * c.d) *
                    (z2 / std::sqrt(z2 * z2 + c.d * c.d) - z1 / std::sqrt(z1 * z1 + c.d * c.d));
    double expected[3] = {-expect / std::sqrt(2.0), expect / std::sqrt(2.0), 0.0};
    EXPECT_LT(rel_diff(B, expected), c.tol) << "d=" << c.d << " w=" << c.w;
  }
}

TEST(StraightElement, LongBarTendsToInfiniteLine) {
  // Half length 1e4 m: the end correction d^2 / (2 h^2) is below 5e-9.
  double s[3] = {0, 0, -1e4}, e[3] = {0, 0, 1e4}, w1[3] = {1e-3, 0, 0}, w2[3] = {0, 1e-3, 0};
  gce_element g = make_bar(s, e, w1, w2, 100.0);
  for (double d : {0.05, 0.2, 0.9}) {
    double p[3] = {d, 0.0, 0.3}, B[3];
    bar_B(g, p, B);
    EXPECT_NEAR(B[1], 2e-7 * 100.0 / d, 1e-7 * 2e-7 * 100.0 / d) << d;
    EXPECT_NEAR(B[0], 0.0, 1e-12);
  }
}

TEST(StraightElement, ClosedFormEqualsVolumeQuadrature) {
  // A skewed bar: axis not along a coordinate, W2 not perpendicular to W1.
  double s[3] = {0.01, -0.02, 0.03}, e[3] = {0.13, 0.07, 0.18};
  double w1[3] = {0.02, -0.015, 0.001}, w2[3] = {0.004, 0.006, -0.007};
  gce_element g = make_bar(s, e, w1, w2, 1000.0);
  double points[][3] = {{0.12, -0.03, 0.05}, {0.0, 0.09, 0.2}, {0.2, 0.1, 0.3}, {-0.05, -0.05, -0.02}};
  for (auto &pt : points) {
    double A[3], B[3], Aq[3], Bq[3];
    bar_A(g, pt, A);
    bar_B(g, pt, B);
    bar_quadrature(g, pt, Aq, Bq);
    EXPECT_LT(rel_diff(A, Aq), 1e-9) << pt[0] << " " << pt[1] << " " << pt[2];
    EXPECT_LT(rel_diff(B, Bq), 1e-9) << pt[0] << " " << pt[1] << " " << pt[2];
    // A with B (all logarithms) and B alone (merged logarithms) agree.
    field_param both{};
    both.want_A = both.want_B = 1;
    double A2[3], B2[3];
    field_GCE(&g, pt, A2, B2, &both);
    EXPECT_LT(rel_diff(B2, B), 1e-12);
    // The face decomposition gives the same field.
    double A3[3], B3[3];
    field_GCE2(&g, pt, A3, B3, &both);
    EXPECT_LT(rel_diff(A3, A), 1e-10);
    EXPECT_LT(rel_diff(B3, B), 1e-10);
  }
}

TEST(StraightElement, CurlOfAIsB) {
  double s[3] = {0, 0, -0.1}, e[3] = {0.02, 0.01, 0.1}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.02, 0};
  gce_element g = make_bar(s, e, w1, w2, 50.0);
  double points[][3] = {{0.04, 0.03, 0.01}, {0.005, 0.001, 0.02}, {0.1, -0.2, 0.3}};
  for (auto &pt : points) {
    double B[3], c[3];
    bar_B(g, pt, B);
    curl([&](double *p, double *A) { bar_A(g, p, A); }, pt, 1e-5, c);
    EXPECT_LT(rel_diff(B, c), 1e-6);
  }
}

TEST(StraightElement, SymmetryPointsAndOverwrite) {
  double s[3] = {0, 0, -0.5}, e[3] = {0, 0, 0.5}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.02, 0};
  gce_element g = make_bar(s, e, w1, w2, 10.0);
  // Centre: finite A along the axis, no B. The result buffer is overwritten.
  double c[3] = {0, 0, 0}, A[3] = {7, 7, 7}, B[3] = {7, 7, 7};
  bar_A(g, c, A);
  bar_B(g, c, B);
  EXPECT_EQ(A[0], 0.0);
  EXPECT_EQ(A[1], 0.0);
  EXPECT_TRUE(std::isfinite(A[2]) && A[2] > 0.0);
  EXPECT_LT(norm(B), 1e-15);
  // On the axis beyond the end: B = 0; far on the axis line the filament
  // form gives A = mu ln(z2 / z1).
  double beyond[3] = {0, 0, 0.7};
  bar_B(g, beyond, B);
  EXPECT_LT(norm(B), 1e-15);
  double far[3] = {0, 0, 30.0};
  bar_A(g, far, A);
  EXPECT_NEAR(A[2], 1e-6 * std::log(30.5 / 29.5), 1e-18);
  bar_B(g, far, B);
  EXPECT_EQ(norm(B), 0.0);
  // A point on a face, an edge and a corner gives finite values.
  double surface[][3] = {{0.01, 0.0, 0.1}, {0.01, 0.02, 0.1}, {0.01, 0.02, 0.5}, {0.0, 0.0, 0.5}};
  for (auto &pt : surface) {
    bar_A(g, pt, A);
    bar_B(g, pt, B);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(A[i]) && std::isfinite(B[i]));
  }
}

TEST(StraightElement, FilamentAgainstSegmentFormula) {
  fgce_element f{};
  f.current = 40.0;
  double s[3] = {0.2, -0.1, 0.0}, e[3] = {0.2, 0.5, 0.0};
  std::memcpy(f.start_point, s, sizeof s);
  std::memcpy(f.end_point, e, sizeof e);
  // Point at perpendicular distance 0.3 (along z) from the foot y = 0.1.
  double p[3] = {0.2, 0.1, 0.3}, B[3], A[3] = {9, 9, 9};
  f.B_Field(p, B);
  double d = 0.3, z2 = 0.4, z1 = -0.2;
  double expect = 1e-7 * 40.0 / d * (z2 / std::hypot(z2, d) - z1 / std::hypot(z1, d));
  // Current along +y, point along +z from it: B along +x.
  double expected[3] = {expect, 0.0, 0.0};
  EXPECT_LT(rel_diff(B, expected), 1e-13);
  f.A_Field(p, A);
  EXPECT_EQ(A[0], 0.0);
  EXPECT_EQ(A[2], 0.0);
  EXPECT_NEAR(A[1], 1e-7 * 40.0 * std::log((z2 + std::hypot(z2, d)) / (z1 + std::hypot(z1, d))), 1e-18);
  // Close to the middle of the filament A is that of the segment to round-off.
  double close[3] = {0.2, 0.1, 1e-7};
  f.A_Field(close, A);
  // z1 + hypot(z1, d) for z1 < 0 is d^2 / (hypot(z1, d) - z1).
  double Ac = 1e-7 * 40.0 * std::log((z2 + std::hypot(z2, 1e-7)) * (std::hypot(z1, 1e-7) - z1) / 1e-14);
  EXPECT_NEAR(A[1], Ac, 1e-13 * Ac);
  // A point on the filament gets finite values.
  double on[3] = {0.2, 0.1, 0.0};
  f.A_Field(on, A);
  f.B_Field(on, B);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(A[i]) && std::isfinite(B[i]));
  EXPECT_EQ(fgce_element::Name(), std::string("FGCE"));
  // field_GCE_line gives the filament's field as well.
  field_param param{};
  param.want_B = 1;
  double A2[3], B2[3];
  field_GCE_line(&f, p, A2, B2, &param);
  EXPECT_LT(rel_diff(B2, expected), 1e-13);
}

TEST(StraightElement, InverseRIntegral) {
  // Foot point on the edge line between the ends, in the plane: 0.
  double p1[2] = {-1.0, 0.0}, p2[2] = {2.0, 0.0};
  EXPECT_EQ(inverse_r_integral_line(p1, p2, 0.0), 0.0);
  // Square of side 2 seen from height h above its centre against quadrature.
  for (double h : {0.0, 0.3, 2.0}) {
    std::vector<double> x, w;
    composite(-1.0, 1.0, 8, 12, x, w);
    double q = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
      for (size_t j = 0; j < x.size(); ++j)
        q += w[i] * w[j] / std::sqrt(x[i] * x[i] + x[j] * x[j] + h * h);
    double v = inverse_r_integral_rectangle(-1.0, 1.0, -1.0, 1.0, h);
    double tol = h == 0.0 ? 2e-3 : 1e-9;  // 1/R is singular in the plane at h = 0
    EXPECT_NEAR(v, q, tol * q) << h;
  }
  // An off-centre foot point (outside the rectangle).
  std::vector<double> x, y, wx, wy;
  composite(0.5, 1.5, 8, 12, x, wx);
  composite(-0.2, 0.7, 8, 12, y, wy);
  double q = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < y.size(); ++j) q += wx[i] * wy[j] / std::sqrt(x[i] * x[i] + y[j] * y[j] + 0.09);
  EXPECT_NEAR(inverse_r_integral_rectangle(0.5, 1.5, -0.2, 0.7, -0.3), q, 1e-10 * q);
  double same[2] = {1.0, 1.0};
  EXPECT_EXIT(inverse_r_integral_line(same, same, 0.1), testing::ExitedWithCode(1),
              "Edge of element is ZERO");
}

// Counts the lines of a file that equal text.
int count_lines(const char *path, const char *text) {
  FILE *f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  int n = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strcmp(line, text) == 0) ++n;
  std::fclose(f);
  return n;
}

// Evaluates far points of a bar on four threads with the print-out and check
// files open, then ends the process.
[[noreturn]] void evaluate_far_points_and_exit() {
        static char out_name[] = "coil_note_output.tmp", chk_name[] = "coil_note_check.tmp";
        static _FFILE print_out{}, check{};
        print_out.fp = std::fopen(out_name, "w");
        print_out.state = FFILE_WRITING;
        print_out.name = out_name;
        check.fp = std::fopen(chk_name, "w");
        check.state = FFILE_WRITING;
        check.name = chk_name;
        ffile_print_out = &print_out;
        ffile_check = &check;
        double s[3] = {0, 0, -0.5}, e[3] = {0, 0, 0.5}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.01, 0};
        gce_element g = make_bar(s, e, w1, w2, 1.0);
#pragma omp parallel for num_threads(4)
        for (int i = 0; i < 400; ++i) {
          double p[3] = {20.0 + i, 1.0, 0.0}, B[3];
          g.B_Field(p, B);
        }
        std::fclose(print_out.fp);
        std::fclose(check.fp);
        std::exit(0);
      }

TEST(StraightElement, FilamentNoteOnceInPrintOutAndCheck) {
  const char *out = "coil_note_output.tmp", *chk = "coil_note_check.tmp";
  // A fresh process, so that the once-only flag starts clear.
  EXPECT_EXIT(evaluate_far_points_and_exit(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(count_lines(out, "*** GCE is converted by FGCE\n"), 1);
  EXPECT_EQ(count_lines(chk, "*** GCE is converted by FGCE\n"), 1);
  std::remove(out);
  std::remove(chk);
}

}  // namespace
