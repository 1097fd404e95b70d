// Element type records: one record per volume and surface element kind with
// its counts, node coordinates, routines, quadrature slot, face tables and
// file node orders; the registry of the types and the quadratic type choice.
#pragma once

struct GAUSSN;
struct _S_ELEMENT_TYPE;
struct _V_ELEMENT_GEOMETRY;

typedef void (*V_SHAPE_ROUTINE)(double u, double v, double w, double *N);
typedef void (*V_GRADIENT_ROUTINE)(double u, double v, double w, double (*G)[3]);
// E[i] (or the curl R[i]) of edge function i in global components; xj is the
// inverse Jacobian, row a the global gradient of local coordinate a.
typedef void (*V_EDGE_ROUTINE)(double u, double v, double w, const double *xj, double (*E)[3]);
typedef void (*S_SHAPE_ROUTINE)(double u, double v, double *N);
typedef void (*S_GRADIENT_ROUTINE)(double u, double v, double (*G)[2]);
typedef void (*S_EDGE_ROUTINE)(double u, double v, double (*E)[2]);
typedef void (*S_CURL_ROUTINE)(double u, double v, double *R);
typedef void (*S_TO_V_LOCAL_ROUTINE)(int face, double s, double t, double *uvw);
typedef void (*ROTATION_LOCAL_ROUTINE)(int r, double s, double t, double *s_out, double *t_out);
typedef int (*V_ELEMENT_MATRIX_ROUTINE)(_V_ELEMENT_GEOMETRY *element, double *h, double *c,
                                        double *e, double *hi, double *q, int *n_h, int *n_c,
                                        int *n_e, int *n_hi, int *n_q);
typedef int (*OMEGA_REGION_MATRIX_ROUTINE)(_V_ELEMENT_GEOMETRY *element, double *values,
                                           int *n_values);

struct _V_ELEMENT_TYPE {
  int id;
  int no_nodes;
  int no_edges;
  int no_faces;
  GAUSSN **gauss;  // current-rule slot of the shape
  const char *short_name;
  const char *name;
  const double *center;
  const double (*node_local_coordinates)[3];
  V_SHAPE_ROUTINE shape_functions;
  V_SHAPE_ROUTINE geometry_functions;
  V_GRADIENT_ROUTINE gradient_functions;
  V_EDGE_ROUTINE edge_functions;
  V_EDGE_ROUTINE rotation_functions;
  void (*element_current_function)();  // element-current potential; owned by the sources
  const int (*edge_nodes)[2];
  _S_ELEMENT_TYPE **s_element_types;
  const short *const *inward_surface_nodes;
  const short *const *outward_surface_nodes;
  const short *const *inward_surface_edges;
  const short *const *outward_surface_edges;
  const int *VUZAV_nodes;
  V_ELEMENT_MATRIX_ROUTINE element_matrix;
  OMEGA_REGION_MATRIX_ROUTINE Omega_region_matrix;
  S_TO_V_LOCAL_ROUTINE s_to_v_element_local;
  int IDEAS_type;
  int FEMAP_topology;
  int VUZAV_type;
  const int *NASTRAN_nodes;
  const int *FEMAP_nodes;
  const int *CADAS_nodes;
  int order;
  int no_file_nodes;
  int no_elements;
  _V_ELEMENT_TYPE *linear_type;
  _V_ELEMENT_TYPE *quadratic_type;
  const short *mid_nodes;
  int no_long_edge_pairs;
  int (*long_edge_pair)(double *lengths, int j, int *a, int *b);  // thin-element edge-pair test
};

struct _S_ELEMENT_TYPE {
  int id;
  int no_nodes;
  int no_edges;
  GAUSSN **gauss;
  const char *name;
  const double *center;
  const double (*node_local_coordinates)[2];
  S_SHAPE_ROUTINE shape_functions;
  S_GRADIENT_ROUTINE gradient_functions;
  S_EDGE_ROUTINE edge_functions;
  S_CURL_ROUTINE rotation_functions;
  ROTATION_LOCAL_ROUTINE rotation_local;
  const int (*edge_nodes)[2];
  // Periodic pairing of a face with its image (the image walked the other
  // way round): row c, for the image of the face's first vertex at the
  // image face's vertex c, gives for each node (no_nodes entries a row) and
  // each edge (no_edges entries a row) of the face its image's position
  // (from 1) in the image face's lists.
  const int *node_to_node;
  const int *edge_to_edge;
  const int *VUZAV_nodes;
  short no_vertices;
  int IDEAS_type;
  int VUZAV_type;
  int FEMAP_topology;
  const int *FEMAP_nodes;
  const int *CADAS_nodes;
  int no_elements;
  _S_ELEMENT_TYPE *linear_type;
  _S_ELEMENT_TYPE *quadratic_type;
  const short *mid_nodes;
};

extern _V_ELEMENT_TYPE HEXA_N8E12_, HEXA_N20E12_, HEXA_N20E36_, HEXA_N27E54_, PRISM_N6E9_,
    PRISM_N15E9_, TETRA_N4E6_, TETRA_N10E6_, TETRA_N10E18_, TETRA_N10E24_, PYRAMID_N5E8_,
    PYRAMID_N5E8_PH_, PYRAMID_N13E8_, PYRAMID_N13E8_PH_;
extern _S_ELEMENT_TYPE QUAD_N4E4_, QUAD_N8E4_, QUAD_N8E10_, QUAD_N9E12_, TRIANGLE_N3E3_,
    TRIANGLE_N6E3_, TRIANGLE_N6E6_, TRIANGLE_N6E9_;

// The type objects by their names.
extern _V_ELEMENT_TYPE *const HEXA_N8E12, *const HEXA_N20E12, *const HEXA_N20E36,
    *const HEXA_N27E54, *const PRISM_N6E9, *const PRISM_N15E9, *const TETRA_N4E6,
    *const TETRA_N10E6, *const TETRA_N10E18, *const TETRA_N10E24, *const PYRAMID_N5E8,
    *const PYRAMID_N5E8_PH, *const PYRAMID_N13E8, *const PYRAMID_N13E8_PH;
extern _S_ELEMENT_TYPE *const QUAD_N4E4, *const QUAD_N8E4, *const QUAD_N8E10, *const QUAD_N9E12,
    *const TRIANGLE_N3E3, *const TRIANGLE_N6E3, *const TRIANGLE_N6E6, *const TRIANGLE_N6E9;

extern _V_ELEMENT_TYPE *V_ELEMENT_TYPE_SET[20];
extern int NO_OF_V_ELEMENT_TYPES;
extern _S_ELEMENT_TYPE *S_ELEMENT_TYPE_SET[20];
extern int NO_OF_S_ELEMENT_TYPES;

// Types chosen for elements read or generated with mid-side nodes.
extern _V_ELEMENT_TYPE *HEXA_LINEAR, *HEXA_QUAD, *PRISM_QUAD, *TETRA_QUAD, *PYRAMID_QUAD,
    *PYRAMID_QUAD_PH;
extern _S_ELEMENT_TYPE *QUAD_QUAD, *TRIANGLE_QUAD;

// Set up once per run (later calls return at once); needs the rule set of
// create_global_gauss. The node and edge orders come from the run settings.
void set_v_element_types();
void set_s_element_types();
// The same with the orders given (node order, edge order, the second-order
// tetrahedron edge kind); used by set_v_element_types.
void set_v_element_types_of_orders(int node_order, int edge_order, int high_order_edge_type);
void set_s_element_types_of_orders(int node_order, int edge_order);

_V_ELEMENT_TYPE *get_v_element_type_of_id(unsigned id);
_S_ELEMENT_TYPE *get_s_element_type_of_id(unsigned id);
_V_ELEMENT_TYPE *get_v_element_type_of_FEMAP_topology(unsigned code);
_V_ELEMENT_TYPE *get_v_element_type_of_VUZAV_type(unsigned code);
const char *get_v_element_type_short_name(const _V_ELEMENT_TYPE *type);

struct _V_ELEMENT;
