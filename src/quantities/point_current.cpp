#include "quantities/point_current.h"

#include <vector>

#include "core/exit.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/node_potential_fields.h"
#include "quantities/post_vectors.h"
#include "sources/DC_current.h"
#include "sources/conductor_current_sum.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"

namespace {

// The parts of the conductor sources that this build reads (SDEFCOIL and
// PHICOIL: one material per part; DCCURR: one domain whose parts name the
// materials); null for other kinds.
_VOLUME_DOMAINS *coil_parts(_FIELD_SOURCE *s) {
  if (s->type == SOURCE_SDEFCOIL) return s->field.s_def_coil;
  if (s->type == SOURCE_PHICOIL) return s->field.phi_coil;
  if (s->type == SOURCE_DCCURR) return s->field.dc_current;
  return internal_current_domains(s);
}

// Whether the part holds the element's material; for a DCCURR domain also
// the part record that does (null otherwise).
bool part_matches(const _FIELD_SOURCE *s, const _VOLUME_DOMAIN *part, const _V_ELEMENT *e,
                  _DC_CURRENT_PART **dc_part) {
  *dc_part = nullptr;
  if (s->type != SOURCE_DCCURR) return part->material == e->material;
  *dc_part = DC_current_part_of(part, e->material);
  return *dc_part != nullptr;
}

bool conductor_source(const _FIELD_SOURCE *s) {
  return s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL ||
         s->type == SOURCE_DCCURR;
}

bool point_conducting(const _V_ELEMENT *e) { return e->material != nullptr && e->material->sigma != nullptr; }

// The electrostatic current density takes the place of the rule's value.
bool electrostatic_current() {
  return calculation.electro_static == 2 || (calculation.electro_static == 1 && calculation.AC != 0);
}

double jacobian_at(_V_ELEMENT *e, double u, double v, double w) {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  V_ELEMENT_SHAPE_FUNCTION sf;
  return Jacobian_and_rotations_struct(&g, u, v, w, &sf);
}

// Steps 2 to 4 of the rule after the source currents (code: what step 1 gave).
// Current-flow runs and AC electrostatic runs carry J = sigma E of their
// node potentials (zero in a material without conductivity), which replaces
// whatever the rule found before; an AC current-flow run is no static run,
// but the eddy-current evaluator of the magnetic runs has no potential to
// read there.
int conduction_and_electrostatic(_V_ELEMENT *e, double u, double v, double w, int code, double J[3], double *Q) {
  if (electrostatic_current()) {
    J[0] = J[1] = J[2] = 0.0;
    current_density_electro_static(e, u, v, w, J, Q);
    return CURRENT_ELECTROSTATIC;
  }
  if (code == CURRENT_NONE && point_conducting(e) && (calculation.STATIC == 0 || calculation.STEADY_CURRENT != 0)) {
    J_and_Q_in_a_v_element(e, u, v, w, J, Q);
    code = CURRENT_CONDUCTION;
  }
  return code;
}
}  // namespace

int current_density_of_field_sources(_V_ELEMENT *e, double u, double v, double w, double weight, double J[3],
                                     double *Q) {
  J[0] = J[1] = J[2] = 0.0;
  *Q = 0.0;
  int code = CURRENT_NONE;
  // The parts that hold the element's material (kept between calls: no
  // allocation once it has grown to the largest count).
  static thread_local std::vector<ConductorCurrentTerm> terms;
  terms.clear();
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    _VOLUME_DOMAINS *parts = coil_parts(s);
    if (parts == nullptr) continue;
    for (int p = 0; p < parts->no_domains; ++p) {
      _VOLUME_DOMAIN *part = &parts->domains[p];
      _DC_CURRENT_PART *dc_part = nullptr;
      if (!part_matches(s, part, e, &dc_part)) continue;
      if (s->functions == nullptr || s->functions->current_density == nullptr) {
        error_message("*** Internal error: no current-density service was installed for the %s source series ID %d. "
                      "Job stops.\n",
                      source_kind_name(s->type), s->SERIES_NO);
        EXIT(1);
      }
      double T[54];
      double *work = prepare_source_current_work(s, part, e, T);
      terms.emplace_back();
      conductor_current_term(s, part, dc_part, e, u, v, w, work, 1, &terms.back());
      code = s->type == SOURCE_DCCURR ? CURRENT_DCCURR : s->type == SOURCE_ELMCUR ? CURRENT_ELMCUR : CURRENT_COIL_PART;
    }
  }
  if (terms.empty()) return code;
  // A conductor that keeps its conductivity carries, with the sources'
  // current, the current that the field drives in it.
  terms.emplace_back();
  const int n = add_source_conductor_induced_term(e, u, v, w, terms.data(), static_cast<int>(terms.size()) - 1);
  // The sources' loss (that of their summed current) plus the induced
  // current's own, which flows beside theirs.
  *Q = sum_conductor_current_terms(terms.data(), n, J, weight != 0.0 ? weight * jacobian_at(e, u, v, w) : 0.0);
  return code;
}

bool induced_current_in_source_conductor(_V_ELEMENT *e, double u, double v, double w, double J[3], double E[3]) {
  // The node-potential analyses carry the current of their own field; a
  // static run without steady currents has none.
  if (!point_conducting(e) || calculation.electro_static != 0) return false;
  if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0) return false;
  // A DC current source's part conductivity stands in its material after
  // the source's solve: the induced current is that of the material's own
  // conductivity (none with CAL_Je 0).
  const _LinearProperty *own = own_conductivity_of_material(e->material);
  if (own == nullptr) return false;
  double Q;
  E_J_Q_in_a_v_element(e, u, v, w, E, J, &Q);
  if (own != e->material->sigma) J_of_E_in_a_v_element(e, u, v, w, own, E, J);
  return true;
}

int current_density_of_distributed_type(_V_ELEMENT *e, double u, double v, double w, double weight, double J[3],
                                        double *Q) {
  const int code = current_density_of_field_sources(e, u, v, w, weight, J, Q);
  return conduction_and_electrostatic(e, u, v, w, code, J, Q);
}

int in_current_flow_region(_V_ELEMENT *e) {
  if (point_conducting(e) && calculation.STATIC == 0) return 1;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _VOLUME_DOMAINS *parts = coil_parts(field_sources.data[k]);
    if (parts == nullptr) continue;
    _DC_CURRENT_PART *dc_part = nullptr;
    for (int p = 0; p < parts->no_domains; ++p)
      if (part_matches(field_sources.data[k], &parts->domains[p], e, &dc_part)) return 1;
  }
  return 0;
}

void check_conductor_current_services() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (!conductor_source(s) || (s->functions != nullptr && s->functions->current_density != nullptr)) continue;
    error_message("*** Internal error: no current-density service was installed for the %s source series ID %d "
                  "(the source reader installs it for every conductor source). Job stops.\n",
                  source_kind_name(s->type), s->SERIES_NO);
    EXIT(1);
  }
}

const char *B_integration_current_missing() {
  // The integration places the elements of sliding rotors where they stand
  // and turns their vectors with them. The elements of a deforming mesh
  // stand at the nodes the replay has moved in the mesh's rest frame; coils
  // moving through it leave the mesh standing, and the global motion of a
  // coil-motion run (with or without deforming regions) then carries the
  // one mesh, its points and vectors, to where it stands.
  const CALCULATION &c = calculation;
  const bool sliding_only = c.sliding_motion != 0 && c.mesh_motion == 0 && c.coil_motion == 0;
  const bool deforming_only = c.mesh_motion != 0 && c.sliding_motion == 0 && global_motion == nullptr;
  const bool carried = c.coil_motion == 1 && c.sliding_motion == 0 && global_motion != nullptr && number_of_meshes <= 1;
  if (post_vectors_need_motion_turn() != 0 && post_mesh_moves() != 0 && !sliding_only && !deforming_only && !carried)
    return "field vectors of moving meshes";
  return nullptr;
}
