// Quadrilateral-triangle junctions. Where a quadrilateral face of one element
// is covered node for node by two triangular faces of others, the triangles
// share the quadrilateral's diagonal, an edge the quadrilateral's element
// does not have. The diagonal (the slave edge) then gets no unknown; its
// value follows from the four sides of the quadrilateral (the master edges):
//
//   a(diagonal) = 0.5 (s1 a(m1) + s2 a(m2) + s3 a(m3) + s4 a(m4)),
//
// m1, m2 the other edges of the first triangle, m3, m4 those of the second,
// each s the negated product of the diagonal's and that edge's directions
// in the triangle's face: each triangle's circulation with its flux left
// out, averaged over the two.
//
// The relations of every model go to the binary scratch file
// "nonconformal_edges": per model, in model-chain order, an int32 count N,
// then N records of nine int32: the slave edge's number, the four master
// edges' numbers (1-based within the model) and the four signs (+1 or -1).
#pragma once

#include <vector>

#include "mesh/meshed_model.h"

struct _LINKED_LIST_WITH_BUFFER;
struct _FFILE;

struct _NONCONFORMAL_EDGE_RELATION {
  _EDGE *slave_edge;
  _EDGE *master_edges[4];
  int signs[4];
};

// The junctions among the open faces of the current model (the first list
// of `faces`, after interior and periodic faces are taken out): marks each
// diagonal as a nonconforming slave, makes the surface elements of a
// junction between potential regions, takes the three faces of each
// junction out of the list and returns the relations in the order found.
std::vector<_NONCONFORMAL_EDGE_RELATION> find_quad_tri_junctions(_LINKED_LIST_WITH_BUFFER *faces);

// The model's block of relations, appended to an open binary file.
void write_nonconformal_relations(_FFILE *file, const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations);

// Closes "nonconformal_edges" at the end of pre-processing (the run sequence
// reaches it through interfaces/interface_faces.h).
void close_nonconformal_edges_file();
