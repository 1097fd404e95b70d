// The grid unknowns of the sliding faces: numbered face after face after the
// unknowns that exist, with the row tables through which an edge on a face
// is expressed by them.
#include "core/allocate.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"

namespace {

bool variables_open_grid(const _SLIDING_FACE &f) {
  return f.nonconformal != 0 && f.cyclic != nullptr && f.cyclic->SYMMETRICITY == -1;
}

struct RowMaker {
  _VARIABLE *next;  // next free entry of the face's block
  int *counter;     // last unknown numbered
  int own;          // own entries made for the face

  _VARIABLE *own_row(int length, _VARIABLE_TYPE type) {
    _VARIABLE *row = next;
    for (int j = 0; j < length; j++) row[j] = {1.0, ++*counter, type};
    own += length;
    next += length;
    return row;
  }
  _VARIABLE *copy_row(const _VARIABLE *from, int length, double factor, _VARIABLE_TYPE type) {
    _VARIABLE *row = next;
    for (int j = 0; j < length; j++) row[j] = {from[j].coefficient * factor, from[j].no, type};
    next += length;
    return row;
  }
};

void number_face(_SLIDING_FACE &f, int *counter) {
  const int n = f.no_edges, D = f.division, o = variables_open_grid(f) ? 1 : 0;
  const int L = f.first_point_edges, K = f.last_point_edges, S = f.periodic_sign, M = f.circulating;
  const bool nodes = f.with_node_variables == 1;
  // Counted in 64 bits: n times D runs past the int range on fine grids.
  const long ln = n, lD = D;
  const unsigned long pointers = static_cast<unsigned long>(2 * ln + 1 + o + (nodes ? ln + 1 + o : 0));
  const unsigned long entries = static_cast<unsigned long>(ln * (lD + 1 + o) + lD * (ln - 1 + L + K) +
                                                           (nodes ? (lD + 1) * (ln + 1 + o) : 0));
  FREE(&f.h_variables, "sliding_face->h_variables");
  FREE(&f.variables, "variable in set_variables_to_sliding_face");
  f.h_variables = CALLOC_T<_VARIABLE *>(pointers, "sliding_face->h_variables");
  f.v_variables = f.h_variables + n + 1;
  f.node_variables = nodes ? f.v_variables + n + o : nullptr;
  f.variables = CALLOC_T<_VARIABLE>(entries, "variable in set_variables_to_sliding_face");
  RowMaker rows{f.variables, counter, 0};
  for (int i = 0; i <= n; i++) {
    if ((i == 0 && L == 0) || (i == n && K == 0)) continue;
    // The last point repeats the first on a periodic or closed base line;
    // when the first carries no row there is nothing to repeat and the last
    // gets its own unknowns.
    if (i == n && f.h_variables[0] != nullptr && (S != 0 || M == 1)) {
      f.h_variables[i] = rows.copy_row(f.h_variables[0], D, S != 0 ? S : 1.0, A_EDGE);
      continue;
    }
    f.h_variables[i] = rows.own_row(D, A_EDGE);
  }
  for (int i = 0; i < n; i++) {
    f.v_variables[i] = rows.own_row(D + o, A_EDGE);
    rows.next++;  // the wrap entry, or the trailing zero entry of an open grid
  }
  if (o == 0) {
    const bool mirrored = f.cyclic != nullptr && f.cyclic->kind == 3;
    const bool anti = f.cyclic != nullptr && f.cyclic->SYMMETRICITY == 1;
    for (int i = 0; i < n; i++) {
      const _VARIABLE &from = f.v_variables[mirrored ? n - 1 - i : i][0];
      const double sign = (mirrored ? -1.0 : 1.0) * (anti ? -1.0 : 1.0);
      f.v_variables[i][D] = {from.coefficient * sign, from.no, A_EDGE};
    }
  }
  if (nodes) {
    for (int i = 0; i <= n; i++) {
      if (i == n && (S != 0 || M == 1)) {
        f.node_variables[i] = rows.copy_row(f.node_variables[0], D, S != 0 ? S : 1.0, PHI_NODE);
        continue;
      }
      f.node_variables[i] = rows.own_row(D, PHI_NODE);
    }
  }
  f.no_added_unknowns = rows.own;
  if (f.moving_edges != nullptr) f.moving_edges->variables2 = nullptr;
}

}  // namespace

int set_variables_to_sliding_faces(int no_unknowns, _SLIDING_FACES &faces) {
  int c = no_unknowns;
  faces.first_unknown = no_unknowns;
  for (int i = 0; i < faces.no_faces; i++) number_face(faces.faces[i], &c);
  faces.no_added_unknowns = c - no_unknowns;
  return c;
}

int get_defined_varable_no(const _SLIDING_FACES &faces, const _SLIDING_FACE *face, int index) {
  int base = faces.first_unknown;
  for (int i = 0; i < faces.no_faces; i++)
    if (faces.faces[i].number < face->number) base += faces.faces[i].no_added_unknowns;
  const int offset = index - base;
  return offset >= 0 && offset < face->no_unknowns_on_slide ? offset : 0;
}
