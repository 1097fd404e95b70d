/*
 * Looks up the motion that an element's mesh belongs to and returns its suberi_s, or 1.0 where
 * none applies.
 */
#include "motion/motion.h"

#include "input/calculation.h"
#include "mesh/meshed_model.h"

double element_slip_factor(const _V_ELEMENT &e) {
  if (!calculation.AC || global_model == nullptr) return 1.0;
  const _MOTION *motion = get_motion_of_element(const_cast<_V_ELEMENT *>(&e));
  return motion != nullptr ? motion->suberi_s : 1.0;
}

double s_element_slip_factor(const _S_ELEMENT &s) {
  if (!calculation.AC || global_model == nullptr || s.nodes == nullptr || s.type == nullptr) return 1.0;
  // The first node stands for the whole element.
  const _MOTION *motion = get_motion_of_node(s.nodes[0]);
  return motion != nullptr ? motion->suberi_s : 1.0;
}
