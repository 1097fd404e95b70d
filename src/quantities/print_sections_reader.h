// The optional sections that follow the print cards of the control input:
// flux loops, current surfaces, B-integration points, nodal-force regions and
// surfaces, iron-loss parameters.
#pragma once
#include "quantities/B_integration.h"  // the B-integration section reader
#include "quantities/nodal_force.h"  // the nodal-force region and surface readers

struct FLUX_LOOPS {
  int MAG_FLUX;     // print switch of the fluxes through the loops
  int NO_LOOPS;
  int READ_OPTION;
};
extern FLUX_LOOPS flux_loops;

struct CURRENT_SURFACES {
  int CUR_FLUX;     // 1 print, 2 also the "current_flux" file
  int NO_SURFACES;
};
extern CURRENT_SURFACES current_surfaces;

void read_flux_loop_data();
void read_current_surface_data();
void read_iron_loss_Bmax_parm();
