/*
 * Computes the mapping between an element's local and global coordinates: the Jacobian matrix, its
 * determinant and inverse, global gradients and curls, and positions in both directions. The
 * Jacobian routines share one path, from local gradients through metric_matrix to
 * determinant_and_inverse, and differ mainly in where results go. Plain variants write file-level
 * globals, struct variants fill a caller's record, and openmp variants keep to locals and
 * arguments.
 */
#include "elements/jacobian.h"

#include "elements/element_types.h"

#include <cmath>

// Shared scratch and result storage, overwritten by the next call of a plain variant, so those
// variants must not run in several threads at once.
double local_gradients[27][3];
double gradients[27][3];
double rotations[54][3];
double nodal_shape_functions[27];
double edge_shape_functions[54][3];
double djacob;
double xjacob[3][3];
// Replaceable hooks. The Jacobian routines call through metric_matrix, including the openmp
// variants, so it must not be switched while threads are working.
METRIC_MATRIX_ROUTINE metric_matrix = metric_matrix_in_Cartecian;
METRIC_POSITION_ROUTINE metric_position = global_position_in_v_element_struct;

// Fills J[3 * c + a] with the derivative of global coordinate c by local coordinate a. The unnamed
// local point is there for the shared signature; here lg already carries it.
void metric_matrix_in_Cartecian(const _V_ELEMENT_GEOMETRY *element, double, double, double,
                                const double (*lg)[3], double J[9]) {
  for (int k = 0; k < 9; k++) J[k] = 0.0;
  const int n = element->type->no_nodes;
  const double (*X)[3] = element->xyz;
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++)
      for (int a = 0; a < 3; a++) J[3 * c + a] += X[i][c] * lg[i][a];
}

// Determinant by the rule of Sarrus and inverse as adjugate / det.
static double determinant_and_inverse(const double J[9], double inv[9]) {
  const double det = J[0] * J[4] * J[8] + J[1] * J[5] * J[6] + J[2] * J[3] * J[7] -
                     J[2] * J[4] * J[6] - J[0] * J[5] * J[7] - J[1] * J[3] * J[8];
  // A zero determinant is not caught here; the division then yields non-finite entries. A 2 x 4 x
  // 6 box mapped from the [-1, 1] cube has J = diag(1, 2, 3), det = 6 and inverse diagonal 1, 0.5,
  // 0.333.
  const double r = 1.0 / det;
  inv[0] = (J[4] * J[8] - J[5] * J[7]) * r;
  inv[1] = (J[2] * J[7] - J[1] * J[8]) * r;
  inv[2] = (J[1] * J[5] - J[2] * J[4]) * r;
  inv[3] = (J[5] * J[6] - J[3] * J[8]) * r;
  inv[4] = (J[0] * J[8] - J[2] * J[6]) * r;
  inv[5] = (J[2] * J[3] - J[0] * J[5]) * r;
  inv[6] = (J[3] * J[7] - J[4] * J[6]) * r;
  inv[7] = (J[1] * J[6] - J[0] * J[7]) * r;
  inv[8] = (J[0] * J[4] - J[1] * J[3]) * r;
  return det;
}

// Multiplies by the transposed inverse, since row a of inv is the global gradient of local
// coordinate a. grad must not overlap lg, whose row is still read while grad's is written.
void gradient_func_of_v_element(int n, const double (*lg)[3], const double inv[9],
                                double (*grad)[3]) {
  for (int i = 0; i < n; i++)
    for (int r = 0; r < 3; r++)
      grad[i][r] = inv[r] * lg[i][0] + inv[3 + r] * lg[i][1] + inv[6 + r] * lg[i][2];
}

// Besides grad, leaves local_gradients, xjacob and djacob set for this point.
double Jacobian_and_gradients(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                              double (*grad)[3]) {
  const _V_ELEMENT_TYPE *type = element->type;
  type->gradient_functions(u, v, w, local_gradients);
  double J[9];
  metric_matrix(element, u, v, w, local_gradients, J);
  djacob = determinant_and_inverse(J, &xjacob[0][0]);
  gradient_func_of_v_element(type->no_nodes, local_gradients, &xjacob[0][0], grad);
  return djacob;
}

double Jacobian_and_rotations(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                              double (*rot)[3]) {
  const _V_ELEMENT_TYPE *type = element->type;
  type->gradient_functions(u, v, w, local_gradients);
  double J[9];
  metric_matrix(element, u, v, w, local_gradients, J);
  djacob = determinant_and_inverse(J, &xjacob[0][0]);
  type->rotation_functions(u, v, w, &xjacob[0][0], rot);
  return djacob;
}

double Jacobian_and_rotations_openmp(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                     double w, double (*rot)[3]) {
  const _V_ELEMENT_TYPE *type = element->type;
  // Local arrays replace the globals, so calls with separate rot arrays do not disturb each other.
  double lg[27][3], J[9], inv[9];
  type->gradient_functions(u, v, w, lg);
  metric_matrix(element, u, v, w, lg, J);
  const double det = determinant_and_inverse(J, inv);
  type->rotation_functions(u, v, w, inv, rot);
  return det;
}

// Keeps the local gradients and the inverse in sf along with the curls, for further use at the
// same point; give each thread its own sf.
double Jacobian_and_rotations_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                     double w, V_ELEMENT_SHAPE_FUNCTION *sf) {
  const _V_ELEMENT_TYPE *type = element->type;
  double J[9];
  type->gradient_functions(u, v, w, sf->local_gradients);
  metric_matrix(element, u, v, w, sf->local_gradients, J);
  sf->djacob = determinant_and_inverse(J, &sf->xjacob[0][0]);
  type->rotation_functions(u, v, w, &sf->xjacob[0][0], sf->rotations);
  return sf->djacob;
}

static void position_from(const _V_ELEMENT_GEOMETRY *element, const double *N, double xyz[3]) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  const int n = element->type->no_nodes;
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) xyz[c] += N[i] * element->xyz[i][c];
}

void global_position_in_v_element(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                                  double xyz[3]) {
  element->type->geometry_functions(u, v, w, nodal_shape_functions);
  position_from(element, nodal_shape_functions, xyz);
}

void global_position_in_v_element_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                         double w, double xyz[3], V_ELEMENT_SHAPE_FUNCTION *sf) {
  element->type->geometry_functions(u, v, w, sf->shape_functions);
  position_from(element, sf->shape_functions, xyz);
}

// Takes local gradients the caller has already evaluated and returns the inverse through inv. Only
// djacob is updated; xjacob still belongs to an earlier point.
double v_jacobian(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                  const double (*lg)[3], double inv[9]) {
  double J[9];
  metric_matrix(element, u, v, w, lg, J);
  djacob = determinant_and_inverse(J, inv);
  return djacob;
}

double v_jacobian_openmp(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                         const double (*lg)[3], double inv[9]) {
  double J[9];
  metric_matrix(element, u, v, w, lg, J);
  return determinant_and_inverse(J, inv);
}

// sf->local_gradients must already hold the gradients at (u, v, w); they are read, not evaluated.
double v_jacobian_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                         V_ELEMENT_SHAPE_FUNCTION *sf) {
  double J[9];
  metric_matrix(element, u, v, w, sf->local_gradients, J);
  sf->djacob = determinant_and_inverse(J, &sf->xjacob[0][0]);
  return sf->djacob;
}

// Solves J x = rhs, turning a global vector into local components. x must not overlap rhs, which
// is read again for each component.
void jacobian_inverse(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                      const double (*lg)[3], double x[3], const double rhs[3]) {
  double J[9];
  metric_matrix(element, u, v, w, lg, J);
  djacob = determinant_and_inverse(J, &xjacob[0][0]);
  for (int a = 0; a < 3; a++)
    x[a] = xjacob[a][0] * rhs[0] + xjacob[a][1] * rhs[1] + xjacob[a][2] * rhs[2];
}

// Newton iteration from the element's center. Returns 1 once the largest component of a step is
// within tolerance. The result may lie outside the element, which the caller has to test. After a
// return of 0, uvw holds the last iterate reached.
int local_coordinates_of_point(const _V_ELEMENT_GEOMETRY *element, const double xyz[3],
                               double uvw[3], int max_iterations, double tolerance) {
  const _V_ELEMENT_TYPE *type = element->type;
  double N[27], lg[27][3], J[9], inv[9], p[3];
  for (int a = 0; a < 3; a++) uvw[a] = type->center[a];
  for (int it = 0; it < max_iterations; it++) {
    type->geometry_functions(uvw[0], uvw[1], uvw[2], N);
    position_from(element, N, p);
    type->gradient_functions(uvw[0], uvw[1], uvw[2], lg);
    metric_matrix(element, uvw[0], uvw[1], uvw[2], lg, J);
    const double det = determinant_and_inverse(J, inv);
    if (!std::isfinite(det) || det == 0.0) return 0;
    double step = 0.0;
    for (int a = 0; a < 3; a++) {
      const double d = inv[3 * a] * (xyz[0] - p[0]) + inv[3 * a + 1] * (xyz[1] - p[1]) +
                       inv[3 * a + 2] * (xyz[2] - p[2]);
      // Needed because fmax ignores a NaN: step would stay small and pass for convergence.
      if (!std::isfinite(d)) return 0;
      uvw[a] += d;
      step = std::fmax(step, std::fabs(d));
    }
    // The test follows the update, so even an element with a linear map, exact after one step,
    // normally needs a second iteration to confirm it.
    if (step <= tolerance) return 1;
  }
  return 0;
}

