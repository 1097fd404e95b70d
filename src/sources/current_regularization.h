// Current regularization of the ELMCUR and SDEFCOIL sources: the gradient
// part grad psi of a source's current, found from the Poisson problem
// sum_e int grad Ni . grad psi = sum_e int grad Ni . J over the source's
// elements, is removed from its load vector and from every later evaluation
// of its current density. psi lives in node entries of type
// CURRENT_REGULARIZATION_BASE + the source's index.
#pragma once

#include "sources/field_sources.h"

constexpr int CURRENT_REGULARIZATION_BASE = 1000;

// Subtracts factor x grad psi at the local point from J (the psi of the
// unit source, so the correction scales with the amplitude once).
void regularization_current(_FIELD_SOURCE *source, _V_ELEMENT *element, double xi, double eta, double zeta,
                            double factor, double *J);
