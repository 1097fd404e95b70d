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

// Scalar factors of the hexahedral families (E_i = S[i] grad a of its group)
// and the prism functions in local components.
void local_edge_functions_of_LH(double u, double v, double w, double *S);
void local_edge_functions_of_QH(double u, double v, double w, double *S);
void local_edge_functions_of_LP(double u, double v, double w, double (*E)[3]);

// The second-order tetrahedron and triangle forms written out: with a, b, c
// barycentric coordinates and ga, gb their gradients,
// G1 (E18) = (2(a + b) - 1)(a gb - b ga), G1 (E24) = (4a - 1)(a gb - b ga),
// G2 = 4c (a gb - b ga) (for triangles c = 1 - a - b); GG1 and GG2 are their
// curls given x = ga x gb (GG2: x1 = ga x gb, x2 = gb x gc, x3 = gc x ga).
void G1_TETRA_N10E18(double a, double b, const double *ga, const double *gb, double *out);
void G2_TETRA_N10E18(double a, double b, double c, const double *ga, const double *gb, double *out);
void G1_TETRA_N10E24(double a, double b, const double *ga, const double *gb, double *out);
void G2_TETRA_N10E24(double a, double b, double c, const double *ga, const double *gb, double *out);
void G1_TRIANGLE_N6E6(double a, double b, const double *ga, const double *gb, double *out);
void G2_TRIANGLE_N6E6(double a, double b, const double *ga, const double *gb, double *out);
void G1_TRIANGLE_N6E9(double a, double b, const double *ga, const double *gb, double *out);
void G2_TRIANGLE_N6E9(double a, double b, const double *ga, const double *gb, double *out);
void GG1_TETRA_N10E18(double a, double b, const double *x, double *out);
void GG1_TETRA_N10E24(double a, const double *x, double *out);
void GG2_TETRA_N10E18(double a, double b, double c, const double *x1, const double *x2,
                      const double *x3, double *out);
void GG2_TETRA_N10E24(double a, double b, double c, const double *x1, const double *x2,
                      const double *x3, double *out);
