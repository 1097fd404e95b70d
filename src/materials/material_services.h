// Services of other modules that the material readers and laws use: the
// coordinate systems, the release tag of the control input, a few run
// settings of the control input, and the two element services of the linear
// law (the global position of a local point, the magnetization of a magnet
// region). Where those modules are part of the build they declare these
// names themselves, and this header reduces to including their headers.
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _MAGNETIZED_REGION;

// ---- coordinate systems ----------------------------------------------------
struct _COORDINATE {
  int id;            // COORD_ID; 0 for the global system and program-made frames
  int type;          // 0 global (identity), 1 Cartesian, 2 cylindrical
  double origin[3];  // origin in global coordinates
  double EX[3];      // unit local axes in global components
  double EY[3];
  double EZ[3];
};
extern const _COORDINATE GLOBAL_COORD;
extern _COORDINATE *coordinates;
extern int no_coordinates;
// The system with that id (GLOBAL_COORD for 0); an unknown id stops the run
// with "**** Coordinate ID %d is not found. *******\n".
const _COORDINATE *coordinate_pointer(int id);

// ---- control input -----------------------------------------------------------
// With a tag: stores it and returns the number after its first character.
// With a null tag: the number of the tag stored last.
double get_release(const char *tag);
extern int Phi_gauge;
extern int nodal_force_option;
extern double thin_element_calculation;

struct _POST_FILE_OUT {
  int MESH;
  int ELEM;
  int CURRENT;
  int MAGNETIC;
  int MAGNETIZATION;
  int E;
  int FORCE_J_B;
  int FORCE_NODAL;
  int nodal_force_averaged;
  int jxb_force_averaged;
  int spare;
  int DISP;
  int HEAT;
  int NODE_OUT;
  int ELEM_OUT;
  int NUMBER_OUTPUT_MATS;  // > 0 only the listed ids, < 0 all but them, 0 all
  int *mat_nos;
  int AVERAGE;
  int WIDE;
  int SUF_OPTION;
  int COIL_OPTION;
  int POST_FFT;
  int IRON_LOSS;
  int COIL_FORCE;
  int post_coordinate_id;
  const _COORDINATE *POST_COORDINATE;
};
extern _POST_FILE_OUT post_file_out;

// ---- element services of the linear law ------------------------------------
// Global position of the local point (xi, eta, zeta) of the element; uses only
// the caller's storage (called from parallel element loops).
void material_point_in_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz);
// The summed magnetization (T, global axes, present amplitude applied) of the
// magnet-source parts whose material is the given one, at the element point.
void magnetization_of_magnet_material(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                      double eta, double zeta, double *M);

// ---- field sources of the materials ------------------------------------------
// The kind of the first field source, in table order, that has a part in the
// material: 1 ELMCUR, 4 SDEFCOIL, 5 PHICOIL, 6 DCCURR, or 2 MAGNET with the
// part's region in *region; -1 when no source claims it.
int field_source_claiming_material(const _MAT_PROPERTY *material, _MAGNETIZED_REGION **region);
// Replaces the coordinate-system id of a magnet region by the system.
void set_magnetized_region_coordinate(_MAGNETIZED_REGION *region);
