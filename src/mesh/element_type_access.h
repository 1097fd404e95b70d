// What the mesh readers and listings take from the element type records: the
// type of a native type code and a few fields of a type.
#pragma once

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// Volume type of a native type code (304, 305, 306, 308, 310, 313, 315, 320),
// the quadratic codes through the run's choice of quadratic types; NULL for
// any other code. 306 and 315 give the prisms, 308 the hexahedron.
_V_ELEMENT_TYPE *v_element_type_of_native_code(int code);
// The pyramid stored for a degenerate prism or hexahedron of the code
// (306 and 308: the linear one, 315: the quadratic one); NULL otherwise.
_V_ELEMENT_TYPE *pyramid_type_of_native_code(int code);
// Surface type of a native code (203, 204, 206, 208); NULL otherwise.
_S_ELEMENT_TYPE *s_element_type_of_native_code(int code);

int v_element_type_no_nodes(const _V_ELEMENT_TYPE *type);
int v_element_type_no_edges(const _V_ELEMENT_TYPE *type);
int v_element_type_no_faces(const _V_ELEMENT_TYPE *type);
int v_element_type_no_file_nodes(const _V_ELEMENT_TYPE *type);
// File node order of the native format: entry k (0-based) is the 1-based
// element node at file position k.
const int *v_element_type_native_nodes(const _V_ELEMENT_TYPE *type);
_V_ELEMENT_TYPE *v_element_type_linear(_V_ELEMENT_TYPE *type);
// Whether the type has second-order edges: more edges than the linear
// element of its shape (20- and 27-node hexahedra and 10-node tetrahedra
// under EDGE_ORDER 2; prisms and pyramids never).
bool v_element_type_second_order_edges(_V_ELEMENT_TYPE *type);
const char *v_element_type_short_name(const _V_ELEMENT_TYPE *type);
const char *v_element_type_name(const _V_ELEMENT_TYPE *type);

int s_element_type_no_nodes(const _S_ELEMENT_TYPE *type);
int s_element_type_no_edges(const _S_ELEMENT_TYPE *type);
int s_element_type_no_vertices(const _S_ELEMENT_TYPE *type);
const int *s_element_type_native_nodes(const _S_ELEMENT_TYPE *type);
_S_ELEMENT_TYPE *s_element_type_linear(_S_ELEMENT_TYPE *type);
const char *s_element_type_name(const _S_ELEMENT_TYPE *type);
