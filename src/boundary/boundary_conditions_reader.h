// The boundary-condition section of the control input: the treatment of the
// outer boundary, the settings of the far-boundary elements, the geometric
// tolerance, the Bn = 0 and Ht = 0 planes, the A = 0 lines and the periodic
// (and, in sliding-motion runs, sliding) conditions. The section only fills
// these globals; the mesh definition, the numbering of unknowns, the tree
// gauge and the assembly apply them.
#pragma once

#include "mesh/boundary_settings.h"
#include "mesh/meshed_model.h"

// Reads the section from the control input (called once per run, after the
// geometry card and the coordinate systems).
void read_boundary_conditions();

// What the section needs of the sliding interfaces: appends the sliding face
// of a periodic condition (surface_mat_id > 0) or reads the listed faces
// (surface_mat_id -1); nothing in a run without sliding motion.
void set_slide_condition(int surface_mat_id, int division, double fittness, _CYCLIC *cyclic, int option);
// LINE_INPUT of the first CYCLIC card of a sliding-motion run and the clearing
// of the sliding-face re-assembly bit.
void set_sliding_line_input(int line_input);
// The sliding faces' own readers of those cards, which the two calls above
// hand on to once the sliding faces have set them (before the control input
// is read).
struct SlidingFaceCardReaders {
  void (*set_slide_condition)(int surface_mat_id, int division, double fittness, _CYCLIC *cyclic, int option);
  void (*set_sliding_line_input)(int line_input);
};
extern SlidingFaceCardReaders sliding_face_card_readers;

// The output symmetry that the section sets from the periodic rotation:
// images of mirror planes and rotations (ROTATION negative when antiperiodic).
// Named apart from the SYMMETRY option record of the coil sources.
struct OUTPUT_SYMMETRY {
  int XSYMMETRY, YSYMMETRY, ZSYMMETRY;
  int ROTATION;
  int alternate_z;
};
extern OUTPUT_SYMMETRY symmetry;
// True when the B-integration or the coil forces of a release from 8.2 on
// take their output symmetry from the boundary section: the reader then sets
// symmetry from the cyclic records, and the image matrices are made from it
// (set_symmetry_matrix, quantities/B_integration) right after the section.
bool output_symmetry_images_wanted();
// ROTATION and the mirror fields from the first record of cyclics that is a
// rotation (kind 2 or 3), whatever its place; without one s is unchanged.
void set_symmetry_from_cyclics(OUTPUT_SYMMETRY *s);
