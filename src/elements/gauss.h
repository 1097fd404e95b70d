// Quadrature rules: the rule record, the rule sets, the run's rule set and
// the table of current rules through which every element type finds its rule;
// tensor-product Gauss-Legendre integrators over boxes.
#pragma once

// One quadrature rule: p[d][k] is local coordinate d of point k, w[k] its weight.
struct GAUSSN {
  int dimension;
  int no_points;
  double **p;
  double *w;
};

// One rule per element shape.
struct GAUSS {
  int no_points_1d;
  int no_points_triangle;  // triangle rule code (-3 is a code, not a count)
  int no_points_tetra;
  GAUSSN *line;
  GAUSSN *quadrilateral;
  GAUSSN *triangle;
  GAUSSN *hexahedron;
  GAUSSN *prism;
  GAUSSN *tetrahedron;
  GAUSSN *pyramid;
};

// Gauss-Legendre rules on [-1, 1] for 1 to 12 points, abscissas ascending.
struct _INT1D {
  int n;
  double x[12];
  double w[12];
};
extern const _INT1D int1d[12];

extern GAUSS *global_gauss;
// Current rules, in the slot order line, quadrilateral, hexahedron, triangle,
// prism, tetrahedron, pyramid.
extern GAUSSN **gauss_pointer;
extern int no_gauss_points_of_1d;        // 3 until the control input sets it
extern int no_gauss_points_of_triangle;  // 7
extern int no_gauss_points_of_tetra;     // 5, or 4 with second-order edges

GAUSS *create_global_gauss(int n_1d, int n_triangle, int n_tetra);
GAUSS *create_gauss(int n_1d, int n_triangle, int n_tetra);
void set_gauss(GAUSS *gauss);
void free_gauss(GAUSS *gauss);

GAUSSN *create_1d_gauss(int n);
GAUSSN *create_2d_gauss(int n);
GAUSSN *create_3d_gauss(int n);
GAUSSN *create_prism_gauss(int n_1d, int n_triangle);
GAUSSN *create_pyramid_gauss(int n);
GAUSSN *create_tri_gauss(int code);
GAUSSN *create_tetra_gauss(int n);
void free_gaussN(GAUSSN *gauss);

GAUSSN **get_1d_gauss();
GAUSSN **get_2d_gauss();
GAUSSN **get_3d_gauss();
GAUSSN **get_tri_gauss();
GAUSSN **get_prism_gauss();
GAUSSN **get_tetra_gauss();
GAUSSN **get_pyramid_gauss();

// Generic n-component integrators; the integrand writes its n values into
// the work array, result is cleared first. Point counts must lie in 1..12.
void gauss_1D_integration(int n, void (*f)(double x, double *out), double a, double b, int m,
                          double *result, double *work);
void gauss_2D_integration(int n, void (*f)(double *xyz, double *out), double *lo, double *hi,
                          int m_x, int m_y, double *result, double *work, double z);
// n at most 10.
void gauss_3D_integration(int n, void (*f)(double *xyz, double *out), double *lo, double *hi,
                          int m_x, int m_y, int m_z, double *result);
void gauss_z_integration(double *xyz, int n, void (*f)(double *xyz, double *out), double a,
                         double b, int m, double *result, double *work);

