// The block-mesh section of the control input: a box aligned with the axes,
// an inner material box surrounded by air, each axis cut into the zones lower
// air, material and upper air with their division counts and spacing weights,
// and the kind of elements the block mesh generator makes.
#pragma once

// One axis of the block. Bounds in metres, used without unit scaling. A
// division count keeps its sign as read (negative: a graded zone) until the
// generator replaces it by its absolute value. A weight array holds one weight
// per division (NULL for a zone without divisions) and stays for the run.
struct mesh_of_block {
  double air_lower;
  double mat_lower;
  double mat_upper;
  double air_upper;
  int div_air_lower;
  double *ratio_air_lower;
  int div_mat;
  double *ratio_mat;
  int div_air_upper;
  double *ratio_air_upper;
};

extern mesh_of_block x_mesh, y_mesh, z_mesh;
// ELEMENT_TYPE: 0 hexahedra, 1 two prisms per cell, 2 tetrahedra (by
// division_type), 3 two pyramids and two tetrahedra per cell.
extern int element_type;
// DIVISION_TYPE: 0 five tetrahedra per cell alternating, 1 six around the
// diagonal c010-c101, 2 six alternating.
extern int division_type;
// RATIO_TYPE: 0 a graded zone lists its weights, 1 it gives one end-to-end ratio.
extern int division_input;
// HYBRID: nonzero makes hexahedra in the material box and six tetrahedra in
// every air cell.
extern int hybrid;

// Reads the block-mesh section from the control input (called by the
// control input reader when the run has neither a mesh file nor MESHLESS).
void read_block_data();
// The weight array of a zone of n divisions: NULL for 0, n weights 1.0 for
// n > 0, and for n < 0 the |n| weights of the zone's ratio card(s).
double *division_ratio(int n);
