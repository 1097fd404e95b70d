/*
 * Holds the global arrays of volume and surface materials and finds entries in them by id with
 * linear searches. Nothing here fills the arrays, so they and their counts must be set before the
 * lookups, the duplicate check or the output selection run. A missing volume material ends the run
 * with a message, whereas a missing surface material comes back as null for the caller to handle.
 * Separate id lists read from the control input can be tested for membership.
 */
#include "materials/mat_property.h"

#include <cstdio>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "materials/material_services.h"

_MAT_PROPERTY *mat_properties = nullptr;
int no_mat_properties = 0;
_SMAT_PROPERTY *smat_properties = nullptr;
int no_smat_properties = 0;

// Message to the check file first, then to standard error.
static void check_then_stderr(const char *text) {
  note_error_text(text);
  // The check file may not be open; the text still reaches standard error.
  if (ffile_check && ffile_check->fp) {
    fputs(text, ffile_check->fp);
    fflush(ffile_check->fp);
  }
  fputs(text, stderr);
}

// Returns null on a miss, which lets each caller word its own message before exiting.
static _MAT_PROPERTY *find_mat_property(int id) {
  for (int i = 0; i < no_mat_properties; ++i)
    if (mat_properties[i].id == id) return &mat_properties[i];
  return nullptr;
}

_MAT_PROPERTY *get_mat_property_ptr(int id) {
  _MAT_PROPERTY *m = find_mat_property(id);
  if (m) return m;
  char text[128];
  snprintf(text, sizeof(text), "***** mat_property %d is not found. \n", id);
  check_then_stderr(text);
  EXIT(1);
}

_SMAT_PROPERTY *get_smat_property_ptr(int id) {
  for (int i = 0; i < no_smat_properties; ++i)
    if (smat_properties[i].id == id) return &smat_properties[i];
  return nullptr;
}

// Compares each pair once and stops at the first repeat: ids 3, 7, 3 report 3. The format must
// take exactly one int.
static void check_duplicates(const int *ids, int n, const char *format) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (ids[i] == ids[j]) {
        char text[128];
        snprintf(text, sizeof(text), format, ids[i]);
        check_then_stderr(text);
        EXIT(1);
      }
}

void check_mat_property_ids() {
  // The extra entry keeps the requested size above zero when there are no materials.
  int *mat_ids = int_allocate(static_cast<unsigned long>(no_mat_properties) + 1, "check mat_ids");
  int *smat_ids = int_allocate(static_cast<unsigned long>(no_smat_properties) + 1, "check smat_ids");
  for (int i = 0; i < no_mat_properties; ++i) mat_ids[i] = mat_properties[i].id;
  for (int i = 0; i < no_smat_properties; ++i) smat_ids[i] = smat_properties[i].id;
  // The two lists are checked separately, so a volume and a surface material may share an id.
  check_duplicates(mat_ids, no_mat_properties, "***** mat_property %d is overlapped in input file!\n");
  check_duplicates(smat_ids, no_smat_properties, "***** smat_property %d is overlapped in input file!\n");
  FREE(&mat_ids, "check mat_ids");
  FREE(&smat_ids, "check smat_ids");
}

_MAT_PROPERTY *material_of_v_element(int mat_id, int element_number, uint8_t *element_flags) {
  _MAT_PROPERTY *m = find_mat_property(mat_id);
  if (m == nullptr) {
    char text[160];
    snprintf(text, sizeof(text), "***** mat_property %d is not found to v_element %d \n", mat_id, element_number);
    check_then_stderr(text);
    // The id is the one the mesh gives the element; the user needs to see
    // it next to the ids the material section defines.
    std::string ids;
    // Lists at most 20 ids to keep the message short; with 25 materials, 20 ids and an ellipsis
    // appear.
    for (int i = 0; i < no_mat_properties && i < 20; ++i) ids += (i ? " " : "") + std::to_string(mat_properties[i].id);
    if (no_mat_properties > 20) ids += " ...";
    error_message("**** The mesh gives volume element %d the material id %d, which is none of the MAT_IDs of the "
                  "material section (%s) ****\n",
                  element_number, mat_id, no_mat_properties > 0 ? ids.c_str() : "none");
    EXIT(1);
  }
  // The region number goes into bits 4 and 5 of the element flags. Those bits are cleared first,
  // so an earlier region cannot mix in: flags 0x45 with region 2 become 0x65.
  const uint8_t region = m->flags2 & MAT_FLAG2_REGION_MASK;
  *element_flags = static_cast<uint8_t>((*element_flags & ~0x30u) | (region << 4));
  return m;
}

_SMAT_PROPERTY *surface_material_of_s_element(int surface_id, int *property_type) {
  _SMAT_PROPERTY *s = get_smat_property_ptr(surface_id);
  if (s == nullptr) return nullptr;
  // Types without a case leave *property_type untouched, as does a missing material, so the caller
  // should set it beforehand.
  switch (s->type) {
    case SMAT_LINEAR_IMPEDANCE:
    case SMAT_NONLINEAR_IMPEDANCE: *property_type = 2; break;
    case SMAT_GAP: *property_type = 4; break;
    case SMAT_THIN_CONDUCTOR: *property_type = 5; break;
    default: break;
  }
  return s;
}

static bool listed(int id, int n, const int *list) {
  for (int k = 0; k < n; ++k)
    if (list[k] == id) return true;
  return false;
}

void set_file_output_mats_from(int n, const int *list) {
  // The sign of n chooses the mode: with ids 3 and 5, n = 2 selects just those two, n = -2 selects
  // all others, and n = 0 selects everything without reading the list.
  auto selected = [n, list](int id) {
    if (n > 0) return listed(id, n, list);
    if (n == 0) return true;
    return !listed(id, -n, list);
  };
  // The output bit is set or cleared on every material, so nothing remains of an earlier
  // selection, and the other flag bits are kept.
  for (int i = 0; i < no_mat_properties; ++i) {
    uint8_t &f = mat_properties[i].flags;
    f = selected(mat_properties[i].id) ? static_cast<uint8_t>(f | MAT_FLAG_OUTPUT)
                                       : static_cast<uint8_t>(f & ~MAT_FLAG_OUTPUT);
  }
  // The same id list applies to surface materials, whose output mark is bit 0.
  for (int i = 0; i < no_smat_properties; ++i) {
    uint8_t &f = smat_properties[i].flags;
    f = selected(smat_properties[i].id) ? static_cast<uint8_t>(f | 1u) : static_cast<uint8_t>(f & ~1u);
  }
}

void set_file_output_mats() { set_file_output_mats_from(post_file_out.NUMBER_OUTPUT_MATS, post_file_out.mat_nos); }

_MAT_PROPERTY_REGION *read_mat_property_region(int n) {
  _MAT_PROPERTY_REGION *region = CALLOC_T<_MAT_PROPERTY_REGION>(1, "MAT_PROPERTY_REGION");
  // A negative n counts as 0 and gives an empty region, for which the membership test returns 0.
  const int count = n > 0 ? n : 0;
  KavIO::requireCount(ffile_control_input, "NO_MAT_IDS", count);
  region->no_mat_ids = count;
  region->nos = int_allocate(static_cast<unsigned long>(count), "MAT_PROPERTY_REGION->nos");
  int *ids = region->nos;
  // A single id below 1 makes the whole list invalid.
  KavIO::readNInputsFile(
      ffile_control_input, "* MAT_IDS *\n", "%d",
      [ids, count] {
        for (int k = 0; k < count; ++k)
          if (ids[k] < 1) return false;
        return true;
      },
      count, ids, 0);
  return region;
}

int in_mat_property_region(const _MAT_PROPERTY_REGION *region, int id) {
  for (int k = 0; k < region->no_mat_ids; ++k)
    if (region->nos[k] == id) return 1;
  return 0;
}

