/*
 * Measures surface elements, supplies a cylindrical map for volume elements and computes the area
 * of a plane cut through a volume element. The cylindrical position and matrix are reached through
 * two global function pointers, and both fall back to the Cartesian routines under the same axis
 * test, so they describe one map. The cut area starts from the points where the plane meets the
 * element's edges. These are turned parallel to the x-y plane, put in order and summed as
 * triangles around the element centre.
 */
#include "mesh/s_element_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/cyclic.h"

// Scratch that global_position_in_s_element overwrites, so that function must not run on two
// threads at once.
static double s_shape_values[9];

static double cross_norm_of(const double *a, const double *b) {
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  return std::sqrt(x * x + y * y + z * z);
}

// Vector steps of the plane sections, kept in this unit so that it links
// without the core vector helpers (the mesh generator defines its own
// point_distance, which clashes with theirs).
namespace {
// Signed angle from a to b about x (axis 0) or otherwise z. Taking atan2 of cross and dot product
// keeps the sign and needs no unit vectors.
double angle_about(const double *a, const double *b, int axis) {
  const double cross = axis == 0 ? a[1] * b[2] - a[2] * b[1] : a[0] * b[1] - a[1] * b[0];
  return std::atan2(cross, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}
// The components are copied first because v is overwritten while the old values are still needed.
void rotate_about(double *v, double angle, int axis) {
  const double c = std::cos(angle), s = std::sin(angle), x = v[0], y = v[1], z = v[2];
  if (axis == 0) {
    v[1] = y * c - z * s;
    v[2] = y * s + z * c;
  } else {
    v[0] = x * c - y * s;
    v[1] = x * s + y * c;
  }
}
bool within_tolerance(double a, double b) { return std::fabs(a - b) <= distance_for_judgement; }
double triangle_area(const double *a, const double *b, const double *c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return 0.5 * cross_norm_of(u, v);
}
}  // namespace

// The local point is unused because g already holds the gradients there. The length of the cross
// product of the two tangents is the global area per unit of local area.
double s_jacobian(_S_ELEMENT *s, double, double, double (*g)[2]) {
  double t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
  for (int j = 0; j < s->type->no_nodes; j++) {
    const double x[3] = {s->nodes[j]->x, s->nodes[j]->y, s->nodes[j]->z};
    for (int c = 0; c < 3; c++) {
      t1[c] += g[j][0] * x[c];
      t2[c] += g[j][1] * x[c];
    }
  }
  return cross_norm_of(t1, t2);
}

double area_of_surface_element(_S_ELEMENT *s) {
  const _S_ELEMENT_TYPE *t = s->type;
  double area = 0.0;
  // A type without a rule gives area 0, which is still stored in the element.
  const GAUSSN *rule = t->gauss != nullptr ? *t->gauss : nullptr;
  if (rule != nullptr) {
    double g[9][2];
    for (int i = 0; i < rule->no_points; i++) {
      const double u = rule->p[0][i], v = rule->p[1][i];
      t->gradient_functions(u, v, g);
      area += rule->w[i] * s_jacobian(s, u, v, g);
    }
  }
  s->area = area;
  return area;
}

void global_position_in_s_element(_S_ELEMENT *s, double *xyz) {
  const _S_ELEMENT_TYPE *t = s->type;
  t->shape_functions(t->center[0], t->center[1], s_shape_values);
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  for (int j = 0; j < t->no_nodes; j++) {
    xyz[0] += s_shape_values[j] * s->nodes[j]->x;
    xyz[1] += s_shape_values[j] * s->nodes[j]->y;
    xyz[2] += s_shape_values[j] * s->nodes[j]->z;
  }
}

namespace {
// Compares squared radii, hence the squared tolerance. On the axis the angle is undefined and the
// matrix below would divide by a zero radius.
bool touches_axis(const _V_ELEMENT_GEOMETRY *element) {
  const double (*X)[3] = element->xyz;
  for (int j = 0; j < element->type->no_nodes; j++)
    if (X[j][0] * X[j][0] + X[j][1] * X[j][1] < distance_for_judgement2) return true;
  return false;
}

// r^2/2 and the angle of each node, the angles continuous within the
// element: one that straddles the negative x axis would otherwise
// interpolate across the jump from pi to -pi.
void cylindrical_nodes(const _V_ELEMENT_GEOMETRY *element, double *Sj, double *Tj) {
  const double (*X)[3] = element->xyz;
  for (int j = 0; j < element->type->no_nodes; j++) {
    Sj[j] = 0.5 * (X[j][0] * X[j][0] + X[j][1] * X[j][1]);
    Tj[j] = std::atan2(X[j][1], X[j][0]);
    // Angles are unwrapped against node 0. With node 0 at 3.0 and another node at -3.0, the
    // difference -6.0 is below -pi, so the second becomes about 3.28. This needs the element to
    // span less than pi from node 0.
    if (j > 0 && Tj[j] - Tj[0] > std::numbers::pi) Tj[j] -= 2.0 * std::numbers::pi;
    if (j > 0 && Tj[j] - Tj[0] < -std::numbers::pi) Tj[j] += 2.0 * std::numbers::pi;
  }
}
}  // namespace

void cylindrical_metric_position(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w, double xyz[3],
                                 V_ELEMENT_SHAPE_FUNCTION *sf) {
  if (touches_axis(element)) {
    global_position_in_v_element_struct(element, u, v, w, xyz, sf);
    return;
  }
  double Sj[27], Tj[27];
  cylindrical_nodes(element, Sj, Tj);
  const int n = element->type->no_nodes;
  element->type->geometry_functions(u, v, w, sf->shape_functions);
  double theta = 0.0, S = 0.0, z = 0.0;
  for (int j = 0; j < n; j++) {
    theta += sf->shape_functions[j] * Tj[j];
    S += sf->shape_functions[j] * Sj[j];
    z += sf->shape_functions[j] * element->xyz[j][2];
  }
  // S is r^2/2, so the radius comes back as sqrt(2 S). Halfway between nodes at r = 1 and r = 3, S
  // is (0.5 + 4.5) / 2 = 2.5 and R is about 2.24, not 2.
  const double R = std::sqrt(2.0 * S);
  xyz[0] = R * std::cos(theta);
  xyz[1] = R * std::sin(theta);
  xyz[2] = z;
}

void cylindrical_metric_matrix(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                               const double (*g)[3], double J[9]) {
  const _V_ELEMENT_TYPE *type = element->type;
  const int n = type->no_nodes;
  const double (*X)[3] = element->xyz;
  if (touches_axis(element)) {
    metric_matrix_in_Cartecian(element, u, v, w, g, J);
    return;
  }
  double dS[3] = {0, 0, 0}, dT[3] = {0, 0, 0}, dZ[3] = {0, 0, 0};
  double Sj[27], Tj[27];
  cylindrical_nodes(element, Sj, Tj);
  for (int j = 0; j < n; j++) {
    for (int a = 0; a < 3; a++) {
      dS[a] += g[j][a] * Sj[j];
      dT[a] += g[j][a] * Tj[j];
      dZ[a] += g[j][a] * X[j][2];
    }
  }
  // The shape functions in a scratch of this call: the evaluators of the
  // B integration call it from several threads.
  double N[27];
  type->geometry_functions(u, v, w, N);
  double theta = 0.0, S = 0.0;
  for (int j = 0; j < n; j++) {
    theta += N[j] * Tj[j];
    S += N[j] * Sj[j];
  }
  const double R = std::sqrt(2.0 * S), c = std::cos(theta), s = std::sin(theta);
  for (int a = 0; a < 3; a++) {
    // Chain rule for x = R cos(theta) and y = R sin(theta), with dR = dS / R. Rows are x, y, z and
    // columns the local directions. R cancels in the determinant, which equals that of the rows
    // dS, dT and dZ.
    J[a] = dS[a] * c / R - dT[a] * R * s;
    J[3 + a] = dS[a] * s / R + dT[a] * R * c;
    J[6 + a] = dZ[a];
  }
}

void set_cylindrical_metric_matrix() {
  // The two pointers must change together, otherwise positions and Jacobians would belong to
  // different maps. They are global, so the switch affects whatever calls through them afterwards.
  metric_matrix = cylindrical_metric_matrix;
  metric_position = cylindrical_metric_position;
}

static double dotv(const VECTOR *n, double x, double y, double z) { return n->x * x + n->y * y + n->z * z; }

int calcIntersectionPoint(MY_POINT *out, _EDGE *edge, VECTOR *n, double offset) {
  const _NODE *s = edge->start, *e = edge->end;
  // Zero when the edge is parallel to the plane, which includes an edge lying in it. That case
  // returns 0 and leaves out untouched.
  const double denom = dotv(n, s->x - e->x, s->y - e->y, s->z - e->z);
  if (denom == 0.0) return 0;
  const double fs = dotv(n, s->x, s->y, s->z) + offset, fe = dotv(n, e->x, e->y, e->z) + offset;
  // Ends strictly on the same side do not cross. An end exactly on the plane makes the product
  // zero and counts as a crossing.
  if (fs * fe > 0.0) return 0;
  // With normal (0,0,1), offset -1, start at z = 3 and end at z = 0, denom is 3, fe is -1 and b is
  // 1, so the crossing lies at z = 1.
  const double b = -fe;
  out->x = e->x + (s->x - e->x) * b / denom;
  out->y = e->y + (s->y - e->y) * b / denom;
  out->z = e->z + (s->z - e->z) * b / denom;
  return 1;
}

// Rotates the normal onto the z axis: about z so that it lies in the y-z
// plane, then about x; the same rotations applied to the centre and points.
static void rotate_to_xy(int n, MY_POINT *points, double *centre, VECTOR *normal) {
  double nv[3] = {normal->x, normal->y, normal->z};
  const double ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  double a1 = 0.0;
  // A normal along z has no x-y projection and so no angle to measure; the first turn is then left
  // out.
  if (nv[0] * nv[0] + nv[1] * nv[1] > 0.0) {
    double proj[3] = {nv[0], nv[1], 0.0};
    a1 = angle_about(proj, ey, 2);
  }
  rotate_about(nv, a1, 2);
  // Must be measured after the first turn, when the normal lies in the y-z plane. A normal (1,0,0)
  // first becomes (0,1,0) and then (0,0,1).
  const double a2 = angle_about(nv, ez, 0);
  rotate_about(nv, a2, 0);
  normal->x = nv[0];
  normal->y = nv[1];
  normal->z = nv[2];
  // Both turns are about the origin, so points of a plane normal to the vector end at one common
  // z, which need not be 0.
  rotate_about(centre, a1, 2);
  rotate_about(centre, a2, 0);
  for (int i = 0; i < n; i++) {
    double p[3] = {points[i].x, points[i].y, points[i].z};
    rotate_about(p, a1, 2);
    rotate_about(p, a2, 0);
    points[i].x = p[0];
    points[i].y = p[1];
    points[i].z = p[2];
  }
}

void setPointsOnXYplane(int n, MY_POINT *points, double *centre, VECTOR *normal) {
  // The rotation also changes the normal it is given, so a copy protects the caller's. The points
  // and the centre are changed in place.
  VECTOR copy = *normal;
  rotate_to_xy(n, points, centre, &copy);
}

void renumberingSurfacePoints(int n, MY_POINT *points, double *centre, VECTOR *normal) {
  if (n < 1) return;
  VECTOR copy = *normal;
  rotate_to_xy(n, points, centre, &copy);
  int first = 0;
  for (int i = 1; i < n; i++) {
    // Picks the lowest point. Heights within the tolerance count as equal, and then the smaller x
    // decides, so rounding does not choose the start.
    if (within_tolerance(points[i].y, points[first].y)) {
      if (points[i].x < points[first].x) first = i;
    } else if (points[i].y < points[first].y) {
      first = i;
    }
  }
  std::swap(points[0], points[first]);
  MY_POINT origin = points[0];
  // Sorting begins behind the first point, which stays as the fixed reference. getPosition takes
  // non-const pointers, hence the copies.
  std::sort(points + 1, points + n, [&](const MY_POINT &a, const MY_POINT &b) {
    MY_POINT pa = a, pb = b;
    return getPosition(&origin, &pa) < getPosition(&origin, &pb);
  });
}

double calcIntersectionArea(_V_ELEMENT *element, VECTOR *normal) {
  // The normal may have any length except zero, since it is divided by that length here.
  VECTOR n = *normal;
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  n.x /= len;
  n.y /= len;
  n.z /= len;
  double centre[3] = {element->centre[0], element->centre[1], element->centre[2]};
  MY_POINT points[64];
  int count = 0;
  const _V_ELEMENT_TYPE *t = element->type;
  for (int k = 0; k < t->no_edges && count < 64; k++) {
    const _NODE *s = element->nodes[t->edge_nodes[k][0] - 1], *e = element->nodes[t->edge_nodes[k][1] - 1];
    const double denom = dotv(&n, s->x - e->x, s->y - e->y, s->z - e->z);
    if (denom == 0.0) continue;
    // B and D are the heights of the centre above the two ends along the normal, so the cutting
    // plane passes through the element centre. Opposite signs, or a zero, mean that the edge meets
    // it.
    const double B = dotv(&n, centre[0] - s->x, centre[1] - s->y, centre[2] - s->z);
    const double D = dotv(&n, centre[0] - e->x, centre[1] - e->y, centre[2] - e->z);
    if (B * D > 0.0) continue;
    MY_POINT p{e->x + (s->x - e->x) * D / denom, e->y + (s->y - e->y) * D / denom, e->z + (s->z - e->z) * D / denom};
    bool seen = false;
    // A plane through a node meets several edges at the same point. Keeping one copy lets the
    // count below mean distinct corners.
    for (int i = 0; i < count && !seen; i++)
      seen = within_tolerance(points[i].x, p.x) && within_tolerance(points[i].y, p.y) &&
             within_tolerance(points[i].z, p.z);
    if (!seen) points[count++] = p;
  }
  if (count < 3) return 0.0;
  renumberingSurfacePoints(count, points, centre, &n);
  double area = 0.0;
  // Fan of triangles around the centre; the modulo closes it, so with 4 points the last triangle
  // uses points 3 and 0. Triangle areas carry no sign, so the sum is the section area when the
  // centre lies inside the outline.
  for (int i = 0; i < count; i++) {
    const MY_POINT &a = points[i], &b = points[(i + 1) % count];
    const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    area += triangle_area(centre, pa, pb);
  }
  return area;
}
