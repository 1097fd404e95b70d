/*
 * Reads the regular mesh records and derives each mesh's layer pitch and layer rate from the given
 * period. The set is stored in the global regular_meshes before its cards are read, and the same
 * pointer is returned.
 */
#include "motion/regular_mesh.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"

REGULAR_MESHES *regular_meshes = nullptr;

REGULAR_MESHES *read_regular_mesh(const REGULAR_MESH_PERIOD &period) {
  _FFILE *in = ffile_control_input;
  REGULAR_MESHES *set = CALLOC_T<REGULAR_MESHES>(1, "regular_meshes");
  regular_meshes = set;
  int count = 0;
  KavIO::readInputFile(in, "* NO_REGULAR_MESH *\n", "%d",
                       [&] { return count >= 0 && KavIO::countFits(in, "NO_REGULAR_MESH", count, 2); }, &count);
  set->no_meshes = count;
  // An empty section returns before the period is checked, so it needs no cyclic condition.
  if (count == 0) return set;
  if (period.kind != 1 && period.kind != 2) {
    error_message("**** NO_REGULAR_MESH %d: a regular mesh spans the period of the first CYCLIC condition, which "
                  "must be a translation (1) or a rotation (2). Job stops. ****\n",
                  count);
    EXIT(1);
  }
  set->meshes = CALLOC_T<_REGULAR_MESH>(static_cast<unsigned long>(count), "regular_meshes->meshes");
  for (int i = 0; i < count; ++i) {
    _REGULAR_MESH &m = set->meshes[i];
    double velocity = 0.0;
    KavIO::readInputFile(
        in, "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n", "%lf %d %d",
        [&] {
          return KavIO::allFinite({velocity}) && m.no_layers >= 1 && m.no_region_ids >= 1 &&
                 KavIO::countFits(in, "REGULAR_NMAT", m.no_region_ids);
        },
        &velocity, &m.no_layers, &m.no_region_ids);
    // Rotations are entered in degrees per second and kept in radians: 180 becomes 3.14159.
    m.velocity = period.kind == 2 ? velocity * 0.017453292519943295 : velocity;
    m.region_ids = CALLOC_T<int>(static_cast<unsigned long>(m.no_region_ids), "mesh->region_ids");
    KavIO::readNInputsFile(
        in, "* MAT_ID_NOS *\n", "%d",
        [&] {
          for (int k = 0; k < m.no_region_ids; ++k)
            if (m.region_ids[k] < 1) return false;
          return true;
        },
        m.no_region_ids, m.region_ids, 0);
    if (period.kind == 1) {
      m.pitch = period.length / m.no_layers;
      m.closed = 0;
    } else {
      m.pitch = period.angle / m.no_layers;
      // The threshold lies just under a full turn of 6.28319, so a slightly rounded full circle
      // still counts as closed.
      m.closed = period.angle > 6.280043714525997 ? 1 : 0;
    }
    // Written as a negation so that a NaN pitch stops the run too, before the division below.
    if (!(m.pitch > 0.0)) {
      error_message("**** Regular mesh %d: the period of the first CYCLIC condition is zero. Job stops. ****\n", i + 1);
      EXIT(1);
    }
    // Layers passed per second: a period of 0.2 in 10 layers gives pitch 0.02, and velocity 4 then
    // gives 200.
    m.delta_time_inverse = m.velocity / m.pitch;
  }
  return set;
}
