// Current regularization of the ELMCUR and SDEFCOIL sources: the gradient
// part grad psi of a source's current, found from the Poisson problem
// sum_e int grad Ni . grad psi = sum_e int grad Ni . J over the source's
// elements (psi = 0 on nodes of Bn = 0 planes and, without a far boundary,
// on the outer boundary), is removed from its load vector and from every
// later evaluation of its current density. psi lives in node entries of
// type CURRENT_REGULARIZATION_BASE + the source's index.
#pragma once

#include "sources/field_sources.h"

constexpr int CURRENT_REGULARIZATION_BASE = 1000;

// Gives the nodes of every ELMCUR and SDEFCOIL source their regularization
// unknowns (numbered from 1 per source) and sets the sources' counts.
void define_current_regularization_potential(_FIELD_SOURCES *sources);
// Solves the source's regularization problem, subtracts the load of grad psi
// from its load vector (n field unknowns, before the region factor) and
// leaves psi in the nodes' entries. Runs once per numbering of the source's
// unknowns (it turns them into psi values); a solve that does not converge
// stops the run naming the source.
// Drops the source's psi entries from every node and numbers its unknowns
// afresh, so that the next load vector is regularized from the nodes where
// they stand now (no-op without REGULARIZATION or for other kinds).
void renumber_current_regularization_potential(_FIELD_SOURCE *source);
void current_regularize_load_vector(_FIELD_SOURCE *source, double *load, int n);
// The element vector r[j] = int grad Nj . J of the source's unit current over
// the element (one value per node).
void element_RHS_for_current_regularization(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, _V_ELEMENT *element,
                                            double *r);
// The run's REGULARIZATION switch.
bool current_regularization_on();
// Subtracts factor x grad psi at the local point from J (the psi of the
// unit source, so the correction scales with the amplitude once).
void regularization_current(_FIELD_SOURCE *source, _V_ELEMENT *element, double xi, double eta, double zeta,
                            double factor, double *J);
