// Jacobians of the element geometry map and global derivatives at a local
// point: shared result arrays for serial callers, and reentrant variants that
// keep their values in caller-owned storage for parallel loops.
#pragma once

struct _V_ELEMENT_TYPE;
struct _ELEMENT_MATERIAL;

// What the element library needs of a volume element: its type, its node
// positions and, for matrices and messages, its numbers, centre and material.
// The mesh model fills one per element (or points it at its own arrays).
struct _V_ELEMENT_GEOMETRY {
  int number;                 // element number quoted in messages
  _V_ELEMENT_TYPE *type;
  const double (*xyz)[3];     // node positions in the type's node order
  const int *node_numbers;    // node numbers quoted in messages, same order (may be null)
  double centre[3];
  double volume;              // set by the element matrix routines
  const _ELEMENT_MATERIAL *material;
  // True: a bad volume gives 0 without a message, so threads stay silent;
  // the caller repeats such an element alone to report it in element order.
  bool quiet = false;
};


// Caller-owned values of one point.
struct V_ELEMENT_SHAPE_FUNCTION {
  double local_gradients[27][3];
  double shape_functions[27];
  double rotations[54][3];
  double djacob;
  double xjacob[3][3];
};

// Shared result arrays (single thread of control only).
extern double local_gradients[27][3];
extern double gradients[27][3];
extern double rotations[54][3];
extern double nodal_shape_functions[27];
extern double edge_shape_functions[54][3];
extern double djacob;
extern double xjacob[3][3];

typedef void (*METRIC_MATRIX_ROUTINE)(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                      double w, const double (*lg)[3], double J[9]);
// Builds J (row c = global axis, column a = local coordinate); Cartesian by default.
extern METRIC_MATRIX_ROUTINE metric_matrix;
void metric_matrix_in_Cartecian(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                                const double (*lg)[3], double J[9]);
// The position of a local point under the same map as metric_matrix (the
// Cartesian interpolation of the nodes by default); the caller's shape-
// function record takes the geometry functions (no shared scratch).
typedef void (*METRIC_POSITION_ROUTINE)(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                                        double xyz[3], V_ELEMENT_SHAPE_FUNCTION *sf);
extern METRIC_POSITION_ROUTINE metric_position;
void global_position_in_v_element_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                         double w, double xyz[3], V_ELEMENT_SHAPE_FUNCTION *sf);

double Jacobian_and_gradients(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                              double (*grad)[3]);
double Jacobian_and_rotations(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                              double (*rot)[3]);
double Jacobian_and_rotations_openmp(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                     double w, double (*rot)[3]);
double Jacobian_and_rotations_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                     double w, V_ELEMENT_SHAPE_FUNCTION *sf);
void global_position_in_v_element(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                                  double xyz[3]);
void global_position_in_v_element_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v,
                                         double w, double xyz[3], V_ELEMENT_SHAPE_FUNCTION *sf);
double v_jacobian(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                  const double (*lg)[3], double inv[9]);
double v_jacobian_openmp(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                         const double (*lg)[3], double inv[9]);
double v_jacobian_struct(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                         V_ELEMENT_SHAPE_FUNCTION *sf);
// x = J^-1 rhs: the correction step of the search for local coordinates.
void jacobian_inverse(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                      const double (*lg)[3], double x[3], const double rhs[3]);
// grad[i][r] = sum_a inv[a][r] lg[i][a], i < n.
void gradient_func_of_v_element(int n, const double (*lg)[3], const double inv[9],
                                double (*grad)[3]);

// Local coordinates of a global point by Newton iteration from the element
// centre, at most max_iterations steps; returns 1 when the correction fell
// below tolerance (in local units), 0 when the iteration failed (no
// convergence, or a singular or non-finite Jacobian). uvw holds the last iterate.
int local_coordinates_of_point(const _V_ELEMENT_GEOMETRY *element, const double xyz[3],
                               double uvw[3], int max_iterations, double tolerance);
