// The straight and arc initialisers of the composite coils and the mesh data
// (hexahedra and lines) of the conductor elements.
#include "coils/coil_elements.h"

#include <cmath>

#include "core/exit.h"
#include "core/files.h"

int arc_mesh_segments(double span) {
  // The negated comparison also turns away a NaN span, which a plain test for span <= 0 would let
  // through.
  if (!(span > 0.0) || !std::isfinite(span)) return 0;
  double c = M_PI / 6.0;
  int n;
  do {
    // Adding 0.9999 rather than 1 keeps an exact multiple of 15 degrees from gaining a segment: 90
    // degrees gives 6.9999, cut to 6.
    n = static_cast<int>(span / (0.5 * c) + 0.9999);
    // The step becomes the actual segment size, so halving it on the next pass doubles n: 20
    // degrees gives 2, then 4, then 8.
    c = span / n;
  } while (n < 6);
  return n;
}

namespace {

// Point (a, b, w) of an arc's plane in the element axes.
MY_POINT arc_frame_point(double a, double b, double w, double alpha, double beta, const double *centre) {
  // Tilts by beta about the x axis, turns by alpha about the z axis, then shifts to the centre;
  // the order matters.
  const double ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
  const double t = cb * b - sb * w;
  return MY_POINT{ca * a - sa * t + centre[0], sa * a + ca * t + centre[1], sb * b + cb * w + centre[2]};
}

}  // namespace

// The end points must differ, because the axis is divided by their distance. A bar along +x with
// width 2 and height 4 gets width1 = (0, 1, 0) and width2 = (0, 0, 2).
void GENERAL_CURRENT_ELEMENT::Initialize(double i, MY_POINT start, MY_POINT end, double width, double height) {
  current = i;
  start_point[0] = start.x;
  start_point[1] = start.y;
  start_point[2] = start.z;
  end_point[0] = end.x;
  end_point[1] = end.y;
  end_point[2] = end.z;
  double d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
  const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double &c : d) c /= L;
  width1[0] = -d[1] * width * 0.5;
  width1[1] = d[0] * width * 0.5;
  width1[2] = 0.0;
  width2[0] = width2[1] = 0.0;
  width2[2] = height * 0.5;
}

void ARC_ELEMENT::Initialize(double i, MY_POINT const &center, double r, double radial, double axial, double p1,
                             double p2) {
  current = i;
  centre[0] = center.x;
  centre[1] = center.y;
  centre[2] = center.z;
  radius = r;
  radial_width = radial;
  axial_width = axial;
  alpha = beta = 0.0;
  phi1 = p1;
  phi2 = p2;
}

void GENERAL_CURRENT_ELEMENT::GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) {
  // The signs walk round the section, in the same order at both ends, so corner k + 4 lies
  // straight along the bar from corner k.
  static const int signs[8][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const int p0 = *next_point;
  for (int k = 0; k < 8; ++k) {
    const double *base = k < 4 ? start_point : end_point;
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = base[c] + signs[k][0] * width1[c] + signs[k][1] * width2[c];
    points[p0 + k] = MY_POINT{q[0], q[1], q[2]};
    hexa[*next_hexa][k] = p0 + k;
  }
  *next_point += 8;
  *next_hexa += 1;
}

void ARC_ELEMENT::GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) {
  const double span = phi2 - phi1;
  const int n = arc_mesh_segments(span);
  // Both counters stay as they were, so the arc adds nothing to the mesh.
  if (n == 0) return;
  const double rin = radius - 0.5 * radial_width, rout = radius + 0.5 * radial_width, e = 0.5 * axial_width;
  const int p0 = *next_point;
  // Neighbouring segments share a ring of four points, hence n + 1 rings: a 90 degree arc has 6
  // segments and 28 points. A full circle repeats its first ring at the end.
  for (int j = 0; j <= n; ++j) {
    const double t = phi1 + j * span / n, c = std::cos(t), s = std::sin(t);
    points[p0 + 4 * j + 0] = arc_frame_point(rin * c, rin * s, -e, alpha, beta, centre);
    points[p0 + 4 * j + 1] = arc_frame_point(rin * c, rin * s, +e, alpha, beta, centre);
    points[p0 + 4 * j + 2] = arc_frame_point(rout * c, rout * s, +e, alpha, beta, centre);
    points[p0 + 4 * j + 3] = arc_frame_point(rout * c, rout * s, -e, alpha, beta, centre);
  }
  // Indices 0-3 fall on ring j and 4-7 on ring j + 1, the end faces that the centre-line search
  // averages.
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < 8; ++k) hexa[*next_hexa + j][k] = p0 + 4 * j + k;
  *next_point += 4 * (n + 1);
  *next_hexa += n;
}

void BRICK_ELEMENT::GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) {
  const int p0 = *next_point;
  for (int k = 0; k < 8; ++k) {
    // Both faces must list their corners in matching order, or the hexahedron is twisted.
    const double *q = k < 4 ? start_corners[k] : end_corners[k - 4];
    points[p0 + k] = MY_POINT{q[0], q[1], q[2]};
    hexa[*next_hexa][k] = p0 + k;
  }
  *next_point += 8;
  *next_hexa += 1;
}

// Unlike the solid kinds, this overwrites the counters and numbers its points from 0.
void FARC_ELEMENT::GetMeshData(MY_POINT *points, int (*lines)[8], int *point_count, int *row_count) {
  const double span = phi2 - phi1;
  const int n = arc_mesh_segments(span);
  *point_count = n > 0 ? n + 1 : 0;
  *row_count = n;
  if (n == 0) return;
  for (int i = 0; i <= n; ++i) {
    const double t = phi1 + i * span / n;
    points[i] = arc_frame_point(radius * std::cos(t), radius * std::sin(t), 0.0, alpha, beta, centre);
  }
  for (int i = 0; i < n; ++i) {
    lines[i][0] = i;
    lines[i][1] = i + 1;
  }
}

// The counters are left alone; draw() sets 2 points and 1 row itself.
void FGENERAL_CURRENT_ELEMENT::GetMeshData(MY_POINT *points, int (*lines)[8], int *, int *) {
  points[0] = MY_POINT{start_point[0], start_point[1], start_point[2]};
  points[1] = MY_POINT{end_point[0], end_point[1], end_point[2]};
  lines[0][0] = 0;
  lines[0][1] = 1;
}
