// Constraint potentials of the quadrilateral-triangle junctions: every
// diagonal (slave) edge found by the mesh's junction search takes its
// variables from the four sides of its quadrilateral (mesh/nonconformal_edges.h).
#pragma once

#include <vector>

#include "mesh/nonconformal_edges.h"

struct _FFILE;
struct _MESHED_MODEL;

// What the nonconforming surfaces install (QUAD_TRI 2): the reader of their
// face block, which follows the relations in "nonconformal_edges", and the
// numbering of their grid unknowns after no_unknowns, which also gives the
// faces' edges their potentials over the grid; it returns the new count.
struct NonconformalGridHooks {
  void (*read_face_block)(_FFILE *file, _MESHED_MODEL *first);
  int (*number_grid_unknowns)(int no_unknowns);
};
extern NonconformalGridHooks nonconformal_grid_hooks;

// Reads "nonconformal_edges" whole: one block per model of the chain from
// `first` (the edge numbers mapped to the models' own edges). The counts,
// edge numbers and signs are checked against the models; a file that does
// not fit them stops the run naming the file.
// With read_faces (QUAD_TRI 2) the face block that follows is read back into
// the nonconforming faces; without it the block is left unread.
std::vector<_NONCONFORMAL_EDGE_RELATION> read_nonconformal_edges(_MESHED_MODEL *first, bool read_faces = false);

// QUAD_TRI 2: every edge of a nonconforming face's side gets its face number
// back from the face block (the binary mesh file does not carry it), so that
// the numbering gives it no unknown of its own.
void mark_nonconformal_face_edges();

// Gives every slave edge the potential
// 0.5 (s1 p(m1) + s2 p(m2) + s3 p(m3) + s4 p(m4)) over its masters' entries,
// in order; masters without a potential add nothing.
void apply_nonconformal_edge_relations(const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations);

// After the source variables of the interface edges exist (runs with COIL
// sources on reduced-potential regions): every slave edge takes half the
// signed source entries of its masters too, so that in a reduced-potential
// element the diagonal follows the sides' reduced values. Slave edges get no
// source variable of their own.
void tie_nonconformal_source_variables();
