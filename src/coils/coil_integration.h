// Integration over the integration elements of COIL sources (elements whose
// ndiv is above 0): the mapping of each kind onto a unit box (u, v, w), the
// quadrature of each division and the two integrands, J.A (inductances) and
// J x B (forces).
//
// The quadrature routines take integrands of a fixed signature, so the
// element being integrated and the source whose field is used are passed in
// the record coil_integration. One integration runs at a time, on the
// calling thread; the flux-density function may open its own parallel
// regions inside one evaluation.
#pragma once

#include "coils/external_field.h"

struct _COORDINATE;
struct _MOTION;
struct MESHED_COIL_ELEMENT;
class MESHED_COIL;

typedef void (*COIL_B_FUNCTION)(double *point, double *B);

struct COIL_INTEGRATION {
  _EXTERNAL_FIELD *integralSource;  // source whose A the J.A integrands use
  COIL_B_FUNCTION Bfunc;            // flux density of the J x B integrands
  const _MOTION *coil_motion;       // motion of the integrated coil (null: fixed)
  const MESHED_COIL_ELEMENT *coil_element;  // hexahedron of a meshed coil
  const _COORDINATE *coord;         // the element's system
  // Straight bar: start of the division, its axis vector, the half widths.
  double start[3], dz[3];
  const double *dx, *dy;
  // Loop or arc: section, division angles, centre and orientation.
  double radius, radial_width, axial_width;
  double phi0, dphi;
  double center[3];
  double alpha, beta, cosa, sina, cosb, sinb;
  long no_A_evaluation_points, no_B_evaluation_points;
  // With it set, the force integrations also sum the moment x cross dF of
  // every point (global, about the origin, turned as the forces are) here.
  double *moment_sum;
};
extern COIL_INTEGRATION coil_integration;

void setBfunc(COIL_B_FUNCTION f);

// Set the state for the first division; the element's current (and the
// division angle) through the pointers; return ndiv.
int set_GCE_parameters(GENERAL_CURRENT_ELEMENT *e, const _COORDINATE *coord, int ndiv, double *current);
int set_ARC_parameters(ARC_ELEMENT *e, const _COORDINATE *coord, int ndiv, double *current, double *dphi);
int set_LOOP_parameters(Z_SYMMETRIC_LOOP *e, const _COORDINATE *coord, int ndiv, double *current, double *dphi);
void nextGCE_division();
double nextARC_division();

// Integrands at a point (u, v, w) of the box.
void JdotA_GENERAL_CURRENT_ELEMENT(double *uvw, double *out);
void JdotA_ARC_ELEMENT(double *uvw, double *out);
void JdotA_MESHED_COIL(double *uvw, double *out);
void JcrossB_GENERAL_CURRENT_ELEMENT(double *uvw, double *out);
void JcrossB_ARC_ELEMENT(double *uvw, double *out);
void JcrossB_MESHED_COIL(double *uvw, double *out);

// Box of each kind.
enum COIL_BOX { COIL_BOX_BAR, COIL_BOX_RING, COIL_BOX_HEXA };
// n-component integral of f over the kind's box with the element's rule:
// the Gauss product rule when int_z is not 0, else Gauss in u and v and the
// progressive rules in w (relative tolerance tol, at most max_level levels).
// Point counts outside 1..12 are taken as the nearest of them.
void integrate_coil_division(void (*f)(double *, double *), int n, COIL_BOX box, const _FIELD_PARAMETER *param,
                             double tol, int max_level, double *result);

// The motion of mesh model number in_rotor (null when none).
const _MOTION *motion_of_mesh_number(int in_rotor);
