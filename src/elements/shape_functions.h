// Nodal shape functions and their local gradients, one routine pair per node
// layout. Pure functions: they write only their output arrays.
#pragma once

#define QV_VOLUME_SHAPE_FAMILY(F)                                                   \
  void nodal_shape_functions_of_##F(double u, double v, double w, double *N);       \
  void local_gradients_of_##F(double u, double v, double w, double (*G)[3]);
#define QV_SURFACE_SHAPE_FAMILY(F)                                                  \
  void nodal_shape_functions_of_##F(double u, double v, double *N);                 \
  void local_gradients_of_##F(double u, double v, double (*G)[2]);

QV_SURFACE_SHAPE_FAMILY(LQ)
QV_SURFACE_SHAPE_FAMILY(QQ)
QV_SURFACE_SHAPE_FAMILY(QQ2)
QV_SURFACE_SHAPE_FAMILY(LT)
QV_SURFACE_SHAPE_FAMILY(QT)
QV_VOLUME_SHAPE_FAMILY(LH)
QV_VOLUME_SHAPE_FAMILY(QH)
QV_VOLUME_SHAPE_FAMILY(QH2)
QV_VOLUME_SHAPE_FAMILY(LP)
QV_VOLUME_SHAPE_FAMILY(QP)
QV_VOLUME_SHAPE_FAMILY(L_tetra)
QV_VOLUME_SHAPE_FAMILY(Q_tetra)
QV_VOLUME_SHAPE_FAMILY(L_pyramid)
QV_VOLUME_SHAPE_FAMILY(Q_pyramid)

#undef QV_VOLUME_SHAPE_FAMILY
#undef QV_SURFACE_SHAPE_FAMILY
