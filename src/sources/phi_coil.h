// Potential-defined coil sources (PHICOIL): each part (one material) carries
// the steady conduction current of unit conductivity from its in-surface
// (a terminal surface or a gap cut) to the fixed nodes, scaled to the part's
// CURRENT; J = -grad phi.
#pragma once

#include "sources/DC_current.h"
#include "sources/field_sources.h"

struct _PHI_COIL_PART {
  int part_no;      // run-wide part number, from 1; names the variable type
  int S_MAT_ID_IN;  // surface where the current enters
  double CURRENT;   // A
  double SIGMA;     // S/m, for the Joule loss only (0: none)
};

constexpr int PHI_COIL_POTENTIAL_BASE = 20000;

void read_phi_coil(_FIELD_SOURCE *source, int no_parts, int *part_counter);
// Solves every part of every PHICOIL source.
void set_PHICOIL();
// The solve of one part of the source (kind: how a gap layer of its
// in-surface feeds it).
void calculate_PHICOIL_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part,
                                 InSurface kind = InSurface::CUT_OR_TERMINAL);
void PHICOIL_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, double scale, _V_ELEMENT *element,
                             double xi, double eta, double zeta, double *work, double *J, double *Q, int flag);
void free_phi_coil(_FIELD_SOURCE *source);
