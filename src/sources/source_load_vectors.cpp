// The load vectors of the conductor, magnet and surface-current sources (the
// driver that builds all of them with the couplings is
// assembly/field_source_couplings).
#include <algorithm>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "dofs/element_scatter.h"
#include "dofs/regular_mesh_grid.h"
#include "elements/element_types.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "sources/field_sources.h"
#include "sources/surface_current_fluxes.h"
#include "sources/wave_guide_mode.h"
#include "sources/DC_current.h"
#include "sources/s_def_coil.h"
#include "sources/phi_coil.h"
#include "sources/internal_current.h"
#include "sources/current_regularization.h"
#include "sources/source_current_points.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "motion/deformation_input.h"

const char *source_kind_name(int type) {
  static const char *const names[] = {"COIL",    "ELMCUR",  "MAGNET",  "SUFCUR", "SDEFCOIL", "PHICOIL", "DCCURR",
                                      "EPOTSUF", "EPOTVOL", "POTNODE", "WGMODE", "TEMPSUF",  "HEATVOL", "MPOTSUF"};
  return type >= 0 && type <= SOURCE_MPOTSUF ? names[type] : "unknown";
}

namespace {

bool regularization_on() { return cg_iteration != nullptr && cg_iteration->REGULARIZATION != 0; }

// The readers of the conductor and magnet sources install their element
// load, and only those kinds reach the load vectors: a source without one
// is an internal error, not a refused input.
[[noreturn]] void cannot_build(const _FIELD_SOURCE *s, const char *what) {
  error_message("*** Internal error: %s of the %s source series ID %d has no service installed. Job stops.\n", what,
                source_kind_name(s->type), s->SERIES_NO);
  EXIT(1);
}

_VOLUME_DOMAINS *load_parts_of(_FIELD_SOURCE *s) {
  switch (s->type) {
    case SOURCE_ELMCUR: return internal_current_domains(s);
    case SOURCE_MAGNET: return s->field.magnetized_regions;
    case SOURCE_SDEFCOIL: return s->field.s_def_coil;
    case SOURCE_PHICOIL: return s->field.phi_coil;
    case SOURCE_DCCURR: return s->field.dc_current;
    default: return nullptr;
  }
}

bool conductor_kind(int type) {
  return type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_DCCURR;
}

// An ELMCUR series whose regions give a current but whose load is zero on
// every unknown drives nothing; the run goes on (a circuit may still use
// the series) but says so.
void warn_zero_element_current_load(const _FIELD_SOURCE *source, const double *load, int n) {
  const _VOLUME_DOMAINS *d = source->type == SOURCE_ELMCUR ? internal_current_domains(source) : nullptr;
  if (d == nullptr) return;
  bool asked = false;
  for (int r = 0; r < d->no_domains; ++r) {
    const auto *region = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[r].part);
    asked = asked || (region != nullptr && region->current != 0.0);
  }
  if (!asked || std::any_of(load, load + n, [](double v) { return v != 0.0; })) return;
  warning_message("**** Warning: ELMCUR series %d gives a current but its load is zero on every unknown: no element "
                  "of its MAT_IDs carries a current into the field (elements missing from the mesh, or without "
                  "unknowns on their edges), so the series drives no field. ****\n",
                  source->SERIES_NO);
}

}  // namespace

void element_load_vector_by_current_type(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _V_ELEMENT *element,
                                         double *local, double *Q) {
  const _V_ELEMENT_TYPE *t = element->type;
  // Whether the part conducts: only then is its loss counted.
  double s = 0.0;
  if (source->type == SOURCE_DCCURR) s = static_cast<const _DC_CURRENT_PART *>(part->part)[0].sigma != nullptr ? 1.0 : 0.0;
  if (source->type == SOURCE_SDEFCOIL) s = static_cast<const _S_DEF_COIL_PART *>(part->part)->SIGMA;
  if (source->type == SOURCE_PHICOIL) s = static_cast<const _PHI_COIL_PART *>(part->part)->SIGMA;
  if (source->type == SOURCE_ELMCUR) s = static_cast<const _INTERNAL_CURRENT_REGION *>(part->part)->sigma;
  for (int k = 0; k < t->no_edges; ++k) local[k] = 0.0;
  for_each_unit_current_point(source, part, element,
                              [&](double u, double v, double w, const double *J, double q, double dw,
                                  double (*)[3], const double *inv) {
                                double N[54][3];
                                t->edge_functions(u, v, w, inv, N);
                                for (int k = 0; k < t->no_edges; ++k)
                                  local[k] += dw * (N[k][0] * J[0] + N[k][1] * J[1] + N[k][2] * J[2]);
                                if (s != 0.0) *Q += dw * q;
                              });
}

int source_parts_motion_kind(const _FIELD_SOURCE *source) {
  const _VOLUME_DOMAINS *parts = load_parts_of(const_cast<_FIELD_SOURCE *>(source));
  int kind = 0;
  for (int d = 0; parts != nullptr && d < parts->no_domains; ++d) {
    const _VOLUME_DOMAIN &part = parts->domains[d];
    if (source->type == SOURCE_DCCURR) {
      for (int p = 0; p < part.no_parts; ++p)
        kind = std::max(kind, material_motion_kind(static_cast<const _DC_CURRENT_PART *>(part.part)[p].mat_property));
    } else {
      kind = std::max(kind, material_motion_kind(part.material));
    }
  }
  return kind;
}

void remake_conductor_potentials(_FIELD_SOURCE *source) {
  _VOLUME_DOMAINS *parts = load_parts_of(source);
  if (parts == nullptr) return;
  // Drops the entries of a potential type from every node (periodic
  // partners included), so that the set-up numbers it afresh.
  auto drop = [](int type) {
    for (int i = 0; i < no_nodes; ++i) remove_variable(nodes[i].potential, type);
  };
  for (int d = 0; d < parts->no_domains; ++d) {
    _VOLUME_DOMAIN *domain = &parts->domains[d];
    if (domain->part == nullptr) continue;
    if (source->type == SOURCE_SDEFCOIL) {
      const int no = static_cast<const _S_DEF_COIL_PART *>(domain->part)->part_no;
      drop(s_def_coil_phi1_type(no));
      drop(s_def_coil_phi2_type(no));
      set_s_def_coil_part(source, domain);
    } else if (source->type == SOURCE_PHICOIL) {
      drop(PHI_COIL_POTENTIAL_BASE + static_cast<const _PHI_COIL_PART *>(domain->part)->part_no);
      calculate_PHICOIL_potential(source, domain);
    } else if (source->type == SOURCE_DCCURR) {
      drop(DC_CURRENT_POTENTIAL_BASE + domain->SERIES_NO);
      // The solve installs the parts' conductivities and ends with the
      // materials' own; whatever the caller had installed is put back.
      auto *dc = static_cast<_DC_CURRENT_PART *>(domain->part);
      std::vector<_LinearProperty *> held;
      for (int p = 0; p < domain->no_parts; ++p) held.push_back(dc[p].mat_property->sigma);
      calculate_DC_current_potential(source, domain);
      for (int p = 0; p < domain->no_parts; ++p) dc[p].mat_property->sigma = held[static_cast<size_t>(p)];
    }
  }
}

SPARSE_VECTOR *calculate_load_vector_by_field_source(_FIELD_SOURCE *source, int n, double *work, double *R) {
  for (int i = 0; i < n; ++i) work[i] = 0.0;
  if (source->functions == nullptr || source->functions->element_load == nullptr)
    cannot_build(source, "the element load");
  _VOLUME_DOMAINS *parts = load_parts_of(source);
  double Q = 0.0, local[54];
  for (int k = 0; k < no_v_elements && parts != nullptr; ++k) {
    _V_ELEMENT *e = &v_elements[k];
    for (int d = 0; d < parts->no_domains; ++d) {
      _VOLUME_DOMAIN *part = &parts->domains[d];
      // A DCCURR domain holds its materials in its parts.
      if (source->type == SOURCE_DCCURR) {
        calculate_load_vector_by_field_source_DC_current(source, part, e, work, &Q);
        continue;
      }
      if (e->material != part->material || e->edges == nullptr) continue;
      source->functions->element_load(source, part, e, local, &Q);
      for (int j = 0; j < e->type->no_edges; ++j) {
        const double sigma = edge_sign(e->edge_directions, j);
        const _POTENTIAL *p = e->edges[j]->potential;
        for (int q = 0; q < potential_count(p); ++q) {
          const _VARIABLE &v = p->variables[q];
          if (v.type == A_EDGE && v.no >= 1 && v.no <= n) work[v.no - 1] += sigma * local[j] * v.coefficient;
        }
      }
    }
  }
  // The load of the unit source is made divergence-free before the region
  // factor; the same psi corrects every later current density.
  if (regularization_on() && (source->type == SOURCE_ELMCUR || source->type == SOURCE_SDEFCOIL))
    current_regularize_load_vector(source, work, n);
  warn_zero_element_current_load(source, work, n);
  Q *= region_multi;
  for (int i = 0; i < n; ++i) work[i] *= region_multi;
  if (R != nullptr && conductor_kind(source->type)) *R = Q;
  return shrink_vector_to_sparse(n, work);
}

bool unit_element_load_of_source(_FIELD_SOURCE *source, _V_ELEMENT *element, double *local) {
  _VOLUME_DOMAINS *parts = load_parts_of(source);
  const _V_ELEMENT_TYPE *t = element->type;
  for (int k = 0; k < t->no_edges; ++k) local[k] = 0.0;
  if (parts == nullptr || element->edges == nullptr || source->functions == nullptr ||
      source->functions->element_load == nullptr)
    return false;
  double Q = 0.0, part_local[54];
  int matches = 0;
  auto add = [&] {
    for (int k = 0; k < t->no_edges; ++k) local[k] += part_local[k];
    ++matches;
  };
  for (int d = 0; d < parts->no_domains; ++d) {
    _VOLUME_DOMAIN *part = &parts->domains[d];
    if (source->type == SOURCE_DCCURR) {
      // As the DCCURR element load: once for every part of the element's material.
      const auto *dc = static_cast<const _DC_CURRENT_PART *>(part->part);
      for (int p = 0; dc != nullptr && p < part->no_parts; ++p) {
        if (dc[p].mat_property != element->material) continue;
        element_load_vector_by_current_type(source, part, element, part_local, &Q);
        add();
      }
      continue;
    }
    if (element->material != part->material) continue;
    source->functions->element_load(source, part, element, part_local, &Q);
    add();
  }
  if (matches == 0) return false;
  // The regularized load takes minus the load of grad psi on every edge, once
  // for every matching part (as the node-to-edge matrix is assembled).
  if (regularization_on() && (source->type == SOURCE_ELMCUR || source->type == SOURCE_SDEFCOIL)) {
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3], lg[27][3], inv[9];
    int numbers[27];
    v_element_geometry_of(element, &g, xyz, numbers);
    const GAUSSN *rule = *t->gauss;
    for (int p = 0; p < rule->no_points; ++p) {
      const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
      double G[3] = {0.0, 0.0, 0.0}, N[54][3];
      regularization_current(source, element, u, v, w, 1.0, G);
      t->gradient_functions(u, v, w, lg);
      const double dw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p] * matches;
      t->edge_functions(u, v, w, inv, N);
      for (int k = 0; k < t->no_edges; ++k) local[k] += dw * (N[k][0] * G[0] + N[k][1] * G[1] + N[k][2] * G[2]);
    }
  }
  return true;
}

namespace {

// The weight of the node rows that a terminal's current enters. In
// steady-current runs with the scalar potential itself (PHI_OPTION 1) the
// node rows of a moving regular mesh, and of a conductor at rest joined to
// one, hold the current balance over the largest speed term of all meshes
// (unless the asymmetric formula weights them by 1); the terminal's current
// takes that weight with them. Conductors at rest joined to no moving mesh
// keep the plain balance. A terminal whose conductors' rows are weighted
// differently has no one weight: the run stops naming it.
double terminal_row_weight_of(const _FIELD_SOURCE *s) {
  if (calculation.STEADY_CURRENT == 0 || Phi_option == 0 || calculation.dielectric != 0 || asymmetric_formula != 0)
    return 1.0;
  const std::vector<int> ids = surface_current_materials(s);
  double weight = 0.0;
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (e.material == nullptr || e.material->sigma == nullptr ||
        std::find(ids.begin(), ids.end(), e.material_id) == ids.end())
      continue;
    const double w = get_delta_time_inverse(&e) != 0.0 || regular_mesh_rest_contact(&e) ? regular_mesh_rest_row_weight()
                                                                                          : 1.0;
    if (weight != 0.0 && w != weight) {
      error_message("**** SUFCUR source series ID %d feeds conductors that move on a regular mesh (or touch one) and "
                    "conductors at rest apart from them (material %d): their current balances are weighted "
                    "differently, and no one terminal current fits both. Give the terminal conductors of one kind "
                    "or take PHI_OPTION 0 in a transient run. Job stops. ****\n",
                    s->SERIES_NO, e.material_id);
      EXIT(1);
    }
    weight = w;
  }
  return weight != 0.0 ? weight : 1.0;
}

}  // namespace

double surface_current_row_weight(const _FIELD_SOURCE *s) { return terminal_row_weight_of(s); }

// The load of a surface-current source: each terminal surface's current on
// its common unknown. A surface that no surface element carries has no
// unknown, and its current would be lost: the run stops naming it.
SPARSE_VECTOR *surface_current_load_vector(const _FIELD_SOURCE *s, int n) {
  const _CURRENT_FIX *fix = s->field.current_fix;
  const double weight = terminal_row_weight_of(s);
  SPARSE_VECTOR *v = allocate_sparse_vector(fix->count);
  for (int k = 0; k < fix->count; ++k) {
    const _FIX_SURFACE &surface = fix->fix_surfaces[k];
    const int no = potential_count(surface.potential) > 0 ? surface.potential->variables[0].no : 0;
    if (no < 1 || no > n) {
      error_message("**** SUFCUR source series ID %d: surface %d has no conductor node in the mesh. ****\n",
                    s->SERIES_NO, surface.surface_mat_id);
      EXIT(1);
    }
    v->index[k] = no - 1;
    v->values[k] = surface.current * region_multi * weight;
  }
  return v;
}

int isEPOTSUF_element(const _S_ELEMENT *face) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_EPOTSUF || s->field.electric_potential_surface == nullptr) continue;
    if (*static_cast<const int *>(s->field.electric_potential_surface) == face->property_id) return i;
  }
  return -1;
}
