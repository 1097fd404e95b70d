// Geometric measures of surface elements (area, centre, surface Jacobian),
// the cylindrical metric of volume elements and plane sections of elements.
#pragma once

#include "elements/jacobian.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"

double area_of_surface_element(_S_ELEMENT *s);
void global_position_in_s_element(_S_ELEMENT *s, double *xyz);
double s_jacobian(_S_ELEMENT *s, double u, double v, double (*local_gradients)[2]);

// Jacobian matrix with the geometry interpolated in r^2/2, the angle about
// the z axis and z; the Cartesian one for an element with a node on the axis.
void cylindrical_metric_matrix(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w,
                               const double (*local_gradients)[3], double J[9]);
// The position of a local point under that map: r^2/2, the angle and z
// interpolated (on the arc), Cartesian for an element with a node on the axis.
void cylindrical_metric_position(const _V_ELEMENT_GEOMETRY *element, double u, double v, double w, double xyz[3],
                                 V_ELEMENT_SHAPE_FUNCTION *sf);
// Switches metric_matrix and metric_position to the above (cylindrical
// layer geometries).
void set_cylindrical_metric_matrix();

int calcIntersectionPoint(MY_POINT *out, _EDGE *edge, VECTOR *normal, double offset);
void setPointsOnXYplane(int n, MY_POINT *points, double *centre, VECTOR *normal);
double calcIntersectionArea(_V_ELEMENT *element, VECTOR *normal);
void renumberingSurfacePoints(int n, MY_POINT *points, double *centre, VECTOR *normal);
