/*
 * Translates native type codes into the shared element type records and reads single fields of
 * those records for callers that see only a forward declaration. The lookups return pointers to
 * global records, which callers must not free, and null for an unknown code. Most field readers
 * expect a valid type, so the lookup result has to be checked first.
 */
#include "mesh/element_type_access.h"

#include "elements/element_types.h"

_V_ELEMENT_TYPE *v_element_type_of_native_code(int code) {
  switch (code) {
    case 304: return TETRA_N4E6;
    case 305: return PYRAMID_N5E8;
    case 306: return PRISM_N6E9;
    case 308: return HEXA_N8E12;
    // The quadratic names are variables of the run, so the same code can give a different record
    // under another choice of types.
    case 310: return TETRA_QUAD;
    case 313: return PYRAMID_QUAD;
    case 315: return PRISM_QUAD;
    case 320: return HEXA_QUAD;
    default: return nullptr;
  }
}

_V_ELEMENT_TYPE *pyramid_type_of_native_code(int code) {
  if (code == 306 || code == 308) return PYRAMID_N5E8_PH;
  if (code == 315) return PYRAMID_QUAD_PH;
  return nullptr;
}

_S_ELEMENT_TYPE *s_element_type_of_native_code(int code) {
  switch (code) {
    case 203: return TRIANGLE_N3E3;
    case 204: return QUAD_N4E4;
    case 206: return TRIANGLE_QUAD;
    case 208: return QUAD_QUAD;
    default: return nullptr;
  }
}

int v_element_type_no_nodes(const _V_ELEMENT_TYPE *type) { return type->no_nodes; }
int v_element_type_no_edges(const _V_ELEMENT_TYPE *type) { return type->no_edges; }
int v_element_type_no_faces(const _V_ELEMENT_TYPE *type) { return type->no_faces; }
int v_element_type_no_file_nodes(const _V_ELEMENT_TYPE *type) { return type->no_file_nodes; }
const int *v_element_type_native_nodes(const _V_ELEMENT_TYPE *type) { return type->VUZAV_nodes; }
// A type without a linear counterpart is taken as linear itself, so the result is non-null for a
// valid type.
_V_ELEMENT_TYPE *v_element_type_linear(_V_ELEMENT_TYPE *type) { return type->linear_type ? type->linear_type : type; }
bool v_element_type_second_order_edges(_V_ELEMENT_TYPE *type) {
  // A linear type is compared with itself and gives false. More nodes alone do not count: 12 edges
  // against the linear hexahedron's 12 is also false.
  return type != nullptr && type->no_edges > v_element_type_linear(type)->no_edges;
}
const char *v_element_type_short_name(const _V_ELEMENT_TYPE *type) { return type->short_name; }
const char *v_element_type_name(const _V_ELEMENT_TYPE *type) { return type->name; }

// Unlike the readers below, this one accepts null and reports 0 nodes.
int s_element_type_no_nodes(const _S_ELEMENT_TYPE *type) { return type ? type->no_nodes : 0; }
int s_element_type_no_edges(const _S_ELEMENT_TYPE *type) { return type->no_edges; }
int s_element_type_no_vertices(const _S_ELEMENT_TYPE *type) { return type->no_vertices; }
const int *s_element_type_native_nodes(const _S_ELEMENT_TYPE *type) { return type->VUZAV_nodes; }
_S_ELEMENT_TYPE *s_element_type_linear(_S_ELEMENT_TYPE *type) { return type->linear_type ? type->linear_type : type; }
const char *s_element_type_name(const _S_ELEMENT_TYPE *type) { return type->name; }
