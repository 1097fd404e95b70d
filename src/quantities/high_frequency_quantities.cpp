/*
 * Turns the complex solution of an AC run into cycle-averaged energies and losses per material and
 * prints them as a table. integral_quantities_in_high_frequency makes one pass of
 * integral_quantity_in_AC over each of three element-matrix streams and halves the two energies.
 * The loss of impedance surfaces comes from Q_in_impedance_elements and joins the Joule column.
 * Records are matched to elements by number, so the streams must belong to the present mesh.
 */
#include "quantities/high_frequency_quantities.h"

#include <cstdio>
#include <vector>

#include "assembly/element_matrix_streams.h"
#include "boundary/impedance_boundary.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/solution_values.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"

namespace {

constexpr int kMaxEdges = 54, kHfMaxNodes = 27;

}  // namespace

void integral_quantity_in_AC(double omega, _FFILE *stream, double *x, double *values, int kind) {
  for (int k = 0; k < no_mat_properties; k++) values[k] = 0.0;
  std::vector<double> K(ELEMENT_C_VALUES);
  double a[2 * kMaxEdges], phi[2 * kHfMaxNodes], u[2 * (kMaxEdges + kHfMaxNodes)];
  ffile_open(stream, "r");
  int number = 0, m = 0;
  while (read_element_matrix_record(stream, &number, &m, K.data(), ELEMENT_C_VALUES, no_v_elements)) {
    _V_ELEMENT *el = &v_elements[number - 1];
    // Records hold a packed triangle, edges first: 6 edges and 4 nodes give 6 * 7 / 2 = 21 values
    // for the edge block alone and 10 * 11 / 2 = 55 with the nodes. The electric and conduction
    // kinds must match one of the two sizes; the magnetic kind uses the leading edge block and
    // accepts longer records.
    const int ne = el->type->no_edges, edge_block = ne * (ne + 1) / 2;
    int nn = 0;
    if (kind != HF_MAGNETIC_FORM && m > edge_block) nn = el->type->no_nodes;
    const int full = (ne + nn) * (ne + nn + 1) / 2;
    // The edge and node limits guard the fixed arrays a, phi and u, so they are tested before
    // those are filled.
    if (ne > kMaxEdges || nn > kHfMaxNodes || m < edge_block || (kind != HF_MAGNETIC_FORM && m != full)) {
      error_message("*** Error: element %d has %d values in file %s, not those of its type. Job stops.\n", number, m,
                    stream->name);
      EXIT(1);
    }
    if (el->material == nullptr) continue;
    for (int j = 0; j < ne; j++) {
      double re, im;
      A_on_an_edge_complex(omega, x, el->edges[j], &re, &im);
      // The solution has one value per mesh edge; the sign turns it to the element's own edge
      // direction.
      const double s = edge_sign(el, j);
      a[2 * j] = s * re;
      a[2 * j + 1] = s * im;
    }
    double W;
    if (kind == HF_MAGNETIC_FORM) {
      W = element_quadratic_form_complex(K.data(), a, ne);
    } else {
      for (int l = 0; l < nn; l++) V_at_a_node_complex(omega, x, el->nodes[l], &phi[2 * l], &phi[2 * l + 1]);
      AC_local_values(omega, Phi_option != 0 ? 1 : 0, a, ne, phi, nn, u);
      W = element_quadratic_form_complex(K.data(), u, ne + nn);
    }
    values[el->material - mat_properties] += 0.5 * W;
  }
  ffile_close(stream);
}

void integral_quantities_in_high_frequency(double omega, double *x) {
  const unsigned long nm = (unsigned long)(no_mat_properties > 0 ? no_mat_properties : 1);
  double *magnetic = real_allocate(nm, "magnetic_energy");
  double *electric = real_allocate(nm, "electric_energy");
  double *joule = real_allocate(nm, "Joule_loss");
  integral_quantity_in_AC(omega, ffile_element_h_matrices, x, magnetic, HF_MAGNETIC_FORM);
  integral_quantity_in_AC(omega, ffile_element_e_matrices, x, electric, HF_ELECTRIC_FORM);
  integral_quantity_in_AC(omega, ffile_element_c_matrices, x, joule, HF_CONDUCTION_FORM);
  for (int k = 0; k < no_mat_properties; k++) {
    // integral_quantity_in_AC gives the factor 1/2, which is right for a mean loss; a mean stored
    // energy needs 1/4, hence the second half here. The Joule loss stays as it is.
    magnetic[k] *= 0.5;
    electric[k] *= 0.5;
  }
  double *Qs = nullptr, *Qi = nullptr, *Qd = nullptr;
  if (no_impedance_elements != 0) {
    const unsigned long ns = (unsigned long)(no_smat_properties + 1), ni = (unsigned long)(no_input_s_elements + 1);
    Qs = real_allocate(ns, "Q_in_smat_regions");
    Qi = real_allocate(ni, "Q_in_inpedance_elements");
    Qd = real_allocate(ni, "Q_density_in_inpedance_elements");
    Q_in_impedance_elements(omega, x, Qs, Qi, Qd);
  }
  FILE *f = ffile_print_out != nullptr ? ffile_print_out->fp : nullptr;
  double total[3] = {0.0, 0.0, 0.0};
  if (f != nullptr) {
    fprintf(f, "\n*** Integral average quantities in regions  **********************\n");
    fprintf(f, "        MAT No.  magnetic energy (J)   electric_energy(J)   Joule loss(W)\n");
  }
  for (int k = 0; k < no_mat_properties; k++) {
    if (f != nullptr)
      fprintf(f, "         %4d      %12.5e        %12.5e        %12.5e\n", mat_properties[k].id, magnetic[k],
              electric[k], joule[k]);
    total[0] += magnetic[k];
    total[1] += electric[k];
    total[2] += joule[k];
  }
  // Qs stays null without impedance elements, which skips this loop. Surface losses count in the
  // Joule total and carry no energy.
  for (int k = 0; Qs != nullptr && k < no_smat_properties; k++) {
    const _SMAT_PROPERTY &s = smat_properties[k];
    if (s.type != SMAT_LINEAR_IMPEDANCE || s.prop.limear_impedance == nullptr ||
        s.prop.limear_impedance->sigma == 0.0)
      continue;
    if (f != nullptr) fprintf(f, "         %4d                                              %12.5e\n", s.id, Qs[k]);
    total[2] += Qs[k];
  }
  if (f != nullptr) fprintf(f, "         Total     %12.5e        %12.5e        %12.5e\n", total[0], total[1], total[2]);
  if (Qs != nullptr) {
    FREE(&Qs, "Q_in_smat_regions");
    FREE(&Qi, "Q_in_inpedance_elements");
    FREE(&Qd, "Q_density_in_inpedance_elements");
  }
  FREE(&magnetic, "magnetic_energy");
  FREE(&electric, "electric_energy");
  FREE(&joule, "Joule_loss");
}
