/*
 * Answers questions about gap elements that touch reduced-potential regions. One query reads the
 * sides that gap processing has stored in the gap elements; the other two work before that, from
 * the mesh alone. Those two index the gap surfaces by their vertex sets, then walk the faces of
 * the volume elements and look each up in that index, so orientation and starting vertex do not
 * matter. One turns the hits into a reason why a layer cannot be formed, the other into a list of
 * inside nodes with their gap material.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "boundary/gap_processing.h"
#include "elements/element_types.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/v_element_faces.h"

// Relies on side[].element, so before the sides have been recorded it has nothing to find. The
// upper side is tried before the lower, and *side is left untouched when null is returned.
_GAP_ELEMENT *gap_element_in_reduced_region(const _MESHED_MODEL *model, int *side) {
  for (int i = 0; i < model->no_gap_elements; i++)
    for (int s = GAP_UPPER; s <= GAP_LOWER; s++) {
      const _V_ELEMENT *v = model->gap_elements[i].side[s].element;
      if (v != nullptr && ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) {
        *side = s;
        return &model->gap_elements[i];
      }
    }
  return nullptr;
}

namespace {

// A face by its vertices, in ascending address order (at most four).
using FaceKey = std::array<const _NODE *, 4>;

// Insertion sort into a null-filled array: vertices at addresses 30, 10, 20 give {10, 20, 30,
// null}. The trailing null keeps a triangle's key different from that of a quadrilateral
// containing the same three vertices. std::less gives a total order even for pointers into
// different arrays.
FaceKey key_of(_NODE *const *vertices, int n) {
  FaceKey k{};
  const size_t count = n < 0 ? 0 : n > 4 ? 4 : static_cast<size_t>(n);
  for (size_t i = 0; i < count; i++) {
    size_t j = i;
    for (; j > 0 && std::less<const _NODE *>()(vertices[i], k[j - 1]); j--) k[j] = k[j - 1];
    k[j] = vertices[i];
  }
  return k;
}

}  // namespace

// The checks run in two passes: first thickness, missing side and differing regions for each gap
// element, then the antiperiodic case. *element and *reason are written only when a gap element is
// returned.
const _GAP_ELEMENT *gap_layer_unbuildable_in_reduced_region(_MESHED_MODEL *model, const _V_ELEMENT **element,
                                                            int *reason) {
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return nullptr;
  std::map<FaceKey, int> faces, images;
  std::set<FaceKey> antiperiodic_images;
  for (int i = 0; i < model->no_gap_elements; i++) {
    const _S_ELEMENT *s = model->gap_elements[i].surface;
    if (s == nullptr || s->type == nullptr) continue;
    const int n = std::min<int>(s->type->no_vertices, 4);
    // emplace keeps the first entry, so of two gap elements with the same vertices only the lower
    // index is ever found.
    faces.emplace(key_of(s->nodes, n), i);
    // Both directions are tried because the surface may lie on either face of a periodic pair. An
    // image counts only when every vertex has a partner.
    for (int c = 0; c < cyclics.number; c++)
      for (int direction = 0; direction <= 1; direction++) {
        _NODE *im[4] = {nullptr, nullptr, nullptr, nullptr};
        bool all = true;
        for (int j = 0; j < n && all; j++) all = (im[j] = get_cyclic_node(s->nodes[j], c, direction)) != nullptr;
        if (!all) continue;
        images.emplace(key_of(im, n), i);
        if (cyclics.cyclic[c].SYMMETRICITY != 0) antiperiodic_images.insert(key_of(im, n));
      }
  }
  // The volume elements on each gap face (at most two are kept).
  struct Sides {
    const _V_ELEMENT *v[2] = {nullptr, nullptr};
    int count = 0;
  };
  std::map<int, Sides> sides;
  // Gap elements with a reduced side at their image under an antiperiodic
  // condition.
  std::vector<int> on_boundary;
  for (int e = 0; e < model->no_v_elements; e++) {
    _V_ELEMENT *v = &model->v_elements[e];
    const bool reduced = ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0;
    for (int f = 0; f < v->type->no_faces; f++) {
      _NODE *vertices[9];
      const _S_ELEMENT_TYPE *t = set_surface_vertecs(v, f, 0, FACE_OUTWARD, vertices);
      const FaceKey key = key_of(vertices, std::min<int>(t->no_vertices, 4));
      const auto found = faces.find(key);
      if (found != faces.end()) {
        Sides &s = sides[found->second];
        // The count goes on past two although only two elements are stored, so later reads of v[]
        // have to be bounded by min(count, 2).
        if (s.count < 2) s.v[s.count] = v;
        s.count++;
      } else if (reduced) {
        // A side across a periodic boundary, at the surface's image.
        const auto image = images.find(key);
        if (image == images.end()) continue;
        Sides &s = sides[image->second];
        if (s.count < 2) s.v[s.count] = v;
        s.count++;
        if (antiperiodic_images.count(key) != 0) on_boundary.push_back(image->second);
      }
    }
  }
  // The map is ordered by gap element index, so the lowest-numbered position with a fault is
  // reported, whatever order the volume elements came in.
  for (const auto &[gap, s] : sides) {
    const auto region = [](const _V_ELEMENT *v) { return (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; };
    const _V_ELEMENT *first_reduced = nullptr;
    for (int k = 0; k < std::min(s.count, 2); k++)
      if (region(s.v[k]) != 0 && first_reduced == nullptr) first_reduced = s.v[k];
    // Neither stored side is reduced, so the layer does not concern this check.
    if (first_reduced == nullptr) continue;
    *element = first_reduced;
    const _S_ELEMENT *own = model->gap_elements[gap].surface;
    // Written as a negated comparison so that zero, negative and NaN thicknesses are all refused.
    if (own->property != nullptr && own->property->type == SMAT_GAP && !(own->property->prop.gap_prop->thick > 0.0)) {
      *reason = GAP_LAYER_NO_THICKNESS;
      return &model->gap_elements[gap];
    }
    if (s.count < 2) {
      *reason = GAP_LAYER_ONE_SIDE;
      return &model->gap_elements[gap];
    }
    // Regions 2 and 2 pass; 0 and 2, or 1 and 2, do not.
    if (region(s.v[0]) != region(s.v[1])) {
      *reason = GAP_LAYER_BETWEEN_REGIONS;
      return &model->gap_elements[gap];
    }
  }
  if (on_boundary.empty()) return nullptr;
  // A layer on an antiperiodic boundary whose surroundings and those of its
  // image also meet through the paired faces beyond its rim (a node there
  // with partners, off the surface and its image) is not formed: there the
  // field does not follow its shift along the period even with the layer
  // inside it, so nothing checks the layer on the boundary. Covering the
  // paired faces, or ending on symmetry planes, it is served.
  std::set<const _NODE *> surface_and_image;
  // An element is pushed once per matching face, so duplicates are removed; sorting also makes
  // front() below the lowest index.
  std::sort(on_boundary.begin(), on_boundary.end());
  on_boundary.erase(std::unique(on_boundary.begin(), on_boundary.end()), on_boundary.end());
  for (int k : on_boundary) {
    const _S_ELEMENT *s = model->gap_elements[k].surface;
    for (int j = 0; j < s->type->no_nodes; j++) {
      // All nodes are taken here, not just vertices, with their partners under every condition, so
      // that midside nodes of the surface are not mistaken for nodes beyond its rim.
      surface_and_image.insert(s->nodes[j]);
      for (int c = 0; c < cyclics.number; c++)
        for (int direction = 0; direction <= 1; direction++)
          if (const _NODE *q = get_cyclic_node(s->nodes[j], c, direction)) surface_and_image.insert(q);
    }
  }
  for (int e = 0; e < model->no_v_elements; e++) {
    const _V_ELEMENT *v = &model->v_elements[e];
    if (((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) == 0) continue;
    bool touches = false;
    for (int i = 0; i < v->type->no_nodes && !touches; i++) touches = surface_and_image.count(v->nodes[i]) != 0;
    if (!touches) continue;
    for (int i = 0; i < v->type->no_nodes; i++) {
      const _NODE *p = v->nodes[i];
      // A node with partners that is on neither the surface nor an image shows that the element
      // reaches the paired faces beyond the rim.
      if (p->cyclic == nullptr || p->cyclic->no_entries == 0 || surface_and_image.count(p) != 0) continue;
      *element = v;
      *reason = GAP_LAYER_ACROSS_ANTIPERIODIC_BOUNDARY;
      // The surface whose image or own face the element touches.
      for (int k : on_boundary) {
        const _S_ELEMENT *s = model->gap_elements[k].surface;
        for (int j = 0; j < s->type->no_nodes; j++)
          for (int m = 0; m < v->type->no_nodes; m++)
            if (v->nodes[m] == s->nodes[j]) return &model->gap_elements[k];
      }
      // The element touches only images, so no surface can be matched by its own nodes and the
      // first one on the boundary stands for them.
      return &model->gap_elements[on_boundary.front()];
    }
  }
  return nullptr;
}

std::vector<std::pair<const _NODE *, int>> reduced_region_gap_inside_nodes(_MESHED_MODEL *model) {
  std::vector<std::pair<const _NODE *, int>> found;
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return found;
  std::map<FaceKey, int> faces;
  for (int i = 0; i < model->no_gap_elements; i++) {
    const _S_ELEMENT *s = model->gap_elements[i].surface;
    if (s != nullptr && s->type != nullptr) faces.emplace(key_of(s->nodes, std::min<int>(s->type->no_vertices, 4)), i);
  }
  std::vector<char> in_reduced(static_cast<size_t>(model->no_gap_elements), 0);
  for (int e = 0; e < model->no_v_elements; e++) {
    _V_ELEMENT *v = &model->v_elements[e];
    if (((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) == 0) continue;
    for (int f = 0; f < v->type->no_faces; f++) {
      _NODE *vertices[9];
      const _S_ELEMENT_TYPE *t = set_surface_vertecs(v, f, 0, FACE_OUTWARD, vertices);
      const auto hit = faces.find(key_of(vertices, std::min<int>(t->no_vertices, 4)));
      if (hit != faces.end()) in_reduced[static_cast<size_t>(hit->second)] = 1;
    }
  }
  // Leaving early also avoids the marking below, which stops the run if a gap surface has no edges
  // or no gap material.
  if (std::find(in_reduced.begin(), in_reduced.end(), 1) == in_reduced.end()) return found;
  const std::vector<char> inside = gap_surface_inside_nodes(model);
  // A node shared by several surfaces is listed once, with the property_id of the first of them in
  // gap element order.
  std::vector<char> listed(inside.size(), 0);
  for (int i = 0; i < model->no_gap_elements; i++) {
    if (!in_reduced[static_cast<size_t>(i)]) continue;
    const _S_ELEMENT *s = model->gap_elements[i].surface;
    for (int j = 0; j < s->type->no_nodes; j++) {
      // The position in the node array indexes both flag vectors, so nodes outside that array are
      // skipped.
      const long p = s->nodes[j] - model->nodes;
      if (p < 0 || p >= static_cast<long>(inside.size()) || !inside[static_cast<size_t>(p)] ||
          listed[static_cast<size_t>(p)])
        continue;
      listed[static_cast<size_t>(p)] = 1;
      found.emplace_back(s->nodes[j], s->property_id);
    }
  }
  return found;
}
