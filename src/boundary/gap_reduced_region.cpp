#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "boundary/gap_processing.h"
#include "elements/element_types.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/v_element_faces.h"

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

const _GAP_ELEMENT *gap_face_in_reduced_region(_MESHED_MODEL *model, const _V_ELEMENT **element) {
  if (model->no_gap_elements <= 0 || model->gap_elements == nullptr) return nullptr;
  // The gap faces and their periodic images (both directions of every
  // condition), each to its gap element.
  std::map<FaceKey, int> faces;
  for (int i = 0; i < model->no_gap_elements; i++) {
    const _S_ELEMENT *s = model->gap_elements[i].surface;
    if (s == nullptr || s->type == nullptr) continue;
    const int n = std::min<int>(s->type->no_vertices, 4);
    faces.emplace(key_of(s->nodes, n), i);
    for (int c = 0; c < cyclics.number; c++)
      for (int direction = 0; direction <= 1; direction++) {
        _NODE *images[4] = {nullptr, nullptr, nullptr, nullptr};
        bool all = true;
        for (int j = 0; j < n && all; j++) all = (images[j] = get_cyclic_node(s->nodes[j], c, direction)) != nullptr;
        if (all) faces.emplace(key_of(images, n), i);
      }
  }
  for (int e = 0; e < model->no_v_elements; e++) {
    _V_ELEMENT *v = &model->v_elements[e];
    if (((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) == 0) continue;
    for (int f = 0; f < v->type->no_faces; f++) {
      _NODE *vertices[9];
      const _S_ELEMENT_TYPE *t = set_surface_vertecs(v, f, 0, FACE_OUTWARD, vertices);
      const auto found = faces.find(key_of(vertices, std::min<int>(t->no_vertices, 4)));
      if (found == faces.end()) continue;
      *element = v;
      return &model->gap_elements[found->second];
    }
  }
  return nullptr;
}
