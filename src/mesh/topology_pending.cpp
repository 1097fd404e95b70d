// Stand-ins for the topology services until they are part of the build: the
// mesh keeps its nodes and elements without edges, and the partner edge of a
// periodic edge is found from its partner list, its direction from the
// partners of its end nodes.
#include "core/pre_processing_services.h"
#include "mesh/meshed_model.h"
#include "mesh/unknowns.h"

__attribute__((weak)) void define_mesh(_MESHED_MODEL *) {}

__attribute__((weak)) _EDGE *get_cyclic_edge(_EDGE *edge, int condition_index, int *sign) {
  _EDGE_CYCLICS *list = edge->cyclic;
  if (list == nullptr) return nullptr;
  _EDGE *partner = nullptr;
  for (int i = 0; i < (list->count & 3); i++)
    if ((list->entries[i].code & 3) == (condition_index & 3)) {
      partner = list->entries[i].edge;
      break;
    }
  if (sign == nullptr || partner == nullptr) return partner;
  _NODE *a = get_cyclic_node(edge->start, condition_index, 2);
  _NODE *b = get_cyclic_node(edge->end, condition_index, 2);
  *sign = (a == partner->end || b == partner->start) ? -1 : 1;
  return partner;
}
