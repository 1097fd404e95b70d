/*
 * Keeps sets of planes in the form a x + b y + c z + d = 0 and answers whether points, nodes,
 * edges or surface elements lie on them. The larger tests reduce to on_plane, which takes the left
 * side as a signed distance and compares its square with distance_for_judgement2; this holds only
 * for a unit normal, which read_planes produces and the other constructors expect from their
 * caller. The set queries return the first match in list order and treat a null set as empty.
 * Small point and vector helpers follow.
 */
#include "mesh/planes.h"

#include <cmath>
#include <string>

#include "core/allocate.h"
#include "core/kav_io.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

_PLANES *Bn0_planes = nullptr;
_PLANES *Ht0_planes = nullptr;

// Returns a set even when the count is 0; it is then empty, not null. The caller owns the result.
_PLANES *read_planes(_FFILE *file, const char *header) {
  int n = 0;
  // The count is named as the header names it ("NO_BN0_PLANES").
  std::string name;
  for (const char *c = header; *c; ++c)
    if (*c != '*' && *c != ' ' && *c != '\n') name += *c;
  KavIO::readInputFile(
      file, header, "%d", [&] { return n >= 0 && KavIO::countFits(file, name.c_str(), n); }, &n);
  _PLANES *planes = static_cast<_PLANES *>(CALLOC(1, sizeof(_PLANES), "planes"));
  if (n == 0) return planes;
  planes->planes = static_cast<_PLANE *>(CALLOC(n, sizeof(_PLANE), "planes->planes"));
  for (int i = 0; i < n; i++) {
    double cx = 0.0, cy = 0.0, cz = 0.0, cm = 0.0;
    int option = 0;
    const char *card_header =
        i == 0 ? "*     CX        *       CY        *      CZ       *      C(m)   * OPTION *\n" : "";
    // A plane needs a normal: (0, 0, 0) is refused rather than divided by.
    KavIO::readInputFile(file, card_header, "%lf %lf %lf %lf %d",
                         [&] { return cx * cx + cy * cy + cz * cz > 0.0; }, &cx, &cy, &cz, &cm, &option);
    double l = std::sqrt(cx * cx + cy * cy + cz * cz);
    _PLANE *p = &planes->planes[i];
    // The input describes cx x + cy y + cz z = cm, so the constant changes sign as well as scale.
    // For 3 4 0 10 the length is 5 and the plane becomes 0.6, 0.8, 0 with d = -2; the point (2, 1,
    // 0) gives 1.2 + 0.8 - 2 = 0.
    p->a = cx / l;
    p->b = cy / l;
    p->c = cz / l;
    p->d = -cm / l;
    p->option = option;
  }
  planes->no_planes = n;
  return planes;
}

// Creates the set when given null, so the caller must keep the returned pointer. The coefficients
// are stored as they come: the normal must have length 1 and d the sign of the stored form.
_PLANES *add_plane(_PLANES *planes, double a, double b, double c, double d) {
  if (planes == nullptr) planes = static_cast<_PLANES *>(CALLOC(1, sizeof(_PLANES), "planes"));
  int n = planes->no_planes + 1;
  // Growing the array may move it, so _PLANE pointers obtained earlier from the queries on this
  // set must not be used afterwards.
  planes->planes = static_cast<_PLANE *>(REALLOC(planes->planes, sizeof(_PLANE) * n, "planes->planes"));
  _PLANE *p = &planes->planes[n - 1];
  p->a = a;
  p->b = b;
  p->c = c;
  p->d = d;
  p->option = 0;
  planes->no_planes = n;
  return planes;
}

// A single plane outside any set, owned by the caller; abc must be a unit normal here too.
_PLANE *create_plane(double *abc, double d) {
  _PLANE *p = static_cast<_PLANE *>(CALLOC(1, sizeof(_PLANE), "planes"));
  p->a = abc[0];
  p->b = abc[1];
  p->c = abc[2];
  p->d = d;
  p->option = 0;
  return p;
}

static inline int on_plane(double x, double y, double z, const _PLANE *plane) {
  double s = plane->a * x + plane->b * y + plane->c * z + plane->d;
  // Squaring drops the side of the plane: with a tolerance of 0.001, points at distance 0.0005 on
  // either side both pass, as 2.5e-7 is below 1e-6.
  return s * s < distance_for_judgement2 ? 1 : 0;
}

int point_on_plane(double *xyz, _PLANE *plane) { return on_plane(xyz[0], xyz[1], xyz[2], plane); }

int node_on_plane(_NODE *node, _PLANE *plane) { return on_plane(node->x, node->y, node->z, plane); }

// Tests the two end nodes only, which is enough for a straight edge.
int edge_on_plane(_EDGE *edge, _PLANE *plane) {
  return node_on_plane(edge->start, plane) && node_on_plane(edge->end, plane);
}

// An empty list counts as lying on the plane.
int surface_nodes_on_plane(_NODE **list, int n, _PLANE *plane) {
  for (int i = 0; i < n; i++)
    if (!node_on_plane(list[i], plane)) return 0;
  return 1;
}

int s_element_on_plane(_S_ELEMENT *element, _PLANE *plane) {
  int n = s_element_type_no_nodes(element->type);
  // Elements with more than four nodes are judged by their first four.
  if (n > 4) n = 4;
  return surface_nodes_on_plane(element->nodes, n, plane);
}

// The result points into the set's own array and must not be freed. Where planes meet, the one
// listed first is returned.
_PLANE *point_on_planes(double *xyz, _PLANES *planes) {
  if (planes == nullptr) return nullptr;
  for (int i = 0; i < planes->no_planes; i++)
    if (point_on_plane(xyz, &planes->planes[i])) return &planes->planes[i];
  return nullptr;
}

_PLANE *node_on_planes(_NODE *node, _PLANES *planes) {
  if (planes == nullptr) return nullptr;
  for (int i = 0; i < planes->no_planes; i++)
    if (node_on_plane(node, &planes->planes[i])) return &planes->planes[i];
  return nullptr;
}

_PLANE *findPlaneWithEdge(_PLANES *planes, _EDGE *edge) {
  if (planes == nullptr) return nullptr;
  for (int i = 0; i < planes->no_planes; i++)
    if (edge_on_plane(edge, &planes->planes[i])) return &planes->planes[i];
  return nullptr;
}

_PLANE *s_element_on_planes(_S_ELEMENT *element, _PLANES *planes) {
  if (planes == nullptr) return nullptr;
  for (int i = 0; i < planes->no_planes; i++)
    if (s_element_on_plane(element, &planes->planes[i])) return &planes->planes[i];
  return nullptr;
}

// All nodes must lie on the same plane; a face whose nodes are spread over two planes gives 0. A
// match gives 2 if the plane's option is set and 1 otherwise, so planes from add_plane give 1.
int surface_nodes_on_planes(_NODE **list, int n, _PLANES *planes) {
  if (planes == nullptr) return 0;
  for (int i = 0; i < planes->no_planes; i++)
    if (surface_nodes_on_plane(list, n, &planes->planes[i])) return planes->planes[i].option != 0 ? 2 : 1;
  return 0;
}

// The angle is in radians between -pi and pi, and is returned as well as stored: (0, 2, 5) gives r
// = 2, angle pi/2, z = 5.
double cylindrical_coordinate(MY_POINT *p, double *rtz) {
  rtz[0] = std::sqrt(p->x * p->x + p->y * p->y);
  rtz[1] = std::atan2(p->y, p->x);
  rtz[2] = p->z;
  return rtz[1];
}

double vector_norm(VECTOR *v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

double inner_product(VECTOR *a, VECTOR *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Each component is read before it is written, so out may be p itself for a shift in place.
void sum_points(MY_POINT *out, const MY_POINT *p, double *d) {
  out->x = p->x + d[0];
  out->y = p->y + d[1];
  out->z = p->z + d[2];
}

double getPosition(MY_POINT *p, MY_POINT *q) {
  double dx = q->x - p->x, dy = q->y - p->y;
  double t = std::fabs(dy) / (std::fabs(dx) + std::fabs(dy));
  if (dx >= 0.0) return t;
  if (dy >= 0.0) return 2.0 - t;
  return t;
}

// Exchanges the contents, not the pointers, so anything else that refers to these points sees the
// exchange.
void changePosition(MY_POINT *a, MY_POINT *b) {
  MY_POINT t = *a;
  *a = *b;
  *b = t;
}
