// Planes of the Bn = 0 and Ht = 0 conditions, the on-plane tests of points,
// nodes, edges and surface elements, and small point and vector helpers.
#pragma once

struct _FFILE;
struct _NODE;
struct _EDGE;
struct _S_ELEMENT;

// The plane a x + b y + c z + d = 0.
struct _PLANE {
  double a, b, c;
  double d;
  int option;
};

struct _PLANES {
  int no_planes;
  _PLANE *planes;
};

struct MY_POINT {
  double x, y, z;
};
struct VECTOR {
  double x, y, z;
};

extern _PLANES *Bn0_planes;
extern _PLANES *Ht0_planes;

_PLANES *read_planes(_FFILE *file, const char *header);
_PLANES *add_plane(_PLANES *planes, double a, double b, double c, double d);
_PLANE *create_plane(double *abc, double d);

int point_on_plane(double *xyz, _PLANE *plane);
int node_on_plane(_NODE *node, _PLANE *plane);
int edge_on_plane(_EDGE *edge, _PLANE *plane);
int s_element_on_plane(_S_ELEMENT *element, _PLANE *plane);
int surface_nodes_on_plane(_NODE **nodes, int n, _PLANE *plane);

_PLANE *point_on_planes(double *xyz, _PLANES *planes);
_PLANE *node_on_planes(_NODE *node, _PLANES *planes);
_PLANE *findPlaneWithEdge(_PLANES *planes, _EDGE *edge);
_PLANE *s_element_on_planes(_S_ELEMENT *element, _PLANES *planes);
int surface_nodes_on_planes(_NODE **nodes, int n, _PLANES *planes);

double cylindrical_coordinate(MY_POINT *p, double *rtz);
double vector_norm(VECTOR *v);
double inner_product(VECTOR *a, VECTOR *b);
void sum_points(MY_POINT *out, const MY_POINT *p, double *d);
double getPosition(MY_POINT *p, MY_POINT *q);
void changePosition(MY_POINT *a, MY_POINT *b);
