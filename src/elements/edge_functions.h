// Edge (vector) shape functions and their curls. Volume routines return
// global components for a given inverse Jacobian xj (row a = global gradient
// of local coordinate a); surface routines return local covariant components
// and the scalar local curl. Pure functions.
#pragma once

#define QV_VOLUME_EDGE_FAMILY(F)                                                        \
  void edge_shape_functions_of_##F(double u, double v, double w, const double *xj,      \
                                   double (*E)[3]);                                     \
  void rotation_func_of_##F(double u, double v, double w, const double *xj, double (*R)[3]);
#define QV_SURFACE_EDGE_FAMILY(F)                                                       \
  void local_edge_functions_of_##F(double u, double v, double (*E)[2]);                 \
  void rotation_functions_of_##F(double u, double v, double *R);                        \
  void gradient_of_edge_func_of_##F(double u, double v, double *R);

QV_VOLUME_EDGE_FAMILY(LH)
QV_VOLUME_EDGE_FAMILY(QH)
QV_VOLUME_EDGE_FAMILY(QH2)
QV_VOLUME_EDGE_FAMILY(LP)
QV_VOLUME_EDGE_FAMILY(L_tetra)
QV_VOLUME_EDGE_FAMILY(Q_tetra)
QV_VOLUME_EDGE_FAMILY(Q2_tetra)
QV_VOLUME_EDGE_FAMILY(L_pyramid)
QV_SURFACE_EDGE_FAMILY(LQ)
QV_SURFACE_EDGE_FAMILY(QQ)
QV_SURFACE_EDGE_FAMILY(QQ2)
QV_SURFACE_EDGE_FAMILY(LT)
QV_SURFACE_EDGE_FAMILY(QT)
QV_SURFACE_EDGE_FAMILY(QT2)

#undef QV_VOLUME_EDGE_FAMILY
#undef QV_SURFACE_EDGE_FAMILY

// Rows of c are the cross products of the rows of m: row 0 = m1 x m2,
// row 1 = m2 x m0, row 2 = m0 x m1 (det(m) times the inverse transpose).
void cross_product(const double m[9], double c[9]);
