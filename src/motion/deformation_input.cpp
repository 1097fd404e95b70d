/*
 * Reads the deforming-motion blocks of the control input into deformed_mesh and answers which
 * materials move rigidly or deform. Each block lists rigid and deforming material ids, and the
 * same role is stored as a two-bit kind in the material's flags, 1 for rigid and 2 for deforming.
 * The flags give a quick answer but not the motion, so the queries about turning also search the
 * id lists. Those queries walk no_motions entries, so read_deformed_motion_region must have been
 * given at least that many.
 */
#include "motion/deformation_input.h"

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/coordinate.h"
#include "input/motions.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "motion/deformed_mesh.h"
#include "motion/motion.h"

namespace {

constexpr uint8_t VOLUME_KIND_MASK = 3u << MAT_FLAG_MOTION_SHIFT;
// Surface kinds occupy bits 1 and 2, apart from the position used for volume materials.
constexpr uint8_t SURFACE_KIND_MASK = 3u << 1;

// A surface material with the id takes the kind; otherwise the volume
// material (which must exist).
void mark_material(int id, int kind) {
  if (_SMAT_PROPERTY *s = get_smat_property_ptr(id)) {
    // Clears the old kind before setting the new one and keeps the other bits: flags 7 with kind 2
    // gives (7 & ~6) | 4 = 5.
    s->flags = static_cast<uint8_t>((s->flags & ~SURFACE_KIND_MASK) | (kind << 1));
    return;
  }
  _MAT_PROPERTY *m = get_mat_property_ptr(id);
  m->flags = static_cast<uint8_t>((m->flags & ~VOLUME_KIND_MASK) | (kind << MAT_FLAG_MOTION_SHIFT));
}

void read_id_list(_FFILE *in, const char *header, int n, int *ids, int kind) {
  for (int k = 0; k < n; ++k)
    KavIO::readNInputsFile(in, header, "%d", [&] { return ids[k] >= 1; }, n, k, ids[k], 10);
  // Marking starts only after the whole list has been read.
  for (int k = 0; k < n; ++k) mark_material(ids[k], kind);
}

}  // namespace

int material_motion_kind(const _MAT_PROPERTY *m) {
  return m == nullptr ? 0 : (m->flags >> MAT_FLAG_MOTION_SHIFT) & 3;
}

int surface_motion_kind(const _SMAT_PROPERTY *s) { return s == nullptr ? 0 : (s->flags & SURFACE_KIND_MASK) >> 1; }

// Returns the id of the first offending material, or 0 for none; listed ids are at least 1, so 0
// is unambiguous.
int material_whose_law_stays_while_turning() {
  if (deformed_mesh == nullptr) return 0;
  for (int k = 0; k < no_motions; ++k) {
    const _DEFORMED_MESH &d = deformed_mesh[k];
    if (d.motion == nullptr || d.motion->phi_time == nullptr) continue;
    const _COORDINATE *c = d.motion->coordinate != nullptr ? d.motion->coordinate : &GLOBAL_COORD;
    for (int i = 0; i < no_mat_properties; ++i) {
      const _MAT_PROPERTY &m = mat_properties[i];
      const int kind = material_motion_kind(&m);
      if (kind == 0 || get_smat_property_ptr(m.id) != nullptr) continue;
      // A rigid material with no magnetic law or a linear one passes without the test; a deforming
      // one with a linear law still goes through it.
      if (kind == 1 && (m.magnetic == nullptr || m.magnetic->type == MAGNETIC_LINEAR)) continue;
      // A nonlinear magnet carried rigidly meets its law in the axes of its
      // rest placement, which turn with it; a deforming one keeps the
      // direction and frame of its card, as a linear magnet on a deforming
      // material does (the run warns of both).
      if (m.magnetic != nullptr && (m.magnetic->type == MAGNETIC_MAGNET_NONLINEAR ||
                                    m.magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET))
        continue;
      // The flag does not say which motion set it, so the lists tie the material to motion k and
      // therefore to the axis tested.
      bool listed = false;
      for (int j = 0; j < d.no_rigid_mat_ids; ++j) listed = listed || d.rigid_properties[j] == m.id;
      for (int j = 0; j < d.no_deform_mat_ids; ++j) listed = listed || d.deform_properties[j] == m.id;
      if (listed && !magnetic_law_turns_with(&m, c->origin, c->EZ)) return m.id;
    }
  }
  return 0;
}

bool material_deforms_while_turning(const _MAT_PROPERTY *m) {
  if (deformed_mesh == nullptr || m == nullptr || material_motion_kind(m) != 2) return false;
  for (int k = 0; k < no_motions; ++k) {
    const _DEFORMED_MESH &d = deformed_mesh[k];
    // A material that deforms only in motions without phi_time gives false.
    if (d.motion == nullptr || d.motion->phi_time == nullptr) continue;
    for (int j = 0; j < d.no_deform_mat_ids; ++j)
      if (d.deform_properties[j] == m->id) return true;
  }
  return false;
}

void read_deformed_motion_region(int n, _MOTION *motions) {
  for (int i = 0; i < no_mat_properties; ++i) mat_properties[i].flags &= static_cast<uint8_t>(~VOLUME_KIND_MASK);
  deformed_mesh = n > 0 ? CALLOC_T<_DEFORMED_MESH>(static_cast<unsigned long>(n), "deformed_mesh") : nullptr;
  _FFILE *in = ffile_control_input;
  for (int k = 0; k < n; ++k) {
    _DEFORMED_MESH &d = deformed_mesh[k];
    // Points into the caller's array, which must outlive deformed_mesh.
    d.motion = motions + k;
    // Checked but not stored; the blocks are matched to motions by their order.
    int id = 0;
    KavIO::readInputFile(in, "* DEFORM_MOTION_ID *\n", "%d", [&] { return id >= 1; }, &id);
    KavIO::readInputFile(
        in, "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n",
        "%lf %lf %d %d %d %d",
        [&] {
          return d.position0 != d.position1 && d.no_rigid_mat_ids >= 1 && d.no_deform_mat_ids >= 1 &&
                 d.control_volume_id >= 0 && (d.neutral_output == 0 || d.neutral_output == 1) &&
                 KavIO::countFits(in, "NO_RIGID_MAT_IDS", d.no_rigid_mat_ids) &&
                 KavIO::countFits(in, "NO_DEFORM_MAT_IDS", d.no_deform_mat_ids);
        },
        &d.position0, &d.position1, &d.no_rigid_mat_ids, &d.no_deform_mat_ids, &d.control_volume_id,
        &d.neutral_output);
    d.rigid_properties = CALLOC_T<int>(static_cast<unsigned long>(d.no_rigid_mat_ids), "rigid_properties in deform");
    d.deform_properties =
        CALLOC_T<int>(static_cast<unsigned long>(d.no_deform_mat_ids), "deform_properties in deform");
    // Rigid ids are marked first, so an id in both lists ends with kind 2. A later motion likewise
    // overrides the kind set by an earlier one.
    read_id_list(in, "* RIGID_MAT_IDS *\n", d.no_rigid_mat_ids, d.rigid_properties, 1);
    read_id_list(in, "* DEFORM_MAT_IDS *\n", d.no_deform_mat_ids, d.deform_properties, 2);
  }
}
