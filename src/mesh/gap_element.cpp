/*
 * Decides whether a side of a gap element lies across a periodic boundary by comparing node
 * positions, first the surface's nodes with the side's face nodes and then, only if some pair is
 * apart, with images under each periodic condition.
 */
#include "mesh/gap_element.h"

#include "elements/element_types.h"
#include "mesh/cyclic.h"
#include "mesh/periodic_pairing.h"

namespace {

double distance2(const double *a, const _NODE *b) {
  const double dx = a[0] - b->x, dy = a[1] - b->y, dz = a[2] - b->z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int gap_side_condition(const _GAP_ELEMENT &gap, int side) {
  const _GAP_SIDE &g = gap.side[side];
  const _S_ELEMENT *s = gap.surface;
  if (g.element == nullptr || g.face_nodes == nullptr || s == nullptr || cyclics.number <= 0) return -1;
  // The nodes of a side are the surface's nodes or their copies, which stand
  // where they do; across a boundary they stand at the images.
  bool apart = false;
  for (int j = 0; j < s->type->no_nodes && !apart; j++) {
    const double p[3] = {s->nodes[j]->x, s->nodes[j]->y, s->nodes[j]->z};
    // Node j of the surface is compared with node j of the side, so both lists must keep the same
    // order.
    apart = distance2(p, g.face_nodes[j]) >= distance_for_judgement2;
  }
  if (!apart) return -1;
  for (int c = 0; c < cyclics.number; c++) {
    // Either face may be the image of the other, so both mappings are tried; one direction must
    // fit at every node.
    bool forward = true, backward = true;
    for (int j = 0; j < s->type->no_nodes && (forward || backward); j++) {
      double image[3];
      cyclic_position_of_node(&cyclics.cyclic[c], s->nodes[j], image);
      forward = forward && distance2(image, g.face_nodes[j]) < distance_for_judgement2;
      cyclic_position_of_node(&cyclics.cyclic[c], g.face_nodes[j], image);
      backward = backward && distance2(image, s->nodes[j]) < distance_for_judgement2;
    }
    if (forward || backward) return c;
  }
  return -1;
}
