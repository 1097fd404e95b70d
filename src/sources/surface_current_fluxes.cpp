// Conversion of surface-current sources into potential-defined coil parts,
// the file of their flux vectors and the flux linkage read from it.
#include "sources/surface_current_fluxes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "materials/mat_property.h"
#include "elements/element_types.h"
#include "mesh/domains.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "solvers/record_io.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/phi_coil.h"

namespace {

_FFILE *ffile_load_vector_sufcur = nullptr;

_FFILE *flux_file() {
  if (ffile_load_vector_sufcur == nullptr) ffile_load_vector_sufcur = ffile_create("load_vector_sufcur", FFILE_BINARY);
  return ffile_load_vector_sufcur;
}

[[noreturn]] void corrupt(const _FFILE *file, const char *what) {
  error_message("**** File %s: %s. Job stops. ****\n", file->name, what);
  EXIT(1);
}

// True when the surface is a layer of gap elements.
bool on_gap_elements(const _FIX_SURFACE &surface) {
  for (int k = 0; k < no_gap_elements; ++k)
    if (gap_elements[k].surface != nullptr && gap_elements[k].surface->property_id == surface.surface_mat_id) return true;
  return false;
}

// The conducting materials of the volume elements with a face on a terminal
// surface (three or more of their nodes on it; on gap elements, the
// elements of the side the terminal feeds): take(material) for each such
// element.
template <class Take>
void visit_fed_materials(const _FIX_SURFACE &surface, Take take) {
  if (on_gap_elements(surface)) {
    for (int k = 0; k < no_gap_elements; ++k) {
      const _GAP_ELEMENT &gap = gap_elements[k];
      if (gap.surface == nullptr || gap.surface->property_id != surface.surface_mat_id) continue;
      const int side = gap_terminal_fed_side(gap);
      if (side >= 0) take(gap.side[side].element->material);
    }
    return;
  }
  std::vector<unsigned char> on(static_cast<size_t>(no_nodes), 0);
  for (int k = 0; k < no_input_s_elements; ++k) {
    const _S_ELEMENT &f = input_s_elements[k];
    if (f.property != nullptr || f.property_id != surface.surface_mat_id) continue;
    for (int j = 0; j < f.type->no_nodes; ++j) on[static_cast<size_t>(f.nodes[j] - nodes)] = 1;
  }
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (e.material == nullptr || e.material->sigma == nullptr) continue;
    int count = 0;
    for (int j = 0; j < e.type->no_nodes; ++j) count += on[static_cast<size_t>(e.nodes[j] - nodes)];
    if (count >= 3) take(e.material);
  }
}

// The material whose current path a terminal surface feeds: INTEGRATED_MAT_ID
// when given; for 0, the one conducting material that the surface feeds. A
// surface that no conductor or more than one conducting material meets stops
// the run, naming the source: the flux linkage of such a path is not defined.
int integrated_material(const _FIELD_SOURCE *s, const _FIX_SURFACE &surface) {
  if (surface.mat_id != 0) return surface.mat_id;
  int found = 0;
  visit_fed_materials(surface, [&](const _MAT_PROPERTY *m) {
    if (m->id == found) return;
    if (found != 0) {
      error_message("**** SUFCUR source series ID %d: its surface %d meets the conducting materials %d and %d; "
                    "INTEGRATED_MAT_ID must name the one its current flows through. Job stops. ****\n",
                    s->SERIES_NO, surface.surface_mat_id, found, m->id);
      EXIT(1);
    }
    found = m->id;
  });
  if (found == 0) {
    error_message("**** SUFCUR source series ID %d: no conducting element has a face on its surface %d, so its "
                  "current has no path for a flux linkage. Job stops. ****\n",
                  s->SERIES_NO, surface.surface_mat_id);
    EXIT(1);
  }
  return found;
}

// The converted surfaces of one source: one PHICOIL part per terminal
// surface in the material its current path follows, as the path source of
// a PHICOIL kind. Part numbers follow those of the driven sources before it
// (each of their surfaces one), so that the conversion and a later reader
// of the path's potentials name the same potential types.
struct CurrentPath {
  std::vector<_PHI_COIL_PART> parts;
  std::vector<_VOLUME_DOMAIN> domains;
  _VOLUME_DOMAINS list{};
  _FIELD_SOURCE path{};

  explicit CurrentPath(_FIELD_SOURCE *s) {
    const _CURRENT_FIX *fix = s->field.current_fix;
    int number = SURFACE_CURRENT_PART_OFFSET;
    for (int i = 0; i < field_sources.no_field_sources && field_sources.data[i] != s; ++i) {
      const _FIELD_SOURCE *o = field_sources.data[i];
      if (o->type == SOURCE_SUFCUR && o->field.current_fix != nullptr && o->in_circuit != 0)
        number += o->field.current_fix->count;
    }
    parts.assign(static_cast<size_t>(fix->count), _PHI_COIL_PART{});
    domains.assign(static_cast<size_t>(fix->count), _VOLUME_DOMAIN{});
    for (int k = 0; k < fix->count; ++k) {
      const _FIX_SURFACE &surface = fix->fix_surfaces[k];
      _PHI_COIL_PART &part = parts[static_cast<size_t>(k)];
      part.part_no = ++number;
      part.S_MAT_ID_IN = surface.surface_mat_id;
      part.CURRENT = surface.current;
      part.SIGMA = 0.0;
      domains[static_cast<size_t>(k)].material = get_mat_property_ptr(integrated_material(s, surface));
      domains[static_cast<size_t>(k)].part = &part;
    }
    list.no_domains = fix->count;
    list.domains = domains.data();
    path.SERIES_NO = s->SERIES_NO;
    path.type = SOURCE_PHICOIL;
    path.index = -1;
    path.field.phi_coil = &list;
    path.functions = &PHICOIL_FUNC;
  }
  CurrentPath(const CurrentPath &) = delete;
  CurrentPath &operator=(const CurrentPath &) = delete;
};

// The flux vector of one source: its surfaces as PHICOIL parts, solved and
// integrated at their surface currents.
SPARSE_VECTOR *flux_vector_of(_FIELD_SOURCE *s, double *work) {
  const _CURRENT_FIX *fix = s->field.current_fix;
  if (fix->count < 1) return nullptr;
  CurrentPath path(s);
  for (int k = 0; k < fix->count; ++k)
    calculate_PHICOIL_potential(s, &path.domains[static_cast<size_t>(k)],
                                on_gap_elements(fix->fix_surfaces[k]) ? InSurface::GAP_TERMINAL
                                                                      : InSurface::CUT_OR_TERMINAL);
  return calculate_load_vector_by_field_source(&path.path, no_unknowns, work, nullptr);
}

}  // namespace

void write_flux_vector_of_sufcur(_FFILE *file, int series_no, const SPARSE_VECTOR *v) {
  const int32_t id = v != nullptr ? series_no : 0;
  record_write(file, &id, sizeof id, 1);
  if (v != nullptr) output_sparse_vector(v, file);
}

SPARSE_VECTOR *read_flux_vector_of_sufcur(_FFILE *file, int series_no, int n) {
  for (;;) {
    int32_t id = 0;
    if (fread(&id, sizeof id, 1, file->fp) != 1) return nullptr;  // end of the records
    if (id < 0) corrupt(file, "a negative series number");
    if (id == 0) continue;  // a source without a flux vector: nothing follows
    int32_t count = 0;
    record_read(file, &count, sizeof count, 1, "flux vector");
    if (count < 0 || count > n || static_cast<long>(count) * 12 > ffile_bytes_to_end(file))
      corrupt(file, "a flux vector whose entry count does not fit the unknowns or the file");
    SPARSE_VECTOR *v = allocate_sparse_vector(count);
    record_read(file, v->index, sizeof(int32_t), static_cast<size_t>(count), "flux vector");
    record_read(file, v->values, sizeof(double), static_cast<size_t>(count), "flux vector");
    for (int k = 0; k < count; ++k)
      if (v->index[k] < 0 || v->index[k] >= n) {
        free_sparse_vector(v);
        corrupt(file, "a flux vector position outside the unknowns");
      }
    if (id == series_no) return v;
    free_sparse_vector(v);
  }
}

void set_SUFCUR_as_PHICOIL() {
  double *work = real_allocate(no_unknowns > 0 ? no_unknowns : 1, "work");
  _FFILE *file = flux_file();
  ffile_open(file, "w");  // a file that cannot be created stops the run
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_SUFCUR || s->field.current_fix == nullptr) continue;
    // Only a circuit or network asks for the flux linkage; a source that
    // none drives keeps its terminals as they are (its current may leave
    // through another terminal, which a single-surface solve cannot hold).
    SPARSE_VECTOR *v = s->in_circuit != 0 ? flux_vector_of(s, work) : nullptr;
    write_flux_vector_of_sufcur(file, s->SERIES_NO, v);
    if (v != nullptr) free_sparse_vector(v);
  }
  FREE(&work, "work");
  ffile_close(file);
}

void remake_surface_current_fluxes() {
  bool driven = false;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_SUFCUR || s->in_circuit == 0 || s->field.current_fix == nullptr ||
        s->field.current_fix->count < 1)
      continue;
    driven = true;
    // The path's potentials are solved afresh: their entries are dropped
    // from every node first, as the conversion numbers them anew.
    const CurrentPath path(s);
    for (const _PHI_COIL_PART &part : path.parts)
      for (int n = 0; n < no_nodes; ++n)
        remove_variable(nodes[n].potential, static_cast<_VARIABLE_TYPE>(PHI_COIL_POTENTIAL_BASE + part.part_no));
  }
  if (driven) set_SUFCUR_as_PHICOIL();
}

double calculate_flux_of_sufcur(_FIELD_SOURCE *source, const double *x) {
  _FFILE *file = flux_file();
  if (ffile_open2(file, "r") == nullptr) {
    error_message("**** SUFCUR source series ID %d: its flux linkage needs file %s, which cannot be read. Job stops. "
                  "****\n",
                  source->SERIES_NO, file->name);
    EXIT(1);
  }
  SPARSE_VECTOR *v = read_flux_vector_of_sufcur(file, source->SERIES_NO, no_unknowns);
  ffile_close(file);
  if (v == nullptr) {
    error_message("**** SUFCUR source series ID %d: file %s holds no flux vector of it (it was written for "
                  "other sources). Job stops. ****\n",
                  source->SERIES_NO, file->name);
    EXIT(1);
  }
  const double flux = dot_product_between_sparse_vector_and_vector(v, x);
  free_sparse_vector(v);
  return flux;
}

void surface_current_path_element_loads(_FIELD_SOURCE *source, const std::vector<int> &elements,
                                        const std::function<void(int, const double *)> &take) {
  if (source->type != SOURCE_SUFCUR || source->field.current_fix == nullptr || source->in_circuit == 0 ||
      source->field.current_fix->count < 1)
    return;
  CurrentPath path(source);
  double local[54];
  for (int e : elements)
    if (unit_element_load_of_source(&path.path, &v_elements[e], local)) take(e, local);
}

std::vector<int> surface_current_materials(const _FIELD_SOURCE *source) {
  std::vector<int> ids;
  const _CURRENT_FIX *fix = source->type == SOURCE_SUFCUR ? source->field.current_fix : nullptr;
  auto take = [&](int id) {
    if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (int k = 0; fix != nullptr && k < fix->count; ++k) {
    const _FIX_SURFACE &surface = fix->fix_surfaces[k];
    take(surface.mat_id);
    visit_fed_materials(surface, [&](const _MAT_PROPERTY *m) { take(m->id); });
  }
  return ids;
}
