/*
 * Decides whether an edge carries an A unknown: the tree flag gives a default, which the
 * exclusions then override with 0. It only reads the edge and the run's global settings, so those
 * must be set before it is called.
 */
#include "dofs/edge_unknowns.h"

#include "dofs/unknowns.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "mesh/meshed_model.h"

namespace {

bool is_tree(const _EDGE *e) { return (e->flags & EDGE_FLAG_TREE) != 0; }
bool is_conductor(const _EDGE *e) { return (e->flags & EDGE_FLAG_CONDUCTOR) != 0; }

}  // namespace

int unknown_A_edge(_EDGE *e) {
  if (Direct_Current != 0) return 0;
  // Apart from the gauge case just below, which can raise a tree edge to 1, the later tests can
  // only force 0, so their order among themselves does not matter.
  int base = is_tree(e) ? 0 : 1;
  if ((calculation.STATIC == 0 || calculation.STEADY_CURRENT != 0) && is_tree(e) && is_conductor(e) && Phi_gauge == 1)
    base = 1;
  if (e->flags & EDGE_FLAG_BN0) return 0;
  if ((e->flags & EDGE_FLAG_FAR_BOUNDARY) && far_boundary_condition == 0) return 0;
  if (calculation.sliding_motion == 1 && e->sliding_face != 0) return 0;
  if (apply_nonconformal_mesh == 2 && e->nonconformal_face != 0) return 0;
  if (calculation.STATIC == 2 && is_conductor(e)) return 0;
  if (e->flags & EDGE_FLAG_EXCLUDED) return 0;
  if (e->nonconformal & 1) return 0;
  if (e->order_flags & EDGE_ORDER_ELIMINATED) return 0;
  return base;
}
