// The mesh model: mesh models chained stator first, their nodes, edges,
// volume and surface elements, and the current-model globals through which
// the per-model passes see one model (or, after the binary mesh file has been
// read back, all models) at a time.
#pragma once
#include <cstdint>

#include "mesh/planes.h"

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;
struct _POTENTIAL;
struct _MAT_PROPERTY;
struct _SMAT_PROPERTY;
struct _MOTION;
struct _GAP_ELEMENT;
struct _CYCLIC;
struct _NODE;
struct _EDGE;

// One entry of a node's periodic-partner list: the partner and a code byte
// (bits 0-1 the index of the periodic condition, bit 2 the direction: 1 when
// the partner is the image of this node under the condition).
struct _NODE_CYCLIC {
  _NODE *node;
  unsigned char code;
};
struct _NODE_CYCLICS {
  _NODE_CYCLIC *entries;
  int no_entries;
};

// One entry of an edge's periodic-partner list (bits 0-1: condition index).
struct _EDGE_CYCLIC {
  _EDGE *edge;
  unsigned char code;
};
struct _EDGE_CYCLICS {
  _EDGE_CYCLIC *entries;
  unsigned char count;  // low two bits: number of entries (at most three)
};

// Bits of the node state word.
enum {
  NODE_STATE_FAR_BOUNDARY = 1u << 0,
  NODE_STATE_INTERFACE_SHIFT = 1,  // two bits
  NODE_STATE_TOTAL_REGION = 1u << 5,
  NODE_STATE_GAP = 1u << 6,
  NODE_STATE_GAP_DUPLICATE = 1u << 7,
  NODE_STATE_CARRIED = 1u << 8,
  NODE_STATE_SURFACE_CURRENT = 1u << 9,
  NODE_STATE_TEMPERATURE = 1u << 10,
  NODE_STATE_THERMAL_SOURCE = 1u << 11,
  NODE_STATE_DEFORMED = 1u << 12,
  NODE_STATE_REGULAR_MESH = 1u << 13,
  NODE_STATE_MESH_NO_SHIFT = 14,  // three bits
};
// Bits of the node flags byte.
enum { NODE_FLAG_DIELECTRIC = 1u << 0, NODE_FLAG_CONDUCTOR = 1u << 1 };

struct _NODE {
  double x, y, z;  // position (m)
  int number;
  _POTENTIAL *potential;
  _NODE_CYCLICS *cyclic;
  uint8_t flags;
  int Bn0;
  int Ht0;
  uint32_t state;
  int sliding_face;
  int nonconformal_face;
  uint8_t surface_flags;
  double *temperature;
};

// Bits of the edge flags byte.
enum {
  EDGE_FLAG_CONDUCTOR = 1u << 0,
  EDGE_FLAG_BN0 = 1u << 1,
  EDGE_FLAG_FAR_BOUNDARY = 1u << 2,
  EDGE_FLAG_INTERFACE_SHIFT = 3,  // two bits
  EDGE_FLAG_TOTAL = 1u << 5,
  EDGE_FLAG_TREE = 1u << 6,
  EDGE_FLAG_EXCLUDED = 1u << 7,
};

struct _EDGE {
  int number;
  _NODE *start, *end;
  _POTENTIAL *potential;
  _EDGE *next;
  _EDGE_CYCLICS *cyclic;
  uint8_t flags;
  uint8_t nonconformal;
  int sliding_face;
  int nonconformal_face;
  uint8_t order_flags;
};

// Bits of the volume-element flags byte.
enum {
  V_ELEMENT_FLAG_SLIDING = 1u << 0,
  V_ELEMENT_FLAG_MESH_NO_SHIFT = 1,  // three bits
  V_ELEMENT_FLAG_REGION_SHIFT = 4,   // two bits
  V_ELEMENT_FLAG_SOURCE_SHIFT = 6,   // two bits
};

// The material id read from the mesh file and the material record it
// resolves to are kept in separate fields.
struct _V_ELEMENT {
  int number;
  _V_ELEMENT_TYPE *type;
  _NODE **nodes;
  _EDGE **edges;
  uint32_t edge_directions[2];
  int material_id;
  _MAT_PROPERTY *material;
  double *centre;
  double *temperature;
  double volume;
  uint8_t flags;
};

typedef int S_ELEMENT_PROPERTY_TYPE;
enum {
  S_ELEMENT_PLAIN = 0,
  S_ELEMENT_IMPEDANCE = 2,
  S_ELEMENT_GAP = 4,
  S_ELEMENT_THIN_CONDUCTOR = 5,
};

// The surface id (input surface elements: the material-id column of the
// mesh file; boundary surface elements: the interface code) and the surface
// material it resolves to are kept in separate fields.
struct _S_ELEMENT {
  int number;
  S_ELEMENT_PROPERTY_TYPE property_type;
  int property_id;
  _SMAT_PROPERTY *property;
  _S_ELEMENT_TYPE *type;
  _NODE **nodes;
  _EDGE **edges;
  uint32_t edge_directions;
  double *centre;
  double area;
  _S_ELEMENT *next;
};

struct _MESHED_MODEL {
  _MESHED_MODEL *next;
  char *name;
  int no_nodes;
  int min_node_no;
  int max_node_no;
  int no_edges;
  int no_v_elements;
  int no_input_s_elements;
  int min_element_no;
  int max_element_no;
  int no_s_elements;
  _NODE *nodes;
  _EDGE *edges;
  _V_ELEMENT *v_elements;
  _S_ELEMENT *input_s_elements;
  _S_ELEMENT *s_elements;
  int no_impedance_elements;
  int no_thin_conductor_elements;
  int no_gap_elements;
  _GAP_ELEMENT *gap_elements;
  int no_coincident_nodes;
  _NODE **coincident_nodes;
  _NODE *new_gap_nodes;
  void *node_pointers;
  void *edge_pointers;
  void *potential_pointer;
  void *variable_pointer;
  double *v_element_centers;
  void *p_cyclics;  // partner-list records read from the mesh file
  void *p_cyclic;   // partner entries read from the mesh file
  int node_no_offset;
  int element_no_offset;
  unsigned char mesh_no : 3;
  _MOTION *motion;
  void *gap_node_list;  // the three handles of gap processing
  void *gap_pool;
  void *gap_pool2;
};

// Largest number of models: the mesh number of a model has three bits.
constexpr int MAX_NUMBER_OF_MESHES = 8;

// Model chain and current-model globals.
extern _MESHED_MODEL *global_model;
extern _MESHED_MODEL *stator_model;
extern _MESHED_MODEL *rotor_model;
extern _NODE *nodes;
extern _EDGE *edges;
extern _V_ELEMENT *v_elements;
extern _S_ELEMENT *s_elements;
extern _S_ELEMENT *input_s_elements;
extern _GAP_ELEMENT *gap_elements;
extern int no_nodes, no_edges, no_v_elements, no_s_elements, no_input_s_elements;
extern int no_gap_elements, no_impedance_elements, no_thin_conductor_elements;
extern _NODE **coincident_nodes;
extern int no_coincident_nodes;

// A line through two points.
struct LINE {
  MY_POINT p1, p2;
};

_MESHED_MODEL *set_meshed_model();
void meshed_model_free(_MESHED_MODEL *model);
void get_global_mesh(_MESHED_MODEL *model);
_MOTION *get_motion_of_node(_NODE *node);
_MOTION *get_motion_of_element(_V_ELEMENT *element);
_MOTION *get_stator_motion_of_node(_NODE *node);
int node_on_axis(_NODE *node);
int node_on_line(_NODE *node, LINE *line, int mode);
void add_cyclic_node(_NODE *node, _NODE *partner, _CYCLIC *condition, int direction, int append);
// The same with the condition index given directly (0..3).
void add_cyclic_node_index(_NODE *node, _NODE *partner, int condition_index, int direction, int append);
_NODE *get_cyclic_node(_NODE *node, int condition_index, int direction);
void set_cyclic_node(_NODE *node, _NODE *partner, int unused);
void set_s_region(_MESHED_MODEL *model);
void renumber_rotor_mesh(_MESHED_MODEL *previous, _MESHED_MODEL *rotor);
void replaceVelementNode(_V_ELEMENT *element, _NODE *old_node, _NODE *new_node);

// The record after r in a model's list of edges or surface elements. While
// the topology builds a list it is a chain through `next` (the newest record
// first); read back from "mesh_data" it is an array without links in the same
// order. Walking a list by this, never by index alone, reads both forms.
template <class T>
inline T *next_record(T *r) {
  return r->next != nullptr ? r->next : r + 1;
}

// Mesh numbers kept in the flag words.
inline int mesh_no_of_node(const _NODE *node) { return static_cast<int>((node->state >> NODE_STATE_MESH_NO_SHIFT) & 7u); }
inline int mesh_no_of_element(const _V_ELEMENT *element) {
  return (element->flags >> V_ELEMENT_FLAG_MESH_NO_SHIFT) & 7;
}
