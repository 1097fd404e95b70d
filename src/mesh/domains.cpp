/*
 * Ties the parts of a source to the mesh by comparing material pointers, not material contents.
 * The list builders scan the current model's global arrays, first to count and then to fill, and
 * store pointers into those arrays, so the lists hold only while the arrays stay in place.
 */
#include "mesh/domains.h"

#include "core/allocate.h"
#include "elements/element_types.h"

_VOLUME_DOMAIN *in_domains(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material) {
  if (domains == nullptr || domains->no_domains <= 0) return nullptr;
  for (int i = 0; i < domains->no_domains; i++)
    if (domains->domains[i].material == material) return &domains->domains[i];
  return nullptr;
}

void domain_nodes(_VOLUME_DOMAIN *domain) {
  // One mark per array position, so a node shared by several elements is listed once.
  int *mark = static_cast<int *>(CALLOC(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), sizeof(int), "node_index"));
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    if (v->material != domain->material) continue;
    // The pointer difference is the array position; element nodes must therefore point into the
    // global nodes array.
    for (int k = 0; k < v->type->no_nodes; k++) mark[v->nodes[k] - nodes] = 1;
  }
  int count = 0;
  for (int i = 0; i < no_nodes; i++) count += mark[i];
  domain->nodes.nodes =
      static_cast<_NODE **>(CALLOC(static_cast<unsigned long>(count > 0 ? count : 1), sizeof(_NODE *), " domain->nodes->nodes"));
  int k = 0;
  // Array order, whatever the element order: marks 0, 1, 1 list &nodes[1], then &nodes[2].
  for (int i = 0; i < no_nodes; i++)
    if (mark[i]) domain->nodes.nodes[k++] = &nodes[i];
  domain->nodes.count = count;
  FREE(&mark, "node_index");
}

void domain_nodes_and_elements(_VOLUME_DOMAIN *domain) {
  domain_nodes(domain);
  int count = 0;
  for (int i = 0; i < no_v_elements; i++)
    if (v_elements[i].material == domain->material) count++;
  domain->v_elements.elements = static_cast<_V_ELEMENT **>(
      CALLOC(static_cast<unsigned long>(count > 0 ? count : 1), sizeof(_V_ELEMENT *), "domain->v_elements->elements"));
  int k = 0;
  for (int i = 0; i < no_v_elements; i++)
    if (v_elements[i].material == domain->material) domain->v_elements.elements[k++] = &v_elements[i];
  domain->v_elements.count = count;
}
