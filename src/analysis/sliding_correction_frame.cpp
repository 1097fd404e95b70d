#include "analysis/sliding_correction_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/time_periodic_correction_record.h"
#include "circuits/circuit_input.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/domains.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

long steps_of_run() {
  long n = 0;
  for (int k = 0; k < time_controls.NO_DATA && time_controls.segments != nullptr; ++k)
    n += time_controls.segments[k].NO_STEPS;
  return n;
}

[[noreturn]] void stop(const _TIME_PERIODIC_CORRECTION *c, const char *what) {
  const int n_correct = c->sign * c->n_correct;
  error_message("**** N_CORRECT %d: the time-periodic correction of a sliding-surface run takes %s over its %d "
                "steps; %s, so the run's periodic state is not of that kind, and the correction would draw each "
                "period away from it. Job stops. ****\n",
                n_correct,
                c->sign < 0 ? "the rotor's unknowns as repeating and the stator's (and the faces' grid's) as "
                              "changing sign"
                            : "every unknown as repeating",
                c->n_correct, what);
  error_message("    %s\n", c->sign < 0 ? "The anti-periodic form needs a field that moves with the rotor (sources "
                                           "of the stator that change sign over the N_CORRECT steps, a rotor's "
                                           "that repeat); otherwise set N_CORRECT positive, the steps of a whole "
                                           "period, or 0."
                                         : "The periodic form needs sources that repeat over the N_CORRECT steps "
                                           "and a rotor that turns to an image of itself of the same sign; set "
                                           "N_CORRECT to the steps of a whole period, or 0.");
  EXIT(1);
}

// Whether f(t_j+N) = sign f(t_j) at every solved step j whose partner the
// run reaches (the start's state before the first step need not be
// periodic: a source switched on at the first step is).
bool repeats_with(_TIME_EVOLUTION *e, double sign, int N) {
  const long steps = steps_of_run();
  double largest = 0.0, worst = 0.0;
  for (long j = 1; j + N <= steps; ++j) {
    const double a = time_function(time_of_step(j), e, 0), b = time_function(time_of_step(j + N), e, 0);
    largest = std::max({largest, std::fabs(a), std::fabs(b)});
    worst = std::max(worst, std::fabs(b - sign * a));
  }
  return worst <= 1e-6 * largest;
}

// The factor of a source outside circuits at time t, as the steps take it:
// conductor sources carry their own constant current, a surface current
// without time function its CURRENT.
bool constant_source(const _FIELD_SOURCE *s) {
  return carries_own_current(s->type) != 0 || (s->type == SOURCE_SUFCUR && s->time_evolution == nullptr);
}

void check_source(const _TIME_PERIODIC_CORRECTION *c, const char *kind, int number, bool rotor,
                  _TIME_EVOLUTION *e, bool constant) {
  // Stator sources change sign in the anti-periodic form, everything else
  // repeats.
  const double sign = c->sign < 0 && !rotor ? -1.0 : 1.0;
  if (constant ? sign > 0.0 : repeats_with(e, sign, c->n_correct)) return;
  char what[400];
  std::snprintf(what, sizeof what, "%s %d of the %s %s", kind, number, rotor ? "rotor" : "stator",
                sign < 0.0 ? (constant ? "is constant in time (its field in the stator repeats and a rotor's "
                                         "conductors see it change sign)"
                                       : "does not change sign over those steps")
                           : "does not repeat over those steps");
  stop(c, what);
}

// The rotor's motion over the correction's steps in pitches of an
// antiperiodic condition of the faces: where it is a whole number k, the
// rotor stands on an image of its start of sign (-1)^k. The anti-periodic
// form needs -1, the periodic one +1. A motion by parts of a pitch (a model
// of several poles per pitch) the input cannot judge, nor whole pitches of a
// periodic condition: the field of a sector model may repeat over a pitch
// or change sign over it (one coil per sector on an alternating supply).
void check_motion(const _TIME_PERIODIC_CORRECTION *c) {
  const long steps = steps_of_run();
  const int N = c->n_correct;
  for (int f = 0; f < sliding_faces.no_faces; ++f) {
    const _CYCLIC *cyclic = sliding_faces.faces[f].cyclic;
    double pitch = 0.0;
    int direction = -1;
    if (cyclic == nullptr || !sliding_pitch(cyclic, &pitch, &direction) || pitch == 0.0 ||
        cyclic->SYMMETRICITY != 1)
      continue;
    const bool rotation = cyclic->kind != 1;
    const double unit = rotation ? 0.017453292519943295 : 1.0;  // the angle's time function is in degrees
    for (int m = 1; m < number_of_meshes; ++m) {
      const _MOTION *motion = rotor_motions != nullptr ? rotor_motions[m - 1] : nullptr;
      if (motion == nullptr) continue;
      _TIME_EVOLUTION *along = rotation ? motion->phi_time
                               : direction == 0 ? motion->x_time
                               : direction == 1 ? motion->y_time
                                                : motion->z_time;
      long whole = 0;
      bool all_whole = true;
      for (long j = 0; j + N <= steps && all_whole; ++j) {
        const double k = along == nullptr ? 0.0
                                          : (time_function(time_of_step(j + N), along, 0) -
                                             time_function(time_of_step(j), along, 0)) *
                                                unit / pitch;
        const long w = std::lround(k);
        if (!std::isfinite(k) || std::fabs(k - static_cast<double>(w)) > 1e-6 || (j > 0 && w != whole))
          all_whole = false;
        whole = w;
      }
      if (!all_whole || steps < N) continue;
      const int image = whole % 2 != 0 ? -1 : 1;
      if (image == c->sign) continue;
      char what[400];
      std::snprintf(what, sizeof what,
                    "the rotor of mesh %d moves by %ld pitch(es) of the antiperiodic condition of its sliding faces "
                    "over them, onto an image of its start of sign %+d",
                    m + 1, whole, image);
      stop(c, what);
    }
  }
}

}  // namespace

void refuse_sliding_correction_frame(bool with_mesh) {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  // The phase forms (TP_EEC_OPTION 3 and negative) relate the phases'
  // unknowns by their shift along the faces, their N_CORRECT the steps in
  // which the field moves on by it.
  if (c == nullptr || calculation.sliding_motion == 0 || calculation.TRANSIENT == 0 || c->n_correct <= 0 ||
      (c->option != 0 && c->option != 1))
    return;
  if (with_mesh) {
    // Magnets: by the mesh of the elements of their materials.
    for (int k = 0; k < field_sources.no_field_sources; ++k) {
      const _FIELD_SOURCE *s = field_sources.data[k];
      if (s->type != SOURCE_MAGNET || s->in_circuit != 0 || s->field.magnetized_regions == nullptr) continue;
      const _VOLUME_DOMAINS *d = s->field.magnetized_regions;
      bool in[2] = {false, false};
      for (int e = 0; e < no_v_elements; ++e) {
        const _V_ELEMENT &v = v_elements[e];
        if (v.material == nullptr) continue;
        for (int q = 0; q < d->no_domains; ++q)
          if (d->domains[q].material != nullptr && d->domains[q].material->id == v.material->id)
            in[mesh_no_of_element(&v) != 0 ? 1 : 0] = true;
      }
      for (int r = 0; r < 2; ++r)
        if (in[r]) check_source(c, "MAGNET series", s->SERIES_NO, r == 1, s->time_evolution, false);
    }
    return;
  }
  check_motion(c);
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_MAGNET || s->in_circuit != 0) continue;
    check_source(c, "source series", s->SERIES_NO, s->IN_ROTOR != 0, s->time_evolution, constant_source(s));
  }
  // A CIRCUIT's series take the currents its supplies drive.
  if (circuit.flag == 1) {
    search_power_supply_connection_to_rotor();
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      const _POWER_SUPPLY &ps = circuit.power_supplies[p];
      check_source(c, "power supply", ps.id, (ps.flags & POWER_SUPPLY_IN_ROTOR) != 0, ps.time_evolution, false);
    }
  }
}
