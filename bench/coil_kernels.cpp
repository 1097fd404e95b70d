// Kernel evaluations per second of each coil element kind (B and A at points
// near and far from the element).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "coils/coil_kernels.h"

namespace {

// Coordinates lie flat as x, y, z triples, so point i starts at xyz[3 * i] and the size is three
// times the point count.
struct point_set {
  std::vector<double> xyz;
};

// n points spread over a box of half size h around the origin.
point_set make_points(int n, double h) {
  point_set s;
  // The seed is fixed, so every call draws the same sequence: the near and far sets in main are
  // one pattern at two scales, 0.25 and 50.
  unsigned state = 12345u;
  auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 of 32 bits leaves 24, and dividing by 2^24 gives a value from 0 up to but
    // not including 1.
    return (state >> 8) * (1.0 / 16777216.0);
  };
  // Maps the draw to the range from -h to h: with h = 0.25 a draw of 0.75 gives 0.25 * (1.5 - 1) =
  // 0.125.
  for (int i = 0; i < 3 * n; ++i) s.xyz.push_back(h * (2.0 * next() - 1.0));
  return s;
}

// Collects every kernel result, and main's return value depends on it, so the compiler cannot drop
// the evaluations as unused.
double sink = 0.0;

void run(const char *name, const point_set &pts, const std::function<void(double *, double *)> &f) {
  int n = static_cast<int>(pts.xyz.size() / 3);
  double out[3];
  // The kernels take a non-const pointer, so they work on a copy and the caller's set stays as it
  // was.
  std::vector<double> p(pts.xyz);
  auto t0 = std::chrono::steady_clock::now();
  int evaluations = 0;
  double elapsed = 0.0;
  // Whole passes over the points repeat until 0.3 s have gone by. The clock is read once per pass,
  // which keeps its cost out of the rate, and at least one pass runs.
  do {
    for (int i = 0; i < n; ++i) {
      f(&p[3 * i], out);
      sink += out[0] + out[1] + out[2];
    }
    evaluations += n;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (elapsed < 0.3);
  std::printf("%-28s %12.0f evaluations/s\n", name, evaluations / elapsed);
}

}  // namespace

int main() {
  point_set near = make_points(2000, 0.25), far = make_points(2000, 50.0);
  gce_element gce{};
  gce.current = 100.0;
  double s[3] = {0, 0, -0.2}, e[3] = {0.05, 0.02, 0.2}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.02, 0};
  for (int i = 0; i < 3; ++i) {
    gce.start_point[i] = s[i];
    gce.end_point[i] = e[i];
    gce.width1[i] = w1[i];
    gce.width2[i] = w2[i];
  }
  // Called once the end points, widths and current are in place, and before the first field
  // evaluation.
  gce.SetGCE();
  fgce_element fgce{100.0, {0, 0, -0.2}, {0.05, 0.02, 0.2}};
  arc_element arc{};
  arc.current = 100.0;
  arc.radius = 0.1;
  arc.radial_width = 0.02;
  arc.axial_width = 0.03;
  arc.phi1 = -0.5;
  arc.phi2 = 2.0;
  farc_element farc{100.0, {0, 0, 0}, 0.1, 0.0, 0.0, -0.5, 2.0};
  // The last two values are the cross-section: 0.02 by 0.03 for loop, zero for ring, which is
  // timed below as the filament.
  loop_element loop{100.0, 0.1, 0.0, 0.02, 0.03}, ring{100.0, 0.1, 0.0, 0.0, 0.0};
  uniform_field unif{{0.1, 0.2, 0.3}, 0};
  dipole_field dipo{1.5};
  infinite_line line{100.0, {0, 0, 0}, {0, 0, 1}, 0};
  LINE_APP_LIMIT = 100.0;  // far points use the filament forms

  for (int method = 0; method <= 1; ++method) {
    // A global switch rather than an argument, so it must be set before the runs it is meant for.
    integral_method = method;
    std::printf("%s\n", method ? "integral method" : "closed-form kernels");
    run("GCE B near", near, [&](double *p, double *r) { gce.B_Field(p, r); });
    run("GCE A near", near, [&](double *p, double *r) { gce.A_Field(p, r); });
    run("GCE B far", far, [&](double *p, double *r) { gce.B_Field(p, r); });
    run("ARC B near", near, [&](double *p, double *r) { arc.B_Field(p, r); });
    run("ARC A near", near, [&](double *p, double *r) { arc.A_Field(p, r); });
    run("ARC B far", far, [&](double *p, double *r) { arc.B_Field(p, r); });
    run("LOOP B near", near, [&](double *p, double *r) { loop.B_Field(p, r); });
    run("LOOP A near", near, [&](double *p, double *r) { loop.A_Field(p, r); });
    run("LOOP B far", far, [&](double *p, double *r) { loop.B_Field(p, r); });
  }
  // The loop above ends with the switch at 1, so it is put back before the remaining kinds are
  // timed.
  integral_method = 0;
  std::printf("filaments and analytic fields\n");
  run("FGCE B", near, [&](double *p, double *r) { fgce.B_Field(p, r); });
  run("FARC B", near, [&](double *p, double *r) { farc.B_Field(p, r); });
  run("LOOP filament B", near, [&](double *p, double *r) { ring.B_Field(p, r); });
  run("LOOP filament A", near, [&](double *p, double *r) { ring.A_Field(p, r); });
  run("UNIF A", near, [&](double *p, double *r) { unif.A_Field(p, r); });
  run("DIPO B", near, [&](double *p, double *r) { dipo.B_Field(p, r); });
  run("LINE B", near, [&](double *p, double *r) { line.B_Field(p, r); });
  return sink == 12345.0 ? 1 : 0;
}
