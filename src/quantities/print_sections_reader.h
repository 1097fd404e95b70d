// The optional sections that follow the print cards of the control input:
// flux loops, current surfaces, B-integration points, nodal-force regions and
// surfaces, iron-loss parameters.
#pragma once
#include "quantities/B_integration.h"  // the B-integration section reader
#include "quantities/current_fluxes.h"  // the current-surface section reader
#include "quantities/magnetic_fluxes.h"  // the flux-loop section reader
#include "quantities/nodal_force.h"  // the nodal-force region and surface readers

void read_iron_loss_Bmax_parm();
