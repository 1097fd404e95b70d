// Nonconforming surfaces (QUAD_TRI 2): the faces, their services to the
// mesh, the numbering of unknowns and the assembly, and the covering check
// of pre-processing.
#pragma once

#include "interfaces/sliding_face.h"

extern _SLIDING_FACES nonconformal_faces;

// Installs the hooks through which the mesh passes, the numbering of
// unknowns and the matrix reads reach the faces (before the control input
// is read).
void install_nonconformal_surface_services();

// Every face must be met by element faces of two parts that cover each
// other: per strip of the base line, the element faces whose outward normal
// runs with the strip's normal have the area of those whose normal runs
// against it. A face without edges, without elements on both sides, or
// whose two sides differ in area stops the run naming the face.
void check_nonconformal_sides(const _SLIDING_FACES &faces);

// Unit diagonals of the grid unknowns that no mesh edge uses: in the value
// arrays of a lower profile (U null for one array; values_per_entry 2 for
// complex values), or in a system matrix.
struct _MATRIX_PROFILE;
void unit_diagonals_on_nonconformal_faces(const _SLIDING_FACES &faces, const _MATRIX_PROFILE *profile, double *L,
                                          double *U, long values_per_entry);
void set_matrix_with_disconnect_variables_on_nonconformal_faces(const _SLIDING_FACES *faces, _SPARSE_MATRIX *M);
