/*
 * Integrates the matrices of one volume element: curl-curl, conductivity, permittivity and lumped
 * charge matrices in v_element_matrix, and the scalar gradient matrix in the two
 * vematrix_in_Omega_region routines. The element type supplies the functions, the Jacobian maps
 * them to global coordinates, and the sums go into packed lower triangles. The signed volume is
 * summed on the way and stored in the element. A return of 0 means it was not positive; the
 * matrices have been written by then, so callers must test the result before using them.
 */
#include "elements/element_matrices.h"

#include "core/files.h"
#include "core/vector.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/tensor.h"

#include <cmath>
#include <cstdio>

// Shared by the calls of v_element_matrix and expected to stay fixed while element loops run,
// apart from deforming_conductor. With these zeros node rows are included, since Phi_gauge is not
// 1, and neither e nor hi is formed.
_ELEMENT_MATRIX_SETTINGS element_matrix_settings = {0, 0, 0, 0, 0, 0};

static const double mu0 = 1.2566370614359173e-6;

// Requires k <= i. Rows follow one another, so packed(2, 1) = 3 + 1 = 4, and an edge block has the
// same positions whether or not node rows come after it.
static inline int packed(int i, int k) { return i * (i + 1) / 2 + k; }

static void write_node_list(const _V_ELEMENT_GEOMETRY *element, bool to_check) {
  // to_check selects error_message instead of standard error. Without global node numbers the
  // local ones, 1 to n, are printed.
  const int n = element->type->no_nodes;
  if (to_check) {
    error_message(" Node IDs =");
    for (int i = 0; i < n; i++) error_message("   %d", element->node_numbers ? element->node_numbers[i] : i + 1);
    error_message("\n");
  } else {
    fprintf(stderr, " Node IDs =");
    for (int i = 0; i < n; i++) fprintf(stderr, "   %d", element->node_numbers ? element->node_numbers[i] : i + 1);
    fprintf(stderr, "\n");
  }
}

static int material_id(const _V_ELEMENT_GEOMETRY *element) {
  return element->material != nullptr ? element->material->id : 0;
}

// Volume check of v_element_matrix and vematrix_in_Omega_region_tetra. A
// volume that is not a number is an element as broken as a negative one.
static int check_volume_with_centre(const _V_ELEMENT_GEOMETRY *element, double V) {
  // Testing for V > 0.0 first keeps a NaN from being accepted: it fails this and the later
  // comparisons and reaches the last branch. quiet suppresses the text, while the result is still
  // 0.
  if (V > 0.0) return 1;
  if (element->quiet) return 0;
  const double *x = element->centre;
  if (V == 0.0) {
    error_message("**** Volume of the element No. %d:(%lf, %lf, %lf) is zero in Material ID = %d. ****\n",
                  element->number, x[0], x[1], x[2], material_id(element));
    return 0;
  }
  if (V < 0.0)
    error_message("**** Volume of the element No. %d:(%lf, %lf, %lf) is negative in Material ID = %d. ****\n",
                  element->number, x[0], x[1], x[2], material_id(element));
  else
    error_message("**** Volume of the element No. %d:(%lf, %lf, %lf) is not a number in Material ID = %d. ****\n",
                  element->number, x[0], x[1], x[2], material_id(element));
  write_node_list(element, true);
  return 0;
}

// Volume check of vematrix_in_Omega_region: standard error only.
static int check_volume(const _V_ELEMENT_GEOMETRY *element, double V) {
  if (V > 0.0) return 1;
  if (element->quiet) return 0;
  const char *what = V == 0.0 ? "zero" : (V < 0.0 ? "negative" : "not a number");
  fprintf(stderr, "**** Volume of the element No. %d is %s in Material ID = %d. ****\n",
          element->number, what, material_id(element));
  write_node_list(element, false);
  return 0;
}

int v_element_matrix(_V_ELEMENT_GEOMETRY *element, double *h, double *c, double *e, double *hi,
                     double *q, int *n_h, int *n_c, int *n_e, int *n_hi, int *n_q) {
  const _V_ELEMENT_TYPE *type = element->type;
  const _ELEMENT_MATERIAL *mat = element->material;
  _ELEMENT_MATRIX_SETTINGS &run = element_matrix_settings;
  const int L = type->no_edges, n = type->no_nodes;

  // What is formed.
  const bool deforming = ((mat->flags >> 6) & 3) == 2;
  // c stays unformed, with count 0, for a deforming conductor and for a material with either of
  // the low two bits of temperature_dependence set while AC is 0.
  bool form_c = false;
  if (mat->sigma != nullptr) {
    if (deforming) {
      // The only shared write; element loops may run in parallel.
#pragma omp atomic write
      run.deforming_conductor = 1;
    }
    else if ((mat->temperature_dependence & 3) == 0 || run.AC != 0)
      form_c = true;
  }
  const bool form_h = mat->magnetic_type == 0 && run.Direct_Current == 0 && mat->permeability != nullptr;
  // Complex permeability is kept off the scalar path even when isotropic, because its imaginary
  // part has to reach hi.
  const bool complex_mu = form_h && mat->permeability->kind() == 2;
  const bool scalar_mu = form_h && !mat->permeability->anisotropic() && !complex_mu;
  const bool form_e = mat->eps != nullptr && (run.dielectric != 0 || run.ac_type4 != 0);
  const bool form_q = form_c && run.dielectric == 6;
  const bool with_nodes = run.Phi_gauge != 1;
  const bool need_position = (form_h && mat->permeability->cylindrical()) ||
                             (form_c && mat->sigma->cylindrical()) ||
                             (form_e && mat->eps->cylindrical());

  // Counts, and clearing of what is counted.
  const int edge_values = L * (L + 1) / 2, all_values = (L + n) * (L + n + 1) / 2;
  *n_h = run.Direct_Current == 1 ? 0 : edge_values;
  *n_c = form_c ? (with_nodes ? all_values : edge_values) : 0;
  *n_q = form_q ? n * (n + 1) / 2 : 0;
  *n_hi = run.AC == 2 ? edge_values : 0;
  *n_e = form_e ? (with_nodes ? all_values : edge_values) : 0;
  // Clearing follows the counts, not the form flags: with a count set but form_h false, h is
  // returned as zeros. For 6 edges and 4 nodes the counts are 21 for edges alone, 55 with nodes
  // and 10 for the charge matrix.
  for (int k = 0; k < *n_h; k++) h[k] = 0.0;
  for (int k = 0; k < *n_c; k++) c[k] = 0.0;
  for (int k = 0; k < *n_hi; k++) hi[k] = 0.0;
  for (int k = 0; k < *n_e; k++) e[k] = 0.0;
  for (int k = 0; k < *n_q; k++) q[k] = 0.0;

  // The work arrays limit an element type to 27 nodes and 54 edges.
  double lg[27][3], inv[9], grad[27][3], rot[54][3], N[54][3], phi[27], qdiag[27];
  double pos[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < n; j++) qdiag[j] = 0.0;
  const GAUSSN *g = *type->gauss;
  double V = 0.0;
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], w = g->p[2][p];
    type->gradient_functions(u, v, w, lg);
    const double J = v_jacobian_openmp(element, u, v, w, lg, inv);
    // The position is interpolated only when a cylindrical tensor needs it; otherwise pos stays at
    // the origin.
    if (need_position) {
      type->geometry_functions(u, v, w, phi);
      pos[0] = pos[1] = pos[2] = 0.0;
      for (int i = 0; i < n; i++)
        for (int d = 0; d < 3; d++) pos[d] += phi[i] * element->xyz[i][d];
    }
    const double Jw = J * g->w[p];
    V += Jw;

    if (form_h && scalar_mu) {
      type->rotation_functions(u, v, w, inv, rot);
      const double f = Jw / mat->permeability->value();
      for (int i = 0; i < L; i++)
        for (int k = 0; k <= i; k++) h[packed(i, k)] += f * scalar_product(rot[k], rot[i]);
    } else if (form_h) {
      type->rotation_functions(u, v, w, inv, rot);
      for (int i = 0; i < L; i++) {
        double a[3], b[3] = {0.0, 0.0, 0.0};
        // The tensor is applied once per i, and the result is then multiplied with each k <= i.
        // Only that half is stored, so the full matrix is represented on condition that the tensor
        // is symmetric.
        inv_tensor_vector(mat->permeability, rot[i], pos, a);
        inv_tensor_vector_imaginary_part(mat->permeability, rot[i], pos, b);
        for (int k = 0; k <= i; k++) {
          h[packed(i, k)] += scalar_product(rot[k], a) * Jw;
          if (complex_mu && *n_hi) hi[packed(i, k)] += scalar_product(rot[k], b) * Jw;
        }
      }
    }
    for (int m = 0; m < 2; m++) {  // conductivity, then permittivity
      const bool form = m == 0 ? form_c : form_e;
      if (!form) continue;
      const _LinearProperty *P = m == 0 ? mat->sigma : mat->eps;
      double *A = m == 0 ? c : e;
      // An isotropic real coefficient is applied as a scalar.
      const bool scalar = !P->anisotropic() && P->kind() == 1;
      const double f = scalar ? P->value() : 0.0;
      // N depends on inv from the Jacobian call at this same Gauss point, so that call has to come
      // first.
      type->edge_functions(u, v, w, inv, N);
      for (int i = 0; i < L; i++) {
        double s[3];
        if (scalar)
          for (int d = 0; d < 3; d++) s[d] = f * N[i][d];
        else
          tensor_vector(P, N[i], pos, s);
        for (int k = 0; k <= i; k++) A[packed(i, k)] += scalar_product(N[k], s) * Jw;
      }
      if (with_nodes) {
        gradient_func_of_v_element(n, lg, inv, grad);
        for (int j = 0; j < n; j++) {
          double s[3];
          if (scalar)
            for (int d = 0; d < 3; d++) s[d] = f * grad[j][d];
          else
            tensor_vector(P, grad[j], pos, s);
          // Node rows follow the L edge rows: first the coupling with the edges, then node with
          // node. For L = 6 node 0 starts at packed(6, 0) = 21, directly after the edge block.
          const int row = L + j;
          for (int k = 0; k < L; k++) A[packed(row, k)] += scalar_product(N[k], s) * Jw;
          for (int k = 0; k <= j; k++) A[packed(row, L + k)] += scalar_product(grad[k], s) * Jw;
        }
      }
    }
    if (form_q) {
      type->shape_functions(u, v, w, phi);
      // Only the diagonal is accumulated; the off-diagonal entries of q keep the zeros set
      // earlier.
      for (int j = 0; j < n; j++) qdiag[j] += phi[j] * Jw;
    }
  }
  // The lumped charge matrix is normalised by the element's whole volume.
  if (form_q)
    for (int j = 0; j < n; j++) q[packed(j, j)] = qdiag[j] / V;
  element->volume = V;
  return check_volume_with_centre(element, V);
}

int vematrix_in_Omega_region(_V_ELEMENT_GEOMETRY *element, double *values, int *n_values) {
  const _V_ELEMENT_TYPE *type = element->type;
  const int n = type->no_nodes;
  *n_values = n * (n + 1) / 2;
  for (int k = 0; k < *n_values; k++) values[k] = 0.0;
  double lg[27][3], inv[9], grad[27][3];
  const GAUSSN *g = *type->gauss;
  double V = 0.0;
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], w = g->p[2][p];
    type->gradient_functions(u, v, w, lg);
    const double Jw = v_jacobian_openmp(element, u, v, w, lg, inv) * g->w[p];
    gradient_func_of_v_element(n, lg, inv, grad);
    for (int j = 0; j < n; j++)
      for (int k = 0; k <= j; k++) values[packed(j, k)] += scalar_product(grad[j], grad[k]) * Jw;
    V += Jw;
  }
  // Scaling by -1/mu0 after the loop makes the diagonal entries negative or zero for a positive
  // volume.
  for (int k = 0; k < *n_values; k++) values[k] /= -mu0;
  element->volume = V;
  return check_volume(element, V);
}

int vematrix_in_Omega_region_tetra(_V_ELEMENT_GEOMETRY *element, double *values, int *n_values) {
  const _V_ELEMENT_TYPE *type = element->type;
  const int n = type->no_nodes;
  *n_values = n * (n + 1) / 2;
  for (int k = 0; k < *n_values; k++) values[k] = 0.0;
  double lg[27][3], inv[9], grad[27][3];
  type->gradient_functions(0.0, 0.0, 0.0, lg);
  // The determinant over 6 is the volume, as the reference tetrahedron has volume 1/6. One
  // evaluation point is exact only if gradients and Jacobian are constant, as in a straight
  // first-order tetrahedron; other elements need the Gauss loop of vematrix_in_Omega_region.
  const double V = v_jacobian_openmp(element, 0.0, 0.0, 0.0, lg, inv) / 6.0;
  gradient_func_of_v_element(n, lg, inv, grad);
  for (int j = 0; j < n; j++)
    for (int k = 0; k <= j; k++) values[packed(j, k)] = scalar_product(grad[j], grad[k]) * V / -mu0;
  element->volume = V;
  return check_volume_with_centre(element, V);
}
