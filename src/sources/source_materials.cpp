/*
 * Links materials to the field sources whose parts use them, matching on the address of the
 * material record. One search walks the source table in order and reports the kind of the first
 * source with a part in the material; the setup pass runs it for every material and hands the
 * result to the marking step, which sets flags and, for a magnet, the region link. A static flag
 * lets that pass run once, so the sources and materials must be in place before the first call.
 * The conductor search walks the same table but skips magnets and returns the source entry itself.
 */
#include "sources/source_materials.h"

#include "core/allocate.h"
#include "core/files.h"
#include "materials/magnet_curves.h"
#include "materials/mat_property.h"
#include "materials/t_depend_magnet_curves.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/magnet_nonlinear.h"
#include "sources/magnet_regions.h"

namespace {

// The part of the source whose material is the given one, or null.
_VOLUME_DOMAIN *part_with_material(const _VOLUME_DOMAINS *domains, const _MAT_PROPERTY *material) {
  // A source without a part list claims nothing, so callers pass the pointer on untested.
  if (domains == nullptr) return nullptr;
  for (int i = 0; i < domains->no_domains; ++i)
    if (domains->domains[i].material == material) return &domains->domains[i];
  return nullptr;
}

}  // namespace

// The warning needs an open check file, but the conductivity is dropped either way. A material
// without one returns early and keeps its flags.
void drop_conductivity_of_source_material(_MAT_PROPERTY *material, const char *kind) {
  if (material->sigma == nullptr) return;
  if (ffile_check && ffile_check->fp)
    fprintf(ffile_check->fp, " *** warning *** SIGMA of %s MAT_ID=%d should be zero! set to be zero to continue.\n", kind,
            material->id);
  FREE(&material->sigma, "sigma");
  // Clears the two lowest flag bits and keeps the rest: 0x13 becomes 0x10.
  material->flags = static_cast<uint8_t>(material->flags & ~3u);
}

// *region is written only on a magnet hit, so the caller must initialise it; region itself may be
// null when just the kind is wanted.
int field_source_claiming_material(const _MAT_PROPERTY *material, _MAGNETIZED_REGION **region) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    switch (s->type) {
      case SOURCE_ELMCUR:
        if (part_with_material(static_cast<const _VOLUME_DOMAINS *>(s->field.internal_current), material))
          return SOURCE_ELMCUR;
        break;
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
        if (part_with_material(s->field.s_def_coil, material)) return s->type;
        break;
      // DCCURR has its own domain type, so each domain is asked for a part in the material instead
      // of going through part_with_material.
      case SOURCE_DCCURR:
        if (s->field.dc_current != nullptr)
          for (int d = 0; d < s->field.dc_current->no_domains; ++d)
            if (DC_current_part_of(&s->field.dc_current->domains[d], material) != nullptr) return s->type;
        break;
      case SOURCE_MAGNET:
        if (_VOLUME_DOMAIN *part = part_with_material(s->field.magnetized_regions, material)) {
          if (region != nullptr) *region = static_cast<_MAGNETIZED_REGION *>(part->part);
          return SOURCE_MAGNET;
        }
        break;
      default:  // coils and potential sources have no material parts
        break;
    }
  }
  return -1;
}

static int source_materials_set = 0;

// Flags are added, never cleared here. The -1 of an unclaimed material falls to the default case
// and changes nothing.
void mark_material_of_field_source(_MAT_PROPERTY *m, int kind, _MAGNETIZED_REGION *region) {
  switch (kind) {
    case 1:
    case 4:
    case 5:
    case 6: m->flags |= MAT_FLAG_CURRENT_REGION | MAT_FLAG_ACTIVE; break;
    case 2:
      m->source_type = 2;
      m->magnetized_region = region;
      set_magnetized_region_coordinate(region);
      m->flags |= MAT_FLAG_MAGNETIC | MAT_FLAG_ACTIVE;
      if (m->magnetic != nullptr && m->magnetic->type == MAGNETIC_MAGNET_NONLINEAR)
        set_magnetization_direction(static_cast<MagnetNonlinear *>(m->magnetic->data), region);
      // This branch reads region->magnetization, so kind 2 needs a non-null region here.
      if (m->magnetic != nullptr && m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET)
        set_t_depend_magnetization_direction(static_cast<_TemperatureDepend_MagnetNonlinear *>(m->magnetic->data),
                                             region->magnetization);
      break;
    default: break;
  }
}

void set_mat_properties_of_current_and_magnet() {
  if (source_materials_set) return;
  source_materials_set = 1;
  for (int i = 0; i < no_mat_properties; ++i) {
    // Reset for each material, so that the region of one magnet cannot carry over to the next
    // material.
    _MAGNETIZED_REGION *region = nullptr;
    const int kind = field_source_claiming_material(&mat_properties[i], &region);
    mark_material_of_field_source(&mat_properties[i], kind, region);
  }
}

// Magnets are passed over: if a MAGNET entry and a later ELMCUR entry both hold the material, this
// returns the ELMCUR entry while field_source_claiming_material answers 2.
const _FIELD_SOURCE *conductor_source_claiming_material(const _MAT_PROPERTY *material) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    switch (s->type) {
      case SOURCE_ELMCUR:
        if (part_with_material(static_cast<const _VOLUME_DOMAINS *>(s->field.internal_current), material)) return s;
        break;
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
        if (part_with_material(s->field.s_def_coil, material)) return s;
        break;
      case SOURCE_DCCURR:
        if (s->field.dc_current != nullptr)
          for (int d = 0; d < s->field.dc_current->no_domains; ++d)
            if (DC_current_part_of(&s->field.dc_current->domains[d], material) != nullptr) return s;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

const char *conductor_source_word(int kind) {
  switch (kind) {
    case SOURCE_ELMCUR: return "ELMCUR";
    case SOURCE_SDEFCOIL: return "SDEFCOIL";
    case SOURCE_PHICOIL: return "PHICOIL";
    case SOURCE_DCCURR: return "DCCURR";
    default: return "source";
  }
}
