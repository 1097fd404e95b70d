// The 2-D to 3-D extrusion: a 2-D native mesh file is stacked into layers
// (translation along z, rotation about the z axis, or the layered model of
// "2D_to_3D") and written as a 3-D native mesh file that the mesh reader
// loads. The copy of 2-D node N in node layer k has the number
// N + k * max_grid_no; 2-D elements keep their numbers and the 3-D elements
// follow them.
//
// Units: a 2-D file is in the unit of the control input's mesh-input card
// unless a "UNIT MM" line says that the coordinates after it are in
// millimetres; such coordinates are converted into the card's unit, so that
// the reader of the 3-D file (which has no unit line) applies the card's unit
// exactly once.
#pragma once
#include "core/vector.h"  // point_distance
#include <cstdio>

struct _NODE;

// One 2-D element while the mesh is extruded: number, native type code,
// material, node numbers and node pointers (code % 100 of each).
struct _CONC_DATA_2D {
  _CONC_DATA_2D *next;
  int number;
  int *node_nos;
  _NODE **nodes;
  int code;
  int mat_id;
};

extern int max_grid_no;   // largest 2-D node number while reading, then the node offset of a layer
extern int max_grid_no0;  // the offset of the last mesh extrusion, for the deformed-mesh node file
extern int element_no;    // last element number written

// Extrudes the 2-D native file name2D into the 3-D native file name3D;
// model 0 is the stator mesh, i >= 1 rotor mesh i (it selects the twist
// pitch of the layered model). With mesh-input code 12 the extension of the
// input mesh type is appended to both names.
void translate_2D_to_3D(const char *name2D, const char *name3D, int model);
// Writes to name3D the node block of the extruded deformed mesh, numbered as
// the last mesh extrusion numbered its nodes, then the element block header.
void translate_nodes_2D_to_3D(const char *name2D, const char *name3D);
// Reads the GRID and CONC blocks of a 2-D native file: the nodes sorted by
// number, the elements into the element list; max_grid_no becomes the
// largest node number, *max_element_no the largest element number.
void read_2D_data(const char *name, _NODE **nodes, int *no_nodes, int *max_element_no);
// Position of the 2-D point p2D (coordinates of the 2-D file after its unit
// conversion) in the current node layer of model.
void coordinate_in_3D(const double *p2D, double *p3D, int model);

// Elements touching the rotation axis (rotation kinds only; a node is on the
// axis when |x| is below the distance tolerance). A quadrilateral with one
// corner on the axis becomes two triangles, the second appended to the list
// under number ++*max_element_no.
void divide_quadrilateral_on_axis(int *max_element_no, _CONC_DATA_2D *element);
// Writes the swept element of a line, triangle or quadrilateral that touches
// the axis for the element layer with bottom copies N + B and top copies
// N + T; returns 1 when the element is handled (written, or a line lying on
// the axis, which sweeps nothing), 0 when the caller's ordinary rule applies.
int element_contacting_z_axis(FILE *out, _CONC_DATA_2D *element, int B, int T, int material);

// The element list of the 2-D mesh being extruded.
_CONC_DATA_2D *first_2D_element();
// 1 when the extrusion is a rotation about the z axis.
int rotation_kind();
// 1 when the 2-D node lies on the rotation axis.
int node_on_rotation_axis(const _NODE *node);
