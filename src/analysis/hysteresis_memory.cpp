/*
 * Collects the points at which hysteretic materials keep a record, then drives those records with
 * flux densities from a caller's function. The start routine comes first, since the move and renew
 * loops take their count and points from the memory it creates. Moving hands B straight to the
 * record by index, while renewing goes through the material's own H(B) evaluator.
 */
#include "analysis/hysteresis_memory.h"

#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "materials/hysteresis_laws.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"

int hysteresis_in_run() { return J_A_flag != 0 || PlayModelFlag != 0 ? 1 : 0; }

void start_hysteresis_memory(int n, const _V_ELEMENT *elements) {
  std::vector<HysteresisPoint> points;
  for (int i = 0; i < n; ++i) {
    const _V_ELEMENT &e = elements[i];
    const _MAT_PROPERTY *m = e.material;
    // Both pointers are tested before the law's type is read; elements without magnetic data get
    // no record.
    if (m == nullptr || m->magnetic == nullptr) continue;
    if (m->magnetic->type != MAGNETIC_JILES_ATHERTON && m->magnetic->type != MAGNETIC_PLAY_MODEL) continue;
    // An element with an 8-point rule gives eight records here, but one at its centre otherwise.
    if (use_mat_property_at_gauss_points != 0) {
      const GAUSSN *rule = *e.type->gauss;
      for (int p = 0; p < rule->no_points; ++p) points.push_back({&e, m, rule->p[0][p], rule->p[1][p], rule->p[2][p]});
    } else {
      points.push_back({&e, m, e.type->center[0], e.type->center[1], e.type->center[2]});
    }
  }
  // Each point holds its element's address in the caller's array, so that array must stay in place
  // while the points are used.
  hysteresis_memory_create(static_cast<int>(points.size()), points.data());
}

void move_hysteresis_memory(void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                 double B[3])) {
  const int count = hysteresis_memory_count();
  const HysteresisPoint *points = hysteresis_memory_points();
  for (int k = 0; k < count; ++k) {
    double B[3];
    flux_density(points[k].element, points[k].xi, points[k].eta, points[k].zeta, B);
    hysteresis_memory_move(k, B);
  }
}

void renew_hysteresis_memory(void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                  double B[3])) {
  const int count = hysteresis_memory_count();
  const HysteresisPoint *points = hysteresis_memory_points();
  // The caller's setting is kept and put back after the loop, so later evaluations renew or not as
  // before.
  const int renewal = hysteresis_renewal();
  set_hysteresis_renewal(1);
  for (int k = 0; k < count; ++k) {
    const HysteresisPoint &p = points[k];
    double B[3], H[3], G[3][3];
    flux_density(p.element, p.xi, p.eta, p.zeta, B);
    // H and G are dropped: the call is made for what it does to the record while renewal is on.
    p.material->magnetic->H_and_dHdB(p.material, B, p.element, p.xi, p.eta, p.zeta, H, G);
  }
  set_hysteresis_renewal(renewal);
}
