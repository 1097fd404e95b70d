// Potential-defined coil sources: part cards, the per-part conduction solve
// and the current density.
#include "sources/phi_coil.h"

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "materials/mat_property.h"
#include "mesh/domains.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "dofs/variables.h"
#include "sources/DC_current.h"

namespace {

// Valid only for domains whose part was set by read_phi_coil; the cast itself checks nothing.
_PHI_COIL_PART *part_of(const _VOLUME_DOMAIN *domain) { return static_cast<_PHI_COIL_PART *>(domain->part); }

}  // namespace

void read_phi_coil(_FIELD_SOURCE *source, int no_parts, int *part_counter) {
  auto *record = CALLOC_T<_VOLUME_DOMAINS>(1, "phi_coil");
  record->no_domains = no_parts;
  record->domains = CALLOC_T<_VOLUME_DOMAIN>(no_parts, "domain");
  // The parts form one block and each domain points into it, so a single part must not be released
  // on its own.
  auto *parts = CALLOC_T<_PHI_COIL_PART>(no_parts, "phi_coil_parts");
  source->field.phi_coil = record;
  source->sigma_given = 0;
  if (ffile_check && ffile_check->fp) fputs("* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n", ffile_check->fp);
  for (int p = 0; p < no_parts; ++p) {
    int mat_id = 0, s_in = 0, cal_je = 0;
    double current = 0.0, sigma = 0.0;
    KavIO::readInputFile(
        ffile_control_input, "", "%d %d %lf %lf %d",
        [&] { return mat_id > 0 && s_in > 0 && sigma >= 0 && (cal_je == 0 || cal_je == 1); }, &mat_id, &s_in, &current,
        &sigma, &cal_je);
    _PHI_COIL_PART &part = parts[p];
    // The counter belongs to the caller and runs on across sources, which keeps the variable types
    // distinct: a counter at 4 makes this part 5, with type 20005.
    part.part_no = ++*part_counter;
    _MAT_PROPERTY *m = get_mat_property_ptr(mat_id);
    record->domains[p].material = m;
    record->domains[p].part = &part;
    part.S_MAT_ID_IN = s_in;
    part.CURRENT = current;
    part.SIGMA = sigma;
    // One part with a conductivity is enough to set the flag for the whole source.
    if (sigma != 0.0) source->sigma_given = 1;
    source->joule_loss = 0.0;
    // CAL_Je 0 acts on the material itself, not just on this part, so other users of the same
    // material see the change.
    if (cal_je == 0) drop_conductivity_of_source_material(m, "PHICOIL");
  }
}

void calculate_PHICOIL_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, InSurface kind) {
  const _PHI_COIL_PART *part = part_of(domain);
  // The solver needs the node and element lists of the domain, so they are built just before it
  // and released right after.
  domain_nodes_and_elements(domain);
  solve_conductor_potential(source, domain, part->S_MAT_ID_IN, PHI_COIL_POTENTIAL_BASE + part->part_no, true,
                            part->CURRENT, kind);
  FREE(&domain->nodes.nodes, "domain->nodes");
  FREE(&domain->v_elements.elements, "domain->v_elements");
  // The counts are cleared with the lists, so that no later loop runs over released memory.
  domain->nodes.count = domain->v_elements.count = 0;
}

void set_PHICOIL() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    // The type is tested before field.phi_coil is read, since other kinds of source keep their own
    // data in field.
    if (s->type != SOURCE_PHICOIL || s->field.phi_coil == nullptr) continue;
    for (int k = 0; k < s->field.phi_coil->no_domains; ++k) calculate_PHICOIL_potential(s, &s->field.phi_coil->domains[k]);
  }
}

// Sums the potential times the shape function gradients over the element's nodes, with the sign
// turned and scale applied. Q is the loss density of the scaled J: J = (3, 4, 0) and SIGMA 5 give
// 25 / 5 = 5, and SIGMA 0 gives 0 instead of a division by zero.
void PHICOIL_current_density(_FIELD_SOURCE *, _VOLUME_DOMAIN *domain, double scale, _V_ELEMENT *element, double xi,
                             double eta, double zeta, double *, double *J, double *Q, int) {
  const _PHI_COIL_PART *part = part_of(domain);
  const int T = PHI_COIL_POTENTIAL_BASE + part->part_no;
  const _V_ELEMENT_TYPE *t = element->type;
  // Room for 27 nodes, which bounds the element types that may be passed in.
  double grad[27][3];
  node_gradients_in_v_element(element, xi, eta, zeta, grad);
  J[0] = J[1] = J[2] = 0.0;
  for (int j = 0; j < t->no_nodes; ++j) {
    // Only entries of this part's type count, so potentials of neighbouring parts on a shared node
    // do not mix in; a node without such an entry contributes 0.
    const _POTENTIAL *p = element->nodes[j]->potential;
    double phi = 0.0;
    for (int a = 0; a < potential_count(p); ++a)
      if (p->variables[a].type == T) phi += p->variables[a].coefficient;
    for (int c = 0; c < 3; ++c) J[c] -= scale * phi * grad[j][c];
  }
  *Q = part->SIGMA != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / part->SIGMA : 0.0;
}

void free_phi_coil(_FIELD_SOURCE *source) {
  free_conductor_domains(&source->field.phi_coil, "phi_coil_parts", "phi_coil");
}
