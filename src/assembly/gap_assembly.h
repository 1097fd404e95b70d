// The gap sub-stream of the h-matrix stream into the system matrix.
#pragma once

struct _FFILE;

// Reads gap records from the open stream, positioned after the volume
// records' end marker, up to the sub-stream's -1, and adds them into the
// values H of the symmetric lower-profile matrix (rows row_head_pointers,
// columns index). Only vector-potential unknowns of the gap surface's edges
// take part; given potentials and sources are not assembled.
void assemble_gap_h_matrix(const int *row_head_pointers, const int *index, double *H, _FFILE *stream);

// The layers of the gap elements whose two sides lie in one reduced-potential
// region (POTENTIAL 1 and 3): the permeance between the two sides' copies of
// the scalar potential, added into H.
void assemble_reduced_gap_layers(const int *row_head_pointers, const int *index, double *H);
