#include "mesh/nonconformal_edges.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "elements/element_types.h"
#include "mesh/boundary_faces.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"

namespace {

int nonconformal_region_of(const _V_ELEMENT *v) { return (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

using TriangleKey = std::array<const _NODE *, 3>;

TriangleKey key_of(const _NODE *a, const _NODE *b, const _NODE *c) {
  TriangleKey k{a, b, c};
  std::sort(k.begin(), k.end());
  return k;
}

// A triangle that covers one half of the quadrilateral q with its vertex
// order running against q's: the index (0..2) of the triangle's edge that is
// the diagonal, or -1.
int diagonal_in_half(_NODE *const q[4], const _FACE *t) {
  _NODE *t0 = face_vertex(t, 0), *t1 = face_vertex(t, 1), *t2 = face_vertex(t, 2);
  for (int j = 0; j < 4; j++) {
    if (t0 != q[j]) continue;
    _NODE *next = q[(j + 1) % 4], *opposite = q[(j + 2) % 4], *previous = q[(j + 3) % 4];
    if (t1 == previous && t2 == opposite) return 2;
    if (t1 == previous && t2 == next) return 1;
    if (t1 == opposite && t2 == next) return 0;
    return -1;
  }
  return -1;
}

// The triangle's edges in its vertex order (edge k from vertex k to vertex
// k + 1) and the direction of each (+1 when the mesh edge runs that way);
// false when the element's edges do not close the face.
bool triangle_edges(const _FACE *t, _EDGE *out[3], int direction[3]) {
  _EDGE *face_edges[12];
  const int n = get_surface_edges(t->element, t->face, FACE_OUTWARD, face_edges);
  for (int k = 0; k < 3; k++) {
    const _NODE *a = face_vertex(t, k), *b = face_vertex(t, (k + 1) % 3);
    out[k] = nullptr;
    for (int i = 0; i < n; i++) {
      _EDGE *e = face_edges[i];
      if (e->start == a && e->end == b) out[k] = e, direction[k] = 1;
      else if (e->start == b && e->end == a) out[k] = e, direction[k] = -1;
    }
    if (out[k] == nullptr) return false;
  }
  return true;
}

void half_relation(const _FACE *t, int diagonal, _EDGE **slave, _EDGE *masters[2], int signs[2]) {
  _EDGE *e[3];
  int d[3];
  triangle_edges(t, e, d);
  *slave = e[diagonal];
  for (int i = 0; i < 2; i++) {
    const int k = (diagonal + 1 + i) % 3;
    masters[i] = e[k];
    signs[i] = -(d[diagonal] * d[k]);
  }
}

// The diagonal's two nodes, in address order.
std::pair<const _NODE *, const _NODE *> diagonal_key(const _FACE *t, int k) {
  const _NODE *a = face_vertex(t, k), *b = face_vertex(t, (k + 1) % 3);
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

struct OpenTriangle {
  long position;  // place in the face list when the walk starts
  _FACE *face;
  bool taken;
};

}  // namespace

std::vector<_NONCONFORMAL_EDGE_RELATION> find_quad_tri_junctions(_LINKED_LIST_WITH_BUFFER *faces) {
  std::vector<_NONCONFORMAL_EDGE_RELATION> relations;
  // The open triangles by vertex set, in list order, so that each
  // quadrilateral finds its halves without a scan of the whole list.
  std::map<TriangleKey, std::vector<OpenTriangle>> triangles;
  long position = 0;
  for (_FACE *F = head_face(faces); F != nullptr; F = F->next, position++) {
    if (F->type->no_vertices != 3) continue;
    _EDGE *e[3];
    int d[3];
    if (!triangle_edges(F, e, d)) continue;
    triangles[key_of(face_vertex(F, 0), face_vertex(F, 1), face_vertex(F, 2))].push_back({position, F, false});
  }
  if (triangles.empty()) return relations;

  for (_FACE *Q = head_face(faces); Q != nullptr;) {
    if (Q->type->no_vertices != 4) {
      Q = Q->next;
      continue;
    }
    _NODE *q[4] = {face_vertex(Q, 0), face_vertex(Q, 1), face_vertex(Q, 2), face_vertex(Q, 3)};
    // Halves of Q, first in list order; the second shares the first's diagonal.
    OpenTriangle *found[2] = {nullptr, nullptr};
    int diagonal[2] = {-1, -1};
    for (int pass = 0; pass < 2; pass++) {
      for (int j = 0; j < 4; j++) {
        auto it = triangles.find(key_of(q[j], q[(j + 1) % 4], q[(j + 2) % 4]));
        if (it == triangles.end()) continue;
        for (OpenTriangle &t : it->second) {
          if (t.taken || (pass == 1 && t.position <= found[0]->position)) continue;
          if (found[pass] != nullptr && found[pass]->position < t.position) continue;
          const int k = diagonal_in_half(q, t.face);
          if (k < 0 || (pass == 1 && diagonal_key(t.face, k) != diagonal_key(found[0]->face, diagonal[0]))) continue;
          found[pass] = &t;
          diagonal[pass] = k;
        }
      }
      if (found[pass] == nullptr) break;
    }
    if (found[0] == nullptr || found[1] == nullptr) {
      Q = Q->next;
      continue;
    }
    _FACE *T = found[0]->face, *U = found[1]->face;
    _NONCONFORMAL_EDGE_RELATION r{};
    _EDGE *slave_of_U = nullptr;  // the same edge as T's
    half_relation(T, diagonal[0], &r.slave_edge, &r.master_edges[0], &r.signs[0]);
    half_relation(U, diagonal[1], &slave_of_U, &r.master_edges[2], &r.signs[2]);
    r.slave_edge->nonconformal |= 1u;
    relations.push_back(r);

    // The junction between potential regions gets its interface surface elements.
    const int R = nonconformal_region_of(Q->element), R1 = nonconformal_region_of(T->element), R2 = nonconformal_region_of(U->element);
    if (R != R1 && R != R2) {
      if (R != 0) {
        for (_FACE *half : {T, U}) {
          _S_ELEMENT *s = add_s_element(half->element, half->face, 1);
          s->property_id = R;
          mark_interface(s, R);
        }
      } else {
        _S_ELEMENT *s = add_s_element(Q->element, Q->face, 1);
        s->property_id = R1;
        mark_interface(s, R1);
      }
    }
    found[0]->taken = found[1]->taken = true;
    _FACE *successor = Q->next;
    while (successor == T || successor == U) successor = successor->next;
    remove_face(Q, faces);
    remove_face(T, faces);
    remove_face(U, faces);
    Q = successor;
  }
  return relations;
}

void write_nonconformal_relations(_FFILE *file, const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations) {
  if (file == nullptr || file->fp == nullptr) {
    error_message("****  file %s cannot be opened **** \n", file != nullptr ? file->name : "nonconformal_edges");
    EXIT(1);
  }
  std::vector<int32_t> block;
  block.reserve(1 + 9 * relations.size());
  block.push_back(static_cast<int32_t>(relations.size()));
  for (const _NONCONFORMAL_EDGE_RELATION &r : relations) {
    block.push_back(r.slave_edge->number);
    for (_EDGE *m : r.master_edges) block.push_back(m->number);
    for (int s : r.signs) block.push_back(s);
  }
  if (fwrite(block.data(), sizeof(int32_t), block.size(), file->fp) != block.size()) {
    error_message("**** file %s cannot be written. Job stops. ****\n", file->name);
    EXIT(1);
  }
}

void find_nonconformal_edges(void *boundary_faces) {
  write_nonconformal_relations(ffile_nonconformal_edges,
                               find_quad_tri_junctions(static_cast<_LINKED_LIST_WITH_BUFFER *>(boundary_faces)));
}

void close_nonconformal_edges_file() {
  if (ffile_nonconformal_edges != nullptr) ffile_close(ffile_nonconformal_edges);
}
