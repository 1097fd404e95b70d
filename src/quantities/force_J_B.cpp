/*
 * Integrates the Lorentz force of one volume element into rows per node, and separately prints
 * forces and torques that are already summed. The integration gets its current density from a
 * callback and its flux density from the caller's edge values, so it reads no solution itself. The
 * table routine only selects and formats the caller's arrays, and passes each printed row on to
 * the JSON output as well.
 */
#include "quantities/force_J_B.h"

#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "json/tarn_json.h"

void element_J_B_matrix(const _V_ELEMENT *element, const double *a, CURRENT_DENSITY_FUNCTION current,
                        void *context, double (*rows)[3]) {
  const _V_ELEMENT_TYPE *t = element->type;
  const int n = t->no_nodes;
  // The rows are cleared first because points only add to them; an element without current thus
  // returns zeros, even in a reused buffer.
  for (int j = 0; j < n; j++) rows[j][0] = rows[j][1] = rows[j][2] = 0.0;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double N[27], lg[27][3], inv[9], rot[54][3];
    t->shape_functions(u, v, w, N);
    t->gradient_functions(u, v, w, lg);
    // This call also fills inv, which the rotation functions below need.
    const double dV = rule->w[p] * v_jacobian_openmp(&g, u, v, w, lg, inv);
    double J[3];
    // J is not read when the callback returns 0, so it may then stay unset.
    if (!current(element, u, v, w, dV, context, J)) continue;
    t->rotation_functions(u, v, w, inv, rot);
    double B[3] = {0, 0, 0};
    for (int j = 0; j < t->no_edges; j++)
      for (int k = 0; k < 3; k++) B[k] += a[j] * rot[j][k];
    // With J = (0, 0, 2) and B = (3, 0, 0) this gives f = (0, 6, 0).
    const double f[3] = {J[1] * B[2] - J[2] * B[1], J[2] * B[0] - J[0] * B[2], J[0] * B[1] - J[1] * B[0]};
    for (int j = 0; j < n; j++)
      for (int k = 0; k < 3; k++) rows[j][k] += N[j] * dV * f[k];
  }
}

void print_force_J_B_table(FILE *f, const double *F, const double *RF, const double *M, const double *RM, int wide) {
  const char *num = wide ? "  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e  %16.8e \n"
                         : "  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e  %13.5e \n";
  // The caller prints the row's label first; this adds the six numbers and ends the line.
  auto row = [&](const char *tag2, int id, const double *Fe, const double *Me) {
    fprintf(f, num, Fe[0], Fe[1], Fe[2], Me[0], Me[1], Me[2]);
    std::vector<double> v = {Fe[0], Fe[1], Fe[2], Me[0], Me[1], Me[2]};
    _addTarnJson_TagTag2IDVec("FORCE_J_B", tag2, id, &v);
  };
  fprintf(f, "***   Total J*B Forces   *******************************************************************************\n");
  fprintf(f, "           No.      Fx(N)          Fy(N)          Fz(N)         Mx(Nm)       My(Nm)        Mz(Nm)\n");
  for (int i = 0; i < no_mat_properties; i++) {
    if ((mat_properties[i].flags & MAT_FLAG_CURRENT_REGION) == 0) continue;
    fprintf(f, "   MAT    %4d", mat_properties[i].id);
    row("MAT", mat_properties[i].id, &RF[3 * i], &RM[3 * i]);
  }
  if (calculation.STATIC == 0)
    for (int i = 0; i < no_smat_properties; i++) {
      if (smat_properties[i].type != SMAT_THIN_CONDUCTOR) continue;
      // Surface entries follow all the volume materials: with 4 materials, i = 1 gives e = 5,
      // whose force starts at RF[15].
      const int e = no_mat_properties + i;
      fprintf(f, "  SMAT    %4d", smat_properties[i].id);
      row("SMAT", smat_properties[i].id, &RF[3 * e], &RM[3 * e]);
    }
  fprintf(f, " Total        ");
  // The total is stored under the MAT tag with id 0.
  row("MAT", 0, F, M);
  fprintf(f, "\n");
}
