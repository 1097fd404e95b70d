// Gap processing by faces around each node: the volume elements around a
// gap node fall into groups joined through the faces they share off the gap
// surface; a group holding one side of a gap element gets its own copy of
// the node.
#include <algorithm>
#include <vector>

#include "boundary/gap_processing.h"
#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "mesh/gap_element.h"
#include "mesh/s_elements.h"
#include "mesh/v_element_faces.h"

namespace {

// A face of a volume element: the element's position and the face index.
struct Face {
  int element;
  int face;
};

// The side of a gap element found around its first node: the volume
// element's position (-1 none), its face and the rotation.
struct Side {
  int element = -1;
  int face = 0;
  int rotation = 0;
};

// Positions in the model's node array of the nodes connected to each list:
// compressed rows over the model's nodes.
struct Connections {
  std::vector<int> start, items;
  const int *begin(int n) const { return items.data() + start[n]; }
  const int *end(int n) const { return items.data() + start[n + 1]; }
};

template <class Each>
Connections connect(int no_nodes, int count, Each each) {
  Connections c;
  c.start.assign(static_cast<size_t>(no_nodes) + 1, 0);
  for (int k = 0; k < count; k++) each(k, [&](int n) { c.start[n + 1]++; });
  for (int n = 0; n < no_nodes; n++) c.start[n + 1] += c.start[n];
  c.items.resize(static_cast<size_t>(c.start[no_nodes]));
  std::vector<int> at(c.start.begin(), c.start.end() - 1);
  for (int k = 0; k < count; k++) each(k, [&](int n) { c.items[at[n]++] = k; });
  return c;
}

bool face_holds(_NODE **face, const _S_ELEMENT_TYPE *t, const _NODE *p) {
  for (int i = 0; i < t->no_nodes; i++)
    if (face[i] == p) return true;
  return false;
}

void put(const char *format, int a, int b = 0, int c = 0) {
  if (check_file_open()) fprintf(ffile_check->fp, format, a, b, c);
}

// The check listing of each gap node's gap elements and volume elements.
void list_node_connections(const _MESHED_MODEL *model, const std::vector<char> &on_gap, const Connections &gaps,
                           const Connections &volumes) {
  const int nn = model->no_nodes;
  put("\n Node no: Connecting Gap_elements\n", 0);
  for (int n = 0; n < nn; n++) {
    if (!on_gap[n]) continue;
    put("  %d: ", model->nodes[n].number);
    for (const int *k = gaps.begin(n); k != gaps.end(n); ++k) put("%d ", model->gap_elements[*k].surface->number);
    put("\n", 0);
  }
  put("\n Node no: Connecting Volume_elements\n", 0);
  for (int n = 0; n < nn; n++) {
    if (!on_gap[n]) continue;
    put("  %d: ", model->nodes[n].number);
    for (const int *k = volumes.begin(n); k != volumes.end(n); ++k) put("%d ", model->v_elements[*k].number);
    put("\n", 0);
  }
}

// The two sides of each gap element: the faces of the volume elements
// around its first node that match its surface (upper or lower by the
// orientation in which the face matches), listed in the check file.
void find_gap_element_sides(_MESHED_MODEL *model, const Connections &volumes, std::vector<Side> &upper,
                            std::vector<Side> &lower) {
  auto pos = [model](const _NODE *p) {
    const long at = p - model->nodes;
    return at >= 0 && at < model->no_nodes ? static_cast<int>(at) : -1;
  };
  _NODE *face[9];
  put("\n Gap element : Upper, sufNo, rot : Lower, sufNo, rot", 0);
  for (int k = 0; k < model->no_gap_elements; k++) {
    _S_ELEMENT *s = model->gap_elements[k].surface;
    const int first = pos(s->nodes[0]);
    int matches = 0;
    for (const int *e = first >= 0 ? volumes.begin(first) : nullptr; first >= 0 && e != volumes.end(first) && matches < 2;
         ++e) {
      _V_ELEMENT *v = &model->v_elements[*e];
      for (int f = 0; f < v->type->no_faces && matches < 2; f++) {
        _S_ELEMENT_TYPE *ft = set_surface_nodes(v, f, 0, FACE_OUTWARD, face);
        int shift = 0;
        const int same = same_s_element_and_surface_nodes(s, face, ft, &shift);
        if (same == 0) continue;
        (same < 0 ? upper : lower)[k] = Side{*e, f, shift};
        matches++;
      }
    }
    put("\n %d: ", s->number);
    for (const Side *side : {&upper[k], &lower[k]}) {
      if (side->element < 0)
        put(" No element : ", 0);
      else
        put(" %d , %d, %d : ", model->v_elements[side->element].number, side->face, side->rotation);
    }
  }
  put("\n", 0);
}

}  // namespace

void gap_processing2(_MESHED_MODEL *model) {
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return;
  const int nn = model->no_nodes;
  auto pos = [&](const _NODE *p) {
    const long at = p - model->nodes;
    return at >= 0 && at < nn ? static_cast<int>(at) : -1;
  };
  // Nodes of the gap elements, their gap elements and their volume elements.
  std::vector<char> on_gap(static_cast<size_t>(nn), 0);
  for (int k = 0; k < model->no_gap_elements; k++) {
    const _S_ELEMENT *s = model->gap_elements[k].surface;
    for (int i = 0; i < s->type->no_nodes; i++)
      if (pos(s->nodes[i]) >= 0) on_gap[pos(s->nodes[i])] = 1;
  }
  const Connections gaps = connect(nn, model->no_gap_elements, [&](int k, auto add) {
    const _S_ELEMENT *s = model->gap_elements[k].surface;
    for (int i = 0; i < s->type->no_nodes; i++)
      if (pos(s->nodes[i]) >= 0) add(pos(s->nodes[i]));
  });
  const Connections volumes = connect(nn, model->no_v_elements, [&](int k, auto add) {
    const _V_ELEMENT *v = &model->v_elements[k];
    for (int i = 0; i < v->type->no_nodes; i++) {
      const int n = pos(v->nodes[i]);
      if (n >= 0 && on_gap[n]) add(n);
    }
  });
  list_node_connections(model, on_gap, gaps, volumes);

  std::vector<Side> upper(static_cast<size_t>(model->no_gap_elements)), lower(upper);
  find_gap_element_sides(model, volumes, upper, lower);
  auto gap_face = [&](int element, int f) {
    for (int k = 0; k < model->no_gap_elements; k++)
      if ((upper[k].element == element && upper[k].face == f) || (lower[k].element == element && lower[k].face == f))
        return true;
    return false;
  };

  // Groups around each node, and a copy of the node for each group that
  // holds one side of a gap element there.
  _NODE *face[9];
  auto *copies = CALLOC_T<_GAP_NODE_COPIES>(1, "gapNodeList");
  initialize_linked_list(&copies->list);
  copies->links = create_blocked_array_list(static_cast<int>(sizeof(_LINKABLE)));
  copies->nodes = create_blocked_array_list(static_cast<int>(sizeof(_NODE)));
  int newNodeNo = model->max_node_no;
  put("\nVolume element group , Node no: No groups(Groups) :Element no (Groupe no) \n", 0);
  std::vector<int> group;
  std::vector<Face> faces;
  _NODE *other[9];
  for (int n = 0; n < nn; n++) {
    if (!on_gap[n] || volumes.begin(n) == volumes.end(n)) continue;
    _NODE *p = &model->nodes[n];
    const int *list = volumes.begin(n);
    const int count = static_cast<int>(volumes.end(n) - list);
    // Faces through the node, per element of the node.
    faces.clear();
    for (int a = 0; a < count; a++) {
      _V_ELEMENT *v = &model->v_elements[list[a]];
      for (int f = 0; f < v->type->no_faces; f++) {
        _S_ELEMENT_TYPE *ft = set_surface_nodes(v, f, 0, FACE_OUTWARD, face);
        if (face_holds(face, ft, p)) faces.push_back(Face{a, f});
      }
    }
    // shared(i, j): faces i and j of two elements are the same face.
    auto shared = [&](const Face &x, const Face &y) {
      if (x.element == y.element) return false;
      _S_ELEMENT_TYPE *tx = set_surface_nodes(&model->v_elements[list[x.element]], x.face, 0, FACE_OUTWARD, face);
      _S_ELEMENT_TYPE *ty = set_surface_nodes(&model->v_elements[list[y.element]], y.face, 0, FACE_OUTWARD, other);
      int shift = 0;
      return same_surface_verteces(face, tx, other, ty, &shift) != 0;
    };
    // Each element in a group of its own; a shared face off the gap joins
    // the two groups into the smaller number.
    group.resize(static_cast<size_t>(count));
    for (int a = 0; a < count; a++) group[a] = a;
    for (size_t i = 0; i < faces.size(); i++)
      for (size_t j = i + 1; j < faces.size(); j++) {
        const Face &x = faces[i], &y = faces[j];
        if (!shared(x, y) || gap_face(list[x.element], x.face) || gap_face(list[y.element], y.face)) continue;
        const int keep = std::min(group[x.element], group[y.element]), drop = std::max(group[x.element], group[y.element]);
        for (int &g : group)
          if (g == drop) g = keep;
      }
    std::vector<int> numbers(group);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    put(" %d: %d ( ", p->number, static_cast<int>(numbers.size()));
    for (int g : numbers) put(" %d", g);
    put("): ", 0);
    for (int a = 0; a < count; a++) put(" %d (%d) ", model->v_elements[list[a]].number, group[a]);
    put("\n", 0);
    for (int g : numbers) {
      put("Node %d, FreeFaces in Group %d:", p->number, g);
      for (size_t i = 0; i < faces.size(); i++) {
        if (group[faces[i].element] != g) continue;
        bool free_face = true;
        for (size_t j = 0; j < faces.size() && free_face; j++)
          free_face = !(group[faces[j].element] == g && shared(faces[i], faces[j]));
        if (free_face) put(" %d (%d), ", model->v_elements[list[faces[i].element]].number, faces[i].face);
      }
      put("\n", 0);
      // One side of a gap element at the node in this group.
      auto in_group = [&](const Side &side) {
        for (int a = 0; a < count; a++)
          if (group[a] == g && list[a] == side.element) return true;
        return false;
      };
      bool one_side = false;
      for (const int *k = gaps.begin(n); k != gaps.end(n) && !one_side; ++k)
        one_side = in_group(upper[*k]) != in_group(lower[*k]);
      if (!one_side) continue;
      auto *copy = static_cast<_NODE *>(get_element_from_blocked_array(copies->nodes, 1));
      *copy = *p;
      copy->number = newNodeNo = next_gap_node_number(newNodeNo);
      auto *link = static_cast<_LINKABLE *>(get_element_from_blocked_array(copies->links, 1));
      link->value = copy;
      put_linkable_bottom(link, &copies->list);
      copies->count++;
      for (int a = 0; a < count; a++)
        if (group[a] == g) replaceVelementNode(&model->v_elements[list[a]], p, copy);
    }
  }
  model->max_node_no = newNodeNo;
  free_gap_node_copies(model);
  model->gap_node_list = copies;
}

void free_gap_node_copies(_MESHED_MODEL *model) {
  auto *copies = static_cast<_GAP_NODE_COPIES *>(model->gap_node_list);
  if (copies == nullptr) return;
  free_blocked_array_list(&copies->links);
  free_blocked_array_list(&copies->nodes);
  FREE(&copies, "gapNodeList");
  model->gap_node_list = nullptr;
}
