// The current at a point that the current file, the flux, force and
// integration code share: conductor sources first, then the conduction
// current of conducting materials.
#pragma once

struct _V_ELEMENT;

// Result codes of the current at a point.
enum {
  CURRENT_NONE = 0,
  CURRENT_CONDUCTION = 1,
  CURRENT_ELMCUR = 2,
  CURRENT_COIL_PART = 3,  // SDEFCOIL or PHICOIL
  CURRENT_DCCURR = 4,
  CURRENT_ELECTROSTATIC = 10,
};

// J (A/m2) and Q (W/m3) at the local point: the conductor sources whose
// parts hold the element's material, with the current that the field drives
// in that material when it keeps its conductivity, else the conduction
// current of a conducting material outside static runs (or in steady-current
// runs). Where sources hold the point, Q is their loss plus the induced
// current's own (conductor_current_sum.h), not |J|^2 / sigma of the summed
// J. Every matching source part adds its share of Q x det J x weight to the
// source's joule_loss. Result: one of the codes above.
int current_density_of_distributed_type(_V_ELEMENT *e, double u, double v, double w, double weight, double J[3],
                                        double *Q);
// The source conductors' currents alone (CURRENT_NONE or a source code):
// the sources' current with the current induced in a conducting part.
int current_density_of_field_sources(_V_ELEMENT *e, double u, double v, double w, double weight, double J[3],
                                     double *Q);
// The current that the field drives in the conductor of a source part (J
// and E of the solved potentials; false where none flows): the service that
// the run installs in the sources' loss.
bool induced_current_in_source_conductor(_V_ELEMENT *e, double u, double v, double w, double J[3], double E[3]);
// 1 when current can flow in the element: a conducting material outside
// static runs, or a material that a conductor source has a part in.
int in_current_flow_region(_V_ELEMENT *e);

// Stops with an internal error when a conductor source lacks the
// current-density service its reader installs.
void check_conductor_current_services();
// The same for the elements' field integrated for B: when only the coils
// move, the mesh stands still and its vectors need no turn.
const char *B_integration_current_missing();
