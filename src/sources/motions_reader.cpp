#include "sources/motions_reader.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "mesh/cyclic.h"
#include "motion/deformation_input.h"
#include "motion/dynamic_motion.h"
#include "motion/motion.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

// Whether the release tag of the control input is 7.9 or later, its parts
// compared as numbers (r7.10 comes after r7.9).
bool release_has_coordinate_card() {
  const char *tag = job_release.release;
  const char *p = tag[0] != '\0' ? tag + 1 : tag;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  char *end = nullptr;
  const long major = std::strtol(p, &end, 10);
  long minor = 0;
  if (*end == '.' && std::isdigit(static_cast<unsigned char>(end[1]))) minor = std::strtol(end + 1, nullptr, 10);
  return major > 7 || (major == 7 && minor >= 9);
}

void read_motion_card(_MOTION *m) {
  _FFILE *in = ffile_control_input;
  auto ids_valid = [m] { return m->motion_id >= 1 && m->x_time_id >= 0 && m->y_time_id >= 0 && m->z_time_id >= 0 && m->phi_time_id >= 0; };
  if (release_has_coordinate_card()) {
    int coord_id = 0;
    KavIO::readInputFile(
        in, "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n", "%d %d %d %d %d %d",
        [&] { return ids_valid() && coord_id >= 0; }, &m->motion_id, &m->x_time_id, &m->y_time_id, &m->z_time_id,
        &m->phi_time_id, &coord_id);
    m->coordinate = coordinate_pointer(coord_id);
    return;
  }
  KavIO::readInputFile(in, "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID *\n", "%d %d %d %d %d",
                       ids_valid, &m->motion_id, &m->x_time_id, &m->y_time_id, &m->z_time_id, &m->phi_time_id);
  if (m->phi_time_id == 0) return;
  double c[6] = {0, 0, 0, 0, 0, 0};
  KavIO::readInputFile(
      in, "* X_CENTER * Y_CENTER * Z_CENTER *  NX  *  NY  *  NZ  *\n", "%lf %lf %lf %lf %lf %lf",
      [&] { return KavIO::allFinite({c[0], c[1], c[2], c[3], c[4], c[5]}) && !(c[3] == 0 && c[4] == 0 && c[5] == 0); },
      &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
  m->coordinate = create_coordinate_with_z_axis(c[0], c[1], c[2], c[3], c[4], c[5]);
}

// A rotor motion must move as the first cyclic condition allows: along the
// translation's non-zero components, or about the global z axis through
// the origin for a rotational condition.
bool compatible_with_cyclic(const _MOTION *m) {
  if (cyclics.number <= 0 || cyclics.cyclic == nullptr) return true;
  const _CYCLIC &c = cyclics.cyclic[0];
  if (c.kind == 1) {
    if (m->phi_time_id != 0) return false;
    if (c.DX == 0.0 && m->x_time_id != 0) return false;
    if (c.DY == 0.0 && m->y_time_id != 0) return false;
    if (c.DZ == 0.0 && m->z_time_id != 0) return false;
    return true;
  }
  if (c.kind == 2 || c.kind == 3) {
    if (m->x_time_id != 0 || m->y_time_id != 0 || m->z_time_id != 0 || m->phi_time_id == 0) return false;
    const _COORDINATE *cs = m->coordinate;
    if (cs == nullptr) return false;
    return cs->origin[0] == 0.0 && cs->origin[1] == 0.0 && cs->origin[2] == 0.0 && cs->EZ[0] == 0.0 &&
           cs->EZ[1] == 0.0 && cs->EZ[2] == 1.0;
  }
  return true;
}

void read_rotor_motions() {
  _FFILE *in = ffile_control_input;
  const int rotors = number_of_meshes - 1;
  if (rotors <= 0) return;
  rotor_motions = CALLOC_T<_MOTION *>(rotors, "rotor_motions");
  for (int n = 0; n < rotors; ++n) {
    int id = 0;
    double slip = 0.0;
    if (calculation.AC != 0)
      KavIO::readInputFile(in, "* ROTOR_MOTION_ID * SUBERI_S *\n", "%d %lf",
                           [&] { return id >= 1 && std::isfinite(slip); }, &id, &slip);
    else
      KavIO::readInputFile(in, "* ROTOR_MOTION_ID *\n", "%d", [&] { return id >= 1; }, &id);
    _MOTION *m = motion_pointer(id);
    if (calculation.AC != 0) m->suberi_s = slip;
    rotor_motions[n] = m;
    if (!compatible_with_cyclic(m)) {
      error_message("cyclic data and motion data are incompatible. Job is stopped.\n");
      EXIT(1);
    }
  }
}

// The body's degree of freedom is that of the last motion it drives (a body
// may also move coils of other motions by its position: a turn of its
// position in degrees, or a shift of it in metres).
void link_dynamic_motion(_TIME_EVOLUTION *e, int slot) {
  if (e == nullptr || e->type != TIME_EVOLUTION_DYNAMIC_MOTION || e->form.dynamic_motion == nullptr) return;
  e->form.dynamic_motion->direction = slot;
}

// A body that turns takes its moment of inertia per degree and the axis of
// the first motion that turns with it: once per body, however many motions
// turn with it. A body that moves along an axis keeps its mass, also when
// its position turns other motions' coils.
void link_turning_body(_MOTION *m, _TIME_EVOLUTION *e) {
  if (e == nullptr || e->type != TIME_EVOLUTION_DYNAMIC_MOTION || e->form.dynamic_motion == nullptr) return;
  _DYNAMIC_MOTION *body = e->form.dynamic_motion;
  if (body->direction != 4 || body->coordinate != nullptr) return;
  body->system->mass *= MASS_PER_DEGREE;
  body->coordinate = m->coordinate != nullptr ? m->coordinate : &GLOBAL_COORD;
}

}  // namespace

void read_motions() {
  _FFILE *in = ffile_control_input;
  char keyword[32] = "";
  int count = 0;
  KavIO::readInputFile(
      in, "* MOTION *  NO_MOTIONS *\n", "%s %d",
      [&] { return strncasecmp(keyword, "MOTION", 5) == 0 && count > 0 && KavIO::countFits(in, "NO_MOTIONS", count); },
      keyword, &count);
  clear_motions();
  no_motions = count;
  motions = CALLOC_T<_MOTION>(count, "motions");
  for (int i = 0; i < count; ++i) read_motion_card(&motions[i]);
  if (calculation.coil_motion == 1) {
    int id = 0;
    KavIO::readInputFile(in, "* GLOBAL_MOTION_ID *\n", "%d", [&] { return id >= 0; }, &id);
    global_motion = motion_pointer(id);
  }
  if (calculation.sliding_motion == 1) read_rotor_motions();
  if (calculation.mesh_motion == 1) read_deformed_motion_region(no_motions, motions);
  set_motions();
}

void set_motions() {
  for (int i = 0; i < no_motions; ++i) {
    _MOTION *m = &motions[i];
    m->x_time = time_evolution_pointer(m->x_time_id);
    m->y_time = time_evolution_pointer(m->y_time_id);
    m->z_time = time_evolution_pointer(m->z_time_id);
    m->phi_time = time_evolution_pointer(m->phi_time_id);
    _TIME_EVOLUTION *slots[4] = {m->x_time, m->y_time, m->z_time, m->phi_time};
    int present = 0;
    for (int k = 0; k < 4; ++k) {
      if (slots[k] == nullptr) continue;
      ++present;
      m->direction = k + 1;
      link_dynamic_motion(slots[k], k + 1);
    }
    if (present == 1) continue;
    m->direction = 0;
    if (calculation.mesh_motion == 1 || calculation.dynamic_motion != 0) {
      error_message("MOTION data is invalid. Motion must be one directional. Job is stopped.\n");
      EXIT(1);
    }
  }
  for (int i = 0; i < no_motions; ++i) link_turning_body(&motions[i], motions[i].phi_time);
}

void moved_position(double t) {
  for (int i = 0; i < no_motions; ++i) {
    _MOTION *m = &motions[i];
    set_motion_state(m, time_function(t, m->x_time, 0), time_function(t, m->y_time, 0), time_function(t, m->z_time, 0),
                     time_function(t, m->phi_time, 0));
  }
}
