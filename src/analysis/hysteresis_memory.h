// The point memory of the hysteresis laws over the volume elements of the
// run: made for the solve and again for post-processing, and moved to a
// solution's flux density point by point.
#pragma once

struct _V_ELEMENT;

// 1 when a material of the run uses a hysteresis law (Jiles-Atherton or the
// play model).
int hysteresis_in_run();
// One demagnetized record per point of every hysteresis element among the n
// elements: the centre, or every Gauss point of the element's rule when
// material properties are taken at the Gauss points.
void start_hysteresis_memory(int n, const _V_ELEMENT *elements);
// Moves every record to the flux density that flux_density gives at its
// point (the global solution's, for the solve and the replay).
void move_hysteresis_memory(void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                 double B[3]));
// Commits every record at the flux density that flux_density gives at its
// point, as the first assembly of a step does with the renewal on (the
// Newton evaluator of its law, moved from the record in its sub-steps).
void renew_hysteresis_memory(void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                  double B[3]));
