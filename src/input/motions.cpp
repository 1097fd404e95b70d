/*
 * Holds the motion tables and the state derived from them: a displacement, and an angle stored
 * with its cosine and sine so that the three always change together here. The tables are null
 * until filled.
 */
#include "input/motions.h"

#include <cmath>

#include "core/allocate.h"
#include "input/calculation.h"

_MOTION *motions = nullptr;
int no_motions = 0;
_MOTION *global_motion = nullptr;
_MOTION **rotor_motions = nullptr;

double get_motion_position(const _MOTION *m) {
  switch (m->direction) {
    case 1: return m->x;
    case 2: return m->y;
    case 3: return m->z;
    case 4: return m->phi;
    default: return 0.0;
  }
}

void set_motion_state(_MOTION *m, double x, double y, double z, double phi) {
  m->x = x;
  m->y = y;
  m->z = z;
  // Without a rotation time function the angle, cosine and sine keep their earlier values,
  // whatever phi was passed.
  if (m->phi_time == nullptr) return;
  constexpr double kDegree = 0.017453292519943295;
  m->phi = phi;
  m->cos_phi = std::cos(phi * kDegree);
  m->sin_phi = std::sin(phi * kDegree);
}

double rotor_slip_factor() {
  if (calculation.AC == 0 || calculation.sliding_motion != 1 || rotor_motions == nullptr || rotor_motions[0] == nullptr)
    return 1.0;
  return rotor_motions[0]->suberi_s;
}

void clear_motions() {
  FREE(&motions, "motions");
  FREE(&rotor_motions, "rotor_motions");
  no_motions = 0;
  global_motion = nullptr;
}
