// The face block at the end of the binary mesh file: what pre-processing
// learnt about each face (base-line size, grid, pitch, end flags and the
// edge positions of both sides), read back by the later phases. The reader
// checks every count and index against the faces of the control input and
// the meshes before it uses them.
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "interfaces/sliding_face.h"
#include "mesh/meshed_model.h"
#include "mesh_io/binary_check.h"

namespace {

// The bytes go out as they lie in memory, so the file carries the writing machine's int size and
// byte order.
void put_int(int v, _FFILE *file) { blocked_write(&v, sizeof(int), 1, file); }
void put_double(double v, _FFILE *file) { blocked_write(&v, sizeof(double), 1, file); }

// The face number an edge carries in its set.
int &face_number(_EDGE *e, const _SLIDING_FACE &face) { return face.nonconformal != 0 ? e->nonconformal_face : e->sliding_face; }

void write_side(_SLIDING_EDGES *side, const _SLIDING_FACE &face, _FFILE *file) {
  const int n = side != nullptr ? side->no_edges : 0;
  // A side without edges is the single int 0 with no mesh number after it. read_side turns that
  // into a null pointer, so an empty side and a missing one come back alike.
  put_int(n, file);
  if (n == 0) return;
  put_int(static_cast<int>(side->model->mesh_no), file);
  for (int k = 0; k < n; k++) {
    const _SLIDING_EDGE_POSITION &p = side->edges[k];
    put_int(p.edge->number, file);
    put_int(face_number(p.edge, face), file);
    put_int(p.start_point, file);
    put_int(p.end_point, file);
    put_double(p.start_position, file);
    put_double(p.end_position, file);
  }
  // The edge array is given up once written, while the count and the model stay in the structure:
  // after this, no_edges does not mean that edges can be read.
  FREE(&side->edges, "sliding_edges->edges");
}

_MESHED_MODEL *model_of_mesh(_MESHED_MODEL *first, int mesh_no) {
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
    if (static_cast<int>(m->mesh_no) == mesh_no) return m;
  return nullptr;
}

// Needs face.no_edges and face.nonconformal set beforehand: the first bounds the base-line points,
// the second picks the field of the edge that takes the face number.
_SLIDING_EDGES *read_side(_FFILE *f, _MESHED_MODEL *first, const _SLIDING_FACE &face) {
  const int n = bin_int(f);
  if (n == 0) return nullptr;
  const int mesh_no = bin_int(f);
  _MESHED_MODEL *model = model_of_mesh(first, mesh_no);
  // The lines below use model without another test, so they rely on bin_mismatch not returning.
  if (model == nullptr) bin_mismatch(f, "sliding face %d names mesh %d, which the run does not have", face.number, mesh_no);
  // The size passed is that of one edge record in write_side, four ints and two doubles (32 bytes
  // with 4-byte ints and 8-byte doubles). It must change with that record, and the check has to
  // precede the allocation sized by n.
  bin_check_count(f, n, 4 * static_cast<long>(sizeof(int)) + 2 * static_cast<long>(sizeof(double)), model->no_edges,
                  "edges of a sliding-face side");
  auto *side = CALLOC_T<_SLIDING_EDGES>(1, "sliding_edges");
  side->no_edges = n;
  side->model = model;
  side->edges = CALLOC_T<_SLIDING_EDGE_POSITION>(static_cast<unsigned long>(n), "sliding_edges->edges");
  for (int k = 0; k < n; k++) {
    _SLIDING_EDGE_POSITION &p = side->edges[k];
    const int number = bin_int(f);
    // Edge numbers start at 1, so edge 7 is edges[6]. The range tests come first because the last
    // one indexes the array; it also catches a mesh whose edges are not stored in number order.
    if (number < 1 || number > model->no_edges || model->edges[number - 1].number != number)
      bin_mismatch(f, "sliding face %d names edge %d, which mesh %d does not hold", face.number, number, mesh_no);
    p.edge = &model->edges[number - 1];
    // This writes into the mesh's own edge, not into the side: reading the block also restores the
    // face numbers of the edges.
    face_number(p.edge, face) = bin_int(f);
    p.start_point = bin_int(f);
    p.end_point = bin_int(f);
    // A base line of n segments has n + 1 points, numbered from 0: with 8 segments, point 8 passes
    // and 9 stops the run.
    if (p.start_point < 0 || p.start_point > face.no_edges || p.end_point < 0 || p.end_point > face.no_edges)
      bin_mismatch(f, "an edge of sliding face %d lies over base-line point %d or %d of %d", face.number, p.start_point,
                   p.end_point, face.no_edges + 1);
    p.start_position = bin_double(f);
    p.end_position = bin_double(f);
  }
  return side;
}

void release_side(_SLIDING_EDGES **side) {
  if (*side == nullptr) return;
  FREE(&(*side)->edges, "sliding_edges->edges");
  FREE(side, "sliding_edges");
}

}  // namespace

// Values carry no tags, so their order here must match input_sliding_face_block exactly. No face
// number is written either: a face is known only by its place in the list. Writing uses up the
// edge arrays of both sides, so a second call could not write them again.
void output_sliding_face_block(_FFILE *file, _SLIDING_FACES &faces) {
  put_int(faces.no_faces, file);
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    put_int(f.no_edges, file);
    put_int(f.division, file);
    put_int(f.first_point_edges, file);
    put_int(f.last_point_edges, file);
    put_int(f.first_point_on_axis, file);
    put_int(f.last_point_on_axis, file);
    put_double(f.pitch, file);
    put_int(f.direction, file);
    put_double(f.delta, file);
    put_int(f.no_added_unknowns, file);
    write_side(f.fixed_edges, f, file);
    write_side(f.moving_edges, f, file);
    release_side(&f.moving_edges);
  }
}

void input_sliding_face_block(_FFILE *f, _MESHED_MODEL *first, _SLIDING_FACES &faces) {
  const int no_faces = bin_int(f);
  if (no_faces != faces.no_faces)
    bin_mismatch(f, "it holds %d sliding faces, the control input defines %d", no_faces, faces.no_faces);
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &face = faces.faces[i];
    // The initialisers run from left to right, so the order of the two names is the order in the
    // file.
    const int no_edges = bin_int(f), division = bin_int(f);
    if (division != face.division)
      bin_mismatch(f, "sliding face %d has DIVISION %d, the control input gives %d", face.number, division, face.division);
    // A face that already has its line nodes must agree with the file, so 12 segments against 10
    // stops the run. Without them, a count of 1 or more is taken from the file.
    if (no_edges < 1 || (face.line_nodes != nullptr && no_edges != face.no_edges))
      bin_mismatch(f, "sliding face %d has a base line of %d segments", face.number, no_edges);
    // Stored before the sides are read, since read_side checks their points against it.
    face.no_edges = no_edges;
    face.first_point_edges = bin_int(f);
    face.last_point_edges = bin_int(f);
    face.first_point_on_axis = bin_int(f);
    face.last_point_on_axis = bin_int(f);
    face.pitch = bin_double(f);
    face.direction = bin_int(f);
    face.delta = bin_double(f);
    face.no_added_unknowns = bin_int(f);
    // The negated comparisons also refuse a NaN, which a test for <= 0.0 would let through.
    if (face.direction < 0 || face.direction > 2 || !(face.pitch > 0.0) || !(face.delta > 0.0))
      bin_mismatch(f, "sliding face %d has no positive pitch and grid step along a direction", face.number);
    // Sides the face already holds are freed before their pointers are overwritten, which would
    // otherwise leak them.
    release_side(&face.fixed_edges);
    release_side(&face.moving_edges);
    face.fixed_edges = read_side(f, first, face);
    face.moving_edges = read_side(f, first, face);
  }
}
