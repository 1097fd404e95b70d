/*
 * Decides whether points, nodes and edges coincide within distance_for_judgement, either directly
 * or after the second one is moved by the first entry of cyclics. The point and node tests go
 * through points_coincide. The edge test goes through pair_coincides, which also reports whether
 * the moved copy was needed. Both get that copy from periodic_image. Two separate predicates
 * follow: a segment crossing in x-y and the orientation sign of four points.
 */
#include "mesh/point_coincidence.h"

#include <cmath>

#include "core/vector.h"
#include "mesh/cyclic.h"
#include "input/motions.h"

int nearly_equal_double(double a, double b) { return std::fabs(a - b) <= distance_for_judgement ? 1 : 0; }

static double distance(const double *p, const double *q) {
  double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return vector_length(d);
}

// The periodic image of q under the first condition. Result: 1 image made,
// 0 no image (a rotation without a rotating motion, a kind without an image
// here, or no condition at all).
static int periodic_image(const double *q, double *image) {
  if (cyclics.number < 1 || cyclics.cyclic == nullptr) return 0;
  const _CYCLIC &r = cyclics.cyclic[0];
  const _MOTION *motion = (no_motions > 0) ? motions : nullptr;
  image[0] = q[0];
  image[1] = q[1];
  image[2] = q[2];
  if (r.kind == 1) {
    // Without a motion the shift runs along x. With one, the first of x_time, y_time and z_time
    // that is set picks the axis, and the other two shift components are ignored.
    int axis = 0;
    if (motion) {
      if (motion->x_time)
        axis = 0;
      else if (motion->y_time)
        axis = 1;
      else if (motion->z_time)
        axis = 2;
    }
    const double shift[3] = {r.DX, r.DY, r.DZ};
    image[axis] -= shift[axis];
    return 1;
  }
  if (r.kind == 2) {
    if (motion == nullptr || motion->phi_time == nullptr) return 0;
    // Turns q by -angle (radians) about z: with a quarter turn, (1, 0) goes to (0, -1). The z
    // copied above stays.
    double c = std::cos(-r.angle), s = std::sin(-r.angle);
    image[0] = q[0] * c - q[1] * s;
    image[1] = q[0] * s + q[1] * c;
    return 1;
  }
  return 0;
}

static int points_coincide(const double *p, const double *q) {
  double t = distance_for_judgement;
  if (distance(p, q) <= t) return 1;
  double image[3];
  if (!periodic_image(q, image)) return 0;
  return distance(p, image) < t ? 1 : 0;
}

// x, y and z are read as an array of three doubles, so they must stay adjacent and in this order.
int nearly_equal_MY_POINTS(const MY_POINT *p, const MY_POINT *q) { return points_coincide(&p->x, &q->x); }

int nearly_equal_NODE(const _NODE *p, const _NODE *q) { return points_coincide(&p->x, &q->x); }

// A pair of end points: 1 when they coincide, with *image set when the
// periodic image of b was needed; 0 when they do not.
static int pair_coincides(const _NODE *a, const _NODE *b, int *image_used) {
  double t = distance_for_judgement;
  double d = distance(&a->x, &b->x);
  *image_used = 0;
  if (d <= t) return d < t ? 1 : 0;
  double image[3];
  if (!periodic_image(&b->x, image)) return 0;
  *image_used = 1;
  return distance(&a->x, image) < t ? 1 : 0;
}

int nearly_equal_EDGE(const _EDGE *a, const _EDGE *b) {
  int image1, image2;
  // Like ends are tried before swapped ends. One end that needed the image is enough to flip the
  // sign.
  if (pair_coincides(a->start, b->start, &image1) && pair_coincides(a->end, b->end, &image2))
    return (image1 || image2) ? -1 : 1;
  if (pair_coincides(a->start, b->end, &image1) && pair_coincides(a->end, b->start, &image2))
    return (image1 || image2) ? 1 : -1;
  return 0;
}

static void snap(double *c, double to) {
  if ((*c - to) * (*c - to) < 4.9e-15) *c = to;
}

int cross_lineVSline2D(MY_POINT *p1, MY_POINT *p2, const MY_POINT *p3, const MY_POINT *p4, MY_POINT *out, double) {
  // Makes nearly equal coordinates exactly equal, so their differences below vanish instead of
  // leaving rounding noise.
  snap(&p1->x, p3->x);
  snap(&p2->x, p3->x);
  snap(&p1->x, p4->x);
  snap(&p2->x, p4->x);
  snap(&p1->y, p3->y);
  snap(&p2->y, p3->y);
  snap(&p1->y, p4->y);
  snap(&p2->y, p4->y);
  const double low = -4.9e-15, high = 1.0000000000000049;
  double D = (p4->y - p3->y) * (p2->x - p1->x) - (p4->x - p3->x) * (p2->y - p1->y);
  double s = ((p4->y - p3->y) * (p4->x - p1->x) - (p4->x - p3->x) * (p4->y - p1->y)) / D;
  // Written so that a NaN (parallel segments) fails the test.
  if (!(s >= low && s <= high)) return 0;
  // s runs from p1 to p2, but u runs from p4 to p3. For (0,0)-(2,2) against (0,2)-(2,0), D is -8
  // and s and u are both 0.5, giving (1,1).
  double u = ((p4->y - p1->y) * (p2->x - p1->x) - (p4->x - p1->x) * (p2->y - p1->y)) / D;
  if (!(u >= low && u <= high)) return 0;
  out->x = p1->x + s * (p2->x - p1->x);
  out->y = p1->y + s * (p2->y - p1->y);
  out->z = p1->z + s * (p2->z - p1->z);
  return 1;
}

int determineGeometricPredicates(const MY_POINT *p1, const MY_POINT *p2, const MY_POINT *p3, const MY_POINT *p4) {
  double a[3] = {p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
  double b[3] = {p3->x - p1->x, p3->y - p1->y, p3->z - p1->z};
  double c[3] = {p4->x - p1->x, p4->y - p1->y, p4->z - p1->z};
  double bc[3];
  vector_product(b, c, bc);
  // Compared with exact zero, without a tolerance.
  double det = scalar_product(a, bc);
  return det > 0 ? 1 : (det < 0 ? -1 : 0);
}
