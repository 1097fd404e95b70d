/*
 * Pairs boundary faces that a periodic condition carries onto each other and links their nodes and
 * edges as source and image. The geometric search narrows the choice by vertex centroids in a
 * sorted grid, then confirms a pair vertex by vertex; the tie route starts from node links already
 * present and finds the partner face by its vertex set. Both routes copy the pair to the output
 * list with tags, link it through set_related_nodes_and_edges and only then take it out of the
 * boundary list. Coincidence is judged throughout by the shared squared tolerance
 * distance_for_judgement2. The count of unpaired faces reads the node links, so it has meaning
 * only after pairing.
 */
#include "mesh/periodic_pairing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "elements/element_types.h"
#include "mesh/boundary_faces.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/v_element_faces.h"

void cyclic_position_of_point(const _CYCLIC *c, const double *p, double *out) {
  // The coordinates are read before anything is written, so out may be the same array as p.
  const double x = p[0], y = p[1], z = p[2];
  switch (c->kind) {
    case 1:
    case 5:
      out[0] = x + c->DX;
      out[1] = y + c->DY;
      out[2] = z + c->DZ;
      return;
    case 2:
      // A half turn is its own inverse, so both sides of the boundary would map onto each other
      // and neither would be the source. Points on one side of the line at separate_angle
      // therefore stay where they are. With separate_angle 0 the test is -y <= 0: (0, 2) stays,
      // while (0, -2) is turned to (0, 2).
      if (std::fabs(c->angle / 3.141592653589793 - 1.0) < 1e-6 &&
          std::sin(c->separate_angle) * x - std::cos(c->separate_angle) * y <= 0.0) {
        out[0] = x;
        out[1] = y;
        out[2] = z;
        return;
      }
      out[0] = c->cos_angle * x - c->sin_angle * y;
      out[1] = c->sin_angle * x + c->cos_angle * y;
      out[2] = z;
      return;
    case 3:
      // Rotation about the z axis combined with a reversal of z: with cosine 0 and sine 1, (2, 0,
      // 1) goes to (0, 2, -1). The reversal turns the sense of a face around, which is why kind 3
      // has its own vertex order in the pairing.
      out[0] = c->cos_angle * x - c->sin_angle * y;
      out[1] = c->sin_angle * x + c->cos_angle * y;
      out[2] = -z;
      return;
    case 4:
      // A screw motion: with cosine 0, sine 1 and DZ 3, (2, 0, 1) goes to (0, 2, 4).
      out[0] = c->cos_angle * x - c->sin_angle * y;
      out[1] = c->sin_angle * x + c->cos_angle * y;
      out[2] = z + c->DZ;
      return;
    default:
      return;
  }
}

void cyclic_position_of_node(_CYCLIC *condition, _NODE *node, double *xyz) {
  const double p[3] = {node->x, node->y, node->z};
  cyclic_position_of_point(condition, p, xyz);
}

// Compares squared lengths, which saves the root. The comparison is strict, so with a tolerance of
// zero even identical points do not count as coincident.
int same_position(double *a, double *b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz < distance_for_judgement2 ? 1 : 0;
}

static void pairing_node_position(const _NODE *p, double *xyz) {
  xyz[0] = p->x;
  xyz[1] = p->y;
  xyz[2] = p->z;
}

static bool node_at(const _NODE *p, double *xyz) {
  double q[3];
  pairing_node_position(p, q);
  return same_position(q, xyz) != 0;
}

// Does face a map onto face b under the condition (vertex by vertex)?
static bool maps_onto(const _CYCLIC *c, const _FACE *a, const _FACE *b) {
  const int n = a->type->no_vertices;
  double img[3], p[3];
  // The image of vertex 0 fixes where a's vertex cycle starts on b; after that each remaining
  // vertex has just one possible partner.
  pairing_node_position(face_vertex(a, 0), p);
  cyclic_position_of_point(c, p, img);
  int j0 = 0;
  while (j0 < n && !node_at(face_vertex(b, j0), img)) j0++;
  if (j0 == n) return false;
  for (int i = 1; i < n; i++) {
    // Two outward faces on opposite sides of the domain run against each other once one is moved
    // onto the other, so b is walked backwards; the z reversal of kind 3 cancels this. With n = 4
    // and j0 = 1, the partners of vertices 1, 2, 3 are 0, 3, 2, or 2, 3, 0 for kind 3. Adding n
    // keeps the remainder from being negative.
    const int j = c->kind == 3 ? (j0 + i) % n : ((j0 - i) % n + n) % n;
    pairing_node_position(face_vertex(a, i), p);
    cyclic_position_of_point(c, p, img);
    if (!node_at(face_vertex(b, j), img)) return false;
  }
  return true;
}

// Links corresponding nodes and edges of a pair whose match is already established. The source's
// vertex 0 is located on the image face, and its position c there selects the row of the element
// type's correspondence tables. Nodes are linked both ways, and the image nodes are moved.
void set_related_nodes_and_edges(_CYCLIC *condition, _FACE *a, _FACE *b, int direction) {
  _FACE *S = direction == 1 ? a : b, *I = direction == 1 ? b : a;
  // Reading the kind 3 image face inward restores the opposite running sense that the other kinds
  // have, so the same correspondence tables serve every kind.
  const FACE_DIRECTION d = condition->kind == 3 ? FACE_INWARD : FACE_OUTWARD;
  _NODE *sn[9], *in[9];
  _S_ELEMENT_TYPE *T = set_surface_nodes(S->element, S->face, 0, FACE_OUTWARD, sn);
  set_surface_nodes(I->element, I->face, 0, d, in);
  const int ci = static_cast<int>(condition->number);
  double p[3], img[3];
  pairing_node_position(sn[0], p);
  cyclic_position_of_point(condition, p, img);
  int c = 0;
  while (c < T->no_vertices && !node_at(in[c], img)) c++;
  if (c == T->no_vertices) return;  // the tests that found the pair guarantee a vertex
  for (int j = 0; j < T->no_nodes; j++) {
    _NODE *s = sn[j];
    // Kind 3 sends a point of the z axis to another point of that axis, so both partners can lie
    // on the source face. Leaving out one half keeps such a pair from being linked a second time
    // with the roles exchanged.
    if (condition->kind == 3 && node_below_on_axis(s)) continue;
    // Neighbouring faces share nodes, so a node may already have its partner from an earlier pair;
    // it must not be linked or moved again.
    if (get_cyclic_node(s, ci, 2) != nullptr) continue;
    // Row c, column j of the table holds a 1-based position on the image face, hence the - 1.
    // Nodes beyond the vertices are matched by this table alone, without a test of their position.
    _NODE *t = in[T->node_to_node[c * T->no_nodes + j] - 1];
    // A node on the rotation axis can be its own image and needs no link.
    if (t == s) continue;
    pairing_node_position(s, p);
    cyclic_position_of_point(condition, p, img);
    // The partner takes the exact image position, so the two sides agree to rounding and not just
    // to the tolerance. This changes the mesh coordinates for every element that uses the node.
    t->x = img[0];
    t->y = img[1];
    t->z = img[2];
    add_cyclic_node(s, t, condition, 1, 0);
    add_cyclic_node(t, s, condition, 0, 0);
  }
  _EDGE *se[12], *ie[12];
  // Without edges on either face the node links made above remain and the edge step is left out.
  if (get_surface_edges(S->element, S->face, FACE_OUTWARD, se) == 0) return;
  if (get_surface_edges(I->element, I->face, d, ie) == 0) return;
  for (int j = 0; j < T->no_edges; j++) {
    _EDGE *e = se[j];
    if (condition->kind == 3 && node_on_axis(e->start) && node_on_axis(e->end) &&
        (node_below_on_axis(e->start) || node_below_on_axis(e->end)))
      continue;
    if (get_cyclic_edge(e, ci, nullptr) != nullptr) continue;
    // The edge table is read like the node table: row c, 1-based entries in the order of the image
    // face's edges.
    _EDGE *q = ie[T->edge_to_edge[c * T->no_edges + j] - 1];
    if (q == e) continue;
    add_cyclic_edge(e, q, condition);
  }
}

// Candidate search: faces are indexed by the centroid of their vertices in
// a grid of cells a little larger than the coincidence tolerance. Faces that
// pair have centroids (of the mapped and the unmapped vertices) within the
// tolerance, so only the neighbouring cells need be searched.
namespace {
struct CellEntry {
  int64_t cell[3];
  int index;
};
// Orders by cell first, so the entries of one cell are contiguous, and then by index, so the order
// is the same in every run.
bool cell_less(const CellEntry &a, const CellEntry &b) {
  if (a.cell[0] != b.cell[0]) return a.cell[0] < b.cell[0];
  if (a.cell[1] != b.cell[1]) return a.cell[1] < b.cell[1];
  if (a.cell[2] != b.cell[2]) return a.cell[2] < b.cell[2];
  return a.index < b.index;
}
// A sorted array in place of a hash table. All add calls must come before sort, and sort before
// around, because around uses binary search.
struct Grid {
  std::vector<CellEntry> entries;
  double h;
  void cell_of(const double *p, int64_t *cell) const {
    // floor, not a plain cast: truncation would put -0.3 and 0.3 both in cell 0 and make that cell
    // twice as wide as the others.
    for (int k = 0; k < 3; k++) cell[k] = static_cast<int64_t>(std::floor(p[k] / h));
  }
  void add(const double *p, int index) {
    CellEntry e;
    cell_of(p, e.cell);
    e.index = index;
    entries.push_back(e);
  }
  void sort() { std::sort(entries.begin(), entries.end(), cell_less); }
  template <class F> void around(const double *p, F &&visit) const {
    int64_t c[3];
    cell_of(p, c);
    for (int dx = -1; dx <= 1; dx++)
      for (int dy = -1; dy <= 1; dy++)
        for (int dz = -1; dz <= 1; dz++) {
          CellEntry key;
          key.cell[0] = c[0] + dx;
          key.cell[1] = c[1] + dy;
          key.cell[2] = c[2] + dz;
          // Face indices start at 0, so -1 sorts before every entry of the cell and the search
          // lands on its first one.
          key.index = -1;
          auto it = std::lower_bound(entries.begin(), entries.end(), key, cell_less);
          for (; it != entries.end() && it->cell[0] == key.cell[0] && it->cell[1] == key.cell[1] &&
                 it->cell[2] == key.cell[2];
               ++it)
            visit(it->index);
        }
  }
};
}  // namespace

// The vertices are mapped one by one before averaging. The half turn of kind 2 leaves one side in
// place, so the image of the mean need not be the mean of the images.
static void centroid(const _CYCLIC *c, const _FACE *f, bool mapped, double *out) {
  const int n = f->type->no_vertices;
  out[0] = out[1] = out[2] = 0.0;
  for (int i = 0; i < n; i++) {
    double p[3], q[3];
    pairing_node_position(face_vertex(f, i), p);
    if (mapped) cyclic_position_of_point(c, p, q);
    else q[0] = p[0], q[1] = p[1], q[2] = p[2];
    for (int k = 0; k < 3; k++) out[k] += q[k] / n;
  }
}

int find_periodic_faces(_CYCLIC *condition, _LINKED_LIST_WITH_BUFFER *boundary_faces,
                        _LINKED_LIST_WITH_BUFFER *output_faces, int base) {
  // Works on a snapshot of the list, so faces can be removed from it during the loop while the
  // indices in the grids stay valid.
  std::vector<_FACE *> list;
  for (_FACE *f = reinterpret_cast<_FACE *>(boundary_faces->lists[0].head); f != nullptr; f = f->next) list.push_back(f);
  const int n = static_cast<int>(list.size());
  if (n < 2) return 0;
  int pairs = 0;
  const double tol = std::sqrt(distance_for_judgement2 > 0.0 ? distance_for_judgement2 : 0.0);
  Grid plain, mapped;
  // With a tolerance of 0.001 the cells are 0.002 wide: centroids at 0.0039 and 0.0041 fall in
  // cells 1 and 2, which are neighbours. The fallback width avoids a division by zero.
  plain.h = mapped.h = tol > 0.0 ? 2.0 * tol : 1e-12;
  std::vector<double> plain_c(3 * n), mapped_c(3 * n);
  for (int i = 0; i < n; i++) {
    centroid(condition, list[i], false, &plain_c[3 * i]);
    centroid(condition, list[i], true, &mapped_c[3 * i]);
    plain.add(&plain_c[3 * i], i);
    mapped.add(&mapped_c[3 * i], i);
  }
  plain.sort();
  mapped.sort();
  std::vector<char> removed(n, 0);
  std::vector<int> candidates;
  for (int ia = 0; ia < n; ia++) {
    if (removed[ia]) continue;
    _FACE *A = list[ia];
    candidates.clear();
    // Forward: B near image(A); backward: image(B) near A.
    auto take = [&](int ib) {
      // Accepting only later faces considers each pair once; both directions are covered by the
      // two searches below.
      if (ib > ia && !removed[ib] && list[ib]->type == A->type) candidates.push_back(ib);
    };
    plain.around(&mapped_c[3 * ia], take);
    mapped.around(&plain_c[3 * ia], take);
    // A face can turn up in both searches. Sorting and removing duplicates tests it once and lets
    // the earliest match in list order win.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int ib : candidates) {
      _FACE *B = list[ib];
      int direction = 0;
      // If the faces map onto each other both ways, the earlier one in the list becomes the
      // source.
      if (maps_onto(condition, A, B)) direction = 1;
      else if (maps_onto(condition, B, A)) direction = -1;
      if (direction == 0) continue;
      _FACE *source = direction == 1 ? A : B, *image = direction == 1 ? B : A;
      copy_face(source, output_faces)->tag = base + FACE_TAG_PERIODIC_SOURCE;
      copy_face(image, output_faces)->tag = base + FACE_TAG_PERIODIC_IMAGE;
      set_related_nodes_and_edges(condition, A, B, direction);
      removed[ia] = removed[ib] = 1;
      remove_face(A, boundary_faces);
      remove_face(B, boundary_faces);
      pairs++;
      break;
    }
  }
  return pairs;
}

static bool all_vertices_on_side(_FACE *f, int condition_index, int direction) {
  for (int i = 0; i < f->type->no_vertices; i++)
    if (get_cyclic_node(face_vertex(f, i), condition_index, direction) == nullptr) return false;
  return true;
}

// A face counts once, under the first condition that fits, however many conditions its vertices
// satisfy. When the result is 0, neither output is written.
int count_unpaired_periodic_faces(_LINKED_LIST_WITH_BUFFER *boundary_faces, const int *conditions, int no_conditions,
                                  int *condition_index, _FACE **first) {
  int count = 0;
  for (_FACE *f = reinterpret_cast<_FACE *>(boundary_faces->lists[0].head); f != nullptr; f = f->next)
    for (int k = 0; k < no_conditions; k++) {
      if (!all_vertices_on_side(f, conditions[k], 1) && !all_vertices_on_side(f, conditions[k], 0)) continue;
      if (count++ == 0) {
        *condition_index = conditions[k];
        *first = f;
      }
      break;
    }
  return count;
}

// ---------------------------------------------------------------- node ties

namespace {

[[noreturn]] void tie_stop(const char *text) {
  error_message("%s", text);
  EXIT(1);
}

bool image_is(const _CYCLIC *c, const _NODE *from, const _NODE *to) {
  double p[3], img[3];
  pairing_node_position(from, p);
  cyclic_position_of_point(c, p, img);
  return node_at(to, img);
}

}  // namespace

// Checks the ties node by node, then pairs faces by node identity. The reader's links are copied
// to partner and then cleared on all nodes, because set_related_nodes_and_edges passes over a node
// that already has a link and would neither move it nor record its direction.
int pair_tied_faces(_CYCLIC *condition, _LINKED_LIST_WITH_BUFFER *boundary_faces,
                    _LINKED_LIST_WITH_BUFFER *output_faces, int base, int no_nodes, _NODE *nodes) {
  const int ci = static_cast<int>(condition->number);
  char text[640];
  // One partner per tied node, from the links of the tie reader.
  std::vector<_NODE *> partner(static_cast<size_t>(no_nodes), nullptr);
  for (int i = 0; i < no_nodes; i++) {
    const _NODE_CYCLICS *list = nodes[i].cyclic;
    if (list == nullptr) continue;
    for (int k = 0; k < list->no_entries; k++) {
      // The low two bits of code carry the condition number; entries of other conditions are
      // passed over.
      if ((list->entries[k].code & 3) != ci) continue;
      _NODE *q = list->entries[k].node;
      if (q == &nodes[i]) continue;
      // The same partner listed repeatedly is accepted; only a second, different one stops the
      // run.
      if (partner[i] != nullptr && partner[i] != q) {
        snprintf(text, sizeof text,
                 "**** The servo links of the mesh file tie node %d to the nodes %d and %d: a periodic tie joins a "
                 "node with one partner. Job stops. ****\n",
                 nodes[i].number, partner[i]->number, q->number);
        tie_stop(text);
      }
      partner[i] = q;
    }
  }
  // Each pair must be one the condition maps onto each other: its source is
  // the node whose image the other is.
  std::vector<char> source(static_cast<size_t>(no_nodes), 0);
  int tied = 0;
  for (int i = 0; i < no_nodes; i++) {
    _NODE *a = &nodes[i], *b = partner[i];
    if (b == nullptr) continue;
    ++tied;
    // With a shift of DX = 10, a node at x = 0 tied to one at x = 10 is the source. Seen from the
    // other node the forward test gives 20 and fails, the backward test passes, and its source
    // flag stays 0.
    if (image_is(condition, a, b)) {
      source[i] = 1;
    } else if (!image_is(condition, b, a)) {
      snprintf(text, sizeof text,
               "**** The servo links of the mesh file tie node %d (%g, %g, %g) to node %d (%g, %g, %g), which CYCLIC "
               "condition 1 (kind %d) does not map onto each other within DISTANCE_JUDGE: the ties and the condition "
               "must describe the same periodic boundary. Job stops. ****\n",
               a->number, a->x, a->y, a->z, b->number, b->x, b->y, b->z, condition->kind);
      tie_stop(text);
    }
  }
  // The pairing below links the nodes and edges as a face pair found by the
  // geometric search does.
  for (int i = 0; i < no_nodes; i++) nodes[i].cyclic = nullptr;
  // Pointer subtraction gives the index, so every face vertex must lie in the nodes array.
  auto index_of = [&](const _NODE *p) { return static_cast<size_t>(p - nodes); };
  // A vertex on the boundary's fixed line (the rotation axis) is its own image.
  auto image_vertex = [&](_NODE *v) -> _NODE * {
    const size_t i = index_of(v);
    // A tied node that is not a source gives no image, so a face on the image side is never taken
    // as the start of a pair.
    if (partner[i] != nullptr) return source[i] ? partner[i] : nullptr;
    return image_is(condition, v, v) ? v : nullptr;
  };
  // The key is the sorted set of vertex pointers, so a face is found whatever its starting vertex
  // or running sense.
  std::map<std::vector<_NODE *>, size_t> by_vertices;
  std::vector<_FACE *> faces;
  for (_FACE *f = reinterpret_cast<_FACE *>(boundary_faces->lists[0].head); f != nullptr; f = f->next) {
    std::vector<_NODE *> key;
    for (int i = 0; i < f->type->no_vertices; i++) key.push_back(face_vertex(f, i));
    std::sort(key.begin(), key.end());
    by_vertices[key] = faces.size();
    faces.push_back(f);
  }
  std::vector<char> removed(faces.size(), 0);
  int pairs = 0;
  std::vector<_NODE *> key;
  for (size_t a = 0; a < faces.size(); a++) {
    if (removed[a]) continue;
    _FACE *A = faces[a];
    key.clear();
    bool all = true, moved = false;
    for (int i = 0; i < A->type->no_vertices && all; i++) {
      _NODE *v = face_vertex(A, i), *w = image_vertex(v);
      if (w == nullptr) all = false;
      else {
        moved = moved || w != v;
        key.push_back(w);
      }
    }
    // A face whose vertices are all fixed would map onto itself, so at least one vertex must move.
    if (!all || !moved) continue;
    std::sort(key.begin(), key.end());
    auto it = by_vertices.find(key);
    if (it == by_vertices.end() || it->second == a || removed[it->second] || faces[it->second]->type != A->type)
      continue;
    _FACE *B = faces[it->second];
    copy_face(A, output_faces)->tag = base + FACE_TAG_PERIODIC_SOURCE;
    copy_face(B, output_faces)->tag = base + FACE_TAG_PERIODIC_IMAGE;
    // The direction is always 1, since each vertex of A is either a source or its own image.
    set_related_nodes_and_edges(condition, A, B, 1);
    removed[a] = removed[it->second] = 1;
    remove_face(A, boundary_faces);
    remove_face(B, boundary_faces);
    pairs++;
  }
  if (pairs == 0) {
    snprintf(text, sizeof text,
             "**** The %d node(s) that the servo links of the mesh file tie pair no boundary face under CYCLIC "
             "condition 1: the periodic boundary would be left a far boundary. Job stops. ****\n",
             tied);
    tie_stop(text);
  }
  if (ffile_check != nullptr && ffile_check->fp != nullptr)
    fprintf(ffile_check->fp, "periodic face pairs by the servo links = %d\n", pairs);
  return pairs;
}
