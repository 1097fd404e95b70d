// Gap processing: sides of the gap elements and the copies of the nodes
// inside gap surfaces, one set per region touching them.
#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "boundary/gap_processing.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/gap_element.h"
#include "mesh/planes.h"
#include "mesh/s_elements.h"
#include "mesh/v_element_faces.h"

namespace {

constexpr short INSIDE = -1, RIM = -2;

struct GapWork {
  _MESHED_MODEL *model;
  std::vector<_EDGE *> edge_list;
  std::unordered_map<const _EDGE *, int> edge_index;
  std::vector<short> repeat, edge_flag, node_flag, region_of;
  std::vector<int> stack;  // volume-element positions, newest last
  // Per gap element and side: the local node index in the side's element of
  // each surface node, while the element still holds the original nodes.
  std::vector<int> local_index;
  // Per gap element and side: the periodic condition through which a side
  // was found at the surface's image, else -1.
  std::vector<int> across;
  // Nodes on the image of a gap surface across a periodic boundary (marked
  // in the reduced-potential form only).
  std::vector<char> on_image;
  // Per region: the copy of each node it took.
  std::vector<std::unordered_map<const _NODE *, _NODE *>> copy_in;
};

int node_pos(const GapWork &w, const _NODE *p) { return static_cast<int>(p - w.model->nodes); }
int edge_pos(const GapWork &w, const _EDGE *e) {
  auto it = w.edge_index.find(e);
  return it == w.edge_index.end() ? -1 : it->second;
}

bool own_node(const GapWork &w, const _NODE *q) {
  return q != nullptr && q >= w.model->nodes && q < w.model->nodes + w.model->no_nodes;
}

// Periodic partners under every periodic condition: of a node, its images
// (the partners it is the source node of); of an edge, the edges its
// partner list names.
template <class F>
void for_each_partner_node(const GapWork &w, _NODE *p, F f) {
  const _NODE_CYCLICS *list = cyclics.number > 0 ? p->cyclic : nullptr;
  for (int k = 0; list != nullptr && k < list->no_entries; k++)
    if (((list->entries[k].code >> 2) & 1) == 1 && own_node(w, list->entries[k].node)) f(list->entries[k].node);
}
template <class F>
void for_each_partner_edge(const GapWork &w, int e, F f) {
  if (cyclics.number <= 0 || e < 0) return;
  const _EDGE_CYCLICS *list = w.edge_list[e]->cyclic;
  for (int k = 0; list != nullptr && k < (list->count & 3); k++) {
    const int q = edge_pos(w, list->entries[k].edge);
    if (q >= 0) f(q);
  }
}

void check_gap_surface(const _S_ELEMENT *s) {
  if (s->edges == nullptr || s->property == nullptr || s->property->type != SMAT_GAP) {
    error_message("**** Gap element %d has no edges or no gap material. Job stops. ****\n", s->number);
    EXIT(1);
  }
}

// A partner's flag takes region b unless it marks the gap surface.
void join(short &f, short b) {
  if (f >= 0) f = b;
}

// Region b for element v; a positive flag above b met on v merges that
// region into b. Periodic partners of the nodes and edges reached join the
// region.
void set_region(GapWork &w, short b, int vi) {
  _V_ELEMENT *v = &w.model->v_elements[vi];
  w.region_of[vi] = b;
  auto merge = [&](short f) {
    for (int k : w.stack) {
      if (w.region_of[k] != f) continue;
      w.region_of[k] = b;
      _V_ELEMENT *o = &w.model->v_elements[k];
      for (int i = 0; i < o->type->no_nodes; i++) {
        short &g = w.node_flag[node_pos(w, o->nodes[i])];
        if (g <= 0) continue;
        g = b;
        for_each_partner_node(w, o->nodes[i], [&](_NODE *q) { join(w.node_flag[node_pos(w, q)], b); });
      }
      if (o->edges != nullptr)
        for (int i = 0; i < o->type->no_edges; i++) {
          const int e = edge_pos(w, o->edges[i]);
          if (e < 0 || w.edge_flag[e] <= 0) continue;
          w.edge_flag[e] = b;
          for_each_partner_edge(w, e, [&](int q) { join(w.edge_flag[q], b); });
        }
    }
  };
  // A flag reached by region b, and its partners' with it.
  for (int i = 0; i < v->type->no_nodes; i++) {
    short &f = w.node_flag[node_pos(w, v->nodes[i])];
    if (f == 0) {
      f = b;
      for_each_partner_node(w, v->nodes[i], [&](_NODE *q) { join(w.node_flag[node_pos(w, q)], b); });
    } else if (f > b) {
      merge(f);
    }
  }
  if (v->edges != nullptr)
    for (int i = 0; i < v->type->no_edges; i++) {
      const int e = edge_pos(w, v->edges[i]);
      if (e < 0) continue;
      short &f = w.edge_flag[e];
      if (f == 0) {
        f = b;
        for_each_partner_edge(w, e, [&](int q) { join(w.edge_flag[q], b); });
      } else if (f > b) {
        merge(f);
      }
    }
}

// Compares a face with the image of the surface under periodic condition c:
// the partners of its vertices in the given direction (1: the face the
// condition carries the surface onto, 0: the face it carries onto the
// surface).
int same_as_image(_S_ELEMENT *s, _NODE **face, _S_ELEMENT_TYPE *t, int c, int direction, int *shift) {
  if (s->type != t) return 0;
  _NODE *images[4];
  for (int i = 0; i < s->type->no_vertices && i < 4; i++) {
    images[i] = get_cyclic_node(s->nodes[i], c, direction);
    if (images[i] == nullptr) return 0;
  }
  return same_surface_verteces(images, s->type, face, t, shift);
}

// The faces of v that lie on gap surfaces: the side each gives.
void set_sides(GapWork &w, int vi) {
  _MESHED_MODEL *m = w.model;
  _V_ELEMENT *v = &m->v_elements[vi];
  _NODE *face[9];
  for (int f = 0; f < v->type->no_faces; f++) {
    _S_ELEMENT_TYPE *ft = set_surface_nodes(v, f, 0, FACE_OUTWARD, face);
    bool all_on_gap = true;
    for (int i = 0; i < ft->no_nodes; i++) {
      const int q = node_pos(w, face[i]);
      all_on_gap = all_on_gap && (w.node_flag[q] < 0 || (!w.on_image.empty() && w.on_image[q]));
    }
    if (!all_on_gap) continue;
    for (int k = 0; k < m->no_gap_elements; k++) {
      _GAP_ELEMENT &g = m->gap_elements[k];
      int shift = 0;
      const int same = same_s_element_and_surface_nodes(g.surface, face, ft, &shift);
      int side, direction;
      bool through_partner = false;
      int image_direction = 1, condition = 0;
      if (same != 0) {
        side = same < 0 ? GAP_UPPER : GAP_LOWER;
        direction = side == GAP_LOWER ? 1 : 0;
      } else {
        // A face on the periodic image of the gap surface under one of the
        // conditions: the element lies across that periodic boundary. The
        // image of a rotation with z reversed keeps the vertex order of the
        // faces it pairs. The surface may lie on either face of the pair.
        int image = 0;
        for (condition = 0; condition < cyclics.number && image == 0; condition++) {
          image = same_as_image(g.surface, face, ft, condition, image_direction = 1, &shift);
          if (image == 0) image = same_as_image(g.surface, face, ft, condition, image_direction = 0, &shift);
        }
        if (image == 0) continue;
        condition--;
        const bool mirrored = cyclics.cyclic[condition].kind == 3;
        side = (mirrored ? image > 0 : image < 0) ? GAP_UPPER : GAP_LOWER;
        direction = (image > 0) ? 1 : 0;
        through_partner = true;
      }
      g.side[side].element = v;
      g.side[side].face = static_cast<unsigned char>(f);
      g.side[side].rotation = static_cast<unsigned char>(shift);
      g.side[side].direction = static_cast<unsigned char>(direction);
      w.across[static_cast<size_t>(k) * 2 + side] = through_partner ? condition : -1;
      int *idx = &w.local_index[(static_cast<size_t>(k) * 2 + side) * 9];
      for (int j = 0; j < g.surface->type->no_nodes; j++) {
        _NODE *p = g.surface->nodes[j];
        if (through_partner) p = get_cyclic_node(p, condition, image_direction);
        for (int i = 0; i < v->type->no_nodes; i++)
          if (v->nodes[i] == p) idx[j] = i;
      }
    }
  }
}

bool has_inside_node(const GapWork &w, const _S_ELEMENT *s) {
  for (int i = 0; i < s->type->no_nodes; i++)
    if (w.node_flag[node_pos(w, s->nodes[i])] == INSIDE) return true;
  return false;
}

// Region of an impedance or thin-conductor surface element: that of its
// first node reached by a region.
short region_of_surface(const GapWork &w, const _S_ELEMENT *s) {
  for (int i = 0; i < s->type->no_nodes; i++) {
    const short f = w.node_flag[node_pos(w, s->nodes[i])];
    if (f > 0) return f;
  }
  return 0;
}

void assign_new_nodes(GapWork &w, short next_region) {
  _MESHED_MODEL *m = w.model;
  // Elements of each region in stack order (newest first).
  std::vector<std::vector<int>> members(static_cast<size_t>(next_region));
  for (auto it = w.stack.rbegin(); it != w.stack.rend(); ++it) members[w.region_of[*it]].push_back(*it);
  std::vector<char> flagged(static_cast<size_t>(m->no_nodes));
  std::vector<_NODE *> partners;
  auto walk = [&](auto &&make) {
    for (short r = 0; r < next_region; r++) {
      if (members[r].empty()) continue;
      std::fill(flagged.begin(), flagged.end(), 0);
      auto inside_and_new = [&](_NODE *p) {
        const int pi = node_pos(w, p);
        if (w.node_flag[pi] != INSIDE || flagged[pi]) return false;
        flagged[pi] = 1;
        return true;
      };
      // With periodic conditions the region first takes copies of the
      // inside nodes it touches that have partners, and of all the nodes
      // that partners join them to, under every condition (a node where two
      // periodic boundaries meet has images under each and under both): a
      // copy and its partner's copy of one region are partners again.
      if (cyclics.number > 0)
        for (int vi : members[r]) {
          _V_ELEMENT *v = &m->v_elements[vi];
          for (int i = 0; i < v->type->no_nodes; i++) {
            _NODE *p = v->nodes[i];
            if (!own_node(w, p) || p->cyclic == nullptr || p->cyclic->no_entries == 0) continue;
            partners.assign(1, p);
            for (size_t at = 0; at < partners.size(); at++) {
              const _NODE_CYCLICS *list = partners[at]->cyclic;
              for (int k = 0; list != nullptr && k < list->no_entries; k++) {
                _NODE *q = list->entries[k].node;
                if (own_node(w, q) && std::find(partners.begin(), partners.end(), q) == partners.end())
                  partners.push_back(q);
              }
            }
            for (_NODE *q : partners)
              if (inside_and_new(q)) make(r, q);
          }
        }
      for (int vi : members[r]) {
        _V_ELEMENT *v = &m->v_elements[vi];
        for (int i = 0; i < v->type->no_nodes; i++) {
          _NODE *p = v->nodes[i];
          if (p < m->nodes || p >= m->nodes + m->no_nodes) continue;  // already a copy
          if (inside_and_new(p)) make(r, p);
        }
      }
    }
  };
  int count = 0;
  walk([&](short, _NODE *) { count++; });
  m->no_coincident_nodes = count;
  if (count == 0) return;
  m->new_gap_nodes = CALLOC_T<_NODE>(static_cast<unsigned long>(count), "new_gap_nodes");
  m->coincident_nodes = CALLOC_T<_NODE *>(static_cast<unsigned long>(count), "coincident_nodes");
  int i = 0;
  std::vector<short> region_of_copy(static_cast<size_t>(count));
  std::vector<std::unordered_map<const _NODE *, _NODE *>> &copy_in = w.copy_in;
  copy_in.assign(static_cast<size_t>(next_region), {});
  walk([&](short r, _NODE *p) {
    _NODE *copy = &m->new_gap_nodes[i];
    m->coincident_nodes[i] = p;
    region_of_copy[i] = r;
    copy_in[r][p] = copy;
    *copy = *p;
    copy->number = m->max_node_no = next_gap_node_number(m->max_node_no);
    copy->flags &= static_cast<uint8_t>(~NODE_FLAG_CONDUCTOR);
    // The copy conducts when an element that holds it conducts: a region
    // that reaches a conductor also holds air, whose nodes carry no
    // electric potential.
    for (int vi : members[r]) {
      _V_ELEMENT *v = &m->v_elements[vi];
      bool holds = false;
      for (int k = 0; k < v->type->no_nodes; k++) holds = holds || v->nodes[k] == p;
      if (!holds) continue;
      replaceVelementNode(v, p, copy);
      if (v->material != nullptr && (v->material->flags & MAT_FLAG_CONDUCTOR)) copy->flags |= NODE_FLAG_CONDUCTOR;
    }
    for (int k = 0; k < m->no_input_s_elements; k++) {
      _S_ELEMENT *s = &m->input_s_elements[k];
      if (s->property_type != S_ELEMENT_IMPEDANCE && s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      if (!has_inside_node(w, s) || region_of_surface(w, s) != r) continue;
      for (int j = 0; j < s->type->no_nodes; j++)
        if (s->nodes[j] == p) {
          s->nodes[j] = copy;
          copy->flags |= NODE_FLAG_CONDUCTOR;
        }
    }
    i++;
  });
  // Partner lists of the copies: a partner copied for the same region is
  // replaced by its copy.
  for (int k = 0; k < count; k++) {
    _NODE *copy = &m->new_gap_nodes[k];
    const _NODE_CYCLICS *list = m->coincident_nodes[k]->cyclic;
    copy->cyclic = nullptr;
    if (list == nullptr) continue;
    const auto &copies = copy_in[region_of_copy[k]];
    for (int e = 0; e < list->no_entries; e++) {
      const _NODE_CYCLIC &entry = list->entries[e];
      auto it = copies.find(entry.node);
      add_cyclic_node_index(copy, it != copies.end() ? it->second : entry.node, entry.code & 3, (entry.code >> 2) & 1,
                            1);
    }
  }
}

// Steps 1-5 of gap processing: the inside and rim marks of the edges and
// nodes of the model's gap surfaces (node states untouched).
void mark_gap_surfaces(GapWork &w) {
  _MESHED_MODEL *model = w.model;
  w.edge_list.reserve(static_cast<size_t>(model->no_edges));
  {
    _EDGE *e = model->edges;
    for (int k = 0; k < model->no_edges && e != nullptr; k++, e = next_record(e)) {
      w.edge_index[e] = k;
      w.edge_list.push_back(e);
    }
  }
  const int ne = static_cast<int>(w.edge_list.size());
  w.repeat.assign(static_cast<size_t>(ne), 0);
  w.edge_flag.assign(static_cast<size_t>(ne), 0);
  w.node_flag.assign(static_cast<size_t>(model->no_nodes), 0);
  w.region_of.assign(static_cast<size_t>(model->no_v_elements), 0);
  w.local_index.assign(static_cast<size_t>(model->no_gap_elements) * 2 * 9, -1);
  w.across.assign(static_cast<size_t>(model->no_gap_elements) * 2, -1);

  // 1-2. How many gap faces each edge belongs to, counted over the edge and
  // the edges periodic partners join it to (under every condition: an edge
  // where two periodic boundaries meet has images under each and under
  // both); a surface that ends on a symmetry plane not containing it, or on
  // an impedance surface, goes on.
  std::vector<int> edge_class(static_cast<size_t>(ne));
  for (int k = 0; k < ne; k++) edge_class[k] = k;
  auto root = [&](int k) {
    while (edge_class[k] != k) k = edge_class[k] = edge_class[edge_class[k]];
    return k;
  };
  for (int k = 0; k < ne; k++)
    for_each_partner_edge(w, k, [&](int q) {
      const int a = root(k), b = root(q);
      if (a != b) edge_class[std::max(a, b)] = std::min(a, b);
    });
  // In the reduced-potential form the region's elements have no edges, so
  // the gap surface's edges on a periodic boundary there have no partner
  // lists: two edges of the surface whose end nodes are partners under one
  // condition are joined as well.
  if (Potential_in_reduced_region == 1 && cyclics.number > 0) {
    std::unordered_map<const _NODE *, std::vector<std::pair<const _NODE *, int>>> by_start;
    for (int k = 0; k < model->no_gap_elements; k++) {
      _S_ELEMENT *s = model->gap_elements[k].surface;
      check_gap_surface(s);
      for (int i = 0; i < s->type->no_edges; i++) {
        const int e = edge_pos(w, s->edges[i]);
        if (e < 0) continue;
        by_start[w.edge_list[e]->start].push_back({w.edge_list[e]->end, e});
        by_start[w.edge_list[e]->end].push_back({w.edge_list[e]->start, e});
      }
    }
    auto edge_between = [&](const _NODE *a, const _NODE *b) {
      const auto it = by_start.find(a);
      if (it != by_start.end())
        for (const auto &[other, e] : it->second)
          if (other == b) return e;
      return -1;
    };
    for (const auto &[start, list] : by_start)
      for (const auto &[end, e] : list)
        for (int c = 0; c < cyclics.number; c++)
          for (int direction = 0; direction <= 1; direction++) {
            const _NODE *a = get_cyclic_node(const_cast<_NODE *>(start), c, direction);
            const _NODE *b = get_cyclic_node(const_cast<_NODE *>(end), c, direction);
            const int q = a != nullptr && b != nullptr ? edge_between(a, b) : -1;
            if (q < 0) continue;
            const int ra = root(e), rb = root(q);
            if (ra != rb) edge_class[std::max(ra, rb)] = std::min(ra, rb);
          }
  }
  for (int k = 0; k < model->no_gap_elements; k++) {
    _S_ELEMENT *s = model->gap_elements[k].surface;
    check_gap_surface(s);
    for (int i = 0; i < s->type->no_edges; i++) {
      const int e = edge_pos(w, s->edges[i]);
      if (e >= 0) w.repeat[root(e)]++;
    }
  }
  for (int k = 0; k < model->no_gap_elements; k++) {
    _S_ELEMENT *s = model->gap_elements[k].surface;
    for (int i = 0; i < s->type->no_edges; i++) {
      const int e = edge_pos(w, s->edges[i]);
      if (e < 0 || w.repeat[root(e)] != 1) continue;
      _PLANE *p = Bn0_planes != nullptr ? findPlaneWithEdge(Bn0_planes, s->edges[i]) : nullptr;
      _PLANE *q = Ht0_planes != nullptr ? findPlaneWithEdge(Ht0_planes, s->edges[i]) : nullptr;
      bool goes_on;
      if (p != nullptr)
        goes_on = s_element_on_plane(s, p) == 0;
      else if (q != nullptr)
        goes_on = s_element_on_plane(s, q) == 0;
      else
        goes_on = edge_on_s_elements(s->edges[i], model->input_s_elements, model->no_input_s_elements,
                                     S_ELEMENT_IMPEDANCE) != 0;
      if (goes_on) w.repeat[root(e)]++;
    }
  }
  // 3-5. Inside and rim marks (an edge whose class lies in two gap faces or
  // more lies inside a gap surface, which may go on across a periodic
  // boundary; one in a single face is on its rim); rim wins.
  for (int k = 0; k < ne; k++)
    if (w.repeat[root(k)] > 1) {
      w.edge_flag[k] = INSIDE;
      w.node_flag[node_pos(w, w.edge_list[k]->start)] = INSIDE;
      w.node_flag[node_pos(w, w.edge_list[k]->end)] = INSIDE;
    }
  for (int k = 0; k < ne; k++)
    if (w.repeat[root(k)] == 1) {
      w.edge_flag[k] = RIM;
      for (_NODE *p : {w.edge_list[k]->start, w.edge_list[k]->end}) w.node_flag[node_pos(w, p)] = RIM;
    }
  // 5a. In the reduced-potential form the region's elements carry no edges,
  // so a gap surface lying on a periodic boundary marks nothing on the
  // paired face: the images of its inside nodes there are inside nodes too
  // (each side then takes its own copies, and the side beyond the boundary
  // meets the surface through its copies' partners).
  if (Potential_in_reduced_region == 1 && cyclics.number > 0)
    for (int k = 0; k < model->no_gap_elements; k++) {
      _S_ELEMENT *s = model->gap_elements[k].surface;
      const int n = std::min<int>(s->type->no_nodes, 9);
      for (int c = 0; c < cyclics.number; c++)
        for (int direction = 0; direction <= 1; direction++) {
          _NODE *im[9];
          bool all = true;
          for (int j = 0; j < n && all; j++)
            all = (im[j] = get_cyclic_node(s->nodes[j], c, direction)) != nullptr && own_node(w, im[j]);
          if (!all) continue;
          if (w.on_image.empty()) w.on_image.assign(static_cast<size_t>(model->no_nodes), 0);
          for (int j = 0; j < n; j++) w.on_image[node_pos(w, im[j])] = 1;
          for (int j = 0; j < n; j++)
            if (w.node_flag[node_pos(w, s->nodes[j])] == INSIDE && w.node_flag[node_pos(w, im[j])] == 0)
              w.node_flag[node_pos(w, im[j])] = INSIDE;
        }
    }
}

// 7. Regions of the volume elements touching inside nodes (each region
// takes its own copies of the inside nodes it touches); the sides of the
// gap elements found on their faces. Returns the next free region.
short group_elements(GapWork &w) {
  _MESHED_MODEL *model = w.model;
  short next = 1;
  for (int vi = 0; vi < model->no_v_elements; vi++) {
    _V_ELEMENT *v = &model->v_elements[vi];
    bool touches = false;
    for (int i = 0; i < v->type->no_nodes; i++) touches = touches || w.node_flag[node_pos(w, v->nodes[i])] == INSIDE;
    if (!touches) continue;
    short r = 0;
    auto smallest = [&r](short f) {
      if (f > 0 && (r == 0 || f < r)) r = f;
    };
    for (int i = 0; i < v->type->no_nodes; i++) smallest(w.node_flag[node_pos(w, v->nodes[i])]);
    if (v->edges != nullptr)
      for (int i = 0; i < v->type->no_edges; i++) {
        const int e = edge_pos(w, v->edges[i]);
        if (e >= 0) smallest(w.edge_flag[e]);
      }
    if (r == 0) r = next;
    set_region(w, r, vi);
    if (r == next) next++;
    w.stack.push_back(vi);
    set_sides(w, vi);
  }
  return next;
}

}  // namespace

std::vector<char> gap_surface_inside_nodes(_MESHED_MODEL *model) {
  std::vector<char> inside(static_cast<size_t>(std::max(model->no_nodes, 0)), 0);
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return inside;
  GapWork w;
  w.model = model;
  mark_gap_surfaces(w);
  for (size_t i = 0; i < inside.size(); i++) inside[i] = w.node_flag[i] == INSIDE;
  return inside;
}

const _GAP_ELEMENT *gap_sides_in_one_group(_MESHED_MODEL *model, const _NODE **node,
                                          const _V_ELEMENT **element) {
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr || cyclics.number <= 0) return nullptr;
  GapWork w;
  w.model = model;
  mark_gap_surfaces(w);
  std::vector<_GAP_SIDE> kept(static_cast<size_t>(model->no_gap_elements) * 2);
  for (int k = 0; k < model->no_gap_elements; k++)
    for (int side = 0; side < 2; side++) kept[static_cast<size_t>(k) * 2 + side] = model->gap_elements[k].side[side];
  group_elements(w);
  const _GAP_ELEMENT *found = nullptr;
  for (int k = 0; k < model->no_gap_elements && found == nullptr; k++) {
    const _GAP_ELEMENT &gap = model->gap_elements[k];
    const _V_ELEMENT *upper = gap.side[GAP_UPPER].element, *lower = gap.side[GAP_LOWER].element;
    if (upper == nullptr || lower == nullptr ||
        w.region_of[upper - model->v_elements] != w.region_of[lower - model->v_elements])
      continue;
    for (int j = 0; j < gap.surface->type->no_nodes && found == nullptr; j++)
      if (w.node_flag[node_pos(w, gap.surface->nodes[j])] == INSIDE) {
        found = &gap;
        *node = gap.surface->nodes[j];
        *element = w.across[static_cast<size_t>(k) * 2 + GAP_UPPER] < 0 ? upper : lower;
      }
  }
  for (int k = 0; k < model->no_gap_elements; k++)
    for (int side = 0; side < 2; side++) model->gap_elements[k].side[side] = kept[static_cast<size_t>(k) * 2 + side];
  return found;
}

void gap_processing(_MESHED_MODEL *model) {
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return;
  GapWork w;
  w.model = model;
  mark_gap_surfaces(w);
  for (int i = 0; i < model->no_nodes; i++) model->nodes[i].state &= ~static_cast<uint32_t>(NODE_STATE_GAP_DUPLICATE);
  for (int i = 0; i < model->no_nodes; i++)
    if (w.node_flag[i] == RIM) model->nodes[i].state |= NODE_STATE_GAP_DUPLICATE;
  // 6. An inside node keeps its Bn=0 marker only through a plane that holds
  // none of the gap faces around it.
  for (int i = 0; i < model->no_nodes; i++)
    if (w.node_flag[i] == INSIDE) model->nodes[i].Bn0 = 0;
  if (Bn0_planes != nullptr) {
    std::vector<char> mark(static_cast<size_t>(model->no_nodes));
    for (int p = 0; p < Bn0_planes->no_planes; p++) {
      _PLANE *plane = &Bn0_planes->planes[p];
      std::fill(mark.begin(), mark.end(), 0);
      for (int i = 0; i < model->no_nodes; i++)
        if (w.node_flag[i] == INSIDE && node_on_plane(&model->nodes[i], plane)) mark[i] = 1;
      for (int k = 0; k < model->no_gap_elements; k++) {
        _S_ELEMENT *s = model->gap_elements[k].surface;
        if (s_element_on_plane(s, plane))
          for (int j = 0; j < s->type->no_nodes; j++) mark[node_pos(w, s->nodes[j])] = 0;
      }
      for (int i = 0; i < model->no_nodes; i++)
        if (mark[i]) model->nodes[i].Bn0 = 1;
    }
  }
  const short next = group_elements(w);
  // 8. Copies, then the face nodes of each side as the sides now hold them.
  assign_new_nodes(w, next);
  int slots = 0;
  for (int k = 0; k < model->no_gap_elements; k++)
    for (int side = 0; side < 2; side++)
      if (model->gap_elements[k].side[side].element != nullptr)
        slots += model->gap_elements[k].surface->type->no_nodes;
  if (slots == 0) return;
  _NODE **pool = CALLOC_T<_NODE *>(static_cast<unsigned long>(slots), "gap_face_nodes");
  const std::unordered_map<const _NODE *, _NODE *> none;
  model->gap_pool = pool;
  for (int k = 0; k < model->no_gap_elements; k++)
    for (int side = 0; side < 2; side++) {
      _GAP_SIDE &g = model->gap_elements[k].side[side];
      if (g.element == nullptr) continue;
      const int *idx = &w.local_index[(static_cast<size_t>(k) * 2 + side) * 9];
      g.face_nodes = pool;
      _S_ELEMENT *s = model->gap_elements[k].surface;
      // A reduced-region side found at the surface's image meets the layer
      // through the partners of its nodes: its region's copies of the
      // surface's nodes (or the shared rim nodes), which the periodic
      // condition ties to the element's own nodes with its sign.
      const bool through_partner = w.across[static_cast<size_t>(k) * 2 + side] >= 0 &&
                                   Potential_in_reduced_region == 1 &&
                                   ((g.element->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0;
      const size_t region = static_cast<size_t>(w.region_of[g.element - model->v_elements]);
      const auto &copies = region < w.copy_in.size() ? w.copy_in[region] : none;
      for (int j = 0; j < s->type->no_nodes; j++) {
        if (!through_partner) {
          *pool++ = g.element->nodes[idx[j]];
          continue;
        }
        const auto it = copies.find(s->nodes[j]);
        *pool++ = it != copies.end() ? it->second : s->nodes[j];
      }
    }
  // Both sides of a layer met across a periodic boundary in one group of
  // copies would share the copies inside the surface: the layer would join
  // a potential to itself (decided before the solve in the reduced-potential
  // form; kept here for every form).
  for (int k = 0; k < model->no_gap_elements; k++) {
    const _GAP_ELEMENT &gap = model->gap_elements[k];
    if (w.across[static_cast<size_t>(k) * 2 + GAP_UPPER] < 0 && w.across[static_cast<size_t>(k) * 2 + GAP_LOWER] < 0)
      continue;
    if (gap.side[GAP_UPPER].face_nodes == nullptr || gap.side[GAP_LOWER].face_nodes == nullptr) continue;
    for (int j = 0; j < gap.surface->type->no_nodes; j++) {
      if (w.node_flag[node_pos(w, gap.surface->nodes[j])] != INSIDE ||
          gap.side[GAP_UPPER].face_nodes[j] != gap.side[GAP_LOWER].face_nodes[j])
        continue;
      error_message("**** Gap material %d: its surface element %d lies on a periodic boundary, and the volume "
                    "elements on its two sides (%d and %d) are joined into one group of node copies through nodes "
                    "off the surface and their periodic partners, so both sides would hold the same copy of node %d "
                    "and the layer would join nothing. Use more elements along the period between the surface and "
                    "the paired faces. Job stops. ****\n",
                    gap.surface->property_id, gap.surface->number, gap.side[GAP_UPPER].element->number,
                    gap.side[GAP_LOWER].element->number, gap.surface->nodes[j]->number);
      EXIT(1);
    }
  }
}

int next_gap_node_number(int largest) {
  if (largest >= INT_MAX) {
    error_message("**** The copies of the nodes on gap surfaces are numbered above the largest node number of the "
                  "mesh, which would run past 2147483647: renumber the mesh's nodes lower. ****\n");
    EXIT(1);
  }
  return largest + 1;
}
